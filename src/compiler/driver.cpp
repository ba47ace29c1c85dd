// The compiler driver: one compilation from the entry file to the image (or
// to host memory, for a load that makes the image as large as the program),
// the diagnostics it collects, and the hooks that let the machine load
// scripts.
//
// A fatal error throws back to CompileSource, which reports it with the
// file, line and the source line marked "??" where the lexer stood.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "compiler/state.h"
#include "compiler/tree.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "platform/virtual_memory.h"
#include "vm/arena.h"
#include "vm/opcodes.h"
#include "vm/program.h"

Compilation *cc = nullptr;

namespace {

constexpr size_t kMessageBuffer = 8192;

const char *const kErrorTexts[] = {
#define TAMRIS_ERROR_TEXT(name, text) text,
    TAMRIS_COMPILE_ERRORS(TAMRIS_ERROR_TEXT)
#undef TAMRIS_ERROR_TEXT
};

const std::pair<int, const char *> kMissingNames[] = {
    {pLParen, "'('"}, {pRParen, "')'"}, {pRBracket, "']'"}, {pColon, "':'"}, {pSemicolon, "';'"},
};

std::mutex g_compileMutex;
ListingOptions g_listing;
bool g_collect = true;

const char *const kKeywordNames[kKeywordCount] = {
    "int",   "void",    "char",   "short",   "long",   "float",    "signed", "unsigned", "struct",
    "union", "typedef", "static", "extern",  "sizeof", "if",       "else",   "for",      "do",
    "while", "switch",  "case",   "default", "break",  "continue", "return", "goto",
};

std::string Format(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Position() {
  const SourceFile &file = cc->files.back();
  return Format("%s(%d) : ", file.path.c_str(), file.line);
}

// The current line with tabs expanded to the next multiple of 4 columns
// and "??" before the character where the lexer stood.
std::string MarkerLine() {
  std::string out;
  int column = MarkerColumn();
  Cp932Cursor c(std::string_view(cc->line, static_cast<size_t>(cc->lineLength)));
  for (; !c.AtEnd() && c.Code() != '\r' && c.Code() != '\n'; c.Next()) {
    if (static_cast<int>(c.Position()) == column) out += "??";
    if (c.Code() == '\t') {
      do {
        out += ' ';
      } while (out.size() % 4 != 0);
    } else {
      out += c.Character();
    }
  }
  if (column >= static_cast<int>(c.Position())) out += "??";
  return out;
}

void ReportFatal(int number) {
  if (cc->files.empty()) return;
  std::string text = Position() + Cp932(kErrorTexts[number]) + Cp932("。") + "\n";
  if (cc->files.back().line > 0 && cc->haveLine) text += MarkerLine();
  AppendMessage(text);
}

// Functions that were declared or called but not defined here: found among
// the exported functions of earlier programs, or reported, each of them.
bool ResolveUndefined() {
  bool ok = true;
  for (Symbol *function : cc->functions) {
    if (LabelPlaced(function->value)) continue;
    if (const ExportEntry *entry = LookupExport(function->name)) {
      ResolveLabel(function->value, entry->address);
      WritePendingAddresses(function);
      continue;
    }
    AppendMessage(std::string(function->name) + Cp932(" 関数は定義されていません。\n"));
    ok = false;
  }
  for (Symbol *label : cc->gotoLabels) {
    if (label->kind != SymbolKind::LabelPending) continue;
    AppendMessage(std::string(label->name) + Cp932(" ラベルは定義されていません。\n"));
    ok = false;
  }
  return ok;
}

void EnterKeywords() {
  for (int keyword = 0; keyword < kKeywordCount; keyword++) {
    Symbol *symbol = GlobalSymbol(kKeywordNames[keyword]);
    symbol->kind = SymbolKind::Keyword;
    symbol->value = keyword;
  }
  Symbol *main = GlobalSymbol("main");
  main->kind = SymbolKind::Function;
  main->type = FunctionReturning(BaseType(TypeKind::Int));
  main->value = NewLabel();
  cc->functions.push_back(main);
}

void WriteTotals() {
  for (Symbol *global : cc->globalVariables)
    Listing(".comm %.*s, %u\n", static_cast<int>(global->name.size()), global->name.data(), global->type->size);
  Listing("\n;==================================================\n");
  Listing("; Compiled %u lines.\n", static_cast<unsigned>(cc->files.empty() ? 0 : cc->entryLines));
  Listing("; Total internal labels  : %u.\n", static_cast<unsigned>(cc->labels.empty() ? 0 : cc->labels.size() - 1));
  Listing("; Total program size : %u bytes.\n", cc->codeLength);
  Listing("; Total data size : %u bytes.\n", cc->dataLength);
  Listing("; Total external data size : %u bytes.\n\n", cc->externLength);
}

bool Compile(const char *name) {
  cc->pool = std::make_unique<char[]>(256 * 1024);
  BuildCharClasses();
  OpenSource(name);
  EnterKeywords();
  Listing(".file \"%s\"\n", name);
  Listing(".text\n\n");
  Symbol *main = GlobalSymbol("main");
  Emit(OP_JMP, {.label = main->value});
  static const char kNothing[] = "";
  cc->read = kNothing;
  cc->betweenDeclarations = true;
  AdvanceChar();
  NextToken();
  for (;;) {
    ClearLocals();
    cc->betweenDeclarations = true;
    while (Consume(pSemicolon)) {
    }
    if (cc->token.kind == TokenKind::End) break;
    cc->betweenDeclarations = false;
    ParseFileScope();
  }
  cc->entryLines = cc->files.empty() ? 0 : cc->files.front().line;
  if (!ResolveUndefined()) return false;
  WriteTotals();
  return true;
}

// Compiling into host memory lays the image out here, with room for any
// program between code and data; placing it moves both ends.
constexpr uint32_t kHostImage = 0x10000;
constexpr uint32_t kHostCapacity = 0x80000000;

// The offset in the image of the 32-bit value at provisional address at.
uint32_t HostOffset(uint32_t at, uint32_t size) {
  uint32_t offset = at - kHostImage;
  return offset < cc->codeLength ? offset : size - (kHostImage + kHostCapacity - at);
}

// Adds delta to the unaligned 32-bit value at p.
void AddToValue(uint8_t *p, uint32_t delta) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  value += delta;
  std::memcpy(p, &value, 4);
}

// The program compiled into host memory made into an image at address 0:
// data after code, and the addresses into either relative to its start.
void FinishHostProgram() {
  HostProgram &program = *cc->host;
  uint32_t size = cc->codeLength + cc->dataLength;
  program.bytes.SetSize(size);
  if (cc->dataLength != 0)
    std::memcpy(program.bytes.data() + cc->codeLength, cc->hostData.data() + cc->hostData.size() - cc->dataLength,
                cc->dataLength);
  program.relocations.reserve(cc->codeAddresses.size() + cc->dataAddresses.size());
  for (uint32_t at : cc->codeAddresses) {
    uint32_t offset = HostOffset(at, size);
    AddToValue(program.bytes.data() + offset, 0u - kHostImage);
    program.relocations.push_back(offset);
  }
  for (uint32_t at : cc->dataAddresses) {
    uint32_t offset = HostOffset(at, size);
    AddToValue(program.bytes.data() + offset, size - (kHostImage + kHostCapacity));
    program.relocations.push_back(offset);
  }
  for (HostProgram::Export &entry : program.exports) entry.offset -= kHostImage;
}

// Compiles with the lock held: into the image, measuring (image 0) or into
// host memory (program).
bool Run(const char *name, uint32_t image, uint32_t capacity, HostProgram *program, CompileOutput *out);

bool MeasureProgram(const char *path, uint32_t *size) {
  CompileOutput out;
  if (!CompileSource(path, 0, 0, &out)) return false;
  *size = out.codeLength + out.dataLength;
  return true;
}

// The image's code locations go with the image (DestroyContext drops them).
bool CompileProgram(const char *path, VmContext *context) {
  CompileOutput out;
  if (!CompileSource(path, context->imageBase, static_cast<uint32_t>(context->imageSize), &out)) return false;
  RegisterCodeLocations(context->imageBase, std::move(out.locations));
  return true;
}

void Place(const HostProgram &program, uint32_t image) {
  uint8_t *bytes = ArenaSpan(image, static_cast<uint32_t>(program.bytes.size()));
  // faulted in by one call rather than one fault a page as the copy goes
  PrefaultPages(bytes, program.bytes.size());
  if (program.bytes.size() != 0) std::memcpy(bytes, program.bytes.data(), program.bytes.size());
  for (uint32_t offset : program.relocations) AddToValue(bytes + offset, image);
  // The table had room for these while compiling, and a load keeps other
  // compilations out until now; only one between CompileToHost and
  // PlaceProgram could have taken it.
  for (const HostProgram::Export &entry : program.exports) {
    try {
      ExportFunction(entry.name, static_cast<TypeKind>(entry.result), image + entry.offset);
    } catch (const CompileAbort &) {
    }
  }
}

// A load with no ProgramSize: one compilation, then an image of exactly the
// program's size. The lock is held throughout, so that the exports checked
// while compiling still fit when they are made.
VmContext *LoadProgram(const char *path, int32_t stackSize) {
  std::lock_guard lock(g_compileMutex);
  HostProgram program;
  CompileOutput out;
  if (!Run(path, kHostImage, kHostCapacity, &program, &out)) return nullptr;
  VmContext *context = CreateContext(static_cast<int32_t>(program.bytes.size()), stackSize);
  if (context == nullptr) return nullptr;
  Place(program, context->imageBase);
  RegisterCodeLocations(context->imageBase, std::move(out.locations));
  return context;
}

}  // namespace

