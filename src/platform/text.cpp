// CP932 <-> UTF-8 through iconv.
#include "platform/text.h"

#include <iconv.h>

std::string Cp932ToUtf8(std::string_view text) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  out.resize(text.size() * 3 + 4);
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size();
  char *dst = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
    // An invalid or truncated sequence: replace one byte and go on. Every CP932
    // character takes at most 3 UTF-8 bytes, so outLeft cannot run out.
    *dst++ = '?';
    outLeft--;
    in++;
    inLeft--;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
