// The platform layer: clocks, signals, option parsing and the machine's own call stack.  OS
// headers stay below this folder (and the lowest layer of io/).
#pragma once

#include <cstdint>

// Milliseconds of user CPU time used by the process (the first call of the wall-clock
// fallback returns 0).
float mstime();

// Installs the handlers: interrupt, segmentation fault, bus error, CPU and file-size limits,
// broken pipe; floating-point exception; terminal stop.
void install_signal_handlers();
// Set by the handlers of the signals that end the run from ordinary code (interrupt, CPU and
// file-size limits, broken pipe): statement starts and the pattern scanner poll it.
extern volatile int g_pending_signal;
// Called where g_pending_signal was found set: reports the signal and terminates.
[[noreturn]] void SYSCUT();

// The classic getopt contract (options only at the front, no reordering).
struct GetOpt {
  int optind = 1;
  const char* optarg = nullptr;
  int optopt = 0;
  int next = 0;  // position inside a group of flags
};
// Returns the option letter, '?' for an unknown option or a missing argument (after writing
// the diagnostic to standard error), or -1 at the end of the options.
int quillo_getopt(GetOpt& g, int argc, char** argv, const char* optstring);

// Runs fn on a thread with a stack of `bytes`, waits for it, and returns its result.  The
// machine runs there so that deep recursion meets the depth check before the stack's end.
int run_on_big_stack(int (*fn)(void*), void* arg, uint64_t bytes);
// Lowest address of the machine's own stack that may be used before error 21 (0: unchecked).
extern uintptr_t g_stack_floor;
// True when less than the safety margin of the machine's own stack is left.
inline bool c_stack_low() {
  char here;
  return reinterpret_cast<uintptr_t>(&here) < g_stack_floor;
}
