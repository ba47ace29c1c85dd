// Statements: each starts with every register free and leaves no tree
// behind; control flow is labels and jumps.
//
//   stmt = expr? ";" | "{" (stmt | declaration)* "}"
//        | "if" "(" expr ")" stmt ("else" stmt)?
//        | "while" "(" expr ")" stmt | "do" stmt "while" "(" expr ")" ";"
//        | "for" "(" expr? ";" expr? ";" expr? ")" stmt
//        | "switch" "(" expr ")" stmt | "case" const ":" | "default" ":"
//        | "break" ";" | "continue" ";" | "goto" ident ";" | ident ":"
//        | "return" expr? ";"
#include "compiler/tree.h"
#include "vm/opcodes.h"

namespace {

void Jump(int opcode, int label) { Emit(opcode, {.label = label}); }

// An expression whose value is dropped, or a condition, compiled on its own.
void ExpressionStatement(Node *node) {
  ResetRegisters();
  GenerateValue(node);
  ReleaseTrees();
}

void Condition(bool sense, int label) {
  ResetRegisters();
  GenerateCondition(ParseExpression(), sense, label);
  ReleaseTrees();
}

// "(" expr ")" as a condition that jumps to label when its truth is sense.
void ParenCondition(bool sense, int label) {
  ExpectToken(pLParen);
  Condition(sense, label);
  ExpectToken(pRParen);
}

void Break(int Loop::*target) {
  for (auto it = cc->loops.rbegin(); it != cc->loops.rend(); ++it) {
    if ((*it).*target == 0) continue;  // continue skips a switch
    NextToken();
    Jump(OP_JMP, (*it).*target);
    ExpectToken(pSemicolon);
    return;
  }
  CompileError(kErrSyntax);
}

void If() {
  NextToken();
  int otherwise = NewLabel();
  ParenCondition(false, otherwise);
  ParseStatement();
  if (IsKeyword(kwElse)) {
    NextToken();
    int done = NewLabel();
    if (cc->reachable) Jump(OP_JMP, done);
    PlaceLabel(otherwise);
    ParseStatement();
    PlaceLabel(done);
  } else {
    PlaceLabel(otherwise);
  }
}

void While() {
  NextToken();
  int top = NewLabel(), done = NewLabel();
  PlaceLabel(top);
  ExpectToken(pLParen);
  ResetRegisters();
  Node *condition = ParseExpression();
  ExpectToken(pRParen);
  if (Consume(pSemicolon)) {
    // while (cond); tests and jumps to itself
    GenerateCondition(condition, true, top);
    ReleaseTrees();
    PlaceLabel(done);
    return;
  }
  GenerateCondition(condition, false, done);
  ReleaseTrees();
  cc->loops.push_back({done, top});
  ParseStatement();
  cc->loops.pop_back();
  if (cc->reachable) Jump(OP_JMP, top);
  PlaceLabel(done);
}

void Do() {
  NextToken();
  int top = NewLabel(), next = NewLabel(), done = NewLabel();
  PlaceLabel(top);
  cc->loops.push_back({done, next});
  ParseStatement();
  cc->loops.pop_back();
  PlaceLabel(next);
  ExpectWhile();
  ParenCondition(true, top);
  ExpectToken(pSemicolon);
  PlaceLabel(done);
}

void For() {
  NextToken();
  ExpectToken(pLParen);
  if (!IsPunct(pSemicolon)) ExpressionStatement(ParseExpression());
  ExpectToken(pSemicolon);
  int top = NewLabel(), done = NewLabel();
  PlaceLabel(top);
  if (!IsPunct(pSemicolon)) Condition(false, done);
  ExpectToken(pSemicolon);
  // The increment is compiled after the body; its tree waits until then, and
  // its code is recorded at its own line.
  SourcePlace nextPlace = CurrentPlace();
  Node *next = nullptr;
  if (!IsPunct(pRParen)) next = ParseExpression();
  ExpectToken(pRParen);
  int continueLabel = next != nullptr ? NewLabel() : top;
  cc->loops.push_back({done, continueLabel});
  size_t kept = KeepTrees();
  ParseStatement();
  ReleaseKeptTrees(kept);
  cc->loops.pop_back();
  if (next != nullptr) {
    PlaceLabel(continueLabel);
    PlacePin pin(nextPlace);
    ExpressionStatement(next);
  }
  Jump(OP_JMP, top);
  PlaceLabel(done);
}

void Switch() {
  NextToken();
  ExpectToken(pLParen);
  ResetRegisters();
  GenerateValue(ParseExpression());
  ReleaseTrees();
  ExpectToken(pRParen);
  int done = NewLabel();
  cc->switches.push_back({RegA(), 0, 0, done});
  cc->loops.push_back({done, 0});
  cc->reachable = false;  // the head falls into the first case's tests
  ParseStatement();
  cc->loops.pop_back();
  SwitchState state = cc->switches.back();
  cc->switches.pop_back();
  if (state.defaultLabel != 0) {
    if (cc->reachable) Jump(OP_JMP, done);
    if (state.failure != 0) {
      PlaceLabel(state.failure);
      Jump(OP_JMP, state.defaultLabel);
    }
  } else if (state.failure != 0) {
    PlaceLabel(state.failure);
  }
  PlaceLabel(done);
}

// case k1: case k2: ... kn: tests the switch value against every k, in a
// chain of failure jumps that runs before any statement of the body.
void Case() {
  if (cc->switches.empty()) CompileError(kErrSyntax);
  SwitchState &state = cc->switches.back();
  std::vector<int32_t> values;
  while (IsKeyword(kwCase)) {
    NextToken();
    values.push_back(ConstantExpression());
    ReleaseTrees();
    ExpectToken(pColon);
  }
  int body = NewLabel();
  if (cc->reachable) Jump(OP_JMP, body);
  if (state.failure != 0) PlaceLabel(state.failure);
  state.failure = NewLabel();
  for (size_t i = 0; i < values.size(); i++) {
    Emit(OP_CMPI, {.l = state.valueRegister, .h = state.valueRegister, .value = static_cast<uint32_t>(values[i])});
    Jump(i + 1 < values.size() ? OP_JE : OP_JNE, i + 1 < values.size() ? body : state.failure);
  }
  PlaceLabel(body);
}

void Default() {
  NextToken();
  ExpectToken(pColon);
  if (cc->switches.empty()) CompileError(kErrSyntax);
  SwitchState &state = cc->switches.back();
  if (state.defaultLabel != 0) CompileError(kErrSyntax);
  if (state.failure == 0) {
    state.failure = NewLabel();
    Jump(OP_JMP, state.failure);
  }
  state.defaultLabel = NewLabel();
  PlaceLabel(state.defaultLabel);
}

// The label symbol of a goto or a label statement.
Symbol *LabelSymbol(Symbol *symbol) {
  if (symbol->kind == SymbolKind::New) {
    symbol->kind = SymbolKind::LabelPending;
    symbol->value = NewLabel();
    cc->gotoLabels.push_back(symbol);
  }
  return symbol;
}

void Goto() {
  NextToken();
  std::string_view name = ExpectIdentifier();
  if (name.empty()) return;
  Symbol *label = LabelSymbol(GlobalSymbol(name));
  if (label->kind != SymbolKind::LabelPending && label->kind != SymbolKind::LabelPlaced) CompileError(kErrSyntax);
  Jump(OP_JMP, label->value);
  ExpectToken(pSemicolon);
}

void LabelStatement() {
  Symbol *label = LabelSymbol(GlobalSymbol(cc->token.text));
  if (label->kind != SymbolKind::LabelPending) CompileError(kErrType);  // placed twice, or not a label
  label->kind = SymbolKind::LabelPlaced;
  NextToken();  // the name
  NextToken();  // ':'
  PlaceLabel(label->value);
}

void Return() {
  NextToken();
  if (!IsPunct(pSemicolon)) {
    ResetRegisters();
    GenerateValue(ParseExpression());
    ReleaseTrees();
    MoveAInto(0);
  }
  ExpectToken(pSemicolon);
  cc->returnPending = true;
  cc->reachable = false;
}

}  // namespace

void ParseBlockBody() {
  while (!IsPunct(pRBrace)) {
    if (cc->token.kind == TokenKind::End) CompileError(kErrEof);
    ParseStatement();
  }
  NextToken();
}

void ParseStatement() {
  NestingGuard guard;
  const Token &token = cc->token;
  if (token.kind == TokenKind::Keyword) {
    switch (token.id) {
      case kwIf: return If();
      case kwWhile: return While();
      case kwDo: return Do();
      case kwFor: return For();
      case kwSwitch: return Switch();
      case kwCase: return Case();
      case kwDefault: return Default();
      case kwBreak: return Break(&Loop::breakLabel);
      case kwContinue: return Break(&Loop::continueLabel);
      case kwGoto: return Goto();
      case kwReturn: return Return();
      default: break;
    }
  }
  if (StartsDeclaration()) return ParseLocalDeclaration();
  if (Consume(pSemicolon)) return;
  if (Consume(pLBrace)) return ParseBlockBody();
  if (token.kind == TokenKind::Identifier && PeekToken().kind == TokenKind::Punct && PeekToken().id == pColon &&
      FindLocal(token.text) == nullptr)
    return LabelStatement();
  ExpressionStatement(ParseExpression());
  ExpectToken(pSemicolon);
}
