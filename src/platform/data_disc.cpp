// Finding the data disc in the mount table.
#include "platform/data_disc.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Mount paths in the table write space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    // Near the field's end substr yields fewer than three characters, so a trailing backslash is
    // copied as it is.
    std::string_view code = field.substr(i + 1, 3);
    if (field[i] == '\\' && code.size() == 3 && std::all_of(code.begin(), code.end(), IsOctalDigit)) {
      // For \040 this gives 0*64 + 4*8 + 0 = 32; i skips the three digits, and the loop's
      // increment skips the backslash.
      out += static_cast<char>((code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsOptical(const std::string &type) { return type == "iso9660" || type == "udf"; }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the last name.
std::string_view LastName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

bool Carries(const std::string &folder, const std::string &type, const std::string &labelUtf8) {
  return labelUtf8.empty() ? IsOptical(type) : LastName(folder) == labelUtf8;
}

}  // namespace

std::string FindDataDisc(std::string_view labelCp932, const std::string &mountsFile) {
  std::string label;
  // A label that does not convert matches no volume.
  if (!ConvertCp932ToUtf8(labelCp932, &label)) return "";
  std::ifstream mounts(mountsFile);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, folder, type;
    // A line with fewer than three fields is skipped.
    if (!(fields >> device >> folder >> type)) continue;
    folder = Unescape(folder);
    // With a label the file system type does not matter; without one only iso9660 and udf volumes
    // qualify.
    if (!Carries(folder, type, label)) continue;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  return "";
}
