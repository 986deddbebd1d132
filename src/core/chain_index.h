// The chain index: the chain of a bin of the symbol table mirrored outside the arena, as the
// order key and the block of every variable in chain order.  A chain is walked one scattered
// read per variable; once a walk in LOCA1 passes kLongChain variables, the bin gets an index,
// which LOCA1 searches in one contiguous array instead, and which the collector sweeps and
// rebuilds along with the chain.  Short chains, the usual case, have none.
//
// Invariant: the index of an indexed bin lists exactly the variables of its chain, in order.
// Only LOCA1 (which inserts) and the collector (which drops and relocates) change a chain, and
// both keep its index equal to it; the torture build checks that after every collection.
// Tested by tests/unit/symtab_test.cpp and tests/unit/gc_test.cpp.
#pragma once

#include <cstdint>
#include <vector>

struct ChainEntry {
  uint32_t key;  // the variable's 19-bit order key
  uint32_t var;  // its block
};

constexpr uint32_t kLongChain = 8;

// The outcome of a search: the variable when it exists (found), else the place a new one
// takes: between pred (a variable, or the bin's imaginary variable) and next (0 at the end).
struct ChainPlace {
  uint32_t found, pred, next;
};

// One bit per bin that has an index.
extern uint64_t g_chain_indexed[];
inline bool chain_indexed(uint32_t bin) {
  return (g_chain_indexed[bin / 64] >> (bin % 64)) & 1;
}
// The index of an indexed bin (the collector edits it in place).
std::vector<ChainEntry>& chain_index(uint32_t bin);
// Gives the bin an index, made from its chain.
void chain_index_build(uint32_t bin);
// Looks up the text in an indexed bin; the answer is the one the chain walk gives.
ChainPlace chain_index_search(uint32_t bin, uint32_t key, const char* chars, uint32_t len);
// Enters a variable just linked into the chain of an indexed bin.  Its place is found by its
// key, so it is right even after a collection has dropped variables of the bin meanwhile.
void chain_index_insert(uint32_t bin, uint32_t key, uint32_t var);

#ifdef QUILLO_GC_TORTURE
// Aborts with a message when an index differs from its chain.
void chain_index_verify();
#endif
