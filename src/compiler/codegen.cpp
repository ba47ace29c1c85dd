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

struct Access {
  int absolute, frame, pointer;
  const char *mnemonic;
};

Access LoadAccess(const Type *t) {
  switch (t->kind) {
    case TypeKind::Char: return {OP_LDBS_A, OP_LDBS_F, OP_LDBS_P, "movsbl"};
    case TypeKind::UChar: return {OP_LDBU_A, OP_LDBU_F, OP_LDBU_P, "movbl"};
    case TypeKind::Short: return {OP_LDWS_A, OP_LDWS_F, OP_LDWS_P, "movswl"};
    case TypeKind::UShort: return {OP_LDWU_A, OP_LDWU_F, OP_LDWU_P, "movwl"};
    default: return {OP_LD_A, OP_LD_F, OP_LD_P, "movl"};
  }
}

Access StoreAccess(const Type *t) {
  switch (t->size) {
    case 1: return {OP_STB_A, OP_STB_F, OP_STB_P, "movb"};
    case 2: return {OP_STW_A, OP_STW_F, OP_STW_P, "movw"};
    default: return {OP_ST_A, OP_ST_F, OP_ST_P, "movl"};
  }
}

bool IsGlobalVar(const Node *n) { return n->kind == NodeKind::Var && n->symbol->kind == SymbolKind::Global; }

// A global's address, or a local's displacement from r6.
uint32_t VarOperand(const Node *n) { return static_cast<uint32_t>(n->symbol->value) + n->value; }

// How the listing names a global object.
std::string VarName(const Node *n) {
  std::string name(n->symbol->name);
  if (n->value != 0) name += "+" + std::to_string(n->value);
  return name;
}

void Gen(Node *n);

void LoadConstant(uint32_t value) {
  EmitRegImm(OP_LOADI, RegA(), RegA(), value);
  Listing("\tmovl\tr%d, $%d\n", RegA(), static_cast<int32_t>(value));
}

void LoadFunctionAddress(Symbol *function) {
  EmitLabelOperand(OP_LOADA, RegA(), RegA(), function->value);
  Listing("\tmovl\tr%d, $%.*s\n", RegA(), static_cast<int>(function->name.size()), function->name.data());
}

void GenAddress(Node *n) {
  if (n->kind == NodeKind::Function) {
    LoadFunctionAddress(n->symbol);
  } else if (n->kind == NodeKind::Deref) {
    Gen(n->left);
  } else if (IsGlobalVar(n)) {
    EmitRegImm(OP_LOADA, RegA(), RegA(), VarOperand(n));
    Listing("\tmovl\tr%d, $%s\n", RegA(), VarName(n).c_str());
  } else {
    EmitRegImm(OP_LEA, RegA(), RegA(), VarOperand(n));
    Listing("\tlea\t\tr%d, %d(r%d)\n", RegA(), static_cast<int32_t>(VarOperand(n)), 6);
  }
}

void Load(Node *n) {
  Access access = LoadAccess(n->type);
  if (n->kind == NodeKind::Deref) {
    Gen(n->left);
    EmitReg(access.pointer, RegA(), RegA());
    Listing("\t%s\tr%d, (r%d)\n", access.mnemonic, RegA(), RegA());
  } else if (IsGlobalVar(n)) {
    EmitRegImm(access.absolute, RegA(), RegA(), VarOperand(n));
    Listing("\t%s\tr%d, %s\n", access.mnemonic, RegA(), VarName(n).c_str());
  } else {
    EmitRegImm(access.frame, RegA(), RegA(), VarOperand(n));
    Listing("\t%s\tr%d, %d(r%d)\n", access.mnemonic, RegA(), static_cast<int32_t>(VarOperand(n)), 6);
  }
}

// Stores A into target; A keeps the value.
void Store(Node *target, const char *listingName) {
  Access access = StoreAccess(target->type);
  if (target->kind == NodeKind::Deref) {
    OpenRegister();
    Gen(target->left);
    CloseRegister();
    EmitReg(access.pointer, RegA(), RegB());
    Listing("\t%s\t(r%d), r%d\n", access.mnemonic, RegA(), RegB());
    SwapAB();
    return;
  }
  bool global = IsGlobalVar(target);
  EmitRegImm(global ? access.absolute : access.frame, RegA(), RegA(), VarOperand(target));
  if (listingName != nullptr || global) {
    Listing("\t%s\t%s, r%d\n", access.mnemonic, listingName ? listingName : VarName(target).c_str(), RegA());
  } else {
    Listing("\t%s\t%d(r%d), r%d\n", access.mnemonic, static_cast<int32_t>(VarOperand(target)), 6, RegA());
  }
}

