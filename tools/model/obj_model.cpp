// OBJ is right-handed with counter-clockwise front faces; the renderer's
// camera space is left-handed with clockwise front faces. Flipping z and
// reversing each triangle's corners turns one into the other, and the way
// back undoes both exactly.
#include "model/obj_model.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

namespace {

// Traced from ModelFileBytes: the header is two 16-bit counts plus a float radius (8 bytes); a
// vertex is three floats (12); a face is three 16-bit indices, six uv floats and one group byte (6
// + 24 + 1 = 31).
constexpr size_t kHeaderSize = 8, kVertexSize = 12, kFaceSize = 31;
// The limits match a 16-bit count or index and an 8-bit group number.
constexpr size_t kMaxCount = 65535, kMaxGroups = 256;

// How OBJ numbers become model numbers. The OBJ writer prints the shortest
// text these read back exactly, so a round trip keeps every bit.
float Coordinate(double d) { return static_cast<float>(d); }
// 0 - z rather than -z, so that a flat model does not fill up with -0.
float FlippedZ(double d) { return 0.0f - static_cast<float>(d); }
// The v coordinate is measured from the opposite edge, so 0.25 becomes 0.75, and applying it twice
// gives the original back.
float FlippedV(double d) { return static_cast<float>(1.0 - d); }

struct Vec3 {
  float x, y, z;
};

// u and v are copied from the vt line when the face is read, so corners never refer back to
// textures.
struct Corner {
  size_t position;  // into the OBJ positions; renumbered when written
  float u, v;
};

// Both numbers are kept, and ObjToModel decides later which one becomes the model's group.
struct Triangle {
  Corner corner[3];  // in model order
  size_t material, group;
};

// usemtl materials or g groups, numbered in order of first appearance.
struct Names {
  // Maps each name to its number, with std::less<> allowing lookup by string_view.
  std::map<std::string, size_t, std::less<>> number;
  std::string current;  // faces before the first line of the kind are ""
  // Set by any line of this kind, even one followed by no faces. For materials it makes usemtl
  // take priority over g.
  bool seen = false;
  // try_emplace offers number.size() as the value, so a new name gets the next number and a known
  // name keeps its own: Assign("a") gives 0, Assign("b") gives 1, then Assign("a") gives 0 again.
  size_t Assign(const std::string &name) { return number.try_emplace(name, number.size()).first->second; }
};

using Tokens = std::vector<std::string_view>;

struct ObjReader {
  std::vector<Vec3> positions;
  std::vector<Corner> textures;  // u, v only
  std::vector<Triangle> triangles;
  Names materials, groups;
  size_t line = 0;  // where the statement starts
  std::string error;

  // Prefixes the starting line of the statement and returns false, so readers can return Fail(...)
  // directly.
  bool Fail(const std::string &message) {
    error = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  // One leading '+' is dropped first, since from_chars does not accept it.
  bool Number(std::string_view text, float (*read)(double), float *value) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double d = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole token must be consumed, so "1.5x" is refused. Out-of-range results pass this test
    // and are caught by the finite-number check below.
    if (end != text.data() + text.size() || (code != std::errc() && code != std::errc::result_out_of_range))
      return Fail("'" + std::string(text) + "' is not a number");
    *value = read(d);
    // "1e39" fits in a double but becomes infinite as a float, and "1e400" is already out of range
    // for a double; both are refused here.
    if (code != std::errc() || !std::isfinite(*value)) return Fail("'" + std::string(text) + "' is not a finite number");
    return true;
  }

