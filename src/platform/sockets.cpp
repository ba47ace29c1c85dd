// Sockets on POSIX: non-blocking IPv4 stream sockets, errno translated to
// the WinSock codes once, where each call fails.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace {

// One flag for the whole process. Only OpenStreamSocket and LookUpHost read it, so sockets opened
// before StopSockets keep working after it.
std::atomic<bool> g_started{false};
// Each thread sees only the codes its own failures recorded. No success clears it, so it holds the
// last failure, not the result of the last call.
thread_local int32_t g_lastError = 0;

// Several errno values can share one code; for example, EMFILE and ENFILE both give 10024. The
// first matching row wins.
struct ErrnoCode {
  int error;
  int32_t code;
};

// POSIX errors as WinSock names them. Errors Windows does not tell apart
// share a code; an errno without one keeps its own number, which no message
// has.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},         {EBADF, 10009},           {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},        {EMFILE, 10024},          {ENFILE, 10024},          {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},        {EINPROGRESS, 10036},     {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},   {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {EPIPE, 10054},         {ENOBUFS, 10055},         {ENOMEM, 10055},          {EISCONN, 10056},
    {ENOTCONN, 10057},      {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},  {ELOOP, 10062},           {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},  {ENOTEMPTY, 10066},       {EUSERS, 10068},          {EDQUOT, 10069},
    {ESTALE, 10070},        {EREMOTE, 10071},
};

struct Message {
  int32_t code;
  const char *text;  // UTF-8 here, CP932 when shown
};

// SocketErrorText searches this table. Some rows have no errno behind them: the host codes 11001
// to 11004 come from CodeOfLookupError, and 10093 is set directly.
constexpr Message kMessages[] = {
    {10004, "WSAEINTR 中止命令により中断しました"},
    {10009, "WSAEBADF ファイル番号が違います"},
    {10013, "WSAEACCES アクセスが拒否されました"},
    {10014, "WSAEFAULT アドレスが違います"},
    {10022, "WSAEINVAL パラメータが解釈できません"},
    {10024, "WSAEMFILE ファイルのオープン数が多すぎます"},
    {10035, "WSAEWOULDBLOCK 操作がブロックされます"},
    {10036, "WSAEINPROGRESS 操作が処理中です"},
    {10037, "WSAEALREADY すでに実行中です"},
    {10038, "WSAENOTSOCK ソケット以外でソケット操作がありました"},
    {10039, "WSAEDESTADDRREQ 宛先アドレスが設定されていません"},
    {10040, "WSAEMSGSIZE メッセージが長すぎます"},
    {10041, "WSAEPROTOTYPE プロトコル種類が不正です"},
    {10042, "WSAENOPROTOOPT プロトコルが使用できません"},
    {10043, "WSAEPROTONOSUPPORT プロトコルがサポートされていません"},
    {10044, "WSAESOCKTNOSUPPORT ソケットがサポートされていません"},
    {10045, "WSAEOPNOTSUPP 操作がソケットでサポートされていません"},
    {10046, "WSAEPFNOSUPPORT プロトコルファミリがサポートされていません"},
    {10047, "WSAEAFNOSUPPORT アドレスファミリがサポートされていません"},
    {10048, "WSAEADDRINUSE アドレスがすでに使用中です"},
    {10049, "WSAEADDRNOTAVAIL 設定されたアドレスを割り当てられません"},
    {10050, "WSAENETDOWN ネットワークダウンしています"},
    {10051, "WSAENETUNREACH ネットワークが到達できません"},
    {10052, "WSAENETRESET リセットされたのでネットワーク接続が落とされました"},
    {10053, "WSAECONNABORTED 接続中断要求により中断されました"},
    {10054, "WSAECONNRESET ピア側での接続がリセットされました"},
    {10055, "WSAENOBUFS バッファがありません"},
    {10056, "WSAEISCONN ソケットはすでに接続されています"},
    {10057, "WSAENOTCONN ソケットが接続されていません"},
    {10058, "WSAESHUTDOWN ソケットがすでに解放されているため送信できません"},
    {10059, "WSAETOOMANYREFS 参照が多すぎます"},
    {10060, "WSAETIMEDOUT 接続タイムアウトが発生しました"},
    {10061, "WSAECONNREFUSED 接続が拒否されました"},
    {10062, "WSAELOOP シンボリックリンクレベルが大きすぎます"},
    {10063, "WSAENAMETOOLONG ファイル名が長すぎます"},
    {10064, "WSAEHOSTDOWN ホストがダウンしています"},
    {10065, "WSAEHOSTUNREACH ホストへの到達経路が見つかりません"},
    {10066, "WSAENOTEMPTY ディレクトリが空ではありません"},
    {10067, "WSAEPROCLIM プロセス数が多すぎます"},
    {10068, "WSAEUSERS ユーザ数が多すぎます"},
    {10069, "WSAEDQUOT ディスク割り当てを超えました"},
    {10070, "WSAESTALE NFSファイルハンドルが失効しました"},
    {10071, "WSAEREMOTE パス中の遠隔レベルが過剰です"},
    {10091, "WSASYSNOTREADY アプリケーションがWinsock.DLLでサポートできません"},
    {10092, "WSAVERNOTSUPPORTED サーバーが対応していません"},
    {10093, "WSANOTINITIALISED Winsockが初期化されていません"},
    {11001, "WSAHOST_NOT_FOUND ホストが見つかりません"},
    {11002, "WSATRY_AGAIN もう1度試せば回復するかもしれません"},
    {11003, "WSANO_RECOVERY 回復できないエラーです"},
    {11004, "WSANO_DATA 見つかりません"},
};

