// The networking built-ins on loopback, called as a script calls them, against
// peers written with plain blocking POSIX sockets: bytes through the rings
// both ways, the five slots and the clients turned away, peers that reset,
// drop, stall or are never reached, and the reports they cause.
#include "system/network.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_box.h"
#include "platform/message_box.h"
#include "platform/service_queue.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "script_memory_test.h"

namespace {

using namespace std::chrono_literals;

// The result send and receive give when the slot or the arguments cannot be used.
constexpr int32_t kGone = -1;
// The most bytes one Send puts into an empty ring, as the stalled-peer test expects.
constexpr uint32_t kRingHolds = 8191;

// The peer: plain blocking sockets, nothing of ours.

class Fd {
 public:
  // Owns one descriptor; -1 means none.
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The moved-from object is left at -1, so only one of the two closes the descriptor.
  Fd(Fd &&other) noexcept : fd_(other.Release()) {}
  Fd &operator=(Fd &&other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the current descriptor, if any, before taking the new one.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Fd StreamSocket(int receiveBuffer) {
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A size of 0 or less keeps the system default. The size is set before the socket connects or
  // listens.
  if (receiveBuffer > 0) setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  timeval timeout{5, 0};  // no peer call may hang the test
  // After five seconds a blocked send or recv fails, so PeerSend and PeerReceive return false
  // instead of waiting.
  setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return s;
}

// A port nobody listens on: bound to port 0 by a probe, then let go.
uint16_t FreePort() {
  Fd probe = StreamSocket(0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  // Port 0 lets the kernel pick, and getsockname reads back the choice. The probe closes on
  // return, which frees the port.
  EXPECT_EQ(bind(probe.get(), reinterpret_cast<sockaddr *>(&a), size), 0);
  getsockname(probe.get(), reinterpret_cast<sockaddr *>(&a), &size);
  return ntohs(a.sin_port);
}

Fd PeerListen(uint16_t port, int backlog, int receiveBuffer = 0) {
  Fd s = StreamSocket(receiveBuffer);
  int on = 1;
  // Lets a port just given up by FreePort be bound again at once.
  setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(bind(s.get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  EXPECT_EQ(listen(s.get(), backlog), 0);
  return s;
}

// A failed accept gives an Fd holding -1.
Fd PeerAccept(const Fd &listener) { return Fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

Fd PeerConnect(uint16_t port, int receiveBuffer = 0) {
  Fd s = StreamSocket(receiveBuffer);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(connect(s.get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  return s;
}

// Closes so that the other side sees a reset, not an orderly end.
void ResetClose(Fd &s) {
  // Linger on with time 0 makes close send a reset instead of a FIN.
  linger abort{1, 0};
  setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  s.Reset();
}

bool PeerSend(const Fd &s, const uint8_t *bytes, size_t count) {
  while (count > 0) {
    // MSG_NOSIGNAL turns a send on a closed connection into an error rather than SIGPIPE.
    ssize_t n = send(s.get(), bytes, count, MSG_NOSIGNAL);
    // An error or the five-second timeout ends the send as a failure.
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool PeerReceive(const Fd &s, uint8_t *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = recv(s.get(), bytes, count, 0);
    // 0 means the other side ended before count bytes arrived.
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// True when the other side ended the connection (rather than the wait timing out).
bool PeerSeesEnd(const Fd &s) {
  uint8_t byte;
  ssize_t n = recv(s.get(), &byte, 1, 0);
  // A timeout fails with another errno, so it counts as no end.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

size_t OpenFdCount() {
  size_t count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  // opendir's own descriptor appears in the listing, so it is taken off.
  return count - 1;  // the listing's own
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t &b : bytes) {
    // A linear congruential step; different seeds give different streams, and each byte is bits 16
    // to 23 of the state.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

uint64_t Hash(const uint8_t *bytes, size_t size) {
  // 64-bit FNV-1a, used to compare a megabyte at a time.
  uint64_t h = 14695981039346656037u;
  for (size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 1099511628211u;
  return h;
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tried at least once, and again every millisecond until the timeout passes.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The boxes shown, UTF-8, from whichever thread showed them.
std::mutex g_boxMutex;
std::vector<std::string> g_boxes;

// Records the text as UTF-8 and answers OK, so the code that showed the box goes on as after a
// click.
int32_t CaptureBox(std::string_view text, std::string_view, uint32_t) {
  std::lock_guard lock(g_boxMutex);
  g_boxes.push_back(Cp932ToUtf8(text));
  return kBoxResultOk;
}

// Counts exact matches only.
int BoxCount(const std::string &text) {
  std::lock_guard lock(g_boxMutex);
  return static_cast<int>(std::count(g_boxes.begin(), g_boxes.end(), text));
}

std::vector<std::string> Boxes() {
  std::lock_guard lock(g_boxMutex);
  return g_boxes;
}

// A stand-in for the UI thread: runs what the network thread posts.
class UiThread {
 public:
  UiThread() {
    // Serves requests on its own thread. The loop checks stop_ after each WaitForRequests(5), so
    // the destructor's join does not wait on an idle queue.
    thread_ = std::thread([this] {
      BeginServing(nullptr);
      serving_.store(true);
      while (!stop_.load()) {
        WaitForRequests(5);
        RunQueuedRequests();
      }
      EndServing();
    });
    while (!serving_.load()) std::this_thread::yield();
  }
  ~UiThread() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> serving_{false}, stop_{false};
  std::thread thread_;
};

// Ends the process when a test hangs (a call that should return at once
// blocked), so the failure shows instead of a stuck run.
class Watchdog {
 public:
  Watchdog() {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // Waits up to 60 seconds for the destructor. _Exit ends the process without running
      // destructors, which a hung call would block.
      if (!done_.wait_for(lock, 60s, [this] { return finished_; })) {
        std::fputs("network test hung\n", stderr);
        std::_Exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      // finished_ is set under the mutex before notifying, so the wait cannot miss it.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

enum class Side { kServer, kClient };  // what the script runs

// Lets gtest print the parameter as a word.
void PrintTo(Side side, std::ostream *out) { *out << (side == Side::kServer ? "server" : "client"); }

class NetworkTest : public ScriptMemoryTest {
 protected:
  void SetUp() override {
    // Builtins are bound and sockets started before each test. Every box goes to CaptureBox, and
    // the previous test's boxes are cleared.
    BindNetworkBuiltins();
    StartSockets();
    SetErrorLevel(1);
    SetMessageBoxPresenter(CaptureBox);
    std::lock_guard lock(g_boxMutex);
    g_boxes.clear();
  }
  void TearDown() override {
    // Close comes before the base TearDown, so the network is done before the kept blocks it may
    // use are freed. Close is expected to return 1 even when nothing is open.
    Close();
    SetMessageBoxPresenter(nullptr);
    ScriptMemoryTest::TearDown();
  }

  // host null: a server.
  int32_t Open(const char *host, uint16_t port) {
    // A null host is passed as address 0, which opens a server; the port goes as one word.
    return static_cast<int32_t>(CallBuiltin(BI_net_open, {host != nullptr ? Str(host) : 0u, port}));
  }
  void Close() { EXPECT_EQ(CallBuiltin(BI_net_close, {}), 1u); }
  int32_t State() { return static_cast<int32_t>(CallBuiltin(BI_net_state, {})); }
  int32_t Send(int32_t slot, uint32_t bytes, int32_t count) {
    return static_cast<int32_t>(CallBuiltin(BI_net_send, {static_cast<uint32_t>(slot), bytes, static_cast<uint32_t>(count)}));
  }
  int32_t Recv(int32_t slot, uint32_t buffer, int32_t count) {
    return static_cast<int32_t>(CallBuiltin(BI_net_recv, {static_cast<uint32_t>(slot), buffer, static_cast<uint32_t>(count)}));
  }
  // A zero-byte send returns 0 on a live slot and kGone otherwise, so it tests the slot without
  // moving bytes.
  bool InUse(int32_t slot) { return Send(slot, scratch_, 0) == 0; }

  uint32_t Block(const std::vector<uint8_t> &bytes) {
    uint32_t block = Keep(ArenaAlloc(static_cast<uint32_t>(bytes.size()), false));
    std::memcpy(ArenaSpan(block, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
    return block;
  }
  uint8_t *Host(uint32_t address, uint32_t size) { return ArenaSpan(address, size); }

  // The script's end on slot 0 and the peer's, connected.
  Fd Link(Side side, uint16_t port, int peerReceiveBuffer = 0) {
    // As server, the script listens and the peer connects, until slot 0 is live. As client, the
    // peer listens with backlog 1 and accepts the script's connect, then the test waits for state
    // 1.
    if (side == Side::kServer) {
      EXPECT_EQ(Open(nullptr, port), 1);
      Fd peer = PeerConnect(port, peerReceiveBuffer);
      EXPECT_TRUE(WaitUntil([&] { return InUse(0); }));
      return peer;
    }
    Fd listener = PeerListen(port, 1, peerReceiveBuffer);
    EXPECT_EQ(Open("127.0.0.1", port), 1);
    Fd peer = PeerAccept(listener);
    EXPECT_TRUE(WaitUntil([&] { return State() == 1; }));
    return peer;
  }

  UiThread ui_;
  Watchdog watchdog_;
  // Initialised after the base class, so Keep's vector exists; the block is freed in TearDown.
  uint32_t scratch_ = Keep(ArenaAlloc(16, true));
};

class NetworkLinkTest : public NetworkTest, public testing::WithParamInterface<Side> {};

INSTANTIATE_TEST_SUITE_P(BothSides, NetworkLinkTest, testing::Values(Side::kServer, Side::kClient),
                         [](const testing::TestParamInfo<Side> &info) {
                           return info.param == Side::kServer ? "Server" : "Client";
                         });

// The peer writes and reads on two threads while the script alternates Send and Recv, so neither
// direction waits for the other to drain.
TEST_P(NetworkLinkTest, AMegabyteEachWayArrivesWhole) {
  constexpr uint32_t kSize = 1 << 20;
  std::vector<uint8_t> fromPeer = Pattern(kSize, 1), fromScript = Pattern(kSize, 2);
  Fd peer = Link(GetParam(), FreePort());
  uint64_t peerGot = 0;
  std::thread writer([&] { EXPECT_TRUE(PeerSend(peer, fromPeer.data(), kSize)); });
  std::thread reader([&] {
    std::vector<uint8_t> got(kSize);
    EXPECT_TRUE(PeerReceive(peer, got.data(), kSize));
    peerGot = Hash(got.data(), kSize);
  });
  uint32_t out = Block(fromScript), in = Keep(ArenaAlloc(kSize, true));
  // Counts that are no divisor of the ring's size, so copies wrap everywhere.
  constexpr int32_t kCounts[] = {1, 700, 3001, 8191, 10000, 5};
  uint32_t sent = 0, received = 0;
  bool done = WaitUntil([&] {
    for (int i = 0; i < 50; i++) {
      // Cycles through kCounts by the bytes moved so far, so call sizes do not repeat in step with
      // the ring.
      int32_t count = kCounts[(sent + received + i) % std::size(kCounts)];
      int32_t n = Send(0, out + sent, std::min<int32_t>(count, kSize - sent));
      int32_t m = Recv(0, in + received, std::min<int32_t>(count, kSize - received));
      // A negative result means the connection is gone; the wait stops and the size checks below
      // fail.
      if (n < 0 || m < 0) return true;
      sent += n;
      received += m;
    }
    return sent == kSize && received == kSize;
  }, 20s);
  // Joined before asserting, so the threads cannot outlive the vectors and the Fd they use.
  writer.join();
  reader.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(sent, kSize);
  EXPECT_EQ(received, kSize);
  EXPECT_EQ(Hash(Host(in, kSize), kSize), Hash(fromPeer.data(), kSize));
  EXPECT_EQ(peerGot, Hash(fromScript.data(), kSize));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_P(NetworkLinkTest, APeerThatResetsEndsOnlyItsConnection) {
  uint16_t port = FreePort();
  Fd peer = Link(GetParam(), port);
  std::vector<uint8_t> bytes = Pattern(kRingHolds, 3);
  uint32_t out = Block(bytes), in = Keep(ArenaAlloc(kRingHolds, false));
  std::thread resetter([&] {
    std::vector<uint8_t> some(20000);
    // The peer takes 20000 bytes first, so the reset arrives while the script is still sending.
    EXPECT_TRUE(PeerReceive(peer, some.data(), some.size()));
    EXPECT_TRUE(PeerSend(peer, bytes.data(), 100));
    ResetClose(peer);
  });
  EXPECT_TRUE(WaitUntil([&] { return Send(0, out, kRingHolds) == kGone || Recv(0, in, kRingHolds) == kGone; }));
  resetter.join();
  // Afterwards both directions must report kGone, which includes draining any of the 100 bytes
  // still in the ring.
  EXPECT_TRUE(WaitUntil([&] { return Send(0, out, 1) == kGone && Recv(0, in, kRingHolds) == kGone; }));
  // A server keeps listening and gives slot 0 to the next peer; a client's state falls back to 0.
  if (GetParam() == Side::kServer) {
    EXPECT_EQ(State(), 1) << "the server goes on";
    Fd next = PeerConnect(port);
    EXPECT_TRUE(WaitUntil([&] { return InUse(0); }));
  } else {
    EXPECT_TRUE(WaitUntil([&] { return State() == 0; }));
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << "a reset is no failure to report";
}

TEST_P(NetworkLinkTest, APeerThatNeverReadsFillsTheRingWithoutBlocking) {
  uint16_t port = FreePort();
  // A 4096-byte peer buffer fills the kernel's queues soon, so the ring stops draining.
  Fd peer = Link(GetParam(), port, 4096);
  uint32_t out = Block(Pattern(10000, 4));
  EXPECT_EQ(Send(0, out, 10000), static_cast<int32_t>(kRingHolds)) << "an empty ring takes 8191 bytes";
  // Once the socket is full too, the ring stays full; every call still returns.
  int full = 0;
  EXPECT_TRUE(WaitUntil([&] {
    // Only 200 zero sends in a row count as full; any other result restarts the count.
    full = Send(0, out, 10000) == 0 ? full + 1 : 0;
    return full == 200;
  }, 30s));
  // As server, a second client on slot 1 still receives while slot 0 is stalled.
  if (GetParam() == Side::kServer) {
    Fd other = PeerConnect(port);
    ASSERT_TRUE(WaitUntil([&] { return InUse(1); }));
    uint8_t byte = 'x';
    ASSERT_TRUE(PeerSend(other, &byte, 1));
    EXPECT_TRUE(WaitUntil([&] { return Recv(1, scratch_, 1) == 1; })) << "the stalled peer holds up only itself";
  }
  // Close must return with the ring still full.
  Close();
  EXPECT_EQ(State(), 0);
}

TEST_F(NetworkTest, ScriptCallsWithoutAConnection) {
  uint32_t out = Block(Pattern(10000, 5));
  EXPECT_EQ(State(), 0) << "nothing open";
  EXPECT_EQ(Send(0, out, 1), kGone);
  EXPECT_EQ(Recv(0, out, 1), kGone);
  Fd peer = Link(Side::kServer, FreePort());
  struct Case {
    const char *what;
    int32_t slot;
    uint32_t address;
    int32_t count;
    int32_t sent, received;
  } const cases[] = {
      {"slot below 0", -1, out, 1, kGone, kGone},
      {"slot 5", 5, out, 1, kGone, kGone},
      {"a free slot", 1, out, 1, kGone, kGone},
      {"a negative count", 0, out, -1, kGone, kGone},
      // Only the bytes a call copies must be script memory.
      {"bytes outside script memory", 0, 0x100, 10, kGone, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Send(c.slot, c.address, c.count), c.sent) << c.what;
    EXPECT_EQ(Recv(c.slot, c.address, c.count), c.received) << c.what;
  }
  // Recv on a live slot with nothing waiting copies nothing, so that address is not checked, the
  // same reason the case above gets 0.
  EXPECT_EQ(Recv(0, out, 10000), 0) << "nothing waiting";
}

TEST_F(NetworkTest, FiveClientsAndTheOthersTurnedAwayWithOneReport) {
  uint16_t port = FreePort();
  ASSERT_EQ(Open(nullptr, port), 1);
  EXPECT_EQ(State(), 1);
  std::vector<Fd> peers;
  for (int32_t slot = 0; slot < 5; slot++) {
    // Waiting for each slot before the next connect makes the slots fill in connection order.
    peers.push_back(PeerConnect(port));
    ASSERT_TRUE(WaitUntil([&] { return InUse(slot); }));
  }
  for (int extra = 0; extra < 2; extra++) {
    // The sixth and seventh connections must see an end or a reset, yet only one report is
    // expected for both.
    Fd turnedAway = PeerConnect(port);
    EXPECT_TRUE(PeerSeesEnd(turnedAway));
  }
  // Each peer sends its own slot number, so the byte read on a slot shows which peer owns it.
  for (uint8_t slot = 0; slot < 5; slot++) ASSERT_TRUE(PeerSend(peers[slot], &slot, 1));
  for (int32_t slot = 0; slot < 5; slot++) {
    EXPECT_TRUE(WaitUntil([&] { return Recv(slot, scratch_, 1) == 1; }));
    EXPECT_EQ(*Host(scratch_, 1), slot) << "each peer keeps its slot";
  }
  EXPECT_TRUE(WaitUntil([] { return BoxCount("クライアントの接続数が最大数を超えました") > 0; }));
  std::this_thread::sleep_for(50ms);  // time for a second report, if one were made
  EXPECT_EQ(BoxCount("クライアントの接続数が最大数を超えました"), 1);
}

TEST_F(NetworkTest, AClientThatLeftKeepsItsSlotUntilTheScriptReadItAll) {
  uint16_t port = FreePort();
  ASSERT_EQ(Open(nullptr, port), 1);
  {
    // The peer closes at the end of this block, just after sending 100 bytes.
    Fd peer = PeerConnect(port);
    ASSERT_TRUE(WaitUntil([&] { return InUse(0); }));
    std::vector<uint8_t> bytes = Pattern(100, 6);
    ASSERT_TRUE(PeerSend(peer, bytes.data(), bytes.size()));
  }
  std::this_thread::sleep_for(100ms);  // many passes, each seeing the end
  ASSERT_TRUE(InUse(0));
  uint32_t in = Keep(ArenaAlloc(100, false));
  // The slot still hands out the bytes that came before the close, 60 and then the last 40, and
  // only then reports kGone.
  EXPECT_EQ(Recv(0, in, 60), 60);
  EXPECT_EQ(Recv(0, in + 60, 100), 40);
  EXPECT_EQ(Hash(Host(in, 100), 100), Hash(Pattern(100, 6).data(), 100));
  EXPECT_TRUE(WaitUntil([&] { return Recv(0, in, 100) == kGone; }));
}

TEST_F(NetworkTest, AHundredPeersThatConnectAndDropLeaveNothingBehind) {
  // Counted after SetUp, so the UI thread's and the network's own descriptors are in both counts.
  size_t fdsBefore = OpenFdCount();
  uint16_t port = FreePort();
  ASSERT_EQ(Open(nullptr, port), 1);
  uint32_t in = Keep(ArenaAlloc(64, false));
  // Reading every slot lets slots whose peers left become free, as the previous test requires.
  auto drain = [&] {
    for (int32_t slot = 0; slot < 5; slot++) Recv(slot, in, 64);
  };
  const uint8_t hello[10] = {};
  for (int i = 0; i < 100; i++) {
    Fd peer = PeerConnect(port);
    // Every third peer sends 10 bytes before leaving. Every second one resets, and the rest close
    // in order.
    if (i % 3 == 0) PeerSend(peer, hello, sizeof hello);
    if (i % 2 == 0) ResetClose(peer);
    peer.Reset();
    for (int pass = 0; pass < 8; pass++) {  // about one server pass per peer
      drain();
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(WaitUntil([&] {
    drain();
    for (int32_t slot = 0; slot < 5; slot++)
      if (InUse(slot)) return false;
    return true;
  }));
  Fd last = PeerConnect(port);
  EXPECT_TRUE(WaitUntil([&] { return InUse(0) || InUse(1); })) << "the server still serves";
  last.Reset();
  Close();
  // After Close, every descriptor the hundred peers caused must be gone.
  EXPECT_EQ(OpenFdCount(), fdsBefore);
}

TEST_F(NetworkTest, AClientIsConnectingThenConnected) {
  // A listener whose one-place queue is taken: our SYN goes unanswered and
  // the connect hangs until the peer makes room.
  uint16_t port = FreePort();
  Fd listener = PeerListen(port, 0);
  // The listener never accepts during the first open, so the script's connection stays in state 2.
  Fd filler = PeerConnect(port);
  ASSERT_EQ(Open("127.0.0.1", port), 1);
  EXPECT_EQ(State(), 2);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(State(), 2);
  Close();  // must not wait for the connect
  EXPECT_EQ(State(), 0);

  // The second open uses a name instead of an address.
  ASSERT_EQ(Open("localhost", port), 1);
  EXPECT_EQ(State(), 2);
  // The first accept takes the filler; this frees the queue, and the second accepts the script's
  // connection.
  Fd first = PeerAccept(listener), second = PeerAccept(listener);
  EXPECT_TRUE(WaitUntil([&] { return State() == 1; }));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(NetworkTest, AClientThatCannotConnectEndsInState0WithItsReport) {
  struct Case {
    const char *host;
    const char *report;
  } const cases[] = {
      {"127.0.0.1", "WSAECONNREFUSED 接続が拒否されました"},
      {"", "サーバーに接続できません"},
  };
  for (const Case &c : cases) {
    // Open reports success before connecting; the failure comes later from the network thread, as
    // state 0 and one box.
    ASSERT_EQ(Open(c.host, FreePort()), 1) << "the thread started";
    EXPECT_TRUE(WaitUntil([&] { return State() == 0; })) << c.host;
    EXPECT_TRUE(WaitUntil([&] { return BoxCount(c.report) == 1; })) << c.report;
    // A client that failed leaves slot 0 unusable.
    EXPECT_EQ(Send(0, scratch_, 1), kGone);
  }
}

TEST_F(NetworkTest, WithoutTheNetworkStartedOrAFreePort) {
  uint16_t port = FreePort();
  StopSockets();
  // A server open fails at once, with no box, while sockets are stopped.
  EXPECT_EQ(Open(nullptr, port), 0) << "Net 0";
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // A client open still returns 1; its thread makes the report.
  ASSERT_EQ(Open("127.0.0.1", port), 1);
  EXPECT_TRUE(WaitUntil([] { return BoxCount("WSANOTINITIALISED Winsockが初期化されていません") == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return State() == 0; })) << "the report comes before the thread ends";
  StartSockets();

  Fd taken = PeerListen(port, 1);
  // A port already bound by the peer makes the server open fail, this time with one box.
  EXPECT_EQ(Open(nullptr, port), 0);
  EXPECT_EQ(BoxCount("WSAEADDRINUSE アドレスがすでに使用中です"), 1);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Send(0, scratch_, 0), kGone);
}

TEST(SocketErrorTextTest, CodesAndTheirMessages) {
  struct Case {
    int32_t code;
    const char *text;
  } const cases[] = {
      {10004, "WSAEINTR 中止命令により中断しました"},
      {10054, "WSAECONNRESET ピア側での接続がリセットされました"},
      {10067, "WSAEPROCLIM プロセス数が多すぎます"},
      {10093, "WSANOTINITIALISED Winsockが初期化されていません"},
      {11004, "WSANO_DATA 見つかりません"},
      {0, "未定義エラー"},
      {10000, "未定義エラー"},
  };
  // Codes with no text of their own, 0 and 10000 here, give the same undefined-error text.
  for (const Case &c : cases) EXPECT_EQ(Cp932ToUtf8(SocketErrorText(c.code)), c.text) << c.code;
}

}  // namespace
