// Number conversions: text to INTEGER and REAL (with and without PLUSOPS), the printed
// forms, the integer power's overflow rule and the REAL truncation rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/arena.h"
#include "core/resident.h"
#include "interp/numconv.h"
#include "machine.h"

namespace {

using namespace std::string_view_literals;

constexpr uint32_t kBufferBytes = 256;
uint32_t g_buffer = 0;

// The machine comes up once per test binary; the texts live in a resident buffer of their own.
void ensure_resident() {
  ensure_machine();
  if (g_buffer == 0) g_buffer = resident_bytes(kBufferBytes);
}

// A specifier for `s`, one byte into the buffer and followed by a digit, so a parser that
// reads past the specified length is caught.
StringSpec place(std::string_view s) {
  EXPECT_LE(s.size() + 2, kBufferBytes);
  std::memcpy(arena_bytes(g_buffer + 1), s.data(), s.size());
  *arena_bytes(g_buffer + 1 + static_cast<uint32_t>(s.size())) = '7';
  StringSpec spec{};
  spec.len = static_cast<uint32_t>(s.size());
  spec.set_off(1);
  spec.d = Descriptor{g_buffer, 0};
  return spec;
}

std::string text_of(const StringSpec& s) { return std::string(spec_chars(s), s.len); }

class NumConv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_resident(); }
  void SetUp() override { saved_plusops_ = R().plusops_flag; }
  void TearDown() override { R().plusops_flag = saved_plusops_; }
  static void plusops(bool on) { R().plusops_flag = int_descr(on ? 1 : 0); }

 private:
  Descriptor saved_plusops_{};
};

const std::string k63 = std::string(61, '0') + "12";  // the longest text parsed
const std::string k64 = std::string(62, '0') + "12";  // one more: refused, not cut to "0...01"
const std::string k63_after_blanks = std::string(40, ' ') + k63;

struct IntCase {
  std::string_view text;
  bool plusops;
  bool ok;
  int32_t value;
};

TEST_F(NumConv, Spcint) {
  const IntCase cases[] = {
      {"12", false, true, 12},
      {" 12", false, true, 12},  // the parser's own white-space skip
      {" 12", true, true, 12},
      {"\t 12", true, true, 12},
      {"12 ", false, false, 0},  // trailing blanks never
      {"12 ", true, false, 0},
      {"1.9", false, false, 0},
      {"", false, true, 0},
      {"   ", true, true, 0},  // blanks only: empty once skipped
      {"   ", false, false, 0},
      {"+5", false, true, 5},
      {"-0", false, true, 0},
      {"-", false, false, 0},
      {"+", false, false, 0},
      {"12ab", false, false, 0},
      {"0x10", false, false, 0},
      {"1\0" "2"sv, false, false, 0},  // an embedded NUL is not the end of the text
      {"2147483647", false, true, 2147483647},
      {"-2147483648", false, true, std::numeric_limits<int32_t>::min()},
      {"2147483648", false, false, 0},
      {"-2147483649", false, false, 0},
      {"99999999999999999999999", false, false, 0},
      {k63, false, true, 12},
      {k64, false, false, 0},
      {k63_after_blanks, true, true, 12},  // the limit applies after the skip
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" plusops " << c.plusops);
    plusops(c.plusops);
    Descriptor d = NULL_STRING;
    ASSERT_EQ(spcint(&d, place(c.text)), c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(d.v(), TYPE_INTEGER);
      EXPECT_EQ(d.f(), 0);
      EXPECT_EQ(d.i(), c.value);
    }
  }
}

struct RealCase {
  std::string_view text;
  bool plusops;
  bool ok;
  float value;
};

TEST_F(NumConv, Spreal) {
  const float inf = std::numeric_limits<float>::infinity();
  const RealCase cases[] = {
      {"1.5", false, true, 1.5f},
      {"1.", false, true, 1.0f},
      {"-0.25", false, true, -0.25f},
      {"12", false, true, 12.0f},
      {"1e5", false, true, 1e5f},
      {"1.5E-3", false, true, 1.5e-3f},
      {" 2.5", false, true, 2.5f},
      {"\t2.5", true, true, 2.5f},
      {"2.5 ", true, false, 0},
      {"", false, true, 0.0f},
      {"   ", true, true, 0.0f},
      {"   ", false, false, 0},
      {".", false, false, 0},
      {"abc", false, false, 0},
      {"1.5x", false, false, 0},
      {"1e39", false, true, inf},  // beyond single precision: an infinity, still a real
      {"-1e39", false, true, -inf},
      {"1e-50", false, true, 0.0f},
      {"3.4028235e38", false, true, std::numeric_limits<float>::max()},
      {"0.1", false, true, 0.1f},  // rounded once, to the nearest single
      {k64, false, false, 0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" plusops " << c.plusops);
    plusops(c.plusops);
    Descriptor d = NULL_STRING;
    ASSERT_EQ(spreal(&d, place(c.text)), c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(d.v(), TYPE_REAL);
      EXPECT_EQ(d.r(), c.value);
    }
  }
}

