// The compiler's shared state and its phases' interfaces, private to the
// compiler.
//
// One compilation runs at a time and keeps everything in one Compilation
// record reached through `cc`: the source stack and line buffer
// (source.cpp), the current token (lexer.cpp), symbols, types and the name
// pool (symbols.cpp), code emission, labels and registers (emit.cpp). The
// parser (declaration.cpp, statement.cpp, expression.cpp) drives code
// generation (codegen.cpp) directly: there is no separate tree of the whole
// program, only one expression tree at a time. A fatal error throws
// CompileAbort back to the driver (driver.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/compiler.h"

// ---- Fatal errors -----------------------------------------------------------

// The fatal errors in the order of their numbers, with their texts (UTF-8
// here, CP932 when reported).
#define TAMRIS_COMPILE_ERRORS(X) \
  X(Internal,       "内部エラー") \
  X(NoMemory,       "メモリの確保に失敗しました") \
  X(Open,           "ファイルのオープンに失敗しました") \
  X(Read,           "ファイルの読み込みに失敗しました") \
  X(Directive,      "ディレクティプ命令でエラーが発生しました") \
  X(IncludeName,    "インクルードファイルの指定が間違ってます") \
  X(IncludeNesting, "インクルードファイルのネスト回数が多すぎます") \
  X(MacroNesting,   "マクロの参照回数が１６回を超えました") \
  X(Declaration,    "変数（関数）の宣言に誤りがあります") \
  X(Expression,     "式の記述に誤りがあります") \
  X(DivideByZero,   "０で除算しました") \
  X(NoConstant,     "定数がありません") \
  X(Syntax,         "文法エラー") \
  X(NoVariable,     "変数がありません") \
  X(Type,           "型の指定が間違っています") \
  X(Undefined,      "定義されていない文字列です") \
  X(StringLine,     "文字列は一行内に記述してください") \
  X(Quote,          "クォーテーションがありません") \
  X(GlobalSymbols,  "グローバルシンボルの数が多すぎます") \
  X(LocalSymbols,   "ローカルシンボルの数が多すぎます") \
  X(NamePool,       "シンボルバッファの長さをオーバーしました") \
  X(LineTooLong,    "一行の長さが長すぎます") \
  X(Heap,           "ヒープ領域が溢れました") \
  X(ProgramArea,    "プログラム領域が足りません") \
  X(Eof,            "コンパイル途中で EOF が現れました")

enum ErrorNumber {
#define TAMRIS_ERROR_ENUM(name, text) kErr##name,
  TAMRIS_COMPILE_ERRORS(TAMRIS_ERROR_ENUM)
#undef TAMRIS_ERROR_ENUM
};

struct CompileAbort {
  int number;
};

// Reports the fatal error and abandons the compilation.
[[noreturn]] void CompileError(int number);

// Appends a diagnostic to the message buffer (dropped when it is full).
void AppendMessage(const std::string &text);

// ---- Types ------------------------------------------------------------------

enum class TypeKind : uint8_t { Int, Unsigned, Short, UShort, Char, UChar, Float, Pointer, Array, Function, Struct, Union };

struct Type {
  TypeKind kind;
  uint32_t size = 0;
  Type *base = nullptr;  // pointed type, element type or return type
  uint32_t length = 0;   // array elements
  int aggregate = 0;     // number of a struct or union (its members are named name_N)
  bool complete = false;
};

// int, unsigned, short, char and their unsigned forms
inline bool IsInteger(const Type *t) { return t->kind <= TypeKind::UChar; }
inline bool IsUnsignedType(const Type *t) {
  return t->kind == TypeKind::Unsigned || t->kind == TypeKind::UShort || t->kind == TypeKind::UChar;
}
inline bool IsFloat(const Type *t) { return t->kind == TypeKind::Float; }
inline bool IsPointer(const Type *t) { return t->kind == TypeKind::Pointer; }
// integers, float and pointers
inline bool IsScalar(const Type *t) { return IsInteger(t) || IsFloat(t) || IsPointer(t); }
inline bool IsArray(const Type *t) { return t->kind == TypeKind::Array; }
inline bool IsFunction(const Type *t) { return t->kind == TypeKind::Function; }
inline bool IsAggregate(const Type *t) { return t->kind == TypeKind::Struct || t->kind == TypeKind::Union; }

extern Type g_baseTypes[7];
// The shared int, unsigned, ... float types.
inline Type *BaseType(TypeKind kind) { return &g_baseTypes[static_cast<int>(kind)]; }
Type *PointerTo(Type *base);
Type *ArrayOf(Type *element, uint32_t length);
Type *FunctionReturning(Type *result);
Type *NewAggregate(TypeKind kind);
// The type a value of t has once loaded: char and short widen to int,
// their unsigned forms to unsigned, an array to a pointer to its element.
Type *Widened(Type *t);

