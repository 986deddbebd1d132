// Opening files: the name conventions that turn a record's name into a stream, the options
// string of INPUT and OUTPUT, and their back ends io_openi/io_openo.
// Tested by tests/unit/io_units_test.cpp.
#include "io/io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "io/io_internal.h"
#include "io/streams.h"

namespace {

bool starts_with(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// The fopen mode of ordinary files and pipes: the requested letter ('a' in place of 'w' when
// appending), then '+' for update, then 'b' for binary.  The pipe opener accepts only plain
// modes or ones holding '+', so a binary pipe opens only in update mode.
void open_mode(const IoFile* file, const char* mode, char out[4]) {
  int i = 0;
  out[i++] = mode[0] == 'w' && (file->flags & IO_APPEND) ? 'a' : mode[0];
  if (file->flags & IO_UPDATE) out[i++] = '+';
  if (file->flags & IO_BINARY) out[i++] = 'b';
  out[i] = '\0';
}

struct OptionWord {
  const char* word;
  int bit;
};
constexpr OptionWord kInetOptions[] = {
    {"priv", INET_PRIV},         {"broadcast", INET_BROADCAST}, {"reuseaddr", INET_REUSEADDR},
    {"dontroute", INET_DONTROUTE}, {"oobinline", INET_OOBINLINE}, {"keepalive", INET_KEEPALIVE},
    {"nodelay", INET_NODELAY},
};

int inet_option_bit(const char* word) {
  for (const OptionWord& o : kInetOptions)
    if (strcmp(word, o.word) == 0) return o.bit;
  return 0;  // unknown words are ignored
}

// "/tcp/host/service[/option]..." or "/udp/...": the second character picks the protocol.
FILE* open_inet(const char* name) {
  char fields[IO_NAME_MAX + 1];
  size_t n = strnlen(name + 5, IO_NAME_MAX);
  memcpy(fields, name + 5, n);
  fields[n] = '\0';
  char* service = strchr(fields, '/');
  if (service == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  *service++ = '\0';
  int flags = 0;
  char* option = strchr(service, '/');
  while (option != nullptr) {
    *option++ = '\0';
    char* next = strchr(option, '/');
    if (next != nullptr) *next = '\0';
    flags |= inet_option_bit(option);
    option = next;
  }
  return name[1] == 'u' ? udp_open(fields, service, -1, flags)
                        : tcp_open(fields, service, -1, flags);
}

// "/dev/fd/N": a stream on an inherited descriptor, in the plain mode.
FILE* open_descriptor(IoFile* file, const char* digits, const char* mode) {
  char* end = nullptr;
  errno = 0;
  long fd = strtol(digits, &end, 10);
  if (end == digits || errno != 0 || fd < 0 || fd > INT_MAX) {
    errno = EBADF;
    return nullptr;
  }
  FILE* fp = fdopen(static_cast<int>(fd), mode);
  if (fp != nullptr && fd <= 2) file->flags |= IO_NOCLOSE;
  return fp;
}

// The standard streams by name, whatever the mode.
FILE* standard_stream(const char* name) {
  if (strcmp(name, "/dev/stdin") == 0) return stdin;
  if (strcmp(name, "/dev/stdout") == 0) return stdout;
  if (strcmp(name, "/dev/stderr") == 0) return stderr;
  return nullptr;
}

FILE* open_by_name(IoFile* file, const char* mode) {
  const char* name = file->name;
  const bool reading = mode[0] == 'r';
  if (strcmp(name, "-") == 0) {
    file->flags |= IO_NOCLOSE;
    return reading ? stdin : stdout;
  }
  if (FILE* fp = standard_stream(name)) {
    file->flags |= IO_NOCLOSE;
    return fp;
  }
  if (starts_with(name, "/dev/fd/")) return open_descriptor(file, name + 8, mode);
  if (starts_with(name, "/tcp/") || starts_with(name, "/udp/")) {
    FILE* fp = open_inet(name);
    if (fp != nullptr) file->kind = FILE_SOCKET;
    return fp;
  }
  if (strcmp(name, "/dev/tmpfile") == 0) return tmpfile();
  char how[4];
  open_mode(file, mode, how);
  if (name[0] == '|') {
    FILE* fp = proc_popen(name + 1, how);
    if (fp != nullptr) file->kind = FILE_PIPE;
    return fp;
  }
  return fopen(name, how);
}

int open_unit(int unit, const StringSpec* name, const StringSpec* options, const char* mode,
              int32_t* length) {
  if (!io_unit_ok(unit)) return 0;
  char file_name[IO_NAME_MAX + 1];
  char option_text[IO_NAME_MAX + 1];
  if (!io_text_to_cstr(*name, file_name) || !io_text_to_cstr(*options, option_text)) return 0;
  IoUnit& u = iov[unit - 1];
  if (file_name[0] == '\0')
    return u.current != nullptr && io_options(u.current, option_text, length) ? 1 : 0;
  IoFile* file = io_newfile(file_name);
  if (file == nullptr) return 0;
  if (!io_options(file, option_text, length) || io_fopen2(file, mode) == nullptr) {
    io_free_record(file);
    return 0;
  }
  // Only now is the old chain dropped: a failed open leaves the unit as it was.
  io_clear_unit(unit - 1);
  u.current = u.first = file;
  return 1;
}

}  // namespace

bool io_text_to_cstr(const StringSpec& text, char* out) {
  uint32_t n = text.d.a == 0 ? 0 : text.len;
  // A name cut at a NUL or at the length limit would open another file (or run another
  // command) than the one asked for: such a name is refused instead.
  if (n > IO_NAME_MAX || (n > 0 && memchr(spec_chars(text), '\0', n) != nullptr)) {
    out[0] = '\0';
    return false;
  }
  if (n > 0) memcpy(out, spec_chars(text), n);
  out[n] = '\0';
  return true;
}

FILE* io_fopen2(IoFile* file, const char* mode) {
  file->kind = FILE_ORDINARY;
  FILE* fp = open_by_name(file, mode);
  file->fp = fp;
  if (fp != nullptr && file->kind == FILE_ORDINARY && fisatty(fp)) file->kind = FILE_TTY;
  return fp;
}

int io_options(IoFile* file, const char* options, int32_t* length_out) {
  // Work on copies: a "-" anywhere fails the call with nothing changed.
  uint32_t flags = file->flags;
  int32_t length = 0;
  for (const char* p = options; *p != '\0'; p++) {
    if (*p >= '0' && *p <= '9') {
      int64_t n = 0;
      for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX) n = INT32_MAX;  // saturate rather than wrap to a bogus length
      }
      length = static_cast<int32_t>(n);
      p--;
      continue;
    }
    switch (*p) {
      case 'a': case 'A': flags |= IO_APPEND; break;
      case 'b': case 'B': flags = (flags | IO_BINARY) & ~uint32_t{IO_LINE}; break;
      case 'c': case 'C':
        length = 1;
        flags = (flags | IO_BINARY) & ~uint32_t{IO_LINE};
        break;
      case 'q': case 'Q': flags |= IO_NOECHO; break;
      case 't': case 'T': flags = (flags | IO_UNBUFFERED) & ~uint32_t{IO_LINE}; break;
      case 'u': case 'U': flags |= IO_UPDATE; break;
      case 'w': case 'W': flags |= IO_UNBUFFERED; break;
      case '-': return 0;
      default: break;  // separators and unknown letters
    }
  }
  file->flags = flags;
  if (length_out != nullptr) *length_out = length;
  return 1;
}

int io_openi(int unit, const StringSpec* name, const StringSpec* options, Descriptor* length_out) {
  int32_t length = 0;
  if (!open_unit(unit, name, options, "r", &length)) return 0;
  if (length_out != nullptr) *length_out = int_descr(length);
  return 1;
}

int io_openo(int unit, const StringSpec* name, const StringSpec* options) {
  return open_unit(unit, name, options, "w", nullptr);
}
