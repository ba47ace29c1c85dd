// Tests for sdk/tamris.h, the header games include: its #trap prototypes must
// match the built-in table row by row, use only the script language's types,
// and the file must be plain ASCII.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vm/builtins.h"

namespace {

// One prototype that follows a #trap line.
struct TrapPrototype {
  // Set to the line after the #trap directive, even when the prototype text itself starts further
  // down.
  int line = 0;  // where the prototype starts
  std::string name;
  // Otherwise the number of parameters; both "()" and "(void)" give 0, and a list ending in "..."
  // gives -1 however many named parameters come before it.
  int argc = 0;                     // -1 when the list ends in "..."
  bool voidList = false;            // written as (void)
  // The stars stay as separate tokens, so "char *two(...)" gives {"char", "*"}; the list is empty
  // when nothing precedes the name.
  std::vector<std::string> result;  // tokens before the name
  // One token list per comma-separated parameter; "..." is a list of its own, and the lone "void"
  // of a (void) list is removed.
  std::vector<std::vector<std::string>> params;
  // Empty on success; prototypes with an error are still returned, so the table check counts them
  // as mismatches.
  std::string error;
};

// The only words allowed in result and parameter types; "const" and "double" are absent, so they
// fail ParameterFault.
const std::set<std::string> kTypeWords = {"int", "void", "long", "signed", "unsigned", "short", "char", "float"};
// Words a parameter name may not be; ParameterFault checks only the name position against this
// set.
const std::set<std::string> kReserved = {"int",      "void",   "char",     "short",   "long",   "float",  "signed",
                                         "unsigned", "struct", "union",    "typedef", "static", "extern", "sizeof",
                                         "if",       "else",   "for",      "do",      "while",  "switch", "case",
                                         "default",  "break",  "continue", "return",  "goto",   "main"};

bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
// Checking the first character is enough, because Tokenize turns any run that starts with an
// identifier character into one whole token.
bool IsIdentifier(const std::string &token) { return !token.empty() && IsIdentifierStart(token[0]); }

// Blanks out // and (nested) /* */ comments, keeping line feeds so that line
// numbers and first-byte directive tests still hold.
std::string StripComments(std::string_view text) {
  std::string out(text);
  int depth = 0;
  for (size_t i = 0; i < out.size(); i++) {
    // compare returns 0 only when both characters are present, so out[i + 1] below is always in
    // range.
    bool opens = out.compare(i, 2, "/*") == 0;
    bool closes = out.compare(i, 2, "*/") == 0;
    // Line comments start only outside block comments; the line feed is left in place and passed
    // by the loop's i++.
    if (depth == 0 && out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (opens || (closes && depth > 0)) {
      depth += opens ? 1 : -1;
      out[i] = out[i + 1] = ' ';
      i++;
    } else if (depth > 0 && out[i] != '\n') {
      // Line feeds inside block comments survive, so getline's line count matches the original
      // header.
      out[i] = ' ';
    }
  }
  return out;
}

std::vector<std::string> Tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') {
      i++;
    } else if (IsIdentifierStart(text[i])) {
      size_t start = i;
      while (i < text.size() && IsIdentifierChar(text[i])) i++;
      tokens.emplace_back(text.substr(start, i - start));
    } else if (text.substr(i, 3) == "...") {
      tokens.emplace_back("...");
      i += 3;
    } else {
      // Any other character, a star, paren, comma or digit, becomes its own one-character token.
      tokens.emplace_back(1, text[i++]);
    }
  }
  return tokens;
}

// Fills in name, argc and parts from the text up to (not including) the ';'.
void ParsePrototype(std::string_view text, TrapPrototype &proto) {
  std::vector<std::string> tokens = Tokenize(text);
  size_t open = 0;
  while (open < tokens.size() && tokens[open] != "(") open++;
  // Needs an identifier right before the first "("; a form such as "int (*f)(int)" is rejected
  // here.
  if (open == 0 || open == tokens.size() || !IsIdentifier(tokens[open - 1])) {
    proto.error = "no function name before '('";
    return;
  }
  proto.name = tokens[open - 1];
  proto.result.assign(tokens.begin(), tokens.begin() + static_cast<long>(open) - 1);

  std::vector<std::string> current;
  int nesting = 0;
  size_t i = open + 1;
  for (; i < tokens.size(); i++) {
    const std::string &t = tokens[i];
    if (t == "(") nesting++;
    // The post-decrement tests the old depth, so only the ")" at depth 0 ends the list; inner
    // parens are kept inside the current parameter.
    if (t == ")" && nesting-- == 0) break;
    if (t == "," && nesting == 0) {
      proto.params.push_back(current);
      current.clear();
    } else {
      current.push_back(t);
    }
  }
  // Running out of tokens means the ';' came before the list closed, as in "int b(int x;".
  if (i == tokens.size()) {
    proto.error = "no ')' before ';'";
    return;
  }
  // Parsing goes on so that name and argc are still filled in for the failure message.
  if (i + 1 != tokens.size()) proto.error = "text between ')' and ';'";
  // "()" leaves both empty and gives no parameters, while "(int a,)" still records the trailing
  // empty parameter.
  if (!current.empty() || !proto.params.empty()) proto.params.push_back(current);

  proto.voidList = proto.params.size() == 1 && proto.params[0] == std::vector<std::string>{"void"};
  if (proto.voidList) proto.params.clear();
  bool variadic = !proto.params.empty() && proto.params.back() == std::vector<std::string>{"..."};
  proto.argc = variadic ? -1 : static_cast<int>(proto.params.size());
}

