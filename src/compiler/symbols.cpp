// Symbols, types, the name pool and the table of exported functions.
//
// The global table (7168 slots) and the local table (1024 slots) are open
// hash tables: a name's slot is its hash modulo the size, probed linearly.
// A stored name compares equal up to a '.', so a static local stored as
// "x.3" answers to "x".
#include <cstring>
#include <mutex>

#include "compiler/state.h"
#include "vm/context.h"

namespace {

constexpr size_t kGlobalSlots = 7168;
constexpr size_t kLocalSlots = 1024;
constexpr size_t kPoolSize = 256 * 1024;
constexpr size_t kExports = 1024;

// FNV-1a: the names a script declares often differ only in a trailing
// number, and a weaker mix piles those into long probe runs.
uint32_t Hash(std::string_view name, bool *dotted) {
  uint32_t h = kNameHashStart;
  bool dot = false;
  for (char c : name) {
    h = NameHashStep(h, static_cast<uint8_t>(c));
    dot |= c == '.';
  }
  *dotted = dot;
  return h;
}

// Whether stored, up to its first '.', equals name (which has none).
bool SameName(std::string_view stored, std::string_view name) {
  if (stored.size() < name.size() || (stored.size() > name.size() && stored[name.size()] != '.')) return false;
  for (size_t i = 0; i < name.size(); i++)  // names are short: no call to memcmp
    if (stored[i] != name[i]) return false;
  return true;
}

// The slot of name in table, or the free slot where it belongs; -1 when the
// table is full. A name with a '.' equals no stored name.
int64_t Probe(const std::vector<Symbol *> &table, std::string_view name, uint32_t hash, bool dotted) {
  size_t size = table.size();
  size_t slot = static_cast<size_t>((uint64_t{hash} * size) >> 32);  // no division
  for (size_t i = 0; i < size; i++) {
    const Symbol *entry = table[slot];
    if (entry == nullptr || (!dotted && SameName(entry->name, name))) return static_cast<int64_t>(slot);
    if (++slot == size) slot = 0;
  }
  return -1;
}

Symbol *NewSymbol(std::string_view stored) {
  Symbol &symbol = cc->symbols.emplace_back();
  symbol.name = PoolText(stored);
  return &symbol;
}

struct ExportSlot {
  ExportEntry entry;
  bool used;
};

std::mutex g_exportMutex;
ExportSlot g_exports[kExports];

}  // namespace

// ---- Types --------------------------------------------------------------------

Type g_baseTypes[7] = {
    {TypeKind::Int, 4, nullptr, 0, 0, true},   {TypeKind::Unsigned, 4, nullptr, 0, 0, true},
    {TypeKind::Short, 2, nullptr, 0, 0, true}, {TypeKind::UShort, 2, nullptr, 0, 0, true},
    {TypeKind::Char, 1, nullptr, 0, 0, true},  {TypeKind::UChar, 1, nullptr, 0, 0, true},
    {TypeKind::Float, 4, nullptr, 0, 0, true},
};

Type *PointerTo(Type *base) {
  Type &type = cc->types.emplace_back();
  type.kind = TypeKind::Pointer;
  type.size = 4;
  type.base = base;
  type.complete = true;
  return &type;
}

Type *ArrayOf(Type *element, uint32_t length) {
  Type &type = cc->types.emplace_back();
  type.kind = TypeKind::Array;
  type.base = element;
  type.length = length;
  type.size = element->size * length;
  type.complete = true;
  return &type;
}

Type *FunctionReturning(Type *result) {
  Type &type = cc->types.emplace_back();
  type.kind = TypeKind::Function;
  type.size = 4;
  type.base = result;
  type.complete = true;
  return &type;
}

Type *NewAggregate(TypeKind kind) {
  Type &type = cc->types.emplace_back();
  type.kind = kind;
  return &type;
}

Type *Widened(Type *t) {
  switch (t->kind) {
    case TypeKind::Short:
    case TypeKind::Char:
      return BaseType(TypeKind::Int);
    case TypeKind::UShort:
    case TypeKind::UChar:
      return BaseType(TypeKind::Unsigned);
    case TypeKind::Array:
      return PointerTo(t->base);
    default:
      return t;
  }
}

// ---- Names ----------------------------------------------------------------------

std::string_view PoolText(std::string_view text) {
  if (cc->poolUsed + text.size() + 1 > kPoolSize) CompileError(kErrNamePool);
  char *start = cc->pool.get() + cc->poolUsed;
  std::memcpy(start, text.data(), text.size());
  start[text.size()] = '\0';
  cc->poolUsed += text.size() + 1;
  return std::string_view(start, text.size());
}

