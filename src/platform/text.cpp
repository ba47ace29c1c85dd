// CP932 <-> UTF-8 through iconv, and CP932 case folding, ordering and cutting.
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// iconv descriptors are costly to open and not shareable between threads, so
// each thread keeps one per direction.
class Converter {
 public:
  // iconv_open returns (iconv_t)-1 on failure. ok() tests for that value, and every Run then
  // returns false.
  Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts text; an unconvertible byte is replaced by '?' when lenient,
  // otherwise the conversion fails.
  bool Run(std::string_view text, bool lenient, std::string *out) {
    if (!ok()) return false;
    // Resets the shift state that an earlier failed run may have left behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // For example, 10 input bytes get a 34-byte buffer.
    out->assign(text.size() * 3 + 4, '\0');  // no character grows beyond 3 bytes either way
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *dst = out->data();
    size_t outLeft = out->size();
    // iconv stops at a byte it cannot convert. In lenient mode that one input byte becomes '?' and
    // the loop goes on. E2BIG means the output is full and fails even in lenient mode.
    while (inLeft > 0 && iconv(cd_, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
      if (!lenient || errno == E2BIG) return false;
      *dst++ = '?';
      outLeft--;
      in++;
      inLeft--;
    }
    // Keeps only the bytes written.
    out->resize(out->size() - outLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

Converter &ToUtf8() {
  // Opened on each thread's first call and closed when that thread exits.
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

Converter &ToCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

// A character's code with ASCII letters lowered.
uint32_t Lower(uint32_t code) { return code >= 'A' && code <= 'Z' ? code + 32 : code; }

}  // namespace

// Keyed by pointer, not by contents, so equal texts at two addresses are converted twice. Entries
// are never removed, and the unique_ptr keeps each string's address stable across rehashes. A
// failed conversion keeps the literal's UTF-8 bytes.
const char *Cp932(const char *literal) {
  static std::mutex mutex;
  static std::unordered_map<const char *, std::unique_ptr<std::string>> converted;
  std::lock_guard lock(mutex);
  std::unique_ptr<std::string> &text = converted[literal];
  if (text == nullptr) {
    text = std::make_unique<std::string>();
    if (!ConvertUtf8ToCp932(literal, text.get())) *text = literal;
  }
  return text->c_str();
}

std::string Cp932ToUtf8(std::string_view text) {
  std::string out;
  if (!ToUtf8().Run(text, true, &out)) return std::string(text);
  return out;
}

bool ConvertCp932ToUtf8(std::string_view text, std::string *out) { return ToUtf8().Run(text, false, out); }

bool ConvertUtf8ToCp932(std::string_view text, std::string *out) { return ToCp932().Run(text, false, out); }

std::string FoldCp932Case(std::string_view text) {
  std::string out(text);
  // Only one-byte characters are lowered, so a trail byte in 0x41 to 0x5A keeps its value.
  for (Cp932Cursor c(text); !c.AtEnd(); c.Next())
    if (c.Width() == 1) out[c.Position()] = static_cast<char>(Lower(c.Code()));
  return out;
}

int CompareCp932NoCase(std::string_view a, std::string_view b) {
  Cp932Cursor x(a), y(b);
  for (; !x.AtEnd() && !y.AtEnd(); x.Next(), y.Next()) {
    int cx = static_cast<int>(Lower(x.Code())), cy = static_cast<int>(Lower(y.Code()));
    if (cx != cy) return cx - cy;
  }
  // When one string is a prefix of the other, the longer one is greater: "ab" against "a" gives 1
  // - 0 = 1.
  return !x.AtEnd() - !y.AtEnd();
}

size_t FolderPartLength(std::string_view path) {
  size_t length = 0;
  // For "a\b.txt" the separator is at position 1, so the result is 2.
  for (Cp932Cursor c(path); !c.AtEnd(); c.Next())
    if (IsPathSeparator(c.Code())) length = c.Position() + 1;
  return length;
}

std::string_view Cp932Prefix(std::string_view text, size_t limit, Cp932Rule rule) {
  Cp932Cursor c(text, rule);
  while (!c.AtEnd() && c.Position() + c.Width() <= limit) c.Next();
  return text.substr(0, c.Position());
}