// Every prototype that follows a #trap line, in order. A directive is a line
// whose first byte is '#'; the directive word is matched by its leading
// characters, as the script compiler does.
std::vector<TrapPrototype> ExtractTrapPrototypes(std::string_view header) {
  std::string text = StripComments(header);
  std::vector<TrapPrototype> found;
  std::istringstream lines(text);
  std::string line, pending;
  bool inPrototype = false;
  TrapPrototype proto;
  for (int number = 1; std::getline(lines, line); number++) {
    // A directive while a prototype is still being collected closes it with an error; the check
    // below still runs, so this line may itself start a new #trap.
    if (inPrototype && !line.empty() && line[0] == '#') {
      proto.error = "directive before the prototype's ';'";
      found.push_back(proto);
      inPrototype = false;
    }
    if (!inPrototype) {
      // A prefix test, so any directive beginning with "#trap" counts.
      if (line.rfind("#trap", 0) == 0) {
        proto = TrapPrototype{};
        proto.line = number + 1;
        pending.clear();
        inPrototype = true;
      }
      // The #trap line itself and every line outside a prototype are skipped.
      continue;
    }
    size_t semicolon = line.find(';');
    // Only text up to the first ';' is kept; the rest of that line is dropped, which is why
    // "ignored" in the sample below is never seen.
    pending += line.substr(0, semicolon) + "\n";
    if (semicolon != std::string::npos) {
      ParsePrototype(pending, proto);
      found.push_back(proto);
      inPrototype = false;
    }
  }
  if (inPrototype) {
    proto.error = "no prototype after the last #trap";
    found.push_back(proto);
  }
  return found;
}

