// Code for expression trees and conditions.
//
// Every value is computed into the accumulator register A. A binary
// operator evaluates its right operand first, opens a register for the left
// one and closes it again, leaving left in A and right in B for `op rA, rB`.
// Conditions compile to jumps rather than values wherever they stand in an
// if, a loop or a logical operator.
#include "compiler/tree.h"
#include "vm/opcodes.h"

namespace {

// The three opcodes for one memory width: absolute for a global's address, frame for a
// displacement from r6, and pointer for an address already held in a register.
struct Access {
  int absolute, frame, pointer;
};

// Chosen by kind, not size, so that char and short loads sign-extend and their unsigned forms
// zero-extend into the 32-bit register; int, unsigned, float and pointers all take the plain
// 32-bit load.
Access LoadAccess(const Type *t) {
  switch (t->kind) {
    case TypeKind::Char: return {OP_LDBS_A, OP_LDBS_F, OP_LDBS_P};
    case TypeKind::UChar: return {OP_LDBU_A, OP_LDBU_F, OP_LDBU_P};
    case TypeKind::Short: return {OP_LDWS_A, OP_LDWS_F, OP_LDWS_P};
    case TypeKind::UShort: return {OP_LDWU_A, OP_LDWU_F, OP_LDWU_P};
    default: return {OP_LD_A, OP_LD_F, OP_LD_P};
  }
}

// Chosen by size alone, since storing 1 or 2 bytes drops the high bits the same way whatever the
// sign; every other size stores 32 bits.
Access StoreAccess(const Type *t) {
  switch (t->size) {
    case 1: return {OP_STB_A, OP_STB_F, OP_STB_P};
    case 2: return {OP_STW_A, OP_STW_F, OP_STW_P};
    default: return {OP_ST_A, OP_ST_F, OP_ST_P};
  }
}

// Static locals are declared with SymbolKind::Global too, so they are also addressed absolutely
// here, their data living in the image.
bool IsGlobalVar(const Node *n) { return n->kind == NodeKind::Var && n->symbol->kind == SymbolKind::Global; }

// A global's address (listed by its name), or a local's displacement from
// r6, in the given registers.
Operands VarOperands(const Node *n, int l, int h) {
  // The node's own value is an offset into the variable, so one symbol serves every element: a
  // local at -24 named with offset 4 gives displacement -20.
  return {.l = l, .h = h, .value = static_cast<uint32_t>(n->symbol->value) + n->value, .symbol = n->symbol};
}

// One register, named in both fields.
Operands Reg(int r) { return {.l = r, .h = r}; }

// Declared ahead because address, load and store code recurse into it for their subexpressions.
void Gen(Node *n);

void LoadConstant(uint32_t value) { Emit(OP_LOADI, {.l = RegA(), .h = RegA(), .value = value}); }

void LoadFunctionAddress(Symbol *function) {
  Emit(OP_LOADA, {.l = RegA(), .h = RegA(), .label = function->value, .symbol = function});
}

// Leaves an address in A. A dereference's address is just the value of its pointer operand, so
// that operand is computed as a value.
void GenAddress(Node *n) {
  if (n->kind == NodeKind::Function) {
    LoadFunctionAddress(n->symbol);
  } else if (n->kind == NodeKind::Deref) {
    Gen(n->left);
  } else {
    Emit(IsGlobalVar(n) ? OP_LOADA : OP_LEA, VarOperands(n, RegA(), RegA()));
  }
}

// Takes no extra register: a dereference's pointer is computed into A, and the load then replaces
// it with the value it points at.
void Load(Node *n) {
  Access access = LoadAccess(n->type);
  if (n->kind == NodeKind::Deref) {
    Gen(n->left);
    Emit(access.pointer, Reg(RegA()));
  } else {
    Emit(IsGlobalVar(n) ? access.absolute : access.frame, VarOperands(n, RegA(), RegA()));
  }
}

// Stores A into target; A keeps the value.
void Store(Node *target, const char *listingName) {
  Access access = StoreAccess(target->type);
  // The value is already in A; opening a register keeps it while the pointer is computed, and
  // closing leaves the pointer in A and the value in B.
  if (target->kind == NodeKind::Deref) {
    OpenRegister();
    Gen(target->left);
    CloseRegister();
    Emit(access.pointer, {.l = RegA(), .h = RegB()});
    // The pointer store leaves the pointer in A, so swapping puts the stored value back in A, as a
    // chained a = b = c needs.
    SwapAB();
    return;
  }
  Operands operands = VarOperands(target, RegA(), RegA());
  // InitializeLocal sets this to name or name[offset] so the listing shows which element is
  // written.
  operands.name = listingName;
  Emit(IsGlobalVar(target) ? access.absolute : access.frame, operands);
}


// The opcodes of one binary punctuator for int, unsigned and float operands; -1 marks operators
// with no float form.
struct BinaryOp {
  int punct;
  int integer, unsignedForm, real;
};

// Right shift is arithmetic (SAR) for signed operands and logical (SHR) for unsigned ones; every
// other operator uses one integer opcode for both signednesses.
const BinaryOp kBinaryOps[] = {
    {pPlus, OP_ADD, OP_ADD, OP_FADD}, {pMinus, OP_SUB, OP_SUB, OP_FSUB},   {pStar, OP_MUL, OP_MUL, OP_FMUL},
    {pSlash, OP_DIV, OP_DIV, OP_FDIV}, {pPercent, OP_MOD, OP_MOD, OP_FMOD}, {pShl, OP_SHL, OP_SHL, -1},
    {pShr, OP_SAR, OP_SHR, -1},        {pAmp, OP_AND, OP_AND, -1},          {pBar, OP_OR, OP_OR, -1},
    {pCaret, OP_XOR, OP_XOR, -1},
};

void EmitBinary(int opcode) { Emit(opcode, {.l = RegA(), .h = RegB()}); }

// For a - b: b goes into A, a register is opened, a is computed into the new A, and closing leaves
// a in A and b in B, so SUB A,B gives a - b in A. The opcode is picked by the result type: float
// first, then unsigned, then signed.
void GenBinary(Node *n) {
  Gen(n->right);
  OpenRegister();
  Gen(n->left);
  CloseRegister();
  for (const BinaryOp &op : kBinaryOps) {
    if (op.punct != n->op) continue;
    EmitBinary(IsFloat(n->type) ? op.real : IsUnsignedType(n->type) ? op.unsignedForm : op.integer);
    return;
  }
  // Reached only when the node's operator matches no row of the table.
  CompileError(kErrInternal);
}

void EmitUnary(int opcode) { Emit(opcode, Reg(RegA())); }

// The target's address goes into A, and one opcode reads memory, steps it and leaves in A the old
// value (post) or the new one (pre). The sign of the node's value gives the direction.
void GenStep(Node *n) {
  Node *target = n->left;
  GenAddress(target);
  bool pre = n->kind == NodeKind::PreStep;
  bool up = static_cast<int32_t>(n->value) > 0;
  if (target->type->size < 4) {
    // Indexed [pre][up]: row 0 holds the post forms, row 1 the pre forms; column 0 steps down,
    // column 1 up.
    static const int kByte[2][2] = {{OP_POSTDECB, OP_POSTINCB}, {OP_PREDECB, OP_PREINCB}};
    static const int kWord[2][2] = {{OP_POSTDECW, OP_POSTINCW}, {OP_PREDECW, OP_PREINCW}};
    Emit((target->type->size == 1 ? kByte : kWord)[pre][up], Reg(RegA()));
    return;
  }
  // A pointer steps by its pointee's size, so p++ on an int pointer adds 4; any other 4-byte value
  // steps by 1, and the amount is negated for a decrement.
  int32_t amount = IsPointer(target->type) ? static_cast<int32_t>(target->type->base->size) : 1;
  if (!up) amount = -amount;
  Emit(pre ? OP_PREOP : OP_POSTOP, {.l = RegA(), .h = RegA(), .value = static_cast<uint32_t>(amount)});
}

// Arguments are pushed last first, so the first ends nearest the top of the stack, where
// DefineFunction places parameter k at r6 + 8 + 4k. Integer constants are pushed as immediates
// without going through a register.
void GenCall(Node *n) {
  for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) {
    Node *arg = *it;
    int32_t value;
    bool isFloat;
    if (IsConstant(arg, &value, &isFloat) && !isFloat) {
      Emit(OP_PUSHI, {.value = static_cast<uint32_t>(value)});
      continue;
    }
    if (arg->kind == NodeKind::Function) {
      LoadFunctionAddress(arg->symbol);
    } else {
      Gen(arg);
    }
    Emit(OP_PUSH, {.l = 7, .h = RegA()});
  }
  // A computed callee may end in another slot than the last argument: the
  // register to give back after the call is the one it ends in.
  bool direct = n->left->kind == NodeKind::Function;
  // A computed callee is evaluated only after every argument is pushed, so no pushed value has to
  // survive it in a register.
  if (!direct) Gen(n->left);
  int before = RegA();
  // Either way A is made register 0 before the call; CALLR jumps through that register.
  MoveAInto(0);
  if (direct) {
    Emit(OP_CALL, {.label = n->left->symbol->value, .symbol = n->left->symbol});
  } else {
    Emit(OP_CALLR, Reg(0));
  }
  // The caller drops its own arguments, four bytes each, by adding back to register 7, the
  // register the pushes went through.
  if (!n->args.empty()) Emit(OP_ADDI, {.l = 7, .h = 7, .value = static_cast<uint32_t>(4 * n->args.size())});
  // Where paths join, every register must hold on each path what it holds
  // on the others: give the result back to A's own register.
  if (cc->mapLocked > 0) MoveAInto(before);
}