TEST_F(NumConv, Intspc) {
  const std::pair<int32_t, std::string_view> cases[] = {
      {0, "0"}, {7, "7"}, {42, "42"}, {-7, "-7"}, {1000000, "1000000"},
      {2147483647, "2147483647"}, {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& [n, want] : cases) {
    SCOPED_TRACE(n);
    StringSpec spec{};
    spec.w1 = 0xFFFFFFFF;
    const uint32_t len = intspc(&spec, n);
    EXPECT_EQ(text_of(spec), want);
    EXPECT_EQ(len, spec.len);
    EXPECT_EQ(spec.w1, 0u);  // offset 0, no flag
    EXPECT_EQ(spec.d.a, g_res.int_buffer);
    EXPECT_EQ(spec.d.w, 0u);  // never traced by the collector
  }
}

TEST_F(NumConv, Realst) {
  const std::pair<float, std::string_view> cases[] = {
      {100.0f, "100."},   {1234567.0f, "1.23457e+06"}, {0.5f, "0.5"},     {-2.0f, "-2"},
      {3.0f, "3."},       {1.5f, "1.5"},               {0.0f, "0."},      {-0.0f, "-0"},
      {123456.0f, "123456."}, {1e10f, "1e+10"},        {1e-5f, "1e-05"},  {-1.5f, "-1.5"},
      {0.1f, "0.1"},      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& [x, want] : cases) {
    SCOPED_TRACE(x);
    StringSpec spec{};
    const uint32_t len = realst(&spec, x);
    EXPECT_EQ(text_of(spec), want);
    EXPECT_EQ(len, spec.len);
    EXPECT_EQ(spec.w1, 0u);
    EXPECT_EQ(spec.d.a, g_res.real_buffer);
    EXPECT_EQ(spec.d.w, 0u);
  }
  // The two buffers are separate: converting one kind leaves the other's text intact.
  StringSpec i{}, r{};
  intspc(&i, 12345);
  realst(&r, 2.5f);
  EXPECT_EQ(text_of(i), "12345");
}

TEST_F(NumConv, Expint) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct ExpCase {
    int32_t base, exponent;
    bool ok;
    int32_t value;
  };
  const ExpCase cases[] = {
      {2, 10, true, 1024},
      {2, 30, true, 1 << 30},
      {2, 31, false, 0},
      {-2, 3, true, -8},
      {-2, 31, true, kMin},  // fits exactly
      {-2, 32, false, 0},
      {0, -1, false, 0},
      {5, -2, true, 0},
      {1, -1, true, 0},
      {-1, -1, true, 0},
      {0, 0, true, 1},
      {7, 0, true, 1},
      {0, 5, true, 0},
      {3, 19, true, 1162261467},
      {3, 20, false, 0},
      {65536, 1, true, 65536},    // no square is taken after the last bit
      {46341, 2, false, 0},       // 46341 squared is just past the range
      {46340, 2, true, 2147395600},
      {-1, 2147483647, true, -1},  // many bits, no overflow
      {1, 2147483647, true, 1},
      {kMin, 1, true, kMin},
      {kMin, 2, false, 0},
  };
  for (const ExpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " ** " << c.exponent);
    Descriptor d = NULL_STRING;
    ASSERT_EQ(expint(&d, c.base, c.exponent), c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(d.v(), TYPE_INTEGER);
      EXPECT_EQ(d.i(), c.value);
    }
  }
}

TEST_F(NumConv, Exreal) {
  Descriptor d = NULL_STRING;
  ASSERT_EQ(exreal(&d, 2.0f, 10.0f), 1);
  EXPECT_EQ(d.v(), TYPE_REAL);
  EXPECT_EQ(d.r(), 1024.0f);
  ASSERT_EQ(exreal(&d, 2.0f, 0.5f), 1);
  EXPECT_FLOAT_EQ(d.r(), 1.41421356f);
  ASSERT_EQ(exreal(&d, 2.0f, -1.0f), 1);
  EXPECT_EQ(d.r(), 0.5f);
  // No exception is signalled for these: the caller rejects the non-finite results.
  ASSERT_EQ(exreal(&d, -8.0f, 1.0f / 3.0f), 1);
  EXPECT_TRUE(std::isnan(d.r()));
  ASSERT_EQ(exreal(&d, 10.0f, 39.0f), 1);
  EXPECT_TRUE(std::isinf(d.r()));
  // A flag left over from an earlier operation does not fail this one.
  g_math_error = 1;
  ASSERT_EQ(exreal(&d, 3.0f, 2.0f), 1);
  EXPECT_EQ(d.r(), 9.0f);
  g_math_error = 0;
}

TEST_F(NumConv, RealToInt) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, int32_t> cases[] = {
      {1.9f, 1},     {-1.9f, -1},    {0.0f, 0},   {-0.5f, 0},
      {2147483520.0f, 2147483520},   // the largest single below 2**31
      {2147483648.0f, kMin},         // 2**31: out of range
      {-2147483648.0f, kMin},        // in range, and exact
      {-2147483904.0f, kMin},        // the next single below
      {1e10f, kMin}, {-1e10f, kMin}, {inf, kMin}, {-inf, kMin}, {nan, kMin},
  };
  for (const auto& [x, want] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(real_to_int(x), want);
  }
}

}  // namespace
