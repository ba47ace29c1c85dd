// The program generator. It builds a typed tree under the script language's
// rules (what class each value has, what converts and what does not) and
// keeps every program meaningful in both languages:
//
// - Order: the script evaluates right operands and late arguments first, C
//   leaves the order open. Every expression records the objects it reads and
//   writes (calls: the callee's globals, statics, the log and what its
//   pointer parameters reach), and a sibling generated after another one may
//   neither write what the first touches nor touch what it writes.
// - Memory: indices are masked into their arrays; a pointer always points
//   into the first half of its array and reaches at most that many elements.
// - Termination: loops count with counters nothing else writes, recursion
//   counts a depth parameter down, backward jumps are guarded by a counter.
// - Cost: every statement is weighed by how often it can run, calls by what
//   the callee runs, so that a program finishes in milliseconds.
#include "generator.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "random.h"

namespace {

// Cap on fnCost_ for an ordinary function. Call refuses a callee when fnCost_ + mult × the
// callee's cost would pass the cap, and the statement builders refuse through Affordable.
constexpr long kFunctionCost = 2500;  // statements one call may run
constexpr long kMainCost = 30000;
// With depth argument 3 and two self-calls per call: 1 + 2 + 4 + 8 = 15 calls. A recursive
// function's own cap is therefore 2500 / 15 = 166, and its recorded cost is multiplied by 15.
constexpr long kRecursionFactor = 15; // calls of a function with two self-calls, depth 3
// Callers other than the function itself pass a literal depth from 0 to this value, which keeps
// recursion within kRecursionFactor.
constexpr int kMaxDepthArgument = 3;
// The cost charged for one print statement, on top of its expression, each time it can run.
constexpr long kPrintCost = 10;

// The rules for building one full expression. It is passed by value, so each operand narrows its
// own copy. depth is the nesting left: Value returns a Leaf once it reaches 0, and Deeper lowers
// it.
struct Ctx {
  ObjectSet noWrite;   // touched by an unsequenced sibling
  ObjectSet noAccess;  // written by an unsequenced sibling
  int depth = 0;
  long mult = 1;       // how often the full expression runs per call
  bool pure = false;   // no writes at all (addresses that are evaluated twice)
};

// The context for statements. depth allows compound statements while above 0. mult is the product
// of enclosing loop trip counts (see Inner). inLoop enables continue, breakOk enables break (loops
// and switch), and loops counts enclosing loops, which Loop and PtrLoop cap at 3.
struct StmtCtx {
  int depth = 0;
  long mult = 1;
  bool inLoop = false;
  bool breakOk = false;
  int loops = 0;
};

Object NewObject(ObjKind kind, Storage storage, std::string name) {
  Object o;
  o.kind = kind;
  o.storage = storage;
  o.name = std::move(name);
  return o;
}

// The float's bit pattern is what literals and initial values keep, so the value reaches both
// languages unchanged.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) { p_.seed = seed; }

  // The order is needed. Structs come before globals, which make one array per struct. Globals
  // come before functions, which choose which globals to touch. Call only picks functions with an
  // index up to fn_, so each of the 2 to 7 functions can call only earlier ones and itself, while
  // main, built last, can call them all.
  Program Run() {
    MakeStructs();
    MakeGlobals();
    int count = rng_.Between(2, 7);
    for (int i = 0; i < count; ++i) MakeFunction(false);
    MakeFunction(true);
    return std::move(p_);
  }

 private:
  Random rng_;
  Program p_;
  // The index of the function being built; Fn() and ownership checks depend on it, and
  // MakeFunction sets it first.
  int fn_ = -1;
  long fnCost_ = 0;
  long costCap_ = 0;
  // Self-calls made so far in the current function's body; Call allows a self-call only while this
  // is below 2.
  int selfCalls_ = 0;
  // Numbered across the whole program and never reset, so labels of one function never repeat; the
  // names also carry fn_.
  int labels_ = 0;
  std::vector<std::string> pending_;  // forward labels that may be jumped to
  // What the current function may read and write itself: the globals it picked, its statics and
  // its pointer parameters' targets. For a recursive function these sets are also its declared
  // effects.
  ObjectSet direct_reads_, direct_writes_;
  // Built by Finish, Print and PrintOf as statements are made. At the end of a non-recursive
  // function, its non-local part becomes the function's reads and writes.
  ObjectSet fn_reads_, fn_writes_;    // what the function's statements touch
  ObjectSet active_;                  // loop pointers usable here

  Function &Fn() { return p_.functions[static_cast<size_t>(fn_)]; }
  Object &Obj(int id) { return p_.objects[static_cast<size_t>(id)]; }

