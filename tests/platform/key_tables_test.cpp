// SDL scancodes to virtual-key and DirectInput codes, and the keyboard state games read.
#include "platform/key_tables.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace {

// One expected mapping: a label for traces, an SDL scancode, and the virtual-key and DirectInput
// codes it must give.
struct Key {
  const char *name;
  int scancode;
  uint8_t virtualKey;
  uint8_t directInput;
};

// A zero DirectInput code means the key has none, as in the F24 row. Two rows share both codes,
// and the uniqueness test below allows exactly that pair.
constexpr Key kKeys[] = {
    {"A", SDL_SCANCODE_A, 0x41, 0x1E},
    {"Z", SDL_SCANCODE_Z, 0x5A, 0x2C},
    {"0", SDL_SCANCODE_0, 0x30, 0x0B},
    {"Escape", SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {"Enter", SDL_SCANCODE_RETURN, 0x0D, 0x1C},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, 0x0D, 0x9C},
    {"Space", SDL_SCANCODE_SPACE, 0x20, 0x39},
    {"left Shift", SDL_SCANCODE_LSHIFT, 0xA0, 0x2A},
    {"right Ctrl", SDL_SCANCODE_RCTRL, 0xA3, 0x9D},
    {"right Alt", SDL_SCANCODE_RALT, 0xA5, 0xB8},
    {"Up", SDL_SCANCODE_UP, 0x26, 0xC8},
    {"Down", SDL_SCANCODE_DOWN, 0x28, 0xD0},
    {"Left", SDL_SCANCODE_LEFT, 0x25, 0xCB},
    {"Right", SDL_SCANCODE_RIGHT, 0x27, 0xCD},
    {"Page Down", SDL_SCANCODE_PAGEDOWN, 0x22, 0xD1},
    {"F1", SDL_SCANCODE_F1, 0x70, 0x3B},
    {"F12", SDL_SCANCODE_F12, 0x7B, 0x58},
    {"F15", SDL_SCANCODE_F15, 0x7E, 0x66},
    {"F24", SDL_SCANCODE_F24, 0x87, 0x00},
    {"keypad 0", SDL_SCANCODE_KP_0, 0x60, 0x52},
    {"keypad 7", SDL_SCANCODE_KP_7, 0x67, 0x47},
    {"keypad .", SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {"keypad /", SDL_SCANCODE_KP_DIVIDE, 0x6F, 0xB5},
    {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45},
    {"Caps Lock", SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {";", SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {"'", SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {"Print Screen", SDL_SCANCODE_PRINTSCREEN, 0x2C, 0xB7},
    {"Pause", SDL_SCANCODE_PAUSE, 0x13, 0xC5},
    {"left Windows", SDL_SCANCODE_LGUI, 0x5B, 0xDB},
    {"Application", SDL_SCANCODE_APPLICATION, 0x5D, 0xDD},
    {"半角/全角", SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {"ろ", SDL_SCANCODE_INTERNATIONAL1, 0xE2, 0x73},
    {"カタカナ/ひらがな", SDL_SCANCODE_INTERNATIONAL2, 0x15, 0x70},
    {"¥", SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0x7D},
    {"変換", SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x79},
    {"無変換", SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x7B},
    {"かな", SDL_SCANCODE_LANG1, 0x15, 0x70},
    {"英数", SDL_SCANCODE_LANG2, 0x19, 0x94},
};

// Both lookups are checked for every row, with the row's label in the trace.
TEST(KeyTablesTest, MapsKeysInBothLayouts) {
  for (const Key &key : kKeys) {
    SCOPED_TRACE(key.name);
    EXPECT_EQ(VirtualKeyOfScancode(key.scancode), key.virtualKey);
    EXPECT_EQ(DirectInputKeyOfScancode(key.scancode), key.directInput);
  }
}

// Covers the unknown scancode, a valid scancode with no mapping, a negative value, and values at
// or beyond SDL_NUM_SCANCODES. Each must give 0 in both tables.
TEST(KeyTablesTest, UnknownAndOutOfRangeScancodesHaveNoCode) {
  for (int scancode : {static_cast<int>(SDL_SCANCODE_UNKNOWN), static_cast<int>(SDL_SCANCODE_AUDIONEXT), -1,
                       static_cast<int>(SDL_NUM_SCANCODES), 100000}) {
    SCOPED_TRACE(scancode);
    EXPECT_EQ(VirtualKeyOfScancode(scancode), 0);
    EXPECT_EQ(DirectInputKeyOfScancode(scancode), 0);
  }
}

// A letter's virtual key is its uppercase ASCII character. For DirectInput the test only requires
// that some code exists.
TEST(KeyTablesTest, LettersAndDigitsUseTheirCharacters) {
  for (int i = 0; i < 26; ++i) {
    SCOPED_TRACE(static_cast<char>('A' + i));
    EXPECT_EQ(VirtualKeyOfScancode(SDL_SCANCODE_A + i), 'A' + i);
    EXPECT_NE(DirectInputKeyOfScancode(SDL_SCANCODE_A + i), 0);
  }
  // SDL orders the digit keys as the keyboard does, 1 to 9 and then 0.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // (i + 1) % 10 turns the last index, 9, which is SDL_SCANCODE_0, into '0'; for example, i=0
    // gives '1'.
    EXPECT_EQ(VirtualKeyOfScancode(SDL_SCANCODE_1 + i), '0' + (i + 1) % 10);
    EXPECT_NE(DirectInputKeyOfScancode(SDL_SCANCODE_1 + i), 0);
  }
}

// Two scancodes share a DirectInput code only when they name one key: the
// ISO '#' position is the US backslash key, and かな stands where other
// Japanese keyboards have カタカナ/ひらがな.
TEST(KeyTablesTest, DirectInputCodesNameOneKeyEach) {
  const std::set<std::pair<int, int>> sameKey = {{SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
                                                 {SDL_SCANCODE_INTERNATIONAL2, SDL_SCANCODE_LANG1}};
  // Scancodes are visited in ascending order, so it->second is always the lower one. The pairs in
  // sameKey are therefore written lower scancode first.
  std::map<uint8_t, int> firstScancode;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    uint8_t code = DirectInputKeyOfScancode(scancode);
    if (code == 0) continue;
    SCOPED_TRACE(SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)));
    // Every key that has a DirectInput code must also have a virtual key.
    EXPECT_NE(VirtualKeyOfScancode(scancode), 0);
    auto [it, added] = firstScancode.try_emplace(code, scancode);
    if (added) continue;
    // A shared code is accepted only for a listed pair, and both scancodes must also give the same
    // virtual key.
    EXPECT_TRUE(sameKey.contains({it->second, scancode})) << "shares 0x" << std::hex << int{code};
    EXPECT_EQ(VirtualKeyOfScancode(it->second), VirtualKeyOfScancode(scancode));
  }
}

using State = std::array<uint8_t, 256>;

// The 0xCC fill differs from every expected byte (0x00, 0x01, 0x80), so any byte the reader left
// unwritten makes the comparison fail.
State Read(bool directInput, uint32_t mouseButtons) {
  State state;
  state.fill(0xCC);  // every byte must be written
  ReadKeyboardState(directInput, mouseButtons, state.data());
  return state;
}

// Starts from all zeros and sets only the listed index/value pairs.
State StateWith(std::initializer_list<std::pair<uint8_t, uint8_t>> bytes) {
  State state{};
  for (auto [index, value] : bytes) state[index] = value;
  return state;
}

TEST(KeyboardStateTest, WithoutVideoOnlyMouseButtonsAreDown) {
  // Video must never have been started in this process, so only the mouse-button bits can set any
  // byte.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  struct Case {
    uint32_t mouseButtons;
    // Button bits 1, 2 and 4 become virtual keys 0x01, 0x02 and 0x04, each set to 0x80. The
    // DirectInput state never holds mouse buttons, so it stays all zero.
    State virtualKeys;
  } cases[] = {
      {0, {}},
      {1, StateWith({{0x01, 0x80}})},
      {2, StateWith({{0x02, 0x80}})},
      {4, StateWith({{0x04, 0x80}})},
      {7, StateWith({{0x01, 0x80}, {0x02, 0x80}, {0x04, 0x80}})},
      {~7u, {}},  // no other buttons have a code
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mouseButtons);
    EXPECT_EQ(Read(false, c.mouseButtons), c.virtualKeys);
    EXPECT_EQ(Read(true, c.mouseButtons), State{});
  }
}

