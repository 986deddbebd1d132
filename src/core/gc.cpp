// The collector: mark from the roots and the useful variables, compute forwarding addresses,
// rebuild the symbol table, relocate every FLAG_PTR descriptor, slide the live blocks down.
// Blocks keep their order; blocks below the first hole never move.
//
// After marking, a collection's work is proportional to the live data, not to the region: the
// marked blocks are recorded in a bitmap as they are marked, so the later passes visit only
// them, and the sweep of the symbol table records the chains (or reads the chain index), so
// the rebuild never touches a dead variable again.  Titles of interior pointers are found
// through bitmaps of block starts instead of by stepping back through the block.
// Tested by tests/unit/gc_test.cpp.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/chain_index.h"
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

// One bit per 8-byte slot of the part of the region in use when the collection began.  The
// storage is kept from one collection to the next (it only grows), so a collection allocates
// nothing once the region has been filled once.
class SlotBits {
 public:
  void reset(uint32_t base, uint32_t end) {
    base_ = base;
    words_ = (end - base) / 8 / 64 + 1;
    if (bits_.size() < words_) bits_.resize(words_);
    std::fill_n(bits_.begin(), words_, 0);
  }
  void set(uint32_t a) {
    const uint32_t i = (a - base_) / 8;
    bits_[i / 64] |= uint64_t{1} << (i % 64);
  }
  bool test(uint32_t a) const {
    const uint32_t i = (a - base_) / 8;
    return (bits_[i / 64] >> (i % 64)) & 1;
  }
  // The highest set slot at or below a; one must exist.  Searches backwards a word at a time.
  uint32_t at_or_below(uint32_t a) const {
    const uint32_t i = (a - base_) / 8;
    uint32_t w = i / 64;
    uint64_t x = bits_[w] & (~uint64_t{0} >> (63 - i % 64));
    while (x == 0) x = bits_[--w];
    return base_ + 8 * (64 * w + 63 - static_cast<uint32_t>(std::countl_zero(x)));
  }
  // Calls f(a) for every set slot a at or above from, in address order.
  template <typename F>
  void for_each_from(uint32_t from, F&& f) const {
    const uint32_t i = (from - base_) / 8;
    uint64_t x = bits_[i / 64] & (~uint64_t{0} << (i % 64));
    for (uint32_t w = i / 64;;) {
      while (x != 0) {
        f(base_ + 8 * (64 * w + static_cast<uint32_t>(std::countr_zero(x))));
        x &= x - 1;
      }
      if (++w >= words_) return;
      x = bits_[w];
    }
  }

 private:
  std::vector<uint64_t> bits_;
  uint32_t base_ = 0, words_ = 0;
};

// The state of the collection in progress.
struct Collection {
  uint32_t start = 0, end = 0;  // the blocks in use: [start, end)
  uint32_t first_hole = 0;
  SlotBits live;     // titles of the marked blocks of the region
  SlotBits starts;   // titles of all blocks below `walked`, recorded on demand while marking
  uint32_t walked = 0;
  // The block of the last interior pointer resolved: pointers into one array or code block
  // come in runs.
  uint32_t cached = 0, cached_size = 0;
  // The chains of the bins without an index, as the sweep found them: for each non-empty bin a
  // marker (the bin's imaginary variable with bit 0 set), then its variables in chain order.
  std::vector<uint32_t> chains;
};
Collection g_gc;

// Only titles carry FLAG_TITLE, so a pointer to a title is its own block; an interior pointer
// is inside the nearest block start below it.  Both lookups give the answer of stepping back
// 8 bytes at a time to the nearest title.
inline bool cached_block(uint32_t a, uint32_t* title) {
  if (D(a)->has(FLAG_TITLE)) {
    *title = a;
    return true;
  }
  if (a - g_gc.cached < g_gc.cached_size) {
    *title = g_gc.cached;
    return true;
  }
  return false;
}
uint32_t remember(uint32_t title) {
  g_gc.cached = title;
  g_gc.cached_size = block_size(*D(title));
  return title;
}

// While marking, the target may not be marked yet: extend the record of block starts up to
// the address (the titles are still intact) and search it.
uint32_t title_while_marking(uint32_t a) {
  uint32_t t;
  if (cached_block(a, &t)) return t;
  while (g_gc.walked <= a) {
    g_gc.starts.set(g_gc.walked);
    g_gc.walked += block_size(*D(g_gc.walked));
  }
  return remember(g_gc.starts.at_or_below(a));
}

