// BLOCK and CONVAR: allocation by bumping alloc_ptr; block splitting.
// Tested by tests/unit/gc_test.cpp.
#include <cstring>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "interp/errors.h"

namespace {

inline uint64_t alloc_at() { return R().alloc_ptr.a; }
inline uint64_t region_end() { return R().region_end.a; }

#ifdef QUILLO_GC_TORTURE
// Collects before the allocation and then leaves a small dead block at alloc_ptr, so that every
// block allocated from here on lies above a hole and moves at the next collection: a raw
// pointer kept across an allocation then reads moved (poisoned) memory.
void torture_collect(uint32_t need) {
  gc_collect(need);
  if (alloc_at() + 16 + 16 + need <= region_end()) {
    uint32_t at = R().alloc_ptr.a;
    *D(at) = Descriptor::make(at, FLAG_TITLE, 8);
    *D(at + 8) = ZERO_DESCR;
    R().alloc_ptr.a = at + 16;
  }
}
#endif

// Makes room for `bytes` (title included) at alloc_ptr, collecting if needed.  Error 20 when a
// collection cannot free enough.
void claim_room(uint32_t body) {
#ifdef QUILLO_GC_TORTURE
  if (R().storage_ready_flag.a) torture_collect(body);
#endif
  if (alloc_at() + 8 + body <= region_end()) return;
  uint32_t free = gc_collect(body);
  if (free < body) fatal_error(ERR_STORAGE);
}

}  // namespace

uint32_t free_bytes() {
  uint64_t used = alloc_at() + 8;
  return used >= region_end() ? 0 : static_cast<uint32_t>(region_end() - used);
}

Descriptor block_new(uint32_t body, uint32_t type) {
  if (body >= R().block_size_limit.a) fatal_error(ERR_SIZE_LIMIT);
  claim_room(body);
  uint32_t at = R().alloc_ptr.a;
  R().alloc_ptr.a = at + 8 + body;
  memset(arena_bytes(at), 0, 8 + body);
  *D(at) = Descriptor::make(at, FLAG_TITLE, body);
  return Descriptor::make(at, FLAG_PTR, type);
}

int BLOCK(Descriptor* result) {
  Descriptor req = pop();
  *result = block_new(req.a, req.v());
  return 1;
}

Descriptor convar(uint32_t len) {
  if (len == 0) return NULL_STRING;
  uint32_t body = ((len - 1) & ~7u) + 32;
  if (body > V_MAX) fatal_error(ERR_SIZE_LIMIT);
  claim_room(body);
  uint32_t at = R().alloc_ptr.a;
  *D(at) = Descriptor::make(at, FLAG_TITLE | FLAG_STRING_TITLE, len);
  *D(at, SB_VALUE) = NULL_STRING;
  *D(at, SB_LABEL) = ZERO_DESCR;
  *D(at, SB_LINK) = ZERO_DESCR;
  R().string_reserved = int_descr(1);
  return Descriptor::make(at, FLAG_PTR, TYPE_STRING);
}

int CONVAR(Descriptor* result) {
  *result = convar(pop().a);
  return 1;
}

void block_split(uint32_t p) {
  uint32_t t = block_title_of(p);
  uint32_t k = p - t;
  Descriptor* title = D(t);
  if (k == 0 || title->has(FLAG_STRING_TITLE)) return;
  int64_t r = static_cast<int64_t>(title->v()) - k - 8;
  if (r <= 0) return;
  title->set_v(k);
  *D(p + 8) = Descriptor::make(p + 8, FLAG_TITLE, static_cast<uint32_t>(r));
}

uint32_t block_title_of(uint32_t a) {
  // Only titles carry FLAG_TITLE, so the nearest one at or below a is the block's title.
  a &= ~7u;
  while (!D(a)->has(FLAG_TITLE)) a -= 8;
  return a;
}
