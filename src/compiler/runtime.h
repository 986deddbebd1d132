// Run-time compilation: CODE(s), EVAL(x) and CONVERT to CODE or EXPRESSION compile a string
// into a fresh code block with the statement and expression compilers.
// Tested by tests/programs/runtime/.
#pragma once

#include "core/descriptor.h"

// The values of recompile_mode a caller chooses.
enum : int { RECOMPILE_CODE = 1, RECOMPILE_EXPRESSION = 2 };

// RECOMJ: compiles the string `text` as statements (RECOMPILE_CODE: a CODE value whose code
// ends with an END call) or as one expression (RECOMPILE_EXPRESSION: an EXPRESSION value).
// Exit 3 with the value; exit 1 when the text does not compile, with &ERRTEXT holding the
// message.  Nothing is printed.  May collect.
[[nodiscard]] int RECOMJ(const Descriptor& text, int mode, Descriptor* result);
