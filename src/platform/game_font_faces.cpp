// Game font names to installed faces through fontconfig, and the list of
// families games may choose from. Names are compared folded (ASCII and
// full-width letters alike, case and blanks ignored), in CP932, the encoding
// the names arrive in.
#include "platform/game_font_faces.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/text.h"

namespace {

enum class Role : uint8_t { kGothic, kFixedGothic, kMincho, kFixedMincho };

struct FaceName {
  const char *name;  // UTF-8 here, compared in CP932
  Role role;
};

constexpr FaceName kFaceNames[] = {
    {"ＭＳ ゴシック", Role::kFixedGothic}, {"MS Gothic", Role::kFixedGothic},
    {"ＭＳ Ｐゴシック", Role::kGothic},    {"MS PGothic", Role::kGothic},
    {"ＭＳ 明朝", Role::kFixedMincho},     {"MS Mincho", Role::kFixedMincho},
    {"ＭＳ Ｐ明朝", Role::kMincho},        {"MS PMincho", Role::kMincho},
    {"メイリオ", Role::kGothic},           {"Meiryo", Role::kGothic},
    {"Meiryo UI", Role::kGothic},          {"MS UI Gothic", Role::kGothic},
};

// A role is filled by the first of its IPA families fontconfig has, else by
// fontconfig's Japanese face for the generic family, else by the next role.
// The chains end at the proportional Gothic, whose generic match is taken
// even without Japanese.
struct RoleFaces {
  const char *families[2];
  const char *generic;
  Role next;
};

constexpr RoleFaces kRoles[] = {
    /* kGothic */ {{"IPAPGothic", "IPAGothic"}, "sans-serif", Role::kGothic},
    /* kFixedGothic */ {{"IPAGothic", "IPAPGothic"}, "monospace", Role::kGothic},
    /* kMincho */ {{"IPAPMincho", "IPAMincho"}, "serif", Role::kGothic},
    /* kFixedMincho */ {{"IPAMincho", "IPAPMincho"}, "serif", Role::kFixedGothic},
};

// GDI's face names are at most 31 bytes.
constexpr size_t kMaxFamilyName = 31;

const FcChar8 *Fc(const char *s) { return reinterpret_cast<const FcChar8 *>(s); }

// One configuration for the process, loaded on first use and freed at exit:
// loading it reads every cache file, far too slow for each font a script makes.
// Every use holds the mutex, which also guards the answers kept below.
std::mutex gFontconfigMutex;

FcConfig *Config() {
  static const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                                            &FcConfigDestroy);
  return config.get();
}

// Full-width letters and digits as ASCII, ASCII letters lowered, blanks
// (ASCII and ideographic) dropped.
std::string FoldFaceName(std::string_view cp932) {
  std::string folded;
  for (Cp932Cursor c(cp932, Cp932Rule::kValidTrail); !c.AtEnd(); c.Next()) {
    uint32_t code = c.Code();
    if (code >= 0x824F && code <= 0x8258) code = '0' + (code - 0x824F);
    if (code >= 0x8260 && code <= 0x8279) code = 'a' + (code - 0x8260);
    if (code >= 0x8281 && code <= 0x829A) code = 'a' + (code - 0x8281);
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    if (code == ' ' || code == 0x8140) continue;
    if (code > 0xFF) folded += static_cast<char>(code >> 8);
    folded += static_cast<char>(code);
  }
  return folded;
}

std::string FoldUtf8FaceName(const char *utf8) {
  std::string cp932;
  return ConvertUtf8ToCp932(utf8, &cp932) ? FoldFaceName(cp932) : std::string();
}

struct Match {
  GameFace face;
  bool usable = false;  // an outline face with Japanese
  FcPattern *pattern = nullptr;
};

