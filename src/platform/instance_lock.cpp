// The single-instance lock on an abstract UNIX socket, and its listener.
#include "platform/instance_lock.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kRequest = "raise\n";
// How long the listener waits for a peer's request, so that a silent peer
// holds it up only briefly.
constexpr int kRequestSeconds = 1;
// How long a later start waits for the holder; covers a silent peer ahead of it.
constexpr int kAnswerSeconds = 3;
constexpr int kBacklog = 4;

std::string g_name = "TAMRIS_GAMES_MUTEX";

// The abstract address: a NUL, the name, '/', the user id. Returns its length.
socklen_t LockAddress(sockaddr_un *addr) {
  std::string name = g_name + "/" + std::to_string(getuid());
  name.resize(std::min(name.size(), sizeof(addr->sun_path) - 1));
  *addr = {};
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void SetTimeouts(int fd, int seconds) {
  timeval limit = {seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

bool PeerUid(int fd, uid_t *uid) {
  ucred cred;
  socklen_t size = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  *uid = cred.uid;
  return true;
}

bool PeerIsOurUser(int fd) {
  uid_t uid;
  return PeerUid(fd, &uid) && uid == getuid();
}

// The receive timeout bounds the whole request: with MSG_WAITALL each wait
// gets only what is left of it, however the peer trickles its bytes in.
bool ReceivesRequest(int fd) {
  char line[kRequest.size()];
  ssize_t got = recv(fd, line, sizeof(line), MSG_WAITALL);
  return got == static_cast<ssize_t>(sizeof(line)) && std::string_view(line, sizeof(line)) == kRequest;
}

void Listen(int listener, void (*raise)()) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the peer stays queued, so wait rather than spin on it.
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    SetTimeouts(fd, kRequestSeconds);
    if (PeerIsOurUser(fd) && ReceivesRequest(fd) && raise) raise();
    close(fd);
  }
}

// A connection to the holder of the name, or -1.
int ConnectToHolder(int timeoutSeconds) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Connecting waits while the holder's queue is full, so the timeout goes on first.
  SetTimeouts(fd, timeoutSeconds);
  sockaddr_un addr;
  socklen_t size = LockAddress(&addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Anyone may bind any abstract name; a holder of another user is squatting
// ours, not running one of our games.
bool HeldByAnotherUser() {
  int fd = ConnectToHolder(kRequestSeconds);
  if (fd < 0) return false;
  uid_t uid;
  bool other = PeerUid(fd, &uid) && uid != getuid();
  close(fd);
  return other;
}

}  // namespace

bool TakeInstanceLock(void (*raise)()) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_un addr;
  socklen_t size = LockAddress(&addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), size) != 0) {
    int error = errno;
    close(fd);
    return error != EADDRINUSE || HeldByAnotherUser();
  }
  // The socket stays open until the process ends: it is the lock. The
  // listener is detached, so exiting never waits for it.
  if (listen(fd, kBacklog) == 0) std::thread(Listen, fd, raise).detach();
  return true;
}

bool AskFirstInstanceToRaise() {
  int fd = ConnectToHolder(kAnswerSeconds);
  if (fd < 0) return false;
  // The holder closes the connection once it has called raise.
  char byte;
  bool answered = PeerIsOurUser(fd) &&
                  send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size()) &&
                  recv(fd, &byte, 1, 0) == 0;
  close(fd);
  return answered;
}

void SetInstanceLockName(const std::string &name) { g_name = name; }