  // A 1-based index, or a negative one counting back from the end of the list so far.
  bool Index(std::string_view text, size_t count, const char *what, size_t *index) {
    long long n = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (code != std::errc() || end != text.data() + text.size() || text.empty())
      return Fail("'" + std::string(text) + "' is not a " + what + " index");
    if (n == 0) return Fail(std::string(what) + " index 0: indices start at 1");
    // With count 5, "2" gives 1 and "-1" gives 4, while "6" and "-6" fall outside 0..4 and are
    // refused.
    long long i = n > 0 ? n - 1 : static_cast<long long>(count) + n;
    if (i < 0 || i >= static_cast<long long>(count))
      return Fail(std::string(what) + " index " + std::to_string(n) + " is out of range (" + std::to_string(count) +
                  " so far)");
    *index = static_cast<size_t>(i);
    return true;
  }

  bool Vertex(const Tokens &tokens, std::string_view) {
    // Tokens after z are ignored. z is stored negated through FlippedZ.
    if (tokens.size() < 4) return Fail("v needs x, y and z");
    Vec3 p;
    if (!Number(tokens[1], Coordinate, &p.x) || !Number(tokens[2], Coordinate, &p.y) ||
        !Number(tokens[3], FlippedZ, &p.z))
      return false;
    positions.push_back(p);
    return true;
  }

  bool TextureVertex(const Tokens &tokens, std::string_view) {
    if (tokens.size() < 2) return Fail("vt needs u");
    // A vt with only u gets v = FlippedV(0), that is 1, as if the OBJ v were 0. Tokens after v are
    // ignored.
    Corner t{0, 0, FlippedV(0)};
    if (!Number(tokens[1], Coordinate, &t.u) || (tokens.size() > 2 && !Number(tokens[2], FlippedV, &t.v)))
      return false;
    textures.push_back(t);
    return true;
  }

  // Corners are v, v/vt, v//vn or v/vt/vn; normals are the renderer's business.
  bool Face(const Tokens &tokens, std::string_view) {
    // Indices are resolved against the v and vt lines read so far, so a face may refer only to
    // earlier lines.
    std::vector<Corner> corners;
    for (size_t i = 1; i < tokens.size(); i++) {
      std::string_view token = tokens[i];
      size_t slash = token.find('/');
      // A corner without a vt index keeps u = v = 0.
      Corner c{0, 0, 0};
      // When there is no slash, substr with npos takes the whole token.
      if (!Index(token.substr(0, slash), positions.size(), "vertex", &c.position)) return false;
      if (slash != std::string_view::npos) {
        std::string_view rest = token.substr(slash + 1);
        std::string_view vt = rest.substr(0, rest.find('/'));
        size_t t = 0;
        if (!vt.empty()) {
          if (!Index(vt, textures.size(), "texture", &t)) return false;
          c.u = textures[t].u;
          c.v = textures[t].v;
        }
      }
      corners.push_back(c);
    }
    // Faces with fewer than three corners are dropped without an error.
    if (corners.size() < 3) return true;
    // Faces before the first usemtl or g fall under the name "", numbered when first used.
    size_t material = materials.Assign(materials.current), group = groups.Assign(groups.current);
    for (size_t i = 1; i + 1 < corners.size(); i++)
      triangles.push_back({{corners[0], corners[i + 1], corners[i]}, material, group});
    return true;
  }

