// getsystem, setsystem, wallpaper, mbox, the clipboard and dll_load,
// dll_unload and dll_proc, called as a script calls them, headless.
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "graphics/sprites.h"
#include "platform/ini_profile.h"
#include "platform/message_box.h"
#include "system_fixture.h"

namespace {

// Both results go through int32_t so a stored -1 compares as -1 rather than 0xFFFFFFFF.
class VariableTest : public SystemTest {
 protected:
  int32_t Get(const char *name) { return static_cast<int32_t>(CallBuiltin(BI_getsystem, {Str(name)})); }
  int32_t Set(const char *name, int32_t value) {
    return static_cast<int32_t>(CallBuiltin(BI_setsystem, {Str(name), static_cast<uint32_t>(value)}));
  }
};

// Names compare without case but otherwise exactly: `fullscreen2`, `full screen`, the empty and
// the two-byte name read 0, as does a null name address. Width and height come from Screen.
TEST_F(VariableTest, GetsystemMatchesNamesInAnyCase) {
  // Headless, the desktop is the virtual screen in 32-bit colour.
  Screen.width = 800;
  Screen.height = 600;
  struct Case {
    const char *name;
    int32_t value;
  };
  const Case cases[] = {
      {"fullscreen", 0},  {"FullScreen", 0},  {"WIDTH", 800},  {"Height", 600},     {"depth", 32},
      {"os_platform", 2}, {"OS_Major", 10},   {"os_minor", 0}, {"os_build", 19045}, {"sp_count", 0},
      {"fullscreen2", 0}, {"full screen", 0}, {"", 0},         {"\x82\x60", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(Get(c.name), c.value) << c.name;
  EXPECT_EQ(CallBuiltin(BI_getsystem, {0}), 0u);
  // Puts Screen back to its defaults for later tests.
  Screen = ScreenSettings{};
}

// Each switch stores 0, 7 and -1 unchanged, not folded to 0 or 1, and getsystem reads back what
// the global holds.
TEST_F(VariableTest, SetsystemStoresTheSwitchesAndRefusesTheRest) {
  struct Switch {
    const char *name;
    int32_t (*read)();
  };
  const Switch switches[] = {{"Global_Focus", [] { return Switches.globalFocus.load(); }},
                             {"global_sound", [] { return Switches.globalSound.load(); }},
                             {"SMOOTHING", [] { return Smoothing.load(); }},
                             {"color_mapping", [] { return ColorMapping; }}};
  for (const Switch &s : switches) {
    for (int32_t value : {0, 7, -1}) {
      EXPECT_EQ(Set(s.name, value), 1) << s.name;
      EXPECT_EQ(s.read(), value) << s.name;
      EXPECT_EQ(Get(s.name), value) << s.name;
    }
  }
  // Leaves the switches at 0 and 1 for the tests that follow.
  ColorMapping = 0;
  for (auto *field : {&Switches.globalFocus, &Switches.globalSound, &Smoothing}) field->store(1);

  // Read-only names refuse a write with 0 and keep their value.
  for (const char *name : {"width", "height", "depth", "os_platform", "os_major", "os_minor", "os_build", "sp_count"}) {
    int32_t before = Get(name);
    EXPECT_EQ(Set(name, 800), 0) << name;
    EXPECT_EQ(Get(name), before) << name;
  }
  EXPECT_EQ(Set("no_such_name", 1), 0);
  // A null name address is refused as well.
  EXPECT_EQ(CallBuiltin(BI_setsystem, {0, 1}), 0u);

  // Already windowed: nothing to do. Headless there is no full screen to enter.
  EXPECT_EQ(Set("fullscreen", 0), 0);
  EXPECT_EQ(Set("FULLSCREEN", 1), 0);
  EXPECT_EQ(Get("fullscreen"), 0);
}

// Size 4 gives 3 and `abc`, cut to leave room for the terminator; size 1 gives 0 and an empty
// string. Size 8 or 16 gives the whole text and 7, its length plus one, while size 7, holding text
// and terminator exactly, gives 6.
TEST_F(SystemTest, ClipReadCutsTheTextToTheBuffer) {
  ASSERT_EQ(CallBuiltin(BI_clip_write, {Str("abcdef")}), 6u);
  struct Case {
    int32_t size;
    int32_t result;
    const char *text;
  };
  const Case cases[] = {{4, 3, "abc"}, {16, 7, "abcdef"}, {7, 6, "abcdef"}, {8, 7, "abcdef"}, {1, 0, ""}};
  for (const Case &c : cases) {
    // Four bytes past size must still read `xxxx`, so nothing is written beyond the size given.
    constexpr uint32_t kSlack = 4;
    uint32_t buffer = Filled(static_cast<uint32_t>(c.size) + kSlack);
    EXPECT_EQ(static_cast<int32_t>(CallBuiltin(BI_clip_read, {buffer, static_cast<uint32_t>(c.size)})), c.result)
        << c.size;
    EXPECT_EQ(Text(buffer), c.text) << c.size;
    const uint8_t *past = ArenaSpan(buffer + c.size, kSlack);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(past), kSlack), "xxxx") << "written past size " << c.size;
  }
  uint32_t buffer = Filled(4);
  // A size of 0 or below writes nothing, and a null buffer returns 0.
  for (int32_t size : {0, -1}) EXPECT_EQ(CallBuiltin(BI_clip_read, {buffer, static_cast<uint32_t>(size)}), 0u);
  EXPECT_EQ(Text(buffer).substr(0, 4), "xxxx");
  EXPECT_EQ(CallBuiltin(BI_clip_read, {0, 16}), 0u);
}

// Empty or null text returns 0 and leaves the earlier text, read back as its length plus one, 5.
TEST_F(SystemTest, ClipWriteOfNoTextLeavesTheClipboard) {
  const std::string kanji = "\x95\x5C\x8E\xA6";  // 表示: the first trail byte is '\'
  ASSERT_EQ(CallBuiltin(BI_clip_write, {Str(kanji)}), 4u);
  EXPECT_EQ(CallBuiltin(BI_clip_write, {Str("")}), 0u);
  EXPECT_EQ(CallBuiltin(BI_clip_write, {0}), 0u);
  uint32_t buffer = Filled(16);
  EXPECT_EQ(CallBuiltin(BI_clip_read, {buffer, 16}), 5u);
  EXPECT_EQ(Text(buffer), kanji);
}

// Bit 0 of the style sets TileWallpaper to 1 and bit 1 sets WallpaperStyle to 2: 3 gives 1 and 2,
// and 0xFFFFFFFE gives 0 and 2. The path is stored with its backslash as given.
TEST_F(SystemTest, WallpaperRecordsTheStyleInTheRegistryStore) {
  SetEnvironment("XDG_DATA_HOME", (folder_ / "data").string());
  const std::string store = (folder_ / "data/tamris/registry.ini").string();
  const char *key = "Control Panel\\desktop";
  struct Case {
    uint32_t style;
    const char *tile, *stretch;
  };
  const Case cases[] = {{3, "1", "2"}, {0, "0", "0"}, {1, "1", "0"}, {0xFFFFFFFEu, "0", "2"}};
  for (const Case &c : cases) {
    EXPECT_EQ(CallBuiltin(BI_wallpaper, {Str("bg\\sky.bmp"), c.style}), 1u);
    EXPECT_EQ(ReadProfileString(store, key, "TileWallpaper", "?"), c.tile) << c.style;
    EXPECT_EQ(ReadProfileString(store, key, "WallpaperStyle", "?"), c.stretch) << c.style;
    EXPECT_EQ(ReadProfileString(store, key, "Wallpaper", "?"), "bg\\sky.bmp") << c.style;
  }

  // Without a store to open the call still succeeds and writes nothing.
  PutFile("blocked");
  SetEnvironment("XDG_DATA_HOME", (folder_ / "blocked").string());
  EXPECT_EQ(CallBuiltin(BI_wallpaper, {Str("x.bmp"), 3}), 1u);
  EXPECT_EQ(fs::file_size(folder_ / "blocked"), 0u);
}

// Headless, the answer is the default button, here the second of Yes and No. Null strings are
// accepted, but an unreadable address such as 0x20 makes the call return 0.
TEST_F(SystemTest, MboxAnswersWithTheDefaultButtonHeadless) {
  EXPECT_EQ(CallBuiltin(BI_mbox, {kBoxYesNo | kBoxDefaultButton2, Str("Question"), Str("Go on?")}),
            static_cast<uint32_t>(kBoxResultNo));
  EXPECT_EQ(CallBuiltin(BI_mbox, {kBoxOk, 0, 0}), static_cast<uint32_t>(kBoxResultOk));
  EXPECT_EQ(CallBuiltin(BI_mbox, {kBoxOk, 0x20, Str("unreadable caption")}), 0u);
}

// A name with `.dll` or no extension finds a `.so` beside the game, with or without `lib`, in any
// case and with either separator. Each load takes the lowest free slot, even for a library already
// loaded, and failure returns -1.
TEST_F(SystemTest, DllLoadFindsSharedObjectsBesideTheGameInTheLowestFreeSlot) {
  CopyIn(TAMRIS_TEST_EXTENSION, "libpolite.so");
  CopyIn(TAMRIS_TEST_EXTENSION, "Sub/Plain.so");
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("missing.dll")}), static_cast<uint32_t>(-1));
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("POLITE.DLL")}), 0u);
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("sub\\plain")}), 1u);
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("sub/plain.so")}), 2u);
  EXPECT_EQ(CallBuiltin(BI_dll_unload, {1}), 1u);
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("polite")}), 1u);
  // Empty or out-of-range slots, and one already unloaded, answer 0.
  for (int32_t slot : {3, 255, 256, -1}) EXPECT_EQ(CallBuiltin(BI_dll_unload, {static_cast<uint32_t>(slot)}), 0u);
  EXPECT_EQ(CallBuiltin(BI_dll_unload, {1}), 1u);
  EXPECT_EQ(CallBuiltin(BI_dll_unload, {1}), 0u);
  // Never from the system's library path, where libSDL2.so is.
  for (const char *name : {"SDL2.dll", "libSDL2.so"})
    EXPECT_EQ(CallBuiltin(BI_dll_load, {Str(name)}), static_cast<uint32_t>(-1)) << name;
  // After dir_setcur: the game folder first, then the current folder.
  SetProgramFolder(folder_.string() + "/");
  // From Sub, polite.dll is found in the game folder and takes the free slot 1; plain.dll lies
  // only in the current folder and takes 3, as 0 and 2 are held.
  fs::current_path("Sub");
  ForgetAllFolders();
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("polite.dll")}), 1u);
  EXPECT_EQ(CallBuiltin(BI_dll_load, {Str("plain.dll")}), 3u);
  SetProgramFolder("");
}

