// The chain index of the symbol table's long chains (see chain_index.h).
// Tested by tests/unit/symtab_test.cpp and tests/unit/gc_test.cpp.
#include "core/chain_index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/resident.h"

namespace {

std::vector<ChainEntry> g_chain_index[SYMTAB_BINS];

// The first entry whose key is above `key`: where the chain walk would stop, and where a new
// variable with that key goes (after the ones with equal keys, in creation order).  Order keys
// are hash bits, spread evenly over 0 .. 2^19 - 1, so the entry is close to the proportional
// place: the search starts there and steps to it, reading a cache line or two.
size_t after_key(const std::vector<ChainEntry>& chain, uint32_t key) {
  const size_t n = chain.size();
  size_t i = static_cast<size_t>((uint64_t{key} * n) >> 19);
  while (i > 0 && chain[i - 1].key > key) i--;
  while (i < n && chain[i].key <= key) i++;
  return i;
}

}  // namespace

uint64_t g_chain_indexed[SYMTAB_BINS / 64];

std::vector<ChainEntry>& chain_index(uint32_t bin) { return g_chain_index[bin]; }

void chain_index_build(uint32_t bin) {
  std::vector<ChainEntry>& chain = g_chain_index[bin];
  for (uint32_t v = D(g_res.symtab, 32 + 8 * bin)->a; v != 0; v = D(v, SB_LINK)->a)
    chain.push_back(ChainEntry{D(v, SB_LINK)->v(), v});
  g_chain_indexed[bin / 64] |= uint64_t{1} << (bin % 64);
}

ChainPlace chain_index_search(uint32_t bin, uint32_t key, const char* chars, uint32_t len) {
  const std::vector<ChainEntry>& chain = g_chain_index[bin];
  const size_t stop = after_key(chain, key);
  // Texts are unique, so the variables with the key may be compared in any order.
  for (size_t i = stop; i > 0 && chain[i - 1].key == key; i--) {
    const uint32_t v = chain[i - 1].var;
    if (D(v)->v() == len && memcmp(arena_bytes(v + SB_CHARS), chars, len) == 0) return {v, 0, 0};
  }
  return {0, stop == 0 ? g_res.symtab + 8 + 8 * bin : chain[stop - 1].var,
          stop == chain.size() ? 0 : chain[stop].var};
}

void chain_index_insert(uint32_t bin, uint32_t key, uint32_t var) {
  std::vector<ChainEntry>& chain = g_chain_index[bin];
  chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(after_key(chain, key)),
               ChainEntry{key, var});
}

#ifdef QUILLO_GC_TORTURE
void chain_index_verify() {
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    const std::vector<ChainEntry>& chain = g_chain_index[bin];
    if (!chain_indexed(bin)) {
      if (!chain.empty()) {
        fprintf(stderr, "quillo: bin %u has index entries but no index\n", bin);
        abort();
      }
      continue;
    }
    size_t i = 0;
    for (uint32_t v = D(g_res.symtab, 32 + 8 * bin)->a; v != 0; v = D(v, SB_LINK)->a, i++) {
      if (i >= chain.size() || chain[i].var != v || chain[i].key != D(v, SB_LINK)->v()) {
        fprintf(stderr, "quillo: chain index of bin %u differs from its chain\n", bin);
        abort();
      }
    }
    if (i != chain.size()) {
      fprintf(stderr, "quillo: chain index of bin %u is longer than its chain\n", bin);
      abort();
    }
  }
}
#endif
