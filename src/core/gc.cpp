// The collector: mark from the roots and the useful variables, compute forwarding addresses,
// rebuild the symbol table, relocate every FLAG_PTR descriptor, slide the live blocks down.
// Blocks keep their order; blocks below the first hole never move.
// Tested by tests/unit/gc_test.cpp.
#include <cstring>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "io/io.h"
#include "platform/platform.h"

extern uint32_t g_gc_roots[64];
extern uint32_t g_gc_root_count;

namespace {

inline bool marked(uint32_t block) { return D(block)->has(FLAG_MARK); }

// Offsets of the first and last descriptor the collector examines in a block's body: a string
// block only has its value and label traced.
inline void body_range(uint32_t block, uint32_t* first, uint32_t* last) {
  const Descriptor* t = D(block);
  *first = block + 8;
  *last = t->has(FLAG_STRING_TITLE) ? block + SB_LABEL : block + t->v();
}

// Depth-first marking with an explicit stack on the SystemStack.  Nothing is pushed when the
// pointer followed is the last one left in the current block, so a chain linked through the
// first descriptor of each block is marked in constant stack space.
void mark_from(uint32_t block) {
  const uint32_t base = g_sp;
  uint32_t cur = block, first, pos;
  body_range(cur, &first, &pos);
  for (;;) {
    bool descended = false;
    while (pos >= first) {
      const Descriptor d = *D(pos);
      if (d.has(FLAG_PTR) && d.a != 0) {
        uint32_t t = block_title_of(d.a);
        if (!marked(t)) {
          if (pos != first) {
            push(Descriptor::make(cur, 0, 0));
            push(Descriptor::make(pos - 8, 0, 0));
          }
          D(t)->flag_on(FLAG_MARK);
          cur = t;
          body_range(cur, &first, &pos);
          descended = true;
          break;
        }
      }
      if (pos == first) break;
      pos -= 8;
    }
    if (descended) continue;
    if (g_sp == base) return;
    pos = pop().a;
    cur = pop().a;
    first = cur + 8;
  }
}

inline void relocate(Descriptor* d, uint32_t first_hole) {
  if (!d->has(FLAG_PTR) || d->a < first_hole) return;
  uint32_t t = block_title_of(d->a);
  d->a += D(t)->a - t;
}

void relocate_range(uint32_t first, uint32_t last, uint32_t first_hole) {
  for (uint32_t p = last; p >= first && p != 0; p -= 8) {
    relocate(D(p), first_hole);
    if (p == first) break;
  }
}

void (*g_post_hooks[8])();
uint32_t g_post_hook_count = 0;

}  // namespace

void gc_add_post_hook(void (*hook)()) {
  if (g_post_hook_count >= 8) __builtin_trap();
  g_post_hooks[g_post_hook_count++] = hook;
}

