// The machine's cell: values, resident cells and compiled code are all Descriptors.
// Addresses are byte offsets into the one arena (core/arena.h), so a descriptor stays 8 bytes.
// Tested by tests/unit/gc_test.cpp and, indirectly, by every program.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Word 1 is read and written whole: v lives in its high 24 bits, f in its low byte, so
// changing one never disturbs the other.
struct Descriptor {
  uint32_t a;  // arena offset, signed integer, or the bits of a single-precision real
  uint32_t w;  // f | v << 8

  uint8_t f() const { return static_cast<uint8_t>(w); }
  uint32_t v() const { return w >> 8; }
  void set_f(uint8_t f) { w = (w & ~0xFFu) | f; }
  void set_v(uint32_t v) { w = (w & 0xFFu) | (v << 8); }
  void set_fv(uint8_t f, uint32_t v) { w = f | (v << 8); }
  bool has(uint8_t flag) const { return (w & flag) != 0; }
  void flag_on(uint8_t flag) { w |= flag; }
  void flag_off(uint8_t flag) { w &= ~static_cast<uint32_t>(flag); }

  int32_t i() const { return static_cast<int32_t>(a); }
  float r() const { return std::bit_cast<float>(a); }

  static constexpr Descriptor make(uint32_t a, uint8_t f, uint32_t v) {
    return Descriptor{a, static_cast<uint32_t>(f) | (v << 8)};
  }
};
static_assert(sizeof(Descriptor) == 8);
static_assert(std::is_trivially_copyable_v<Descriptor>);  // blocks move with memmove

// Two descriptors are identical when both words are equal, flags included; every linear
// search of the machine uses this comparison.
inline bool same(const Descriptor& x, const Descriptor& y) { return x.a == y.a && x.w == y.w; }

enum : uint8_t {
  FLAG_FUNC = 0x01,          // call in code; on a procedure descriptor: count not checked
  FLAG_TITLE = 0x02,         // block title (only titles carry it)
  FLAG_STRING_TITLE = 0x04,  // the block is a string block
  FLAG_MARK = 0x08,          // reachable during collection; permanent on resident blocks
  FLAG_PTR = 0x10,           // a points into a block: traced and relocated
  FLAG_FROZEN = 0x20,        // on a TABLE title: frozen
};

enum : uint32_t {
  TYPE_STRING = 1,
  TYPE_INTERNAL = 2,  // an internal block that is not a program value
  TYPE_PATTERN = 3,
  TYPE_ARRAY = 4,
  TYPE_TABLE = 5,
  TYPE_INTEGER = 6,
  TYPE_REAL = 7,
  TYPE_CODE = 8,
  TYPE_NAME = 9,
  TYPE_KEYWORD_NAME = 10,
  TYPE_EXPRESSION = 11,
  TYPE_LINKED_STRING = 12,
  TYPE_FIRST_DATA = 101,
  TYPE_LAST_DATA = 999,
};

// Largest value a v field can hold; also the initial &MAXLNGTH and the block body limit.
constexpr uint32_t V_MAX = 16777215;

constexpr Descriptor NULL_STRING = Descriptor::make(0, 0, TYPE_STRING);
constexpr Descriptor ZERO_DESCR = Descriptor{0, 0};

inline Descriptor int_descr(int32_t n) {
  return Descriptor::make(static_cast<uint32_t>(n), 0, TYPE_INTEGER);
}
inline Descriptor real_descr(float x) {
  return Descriptor::make(std::bit_cast<uint32_t>(x), 0, TYPE_REAL);
}
inline bool is_null(const Descriptor& d) { return same(d, NULL_STRING); }

// Block sizes including the title.  A string block is title + value + label + link + the
// characters rounded up to 8: a 9-character string takes 48 bytes, 1..8 characters 40.
inline uint32_t string_block_size(uint32_t len) { return ((len - 1) & ~7u) + 40; }
inline uint32_t block_size(const Descriptor& title) {
  return title.has(FLAG_STRING_TITLE) ? string_block_size(title.v()) : title.v() + 8;
}

// Byte offsets of the fields of a string block (a natural variable).
enum : uint32_t { SB_VALUE = 8, SB_LABEL = 16, SB_LINK = 24, SB_CHARS = 32 };

// The string specifier: len bytes at a + off.  Words 2-3 form an ordinary descriptor, so a
// StringSpec kept 8-aligned in a root or block is traced and relocated like any pointer.
struct StringSpec {
  uint32_t len;
  uint32_t w1;  // f | off << 8
  Descriptor d;  // base: a string block's title (off = 32 + position) or a static buffer

  uint32_t off() const { return w1 >> 8; }
  void set_off(uint32_t off) { w1 = (w1 & 0xFFu) | (off << 8); }
};
static_assert(sizeof(StringSpec) == 16);
static_assert(std::is_trivially_copyable_v<StringSpec>);
