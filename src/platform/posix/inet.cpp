// Network streams for the unit layer: "/tcp/host/service" and "/udp/host/service" names give
// a read/write stdio stream on a connected Internet socket.
// Tested by tests/unit/streams_test.cpp and tests/programs/net/.
#include "io/streams.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

enum SocketType { STREAM = 1, DATAGRAM = 2 };

bool all_digits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The port of a service: a name from the services database, else a decimal number, else the
// default.  -1 when none of them gives a port in 0..65535.
int service_port(const char* service, int default_port, SocketType type) {
  if (const servent* se = getservbyname(service, type == STREAM ? "tcp" : "udp"))
    return ntohs(static_cast<uint16_t>(se->s_port));
  if (service[0] >= '0' && service[0] <= '9') {
    // Only a plain number counts: "80x" is not port 80.
    if (!all_digits(service) || strlen(service) > 5) return -1;
    int port = 0;
    for (const char* p = service; *p != '\0'; p++) port = port * 10 + (*p - '0');
    return port <= 65535 ? port : -1;
  }
  return default_port >= 0 && default_port <= 65535 ? default_port : -1;
}

// Binds to a free reserved port (600..1023), starting at the address's own port or at a
// point that depends on the process id, trying each port of the range at most once.
int bindresvport_sa(int sock, sockaddr_in* address) {
  constexpr int kLow = 600, kHigh = 1023, kSpan = kHigh - kLow + 1;
  sockaddr_in local{};
  if (address == nullptr) {
    socklen_t len = sizeof local;
    sockaddr_storage own{};
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&own), &len) != 0) return -1;
    if (own.ss_family != AF_INET) {
      errno = EPFNOSUPPORT;
      return -1;
    }
    local.sin_family = AF_INET;
    address = &local;
  } else if (address->sin_family != AF_INET) {
    errno = EPFNOSUPPORT;
    return -1;
  }
  int port = address->sin_port != 0 ? ntohs(address->sin_port) : kLow + getpid() % kSpan;
  int rc = -1;
  for (int tries = 0; tries < kSpan; tries++) {
    address->sin_port = htons(static_cast<uint16_t>(port));
    rc = bind(sock, reinterpret_cast<sockaddr*>(address), sizeof *address);
    if (rc == 0 || (errno != EADDRINUSE && errno != EINVAL)) break;
    port = port == kHigh ? kLow : port + 1;
  }
  return rc;
}

// A fresh socket of the type with the requested options set: -1 if any of them fails.
int configured_socket(int flags, SocketType type) {
  int sock = socket(AF_INET, type == STREAM ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (sock < 0) return -1;
  struct Option {
    int bit, level, name;
  };
  constexpr Option kOptions[] = {
      {INET_BROADCAST, SOL_SOCKET, SO_BROADCAST}, {INET_REUSEADDR, SOL_SOCKET, SO_REUSEADDR},
      {INET_DONTROUTE, SOL_SOCKET, SO_DONTROUTE}, {INET_OOBINLINE, SOL_SOCKET, SO_OOBINLINE},
      {INET_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE}, {INET_NODELAY, IPPROTO_TCP, TCP_NODELAY},
  };
  bool ok = !(flags & INET_PRIV) || bindresvport_sa(sock, nullptr) == 0;
  for (const Option& o : kOptions) {
    if (!ok || !(flags & o.bit)) continue;
    // The small-packet delay exists only on streams: a datagram socket ignores the word.
    if (o.level == IPPROTO_TCP && type != STREAM) continue;
    int one = 1;
    ok = setsockopt(sock, o.level, o.name, &one, sizeof one) == 0;
  }
  if (!ok) {
    int saved = errno;
    close(sock);
    errno = saved;
    return -1;
  }
  return sock;
}

// Connects a configured socket to one address: the descriptor, or -1.
int connect_to(in_addr address, int port, int flags, SocketType type) {
  int sock = configured_socket(flags, type);
  if (sock < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr = address;
  int rc;
  while ((rc = connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to)) < 0 && errno == EINTR) {
  }
  if (rc == 0) return sock;
  int saved = errno;
  close(sock);
  errno = saved;
  return -1;
}

int inet_socket(const char* host, const char* service, int default_port, int flags,
                SocketType type) {
  if (host == nullptr || service == nullptr || *host == '\0' || *service == '\0') {
    errno = EINVAL;
    return -1;
  }
  const int port = service_port(service, default_port, type);
  if (port < 0) {
    errno = EINVAL;
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = type == STREAM ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    // Every address of the host in turn; each attempt gets a fresh socket, because a socket
    // whose connect failed is in no defined state for another try.
    int sock = -1;
    for (addrinfo* ai = found; ai != nullptr && sock < 0; ai = ai->ai_next)
      sock = connect_to(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, port, flags, type);
    freeaddrinfo(found);
    return sock;
  }
  // A dotted address the resolver did not take; the "any" and all-ones addresses name no peer.
  in_addr address{};
  if (host[0] >= '0' && host[0] <= '9' && inet_aton(host, &address) != 0 &&
      address.s_addr != INADDR_ANY && address.s_addr != INADDR_NONE)
    return connect_to(address, port, flags, type);
  errno = EHOSTUNREACH;
  return -1;
}

FILE* inet_open(const char* host, const char* service, int default_port, int flags,
                SocketType type) {
  int sock = inet_socket(host, service, default_port, flags, type);
  if (sock < 0) return nullptr;
  FILE* fp = fdopen(sock, "r+");
  if (fp == nullptr) {
    int saved = errno;
    close(sock);
    errno = saved;
  }
  return fp;
}

}  // namespace

FILE* tcp_open(const char* host, const char* service, int default_port, int flags) {
  return inet_open(host, service, default_port, flags, STREAM);
}

FILE* udp_open(const char* host, const char* service, int default_port, int flags) {
  return inet_open(host, service, default_port, flags, DATAGRAM);
}

int inet_close(FILE* stream) { return fclose(stream) == 0 ? 1 : 0; }
