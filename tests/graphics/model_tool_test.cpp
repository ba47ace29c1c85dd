// tamris-model and its converter: exact model bytes, round trips, broken input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "model/obj_model.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string rather than an error, so callers compare the
// contents themselves.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const char *name) { return Contents(fs::path(TAMRIS_MODELS_DIR) / name); }

// EXPECT_TRUE records the failure with the converter's message and goes on, so a failing case
// still returns whatever the model holds.
std::vector<uint8_t> Convert(std::string_view obj) {
  std::vector<uint8_t> model;
  std::string error;
  EXPECT_TRUE(ObjToModel(obj, &model, &error)) << error;
  return model;
}

// Little-endian pieces of model files written by hand.
void Put16(std::vector<uint8_t> *out, unsigned value) { out->insert(out->end(), {uint8_t(value), uint8_t(value >> 8)}); }
// bit_cast keeps the exact IEEE bits, written low byte first, so 2.0f (0x40000000) becomes 00 00
// 00 40.
void PutFloats(std::vector<uint8_t> *out, std::initializer_list<float> values) {
  for (float value : values) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    out->insert(out->end(), {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)});
  }
}
// Each face record is 31 bytes: three 16-bit vertex indices (6), six texture floats (24) and one
// group byte.
void PutFace(std::vector<uint8_t> *out, unsigned a, unsigned b, unsigned c, std::initializer_list<float> uvs,
             uint8_t group) {
  for (unsigned index : {a, b, c}) Put16(out, index);
  PutFloats(out, uvs);
  out->push_back(group);
}

std::vector<unsigned> Groups(const std::vector<uint8_t> &model) {
  // The header starts with two little-endian 16-bit counts, vertices then faces. The 32-bit radius
  // fills bytes 4 to 7.
  size_t vertices = model[0] | model[1] << 8, faces = model[2] | model[3] << 8;
  std::vector<unsigned> groups;
  // Faces follow the vertex block. Byte 30 of each 31-byte record is its group.
  for (size_t i = 0; i < faces; i++) groups.push_back(model[8 + 12 * vertices + 31 * i + 30]);
  return groups;
}

// The OBJ indices count the unused first position, so OBJ positions 2 to 5 become model vertices 0
// to 3. Model z is the OBJ z negated, so -2 becomes 2. The header is counts 4 and 3, then the
// float 3.0, whose bits 0x40400000 go out as 00 00 40 40.
TEST(ModelToolConvert, HandWorkedQuadAndTriangle) {
  std::vector<uint8_t> model = Convert(
      "v 9 9 9\n"  // used by no face
      "v 0 0 0\nv 2 0 0\nv 2 1 -2\nv 0 1 -2\n"
      "vt 0 0\nvt 1 0.25\nvt 1 1\nvt 0 1\n"
      "usemtl red\n"
      "f 2/1 3/2 4/3 5/4\n"
      "usemtl blue\n"
      "f 3 -2 -1\n");
  // 4 vertices, 3 faces, radius 3 (the far corner (2, 1, 2); the unused
  // (9, 9, 9) counts for nothing).
  std::vector<uint8_t> expected = {4, 0, 3, 0, 0x00, 0x00, 0x40, 0x40};
  // Each vertex is three floats of 12 bytes, straight after the 8-byte header. The radius is the
  // longest of these: √(2² + 1² + 2²) = 3.
  PutFloats(&expected, {0, 0, 0, 2, 0, 0, 2, 1, 2, 0, 1, 2});
  // The quad fans into OBJ (1 2 3) and (1 3 4), each written back to front;
  // model v = 1 - OBJ v.
  PutFace(&expected, 0, 2, 1, {0, 1, 1, 0, 1, 0.75f}, 0);
  // The fan keeps the first corner and swaps the other two, so OBJ (1 3 4) becomes model (0 2 3)
  // and is written 0 3 2. Its texture corners vt1, vt4 and vt3 turn into (0, 1), (0, 0) and (1,
  // 0).
  PutFace(&expected, 0, 3, 2, {0, 1, 0, 0, 1, 0}, 0);
  // -2 and -1 are the last two positions; no vt gives (0, 0).
  PutFace(&expected, 1, 3, 2, {0, 0, 0, 0, 0, 0}, 1);
  // Whole-buffer equality checks the layout, the order and every float bit at once.
  EXPECT_EQ(model, expected);
}

