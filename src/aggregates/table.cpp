// TABLE (ASSOC) and the table chain: lookup and insertion for ITEM, and the index beside the
// chain that keeps lookups in a large table at constant expected time.
// Tested by tests/programs/aggregates/ and tests/unit/table_index_test.cpp.
//
// The chain stays the table (aggregates.h): it alone decides what a program sees -- chain
// order, block sizes, the first of repeated keys.  The index only finds a pair faster.  It is
// built once a linear search has looked at more than kLinearLimit pairs, and hangs from the
// control descriptor of the first block:
//   spine  +8  capacity S (a power of two)      +16 pairs indexed (used pairs of the chain)
//          +24 a = gc_count when the slots were laid, v = 1 when some key is hashed by address
//          +32 the last block of the chain (FLAG_PTR), v = its first free pair
//          +40 the segments (FLAG_PTR), each a block of min(S, kSegmentSlots) slots
// A slot is zero (free) or (chain block, FLAG_PTR, v = pair number).  It points at a block's
// title, so the collector marks and relocates it without searching for the title.  Strings
// are hashed by their characters and numbers by their bits, which no collection changes;
// other keys (arrays, objects, names ...) are hashed by address, and a table holding one has
// its slots laid again at its first lookup after a collection.
#include <cstring>

#include "aggregates/aggregates.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"

namespace {

constexpr uint32_t kDefaultPairs = 10;
constexpr uint32_t kLinearLimit = 24;
constexpr uint32_t kMinCapacity = 64;
constexpr uint32_t kSegmentShift = 16;
constexpr uint32_t kSegmentSlots = 1u << kSegmentShift;

enum : uint32_t { IX_CAPACITY = 8, IX_COUNT = 16, IX_EPOCH = 24, IX_LAST = 32, IX_SEGMENTS = 40 };

inline Descriptor link_end() { return Descriptor::make(1, 0, 0); }
inline Descriptor block_ref(uint32_t b) { return Descriptor::make(b, FLAG_PTR, TYPE_TABLE); }
inline uint32_t index_of(uint32_t table) {
  const Descriptor c = *D(table, TB_CONTROL);
  return c.has(FLAG_PTR) ? c.a : 0;
}
inline uint32_t gc_epoch() { return R().gc_count.a; }

uint32_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

// The hash of a key.  *by_address is set when it depends on where a block lies.
uint32_t key_hash(const Descriptor& key, bool* by_address) {
  if (key.v() == TYPE_STRING && key.a != 0) {
    const uint8_t* p = arena_bytes(key.a + SB_CHARS);
    return hash_bytes(p, D(key.a)->v());
  }
  if (key.has(FLAG_PTR)) *by_address = true;
  return mix64(static_cast<uint64_t>(key.w) << 32 | key.a);
}

inline Descriptor* slot_at(uint32_t spine, uint32_t i) {
  return D(D(spine, IX_SEGMENTS + 8 * (i >> kSegmentShift))->a, 8 + 8 * (i & (kSegmentSlots - 1)));
}

// The slot holding the key (*found) or the free slot where it belongs.  The load stays at
// most one half, so a free slot always exists.
Descriptor* probe(uint32_t spine, const Descriptor& key, uint32_t h, bool* found) {
  const uint32_t mask = D(spine, IX_CAPACITY)->a - 1;
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    Descriptor* s = slot_at(spine, i);
    if (s->a == 0) {
      *found = false;
      return s;
    }
    if (same(*table_key(s->a, s->v()), key)) {
      *found = true;
      return s;
    }
  }
}