[[noreturn]] void CompileError(int number) { throw CompileAbort{number}; }

void AppendMessage(const std::string &text) {
  if (!cc->collectMessages) return;
  size_t room = kMessageBuffer - 1 - std::min(cc->messages.size(), kMessageBuffer - 1);
  cc->messages.append(text, 0, std::min(room, text.size()));
}

void NestingTooDeep() {
  cc->depth = 0;  // the error is reported from here; nothing nests any more
  CompileError(kErrHeap);
}

void ExpectToken(int punct) {
  if (Consume(punct)) return;
  const char *name = "識別子";
  for (auto [p, text] : kMissingNames)
    if (p == punct) name = text;
  AppendMessage(Position() + Cp932(name) + Cp932(" がありません\n"));
}

void ExpectWhile() {
  if (IsKeyword(kwWhile)) {
    NextToken();
    return;
  }
  AppendMessage(Position() + "'while'" + Cp932(" がありません\n"));
}

std::string_view ExpectIdentifier() {
  if (cc->token.kind == TokenKind::Identifier) {
    std::string_view name = cc->token.text;
    NextToken();
    return name;
  }
  AppendMessage(Position() + Cp932("識別子 がありません\n"));
  return {};
}

void ExportDefinition(std::string_view name, Type *result, int label) {
  if (cc->host == nullptr) return ExportFunction(name, ExportedResult(result), LabelAddress(label));
  std::vector<HostProgram::Export> &exports = cc->host->exports;
  bool taken = InExportTable(name);
  for (const HostProgram::Export &entry : exports) taken |= entry.name == name;
  CheckExportRoom(name, taken, cc->exportSlotsTaken);
  if (!taken) cc->exportSlotsTaken++;
  exports.push_back({std::string(name), static_cast<uint8_t>(ExportedResult(result)), LabelAddress(label)});
}

