// The two renderings of a program tree. The script is written plainly (with
// some variety in how types and literals are spelled); the C version spells
// out every rule in which the script language differs from C:
//
// - loads of unsigned char and unsigned short give unsigned values, so every
//   value is an int or an unsigned of the class the script gives it;
// - / and % divide signed whatever the operands (INT_MIN / -1 wraps), >> is
//   logical when either side is unsigned, shift counts are taken mod 32;
// - relational operators compare signed only when both sides are int;
// - floats: == and != compare bit patterns, even against an integer; a NaN
//   makes > and >= true (the flags of fsub); conversions to int give INT_MIN
//   out of range; unsigned values convert to float as signed ones; a float is
//   true when its bits are not zero;
// - casts between integer types change only the type, never the value;
// - an assignment's value is its right side, untruncated, and so is a
//   compound assignment's; ++ and -- on char and short give the new or old
//   byte or word zero-extended;
// - functions return and take their values unconverted: a char function is an
//   int function in C;
// - initialisers of globals are converted at compile time (low bytes of
//   char and short, floats truncated), sizeof counts unpadded structs;
// - x * 1 and x / 1 are x, of x's type (the generator keeps such a
//   constant in x's class);
// - 012 is twelve, and so is '\12'.
//
// A NaN prints as one pattern on both sides: which of two NaN operands an
// operation passes on depends on the order the host's compiler chose.
#include "render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Chooses which rendering a Renderer writes. Every conversion that spells out a script rule in C
// is guarded by the C dialect, so the script text stays close to the tree.
enum class Dialect { Script, C };

// Reinterprets the 32 bits as a float without any numeric conversion. The memcpy copies the bytes,
// so no pointer of another type reads the value.
float BitsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A decimal spelling of the float without exponent, exact when the value is
// a short binary fraction, else the shortest that reads back to it.
std::string FloatDigits(float v) {
  // Whole values below 1e15 print with one decimal, so 3.0f gives "3.0" and the literal still
  // reads as a float. Callers pass a magnitude, so the sign never reaches this function.
  char text[80];
  if (v == std::floor(v) && v < 1e15f) {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
  }
  // Tries 1 to 11 fractional digits and keeps the first text that strtof reads back to v. For
  // 0.1f, "%.1f" gives "0.1", which reads back equal, so that is returned. If no width matches,
  // the 11-digit text of the last attempt is returned.
  for (int digits = 1; digits < 12; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) return text;
  }
  return text;
}

// Char maps to "signed char" so that the C side does not depend on whether plain char is signed. A
// value outside the listed cases falls back to "int".
const char *CName(Base b) {
  switch (b) {
    case Base::Char: return "signed char";
    case Base::UChar: return "unsigned char";
    case Base::Short: return "short";
    case Base::UShort: return "unsigned short";
    case Base::Int: return "int";
    case Base::Unsigned: return "unsigned";
    case Base::Float: return "float";
  }
  return "int";
}

// The C type of a value of the class.
const char *CValueType(Cls c) {
  // The classes other than Uns and Flt all map to "int". This is how narrow loads, char returns
  // and plain int values end up as int in C.
  switch (c) {
    case Cls::Uns: return "unsigned";
    case Cls::Flt: return "float";
    default: return "int";
  }
}

// The script spells its types in several ways; any of them will do.
const std::vector<std::string> &ScriptNames(Base b) {
  // Rows are indexed by the numeric value of Base, so their order must follow the enum's order,
  // the same order CName lists. Each row holds the spellings the script accepts for that type.
  static const std::vector<std::vector<std::string>> names = {
      {"char", "signed char"},
      {"unsigned char"},
      {"short", "short int", "signed short"},
      {"unsigned short"},
      {"int", "long", "signed", "signed int", "long int", "signed long", "int"},
      {"unsigned", "unsigned int", "unsigned long"},
      {"float"},
  };
  return names[static_cast<size_t>(b)];
}

// C helpers that carry the script language's rules.
const char *kCPrelude = R"(#include <limits.h>
#include <stdio.h>
#include <string.h>