// ---- Symbols and the name pool -----------------------------------------------

enum class SymbolKind : uint8_t {
  New,           // a name seen but not declared
  Keyword,
  Macro,
  Global,        // global or static variable: value is its address
  Local,         // local variable or parameter: value is its offset from r6
  Function,      // value is its code label
  Typedef,
  Tag,           // struct or union tag
  Member,        // value is its offset in the aggregate
  LabelPending,  // used by goto, not placed yet: value is its code label
  LabelPlaced,
};

enum Keyword {
  kwInt, kwVoid, kwChar, kwShort, kwLong, kwFloat, kwSigned, kwUnsigned, kwStruct, kwUnion, kwTypedef,
  kwStatic, kwExtern, kwSizeof, kwIf, kwElse, kwFor, kwDo, kwWhile, kwSwitch, kwCase, kwDefault, kwBreak,
  kwContinue, kwReturn, kwGoto, kKeywordCount
};

struct Symbol {
  std::string_view name;  // in the name pool; a static local's ends in ".N"
  SymbolKind kind = SymbolKind::New;
  Type *type = nullptr;
  int32_t value = 0;
  int macroParams = -1;        // macros: number of parameters, -1 for object-like
  std::string_view body;       // macros: the body text, NUL-terminated in the pool
  bool inExternArea = false;   // globals declared extern
  bool isStatic = false;       // functions declared static
  bool exported = false;       // functions defined extern
  bool defined = false;        // functions whose body has been compiled
  Symbol *local = nullptr;     // global entries: the local of this name in the function being compiled
};

// Looks name up in the global table, entering it as a new symbol when it is
// not there.
Symbol *GlobalSymbol(std::string_view name);
// The same for a name without a '.' whose hash the caller has taken on the
// way, NameHashStep over its bytes from kNameHashStart (FNV-1a).
Symbol *GlobalSymbol(std::string_view name, uint32_t hash);
inline constexpr uint32_t kNameHashStart = 2166136261u;
inline uint32_t NameHashStep(uint32_t hash, uint8_t c) { return (hash ^ c) * 16777619u; }
// The local entry of name, or null.
Symbol *FindLocal(std::string_view name);
// Enters name in the local table (stored under another name for static
// locals); a second local of the same name is an error.
Symbol *DeclareLocal(std::string_view name, std::string_view stored = {});
void ClearLocals();
// The symbol a name means here: its local entry inside a function, otherwise
// its global one.
Symbol *LookupName(std::string_view name);
// name_N for member name of aggregate N.
std::string MemberName(std::string_view name, int aggregate);

// Copies bytes into the name pool and gives a NUL-terminated view of them.
std::string_view PoolText(std::string_view text);

// ---- Exports ---------------------------------------------------------------------

struct ExportEntry {
  char name[32];
  TypeKind result;
  uint32_t address;
};

const ExportEntry *LookupExport(std::string_view name);
TypeKind ExportedResult(const Type *result);  // what a caller of the export takes back
void ExportFunction(std::string_view name, TypeKind result, uint32_t address);
// Checks now what ExportFunction would refuse later, for a compilation that
// exports once its image exists: slotsTaken names of it are not in the
// table yet.
void CheckExportRoom(std::string_view name, bool inTableOrTaken, size_t slotsTaken);
bool InExportTable(std::string_view name);
void DropExportsOf(uint32_t image, uint32_t size);

// ---- Source and preprocessor ------------------------------------------------------

inline constexpr int kMaxSourceDepth = 16;
inline constexpr int kMaxLine = 4094;
inline constexpr int kMaxExpansions = 16;
inline constexpr size_t kIncludedNamesSize = 4096;

enum : uint8_t { kClassSpace = 1, kClassDigit = 2, kClassHex = 4, kClassLower = 8, kClassUpper = 0x10,
                 kClassIdent = 0x20, kClassLead = 0x80 };

struct SourceFile {
  std::string path;  // the script folder and the name as written
  HostBytes text;  // the file's bytes and a line feed
  int32_t position = 0;
  int32_t line = 0;
  uint16_t locationFile = 0;  // its index among the code locations' files
};