std::string ReadHeader() {
  // Binary mode keeps every byte as stored, which the ASCII check depends on.
  std::ifstream file(TAMRIS_SDK_HEADER, std::ios::binary);
  // EXPECT rather than ASSERT, so the function still returns, giving an empty string that the
  // tests then reject.
  EXPECT_TRUE(file) << "cannot open " << TAMRIS_SDK_HEADER;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Why a parameter is not "type words, stars, name", or "" when it is.
std::string ParameterFault(const std::vector<std::string> &param) {
  size_t i = 0;
  while (i < param.size() && kTypeWords.count(param[i])) i++;
  if (i == 0) return "no type word from the script language";
  while (i < param.size() && param[i] == "*") i++;
  // After the type words and stars exactly one identifier must remain; {"int"} fails here, since
  // unnamed parameters are rejected.
  if (i + 1 != param.size() || !IsIdentifier(param[i])) return "not a type and one name";
  if (kReserved.count(param[i])) return "named with the reserved word '" + param[i] + "'";
  return "";
}

std::string Describe(const std::vector<std::string> &tokens) {
  std::string out;
  for (const std::string &t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

TEST(SdkHeaderExtractor, FollowsTrapLinesAcrossCommentsAndLines) {
  const char *sample =
      "// header\n"
      "/* #trap\n"
      "int hidden(); /* nested */ still comment */\n"
      "#trap\n"
      "int one(void);\n"
      "#trap  // the word is matched by its leading characters\n"
      "char *two(char *a, /* x, y */ int b,\n"
      "          int c);\n"
      "int untrapped(int a);\n"
      "#trap\n"
      "int three(char *format, ...); int ignored(int a);\n"
      "#trap\n"
      "float four();\n";
  // Four, because "hidden" sits in a comment, "untrapped" has no #trap, and "ignored" follows the
  // ';' on its line.
  std::vector<TrapPrototype> found = ExtractTrapPrototypes(sample);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "one");
  EXPECT_EQ(found[0].argc, 0);
  EXPECT_TRUE(found[0].voidList);
  EXPECT_EQ(found[1].name, "two");
  EXPECT_EQ(found[1].argc, 3);
  EXPECT_EQ(found[1].line, 7);
  EXPECT_EQ(Describe(found[1].result), "char *");
  EXPECT_EQ(found[2].name, "three");
  EXPECT_EQ(found[2].argc, -1);
  EXPECT_EQ(found[3].name, "four");
  EXPECT_EQ(found[3].argc, 0);
  EXPECT_FALSE(found[3].voidList);
  for (const TrapPrototype &p : found) EXPECT_EQ(p.error, "") << p.name;

  // Three faults: "a" meets the next directive before any ';', "b" has no ')', and the last #trap
  // reaches the end of the text.
  std::vector<TrapPrototype> broken = ExtractTrapPrototypes("#trap\nint a(int x)\n#trap\nint b(int x;\n#trap\n");
  ASSERT_EQ(broken.size(), 3u);
  for (const TrapPrototype &p : broken) EXPECT_NE(p.error, "") << "line " << p.line;

  EXPECT_EQ(ParameterFault({"unsigned", "short", "*", "now"}), "");
  EXPECT_NE(ParameterFault({"int"}), "");
  EXPECT_NE(ParameterFault({"const", "char", "*", "s"}), "");
  EXPECT_NE(ParameterFault({"double", "x"}), "");
  EXPECT_NE(ParameterFault({"char", "*", "default"}), "");
}

TEST(SdkHeader, IsPlainAscii) {
  std::string header = ReadHeader();
  ASSERT_FALSE(header.empty());
  int line = 1;
  for (unsigned char c : header) {
    if (c == '\n') line++;
    // Reading bytes as unsigned char makes the 0x80 test work; a NUL byte is rejected as well, and
    // only the first bad byte is reported.
    if (c >= 0x80 || c == 0) {
      ADD_FAILURE() << "byte 0x" << std::hex << int{c} << std::dec << " on line " << line;
      return;
    }
  }
}

TEST(SdkHeader, DeclaresEveryBuiltinInTableOrder) {
  std::vector<TrapPrototype> found = ExtractTrapPrototypes(ReadHeader());
  EXPECT_EQ(found.size(), static_cast<size_t>(kBuiltinCount)) << "#trap prototypes in the header";
  int mismatches = 0;
  // Compares as many rows as both sides have, so a count mismatch still shows where the rows
  // diverge.
  for (size_t n = 0; n < found.size() && n < static_cast<size_t>(kBuiltinCount); n++) {
    const TrapPrototype &p = found[n];
    const BuiltinEntry &row = BuiltinTable[n];
    bool same = p.error.empty() && p.name == row.name && p.argc == row.argc;
    EXPECT_TRUE(same) << "row " << n << " (header line " << p.line << "): header declares '" << p.name << "' with "
                      << p.argc << " arguments" << (p.error.empty() ? "" : " (" + p.error + ")") << ", the table has '"
                      << row.name << "' with " << row.argc;
    // One missing or extra prototype shifts every later row, so the output stops after ten
    // mismatches.
    if (!same && ++mismatches == 10) {
      ADD_FAILURE() << "further rows not compared";
      break;
    }
  }
}

TEST(SdkHeader, PrototypesUseOnlyScriptTypes) {
  // Records whether each zero-argument prototype used (void), so one entry means the header uses a
  // single form throughout.
  std::set<bool> emptyListForms;
  for (const TrapPrototype &p : ExtractTrapPrototypes(ReadHeader())) {
    if (!p.error.empty()) continue;  // reported with the table check
    // An empty result list passes, since there is nothing to check.
    for (const std::string &t : p.result)
      EXPECT_TRUE(kTypeWords.count(t) || t == "*") << p.name << ": result type '" << Describe(p.result) << "'";
    for (size_t k = 0; k < p.params.size(); k++) {
      if (p.params[k] == std::vector<std::string>{"..."}) {
        EXPECT_EQ(k + 1, p.params.size()) << p.name << ": '...' is not the last parameter";
        continue;
      }
      std::string fault = ParameterFault(p.params[k]);
      EXPECT_EQ(fault, "") << p.name << ", parameter " << k << " '" << Describe(p.params[k]) << "'";
    }
    // Only argc 0 counts; variadic prototypes (-1) say nothing about the empty-list form.
    if (p.argc == 0) emptyListForms.insert(p.voidList);
  }
  EXPECT_LE(emptyListForms.size(), 1u) << "prototypes without arguments mix () and (void)";
}

}  // namespace