// An errno with no row comes back unchanged: ENOENT stays 2, and SocketErrorText then gives the
// undefined-error text for it.
int32_t CodeOfErrno(int error) {
  for (const ErrnoCode &e : kErrnoCodes)
    if (e.error == error) return e.code;
  return error;
}

// Maps a getaddrinfo result to a WinSock host code. EAI_SYSTEM puts the real cause in errno, so
// the caller must pass errno as it was right after the call. Any EAI code not listed gives 11003.
int32_t CodeOfLookupError(int error, int savedErrno) {
  switch (error) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return 11004;
    case EAI_SYSTEM: return CodeOfErrno(savedErrno);
    default: return 11003;
  }
}

// Records errno's code; returns the failure value for the caller to pass on.
template <class T>
T Fail(T value) {
  // errno is read at once, so Fail must run before anything else can change it. Being a template,
  // it returns false, kNoSocket, -1 or ConnectState::kFailed alike.
  g_lastError = CodeOfErrno(errno);
  return value;
}

// The address is taken as already in network byte order; only the port is converted here, so port
// 80 is stored as the bytes 0x00 0x50.
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = address;
  endpoint.sin_port = htons(port);
  return endpoint;
}

bool SetOption(SocketHandle socket, int name, const void *value, socklen_t size) {
  // The code is recorded only when setsockopt fails, and the expression still yields false.
  return setsockopt(socket, SOL_SOCKET, name, value, size) == 0 || Fail(false);
}

// What a lookup thread and its caller share; whoever lets go last frees it.
struct Lookup {
  // Guards every field below. finished goes from false to true once, and only after error or
  // address is written.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int32_t error = 0;
  uint32_t address = 0;
};

// Runs on the detached thread. The Lookup it gets stays alive through the lambda's shared_ptr,
// even after the caller has given up.
void RunLookup(const std::string &name, Lookup *lookup) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  // Saved before taking the lock, because for EAI_SYSTEM the cause is only in errno. Only the
  // first IPv4 result is used.
  int savedErrno = errno;
  std::lock_guard lock(lookup->mutex);
  if (result == 0) {
    lookup->address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
  } else {
    lookup->error = CodeOfLookupError(result, savedErrno);
  }
  lookup->finished = true;
  // Wakes the caller before its 10 ms tick ends.
  lookup->done.notify_all();
}

}  // namespace

void StartSockets() { g_started.store(true); }
void StopSockets() { g_started.store(false); }
bool SocketsStarted() { return g_started.load(); }

int32_t LastSocketError() { return g_lastError; }

// The pointer comes from Cp932 and lives as long as the process. A code with no row gives the
// undefined-error text.
const char *SocketErrorText(int32_t code) {
  for (const Message &m : kMessages)
    if (m.code == code) return Cp932(m.text);
  return Cp932("未定義エラー");
}

SocketHandle OpenStreamSocket() {
  if (!SocketsStarted()) {
    g_lastError = kWsaNotInitialised;
    return kNoSocket;
  }
  // Non-blocking and close-on-exec are set in the same call that creates the socket, so no window
  // exists where either is missing.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  return s >= 0 ? s : Fail(kNoSocket);
}

void CloseSocket(SocketHandle socket) {
  // kNoSocket is skipped. The result of close is not checked and no error code is recorded.
  if (socket != kNoSocket) close(socket);
}

bool SetReuseAddress(SocketHandle socket) {
  int on = 1;
  return SetOption(socket, SO_REUSEADDR, &on, sizeof on);
}

bool SetAbortiveClose(SocketHandle socket) {
  linger value{1, 0};
  return SetOption(socket, SO_LINGER, &value, sizeof value);
}

bool BindAnyAddress(SocketHandle socket, uint16_t port) {
  // INADDR_ANY binds every local address. The port is converted in Endpoint.
  sockaddr_in endpoint = Endpoint(htonl(INADDR_ANY), port);
  return bind(socket, reinterpret_cast<const sockaddr *>(&endpoint), sizeof endpoint) == 0 || Fail(false);
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(socket, backlog) == 0 || Fail(false); }