static void dt_out(int v) { printf("%d\n", v); }
static void dt_outf(float f) { int v; memcpy(&v, &f, 4); printf("%d\n", f != f ? 0x7fc00000 : v); }
static void dt_mark(int k) { printf("program %d\n", k); }
static int dt_div(int a, int b) { return b == -1 ? (int)(0u - (unsigned)a) : a / b; }
static int dt_mod(int a, int b) { return b == -1 ? 0 : a % b; }
static unsigned dt_bits(float f) { unsigned u; memcpy(&u, &f, 4); return u; }
static int dt_ftoi(float f) { return f >= -2147483648.0f && f < 2147483648.0f ? (int)f : INT_MIN; }
static float dt_fadd(float a, float b) { return a + b; }
static float dt_fsub(float a, float b) { return a - b; }
static float dt_fmul(float a, float b) { return a * b; }
static float dt_fdiv(float a, float b) { return a / b; }
static int dt_fgt(float a, float b) { return !(a < b) && !(a == b); }
static int dt_fge(float a, float b) { return !(a < b) || a == b; }
static int dt_flt(float a, float b) { return a < b && !(a == b); }
static int dt_fle(float a, float b) { return a < b || a == b; }
static int dt_set_sc(signed char *p, int v) { *p = (signed char)v; return v; }
static int dt_set_uc(unsigned char *p, int v) { *p = (unsigned char)v; return v; }
static int dt_set_ss(short *p, int v) { *p = (short)v; return v; }
static int dt_set_us(unsigned short *p, int v) { *p = (unsigned short)v; return v; }
static int dt_pre_sc(signed char *p, int d) { *p = (signed char)(*p + d); return (unsigned char)*p; }
static int dt_pre_uc(unsigned char *p, int d) { *p = (unsigned char)(*p + d); return *p; }
static int dt_pre_ss(short *p, int d) { *p = (short)(*p + d); return (unsigned short)*p; }
static int dt_pre_us(unsigned short *p, int d) { *p = (unsigned short)(*p + d); return *p; }
static int dt_post_sc(signed char *p, int d) { int v = (unsigned char)*p; *p = (signed char)(*p + d); return v; }
static int dt_post_uc(unsigned char *p, int d) { int v = *p; *p = (unsigned char)(*p + d); return v; }
static int dt_post_ss(short *p, int d) { int v = (unsigned short)*p; *p = (short)(*p + d); return v; }
static int dt_post_us(unsigned short *p, int d) { int v = *p; *p = (unsigned short)(*p + d); return v; }
)";

// These helpers are written in the script language itself. dt_outf reads the float's bits through
// a pointer and replaces any NaN (all exponent bits set, nonzero fraction) with the single pattern
// the C dt_outf prints when f != f. That way both outputs agree whatever NaN arises.
const char *kScriptPrelude = R"(#include "tamris.h"

int dt_out(int v)
{
    return log_out("%d", v);
}

int dt_outf(float f)
{
    float value;
    int bits;
    value = f;
    bits = *(int *)&value;
    if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0)
        bits = 0x7FC00000;
    return log_out("%d", bits);
}

int dt_mark(int k)
{
    return log_out("program %d", k);
}
)";

// Picks the suffix of the dt_set_, dt_pre_ and dt_post_ helpers in the C prelude. Callers reach it
// only after IsNarrow is true, and any other base falls to "us".
const char *HelperSuffix(Base b) {
  switch (b) {
    case Base::Char: return "sc";
    case Base::UChar: return "uc";
    case Base::Short: return "ss";
    default: return "us";
  }
}

// Writes one program in one dialect into out_. Global names, struct tags, functions and labels all
// carry prefix_, so several programs can share one file. Because out_ accumulates, Text is meant
// to be called once per Renderer.
class Renderer {
 public:
  // For index 2 the prefix is "p2_", so a global named g is written p2_g.
  Renderer(Dialect dialect, const Program &program, int index)
      : d_(dialect), p_(program), prefix_("p" + std::to_string(index) + "_") {}

  // The output order is struct definitions, then prototypes, then globals, then function bodies.
  // Prototypes come first so that function tables and function pointers among the globals, and
  // calls between functions, refer to declared names.
  std::string Text() {
    for (const StructDef &def : p_.structs) {
      Line("struct " + prefix_ + def.tag + " {");
      // The salt is the member name's length, so a given member's type spelling is fixed for a
      // given program.
      for (const Member &m : def.members)
        Line("    " + TypeName(m.base, static_cast<int>(m.name.size())) + " " + m.name +
             (m.length != 0 ? "[" + std::to_string(m.length) + "]" : "") + ";");
      Line("};");
    }
    // Main is left out because it has no prototype; it is defined under MainName with a void
    // return.
    for (size_t f = 0; f < p_.functions.size(); ++f)
      if (!p_.functions[f].isMain) Line(Prototype(static_cast<int>(f)) + ";");
    for (size_t i = 0; i < p_.objects.size(); ++i)
      if (p_.objects[i].storage == Storage::Global) Line(Declaration(static_cast<int>(i)));
    for (size_t f = 0; f < p_.functions.size(); ++f) Definition(static_cast<int>(f));
    return out_;
  }

  // The combined main calls this name; the function's own name is not used for main.
  std::string MainName() const { return prefix_ + "main"; }

 private:
  Dialect d_;
  const Program &p_;
  std::string prefix_;
  std::string out_;
  // Counts the varied spellings chosen so far. It advances in traversal order, so the same program
  // always renders to the same text.
  int variety_ = 0;

  bool C() const { return d_ == Dialect::C; }
  const Object &Obj(int id) const { return p_.objects[static_cast<size_t>(id)]; }

  // Breaks long lines at a space so that no line nears the script's limit.
  void Line(const std::string &text, int indent = 0) {
    std::string pad(static_cast<size_t>(indent) * 4, ' ');
    size_t start = 0;
    while (text.size() - start > 160) {
      size_t cut = text.find(' ', start + 120);
      if (cut == std::string::npos) break;
      out_ += pad + text.substr(start, cut - start) + "\n";
      start = cut + 1;
      pad = std::string(static_cast<size_t>(indent) * 4 + 8, ' ');
    }
    out_ += pad + text.substr(start) + "\n";
  }

  // In the script, salt modulo the number of spellings picks one; in C there is a single name per
  // base.
  std::string TypeName(Base b, int salt) {
    if (C()) return CName(b);
    const std::vector<std::string> &names = ScriptNames(b);
    return names[static_cast<size_t>(salt) % names.size()];
  }

