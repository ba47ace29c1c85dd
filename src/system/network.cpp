// Networking: one TCP endpoint for scripts, a server with five client slots or
// a client of one server.
//
// Scripts never touch a socket. A network thread owns the sockets and every
// 5 ms moves bytes between each socket and its pair of 8192-byte rings;
// net_send and net_recv only copy into and out of the rings under the network
// lock. The sockets are non-blocking, so the lock is never held across a
// wait: a send the peer has no room for leaves the rest in the ring for the
// next pass (rather than being repeated until it goes), and a peer that
// stalls slows only its own connection, never a script thread, the UI thread
// or net_close. A connect and a host-name lookup are waited for in short
// steps for the same reason.
//
// Reports from the network thread are posted to the UI thread, where a box
// may wait for the player while the network goes on; each text is shown once
// per net_open, so a stream of hostile connections cannot flood the screen.
#include "system/network.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/error_box.h"
#include "platform/service_queue.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "vm/builtins.h"

namespace {

enum Mode : int32_t { kClosed = 0, kServer = 1, kClient = 2 };

constexpr uint32_t kRingSize = 8192;
constexpr int kSlots = 5;
constexpr int kBacklog = 5;
constexpr auto kPass = std::chrono::milliseconds(5);
constexpr int kServerWaitMs = 1;
constexpr int kConnectStepMs = 10;
constexpr int32_t kServerSendPiece = kRingSize;  // a whole contiguous part at once
constexpr int32_t kClientSendPiece = 512;
constexpr uint32_t kNoConnection = static_cast<uint32_t>(-1);

// Bytes waiting are write - read and free space read - write - 1, both
// modulo the size, so a ring holds at most kRingSize - 1 bytes.
struct Ring {
  uint8_t bytes[kRingSize];
  uint32_t read = 0;
  uint32_t write = 0;

  uint32_t Waiting() const { return (write - read) % kRingSize; }
  uint32_t Free() const { return (read - write - 1) % kRingSize; }
  // The waiting bytes and the free space that lie before the buffer's end.
  uint32_t WaitingPart() const { return std::min(Waiting(), kRingSize - read); }
  uint32_t FreePart() const { return std::min(Free(), kRingSize - write); }
  void Consume(uint32_t n) { read = (read + n) % kRingSize; }
  void Produce(uint32_t n) { write = (write + n) % kRingSize; }

  void Put(const uint8_t *from, uint32_t n) {
    uint32_t first = std::min(n, kRingSize - write);
    std::memcpy(bytes + write, from, first);
    std::memcpy(bytes, from + first, n - first);
    Produce(n);
  }
  void Take(uint8_t *to, uint32_t n) {
    uint32_t first = std::min(n, kRingSize - read);
    std::memcpy(to, bytes + read, first);
    std::memcpy(to + first, bytes, n - first);
    Consume(n);
  }
};

// A server's client slot, or the client's connection to its server. Only
// the network thread opens and closes one; scripts see it while inUse.
struct Connection {
  bool inUse = false;
  SocketHandle socket = kNoSocket;
  Ring send;     // script to peer
  Ring receive;  // peer to script

