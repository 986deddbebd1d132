// The interpreter loop and the procedures of compiled code's own structure.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/descriptor.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "interp/errors.h"
#include "platform/platform.h"

// INTERP: runs from the current position until a goto to RETURN (exit 3), FRETURN (exit 1) or
// NRETURN (exit 2).
[[nodiscard]] int INTERP();
// INVOKE: pops a function descriptor and calls its procedure after the argument-count check.
[[nodiscard]] int INVOKE(Descriptor* result);
// CODSKP: pops a count and skips that many complete argument codes.
[[nodiscard]] int CODSKP(Descriptor* result);
// Skips n argument codes (error 17 on a call with no arguments inside skipped code).
void codskp(uint32_t n);

// The next code descriptor: advances exec_offset and reads it.
inline Descriptor code_next() {
  WorkCells& c = R();
  c.exec_offset.a += 8;
  return *D(c.exec_base.a + c.exec_offset.a);
}

// Calls the procedure of a call descriptor after the argument-count check of the loop (error
// 25 when the written count differs from the expected one and the procedure checks it).
inline int call_function(const Descriptor& call, Descriptor* result) {
  R().current_call = call;
  const Descriptor proc = *D(call.a);
  if (call.v() != proc.v() && !proc.has(FLAG_FUNC)) ARGNER();
  if (c_stack_low()) fatal_error(ERR_STACK_OVERFLOW);
  return g_proc_table[proc.a](result);
}

// Saves and restores the whole execution position (base and offset) around evaluations that
// may switch code blocks.
struct CodePosition {
  Descriptor base, offset;
};
