/* The default library: LOAD with no library name opens snolib.so in the SNOLIB directory. */
#include "quillo/quillo.h"

/* TWICE(STRING)STRING: the string twice. */
int TWICE(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  char buf[512];
  int n = getstring(nargs > 0 ? args[0].a : 0, buf, 256);
  memcpy(buf + n, buf, (size_t)n);
  retstring(result, buf, 2 * n);
  return 1;
}
