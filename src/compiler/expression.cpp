// Expressions: the operator grammar, type rules and constant folding.
//
// Each rule function reads its level of the grammar and returns a tree;
// building a node checks its operand types and folds what is constant, so
// the generator only ever sees what must be computed at run time.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "compiler/tree.h"

namespace {

constexpr size_t kMaxNodes = 1 << 16;  // per statement

// Released nodes stay allocated and are handed out again: a statement's
// tree costs no allocation once an earlier one was as large.
struct Trees {
  // Node indices map to block index / kBlock and slot index % kBlock, so index 1500 lives in block
  // 1, slot 476; whole blocks are added and never moved, so node addresses stay valid while the
  // vector grows.
  static constexpr size_t kBlock = 1024;
  std::vector<std::unique_ptr<Node[]>> blocks;
  // The next index NewNode hands out; ReleaseTrees rewinds it to floor, and the nodes above are
  // then written over by later NewNode calls.
  size_t used = 0;
  size_t floor = 0;  // nodes below it are kept by a statement still being compiled
};
// The one pool behind every NewNode call in the compiler; ResetTrees frees its blocks, which
// leaves every node pointer handed out before it dangling.
Trees g_trees;

Type *IntType() { return BaseType(TypeKind::Int); }
Type *FloatType() { return BaseType(TypeKind::Float); }

// Float constants keep their raw bit pattern in a node's 32-bit value field; these two functions
// move between that pattern and the float.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

bool IsConst(const Node *n) { return n->kind == NodeKind::Const; }
// Any constant whose type is not float counts here, pointer-typed constants included.
bool IsIntConst(const Node *n) { return IsConst(n) && !IsFloat(n->type); }

Node *FloatConstant(float f) {
  Node *node = NewNode(NodeKind::Const, FloatType());
  node->value = Bits(f);
  return node;
}

// The constant's value as a float.
float ConstAsFloat(const Node *n) {
  // Integer constants are read as signed, so a value field of all ones gives -1.0f even when the
  // constant's type is unsigned.
  return IsFloat(n->type) ? AsFloat(n->value) : static_cast<float>(static_cast<int32_t>(n->value));
}

// Two pointer types are the same when what they point to is.
bool SameType(const Type *a, const Type *b) {
  // Identical pointers match at once; otherwise kind and size must agree, aggregates must share
  // their aggregate, and pointer or array types recurse on their bases, so two arrays of int with
  // different sizes differ.
  if (a == b) return true;
  if (a->kind != b->kind || a->size != b->size) return false;
  if (IsAggregate(a)) return a->aggregate == b->aggregate;
  if (a->base == nullptr || b->base == nullptr) return a->base == b->base;
  return SameType(a->base, b->base);
}

Node *Convert(Node *node, Type *to);

// Arrays and functions used as values become addresses.
Node *Decay(Node *node) {
  // Only an array place is rewritten, into the address of its first element typed as pointer to
  // the element; function nodes pass unchanged here, and ValueType gives them a pointer type
  // instead.
  if (IsPlace(node) && IsArray(node->type)) {
    Node *address = NewNode(NodeKind::AddrOf, PointerTo(node->type->base));
    address->left = node;
    return address;
  }
  return node;
}

Node *ScaledBy(Node *index, uint32_t size);
Node *MakeBinary(int op, Node *left, Node *right);

// &place + constant bytes, kept as a place with an offset so that arr[3]
// and s.m load directly.
Node *OffsetPlace(Node *place, uint32_t bytes, Type *type) {
  // A variable keeps its byte offset from its symbol in value, so member m at offset 8 of a place
  // already at offset 4 becomes the same symbol at 12 with the member's type.
  if (place->kind == NodeKind::Var) {
    Node *moved = NewNode(NodeKind::Var, type);
    moved->symbol = place->symbol;
    moved->value = place->value + bytes;
    return moved;
  }
  // Deref(p): p + bytes, counted in bytes
  Node *bytePointer = NewNode(NodeKind::Cast, PointerTo(BaseType(TypeKind::UChar)));
  bytePointer->left = place->left;
  Node *sum = bytes == 0 ? bytePointer : MakeBinary(pPlus, bytePointer, IntConstant(static_cast<int32_t>(bytes)));
  Node *moved = NewNode(NodeKind::Deref, type);
  moved->left = sum;
  return moved;
}

// Unsigned operands shift logically, as the code for them would.
int32_t FoldIntegers(int op, int32_t a, int32_t b, bool isUnsigned) {
  // Multiplication, addition and subtraction run on unsigned copies so they wrap instead of
  // overflowing; shift counts are masked to 0..31, so 1 << 33 folds to 2.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case pStar: return static_cast<int32_t>(ua * ub);
    case pSlash:
    case pPercent:
      if (b == 0) CompileError(kErrDivideByZero);
      // INT32_MIN / -1 folds to INT32_MIN and INT32_MIN % -1 to 0, so the host never performs the
      // one signed division that overflows.
      if (a == INT32_MIN && b == -1) return op == pSlash ? a : 0;
      return op == pSlash ? a / b : a % b;
    case pPlus: return static_cast<int32_t>(ua + ub);
    case pMinus: return static_cast<int32_t>(ua - ub);
    case pShl: return static_cast<int32_t>(ua << (ub & 31));
    // Signed operands shift arithmetically: with isUnsigned set, 0xFFFFFFFF >> 28 folds to 15, and
    // without it -1 >> 28 stays -1.
    case pShr: return isUnsigned ? static_cast<int32_t>(ua >> (ub & 31)) : a >> (ub & 31);
    case pAmp: return a & b;
    case pBar: return a | b;
    // Any operator not listed above folds as exclusive or.
    default: return a ^ b;  // pCaret
  }
}