// Each fixture is converted, summarised, written back as OBJ and converted again. The second model
// must match the first byte for byte.
TEST(ModelToolConvert, FixturesRoundTripByteForByte) {
  const struct {
    const char *file;
    unsigned vertices, faces, groups;
  } cases[] = {
      {"cube.obj", 8, 12, 6},
      {"sphere.obj", 86, 168, 2},  // 12 + 12 pole triangles, 6 × 12 quads
      {"modeller.obj", 5, 6, 2},   // the loose edge's two positions stay out
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> model = Convert(Fixture(c.file));
    ModelSummary summary = SummariseModel(model);
    EXPECT_EQ(summary.vertices, c.vertices);
    EXPECT_EQ(summary.faces, c.faces);
    EXPECT_EQ(summary.groups, c.groups);
    std::string obj, error;
    ASSERT_TRUE(ModelToObj(model, &obj, &error)) << error;
    EXPECT_EQ(Convert(obj), model);
  }
  // The smallest float at or above the cube's corner distance √3.
  float radius = SummariseModel(Convert(Fixture("cube.obj"))).radius;
  // Together with the next check, this pins the radius to the float just at or above √3, not
  // merely near it.
  EXPECT_GE(double{radius}, std::sqrt(3.0));
  EXPECT_LT(double{std::nextafter(radius, 0.0f)}, std::sqrt(3.0));
  // Stone, Gold, Gold, Stone, Stone; the base quad makes two faces.
  std::vector<uint8_t> modeller = Convert(Fixture("modeller.obj"));
  EXPECT_EQ(Groups(modeller), (std::vector<unsigned>{0, 0, 1, 1, 0, 0}));
  // The last face, f -2 -5 -1 (positions 4 1 5), back to front.
  size_t last = 8 + 12 * 5 + 31 * 5;
  EXPECT_EQ(std::vector<uint8_t>(modeller.begin() + last, modeller.begin() + last + 6),
            (std::vector<uint8_t>{3, 0, 4, 0, 0, 0}));
}

// A model that no OBJ of ours wrote: groups met out of order, numbers with
// no short decimal form.
TEST(ModelToolConvert, ModelThroughObjKeepsEveryBit) {
  // The model has 3 vertices and 2 faces. Its groups come as 5 and then 0, so the OBJ writer has
  // to spell out numbering that the OBJ reader would not make on its own.
  std::vector<uint8_t> model = {3, 0, 2, 0};
  PutFloats(&model, {1});  // radius
  PutFloats(&model, {1, 0, 0, 0, 0, -1, 0.1f, 1e-7f, 0});
  PutFace(&model, 0, 1, 2, {0.1f, 0.3f, 1.0f / 3, 0.7f, 0, 1}, 5);
  PutFace(&model, 2, 1, 0, {-1e-7f, 2, 0.9999999f, 1e-6f, 0.5f, 0.5f}, 0);
  std::string obj, error;
  ASSERT_TRUE(ModelToObj(model, &obj, &error)) << error;
  // The model goes to OBJ and back, and every float must come through with the same bits, 1/3 and
  // 0.9999999 included.
  EXPECT_EQ(Convert(obj), model) << obj;
}

TEST(ModelToolConvert, GroupNumbering) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const struct {
    const char *what, *obj;
    std::vector<unsigned> groups;
  } cases[] = {
      {"materials by first use", "usemtl b\nf 1 2 3\nusemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n", {0, 1, 0}},
      {"faces before any material", "f 1 2 3\nusemtl a\nf 1 2 3\n", {0, 1}},
      {"a material without faces", "usemtl unused\nusemtl a\nf 1 2 3\n", {1}},
      {"g names without usemtl", "g x\nf 1 2 3\ng y\nf 1 2 3\ng x\nf 1 2 3\n", {0, 1, 0}},
      {"usemtl over g", "g x\nusemtl a\nf 1 2 3\ng y\nf 1 2 3\n", {0, 0}},
  };
  // The triangle is put first, so f 1 2 3 always points at real positions.
  for (const auto &c : cases) EXPECT_EQ(Groups(Convert(triangle + c.obj)), c.groups) << c.what;
}