// SDL keeps its keyboard state from its video driver's own input: events
// pushed from outside leave it alone, so pressed keys are not tested here.
class KeyboardStateWithVideoTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The dummy driver lets the video subsystem start without a display. Where even that fails,
    // the test is skipped rather than failed.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  }
  void TearDown() override {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetModState(KMOD_NONE);  // outlives the subsystem
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// A toggled lock key shows as 0x01 at 0x14, 0x90 or 0x91 in the virtual-key state and never in the
// DirectInput state. Shift or Ctrl flags alone set nothing.
TEST_F(KeyboardStateWithVideoTest, LockKeysShowTheirToggleInVirtualKeysOnly) {
  struct Case {
    SDL_Keymod modifiers;
    State virtualKeys;
  } cases[] = {
      {KMOD_NONE, {}},
      {KMOD_CAPS, StateWith({{0x14, 0x01}})},
      {static_cast<SDL_Keymod>(KMOD_CAPS | KMOD_NUM | KMOD_SCROLL),
       StateWith({{0x14, 0x01}, {0x90, 0x01}, {0x91, 0x01}})},
      // Modifier flags alone are not keys held down.
      {static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RCTRL), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modifiers);
    SDL_SetModState(c.modifiers);
    EXPECT_EQ(Read(false, 0), c.virtualKeys);
    EXPECT_EQ(Read(true, 0), State{});
  }
  SDL_SetModState(KMOD_NUM);
  // A mouse button and a lock toggle appear together, each at its own index.
  EXPECT_EQ(Read(false, 1), StateWith({{0x01, 0x80}, {0x90, 0x01}}));
}

}  // namespace
