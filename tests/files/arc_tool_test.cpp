// tamris-arc round trips, and archives it builds opened by the runtime.
#include <cstdlib>
#include <filesystem>

#include "files/lzw.h"
#include "files_fixture.h"

namespace {

// Runs the tool in the game folder; its exit status.
int Tool(const std::string &arguments) {
  // The tool's stdout and stderr go to out.txt and err.txt in the game folder, which is the
  // current folder, so tests read them back with Contents. A shell status that is not a normal
  // exit, such as a kill by a signal, becomes -1, which no test expects.
  int status = std::system((std::string(TAMRIS_ARC_TOOL) + " " + arguments + " >out.txt 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string.
std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using ArcToolTest = FilesTest;

// The listing shows member names with backslashes, while extraction writes host paths with '/'.
// The empty file checks that a zero-length member survives the round trip.
TEST_F(ArcToolTest, CreateListExtractVerify) {
  PutFile("src/Title.png", "title");
  PutFile("src/bg/Sky.png", "sky");
  PutFile("src/se/ボタン.wav", "button");
  PutFile("src/empty.txt", "");
  ASSERT_EQ(Tool("create data.bin src"), 0) << Contents("err.txt");
  ASSERT_EQ(Tool("list data.bin"), 0);
  std::string listing = Contents("out.txt");
  for (const char *name : {"Title.png", "bg\\Sky.png", "se\\ボタン.wav", "empty.txt"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
  EXPECT_EQ(Tool("verify data.bin"), 0) << Contents("err.txt");
  ASSERT_EQ(Tool("extract data.bin copy"), 0) << Contents("err.txt");
  for (const char *name : {"Title.png", "bg/Sky.png", "se/ボタン.wav", "empty.txt"})
    EXPECT_EQ(Contents(std::string("copy/") + name), Contents(std::string("src/") + name)) << name;
  // The runtime finds the members as scripts name them.
  for (auto [name, data] : {std::pair{"data\\title.PNG", "title"}, {"data\\BG\\sky.png", "sky"},
                            {"data\\se\\\x83\x7B\x83\x5E\x83\x93.wav", "button"}}) {
    // Each name starts with "data\\", the archive data.bin without its extension, and differs in
    // case from the files that were packed. OpenFastFile must therefore find the archive and match
    // member names without regard to ASCII case. The third name is given as raw bytes, the way a
    // script passes it.
    std::unique_ptr<FastFile> file = OpenFastFile(name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(Rest(*file), data) << name;
  }
  // The same folder gives the same bytes.
  ASSERT_EQ(Tool("create again.bin src"), 0);
  // Anything the archive stores must depend only on the folder's contents, or a second build would
  // differ.
  EXPECT_EQ(Contents("again.bin"), Contents("data.bin"));
}

// With --sep / the stored names use '/', so a lookup spelled with slashes finds the member.
TEST_F(ArcToolTest, SlashSeparatorsOnRequest) {
  PutFile("src/bg/sky.png", "sky");
  ASSERT_EQ(Tool("create --sep / data.bin src"), 0) << Contents("err.txt");
  std::unique_ptr<FastFile> file = OpenFastFile("data/bg/sky.png");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Rest(*file), "sky");
}

// Each name escapes the target in a different way: parent steps, a rooted name with either
// separator, and a drive-relative name. The archive is rebuilt for each name with a harmless first
// member. The tool must fail, say "refusing", and leave no evil.txt in the game folder or in out.
TEST_F(ArcToolTest, ExtractRefusesMembersThatLeaveTheFolder) {
  for (const char *name : {"..\\evil.txt", "a\\..\\..\\evil.txt", "\\evil.txt", "/evil.txt", "C:evil.txt"}) {
    PutArchive("bad.bin", {{"ok.txt", "fine"}, {name, "evil"}});
    EXPECT_NE(Tool("extract bad.bin out/deep"), 0) << name;
    EXPECT_NE(Contents("err.txt").find("refusing"), std::string::npos) << name;
    EXPECT_FALSE(std::filesystem::exists("evil.txt")) << name;
    EXPECT_FALSE(std::filesystem::exists("out/evil.txt")) << name;
  }
}

TEST_F(ArcToolTest, VerifyFindsDisorderAndMembersOutsideTheFile) {
  // Members in the wrong order: lookups would miss them.
  std::vector<ArchiveMemberInfo> members = {{"b.txt", 1, ""}, {"a.txt", 1, ""}};
  // The members go straight to ArchiveHead, skipping PlanArchive, which PutArchive calls first.
  // The appended "ba" is the data of the two one-byte members.
  std::vector<uint8_t> head = ArchiveHead(members, 1);
  PutFile("unsorted.bin", std::string(head.begin(), head.end()) + "ba");
  EXPECT_EQ(Tool("verify unsorted.bin"), 1);
  EXPECT_NE(Contents("err.txt").find("out of order"), std::string::npos);
  PutArchive("short.bin", {{"a.txt", "0123456789"}});
  std::string bytes = Contents("short.bin");
  // Dropping three bytes leaves the header describing a ten-byte member that now runs past the end
  // of the file.
  PutFile("short.bin", bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(Tool("verify short.bin"), 1);
  EXPECT_NE(Contents("err.txt").find("outside the archive"), std::string::npos);
  PutFile("junk.bin", "not an archive at all");
  EXPECT_EQ(Tool("verify junk.bin"), 1);
}

// The bytes cycle with period 13 and shift every 1000 bytes. The data is repetitive enough that
// the packed file must come out smaller.
TEST_F(ArcToolTest, PackAndUnpack) {
  std::string data;
  for (int i = 0; i < 100000; i++) data += static_cast<char>(i * 7 % 13 + (i / 1000) % 5);
  PutFile("data.raw", data);
  ASSERT_EQ(Tool("pack data.raw data.pak"), 0) << Contents("err.txt");
  EXPECT_LT(Contents("data.pak").size(), data.size());
  ASSERT_EQ(Tool("unpack data.pak back.raw"), 0) << Contents("err.txt");
  EXPECT_EQ(Contents("back.raw"), data);
  // Keeps the first eight bytes, which Packed in the archive tests also treats as the header, and
  // follows them with bytes the decoder must reject. A failed unpack leaves no partial out.raw.
  PutFile("broken.pak", Contents("data.pak").substr(0, 8) + "\xFF\xFF\xFF");
  EXPECT_EQ(Tool("unpack broken.pak out.raw"), 1);
  EXPECT_FALSE(std::filesystem::exists("out.raw"));
  EXPECT_EQ(Tool("unpack data.raw out.raw"), 1);  // not compressed
  // A folder is neither read as a file nor replaced by one.
  std::filesystem::create_directory("folder");
  // A folder is refused both as the input and as the output, and the folder is left in place.
  EXPECT_EQ(Tool("pack folder out.pak"), 1);
  EXPECT_EQ(Tool("pack data.raw folder"), 1);
  EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

// Status 2 marks a wrong command line (no command or an unknown one). Status 1 marks a failure on
// real input, such as a missing file.
TEST_F(ArcToolTest, CommandLine) {
  EXPECT_EQ(Tool("--help"), 0);
  EXPECT_NE(Contents("out.txt").find("usage"), std::string::npos);
  EXPECT_EQ(Tool(""), 2);
  EXPECT_EQ(Tool("frobnicate a b"), 2);
  EXPECT_EQ(Tool("list missing.bin"), 1);
  EXPECT_EQ(Tool("create out.bin missing-folder"), 1);
}

}  // namespace