// A comparison or logical operator as a value: 0 or 1.
void Materialize(Node *n) {
  // Raising mapLocked makes any call inside give its result back to A's earlier register, so both
  // paths below reach done with A in the same register.
  cc->mapLocked++;
  int whenTrue = NewLabel(), done = NewLabel();
  // Jumps to whenTrue when the condition holds; falling through loads 0 and skips the 1. For a < b
  // this yields 1 exactly when a < b.
  GenerateCondition(n, true, whenTrue);
  LoadConstant(0);
  Emit(OP_JMP, {.label = done});
  PlaceLabel(whenTrue);
  LoadConstant(1);
  PlaceLabel(done);
  cc->mapLocked--;
}

// For a ? b : c, it jumps to otherwise when a is false. The register state after the condition is
// saved, and each arm is joined back to it, so A is the same register at done on both paths.
void GenConditional(Node *n) {
  cc->mapLocked++;
  int otherwise = NewLabel(), done = NewLabel();
  GenerateCondition(n->left, false, otherwise);
  RegisterState join = SaveRegisters();
  Gen(n->right);
  JoinRegisters(join);
  Emit(OP_JMP, {.label = done});
  PlaceLabel(otherwise);
  Gen(n->third);
  JoinRegisters(join);
  PlaceLabel(done);
  cc->mapLocked--;
}