Symbol *GlobalSymbol(std::string_view name) {
  if (cc->globals.empty()) cc->globals.assign(kGlobalSlots, nullptr);
  bool dotted;
  uint32_t hash = Hash(name, &dotted);
  int64_t slot = Probe(cc->globals, name, hash, dotted);
  if (slot < 0) CompileError(kErrGlobalSymbols);
  Symbol *&entry = cc->globals[static_cast<size_t>(slot)];
  if (entry == nullptr) entry = NewSymbol(name);
  return entry;
}

Symbol *GlobalSymbol(std::string_view name, uint32_t hash) {
  if (cc->globals.empty()) cc->globals.assign(kGlobalSlots, nullptr);
  int64_t slot = Probe(cc->globals, name, hash, false);
  if (slot < 0) CompileError(kErrGlobalSymbols);
  Symbol *&entry = cc->globals[static_cast<size_t>(slot)];
  if (entry == nullptr) entry = NewSymbol(name);
  return entry;
}

Symbol *FindLocal(std::string_view name) {
  if (cc->function == nullptr || cc->locals.empty()) return nullptr;
  bool dotted;
  uint32_t hash = Hash(name, &dotted);
  int64_t slot = Probe(cc->locals, name, hash, dotted);
  return slot < 0 ? nullptr : cc->locals[static_cast<size_t>(slot)];
}

Symbol *DeclareLocal(std::string_view name, std::string_view stored) {
  if (cc->locals.empty()) cc->locals.assign(kLocalSlots, nullptr);
  bool dotted;
  uint32_t hash = Hash(name, &dotted);
  int64_t slot = Probe(cc->locals, name, hash, dotted);
  if (slot < 0) CompileError(kErrLocalSymbols);
  Symbol *&entry = cc->locals[static_cast<size_t>(slot)];
  if (entry != nullptr) CompileError(kErrDeclaration);
  entry = NewSymbol(stored.empty() ? name : stored);
  // Names come from identifier tokens, which entered them as globals: the
  // lexer's lookup then finds the local too.
  Symbol *global = GlobalSymbol(name);
  global->local = entry;
  cc->shadowed.push_back(global);
  return entry;
}

void ClearLocals() {
  cc->locals.assign(kLocalSlots, nullptr);
  for (Symbol *global : cc->shadowed) global->local = nullptr;
  cc->shadowed.clear();
}

Symbol *LookupName(std::string_view name) {
  if (Symbol *local = FindLocal(name)) return local;
  return GlobalSymbol(name);
}

Symbol *LookupToken(const Token &token) {
  if (cc->function != nullptr && token.symbol->local != nullptr) return token.symbol->local;
  return token.symbol;
}

std::string MemberName(std::string_view name, int aggregate) {
  return std::string(name) + "_" + std::to_string(aggregate);
}

// ---- Exports --------------------------------------------------------------------

const ExportEntry *LookupExport(std::string_view name) {
  std::lock_guard lock(g_exportMutex);
  for (const ExportSlot &slot : g_exports)
    if (slot.used && name == slot.entry.name) return &slot.entry;
  return nullptr;
}

TypeKind ExportedResult(const Type *result) {
  return IsInteger(result) || IsFloat(result) ? result->kind : TypeKind::Int;
}

void ExportFunction(std::string_view name, TypeKind kind, uint32_t address) {
  if (name.size() > 31) CompileError(kErrDeclaration);
  std::lock_guard lock(g_exportMutex);
  ExportSlot *free = nullptr;
  for (ExportSlot &slot : g_exports) {
    if (slot.used && name == slot.entry.name) {
      slot.entry.result = kind;
      slot.entry.address = address;
      return;
    }
    if (!slot.used && free == nullptr) free = &slot;
  }
  if (free == nullptr) CompileError(kErrDeclaration);
  free->used = true;
  std::memcpy(free->entry.name, name.data(), name.size());
  free->entry.name[name.size()] = '\0';
  free->entry.result = kind;
  free->entry.address = address;
}

bool InExportTable(std::string_view name) {
  std::lock_guard lock(g_exportMutex);
  for (const ExportSlot &slot : g_exports)
    if (slot.used && name == slot.entry.name) return true;
  return false;
}

void CheckExportRoom(std::string_view name, bool inTableOrTaken, size_t slotsTaken) {
  if (name.size() > 31) CompileError(kErrDeclaration);
  if (inTableOrTaken) return;
  std::lock_guard lock(g_exportMutex);
  size_t free = 0;
  for (const ExportSlot &slot : g_exports) free += slot.used ? 0 : 1;
  if (free <= slotsTaken) CompileError(kErrDeclaration);
}

void ClearExportTable() {
  std::lock_guard lock(g_exportMutex);
  for (ExportSlot &slot : g_exports) slot.used = false;
}

// An image's functions leave the table with it, so no later call can jump
// into released memory.
void DropExportsOf(uint32_t image, uint32_t size) {
  std::lock_guard lock(g_exportMutex);
  for (ExportSlot &slot : g_exports)
    if (slot.used && slot.entry.address >= image && slot.entry.address - image < size) slot.used = false;
}
