// Arbitrary bytes as a script: the compiler must give a program or a
// diagnostic, never a crash, a hang or a write outside the image.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "platform/error_box.h"
#include "vm/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The script lives in a folder of its own beside the game header, named
  // absolutely: libFuzzer keeps relative paths, so the current folder stays.
  static const std::string folder = [] {
    char pattern[] = "/tmp/tamris-fuzz-compiler-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    std::filesystem::copy_file(TAMRIS_SDK_HEADER, std::string(pattern) + "/tamris.h");
    SetErrorLevel(0);
    SetFileSources(3);
    AllocateExternArea(1 << 20);
    SetScriptFolder(std::string(pattern) + "/");
    InstallScriptCompiler();
    return std::string(pattern);
  }();
  FILE *file = std::fopen((folder + "/f.c").c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  CompileOutput measured, written;
  if (!CompileSource("f.c", 0, 0, &measured)) return 0;
  uint32_t image = measured.codeLength + measured.dataLength;
  if (image > (16u << 20)) return 0;
  VmContext *context = CreateContext(static_cast<int32_t>(image), 4096);
  if (context == nullptr) return 0;
  CompileSource("f.c", context->imageBase, image, &written);
  DestroyContext(context);
  return 0;
}
