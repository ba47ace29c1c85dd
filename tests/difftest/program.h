// The typed program tree that the generator builds and the two renderings
// print: objects (every variable, array, pointer and table, each one unit of
// memory for the ordering rules), expressions with the class of their value
// under the script language's rules, statements and functions.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

enum class Base : uint8_t { Char, UChar, Short, UShort, Int, Unsigned, Float };

// The class of a value once loaded: narrow integers widen, unsigned ones to
// unsigned. Fn is a function's address, Ptr an object pointer.
enum class Cls : uint8_t { Int, Uns, Flt, Ptr, Fn };

inline int SizeOf(Base b) {
  switch (b) {
    case Base::Char:
    case Base::UChar: return 1;
    case Base::Short:
    case Base::UShort: return 2;
    default: return 4;
  }
}
inline bool IsNarrow(Base b) { return SizeOf(b) < 4; }
inline Cls ClassOf(Base b) {
  switch (b) {
    case Base::UChar:
    case Base::UShort:
    case Base::Unsigned: return Cls::Uns;
    case Base::Float: return Cls::Flt;
    default: return Cls::Int;
  }
}
inline bool IsInteger(Cls c) { return c == Cls::Int || c == Cls::Uns; }

// Object ids as a growable bit set.
class ObjectSet {
 public:
  void Add(int id) {
    size_t word = static_cast<size_t>(id) / 64;
    if (word >= bits_.size()) bits_.resize(word + 1);
    bits_[word] |= uint64_t{1} << (id % 64);
  }
  void Remove(int id) {
    size_t word = static_cast<size_t>(id) / 64;
    if (word < bits_.size()) bits_[word] &= ~(uint64_t{1} << (id % 64));
  }
  bool Has(int id) const {
    size_t word = static_cast<size_t>(id) / 64;
    return word < bits_.size() && (bits_[word] >> (id % 64) & 1) != 0;
  }
  void Merge(const ObjectSet &other) {
    if (other.bits_.size() > bits_.size()) bits_.resize(other.bits_.size());
    for (size_t i = 0; i < other.bits_.size(); ++i) bits_[i] |= other.bits_[i];
  }
  bool Intersects(const ObjectSet &other) const {
    for (size_t i = 0; i < bits_.size() && i < other.bits_.size(); ++i)
      if ((bits_[i] & other.bits_[i]) != 0) return true;
    return false;
  }
  bool SubsetOf(const ObjectSet &other) const {
    for (size_t i = 0; i < bits_.size(); ++i)
      if ((bits_[i] & ~(i < other.bits_.size() ? other.bits_[i] : 0)) != 0) return false;
    return true;
  }
  template <typename F>
  void ForEach(F f) const {
    for (size_t i = 0; i < bits_.size(); ++i)
      for (int b = 0; b < 64; ++b)
        if ((bits_[i] >> b & 1) != 0) f(static_cast<int>(i * 64 + static_cast<size_t>(b)));
  }

 private:
  std::vector<uint64_t> bits_;
};

struct Member {
  std::string name;
  Base base;
  int length = 0;  // 0: a scalar; else an array of this many
};

struct StructDef {
  std::string tag;
  std::vector<Member> members;
  int Size() const {
    int size = 0;
    for (const Member &m : members) size += SizeOf(m.base) * (m.length == 0 ? 1 : m.length);
    return size;
  }
};

enum class Storage : uint8_t { Global, Static, Local, Param, None };

enum class ObjKind : uint8_t {
  Scalar,
  Array,      // of scalars
  Structs,    // an array of structs
  Pointer,    // to a scalar or a struct, always inside its target's first half
  FuncPtr,    // a global function pointer holding one of `functions`
  FuncTable,  // a global table of `functions`, never written
  Target,     // what a pointer parameter points to; stands for the caller's object
  Output,     // the log: every call that prints writes it
};

struct Object {
  ObjKind kind = ObjKind::Scalar;
  Storage storage = Storage::None;
  std::string name;
  Base base = Base::Int;   // Scalar, Array elements, Pointer to scalars
  int structIndex = -1;    // Structs, Pointer to structs
  int length = 0;          // Array, Structs, FuncTable
  int target = -1;         // Pointer: the Array, Structs or Target object it points into
  int window = 0;          // Pointer, Target: elements reachable from the pointer (a power of two)
  int owner = -1;          // function of a Static, Local, Param or Target
  int paramIndex = -1;     // Target: which parameter
  bool reserved = false;   // loop counters and loop pointers: only their statements write them
  int signature = -1;      // FuncPtr, FuncTable
  std::vector<int> functions;
  std::vector<uint32_t> init;  // Global or Static initialiser (value bits); empty for none
};

