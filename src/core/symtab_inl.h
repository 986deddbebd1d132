// Inline parts of core/symtab.h.
#pragma once

#include "core/arena.h"
#include "core/resident.h"

inline uint32_t string_length(const Descriptor& str) {
  return str.a == 0 ? 0 : D(str.a)->v();
}

template <typename F>
void symtab_for_each(F&& f) {
  // Chain heads sit where the link of an imaginary variable 24 bytes before them would be.
  for (uint32_t bin = 0; bin < SYMTAB_BINS; bin++) {
    uint32_t v = D(g_res.symtab, 8 + 24 + 8 * bin)->a;
    while (v != 0) {
      uint32_t next = D(v, SB_LINK)->a;
      f(v);
      v = next;
    }
  }
}
