/* quillo.h: the interface for modules of external functions loaded by LOAD.
 *
 * A module is a shared object holding C functions.  A SNOBOL4 program makes one callable with
 *
 *     LOAD('ADD(INTEGER,INTEGER)INTEGER', 'mymodule.so')
 *
 * which looks up the symbol "ADD" (the function name as the program folds it, so normally in
 * upper case) in mymodule.so.  A library name that neither starts with "/" nor names an
 * existing file is looked for in the directory named by the environment variable SNOLIB
 * (default /usr/local/lib/quillo); with no library name, SNOLIB's snolib.so is opened.
 *
 * Calling convention.  Every function has the type quillo_function:
 *
 *     int ADD(quillo_descr *result, unsigned nargs, quillo_descr *args);
 *
 *   - args[0] .. args[nargs - 1] are the arguments.  Each declared argument has been
 *     converted to its declared type (INTEGER, REAL or STRING; an empty type means no
 *     conversion); arguments the call left out are null strings, and a call may pass more
 *     arguments than were declared (those arrive unconverted), so check nargs and the types.
 *   - *result arrives preset to the declared result type with a zero value.
 *   - Return 0 to make the SNOBOL4 call fail.  Return nonzero for success after storing the
 *     result: quillo_set_integer, quillo_set_real, quillo_set_null, retstring for a string, or
 *     a copy of one of the argument descriptors unchanged.  Any other result makes the call
 *     fail.
 *
 * Strings.  The a of a STRING argument is the interpreter's reference to the string (0 for
 * the null string); read it with getstring, mgetstring or quillo_strlength, during the call
 * only.  Strings may hold NUL bytes.  retstring copies the text at once, so the function may
 * pass a buffer of its own.
 *
 * Functions must not keep argument descriptors after returning, and must not call back into
 * the interpreter except through the functions declared here.
 */
#ifndef QUILLO_QUILLO_H
#define QUILLO_QUILLO_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One value: 8 bytes.  a holds the value (an integer, the bits of a single-precision real,
 * or a string reference); w holds flags in its low byte and the data type above them. */
typedef struct quillo_descr {
  uint32_t a;
  uint32_t w;
} quillo_descr;

/* Data types of values a function meets. */
enum {
  QUILLO_STRING = 1,
  QUILLO_PATTERN = 3,
  QUILLO_ARRAY = 4,
  QUILLO_TABLE = 5,
  QUILLO_INTEGER = 6,
  QUILLO_REAL = 7,
  QUILLO_CODE = 8,
  QUILLO_NAME = 9,
  QUILLO_EXPRESSION = 11,
  QUILLO_LINKED_STRING = 12
};

typedef int quillo_function(quillo_descr *result, unsigned nargs, quillo_descr *args);

static inline uint32_t quillo_type(const quillo_descr *d) { return d->w >> 8; }
static inline int32_t quillo_integer(const quillo_descr *d) { return (int32_t)d->a; }
static inline float quillo_real(const quillo_descr *d) {
  float x;
  memcpy(&x, &d->a, sizeof x);
  return x;
}
static inline int quillo_is_null(const quillo_descr *d) {
  return quillo_type(d) == QUILLO_STRING && d->a == 0;
}
static inline void quillo_set_integer(quillo_descr *d, int32_t n) {
  d->a = (uint32_t)n;
  d->w = (uint32_t)QUILLO_INTEGER << 8;
}
static inline void quillo_set_real(quillo_descr *d, float x) {
  memcpy(&d->a, &x, sizeof x);
  d->w = (uint32_t)QUILLO_REAL << 8;
}
static inline void quillo_set_null(quillo_descr *d) {
  d->a = 0;
  d->w = (uint32_t)QUILLO_STRING << 8;
}

/* ---- Strings.  block is the a of a STRING argument: check the argument's type first.  A
 * word that refers to no string reads as the null string, so a mistake cannot read memory
 * outside the interpreter's strings. */
/* Number of characters of the string. */
unsigned quillo_strlength(uint32_t block);
/* Copies at most size - 1 characters into buffer and NUL-terminates it (size > 0).  Returns
 * the number of characters copied. */
int getstring(uint32_t block, char *buffer, int size);
/* A NUL-terminated copy from malloc (release it with free), or NULL without memory. */
char *mgetstring(uint32_t block);
/* Makes *result the string of length characters at text (copied at once).  Ends the process
 * when no memory is left for the copy. */
void retstring(quillo_descr *result, const char *text, int length);

/* ---- I/O units (1 .. 256) of the running program. */
/* 1 when something is attached to the unit. */
int io_attached(int unit);
/* The current file's stream, or NULL. */
FILE *io_getfp(int unit);
/* The current file's name, or NULL. */
const char *io_fname(int unit);
/* A free unit number (counting down from 256 to 20), or -1. */
int io_findunit(void);
/* Closes every file of the unit with index unit - 1: 1, or 0 if a close failed. */
int io_closeall(int index);
/* Appends a file by name to unit 5's chain of files: 1, or 0. */
int io_input_file(const char *name);
/* Attaches an open stream to the unit, replacing what it had; the _noclose form never
 * closes the stream, only flushes it.  1, or 0. */
int io_mkfile(int unit, FILE *stream, const char *name);
int io_mkfile_noclose(int unit, FILE *stream, const char *name);
/* Closes the unit's current file and opens the next of its chain: 1 when one is open. */
int io_skip(int unit);

/* ---- Handle tables: small positive integers standing for a module's own objects, to give
 * a program in place of pointers.  Start with a null table pointer. */
struct HandleTable;
/* The new handle for value (non-null), or 0 when it is already registered or no memory. */
int32_t new_handle(struct HandleTable **table, void *value);
/* The object of a registered handle, or NULL. */
void *lookup_handle(struct HandleTable *table, int32_t handle);
void remove_handle(struct HandleTable *table, int32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* QUILLO_QUILLO_H */
