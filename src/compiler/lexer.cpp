// The lexer: characters from the preprocessor to tokens for the parser.
//
// Identifiers are looked up as they are read: keywords become keyword
// tokens and macros expand on the spot, so the parser never sees either.
#include <array>
#include <charconv>
#include <vector>
#include <cstring>

#include "compiler/state.h"

namespace {

struct Operator {
  const char *text;
  int punct;
};

// Longest first, so that the first match is the longest.
const Operator kOperators[] = {
    {"<<=", pShlAssign}, {">>=", pShrAssign}, {"->", pArrow},     {"++", pInc},       {"+=", pAddAssign},
    {"--", pDec},        {"-=", pSubAssign},  {"*=", pMulAssign}, {"/=", pDivAssign}, {"%=", pModAssign},
    {"&&", pAndAnd},     {"&=", pAndAssign},  {"||", pOrOr},      {"|=", pOrAssign},  {"^=", pXorAssign},
    {"<=", pLessEq},     {"<<", pShl},        {">=", pGreaterEq}, {">>", pShr},       {"==", pEq},
    {"!=", pNotEq},      {"(", pLParen},      {")", pRParen},     {"[", pLBracket},   {"]", pRBracket},
    {"{", pLBrace},      {"}", pRBrace},      {",", pComma},      {";", pSemicolon},  {":", pColon},
    {"?", pQuestion},    {".", pDot},         {"~", pTilde},      {"+", pPlus},       {"-", pMinus},
    {"*", pStar},        {"/", pSlash},       {"%", pPercent},    {"&", pAmp},        {"|", pBar},
    {"^", pCaret},       {"<", pLess},        {">", pGreater},    {"=", pAssign},     {"!", pNot},
};

void Advance() { AdvanceChar(); }
int Current() { return CurrentChar(); }

// Skips a block comment whose "/*" has been read; comments nest.
void SkipBlockComment() {
  cc->commentDepth = 1;
  while (cc->commentDepth > 0) {
    int c = Current();
    if (c == kEndOfScript) CompileError(kErrEof);
    Advance();
    if (HasClass(c, kClassLead)) {
      Advance();
    } else if (c == '*' && Current() == '/') {
      cc->commentDepth--;
      Advance();
    } else if (c == '/' && Current() == '*') {
      cc->commentDepth++;
      Advance();
    }
  }
}

// Skips white space and comments. A '/' that starts neither comment is
// returned as an operator by the caller: true then.
bool SkipSpaceAndComments() {
  for (;;) {
    int c = Current();
    if (HasClass(c, kClassSpace)) {
      // a run of spaces that ends before the end of the text is stepped
      // over at once, as AdvanceChar would step
      const char *p = cc->read;
      while ((cc->charClass[static_cast<uint8_t>(*p)] & kClassSpace) != 0) p++;
      if (*p == 0) {
        Advance();
        continue;
      }
      if (cc->expansions.empty()) cc->currentColumn = static_cast<int>(p - cc->line);
      cc->read = p + 1;
      cc->current = static_cast<uint8_t>(*p);
      continue;
    }
    if (c != '/') return false;
    Advance();
    if (Current() == '/') {
      while (Current() != '\n' && Current() != kEndOfScript) Advance();
    } else if (Current() == '*') {
      Advance();
      SkipBlockComment();
    } else {
      return true;
    }
  }
}

// A backslash sequence, the backslash read; -1 for a continued string line.
int Escape() {
  int c = Current();
  Advance();
  switch (c) {
    case 'n': return 10;
    case 't': return 9;
    case 'r': return 13;
    case 'f': return 12;
    case 'b': return 8;
    case '\n': return -1;
    case 'x': {
      int value = 0;
      for (int i = 0; i < 2 && HasClass(Current(), kClassHex); i++) {
        int d = Current();
        value = value * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        Advance();
      }
      return value;
    }
    case '0': {
      int value = 0;
      for (int i = 0; i < 3 && Current() >= '0' && Current() <= '7'; i++) {
        value = value * 8 + Current() - '0';
        Advance();
      }
      return value & 0xFF;
    }
    default:
      if (c >= '1' && c <= '9') {
        int value = c - '0';
        for (int i = 1; i < 3 && HasClass(Current(), kClassDigit); i++) {
          value = value * 10 + Current() - '0';
          Advance();
        }
        return value % 256;
      }
      return c;  // any other character stands for itself
  }
}

void ReadNumber(Token *token) {
  std::string digits;
  token->kind = TokenKind::Number;
  token->isFloat = false;
  uint32_t value = 0;
  if (Current() == '0') {
    Advance();
    int prefix = Current();
    if ((prefix == 'x' || prefix == 'X' || prefix == 'b' || prefix == 'B')) {
      int base = (prefix | 0x20) == 'x' ? 16 : 2;
      Advance();
      while (base == 16 ? HasClass(Current(), kClassHex) : (Current() == '0' || Current() == '1')) {
        int d = Current();
        value = value * base + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        Advance();
      }
      token->value = value;
      return;
    }
    digits = "0";
  }
  while (HasClass(Current(), kClassDigit)) {
    digits += static_cast<char>(Current());
    Advance();
  }
  for (char d : digits) value = value * 10 + static_cast<uint32_t>(d - '0');
  bool isFloat = false;
  if (Current() == '.') {
    isFloat = true;
    digits += '.';
    Advance();
    while (HasClass(Current(), kClassDigit)) {
      digits += static_cast<char>(Current());
      Advance();
    }
  }
  if (Current() == 'f' || Current() == 'F') {
    isFloat = true;
    Advance();
  }
  if (isFloat) {
    float f = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), f);
    if (digits.find('.') == std::string::npos) f = static_cast<float>(value);
    std::memcpy(&value, &f, 4);
  }
  token->value = value;
  token->isFloat = isFloat;
}