// Lays every slot afresh from the chain: the first pair of each key wins.  Never allocates.
void lay_slots(uint32_t table, uint32_t spine) {
  const uint32_t capacity = D(spine, IX_CAPACITY)->a;
  const uint32_t segments = capacity > kSegmentSlots ? capacity / kSegmentSlots : 1;
  const uint32_t per = capacity > kSegmentSlots ? kSegmentSlots : capacity;
  for (uint32_t s = 0; s < segments; s++)
    memset(arena_bytes(D(spine, IX_SEGMENTS + 8 * s)->a + 8), 0, 8 * per);
  uint32_t count = 0, last = table, free = 0;
  bool by_address = false;
  for (uint32_t b = table; b != 0; b = table_next(b)) {
    last = b;
    const uint32_t k = table_pairs(b);
    for (free = 0; free < k; free++) {
      const Descriptor key = *table_key(b, free);
      if (pair_free(&key)) break;
      bool found;
      Descriptor* s = probe(spine, key, key_hash(key, &by_address), &found);
      if (!found) *s = Descriptor::make(b, FLAG_PTR, free);
      count++;
    }
  }
  *D(spine, IX_COUNT) = Descriptor::make(count, 0, 0);
  *D(spine, IX_EPOCH) = Descriptor::make(gc_epoch(), 0, by_address ? 1 : 0);
  *D(spine, IX_LAST) = Descriptor::make(last, FLAG_PTR, free);
}

// Gives the table (a root) a new index sized for its pairs and one more.  May collect.
void index_build(Descriptor* table) {
  uint32_t used = 0;
  table_for_each(table->a, [&](Descriptor*, Descriptor*) { used++; });
  uint64_t capacity = kMinCapacity;
  while (capacity < 2 * (static_cast<uint64_t>(used) + 2)) capacity *= 2;
  const uint32_t segments = capacity > kSegmentSlots ? static_cast<uint32_t>(capacity / kSegmentSlots) : 1;
  const uint32_t per = capacity > kSegmentSlots ? kSegmentSlots : static_cast<uint32_t>(capacity);
  StackFrame f(1);
  f[0] = block_new(32 + 8 * segments, TYPE_INTERNAL);
  *D(f[0].a, IX_CAPACITY) = Descriptor::make(static_cast<uint32_t>(capacity), 0, 0);
  for (uint32_t s = 0; s < segments; s++) {
    const Descriptor seg = block_new(8 * per, TYPE_INTERNAL);
    *D(f[0].a, IX_SEGMENTS + 8 * s) = seg;
  }
  lay_slots(table->a, f[0].a);
  const uint32_t ext = table_ext_bytes(table->a);
  *D(table->a, TB_CONTROL) = Descriptor::make(f[0].a, FLAG_PTR, ext);
}

// The spine of the table's index with its slots valid now, or 0 when it has none.
uint32_t live_index(uint32_t table) {
  const uint32_t spine = index_of(table);
  if (spine == 0) return 0;
  const Descriptor epoch = *D(spine, IX_EPOCH);
  if (epoch.v() != 0 && epoch.a != gc_epoch()) lay_slots(table, spine);
  return spine;
}

inline Descriptor name_of_value(uint32_t block, uint32_t j) {
  return Descriptor::make(block + TB_PAIRS - 8 + 16 * j, FLAG_PTR, TYPE_NAME);
}

// Searches the chain linearly.  Returns the NAME of the key's value cell, or a zero
// descriptor; *scanned counts the used pairs looked at, *last / *free where a new key goes.
Descriptor chain_search(uint32_t table, const Descriptor& key, uint32_t* scanned, uint32_t* last,
                        uint32_t* free) {
  *scanned = 0;
  for (uint32_t b = table; b != 0; b = table_next(b)) {
    *last = b;
    const uint32_t k = table_pairs(b);
    for (uint32_t j = 0; j < k; j++) {
      const Descriptor* p = table_key(b, j);
      if (pair_free(p)) {
        *free = j;
        return ZERO_DESCR;
      }
      ++*scanned;
      if (same(*p, key)) return name_of_value(b, j);
    }
    *free = k;
  }
  return ZERO_DESCR;
}

// Makes sure the last block (a root) has a free pair, linking a new extension block when it
// is full.  May collect.
void ensure_free_pair(Descriptor* last, uint32_t* free) {
  if (*free < table_pairs(last->a)) return;
  const uint32_t ext = table_ext_bytes(last->a);
  const Descriptor added = table_block_new(ext / 16 - 1, ext);
  *D(last->a, TB_LINK) = block_ref(added.a);
  *last = block_ref(added.a);
  *free = 0;
}

}  // namespace