void BuildCharClasses();
void OpenSource(std::string_view name);
// The character the lexer stands on, and the step to the next one. Text
// comes from the line buffer or from the macro being expanded; at the end
// of a line the next is read (directives handled there). The end of the
// script, where a declaration may end, is kEndOfScript.
inline constexpr int kEndOfScript = -1;
inline int CurrentChar();
inline void AdvanceChar();
// AdvanceChar at the end of a macro body or a line.
void AdvanceCharSlow();
// Reads a macro's arguments (for macros with parameters) and continues in
// its body.
void ExpandMacro(Symbol *macro);
bool InExpansion();
// Where the lexer stands in the line buffer, for the "??" marker: at the
// character it reads next, or right after the outermost macro name while
// inside an expansion.
int MarkerColumn();
// A directive's error, the marker at p in the line buffer.
[[noreturn]] void DirectiveError(const char *p, int number);
void CloseSources();
inline bool HasClass(int c, uint8_t bits);  // c (a character or the end) is of a class

// ---- Tokens ------------------------------------------------------------------------

enum class TokenKind : uint8_t { End, Identifier, Number, String, Keyword, Punct };

// Punctuators and operators.
enum Punct {
  pLParen, pRParen, pLBracket, pRBracket, pLBrace, pRBrace, pComma, pSemicolon, pColon, pQuestion, pDot, pArrow,
  pTilde, pPlus, pInc, pAddAssign, pMinus, pDec, pSubAssign, pStar, pMulAssign, pSlash, pDivAssign, pPercent,
  pModAssign, pAmp, pAndAnd, pAndAssign, pBar, pOrOr, pOrAssign, pCaret, pXorAssign, pLess, pLessEq, pShl,
  pShlAssign, pGreater, pGreaterEq, pShr, pShrAssign, pAssign, pEq, pNot, pNotEq,
};

struct Token {
  TokenKind kind = TokenKind::End;
  int id = 0;                     // keyword or punctuator
  Symbol *symbol = nullptr;       // identifiers
  std::string_view text;          // identifiers: the name; strings: the bytes with their NUL
  uint32_t value = 0;             // numbers: the 32-bit pattern
  bool isFloat = false;
};

// LookupName for an identifier token, whose global entry the lexer has
// already found.
Symbol *LookupToken(const Token &token);
void NextToken();
// The token after the current one, without consuming anything.
const Token &PeekToken();
// When the current token is punct, reads the next; otherwise reports it
// missing (the compilation goes on).
void ExpectToken(int punct);
void ExpectWhile();
// Reads an identifier token's name, or reports it missing.
std::string_view ExpectIdentifier();

// ---- Code emission --------------------------------------------------------------

inline constexpr int kMaxLabels = 8192;

uint32_t CodeAddress();  // image start + code length
int NewLabel();
void PlaceLabel(int label, bool listed = true);  // listed: "_N:" in the listing
void ResolveLabel(int label, uint32_t address);    // a label placed elsewhere (an export)
bool LabelPlaced(int label);
uint32_t LabelAddress(int label);
void FlushPendingReturn();
void PatchCode(uint32_t offset, uint32_t value);  // a 32-bit operand written after the fact
// Compiling into host memory, the 32-bit value at address at (in code or
// data) is an address that moves with the image: into its code, or into its
// data, which hangs from the image's end. Nothing when compiling in place.
void NoteCodeAddress(uint32_t at);
void NoteDataAddress(uint32_t at);
// A label's address written at address at.
void NoteLabelAddress(uint32_t at, int label);
// An exported function's definition: in the table now, or once the image
// exists when compiling into host memory.
void ExportDefinition(std::string_view name, Type *result, int label);

// An instruction's operands, as its encoding and its listing line need
// them; which ones count follows from the opcode's form and syntax.
struct Operands {
  int l = 0, h = 0;                // register fields (one register named goes in both)
  uint32_t value = 0;              // constant, displacement, address, amount or built-in number
  int label = 0;                   // jumps, calls, function addresses: the operand is this label's
  const Symbol *symbol = nullptr;  // the listing names an address by its symbol (+ offset)...
  const char *name = nullptr;      // ...or by this name (a local initialiser's target); with
                                   // neither, an address is the string literal's at value
};

// Emits the instruction and its listing line, in the opcode's syntax.
void Emit(int opcode, const Operands &operands = {});
// cmp reg, $0, listed as "cmpl": the test of a value used as a condition.
void EmitTestZero(int reg);
void Listing(const char *format, ...);
bool Listing();

// Where code comes from: the innermost file and its line where the lexer
// stands, unless a pin says otherwise.
struct SourcePlace {
  uint16_t file = 0;
  int32_t line = 0;  // 0: no place
};
SourcePlace CurrentPlace();