uint32_t gc_collect(uint32_t need) {
  WorkCells& c = R();
  float t0 = mstime();
  // Only the live parts of the SystemStack (and of other stack roots) are roots.
  gc_size_stack_roots();

  // Mark: the roots (scanned, never marked: they are permanently marked), then every variable
  // that has a value or a label, even when nothing points to it.
  for (uint32_t i = g_gc_root_count; i-- > 0;) mark_from(g_gc_roots[i]);
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    for (uint32_t v = D(g_res.symtab, 32 + 8 * bin)->a; v != 0; v = D(v, SB_LINK)->a) {
      if (marked(v)) continue;
      if (!is_null(*D(v, SB_VALUE)) || D(v, SB_LABEL)->a != 0) {
        D(v)->flag_on(FLAG_MARK);
        mark_from(v);
      }
    }
  }

  // Forwarding addresses, written into the titles of the marked blocks above the first hole.
  const uint32_t start = c.region_start.a, end_used = c.alloc_ptr.a;
  uint32_t p = start;
  while (p < end_used && marked(p)) p += block_size(*D(p));
  const uint32_t first_hole = p;
  uint32_t dest = p;
  for (; p < end_used; p += block_size(*D(p))) {
    if (!marked(p)) continue;
    D(p)->a = dest;
    dest += block_size(*D(p));
  }

  // The symbol table keeps only marked variables, linked by their new addresses.
  c.gc_in_progress = int_descr(1);
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    uint32_t pred = g_res.symtab + 8 + 8 * bin;  // imaginary variable of the bin
    for (uint32_t v = D(pred, SB_LINK)->a; v != 0;) {
      uint32_t next = D(v, SB_LINK)->a;
      if (marked(v)) {
        D(pred, SB_LINK)->a = D(v)->a;  // new address (the forwarding one, or itself)
        pred = v;
      }
      v = next;
    }
    D(pred, SB_LINK)->a = 0;
  }

  // Relocate pointers inside the live blocks, then in the roots.
  for (p = start; p < end_used; p += block_size(*D(p))) {
    if (!marked(p)) continue;
    uint32_t first, last;
    body_range(p, &first, &last);
    if (last >= first) relocate_range(first, last, first_hole);
  }
  for (uint32_t i = g_gc_root_count; i-- > 0;) {
    uint32_t first, last;
    body_range(g_gc_roots[i], &first, &last);
    if (last >= first) relocate_range(first, last, first_hole);
  }

  // Slide.  Copies go to lower addresses in address order, so no copy overwrites a block not
  // yet moved.
  for (p = start; p < first_hole; p += block_size(*D(p))) D(p)->flag_off(FLAG_MARK);
  dest = first_hole;
  for (p = first_hole; p < end_used;) {
    Descriptor t = *D(p);
    uint32_t size = block_size(t);
    if (t.has(FLAG_MARK)) {
      memmove(arena_bytes(t.a), arena_bytes(p), size);
      D(t.a)->a = t.a;
      D(t.a)->flag_off(FLAG_MARK);
      dest = t.a + size;
    }
    p += size;
  }
  c.alloc_ptr.a = dest;
#ifdef QUILLO_GC_TORTURE
  // Freed space reads as garbage, so a stale pointer into it is noticed.
  memset(arena_bytes(dest), 0xDB, end_used - dest);
  gc_verify();
#endif
  c.gc_in_progress = int_descr(0);
  for (uint32_t i = 0; i < g_post_hook_count; i++) g_post_hooks[i]();

  uint32_t free = free_bytes();
  c.gc_count.a++;
  float dt = mstime() - t0;
  c.gc_time_last = real_descr(dt);
  c.gc_time_total = real_descr(c.gc_time_total.r() + dt);
  c.gc_free_last = int_descr(static_cast<int32_t>(free));
  int32_t trace = kwi(KW_GTRACE);
  if (trace != 0) {
    if (trace > 0) kw(KW_GTRACE) = int_descr(trace - 1);
    int32_t line = kwi(KW_LINE), fr = static_cast<int32_t>(free);
    io_printf(7, "%v:%d: GC %g ms %d free\n", &kw(KW_FILE), &line, &dt, &fr);
  }
  (void)need;
  return free;
}

int GC(Descriptor* result) {
  uint32_t need = pop().a;
  uint32_t free = gc_collect(need);
  if (free < need) return 1;
  *result = Descriptor::make(free, 0, 0);
  return 2;
}

int GCM(Descriptor*) {
  mark_from(pop().a);
  return 1;
}

// COLLECT(n): a collection that must leave n bytes free; fails when it cannot.
int COLECT(Descriptor* result) {
  Descriptor n;
  if (INTVAL(&n) == 1) return 1;
  if (n.i() < 0) return raise_error(ERR_NEGATIVE);
  uint32_t free = gc_collect(static_cast<uint32_t>(n.i()));
  if (free < static_cast<uint32_t>(n.i())) return 1;
  *result = int_descr(static_cast<int32_t>(free));
  return 3;
}

namespace {
const ProcRegistration kRegistration{{PROC_COLECT, COLECT}};
}  // namespace