enum class Op : uint8_t {
  Const,   // ivalue
  FConst,  // fbits
  Sizeof,  // of object `object` (or of struct `structIndex` when object < 0); ivalue is our size
  Load,    // place
  Neg,
  BitNot,
  Not,
  Cast,    // a converted to castTo
  Binary,  // a bop b
  Compare, // a cop b
  LogAnd,
  LogOr,
  Cond,    // a ? b : c
  Assign,  // place = a
  Compound,// place bop= a
  PreInc,
  PreDec,
  PostInc,
  PostDec,
  Call,    // callee, or through object (table element at index, or pointer variable); args
  Comma,
  PtrBase, // the array `object` used as a value
  PtrAdd,  // a + (b & mask)
  AddrOf,  // &place
  PtrVar,  // the value of pointer variable `object`
  PtrDiff, // a - b
  FuncName,// the address of function callee
};

// Binary operators, spelled as in both languages.
enum class BinOp : uint8_t { Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr };
enum class CmpOp : uint8_t { Lt, Le, Gt, Ge, Eq, Ne };

enum class Constness : uint8_t { No, Yes, Maybe };

struct Expr;

struct Place {
  enum class Kind : uint8_t { Var, Elem, PtrElem, Member } kind = Kind::Var;
  int object = -1;       // Var: the variable; Elem: the array; PtrElem, Member: the pointer or the struct array
  Expr *index = nullptr; // rendered `(index) & mask`; none when the window is one element
  int mask = 0;
  int form = 0;          // PtrElem: p[i], *(p + i); Member: s[i].m, p->m, (p + i)->m, p[i].m
  int member = -1;
  Expr *memberIndex = nullptr;
  int memberMask = 0;
  Base base = Base::Int; // the type of the object at the place
  int accessed = -1;     // the object whose memory this is
};

struct Expr {
  Op op;
  Cls cls = Cls::Int;
  Constness constness = Constness::No;
  int32_t ivalue = 0;
  uint32_t fbits = 0;
  Base castTo = Base::Int;
  BinOp bop = BinOp::Add;
  CmpOp cop = CmpOp::Eq;
  Expr *a = nullptr, *b = nullptr, *c = nullptr;
  Place place;
  int object = -1;
  int structIndex = -1;
  int mask = 0;          // PtrAdd
  int callee = -1;       // Call, FuncName: a function; -1 for calls through `object`
  int form = 0;          // Call through a pointer variable: fp(...) or (*fp)(...)
  std::vector<Expr *> args;
  int target = -1;       // Ptr values: the object they point into
  ObjectSet reads, writes;
  long cost = 0;         // estimated statements run by the calls in it
};

enum class StmtKind : uint8_t {
  Expr,      // e;
  If,        // if (e) body else elseBody
  For,       // for (counter = 0; counter < e; counter++) body
  While,     // counter = 0; while (counter++ < e) body
  DoWhile,   // counter = 0; do body while (++counter < e);
  PtrFor,    // for (pointer = array; pointer < array + length; pointer++) body
  Switch,
  Break,
  Continue,
  Return,    // return e;
  Goto,      // goto label;
  Label,     // label: ;
  BackLoop,  // counter = 0; label: body if (++counter < limit) goto label;
  Print,     // dt_out(e) or dt_outf(e)
};

struct Stmt;

struct Case {
  std::vector<int32_t> values;  // empty for default
  bool isDefault = false;
  std::vector<Stmt *> body;
};

struct Stmt {
  StmtKind kind;
  Expr *e = nullptr;
  std::vector<Stmt *> body, elseBody;
  int counter = -1;   // the loop's counter or pointer
  int array = -1;     // PtrFor
  int limit = 0;      // BackLoop
  std::vector<Case> cases;
  std::string label;
};

struct Function {
  std::string name;
  Base ret = Base::Int;
  std::vector<int> params;
  std::vector<int> locals;  // locals and statics, in declaration order
  std::vector<Stmt *> body;
  ObjectSet reads, writes;  // globals, statics, parameter targets and the log it may touch
  bool recursive = false;   // the first parameter counts the depth down
  int signature = -1;       // the table signature it fits, if any
  long cost = 1;            // statements one call runs, at most (estimated)
  bool isMain = false;
  int prologue = 0;         // leading statements that give the locals their first values
};

// Table signatures: int (int, int) and float (float, int).
struct Signature {
  Base ret;
  std::vector<Base> params;
};
inline const std::vector<Signature> &Signatures() {
  static const std::vector<Signature> signatures = {{Base::Int, {Base::Int, Base::Int}},
                                                   {Base::Float, {Base::Float, Base::Int}}};
  return signatures;
}

struct Program {
  uint64_t seed = 0;
  std::vector<StructDef> structs;
  std::vector<Object> objects;
  std::vector<Function> functions;  // the last one is the program's main
  int output = -1;                  // the Output object
  std::deque<Expr> exprs;
  std::deque<Stmt> stmts;
};
