// The heap checker of the torture build: after every collection it walks the region and the
// roots and checks the block invariants the collector relies on.
#ifdef QUILLO_GC_TORTURE
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/arena.h"
#include "core/chain_index.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"

extern uint32_t g_gc_roots[64];
extern uint32_t g_gc_root_count;

namespace {
[[noreturn]] void broken(const char* what, uint32_t at) {
  fprintf(stderr, "quillo: heap check failed: %s at offset %u\n", what, at);
  abort();
}

struct Region {
  uint32_t start, end;
  std::vector<bool> is_start;  // one bit per 8 bytes of the region
  // The range test comes first because is_start has no bit for an offset outside the region.
  bool block_at(uint32_t a) const { return a >= start && a < end && is_start[(a - start) / 8]; }
};

void check_pointer(const Region& r, const Descriptor& d, uint32_t where) {
  // Offsets below the region belong to resident blocks and the stacks, which never move.
  if (!d.has(FLAG_PTR) || d.a < r.start) return;
  if (d.a >= r.end) broken("pointer past the allocation pointer", where);
  uint32_t t = block_title_of(d.a);
  if (!r.block_at(t)) broken("pointer into no block", where);
  // Only a string's title, value, label and link may be pointed into: for a block at 8192, 8216
  // passes and 8224 is refused.
  if (D(t)->has(FLAG_STRING_TITLE) && d.a >= t + SB_CHARS)
    broken("pointer into the characters of a string", where);
}

void check_body(const Region& r, uint32_t block) {
  const Descriptor t = *D(block);
  // The last descriptor starts at block + v: with v = 24 the body is block + 8, + 16 and + 24, and
  // with v = 0 the loop does not run.
  uint32_t last = t.has(FLAG_STRING_TITLE) ? block + SB_LABEL : block + t.v();
  for (uint32_t p = block + 8; p <= last; p += 8) {
    const Descriptor d = *D(p);
    if (!t.has(FLAG_STRING_TITLE) && d.has(FLAG_TITLE)) broken("title bit in a body", p);
    check_pointer(r, d, p);
  }
}
}  // namespace

void gc_verify() {
  Region r;
  r.start = R().region_start.a;
  r.end = R().alloc_ptr.a;
  r.is_start.assign((r.end - r.start) / 8 + 1, false);
  // Every block start is recorded before any pointer is checked, since pointers may lead forward.
  // A title must hold its own offset again, not a forwarding address.
  for (uint32_t p = r.start; p < r.end;) {
    const Descriptor t = *D(p);
    if (!t.has(FLAG_TITLE) || t.a != p) broken("bad title", p);
    if (t.has(FLAG_MARK)) broken("mark left on a block", p);
    uint32_t size = block_size(t);
    if (size < 8 || p + size > r.end) broken("block size", p);
    r.is_start[(p - r.start) / 8] = true;
    p += size;
  }
  for (uint32_t p = r.start; p < r.end; p += block_size(*D(p))) check_body(r, p);
  gc_size_stack_roots();
  for (uint32_t i = 0; i < g_gc_root_count; i++) {
    const uint32_t root = g_gc_roots[i];
    for (uint32_t p = root + 8, last = gc_root_last(root); p <= last; p += 8)
      check_pointer(r, *D(p), p);
  }
  // Links lie beyond the part of a string block that check_body reads, so the chains are walked
  // here.
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++)
    for (uint32_t v = D(g_res.symtab, 32 + 8 * bin)->a; v != 0; v = D(v, SB_LINK)->a)
      if (!r.block_at(v) || !D(v)->has(FLAG_STRING_TITLE)) broken("symbol table chain", v);
  chain_index_verify();
}
#endif
