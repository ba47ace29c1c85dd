// dlopen and dlsym, and a call through a function type per argument count.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <utility>

#include "platform/path_resolver.h"
#include "platform/text.h"

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && CompareCp932NoCase(name.substr(name.size() - suffix.size()), suffix) == 0;
}

void *Load(std::string_view name) {
  std::string path = ResolveProgramPath(name);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // A path with a slash: dlopen would otherwise search the system's folders.
  if (path.find('/') == std::string::npos) path = "./" + path;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <size_t>
using Word = int32_t;

// The arguments reach the function where the platform's C convention puts
// int32_t parameters; a callee that takes fewer ignores the rest, as a cdecl
// callee does.
template <size_t... I>
int32_t CallWith(void *function, const int32_t *args, std::index_sequence<I...>) {
  using Function = int32_t (*)(Word<I>...);
  return reinterpret_cast<Function>(function)(args[I]...);
}

template <size_t N>
int32_t CallWithCount(void *function, const int32_t *args) {
  return CallWith(function, args, std::make_index_sequence<N>{});
}

using Caller = int32_t (*)(void *, const int32_t *);

template <size_t... N>
constexpr std::array<Caller, sizeof...(N)> MakeCallers(std::index_sequence<N...>) {
  return {CallWithCount<N>...};
}

constexpr auto kCallers = MakeCallers(std::make_index_sequence<kMaxExportArguments + 1>{});

}  // namespace

void *OpenLibrary(std::string_view name) {
  if (name.empty()) return nullptr;
  if (EndsWithNoCase(name, ".so")) return Load(name);
  if (EndsWithNoCase(name, ".dll")) name.remove_suffix(4);
  if (void *library = Load(std::string(name) + ".so")) return library;
  size_t folder = FolderPartLength(name);
  return Load(std::string(name.substr(0, folder)) + "lib" + std::string(name.substr(folder)) + ".so");
}

void CloseLibrary(void *library) {
  if (library != nullptr) dlclose(library);
}

void *LibraryExport(void *library, std::string_view name) {
  if (library == nullptr || name.empty()) return nullptr;
  return dlsym(library, std::string(name).c_str());
}

int32_t CallExport(void *function, const int32_t *args, int count) {
  if (function == nullptr || count < 0 || count > kMaxExportArguments) return 0;
  return kCallers[count](function, args);
}
