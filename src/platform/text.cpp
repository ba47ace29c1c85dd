// CP932 <-> UTF-8 through iconv, and CP932 case folding and ordering.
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
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out->assign(text.size() * 3 + 4, '\0');  // no character grows beyond 3 bytes either way
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *dst = out->data();
    size_t outLeft = out->size();
    while (inLeft > 0 && iconv(cd_, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
      if (!lenient || errno == E2BIG) return false;
      *dst++ = '?';
      outLeft--;
      in++;
      inLeft--;
    }
    out->resize(out->size() - outLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

Converter &ToUtf8() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

Converter &ToCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

}  // namespace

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
  for (size_t i = 0; i < out.size(); i++) {
    uint8_t c = static_cast<uint8_t>(out[i]);
    if (IsLeadByte(c) && i + 1 < out.size()) {
      i++;
    } else {
      out[i] = static_cast<char>(Lower(c));
    }
  }
  return out;
}

int CompareCp932NoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto next = [](std::string_view s, size_t *k) -> int {
    uint8_t c = static_cast<uint8_t>(s[(*k)++]);
    if (IsLeadByte(c) && *k < s.size()) return c << 8 | static_cast<uint8_t>(s[(*k)++]);
    return Lower(c);
  };
  while (i < a.size() && j < b.size()) {
    int x = next(a, &i), y = next(b, &j);
    if (x != y) return x - y;
  }
  return (i < a.size()) - (j < b.size());
}

size_t FolderPartLength(std::string_view path) {
  size_t length = 0;
  for (size_t i = 0; i < path.size(); i++) {
    if (IsLeadByte(static_cast<uint8_t>(path[i])) && i + 1 < path.size()) {
      i++;
    } else if (path[i] == '\\' || path[i] == '/') {
      length = i + 1;
    }
  }
  return length;
}
