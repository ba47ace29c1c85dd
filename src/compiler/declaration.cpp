// Declarations: types, declarators, globals and their initial data,
// functions, locals, struct and union.
//
//   declaration = class? base-type declarator ("=" init)? ("," declarator ("=" init)?)* ";"
//   declarator  = "*"* (ident | "(" declarator ")") ("[" const? "]" | "(" params ")")*
//   function    = declarator(params) classic-param-declarations* "{" stmt* "}"
//
// Globals are placed as they are declared: data from the end of the image
// downwards, extern variables in the extern area, locals below the saved
// registers of the frame.
#include <algorithm>
#include <bit>
#include <functional>

#include "compiler/tree.h"
#include "vm/context.h"
#include "vm/opcodes.h"

namespace {

// A declaration has at most one storage class, as ParseStorageClass consumes at most one keyword.
enum class StorageClass { None, Static, Extern, Typedef };

// name is empty for an unnamed parameter in a typed list.
struct Parameter {
  std::string_view name;
  Type *type;
};

// Filled in by ParseDeclarator. Only the function suffix right after the name fills params, so the
// parameters of inner or later suffixes are not kept.
struct Declarator {
  std::string_view name;
  std::vector<Parameter> params;
  bool hasParams = false;  // the declarator's own function suffix named any
  bool variadic = false;   // and ended them with "..."
};

Type *IntType() { return BaseType(TypeKind::Int); }

// A second storage keyword is left unconsumed, and ParseBaseType then stops at it as no type word.
StorageClass ParseStorageClass() {
  static const std::pair<int, StorageClass> kClasses[] = {
      {kwStatic, StorageClass::Static}, {kwExtern, StorageClass::Extern}, {kwTypedef, StorageClass::Typedef}};
  for (auto [keyword, storage] : kClasses) {
    if (IsKeyword(keyword)) {
      NextToken();
      return storage;
    }
  }
  return StorageClass::None;
}

Type *ParseBaseType(bool *given);
Type *ParseDeclarator(Type *base, Declarator *out, bool abstract);

// struct/union tag? ("{" member-declarations "}")?
Type *ParseAggregate(TypeKind kind) {
  // Skips the struct or union keyword.
  NextToken();
  std::string_view tag;
  if (cc->token.kind == TokenKind::Identifier) {
    tag = cc->token.text;
    NextToken();
  }
  // Tags live in the global symbol table, so a tag declared inside a function is global and cannot
  // share its name with a global variable, function or typedef.
  Symbol *tagSymbol = tag.empty() ? nullptr : GlobalSymbol(tag);
  // Without a body the tag must already be defined with the same kind. A tag first seen here is
  // undefined, so struct s *p cannot come before struct s is defined.
  if (!IsPunct(pLBrace)) {
    if (tagSymbol == nullptr) CompileError(kErrDeclaration);
    if (tagSymbol->kind == SymbolKind::New) CompileError(kErrUndefined);
    if (tagSymbol->kind != SymbolKind::Tag || tagSymbol->type->kind != kind) CompileError(kErrType);
    return tagSymbol->type;
  }
  Type *type;
  if (tagSymbol == nullptr) {
    type = NewAggregate(kind);
  } else if (tagSymbol->kind == SymbolKind::New) {
    // The tag is bound before the members are parsed, so a member may point at its own struct. The
    // type stays incomplete until the closing brace, so a member of the struct itself is rejected.
    type = NewAggregate(kind);
    tagSymbol->kind = SymbolKind::Tag;
    tagSymbol->type = type;
  } else {
    CompileError(kErrDeclaration);  // defined twice, or the name of something else
  }
  NextToken();  // '{'
  // Each aggregate gets its own number, and MemberName joins it to member names, so members of
  // different aggregates never collide in the shared table.
  type->aggregate = ++cc->aggregateCount;
  while (!IsPunct(pRBrace)) {
    if (cc->token.kind == TokenKind::End) CompileError(kErrEof);
    bool given;
    Type *base = ParseBaseType(&given);
    if (!given) CompileError(kErrDeclaration);
    do {
      Declarator d;
      Type *memberType = ParseDeclarator(base, &d, false);
      if (IsFunction(memberType) || (IsAggregate(memberType) && !memberType->complete)) CompileError(kErrDeclaration);
      Symbol *member = GlobalSymbol(MemberName(d.name, type->aggregate));
      if (member->kind != SymbolKind::New) CompileError(kErrDeclaration);
      member->kind = SymbolKind::Member;
      member->type = memberType;
      // Struct members are packed with no padding: char c; int i; gives offsets 0 and 1 and size
      // 5. Union members all sit at 0, and the size is the largest member's.
      if (kind == TypeKind::Struct) {
        member->value = static_cast<int32_t>(type->size);
        type->size += memberType->size;
      } else {
        member->value = 0;
        type->size = std::max(type->size, memberType->size);
      }
    } while (Consume(pComma));
    ExpectToken(pSemicolon);
  }
  NextToken();  // '}'
  type->complete = true;
  return type;
}

// The type words of a declaration; int when there are none (*given false).
Type *ParseBaseType(bool *given) {
  // Counts each type word. void counts as int, and long adds no type of its own, so long and long
  // int are both Int. unsigned short int gives sign 2, one short and one int word, hence UShort.
  enum { kSigned = 1, kUnsigned = 2 };
  int sign = 0, shortWord = 0, longWord = 0, charWord = 0, intWord = 0, floatWord = 0;
  Type *special = nullptr;
  *given = false;
  for (;;) {
    if (cc->token.kind == TokenKind::Keyword) {
      int *counter = nullptr;
      switch (cc->token.id) {
        case kwInt:
        case kwVoid: counter = &intWord; break;
        case kwLong: counter = &longWord; break;
        case kwShort: counter = &shortWord; break;
        case kwChar: counter = &charWord; break;
        case kwFloat: counter = &floatWord; break;
        case kwSigned: sign |= kSigned; break;
        case kwUnsigned: sign |= kUnsigned; break;
        case kwStruct:
        case kwUnion:
          // Two struct or union specifiers in one declaration are a type error, as is either one
          // combined with any other type word (checked below).
          if (special != nullptr) CompileError(kErrType);
          special = ParseAggregate(cc->token.id == kwStruct ? TypeKind::Struct : TypeKind::Union);
          *given = true;
          continue;
        default:
          break;
      }
      bool typeWord = counter != nullptr || cc->token.id == kwSigned || cc->token.id == kwUnsigned;
      if (!typeWord) break;
      if (counter != nullptr) ++*counter;
      *given = true;
      NextToken();
      continue;
    }
    // A typedef name counts only before any type word, so in int T, T is read as the declarator's
    // name.
    if (cc->token.kind == TokenKind::Identifier && !*given) {
      Symbol *symbol = LookupToken(cc->token);
      if (symbol->kind == SymbolKind::Typedef) {
        special = symbol->type;
        *given = true;
        NextToken();
        continue;
      }
    }
    break;
  }
  // sign adds 1, 2 or 3, so words is zero only when no type word was seen at all.
  int words = sign + shortWord + longWord + charWord + intWord + floatWord;
  if (special != nullptr) {
    if (words > 0) CompileError(kErrType);
    return special;
  }
  if (floatWord > 0) {
    // float takes no other word, so unsigned float or long float is a type error.
    if (words != floatWord) CompileError(kErrType);
    return BaseType(TypeKind::Float);
  }
  // Rejects signed with unsigned, char with short or long, and short with long. signed alone
  // changes nothing, as char, short and int are already signed.
  if (sign == (kSigned | kUnsigned) || (charWord > 0 && shortWord + longWord > 0) || (shortWord > 0 && longWord > 0))
    CompileError(kErrType);
  bool isUnsigned = sign == kUnsigned;
  if (charWord > 0) return BaseType(isUnsigned ? TypeKind::UChar : TypeKind::Char);
  if (shortWord > 0) return BaseType(isUnsigned ? TypeKind::UShort : TypeKind::Short);
  return BaseType(isUnsigned ? TypeKind::Unsigned : TypeKind::Int);
}

// "(" (param ("," param)* ("," "...")?)? ")": typed parameters, or bare
// names (int) declared later in the classic style.
std::vector<Parameter> ParseParameters(bool *any, bool *variadic) {
  std::vector<Parameter> params;
  *any = false;
  *variadic = false;
  if (Consume(pRParen)) return params;
  *any = true;
  do {
    if (IsPunct(pDot)) {  // "..." of a built-in's prototype
      // The three dots are read as separate tokens, and only ")" may follow them.
      for (int i = 0; i < 3; i++) ExpectToken(pDot);
      *variadic = true;
      break;
    }
    if (StartsTypeName()) {
      bool given;
      Type *base = ParseBaseType(&given);
      Declarator d;
      Type *type = ParseDeclarator(base, &d, true);
      if (IsArray(type)) type = PointerTo(type->base);
      params.push_back({d.name, type});
    } else if (cc->token.kind == TokenKind::Identifier) {
      params.push_back({cc->token.text, IntType()});
      NextToken();
    } else {
      CompileError(kErrDeclaration);
    }
  } while (Consume(pComma));
  ExpectToken(pRParen);
  return params;
}

// ("[" const? "]" | "(" params ")")* after a declarator's name; d gets the
// parameters of the first function suffix.
Type *ParseSuffix(Type *type, Declarator *d, bool first) {
  if (Consume(pLParen)) {
    bool any, variadic;
    std::vector<Parameter> params = ParseParameters(&any, &variadic);
    if (first) {
      d->params = std::move(params);
      d->hasParams = any;
      d->variadic = variadic;
    }
    return FunctionReturning(ParseSuffix(type, d, false));
  }
  if (Consume(pLBracket)) {
    uint32_t length = 0;
    // Empty brackets give length 0 and an incomplete array, which global and local declarations
    // reject and a parameter turns into a pointer.
    bool sized = !IsPunct(pRBracket);
    if (sized) {
      int32_t value = ConstantExpression();
      ReleaseTrees();
      if (value < 0) CompileError(kErrDeclaration);
      length = static_cast<uint32_t>(value);
    }
    ExpectToken(pRBracket);
    Type *element = ParseSuffix(type, d, false);
    if (IsAggregate(element) && !element->complete) CompileError(kErrDeclaration);
    // Keeps every array size within int32_t, the type that symbol values and frame offsets are
    // stored as.
    if (uint64_t{element->size} * length > 0x7FFFFFFF) CompileError(kErrDeclaration);
    Type *array = ArrayOf(element, length);
    array->complete = sized;
    return array;
  }
  return type;
}

// A nested declarator's derivations apply to what its suffixes make of the
// base: they are parsed onto a stand-in that takes that type afterwards.
Type *ParseDeclarator(Type *base, Declarator *out, bool abstract) {
  NestingGuard guard;
  while (Consume(pStar)) base = PointerTo(base);
  // Only "(" followed by "*" or "(" opens a nested declarator.
  if (IsPunct(pLParen) && PeekToken().kind == TokenKind::Punct && (PeekToken().id == pStar || PeekToken().id == pLParen)) {
    NextToken();
    Type *standIn = NewAggregate(TypeKind::Int);
    Type *inner = ParseDeclarator(standIn, out, abstract);
    ExpectToken(pRParen);
    *standIn = *ParseSuffix(base, out, false);
    return inner;
  }
  if (cc->token.kind == TokenKind::Identifier) {
    out->name = cc->token.text;
    NextToken();
  } else if (!abstract) {
    // Abstract declarators, as in parameters and type names, may leave out the name.
    ExpectIdentifier();
  }
  return ParseSuffix(base, out, true);
}

// ---- Initialisers -------------------------------------------------------------------

// Walks an initialiser: arrays element by element (an element left empty
// between commas stays 0; without braces an inner array ends when it is
// full), handing each scalar and each string for a char array to the owner.
struct Initializer {
  // The owner parses the expression itself, so a global can demand a constant while a local
  // compiles any assignment expression.
  std::function<void(Type *type, uint32_t offset)> scalar;  // reads one assignment expression
  std::function<void(std::string_view bytes, uint32_t offset)> text;

