// Which installed face a game's font name means. Games name Windows faces
// ("ＭＳ Ｐゴシック", "Meiryo"); a table maps those onto Gothic and Mincho
// roles, which fontconfig fills with the IPA families or, lacking them, with
// whatever Japanese sans-serif or serif face it knows. Other names go to
// fontconfig as they are. The text is always Shift_JIS to the game, so a face
// without Japanese counts as not found, and anything not found is the
// proportional Gothic: a font request never ends without a face while
// fontconfig knows any.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/game_fonts.h"

struct GameFace {
  std::string file;
  int index = 0;       // the face inside a collection file
  std::string family;  // UTF-8, the family's first (usually English) name
};

// The face for a CP932 name in the given style. Bold and italic only steer
// the choice among the family's faces; whether the face found really is bold
// or italic is for the caller to read from the face itself. Empty only when
// fontconfig has no face at all.
std::optional<GameFace> FindGameFace(std::string_view cp932Name, bool bold, bool italic);

// A font on a face chosen beforehand (GameFont::Open chooses with
// FindGameFace); null when FreeType refuses the file.
std::unique_ptr<GameFont> OpenGameFontOn(const GameFace &face, const GameFontRequest &request);
