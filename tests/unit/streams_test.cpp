// The platform openers behind "|command", "/tcp/" and "/udp/" names and the terminal modes,
// against real peers: shell commands, a TCP echo server and a UDP peer on 127.0.0.1 (each
// started here, bounded in time, stopped here), and a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "io/streams.h"

namespace {

std::string read_all(FILE* fp) {
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

// ---- Pipes.

TEST(Pipes, ReadWriteAndStatus) {
  FILE* in = proc_popen("printf 'one\\ntwo\\n'", "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(read_all(in), "one\ntwo\n");
  EXPECT_EQ(proc_pclose(in), 0);

  char dir[] = "/tmp/quillo-pipe-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/out";
  FILE* out = proc_popen(("cat > '" + file + "'").c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("fed to stdin\n", out);
  EXPECT_EQ(proc_pclose(out), 0);
  FILE* check = fopen(file.c_str(), "r");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(read_all(check), "fed to stdin\n");
  fclose(check);
  unlink(file.c_str());
  rmdir(dir);

  // The command's exit status is the close's result.
  FILE* failing = proc_popen("exit 3", "r");
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(read_all(failing), "");
  const int status = proc_pclose(failing);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // A stream that is not a pipe's.
  EXPECT_EQ(proc_pclose(stdin), -1);
}

TEST(Pipes, ModesOtherThanPlainOnesFail) {
  for (const char* mode : {"rb", "wb", "a", "", "rw"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(proc_popen("true", mode), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(Pipes, BothWays) {
  // "r+" (and "rb+", as a binary update open asks) talks to the command's stdin and stdout.
  for (const char* mode : {"r+", "rb+"}) {
    SCOPED_TRACE(mode);
    FILE* fp = proc_popen("read line; echo \"got $line\"", mode);
    ASSERT_NE(fp, nullptr);
    fputs("hello\n", fp);
    fflush(fp);
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, "got hello\n");
    EXPECT_EQ(proc_pclose(fp), 0);
  }
}

TEST(Pipes, CommandsDoNotInheritOtherPipes) {
  // A later command must not hold an earlier pipe: its reader would never see end of file
  // while the later command runs.
  FILE* first = proc_popen("sleep 1", "w");
  ASSERT_NE(first, nullptr);
  struct stat st;
  ASSERT_EQ(fstat(fileno(first), &st), 0);
  FILE* second = proc_popen("ls -l /proc/self/fd", "r");
  ASSERT_NE(second, nullptr);
  const std::string fds = read_all(second);
  EXPECT_EQ(proc_pclose(second), 0);
  EXPECT_NE(fds.find("pipe:["), std::string::npos) << fds;  // its own stdout
  EXPECT_EQ(fds.find("pipe:[" + std::to_string(st.st_ino) + "]"), std::string::npos) << fds;
  EXPECT_EQ(proc_pclose(first), 0);
}

// ---- TCP and UDP against peers on the loopback address.

// A TCP echo server on 127.0.0.1 that serves `connections` connections, then stops.  Every
// wait is bounded, so a failing test cannot hang it.
class EchoServer {
 public:
  explicit EchoServer(int connections, uint16_t port = 0) {
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    ok_ = bind(sock_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(sock_, 4) == 0;
    socklen_t len = sizeof at;
    getsockname(sock_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    if (ok_) thread_ = std::thread([this, connections] { serve(connections); });
  }
  ~EchoServer() {
    if (thread_.joinable()) thread_.join();
    close(sock_);
  }
  bool ok() const { return ok_; }
  std::string port() const { return std::to_string(port_); }
  int peer_port() const { return peer_port_; }

 private:
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
  }
  void serve(int connections) {
    for (int i = 0; i < connections && readable(sock_); i++) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int c = accept(sock_, reinterpret_cast<sockaddr*>(&peer), &len);
      if (c < 0) return;
      peer_port_ = ntohs(peer.sin_port);
      char buf[512];
      ssize_t n;
      while (readable(c) && (n = read(c, buf, sizeof buf)) > 0)
        if (write(c, buf, static_cast<size_t>(n)) != n) break;
      close(c);
    }
  }
  int sock_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  int peer_port_ = 0;
  std::thread thread_;
};

TEST(Tcp, ConnectsAndTalks) {
  EchoServer server(2);
  ASSERT_TRUE(server.ok());
  FILE* fp = tcp_open("127.0.0.1", server.port().c_str(), -1, INET_NODELAY | INET_KEEPALIVE);
  ASSERT_NE(fp, nullptr);
  int on = 0;
  socklen_t len = sizeof on;
  getsockopt(fileno(fp), IPPROTO_TCP, TCP_NODELAY, &on, &len);
  EXPECT_EQ(on, 1);
  // Write, read, write, read on the one stream, as a unit used for both directions does.
  char buf[64];
  for (const char* line : {"ping\n", "pong\n"}) {
    fputs(line, fp);
    fflush(fp);
    ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_STREQ(buf, line);
  }
  EXPECT_EQ(inet_close(fp), 1);
  // A host name that resolves.
  FILE* named = tcp_open("localhost", server.port().c_str(), -1, 0);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(inet_close(named), 1);
}

TEST(Tcp, ServiceNames) {
  // "echo" is port 7 in the services database; serve it there when this process may.
  EchoServer server(1, 7);
  if (!server.ok()) GTEST_SKIP() << "cannot listen on port 7 here";
  FILE* fp = tcp_open("127.0.0.1", "echo", -1, 0);
  ASSERT_NE(fp, nullptr);
  fputs("by name\n", fp);
  fflush(fp);
  char buf[64];
  ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
  EXPECT_STREQ(buf, "by name\n");
  EXPECT_EQ(inet_close(fp), 1);
}

TEST(Tcp, ReservedLocalPort) {
  EchoServer server(1);
  ASSERT_TRUE(server.ok());
  FILE* fp = tcp_open("127.0.0.1", server.port().c_str(), -1, INET_PRIV);
  if (fp == nullptr && geteuid() != 0) GTEST_SKIP() << "reserved ports need privileges";
  ASSERT_NE(fp, nullptr);
  sockaddr_in own{};
  socklen_t len = sizeof own;
  getsockname(fileno(fp), reinterpret_cast<sockaddr*>(&own), &len);
  EXPECT_GE(ntohs(own.sin_port), 600);
  EXPECT_LE(ntohs(own.sin_port), 1023);
  EXPECT_EQ(inet_close(fp), 1);
}

TEST(Tcp, BadAddressesFail) {
  const struct {
    const char* host;
    const char* service;
  } cases[] = {
      {"no-such-host.invalid", "80"},  // never resolves
      {"127.0.0.1", "no-such-service"},
      {"127.0.0.1", "65536"},
      {"127.0.0.1", "99999999999"},
      {"127.0.0.1", "80x"},
      {"127.0.0.1", ""},
      {"", "80"},
      {"0.0.0.0.0", "80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host << " " << c.service);
    EXPECT_EQ(tcp_open(c.host, c.service, -1, 0), nullptr);
  }
  EXPECT_EQ(tcp_open(nullptr, "80", -1, 0), nullptr);
  // Nothing listens on a port that was just closed: the connection is refused.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t len = sizeof at;
  getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len);
  close(probe);
  EXPECT_EQ(tcp_open("127.0.0.1", std::to_string(ntohs(at.sin_port)).c_str(), -1, 0), nullptr);
}

TEST(Udp, ConnectedDatagrams) {
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  getsockname(peer, reinterpret_cast<sockaddr*>(&at), &len);
  const std::string port = std::to_string(ntohs(at.sin_port));
  // broadcast is set before connecting; nodelay means nothing to a datagram socket.
  FILE* fp = udp_open("127.0.0.1", port.c_str(), -1, INET_BROADCAST | INET_NODELAY);
  ASSERT_NE(fp, nullptr);
  int on = 0;
  len = sizeof on;
  getsockopt(fileno(fp), SOL_SOCKET, SO_BROADCAST, &on, &len);
  EXPECT_EQ(on, 1);
  fputs("datagram\n", fp);
  fflush(fp);
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[64] = {};
  sockaddr_in from{};
  socklen_t flen = sizeof from;
  ssize_t n = recvfrom(peer, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &flen);
  ASSERT_EQ(n, 9);
  EXPECT_STREQ(buf, "datagram\n");
  ASSERT_EQ(sendto(peer, "reply\n", 6, 0, reinterpret_cast<sockaddr*>(&from), flen), 6);
  p = pollfd{fileno(fp), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "reply\n");
  EXPECT_EQ(inet_close(fp), 1);
  close(peer);
}

// ---- Terminal modes under a pseudo-terminal.

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    fp_ = fdopen(slave_, "r");
    ASSERT_NE(fp_, nullptr);
  }
  void TearDown() override {
    if (fp_ != nullptr) fclose(fp_);
    close(master_);
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1, slave_ = -1;
  FILE* fp_ = nullptr;
};

TEST_F(Pty, RawAndNoEchoAndRestore) {
  ASSERT_TRUE(fisatty(fp_));
  tty_mode(fp_, 1, 1, 1);
  termios t = modes();
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  // One key press is one record at once: no newline needed.
  ASSERT_EQ(write(master_, "k", 1), 1);
  EXPECT_EQ(fgetc(fp_), 'k');
  // Lengths above 255 are held at 255; echo alone keeps canonical input.
  tty_mode(fp_, 1, 0, 1024);
  t = modes();
  EXPECT_EQ(t.c_cc[VMIN], 255);
  EXPECT_TRUE(t.c_lflag & ECHO);
  tty_mode(fp_, 0, 1, 1024);
  t = modes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  // Closing the unit puts the saved modes back.
  tty_close(fp_);
  t = modes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_iflag & ICRNL);
}

TEST_F(Pty, SuspendRestoresAndResumeReapplies) {
  // The terminal-stop handler works on standard input's terminal: make fd 0 this one.
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(dup2(slave_, 0), 0);
  tty_mode(fp_, 1, 1, 4);
  EXPECT_FALSE(modes().c_lflag & ICANON);
  tty_suspend();
  EXPECT_TRUE(modes().c_lflag & ICANON);
  EXPECT_TRUE(modes().c_lflag & ECHO);
  tty_resume();
  EXPECT_FALSE(modes().c_lflag & ICANON);
  EXPECT_EQ(modes().c_cc[VMIN], 4);
  tty_close(fp_);
  EXPECT_TRUE(modes().c_lflag & ICANON);
  dup2(saved_stdin, 0);
  close(saved_stdin);
}

TEST(Tty, NotATerminal) {
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_FALSE(fisatty(fp));
  tty_mode(fp, 1, 1, 1);  // nothing happens
  tty_close(fp);
  fclose(fp);
}

}  // namespace