  // Only globals get the prefix. Locals, parameters and function statics stay inside their
  // function, so their bare names cannot clash between programs.
  std::string Name(int id) const {
    const Object &o = Obj(id);
    return o.storage == Storage::Global ? prefix_ + o.name : o.name;
  }
  std::string FunctionName(int f) const { return prefix_ + p_.functions[static_cast<size_t>(f)].name; }
  std::string StructName(int s) const { return "struct " + prefix_ + p_.structs[static_cast<size_t>(s)].tag; }

  // ---- Declarations -------------------------------------------------------

  std::string ReturnType(const Function &f) {
    // Main returns void. A C function returns the value type of its class, so a char function is
    // declared int, as the header rule requires. The script spells the declared base type instead.
    if (f.isMain) return "void";
    if (!C()) return TypeName(f.ret, static_cast<int>(f.name.size()));
    return CValueType(ClassOf(f.ret));
  }

  // A pointer parameter points either to a struct, when structIndex is not negative, or to its
  // base type. The object id salts the script spelling.
  std::string ParamDecl(int id) {
    const Object &o = Obj(id);
    if (o.kind == ObjKind::Pointer)
      return (o.structIndex >= 0 ? StructName(o.structIndex) : TypeName(o.base, id)) + " *" + o.name;
    return TypeName(o.base, id) + " " + o.name;
  }

  // In C, functions are static and get a full parameter list, or "void" when they have none.
  // Script prototypes keep empty parentheses.
  std::string Prototype(int f) {
    const Function &fn = p_.functions[static_cast<size_t>(f)];
    std::string text = (C() ? "static " : "") + ReturnType(fn) + " " + FunctionName(f) + "(";
    if (C()) {
      for (size_t k = 0; k < fn.params.size(); ++k) text += (k > 0 ? ", " : "") + ParamDecl(fn.params[k]);
      if (fn.params.empty()) text += "void";
    }
    return text + ")";
  }

  // The declarator is wrapped as "(*declarator)", so "t[4]" becomes a table of four function
  // pointers. Only C lists the parameter types.
  std::string FunctionPointerType(int signature, const std::string &declarator) {
    const Signature &sig = Signatures()[static_cast<size_t>(signature)];
    std::string params;
    if (C())
      for (size_t k = 0; k < sig.params.size(); ++k) params += (k > 0 ? ", " : "") + std::string(CName(sig.params[k]));
    return TypeName(sig.ret, 0) + " (*" + declarator + ")(" + params + ")";
  }

  // A global or static initialiser as written: the script converts it at
  // compile time (it may spell a float for an integer and the reverse), C is
  // given the converted value.
  std::string InitialValue(Base base, uint32_t bits) {
    // In the script, a quarter of the calls (way 0) spell a whole non-negative float under 1000 as
    // an integer literal. They spell an integer between -1000 and 1000 as a float ending in .75:
    // -5 gives "(-5.75)", which the script truncates back to -5. The counter advances on every
    // script call.
    if (!C()) {
      int way = variety_++ % 4;
      if (base == Base::Float) {
        float f = BitsFloat(bits);
        if (way == 0 && f == std::floor(f) && std::fabs(f) < 1000 && !std::signbit(f)) return std::to_string(static_cast<int>(f));
        return FloatText(bits);
      }
      int32_t v = static_cast<int32_t>(bits);
      if (way == 0 && v > -1000 && v < 1000) return (v < 0 ? "(-" : "") + std::to_string(std::abs(v)) + ".75" + (v < 0 ? ")" : "");
      return IntText(v);
    }
    // C receives the value already converted. A Char initialiser of 300 keeps its low byte, 44,
    // and a UShort of -1 becomes 65535.
    if (base == Base::Float) return FloatText(bits);
    int32_t v = static_cast<int32_t>(bits);
    switch (base) {
      case Base::Char: v = static_cast<int8_t>(v); break;
      case Base::UChar: v = static_cast<uint8_t>(v); break;
      case Base::Short: v = static_cast<int16_t>(v); break;
      case Base::UShort: v = static_cast<uint16_t>(v); break;
      default: break;
    }
    return IntText(v);
  }

