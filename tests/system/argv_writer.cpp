// A stand-in program for the exec and shell tests: writes its argument
// vector, argv[0] included, each word ended by a NUL byte, to the file
// $TAMRIS_ARGV_OUT. The words go to a side file first and are renamed into
// place, so a reader never sees half of them.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  const char *out = std::getenv("TAMRIS_ARGV_OUT");
  if (out == nullptr) return 2;
  std::string part = std::string(out) + ".part";
  FILE *file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 1;
  for (int i = 0; i < argc; i++) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, file);
  if (std::fclose(file) != 0) return 1;
  return std::rename(part.c_str(), out) == 0 ? 0 : 1;
}