// Data in the image: allocated from the end downwards.
uint32_t AllocateData(uint32_t size);      // the data's address
void WriteData(uint32_t address, const void *bytes, uint32_t size);
uint32_t PlaceString(std::string_view bytes);  // a literal's copy; its address
int StringNumber(uint32_t address);            // listing number of a placed literal

// ---- Registers ----------------------------------------------------------------------

void ResetRegisters();
inline int RegA();  // physical register of the accumulator
inline int RegB();
void OpenRegister();
void CloseRegister();
void MoveAInto(int physical);
void SwapAB();

// The allocator at a point where code paths will meet again.
struct RegisterState {
  int slotRegister[6];
  bool inUse[6];
  int a, b;
  size_t spills;
};
RegisterState SaveRegisters();
// Ends one path into a join: its value moves into the accumulator register
// of the saved state, and the allocator returns to that state, so that every
// path leaves the same registers holding the same things.
void JoinRegisters(const RegisterState &at);

// ---- Parsing and generation --------------------------------------------------------

struct Node;
Node *ParseExpression();            // comma expressions
Node *ParseAssignment();            // one assignment expression
Node *ParseConditional();           // a constant expression's level
bool IsConstant(const Node *node, int32_t *value, bool *isFloat);
int32_t ConstantExpression();       // an integer constant, else "no constant"
void ReleaseTrees();
// Keeps the trees built so far through the statements compiled next (a
// for loop's increment waits for its body); gives back the previous mark.
size_t KeepTrees();
void ReleaseKeptTrees(size_t previous);
void ResetTrees();
bool StartsTypeName();               // the current token begins a type
Type *ParseTypeName();               // a type in a cast or sizeof
// Code for an expression whose value is dropped, or left in A.
void GenerateValue(Node *node);
void GenerateCondition(Node *node, bool sense, int label);

void ParseStatement();
void ParseBlockBody();  // after '{' up to and including '}'
void ParseFileScope();
bool StartsDeclaration();
void ParseLocalDeclaration();
void WritePendingAddresses(Symbol *function);

// ---- Author warnings (warnings.cpp) ------------------------------------------------
//
// Recorded only when a tool has asked for them (SetAuthorWarnings).

void BeginWarnings();
// A definition's or a #trap prototype's parameters.
void NoteSignature(const Symbol *function, const std::vector<Type *> &params, bool variadic);
void NoteCall(const Node *call);
void NoteDivision(int op, const Node *left, const Node *right);
// The warnings of the compilation, in source order.
std::string EndWarnings();

// ---- The compilation -----------------------------------------------------------------

struct Label {
  bool placed = false;
  bool inImage = false;  // placed in this image's code, not resolved to an export
  uint32_t address = 0;  // when placed
  uint32_t chain = 0;    // pending: offset of the newest operand that refers to it
};

struct Loop {
  int breakLabel;
  int continueLabel;  // 0 for a switch
};

struct SwitchState {
  int valueRegister;
  int failure = 0;       // the pending test-failure label
  int defaultLabel = 0;
  int breakLabel;
};

struct Compilation {
  // options and results
  uint32_t image = 0;  // 0 while measuring
  uint32_t capacity = 0;
  // Compiling into host memory: the image is laid out at image with a
  // capacity no program reaches, and moved when its size is known.
  HostProgram *host = nullptr;
  std::vector<uint8_t> hostData;  // the data area's last bytes, ending at image + capacity
  std::vector<uint32_t> codeAddresses, dataAddresses;  // where such addresses were written
  size_t exportSlotsTaken = 0;  // exports of this program whose names are not in the table
  uint32_t codeLength = 0;
  uint32_t dataLength = 0;
  uint32_t externLength = 0;
  std::string messages;
  bool collectMessages = false;
  FILE *listing = nullptr;
  bool echo = false;

  // source
  uint8_t charClass[256] = {};
  std::vector<SourceFile> files;
  std::vector<std::string> includedNames;
  size_t includedBytes = 0;
  char line[kMaxLine + 2] = {};
  int lineLength = 0;
  bool haveLine = false;
  int commentDepth = 0;
  bool inAsm = false;
  bool betweenDeclarations = false;  // the end of the script may come now
  int trapCounter = 0;
  int pendingTrap = -1;
  struct Expansion {
    const char *read;   // where reading goes on after the body
    int current;        // the character the lexer stood on then
    int currentColumn;  // and its column: right after the macro's name
  };
  std::vector<Expansion> expansions;
  std::deque<std::string> argumentTexts;  // bodies of the NAME_k macros
  size_t argumentBytes = 0;
  const char *read = nullptr;  // next character
  int current = 0;             // the character the lexer stands on
  int currentColumn = 0;
  int markerOverride = -1;   // set by directive errors