  // Initialisers are drawn for the base; a float initialiser of an integer
  // or the reverse happens when the script spells one as the other.
  std::string Declaration(int id) {
    // In C, globals are made static to keep them within this file. Function-level statics get
    // "static" in both dialects, while script globals get no storage class.
    const Object &o = Obj(id);
    std::string name = Name(id);
    std::string cls = C() && o.storage == Storage::Global ? "static " : "";
    if (o.storage == Storage::Static) cls = "static ";
    switch (o.kind) {
      case ObjKind::Scalar: {
        std::string text = cls + TypeName(o.base, id) + " " + name;
        if (!o.init.empty()) text += " = " + InitialValue(o.base, o.init[0]);
        return text + ";";
      }
      case ObjKind::Array: {
        std::string text = cls + TypeName(o.base, id) + " " + name + "[" + std::to_string(o.length) + "]";
        if (!o.init.empty()) {
          text += " = {";
          for (size_t k = 0; k < o.init.size(); ++k) {
            text += k > 0 ? ", " : "";
            // The script may leave an element empty between two commas.
            if (!C() && o.init[k] == 0 && k > 0 && k + 1 < o.init.size()) continue;
            text += InitialValue(o.base, o.init[k]);
          }
          text += "}";
        }
        return text + ";";
      }
      // Struct arrays are declared without an initialiser.
      case ObjKind::Structs:
        return cls + StructName(o.structIndex) + " " + name + "[" + std::to_string(o.length) + "];";
      case ObjKind::Pointer: {
        std::string type = o.structIndex >= 0 ? StructName(o.structIndex) : TypeName(o.base, id);
        std::string text = cls + type + " *" + name;
        // A global pointer starts at element 0 of its target. Pointers of other storage get no
        // initialiser here.
        if (o.storage == Storage::Global) text += " = &" + Name(o.target) + "[0]";
        return text + ";";
      }
      case ObjKind::FuncTable: {
        // The table is initialised with the prefixed function names in the order of o.functions.
        std::string text = cls + FunctionPointerType(o.signature, name + "[" + std::to_string(o.length) + "]") + " = {";
        for (size_t k = 0; k < o.functions.size(); ++k) text += (k > 0 ? ", " : "") + FunctionName(o.functions[k]);
        return text + "};";
      }
      case ObjKind::FuncPtr:
        return cls + FunctionPointerType(o.signature, name) + " = " + FunctionName(o.functions[0]) + ";";
      default: return "";
    }
  }

  void Definition(int f) {
    const Function &fn = p_.functions[static_cast<size_t>(f)];
    std::string head = (C() ? "static " : "") + ReturnType(fn) + " " + (fn.isMain ? MainName() : FunctionName(f)) + "(";
    // The script also takes parameters in the classic style.
    bool classic = !C() && fn.params.size() > 0 && (p_.seed + static_cast<uint64_t>(f)) % 4 == 0;
    for (size_t k = 0; k < fn.params.size(); ++k)
      head += (k > 0 ? ", " : "") + (classic ? Obj(fn.params[k]).name : ParamDecl(fn.params[k]));
    if (C() && fn.params.empty()) head += "void";
    Line(head + ")");
    if (classic)
      for (int param : fn.params) Line(ParamDecl(param) + ";");
    Line("{");
    // Every local, static or not, is declared at the top of the body at indent 1.
    for (int id : fn.locals) Line(Declaration(id), 1);
    Statements(fn.body, 1);
    Line("}");
  }

  // ---- Literals -----------------------------------------------------------

  std::string IntText(int32_t v) {
    if (C()) {
      // The literal 2147483648 does not fit in int, so the minimum is built by subtraction. Other
      // negatives are parenthesised so each literal stays one operand wherever it is inserted.
      if (v == INT32_MIN) return "(-2147483647-1)";
      return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
    }
    // There are eleven ways; ways 0 to 5 spell a value specially when it fits their range,
    // otherwise decimal is used. 5 may become "0b101", 65 "'A'", and 10 "010" or "'\10'", both of
    // which the script reads as ten. A backslash is excluded because it would open an escape.
    int way = variety_++ % 11;
    uint32_t u = static_cast<uint32_t>(v);
    char text[40];
    if (way == 0 && v > 0xff) {
      std::snprintf(text, sizeof text, "0x%X", u);
      return text;
    }
    if (way == 1 && v >= 0 && v < 64) {
      std::string bits;
      for (uint32_t x = u; x != 0; x >>= 1) bits.insert(bits.begin(), static_cast<char>('0' + (x & 1)));
      return "0b" + (bits.empty() ? "0" : bits);
    }
    if (way == 2 && v >= 'A' && v <= 'z' && v != '\\') return std::string("'") + static_cast<char>(v) + "'";
    if (way == 3 && v > 0 && v < 100) return "0" + std::to_string(v);  // 012 is twelve
    if (way == 4 && v > 0 && v < 256) return "'\\" + std::to_string(v) + "'";  // '\101' is 101
    if (way == 5 && v >= 0 && v < 256) {
      std::snprintf(text, sizeof text, "'\\x%X'", u);
      return text;
    }
    // The magnitude is computed in unsigned arithmetic, so INT32_MIN yields 2147483648 without
    // signed overflow; -7 gives "(-7)".
    if (v < 0) return "(-" + std::to_string(0u - u) + ")";
    return std::to_string(v);
  }

  // The sign is taken with signbit and added back outside the digits, so -0.0f renders as "(-0.0)"
  // and keeps its sign. In the script, every third eligible whole magnitude under 1e9 is written
  // as an integer with an f suffix, such as "3f".
  std::string FloatText(uint32_t bits) {
    float v = BitsFloat(bits);
    bool negative = std::signbit(v);
    float magnitude = std::fabs(v);
    std::string digits = FloatDigits(magnitude);
    if (C()) digits += "f";
    else if (magnitude == std::floor(magnitude) && magnitude < 1e9f && variety_++ % 3 == 0)
      digits = std::to_string(static_cast<int64_t>(magnitude)) + "f";
    return negative ? "(-" + digits + ")" : digits;
  }

  // ---- Expressions --------------------------------------------------------

  std::string Masked(const Expr *index, int mask) { return "(" + E(index) + ") & " + std::to_string(mask); }