  // The node is stored in p_.exprs, and parents link to it through the returned pointer.
  Expr *New(Op op, Cls cls) {
    p_.exprs.emplace_back();
    Expr *e = &p_.exprs.back();
    e->op = op;
    e->cls = cls;
    return e;
  }
  Stmt *NewStmt(StmtKind kind) {
    p_.stmts.emplace_back();
    Stmt *s = &p_.stmts.back();
    s->kind = kind;
    return s;
  }
  int AddObject(Object o) {
    p_.objects.push_back(std::move(o));
    return static_cast<int>(p_.objects.size()) - 1;
  }
  // A parent takes on its child's reads, writes and call cost, so the root of a full expression
  // holds the effects of the whole tree. A null child is ignored.
  static void Absorb(Expr *e, const Expr *child) {
    if (child == nullptr) return;
    e->reads.Merge(child->reads);
    e->writes.Merge(child->writes);
    e->cost += child->cost;
  }
  // What a pointer parameter reaches may be any global array of its type,
  // or what another parameter reaches: each stands for all of them.
  void AddWithAliases(ObjectSet &set, int id) const {
    set.Add(id);
    const Object &o = p_.objects[static_cast<size_t>(id)];
    auto memory = [](const Object &x) {
      return x.kind == ObjKind::Array || x.kind == ObjKind::Structs || x.kind == ObjKind::Target;
    };
    if (!memory(o)) return;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &x = p_.objects[i];
      if (static_cast<int>(i) == id || !memory(x) || !SamePointee(o, x)) continue;
      if ((x.kind == ObjKind::Target && x.owner == fn_) ||
          (o.kind == ObjKind::Target && x.storage == Storage::Global))
        set.Add(static_cast<int>(i));
    }
  }
  // Applies the header's order rule to a sibling built after done. Whatever done read may no
  // longer be written, and whatever it wrote may be neither read nor written, counting aliases
  // too.
  Ctx After(Ctx c, const Expr *done) const {
    done->reads.ForEach([&](int id) { AddWithAliases(c.noWrite, id); });
    done->writes.ForEach([&](int id) {
      AddWithAliases(c.noWrite, id);
      AddWithAliases(c.noAccess, id);
    });
    return c;
  }
  static Ctx Deeper(Ctx c, int by = 1) {
    c.depth -= by;
    return c;
  }

  // The weights follow the order of the Base values; a float drawn when floats are not wanted is
  // drawn again.
  Base RandomBase(bool withFloat) {
    static const std::vector<int> weights = {12, 9, 9, 8, 30, 18, 14};
    for (;;) {
      Base b = static_cast<Base>(rng_.Weighted(weights));
      if (withFloat || b != Base::Float) return b;
    }
  }

  // ---- Declarations -------------------------------------------------------

  void MakeStructs() {
    // 0 to 2 struct types, each with 2 to 5 members. One in five non-float members becomes a
    // 4-element array, and its mask of 3 keeps member indices in range.
    int count = rng_.Between(0, 2);
    for (int s = 0; s < count; ++s) {
      StructDef def;
      def.tag = "S" + std::to_string(s);
      int members = rng_.Between(2, 5);
      for (int m = 0; m < members; ++m) {
        Member member{"m" + std::to_string(m), RandomBase(true), 0};
        if (member.base != Base::Float && rng_.Chance(20)) member.length = 4;
        def.members.push_back(member);
      }
      p_.structs.push_back(def);
    }
  }

  // Float values are multiples of 1/8 from -8 to 8; for example a draw of 12 gives 1.5f. Such
  // values are exact in binary floating point.
  std::vector<uint32_t> InitialValues(Base base, int count) {
    std::vector<uint32_t> values;
    for (int i = 0; i < count; ++i) {
      if (base == Base::Float)
        values.push_back(FloatBits(static_cast<float>(rng_.Between(-64, 64)) / 8.0f));
      else
        values.push_back(static_cast<uint32_t>(IntLiteralValue()));
    }
    return values;
  }

  // The log comes first, so p_.output is its id and can be added to read and write sets like any
  // other object.
  void MakeGlobals() {
    Object out = NewObject(ObjKind::Output, Storage::None, "log");
    p_.output = AddObject(out);
    int scalars = rng_.Between(3, 9);
    for (int i = 0; i < scalars; ++i) {
      Object o = NewObject(ObjKind::Scalar, Storage::Global, "g" + std::to_string(i));
      o.base = RandomBase(true);
      if (rng_.Chance(60)) o.init = InitialValues(o.base, 1);
      AddObject(o);
    }
    int arrays = rng_.Between(1, 3);
    for (int i = 0; i < arrays; ++i) {
      Object o = NewObject(ObjKind::Array, Storage::Global, "ga" + std::to_string(i));
      o.base = RandomBase(true);
      // Lengths are powers of two (8 or 16), so an index masked with length - 1 always stays
      // inside the array.
      o.length = rng_.Chance(50) ? 8 : 16;
      // Only a leading run of 1 to length elements gets initial values.
      if (rng_.Chance(70)) o.init = InitialValues(o.base, rng_.Between(1, o.length));
      int array = AddObject(o);
      if (rng_.Chance(40)) {
        Object p = NewObject(ObjKind::Pointer, Storage::Global, "gp" + std::to_string(i));
        p.base = o.base;
        p.target = array;
        // The header's memory rule: a pointer's window is half its array, e.g. 16 elements give a
        // window of 8, and offsets are masked to stay in the first half.
        p.window = o.length / 2;
        AddObject(p);
      }
    }
    // Each struct type gets one global array of 4 elements. Its pointer has window 2, half of 4.
    for (size_t s = 0; s < p_.structs.size(); ++s) {
      Object o = NewObject(ObjKind::Structs, Storage::Global, "gs" + std::to_string(s));
      o.structIndex = static_cast<int>(s);
      o.length = 4;
      int array = AddObject(o);
      if (rng_.Chance(50)) {
        Object p = NewObject(ObjKind::Pointer, Storage::Global, "gsp" + std::to_string(s));
        p.structIndex = static_cast<int>(s);
        p.target = array;
        p.window = 2;
        AddObject(p);
      }
    }
  }

  // Tables of finished functions of one signature, and a pointer variable
  // that main may point at any of them.
  void MakeTables() {
    // Runs at the start of each function, when functions 0 to fn_ - 1 are finished. A signature
    // needs at least two finished functions that fit, and there is a 40% chance per signature.
    for (size_t sig = 0; sig < Signatures().size(); ++sig) {
      std::vector<int> fits;
      for (int f = 0; f < fn_; ++f)
        if (p_.functions[static_cast<size_t>(f)].signature == static_cast<int>(sig)) fits.push_back(f);
      if (fits.size() < 2 || !rng_.Chance(40)) continue;
      // Skips the signature when a table for it already has at least as many entries as there are
      // fitting functions.
      bool exists = false;
      for (const Object &o : p_.objects)
        if (o.kind == ObjKind::FuncTable && o.signature == static_cast<int>(sig) && o.functions.size() >= fits.size())
          exists = true;
      if (exists) continue;
      Object table = NewObject(ObjKind::FuncTable, Storage::Global, "ft" + std::to_string(p_.objects.size()));
      table.signature = static_cast<int>(sig);
      table.length = rng_.Chance(50) ? 2 : 4;
      // Entries are drawn with repetition, so a table of 4 over two functions may list one of them
      // three times.
      for (int i = 0; i < table.length; ++i) table.functions.push_back(rng_.Pick(fits));
      std::vector<int> entries = table.functions;
      AddObject(table);
      if (rng_.Chance(60)) {
        Object fp = NewObject(ObjKind::FuncPtr, Storage::Global, "fp" + std::to_string(p_.objects.size()));
        fp.signature = static_cast<int>(sig);
        // The function pointer receives the same entry list. It records every function the pointer
        // may hold, and IndirectCall takes effects and cost over all of them.
        fp.functions = entries;
        AddObject(fp);
      }
    }
  }

  // Records ownership and adds the id to locals; MakeFunction initializes locals in the order of
  // this list.
  int AddLocal(Object o) {
    o.owner = fn_;
    int id = AddObject(std::move(o));
    Fn().locals.push_back(id);
    return id;
  }
  // Counters are reserved: CanWrite refuses them, so only the loop statements that own them change
  // them.
  int NewCounter() {
    Object o = NewObject(ObjKind::Scalar, Storage::Local, "c" + std::to_string(Fn().locals.size()));
    o.reserved = true;
    return AddLocal(o);
  }

  // Builds one function: signature and parameters, what it may touch, locals, the body of
  // statements, and finally the effects and cost that its callers will see.
  void MakeFunction(bool isMain) {
    fn_ = static_cast<int>(p_.functions.size());
    p_.functions.emplace_back();
    Function &f = Fn();
    f.isMain = isMain;
    f.name = isMain ? "main" : "f" + std::to_string(fn_);
    MakeTables();
    fnCost_ = 0;
    selfCalls_ = 0;
    // Per-function state is reset here, because all of it refers to the function being built.
    pending_.clear();
    active_ = ObjectSet();
    fn_reads_ = ObjectSet();
    fn_writes_ = ObjectSet();
    costCap_ = isMain ? kMainCost : kFunctionCost;

    // Signature and parameters.
    if (!isMain) {
      // 30% of functions take a shared signature, so they can enter tables. Such functions are
      // never recursive, and their parameters are all scalars.
      int sig = rng_.Chance(30) ? rng_.Below(static_cast<int>(Signatures().size())) : -1;
      if (sig >= 0) {
        Fn().signature = sig;
        Fn().ret = Signatures()[static_cast<size_t>(sig)].ret;
        for (Base b : Signatures()[static_cast<size_t>(sig)].params) AddParam(b);
      } else {
        Fn().ret = RandomBase(true);
        Fn().recursive = rng_.Chance(25);
        if (Fn().recursive) {
          // The depth parameter comes first (a0) and is reserved, so no generated expression
          // writes it; self-calls pass a0 - 1.
          int d = AddParam(Base::Int);
          Obj(d).reserved = true;
          // A recursive function may run up to 15 times per outside call, so each run gets 2500 /
          // 15 = 166.
          costCap_ = kFunctionCost / kRecursionFactor;
        }
        int params = rng_.Between(0, 4);
        for (int i = 0; i < params; ++i) {
          if (rng_.Chance(20))
            AddPointerParam();
          else
            AddParam(RandomBase(true));
        }
      }
    }

    // What the function may touch directly.
    direct_reads_ = ObjectSet();
    direct_writes_ = ObjectSet();
    // Main may touch every global, while other functions pick at random.
    for (size_t id = 0; id < p_.objects.size(); ++id) {
      const Object &o = p_.objects[id];
      int i = static_cast<int>(id);
      if (o.storage == Storage::Global) {
        bool readable = isMain || rng_.Chance(60);
        // A global pointer is readable only when its array already is. This relies on MakeGlobals
        // adding each array before its pointer, so the array's id is checked first.
        if (o.kind == ObjKind::Pointer && readable && !direct_reads_.Has(o.target) && !isMain)
          readable = false;
        if (!readable) continue;
        direct_reads_.Add(i);
        // Tables are never written. Function pointers are written only by main, and main may write
        // every other global.
        bool writable = o.kind != ObjKind::FuncTable && (o.kind != ObjKind::FuncPtr || isMain) &&
                        (isMain || rng_.Chance(50));
        if (writable) direct_writes_.Add(i);
      } else if (o.kind == ObjKind::Target && o.owner == fn_) {
        direct_reads_.Add(i);
        if (rng_.Chance(60)) direct_writes_.Add(i);
      }
    }
    // Main always owns the log; other functions own it 30% of the time, and only they can print
    // then (see canPrint).
    if (isMain || rng_.Chance(30)) {
      direct_reads_.Add(p_.output);
      direct_writes_.Add(p_.output);
    }

    // Locals come after the direct sets because MakeLocals adds statics to them and picks global
    // arrays from direct_reads_.
    MakeLocals();

    // A recursive function calls itself before its body exists, so its effects are declared up
    // front as everything it may touch directly. EffectsAllowed then holds the body to that
    // budget.
    if (Fn().recursive) {
      Fn().reads = direct_reads_;
      Fn().writes = direct_writes_;
    }

    StmtCtx s;
    s.depth = isMain ? 3 : rng_.Between(2, 3);
    std::vector<Stmt *> body;
    // Locals declared before the body. Counters and loop pointers added while building it are
    // missing here, which the step after the body relies on.
    std::vector<int> declared = Fn().locals;
    for (int id : declared) InitLocal(id, body);
    // The number of initializing statements before the guard and the body.
    int prologue = static_cast<int>(body.size());
    // The base case: if (a0 <= 0) return value. Setting selfCalls_ to 2 keeps Call from choosing
    // the function itself in that value; resetting it to 0 gives the body its two self-calls.
    if (Fn().recursive) {
      Stmt *guard = NewStmt(StmtKind::If);
      Expr *d = LoadVar(Fn().params[0]);
      Expr *zero = Literal(0);
      guard->e = CompareOf(CmpOp::Le, d, zero);
      Stmt *ret = NewStmt(StmtKind::Return);
      Ctx c = FullCtx(s.mult);
      c.depth = 2;
      selfCalls_ = 2;  // the base case must not recurse
      ret->e = Value(ClassOf(Fn().ret), c);
      selfCalls_ = 0;
      Finish(ret->e, 1);
      guard->body.push_back(ret);
      body.push_back(guard);
    }
    // Each Block(s, 1) yields one statement, or none when Statement gives up, plus perhaps a
    // forward label.
    int count = isMain ? rng_.Between(6, 16) : rng_.Between(2, 8);
    for (int i = 0; i < count; ++i) {
      std::vector<Stmt *> block = Block(s, 1);
      for (Stmt *st : block) body.push_back(st);
      // About half of main's statements are followed by a print of a local scalar.
      if (isMain && rng_.Chance(50)) PrintSomeLocal(body);
    }
    if (isMain) {
      PrintAll(body);
    } else {
      Stmt *ret = NewStmt(StmtKind::Return);
      Ctx c = FullCtx(1);
      // The final return gets depth 4, instead of the 2 to 5 of FullCtx.
      c.depth = 4;
      ret->e = Value(ClassOf(Fn().ret), c);
      Finish(ret->e, 1);
      body.push_back(ret);
    }
    // Counters of later loops are read before their loops run, too.
    std::vector<Stmt *> counters;
    // Only reserved scalars added during the body, the counters of its loops, get a leading "= 0".
    // The reserved pointers of pointer loops are excluded by the kind check.
    for (int id : Fn().locals)
      if (Obj(id).reserved && Obj(id).kind == ObjKind::Scalar &&
          std::find(declared.begin(), declared.end(), id) == declared.end())
        counters.push_back(ExprStmt(AssignTo(VarPlace(id), Literal(0))));
    body.insert(body.begin(), counters.begin(), counters.end());
    Fn().body = body;
    // Counters inserted at the front also belong to the prologue.
    Fn().prologue = prologue + static_cast<int>(counters.size());

    Function &done = Fn();
    // Effects that outlive the call: globals, statics, pointer targets and the log, with locals
    // and parameters left out. The cost is at least 1, so a call always counts.
    if (!done.recursive) {
      done.reads = ObjectSet();
      done.writes = ObjectSet();
      fn_reads_.ForEach([&](int id) {
        if (Obj(id).storage != Storage::Local && Obj(id).storage != Storage::Param) done.reads.Add(id);
      });
      fn_writes_.ForEach([&](int id) {
        if (Obj(id).storage != Storage::Local && Obj(id).storage != Storage::Param) done.writes.Add(id);
      });
      done.cost = std::max<long>(1, fnCost_);
    } else {
      // A recursive function's body cost is taken 15 times (kRecursionFactor) for each outside
      // call.
      done.cost = std::max<long>(1, fnCost_) * kRecursionFactor;
    }
  }

  int AddParam(Base base) {
    Object o = NewObject(ObjKind::Scalar, Storage::Param, "a" + std::to_string(Fn().params.size()));
    o.base = base;
    o.owner = fn_;
    int id = AddObject(o);
    Fn().params.push_back(id);
    return id;
  }

  // The Target object stands for whatever the caller passes. paramIndex lets CalleeEffects replace
  // it with the argument's array, and owner makes it count for this function only. Its window is 2
  // for structs and 4 for scalars.
  void AddPointerParam() {
    int index = static_cast<int>(Fn().params.size());
    Object target = NewObject(ObjKind::Target, Storage::None, "t" + std::to_string(index));
    target.owner = fn_;
    target.paramIndex = index;
    bool structs = !p_.structs.empty() && rng_.Chance(40);
    if (structs) {
      target.structIndex = rng_.Below(static_cast<int>(p_.structs.size()));
      target.window = 2;
    } else {
      target.base = RandomBase(true);
      target.window = 4;
    }
    Object p = NewObject(ObjKind::Pointer, Storage::Param, "a" + std::to_string(index));
    p.base = target.base;
    p.structIndex = target.structIndex;
    p.window = target.window;
    p.owner = fn_;
    // The target is added first, so the pointer can record its id.
    p.target = AddObject(target);
    Fn().params.push_back(AddObject(p));
  }

  // Main gets 4 to 24 scalar locals, and other functions 1 to 14. Only non-main functions have
  // statics (8%); statics keep initial values and go straight into the direct sets, because their
  // values persist from call to call.
  void MakeLocals() {
    bool isMain = Fn().isMain;
    int scalars = rng_.Between(isMain ? 4 : 1, isMain ? 24 : 14);
    for (int i = 0; i < scalars; ++i) {
      Object o = NewObject(ObjKind::Scalar, Storage::Local, "l" + std::to_string(Fn().locals.size()));
      o.base = RandomBase(true);
      if (!isMain && rng_.Chance(8)) {
        o.storage = Storage::Static;
        o.init = InitialValues(o.base, 1);
      }
      int id = AddLocal(o);
      if (o.storage == Storage::Static) {
        direct_reads_.Add(id);
        direct_writes_.Add(id);
      }
    }
    int arrays = rng_.Between(0, 2);
    for (int i = 0; i < arrays; ++i) {
      Object o = NewObject(ObjKind::Array, Storage::Local, "l" + std::to_string(Fn().locals.size()));
      o.base = RandomBase(true);
      o.length = rng_.Chance(50) ? 8 : 16;
      int array = AddLocal(o);
      // A local array gets a pointer half the time, with window half its length, like global
      // pointers.
      if (rng_.Chance(50)) {
        Object p = NewObject(ObjKind::Pointer, Storage::Local, "l" + std::to_string(Fn().locals.size()));
        p.base = o.base;
        p.target = array;
        p.window = o.length / 2;
        AddLocal(p);
      }
    }
    if (!p_.structs.empty() && rng_.Chance(40)) {
      Object o = NewObject(ObjKind::Structs, Storage::Local, "l" + std::to_string(Fn().locals.size()));
      o.structIndex = rng_.Below(static_cast<int>(p_.structs.size()));
      o.length = 4;
      int array = AddLocal(o);
      if (rng_.Chance(60)) {
        Object p = NewObject(ObjKind::Pointer, Storage::Local, "l" + std::to_string(Fn().locals.size()));
        p.structIndex = o.structIndex;
        p.target = array;
        p.window = 2;
        AddLocal(p);
      }
    }
    // Pointers to globals the function may read.
    std::vector<int> globals;
    // Only global arrays this function reads can receive a local pointer.
    direct_reads_.ForEach([&](int id) {
      if (Obj(id).kind == ObjKind::Array && Obj(id).storage == Storage::Global) globals.push_back(id);
    });
    if (!globals.empty() && rng_.Chance(30)) {
      int array = rng_.Pick(globals);
      Object p = NewObject(ObjKind::Pointer, Storage::Local, "l" + std::to_string(Fn().locals.size()));
      p.base = Obj(array).base;
      p.target = array;
      p.window = Obj(array).length / 2;
      AddLocal(p);
    }
  }

  // Every local holds a value before the statements run: counters 0,
  // scalars a constant or a parameter, arrays a pattern, pointers their array.
  void InitLocal(int id, std::vector<Stmt *> &body) {
    Object &o = Obj(id);
    // Statics keep their initial values, so they get no assignment.
    if (o.storage == Storage::Static) return;
    switch (o.kind) {
      case ObjKind::Scalar: {
        Expr *value;
        std::vector<int> params;
        for (int p : Fn().params)
          if (Obj(p).kind == ObjKind::Scalar && ClassOf(Obj(p).base) == ClassOf(o.base)) params.push_back(p);
        // Counters and the depth parameter's class are never given random values: counters start
        // at 0.
        if (o.reserved) {
          value = Literal(0);
        } else if (!params.empty() && rng_.Chance(40)) {
          value = LoadVar(rng_.Pick(params));
        } else {
          value = Literal(ClassOf(o.base) == Cls::Flt ? Cls::Flt : Cls::Int);
        }
        body.push_back(ExprStmt(AssignTo(VarPlace(id), value)));
        break;
      }
      // Fills each element with a value from Pattern through a counted for loop over the whole
      // length. The counter is set to 0 before the loop, and each index is masked with length - 1.
      case ObjKind::Array: {
        int counter = NewCounter();
        Stmt *loop = NewStmt(StmtKind::For);
        loop->counter = counter;
        loop->e = Literal(Obj(id).length);
        Place place;
        place.kind = Place::Kind::Elem;
        place.object = id;
        place.accessed = id;
        place.base = Obj(id).base;
        place.mask = Obj(id).length - 1;
        place.index = LoadVar(counter);
        loop->body.push_back(ExprStmt(AssignTo(place, Pattern(counter, ClassOf(Obj(id).base)))));
        body.push_back(ExprStmt(AssignTo(VarPlace(counter), Literal(0))));
        body.push_back(loop);
        break;
      }
      // Every element of every member of the 4 structs is written: the struct index comes from the
      // counter, and the member index is a fixed literal k.
      case ObjKind::Structs: {
        int counter = NewCounter();
        Stmt *loop = NewStmt(StmtKind::For);
        loop->counter = counter;
        loop->e = Literal(Obj(id).length);
        const StructDef &def = p_.structs[static_cast<size_t>(Obj(id).structIndex)];
        for (size_t m = 0; m < def.members.size(); ++m) {
          int elements = def.members[m].length == 0 ? 1 : def.members[m].length;
          for (int k = 0; k < elements; ++k) {
            Place place;
            place.kind = Place::Kind::Member;
            place.object = id;
            place.accessed = id;
            place.member = static_cast<int>(m);
            place.base = def.members[m].base;
            place.mask = Obj(id).length - 1;
            place.index = LoadVar(counter);
            if (def.members[m].length != 0) {
              place.memberIndex = Literal(k);
              place.memberMask = def.members[m].length - 1;
            }
            loop->body.push_back(ExprStmt(AssignTo(place, Pattern(counter, ClassOf(place.base)))));
          }
        }
        body.push_back(ExprStmt(AssignTo(VarPlace(counter), Literal(0))));
        body.push_back(loop);
        break;
      }
      // Local pointers start at their array's base. Pointer parameters get their value from the
      // caller, and reserved loop pointers from their loop.
      case ObjKind::Pointer:
        if (o.storage == Storage::Local && !o.reserved) {
          Expr *base = New(Op::PtrBase, Cls::Ptr);
          base->object = o.target;
          base->target = o.target;
          body.push_back(ExprStmt(AssignTo(VarPlace(id), base)));
        }
        break;
      default: break;
    }
  }

  // counter * k + c, or its float.
  Expr *Pattern(int counter, Cls cls) {
    // With k = 3 and c = -5, element i gets 3i - 5, so element 2 gets 1. For floats the value
    // becomes (float)(3i - 5) / 4.0.
    Expr *mul = Bin(BinOp::Mul, LoadVar(counter), Literal(rng_.Between(-9, 40)));
    Expr *sum = Bin(BinOp::Add, mul, Literal(rng_.Between(-100, 100)));
    if (cls != Cls::Flt) return sum;
    Expr *cast = New(Op::Cast, Cls::Flt);
    cast->castTo = Base::Float;
    cast->a = sum;
    Absorb(cast, sum);
    return Bin(BinOp::Div, cast, FloatLiteral(4.0f));
  }

  // ---- Literals -----------------------------------------------------------

  int32_t IntLiteralValue() {
    // Mostly values at or next to the limits of 8-, 16- and 32-bit types.
    static const std::vector<int64_t> edges = {127,   128,        255,        256,        32767,     32768,
                                               65535, 65536,      0x7fffffff, -2147483648LL, -2147483647,
                                               -128,  -129,       -32768,     -32769,     0x12345678, 1000000,
                                               -65536, 0x7ffffffe, 0xffff0000LL};
    // By weight: 0 to 9, -1 to -9, an edge value, 32 random bits, or 0 to 1000.
    switch (rng_.Weighted({40, 10, 25, 15, 10})) {
      case 0: return rng_.Between(0, 9);
      case 1: return -rng_.Between(1, 9);
      // Passing through uint32_t wraps the 64-bit table entries to 32 bits, e.g. 0xffff0000
      // becomes -65536.
      case 2: return static_cast<int32_t>(static_cast<uint32_t>(rng_.Pick(edges)));
      case 3: return static_cast<int32_t>(static_cast<uint32_t>(rng_.Bits()));
      default: return rng_.Between(0, 1000);
    }
  }

  Expr *Literal(int32_t value) {
    Expr *e = New(Op::Const, Cls::Int);
    e->ivalue = value;
    e->constness = Constness::Yes;
    return e;
  }

  Expr *FloatLiteral(float f) {
    Expr *e = New(Op::FConst, Cls::Flt);
    e->fbits = FloatBits(f);
    e->constness = Constness::Yes;
    return e;
  }

  // Floats are multiples of 1/8 from -10 to 10, whole numbers from -20 to 20, or an entry of the
  // special list. An unsigned literal is an int literal cast to unsigned, so its type is unsigned.
  Expr *Literal(Cls cls) {
    if (cls == Cls::Flt) {
      static const std::vector<float> special = {0.0f,        -0.0f,         0.5f,          0.0625f,  1048576.0f,
                                                 16777216.0f, 2147483648.0f, -2147483648.0f, 4294967296.0f,
                                                 3000000000.0f, 0.1f,        1.3f,          -2.7f,    100000.0f};
      switch (rng_.Weighted({55, 20, 25})) {
        case 0: return FloatLiteral(static_cast<float>(rng_.Between(-80, 80)) / 8.0f);
        case 1: return FloatLiteral(static_cast<float>(rng_.Between(-20, 20)));
        default: return FloatLiteral(rng_.Pick(special));
      }
    }
    Expr *e = Literal(IntLiteralValue());
    if (cls == Cls::Uns) return CastTo(Base::Unsigned, e);
    return e;
  }

  // ---- Places -------------------------------------------------------------

  enum class Access { Read, Write, Update };  // Update: read and written (op=, ++)

  // Globals need direct_reads_. A local, static or parameter must belong to this function, and a
  // reserved pointer (a pointer loop's) is visible only while its loop body is built, through
  // active_. Targets are visible only to their own function.
  bool Visible(int id) const {
    const Object &o = p_.objects[static_cast<size_t>(id)];
    switch (o.storage) {
      case Storage::Global: return direct_reads_.Has(id);
      case Storage::Static:
      case Storage::Local:
      case Storage::Param: return o.owner == fn_ && (!o.reserved || o.kind != ObjKind::Pointer || active_.Has(id));
      case Storage::None: return o.kind == ObjKind::Target && o.owner == fn_;
    }
    return false;
  }
  bool CanRead(int id, const Ctx &c) const { return Visible(id) && !c.noAccess.Has(id); }
  // Pure contexts, reserved objects and anything a sibling touched are never writable. Globals and
  // targets also need direct_writes_.
  bool CanWrite(int id, const Ctx &c) const {
    const Object &o = p_.objects[static_cast<size_t>(id)];
    if (c.pure || !CanRead(id, c) || c.noWrite.Has(id) || o.reserved) return false;
    if (o.storage == Storage::Global || o.kind == ObjKind::Target) return direct_writes_.Has(id);
    return true;
  }

  // A place an expression could load or store: accessed is the object whose memory changes, and
  // pointer is the variable read to get there, or -1.
  struct Candidate {
    Place::Kind kind;
    int object;
    int member;
    Base base;
    int accessed;
    int pointer;  // the pointer variable read on the way, or -1
  };

  // Places of a wanted class (or any integer class when want is Int and
  // anyInteger is set), for the access.
  std::vector<Candidate> Candidates(Cls want, bool anyInteger, Access access, const Ctx &c, bool scalarsOnly) {
    std::vector<Candidate> found;
    auto fits = [&](Base b) {
      Cls cls = ClassOf(b);
      return cls == want || (anyInteger && IsInteger(cls) && IsInteger(want));
    };
    auto allowed = [&](int accessed, int pointer) {
      if (pointer >= 0 && !CanRead(pointer, c)) return false;
      if (access == Access::Read) return CanRead(accessed, c);
      return CanWrite(accessed, c);
    };
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      int id = static_cast<int>(i);
      const Object &o = p_.objects[i];
      if (!Visible(id)) continue;
      switch (o.kind) {
        case ObjKind::Scalar:
          if (fits(o.base) && allowed(id, -1)) found.push_back({Place::Kind::Var, id, -1, o.base, id, -1});
          break;
        case ObjKind::Array:
          if (!scalarsOnly && fits(o.base) && allowed(id, -1))
            found.push_back({Place::Kind::Elem, id, -1, o.base, id, -1});
          break;
        case ObjKind::Pointer:
          // A pointer is usable only while its target is visible; allowed checks the pointer's own
          // readability and the access to its target.
          if (scalarsOnly || !Visible(o.target)) break;
          if (o.structIndex < 0) {
            if (fits(o.base) && allowed(o.target, id))
              found.push_back({Place::Kind::PtrElem, id, -1, o.base, o.target, id});
          } else {
            const StructDef &def = p_.structs[static_cast<size_t>(o.structIndex)];
            for (size_t m = 0; m < def.members.size(); ++m)
              if (fits(def.members[m].base) && allowed(o.target, id))
                found.push_back({Place::Kind::Member, id, static_cast<int>(m), def.members[m].base, o.target, id});
          }
          break;
        case ObjKind::Structs: {
          if (scalarsOnly) break;
          const StructDef &def = p_.structs[static_cast<size_t>(o.structIndex)];
          for (size_t m = 0; m < def.members.size(); ++m)
            if (fits(def.members[m].base) && allowed(id, -1))
              found.push_back({Place::Kind::Member, id, static_cast<int>(m), def.members[m].base, id, -1});
          break;
        }
        default: break;
      }
    }
    return found;
  }

  // An index for a place: no writes to what the place reaches.
  Expr *Index(Ctx c, const Candidate &cand) {
    // The index must not write what the place reaches, or the pointer used to get there, since
    // that would change the place being indexed.
    AddWithAliases(c.noWrite, cand.accessed);
    if (cand.pointer >= 0) c.noWrite.Add(cand.pointer);
    // Indices stay shallow: depth 5 gives 2, and depth 1 gives 0, which means a scalar leaf.
    c.depth = std::min(c.depth - 1, 2);
    if (c.depth <= 0) return Leaf(rng_.Chance(70) ? Cls::Int : Cls::Uns, c, true);
    return Value(rng_.Chance(70) ? Cls::Int : Cls::Uns, c);
  }

  // Builds the place; its reads (index, pointer, and the place itself unless
  // only written) go into holder.
  Place MakePlace(const Candidate &cand, Access access, Ctx c, Expr *holder) {
    Place pl;
    pl.kind = cand.kind;
    pl.object = cand.object;
    pl.member = cand.member;
    pl.base = cand.base;
    pl.accessed = cand.accessed;
    const Object &o = Obj(cand.object);
    Ctx ic = c;
    // A compound assignment or ++ reads and writes the same address, so its indices must have no
    // side effects.
    if (access == Access::Update) ic.pure = true;
    auto index = [&](int mask) {
      Expr *e = Index(ic, cand);
      Absorb(holder, e);
      // After makes a member index built next avoid what the element index touched.
      ic = After(ic, e);
      pl.mask = mask;
      return e;
    };
    switch (cand.kind) {
      case Place::Kind::Var: break;
      case Place::Kind::Elem: pl.index = index(o.length - 1); break;
      case Place::Kind::PtrElem:
        // With window 1 there is nothing to index, so form 2 is forced and no index is built.
        pl.form = rng_.Below(3);
        if (o.window > 1 && pl.form != 2) pl.index = index(o.window - 1);
        else pl.form = 2;
        break;
      case Place::Kind::Member: {
        if (o.kind == ObjKind::Structs) {
          pl.form = 0;
          pl.index = index(o.length - 1);
        } else {
          // Through a pointer, form 1 takes no index, while forms 2 and 3 take an index within the
          // window.
          pl.form = 1 + rng_.Below(3);
          if (pl.form != 1) pl.index = index(o.window - 1);
        }
        const Member &m = p_.structs[static_cast<size_t>(o.structIndex)].members[static_cast<size_t>(cand.member)];
        if (m.length != 0) {
          Expr *e = Index(ic, cand);
          Absorb(holder, e);
          ic = After(ic, e);
          pl.memberIndex = e;
          pl.memberMask = m.length - 1;
        }
        break;
      }
    }
    if (cand.pointer >= 0) holder->reads.Add(cand.pointer);
    // A plain store does not read the place itself, so only its indices and pointer count as
    // reads.
    if (access != Access::Write) holder->reads.Add(cand.accessed);
    return pl;
  }

  Place VarPlace(int id) {
    Place pl;
    pl.kind = Place::Kind::Var;
    pl.object = id;
    pl.accessed = id;
    pl.base = Obj(id).base;
    return pl;
  }

  // Loads a variable without visibility or order checks. It serves the generator's own statements:
  // counters, parameters and prints.
  Expr *LoadVar(int id) {
    Expr *e = New(Op::Load, ClassOf(Obj(id).base));
    e->place = VarPlace(id);
    e->reads.Add(id);
    return e;
  }

  Expr *LoadPlace(Cls want, bool anyInteger, Ctx c, bool scalarsOnly) {
    std::vector<Candidate> cands = Candidates(want, anyInteger, Access::Read, c, scalarsOnly);
    if (cands.empty()) return nullptr;
    // Favour plain variables, but not so much that memory is rare.
    std::vector<Candidate> vars, others;
    for (const Candidate &cand : cands) (cand.kind == Place::Kind::Var ? vars : others).push_back(cand);
    // Memory places are chosen 40% of the time when both kinds exist, and always when no plain
    // variable fits.
    const Candidate &cand = (!others.empty() && (vars.empty() || rng_.Chance(40))) ? rng_.Pick(others) : rng_.Pick(vars);
    Expr *e = New(Op::Load, ClassOf(cand.base));
    e->place = MakePlace(cand, Access::Read, c, e);
    return e;
  }

  // ---- Expressions --------------------------------------------------------

  Ctx FullCtx(long mult) {
    // Each full expression gets a fresh depth of 2 to 5 and empty order sets.
    Ctx c;
    c.mult = mult;
    c.depth = rng_.Between(2, 5);
    return c;
  }

  // Records a finished full expression: its effects belong to the function,
  // its calls to the function's cost.
  void Finish(Expr *e, long mult) {
    fn_reads_.Merge(e->reads);
    fn_writes_.Merge(e->writes);
    // A full expression in a loop run 3 times, holding a call to a callee of cost 40, adds 3 × (1
    // + 40) = 123.
    fnCost_ += mult * (1 + e->cost);
  }

  Expr *Leaf(Cls want, const Ctx &c, bool scalarsOnly = false) {
    // Three times in four a place is loaded when one fits. Otherwise, or when none fits, the leaf
    // is a literal, or rarely a sizeof for ints.
    if (!rng_.Chance(25)) {
      Expr *e = LoadPlace(want, false, c, scalarsOnly);
      if (e != nullptr) return e;
    }
    if (want == Cls::Int && rng_.Chance(3)) return SizeofExpr(c);
    return Literal(want);
  }

  // An expression that reads a variable: never a constant.
  Expr *NonConstant(Cls want, const Ctx &c) {
    Expr *e = LoadPlace(want, false, c, true);
    if (e != nullptr) return e;
    // The second try accepts any integer class and casts it to the wanted one. Null means nothing
    // readable fits.
    e = LoadPlace(want == Cls::Flt ? Cls::Flt : Cls::Int, true, c, true);
    if (e != nullptr) return want == Cls::Flt || e->cls == want ? e : CastTo(want == Cls::Uns ? Base::Unsigned : Base::Int, e);
    return nullptr;
  }

  Expr *Value(Cls want, Ctx c) {
    if (c.depth <= 0) return Leaf(want, c);
    Expr *e = nullptr;
    // Builders may return null when their conditions fail. Up to 4 draws are tried, and then a
    // Leaf.
    for (int attempt = 0; attempt < 4 && e == nullptr; ++attempt) {
      if (want == Cls::Flt) {
        switch (rng_.Weighted({18, 4, 8, 20, 5, 14, 4, 8, 2})) {
          case 0: e = Leaf(want, c); break;
          case 1: e = Unary(want, c); break;
          case 2: e = Conversion(want, c); break;
          case 3: e = Binary(want, c); break;
          case 4: e = Chain(want, c); break;
          case 5: e = Conditional(want, c); break;
          case 6: e = AssignValue(want, c); break;
          case 7: e = Call(want, c); break;
          default: e = Comma(want, c); break;
        }
      } else {
        bool isInt = want == Cls::Int;
        // Comparisons, logical operators and pointer differences yield int, so they get weight 0
        // unless int is wanted.
        switch (rng_.Weighted({14, 6, 5, 18, 6, isInt ? 8 : 0, isInt ? 6 : 0, 14, 5, 4, 8, 2, isInt ? 2 : 0})) {
          case 0: e = Leaf(want, c); break;
          case 1: e = Unary(want, c); break;
          case 2: e = Conversion(want, c); break;
          case 3: e = Binary(want, c); break;
          case 4: e = Chain(want, c); break;
          case 5: e = Comparison(c); break;
          case 6: e = Logical(c); break;
          case 7: e = Conditional(want, c); break;
          case 8: e = AssignValue(want, c); break;
          case 9: e = StepValue(want, c); break;
          case 10: e = Call(want, c); break;
          case 11: e = Comma(want, c); break;
          default: e = PointerDifference(c); break;
        }
      }
    }
    // An int result asked for as unsigned gets a cast to unsigned. A float where an integer was
    // wanted, or the reverse, is dropped and replaced by a Leaf.
    if (e != nullptr && e->cls != want) e = IsInteger(e->cls) && IsInteger(want) ? Pin(want, e) : nullptr;
    return e != nullptr ? e : Leaf(want, c);
  }

  // A condition: any class, tested against zero (a float by its bits).
  Expr *Test(Ctx c) {
    if (c.depth <= 0) return Leaf(rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt}), c);
    Expr *e = nullptr;
    switch (rng_.Weighted({40, 15, 12, 6, 8, 5, 10})) {
      case 0: e = Comparison(c); break;
      case 1: e = Logical(c); break;
      case 2: e = Value(Cls::Int, c); break;
      case 3: e = Value(Cls::Uns, c); break;
      case 4: e = Value(Cls::Flt, c); break;
      case 5: {
        Expr *a = Test(Deeper(c));
        e = New(Op::Not, Cls::Int);
        e->a = a;
        Absorb(e, a);
        e->constness = a->constness == Constness::No ? Constness::No : Constness::Maybe;
        break;
      }
      default: e = Conditional(rng_.Chance(70) ? Cls::Int : Cls::Flt, c); break;
    }
    return e != nullptr ? e : Leaf(Cls::Int, c);
  }

  // No means the value reads a variable, Yes is a literal, and Maybe may or may not fold. Any No
  // gives No, and only two Yes give Yes.
  static Constness Combined(Constness a, Constness b) {
    if (a == Constness::No || b == Constness::No) return Constness::No;
    return (a == Constness::Yes && b == Constness::Yes) ? Constness::Yes : Constness::Maybe;
  }

  Expr *CastTo(Base to, Expr *a) {
    Expr *e = New(Op::Cast, ClassOf(to));
    e->castTo = to;
    e->a = a;
    Absorb(e, a);
    // A cast of a constant may or may not be folded by the compiler, so it is Maybe, never Yes.
    e->constness = a->constness == Constness::No ? Constness::No : Constness::Maybe;
    return e;
  }

  // An integer value of the wanted class from any integer expression.
  Expr *Pin(Cls want, Expr *e) {
    return CastTo(want == Cls::Uns ? Base::Unsigned : Base::Int, e);
  }

  Expr *Unary(Cls want, Ctx c) {
    if (want == Cls::Int && rng_.Chance(25)) {
      Expr *t = Test(Deeper(c));
      Expr *e = New(Op::Not, Cls::Int);
      e->a = t;
      Absorb(e, t);
      e->constness = t->constness == Constness::No ? Constness::No : Constness::Maybe;
      return e;
    }
    // Floats are always negated, since ~ needs an integer.
    Op op = want == Cls::Flt || rng_.Chance(50) ? Op::Neg : Op::BitNot;
    Expr *a = Value(want, Deeper(c));
    Expr *e = New(op, want);
    e->a = a;
    Absorb(e, a);
    e->constness = a->constness;
    return e;
  }

  // Casts: between float and integers (ftoi, itof) and between integer
  // types, which only change the type.
  Expr *Conversion(Cls want, Ctx c) {
    if (want == Cls::Flt) {
      Expr *a = Value(rng_.Chance(70) ? Cls::Int : Cls::Uns, Deeper(c));
      return CastTo(Base::Float, a);
    }
    // Narrow targets make a conversion truncate, not only relabel the type.
    static const std::vector<Base> toInt = {Base::Int, Base::Char, Base::Short};
    static const std::vector<Base> toUns = {Base::Unsigned, Base::UChar, Base::UShort};
    Cls from = rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt});
    Expr *a = Value(from, Deeper(c));
    return CastTo(rng_.Pick(want == Cls::Int ? toInt : toUns), a);
  }

  Expr *Bin(BinOp op, Expr *a, Expr *b) {
    // x * 1 and x / 1 are x, of x's type: a constant beside a variable takes
    // the variable's class, so that the type is the same either way.
    if ((op == BinOp::Mul || op == BinOp::Div) && IsInteger(a->cls) && IsInteger(b->cls) && a->cls != b->cls) {
      if (a->constness == Constness::No && b->constness != Constness::No) b = Pin(a->cls, b);
      if (b->constness == Constness::No && a->constness != Constness::No) a = Pin(b->cls, a);
    }
    // Float wins over integers, and unsigned over int. For example, an unsigned variable times an
    // int literal 3 has the literal pinned to unsigned first, and the result is unsigned.
    Cls cls;
    if (a->cls == Cls::Flt || b->cls == Cls::Flt)
      cls = Cls::Flt;
    else
      cls = (a->cls == Cls::Uns || b->cls == Cls::Uns) ? Cls::Uns : Cls::Int;
    Expr *e = New(Op::Binary, cls);
    e->bop = op;
    e->a = a;
    e->b = b;
    Absorb(e, a);
    Absorb(e, b);
    e->constness = Combined(a->constness, b->constness);
    return e;
  }

  // Operand classes that give the wanted class.
  std::pair<Cls, Cls> OperandClasses(Cls want) {
    // For unsigned, one of the three pairs is chosen with at least one unsigned side. For floats,
    // 60% are float on both sides and otherwise one side is an integer.
    if (want == Cls::Int) return {Cls::Int, Cls::Int};
    if (want == Cls::Uns) {
      switch (rng_.Below(3)) {
        case 0: return {Cls::Uns, Cls::Uns};
        case 1: return {Cls::Uns, Cls::Int};
        default: return {Cls::Int, Cls::Uns};
      }
    }
    switch (rng_.Weighted({60, 20, 20})) {
      case 0: return {Cls::Flt, Cls::Flt};
      case 1: return {Cls::Flt, rng_.Chance(70) ? Cls::Int : Cls::Uns};
      default: return {rng_.Chance(70) ? Cls::Int : Cls::Uns, Cls::Flt};
    }
  }

  // A divisor that is never zero: a constant, e | 1 or (e & 7) + 1.
  Expr *Divisor(Cls cls, Constness dividend, Ctx c) {
    if (cls == Cls::Flt) {
      Expr *b = rng_.Chance(60) ? Value(Cls::Flt, c) : nullptr;
      // A float divisor that may be constant becomes a nonzero literal: a multiple of 1/8 from -5
      // to 5.
      if (b == nullptr || b->constness != Constness::No) {
        float f = 0.0f;
        while (f == 0.0f) f = static_cast<float>(rng_.Between(-40, 40)) / 8.0f;
        b = FloatLiteral(f);
      }
      return b;
    }
    int form = rng_.Below(3);
    // A literal divisor is never 0, and never -1 when the dividend is itself a literal. A dividend
    // that only may fold gets a variable divisor.
    if (form == 0 && dividend != Constness::Maybe) {
      int32_t v = 0;
      while (v == 0 || (v == -1 && dividend == Constness::Yes)) v = IntLiteralValue();
      Expr *k = Literal(v);
      return cls == Cls::Uns ? CastTo(Base::Unsigned, k) : k;
    }
    // e | 1 is odd, and (e & 7) + 1 lies from 1 to 8, so neither is zero. A constant dividend
    // needs a divisor that reads a variable; with none, the literal 7 is used.
    Expr *e = dividend == Constness::No ? Value(cls, Deeper(c)) : NonConstant(cls, c);
    if (e == nullptr) return cls == Cls::Uns ? CastTo(Base::Unsigned, Literal(7)) : Literal(7);
    if (form == 1) return Bin(BinOp::Or, e, Literal(1));
    return Bin(BinOp::Add, Bin(BinOp::And, e, Literal(7)), Literal(1));
  }

  // Two constants fold at compile time; keep such folds to plain literals
  // and to operators whose folding no class can change. Null when no
  // operand fits.
  Expr *SecondOperand(BinOp op, Cls cls, const Expr *a, Ctx c) {
    if (op == BinOp::Div || op == BinOp::Mod) return Divisor(cls, a->constness, c);
    Expr *b = Value(cls, c);
    if (a->constness == Constness::No || b->constness == Constness::No) return b;
    bool shift = op == BinOp::Shl || op == BinOp::Shr;
    // Two plain literals fold the same in any compiler, except shifts, whose count is bounded
    // below.
    if (a->constness == Constness::Yes && b->constness == Constness::Yes && !shift) return b;
    // A literal int shifted by a literal int gets a count from 0 to 31.
    if (shift && a->constness == Constness::Yes && a->cls == Cls::Int && cls == Cls::Int) return Literal(rng_.Between(0, 31));
    Expr *n = NonConstant(cls, c);
    if (n != nullptr) return n;
    // A shift with no variable operand is abandoned with null, and Binary or Chain give up at that
    // point.
    return shift ? nullptr : b;
  }

  BinOp RandomOp(Cls cls) {
    // Float operators are limited to + - * /. The integer weights follow the order of the BinOp
    // values.
    if (cls == Cls::Flt) return rng_.Pick(std::vector<BinOp>{BinOp::Add, BinOp::Sub, BinOp::Mul, BinOp::Div});
    static const std::vector<int> weights = {16, 16, 10, 5, 5, 8, 8, 8, 6, 8};
    return static_cast<BinOp>(rng_.Weighted(weights));
  }

  Expr *Binary(Cls want, Ctx c) {
    auto [ca, cb] = OperandClasses(want);
    BinOp op = RandomOp(want);
    if (op == BinOp::Shl || op == BinOp::Shr) {
      // For int results both shift operands are int.
      if (want == Cls::Int) ca = cb = Cls::Int;
    }
    Expr *a = Value(ca, Deeper(c));
    // The right operand is built under After(a), so it may neither write what a touched nor touch
    // what a wrote.
    Expr *b = SecondOperand(op, cb, a, After(Deeper(c), a));
    return b != nullptr ? Bin(op, a, b) : nullptr;
  }

  // ((((a - b) - c) - d) - e): the right operand goes first, so each level
  // holds one more register, and past six they spill.
  Expr *Chain(Cls want, Ctx c) {
    // 4 to 14 operands, most at depth 1; a quarter go up to depth 3. The chain stops at the first
    // operand that cannot be built.
    int length = rng_.Between(4, 14);
    Ctx oc = c;
    oc.depth = std::min(c.depth - 1, 2);
    Cls first = want == Cls::Int ? Cls::Int : want;
    Expr *e = Value(first, oc);
    Ctx rest = After(c, e);
    for (int i = 1; i < length; ++i) {
      Cls cls = want == Cls::Int ? Cls::Int : rng_.Pick(std::vector<Cls>{want, Cls::Int});
      if (want == Cls::Flt && rng_.Chance(70)) cls = Cls::Flt;
      BinOp op = want == Cls::Flt ? rng_.Pick(std::vector<BinOp>{BinOp::Add, BinOp::Sub, BinOp::Mul})
                                  : rng_.Pick(std::vector<BinOp>{BinOp::Add, BinOp::Sub, BinOp::Mul, BinOp::Xor,
                                                                 BinOp::And, BinOp::Or, BinOp::Sub, BinOp::Div});
      Ctx operand = rest;
      operand.depth = rng_.Chance(25) ? std::min(c.depth - 1, 3) : 1;
      Expr *b = SecondOperand(op, cls, e, operand);
      if (b == nullptr) break;
      e = Bin(op, e, b);
      rest = After(rest, b);
    }
    return e;
  }

  Expr *CompareOf(CmpOp op, Expr *a, Expr *b) {
    Expr *e = New(Op::Compare, Cls::Int);
    e->cop = op;
    e->a = a;
    e->b = b;
    Absorb(e, a);
    Absorb(e, b);
    // A comparison is never Yes: both sides constant gives Maybe.
    e->constness = (a->constness == Constness::No || b->constness == Constness::No) ? Constness::No : Constness::Maybe;
    return e;
  }

  Expr *Comparison(Ctx c) {
    CmpOp op = static_cast<CmpOp>(rng_.Below(6));
    Ctx d = Deeper(c);
    // By weight: int and unsigned mixes 50, float with float 20, float with integer 15, and
    // pointers 10, which falls through to integers when no pointer pair exists.
    switch (rng_.Weighted({50, 20, 15, 10})) {
      case 1: {
        // == and != compare bits, and the sign of a NaN is the host's
        // choice: one side of a float equality is never a NaN.
        Expr *a = Value(Cls::Flt, d);
        bool equality = op == CmpOp::Eq || op == CmpOp::Ne;
        return CompareOf(op, a, equality ? Literal(Cls::Flt) : Value(Cls::Flt, After(d, a)));
      }
      case 2: {
        Cls other = rng_.Chance(70) ? Cls::Int : Cls::Uns;
        bool floatFirst = rng_.Chance(50);
        Expr *a = Value(floatFirst ? Cls::Flt : other, d);
        return CompareOf(op, a, Value(floatFirst ? other : Cls::Flt, After(d, a)));
      }
      case 3: {
        Expr *pair = PointerComparison(op, c);
        if (pair != nullptr) return pair;
        [[fallthrough]];
      }
      default: {
        Cls ca = rng_.Chance(60) ? Cls::Int : Cls::Uns;
        Cls cb = rng_.Chance(60) ? Cls::Int : Cls::Uns;
        Expr *a = Value(ca, d);
        return CompareOf(op, a, Value(cb, After(d, a)));
      }
    }
  }

  Expr *Logical(Ctx c) {
    Expr *a = Test(Deeper(c));
    Expr *b = Test(Deeper(c));  // sequenced after a
    Expr *e = New(rng_.Chance(50) ? Op::LogAnd : Op::LogOr, Cls::Int);
    e->a = a;
    e->b = b;
    Absorb(e, a);
    Absorb(e, b);
    // The result is No exactly when the left operand is No; otherwise Maybe.
    e->constness = a->constness == Constness::No && b->constness == Constness::No ? Constness::No : Constness::Maybe;
    if (a->constness == Constness::No && b->constness != Constness::No) e->constness = Constness::No;
    return e;
  }

  // q ? a : b. Nothing converts the branches, so both have the class; with a
  // literal test the taken branch alone decides the type.
  Expr *Conditional(Cls want, Ctx c) {
    Expr *q;
    // A literal test is 0 in half of the 8%, otherwise 1 to 3.
    bool literal = rng_.Chance(8);
    if (literal)
      q = Literal(rng_.Chance(50) ? 0 : rng_.Between(1, 3));
    else
      q = Test(Deeper(c));
    Cls ca = want, cb = want;
    // With a variable test, unsigned branches take one of OperandClasses' pairs, which always
    // include an unsigned side.
    if (want == Cls::Uns && q->constness == Constness::No) std::tie(ca, cb) = OperandClasses(Cls::Uns);
    if (literal && want != Cls::Flt) {
      Cls other = rng_.Chance(50) ? Cls::Int : Cls::Uns;
      // Only the branch not taken gets the other integer class: a nonzero test changes the else
      // branch, and a zero test changes the then branch.
      if (q->ivalue != 0) cb = other;
      else ca = other;
    }
    // The type rule reads the branches' own types: a cast to char or short
    // would take part as itself, not as the int or unsigned it widens to.
    auto branch = [&](Cls cls) {
      Expr *e = Value(cls, Deeper(c));
      return MayBeNarrow(e) ? Pin(cls, e) : e;
    };
    Expr *a = branch(ca);
    Expr *b = branch(cb);
    Expr *e = New(Op::Cond, want);
    e->a = q;
    e->b = a;
    e->c = b;
    Absorb(e, q);
    Absorb(e, a);
    Absorb(e, b);
    // A variable test gives No. A constant test gives Maybe unless both branches are No.
    if (q->constness == Constness::No)
      e->constness = Constness::No;
    else
      e->constness = (a->constness != Constness::No || b->constness != Constness::No) ? Constness::Maybe : Constness::No;
    return e;
  }

  // Whether the compiler may give the value a char or short type.
  static bool MayBeNarrow(const Expr *e) {
    switch (e->op) {
      case Op::Cast: return IsNarrow(e->castTo);
      case Op::Comma: return MayBeNarrow(e->b);
      case Op::Cond: return MayBeNarrow(e->b) || MayBeNarrow(e->c);
      default: return false;
    }
  }

  // The assignment's own node; place and value are built already.
  Expr *AssignNode(Op op, const Place &pl, Expr *value, Expr *holder) {
    holder->op = op;
    holder->place = pl;
    holder->a = value;
    Absorb(holder, value);
    // Writes record the accessed object, so a store through a pointer counts as a write to its
    // array.
    holder->writes.Add(pl.accessed);
    return holder;
  }

  // Builds the generator's own stores (initializers, counters, pointer assignments). It skips
  // visibility checks but records indices and the pointer read.
  Expr *AssignTo(const Place &pl, Expr *value) {
    Expr *e = New(Op::Assign, value->cls);
    e->place = pl;
    e->a = value;
    Absorb(e, value);
    if (pl.index != nullptr) Absorb(e, pl.index);
    if (pl.memberIndex != nullptr) Absorb(e, pl.memberIndex);
    if (pl.kind == Place::Kind::PtrElem || (pl.kind == Place::Kind::Member && Obj(pl.object).kind == ObjKind::Pointer))
      e->reads.Add(pl.object);
    e->writes.Add(pl.accessed);
    return e;
  }

  // x = e or x op= e. The value of an integer assignment is pinned with a
  // cast, since its type is the right side's, not the target's.
  Expr *Assignment(Cls want, Ctx c, bool statement) {
    bool compound = rng_.Chance(40);
    Cls targetCls = want;
    bool anyInteger = want != Cls::Flt;
    // As a statement the target class is random, and any class of value may be stored.
    if (statement) {
      targetCls = rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt});
      anyInteger = targetCls != Cls::Flt;
    }
    std::vector<Candidate> cands = Candidates(targetCls, anyInteger, compound ? Access::Update : Access::Write, c, false);
    if (cands.empty()) return nullptr;
    const Candidate &cand = rng_.Pick(cands);
    Expr *e = New(Op::Assign, Cls::Int);
    Ctx pc = c;
    // A compound assignment reads and writes the place, so its indices are built pure.
    if (compound) pc.pure = true;
    pc.depth = c.depth;
    Place pl = MakePlace(cand, compound ? Access::Update : Access::Write, pc, e);
    Ctx vc = After(Deeper(c), e);
    // The value may not write what the place reaches.
    AddWithAliases(vc.noWrite, cand.accessed);
    Cls placeCls = ClassOf(cand.base);
    Expr *value;
    if (compound) {
      BinOp op = RandomOp(placeCls == Cls::Flt ? Cls::Flt : Cls::Int);
      Cls vcls = placeCls == Cls::Flt ? rng_.Pick(std::vector<Cls>{Cls::Flt, Cls::Flt, Cls::Int, Cls::Uns})
                                      : rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Int, Cls::Uns, Cls::Flt});
      // A float divisor into an integer place becomes an int divisor.
      if ((op == BinOp::Div || op == BinOp::Mod) && vcls == Cls::Flt && placeCls != Cls::Flt) vcls = Cls::Int;
      if (op == BinOp::Div || op == BinOp::Mod)
        value = Divisor(vcls, Constness::No, vc);
      else
        value = Value(vcls, vc);
      e->bop = op;
      AssignNode(Op::Compound, pl, value, e);
    } else {
      Cls vcls = placeCls == Cls::Flt ? Cls::Flt : rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns});
      // 15% of statement assignments convert between float and integer.
      if (statement && rng_.Chance(15)) vcls = placeCls == Cls::Flt ? Cls::Int : Cls::Flt;
      value = Value(vcls, vc);
      AssignNode(Op::Assign, pl, value, e);
    }
    if (placeCls == Cls::Flt) {
      e->cls = Cls::Flt;
      return e;
    }
    // An integer place yields its value's class, or int when the value is a float. An expression
    // use is pinned to the wanted class.
    e->cls = value->cls == Cls::Flt ? Cls::Int : value->cls;
    if (statement) return e;
    return Pin(want, e);
  }

  Expr *AssignValue(Cls want, Ctx c) {
    if (c.pure) return nullptr;
    return Assignment(want, c, false);
  }

  // ++x, x--: on char and short the value is zero-extended, so it is pinned.
  Expr *StepValue(Cls want, Ctx c) {
    if (c.pure) return nullptr;
    std::vector<Candidate> cands = Candidates(want, true, Access::Update, c, false);
    if (cands.empty()) return nullptr;
    const Candidate &cand = rng_.Pick(cands);
    Op op = rng_.Pick(std::vector<Op>{Op::PreInc, Op::PreDec, Op::PostInc, Op::PostDec});
    Expr *e = New(op, ClassOf(cand.base));
    Ctx pc = c;
    pc.pure = true;
    e->place = MakePlace(cand, Access::Update, pc, e);
    e->writes.Add(cand.accessed);
    if (IsNarrow(cand.base) || e->cls != want) return Pin(want, e);
    return e;
  }

  // The left side is kept only for its effect and runs before the right, so no After is needed
  // between them.
  Expr *Comma(Cls want, Ctx c) {
    Expr *a = SideEffect(Deeper(c));
    if (a == nullptr) return nullptr;
    Expr *b = Value(want, Deeper(c));  // sequenced after a
    Expr *e = New(Op::Comma, want);
    e->a = a;
    e->b = b;
    Absorb(e, a);
    Absorb(e, b);
    return e;
  }

  // An expression kept for its effect.
  Expr *SideEffect(Ctx c) {
    // A pure context allows no effects, so no comma left side is built.
    if (c.pure) return nullptr;
    Expr *e = nullptr;
    switch (rng_.Weighted({60, 15, 20, 5})) {
      case 0: e = Assignment(Cls::Int, c, true); break;
      case 1: e = StepValue(rng_.Chance(50) ? Cls::Int : Cls::Uns, c); break;
      case 2: e = Call(rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt}), c); break;
      default: e = Conditional(rng_.Chance(70) ? Cls::Int : Cls::Flt, c); break;
    }
    return e;
  }

  // Always a compile-time constant. Parameters are left out; structs are chosen 30% of the time,
  // or when no object fits. An int array of length 8 gives SizeOf(base) × 8, and with neither
  // choice the literal 4 stands in.
  Expr *SizeofExpr(const Ctx &) {
    Expr *e = New(Op::Sizeof, Cls::Int);
    e->constness = Constness::Yes;
    std::vector<int> objects;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      if ((o.kind == ObjKind::Scalar || o.kind == ObjKind::Array || o.kind == ObjKind::Structs) &&
          Visible(static_cast<int>(i)) && o.storage != Storage::Param)
        objects.push_back(static_cast<int>(i));
    }
    if (!p_.structs.empty() && (objects.empty() || rng_.Chance(30))) {
      e->structIndex = rng_.Below(static_cast<int>(p_.structs.size()));
      e->ivalue = p_.structs[static_cast<size_t>(e->structIndex)].Size();
      return e;
    }
    if (objects.empty()) return Literal(4);
    e->object = rng_.Pick(objects);
    const Object &o = Obj(e->object);
    if (o.kind == ObjKind::Scalar) e->ivalue = SizeOf(o.base);
    else if (o.kind == ObjKind::Array) e->ivalue = SizeOf(o.base) * o.length;
    else e->ivalue = p_.structs[static_cast<size_t>(o.structIndex)].Size() * o.length;
    return e;
  }

  // ---- Pointers -----------------------------------------------------------

  // Objects a pointer of this pointee can reach from here, with the
  // pointers that already point into them.
  bool SamePointee(const Object &a, const Object &b) const {
    // Struct pointees match by struct type; scalar pointees match by base.
    if (a.structIndex >= 0 || b.structIndex >= 0) return a.structIndex == b.structIndex;
    return a.base == b.base;
  }

  // A pointer value into target that reaches window elements: the array,
  // the array plus an offset, the address of an element, or a pointer.
  Expr *PointerValue(int target, int window, Ctx c) {
    const Object &t = Obj(target);
    std::vector<int> vars;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      // Pointer variables qualify only when their window covers the one needed; reserved loop
      // pointers never do.
      if (o.kind == ObjKind::Pointer && o.target == target && o.window >= window && !o.reserved &&
          CanRead(static_cast<int>(i), c))
        vars.push_back(static_cast<int>(i));
    }
    bool isArray = t.kind == ObjKind::Array || t.kind == ObjKind::Structs;
    // A Target can only be reached through a pointer variable (form 3). Arrays may also use their
    // base, the base plus an offset, or the address of an element.
    int form = isArray ? rng_.Below(vars.empty() ? 3 : 4) : 3;
    if (form == 3) {
      if (vars.empty()) return nullptr;
      Expr *e = New(Op::PtrVar, Cls::Ptr);
      e->object = rng_.Pick(vars);
      e->target = target;
      e->reads.Add(e->object);
      return e;
    }
    Expr *base = New(Op::PtrBase, Cls::Ptr);
    base->object = target;
    base->target = target;
    if (form == 0) return base;
    Ctx ic = Deeper(c);
    ic.depth = std::min(ic.depth, 2);
    Expr *offset = Value(rng_.Chance(70) ? Cls::Int : Cls::Uns, ic);
    // For 16 elements the mask is 7, so base + offset lies in the first half, as the window rule
    // needs.
    int mask = t.length / 2 - 1;
    if (form == 2 && t.kind == ObjKind::Array) {
      Expr *e = New(Op::AddrOf, Cls::Ptr);
      e->place.kind = Place::Kind::Elem;
      e->place.object = target;
      e->place.accessed = target;
      e->place.base = t.base;
      e->place.index = offset;
      e->place.mask = mask;
      e->target = target;
      Absorb(e, offset);
      return e;
    }
    Expr *e = New(Op::PtrAdd, Cls::Ptr);
    e->a = base;
    e->b = offset;
    e->mask = mask;
    e->target = target;
    Absorb(e, offset);
    return e;
  }

  // Objects that pointers of the function may point into, by pointee.
  std::vector<int> PointerTargets(const Object &like, int window, const Ctx &c) {
    std::vector<int> targets;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      int id = static_cast<int>(i);
      // An array qualifies when its first half holds the window: length 8 serves windows up to 4.
      bool array = (o.kind == ObjKind::Array || o.kind == ObjKind::Structs) && o.length / 2 >= window;
      bool param = o.kind == ObjKind::Target && o.window >= window;
      if (!(array || param) || !SamePointee(o, like)) continue;
      // Globals and targets count when visible; local arrays only when they belong to this
      // function.
      if (o.storage == Storage::Global || o.kind == ObjKind::Target ? Visible(id) : o.owner == fn_) {
        if (!c.noAccess.Has(id)) targets.push_back(id);
      }
    }
    return targets;
  }

  // Two pointers into one array of what `any` points to (not a pointer
  // parameter's target), for a comparison or a difference; false when none.
  bool PointerPair(const Object &any, Ctx c, Expr **a, Expr **b) {
    std::vector<int> targets;
    for (int t : PointerTargets(any, 1, c))
      if (Obj(t).kind != ObjKind::Target) targets.push_back(t);
    if (targets.empty()) return false;
    int target = rng_.Pick(targets);
    *a = PointerValue(target, 1, Deeper(c));
    if (*a == nullptr) return false;
    *b = PointerValue(target, 1, After(Deeper(c), *a));
    return *b != nullptr;
  }

  Expr *PointerComparison(CmpOp op, Ctx c) {
    // Only scalar pointees are drawn here, since the Object starts with no struct index.
    Object any;
    any.base = RandomBase(true);
    Expr *a, *b;
    return PointerPair(any, c, &a, &b) ? CompareOf(op, a, b) : nullptr;
  }

  Expr *PointerDifference(Ctx c) {
    Object any;
    any.base = RandomBase(true);
    if (!p_.structs.empty() && rng_.Chance(30)) any.structIndex = rng_.Below(static_cast<int>(p_.structs.size()));
    Expr *a, *b;
    if (!PointerPair(any, c, &a, &b)) return nullptr;
    Expr *e = New(Op::PtrDiff, Cls::Int);
    e->a = a;
    e->b = b;
    Absorb(e, a);
    Absorb(e, b);
    return e;
  }

  // ---- Calls --------------------------------------------------------------

  // The callee's effects as the caller sees them: what its pointer
  // parameters reach becomes the objects the arguments point into.
  void CalleeEffects(int g, const std::vector<int> &targets, ObjectSet &reads, ObjectSet &writes) {
    const Function &f = p_.functions[static_cast<size_t>(g)];
    auto map = [&](int id) {
      const Object &o = Obj(id);
      // A target of the callee's own pointer parameter becomes the array passed for it. An empty
      // targets list is enough when the callee has no pointer parameters, which holds for every
      // signature function.
      if (o.kind == ObjKind::Target && o.owner == g) return targets[static_cast<size_t>(o.paramIndex)];
      return id;
    };
    f.reads.ForEach([&](int id) { reads.Add(map(id)); });
    f.writes.ForEach([&](int id) { writes.Add(map(id)); });
  }

  // Whether a call with these effects may stand here. A recursive
  // function has declared what it touches; the others take on what their
  // callees touch.
  bool EffectsAllowed(const ObjectSet &reads, const ObjectSet &writes, const Ctx &c) {
    // The call's effects must keep the order rules and, in pure contexts, write nothing.
    if (writes.Intersects(c.noWrite) || writes.Intersects(c.noAccess) || reads.Intersects(c.noAccess)) return false;
    if (c.pure && !IsEmpty(writes)) return false;
    bool ok = true;
    auto check = [&](int id, const ObjectSet &budget) {
      const Object &o = Obj(id);
      // This function's own locals and parameters are always allowed. Another function's unmapped
      // target is never allowed, and a recursive caller must stay inside its declared direct sets.
      if ((o.storage == Storage::Local || o.storage == Storage::Param) && o.owner == fn_) return;
      if (o.kind == ObjKind::Target && o.owner != fn_) ok = false;
      if (Fn().recursive && !budget.Has(id)) ok = false;
    };
    reads.ForEach([&](int id) { check(id, direct_reads_); });
    writes.ForEach([&](int id) { check(id, direct_writes_); });
    return ok;
  }
  static bool IsEmpty(const ObjectSet &s) {
    bool empty = true;
    s.ForEach([&](int) { empty = false; });
    return empty;
  }

  Expr *Call(Cls want, Ctx c) {
    if (c.depth <= 0) return nullptr;
    // Direct calls, calls through a table and through a pointer variable.
    std::vector<int> callees;
    for (int g = 0; g <= fn_; ++g) {
      const Function &f = p_.functions[static_cast<size_t>(g)];
      if (f.isMain || ClassOf(f.ret) != want) continue;
      // Self-calls need a recursive function, a statement run at most once per call, and fewer
      // than two earlier self-calls.
      if (g == fn_ && (!f.recursive || c.mult > 1 || selfCalls_ >= 2)) continue;
      if (g != fn_ && fnCost_ + c.mult * f.cost > costCap_) continue;
      callees.push_back(g);
    }
    std::vector<int> indirect;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      if ((o.kind == ObjKind::FuncTable || o.kind == ObjKind::FuncPtr) &&
          ClassOf(Signatures()[static_cast<size_t>(o.signature)].ret) == want && CanRead(static_cast<int>(i), c))
        indirect.push_back(static_cast<int>(i));
    }
    // Indirect calls are tried 25% of the time, or always when no direct callee fits; failing
    // that, a direct call follows.
    if (!indirect.empty() && (callees.empty() || rng_.Chance(25))) {
      Expr *e = IndirectCall(rng_.Pick(indirect), want, c);
      if (e != nullptr) return e;
    }
    if (callees.empty()) return nullptr;
    int g = rng_.Pick(callees);
    const Function &f = p_.functions[static_cast<size_t>(g)];
    // Pointer arguments first: they decide what the call touches.
    std::vector<int> targets(f.params.size(), -1);
    // Targets are chosen before any argument, because they decide the call's effects, which are
    // checked before building.
    for (size_t k = 0; k < f.params.size(); ++k) {
      const Object &param = Obj(f.params[k]);
      if (param.kind != ObjKind::Pointer) continue;
      std::vector<int> options = PointerTargets(param, param.window, c);
      if (options.empty()) return nullptr;
      targets[k] = rng_.Pick(options);
    }
    ObjectSet reads, writes;
    CalleeEffects(g, targets, reads, writes);
    if (!EffectsAllowed(reads, writes, c)) return nullptr;
    if (c.pure && !IsEmpty(writes)) return nullptr;
    Expr *e = New(Op::Call, want);
    e->callee = g;
    Ctx ac = Deeper(c);
    for (size_t k = 0; k < f.params.size(); ++k) {
      const Object &param = Obj(f.params[k]);
      Expr *arg;
      // A self-call passes a0 - 1, so the depth falls to the base case. Another recursive callee
      // gets a literal from 0 to 3.
      if (g == fn_ && k == 0) {
        arg = Bin(BinOp::Sub, LoadVar(f.params[0]), Literal(1));
      } else if (g != fn_ && f.recursive && k == 0) {
        arg = Literal(rng_.Between(0, kMaxDepthArgument));
      } else if (param.kind == ObjKind::Pointer) {
        arg = PointerValue(targets[k], param.window, ac);
        if (arg == nullptr) return nullptr;
      } else {
        Cls cls = ClassOf(param.base);
        if (cls != Cls::Flt) cls = rng_.Chance(70) ? cls : (cls == Cls::Int ? Cls::Uns : Cls::Int);
        arg = Value(cls, ac);
      }
      e->args.push_back(arg);
      Absorb(e, arg);
      // Each argument is built under After of the earlier ones, so no two conflict.
      ac = After(ac, arg);
    }
    e->reads.Merge(reads);
    e->writes.Merge(writes);
    if (g == fn_) {
      ++selfCalls_;
    } else {
      // A self-call's cost is already covered by kRecursionFactor, so only other callees add their
      // cost.
      e->cost += f.cost;
    }
    return e;
  }

  Expr *IndirectCall(int object, Cls want, Ctx c) {
    const Object &o = Obj(object);
    ObjectSet reads, writes;
    long cost = 0;
    // The call may reach any listed function, so effects are their union and cost their maximum.
    // Signature functions have only scalar parameters, so no targets are needed.
    for (int g : o.functions) {
      CalleeEffects(g, {}, reads, writes);
      cost = std::max(cost, p_.functions[static_cast<size_t>(g)].cost);
    }
    reads.Add(object);
    if (fnCost_ + c.mult * cost > costCap_) return nullptr;
    if (!EffectsAllowed(reads, writes, c)) return nullptr;
    if (c.pure && !IsEmpty(writes)) return nullptr;
    Expr *e = New(Op::Call, want);
    e->object = object;
    Ctx ac = Deeper(c);
    // A table call indexes the table with a masked index built first; a pointer call picks one of
    // two forms.
    if (o.kind == ObjKind::FuncTable) {
      Candidate cand{Place::Kind::Elem, object, -1, Base::Int, object, -1};
      Expr *index = Index(ac, cand);
      e->place.kind = Place::Kind::Elem;
      e->place.object = object;
      e->place.index = index;
      e->place.mask = o.length - 1;
      Absorb(e, index);
      ac = After(ac, index);
    } else {
      e->form = rng_.Below(2);
    }
    for (Base b : Signatures()[static_cast<size_t>(o.signature)].params) {
      Cls cls = ClassOf(b);
      // 30% of integer arguments are unsigned.
      if (cls != Cls::Flt && rng_.Chance(30)) cls = Cls::Uns;
      Expr *arg = Value(cls, ac);
      e->args.push_back(arg);
      Absorb(e, arg);
      ac = After(ac, arg);
    }
    e->reads.Merge(reads);
    e->writes.Merge(writes);
    e->cost += cost;
    return e;
  }

  // ---- Statements ---------------------------------------------------------

  Stmt *ExprStmt(Expr *e) {
    Stmt *s = NewStmt(StmtKind::Expr);
    s->e = e;
    return s;
  }

  std::vector<Stmt *> Block(const StmtCtx &s, int count) {
    std::vector<Stmt *> out;
    // A forward label somewhere in the block that earlier statements, at
    // any depth, may jump to.
    int labelAt = count > 0 && rng_.Chance(20) ? rng_.Between(1, count) : -1;
    std::string label;
    if (labelAt >= 0) {
      label = "L" + std::to_string(fn_) + "_" + std::to_string(labels_++);
      pending_.push_back(label);
    }
    for (int i = 0; i < count; ++i) {
      if (i == labelAt) {
        pending_.erase(std::find(pending_.begin(), pending_.end(), label));
        Stmt *l = NewStmt(StmtKind::Label);
        l->label = label;
        out.push_back(l);
      }
      Stmt *st = Statement(s);
      if (st != nullptr) out.push_back(st);
    }
    if (labelAt == count) {
      pending_.erase(std::find(pending_.begin(), pending_.end(), label));
      Stmt *l = NewStmt(StmtKind::Label);
      l->label = label;
      out.push_back(l);
    }
    return out;
  }

  Expr *FullTest(long mult) {
    Expr *e = Test(FullCtx(mult));
    Finish(e, mult);
    return e;
  }

  // Budgets 8 per run of a statement. With cap 166, fnCost_ 150 and mult 2, 150 + 16 = 166 still
  // fits.
  bool Affordable(long mult) const { return fnCost_ + mult * 8 <= costCap_; }

  Stmt *Statement(const StmtCtx &s) {
    bool nested = s.depth > 0;
    // Main may print anywhere, and other functions only in statements run once per call.
    bool canPrint = direct_writes_.Has(p_.output) && (Fn().isMain || s.mult == 1);
    for (int attempt = 0; attempt < 6; ++attempt) {
      // Only simple statements and prints are possible at depth 0. goto needs a pending label,
      // break needs breakOk, continue needs a loop. A guarded return needs a nested non-main
      // statement with loops + depth below 5.
      int kind = rng_.Weighted({45, nested ? 12 : 0, nested ? 6 : 0, nested ? 3 : 0, nested ? 3 : 0, nested ? 2 : 0,
                                nested ? 5 : 0, nested ? 2 : 0, pending_.empty() ? 0 : 3, s.breakOk ? 2 : 0,
                                s.inLoop ? 2 : 0, !Fn().isMain && s.loops + s.depth < 5 && nested ? 2 : 0,
                                canPrint ? 4 : 0});
      Stmt *st = nullptr;
      switch (kind) {
        case 0: st = Simple(s); break;
        case 1: st = If(s); break;
        case 2: st = Loop(s, StmtKind::For); break;
        case 3: st = Loop(s, StmtKind::While); break;
        case 4: st = Loop(s, StmtKind::DoWhile); break;
        case 5: st = PtrLoop(s); break;
        case 6: st = Switch(s); break;
        case 7: st = BackLoop(s); break;
        case 8: {
          Stmt *jump = NewStmt(StmtKind::Goto);
          jump->label = rng_.Pick(pending_);
          st = Guarded(s, jump);
          break;
        }
        case 9: st = Guarded(s, NewStmt(StmtKind::Break)); break;
        case 10: st = Guarded(s, NewStmt(StmtKind::Continue)); break;
        case 11: {
          Stmt *ret = NewStmt(StmtKind::Return);
          Ctx c = FullCtx(s.mult);
          ret->e = Value(ClassOf(Fn().ret), c);
          Finish(ret->e, s.mult);
          st = Guarded(s, ret);
          break;
        }
        default: st = Print(s); break;
      }
      if (st != nullptr) return st;
    }
    return nullptr;
  }

  Stmt *Simple(const StmtCtx &s) {
    if (!Affordable(s.mult)) return nullptr;
    Ctx c = FullCtx(s.mult);
    Expr *e = nullptr;
    switch (rng_.Weighted({60, 10, 12, 6, 4, 4, 4})) {
      case 0: e = Assignment(Cls::Int, c, true); break;
      case 1: e = StepValue(rng_.Chance(50) ? Cls::Int : Cls::Uns, c); break;
      case 2: e = Call(rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt}), c); break;
      case 3: e = Conditional(rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Uns, Cls::Flt}), c); break;
      case 4: e = Comma(Cls::Int, c); break;
      case 5: e = PointerAssignment(c); break;
      default: e = FunctionPointerAssignment(c); break;
    }
    if (e == nullptr) return nullptr;
    Finish(e, s.mult);
    return ExprStmt(e);
  }

  Expr *PointerAssignment(Ctx c) {
    std::vector<int> pointers;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      // Parameters are never reassigned. A global pointer is chosen only when its array is
      // readable here.
      if (o.kind == ObjKind::Pointer && o.storage != Storage::Param && CanWrite(static_cast<int>(i), c) &&
          (o.storage != Storage::Global || direct_reads_.Has(o.target)))
        pointers.push_back(static_cast<int>(i));
    }
    if (pointers.empty()) return nullptr;
    int p = rng_.Pick(pointers);
    Ctx vc = c;
    // The new value may not write the pointer it is stored in.
    vc.noWrite.Add(p);
    Expr *value = PointerValue(Obj(p).target, Obj(p).window, vc);
    if (value == nullptr) return nullptr;
    return AssignTo(VarPlace(p), value);
  }

  Expr *FunctionPointerAssignment(Ctx c) {
    std::vector<int> pointers;
    for (size_t i = 0; i < p_.objects.size(); ++i)
      if (Obj(static_cast<int>(i)).kind == ObjKind::FuncPtr && CanWrite(static_cast<int>(i), c))
        pointers.push_back(static_cast<int>(i));
    if (pointers.empty()) return nullptr;
    int p = rng_.Pick(pointers);
    const Object &o = Obj(p);
    Expr *value = nullptr;
    for (size_t i = 0; i < p_.objects.size() && value == nullptr; ++i) {
      const Object &t = p_.objects[i];
      // The pointer may take an element of a table with the same entry list. Otherwise it takes
      // the name of a function from its list, so it never holds a function outside that list.
      if (t.kind == ObjKind::FuncTable && t.functions == o.functions && rng_.Chance(50) &&
          CanRead(static_cast<int>(i), c)) {
        value = New(Op::Load, Cls::Fn);
        Candidate cand{Place::Kind::Elem, static_cast<int>(i), -1, Base::Int, static_cast<int>(i), -1};
        Ctx ic = c;
        ic.noWrite.Add(p);
        value->place.kind = Place::Kind::Elem;
        value->place.object = static_cast<int>(i);
        value->place.accessed = static_cast<int>(i);
        value->place.index = Index(ic, cand);
        value->place.mask = t.length - 1;
        Absorb(value, value->place.index);
        value->reads.Add(static_cast<int>(i));
      }
    }
    if (value == nullptr) {
      value = New(Op::FuncName, Cls::Fn);
      value->callee = rng_.Pick(o.functions);
    }
    return AssignTo(VarPlace(p), value);
  }

  // if (condition) stmt, for break, continue, goto and return.
  Stmt *Guarded(const StmtCtx &s, Stmt *inner) {
    // The test is a full expression run mult times and charged as such.
    Stmt *st = NewStmt(StmtKind::If);
    st->e = FullTest(s.mult);
    st->body.push_back(inner);
    return st;
  }

  StmtCtx Inner(const StmtCtx &s, long times) {
    StmtCtx in = s;
    in.depth = s.depth - 1;
    // A loop of 6 inside a statement with mult 2 gives its body mult 12.
    in.mult = s.mult * times;
    return in;
  }

  Stmt *If(const StmtCtx &s) {
    Stmt *st = NewStmt(StmtKind::If);
    st->e = FullTest(s.mult);
    st->body = Block(Inner(s, 1), rng_.Between(1, 3));
    if (rng_.Chance(50)) st->elseBody = Block(Inner(s, 1), rng_.Between(1, 3));
    return st;
  }

  Stmt *Loop(const StmtCtx &s, StmtKind kind) {
    int times = rng_.Between(1, 6);
    Expr *bound = nullptr;
    // A quarter of loops run (value & 7) times, so up to 7; the bound is built with mult × 8 for
    // its own runs.
    if (rng_.Chance(25)) {
      Ctx c = FullCtx(s.mult * 8);
      Expr *any = Value(rng_.Chance(60) ? Cls::Int : Cls::Uns, c);
      bound = Bin(BinOp::And, any, Literal(7));
      times = 7;
    }
    // Refused when three loops already enclose it, or when mult × (times + 1) × 4 exceeds the
    // budget; e.g. mult 1 and times 3 need 16.
    if (s.loops >= 3 || !Affordable(s.mult * (times + 1) * 4)) return nullptr;
    if (bound == nullptr) bound = Literal(times);
    // The bound is charged times + 1 times.
    Finish(bound, s.mult * (times + 1));
    Stmt *st = NewStmt(kind);
    st->counter = NewCounter();
    st->e = bound;
    StmtCtx in = Inner(s, times);
    in.inLoop = true;
    in.breakOk = true;
    in.loops = s.loops + 1;
    st->body = Block(in, rng_.Between(1, 4));
    return st;
  }

  Stmt *PtrLoop(const StmtCtx &s) {
    std::vector<int> arrays;
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      const Object &o = p_.objects[i];
      if (o.kind == ObjKind::Array && (o.storage == Storage::Global ? Visible(static_cast<int>(i)) : o.owner == fn_))
        arrays.push_back(static_cast<int>(i));
    }
    if (arrays.empty() || s.loops >= 3) return nullptr;
    int array = rng_.Pick(arrays);
    // The loop visits every element, so the body runs length times.
    long times = Obj(array).length;
    if (!Affordable(s.mult * times * 4)) return nullptr;
    Object p = NewObject(ObjKind::Pointer, Storage::Local, "l" + std::to_string(Fn().locals.size()));
    p.base = Obj(array).base;
    p.target = array;
    p.window = 1;
    p.reserved = true;
    int pointer = AddLocal(p);
    Stmt *st = NewStmt(StmtKind::PtrFor);
    st->counter = pointer;
    st->array = array;
    StmtCtx in = Inner(s, times);
    in.inLoop = true;
    in.breakOk = true;
    in.loops = s.loops + 1;
    // The reserved pointer is visible only while the body is built; afterwards no other statement
    // can use it.
    active_.Add(pointer);
    st->body = Block(in, rng_.Between(1, 3));
    active_.Remove(pointer);
    return st;
  }

  Stmt *BackLoop(const StmtCtx &s) {
    // A backward jump repeated 2 or 3 times under its own counter.
    int limit = rng_.Between(2, 3);
    if (!Affordable(s.mult * limit * 4)) return nullptr;
    Stmt *st = NewStmt(StmtKind::BackLoop);
    st->counter = NewCounter();
    st->limit = limit;
    st->label = "B" + std::to_string(fn_) + "_" + std::to_string(labels_++);
    st->body = Block(Inner(s, limit), rng_.Between(1, 3));
    return st;
  }

  Stmt *Switch(const StmtCtx &s) {
    Stmt *st = NewStmt(StmtKind::Switch);
    Ctx c = FullCtx(s.mult);
    Expr *e = Value(rng_.Chance(70) ? Cls::Int : Cls::Uns, c);
    // Masking with 7 keeps the value from 0 to 7, so the mostly small case values are often hit.
    if (rng_.Chance(60)) e = Bin(BinOp::And, e, Literal(7));
    Finish(e, s.mult);
    st->e = e;
    std::vector<int32_t> used;
    int cases = rng_.Between(1, 5);
    // default sits at a random position from 0 to cases, or is absent. Position cases is used only
    // when default falls there.
    int defaultAt = rng_.Chance(60) ? rng_.Below(cases + 1) : -1;
    StmtCtx in = Inner(s, 1);
    in.breakOk = true;
    for (int i = 0; i <= cases; ++i) {
      Case k;
      if (i == defaultAt) {
        k.isDefault = true;
      } else if (i == cases) {
        continue;
      } else {
        int values = rng_.Chance(70) ? 1 : 2;
        for (int v = 0; v < values; ++v) {
          int32_t value = rng_.Chance(85) ? rng_.Between(-2, 9) : IntLiteralValue();
          // Values already used are skipped, and a case left with none is dropped.
          if (std::find(used.begin(), used.end(), value) != used.end()) continue;
          used.push_back(value);
          k.values.push_back(value);
        }
        if (k.values.empty()) continue;
      }
      k.body = Block(in, rng_.Between(0, 2));
      // A quarter of the cases lack a break and fall through.
      if (rng_.Chance(75)) k.body.push_back(NewStmt(StmtKind::Break));
      st->cases.push_back(k);
    }
    return st;
  }

  Stmt *Print(const StmtCtx &s) {
    if (!Affordable(s.mult * kPrintCost)) return nullptr;
    Stmt *st = NewStmt(StmtKind::Print);
    Ctx c = FullCtx(s.mult);
    st->e = Value(rng_.Pick(std::vector<Cls>{Cls::Int, Cls::Int, Cls::Uns, Cls::Flt}), c);
    Finish(st->e, s.mult);
    // Printing writes the log, so the statement's cost includes kPrintCost and its effects include
    // the output.
    fnCost_ += s.mult * kPrintCost;
    fn_writes_.Add(p_.output);
    return st;
  }

  // Charged once, like main's other prints.
  Stmt *PrintOf(Expr *e) {
    Stmt *st = NewStmt(StmtKind::Print);
    st->e = e;
    Finish(e, 1);
    fn_writes_.Add(p_.output);
    return st;
  }

  void PrintSomeLocal(std::vector<Stmt *> &body) {
    std::vector<int> scalars;
    for (int id : Fn().locals)
      if (Obj(id).kind == ObjKind::Scalar) scalars.push_back(id);
    if (!scalars.empty()) body.push_back(PrintOf(LoadVar(rng_.Pick(scalars))));
  }

  // The end of main: every variable of the program that main can see.
  void PrintAll(std::vector<Stmt *> &body) {
    for (size_t i = 0; i < p_.objects.size(); ++i) {
      int id = static_cast<int>(i);
      const Object &o = p_.objects[i];
      // Globals and main's own locals; main has no statics or parameters.
      bool mine = o.storage == Storage::Global || (o.storage == Storage::Local && o.owner == fn_);
      if (!mine) continue;
      switch (o.kind) {
        case ObjKind::Scalar: body.push_back(PrintOf(LoadVar(id))); break;
        case ObjKind::Array:
          for (int k = 0; k < o.length; ++k) {
            Expr *e = New(Op::Load, ClassOf(o.base));
            e->place.kind = Place::Kind::Elem;
            e->place.object = id;
            e->place.accessed = id;
            e->place.base = o.base;
            e->place.index = Literal(k);
            e->place.mask = o.length - 1;
            e->reads.Add(id);
            body.push_back(PrintOf(e));
          }
          break;
        case ObjKind::Structs: {
          const StructDef &def = p_.structs[static_cast<size_t>(o.structIndex)];
          for (int k = 0; k < o.length; ++k)
            for (size_t m = 0; m < def.members.size(); ++m)
              for (int j = 0; j < std::max(1, def.members[m].length); ++j) {
                Expr *e = New(Op::Load, ClassOf(def.members[m].base));
                e->place.kind = Place::Kind::Member;
                e->place.object = id;
                e->place.accessed = id;
                e->place.member = static_cast<int>(m);
                e->place.base = def.members[m].base;
                e->place.index = Literal(k);
                e->place.mask = o.length - 1;
                if (def.members[m].length != 0) {
                  e->place.memberIndex = Literal(j);
                  e->place.memberMask = def.members[m].length - 1;
                }
                e->reads.Add(id);
                body.push_back(PrintOf(e));
              }
          break;
        }
        case ObjKind::Pointer: {
          // Loop pointers are left out. Other pointers are printed as their element offset from
          // the array base, so the output does not depend on where the array lies in memory.
          if (o.reserved) break;
          Expr *var = New(Op::PtrVar, Cls::Ptr);
          var->object = id;
          var->target = o.target;
          var->reads.Add(id);
          Expr *base = New(Op::PtrBase, Cls::Ptr);
          base->object = o.target;
          base->target = o.target;
          Expr *diff = New(Op::PtrDiff, Cls::Int);
          diff->a = var;
          diff->b = base;
          Absorb(diff, var);
          body.push_back(PrintOf(diff));
          break;
        }
        default: break;
      }
    }
  }
};

}  // namespace

// Each call builds a fresh Generator, so the whole program depends only on the seed.
Program GenerateProgram(uint64_t seed) { return Generator(seed).Run(); }