// After marking, every block a traced pointer reaches is marked: the live titles suffice.
uint32_t title_of_live(uint32_t a) {
  uint32_t t;
  if (cached_block(a, &t)) return t;
  return remember(g_gc.live.at_or_below(a));
}

// Pointers below the region address resident blocks and the stacks, which are permanently
// marked and never move; nothing at or above the allocation pointer is a block.
inline bool in_region(uint32_t a) { return a - g_gc.start < g_gc.end - g_gc.start; }

inline void set_mark(uint32_t block) {
  D(block)->flag_on(FLAG_MARK);
  g_gc.live.set(block);
}

// Depth-first marking with an explicit stack on the SystemStack.  Nothing is pushed when the
// pointer followed is the last one left in the current block, so a chain linked through the
// first descriptor of each block is marked in constant stack space.  When the stack is nearly
// full (a list linked through a later descriptor, thousands of code blocks chained by their
// jumps), the rest of the current block is left unscanned and the overflow is noted; the
// rescan after marking finishes it, so a collection never fails for lack of stack.
bool g_mark_overflow = false;

// A root's descriptors: its body, or for a stack root its live part, whose size may pass what a
// title's v can hold.
inline void root_range(uint32_t block, uint32_t* first, uint32_t* last) {
  *first = block + 8;
  *last = gc_root_last(block);
}

void mark_range(uint32_t block, uint32_t first, uint32_t pos);

void mark_from(uint32_t block) {
  uint32_t first, pos;
  body_range(block, &first, &pos);
  mark_range(block, first, pos);
}

void mark_root(uint32_t block) {
  uint32_t first, pos;
  root_range(block, &first, &pos);
  mark_range(block, first, pos);
}

