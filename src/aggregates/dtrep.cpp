// DTREP and dtrep_spec: printable representations of values.
// Tested by tests/programs/aggregates/dtrep.sno.
#include "aggregates/dtrep.h"

#include <cstdio>
#include <cstring>

#include "aggregates/aggregates.h"
#include "core/arena.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "interp/numconv.h"

namespace {

// Longest prototype shown in an array's representation.
constexpr uint32_t kProtoShown = 20;
// The longest text built here fits: an array takes at most 9 + 20 = 29 bytes, a table 38 and a
// NUL.
constexpr uint32_t kBufferBytes = 64;

// The work buffer: resident, so a representation built in it never moves.
uint32_t buffer() {
  // Offset 0 means not yet reserved; the first call reserves the bytes and later calls reuse them.
  static uint32_t at = 0;
  if (at == 0) at = resident_bytes(kBufferBytes);
  return at;
}

// Every call overwrites the same buffer, so a specifier from an earlier array or table is good
// only until the next one. n must not exceed kBufferBytes; nothing checks it here.
StringSpec in_buffer(const char* text, uint32_t n) {
  memcpy(arena_bytes(buffer()), text, n);
  return spec_at(buffer(), n);
}

StringSpec array_text(uint32_t arr) {
  const Descriptor proto = *D(arr, ARR_PROTO);
  const uint32_t n = string_length(proto);
  // The prototype 3,4 gives ARRAY('3,4'), 9 + 3 = 12 characters; one of 21 characters gives the
  // bare word.
  if (n > kProtoShown) return in_buffer("ARRAY", 5);
  char text[kBufferBytes];
  memcpy(text, "ARRAY('", 7);
  memcpy(text + 7, arena_bytes(proto.a + SB_CHARS), n);
  memcpy(text + 7 + n, "')", 2);
  return in_buffer(text, 9 + n);
}

StringSpec table_text(uint32_t table) {
  // Counts capacity, free pairs included: two blocks of 10 pairs with 176 extension bytes give
  // TABLE(20,10).
  uint64_t pairs = 0;
  for (uint32_t b = table; b != 0; b = table_next(b)) pairs += table_pairs(b);
  const uint32_t ext = table_ext_bytes(table) / 16 - 1;
  char text[kBufferBytes];
  const int n = snprintf(text, sizeof text, "TABLE(%llu,%u)", static_cast<unsigned long long>(pairs), ext);
  return in_buffer(text, static_cast<uint32_t>(n));
}

}  // namespace

StringSpec dtrep_spec(const Descriptor& v) {
  switch (v.v()) {
    case TYPE_ARRAY:
      return array_text(v.a);
    case TYPE_TABLE:
      return table_text(v.a);
    case TYPE_REAL: {
      StringSpec s;
      realst(&s, v.r());
      return s;
    }
    default: {
      Descriptor at;
      // A type list entry holds the type key at +8 and the type's name at +16.
      if (locapt(&at, R().type_list, Descriptor::make(0, 0, v.v()))) return spec_of(*D(at.a, 16));
      return spec_of(R().str_external);
    }
  }
}

Descriptor DTREP(const Descriptor& v) {
  switch (v.v()) {
    case TYPE_ARRAY:
    case TYPE_TABLE:
    case TYPE_REAL:
      return make_var(dtrep_spec(v));
    default: {
      Descriptor at;
      if (locapt(&at, R().type_list, Descriptor::make(0, 0, v.v()))) return *D(at.a, 16);
      return R().str_external;
    }
  }
}