// The binary operators of the arithmetic levels, with the folding rules.
Node *MakeBinary(int op, Node *left, Node *right) {
  // Operands are decayed first, and ValueType gives places their widened type, so every rule below
  // sees value types, never array types.
  left = Decay(left);
  right = Decay(right);
  Type *lt = ValueType(left), *rt = ValueType(right);
  bool additive = op == pPlus || op == pMinus;
  bool arithmetic = additive || op == pStar || op == pSlash || op == pPercent;

  // A float operand allows only + - * / % and no pointer on either side; constant pairs fold in
  // host float arithmetic, with % through fmod (7 % 2.5f gives 2.0f), and otherwise both sides are
  // converted to float.
  if (IsFloat(lt) || IsFloat(rt)) {
    if (!arithmetic || !IsScalar(lt) || !IsScalar(rt) || IsPointer(lt) || IsPointer(rt)) CompileError(kErrType);
    if (IsConst(left) && IsConst(right)) {
      float a = ConstAsFloat(left), b = ConstAsFloat(right);
      switch (op) {
        case pStar: return FloatConstant(a * b);
        case pSlash: return FloatConstant(a / b);
        case pPercent: return FloatConstant(std::fmod(a, b));
        case pPlus: return FloatConstant(a + b);
        default: return FloatConstant(a - b);
      }
    }
    Node *node = NewNode(NodeKind::Binary, FloatType());
    node->op = op;
    node->left = Convert(left, FloatType());
    node->right = Convert(right, FloatType());
    return node;
  }

  if (IsPointer(lt) || IsPointer(rt)) {
    if (!additive) CompileError(kErrType);
    // Pointer minus pointer needs the same target type; the raw difference is an int node divided
    // by the element size through the integer path, so int pointers give (p - q) / 4, and sizes of
    // 0 or 1 keep the raw difference.
    if (IsPointer(lt) && IsPointer(rt)) {
      if (op == pPlus || !SameType(lt->base, rt->base)) CompileError(kErrType);
      Node *difference = NewNode(NodeKind::Binary, IntType());
      difference->op = pMinus;
      difference->left = left;
      difference->right = right;
      uint32_t size = lt->base->size;
      return size <= 1 ? difference : MakeBinary(pSlash, difference, IntConstant(static_cast<int32_t>(size)));
    }
    // Integer plus pointer is swapped so the pointer is always on the left; integer minus pointer
    // is rejected.
    if (IsPointer(rt)) {
      if (op == pMinus) CompileError(kErrType);  // integer - pointer
      std::swap(left, right);
      std::swap(lt, rt);
    }
    if (!IsInteger(rt)) CompileError(kErrType);
    // A target aggregate that is still incomplete scales the index by 0; every other target scales
    // by its size.
    uint32_t size = lt->base->complete || !IsAggregate(lt->base) ? lt->base->size : 0;
    Node *offset = ScaledBy(right, size);
    if (IsConst(offset)) {
      // A subtraction negates the byte count through unsigned wrap: for int *p, p - 2 scales to 8
      // and gives -8.
      int32_t bytes = static_cast<int32_t>(op == pMinus ? 0u - offset->value : offset->value);
      // Address of a variable plus a constant stays a variable at a new offset: arr[3] over an int
      // array becomes the address of arr at offset 12, which MakeDeref then turns back into that
      // variable place to load directly.
      if (left->kind == NodeKind::AddrOf && left->left->kind == NodeKind::Var) {
        Node *element = OffsetPlace(left->left, static_cast<uint32_t>(bytes), lt->base);
        Node *address = NewNode(NodeKind::AddrOf, lt);
        address->left = element;
        return address;
      }
      // A constant pointer plus a constant folds to a new constant address of the pointer's type.
      if (IsConst(left)) {
        Node *folded = NewNode(NodeKind::Const, lt);
        folded->value = left->value + static_cast<uint32_t>(bytes);
        return folded;
      }
      if (bytes == 0) return left;
    }
    // The node keeps the pointer's type; its right side is already scaled to bytes.
    Node *node = NewNode(NodeKind::Binary, lt);
    node->op = op;
    node->left = left;
    node->right = offset;
    return node;
  }

  if (!IsInteger(lt) || !IsInteger(rt)) CompileError(kErrType);
  if (op == pSlash || op == pPercent) NoteDivision(op, left, right);
  if (IsConst(left) && IsConst(right)) {
    // If either operand is unsigned, the folded result is unsigned and the fold shifts right
    // logically.
    bool isUnsigned = IsUnsignedType(lt) || IsUnsignedType(rt);
    Node *folded = NewNode(NodeKind::Const, isUnsigned ? BaseType(TypeKind::Unsigned) : IntType());
    folded->value = static_cast<uint32_t>(
        FoldIntegers(op, static_cast<int32_t>(left->value), static_cast<int32_t>(right->value), isUnsigned));
    return folded;
  }
  // For commutative operators a constant left operand is swapped to the right, so 1 * x reaches
  // the check below as x * 1 and returns x itself.
  if ((op == pPlus || op == pStar || op == pAmp || op == pBar || op == pCaret) && IsConst(left)) {
    std::swap(left, right);
    std::swap(lt, rt);
  }
  if ((op == pStar || op == pSlash) && IsIntConst(right) && right->value == 1) return left;
  if ((op == pSlash || op == pPercent) && IsIntConst(right) && right->value == 0) CompileError(kErrDivideByZero);
  // The result is unsigned when either operand is, otherwise int.
  Node *node = NewNode(NodeKind::Binary, IsUnsignedType(lt) || IsUnsignedType(rt) ? BaseType(TypeKind::Unsigned)
                                                                                : IntType());
  node->op = op;
  node->left = left;
  node->right = right;
  return node;
}