void mark_range(uint32_t block, uint32_t first, uint32_t pos) {
  const uint32_t base = g_sp;
  uint32_t cur = block;
  for (;;) {
    bool descended = false;
    while (pos >= first) {
      const Descriptor d = *D(pos);
      if (d.has(FLAG_PTR) && in_region(d.a)) {
        uint32_t t = title_while_marking(d.a);
        if (!marked(t)) {
          if (pos != first) {
            if (g_sp + 24 < g_res.stack_limit) {
              push(Descriptor::make(cur, 0, 0));
              push(Descriptor::make(pos - 8, 0, 0));
            } else {
              g_mark_overflow = true;
            }
          }
          set_mark(t);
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

// Finishes marking after an overflow: every marked block (and every root) is scanned again for
// pointers to blocks not yet marked, until a pass ends without a new overflow.  Each pass marks
// at least the blocks the overflow skipped, so the passes end.
void rescan_after_overflow() {
  while (g_mark_overflow) {
    g_mark_overflow = false;
    auto scan_range = [](uint32_t first, uint32_t last) {
      for (uint32_t p = first; p <= last && last >= first; p += 8) {
        const Descriptor d = *D(p);
        if (!d.has(FLAG_PTR) || !in_region(d.a)) continue;
        const uint32_t t = title_while_marking(d.a);
        if (marked(t)) continue;
        set_mark(t);
        mark_from(t);
      }
    };
    for (uint32_t i = g_gc_root_count; i-- > 0;) {
      uint32_t first, last;
      root_range(g_gc_roots[i], &first, &last);
      scan_range(first, last);
    }
    g_gc.live.for_each_from(g_gc.start, [&](uint32_t b) {
      uint32_t first, last;
      body_range(b, &first, &last);
      scan_range(first, last);
    });
  }
}

inline void mark_if_useful(uint32_t v) {
  if (marked(v)) return;
  if (!is_null(*D(v, SB_VALUE)) || D(v, SB_LABEL)->a != 0) {
    set_mark(v);
    mark_from(v);
  }
}

// The sweep of the symbol table: every variable with a value or a label is marked (with all
// it reaches), bin by bin in chain order.  An indexed bin is read from its index; the others
// are walked, and their chains recorded for the rebuild.
void mark_useful_variables() {
  const Descriptor* heads = D(g_res.symtab, 32);
  g_gc.chains.clear();
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    if (chain_indexed(bin)) {
      // Marking allocates nothing, so it never changes a chain or its index.
      for (const ChainEntry& e : chain_index(bin)) mark_if_useful(e.var);
      continue;
    }
    uint32_t v = heads[bin].a;
    if (v == 0) continue;
    g_gc.chains.push_back((g_res.symtab + 8 + 8 * bin) | 1);
    for (; v != 0; v = D(v, SB_LINK)->a) {
      g_gc.chains.push_back(v);
      mark_if_useful(v);
    }
  }
}

// The symbol table keeps only marked variables, in their old order, linked by their new
// addresses; the indexes follow their chains.
void rebuild_symbol_table() {
  uint32_t pred = 0;
  for (const uint32_t e : g_gc.chains) {
    if (e & 1) {
      if (pred != 0) D(pred, SB_LINK)->a = 0;
      pred = e & ~1u;
    } else if (g_gc.live.test(e)) {
      D(pred, SB_LINK)->a = D(e)->a;  // new address (the forwarding one, or itself)
      pred = e;
    }
  }
  if (pred != 0) D(pred, SB_LINK)->a = 0;

  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    if (!chain_indexed(bin)) continue;
    std::vector<ChainEntry>& chain = chain_index(bin);
    pred = g_res.symtab + 8 + 8 * bin;  // imaginary variable of the bin
    size_t kept = 0;
    for (size_t i = 0; i < chain.size(); i++) {
      const uint32_t v = chain[i].var;
      if (!g_gc.live.test(v)) continue;
      const uint32_t to = D(v)->a;
      D(pred, SB_LINK)->a = to;
      chain[kept++] = ChainEntry{chain[i].key, to};
      pred = v;
    }
    D(pred, SB_LINK)->a = 0;
    chain.resize(kept);
  }
}

inline void relocate(Descriptor* d) {
  if (!d->has(FLAG_PTR) || d->a < g_gc.first_hole || d->a >= g_gc.end) return;
  const uint32_t t = title_of_live(d->a);
  d->a += D(t)->a - t;
}

void relocate_body(uint32_t block) {
  uint32_t first, last;
  body_range(block, &first, &last);
  for (uint32_t p = last; p >= first; p -= 8) relocate(D(p));
}

void relocate_root(uint32_t block) {
  uint32_t first, last;
  root_range(block, &first, &last);
  for (uint32_t p = last; p >= first; p -= 8) relocate(D(p));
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

  const uint32_t start = c.region_start.a, end_used = c.alloc_ptr.a;
  g_gc.start = start;
  g_gc.end = end_used;
  g_gc.live.reset(start, end_used);
  g_gc.starts.reset(start, end_used);
  g_gc.walked = start;
  g_gc.cached = g_gc.cached_size = 0;

  // Mark: the roots (scanned, never marked: they are permanently marked), then every variable
  // that has a value or a label, even when nothing points to it.
  for (uint32_t i = g_gc_root_count; i-- > 0;) mark_root(g_gc_roots[i]);
  mark_useful_variables();
  rescan_after_overflow();

  // Forwarding addresses, written into the titles of the marked blocks above the first hole.
  uint32_t p = start;
  while (p < end_used && marked(p)) p += block_size(*D(p));
  const uint32_t first_hole = p;
  g_gc.first_hole = first_hole;
  uint32_t dest = first_hole;
  g_gc.live.for_each_from(first_hole, [&](uint32_t b) {
    D(b)->a = dest;
    dest += block_size(*D(b));
  });

  c.gc_in_progress = int_descr(1);
  rebuild_symbol_table();

  // Relocate pointers inside the live blocks, then in the roots.
  g_gc.live.for_each_from(start, relocate_body);
  for (uint32_t i = g_gc_root_count; i-- > 0;) relocate_root(g_gc_roots[i]);

  // Slide.  Copies go to lower addresses in address order, so no copy overwrites a block not
  // yet moved.
  dest = first_hole;
  g_gc.live.for_each_from(start, [&](uint32_t b) {
    const Descriptor t = *D(b);
    if (b < first_hole) {
      D(b)->flag_off(FLAG_MARK);
      return;
    }
    const uint32_t size = block_size(t);
    memmove(arena_bytes(t.a), arena_bytes(b), size);
    D(t.a)->a = t.a;
    D(t.a)->flag_off(FLAG_MARK);
    dest = t.a + size;
  });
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