void ReadCharacter(Token *token) {
  Advance();
  int c = Current();
  int value;
  if (c == kEndOfScript) CompileError(kErrEof);
  Advance();
  if (c == '\\') {
    value = Escape();
    if (value < 0) value = '\n';
  } else if (HasClass(c, kClassLead)) {
    value = c << 8 | Current();
    Advance();
  } else {
    value = c;
  }
  if (Current() != '\'') CompileError(kErrQuote);
  Advance();
  token->kind = TokenKind::Number;
  token->value = static_cast<uint32_t>(value);
  token->isFloat = false;
}

// A string literal, and the ones that directly follow it, as one.
void ReadString(Token *token) {
  std::string bytes;
  do {
    Advance();
    for (;;) {
      int c = Current();
      if (c == kEndOfScript) CompileError(kErrEof);
      if (c == '\n') CompileError(kErrStringLine);
      Advance();
      if (c == '"') break;
      if (c == '\\') {
        int value = Escape();
        if (value >= 0) bytes += static_cast<char>(value);
      } else {
        bytes += static_cast<char>(c);
        if (HasClass(c, kClassLead)) {
          bytes += static_cast<char>(Current());
          Advance();
        }
      }
    }
    if (SkipSpaceAndComments()) {
      cc->pendingSlash = true;  // a '/' that starts no comment: the next token's
      break;
    }
  } while (Current() == '"');
  std::string_view stored = PoolText(bytes);
  token->kind = TokenKind::String;
  token->text = std::string_view(stored.data(), stored.size() + 1);
}

// An identifier's text; inside an expansion "##" followed by a macro without
// parameters joins that macro's text to it (and a "##" after that macro's
// name is dropped).
std::string ReadIdentifierText() {
  std::string text;
  for (;;) {
    while (HasClass(Current(), kClassIdent | kClassDigit | kClassLead)) {
      bool lead = HasClass(Current(), kClassLead);
      text += static_cast<char>(Current());
      Advance();
      if (lead && Current() != kEndOfScript) {
        text += static_cast<char>(Current());
        Advance();
      }
    }
    if (Current() != '#' || !InExpansion()) return text;
    Advance();
    if (Current() != '#') CompileError(kErrSyntax);
    Advance();
    std::string name;
    while (HasClass(Current(), kClassIdent | kClassDigit | kClassLead)) {
      name += static_cast<char>(Current());
      Advance();
    }
    Symbol *macro = GlobalSymbol(name);
    if (macro->kind != SymbolKind::Macro) CompileError(kErrSyntax);
    if (macro->macroParams >= 0) CompileError(kErrDirective);
    if (Current() == '#') {
      Advance();
      if (Current() != '#') CompileError(kErrSyntax);
      Advance();
    }
    ExpandMacro(macro);
  }
}

