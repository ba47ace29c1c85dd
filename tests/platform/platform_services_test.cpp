// Platform services of the game host: the single-instance lock, the data disc
// and the user's folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/data_disc.h"
#include "platform/instance_lock.h"
#include "platform/text.h"
#include "platform/user_folders.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Instance lock

std::atomic<int> g_raises{0};
// Callback handed to TakeInstanceLock, so g_raises counts the raise requests the listener acted
// on; SetUp zeroes it and each test compares it with how many valid requests it sent.
void CountRaise() { g_raises++; }

// The length is kept with the address because abstract Unix addresses are matched on both their
// bytes and their length, and there is no terminating NUL to mark the end.
struct Address {
  sockaddr_un addr = {};
  socklen_t size = 0;
};

// The abstract address the lock of name binds for user uid, built here on its own.
Address LockAddressOf(const std::string &name, uid_t uid) {
  // The abstract form: sun_path[0] stays NUL from the zero initialiser and the text follows it.
  // For example, name "X" and uid 1000 give "X/1000", and size is offsetof(sun_path) + 1 + 6, with
  // no trailing NUL counted.
  std::string text = name + "/" + std::to_string(uid);
  Address a;
  a.addr.sun_family = AF_UNIX;
  memcpy(a.addr.sun_path + 1, text.data(), text.size());
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
  return a;
}

// Gives a connected descriptor, or -1 with the socket already closed when socket or connect fails.
int ConnectTo(const Address &a) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&a.addr), a.size) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The descriptor of this process bound to a, or -1.
int FindBound(const Address &a) {
  // Walks this process's open descriptors; getsockname fails for ones that are not sockets
  // (including the one the iterator itself holds), so only a socket whose bound length and bytes
  // both equal a can match.
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_un addr;
    socklen_t size = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size) != 0) continue;
    if (size == a.size && memcmp(&addr, &a.addr, size) == 0) return fd;
  }
  return -1;
}

// The uid the forked child switches to; setuid to it succeeds only when the test runs with the
// right to change user.
constexpr uid_t kOtherUid = 65534;
// An exit code that neither child body returns, so the parent can tell a failed setuid apart and
// skip instead of failing.
constexpr int kCannotSwitchUser = 77;

// Forks a child that runs body as another user and exits with what it returns.
// The child only makes system calls: the parent has threads.
template <typename Body>
pid_t ForkAsOtherUser(Body body) {
  // _exit rather than returning or exit keeps the child from running the parent's copied atexit
  // handlers and test framework teardown.
  pid_t pid = fork();
  if (pid == 0) _exit(setuid(kOtherUid) == 0 ? body() : kCannotSwitchUser);
  return pid;
}

// Reaps the child; -1 when waitpid fails or the child ended by a signal rather than by exiting.
int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test its own name, so listeners left by earlier tests stay out of it.
    static int serial = 0;
    // The pid keeps concurrent runs of this binary apart, and the serial keeps tests within one
    // run apart.
    name_ = "TAMRIS_TEST_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    SetInstanceLockName(name_);
    g_raises = 0;
  }
  // Puts a fixed lock name back after each test, so later code does not keep using this test's
  // name.
  void TearDown() override { SetInstanceLockName("TAMRIS_GAMES_MUTEX"); }

  // Built independently with getuid(), so the tests check the lock's real address instead of
  // trusting the code under test.
  Address OurAddress() const { return LockAddressOf(name_, getuid()); }

  std::string name_;
};

// AskFirstInstanceToRaise is false while nobody holds the lock. A second TakeInstanceLock in the
// same process fails without raising. Each successful ask has already run the callback once by the
// time it returns, which is why the count is checked right after it.
TEST_F(InstanceLockTest, FirstStartHoldsTheLockAndLaterStartsRaiseIt) {
  EXPECT_FALSE(AskFirstInstanceToRaise());
  ASSERT_TRUE(TakeInstanceLock(CountRaise));
  EXPECT_FALSE(TakeInstanceLock(CountRaise));
  EXPECT_EQ(g_raises, 0);
  EXPECT_TRUE(AskFirstInstanceToRaise());
  EXPECT_EQ(g_raises, 1);
  EXPECT_TRUE(AskFirstInstanceToRaise());
  EXPECT_EQ(g_raises, 2);
}