Node *ScaledBy(Node *index, uint32_t size) {
  // Size 1 needs no multiplication; any other size goes through MakeBinary, so a constant index
  // folds at once: index 3 with size 4 gives the constant 12.
  if (size == 1) return index;
  return MakeBinary(pStar, index, IntConstant(static_cast<int32_t>(size)));
}

// The value converted between integer and float; other conversions only
// change the type.
Node *Convert(Node *node, Type *to) {
  // Nodes on the same side of the int/float divide come back untouched, so char to int changes
  // nothing here.
  Type *from = ValueType(node);
  if (IsFloat(from) == IsFloat(to)) return node;
  if (IsConst(node)) {
    // Integer constants convert as signed values.
    if (IsFloat(to)) return FloatConstant(static_cast<float>(static_cast<int32_t>(node->value)));
    float f = AsFloat(node->value);
    // Float constants truncate toward zero, 3.7f to 3 and -3.7f to -3; values out of range, and
    // NaN, which fails both comparisons, give INT32_MIN instead of host undefined behaviour.
    int32_t truncated = f >= -2147483648.0f && f < 2147483648.0f ? static_cast<int32_t>(f) : INT32_MIN;
    Node *folded = NewNode(NodeKind::Const, to);
    folded->value = static_cast<uint32_t>(truncated);
    return folded;
  }
  Node *cast = NewNode(NodeKind::Cast, to);
  cast->left = node;
  return cast;
}

Node *MakeCompare(int op, Node *left, Node *right) {
  left = Decay(left);
  right = Decay(right);
  Type *lt = ValueType(left), *rt = ValueType(right);
  // Both sides must be scalar; they keep their own types, and the result is always int, with no
  // conversion or folding done here.
  if (!IsScalar(lt) || !IsScalar(rt)) CompileError(kErrType);
  Node *node = NewNode(NodeKind::Compare, IntType());
  node->op = op;
  node->left = left;
  node->right = right;
  return node;
}

