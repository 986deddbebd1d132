// DTREP: the printable representation of a value, what CONVERT to STRING, OUTPUT, traces and
// dumps show for anything that is not a string: ARRAY('3,2'), TABLE(8,3), the type's name
// (PATTERN, CODE, NAME, EXPRESSION, a DATA type's name), EXTERNAL for a type code nobody
// named, and a REAL's decimal form.  A STRING and an INTEGER give their type names: callers
// show those values themselves.
// Tested by tests/programs/aggregates/dtrep.sno.
#pragma once

#include "core/descriptor.h"

// The representation as a string value.  May collect.
Descriptor DTREP(const Descriptor& v);
// The representation as a StringSpec over a resident buffer or a string's characters, valid
// until the next call or the next allocation.  Never allocates.
StringSpec dtrep_spec(const Descriptor& v);