  bool UseMaterial(const Tokens &, std::string_view rest) { return Name(&materials, rest); }
  bool Group(const Tokens &, std::string_view rest) { return Name(&groups, rest); }
  // The name is the whole remainder after the keyword, spaces included. It is numbered at once, so
  // a usemtl with no faces still takes a number, and the group with that number ends up empty.
  bool Name(Names *names, std::string_view rest) {
    names->current = rest;
    names->seen = true;
    names->Assign(names->current);
    return true;
  }
};

// The first token must equal a keyword exactly. Lines with other keywords, such as vn or mtllib,
// are skipped.
const struct {
  std::string_view keyword;
  bool (ObjReader::*read)(const Tokens &, std::string_view rest);
} kStatements[] = {
    {"v", &ObjReader::Vertex},          {"vt", &ObjReader::TextureVertex}, {"f", &ObjReader::Face},
    {"usemtl", &ObjReader::UseMaterial}, {"g", &ObjReader::Group},
};

// '\n' is absent because lines are split before tokenising, and '\r' is included so CRLF leftovers
// count as space.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of space separate tokens, so no token is ever empty.
Tokens Split(std::string_view s) {
  Tokens tokens;
  for (size_t i = 0; i < s.size();) {
    if (IsSpace(s[i])) {
      i++;
      continue;
    }
    size_t start = i;
    while (i < s.size() && !IsSpace(s[i])) i++;
    tokens.push_back(s.substr(start, i - start));
  }
  return tokens;
}

// Little-endian, and only the low 16 bits are kept. ObjToModel checks its counts against 65535
// first.
void Put16(std::vector<uint8_t> *out, size_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

// Writes the float's IEEE bits in little-endian order.
void PutFloat(std::vector<uint8_t> *out, float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(bits >> shift));
}

// The caller must ensure that at + 1 is inside bytes.
unsigned Get16(std::span<const uint8_t> bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

float GetFloat(std::span<const uint8_t> bytes, size_t at) {
  return std::bit_cast<float>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                              uint32_t{bytes[at + 3]} << 24);
}

// Every used position's distance in double, then rounded up, so that the
// sphere encloses each vertex also after rounding to float.
float Radius(const std::vector<Vec3> &vertices) {
  double largest = 0;
  for (const Vec3 &p : vertices)
    largest = std::max(largest, double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z);
  double r = std::sqrt(largest);
  float f = static_cast<float>(r);
  // If rounding to float landed below the exact distance, f is raised by one step.
  return f < r ? std::nextafter(f, INFINITY) : f;
}

// The shortest text that `read` turns back into exactly `value`; `guess` is
// the number the text should spell.
std::string Shortest(float value, double guess, float (*read)(double)) {
  // Tries 1 to 17 significant digits. Seventeen always round-trip a double, so the loop ends there
  // at the latest. For 0.1f, one digit gives "0.1", which reads back to the same float.
  char text[40];
  for (int precision = 1;; precision++) {
    char *end = std::to_chars(text, text + sizeof text, guess, std::chars_format::general, precision).ptr;
    double back = 0;
    std::from_chars(text, end, back);
    // Bits are compared so that -0 and 0 stay distinct.
    if (std::bit_cast<uint32_t>(read(back)) == std::bit_cast<uint32_t>(value) || precision == 17)
      return std::string(text, end);
  }
}

}  // namespace

std::vector<uint8_t> ModelFileBytes(const ModelFile &model) {
  std::vector<uint8_t> out;
  // The reserve is exact: 8 + 12 per vertex + 31 per face bytes.
  out.reserve(kHeaderSize + kVertexSize * model.vertices.size() + kFaceSize * model.faces.size());
  Put16(&out, model.vertices.size());
  Put16(&out, model.faces.size());
  PutFloat(&out, model.radius);
  for (const auto &v : model.vertices)
    for (float f : v) PutFloat(&out, f);
  for (const ModelFileFace &face : model.faces) {
    for (uint16_t index : face.index) Put16(&out, index);
    for (float f : face.uv) PutFloat(&out, f);
    out.push_back(face.group);
  }
  return out;
}