  // Every indexed form ANDs its index with the place's mask. For pointer elements, a null index
  // means *p, form 0 uses a subscript and any other form uses pointer addition. Member forms 0 and
  // 3 subscript the struct array, form 1 uses the arrow, and the rest use (p + i)->m.
  std::string PlaceText(const Place &pl) {
    const Object &o = Obj(pl.object);
    std::string name = Name(pl.object);
    std::string text;
    switch (pl.kind) {
      case Place::Kind::Var: return name;
      case Place::Kind::Elem: return name + "[" + Masked(pl.index, pl.mask) + "]";
      case Place::Kind::PtrElem:
        if (pl.index == nullptr) return "(*" + name + ")";
        if (pl.form == 0) return name + "[" + Masked(pl.index, pl.mask) + "]";
        return "(*(" + name + " + (" + Masked(pl.index, pl.mask) + ")))";
      case Place::Kind::Member: {
        const Member &m = p_.structs[static_cast<size_t>(o.structIndex)].members[static_cast<size_t>(pl.member)];
        switch (pl.form) {
          case 0:
          case 3: text = name + "[" + Masked(pl.index, pl.mask) + "]." + m.name; break;
          case 1: text = name + "->" + m.name; break;
          default: text = "(" + name + " + (" + Masked(pl.index, pl.mask) + "))->" + m.name; break;
        }
        if (pl.memberIndex != nullptr) text += "[" + Masked(pl.memberIndex, pl.memberMask) + "]";
        return text;
      }
    }
    return text;
  }

  std::string Load(const Place &pl) {
    std::string text = PlaceText(pl);
    // In C a narrow load is cast to the type of its class. This stops C's promotion of unsigned
    // char and unsigned short to int from changing the class the script gives the value.
    if (!C() || !IsNarrow(pl.base)) return text;
    return std::string("((") + CValueType(ClassOf(pl.base)) + ")" + text + ")";
  }

  // In C: a float operand from any class; an integer converts as signed.
  std::string AsFloat(const Expr *e) {
    if (e->cls == Cls::Flt) return E(e);
    if (e->cls == Cls::Uns) return "((float)(int)" + E(e) + ")";
    return "((float)" + E(e) + ")";
  }
  // In C: the bit pattern of any value.
  std::string Bits(const Expr *e) {
    // A float yields its raw bits through dt_bits, and an integer yields itself as unsigned, so
    // equality compares patterns.
    if (e->cls == Cls::Flt) return "dt_bits(" + E(e) + ")";
    return "((unsigned)" + E(e) + ")";
  }
  // A value used as a truth: floats by their bits.
  std::string Truth(const Expr *e) {
    // In C a float counts as true when its bits are nonzero, so -0.0f is true, where a plain C
    // test would be false.
    if (C() && e->cls == Cls::Flt) return "(dt_bits(" + E(e) + ") != 0)";
    return E(e);
  }

