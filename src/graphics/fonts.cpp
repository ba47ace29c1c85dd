// The font slots and the font built-ins: making a slot's font when it is
// used after a change, its widths and kerning pairs of the first 128
// characters in units of its height, and each script thread's current slot.
#include "graphics/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vm/arena.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "vm/threads.h"

namespace {

FontSlot g_slots[kFontSlots];

// A thread's choice holds while the slot runs the thread that made it: a
// new thread in the slot starts from slot 0.
struct ThreadFont {
  uint32_t generation;
  int32_t slot;
};
ThreadFont g_threadFonts[kScriptThreadCount];
int32_t g_hostFont = 0;  // for calls from outside any script thread

ThreadFont *CallersFont() {
  const int n = CurrentContext != nullptr ? CurrentContext->threadNumber : -1;
  return n >= 0 && n < kScriptThreadCount ? &g_threadFonts[n] : nullptr;
}

void ClearSlot(FontSlot &s) {
  s.font.reset();
  s.record = {};
  std::strcpy(s.record.face, "Meiryo");
  s.record.height = 16;
  s.changed = true;
  s.madeHeight = 0;
  std::fill(std::begin(s.widths), std::end(s.widths), AbcWidth{});
  s.kerning.clear();
}

// The face name as far as its terminator, at most 31 bytes as the
// Windows font record holds.
std::string FaceName(const FontSpec &record) {
  return std::string(record.face, strnlen(record.face, sizeof record.face - 1));
}

bool Make(FontSlot &s) {
  const bool smooth = (s.record.style & kStyleSmooth) != 0;
  GameFontRequest request;
  request.face = FaceName(s.record);
  const int64_t height = int64_t{s.record.height} * (smooth ? 8 : 1);
  request.height = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  const int32_t weight = s.record.weight <= 0 ? 400 : s.record.weight;
  request.weight = std::min(weight + ((s.record.style & kStyleBold) != 0 ? 300 : 0), 900);
  request.italic = (s.record.style & kStyleItalic) != 0;
  request.underline = (s.record.style & kStyleUnderline) != 0;
  request.strikeOut = (s.record.style & kStyleStrikeOut) != 0;
  request.rotation = s.record.rotation;
  s.font = GameFont::Open(request);
  s.kerning.clear();
  std::fill(std::begin(s.widths), std::end(s.widths), AbcWidth{});
  if (s.font == nullptr) return false;
  s.madeHeight = request.height;

  // Widths and pairs in units of the height asked for (its size when it
  // was a character height, so that they keep their sign).
  const GameFontMetrics &m = s.font->Metrics();
  const float unit = request.height != 0 ? std::abs(static_cast<float>(request.height)) : static_cast<float>(m.height);
  const uint32_t first = std::min<uint32_t>(m.firstChar, 128), last = m.lastChar > 126 ? 127 : m.lastChar;
  if (first < 128 && last >= first && s.font->AbcWidths(first, last, &s.widths[first]))
    for (uint32_t c = first; c <= last; c++) s.widths[c] = {s.widths[c].a / unit, s.widths[c].b / unit, s.widths[c].c / unit};
  const std::vector<KerningPair> pairs = s.font->KerningPairs();
  if (!pairs.empty()) {
    s.kerning.assign(128 * 128, 0.0f);
    for (const KerningPair &p : pairs)
      if (p.first < 128 && p.second < 128) s.kerning[p.first * 128 + p.second] = p.amount / unit;
  }
  s.changed = false;
  return true;
}

uint32_t FontList(BuiltinArgs args) {
  const uint32_t buffer = args.word(0), most = args.word(1);
  uint32_t written = 0;
  for (const std::string &name : GameFontFamilies()) {
    if (written >= most) break;
    uint8_t *entry = ArenaSpan(buffer + 32 * written, 32);
    if (entry == nullptr) break;
    std::memset(entry, 0, 32);
    std::memcpy(entry, name.data(), std::min<size_t>(name.size(), 31));
    written++;
  }
  return written;
}

uint32_t FontUse(BuiltinArgs args) {
  const int32_t slot = static_cast<int32_t>(args.word(0) & 0xFF);
  if (ThreadFont *t = CallersFont(); t != nullptr)
    *t = {ScriptThreads[CurrentContext->threadNumber].generation.load(), slot};
  else
    g_hostFont = slot;
  return 1;
}

uint32_t FontSet(BuiltinArgs args) {
  const uint32_t slot = args.word(0), address = args.word(1);
  FontSpec record;
  if (slot >= kFontSlots || address == 0 || !ArenaLoad(address, &record)) return 0;
  FontSlot &s = g_slots[slot];
  if (std::memcmp(&record, &s.record, sizeof record) != 0) s.changed = true;
  s.record = record;
  return 1;
}

uint32_t FontGet(BuiltinArgs args) {
  const uint32_t slot = args.word(0), address = args.word(1);
  if (slot >= kFontSlots || address == 0) return 0;
  return ArenaStore(address, g_slots[slot].record) ? 1 : 0;
}

uint32_t FontAbc(BuiltinArgs args) {
  const uint32_t character = args.word(1), address = args.word(2);
  if (character >= 128 || address == 0) return 0;
  const FontSlot *s = ReadyFont(args.integer(0));
  if (s == nullptr) return 0;
  const AbcWidth &w = s->widths[character];
  const float abc[3] = {w.a, w.b, w.c};
  return ArenaStore(address, abc) ? 1 : 0;
}

uint32_t FontKern(BuiltinArgs args) {
  const uint32_t pair = args.word(1), address = args.word(2);
  if (pair >= 128 * 128 || address == 0) return 0;
  const FontSlot *s = ReadyFont(args.integer(0));
  if (s == nullptr || s->kerning.empty()) return 0;
  return ArenaStore(address, s->kerning[pair]) ? 1 : 0;
}

const BuiltinBinding kBindings[] = {
    {BI_font_list, FontList}, {BI_font_use, FontUse}, {BI_font_set, FontSet},
    {BI_font_get, FontGet},   {BI_font_abc, FontAbc}, {BI_font_kern, FontKern},
};

}  // namespace

void ResetFonts() {
  for (FontSlot &s : g_slots) ClearSlot(s);
  std::fill(std::begin(g_threadFonts), std::end(g_threadFonts), ThreadFont{});
  g_hostFont = 0;
}

void ReleaseFonts() {
  for (FontSlot &s : g_slots) {
    s.font.reset();
    s.kerning.clear();
    s.kerning.shrink_to_fit();
  }
}

FontSlot *ReadyFont(int32_t slot) {
  if (slot < 0 || slot >= kFontSlots) return nullptr;
  FontSlot &s = g_slots[slot];
  if (s.font != nullptr && !s.changed) return &s;
  return Make(s) ? &s : nullptr;
}

int32_t CurrentFontSlot() {
  const ThreadFont *t = CallersFont();
  if (t == nullptr) return g_hostFont;
  return t->generation == ScriptThreads[CurrentContext->threadNumber].generation.load() ? t->slot : 0;
}

void BindFontBuiltins() { BindBuiltins(kBindings); }
