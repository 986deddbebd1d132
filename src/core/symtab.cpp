// The symbol table: hash, LOCA1 (find or create a natural variable), GENVRZ and the helpers
// that turn characters into variables.  Long chains are searched through their chain index
// (core/chain_index.h).  Tested by tests/unit/symtab_test.cpp.
#include "core/symtab.h"

#include <cstring>

#include "core/arena.h"
#include "core/chain_index.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "interp/errors.h"

namespace {

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

inline uint32_t word_le(const uint8_t* k) {
  return k[0] | (uint32_t{k[1]} << 8) | (uint32_t{k[2]} << 16) | (uint32_t{k[3]} << 24);
}

// Walks the chain as far as the key allows; `steps` counts the variables read.
ChainPlace walk_chain(uint32_t bin_var, uint32_t key, const char* chars, uint32_t len,
                      uint32_t* steps) {
  uint32_t pred = bin_var, next;
  for (;;) {
    next = D(pred, SB_LINK)->a;
    if (next == 0) break;
    ++*steps;
    const Descriptor link = *D(next, SB_LINK);
    if (link.v() > key) break;
    if (link.v() == key && D(next)->v() == len &&
        memcmp(arena_bytes(next + SB_CHARS), chars, len) == 0)
      return {next, 0, 0};
    pred = next;
  }
  return {0, pred, next};
}

}  // namespace

uint32_t hash_bytes(const uint8_t* k, uint32_t n) {
  uint32_t a = 0x9E3779B9u, b = 0x9E3779B9u, c = 0x1234ABCDu;
  uint32_t r = n, p = 0;
  // Only the first twelve and the last eleven characters of a long string enter the hash.
  if (n >= 12) {
    a += word_le(k);
    b += word_le(k + 4);
    c += word_le(k + 8);
    mix(a, b, c);
    p = 12;
    r = n - 12;
    if (r > 11) {
      p = n - 11;
      r = 11;
    }
  }
  c += n;
  const uint8_t* q = k + p;
  switch (r) {
    case 11: c += uint32_t{q[10]} << 24; [[fallthrough]];
    case 10: c += uint32_t{q[9]} << 16; [[fallthrough]];
    case 9: c += uint32_t{q[8]} << 8; [[fallthrough]];
    case 8: b += uint32_t{q[7]} << 24; [[fallthrough]];
    case 7: b += uint32_t{q[6]} << 16; [[fallthrough]];
    case 6: b += uint32_t{q[5]} << 8; [[fallthrough]];
    case 5: b += q[4]; [[fallthrough]];
    case 4: a += uint32_t{q[3]} << 24; [[fallthrough]];
    case 3: a += uint32_t{q[2]} << 16; [[fallthrough]];
    case 2: a += uint32_t{q[1]} << 8; [[fallthrough]];
    case 1: a += q[0]; break;
    default: break;
  }
  mix(a, b, c);
  return c;
}

void hash(Descriptor* result, const StringSpec& spec) {
  uint32_t c = hash_bytes(reinterpret_cast<const uint8_t*>(spec_chars(spec)), spec.len);
  result->a = 8 * (c & 0x1FFFu);
  result->set_v(c >> 13);
}

int LOCA1(Descriptor* result) {
  WorkCells& c = R();
  const uint32_t len = c.var_spec.len;
  Descriptor h{0, 0};
  hash(&h, c.var_spec);
  const uint32_t bin = h.a / 8, key = h.v(), bin_var = c.bin_base.a + h.a;
  const char* const chars = spec_chars(c.var_spec);
  const bool indexed = chain_indexed(bin);
  uint32_t steps = 0;
  const ChainPlace place = indexed ? chain_index_search(bin, key, chars, len)
                                   : walk_chain(bin_var, key, chars, len, &steps);
  if (!indexed && steps > kLongChain) chain_index_build(bin);  // for the searches to come
  if (place.found != 0) {
    *result = Descriptor::make(place.found, FLAG_PTR, TYPE_STRING);
    c.string_reserved = int_descr(0);
    memset(&c.var_spec, 0, sizeof c.var_spec);
    return 1;
  }
  // The predecessor and successor go to root cells with FLAG_PTR, so a collection while the
  // new block is claimed relocates them and keeps them adjacent in the chain.
  c.loca_pred = Descriptor::make(place.pred, FLAG_PTR, 1);
  c.loca_next = place.next ? Descriptor::make(place.next, FLAG_PTR, 1) : ZERO_DESCR;

  const uint32_t body = ((len - 1) & ~7u) + 32;
  if (body > V_MAX) fatal_error(ERR_SIZE_LIMIT);
  if (!c.string_reserved.a) {
    // Reserve the block as CONVAR does (this may collect: var_spec is relocated with the walk's
    // cells) and copy the characters in; from here on both modes adopt a reserved block.
    const Descriptor r = convar(len);
    memcpy(arena_bytes(r.a + SB_CHARS), spec_chars(c.var_spec), len);
  }
  // The reserved block at alloc_ptr is adopted as it stands.
  const uint32_t at = c.alloc_ptr.a;
  c.alloc_ptr.a = at + 8 + body;
  *D(at, SB_LINK) = Descriptor::make(c.loca_next.a, 0, key);
  D(c.loca_pred.a, SB_LINK)->a = at;
  if (chain_indexed(bin)) chain_index_insert(bin, key, at);
  *result = Descriptor::make(at, FLAG_PTR, TYPE_STRING);
  c.string_reserved = int_descr(0);
  memset(&c.var_spec, 0, sizeof c.var_spec);
  c.loca_pred = ZERO_DESCR;
  c.loca_next = ZERO_DESCR;
  return 1;
}

Descriptor make_var(const StringSpec& spec) {
  if (spec.len == 0) return NULL_STRING;
  WorkCells& c = R();
  c.string_reserved = int_descr(0);
  c.var_spec = spec;
  Descriptor v;
  (void)LOCA1(&v);
  return v;
}

int GENVRZ(Descriptor* result) {
  Descriptor d = pop();
  *result = make_var(*reinterpret_cast<const StringSpec*>(arena_bytes(d.a)));
  return 3;
}

Descriptor make_string(const char* p, uint32_t n) {
  if (n == 0) return NULL_STRING;
  Descriptor r = convar(n);
  memcpy(arena_bytes(r.a + SB_CHARS), p, n);
  return commit_string(r);
}

Descriptor commit_string(const Descriptor& reserved) {
  if (reserved.a == 0) return NULL_STRING;
  WorkCells& c = R();
  c.var_spec.len = D(reserved.a)->v();
  c.var_spec.w1 = 0;
  c.var_spec.set_off(SB_CHARS);
  c.var_spec.d = Descriptor::make(reserved.a, FLAG_PTR, TYPE_STRING);
  Descriptor v;
  (void)LOCA1(&v);
  return v;
}

StringSpec spec_of(const Descriptor& str) {
  StringSpec s{};
  if (str.a == 0) return s;
  s.len = D(str.a)->v();
  s.set_off(SB_CHARS);
  s.d = Descriptor::make(str.a, str.f(), TYPE_STRING);
  return s;
}

StringSpec spec_at(uint32_t off, uint32_t n) {
  StringSpec s{};
  s.len = n;
  s.d = Descriptor::make(off, 0, 0);
  return s;
}

std::string_view string_view_of(const Descriptor& str) {
  if (str.a == 0) return {};
  return {reinterpret_cast<const char*>(arena_bytes(str.a + SB_CHARS)), D(str.a)->v()};
}