  // Both tables are indexed by the enum's value, so their order must match BinOp and CmpOp.
  static const char *Spelling(BinOp op) {
    static const char *const names[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
    return names[static_cast<int>(op)];
  }
  static const char *Spelling(CmpOp op) {
    static const char *const names[] = {"<", "<=", ">", ">=", "==", "!="};
    return names[static_cast<int>(op)];
  }

  // The C for an integer operator on two integer operands of the classes.
  std::string IntegerOp(BinOp op, const std::string &a, Cls ca, const std::string &b, Cls cb) {
    // The result is unsigned when either side is unsigned, otherwise int.
    Cls cls = (ca == Cls::Uns || cb == Cls::Uns) ? Cls::Uns : Cls::Int;
    std::string type = CValueType(cls);
    switch (op) {
      // Both sides are converted to int, so division is signed whatever the classes. dt_div
      // negates in unsigned arithmetic when b is -1, so INT_MIN / -1 wraps to INT_MIN. dt_mod
      // gives 0 for a divisor of -1. The result is cast back to the class type.
      case BinOp::Div: return "((" + type + ")dt_div((int)" + a + ", (int)" + b + "))";
      case BinOp::Mod: return "((" + type + ")dt_mod((int)" + a + ", (int)" + b + "))";
      // The count is taken mod 32 by & 31. The left shift is done on unsigned so that no signed
      // overflow occurs. A right shift is logical when either side is unsigned and goes through
      // int otherwise.
      case BinOp::Shl: return "((" + type + ")((unsigned)" + a + " << (" + b + " & 31)))";
      case BinOp::Shr:
        if (cls == Cls::Uns) return "((unsigned)" + a + " >> (" + b + " & 31))";
        return "((int)" + a + " >> (" + b + " & 31))";
      default: return "((" + type + ")" + a + " " + Spelling(op) + " (" + type + ")" + b + ")";
    }
  }

  // The C for an operator whose one side is a float: through a function,
  // so that gcc folds nothing around it (it turns 0.0f - (float)i into
  // -(float)i, which is -0.0 for i = 0).
  std::string FloatOp(BinOp op, const std::string &a, const std::string &b) {
    // The table covers only the first four BinOp values, addition through division, in that order.
    static const char *const names[] = {"dt_fadd", "dt_fsub", "dt_fmul", "dt_fdiv"};
    return std::string(names[static_cast<int>(op)]) + "(" + a + ", " + b + ")";
  }

  std::string Binary(const Expr *e) {
    if (!C()) return "(" + E(e->a) + " " + Spelling(e->bop) + " " + E(e->b) + ")";
    // When the result is a float, both operands are converted to float first, with unsigned
    // converted through int.
    if (e->cls == Cls::Flt) return FloatOp(e->bop, AsFloat(e->a), AsFloat(e->b));
    return IntegerOp(e->bop, E(e->a), e->a->cls, E(e->b), e->b->cls);
  }

  std::string Compare(const Expr *e) {
    std::string op = Spelling(e->cop);
    // The script writes comparisons plainly. In C, pointer comparisons are also left as written.
    if (!C() || e->a->cls == Cls::Ptr) return "(" + E(e->a) + " " + op + " " + E(e->b) + ")";
    bool equality = e->cop == CmpOp::Eq || e->cop == CmpOp::Ne;
    // Equality compares bit patterns even across types: 1.0f == 1 compares the float's bits
    // against 1 and is false.
    if (equality) return "(" + Bits(e->a) + " " + op + " " + Bits(e->b) + ")";
    if (e->a->cls == Cls::Flt || e->b->cls == Cls::Flt) {
      // Helpers are indexed by CmpOp. Because they are built from < and ==, a NaN operand makes
      // dt_fgt and dt_fge true and dt_flt false.
      static const char *const helpers[] = {"dt_flt", "dt_fle", "dt_fgt", "dt_fge"};
      return std::string(helpers[static_cast<int>(e->cop)]) + "(" + AsFloat(e->a) + ", " + AsFloat(e->b) + ")";
    }
    if (e->a->cls == Cls::Int && e->b->cls == Cls::Int) return "(" + E(e->a) + " " + op + " " + E(e->b) + ")";
    // A comparison is signed only when both sides are int. For int -1 against unsigned 1, -1
    // becomes 0xFFFFFFFF, so -1 < 1 is false.
    return "((unsigned)" + E(e->a) + " " + op + " (unsigned)" + E(e->b) + ")";
  }

  std::string Cast(const Expr *e) {
    // The script's cast spelling is varied. In C, an integer-to-integer cast only retypes the
    // value. A float-to-integer cast goes through dt_ftoi, which gives INT_MIN for 3e9f and for a
    // NaN, since both range tests fail.
    if (!C()) return "((" + TypeName(e->castTo, variety_++) + ")" + E(e->a) + ")";
    if (e->castTo == Base::Float) return AsFloat(e->a);
    std::string value = e->a->cls == Cls::Flt ? "dt_ftoi(" + E(e->a) + ")" : E(e->a);
    return std::string("((") + CValueType(e->cls) + ")" + value + ")";
  }

  // Stores value (C text of the class) into the place; gives the value.
  std::string Store(const Place &pl, const std::string &value, Cls cls) {
    // Pointer and function values are assigned directly. A narrow store goes through dt_set_,
    // which stores the truncated value but returns the value it was given. Storing 300 into an
    // unsigned char keeps 44, while the expression's value is 300.
    if (cls == Cls::Ptr || cls == Cls::Fn) return "(" + PlaceText(pl) + " = " + value + ")";
    if (IsNarrow(pl.base))
      return std::string("((") + CValueType(cls) + ")dt_set_" + HelperSuffix(pl.base) + "(&" + PlaceText(pl) + ", " +
             value + "))";
    if (pl.base == Base::Float) return "(" + PlaceText(pl) + " = " + value + ")";
    return std::string("((") + CValueType(cls) + ")(" + PlaceText(pl) + " = " + value + "))";
  }

  std::string Assign(const Expr *e) {
    const Expr *v = e->a;
    if (!C()) {
      std::string op = e->op == Op::Compound ? std::string(Spelling(e->bop)) + "=" : "=";
      // The script writes = or the compound operator directly, and the C side reproduces its
      // result.
      return "(" + PlaceText(e->place) + " " + op + " " + E(v) + ")";
    }
    Cls placeCls = ClassOf(e->place.base);
    bool pointer = v->cls == Cls::Ptr || v->cls == Cls::Fn;
    if (pointer) return Store(e->place, E(v), v->cls);
    // A float place gets its value converted to float. A compound assignment applies the float
    // helper to the place's current value and the new value.
    if (placeCls == Cls::Flt) {
      std::string value = AsFloat(v);
      if (e->op == Op::Compound) value = FloatOp(e->bop, PlaceText(e->place), value);
      return Store(e->place, value, Cls::Flt);
    }
    // A float value assigned to an integer place goes through dt_ftoi. A compound assignment reads
    // the place with its class-correct load, and the result is unsigned if either side is
    // unsigned.
    std::string value = v->cls == Cls::Flt ? "dt_ftoi(" + E(v) + ")" : E(v);
    Cls cls = v->cls == Cls::Flt ? Cls::Int : v->cls;
    if (e->op == Op::Compound) {
      value = IntegerOp(e->bop, Load(e->place), placeCls, value, cls);
      cls = (placeCls == Cls::Uns || cls == Cls::Uns) ? Cls::Uns : Cls::Int;
    }
    return Store(e->place, value, cls);
  }

  std::string Step(const Expr *e) {
    bool pre = e->op == Op::PreInc || e->op == Op::PreDec;
    bool up = e->op == Op::PreInc || e->op == Op::PostInc;
    std::string place = PlaceText(e->place);
    // Narrow places use dt_pre_ or dt_post_ with a delta of 1 or -1, which return the new or old
    // byte or word zero-extended. A signed char holding -1, post-incremented, stores 0 and yields
    // 255.
    if (C() && IsNarrow(e->place.base))
      return std::string("((") + CValueType(e->cls) + ")dt_" + (pre ? "pre_" : "post_") + HelperSuffix(e->place.base) +
             "(&" + place + ", " + (up ? "1" : "-1") + "))";
    std::string op = up ? "++" : "--";
    return "(" + (pre ? op + place : place + op) + ")";
  }

  std::string Call(const Expr *e) {
    std::string callee;
    // A call goes directly to a prefixed name, through a table entry with a masked index, or
    // through a pointer written as p or (*p) depending on form. Arguments are passed as they are.
    if (e->callee >= 0) {
      callee = FunctionName(e->callee);
    } else if (Obj(e->object).kind == ObjKind::FuncTable) {
      callee = Name(e->object) + "[" + Masked(e->place.index, e->place.mask) + "]";
    } else {
      callee = e->form == 0 ? Name(e->object) : "(*" + Name(e->object) + ")";
    }
    std::string text = callee + "(";
    for (size_t k = 0; k < e->args.size(); ++k) text += (k > 0 ? ", " : "") + E(e->args[k]);
    return text + ")";
  }

  std::string E(const Expr *e) {
    switch (e->op) {
      case Op::Const: return IntText(e->ivalue);
      case Op::FConst: return FloatText(e->fbits);
      case Op::Sizeof:
        // C prints the size already stored in ivalue, which counts unpadded structs. The script
        // asks its own sizeof of the object or struct.
        if (C()) return std::to_string(e->ivalue);
        return e->object >= 0 ? "sizeof(" + Name(e->object) + ")" : "sizeof(" + StructName(e->structIndex) + ")";
      // Function-class loads are not narrowed, because narrowing is only for integer places.
      case Op::Load: return e->cls == Cls::Fn ? PlaceText(e->place) : Load(e->place);
      case Op::Neg: return "(-" + E(e->a) + ")";
      case Op::BitNot: return "(~" + E(e->a) + ")";
      // A float is negated by its bits, so !-0.0f is 0 in C, as in the script.
      case Op::Not: return C() && e->a->cls == Cls::Flt ? "(!dt_bits(" + E(e->a) + "))" : "(!" + E(e->a) + ")";
      case Op::Cast: return Cast(e);
      case Op::Binary: return Binary(e);
      case Op::Compare: return Compare(e);
      case Op::LogAnd: return "(" + Truth(e->a) + " && " + Truth(e->b) + ")";
      case Op::LogOr: return "(" + Truth(e->a) + " || " + Truth(e->b) + ")";
      case Op::Cond: {
        std::string text = "(" + Truth(e->a) + " ? " + E(e->b) + " : " + E(e->c) + ")";
        // In C the conditional is cast to its class type, so the result does not take C's common
        // type of the two arms.
        return C() ? std::string("((") + CValueType(e->cls) + ")" + text + ")" : text;
      }
      case Op::Assign:
      case Op::Compound: return Assign(e);
      case Op::PreInc:
      case Op::PreDec:
      case Op::PostInc:
      case Op::PostDec: return Step(e);
      case Op::Call: return Call(e);
      case Op::Comma: return "(" + E(e->a) + ", " + E(e->b) + ")";
      case Op::PtrBase: return Name(e->object);
      case Op::PtrAdd: return "(" + E(e->a) + " + (" + Masked(e->b, e->mask) + "))";
      case Op::AddrOf: return "(&" + PlaceText(e->place) + ")";
      case Op::PtrVar: return Name(e->object);
      case Op::PtrDiff:
        // The pointer difference is narrowed to int in C so that it is an int value of the script.
        return C() ? "((int)(" + E(e->a) + " - " + E(e->b) + "))" : "(" + E(e->a) + " - " + E(e->b) + ")";
      case Op::FuncName: return FunctionName(e->callee);
    }
    return "";
  }

  // ---- Statements ---------------------------------------------------------

  void Statements(const std::vector<Stmt *> &list, int indent) {
    // Statements are written in list order at the given indent.
    for (const Stmt *s : list) Statement(s, indent);
  }

  // Writes the head and an opening brace, the body one level deeper, then the closing brace at the
  // head's indent.
  void Braced(const std::string &head, const std::vector<Stmt *> &body, int indent) {
    Line(head + " {", indent);
    Statements(body, indent + 1);
    Line("}", indent);
  }

  void Statement(const Stmt *s, int indent) {
    switch (s->kind) {
      case StmtKind::Expr: Line(E(s->e) + ";", indent); break;
      case StmtKind::If:
        Braced("if (" + Truth(s->e) + ")", s->body, indent);
        if (!s->elseBody.empty()) Braced("else", s->elseBody, indent);
        break;
      case StmtKind::For: {
        std::string c = Obj(s->counter).name;
        // The bound expression is evaluated again on each iteration.
        Braced("for (" + c + " = 0; " + c + " < " + E(s->e) + "; " + c + "++)", s->body, indent);
        break;
      }
      case StmtKind::While: {
        std::string c = Obj(s->counter).name;
        // With bound 3, the test sees 0, 1 and 2 as true, so the body runs three times and the
        // counter ends at 4.
        Line(c + " = 0;", indent);
        Braced("while (" + c + "++ < " + E(s->e) + ")", s->body, indent);
        break;
      }
      case StmtKind::DoWhile: {
        std::string c = Obj(s->counter).name;
        // The body runs once before the first test. With bound 3, the pre-increment test passes at
        // 1 and 2 and fails at 3, so the body runs three times.
        Line(c + " = 0;", indent);
        Line("do {", indent);
        Statements(s->body, indent + 1);
        Line("} while (++" + c + " < " + E(s->e) + ");", indent);
        break;
      }
      case StmtKind::PtrFor: {
        std::string p = Obj(s->counter).name, a = Name(s->array);
        // The pointer walks from the first element to one past the last, using the array's
        // declared length.
        Braced("for (" + p + " = " + a + "; " + p + " < " + a + " + " + std::to_string(Obj(s->array).length) + "; " +
                   p + "++)",
               s->body, indent);
        break;
      }
      case StmtKind::Switch:
        Line("switch (" + E(s->e) + ") {", indent);
        for (const Case &k : s->cases) {
          std::string labels;
          if (k.isDefault) labels = "default:";
          // A default label comes first when present, then the case labels, all on one line, with
          // values spelled through IntText.
          for (int32_t v : k.values) labels += (labels.empty() ? "" : " ") + ("case " + IntText(v) + ":");
          Line(labels, indent);
          // A label must be followed by a statement, so an empty case gets a null statement.
          if (k.body.empty()) Line(";", indent + 1);
          Statements(k.body, indent + 1);
        }
        Line("}", indent);
        break;
      case StmtKind::Break: Line("break;", indent); break;
      case StmtKind::Continue: Line("continue;", indent); break;
      case StmtKind::Return: Line("return " + E(s->e) + ";", indent); break;
      case StmtKind::Goto: Line("goto " + prefix_ + s->label + ";", indent); break;
      // The null statement after a label gives the label a statement to precede.
      case StmtKind::Label: Line(prefix_ + s->label + ": ;", indent); break;
      case StmtKind::BackLoop: {
        // The body runs, then the counter is incremented and tested. With limit 3 the body runs
        // three times; with limit 0 or 1 it still runs once.
        std::string c = Obj(s->counter).name;
        Line(c + " = 0;", indent);
        Line(prefix_ + s->label + ": ;", indent);
        Statements(s->body, indent);
        Line("if (++" + c + " < " + std::to_string(s->limit) + ") goto " + prefix_ + s->label + ";", indent);
        break;
      }
      case StmtKind::Print:
        // Floats print their bits through dt_outf, integers print as int.
        Line(std::string(s->e->cls == Cls::Flt ? "dt_outf(" : "dt_out(") + E(s->e) + ");", indent);
        break;
    }
  }
};

// The output is the prelude, each program's text under prefix "p<k>_", and one main. For each
// program, main prints "program k" and then calls that program's main, so each program's output
// follows its own marker.
std::string Render(Dialect dialect, const std::vector<const Program *> &programs) {
  std::string text = dialect == Dialect::C ? kCPrelude : kScriptPrelude;
  std::string main = dialect == Dialect::C ? "int main(void)\n{\n" : "int main()\n{\n";
  for (size_t k = 0; k < programs.size(); ++k) {
    Renderer r(dialect, *programs[k], static_cast<int>(k));
    text += "\n" + r.Text();
    main += "    dt_mark(" + std::to_string(k) + ");\n    " + r.MainName() + "();\n";
  }
  return text + "\n" + main + "    return 0;\n}\n";
}

int CountLabels(const Expr *e) {
  // A null expression counts 0. Conditionals, comparisons and ! add 2, && and || add 3, and the
  // count recurses into the operands, place indices and arguments.
  if (e == nullptr) return 0;
  int n = 0;
  switch (e->op) {
    case Op::Cond:
    case Op::Compare:
    case Op::Not: n = 2; break;
    case Op::LogAnd:
    case Op::LogOr: n = 3; break;
    default: break;
  }
  n += CountLabels(e->a) + CountLabels(e->b) + CountLabels(e->c) + CountLabels(e->place.index) +
       CountLabels(e->place.memberIndex);
  for (const Expr *arg : e->args) n += CountLabels(arg);
  return n;
}

// Each statement adds 2 plus its expression and both bodies, and each switch case adds 2 plus its
// body.
int CountLabels(const std::vector<Stmt *> &list) {
  int n = 0;
  for (const Stmt *s : list) {
    n += 2 + CountLabels(s->e) + CountLabels(s->body) + CountLabels(s->elseBody);
    for (const Case &k : s->cases) n += 2 + CountLabels(k.body);
  }
  return n;
}

}  // namespace

// Both renderings go through Render, which differs only by dialect.
std::string RenderScript(const std::vector<const Program *> &programs) { return Render(Dialect::Script, programs); }
std::string RenderC(const std::vector<const Program *> &programs) { return Render(Dialect::C, programs); }

// Each function adds 2 plus its body. A function whose body is a single Print of a comparison of
// two constants counts 2 + (2 + 2) = 6.
int EstimateLabels(const Program &program) {
  int n = 0;
  for (const Function &f : program.functions) n += 2 + CountLabels(f.body);
  return n;
}