void EmitJumpListed(int opcode, int label) {
  EmitJump(opcode, label);
  Listing("\t%s\t\t_%d\n", kOpcodeInfo[opcode].mnemonic, label);
}

struct BinaryOp {
  int punct;
  int integer, unsignedForm, real;
};

const BinaryOp kBinaryOps[] = {
    {pPlus, OP_ADD, OP_ADD, OP_FADD}, {pMinus, OP_SUB, OP_SUB, OP_FSUB},   {pStar, OP_MUL, OP_MUL, OP_FMUL},
    {pSlash, OP_DIV, OP_DIV, OP_FDIV}, {pPercent, OP_MOD, OP_MOD, OP_FMOD}, {pShl, OP_SHL, OP_SHL, -1},
    {pShr, OP_SAR, OP_SHR, -1},        {pAmp, OP_AND, OP_AND, -1},          {pBar, OP_OR, OP_OR, -1},
    {pCaret, OP_XOR, OP_XOR, -1},
};

void EmitBinary(int opcode) {
  EmitReg(opcode, RegA(), RegB());
  Listing("\t%s\t\tr%d, r%d\n", kOpcodeInfo[opcode].mnemonic, RegA(), RegB());
}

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
  CompileError(kErrInternal);
}

void EmitUnary(int opcode) {
  EmitReg(opcode, RegA(), RegA());
  Listing("\t%s\t\tr%d\n", kOpcodeInfo[opcode].mnemonic, RegA());
}

void GenStep(Node *n) {
  Node *target = n->left;
  GenAddress(target);
  bool pre = n->kind == NodeKind::PreStep;
  bool up = static_cast<int32_t>(n->value) > 0;
  if (target->type->size < 4) {
    static const int kByte[2][2] = {{OP_POSTDECB, OP_POSTINCB}, {OP_PREDECB, OP_PREINCB}};
    static const int kWord[2][2] = {{OP_POSTDECW, OP_POSTINCW}, {OP_PREDECW, OP_PREINCW}};
    int opcode = (target->type->size == 1 ? kByte : kWord)[pre][up];
    EmitReg(opcode, RegA(), RegA());
    Listing("\t%s\t(r%d)\n", kOpcodeInfo[opcode].mnemonic, RegA());
    return;
  }
  int32_t amount = IsPointer(target->type) ? static_cast<int32_t>(target->type->base->size) : 1;
  if (!up) amount = -amount;
  EmitRegImm(pre ? OP_PREOP : OP_POSTOP, RegA(), RegA(), static_cast<uint32_t>(amount));
  Listing("\t%s\tr%d, %d\n", pre ? "preop" : "postop", RegA(), amount);
}

void GenCall(Node *n) {
  for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) {
    Node *arg = *it;
    int32_t value;
    bool isFloat;
    if (IsConstant(arg, &value, &isFloat) && !isFloat) {
      EmitImm(OP_PUSHI, static_cast<uint32_t>(value));
      Listing("\tpush\t$%d\n", value);
      continue;
    }
    if (arg->kind == NodeKind::Function) {
      LoadFunctionAddress(arg->symbol);
    } else {
      Gen(arg);
    }
    EmitReg(OP_PUSH, 7, RegA());
    Listing("\tpush\tr%d\n", RegA());
  }
  // A computed callee may end in another slot than the last argument: the
  // register to give back after the call is the one it ends in.
  bool direct = n->left->kind == NodeKind::Function;
  if (!direct) Gen(n->left);
  int before = RegA();
  MoveAInto(0);
  if (direct) {
    Symbol *function = n->left->symbol;
    EmitCallLabel(function->value);
    Listing("\tcall\t%.*s\n", static_cast<int>(function->name.size()), function->name.data());
  } else {
    EmitReg(OP_CALLR, 0, 0);
    Listing("\tcall\tr%d\n", 0);
  }
  if (!n->args.empty()) {
    uint32_t bytes = static_cast<uint32_t>(4 * n->args.size());
    EmitRegImm(OP_ADDI, 7, 7, bytes);
    Listing("\tadd\t\tr%d, $%d\n", 7, bytes);
  }
  // Where paths join, every register must hold on each path what it holds
  // on the others: give the result back to A's own register.
  if (cc->mapLocked > 0) MoveAInto(before);
}

// A comparison or logical operator as a value: 0 or 1.
void Materialize(Node *n) {
  cc->mapLocked++;
  int whenTrue = NewLabel(), done = NewLabel();
  GenerateCondition(n, true, whenTrue);
  LoadConstant(0);
  EmitJumpListed(OP_JMP, done);
  PlaceLabel(whenTrue);
  LoadConstant(1);
  PlaceLabel(done);
  cc->mapLocked--;
}