namespace {

bool Run(const char *name, uint32_t image, uint32_t capacity, HostProgram *program, CompileOutput *out) {
  Compilation compilation;
  cc = &compilation;
  cc->image = image;
  cc->capacity = capacity;
  cc->host = program;
  cc->collectMessages = g_collect;
  cc->echo = g_listing.echo;
  if (!g_listing.path.empty()) cc->listing = std::fopen(g_listing.path.c_str(), "wb");
  ResetTrees();
  BeginWarnings();
  bool ok;
  try {
    ok = Compile(name);
    if (ok && program != nullptr) FinishHostProgram();
  } catch (const CompileAbort &abort) {
    ReportFatal(abort.number);
    ok = false;
  } catch (const std::bad_alloc &) {
    ReportFatal(kErrNoMemory);
    ok = false;
  }
  CloseSources();
  ResetTrees();
  if (!cc->messages.empty()) ErrorBox(1, "%s", cc->messages.c_str());
  if (cc->listing != nullptr) std::fclose(cc->listing);
  out->codeLength = cc->codeLength;
  out->dataLength = cc->dataLength;
  out->externLength = cc->externLength;
  out->messages = std::move(cc->messages);
  out->warnings = EndWarnings();
  out->locations = std::move(cc->locations);
  out->locations.codeLength = cc->codeLength;
  out->locations.runs.shrink_to_fit();  // kept as long as the image lives
  cc = nullptr;
  return ok;
}

}  // namespace

bool CompileSource(const char *name, uint32_t image, uint32_t capacity, CompileOutput *out) {
  std::lock_guard lock(g_compileMutex);
  return Run(name, image, capacity, nullptr, out);
}

bool CompileToHost(const char *name, HostProgram *program, CompileOutput *out) {
  std::lock_guard lock(g_compileMutex);
  *program = {};
  return Run(name, kHostImage, kHostCapacity, program, out);
}

void PlaceProgram(const HostProgram &program, uint32_t image) {
  std::lock_guard lock(g_compileMutex);
  Place(program, image);
}

void SetListing(const ListingOptions &options) { g_listing = options; }

void SetCollectDiagnostics(bool on) { g_collect = on; }

void InstallScriptCompiler() {
  SetScriptCompiler({MeasureProgram, CompileProgram, LoadProgram});
  AddReleaseHook(DropExportsOf);
}
