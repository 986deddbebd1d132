// The I/O unit layer: the unit table, file chains, file-name conventions, record reading and
// writing, formatted diagnostics, positioning and end of file.  It knows StringSpecs and
// NUL-terminated strings, not variables.
//
// Units are numbered 1..256 (entry n - 1 of `iov`); functions taking an "index" take n - 1.
// None of these functions allocates in the arena, so none of them can collect.
// Tested by tests/unit/io_units_test.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/descriptor.h"

enum : uint32_t {
  IO_LINE = 0x01, IO_BINARY = 0x02, IO_UPDATE = 0x04, IO_UNBUFFERED = 0x08, IO_APPEND = 0x10,
  IO_NOECHO = 0x20, IO_NOCLOSE = 0x40,
};
enum : int32_t { FILE_ORDINARY = 0, FILE_PIPE = 1, FILE_TTY = 2, FILE_SOCKET = 3 };
enum : int { IO_UNITS = 256 };
enum : int { IO_RECORD = 0, IO_EOF = 1, IO_ERROR = 2 };  // io_read results
enum : int32_t { IO_OP_NONE = 0, IO_OP_WRITE = 1, IO_OP_READ = 2 };  // IoFile::lastop

// One file of a unit.  Heap-allocated together with its name; owned by the unit's chain (or
// by the INCLUDE name list).  fp is null until opened and again after closing, except that an
// IO_NOCLOSE record keeps its stream (standard streams are only ever flushed).
struct IoFile {
  IoFile* next;
  FILE* fp;
  uint32_t flags;
  int32_t kind;
  int32_t lastop;   // 0 none, 1 write, 2 read (update mode only)
  char name[1];     // NUL-terminated copy, allocated with the record
};

// A unit: a chain of files read (or written) one after another.  `current` points into the
// chain from `first`, except while an INCLUDE file is pushed in front of it.
struct IoUnit {
  IoFile* current;
  IoFile* first;
  int64_t rewind_offset;  // where REWIND positions the first file
};

extern IoUnit iov[IO_UNITS];

// Start-up, compilation and exit.  (Modules reach some of these functions through C-linkage
// forwarders in ext/io_exports.cpp.)
// Takes the layer's resident buffers.  Called once by init_data, before io_init.
void io_layer_init();
// Queues a source file named on the command line at the end of unit 5's chain: 1, or 0.
int io_input_file(const char* name);
// Attaches the standard units 5..8; a failure is reported with perror and exits with status 1.
void io_init();
// Switches unit 5 from the source program to run-time input (after END, or standard input).
void io_ecomp();
int io_flushall();
// Closes and frees every unit.
int io_finish();

// Opening.
// Opens file->name by the name conventions; mode "r" or "w".  Sets fp (null on failure).
FILE* io_fopen2(IoFile* file, const char* mode);
// Applies an options string to the record's flags: 1, or 0 (nothing changed) on a "-".
int io_options(IoFile* file, const char* options, int32_t* length_out);
// Back ends of INPUT() and OUTPUT(): 1 on success, 0 on failure.
int io_openi(int unit, const StringSpec* name, const StringSpec* options, Descriptor* length_out);
int io_openo(int unit, const StringSpec* name, const StringSpec* options);
// Pushes an INCLUDE file onto the unit: 0 cannot open, 1 already included, 2 opened.
int io_include(int unit, const StringSpec* name);
// Closes the current file if open and opens the next: 1 when an open current file results.
int io_skip(int unit);
void io_setfile(int unit, IoFile* file);
int io_mkfile(int unit, FILE* stream, const char* name);
int io_mkfile_noclose(int unit, FILE* stream, const char* name);
void io_addfile(int index, IoFile* file, int append);
IoFile* io_newfile(const char* name);  // a record with IO_LINE, not open; null if no memory

// Transfers.  io_read: buffer->len on entry is the record length n; the buffer holds at least
// n bytes, and n + 1 for unit 5 during compilation (a blank is appended to source records).
// On a record, len is set to the record's length.
int io_read(int unit, StringSpec* buffer);
// Writes text as one record to the unit held in the IoBlock's unit descriptor.
void io_print(int* ok, int unit, const StringSpec* text);
// Formatted output: %d %D (int32_t*), %F %G %g (float*), %s (const char*), %S (StringSpec*),
// %v (Descriptor* holding a string).  At most 1023 characters; nothing is added.
void io_printf(int unit, const char* format, ...);

// Positioning and end of file.  io_seek replaces *offset with the new position truncated to
// 32 bits; io_sseek seeks to offset * scale (scale != 0) and stores position / scale.
int io_seek(int unit, int64_t* offset, int* whence);
int io_sseek(int unit, int64_t* offset, int* whence, int64_t scale, int64_t* result);
int io_endfile(int unit);
void io_rewind(int unit);
// Closes the current file and advances to the next: 1, or 0 when the close failed.
int io_close(int index);
int io_closeall(int index);

// Queries.
int io_attached(int unit);
FILE* io_getfp(int unit);
const char* io_fname(int unit);
// Sets spec to the current file's name (copied into a resident buffer, valid until the next
// call): 1, or 0 when the unit has no current file.
int io_file(int unit, StringSpec* spec);
// A free unit (256, 255, ... down to 20), or -1.
int io_findunit();
void io_pad(StringSpec* spec, uint32_t n);
