// I/O associations: variables (and other names) associated with units for input on reference
// and output on assignment.
#pragma once

#include "core/descriptor.h"

// PUTIN: pops the IoBlock (top) and the name below it; reads one record of the unit into the
// named cell.  Exit 1: no record (the reference fails); exit 2: result = the value read.
// May collect.
[[nodiscard]] int PUTIN(Descriptor* result);
// PUTOUT: pops the IoBlock (top) and the value below it and writes the value as one record.
// Exit 2: written.  A failed write raises error 33; when it is tolerated the exit is FTERST's
// (1), and the assignment fails.  May collect.
[[nodiscard]] int PUTOUT(Descriptor* result);

// Filters over the names in the association lists, so that an operand fetch of a name that has
// no association costs one bit test.  A clear bit means "certainly not associated".
extern uint64_t g_input_filter[4], g_output_filter[4];
inline bool assoc_maybe(const uint64_t* filter, uint32_t a) {
  const uint32_t h = (a >> 3) & 255;
  return (filter[h >> 6] >> (h & 63)) & 1;
}
// Rebuilds both filters from the lists; called after every change of a list and after every
// collection (which moves the names).
void assoc_filters_rebuild();
