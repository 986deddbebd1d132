// Shared helpers of the value operators.
#pragma once

#include "core/descriptor.h"

// Stores *value through *name (both in roots: stack slots or working cells), then performs the
// output association (PUTOUT) and the value trace of the name.  Exit 3, or 1 when the output
// raised a tolerated error.  May collect.
[[nodiscard]] int assign_through(Descriptor* name, Descriptor* value);