Node *MakeLogical(NodeKind kind, Node *left, Node *right) {
  // The operands are only decayed; no type check is made on them.
  Node *node = NewNode(kind, IntType());
  node->left = Decay(left);
  node->right = Decay(right);
  return node;
}

Node *MakeDeref(Node *pointer) {
  pointer = Decay(pointer);
  Type *t = ValueType(pointer);
  Type *target;
  if (IsPointer(t)) {
    target = t->base;
  } else if (IsInteger(t)) {
    // With no pointer type the target is char, so *n reads one char at address n.
    target = BaseType(TypeKind::Char);  // an integer is taken as a pointer to char
  } else {
    CompileError(kErrType);
  }
  // *&x gives x back; when the types differ, a copy of the place takes the target type, so *arr,
  // where arr decayed to the address of the whole array, becomes arr's place retyped as its first
  // element.
  if (pointer->kind == NodeKind::AddrOf) {
    Node *place = pointer->left;
    if (place->type == target || SameType(place->type, target)) return place;
    Node *retyped = NewNode(place->kind, target);
    *retyped = *place;
    retyped->type = target;
    return retyped;
  }
  Node *node = NewNode(NodeKind::Deref, target);
  node->left = pointer;
  return node;
}

Node *MakeAddress(Node *operand) {
  // A function name is its own address; &*p gives p back when p already has the type pointer to
  // the operand's type.
  if (operand->kind == NodeKind::Function) return operand;
  if (!IsPlace(operand)) CompileError(kErrNoVariable);
  if (operand->kind == NodeKind::Deref) {
    Node *pointer = operand->left;
    if (SameType(ValueType(pointer), PointerTo(operand->type))) return pointer;
  }
  Node *node = NewNode(NodeKind::AddrOf, PointerTo(operand->type));
  node->left = operand;
  return node;
}

Node *Assignment(Node *target, Node *value) {
  if (!IsPlace(target)) CompileError(kErrNoVariable);
  if (!IsScalar(target->type)) CompileError(kErrType);
  value = Decay(value);
  if (!IsScalar(ValueType(value))) CompileError(kErrType);
  // The node's type is the widened target type, and the value is converted only across the
  // int/float divide, so assigning an int to a char keeps the int node.
  Node *node = NewNode(NodeKind::Assign, Widened(target->type));
  node->left = target;
  node->right = Convert(value, target->type);
  return node;
}

// x op= e: x = x op e, with e first converted to an integer x's type when it
// is a float; the place is evaluated for the load and again for the store.
Node *MakeCompoundAssign(int op, Node *target, Node *value) {
  if (!IsPlace(target)) CompileError(kErrNoVariable);
  if (!IsScalar(target->type)) CompileError(kErrType);
  value = Decay(value);
  // A float value is cut to int first so MakeBinary takes the integer path, making i += 2.5 into i
  // = i + 2; a float target instead pulls the value to float in MakeBinary.
  if (!IsFloat(target->type) && IsFloat(ValueType(value))) value = Convert(value, BaseType(TypeKind::Int));
  return Assignment(target, MakeBinary(op, target, value));
}

Node *MakeStep(NodeKind kind, Node *target, int direction) {
  if (!IsPlace(target)) CompileError(kErrNoVariable);
  Type *t = target->type;
  if (!IsInteger(t) && !IsPointer(t)) CompileError(kErrType);
  // The direction (1 or -1) is kept in value; targets under 4 bytes give an int result, other
  // types keep their own.
  Node *node = NewNode(kind, t->size < 4 ? IntType() : t);
  node->left = target;
  node->value = static_cast<uint32_t>(direction);
  return node;
}

Node *MakeCast(Type *to, Node *operand) {
  operand = Decay(operand);
  Type *from = ValueType(operand);
  // Conversion between int and float goes through Convert; other constants keep their bits
  // unchanged under the new type, so (char)300 folds to a char constant still holding 300.
  if (!IsScalar(to) || (!IsScalar(from) && !IsFunction(from))) CompileError(kErrType);
  if (IsFloat(from) != IsFloat(to)) return Convert(operand, to);
  if (IsConst(operand)) {
    Node *folded = NewNode(NodeKind::Const, to);
    folded->value = operand->value;
    return folded;
  }
  Node *node = NewNode(NodeKind::Cast, to);
  node->left = operand;
  return node;
}

