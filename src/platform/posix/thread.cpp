// The machine runs on a thread with a large stack of known size, so that the depth checks at
// the recursion points (defined functions, nested scans, EVAL, deep expressions) end in error
// 21 well before the machine's own stack runs out.
#include <pthread.h>
#include <signal.h>

#include <initializer_list>

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

uintptr_t g_stack_floor = 0;

namespace {
constexpr uintptr_t kMargin = 512 * 1024;

struct Start {
  int (*fn)(void*);
  void* arg;
  uint64_t bytes;
  int result;
};

void* trampoline(void* p) {
  auto* s = static_cast<Start*>(p);
  char here;
  uintptr_t top = reinterpret_cast<uintptr_t>(&here);
  g_stack_floor = top - static_cast<uintptr_t>(s->bytes) + kMargin;
  s->result = s->fn(s->arg);
  return nullptr;
}
}  // namespace

int run_on_big_stack(int (*fn)(void*), void* arg, uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer mistrusts stacks above 64 MiB when a function that never returns
  // (the error exit) is called; the depth check keeps the program's behaviour the same.
  if (bytes > (uint64_t{60} << 20)) bytes = uint64_t{60} << 20;
#endif
  // Fall back to smaller stacks where the system refuses a large one.
  for (uint64_t size = bytes; size >= (uint64_t{8} << 20); size /= 2) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, static_cast<size_t>(size)) != 0) {
      pthread_attr_destroy(&attr);
      continue;
    }
    Start s{fn, arg, size, 0};
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, &s);
    pthread_attr_destroy(&attr);
    if (rc != 0) continue;
    // Asynchronous signals go to the machine's thread (it inherited the open mask), so an
    // interrupt can break a read it is waiting in.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGXCPU, SIGXFSZ, SIGPIPE, SIGTSTP, SIGFPE}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_join(t, nullptr);
    return s.result;
  }
  return fn(arg);
}