SocketHandle AcceptConnection(SocketHandle listener) {
  // The accepted socket is made non-blocking too. With no connection waiting, accept4 fails with
  // EAGAIN, which maps to 10035.
  int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return s >= 0 ? s : Fail(kNoSocket);
}

bool ParseDottedAddress(const char *text, uint32_t *address) {
  in_addr parsed{};
  // A bad text returns false, records no error code and leaves *address untouched.
  if (inet_aton(text, &parsed) == 0) return false;
  *address = parsed.s_addr;
  return true;
}

LookupResult LookUpHost(const char *name, uint32_t *address, const std::function<bool()> &stillWanted) {
  if (!SocketsStarted()) {
    g_lastError = kWsaNotInitialised;
    return LookupResult::kFailed;
  }
  // The thread holds its own copy of this pointer. If the caller abandons the lookup, the thread
  // still writes to live memory, and whichever side releases last frees the Lookup.
  auto lookup = std::make_shared<Lookup>();
  try {
    // The name is copied because the caller's pointer need not outlive an abandoned call.
    std::thread([lookup, text = std::string(name)] { RunLookup(text, lookup.get()); }).detach();
  } catch (const std::system_error &) {
    g_lastError = 11002;  // WSATRY_AGAIN: no thread for it just now
    return LookupResult::kFailed;
  }
  std::unique_lock lock(lookup->mutex);
  // The loop re-checks finished after every wake, which covers spurious wakeups. wait_for releases
  // the lock while it waits, so stillWanted is asked roughly every 10 ms.
  while (!lookup->finished) {
    // The thread keeps running and its result is thrown away when it finishes.
    if (!stillWanted()) return LookupResult::kAbandoned;
    lookup->done.wait_for(lock, std::chrono::milliseconds(10));
  }
  if (lookup->error != 0) {
    g_lastError = lookup->error;
    return LookupResult::kFailed;
  }
  *address = lookup->address;
  return LookupResult::kFound;
}

ConnectState StartConnect(SocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in endpoint = Endpoint(address, port);
  if (connect(socket, reinterpret_cast<const sockaddr *>(&endpoint), sizeof endpoint) == 0)
    return ConnectState::kConnected;
  // A non-blocking connect normally fails with EINPROGRESS. EINTR also leaves the connect going in
  // the background, so both give kConnecting for WaitConnected to follow up.
  return errno == EINPROGRESS || errno == EINTR ? ConnectState::kConnecting : Fail(ConnectState::kFailed);
}

// POLLOUT signals that the connect has ended, whether it worked or not, and SO_ERROR tells which.
// A timeout or EINTR gives kConnecting, so the caller may call again.
ConnectState WaitConnected(SocketHandle socket, int timeoutMs) {
  pollfd entry{socket, POLLOUT, 0};
  int ready = poll(&entry, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ConnectState::kConnecting : Fail(ConnectState::kFailed);
  if (ready == 0) return ConnectState::kConnecting;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Fail(ConnectState::kFailed);
  if (error == 0) return ConnectState::kConnected;
  // This error comes from SO_ERROR, not errno, so Fail cannot be used: a refused connect sets
  // 10061.
  g_lastError = CodeOfErrno(error);
  return ConnectState::kFailed;
}

int32_t SendBytes(SocketHandle socket, const void *bytes, int32_t count) {
  // MSG_NOSIGNAL makes a closed peer return EPIPE, recorded as 10054, instead of raising SIGPIPE.
  ssize_t sent = send(socket, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
  return sent >= 0 ? static_cast<int32_t>(sent) : Fail(-1);
}

int32_t ReceiveBytes(SocketHandle socket, void *bytes, int32_t count) {
  ssize_t got = recv(socket, bytes, static_cast<size_t>(count), 0);
  // recv returns 0 on the peer's orderly close. With nothing waiting it fails with EAGAIN,
  // recorded as 10035.
  return got >= 0 ? static_cast<int32_t>(got) : Fail(-1);
}

int32_t BytesWaiting(SocketHandle socket) {
  int count = 0;
  return ioctl(socket, FIONREAD, &count) == 0 ? count : Fail(-1);
}

// readable must have at least as many elements as sockets.
bool WaitReadable(std::span<const SocketHandle> sockets, std::span<bool> readable, int timeoutMs) {
  std::vector<pollfd> entries;
  entries.reserve(sockets.size());
  for (SocketHandle s : sockets) entries.push_back({s, POLLIN, 0});
  int ready = poll(entries.data(), entries.size(), timeoutMs);
  // EINTR counts as a timeout: the call returns true with every entry false.
  if (ready < 0 && errno != EINTR) return Fail(false);
  // Any nonzero revents counts as readable, including POLLERR, POLLHUP and POLLNVAL, so the next
  // ReceiveBytes reports the problem.
  for (size_t i = 0; i < entries.size(); i++) readable[i] = ready > 0 && entries[i].revents != 0;
  return true;
}