// ---- The grammar ------------------------------------------------------------------

Node *ParseCast();

// The member name after '.' or '->' of an aggregate place.
Node *MemberOf(Node *place) {
  Type *t = place->type;
  // The member is found in the global symbol table under a name made of the member's name and the
  // aggregate, and its value is the byte offset handed to OffsetPlace, so '.' and '->' share that
  // path.
  if (!IsAggregate(t)) CompileError(kErrType);
  std::string_view name = ExpectIdentifier();
  Symbol *member = GlobalSymbol(MemberName(name, t->aggregate));
  if (member->kind != SymbolKind::Member) CompileError(kErrUndefined);
  return OffsetPlace(place, static_cast<uint32_t>(member->value), member->type);
}

// The function an undeclared name calls: what the table of exported
// functions says it returns, else int.
void DeclareImplicitFunction(Symbol *symbol) {
  // Called only for a new name followed by '(': it becomes a function with a fresh label, is added
  // to the compilation's function list, and returns the exported entry's result type if one
  // exists.
  Type *result = IntType();
  if (const ExportEntry *entry = LookupExport(symbol->name)) result = BaseType(entry->result);
  symbol->kind = SymbolKind::Function;
  symbol->type = FunctionReturning(result);
  symbol->value = NewLabel();
  cc->functions.push_back(symbol);
}

// primary = number | string | identifier | "(" expr ")"
Node *ParsePrimary() {
  const Token &token = cc->token;
  switch (token.kind) {
    case TokenKind::Number: {
      // The token's value is used as the node's bits, raw float bits when the token is a float.
      Node *node = NewNode(NodeKind::Const, token.isFloat ? FloatType() : IntType());
      node->value = token.value;
      NextToken();
      return node;
    }
    case TokenKind::String: {
      Node *node = NewNode(NodeKind::String, PointerTo(BaseType(TypeKind::Char)));
      node->value = PlaceString(token.text);
      NextToken();
      return node;
    }
    case TokenKind::Identifier: {
      // The lookahead must happen before NextToken moves on, since only a '(' right after a new
      // name declares it implicitly.
      Symbol *symbol = LookupToken(token);
      if (symbol->kind == SymbolKind::New && PeekToken().kind == TokenKind::Punct && PeekToken().id == pLParen)
        DeclareImplicitFunction(symbol);
      NextToken();
      switch (symbol->kind) {
        case SymbolKind::Global:
        case SymbolKind::Local: {
          Node *node = NewNode(NodeKind::Var, symbol->type);
          node->symbol = symbol;
          return node;
        }
        case SymbolKind::Function: {
          Node *node = NewNode(NodeKind::Function, symbol->type);
          node->symbol = symbol;
          return node;
        }
        case SymbolKind::New:
          CompileError(kErrUndefined);
        default:
          CompileError(kErrExpression);
      }
    }
    case TokenKind::Punct:
      if (token.id == pLParen) {
        NextToken();
        Node *node = ParseExpression();
        ExpectToken(pRParen);
        return node;
      }
      [[fallthrough]];
    default:
      CompileError(kErrExpression);
  }
}

Node *ParseCall(Node *callee) {
  // The callee is a function name or a value of type pointer to function; either way t ends up as
  // the function type, whose widened result type is the call's type.
  Type *t = callee->kind == NodeKind::Function ? callee->type : ValueType(Decay(callee));
  if (IsPointer(t) && IsFunction(t->base)) t = t->base;
  if (!IsFunction(t)) CompileError(kErrType);
  Node *call = NewNode(NodeKind::Call, Widened(t->base));
  call->left = callee;
  if (!IsPunct(pRParen)) {
    do {
      // Arguments are only decayed, in source order; none is converted to a parameter type here.
      call->args.push_back(Decay(ParseAssignment()));
    } while (Consume(pComma));
  }
  NoteCall(call);
  ExpectToken(pRParen);
  return call;
}

