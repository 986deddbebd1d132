// The unit table and its chains of files: making, attaching, closing and freeing records, the
// standard units of start-up, the switch of unit 5 when compilation ends, and finding a free
// unit.  Tested by tests/unit/io_units_test.cpp.
//
// Ownership: every record is owned by exactly one place.  Records reachable from a unit's
// `first` belong to that chain and are freed when the unit is cleared.  An INCLUDE record is
// pushed in front of `current` without being linked from `first`; it is freed by io_close
// once reading has passed it, since nothing else refers to it then.
#include "io/io.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "io/io_internal.h"
#include "io/streams.h"

IoUnit iov[IO_UNITS];

namespace {

// Units below this are never handed out by io_findunit: they are the ones programs number
// themselves (and 5..8 are the standard units).
constexpr int kFirstFreeUnit = 20;
// Where the next io_findunit search starts; below kFirstFreeUnit means "from the top".
int findunit_next = 0;

// Resident buffer for io_file: a StringSpec's base must be an arena offset, and the record's
// name lives on the process heap.  Longer names are cut (no openable path is that long).
constexpr uint32_t kNameBufferBytes = 4096;
uint32_t name_buffer = 0;

bool reachable(const IoFile* from, const IoFile* file) {
  for (; from != nullptr; from = from->next)
    if (from == file) return true;
  return false;
}

// Closes the record's stream the way its kind requires.  A standard stream is only flushed
// and stays recorded, so a later REWIND or read can use it again.
bool close_stream(IoFile* file) {
  FILE* fp = file->fp;
  switch (file->kind) {
    case FILE_SOCKET:
      file->fp = nullptr;
      return inet_close(fp) == 1;
    case FILE_PIPE:
      file->fp = nullptr;
      return proc_pclose(fp) == 0;  // the command must have ended with status 0
    case FILE_TTY:
      tty_close(fp);
      break;
    default:
      break;
  }
  if (file->flags & IO_NOCLOSE) return fflush(fp) == 0;
  file->fp = nullptr;
  return fclose(fp) == 0;
}

IoFile* wrap_stream(FILE* stream, const char* name, uint32_t extra_flags) {
  IoFile* file = io_newfile(name);
  if (file == nullptr) return nullptr;
  file->fp = stream;
  file->flags |= extra_flags;
  if (fisatty(stream)) file->kind = FILE_TTY;
  return file;
}

int install_stream(int unit, FILE* stream, const char* name, uint32_t extra_flags) {
  if (!io_unit_ok(unit)) return 0;
  IoFile* file = wrap_stream(stream, name, extra_flags);
  if (file == nullptr) return 0;
  io_setfile(unit, file);
  return 1;
}

[[noreturn]] void startup_failure(const char* message) {
  perror(message);
  exit(1);
}

}  // namespace

void io_layer_init() {
  if (name_buffer == 0) name_buffer = resident_bytes(kNameBufferBytes);
}

IoFile* io_newfile(const char* name) {
  size_t n = strlen(name);
  void* p = malloc(offsetof(IoFile, name) + n + 1);
  if (p == nullptr) return nullptr;
  IoFile* file = static_cast<IoFile*>(p);
  file->next = nullptr;
  file->fp = nullptr;
  file->flags = IO_LINE;
  file->kind = FILE_ORDINARY;
  file->lastop = IO_OP_NONE;
  // The name runs past the declared one-byte array: address it from the allocation.
  memcpy(static_cast<char*>(p) + offsetof(IoFile, name), name, n + 1);
  return file;
}

void io_free_record(IoFile* file) {
  if (file->fp != nullptr && !(file->flags & IO_NOCLOSE)) close_stream(file);
  free(file);
}

bool io_ensure_open(IoFile* file) {
  return file->fp != nullptr || io_fopen2(file, "r") != nullptr;
}

int io_close(int index) {
  if (index < 0 || index >= IO_UNITS) return 1;
  IoUnit& u = iov[index];
  IoFile* file = u.current;
  if (file == nullptr) return 1;
  bool ok = file->fp == nullptr || close_stream(file);
  u.current = file->next;
  if (!reachable(u.first, file)) io_free_record(file);
  return ok ? 1 : 0;
}

bool io_clear_unit(int index) {
  IoUnit& u = iov[index];
  bool ok = true;
  while (u.current != nullptr)
    if (io_close(index) != 1) ok = false;
  for (IoFile* file = u.first; file != nullptr;) {
    IoFile* next = file->next;
    io_free_record(file);
    file = next;
  }
  u.first = nullptr;
  return ok;
}

void io_setfile(int unit, IoFile* file) {
  if (!io_unit_ok(unit)) return;
  io_clear_unit(unit - 1);
  IoUnit& u = iov[unit - 1];
  u.current = u.first = file;
  u.rewind_offset = 0;
}

int io_mkfile(int unit, FILE* stream, const char* name) {
  return install_stream(unit, stream, name, 0);
}

int io_mkfile_noclose(int unit, FILE* stream, const char* name) {
  return install_stream(unit, stream, name, IO_NOCLOSE);
}

