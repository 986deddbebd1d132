/* Peers for the network tests, loaded by the test programs: a TCP echo server and a UDP
 * peer, each a child process on 127.0.0.1 that serves a bounded number of exchanges and
 * gives up after a few seconds of silence, so no test can leave one behind; a free port;
 * and a client for local (Unix-domain) sockets attached to a unit.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "quillo/quillo.h"

enum { kWaitMs = 10000 };

static int readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, kWaitMs) == 1;
}

/* A socket of the type bound to 127.0.0.1 on a port the system chooses; its port in *port. */
static int loopback_socket(int type, int *port) {
  int s = socket(AF_INET, type, 0);
  struct sockaddr_in at;
  socklen_t len = sizeof at;
  if (s < 0) return -1;
  memset(&at, 0, sizeof at);
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr *)&at, sizeof at) != 0 ||
      getsockname(s, (struct sockaddr *)&at, &len) != 0) {
    close(s);
    return -1;
  }
  *port = ntohs(at.sin_port);
  return s;
}

/* ECHO_SERVER(INTEGER)INTEGER: serves that many connections, echoing what it reads. */
int ECHO_SERVER(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  int port, connections = nargs > 0 ? quillo_integer(&args[0]) : 1;
  int s = loopback_socket(SOCK_STREAM, &port);
  if (s < 0 || listen(s, 4) != 0) return 0;
  fflush(NULL);
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    for (int i = 0; i < connections && readable(s); i++) {
      int c = accept(s, NULL, NULL);
      char buf[512];
      ssize_t n;
      if (c < 0) break;
      while (readable(c) && (n = read(c, buf, sizeof buf)) > 0)
        if (write(c, buf, (size_t)n) != n) break;
      close(c);
    }
    _exit(0);
  }
  close(s);
  quillo_set_integer(result, port);
  return 1;
}

/* UDP_PEER(INTEGER)INTEGER: answers that many datagrams with "got " and the datagram. */
int UDP_PEER(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  int port, count = nargs > 0 ? quillo_integer(&args[0]) : 1;
  int s = loopback_socket(SOCK_DGRAM, &port);
  if (s < 0) return 0;
  fflush(NULL);
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    for (int i = 0; i < count && readable(s); i++) {
      char buf[600] = "got ";
      struct sockaddr_in from;
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(s, buf + 4, 512, 0, (struct sockaddr *)&from, &len);
      if (n < 0) break;
      sendto(s, buf, (size_t)n + 4, 0, (struct sockaddr *)&from, len);
    }
    _exit(0);
  }
  close(s);
  quillo_set_integer(result, port);
  return 1;
}

/* FREE_PORT()INTEGER: a port on 127.0.0.1 that nothing listens on just now. */
int FREE_PORT(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  int port, s = loopback_socket(SOCK_STREAM, &port);
  (void)nargs, (void)args;
  if (s < 0) return 0;
  close(s);
  quillo_set_integer(result, port);
  return 1;
}

/* UNIX_CONNECT(INTEGER,STRING): attaches a stream connected to the local socket at the path
 * to the unit, for reading and writing. */
int UNIX_CONNECT(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  struct sockaddr_un at;
  if (nargs < 2) return 0;
  memset(&at, 0, sizeof at);
  at.sun_family = AF_UNIX;
  getstring(args[1].a, at.sun_path, sizeof at.sun_path);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return 0;
  for (int tries = 0; connect(s, (struct sockaddr *)&at, sizeof at) != 0; tries++) {
    if (tries == 100) {
      close(s);
      return 0;
    }
    usleep(50000);  /* the server may still be starting */
  }
  FILE *fp = fdopen(s, "r+");
  if (fp == NULL || !io_mkfile(quillo_integer(&args[0]), fp, at.sun_path)) {
    if (fp != NULL) fclose(fp);
    else close(s);
    return 0;
  }
  quillo_set_null(result);
  return 1;
}
