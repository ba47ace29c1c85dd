// Author warnings: what compiles but rarely means what its author meant.
//
// The language passes arguments as raw words and divides unsigned values as
// signed ones, so a call with the wrong number of arguments, an integer
// where a float is expected (sqrt(16)) or an unsigned division compiles
// silently. Only tools ask for these warnings; the runtime never does, and
// then nothing here records anything. Calls are checked when the
// compilation ends, since a definition may follow its first call.
#include <algorithm>

#include "compiler/tree.h"

namespace {

struct Signature {
  std::vector<bool> floats;  // per parameter: is it a float
  bool variadic = false;
};

struct Call {
  size_t order;  // warnings come out in the order they were met
  std::string position;
  Symbol *function;
  std::vector<int> argClasses;  // kFloat, kInteger or kZero per argument
};

enum { kInteger, kFloat, kZero };

struct Warnings {
  bool enabled = false;
  std::unordered_map<const Symbol *, Signature> signatures;
  std::vector<Call> calls;
  std::vector<std::pair<size_t, std::string>> found;
  size_t order = 0;
};
Warnings g_warnings;

std::string Position() {
  const SourceFile &file = cc->files.back();
  return file.path + "(" + std::to_string(file.line) + ") : warning: ";
}

int ArgumentClass(const Node *arg) {
  if (arg->kind == NodeKind::Const && !IsFloat(arg->type) && arg->value == 0) return kZero;  // 0 is also 0.0
  return IsFloat(ValueType(arg)) ? kFloat : kInteger;
}

std::string Plural(size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); }

void CheckCall(const Call &call, const Signature &signature) {
  std::string name(call.function->name);
  size_t given = call.argClasses.size(), expected = signature.floats.size();
  if (given < expected || (given > expected && !signature.variadic)) {
    std::string wanted = (signature.variadic ? "at least " : "") + Plural(expected);
    g_warnings.found.emplace_back(call.order, call.position + name + " takes " + wanted + ", " +
                                                  std::to_string(given) + " given\n");
  }
  for (size_t k = 0; k < std::min(given, expected); k++) {
    int argClass = call.argClasses[k];
    if (argClass == kZero || (argClass == kFloat) == signature.floats[k]) continue;
    const char *text = signature.floats[k] ? " is a float; the integer passed arrives as its bit pattern\n"
                                           : " is an integer; the float passed arrives as its bit pattern\n";
    g_warnings.found.emplace_back(call.order,
                                  call.position + "argument " + std::to_string(k + 1) + " of " + name + text);
  }
}

// A load of an unsigned char or short widens to unsigned but stays small,
// so dividing it signed gives what C would.
bool WideUnsigned(const Node *n) {
  if (IsPlace(n) && n->type->size < 4) return false;
  return IsUnsignedType(ValueType(n));
}

}  // namespace

void SetAuthorWarnings(bool on) { g_warnings.enabled = on; }

void BeginWarnings() {
  bool enabled = g_warnings.enabled;
  g_warnings = Warnings{};
  g_warnings.enabled = enabled;
}

void NoteSignature(const Symbol *function, const std::vector<Type *> &params, bool variadic) {
  if (!g_warnings.enabled) return;
  Signature &signature = g_warnings.signatures[function];
  signature.floats.clear();
  for (Type *param : params) signature.floats.push_back(IsFloat(param));
  signature.variadic = variadic;
}

void NoteCall(const Node *call) {
  if (!g_warnings.enabled || call->left->kind != NodeKind::Function) return;
  Call noted{g_warnings.order++, Position(), call->left->symbol, {}};
  for (const Node *arg : call->args) noted.argClasses.push_back(ArgumentClass(arg));
  g_warnings.calls.push_back(std::move(noted));
}

void NoteDivision(int op, const Node *left, const Node *right) {
  if (!g_warnings.enabled || (!WideUnsigned(left) && !WideUnsigned(right))) return;
  g_warnings.found.emplace_back(g_warnings.order++, Position() + "unsigned " + (op == pSlash ? "/" : "%") +
                                                         " divides as signed\n");
}

std::string EndWarnings() {
  for (const Call &call : g_warnings.calls) {
    auto it = g_warnings.signatures.find(call.function);
    if (it != g_warnings.signatures.end()) CheckCall(call, it->second);
  }
  std::stable_sort(g_warnings.found.begin(), g_warnings.found.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::string text;
  for (const auto &[order, warning] : g_warnings.found) text += warning;
  bool enabled = g_warnings.enabled;
  g_warnings = Warnings{};
  g_warnings.enabled = enabled;
  return text;
}