  void Value(Type *type, uint32_t offset) {
    NestingGuard guard;
    if (IsAggregate(type)) CompileError(kErrType);
    if (!IsArray(type)) return scalar(type, offset);
    // A string fills a char array: "abc" in char[3] drops its NUL, in char[4] keeps it, and in
    // char[2] is a type error.
    if (cc->token.kind == TokenKind::String && type->base->size == 1) {
      std::string_view bytes = cc->token.text;  // with its NUL, which may be left out
      if (bytes.size() - 1 > type->length) CompileError(kErrType);
      NextToken();
      return text(bytes.substr(0, std::min<size_t>(bytes.size(), type->length)), offset);
    }
    // Braces are optional around an inner array, whose elements then continue the flat list.
    bool braced = Consume(pLBrace);
    Elements(type, offset, braced);
    if (braced) ExpectToken(pRBrace);
  }

  // For int a[2][2] = {1, 2, 3, 4}, the unbraced inner array a[0] stops after 2 without consuming
  // the comma, which the outer level then consumes before a[1]. {1,,3} puts 3 at index 2, and a
  // trailing comma before } is allowed.
  void Elements(Type *array, uint32_t offset, bool braced) {
    uint32_t size = array->base->size;
    for (uint32_t i = 0;; i++) {
      if (braced && IsPunct(pRBrace)) return;
      if (IsPunct(pComma)) {
        NextToken();
        continue;
      }
      // More elements than the array holds are a type error.
      if (i >= array->length) CompileError(kErrType);
      Value(array->base, offset + i * size);
      if (!IsPunct(pComma) || (!braced && i + 1 >= array->length)) return;
      NextToken();
    }
  }
};

// Converts toward zero within range, so 3.9 gives 3 and -3.9 gives -3. Outside the int32 range, or
// for NaN, where both comparisons fail, the result is INT32_MIN's bits.
uint32_t Truncated(float f) {
  return static_cast<uint32_t>(f >= -2147483648.0f && f < 2147483648.0f ? static_cast<int32_t>(f) : INT32_MIN);
}

// A constant address for initial data: a string literal's, a function's
// (filled in when a later definition places it) or a global's. The name the
// listing shows for it, or empty when node is no such address.
std::string ConstantAddress(Node *node, uint32_t at, uint32_t *value) {
  if (node->kind == NodeKind::String) {
    *value = node->value;
    NoteDataAddress(at);
    return "_s" + std::to_string(StringNumber(node->value));
  }
  if (node->kind == NodeKind::Function) {
    Symbol *function = node->symbol;
    *value = LabelPlaced(function->value) ? LabelAddress(function->value) : 0;
    if (LabelPlaced(function->value)) {
      NoteLabelAddress(at, function->value);
    } else {
      cc->pendingAddresses.push_back({function, at});
    }
    return std::string(function->name);
  }
  // a global array's name stands for the address of its first element
  Node *var = node->kind == NodeKind::AddrOf ? node->left : node->kind == NodeKind::Var && IsArray(node->type) ? node
                                                                                                           : nullptr;
  if (var != nullptr && var->kind == NodeKind::Var && var->symbol->kind == SymbolKind::Global) {
    *value = static_cast<uint32_t>(var->symbol->value) + var->value;
    if (!var->symbol->inExternArea) NoteDataAddress(at);
    std::string name(var->symbol->name);
    return var->value == 0 ? name : name + "+" + std::to_string(var->value);
  }
  return {};
}

// A global's or static local's initial value, written into the image.
void InitializeData(Symbol *symbol, uint32_t address) {
  int n = static_cast<int>(symbol->name.size());
  Listing(".global\t%.*s\n%.*s:\n", n, symbol->name.data(), n, symbol->name.data());
  uint32_t written = 0;
  auto gap = [&](uint32_t until) {
    if (until > written) Listing("\t.byte ? dup(%u)\n", until - written);
    written = std::max(written, until);
  };
  Initializer init;
  init.scalar = [&](Type *type, uint32_t offset) {
    Node *node = ParseAssignment();
    gap(offset);
    uint32_t value;
    int32_t constant;
    bool isFloat;
    if (IsConstant(node, &constant, &isFloat)) {
      value = static_cast<uint32_t>(constant);
      if (IsFloat(type) && !isFloat) value = std::bit_cast<uint32_t>(static_cast<float>(constant));
      if (!IsFloat(type) && isFloat) value = Truncated(std::bit_cast<float>(value));
      if (IsFloat(type)) {
        Listing("\t.float %f\n", static_cast<double>(std::bit_cast<float>(value)));
      } else {
        static const char *const kFormats[] = {"", "\t.byte %d\n", "\t.short %d\n", "", "\t.long %d\n"};
        // The listing shows the stored width as signed, so 200 in a char is listed as -56.
        int32_t shown = type->size == 1   ? static_cast<int8_t>(value)
                        : type->size == 2 ? static_cast<int16_t>(value)
                                          : static_cast<int32_t>(value);
        Listing(kFormats[type->size], shown);
      }
    } else {
      // Only a 4-byte non-float target may take a non-constant, and only an address
      // ConstantAddress recognises; anything else is a type error.
      std::string name = type->size == 4 && !IsFloat(type) ? ConstantAddress(node, address + offset, &value) : "";
      if (name.empty()) CompileError(kErrType);
      Listing("\t.long $%s\n", name.c_str());
    }
    WriteData(address + offset, &value, type->size);
    written = offset + type->size;
    // Each scalar's tree is released as soon as its bytes are written.
    ReleaseTrees();
  };
  init.text = [&](std::string_view bytes, uint32_t offset) {
    gap(offset);
    WriteData(address + offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (char c : bytes) Listing("\t.byte %d\n", static_cast<int>(static_cast<uint8_t>(c)));
    written = offset + static_cast<uint32_t>(bytes.size());
  };
  init.Value(symbol->type, 0);
  // Lists whatever remains up to the variable's size as one gap.
  gap(symbol->type->size);
}

// A local's initialiser: assignments where the declaration stands, the
// listing naming the target as name or name[offset].
void InitializeLocal(Symbol *symbol) {
  auto assign = [&](Type *type, uint32_t offset, Node *value) {
    Node *node = MakeAssign(VarNode(symbol, offset, type), value);
    std::string name(symbol->name);
    if (IsArray(symbol->type)) name += "[" + std::to_string(offset) + "]";
    node->listingName = cc->listingNames.emplace_back(std::move(name)).c_str();
    ResetRegisters();
    GenerateValue(node);
    ReleaseTrees();
  };
  Initializer init;
  init.scalar = [&](Type *type, uint32_t offset) { assign(type, offset, ParseAssignment()); };
  init.text = [&](std::string_view bytes, uint32_t offset) {
    for (size_t i = 0; i < bytes.size(); i++)
      assign(symbol->type->base, offset + static_cast<uint32_t>(i), IntConstant(static_cast<uint8_t>(bytes[i])));
  };
  init.Value(symbol->type, 0);
}

// ---- Globals and functions ------------------------------------------------------

bool SameFunctionType(const Type *a, const Type *b) { return a->base->kind == b->base->kind && a->base->size == b->base->size; }

// The first declaration gives the function a new label as its value and adds it to cc->functions;
// later compatible declarations return the same symbol.
Symbol *DeclareFunction(std::string_view name, Type *type) {
  Symbol *symbol = GlobalSymbol(name);
  if (symbol->kind == SymbolKind::Function) {
    if (!SameFunctionType(symbol->type, type)) CompileError(kErrDeclaration);
    return symbol;
  }
  if (symbol->kind != SymbolKind::New) CompileError(kErrDeclaration);
  symbol->kind = SymbolKind::Function;
  symbol->type = type;
  symbol->value = NewLabel();
  cc->functions.push_back(symbol);
  return symbol;
}

void ListFunctionLabel(Symbol *function) {
  int n = static_cast<int>(function->name.size());
  // Static functions get their label but no .global line.
  if (!function->isStatic) Listing(".global %.*s, @function\n", n, function->name.data());
  Listing("%.*s:\n", n, function->name.data());
}

// A second definition is an error. Placing the label at the current code position lets initial
// data that named the function earlier receive its address now.
void PlaceFunction(Symbol *function) {
  if (function->defined) CompileError(kErrDeclaration);
  function->defined = true;
  ListFunctionLabel(function);
  PlaceLabel(function->value, false);
  WritePendingAddresses(function);
}

void NoteParameters(const Symbol *function, const Declarator &d) {
  std::vector<Type *> types;
  for (const Parameter &param : d.params) types.push_back(param.type);
  NoteSignature(function, types, d.variadic);
}

// A prototype after #trap: the function is a stub that calls built-in N.
void DeclareTrapStub(const Declarator &d, Type *type, int number) {
  Symbol *function = DeclareFunction(d.name, type);
  NoteParameters(function, d);
  PlaceFunction(function);
  Emit(OP_TRAP, {.value = static_cast<uint32_t>(number)});
  Emit(OP_RET);
}

// A typedef takes no storage. An extern variable is placed after the earlier ones in the extern
// area, and overflowing that area is a heap error; any other variable gets data from AllocateData.
// Any initialiser is read at once, with the address known.
void DeclareGlobal(std::string_view name, Type *type, StorageClass storage) {
  Symbol *symbol = GlobalSymbol(name);
  if (symbol->kind != SymbolKind::New) CompileError(kErrDeclaration);
  if (storage == StorageClass::Typedef) {
    symbol->kind = SymbolKind::Typedef;
    symbol->type = type;
    return;
  }
  if (!type->complete) CompileError(kErrDeclaration);
  symbol->kind = SymbolKind::Global;
  symbol->type = type;
  uint32_t address;
  if (storage == StorageClass::Extern) {
    // Programs lay their extern variables out afresh from the area's start.
    symbol->inExternArea = true;
    address = ExternAreaAddress() + cc->externLength;
    if (uint64_t{cc->externLength} + type->size > ExternAreaSize())
      CompileError(kErrHeap);
    cc->externLength += type->size;
  } else {
    address = AllocateData(type->size);
  }
  symbol->value = static_cast<int32_t>(address);
  cc->globalVariables.push_back(symbol);
  if (Consume(pAssign)) InitializeData(symbol, address);
}

// Bare parameter names get their types from declarations between ")" and "{".
void ParseClassicParameters(std::vector<Parameter> *params) {
  while (StartsTypeName()) {
    bool given;
    Type *base = ParseBaseType(&given);
    do {
      Declarator d;
      Type *type = ParseDeclarator(base, &d, false);
      if (IsArray(type)) type = PointerTo(type->base);
      bool found = false;
      for (Parameter &param : *params)
        if (param.name == d.name) {
          param.type = type;
          found = true;
        }
      if (!found) CompileError(kErrDeclaration);
    } while (Consume(pComma));
    ExpectToken(pSemicolon);
  }
}

// Parameter k sits at r6 + 8 + 4k, matching GenCall's reverse pushes, and unnamed ones still keep
// their slot. ENTER is emitted before the frame size is known; its operand, one byte after the
// opcode, is patched once the body has declared every local.
void DefineFunction(std::string_view name, Type *type, Declarator &d, StorageClass storage) {
  ParseClassicParameters(&d.params);
  if (!IsPunct(pLBrace)) CompileError(kErrDeclaration);
  Symbol *function = DeclareFunction(name, type);
  function->isStatic = storage == StorageClass::Static;
  function->exported = storage == StorageClass::Extern;
  NoteParameters(function, d);
  PlaceFunction(function);

  cc->function = function;
  cc->frameSize = 0;
  // exitLabel is placed just before LEAVE below, so every path out of the body shares that
  // epilogue.
  cc->exitLabel = NewLabel();
  cc->returnPending = false;
  cc->staticLocals.clear();
  for (size_t k = 0; k < d.params.size(); k++) {
    if (d.params[k].name.empty()) continue;
    Symbol *param = DeclareLocal(d.params[k].name);
    param->kind = SymbolKind::Local;
    param->type = d.params[k].type;
    param->value = static_cast<int32_t>(8 + 4 * k);
  }
  cc->enterOperand = cc->codeLength + 1;
  Emit(OP_ENTER);

  NextToken();  // '{'
  while (!IsPunct(pRBrace)) {
    if (cc->token.kind == TokenKind::End) CompileError(kErrEof);
    ParseStatement();
  }
  // A return at the very end falls into the exit without a jump.
  cc->returnPending = false;
  PlaceLabel(cc->exitLabel);
  PatchCode(cc->enterOperand, cc->frameSize);
  Emit(OP_LEAVE, {.value = cc->frameSize});
  Emit(OP_RET);
  // Static locals are listed after the function's code, as .lcomm entries with their sizes.
  for (Symbol *local : cc->staticLocals)
    Listing(".lcomm %.*s, %u\n\n", static_cast<int>(local->name.size()), local->name.data(), local->type->size);
  // Only extern definitions are exported, and not while measuring, when there is no image yet.
  if (function->exported && !Measuring()) ExportDefinition(name, type->base, function->value);
  cc->function = nullptr;
  cc->betweenDeclarations = true;
  NextToken();  // '}'
}

}  // namespace

// Function addresses in initial data whose functions came later.
void WritePendingAddresses(Symbol *function) {
  for (const auto &[pending, at] : cc->pendingAddresses) {
    if (pending != function) continue;
    uint32_t address = LabelAddress(function->value);
    WriteData(at, &address, 4);
    NoteLabelAddress(at, function->value);
  }
}

bool StartsTypeName() {
  const Token &token = cc->token;
  // Keyword ids up to kwUnion are the type words, so this depends on the order of the keyword ids.
  if (token.kind == TokenKind::Keyword) return token.id <= kwUnion;
  return token.kind == TokenKind::Identifier && LookupToken(token)->kind == SymbolKind::Typedef;
}

bool StartsDeclaration() {
  return StartsTypeName() || IsKeyword(kwStatic) || IsKeyword(kwExtern) || IsKeyword(kwTypedef);
}

Type *ParseTypeName() {
  bool given;
  Type *base = ParseBaseType(&given);
  Declarator d;
  return ParseDeclarator(base, &d, true);
}

// Without type words or a storage class a declarator must still follow, so f() { ... } declares a
// function returning int. The first declarator with a non-empty parameter list, or followed by
// "{", is a definition and ends the declaration there. One after #trap becomes a trap stub, and
// any other function declarator is a prototype.
void ParseFileScope() {
  StorageClass storage = ParseStorageClass();
  bool given;
  Type *base = ParseBaseType(&given);
  if (!given && storage == StorageClass::None && cc->token.kind != TokenKind::Identifier && !IsPunct(pStar) &&
      !IsPunct(pLParen))
    CompileError(kErrDeclaration);
  if (!IsPunct(pSemicolon)) {
    for (bool first = true;; first = false) {
      Declarator d;
      Type *type = ParseDeclarator(base, &d, false);
      if (d.name.empty()) break;
      if (IsFunction(type) && storage != StorageClass::Typedef) {
        if (cc->pendingTrap >= 0) {
          DeclareTrapStub(d, type, cc->pendingTrap);
          cc->pendingTrap = -1;
        } else if (first && (d.hasParams || IsPunct(pLBrace))) {
          DefineFunction(d.name, type, d, storage);
          return;
        } else {
          DeclareFunction(d.name, type)->isStatic = storage == StorageClass::Static;
        }
      } else {
        DeclareGlobal(d.name, type, storage);
      }
      if (!Consume(pComma)) break;
    }
  }
  // Set only when the declaration ends at ";".
  cc->betweenDeclarations = IsPunct(pSemicolon);
  ExpectToken(pSemicolon);
}

// A static local gets a stored name x.N, unique across the compilation, and data like a global.
// Other locals grow the frame downward below r6 - 20: a first int gets -24 and a following char
// -25. An initialiser compiles to assignments at the point of the declaration.
void ParseLocalDeclaration() {
  StorageClass storage = ParseStorageClass();
  bool given;
  Type *base = ParseBaseType(&given);
  if (!IsPunct(pSemicolon)) {
    do {
      Declarator d;
      Type *type = ParseDeclarator(base, &d, false);
      if (d.name.empty()) break;
      if (IsFunction(type)) CompileError(kErrDeclaration);
      if (storage == StorageClass::Typedef) {
        Symbol *symbol = DeclareLocal(d.name);
        symbol->kind = SymbolKind::Typedef;
        symbol->type = type;
        continue;
      }
      if (!type->complete) CompileError(kErrDeclaration);
      if (storage == StorageClass::Static) {
        // kept in the image's data; its stored name "x.N" answers to "x"
        std::string stored = std::string(d.name) + "." + std::to_string(++cc->staticCounter);
        Symbol *symbol = DeclareLocal(d.name, stored);
        symbol->kind = SymbolKind::Global;
        symbol->type = type;
        uint32_t address = AllocateData(type->size);
        symbol->value = static_cast<int32_t>(address);
        cc->staticLocals.push_back(symbol);
        if (Consume(pAssign)) InitializeData(symbol, address);
        continue;
      }
      Symbol *symbol = DeclareLocal(d.name);
      symbol->kind = SymbolKind::Local;
      symbol->type = type;
      if (uint64_t{cc->frameSize} + type->size > 0x7FFFFFFF) CompileError(kErrDeclaration);
      cc->frameSize += type->size;
      symbol->value = -static_cast<int32_t>(20 + cc->frameSize);
      if (Consume(pAssign)) InitializeLocal(symbol);
    } while (Consume(pComma));
  }
  ExpectToken(pSemicolon);
}
