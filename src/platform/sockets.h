// Sockets: the part of WinSock the network thread uses, on POSIX.
//
// Every socket is an IPv4 stream socket in non-blocking mode, so no call here
// waits longer than its own timeout: a peer that stalls or a connect that
// hangs can always be abandoned. A failing call returns its failure value and
// leaves the WinSock code of the error for LastSocketError (per thread, as
// WSAGetLastError); SocketErrorText gives the message the player sees.
// Sends never raise SIGPIPE, whatever the peer did.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// The WinSock codes callers act on; every other one is only shown.
enum SocketError : int32_t {
  kWsaInterrupted = 10004,      // WSAEINTR
  kWsaWouldBlock = 10035,       // WSAEWOULDBLOCK
  kWsaNotInitialised = 10093,   // WSANOTINITIALISED
};

// WinSock's start and stop. There is nothing to set up on POSIX, but opening
// a socket or looking up a host fails with WSANOTINITIALISED while stopped,
// as it does on Windows.
void StartSockets();
void StopSockets();
bool SocketsStarted();

// The WinSock code of this thread's last failure.
int32_t LastSocketError();
// "WSAECONNRESET ピア側での接続がリセットされました" and the like (CP932); a code
// without a message gives "未定義エラー".
const char *SocketErrorText(int32_t code);

SocketHandle OpenStreamSocket();
void CloseSocket(SocketHandle socket);
bool SetReuseAddress(SocketHandle socket);
// SO_LINGER on with 0 seconds: closing resets the connection at once.
bool SetAbortiveClose(SocketHandle socket);
bool BindAnyAddress(SocketHandle socket, uint16_t port);
bool ListenOn(SocketHandle socket, int backlog);
// The next waiting connection, non-blocking like every socket here, or
// kNoSocket (WSAEWOULDBLOCK when none was waiting).
SocketHandle AcceptConnection(SocketHandle listener);

// Addresses are IPv4 in network byte order. A dotted address ("a.b.c.d" and
// the shorter inet_addr forms).
bool ParseDottedAddress(const char *text, uint32_t *address);

// A host-name lookup, which can take as long as the resolver pleases: it
// runs on a thread of its own while the caller checks stillWanted every few
// milliseconds and may walk away from it.
enum class LookupResult { kFound, kFailed, kAbandoned };
LookupResult LookUpHost(const char *name, uint32_t *address, const std::function<bool()> &stillWanted);

// A connect in steps: StartConnect begins it, WaitConnected waits for it at
// most timeoutMs. kFailed leaves the error for LastSocketError.
enum class ConnectState { kConnected, kConnecting, kFailed };
ConnectState StartConnect(SocketHandle socket, uint32_t address, uint16_t port);
ConnectState WaitConnected(SocketHandle socket, int timeoutMs);

// Bytes sent (> 0) or -1; a send the peer has no room for fails with
// WSAEWOULDBLOCK.
int32_t SendBytes(SocketHandle socket, const void *bytes, int32_t count);
// Bytes received (> 0), 0 when the peer has closed, or -1.
int32_t ReceiveBytes(SocketHandle socket, void *bytes, int32_t count);
// Bytes that can be received at once (FIONREAD), or -1.
int32_t BytesWaiting(SocketHandle socket);
// Waits at most timeoutMs until a socket is readable (data, the peer's close
// or an error). readable[i] tells for sockets[i]; false when the wait failed.
bool WaitReadable(std::span<const SocketHandle> sockets, std::span<bool> readable, int timeoutMs);