Descriptor table_block_new(uint32_t pairs, uint32_t ext_bytes) {
  const Descriptor t = block_new(16 * (pairs + 1), TYPE_TABLE);
  *D(t.a, TB_LINK) = link_end();
  *D(t.a, TB_CONTROL) = Descriptor::make(0, 0, ext_bytes);
  for (uint32_t j = 0; j < pairs; j++) *table_value(t.a, j) = NULL_STRING;
  return t;
}

uint32_t table_count_nonnull(uint32_t table) {
  uint32_t n = 0;
  table_for_each(table, [&](Descriptor* value, Descriptor*) {
    if (!is_null(*value)) n++;
  });
  return n;
}

int table_ref(Descriptor* table, Descriptor* key, Descriptor* result) {
  StackFrame f(2);  // the NAME found, the last block
  uint32_t spine = live_index(table->a);
  bool found = false;
  uint32_t free = 0;
  if (spine != 0) {
    bool unused;
    const Descriptor* s = probe(spine, *key, key_hash(*key, &unused), &found);
    if (found) f[0] = name_of_value(s->a, s->v());
  } else {
    uint32_t scanned = 0, last = table->a;
    const Descriptor name = chain_search(table->a, *key, &scanned, &last, &free);
    found = name.a != 0;
    f[0] = name;
    f[1] = block_ref(last);
    if (scanned > kLinearLimit) {
      index_build(table);
      spine = index_of(table->a);
    }
  }
  if (found) {
    *result = f[0];
    return EXIT_NAME;
  }
  if (D(table->a)->has(FLAG_FROZEN)) {
    *result = NULL_STRING;
    return EXIT_VALUE;
  }

  if (spine != 0) {
    const Descriptor counts = *D(spine, IX_COUNT);
    if (2 * (static_cast<uint64_t>(counts.a) + 1) > D(spine, IX_CAPACITY)->a) index_build(table);
    spine = index_of(table->a);
    const Descriptor last = *D(spine, IX_LAST);
    f[1] = block_ref(last.a);
    free = last.v();
  }
  ensure_free_pair(&f[1], &free);

  // From here on nothing allocates: raw offsets stay valid.
  const uint32_t block = f[1].a;
  *table_key(block, free) = *key;
  *result = name_of_value(block, free);
  spine = index_of(table->a);
  if (spine != 0) {
    bool by_address = false;
    const uint32_t h = key_hash(*key, &by_address);
    Descriptor* s = probe(spine, *key, h, &found);
    // The pair was stored first, so the probe finds nothing but a free slot.
    *s = Descriptor::make(block, FLAG_PTR, free);
    Descriptor& epoch = *D(spine, IX_EPOCH);
    if (by_address && epoch.v() == 0) epoch = Descriptor::make(gc_epoch(), 0, 1);
    D(spine, IX_COUNT)->a++;
    *D(spine, IX_LAST) = Descriptor::make(block, FLAG_PTR, free + 1);
  }
  return EXIT_NAME;
}

// TABLE(size, extension): the first block of a new table.
int ASSOC(Descriptor* result) {
  Descriptor size, ext;
  if (INTVAL(&size) != EXIT_NAME) return EXIT_FAIL;
  if (INTVAL(&ext) != EXIT_NAME) return EXIT_FAIL;
  const int64_t limit = R().block_size_limit.a;
  // The extension is checked as passed, before defaults; sizes in 64 bits never wrap.
  if (16 * static_cast<int64_t>(ext.i()) + 16 >= limit) fatal_error(ERR_SIZE_LIMIT);
  if (size.i() < 0 || ext.i() < 0) return raise_error(ERR_NEGATIVE);
  const uint32_t n = size.i() == 0 ? kDefaultPairs : static_cast<uint32_t>(size.i());
  const uint32_t m = ext.i() == 0 ? kDefaultPairs : static_cast<uint32_t>(ext.i());
  if (16 * (static_cast<int64_t>(n) + 1) >= limit) fatal_error(ERR_SIZE_LIMIT);
  *result = table_block_new(n, 16 * (m + 1));
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_ASSOC, ASSOC}};
}  // namespace
