// The pack-file built-ins and mload, called as scripts call them.
#include <filesystem>

#include "builtin_call.h"
#include "files/pack_files.h"
#include "files_fixture.h"
#include "vm/arena.h"

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFF;

class PackTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    BindFileBuiltins();
    SetFileSources(3);
  }
  void TearDown() override {
    ClosePackFiles();
    for (uint32_t block : blocks_) ArenaFree(block);
    FilesTest::TearDown();
  }

  // Script memory holding text (a NUL follows it), freed after the test.
  uint32_t Script(std::string_view text) { return blocks_.emplace_back(ScriptString(text)); }

  uint32_t Save(const std::string &name, const std::string &data) {
    return CallBuiltin(BI_pack_save, {Script(name), Script(data), static_cast<uint32_t>(data.size())});
  }

  static std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // What pack_read delivers, n bytes asked.
  std::string Read(uint32_t handle, uint32_t n) {
    uint32_t buffer = Script(std::string(n, '\0'));
    uint32_t got = CallBuiltin(BI_pack_read, {handle, buffer, n});
    if (got == kFailed) return "<failed>";
    return std::string(reinterpret_cast<const char *>(ArenaSpan(buffer, got)), got);
  }

  std::vector<uint32_t> blocks_;
};

TEST_F(PackTest, SaveWritesTheCompressedFormat) {
  EXPECT_EQ(Save("abc.pak", "abc"), 1u);
  EXPECT_EQ(Contents("abc.pak"), std::string("\x61\x63\x70\x00\x00\x00\x00\x03\x30\x98\x8C\x70\x00", 13));
  // An empty block fails after the header has been written.
  EXPECT_EQ(CallBuiltin(BI_pack_save, {Script("empty.pak"), Script("x"), 0}), 0u);
  EXPECT_EQ(Contents("empty.pak"), std::string("acp\0\0\0\0\0", 8));
  // A block outside script memory is no block.
  EXPECT_EQ(CallBuiltin(BI_pack_save, {Script("bad.pak"), 0x100, 16}), 0u);
  // A folder that does not exist cannot take the file.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Save("missing\\x.pak", "abc"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR : Error: ファイルの作成に失敗しました FILE - missing\\x.pak\n");
}

TEST_F(PackTest, HandlesReadCompressedAndPlainFiles) {
  std::string text(5000, '\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 7 * (i % 3));
  ASSERT_EQ(Save("SAVE.PAK", text), 1u);
  PutFile("plain.txt", "hello");
  uint32_t packed = CallBuiltin(BI_pack_open, {Script("save.pak")});  // any case finds it
  uint32_t plain = CallBuiltin(BI_pack_open, {Script("plain.txt")});
  ASSERT_NE(packed, 0u);
  ASSERT_NE(plain, 0u);
  EXPECT_NE(packed, plain);
  EXPECT_EQ(CallBuiltin(BI_pack_size, {packed}), 5000u);
  EXPECT_EQ(CallBuiltin(BI_pack_seek, {packed, 0, 2}), 5000u);
  EXPECT_EQ(CallBuiltin(BI_pack_seek, {packed, 1, 2}), kFailed);
  EXPECT_EQ(CallBuiltin(BI_pack_seek, {packed, 4990, 0}), 4990u);
  EXPECT_EQ(Read(packed, 100), text.substr(4990));
  EXPECT_EQ(Read(packed, 100), "");
  EXPECT_EQ(CallBuiltin(BI_pack_size, {plain}), 5u);
  EXPECT_EQ(Read(plain, 3), "hel");
  EXPECT_EQ(CallBuiltin(BI_pack_close, {plain}), 1u);
  EXPECT_EQ(CallBuiltin(BI_pack_close, {plain}), 1u);  // an empty slot closes too
  for (uint32_t bad : {0u, 17u, plain}) {
    EXPECT_EQ(Read(bad, 1), "<failed>") << bad;
    EXPECT_EQ(CallBuiltin(BI_pack_size, {bad}), kFailed) << bad;
    EXPECT_EQ(CallBuiltin(BI_pack_seek, {bad, 0, 0}), kFailed) << bad;
  }
  EXPECT_EQ(CallBuiltin(BI_pack_close, {0}), 0u);
  EXPECT_EQ(CallBuiltin(BI_pack_close, {17}), 0u);
  // A buffer outside script memory is a failed read.
  EXPECT_EQ(CallBuiltin(BI_pack_read, {packed, 0x10, 4}), kFailed);
}

TEST_F(PackTest, SixteenHandlesAtMost) {
  PutFile("x.txt", "x");
  for (uint32_t i = 1; i <= kPackHandles; i++) EXPECT_EQ(CallBuiltin(BI_pack_open, {Script("x.txt")}), i);
  EXPECT_EQ(CallBuiltin(BI_pack_open, {Script("x.txt")}), 0u);
  CallBuiltin(BI_pack_close, {5});
  EXPECT_EQ(CallBuiltin(BI_pack_open, {Script("x.txt")}), 5u);  // the lowest free slot
  testing::internal::CaptureStderr();
  CallBuiltin(BI_pack_close, {6});
  EXPECT_EQ(CallBuiltin(BI_pack_open, {Script("missing.txt")}), 0u);
  testing::internal::GetCapturedStderr();
}

TEST_F(PackTest, MloadLoadsIntoANewBlock) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(1 + i % 250);
  PutFile("data.raw", data);
  // From offset 100 with the whole size: only 900 bytes come, the rest is zero.
  uint32_t block = CallBuiltin(BI_mload, {Script("data.raw"), 100, 0});
  ASSERT_NE(block, 0u);
  EXPECT_GE(ArenaBlockSize(block), 1000u);
  std::string loaded(reinterpret_cast<const char *>(ArenaSpan(block, 1000)), 1000);
  EXPECT_EQ(loaded, data.substr(100) + std::string(100, '\0'));
  ArenaFree(block);
  // A part of a compressed file.
  ASSERT_EQ(Save("data.pak", data), 1u);
  block = CallBuiltin(BI_mload, {Script("data.pak"), 10, 20});
  ASSERT_NE(block, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ArenaSpan(block, 20)), 20), data.substr(10, 20));
  ArenaFree(block);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CallBuiltin(BI_mload, {Script("missing.raw"), 0, 0}), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR : Error: ファイルのオープンに失敗しました。FILE - missing.raw\n");
}

}  // namespace
