// Loading a script program.
#include "vm/program.h"

#include <cstring>

#include "platform/text.h"

namespace {

ScriptCompiler g_compiler{};

// True when the text after the last '.' is "c" in either case. The search
// steps over double-byte characters, whose second byte may look like ASCII.
bool HasScriptExtension(std::string_view path) {
  size_t dot = std::string_view::npos;
  for (Cp932Cursor c(path); !c.AtEnd(); c.Next())
    if (c.Code() == '.') dot = c.Position();
  if (dot == std::string_view::npos) return false;
  std::string_view extension = path.substr(dot + 1);
  return extension == "c" || extension == "C";
}

}  // namespace

void SetScriptCompiler(const ScriptCompiler &compiler) { g_compiler = compiler; }

VmContext *LoadScriptProgram(const char *path, int32_t programSize, int32_t stackSize) {
  if (std::strlen(path) >= kMaxPath || !HasScriptExtension(path)) return nullptr;
  if (g_compiler.measure == nullptr || g_compiler.compile == nullptr) return nullptr;
  if (programSize == 0 && g_compiler.load != nullptr) return g_compiler.load(path, stackSize);
  if (programSize == 0) {
    uint32_t measured = 0;
    if (!g_compiler.measure(path, &measured) || measured > INT32_MAX) return nullptr;
    programSize = static_cast<int32_t>(measured);
  }
  VmContext *context = CreateContext(programSize, stackSize);
  if (context == nullptr) return nullptr;
  if (!g_compiler.compile(path, context)) {
    DestroyContext(context);
    return nullptr;
  }
  return context;
}