// Every case leaves the node's value in A.
void Gen(Node *n) {
  NestingGuard guard;
  switch (n->kind) {
    case NodeKind::Const:
      LoadConstant(n->value);
      return;
    case NodeKind::String:
      Emit(OP_LOADA, {.l = RegA(), .h = RegA(), .value = n->value});
      return;
    case NodeKind::Function:
      LoadFunctionAddress(n->symbol);
      return;
    case NodeKind::Var:
    case NodeKind::Deref:
      // Arrays and functions are used by their address; a struct or union cannot be held in one
      // register, so using one as a value is a type error.
      if (IsArray(n->type) || IsFunction(n->type)) {
        GenAddress(n);
      } else if (IsAggregate(n->type)) {
        CompileError(kErrType);
      } else {
        Load(n);
      }
      return;
    case NodeKind::AddrOf:
      GenAddress(n->left);
      return;
    case NodeKind::Neg:
      Gen(n->left);
      EmitUnary(IsFloat(n->type) ? OP_FNEG : OP_NEG);
      return;
    case NodeKind::BitNot:
      Gen(n->left);
      EmitUnary(OP_NOT);
      return;
    case NodeKind::Not:
      Gen(n->left);
      EmitUnary(OP_SET);
      return;
    case NodeKind::Cast:
      Gen(n->left);
      // Only conversions between float and integer emit code; any other cast leaves the operand's
      // bits in A as they are.
      if (IsFloat(ValueType(n->left)) && !IsFloat(n->type)) EmitUnary(OP_FTOI);
      if (!IsFloat(ValueType(n->left)) && IsFloat(n->type)) EmitUnary(OP_ITOF);
      return;
    case NodeKind::Binary:
      GenBinary(n);
      return;
    case NodeKind::Compare:
    case NodeKind::LogAnd:
    case NodeKind::LogOr:
      Materialize(n);
      return;
    case NodeKind::Assign:
      Gen(n->right);
      Store(n->left, n->listingName);
      return;
    case NodeKind::PreStep:
    case NodeKind::PostStep:
      GenStep(n);
      return;
    case NodeKind::Conditional:
      GenConditional(n);
      return;
    case NodeKind::Comma:
      // The left value is computed for its effects, then overwritten in A by the right one.
      Gen(n->left);
      Gen(n->right);
      return;
    case NodeKind::Call:
      GenCall(n);
      return;
  }
}

// For one relational punctuator, the jump taken when the relation holds and the one taken when it
// fails, each in a signed and an unsigned form; the failing form is the negation, so > fails with
// <=.
struct RelationalJumps {
  int punct;
  int signedTrue, signedFalse, unsignedTrue, unsignedFalse;
};

const RelationalJumps kRelational[] = {
    {pGreater, OP_JG, OP_JLE, OP_JA, OP_JBE},   {pGreaterEq, OP_JGE, OP_JL, OP_JAE, OP_JB},
    {pLess, OP_JL, OP_JGE, OP_JB, OP_JAE},      {pLessEq, OP_JLE, OP_JG, OP_JBE, OP_JA},
    {pEq, OP_JE, OP_JNE, OP_JE, OP_JNE},        {pNotEq, OP_JNE, OP_JE, OP_JNE, OP_JE},
};