// FindBound must find a socket bound to exactly name + "/" + uid, and FD_CLOEXEC keeps that socket
// from passing into programs the game execs.
TEST_F(InstanceLockTest, NameCarriesTheUserAndSocketIsCloseOnExec) {
  ASSERT_TRUE(TakeInstanceLock(CountRaise));
  int fd = FindBound(OurAddress());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(InstanceLockTest, BadPeersAreIgnoredAndDoNotStopTheListener) {
  ASSERT_TRUE(TakeInstanceLock(CountRaise));
  // Queued first, so the listener waits out its timeout before it sees the others.
  int silent = ConnectTo(OurAddress());
  ASSERT_GE(silent, 0);
  // Cut short, missing its newline, wrong case, a leading space, and 8 KiB of junk; none of them
  // may raise, and none may stop the final valid ask from raising exactly once.
  const std::string requests[] = {"rais", "raise", "RAISE\n", "raisE\n", " raise\n", std::string(8192, 'r')};
  for (const std::string &request : requests) {
    SCOPED_TRACE(request.substr(0, 16));
    int fd = ConnectTo(OurAddress());
    ASSERT_GE(fd, 0);
    // MSG_NOSIGNAL turns a write to a connection the listener already closed into an error instead
    // of a SIGPIPE that would kill the test.
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    close(fd);
  }
  EXPECT_TRUE(AskFirstInstanceToRaise());
  EXPECT_EQ(g_raises, 1);
  // Closed only here, so the silent peer stays queued while every other request is sent.
  close(silent);
}

// The child connects as a different uid and sends a valid request; the listener must not raise for
// it, and must still serve our own ask afterwards.
TEST_F(InstanceLockTest, RequestsOfAnotherUserAreDropped) {
  ASSERT_TRUE(TakeInstanceLock(CountRaise));
  Address ours = OurAddress();
  pid_t child = ForkAsOtherUser([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Bounds the child's wait, so a listener that neither answers nor closes cannot hang the test.
    timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    // Abstract sockets have no file permissions, so the connect itself succeeds across users; if
    // it fails anyway, exit code 1 fails the test.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&ours.addr), ours.size) != 0) return 1;
    // Either fails once the listener has dropped the connection, which may come first.
    send(fd, "raise\n", 6, MSG_NOSIGNAL);
    char byte;
    recv(fd, &byte, 1, 0);
    return 0;
  });
  // Only after the child has exited is its request known to be finished, so the zero count below
  // is meaningful.
  int status = ExitStatus(child);
  if (status == kCannotSwitchUser) GTEST_SKIP() << "needs to run as root";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_raises, 0);
  EXPECT_TRUE(AskFirstInstanceToRaise());
  EXPECT_EQ(g_raises, 1);
}

TEST_F(InstanceLockTest, AnotherUserSquattingOurNameDoesNotBlockTheGame) {
  Address ours = OurAddress();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Another user binds our exact lock address first, and TakeInstanceLock must still succeed
  // against it.
  pid_t squatter = ForkAsOtherUser([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&ours.addr), ours.size) != 0 || listen(fd, 1) != 0) return 1;
    // The pipe tells the parent that the bind and listen have happened before it tries to take the
    // lock.
    if (write(ready[1], "y", 1) != 1) return 2;
    pause();
    return 0;
  });
  // The parent closes its write end, so read sees end-of-file instead of blocking forever if the
  // child exits without writing.
  close(ready[1]);
  char byte;
  bool squatting = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!squatting) {
    int status = ExitStatus(squatter);
    if (status == kCannotSwitchUser) GTEST_SKIP() << "needs to run as root";
    FAIL() << "squatter exited with " << status;
  }
  EXPECT_TRUE(TakeInstanceLock(CountRaise));
  // The squatter waits in pause() forever, so it has to be killed and then reaped.
  kill(squatter, SIGKILL);
  ExitStatus(squatter);
}

// ---------------------------------------------------------------------------
// Data disc

struct DiscCase {
  const char *what;
  const char *mounts;
  // Kept as std::string so a CP932 byte sequence, such as the result of Cp932(...), can be stored.
  std::string label;  // CP932
  // The expected mount point with a trailing slash, or "" when no volume should be found.
  const char *folder;
};