void io_addfile(int index, IoFile* file, int append) {
  if (index < 0 || index >= IO_UNITS) return;
  IoUnit& u = iov[index];
  if (append && u.current != nullptr) {
    IoFile* last = u.current;
    while (last->next != nullptr) last = last->next;
    last->next = file;
    return;
  }
  file->next = u.current;
  u.current = u.first = file;
  u.rewind_offset = 0;
}

int io_input_file(const char* name) {
  IoFile* file = io_newfile(name);
  if (file == nullptr) return 0;
  io_addfile(4, file, 1);
  return 1;
}

int io_skip(int unit) {
  if (!io_unit_ok(unit)) return 0;
  IoUnit& u = iov[unit - 1];
  if (u.current != nullptr && u.current->fp != nullptr) io_close(unit - 1);
  return u.current != nullptr && io_ensure_open(u.current) ? 1 : 0;
}

void io_init() {
  IoUnit& input = iov[4];
  if (input.first != nullptr || input.current != nullptr) {
    if (!io_skip(5)) startup_failure(input.current ? input.current->name : "unknown input file");
  } else if (!io_mkfile_noclose(5, stdin, "stdin")) {
    startup_failure("could not attach stdin to INPUT");
  }
  if (!io_mkfile_noclose(6, stdout, "stdout")) startup_failure("could not attach stdout to OUTPUT");
  if (!io_mkfile_noclose(7, stderr, "stderr")) startup_failure("could not attach stderr to TERMINAL");
  // Without a terminal input stream unit 8 simply stays unattached.
  if (FILE* terminal = term_input()) {
    if (!io_mkfile_noclose(8, terminal, "termin")) startup_failure("could not open TERMINAL for input");
  }
}

void io_ecomp() {
  IoUnit& u = iov[4];
  if (!g_run.rflag) {
    io_clear_unit(4);
    io_mkfile_noclose(5, stdin, "stdin");
    return;
  }
  // Keep the file holding END and everything after it; the files already compiled go.  The
  // current file may be an INCLUDE record outside the `first` chain, so "after" means
  // reachable from current.
  for (IoFile* file = u.first; file != nullptr;) {
    IoFile* next = file->next;
    if (!reachable(u.current, file)) io_free_record(file);
    file = next;
  }
  u.first = u.current;
  int64_t at = 0;
  if (u.current != nullptr && u.current->fp != nullptr) at = ftello(u.current->fp);
  u.rewind_offset = at < 0 ? 0 : at;  // an unseekable stream rewinds to its start
  io_forget_includes();
}

int io_flushall() {
  for (IoUnit& u : iov)
    if (u.current != nullptr && u.current->fp != nullptr && u.current->lastop == IO_OP_WRITE)
      fflush(u.current->fp);
  return 1;
}

int io_finish() {
  for (int index = 0; index < IO_UNITS; index++) io_clear_unit(index);
  io_forget_includes();
  return 1;
}

int io_closeall(int index) {
  if (index < 0 || index >= IO_UNITS) return 1;
  if (iov[index].current == nullptr && iov[index].first == nullptr) return 1;
  return io_clear_unit(index) ? 1 : 0;
}

int io_endfile(int unit) { return io_unit_ok(unit) ? io_closeall(unit - 1) : 1; }

void io_rewind(int unit) {
  if (!io_unit_ok(unit)) return;
  IoUnit& u = iov[unit - 1];
  if (u.current != u.first) {
    if (u.current != nullptr) io_close(unit - 1);
    u.current = u.first;
    if (u.current != nullptr) io_ensure_open(u.current);
  }
  IoFile* file = u.current;
  if (file != nullptr && file->fp != nullptr && file->kind != FILE_PIPE) {
    fseeko(file->fp, u.rewind_offset, SEEK_SET);
    file->lastop = IO_OP_NONE;
  }
}

int io_findunit() {
  int start = findunit_next < kFirstFreeUnit ? IO_UNITS : findunit_next;
  for (int pass = 0; pass < 2; pass++) {
    for (int unit = start; unit >= kFirstFreeUnit; unit--) {
      if (iov[unit - 1].current == nullptr && iov[unit - 1].first == nullptr) {
        findunit_next = unit - 1;
        return unit;
      }
    }
    if (start == IO_UNITS) break;  // the whole range has been searched
    start = IO_UNITS;
  }
  return -1;
}

int io_attached(int unit) { return io_unit_ok(unit) && iov[unit - 1].current != nullptr ? 1 : 0; }

FILE* io_getfp(int unit) {
  return io_attached(unit) ? iov[unit - 1].current->fp : nullptr;
}

const char* io_fname(int unit) {
  return io_attached(unit) ? iov[unit - 1].current->name : nullptr;
}

int io_file(int unit, StringSpec* spec) {
  const char* name = io_fname(unit);
  if (name == nullptr || name_buffer == 0) return 0;
  size_t n = strnlen(name, kNameBufferBytes);
  memcpy(arena_bytes(name_buffer), name, n);
  *spec = spec_at(name_buffer, static_cast<uint32_t>(n));
  return 1;
}
