// tamris-model: converts Wavefront OBJ files into the renderer's model files
// and back, for game authors.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/obj_model.h"
#include "tool_files.h"


namespace {

// Printed to stdout for --help, and to stderr with exit status 2 for any other command line that
// main does not accept.
const char kUsage[] = R"(usage: tamris-model COMMAND IN OUT

  obj2model IN.obj OUT.mdl   convert an OBJ file into a model file: z and the
                             winding flipped, polygons split into triangles,
                             one group per material (usemtl)
  model2obj IN.mdl OUT.obj   write a model file as an OBJ file, one material
                             group_N per group
  --help                     show this text

Exit status: 0 on success, 1 on failure, 2 for a wrong command line.
)";

// Returns 1 so that Convert can end with return Error(...) as its exit status.
int Error(const std::string &message) {
  std::fprintf(stderr, "tamris-model: %s\n", message.c_str());
  return 1;
}

int Convert(bool toModel, const char *in, const char *out) {
  std::vector<uint8_t> input, model;
  std::string obj, error;
  if (!ReadFile(in, &input)) return Error(std::string("cannot read ") + in);
  bool ok;
  if (toModel) {
    ok = ObjToModel(std::string_view(reinterpret_cast<const char *>(input.data()), input.size()), &model, &error);
  } else {
    // The input is moved into model so that SummariseModel can read it after the OBJ text is
    // written.
    model = std::move(input);
    ok = ModelToObj(model, &obj, &error);
  }
  if (!ok) return Error(std::string(in) + ": " + error);
  const bool written = WriteFile(out, [&](std::ofstream &file) {
    return static_cast<bool>(toModel ? file.write(reinterpret_cast<const char *>(model.data()), model.size())
                                     : file.write(obj.data(), obj.size()));
  });
  if (!written) return Error(std::string("cannot write ") + out);
  // For obj2model this summarises the model just built; for model2obj it summarises the input
  // file, which ModelToObj has already checked for length.
  ModelSummary s = SummariseModel(model);
  std::printf("%s: %u vertices, %u faces, %u groups, radius %g\n", out, s.vertices, s.faces, s.groups, s.radius);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Exactly three arguments are needed: the command, the input and the output.
  if (args.size() == 3 && (args[0] == "obj2model" || args[0] == "model2obj"))
    return Convert(args[0] == "obj2model", args[1].c_str(), args[2].c_str());
  std::fputs(kUsage, stderr);
  return 2;
}
