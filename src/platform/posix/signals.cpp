// Signal handlers.  Nothing unsafe runs inside a handler: the signals that end a run in order
// (interrupt, CPU and file-size limits, broken pipe) are only recorded, and ordinary code
// (statement starts, the pattern scanner) calls SYSCUT when it sees one.  A crash signal
// writes its line with async-signal-safe calls and ends at once.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "core/arena.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "interp/numconv.h"
#include "io/io.h"
#include "platform/platform.h"
#include "startup/startup.h"

volatile int g_pending_signal = 0;

// Terminal stop and continue: the terminal layer restores and re-applies its modes.
void tty_suspend();
void tty_resume();

namespace {
volatile sig_atomic_t g_terminating = 0;

// Appends text or a decimal number to a fixed buffer, for use inside a handler.
struct SafeLine {
  char buf[512];
  size_t n = 0;
  void text(const char* s, size_t len) {
    for (size_t i = 0; i < len && n < sizeof buf; i++) buf[n++] = s[i];
  }
  void text(const char* s) { text(s, strlen(s)); }
  void number(int32_t v) {
    char tmp[16];
    size_t k = 0;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do tmp[k++] = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
    if (v < 0) tmp[k++] = '-';
    while (k > 0 && n < sizeof buf) buf[n++] = tmp[--k];
  }
};

void crash_handler(int sig) {
  SafeLine l;
  if (g_cells) {
    Descriptor file = kw(KW_FILE);
    if (file.a != 0) {
      std::string_view s = string_view_of(file);
      l.text(s.data(), s.size());
    }
    l.text(":");
    l.number(kwi(KW_LINE));
    l.text(": Caught signal ");
    l.number(sig);
    l.text(" in statement ");
    l.number(kwi(KW_STNO));
    l.text(" at level ");
    l.number(kwi(KW_FNCLEVEL));
    l.text("\n");
  }
  ssize_t w = write(2, l.buf, l.n);
  (void)w;
  _exit(1);
}

void deferred_handler(int sig) {
  if (g_terminating) _exit(1);  // a second fatal signal during termination
  g_pending_signal = sig;
}

void math_catch(int) { g_math_error = 1; }

void suspend(int) {
  tty_suspend();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(0, SIGTSTP);
  // Continued.
  struct sigaction sa {};
  sa.sa_handler = suspend;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  tty_resume();
}

void on(int sig, void (*h)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = h;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}
}  // namespace

void install_signal_handlers() {
  // No SA_RESTART: an interrupted read returns, so the run ends even while waiting for input.
  for (int s : {SIGINT, SIGXCPU, SIGXFSZ, SIGPIPE}) on(s, deferred_handler, 0);
  on(SIGSEGV, crash_handler, SA_RESETHAND);
  on(SIGBUS, crash_handler, SA_RESETHAND);
  on(SIGFPE, math_catch, SA_RESTART);
  on(SIGTSTP, suspend, SA_RESTART);
}

void SYSCUT() {
  WorkCells& c = R();
  int sig = g_pending_signal;
  g_pending_signal = 0;
  c.signal_number = int_descr(sig);
  io_flushall();
  int32_t line = kwi(KW_LINE), stno = kwi(KW_STNO), level = kwi(KW_FNCLEVEL);
  int32_t s32 = sig;
  io_printf(7, "%v:%d: Caught signal %d in statement %d at level %d\n", &kw(KW_FILE), &line,
            &s32, &stno, &level);
  if (c.terminating_flag.a) endex(kwi(KW_ABEND));
  c.terminating_flag = int_descr(1);
  g_terminating = 1;
  kw(KW_CODE) = int_descr(1);
  FTLEN2();
}
