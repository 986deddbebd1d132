// mstime: process CPU time in milliseconds.
#include <sys/resource.h>
#include <time.h>

#include "platform/platform.h"

float mstime() {
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) == 0)
    return static_cast<float>(static_cast<double>(ru.ru_utime.tv_sec) * 1000.0 +
                              static_cast<double>(ru.ru_utime.tv_usec) / 1000.0);
  // Without process times, elapsed time since the first call.
  static struct timespec t0;
  static bool started = false;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!started) {
    t0 = now;
    started = true;
  }
  return static_cast<float>(static_cast<double>(now.tv_sec - t0.tv_sec) * 1000.0 +
                            static_cast<double>(now.tv_nsec - t0.tv_nsec) / 1e6);
}
