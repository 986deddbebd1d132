// The arena: one reservation of address space holding, in order, a never-used prefix, the
// resident data, the pattern stack, the interpreter stack and the dynamic region.  Every
// machine address is a 32-bit byte offset into it.
//
// Offset 0 lies in the never-used prefix: it means "no block", so a zeroed Descriptor points
// nowhere.  The arena itself never moves; only blocks of the dynamic region move (during a
// collection).  So a raw pointer to a resident cell or to a stack slot stays valid for the
// whole run, while a raw pointer into the dynamic region is valid only until the next
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/descriptor.h"

extern uint8_t* g_arena;

inline uint8_t* arena_bytes(uint32_t off) { return g_arena + off; }
inline Descriptor* arena_descr(uint32_t off) {
  return reinterpret_cast<Descriptor*>(g_arena + off);
}
inline uint32_t arena_offset(const void* p) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - g_arena);
}
// The descriptor at byte k of the block (or cell) at a; D(x.a, 8) is the cell a name designates.
inline Descriptor* D(uint32_t a, uint32_t k = 0) { return arena_descr(a + k); }
// The characters of a StringSpec (valid until the next allocation when based in the region).
inline char* spec_chars(const StringSpec& s) {
  return reinterpret_cast<char*>(g_arena + s.d.a + s.off());
}

// Reserves the arena's address space and commits the resident part.  Called once, first.
void arena_reserve();
// Carves a resident block with a body of `body` bytes (zeroed) and returns its offset.  Its
// title carries FLAG_TITLE | FLAG_MARK forever: resident blocks are never moved or freed.
uint32_t resident_block(uint32_t body);
// Resident space that is not a block (static buffers such as the line buffer).  Zeroed.
uint32_t resident_bytes(uint32_t n);
// Commits the regions after the resident data.  Returns false when the sizes cannot be held
// by 32-bit offsets or the memory cannot be had.
bool arena_commit_regions(uint64_t pattern_bytes, uint64_t stack_bytes, uint64_t dynamic_bytes,
                          uint32_t* pattern_at, uint32_t* stack_at, uint32_t* dynamic_at);
// Largest total of region bytes the address model can hold after the resident data.
uint64_t arena_region_capacity();
