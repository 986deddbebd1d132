// Allocation and garbage collection of the dynamic region.
//
// May collect: every function here that allocates may run the collector, which moves blocks
// and relocates every FLAG_PTR descriptor held in the roots (working cells, SystemStack,
// resident lists) and in live blocks.  Callers keep values they need afterwards in working
// cells or on the SystemStack and re-derive raw pointers after the call.
#pragma once

#include <cstdint>

#include "core/descriptor.h"

// BLOCK: pops (a = body bytes, v = type code) and returns (block, FLAG_PTR, type) in *result.
// Error 23 for a body at or above the limit, 20 when no room is left.  May collect.
[[nodiscard]] int BLOCK(Descriptor* result);
// The same as a function: a zeroed block of `body` bytes (a multiple of 8).  May collect.
Descriptor block_new(uint32_t body, uint32_t type);

// CONVAR: pops a length and reserves a string block at alloc_ptr without committing it (the
// null string for length 0).  The caller writes the characters and commits with
// commit_string() before anything else allocates.  May collect.
[[nodiscard]] int CONVAR(Descriptor* result);
Descriptor convar(uint32_t len);

// GC: pops the byte count needed.  Exit 1: fewer bytes free afterwards; exit 2: enough, with
// the free count in result->a.
[[nodiscard]] int GC(Descriptor* result);
// Runs one collection needing `need` bytes; returns the free byte count.
uint32_t gc_collect(uint32_t need);
// GCM: marks everything reachable from the block whose descriptor is popped (within a
// collection: it records the marks in the collection's live-block bitmap).
[[nodiscard]] int GCM(Descriptor* result);

// Registers a function run after every collection (for example to rebuild a side index
// keyed by block addresses, which a collection changes).  It must not allocate.
void gc_add_post_hook(void (*hook)());

// Shortens the block holding the descriptor at offset p so that p is its last descriptor;
// the rest becomes an unreferenced block for the next collection.
void block_split(uint32_t p);

// The title of the block that the FLAG_PTR descriptor d points into (stepping back to the
// nearest FLAG_TITLE).
uint32_t block_title_of(uint32_t a);

// Free bytes as the collector reports them (region_end - alloc_ptr - 8).
uint32_t free_bytes();

#ifdef QUILLO_GC_TORTURE
// Checks the block invariants of the whole region; aborts with a message on a violation.
void gc_verify();
#endif
