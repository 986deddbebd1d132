/* An example module of external functions, loaded at run time by the tests of LOAD.
 * Build it as a shared object against include/quillo/quillo.h; a program then says, e.g.,
 *     LOAD('ADDI(INTEGER,INTEGER)INTEGER', 'example.so')
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "quillo/quillo.h"

/* ADDI(INTEGER,INTEGER)INTEGER: the sum. */
int ADDI(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 2 || quillo_type(&args[0]) != QUILLO_INTEGER ||
      quillo_type(&args[1]) != QUILLO_INTEGER)
    return 0;
  quillo_set_integer(result, quillo_integer(&args[0]) + quillo_integer(&args[1]));
  return 1;
}

/* HALF(REAL)REAL: half of the argument. */
int HALF(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 1 || quillo_type(&args[0]) != QUILLO_REAL) return 0;
  quillo_set_real(result, quillo_real(&args[0]) / 2);
  return 1;
}

/* UPPER(STRING)STRING: the string in upper case, NUL bytes and all. */
int UPPER(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 1 || quillo_type(&args[0]) != QUILLO_STRING) return 0;
  unsigned n = quillo_strlength(args[0].a);
  char *s = malloc(n + 1);
  if (s == NULL) return 0;
  getstring(args[0].a, s, (int)n + 1);
  for (unsigned i = 0; i < n; i++) s[i] = (char)toupper((unsigned char)s[i]);
  retstring(result, s, (int)n);
  free(s);
  return 1;
}

/* GREET(STRING)STRING: "Hello, NAME!" through mgetstring. */
int GREET(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  char *name = mgetstring(nargs > 0 ? args[0].a : 0);
  if (name == NULL) return 0;
  char buf[300];
  int n = snprintf(buf, sizeof buf, "Hello, %.250s!", name);
  free(name);
  retstring(result, buf, n);
  return 1;
}

/* KIND(): the type code of every argument and the count, as "6,1,7/3". */
int KIND(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  char buf[256];
  int n = 0;
  for (unsigned i = 0; i < nargs && n < 200; i++)
    n += snprintf(buf + n, sizeof buf - (size_t)n, "%s%u", i ? "," : "", quillo_type(&args[i]));
  n += snprintf(buf + n, sizeof buf - (size_t)n, "/%u", nargs);
  retstring(result, buf, n);
  return 1;
}

/* SAME(): the first argument, unchanged (any type). */
int SAME(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 1) return 0;
  *result = args[0];
  return 1;
}

/* NOTHING(): succeeds with the null string. */
int NOTHING(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  (void)nargs, (void)args;
  quillo_set_null(result);
  return 1;
}

/* UNSET(): succeeds without touching the preset result. */
int UNSET(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  (void)result, (void)nargs, (void)args;
  return 1;
}

/* NEVER(): always fails. */
int NEVER(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  (void)result, (void)nargs, (void)args;
  return 0;
}

/* FORGE(): returns a descriptor it made up (a "pointer" of its own); the caller must refuse
 * it.  With an argument it forges a linked string instead. */
int FORGE(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  (void)args;
  result->a = 64;
  result->w = nargs > 0 ? (uint32_t)QUILLO_LINKED_STRING << 8 : ((uint32_t)QUILLO_ARRAY << 8) | 0x10;
  return 1;
}

/* SCRIBBLE(): overwrites its argument copies with made-up pointers and returns one of them. */
int SCRIBBLE(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  for (unsigned i = 0; i < nargs; i++) {
    args[i].a = 8 * (i + 1);
    args[i].w = ((uint32_t)QUILLO_TABLE << 8) | 0x10;
  }
  if (nargs > 0) *result = args[0];
  return 1;
}

/* REPEAT(STRING,INTEGER)STRING: the string n times. */
int REPEAT(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 2 || quillo_integer(&args[1]) < 0) return 0;
  unsigned len = quillo_strlength(args[0].a), times = (unsigned)quillo_integer(&args[1]);
  if (len != 0 && times > (1u << 24) / len) return 0;
  char *s = mgetstring(args[0].a);
  char *out = malloc((size_t)len * times + 1);
  if (s == NULL || out == NULL) {
    free(s);
    free(out);
    return 0;
  }
  for (unsigned i = 0; i < times; i++) memcpy(out + (size_t)i * len, s, len);
  retstring(result, out, (int)(len * times));
  free(s);
  free(out);
  return 1;
}

/* UNITNAME(INTEGER)STRING: the name of the unit's current file. */
int UNITNAME(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 1 || !io_attached(quillo_integer(&args[0]))) return 0;
  const char *name = io_fname(quillo_integer(&args[0]));
  retstring(result, name, (int)strlen(name));
  return 1;
}

/* UNITPUT(INTEGER,STRING)STRING: writes the text and a newline straight to the unit's
 * stream. */
int UNITPUT(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 2) return 0;
  FILE *fp = io_getfp(quillo_integer(&args[0]));
  char buf[256];
  if (fp == NULL) return 0;
  getstring(args[1].a, buf, sizeof buf);
  fprintf(fp, "%s\n", buf);
  quillo_set_null(result);
  return 1;
}

/* A handle table of the module's own: BOX(STRING)INTEGER keeps a copy of the string and
 * gives its handle; UNBOX(INTEGER)STRING gives the string back and forgets it. */
static struct HandleTable *boxes;

int BOX(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  char *copy = mgetstring(nargs > 0 ? args[0].a : 0);
  int32_t h = copy != NULL ? new_handle(&boxes, copy) : 0;
  if (h == 0) {
    free(copy);
    return 0;
  }
  quillo_set_integer(result, h);
  return 1;
}

int UNBOX(quillo_descr *result, unsigned nargs, quillo_descr *args) {
  if (nargs < 1) return 0;
  char *s = lookup_handle(boxes, quillo_integer(&args[0]));
  if (s == NULL) return 0;
  remove_handle(boxes, quillo_integer(&args[0]));
  retstring(result, s, (int)strlen(s));
  free(s);
  return 1;
}
