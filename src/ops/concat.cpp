// CONCAT: concatenation of strings (and of patterns, through the pattern constructor).
#include <cstring>

#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "pattern/pattern.h"

namespace {
// Converts an operand in place to STRING or PATTERN; false for any other type.  May collect.
bool concat_operand(Descriptor* d) {
  StringSpec s;
  switch (d->v()) {
    case TYPE_STRING:
    case TYPE_PATTERN:
      return true;
    case TYPE_INTEGER:
      intspc(&s, d->i());
      *d = make_var(s);
      return true;
    case TYPE_REAL:
      realst(&s, d->r());
      *d = make_var(s);
      return true;
    case TYPE_EXPRESSION:
      *d = expr_to_pattern(*d);
      return true;
    default:
      return false;
  }
}
}  // namespace

int CONCAT(Descriptor* result) {
  if (XYARGS() == EXIT_FAIL) return EXIT_FAIL;
  WorkCells& c = R();
  // A null operand returns the other one before any conversion, so its type survives: null with
  // the integer 5 gives the integer 5, not a string.
  if (is_null(c.xarg)) {
    *result = c.yarg;
    return EXIT_VALUE;
  }
  if (is_null(c.yarg)) {
    *result = c.xarg;
    return EXIT_VALUE;
  }
  if (!concat_operand(&c.xarg) || !concat_operand(&c.yarg)) return raise_error(ERR_ILLEGAL_TYPE);
  // If either operand is a pattern, control drops to pattern_concat, which reads the same two
  // cells and copies a remaining string in as a literal node.
  if (c.xarg.v() == TYPE_STRING && c.yarg.v() == TYPE_STRING) {
    const uint32_t lx = string_length(c.xarg), ly = string_length(c.yarg);
    // Summed in 64 bits so that two long lengths cannot wrap past the limit tests.
    const uint64_t total = uint64_t{lx} + ly;
    if (static_cast<int64_t>(total) > kwi(KW_MAXLNGTH) || total > V_MAX)
      return raise_error(ERR_STRING_OVERFLOW);
    Descriptor r = convar(static_cast<uint32_t>(total));
    // Character addresses are taken only after convar has allocated, and from the cells, so no
    // pointer is held across the allocation. The bytes must be in place before commit_string.
    uint8_t* dst = arena_bytes(r.a + SB_CHARS);
    memcpy(dst, arena_bytes(c.xarg.a + SB_CHARS), lx);
    memcpy(dst + lx, arena_bytes(c.yarg.a + SB_CHARS), ly);
    *result = commit_string(r);
    return EXIT_VALUE;
  }
  *result = pattern_concat();
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_CONCAT, CONCAT}};
}  // namespace
