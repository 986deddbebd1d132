// The arena reservation: address space for everything the machine addresses by offset.
#include "core/arena.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t* g_arena = nullptr;

namespace {
// 4 GiB of address space: the most a 32-bit offset can reach.  Reserved without access, so it
// costs no memory and no commit charge; the parts in use are made accessible as they are laid
// out.
constexpr uint64_t kArenaSpan = uint64_t{1} << 32;
// The never-used prefix: offset 0 must never be a block, and small offsets are kept free so a
// stray small integer read as an address faults in the debug builds.
constexpr uint32_t kPrefix = 4096;
constexpr uint32_t kResidentSpan = 4u << 20;  // room for the resident data and static buffers
// The top of the span stays unused so that end-of-region arithmetic in 32 bits never wraps.
constexpr uint64_t kTopGuard = 1u << 20;

uint32_t g_resident_next = kPrefix;

void commit(uint64_t off, uint64_t n) {
  if (mprotect(g_arena + off, n, PROT_READ | PROT_WRITE) != 0) {
    perror("quillo: arena");
    exit(1);
  }
}
}  // namespace

void arena_reserve() {
  if (g_arena) return;
  void* p = mmap(nullptr, kArenaSpan, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    perror("quillo: cannot reserve address space");
    exit(1);
  }
  g_arena = static_cast<uint8_t*>(p);
  commit(0, kPrefix + kResidentSpan);
}

uint32_t resident_bytes(uint32_t n) {
  n = (n + 7) & ~7u;
  if (g_resident_next + n > kPrefix + kResidentSpan) {
    fputs("quillo: resident area exhausted\n", stderr);
    abort();
  }
  uint32_t at = g_resident_next;
  g_resident_next += n;
  memset(g_arena + at, 0, n);
  return at;
}

uint32_t resident_block(uint32_t body) {
  uint32_t at = resident_bytes(body + 8);
  *arena_descr(at) = Descriptor::make(at, FLAG_TITLE | FLAG_MARK, body);
  return at;
}

uint64_t arena_region_capacity() {
  uint64_t start = (uint64_t{kPrefix} + kResidentSpan + 4095) & ~uint64_t{4095};
  return kArenaSpan - kTopGuard - start;
}

bool arena_commit_regions(uint64_t pattern_bytes, uint64_t stack_bytes, uint64_t dynamic_bytes,
                          uint32_t* pattern_at, uint32_t* stack_at, uint32_t* dynamic_at) {
  uint64_t start = (uint64_t{kPrefix} + kResidentSpan + 4095) & ~uint64_t{4095};
  uint64_t total = pattern_bytes + stack_bytes + dynamic_bytes;
  if (total > arena_region_capacity()) return false;
  uint64_t span = (total + 4095) & ~uint64_t{4095};
  if (mprotect(g_arena + start, span, PROT_READ | PROT_WRITE) != 0) return false;
  *pattern_at = static_cast<uint32_t>(start);
  *stack_at = static_cast<uint32_t>(start + pattern_bytes);
  *dynamic_at = static_cast<uint32_t>(start + pattern_bytes + stack_bytes);
  return true;
}