// Tokens repeat for the same lookup and differ by export and by slot; an unknown export, the empty
// slot 2 and a null name give 0, and unloading slot 0 leaves slot 1's token unchanged.
TEST_F(SystemTest, DllProcHandsOutSmallTokensPerSlot) {
  CopyIn(TAMRIS_TEST_EXTENSION, "libpolite.so");
  ASSERT_EQ(CallBuiltin(BI_dll_load, {Str("polite.dll")}), 0u);
  ASSERT_EQ(CallBuiltin(BI_dll_load, {Str("polite.dll")}), 1u);
  uint32_t answer = CallBuiltin(BI_dll_proc, {0, Str("Answer")});
  uint32_t negate = CallBuiltin(BI_dll_proc, {0, Str("Negate")});
  EXPECT_NE(answer, 0u);
  EXPECT_LT(answer, 0x10000u);  // inside the null guard: never a usable address
  EXPECT_NE(negate, answer);
  EXPECT_EQ(CallBuiltin(BI_dll_proc, {0, Str("Answer")}), answer);
  // The same library in another slot: its own token, which outlives slot 0.
  uint32_t other = CallBuiltin(BI_dll_proc, {1, Str("Answer")});
  EXPECT_NE(other, answer);
  EXPECT_EQ(CallBuiltin(BI_dll_proc, {0, Str("NoSuchExport")}), 0u);
  EXPECT_EQ(CallBuiltin(BI_dll_proc, {2, Str("Answer")}), 0u);
  EXPECT_EQ(CallBuiltin(BI_dll_proc, {0, 0}), 0u);
  CallBuiltin(BI_dll_unload, {0});
  EXPECT_EQ(CallBuiltin(BI_dll_proc, {1, Str("Answer")}), other);
}

}  // namespace
