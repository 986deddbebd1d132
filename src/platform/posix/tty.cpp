// Terminal streams for the unit layer: the terminal test, the TERMINAL input stream and the
// line-discipline switches for raw (binary) and no-echo reading, with the saved modes put
// back when the unit closes the terminal and around a terminal stop.
// Tested by tests/unit/streams_test.cpp (under a pseudo-terminal).
#include "io/streams.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

// One record per terminal device ever switched, newest first.  Records are never freed while
// linked: the stop signal's handler walks the list, so a record is complete before it is
// linked and the head is published with a release store.
struct TtyState {
  TtyState* next;
  dev_t device;
  termios saved;    // the modes found when the record was made
  termios working;  // the modes last applied
  int raw;          // 1 raw, 0 not, -1 unknown (nothing applied since the last restore)
  int noecho;
  int length;
};

std::atomic<TtyState*> list{nullptr};
dev_t last = 0;  // the device whose modes were applied most recently (0: none yet)
bool have_last = false;

enum FindMode { LOOK_UP, LOOK_UP_OR_CREATE };

// The record of the terminal behind fd.  Null when fd is not a character device, or when it
// has no record (and one is not to be made, or its modes cannot be read).
TtyState* find_by_fd(int fd, FindMode mode) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
  for (TtyState* t = list.load(std::memory_order_acquire); t != nullptr; t = t->next)
    if (t->device == st.st_rdev) return t;
  if (mode != LOOK_UP_OR_CREATE) return nullptr;
  auto* t = static_cast<TtyState*>(calloc(1, sizeof(TtyState)));
  if (t == nullptr) return nullptr;
  if (tcgetattr(fd, &t->saved) != 0) {
    free(t);
    return nullptr;
  }
  t->device = st.st_rdev;
  t->working = t->saved;
  t->raw = t->noecho = t->length = -1;
  t->next = list.load(std::memory_order_relaxed);
  list.store(t, std::memory_order_release);
  return t;
}

}  // namespace

int fisatty(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) ? 1 : 0; }

FILE* term_input() { return fdopen(2, "r"); }

void tty_mode(FILE* stream, int raw, int noecho, int length) {
  if (stream == nullptr) return;
  const int fd = fileno(stream);
  TtyState* t = find_by_fd(fd, LOOK_UP_OR_CREATE);
  if (t == nullptr) return;
  raw = raw != 0;
  noecho = noecho != 0;
  if (have_last && last == t->device && t->raw == raw && t->noecho == noecho &&
      (raw == 0 || t->length == length))
    return;
  fflush(stream);
  termios modes = t->saved;
  if (raw) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
    modes.c_cc[VMIN] = static_cast<cc_t>(length < 0 ? 1 : length > 255 ? 255 : length);
    modes.c_cc[VTIME] = 0;
  }
  if (noecho) modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(fd, TCSADRAIN, &modes);
  t->working = modes;
  t->raw = raw;
  t->noecho = noecho;
  t->length = length;
  last = t->device;
  have_last = true;
}

void tty_close(FILE* stream) {
  if (stream == nullptr) return;
  const int fd = fileno(stream);
  TtyState* t = find_by_fd(fd, LOOK_UP);
  if (t == nullptr) return;
  if (t->raw != -1 && t->noecho != -1 && t->length != -1) tcsetattr(fd, TCSADRAIN, &t->saved);
  t->raw = t->noecho = t->length = -1;
}

// Called from the terminal stop signal's handler: only the record list and attribute calls.
void tty_suspend() {
  TtyState* t = find_by_fd(0, LOOK_UP);
  if (t != nullptr) tcsetattr(0, TCSANOW, &t->saved);
}

void tty_resume() {
  TtyState* t = find_by_fd(0, LOOK_UP);
  if (t != nullptr && t->raw != -1) tcsetattr(0, TCSANOW, &t->working);
}
