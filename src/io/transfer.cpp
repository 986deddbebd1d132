// Record transfers and positioning: io_read (lines or fixed blocks, moving through a unit's
// chain of files), io_print, io_pad, io_seek and io_sseek.
// Tested by tests/unit/io_units_test.cpp.
//
// io_read never allocates: it fills a buffer the caller has already reserved, so it is safe
// in the middle of a step that holds raw pointers into the region.
#include "io/io.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/arena.h"
#include "io/io_internal.h"
#include "io/streams.h"

static_assert(sizeof(off_t) >= 8, "files are positioned with 64-bit offsets");

namespace {

// What a read step gives when it has no record: the end of this file or a read error.
constexpr int64_t kEnd = -1;
constexpr int64_t kError = -2;

// One line of at most n characters (n >= 1).  Up to n - 1 characters are read, stopping
// after a newline; a line that does not fit gets one more character and the rest of it is
// skipped, so the next read starts on the next line.  Characters are counted, not
// NUL-terminated, so a NUL in a line is ordinary data.
int64_t read_line(FILE* fp, bool line_mode, char* buf, uint32_t n) {
  const uint32_t limit = n - 1;
  uint32_t len = 0;
  int c = 0;
  while (len < limit) {
    c = getc_unlocked(fp);
    if (c == EOF) break;
    buf[len++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (len == 0) {
    // With room for only the one extra character, peek to tell an empty tail from the end.
    if (limit > 0 || (c = getc_unlocked(fp)) == EOF) return feof(fp) ? kEnd : kError;
    ungetc(c, fp);
  }
  if (len > 0 && buf[len - 1] == '\n') {
    if (line_mode) {
      len--;
      if (len > 0 && buf[len - 1] == '\r') len--;
    } else if (len >= 2 && buf[len - 2] == '\r') {
      buf[len - 2] = '\n';
      len--;
    }
    return len;
  }
  // The line did not fit, or the file ended without a newline.
  c = getc_unlocked(fp);
  if (c == '\r') c = getc_unlocked(fp);
  if (c == EOF) return len;
  if (c == '\n') {
    if (!line_mode) buf[len++] = '\n';
    return len;
  }
  buf[len++] = static_cast<char>(c);
  while (c != '\n' && c != EOF) c = getc_unlocked(fp);
  return len;
}

// A block of up to n bytes; unbuffered files are read straight from the descriptor.
int64_t read_block(FILE* fp, bool unbuffered, char* buf, uint32_t n) {
  if (unbuffered) {
    ssize_t got;
    do got = read(fileno(fp), buf, n);
    while (got < 0 && errno == EINTR);
    return got > 0 ? got : got == 0 ? kEnd : kError;
  }
  size_t got = fread(buf, 1, n, fp);
  if (got > 0) return static_cast<int64_t>(got);
  return feof(fp) ? kEnd : kError;
}

bool write_all(IoFile* file, const char* p, size_t n) {
  if (!(file->flags & IO_UNBUFFERED)) return fwrite(p, 1, n, file->fp) == n;
  int fd = fileno(file->fp);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Listing text during compilation: NULs print as blanks.  The text is copied, not changed in
// place, since it may be the characters of a (unique) string.
bool write_blanking_nuls(IoFile* file, const char* p, size_t n) {
  char chunk[256];
  while (n > 0) {
    size_t k = n < sizeof chunk ? n : sizeof chunk;
    for (size_t i = 0; i < k; i++) chunk[i] = p[i] == '\0' ? ' ' : p[i];
    if (!write_all(file, chunk, k)) return false;
    p += k;
    n -= k;
  }
  return true;
}

// Switching between reading and writing an update-mode stream needs a repositioning call.
void turn_around(IoFile* file, int32_t op) {
  if ((file->flags & IO_UPDATE) && file->lastop != IO_OP_NONE && file->lastop != op)
    fseeko(file->fp, 0, SEEK_CUR);
  file->lastop = op;
}

bool seek_to(int unit, int64_t target, int whence, int64_t* position) {
  if (!io_unit_ok(unit) || whence < 0 || whence > 2) return false;
  IoFile* file = iov[unit - 1].current;
  if (file == nullptr || file->fp == nullptr) return false;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (fseeko(file->fp, target, kWhence[whence]) != 0) return false;
  off_t at = ftello(file->fp);
  if (at < 0) return false;
  file->lastop = IO_OP_NONE;
  *position = at;
  return true;
}

}  // namespace

int io_read(int unit, StringSpec* buffer) {
  // The compiler takes "no file" on its source unit as an error: the end of each source file
  // has already been reported as an end of file.
  const bool source = unit == 5 && io_compiling();
  if (!io_unit_ok(unit) || iov[unit - 1].current == nullptr) return source ? IO_ERROR : IO_EOF;
  const uint32_t n = buffer->len;
  if (n == 0) return IO_ERROR;  // no room for even one character
  IoUnit& u = iov[unit - 1];
  char* buf = spec_chars(*buffer);
  int64_t got;
  for (;;) {
    IoFile* file = u.current;
    if (!io_ensure_open(file)) return IO_ERROR;
    turn_around(file, IO_OP_READ);
    if (file->kind == FILE_TTY)
      tty_mode(file->fp, (file->flags & IO_BINARY) != 0, (file->flags & IO_NOECHO) != 0,
               static_cast<int>(n));
    got = (file->flags & IO_BINARY)
              ? read_block(file->fp, (file->flags & IO_UNBUFFERED) != 0, buf, n)
              : read_line(file->fp, (file->flags & IO_LINE) != 0, buf, n);
    if (got >= 0) break;
    if (got == kError) return IO_ERROR;
    // End of this file: go on with the next one of the chain.
    io_close(unit - 1);
    if (u.current == nullptr || !io_ensure_open(u.current)) return IO_EOF;
    // The compiler switches &FILE and the INCLUDE stack at each file's end.
    if (source) return IO_EOF;
  }
  uint32_t len = static_cast<uint32_t>(got);
  if (source) buf[len++] = ' ';  // the buffer has room for n + 1 characters
  buffer->len = len;
  return IO_RECORD;
}

void io_print(int* ok, int unit, const StringSpec* text) {
  *ok = 0;
  if (!io_unit_ok(unit)) return;
  IoFile* file = iov[unit - 1].current;
  if (file == nullptr || file->fp == nullptr) return;
  turn_around(file, IO_OP_WRITE);
  bool good = true;
  if (text != nullptr && text->d.a != 0 && text->len != 0) {
    const char* p = spec_chars(*text);
    size_t n = text->len;
    if (io_compiling()) {
      // Listing lines lose their trailing blanks (and padding NULs).
      while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) n--;
      good = write_blanking_nuls(file, p, n);
    } else {
      good = write_all(file, p, n);
    }
  }
  if (file->flags & IO_LINE) good = write_all(file, "\n", 1) && good;
  *ok = good ? 1 : 0;
}

void io_pad(StringSpec* spec, uint32_t n) {
  if (n > spec->len) memset(spec_chars(*spec) + spec->len, ' ', n - spec->len);
  spec->len = n;
}

int io_seek(int unit, int64_t* offset, int* whence) {
  int64_t position;
  if (!seek_to(unit, *offset, *whence, &position)) return 0;
  *offset = static_cast<int32_t>(position);  // SET's result is an INTEGER
  return 1;
}

int io_sseek(int unit, int64_t* offset, int* whence, int64_t scale, int64_t* result) {
  int64_t target;
  if (scale == 0 || __builtin_mul_overflow(*offset, scale, &target)) return 0;
  int64_t position;
  if (!seek_to(unit, target, *whence, &position)) return 0;
  *offset = static_cast<int32_t>(position);
  *result = position / scale;
  return 1;
}
