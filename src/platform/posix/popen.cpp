// Pipes to shell commands for the unit layer: "|command" names open a stream on the standard
// input or output of "/bin/sh -c command", or on both through a socket pair.
// Tested by tests/unit/streams_test.cpp and tests/programs/net/.
#include "io/streams.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// One record per stream opened and not yet closed, newest first.
struct PidRecord {
  PidRecord* next;
  FILE* stream;
  pid_t pid;
};
PidRecord* pidlist = nullptr;

// Both ends are made close-on-exec, so a command never inherits the parent's end of its own
// pipe nor the ends of any earlier pipe still open: only the duplicates made for it on its
// standard input and output survive the exec.
bool make_channel(bool both_ways, int ends[2]) {
  if (both_ways) return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
  return pipe2(ends, O_CLOEXEC) == 0;
}

// The shell with the command, its standard streams redirected to `child_end`.  If the shell
// cannot be started the spawn reports it and the open fails.
bool spawn_shell(const char* command, int child_end, bool to_stdin, bool to_stdout, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  if (to_stdin) ok = ok && posix_spawn_file_actions_adddup2(&actions, child_end, 0) == 0;
  if (to_stdout) ok = ok && posix_spawn_file_actions_adddup2(&actions, child_end, 1) == 0;
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  int rc = ok ? posix_spawn(pid, "/bin/sh", &actions, nullptr, argv, environ) : ENOMEM;
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) errno = rc;
  return rc == 0;
}

}  // namespace

FILE* proc_popen(const char* command, const char* mode) {
  const bool both_ways = strchr(mode, '+') != nullptr;
  if (!both_ways && strcmp(mode, "r") != 0 && strcmp(mode, "w") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = both_ways || mode[0] == 'r';
  auto* rec = static_cast<PidRecord*>(malloc(sizeof(PidRecord)));
  if (rec == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  int ends[2];
  if (!make_channel(both_ways, ends)) {
    free(rec);
    return nullptr;
  }
  // ends[0] reads and ends[1] writes for a pipe; a socket pair has two equal ends.
  const int mine = both_ways ? ends[0] : reading ? ends[0] : ends[1];
  const int theirs = both_ways ? ends[1] : reading ? ends[1] : ends[0];
  pid_t pid;
  if (!spawn_shell(command, theirs, both_ways || !reading, reading, &pid)) {
    int saved = errno;
    close(ends[0]);
    close(ends[1]);
    free(rec);
    errno = saved;
    return nullptr;
  }
  close(theirs);
  FILE* fp = fdopen(mine, both_ways ? "r+" : reading ? "r" : "w");
  if (fp == nullptr) {
    // Without a stream the command cannot be talked to; closing our end lets it finish.
    int saved = errno;
    close(mine);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    free(rec);
    errno = saved;
    return nullptr;
  }
  *rec = PidRecord{pidlist, fp, pid};
  pidlist = rec;
  return fp;
}

int proc_pclose(FILE* stream) {
  PidRecord** link = &pidlist;
  while (*link != nullptr && (*link)->stream != stream) link = &(*link)->next;
  PidRecord* rec = *link;
  if (rec == nullptr) return -1;
  *link = rec->next;
  fclose(stream);
  int status = 0;
  pid_t r;
  while ((r = waitpid(rec->pid, &status, 0)) < 0 && errno == EINTR) {
  }
  free(rec);
  return r < 0 ? -1 : status;
}