// postfix = primary ("[" expr "]" | "(" args ")" | "." name | "->" name | "++" | "--")*
Node *ParsePostfix() {
  Node *node = ParsePrimary();
  for (;;) {
    NestingGuard guard;
    if (Consume(pLBracket)) {
      Node *index = ParseExpression();
      ExpectToken(pRBracket);
      // a[i] is built as *(a + i), so i[a] works too, since MakeBinary moves the pointer to the
      // left.
      node = MakeDeref(MakeBinary(pPlus, node, index));
    } else if (Consume(pLParen)) {
      node = ParseCall(node);
    } else if (Consume(pDot)) {
      node = MemberOf(node);
    } else if (Consume(pArrow)) {
      // a->m is built as (*a).m.
      node = MemberOf(MakeDeref(node));
    } else if (Consume(pInc)) {
      node = MakeStep(NodeKind::PostStep, node, 1);
    } else if (Consume(pDec)) {
      node = MakeStep(NodeKind::PostStep, node, -1);
    } else {
      return node;
    }
  }
}

// unary = ("!" | "~" | "++" | "--" | "-" | "*" | "&") unary | "sizeof" unary
//       | "sizeof" "(" type ")" | "(" type ")" unary | postfix
Node *ParseUnary() {
  NestingGuard guard;
  if (Consume(pNot)) {
    Node *node = NewNode(NodeKind::Not, IntType());
    // '!' takes any operand without a type check and always yields int.
    node->left = Decay(ParseCast());
    return node;
  }
  if (Consume(pTilde)) {
    Node *operand = Decay(ParseCast());
    if (!IsInteger(ValueType(operand))) CompileError(kErrType);
    Type *t = Widened(ValueType(operand));
    if (IsConst(operand)) {
      Node *folded = NewNode(NodeKind::Const, t);
      folded->value = ~operand->value;
      return folded;
    }
    Node *node = NewNode(NodeKind::BitNot, t);
    node->left = operand;
    return node;
  }
  if (Consume(pMinus)) {
    Node *operand = Decay(ParseCast());
    Type *t = ValueType(operand);
    if (IsConst(operand)) {
      Node *folded = NewNode(NodeKind::Const, Widened(t));
      // Constants negate without a node: floats by flipping the IEEE sign bit, integers by two's
      // complement, so 5 becomes 0xFFFFFFFB.
      folded->value = IsFloat(t) ? operand->value ^ 0x80000000u : 0u - operand->value;
      return folded;
    }
    if (!IsInteger(t) && !IsFloat(t)) CompileError(kErrType);
    Node *node = NewNode(NodeKind::Neg, Widened(t));
    node->left = operand;
    return node;
  }
  if (Consume(pInc)) return MakeStep(NodeKind::PreStep, ParseCast(), 1);
  if (Consume(pDec)) return MakeStep(NodeKind::PreStep, ParseCast(), -1);
  if (Consume(pStar)) return MakeDeref(ParseCast());
  if (Consume(pAmp)) return MakeAddress(ParseCast());
  if (IsKeyword(kwSizeof)) {
    NextToken();
    Type *t;
    // Only a parenthesis followed by a keyword or identifier is read as sizeof(type) or
    // sizeof(expression); sizeof (3) falls to ParseUnary, which reads the parenthesis as a
    // primary.
    if (IsPunct(pLParen) && (PeekToken().kind == TokenKind::Keyword || PeekToken().kind == TokenKind::Identifier)) {
      // sizeof (type) or sizeof (expression)
      NextToken();
      if (StartsTypeName()) {
        t = ParseTypeName();
      } else {
        // The undecayed node type is used, so sizeof on an array gives the whole array's size; the
        // operand's nodes are still built and folded.
        t = ParseExpression()->type;
      }
      ExpectToken(pRParen);
    } else {
      t = ParseUnary()->type;
    }
    if (IsAggregate(t) && !t->complete) CompileError(kErrDeclaration);
    return IntConstant(static_cast<int32_t>(t->size));
  }
  return ParsePostfix();
}

// cast = "(" type ")" cast | unary
Node *ParseCast() {
  NestingGuard guard;
  if (IsPunct(pLParen)) {
    const Token &next = PeekToken();
    // Keywords up to kwUnion start a type name, as do identifiers naming a typedef; a parenthesis
    // followed by anything else is left for ParseUnary.
    bool typeStart = next.kind == TokenKind::Keyword ? next.id <= kwUnion
                     : next.kind == TokenKind::Identifier
                         ? LookupToken(next)->kind == SymbolKind::Typedef
                         : false;
    if (typeStart) {
      NextToken();
      Type *to = ParseTypeName();
      ExpectToken(pRParen);
      return MakeCast(to, ParseCast());
    }
  }
  return ParseUnary();
}

struct Level {
  int ops[4];
};