TEST(DataDiscTest, FindsTheFirstVolumeCarryingTheLabel) {
  // Lines in /proc/mounts form (device, mount point, type, options). The label must equal the
  // whole last part of the mount point, and the first matching line wins.
  const char *usual =
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sdb1 /media/alice/USBSTICK vfat rw 0 0\n"
      "/dev/sr0 /media/alice/GAME_DISC iso9660 ro,nosuid 0 0\n"
      "/dev/sr1 /mnt/GAME_DISC udf ro 0 0\n";
  // An empty label takes the first iso9660 or udf mount. Octal escapes such as \040 are decoded
  // before matching. The label is converted from CP932 to UTF-8 first, and one that cannot be
  // converted finds nothing.
  const DiscCase cases[] = {
      {"label", usual, "GAME_DISC", "/media/alice/GAME_DISC/"},
      {"any file system", usual, "USBSTICK", "/media/alice/USBSTICK/"},
      {"case matters", usual, "game_disc", ""},
      {"no such volume", usual, "OTHER", ""},
      {"whole last name only", usual, "DISC", ""},
      {"not an inner name", usual, "alice", ""},
      {"empty label: first optical", usual, "", "/media/alice/GAME_DISC/"},
      {"empty label: udf", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /mnt/cd udf ro 0 0\n", "", "/mnt/cd/"},
      {"empty label: optical root", "/dev/sr0 / iso9660 ro 0 0\n", "", "/"},
      {"empty label: no optical", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/USB vfat rw 0 0\n", "", ""},
      {"escaped space", "/dev/sr0 /media/My\\040Game\\040Disc iso9660 ro 0 0\n", "My Game Disc",
       "/media/My Game Disc/"},
      {"escaped tab, newline, backslash", "/dev/sr0 /media/a\\011b\\012c\\134d iso9660 ro 0 0\n", "a\tb\nc\\d",
       "/media/a\tb\nc\\d/"},
      {"unescaped label does not match", "/dev/sr0 /media/My\\040Disc iso9660 ro 0 0\n", "My\\040Disc", ""},
      {"japanese label", "/dev/sr0 /media/alice/ゲーム iso9660 ro 0 0\n", Cp932("ゲーム"), "/media/alice/ゲーム/"},
      {"unconvertible label", "/dev/sr0 /media/? iso9660 ro 0 0\n", "\x81", ""},
      {"short lines skipped", "junk\n/dev/sr0\n\n/dev/sr0 /media/GAME iso9660 ro 0 0\n", "GAME", "/media/GAME/"},
  };
  TempFolder temp("tamris-services");
  const std::string folder = temp.path().string(), file = folder + "/mounts";
  for (const DiscCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The same file is rewritten for every case, so each lookup sees only that case's table.
    std::ofstream(file) << c.mounts;
    EXPECT_EQ(FindDataDisc(c.label, file), c.folder);
  }
  // An unreadable mounts file finds nothing rather than failing.
  EXPECT_EQ(FindDataDisc("GAME_DISC", folder + "/missing"), "");
}

// ---------------------------------------------------------------------------
// User folders

class UserFoldersTest : public ::testing::Test {
 protected:
  // HOME and XDG_CONFIG_HOME are pointed into a fresh temp tree, so DocumentsFolder reads only the
  // tables these tests write; the old values are saved for TearDown.
  void SetUp() override {
    home_ = root_ + "/home";
    config_ = root_ + "/config";
    fs::create_directories(home_ + "/.config");
    fs::create_directories(config_);
    Save("HOME", &savedHome_);
    Save("XDG_CONFIG_HOME", &savedConfig_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    Restore("HOME", savedHome_);
    Restore("XDG_CONFIG_HOME", savedConfig_);
  }

  static void Save(const char *name, std::optional<std::string> *value) {
    const char *now = getenv(name);
    // A variable that was unset leaves the optional empty, so Restore unsets it again rather than
    // setting it to "".
    if (now) *value = now;
  }
  static void Restore(const char *name, const std::optional<std::string> &value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  static void Write(const std::string &file, const std::string &text) { std::ofstream(file) << text; }

  // Declared before root_, so it is constructed first and root_ can take its path.
  TempFolder temp_{"tamris-services"};
  const std::string root_ = temp_.path().string();
  std::string home_, config_;
  std::optional<std::string> savedHome_, savedConfig_;
};

TEST_F(UserFoldersTest, ReadsTheDocumentsEntry) {
  struct Case {
    const char *table;
    std::string folder;
  };
  // A value must be quoted and start with "$HOME/" or "/". A trailing slash is dropped and \"
  // unescapes. Later valid entries override earlier ones, while invalid ones are ignored.
  // Comments, other keys and prefix matches do not count, and anything else falls back to HOME.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home_ + "/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home_},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home_ + "/Docs"},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Files\\\"\"\n", home_ + "/My \"Files\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", home_ + "/B"},  // the last one holds
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\nXDG_DOCUMENTS_DIR=\"Docs\"\n", "/srv/docs"},    // invalid ones do not
      {"# XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", home_},
      {"#XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", home_},
      {"XDG_DOCUMENTS_DIR=\"Documents\"\n", home_},
      {"XDG_DOCUMENTS_DIR=\"$HOMEwork\"\n", home_},
      {"XDG_DOCUMENTS_DIR_OLD=\"/srv/docs\"\n", home_},
      {"XDG_DOCUMENTS_DIR=/srv/docs\n", home_},
      {"", home_},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    // Written under config_ because XDG_CONFIG_HOME points there.
    Write(config_ + "/user-dirs.dirs", c.table);
    EXPECT_EQ(DocumentsFolder(), c.folder);
  }
}

// HOME loses its trailing slash. Without HOME, a "$HOME/" entry gives "", but an absolute entry
// still works.
TEST_F(UserFoldersTest, FallsBackToHome) {
  EXPECT_EQ(DocumentsFolder(), home_);  // no table
  setenv("HOME", (home_ + "/").c_str(), 1);
  EXPECT_EQ(DocumentsFolder(), home_);
  unsetenv("HOME");
  EXPECT_EQ(DocumentsFolder(), "");
  Write(config_ + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(DocumentsFolder(), "");
  Write(config_ + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(DocumentsFolder(), "/srv/docs");
}

// XDG_CONFIG_HOME is used only when it is absolute; otherwise the table is read from HOME/.config.
TEST_F(UserFoldersTest, TableIsInHomeConfigWithoutAnAbsoluteXdgConfigHome) {
  Write(home_ + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Home Docs\"\n");
  Write(config_ + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Config Docs\"\n");
  EXPECT_EQ(DocumentsFolder(), home_ + "/Config Docs");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DocumentsFolder(), home_ + "/Home Docs");
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(DocumentsFolder(), home_ + "/Home Docs");
}

}  // namespace
