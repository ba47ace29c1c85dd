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
  uint32_t h = 2166136261u;
  bool dot = false;
  for (char c : name) {
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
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
int64_t Probe(const std::vector<Symbol *> &table, std::string_view name) {
  size_t size = table.size();
  bool dotted;
  size_t slot = static_cast<size_t>((uint64_t{Hash(name, &dotted)} * size) >> 32);  // no division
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

bool IsInteger(const Type *t) {
  switch (t->kind) {
    case TypeKind::Int:
    case TypeKind::Unsigned:
    case TypeKind::Short:
    case TypeKind::UShort:
    case TypeKind::Char:
    case TypeKind::UChar:
      return true;
    default:
      return false;
  }
}

bool IsUnsignedType(const Type *t) {
  return t->kind == TypeKind::Unsigned || t->kind == TypeKind::UShort || t->kind == TypeKind::UChar;
}

bool IsScalar(const Type *t) { return IsInteger(t) || IsFloat(t) || IsPointer(t); }

Type *BaseType(TypeKind kind) {
  static const uint32_t sizes[] = {4, 4, 2, 2, 1, 1, 4};
  static Type types[7];
  Type &type = types[static_cast<int>(kind)];
  if (type.size == 0) {
    type.kind = kind;
    type.size = sizes[static_cast<int>(kind)];
    type.complete = true;
  }
  return &type;
}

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
  int64_t slot = Probe(cc->globals, name);
  if (slot < 0) CompileError(kErrGlobalSymbols);
  Symbol *&entry = cc->globals[static_cast<size_t>(slot)];
  if (entry == nullptr) entry = NewSymbol(name);
  return entry;
}

Symbol *FindLocal(std::string_view name) {
  if (cc->function == nullptr || cc->locals.empty()) return nullptr;
  int64_t slot = Probe(cc->locals, name);
  return slot < 0 ? nullptr : cc->locals[static_cast<size_t>(slot)];
}

Symbol *DeclareLocal(std::string_view name, std::string_view stored) {
  if (cc->locals.empty()) cc->locals.assign(kLocalSlots, nullptr);
  int64_t slot = Probe(cc->locals, name);
  if (slot < 0) CompileError(kErrLocalSymbols);
  Symbol *&entry = cc->locals[static_cast<size_t>(slot)];
  if (entry != nullptr) CompileError(kErrDeclaration);
  entry = NewSymbol(stored.empty() ? name : stored);
  return entry;
}

void ClearLocals() { cc->locals.assign(kLocalSlots, nullptr); }

Symbol *LookupName(std::string_view name) {
  if (Symbol *local = FindLocal(name)) return local;
  return GlobalSymbol(name);
}

Symbol *LookupToken(const Token &token) {
  if (Symbol *local = FindLocal(token.text)) return local;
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

void ExportFunction(std::string_view name, Type *result, uint32_t address) {
  if (name.size() > 31) CompileError(kErrDeclaration);
  TypeKind kind = IsInteger(result) || IsFloat(result) ? result->kind : TypeKind::Int;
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