// An identifier read straight from the text when nothing stands in its
// way (a double-byte character, the end of a line or macro body, a "##"):
// its bytes are hashed on the way and the steps AdvanceChar would take are
// taken at once. Null when the general way must read it.
Symbol *QuickIdentifier() {
  constexpr int kLongest = 64;
  char text[kLongest];
  int c = Current();
  if (HasClass(c, kClassLead)) return nullptr;
  text[0] = static_cast<char>(c);
  uint32_t hash = NameHashStep(kNameHashStart, static_cast<uint8_t>(c));
  const char *p = cc->read;
  int length = 1;
  for (;; p++) {
    uint8_t next = static_cast<uint8_t>(*p);
    uint8_t bits = cc->charClass[next];
    if ((bits & (kClassIdent | kClassDigit | kClassLead)) == 0) break;
    if ((bits & kClassLead) != 0 || length == kLongest) return nullptr;
    text[length++] = static_cast<char>(next);
    hash = NameHashStep(hash, next);
  }
  uint8_t after = static_cast<uint8_t>(*p);
  if (after == 0 || (after == '#' && InExpansion())) return nullptr;
  if (cc->expansions.empty()) cc->currentColumn = static_cast<int>(p - cc->line);
  cc->read = p + 1;
  cc->current = after;
  return GlobalSymbol(std::string_view(text, static_cast<size_t>(length)), hash);
}

// Scans straight into the token the parser reads: a token built apart and
// copied whole would wait for its own stores.
void ScanToken(Token *out) {
  Token &token = *out;
  for (;;) {
    token = Token{};
    bool slash = cc->pendingSlash || SkipSpaceAndComments();
    cc->pendingSlash = false;
    int c = Current();
    if (slash) {
      // the '/' is consumed; c is what follows it
      token.kind = TokenKind::Punct;
      token.id = pSlash;
      if (c == '=') {
        token.id = pDivAssign;
        Advance();
      }
      return;
    }
    if (c == kEndOfScript) return;
    if (HasClass(c, kClassDigit)) {
      ReadNumber(&token);
      return;
    }
    if (c == '\'') {
      ReadCharacter(&token);
      return;
    }
    if (c == '"') {
      ReadString(&token);
      return;
    }
    if (HasClass(c, kClassIdent | kClassLead) || (c == '#' && InExpansion())) {
      Symbol *symbol = c == '#' ? nullptr : QuickIdentifier();
      if (symbol == nullptr) {
        std::string text = ReadIdentifierText();
        if (text.empty()) continue;  // a joined macro text that starts no identifier
        if (text.size() > kMaxLine) text.resize(kMaxLine);
        symbol = GlobalSymbol(text);
      }
      if (symbol->kind == SymbolKind::Macro) {
        ExpandMacro(symbol);
        continue;
      }
      if (symbol->kind == SymbolKind::Keyword) {
        token.kind = TokenKind::Keyword;
        token.id = symbol->value;
        return;
      }
      token.kind = TokenKind::Identifier;
      token.symbol = symbol;
      token.text = symbol->name;
      return;
    }
    // operators: the longest that matches
    static const auto kByFirst = [] {
      std::array<std::vector<const Operator *>, 256> table;
      for (const Operator &op : kOperators) table[static_cast<uint8_t>(op.text[0])].push_back(&op);
      return table;
    }();
    const std::vector<const Operator *> &candidates = kByFirst[static_cast<uint8_t>(c)];
    if (candidates.empty()) CompileError(kErrSyntax);
    char first = static_cast<char>(c);
    Advance();
    char second = static_cast<char>(Current() >= 0 ? Current() : 0);
    for (const Operator *candidate : candidates) {
      const Operator &op = *candidate;
      size_t length = op.text[1] == '\0' ? 1 : op.text[2] == '\0' ? 2 : 3;
      if (length >= 2 && op.text[1] != second) continue;
      if (length >= 2) Advance();
      if (length == 3) {
        if (Current() != op.text[2]) {
          // "<<" or ">>" without the "="
          token.kind = TokenKind::Punct;
          token.id = first == '<' ? pShl : pShr;
          return;
        }
        Advance();
      }
      token.kind = TokenKind::Punct;
      token.id = op.punct;
      return;
    }
    CompileError(kErrSyntax);
  }
}

}  // namespace

void NextToken() {
  if (cc->havePeek) {
    cc->token = cc->peek;
    cc->havePeek = false;
    return;
  }
  ScanToken(&cc->token);
}

const Token &PeekToken() {
  if (!cc->havePeek) {
    ScanToken(&cc->peek);
    cc->havePeek = true;
  }
  return cc->peek;
}

