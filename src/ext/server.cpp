// SERV_LISTEN: turns the program into a forking server.  The parent listens and accepts for
// ever; each connection is served by a child process in which SERV_LISTEN returns the
// connection's descriptor, for the program to open as "/dev/fd/N".
// Tested by tests/programs/net/.
//
// The inet service may also be written ADDRESS:PORT (for example 127.0.0.1:8000) to listen on
// one local address instead of all of them.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ext/ext.h"
#include "io/io.h"
#include "platform/platform.h"

namespace {

constexpr size_t kArgMax = 127;

// Reaps every finished child without waiting, then stays installed for the next one.
void fireman(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void set_child_handler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

bool decimal_port(const std::string& s, uint16_t* port) {
  if (s.empty() || s.size() > 5) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

int inet_listener(const std::string& service) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  std::string port_text = service;
  const size_t colon = service.rfind(':');
  if (colon != std::string::npos) {
    if (inet_pton(AF_INET, service.substr(0, colon).c_str(), &at.sin_addr) != 1) return -1;
    port_text = service.substr(colon + 1);
  }
  uint16_t port;
  if (const servent* se = getservbyname(port_text.c_str(), "tcp"))
    port = ntohs(static_cast<uint16_t>(se->s_port));
  else if (!decimal_port(port_text, &port))
    return -1;
  at.sin_port = htons(port);
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

int unix_listener(const std::string& path) {
  sockaddr_un at{};
  if (path.empty() || path.size() >= sizeof at.sun_path) return -1;
  at.sun_family = AF_UNIX;
  memcpy(at.sun_path, path.data(), path.size());
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  if (bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

}  // namespace

namespace pml {

int SERV_LISTEN(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string family, type, service;
  if (!ext_cstring(ext_arg(args, nargs, 0), kArgMax, &family) ||
      !ext_cstring(ext_arg(args, nargs, 1), kArgMax, &type) ||
      !ext_cstring(ext_arg(args, nargs, 2), kArgMax, &service) || type != "stream")
    return 0;
  int sock;
  if (family == "inet") sock = inet_listener(service);
  else if (family == "unix") sock = unix_listener(service);
  else return 0;
  if (sock < 0) return 0;
  if (listen(sock, 5) != 0) {
    close(sock);
    return 0;
  }
  set_child_handler(fireman);
  // Children must not write out again what the parent had buffered.
  io_flushall();
  fflush(nullptr);
  for (;;) {
    const int conn = accept(sock, nullptr, nullptr);
    if (conn < 0) {
      if (errno != EINTR) {
        close(sock);
        return 0;
      }
      // An interrupt ends the server the way it ends any run.
      if (g_pending_signal) SYSCUT();
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      set_child_handler(SIG_DFL);
      return ext_return_int(result, conn);
    }
    close(conn);
    if (pid < 0) {
      close(sock);
      return 0;
    }
  }
}

}  // namespace pml
