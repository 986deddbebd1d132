// The openers the unit layer hands off to the platform layer: network connections, pipes to
// shell commands and terminal line disciplines.  Everything here works on stdio streams and
// reports failure by returning null (or -1 / 0) with errno set; nothing prints.
//
// The POSIX versions live in platform/posix/ (inet.cpp, popen.cpp, tty.cpp); a Windows layer
// replaces that folder and keeps these declarations.
#pragma once

#include <cstdio>

// Socket option bits taken from the option words of a "/tcp/" or "/udp/" name.
enum : int {
  INET_PRIV = 1, INET_BROADCAST = 2, INET_REUSEADDR = 4, INET_DONTROUTE = 8,
  INET_OOBINLINE = 16, INET_KEEPALIVE = 32, INET_NODELAY = 64,
};

// A read/write stream on a connected TCP (UDP) socket, or null.  default_port -1 means a
// service that is neither known nor numeric fails.
FILE* tcp_open(const char* host, const char* service, int default_port, int flags);
FILE* udp_open(const char* host, const char* service, int default_port, int flags);
// Closes a stream made by tcp_open/udp_open: 1 on success, 0 on failure.
int inet_close(FILE* stream);

// A pipe to `command` run by "/bin/sh -c".  mode is "r", "w", or one holding '+' for a
// bidirectional pipe; any other mode (one with 'b', say) fails with EINVAL.  Named apart from
// the C library's popen/pclose, which this replaces.
FILE* proc_popen(const char* command, const char* mode);
// Closes a stream of proc_popen and waits for its command: the wait status, -1 on failure.
int proc_pclose(FILE* stream);

// Whether the stream's descriptor is a terminal.
int fisatty(FILE* stream);
// Applied before every read from a terminal: raw (binary) reading of `length` characters
// and/or no echo.
void tty_mode(FILE* stream, int raw, int noecho, int length);
// Restores a terminal's saved modes when its unit closes it.
void tty_close(FILE* stream);
// Around a terminal stop, from the stop signal's handler: restore the saved modes of standard
// input's terminal, and re-apply the working modes once the process is continued.
void tty_suspend();
void tty_resume();
// A read stream on descriptor 2: the TERMINAL input unit.  Null when none can be made.
FILE* term_input();