  // tokens
  Token token;
  bool pendingSlash = false;  // a '/' read while looking for a string to join
  bool havePeek = false;
  Token peek;

  // symbols and types
  std::unique_ptr<char[]> pool;
  size_t poolUsed = 0;
  std::vector<Symbol *> globals;
  std::vector<Symbol *> locals;
  std::vector<Symbol *> shadowed;  // global entries whose local is set
  std::deque<Symbol> symbols;
  std::deque<Type> types;
  int aggregateCount = 0;
  int staticCounter = 0;
  std::vector<Symbol *> globalVariables;  // for the .comm lines
  std::vector<Symbol *> functions;        // every function declared, in order
  std::vector<Symbol *> gotoLabels;
  int entryLines = 0;

  // emission
  bool reachable = true;
  std::vector<Label> labels;
  std::unordered_map<uint32_t, int> strings;  // listing number of each literal, by address
  int stringCount = 0;

  // registers
  int slotRegister[6] = {0, 1, 2, 3, 4, 5};
  bool inUse[6] = {};
  int a = 0, b = 1;
  std::vector<int> spills;  // remembered slots, -1 for a spill

  // the function being compiled
  Symbol *function = nullptr;
  uint32_t frameSize = 0;
  uint32_t enterOperand = 0;  // offset of enter's operand
  int exitLabel = 0;
  bool returnPending = false;
  std::vector<Symbol *> staticLocals;  // for the .lcomm lines after the function
  std::vector<std::pair<Symbol *, uint32_t>> pendingAddresses;  // function addresses in data, placed later
  std::deque<std::string> listingNames;
  std::vector<Loop> loops;
  std::vector<SwitchState> switches;
  int depth = 0;  // nesting of expressions and statements
  int mapLocked = 0;  // inside a construct whose paths join: calls keep the register map

  // code locations: where each run of code came from, recorded while
  // compiling into an image and handed out with the result
  CodeLocations locations;
  const Symbol *runFunction = nullptr;      // the function of the last run
  uint16_t runFunctionIndex = kNoFunction;  // and its index among the functions
  SourcePlace pinnedPlace;                  // code recorded elsewhere than the lexer stands
};

extern Compilation *cc;

inline bool IsPunct(int punct) { return cc->token.kind == TokenKind::Punct && cc->token.id == punct; }
inline bool IsKeyword(int keyword) { return cc->token.kind == TokenKind::Keyword && cc->token.id == keyword; }
// Consumes the token when it is punct.
inline bool Consume(int punct) {
  if (!IsPunct(punct)) return false;
  NextToken();
  return true;
}

inline bool Measuring() { return cc->image == 0; }
inline int RegA() { return cc->slotRegister[cc->a]; }
inline int RegB() { return cc->slotRegister[cc->b]; }
inline int CurrentChar() { return cc->current; }
inline void AdvanceChar() {
  uint8_t c = static_cast<uint8_t>(*cc->read);
  if (c == 0) return AdvanceCharSlow();
  if (cc->expansions.empty()) cc->currentColumn = static_cast<int>(cc->read - cc->line);
  cc->read++;
  cc->current = c;
}
inline bool HasClass(int c, uint8_t bits) { return c >= 0 && (cc->charClass[c] & bits) != 0; }

// Guards the parser's recursion: scripts nest as deep as they like in text,
// the host's stack does not.
constexpr int kMaxNesting = 2000;
[[noreturn]] void NestingTooDeep();
inline void EnterNesting() {
  if (++cc->depth > kMaxNesting) NestingTooDeep();
}

struct NestingGuard {
  NestingGuard() { EnterNesting(); }
  ~NestingGuard() { cc->depth--; }
};

// The levels of a loop that stands for as many nested calls, each counted
// as a NestingGuard of its own.
struct NestingLevels {
  void Enter(int levels = 1) {
    count += levels;
    cc->depth += levels;
    if (cc->depth > kMaxNesting) NestingTooDeep();
  }
  void Leave(int levels = 1) {
    cc->depth -= levels;
    count -= levels;
  }
  ~NestingLevels() { cc->depth -= count; }
  int count = 0;
};

// Records the code emitted while it lives at place: a for loop's increment,
// compiled after the body, belongs to the line it was written on.
struct PlacePin {
  explicit PlacePin(SourcePlace place) : saved(cc->pinnedPlace) { cc->pinnedPlace = place; }
  ~PlacePin() { cc->pinnedPlace = saved; }
  SourcePlace saved;
};