// Emits a jump to label that is taken when the comparison's truth equals sense. For ints, a < 5
// with sense false computes a into A, then emits CMPI A,5 and JGE label.
void GenCompare(Node *n, bool sense, int label) {
  Node *left = n->left, *right = n->right;
  // A cast to char or short compares as the int it widens to.
  Type *lt = Widened(ValueType(left)), *rt = Widened(ValueType(right));
  bool equality = n->op == pEq || n->op == pNotEq;
  // Equality never takes the float path, so == and != on floats compare the raw bits through SUB
  // or CMPI.
  bool real = !equality && (IsFloat(lt) || IsFloat(rt));
  // floats compare by fsub (equality compares their bit patterns instead)
  if (real) {
    // When only one side is float, the integer side is wrapped in a cast node so that both are
    // floats before FSUB.
    if (!IsFloat(lt)) {
      Node *cast = NewNode(NodeKind::Cast, BaseType(TypeKind::Float));
      cast->left = left;
      left = cast;
    }
    if (!IsFloat(rt)) {
      Node *cast = NewNode(NodeKind::Cast, BaseType(TypeKind::Float));
      cast->left = right;
      right = cast;
    }
  }
  int32_t constant;
  bool constantIsFloat;
  // A constant right side is compared as an immediate, which spares a second register.
  if (!real && IsConstant(right, &constant, &constantIsFloat)) {
    Gen(left);
    Emit(OP_CMPI, {.l = RegA(), .h = RegA(), .value = static_cast<uint32_t>(constant)});
  } else {
    Gen(right);
    OpenRegister();
    Gen(left);
    CloseRegister();
    EmitBinary(real ? OP_FSUB : OP_SUB);
  }
  // Signed jumps are used only for floats or when both widened types are Int. Unsigned, pointer or
  // any other kinds use the unsigned jumps, so int against unsigned compares unsigned.
  bool signedCompare = real || (lt->kind == TypeKind::Int && rt->kind == TypeKind::Int);
  for (const RelationalJumps &jumps : kRelational) {
    if (jumps.punct != n->op) continue;
    int opcode = signedCompare ? (sense ? jumps.signedTrue : jumps.signedFalse)
                               : (sense ? jumps.unsignedTrue : jumps.unsignedFalse);
    Emit(opcode, {.label = label});
    return;
  }
  // Reached only when the operator has no row in kRelational.
  CompileError(kErrInternal);
}

// A variable read straight from memory is tested there.
bool GenZeroTest(Node *n, bool sense, int label) {
  // The tables are indexed by the variable's size of 1, 2 or 4 bytes. Returning false leaves the
  // caller to compute the value itself.
  if (n->kind != NodeKind::Var || !IsScalar(n->type)) return false;
  static const int kAbsolute[] = {0, OP_ZEROB_A, OP_ZEROW_A, 0, OP_ZERO_A};
  static const int kFrame[] = {0, OP_ZEROB_F, OP_ZEROW_F, 0, OP_ZERO_F};
  Emit((IsGlobalVar(n) ? kAbsolute : kFrame)[n->type->size], VarOperands(n, 0, 0));
  Emit(sense ? OP_JNE : OP_JE, {.label = label});
  return true;
}

}  // namespace

void GenerateValue(Node *node) { Gen(node); }

void GenerateCondition(Node *n, bool sense, int label) {
  NestingGuard guard;
  switch (n->kind) {
    case NodeKind::Const:
      // A constant condition becomes either an unconditional jump or no code at all.
      if ((n->value != 0) == sense) Emit(OP_JMP, {.label = label});
      return;
    case NodeKind::Not:
      GenerateCondition(n->left, !sense, label);
      return;
    case NodeKind::Compare:
      GenCompare(n, sense, label);
      return;
    case NodeKind::LogAnd:
    case NodeKind::LogOr: {
      // a && b jumps when both hold; a || b when either does
      bool both = n->kind == NodeKind::LogAnd;
      // When both parts must agree with sense (a && b when true, a || b when false), the left part
      // jumps past the right one to skip if it settles the other way. For a && b with sense true:
      // if a is false, jump to skip; if b is true, jump to label. Otherwise either part alone
      // decides, and both jump straight to label.
      if (sense == both) {
        int skip = NewLabel();
        GenerateCondition(n->left, !both, skip);
        GenerateCondition(n->right, both, label);
        PlaceLabel(skip);
      } else {
        GenerateCondition(n->left, sense, label);
        GenerateCondition(n->right, sense, label);
      }
      return;
    }
    default:
      // Anything else is a value tested against zero, nonzero counting as true.
      if (GenZeroTest(n, sense, label)) return;
      Gen(n);
      EmitTestZero(RegA());
      Emit(sense ? OP_JNE : OP_JE, {.label = label});
  }
}
