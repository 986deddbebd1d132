// The string support routines: comparison, translation, trimming, padding, appending, case
// folding and the copy into a NUL-terminated buffer.  None of them allocates.
// Tested by tests/unit/lexcmp_test.cpp.
#include "strings/strings.h"

#include <cstring>

#include "core/arena.h"

namespace {
bool is_trailing_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
}  // namespace

// Bytes compare as signed, so 0xE9 counts as -23 and sorts before 'A' (65). When one text is a
// prefix of the other the shorter is less: "ab" against "abc" gives 2 - 3 = -1.
int lexcmp(const StringSpec& x, const StringSpec& y) {
  const auto* p = reinterpret_cast<const signed char*>(spec_chars(x));
  const auto* q = reinterpret_cast<const signed char*>(spec_chars(y));
  const uint32_t n = x.len < y.len ? x.len : y.len;
  for (uint32_t i = 0; i < n; i++)
    if (p[i] != q[i]) return p[i] - q[i];
  return static_cast<int>(x.len) - static_cast<int>(y.len);
}

// Rewrites s in place, so RPLACE passes a fresh copy. b must be at least as long as a. A character
// repeated in a takes its last partner: "aa" to "xy" turns a into y.
void rplace(const StringSpec& s, const StringSpec& a, const StringSpec& b) {
  uint8_t table[256];
  for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(i);
  const auto* from = reinterpret_cast<const uint8_t*>(spec_chars(a));
  const auto* to = reinterpret_cast<const uint8_t*>(spec_chars(b));
  for (uint32_t i = 0; i < a.len; i++) table[from[i]] = to[i];
  auto* p = reinterpret_cast<uint8_t*>(spec_chars(s));
  // One lookup per byte, so a replacement is never translated again and "ab" to "ba" swaps the
  // two.
  for (uint32_t i = 0; i < s.len; i++) p[i] = table[p[i]];
}

void trimsp(StringSpec* out, const StringSpec& in) {
  const char* p = spec_chars(in);
  uint32_t n = in.len;
  while (n > 0 && is_trailing_space(p[n - 1])) n--;
  *out = in;
  // Only the length shrinks; out still refers to the text of in. All-blank input ends with length
  // 0.
  out->len = n;
}

void pad(PadMode mode, const StringSpec& out, const StringSpec& in, const StringSpec& padchar) {
  const char fill = padchar.len > 0 ? spec_chars(padchar)[0] : ' ';
  // The difference is unsigned, so out must not be shorter than in; RPAD0 returns early in that
  // case. Padding "7" on the left to width 3 with '0' has extra = 2 and gives "007".
  const uint32_t extra = out.len - in.len;
  char* dst = spec_chars(out);
  if (mode == PAD_LEFT) {
    memset(dst, fill, extra);
    memcpy(dst + extra, spec_chars(in), in.len);
  } else {
    memcpy(dst, spec_chars(in), in.len);
    memset(dst + in.len, fill, extra);
  }
}

// The caller must have reserved src.len bytes past the current end. DUPL appends a text to itself,
// which memcpy allows because the source stops where the destination begins.
void apdsp(StringSpec* dst, const StringSpec& src) {
  memcpy(spec_chars(*dst) + dst->len, spec_chars(src), src.len);
  dst->len += src.len;
}

void spec2str(const StringSpec& spec, char* buffer, size_t size) {
  // size must be at least 1 to hold the terminator. Longer text is cut: "HELLO" into 4 bytes
  // becomes "HEL".
  const size_t n = spec.len < size - 1 ? spec.len : size - 1;
  memcpy(buffer, spec_chars(spec), n);
  buffer[n] = '\0';
}

void raise1(const StringSpec& spec) {
  char* p = spec_chars(spec);
  for (uint32_t i = 0; i < spec.len; i++)
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<char>(p[i] - 32);
}

// Needs room for in.len bytes at out, whose length is not consulted. The result tells whether any
// letter was folded.
bool raise2(const StringSpec& in, const StringSpec& out) {
  const char* src = spec_chars(in);
  char* dst = spec_chars(out);
  bool changed = false;
  for (uint32_t i = 0; i < in.len; i++) {
    const char ch = src[i];
    const bool lower = ch >= 'a' && ch <= 'z';
    dst[i] = lower ? static_cast<char>(ch - 32) : ch;
    changed |= lower;
  }
  return changed;
}