// fontconfig's best face for a family (UTF-8) in the style; the pattern is
// the caller's to destroy.
Match BestMatch(const char *family, bool bold, bool italic) {
  Match match;
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, Fc(family));
  FcPatternAddString(pattern, FC_LANG, Fc("ja"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(Config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  match.pattern = FcFontMatch(Config(), pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8 *file = nullptr, *name = nullptr;
  if (!match.pattern || FcPatternGetString(match.pattern, FC_FILE, 0, &file) != FcResultMatch) return match;
  match.face.file = reinterpret_cast<const char *>(file);
  if (FcPatternGetInteger(match.pattern, FC_INDEX, 0, &match.face.index) != FcResultMatch) match.face.index = 0;
  if (FcPatternGetString(match.pattern, FC_FAMILY, 0, &name) == FcResultMatch) {
    match.face.family = reinterpret_cast<const char *>(name);
  }
  FcBool outline = FcFalse;
  FcLangSet *langs = nullptr;
  match.usable = FcPatternGetBool(match.pattern, FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
                 FcPatternGetLangSet(match.pattern, FC_LANG, 0, &langs) == FcResultMatch &&
                 FcLangSetHasLang(langs, Fc("ja")) == FcLangEqual;
  return match;
}

// Whether one of the matched face's family names (it has one per language)
// is the folded name: fontconfig answers every request with some face.
bool NamesFamily(const Match &match, const std::string &folded) {
  FcChar8 *name = nullptr;
  for (int k = 0; FcPatternGetString(match.pattern, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    if (FoldUtf8FaceName(reinterpret_cast<const char *>(name)) == folded) return true;
  }
  return false;
}

// The match when it passes the test, freeing it either way.
template <typename Accept>
std::optional<GameFace> Take(Match match, Accept accept) {
  if (!match.pattern) return std::nullopt;
  bool taken = !match.face.file.empty() && accept(match);
  FcPatternDestroy(match.pattern);
  return taken ? std::optional<GameFace>(std::move(match.face)) : std::nullopt;
}

std::optional<GameFace> FaceForRole(Role role, bool bold, bool italic) {
  for (;;) {
    const RoleFaces &faces = kRoles[static_cast<int>(role)];
    for (const char *family : faces.families) {
      std::string folded = FoldUtf8FaceName(family);
      auto face =
          Take(BestMatch(family, bold, italic), [&](const Match &m) { return m.usable && NamesFamily(m, folded); });
      if (face) return face;
    }
    bool last = role == faces.next;
    auto face = Take(BestMatch(faces.generic, bold, italic), [&](const Match &m) { return m.usable || last; });
    if (face || last) return face;
    role = faces.next;
  }
}

std::optional<GameFace> FaceForName(std::string_view cp932, bool bold, bool italic) {
  std::string folded = FoldFaceName(cp932);
  for (const FaceName &name : kFaceNames) {
    if (FoldFaceName(Cp932(name.name)) == folded) return FaceForRole(name.role, bold, italic);
  }
  std::string utf8;
  if (!folded.empty() && ConvertCp932ToUtf8(cp932, &utf8)) {
    auto face =
        Take(BestMatch(utf8.c_str(), bold, italic), [&](const Match &m) { return m.usable && NamesFamily(m, folded); });
    if (face) return face;
  }
  return FaceForRole(Role::kGothic, bold, italic);
}

// A family's name as games see it: the Japanese one when it has one and it
// fits, else the first; empty when neither can be a CP932 face name.
std::string ListedName(FcPattern *font) {
  std::vector<std::string> candidates;
  FcChar8 *name = nullptr, *lang = nullptr;
  for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    bool japanese =
        FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch && FcStrCmpIgnoreCase(lang, Fc("ja")) == 0;
    std::string text = reinterpret_cast<const char *>(name);
    if (japanese) candidates.insert(candidates.begin(), text);
    if (k == 0) candidates.push_back(text);
  }
  for (const std::string &candidate : candidates) {
    std::string cp932;
    if (ConvertUtf8ToCp932(candidate, &cp932) && !cp932.empty() && cp932.size() <= kMaxFamilyName && cp932[0] != '@') {
      return cp932;
    }
  }
  return {};
}

}  // namespace

std::optional<GameFace> FindGameFace(std::string_view cp932Name, bool bold, bool italic) {
  static std::map<std::tuple<std::string, bool, bool>, std::optional<GameFace>> known;
  std::lock_guard lock(gFontconfigMutex);
  if (!Config()) return std::nullopt;
  auto key = std::make_tuple(std::string(cp932Name), bold, italic);
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, FaceForName(cp932Name, bold, italic)).first;
  return it->second;
}

std::vector<std::string> GameFontFamilies() {
  std::lock_guard lock(gFontconfigMutex);
  if (!Config()) return {};
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_LANG, Fc("ja"));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  FcFontSet *fonts = FcFontList(Config(), pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::vector<std::string> names;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    std::string name = ListedName(fonts->fonts[i]);
    if (!name.empty()) names.push_back(std::move(name));
  }
  if (fonts) FcFontSetDestroy(fonts);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}