  void Reset() {
    inUse = false;
    CloseSocket(socket);
    socket = kNoSocket;
    send.read = send.write = receive.read = receive.write = 0;
  }
};

std::mutex g_lock;     // the network lock: every Connection
std::mutex g_control;  // opening and closing; shutdown closes from the UI thread
std::atomic<int32_t> g_mode{kClosed};
std::atomic<bool> g_run{false};
// What net_state answers while open. Server: 1 while the thread runs.
// Client: 2 while connecting, 1 while connected, 0 once the thread ended.
std::atomic<int32_t> g_state{0};
std::thread g_thread;

SocketHandle g_listener = kNoSocket;
Connection g_slots[kSlots];

std::string g_host;
uint16_t g_port = 0;
Connection g_client;

std::mutex g_reportLock;
std::set<std::string> g_reported;  // since net_open

// Reports from the network thread: posted, so the thread never waits for the
// box, and each text only once per net_open.
void Report(const char *text) {
  {
    std::lock_guard lock(g_reportLock);
    if (!g_reported.emplace(text).second) return;
  }
  PostToUiThread([message = std::string(text)] { ErrorBox(1, "%s", message.c_str()); });
}

void ReportSocketError() { Report(SocketErrorText(LastSocketError())); }

using SocketIo = int32_t (*)(SocketHandle socket, uint8_t *bytes, int32_t count);

int32_t Send(SocketHandle socket, uint8_t *bytes, int32_t count) { return SendBytes(socket, bytes, count); }
int32_t Receive(SocketHandle socket, uint8_t *bytes, int32_t count) { return ReceiveBytes(socket, bytes, count); }

// Moves count bytes in pieces of at most piece. An interrupted call is
// repeated; one that would block ends early and the rest waits for the next
// pass. The bytes moved, or -1 when the connection failed (an error, a send
// of nothing, or the peer's close).
int32_t Transfer(SocketIo io, SocketHandle socket, uint8_t *bytes, int32_t count, int32_t piece) {
  int32_t done = 0;
  while (done < count) {
    int32_t n = io(socket, bytes + done, std::min(piece, count - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && LastSocketError() == kWsaInterrupted) continue;
    if (n < 0 && LastSocketError() == kWsaWouldBlock) break;
    return -1;
  }
  return done;
}

// Sends what the ring holds, one contiguous part after the other; false when
// the connection failed. Network lock held.
bool SendRing(SocketHandle socket, Ring &ring, int32_t piece) {
  while (uint32_t part = ring.WaitingPart()) {
    int32_t sent = Transfer(Send, socket, ring.bytes + ring.read, static_cast<int32_t>(part), piece);
    if (sent < 0) return false;
    ring.Consume(static_cast<uint32_t>(sent));
    if (static_cast<uint32_t>(sent) < part) break;
  }
  return true;
}

// Receives up to count bytes, as many as the ring has room for; the rest
// stays in the socket. False when the connection failed. Network lock held.
bool ReceiveRing(SocketHandle socket, Ring &ring, uint32_t count, int32_t (*piece)(uint32_t part)) {
  count = std::min(count, ring.Free());
  while (count > 0) {
    uint32_t part = std::min(count, ring.FreePart());
    int32_t got = Transfer(Receive, socket, ring.bytes + ring.write, static_cast<int32_t>(part), piece(part));
    if (got < 0) return false;
    ring.Produce(static_cast<uint32_t>(got));
    if (static_cast<uint32_t>(got) < part) break;
    count -= part;
  }
  return true;
}

int32_t ServerReceivePiece(uint32_t) { return 512; }
int32_t ClientReceivePiece(uint32_t part) { return std::max(static_cast<int32_t>(part / 50), 1024); }

// The server thread

void PumpServerSends() {
  std::lock_guard lock(g_lock);
  for (Connection &slot : g_slots)
    if (slot.inUse && !SendRing(slot.socket, slot.send, kServerSendPiece)) slot.Reset();
}

void AcceptClient() {
  SocketHandle socket = AcceptConnection(g_listener);
  if (socket == kNoSocket) return;  // the peer gave up before we came to it
  if (!SetAbortiveClose(socket)) {
    ReportSocketError();
    CloseSocket(socket);
    return;
  }
  {
    std::lock_guard lock(g_lock);
    for (Connection &slot : g_slots) {
      if (slot.inUse) continue;
      slot.Reset();
      slot.socket = socket;
      slot.inUse = true;
      return;
    }
  }
  Report(Cp932("クライアントの接続数が最大数を超えました"));
  CloseSocket(socket);
}

// A readable client: take what arrived; a client that has closed its side
// keeps its slot until the script has read everything it sent.
void ReceiveFromClient(Connection &slot) {
  int32_t waiting = BytesWaiting(slot.socket);
  if (waiting < 0) ReportSocketError();
  std::lock_guard lock(g_lock);
  if (waiting < 0 || (waiting == 0 && slot.receive.Waiting() == 0)) {
    slot.Reset();
  } else if (waiting > 0 &&
             !ReceiveRing(slot.socket, slot.receive, static_cast<uint32_t>(waiting), ServerReceivePiece)) {
    slot.Reset();
  }
}

void ServeClients() {
  while (g_run.load()) {
    std::this_thread::sleep_for(kPass);
    PumpServerSends();
    // Only this thread changes the slots, so it reads them without the lock.
    SocketHandle sockets[1 + kSlots] = {g_listener};
    Connection *owners[1 + kSlots] = {};
    size_t count = 1;
    for (Connection &slot : g_slots) {
      if (!slot.inUse) continue;
      owners[count] = &slot;
      sockets[count++] = slot.socket;
    }
    bool readable[1 + kSlots] = {};
    if (!WaitReadable({sockets, count}, {readable, count}, kServerWaitMs)) continue;
    if (readable[0]) AcceptClient();
    for (size_t i = 1; i < count; i++)
      if (readable[i]) ReceiveFromClient(*owners[i]);
  }
  CloseSocket(g_listener);
  g_listener = kNoSocket;
  {
    std::lock_guard lock(g_lock);
    for (Connection &slot : g_slots) slot.Reset();
  }
  g_state.store(0);
}

// The client thread

// The connected socket, or kNoSocket when connecting failed or net_close
// called it off.
SocketHandle ConnectToServer() {
  uint32_t address = 0;
  if (!ParseDottedAddress(g_host.c_str(), &address)) {
    LookupResult found = LookUpHost(g_host.c_str(), &address, [] { return g_run.load(); });
    if (found == LookupResult::kAbandoned) return kNoSocket;
    if (found == LookupResult::kFailed) {
      Report(Cp932("サーバーに接続できません"));
      return kNoSocket;
    }
  }
  SocketHandle socket = OpenStreamSocket();
  if (socket == kNoSocket) {
    ReportSocketError();
    return kNoSocket;
  }
  ConnectState state = StartConnect(socket, address, g_port);
  while (state == ConnectState::kConnecting && g_run.load()) state = WaitConnected(socket, kConnectStepMs);
  if (state == ConnectState::kFailed) ReportSocketError();
  if (state != ConnectState::kConnected) {
    CloseSocket(socket);
    return kNoSocket;
  }
  return socket;
}

// Passes until the connection ends or net_close asks. A server that has
// closed its side ends it once the script has read everything it sent.
void ExchangeWithServer(SocketHandle socket) {
  while (g_run.load()) {
    std::this_thread::sleep_for(kPass);
    {
      std::lock_guard lock(g_lock);
      if (!SendRing(socket, g_client.send, kClientSendPiece)) return;
    }
    if (!g_run.load()) return;
    bool readable = false;
    if (!WaitReadable({&socket, 1}, {&readable, 1}, 0) || !readable) continue;
    int32_t waiting = BytesWaiting(socket);
    if (waiting < 0) {
      ReportSocketError();
      return;
    }
    std::lock_guard lock(g_lock);
    if (waiting == 0) {
      if (g_client.receive.Waiting() == 0) return;
    } else if (!ReceiveRing(socket, g_client.receive, static_cast<uint32_t>(waiting), ClientReceivePiece)) {
      return;
    }
  }
}

void RunClient() {
  SocketHandle socket = ConnectToServer();
  if (socket != kNoSocket) {
    {
      std::lock_guard lock(g_lock);
      g_client.socket = socket;
      g_client.inUse = true;
      g_state.store(1);
    }
    ExchangeWithServer(socket);
  }
  {
    std::lock_guard lock(g_lock);
    g_client.Reset();
  }
  g_state.store(0);
}

// Opening and closing (g_control held)

bool StartThread(void (*body)(), int32_t state) {
  g_run.store(true);
  g_state.store(state);
  try {
    g_thread = std::thread(body);
    return true;
  } catch (const std::system_error &) {
    g_run.store(false);
    g_state.store(0);
    return false;
  }
}

void Stop() {
  g_run.store(false);
  if (g_thread.joinable()) g_thread.join();
  g_mode.store(kClosed);
  g_state.store(0);
  g_host.clear();
}

// Failures here happen on the script thread, which waits for the box as for
// any other built-in's.
bool StartServer(uint16_t port) {
  if (!SocketsStarted()) return false;
  SocketHandle socket = OpenStreamSocket();
  if (socket == kNoSocket || !SetReuseAddress(socket) || !BindAnyAddress(socket, port) ||
      !ListenOn(socket, kBacklog)) {
    ErrorBox(1, "%s", SocketErrorText(LastSocketError()));
    CloseSocket(socket);
    return false;
  }
  g_listener = socket;
  if (StartThread(ServeClients, 1)) return true;
  CloseSocket(g_listener);
  g_listener = kNoSocket;
  return false;
}

bool StartClient(std::string_view host, uint16_t port) {
  g_host.assign(host);
  g_port = port;
  return StartThread(RunClient, 2);
}

// The built-ins

uint32_t NetOpen(BuiltinArgs args) {
  std::lock_guard control(g_control);
  Stop();
  {
    std::lock_guard lock(g_reportLock);
    g_reported.clear();
  }
  uint32_t host = args.word(0);
  auto port = static_cast<uint16_t>(args.word(1));  // as htons takes it
  std::string_view name;
  bool started = host == 0 ? StartServer(port) : ArenaString(host, &name) && StartClient(name, port);
  if (started) g_mode.store(host == 0 ? kServer : kClient);
  return started ? 1 : 0;
}

uint32_t NetClose(BuiltinArgs) {
  CloseNetwork();
  return 1;
}

// The connection a script call names, or null. Network lock held.
Connection *ScriptConnection(int32_t slot) {
  switch (g_mode.load()) {
    case kServer: return slot >= 0 && slot < kSlots && g_slots[slot].inUse ? &g_slots[slot] : nullptr;
    case kClient: return g_client.inUse ? &g_client : nullptr;
    default: return nullptr;
  }
}

// A negative count or bytes outside script memory fail like a missing
// connection.
uint32_t NetSend(BuiltinArgs args) {
  int32_t count = args.integer(2);
  std::lock_guard lock(g_lock);
  Connection *connection = ScriptConnection(args.integer(0));
  if (connection == nullptr || count < 0) return kNoConnection;
  uint32_t n = std::min(static_cast<uint32_t>(count), connection->send.Free());
  const uint8_t *bytes = ArenaView(args.word(1), n);
  if (bytes == nullptr) return kNoConnection;
  connection->send.Put(bytes, n);
  return n;
}

uint32_t NetRecv(BuiltinArgs args) {
  int32_t count = args.integer(2);
  std::lock_guard lock(g_lock);
  Connection *connection = ScriptConnection(args.integer(0));
  if (connection == nullptr || count < 0) return kNoConnection;
  uint32_t n = std::min(static_cast<uint32_t>(count), connection->receive.Waiting());
  uint8_t *buffer = ArenaSpan(args.word(1), n);
  if (buffer == nullptr) return kNoConnection;
  connection->receive.Take(buffer, n);
  return n;
}

uint32_t NetState(BuiltinArgs) { return g_mode.load() != kClosed ? static_cast<uint32_t>(g_state.load()) : 0; }

constexpr BuiltinBinding kNetworkBuiltins[] = {
    {BI_net_open, NetOpen}, {BI_net_close, NetClose}, {BI_net_send, NetSend},
    {BI_net_recv, NetRecv}, {BI_net_state, NetState},
};

}  // namespace

void BindNetworkBuiltins() { BindBuiltins(kNetworkBuiltins); }

void CloseNetwork() {
  std::lock_guard control(g_control);
  Stop();
}