bool ObjToModel(std::string_view obj, std::vector<uint8_t> *model, std::string *error) {
  ObjReader reader;
  for (size_t at = 0, lines = 0; at < obj.size();) {
    // One statement: lines ending in \ continue on the next.
    reader.line = lines + 1;
    std::string text;
    for (;;) {
      // The last line may have no '\n'. find then gives npos, which min turns into the end of the
      // text.
      size_t end = std::min(obj.find('\n', at), obj.size());
      std::string_view part = obj.substr(at, end - at);
      at = end + 1;
      lines++;
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      // A trailing backslash continues the statement only if more text follows; on the file's last
      // line it stays in the text. Continued lines are joined with a space.
      bool more = !part.empty() && part.back() == '\\' && at < obj.size();
      text += more ? part.substr(0, part.size() - 1) : part;
      if (!more) break;
      text += ' ';
    }
    // Everything after the first '#' is dropped, including inside a usemtl or g name.
    std::string_view statement = Trim(std::string_view(text).substr(0, text.find('#')));
    Tokens tokens = Split(statement);
    for (const auto &s : kStatements) {
      if (tokens.empty() || s.keyword != tokens[0]) continue;
      // The part after the keyword, trimmed, is what usemtl and g take as the name.
      if (!(reader.*s.read)(tokens, Trim(statement.substr(tokens[0].size())))) return *error = reader.error, false;
      break;
    }
  }

  const std::vector<Triangle> &triangles = reader.triangles;
  if (triangles.empty()) return *error = "there are no faces", false;
  if (triangles.size() > kMaxCount)
    return *error = "there are " + std::to_string(triangles.size()) +
                    " faces after splitting polygons into triangles; a model holds at most 65535",
           false;
  // Unused positions stay out: the renderer averages normals over each vertex's faces.
  std::vector<size_t> number(reader.positions.size(), SIZE_MAX);
  for (const Triangle &t : triangles)
    for (const Corner &c : t.corner) number[c.position] = 0;
  std::vector<Vec3> vertices;
  for (size_t i = 0; i < number.size(); i++) {
    if (number[i] == SIZE_MAX) continue;
    number[i] = vertices.size();
    vertices.push_back(reader.positions[i]);
  }
  if (vertices.size() > kMaxCount)
    return *error = "the faces use " + std::to_string(vertices.size()) + " vertices; a model holds at most 65535",
           false;
  // Once any usemtl has appeared, groups follow materials and g lines are ignored.
  bool byMaterial = reader.materials.seen;
  size_t groups = 0;
  // The group count is the highest number used plus one, so unused numbers below it still count.
  for (const Triangle &t : triangles) groups = std::max(groups, (byMaterial ? t.material : t.group) + 1);
  if (groups > kMaxGroups)
    return *error = "there are " + std::to_string(groups) + (byMaterial ? " materials" : " groups") +
                    "; a model holds at most 256 groups",
           false;

  // The radius covers only the vertices that are written.
  ModelFile file{Radius(vertices), {}, {}};
  for (const Vec3 &p : vertices) file.vertices.push_back({p.x, p.y, p.z});
  for (const Triangle &t : triangles) {
    ModelFileFace &face = file.faces.emplace_back();
    for (int i = 0; i < 3; i++) {
      // The cast cannot truncate because vertices.size() was checked against 65535.
      face.index[i] = static_cast<uint16_t>(number[t.corner[i].position]);
      face.uv[2 * i] = t.corner[i].u;
      face.uv[2 * i + 1] = t.corner[i].v;
    }
    // The cast fits a byte because group numbers were checked to be at most 255.
    face.group = static_cast<uint8_t>(byMaterial ? t.material : t.group);
  }
  *model = ModelFileBytes(file);
  return true;
}

