// tamris-cc: compiles a script as the runtime does, prints its diagnostics
// and optionally writes the listing.
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "files/fast_file.h"
#include "host/configuration.h"
#include "platform/error_box.h"
#include "platform/text.h"
#include "vm/context.h"

namespace {

const char kUsage[] = R"(usage: tamris-cc [--warn] [--listing FILE] [--echo] FILE.c

Compiles FILE.c (and its includes, found beside it) into a program image as
the runtime would and prints the diagnostics. --warn also prints warnings
for what compiles but is rarely meant: a call with another number of
arguments than the function's definition or #trap prototype takes, an
integer passed for a float parameter or a float for an integer one (nothing
converts arguments), and / or % on unsigned values (they divide as signed).
--listing FILE writes the assembly listing (in CP932, as the sources);
--echo adds the source lines to it. Exit status: 0 when the script compiles
(warnings or not), 1 when it does not, 2 for a wrong command line.
)";

}  // namespace

int main(int argc, char **argv) {
  ListingOptions listing;
  const char *file = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--listing") == 0 && i + 1 < argc) {
      listing.path = argv[++i];
    } else if (std::strcmp(argv[i], "--echo") == 0) {
      listing.echo = true;
    } else if (std::strcmp(argv[i], "--warn") == 0) {
      SetAuthorWarnings(true);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (file == nullptr && argv[i][0] != '-') {
      file = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Names inside the runtime are CP932; the script's folder is where its
  // includes are looked for, as the runtime's script folder.
  std::string name;
  if (!ConvertUtf8ToCp932(file, &name)) name = file;
  size_t slash = name.find_last_of('/');
  SetScriptFolder(slash == std::string::npos ? "" : name.substr(0, slash + 1));
  name = slash == std::string::npos ? name : name.substr(slash + 1);

  SetCollectDiagnostics(true);  // they are printed here, whole
  SetFileSources(3);            // plain files and archives
  SetErrorLevel(0);
  AllocateExternArea(static_cast<uint32_t>(HostConfig{}.heapSize));

  // A measuring pass, then the compile into an image of that size; the
  // listing and the diagnostics shown are those of the second pass.
  CompileOutput measured;
  bool ok = CompileSource(name.c_str(), 0, 0, &measured);
  CompileOutput written = measured;
  VmContext *context = nullptr;
  if (ok) {
    context = CreateContext(static_cast<int32_t>(measured.codeLength + measured.dataLength), 4096);
    SetListing(listing);
    ok = context != nullptr && CompileSource(name.c_str(), context->imageBase,
                                             static_cast<uint32_t>(context->imageSize), &written);
  }
  std::fputs(Cp932ToUtf8(written.warnings).c_str(), stderr);
  std::fputs(Cp932ToUtf8(written.messages).c_str(), stderr);
  if (!written.messages.empty() && written.messages.back() != '\n') std::fputc('\n', stderr);
  if (ok) std::fprintf(stderr, "%s: %u bytes of code, %u of data, %u extern\n", file, written.codeLength,
                       written.dataLength, written.externLength);
  DestroyContext(context);
  return ok ? 0 : 1;
}
