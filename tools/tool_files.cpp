/*
 * Reads a whole file into bytes, and writes a file by having the callback fill a ".part" sibling
 * that is renamed over the target only when opening, the callback and the flush all succeed.
 */
#include "tool_files.h"

#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

bool ReadFile(const fs::path &path, std::vector<uint8_t> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    out->assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure &) {  // a folder opens, then fails on reading
    return false;
  }
  return !in.bad();
}

bool WriteFile(const fs::path &path, const std::function<bool(std::ofstream &)> &write) {
  fs::path temporary = path;
  temporary += ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  bool ok = out && write(out) && out.flush();
  out.close();
  std::error_code renamed, ignored;
  if (ok) fs::rename(temporary, path, renamed);
  // A failed write or rename removes the temporary, ignoring any error from that removal.
  if (!ok || renamed) fs::remove(temporary, ignored);
  return ok && !renamed;
}