void GenConditional(Node *n) {
  cc->mapLocked++;
  int otherwise = NewLabel(), done = NewLabel();
  GenerateCondition(n->left, false, otherwise);
  RegisterState join = SaveRegisters();
  Gen(n->right);
  JoinRegisters(join);
  EmitJumpListed(OP_JMP, done);
  PlaceLabel(otherwise);
  Gen(n->third);
  JoinRegisters(join);
  PlaceLabel(done);
  cc->mapLocked--;
}

void Gen(Node *n) {
  NestingGuard guard;
  switch (n->kind) {
    case NodeKind::Const:
      LoadConstant(n->value);
      return;
    case NodeKind::String:
      EmitRegImm(OP_LOADA, RegA(), RegA(), n->value);
      Listing("\tmovl\tr%d, $_s%d\n", RegA(), StringNumber(n->value));
      return;
    case NodeKind::Function:
      LoadFunctionAddress(n->symbol);
      return;
    case NodeKind::Var:
    case NodeKind::Deref:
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
      Gen(n->left);
      Gen(n->right);
      return;
    case NodeKind::Call:
      GenCall(n);
      return;
  }
}

struct RelationalJumps {
  int punct;
  int signedTrue, signedFalse, unsignedTrue, unsignedFalse;
};

const RelationalJumps kRelational[] = {
    {pGreater, OP_JG, OP_JLE, OP_JA, OP_JBE},   {pGreaterEq, OP_JGE, OP_JL, OP_JAE, OP_JB},
    {pLess, OP_JL, OP_JGE, OP_JB, OP_JAE},      {pLessEq, OP_JLE, OP_JG, OP_JBE, OP_JA},
    {pEq, OP_JE, OP_JNE, OP_JE, OP_JNE},        {pNotEq, OP_JNE, OP_JE, OP_JNE, OP_JE},
};

void GenCompare(Node *n, bool sense, int label) {
  Node *left = n->left, *right = n->right;
  // A cast to char or short compares as the int it widens to.
  Type *lt = Widened(ValueType(left)), *rt = Widened(ValueType(right));
  bool equality = n->op == pEq || n->op == pNotEq;
  bool real = !equality && (IsFloat(lt) || IsFloat(rt));
  // floats compare by fsub (equality compares their bit patterns instead)
  if (real) {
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
  if (!real && IsConstant(right, &constant, &constantIsFloat)) {
    Gen(left);
    EmitRegImm(OP_CMPI, RegA(), RegA(), static_cast<uint32_t>(constant));
    Listing("\tcmp\t\tr%d, $%d\n", RegA(), constant);
  } else {
    Gen(right);
    OpenRegister();
    Gen(left);
    CloseRegister();
    EmitBinary(real ? OP_FSUB : OP_SUB);
  }
  bool signedCompare = real || (lt->kind == TypeKind::Int && rt->kind == TypeKind::Int);
  for (const RelationalJumps &jumps : kRelational) {
    if (jumps.punct != n->op) continue;
    int opcode = signedCompare ? (sense ? jumps.signedTrue : jumps.signedFalse)
                               : (sense ? jumps.unsignedTrue : jumps.unsignedFalse);
    EmitJumpListed(opcode, label);
    return;
  }
  CompileError(kErrInternal);
}

// A variable read straight from memory is tested there.
bool GenZeroTest(Node *n, bool sense, int label) {
  if (n->kind != NodeKind::Var || !IsScalar(n->type)) return false;
  static const int kAbsolute[] = {0, OP_ZEROB_A, OP_ZEROW_A, 0, OP_ZERO_A};
  static const int kFrame[] = {0, OP_ZEROB_F, OP_ZEROW_F, 0, OP_ZERO_F};
  bool global = IsGlobalVar(n);
  int opcode = (global ? kAbsolute : kFrame)[n->type->size];
  EmitImm(opcode, VarOperand(n));
  if (global) {
    Listing("\t%s\t%s\n", kOpcodeInfo[opcode].mnemonic, VarName(n).c_str());
  } else {
    Listing("\t%s\t%d(r%d)\n", kOpcodeInfo[opcode].mnemonic, static_cast<int32_t>(VarOperand(n)), 6);
  }
  EmitJumpListed(sense ? OP_JNE : OP_JE, label);
  return true;
}

}  // namespace

void GenerateValue(Node *node) { Gen(node); }

void GenerateCondition(Node *n, bool sense, int label) {
  NestingGuard guard;
  switch (n->kind) {
    case NodeKind::Const:
      if ((n->value != 0) == sense) EmitJumpListed(OP_JMP, label);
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
      if (GenZeroTest(n, sense, label)) return;
      Gen(n);
      EmitRegImm(OP_CMPI, RegA(), RegA(), 0);
      Listing("\tcmpl\tr%d, $0\n", RegA());
      EmitJumpListed(sense ? OP_JNE : OP_JE, label);
  }
}