TEST(ModelToolConvert, LineEndsContinuationsCommentsAndSkippedStatements) {
  // Reference: one quad over four positions, fanned into two faces.
  std::vector<uint8_t> plain = Convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3 4\n");
  // The statements here must add nothing beyond the quad: CRLF endings, comments, backslash
  // continuations, a w coordinate, vn, vp, l, p, an unknown word and the two-corner f 1 2. The
  // last line has no newline.
  EXPECT_EQ(Convert("# made by hand\r\n"
                    "mtllib a.mtl\r\no thing\r\ns 1\r\nvn 0 0 1\r\nvp 0.5\r\n\r\n"
                    "v 0 0 0 1\r\nv 1 0 0\r\nv 0 \\\r\n  1 0\r\nv 0 0 1 # tip\r\n"
                    "l 1 2\r\np 3\r\nf 1 2\r\nfrobnicate 7\r\n"
                    "f 1//1 2//1 \\\r\n3//1 4//1"),
            plain);
}

TEST(ModelToolConvert, BrokenInputIsRefused) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  std::string manyVertices, manyFaces = triangle + "f", manyMaterials = triangle;
  // 23334 × 3 = 70002 positions, each used by its own face, so no unused positions are dropped to
  // bring the count under 65535.
  for (int i = 0; i < 23334; i++) manyVertices += "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n";
  // One polygon of 65538 corners (21846 × 3) fans into 65538 - 2 = 65536 triangles, one more than
  // a 16-bit count holds.
  for (int i = 0; i < 65538 / 3; i++) manyFaces += " 1 2 3";
  // 257 distinct materials are one more than a group byte can number.
  for (int i = 0; i < 257; i++) manyMaterials += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
  const struct {
    std::string obj;
    const char *message;
  } objCases[] = {
      {triangle + "f 1 2 4\n", "line 4: vertex index 4 is out of range"},
      {triangle + "f 1 2 -4\n", "line 4: vertex index -4 is out of range"},
      {triangle + "f 0 1 2\n", "line 4: vertex index 0"},
      {triangle + "vt 0 0\nf 1/1 2/2 3/1\n", "line 5: texture index 2 is out of range"},
      {"f 1 2 3\n" + triangle, "line 1: vertex index 1 is out of range"},
      {triangle + "f 1 2 x\n", "'x' is not a vertex index"},
      {"v 0 0 nan\n", "line 1: 'nan' is not a finite number"},
      {"\nv 1e39 0 0\n", "line 2: '1e39' is not a finite number"},
      {"vt 0 inf\n", "'inf' is not a finite number"},
      {"v 0 0,5 0\n", "'0,5' is not a number"},
      {"v 0 0\n", "v needs x, y and z"},
      {triangle, "no faces"},
      {manyVertices, "70002 vertices; a model holds at most 65535"},
      {manyFaces, "65536 faces"},
      {manyMaterials, "257 materials"},
  };
  for (const auto &c : objCases) {
    std::vector<uint8_t> model;
    std::string error;
    EXPECT_FALSE(ObjToModel(c.obj, &model, &error)) << c.message;
    // Only a substring is matched, so a message may add context such as a position count.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }

  std::vector<uint8_t> good = {3, 0, 1, 0};
  PutFloats(&good, {1});  // radius
  PutFloats(&good, {0, 0, 0, 0, 0, 0, 1, 0, 0});
  PutFace(&good, 0, 1, 2, {0, 0, 0, 0, 0, 0}, 0);
  std::vector<uint8_t> pastV = good, notFinite = good;
  // 8 + 36 is the start of face 0. Its second index becomes 3, past the last vertex, which is 2.
  pastV[8 + 36 + 2] = 3;
  // Bytes 0 and 1 of that float stay zero, so its bits read 0x7F800000.
  notFinite[8 + 12 + 2] = 0x80, notFinite[8 + 12 + 3] = 0x7F;  // vertex 1's x becomes +inf
  const struct {
    std::vector<uint8_t> model;
    const char *message;
  } modelCases[] = {
      {{3, 0, 1, 0, 0}, "8 header bytes"},
      {std::vector<uint8_t>(good.begin(), good.end() - 1), "cut short"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "cut short"},
      {pastV, "face 0 uses vertex 3 of 3"},
      {notFinite, "vertex 1 is not a finite point"},
  };
  for (const auto &c : modelCases) {
    std::string obj, error;
    EXPECT_FALSE(ModelToObj(c.model, &obj, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Runs the tool in the current folder; its exit status.
int Tool(const std::string &arguments) {
  // Standard output and error go to out.txt and err.txt in the current folder. A run killed by a
  // signal gives -1.
  int status = std::system((std::string(TAMRIS_MODEL_TOOL) + " " + arguments + " >out.txt 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModelToolProgram, HelpAndWrongCommandLines) {
  TempFolder folder("tamris-model", TempFolder::kCurrent);
  EXPECT_EQ(Tool("--help"), 0);
  EXPECT_NE(Contents("out.txt").find("usage: tamris-model"), std::string::npos);
  // Usage errors give exit status 2 and print the usage text on standard error.
  for (const char *arguments : {"", "obj2model a.obj", "convert a.obj b.mdl", "model2obj a b c"}) {
    EXPECT_EQ(Tool(arguments), 2) << arguments;
    EXPECT_NE(Contents("err.txt").find("usage: tamris-model"), std::string::npos) << arguments;
  }
}

TEST(ModelToolProgram, ConvertsFilesAndLeavesNoneHalfWritten) {
  TempFolder folder("tamris-model", TempFolder::kCurrent);
  std::string cube = Fixture("cube.obj");
  std::ofstream("cube.obj", std::ios::binary) << cube;
  ASSERT_EQ(Tool("obj2model cube.obj cube.mdl"), 0) << Contents("err.txt");
  // 1.73205 is the cube's radius √3, printed to six significant digits.
  EXPECT_EQ(Contents("out.txt"), "cube.mdl: 8 vertices, 12 faces, 6 groups, radius 1.73205\n");
  std::vector<uint8_t> model = Convert(cube);
  EXPECT_EQ(Contents("cube.mdl"), std::string(model.begin(), model.end()));
  // The model2obj output must equal ModelToObj run on the same bytes.
  ASSERT_EQ(Tool("model2obj cube.mdl back.obj"), 0) << Contents("err.txt");
  std::string obj, error;
  ASSERT_TRUE(ModelToObj(model, &obj, &error));
  EXPECT_EQ(Contents("back.obj"), obj);

  // Failures keep an earlier output as it was and leave no temporary behind.
  std::ofstream("broken.obj") << "v 0 0 0\nf 1 1 2\n";
  std::ofstream("old.mdl") << "old";
  EXPECT_EQ(Tool("obj2model broken.obj old.mdl"), 1);
  // The face f 1 1 2 names position 2 when only one has been read.
  EXPECT_EQ(Contents("err.txt"), "tamris-model: broken.obj: line 2: vertex index 2 is out of range (1 so far)\n");
  EXPECT_EQ(Tool("obj2model missing.obj new.mdl"), 1);
  EXPECT_EQ(Contents("err.txt"), "tamris-model: cannot read missing.obj\n");
  EXPECT_EQ(Tool("model2obj broken.obj new.obj"), 1);
  // The output folder does not exist. The next two runs read from a folder and write to one.
  EXPECT_EQ(Tool("obj2model cube.obj no/such/folder.mdl"), 1);
  fs::create_directory("folder");
  EXPECT_EQ(Tool("obj2model folder new.mdl"), 1);
  EXPECT_EQ(Tool("obj2model cube.obj folder"), 1);
  EXPECT_EQ(Contents("err.txt"), "tamris-model: cannot write folder\n");
  // old.mdl still holds its old contents after the failed run on broken.obj.
  EXPECT_EQ(Contents("old.mdl"), "old");
  std::vector<std::string> names;
  // The sorted listing must show no temporary file, new.mdl or new.obj left by the failed runs.
  for (const auto &entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"back.obj", "broken.obj", "cube.mdl", "cube.obj", "err.txt", "folder",
                                             "old.mdl", "out.txt"}));
}

}  // namespace
