// Conversions between strings and numbers, and the integer and real powers.
// Tested by tests/unit/numconv_test.cpp.
#include "interp/numconv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/arena.h"
#include "core/resident.h"

volatile int g_math_error = 0;

// Narrowing a double to float is then the IEEE rounding, overflow included (an infinity).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

// The longest text a number is parsed from; the copy lives on the stack.
constexpr uint32_t kMaxNumberText = 63;
using NumberBuffer = char[kMaxNumberText + 1];

// Copies the text to parse into `buf`, NUL-terminated, skipping leading blanks and tabs
// under PLUSOPS.  A longer text is refused outright rather than cut: parsing a prefix
// could read "0...012" as 1 or lose an exponent.
bool number_text(const StringSpec& spec, NumberBuffer& buf, uint32_t* len) {
  const char* s = spec_chars(spec);
  uint32_t n = spec.len;
  if (R().plusops_flag.a != 0) {
    while (n > 0 && (*s == ' ' || *s == '\t')) {
      s++;
      n--;
    }
  }
  if (n > kMaxNumberText) return false;
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  *len = n;
  return true;
}

// Points *spec at `len` characters of a static conversion buffer.  Its base word carries no
// flag: the collector neither traces nor relocates it.
void describe_buffer(StringSpec* spec, uint32_t buffer, uint32_t len) {
  spec->len = len;
  spec->w1 = 0;
  spec->d = Descriptor{buffer, 0};
}

}  // namespace

int spcint(Descriptor* result, const StringSpec& spec) {
  NumberBuffer buf;
  uint32_t n;
  if (!number_text(spec, buf, &n)) return 0;
  if (n == 0) {
    *result = int_descr(0);
    return 1;
  }
  char* end;
  errno = 0;
  const long v = std::strtol(buf, &end, 10);
  if (end != buf + n || errno == ERANGE) return 0;  // also rejects an embedded NUL
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return 0;
  *result = int_descr(static_cast<int32_t>(v));
  return 1;
}

int spreal(Descriptor* result, const StringSpec& spec) {
  NumberBuffer buf;
  uint32_t n;
  if (!number_text(spec, buf, &n)) return 0;
  if (n == 0) {
    *result = real_descr(0.0f);
    return 1;
  }
  char* end;
  const double v = std::strtod(buf, &end);  // out of range: an infinity or 0, accepted
  if (end != buf + n) return 0;
  *result = real_descr(static_cast<float>(v));
  return 1;
}

uint32_t intspc(StringSpec* spec, int32_t n) {
  char* buf = reinterpret_cast<char*>(arena_bytes(g_res.int_buffer));
  // Unsigned magnitude, so -2147483648 needs no special case.
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  uint32_t len = 0;
  if (n < 0) buf[len++] = '-';
  while (k > 0) buf[len++] = digits[--k];
  buf[len] = '\0';
  describe_buffer(spec, g_res.int_buffer, len);
  return len;
}

uint32_t realst(StringSpec* spec, float x) {
  constexpr size_t kBufferBytes = 64;
  char* buf = reinterpret_cast<char*>(arena_bytes(g_res.real_buffer));
  int n = std::snprintf(buf, kBufferBytes, "%lg", static_cast<double>(x));
  auto len = static_cast<uint32_t>(n);
  // A whole number is marked as a real by its point; a sign, an exponent or "inf" already
  // keeps it from reading as an integer.
  if (len > 0 && std::strspn(buf, "0123456789") == len) {
    buf[len++] = '.';
    buf[len] = '\0';
  }
  describe_buffer(spec, g_res.real_buffer, len);
  return len;
}

int expint(Descriptor* result, int32_t base, int32_t exponent) {
  if (exponent < 0) {
    if (base == 0) return 0;
    *result = int_descr(0);
    return 1;
  }
  auto fits = [](int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  };
  // Square-and-multiply.  Both factors always fit 32 bits, so no product overflows 64.  The
  // power is squared only when a higher bit needs it, so 65536 ** 1 does not fail.
  int64_t c = 1;
  int64_t p = base;
  auto e = static_cast<uint32_t>(exponent);
  for (;;) {
    if ((e & 1) != 0) {
      c *= p;
      if (!fits(c)) return 0;
    }
    e >>= 1;
    if (e == 0) break;
    p *= p;
    if (!fits(p)) return 0;
  }
  *result = int_descr(static_cast<int32_t>(c));
  return 1;
}

int exreal(Descriptor* result, float base, float exponent) {
  g_math_error = 0;
  const long double r =
      std::pow(static_cast<long double>(base), static_cast<long double>(exponent));
  if (g_math_error != 0) return 0;
  *result = real_descr(static_cast<float>(r));
  return 1;
}

int32_t real_to_int(float x) {
  // Written so that NaN fails the test too; inside the range the conversion is defined.
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}
