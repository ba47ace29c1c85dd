// Expression trees: built by the parser with constants folded on the way,
// emitted by the code generator, released after each statement.
#pragma once

#include "compiler/state.h"

enum class NodeKind : uint8_t {
  Const,        // value holds the 32-bit pattern (a float's bits for float)
  Var,          // a global, static, local or parameter object; value is a byte offset into it
  Deref,        // the object left points to
  String,       // a literal placed in the data area; value is its address
  Function,     // a function's address
  AddrOf,       // the address of the object left
  Neg,
  BitNot,
  Not,
  Cast,         // left converted to type
  Binary,       // op is the punctuator
  Compare,      // op is <, <=, >, >=, == or !=
  LogAnd,
  LogOr,
  Assign,       // left = right
  PreStep,      // ++ or -- before (value is +1 or -1)
  PostStep,
  Conditional,  // left ? right : third
  Comma,
  Call,         // left is the callee
};

struct Node {
  NodeKind kind;
  Type *type;  // an object's own type for Var and Deref; a value's otherwise
  int op = 0;
  Node *left = nullptr;
  Node *right = nullptr;
  Node *third = nullptr;
  uint32_t value = 0;
  Symbol *symbol = nullptr;
  std::vector<Node *> args;
  const char *listingName = nullptr;  // local initialisers name their target in the listing
};

Node *NewNode(NodeKind kind, Type *type);
Node *VarNode(Symbol *symbol, uint32_t offset, Type *type);
Node *MakeAssign(Node *target, Node *value);
Node *IntConstant(int32_t value);
bool IsPlace(const Node *node);  // Var or Deref
// The value a node gives when used: an array's first element's address, a
// function's address; a place is loaded (and widened) by the generator.
Type *ValueType(const Node *node);
