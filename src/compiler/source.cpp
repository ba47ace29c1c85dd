// Source reading and the preprocessor.
//
// Sources are read a line at a time into one line buffer; a line that starts
// with '#' is a directive and is handled here, every other line goes to the
// lexer character by character. Macros expand as the lexer reads: the read
// pointer moves into the macro's body, and a stack of saved positions brings
// it back when the body ends.
#include <algorithm>
#include <cstring>

#include "compiler/state.h"
#include "files/exp_file.h"
#include "platform/text.h"

namespace {

std::string g_scriptFolder;

constexpr size_t kMaxPath = 260;
constexpr size_t kArgumentLimit = 16 << 20;  // all macro argument texts of one compilation

bool StartsWith(const char *text, const char *word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

// The next byte of the innermost file; a file that ends gives way to the one
// that included it. -1 at the end of the entry file.
int ReadSourceByte() {
  for (;;) {
    SourceFile &file = cc->files.back();
    if (file.position < static_cast<int32_t>(file.text.size())) return file.text.data()[file.position++];
    if (cc->files.size() == 1) return -1;
    cc->files.pop_back();
  }
}

// The next line's bytes into the line buffer, carriage returns dropped and
// double-byte characters kept whole; false at the end of the entry file.
bool ReadRawLine() {
  while (cc->files.size() > 1 && cc->files.back().position >= static_cast<int32_t>(cc->files.back().text.size()))
    cc->files.pop_back();
  SourceFile &top = cc->files.back();
  top.line++;
  if (top.position >= static_cast<int32_t>(top.text.size())) {
    cc->line[0] = '\0';
    cc->lineLength = 0;
    return false;
  }
  int n = 0;
  for (;;) {
    // plain bytes straight from the file; the rest one by one below
    // (found first and copied at once: stores into the line buffer would
    // make every load through cc wait for them)
    SourceFile &file = cc->files.back();
    const uint8_t *text = file.text.data();
    const uint8_t *classes = cc->charClass;
    int32_t position = file.position;
    int32_t end = static_cast<int32_t>(std::min<int64_t>(file.text.size(), int64_t{position} + (kMaxLine - n)));
    int32_t stop = position;
    while (stop < end) {
      uint8_t b = text[stop];
      if (b == '\r' || b == '\n' || (classes[b] & kClassLead) != 0) break;
      stop++;
    }
    std::memcpy(cc->line + n, text + position, static_cast<size_t>(stop - position));
    n += stop - position;
    file.position = stop;
    int c = ReadSourceByte();
    if (c < 0) CompileError(kErrEof);
    if (c == '\r') continue;
    if (c == '\n') break;
    int width = HasClass(c, kClassLead) ? 2 : 1;
    if (n + width > kMaxLine) {
      // the marker line shows what fitted, marked at its start
      cc->line[n] = '\n';
      cc->line[n + 1] = '\0';
      cc->lineLength = n + 1;
      cc->haveLine = true;
      DirectiveError(cc->line, kErrLineTooLong);
    }
    cc->line[n++] = static_cast<char>(c);
    if (width == 2) {
      int trail = ReadSourceByte();
      if (trail < 0) CompileError(kErrEof);
      cc->line[n++] = static_cast<char>(trail);
    }
  }
  cc->line[n] = '\n';
  cc->line[n + 1] = '\0';
  cc->lineLength = n + 1;
  cc->haveLine = true;
  return true;
}

// The identifier text starts with (a letter, '_' or a double-byte character
// first), or empty.
std::string_view IdentifierAt(std::string_view text) {
  if (text.empty() || !HasClass(static_cast<uint8_t>(text[0]), kClassIdent | kClassLead)) return {};
  Cp932Cursor c(text);
  while (!c.AtEnd() && HasClass(static_cast<uint8_t>(text[c.Position()]), kClassIdent | kClassDigit | kClassLead))
    c.Next();
  return text.substr(0, c.Position());
}

const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// A function-like macro's body text: every identifier equal to parameter k
// (regardless of case) becomes NAME_k.
std::string Substitute(std::string_view text, std::string_view name, const std::vector<std::string> &parameters) {
  std::string out;
  while (!text.empty()) {
    if (HasClass(static_cast<uint8_t>(text[0]), kClassDigit)) {
      // a number with its suffix letters is no identifier
      do {
        out += text[0];
        text.remove_prefix(1);
      } while (!text.empty() && HasClass(static_cast<uint8_t>(text[0]), kClassIdent | kClassDigit));
    } else if (std::string_view id = IdentifierAt(text); !id.empty()) {
      std::string folded = FoldCp932Case(id);
      size_t k = 0;
      while (k < parameters.size() && parameters[k] != folded) k++;
      out += k < parameters.size() ? std::string(name) + "_" + std::to_string(k) : std::string(id);
      text.remove_prefix(id.size());
    } else {
      std::string_view character = Cp932Cursor(text).Character();
      out += character;
      text.remove_prefix(character.size());
    }
  }
  return out;
}

// True when text ends in a backslash (not the second byte of a double-byte
// character) and a line feed: the body goes on in the next line.
bool Continues(std::string_view text) {
  if (!text.ends_with('\n')) return false;
  bool backslash = false;
  for (Cp932Cursor c(text); c.Position() + 1 < text.size(); c.Next()) backslash = c.Code() == '\\';
  return backslash;
}

// #define NAME body, or #define NAME(p0, p1, ...) body.
void Define(const char *p) {
  p = SkipBlanks(p);
  std::string_view name = IdentifierAt(p);
  if (name.empty()) DirectiveError(p, kErrDirective);
  Symbol *macro = GlobalSymbol(name);
  if (macro->kind != SymbolKind::New) DirectiveError(p + name.size(), kErrDirective);
  std::string macroName(name);
  p += name.size();

  std::vector<std::string> parameters;
  bool withParameters = *p == '(';
  if (withParameters) {
    p = SkipBlanks(p + 1);
    if (*p == ')') {
      p++;
    } else {
      for (;;) {
        std::string_view parameter = IdentifierAt(SkipBlanks(p));
        if (parameter.empty()) DirectiveError(SkipBlanks(p), kErrSyntax);
        parameters.push_back(FoldCp932Case(parameter));
        p = SkipBlanks(SkipBlanks(p) + parameter.size());
        if (*p == ',') {
          p++;
          continue;
        }
        if (*p != ')') DirectiveError(p, kErrSyntax);
        p++;
        break;
      }
    }
    for (size_t k = 0; k < parameters.size(); k++) {
      Symbol *parameter = GlobalSymbol(macroName + "_" + std::to_string(k));
      parameter->kind = SymbolKind::Macro;
      parameter->macroParams = -1;
      parameter->body = PoolText("");
    }
  } else if (*p != '\0') {
    p++;  // the separator after the name
  }

  auto take = [&](const char *text) { return withParameters ? Substitute(text, macroName, parameters) : std::string(text); };
  std::string body = take(p);
  while (Continues(body)) {
    body.resize(body.size() - 2);
    if (!ReadRawLine()) CompileError(kErrEof);
    body += take(cc->line);
  }
  macro->kind = SymbolKind::Macro;
  macro->macroParams = withParameters ? static_cast<int>(parameters.size()) : -1;
  macro->body = PoolText(body);
}

// #include "name": each name (regardless of case) is read once.
void Include(const char *p) {
  p = SkipBlanks(p);
  if (*p != '"') DirectiveError(p, kErrIncludeName);
  const char *start = p + 1;
  Cp932Cursor c(start);
  for (; c.Code() != '"'; c.Next())
    if (c.AtEnd() || c.Code() == '\n') DirectiveError(start + c.Position(), kErrIncludeName);
  std::string_view name(start, c.Position());
  for (const std::string &included : cc->includedNames)
    if (CompareCp932NoCase(included, name) == 0) return;
  if (cc->files.size() >= kMaxSourceDepth) DirectiveError(start + c.Position() + 1, kErrIncludeNesting);
  OpenSource(name);
}

void Directive(const char *p) {
  if (StartsWith(p, "define")) {
    Define(p + 6);
  } else if (StartsWith(p, "include")) {
    Include(p + 7);
  } else if (StartsWith(p, "trap")) {
    cc->pendingTrap = cc->trapCounter++;
  } else if (StartsWith(p, "asm")) {
    cc->inAsm = true;
  } else if (StartsWith(p, "endasm") || *p != ' ') {
    DirectiveError(p, kErrDirective);
  }
}

// The line without its line feed, for the listing.
std::string_view LineText() { return std::string_view(cc->line, static_cast<size_t>(cc->lineLength - 1)); }

// Reads lines until one for the lexer; false at the end of the script where
// a declaration may end.
bool ReadLine() {
  for (;;) {
    if (!ReadRawLine()) {
      if (cc->betweenDeclarations) return false;
      CompileError(kErrEof);
    }
    if (cc->commentDepth > 0) return true;
    if (cc->inAsm) {
      if (cc->line[0] == '#' && StartsWith(cc->line + 1, "endasm")) {
        cc->inAsm = false;
      } else {
        Listing("%.*s\n", static_cast<int>(LineText().size()), LineText().data());
      }
      continue;
    }
    if (cc->line[0] != '#') {
      if (cc->echo) Listing("*\t%.*s\n", static_cast<int>(LineText().size()), LineText().data());
      return true;
    }
    Directive(cc->line + 1);
  }
}

// Reads one macro argument: up to a ',' at nesting level 0 (unless last) or
// the closing character; identifiers are copied as they are.
std::string ReadArgument(int closer, bool last) {
  std::string text;
  int level = 0;
  for (;;) {
    int c = CurrentChar();
    if (c == kEndOfScript) CompileError(kErrEof);
    if (level == 0 && (c == closer || (!last && c == ','))) return text;
    if (c == '(') level++;
    if (c == ')') level--;
    text += static_cast<char>(c);
    bool lead = HasClass(c, kClassLead);
    AdvanceChar();
    if (lead && CurrentChar() != kEndOfScript) {
      text += static_cast<char>(CurrentChar());
      AdvanceChar();
    }
  }
}

void SkipSpaces() {
  while (HasClass(CurrentChar(), kClassSpace)) AdvanceChar();
}

// Arguments in parentheses, or, without them, up to the next ';' (which is
// left for the parser); argument k becomes the body of macro NAME_k.
void CollectArguments(Symbol *macro) {
  SkipSpaces();
  int closer = ';';
  if (CurrentChar() == '(') {
    closer = ')';
    AdvanceChar();
  }
  for (int k = 0; k < macro->macroParams; k++) {
    SkipSpaces();
    bool last = k + 1 == macro->macroParams;
    std::string text = ReadArgument(closer, last);
    cc->argumentBytes += text.size() + 1;
    if (cc->argumentBytes > kArgumentLimit) CompileError(kErrNamePool);
    Symbol *parameter = GlobalSymbol(std::string(macro->name) + "_" + std::to_string(k));
    parameter->kind = SymbolKind::Macro;
    parameter->macroParams = -1;
    parameter->body = cc->argumentTexts.emplace_back(std::move(text));
    if (CurrentChar() != ',' || last) continue;
    AdvanceChar();
  }
  if (closer == ')') {
    SkipSpaces();
    if (CurrentChar() == ')') AdvanceChar();
  }
}

}  // namespace

void SetScriptFolder(const std::string &folder) { g_scriptFolder = folder; }

// The lead bit serves the line reader and the lexer, which take characters
// one by one from a stream that runs across files, lines and macro bodies,
// where no Cp932Cursor can walk: a lead byte there takes the next character.
void BuildCharClasses() {
  for (int c = 0; c < 256; c++) {
    uint8_t bits = 0;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') bits |= kClassSpace;
    if (c >= '0' && c <= '9') bits |= kClassDigit | kClassHex;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= kClassHex;
    if (c >= 'a' && c <= 'z') bits |= kClassLower | kClassIdent;
    if (c >= 'A' && c <= 'Z') bits |= kClassUpper | kClassIdent;
    if (c == '_') bits |= kClassIdent;
    if (IsLeadByte(static_cast<uint8_t>(c))) bits |= kClassLead;
    cc->charClass[c] = bits;
  }
}

void OpenSource(std::string_view name) {
  cc->includedBytes += name.size() + 1;
  if (cc->includedBytes + 1 > kIncludedNamesSize) CompileError(kErrIncludeNesting);
  cc->includedNames.emplace_back(name);
  SourceFile &file = cc->files.emplace_back();
  file.path = g_scriptFolder + std::string(name);
  if (file.path.size() >= kMaxPath) CompileError(kErrOpen);
  file.locationFile = static_cast<uint16_t>(cc->locations.files.size());
  if (!Measuring()) cc->locations.files.push_back(file.path);
  std::unique_ptr<ExpFile> source = OpenExpFile(file.path);
  if (source == nullptr) CompileError(kErrOpen);
  int64_t size = source->Size();
  if (size < 0 || size > INT32_MAX - 1) CompileError(kErrRead);
  try {
    file.text.SetSize(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc &) {
    CompileError(kErrNoMemory);
  }
  uint32_t got = 0;
  if (!source->Read(file.text.data(), static_cast<uint32_t>(size), &got) || got != size) CompileError(kErrRead);
  file.text.data()[size] = '\n';
}

void AdvanceCharSlow() {
  for (;;) {
    uint8_t c = static_cast<uint8_t>(*cc->read);
    if (c != 0) {
      if (cc->expansions.empty()) cc->currentColumn = static_cast<int>(cc->read - cc->line);
      cc->read++;
      cc->current = c;
      return;
    }
    if (!cc->expansions.empty()) {
      Compilation::Expansion saved = cc->expansions.back();
      cc->expansions.pop_back();
      cc->read = saved.read;
      cc->current = saved.current;
      cc->currentColumn = saved.currentColumn;
      return;
    }
    if (!ReadLine()) {
      cc->current = kEndOfScript;
      cc->currentColumn = cc->lineLength;
      return;
    }
    cc->read = cc->line;
  }
}

void ExpandMacro(Symbol *macro) {
  if (cc->expansions.size() >= kMaxExpansions) CompileError(kErrMacroNesting);
  if (macro->macroParams >= 0) CollectArguments(macro);
  cc->expansions.push_back({cc->read, cc->current, cc->currentColumn});
  cc->read = macro->body.data();
  AdvanceChar();
}

bool InExpansion() { return !cc->expansions.empty(); }
static int LexerColumn() { return cc->expansions.empty() ? cc->currentColumn : cc->expansions.front().currentColumn; }

int MarkerColumn() { return cc->markerOverride >= 0 ? cc->markerOverride : LexerColumn(); }

[[noreturn]] void DirectiveError(const char *p, int number) {
  cc->markerOverride = static_cast<int>(p - cc->line);
  CompileError(number);
}

void CloseSources() { cc->files.clear(); }