bool ModelToObj(std::span<const uint8_t> model, std::string *obj, std::string *error) {
  if (model.size() < kHeaderSize)
    return *error = "a model file starts with 8 header bytes; this one has " + std::to_string(model.size()), false;
  size_t vertexCount = Get16(model, 0), faceCount = Get16(model, 2);
  // faces is the offset of the first face: 3 vertices and 1 face give faces = 8 + 36 = 44 and need
  // = 75.
  size_t faces = kHeaderSize + kVertexSize * vertexCount, need = faces + kFaceSize * faceCount;
  if (model.size() < need)
    return *error = "the file is cut short: " + std::to_string(vertexCount) + " vertices and " +
                    std::to_string(faceCount) + " faces need " + std::to_string(need) + " bytes, it has " +
                    std::to_string(model.size()),
           false;
  // The radius is only validated, not written; reading the result back recomputes it.
  if (!std::isfinite(GetFloat(model, 4))) return *error = "the bounding radius is not a finite number", false;

  std::string positions, textures, triangles;
  for (size_t i = 0; i < vertexCount; i++) {
    float x = GetFloat(model, kHeaderSize + kVertexSize * i), y = GetFloat(model, kHeaderSize + kVertexSize * i + 4),
          z = GetFloat(model, kHeaderSize + kVertexSize * i + 8);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      return *error = "vertex " + std::to_string(i) + " is not a finite point", false;
    positions += "v " + Shortest(x, x, Coordinate) + " " + Shortest(y, y, Coordinate) + " " +
                 Shortest(z, 0.0 - z, FlippedZ) + "\n";
  }
  // Groups are numbered by first appearance when read back; when the faces
  // meet them in another order, naming them all first keeps the numbers.
  std::bitset<kMaxGroups> seen;
  size_t next = 0, last = 0;
  bool inOrder = true;
  for (size_t i = 0; i < faceCount; i++) {
    uint8_t group = model[faces + kFaceSize * i + kFaceSize - 1];
    // The groups are in order when each first appearance is the next number. 0,0,1,2,1 is in
    // order; 1,0 is not, and neither is 0,2, because 1 is skipped.
    if (!seen[group]) inOrder = inOrder && group == next++;
    seen.set(group);
    last = std::max<size_t>(last, group);
  }
  if (!inOrder)
    for (size_t group = 0; group <= last; group++) triangles += "usemtl group_" + std::to_string(group) + "\n";
  // Starting at -1 makes the first face always emit a usemtl line.
  int run = -1;
  for (size_t i = 0; i < faceCount; i++) {
    size_t at = faces + kFaceSize * i;
    uint8_t group = model[at + kFaceSize - 1];
    if (group != run) triangles += "usemtl group_" + std::to_string(group) + "\n";
    run = group;
    triangles += "f";
    for (size_t j = 0; j < 3; j++) {
      // j = 0, 1, 2 reads model corners 0, 2, 1, which undoes the swap made when the OBJ was read.
      size_t k = j == 0 ? 0 : 3 - j;  // OBJ corner j is model corner k
      unsigned index = Get16(model, at + 2 * k);
      if (index >= vertexCount)
        return *error = "face " + std::to_string(i) + " uses vertex " + std::to_string(index) + " of " +
                        std::to_string(vertexCount),
               false;
      // The uv floats start after the three 2-byte indices, and each corner's u, v pair takes 8
      // bytes.
      float u = GetFloat(model, at + 6 + 8 * k), v = GetFloat(model, at + 10 + 8 * k);
      if (!std::isfinite(u) || !std::isfinite(v))
        return *error = "face " + std::to_string(i) + " has a texture coordinate that is not finite", false;
      textures += "vt " + Shortest(u, u, Coordinate) + " " + Shortest(v, 1.0 - v, FlippedV) + "\n";
      // Each face corner gets its own vt line, so face i, corner j uses vt number 3 * i + j + 1.
      triangles += " " + std::to_string(index + 1) + "/" + std::to_string(3 * i + j + 1);
    }
    triangles += "\n";
  }
  *obj = "# " + std::to_string(vertexCount) + " vertices, " + std::to_string(faceCount) + " faces\n" + positions +
         textures + triangles;
  return true;
}

ModelSummary SummariseModel(std::span<const uint8_t> model) {
  // There are no bounds checks, so the model must be complete, as Convert ensures. The group count
  // is the number of distinct group bytes, not the highest plus one.
  ModelSummary summary{Get16(model, 0), Get16(model, 2), 0, GetFloat(model, 4)};
  std::bitset<kMaxGroups> groups;
  for (size_t i = 0; i < summary.faces; i++)
    groups.set(model[kHeaderSize + kVertexSize * summary.vertices + kFaceSize * i + kFaceSize - 1]);
  summary.groups = static_cast<unsigned>(groups.count());
  return summary;
}