// The binary levels from the tightest: each operator of a level is
// left-associative.
const Level kLevels[] = {
    {{pStar, pSlash, pPercent, -1}}, {{pPlus, pMinus, -1, -1}},  {{pShl, pShr, -1, -1}},
    {{pLess, pLessEq, pGreater, pGreaterEq}}, {{pEq, pNotEq, -1, -1}}, {{pAmp, -1, -1, -1}},
    {{pCaret, -1, -1, -1}},      {{pBar, -1, -1, -1}},         {{pAndAnd, -1, -1, -1}},
    {{pOrOr, -1, -1, -1}},
};
// Index 0 is the tightest level and kLevelCount - 1 is ||; slots set to -1 only fill out the
// four-entry rows.
constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];

// The level of each binary operator, -1 for other punctuators.
const auto kLevelOf = [] {
  // Punctuator ids index this table directly, and CurrentLevel cuts them to 8 bits before looking
  // one up.
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (int level = 0; level < kLevelCount; level++)
    for (int op : kLevels[level].ops)
      if (op >= 0) table[static_cast<size_t>(op)] = static_cast<int8_t>(level);
  return table;
}();

// The level of the current token as a binary operator, kLevelCount when
// it is none.
int CurrentLevel() {
  // A token that is not a binary operator gets kLevelCount, above every top, so ParseLevel's loop
  // stops on it.
  if (cc->token.kind != TokenKind::Punct) return kLevelCount;
  int level = kLevelOf[static_cast<uint8_t>(cc->token.id)];
  return level < 0 ? kLevelCount : level;
}

Node *Combine(int op, Node *left, Node *right) {
  // Comparisons, && and || go to their own builders; every other operator goes through
  // MakeBinary's arithmetic rules.
  switch (op) {
    case pLess:
    case pLessEq:
    case pGreater:
    case pGreaterEq:
    case pEq:
    case pNotEq:
      return MakeCompare(op, left, right);
    case pAndAnd:
      return MakeLogical(NodeKind::LogAnd, left, right);
    case pOrOr:
      return MakeLogical(NodeKind::LogOr, left, right);
    default:
      return MakeBinary(op, left, right);
  }
}

// The binary levels up to level, left to right. One loop stands for the
// calls of a descent by level, and counts the same nesting they would.
// Levels with no operator at the current token are passed at once: an
// operand ends with the operators tighter than its own level taken.
Node *ParseLevel(int top) {
  NestingLevels levels;
  levels.Enter(top + 2);
  Node *node = ParseCast();
  levels.Leave(1);
  // For a - b * c + d with top 1: after a, '-' sets level 1 and ParseLevel(0) takes b * c but
  // stops at '+'; '+' then joins (a - b * c) with d. Each right operand takes only tighter
  // operators, so equal levels associate left and level never falls.
  for (int level = 0; level <= top;) {
    int next = CurrentLevel();
    if (next > top) break;
    levels.Leave(next - level);
    level = next;
    int op = cc->token.id;
    NextToken();
    node = Combine(op, node, ParseLevel(level - 1));
  }
  return node;
}

// The type of a ?: : a's when b is int, or when a is not int and b is
// unsigned, otherwise b's.
Type *ConditionalType(Type *a, Type *b) {
  // int with unsigned gives unsigned either way round; char with unsigned gives char; two ints
  // give int.
  bool aInt = a->kind == TypeKind::Int, bInt = b->kind == TypeKind::Int;
  if (bInt || (!aInt && b->kind == TypeKind::Unsigned)) return a;
  return b;
}

}  // namespace

Node *NewNode(NodeKind kind, Type *type) {
  // The limit counts every live node, kept ones below floor included.
  if (g_trees.used >= kMaxNodes) CompileError(kErrHeap);
  size_t index = g_trees.used++;
  // A block is added only when the index reaches the current capacity, one block at a time.
  if (index == g_trees.blocks.size() * Trees::kBlock) g_trees.blocks.push_back(std::make_unique<Node[]>(Trees::kBlock));
  Node &node = g_trees.blocks[index / Trees::kBlock][index % Trees::kBlock];
  // Every field is set again because a reused node still holds the contents of an earlier
  // statement's tree; clearing args keeps its capacity.
  node.kind = kind;
  node.type = type;
  node.op = 0;
  node.left = node.right = node.third = nullptr;
  node.value = 0;
  node.symbol = nullptr;
  node.args.clear();
  node.listingName = nullptr;
  return &node;
}

