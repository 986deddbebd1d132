// The string support routines: lexcmp's signed order, translation, trimming, padding and case
// folding.  The texts live in the resident conversion buffers, which never move.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/arena.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "machine.h"
#include "strings/strings.h"

namespace {

StringSpec put(uint32_t buffer, std::string_view s) {
  memcpy(arena_bytes(buffer), s.data(), s.size());
  return spec_at(buffer, static_cast<uint32_t>(s.size()));
}
std::string text(const StringSpec& s) { return std::string(spec_chars(s), s.len); }
int sign(int x) { return (x > 0) - (x < 0); }

TEST(Lexcmp, SignedByteOrderAndPrefixes) {
  ensure_machine();
  struct Case {
    std::string_view x, y;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", +1}, {"", "", 0},     {"abc", "abc", 0},
      {"ab", "abc", -1},  // a proper prefix sorts first
      {"b", "abc", +1},   // the first difference decides, not the length
      {"\x80", "a", -1},  // bytes 128..255 are negative: an unsigned comparison fails here
      {"a", "\xff", +1},  {"\xff", "\x80", +1}, {std::string_view("\0", 1), "", +1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(sign(lexcmp(put(g_res.real_buffer, c.x), put(g_res.date_buffer, c.y))), c.sign);
  }
  // The magnitudes are part of the contract: byte difference, or length difference.
  EXPECT_EQ(lexcmp(put(g_res.real_buffer, "ac"), put(g_res.date_buffer, "aa")), 2);
  EXPECT_EQ(lexcmp(put(g_res.real_buffer, "ab"), put(g_res.date_buffer, "abcd")), -2);
}

TEST(StringSupport, RplaceLastPairingWinsAndHighBytesIndexUnsigned) {
  ensure_machine();
  const StringSpec s = put(g_res.real_buffer, "abca\xe9");
  const StringSpec a = put(g_res.date_buffer, "aa\xe9");
  const StringSpec b = put(g_res.date_buffer + 16, "xyE");
  rplace(s, a, b);
  EXPECT_EQ(text(s), "ybcyE");
}

TEST(StringSupport, TrimspRemovesOnlyTrailingWhiteSpace) {
  ensure_machine();
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"ab \t\n\v\f\r", "ab"}, {"  a b  ", "  a b"}, {"    ", ""}, {"", ""},
      {std::string_view("a\0", 2), std::string_view("a\0", 2)},  // NUL is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    StringSpec out;
    trimsp(&out, put(g_res.real_buffer, c.in));
    EXPECT_EQ(text(out), c.out);
  }
}

TEST(StringSupport, PadUsesFirstCharacterOrBlank) {
  ensure_machine();
  const StringSpec in = put(g_res.date_buffer, "ABC");
  const StringSpec xy = put(g_res.date_buffer + 8, "XY");
  const StringSpec none = spec_at(g_res.date_buffer + 16, 0);
  const StringSpec out = spec_at(g_res.real_buffer, 6);
  pad(PAD_LEFT, out, in, none);
  EXPECT_EQ(text(out), "   ABC");
  pad(PAD_RIGHT, out, in, xy);
  EXPECT_EQ(text(out), "ABCXXX");
  pad(PAD_LEFT, spec_at(g_res.real_buffer, 3), in, xy);  // no room to pad: a plain copy
  EXPECT_EQ(text(spec_at(g_res.real_buffer, 3)), "ABC");
}

TEST(StringSupport, ApdspAppendsAtTheFillPosition) {
  ensure_machine();
  StringSpec dst = spec_at(g_res.real_buffer, 0);
  apdsp(&dst, put(g_res.date_buffer, "ab"));
  apdsp(&dst, spec_at(g_res.date_buffer, 0));
  apdsp(&dst, put(g_res.date_buffer, "cde"));
  EXPECT_EQ(text(dst), "abcde");
}

TEST(StringSupport, Spec2strTruncatesAndTerminates) {
  ensure_machine();
  char buf[4];
  spec2str(put(g_res.real_buffer, "abcdef"), buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  spec2str(put(g_res.real_buffer, "ab"), buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  spec2str(put(g_res.real_buffer, "ab"), buf, 1);
  EXPECT_STREQ(buf, "");
}

TEST(StringSupport, RaiseFoldsOnlyAsciiLowerCase) {
  ensure_machine();
  // The neighbours of a and z ('`' and '{') and accented bytes must stay as they are.
  const std::string_view mixed = "`az{AZ\xe1\xff" "9";
  const StringSpec s = put(g_res.real_buffer, mixed);
  raise1(s);
  EXPECT_EQ(text(s), "`AZ{AZ\xe1\xff" "9");

  const StringSpec out = spec_at(g_res.date_buffer, static_cast<uint32_t>(mixed.size()));
  EXPECT_TRUE(raise2(put(g_res.real_buffer, mixed), out));
  EXPECT_EQ(text(out), "`AZ{AZ\xe1\xff" "9");
  EXPECT_FALSE(raise2(put(g_res.real_buffer, "AB_1\xe1"), spec_at(g_res.date_buffer, 5)));
  EXPECT_EQ(text(spec_at(g_res.date_buffer, 5)), "AB_1\xe1");
}

}  // namespace
