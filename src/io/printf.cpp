// io_printf: the formatted output of diagnostics, traces, dumps and statistics.  Its
// directives take pointers to the machine's values, and the output of one call is cut at
// 1023 characters.  Tested by tests/unit/io_units_test.cpp.
#include "io/io.h"

#include <cstdarg>
#include <cstring>
#include <string_view>

#include "core/arena.h"
#include "core/symtab.h"
#include "io/io_internal.h"

namespace {

constexpr size_t kOutputMax = 1023;

// The text of one call; whatever would pass kOutputMax is dropped.
class Output {
 public:
  void put(const char* p, size_t n) {
    if (n > kOutputMax - len_) n = kOutputMax - len_;
    memcpy(buf_ + len_, p, n);
    len_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  bool full() const { return len_ == kOutputMax; }
  const char* data() const { return buf_; }
  size_t size() const { return len_; }

 private:
  char buf_[kOutputMax + 1];
  size_t len_ = 0;
};

// snprintf's count is what it wanted to write; only what the buffer holds is text.
std::string_view formatted(char (&buf)[64], int count) {
  if (count < 0) return {};
  return {buf, static_cast<size_t>(count) < sizeof buf ? static_cast<size_t>(count) : sizeof buf - 1};
}

}  // namespace

void io_printf(int unit, const char* format, ...) {
  if (!io_unit_ok(unit)) return;
  IoFile* file = iov[unit - 1].current;
  if (file == nullptr || file->fp == nullptr) return;

  Output out;
  char num[64];
  va_list ap;
  va_start(ap, format);
  for (const char* p = format; *p != '\0' && !out.full(); p++) {
    if (*p != '%') {
      out.put(p, 1);
      continue;
    }
    const char directive = *++p;
    if (directive == '\0') break;  // a lone % at the end ends the output
    switch (directive) {
      case 'd':
        out.put(formatted(num, snprintf(num, sizeof num, "%d", *va_arg(ap, int32_t*))));
        break;
      case 'D':
        out.put(formatted(num, snprintf(num, sizeof num, "%15d", *va_arg(ap, int32_t*))));
        break;
      case 'F':
        out.put(formatted(num, snprintf(num, sizeof num, "%15.3f", double{*va_arg(ap, float*)})));
        break;
      case 'G':
        out.put(formatted(num, snprintf(num, sizeof num, "%15.3g", double{*va_arg(ap, float*)})));
        break;
      case 'g':
        out.put(formatted(num, snprintf(num, sizeof num, "%g", double{*va_arg(ap, float*)})));
        break;
      case 's':
        if (const char* s = va_arg(ap, const char*)) out.put(s, strlen(s));
        break;
      case 'S': {
        const StringSpec* s = va_arg(ap, const StringSpec*);
        if (s != nullptr && s->d.a != 0 && s->len != 0) out.put(spec_chars(*s), s->len);
        break;
      }
      case 'v': {
        const Descriptor* d = va_arg(ap, const Descriptor*);
        if (d != nullptr && d->a != 0) out.put(string_view_of(*d));  // null string: nothing
        break;
      }
      default:
        out.put(p, 1);  // "%%" gives one percent sign
        break;
    }
  }
  va_end(ap);

  fwrite(out.data(), 1, out.size(), file->fp);
  // Unbuffered files are otherwise written with write(): keep the two in order.
  if (file->flags & IO_UNBUFFERED) fflush(file->fp);
}