Node *VarNode(Symbol *symbol, uint32_t offset, Type *type) {
  Node *node = NewNode(NodeKind::Var, type);
  node->symbol = symbol;
  // The offset goes in value, as OffsetPlace reads and writes it for variables.
  node->value = offset;
  return node;
}

Node *MakeAssign(Node *target, Node *value) { return Assignment(target, value); }

Node *IntConstant(int32_t value) {
  Node *node = NewNode(NodeKind::Const, IntType());
  node->value = static_cast<uint32_t>(value);
  return node;
}

bool IsPlace(const Node *node) { return node->kind == NodeKind::Var || node->kind == NodeKind::Deref; }

Type *ValueType(const Node *node) {
  // Places give their widened type and function names the type pointer to function; every other
  // node gives its own type.
  if (IsPlace(node)) return Widened(node->type);
  if (node->kind == NodeKind::Function) return PointerTo(node->type);
  return node->type;
}

// Only nodes above the kept floor are freed for reuse; pointers into them must not be used after
// this.
void ReleaseTrees() { g_trees.used = g_trees.floor; }

size_t KeepTrees() {
  // The previous floor is returned so the caller can restore it with ReleaseKeptTrees, which keeps
  // nested keeps unwinding in reverse order.
  size_t previous = g_trees.floor;
  g_trees.floor = g_trees.used;
  return previous;
}

void ReleaseKeptTrees(size_t previous) { g_trees.floor = previous; }

void ResetTrees() {
  g_trees.blocks.clear();
  g_trees.used = 0;
  g_trees.floor = 0;
}

// conditional = logor ("?" expr ":" conditional)?
Node *ParseConditional() {
  NestingGuard guard;
  Node *condition = ParseLevel(kLevelCount - 1);
  if (!Consume(pQuestion)) return condition;
  // The middle operand is a full expression, commas included, while the last is another
  // conditional, so a ? b : c ? d : e groups to the right.
  Node *a = Decay(ParseExpression());
  ExpectToken(pColon);
  Node *b = Decay(ParseConditional());
  condition = Decay(condition);
  // A constant condition returns the chosen branch; both branches were still parsed and their
  // nodes built.
  if (IsConst(condition)) return condition->value != 0 ? a : b;
  Node *node = NewNode(NodeKind::Conditional, ConditionalType(ValueType(a), ValueType(b)));
  node->left = condition;
  node->right = a;
  node->third = b;
  return node;
}

// assignment = conditional (("=" | "+=" | ...) assignment)?
Node *ParseAssignment() {
  NestingGuard guard;
  Node *target = ParseConditional();
  // The right side recurses, so a = b = c assigns c to b first; with no assignment operator the
  // conditional comes back as it was.
  if (cc->token.kind != TokenKind::Punct) return target;
  static const struct {
    int assign;
    int op;
  } kCompound[] = {{pAddAssign, pPlus},  {pSubAssign, pMinus}, {pMulAssign, pStar},  {pDivAssign, pSlash},
                   {pModAssign, pPercent}, {pAndAssign, pAmp},  {pOrAssign, pBar},    {pXorAssign, pCaret},
                   {pShlAssign, pShl},     {pShrAssign, pShr}};
  if (Consume(pAssign)) return Assignment(target, ParseAssignment());
  for (const auto &compound : kCompound) {
    if (Consume(compound.assign)) return MakeCompoundAssign(compound.op, target, ParseAssignment());
  }
  return target;
}

// expr = assignment ("," assignment)*
Node *ParseExpression() {
  Node *node = ParseAssignment();
  while (Consume(pComma)) {
    // The left side is kept only for its effects; the comma's type is its right side's value type.
    Node *comma = NewNode(NodeKind::Comma, nullptr);
    comma->left = node;
    comma->right = Decay(ParseAssignment());
    comma->type = ValueType(comma->right);
    node = comma;
  }
  return node;
}

bool IsConstant(const Node *node, int32_t *value, bool *isFloat) {
  // The outputs are written only for a constant; value holds the raw bits, so a float gives its
  // bit pattern.
  if (!IsConst(node)) return false;
  *value = static_cast<int32_t>(node->value);
  *isFloat = IsFloat(node->type);
  return true;
}

int32_t ConstantExpression() {
  // Parsing stops at the conditional level, so commas and assignments are not part of a constant
  // expression, and only a non-float Const node is accepted.
  Node *node = ParseConditional();
  int32_t value;
  bool isFloat;
  if (!IsConstant(node, &value, &isFloat) || isFloat) CompileError(kErrNoConstant);
  return value;
}
