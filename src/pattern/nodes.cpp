// The parts of the node kinds that leave the engine's inner loop: resolution of deferred
// arguments (which runs program code), the immediate assignments of $ and @, and the growth
// of the NamingList.  The engine publishes its PatternStack top before calling any of these
// and re-derives its pointers afterwards.
// Tested by tests/programs/pattern/.
#include <cstring>

#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "ops/ops.h"
#include "pattern/pattern.h"
#include "pattern/pattern_internal.h"
#include "platform/platform.h"

namespace {

// Evaluates *slot while it is an EXPRESSION.  Exits: 1 the evaluation failed, 2 done (a value,
// or in name mode a name), 3 name mode only: a value instead of a name.  May collect.
int evaluate_deferred(Descriptor* slot, bool want_value) {
  while (slot->v() == TYPE_EXPRESSION) {
    // An expression whose value is itself loops for ever, as the program says; stay
    // interruptible.
    if (g_pending_signal) SYSCUT();
    R().expvj2_operand = *slot;
    R().expvj2_mode = int_descr(want_value ? 1 : 0);
    const int e = EXPVJ2(slot);
    if (e == EXIT_FAIL) return EXIT_FAIL;
    if (!want_value) {
      if (e == EXIT_NAME) return EXIT_NAME;
      if (slot->v() != TYPE_EXPRESSION) return EXIT_VALUE;
    }
  }
  return EXIT_NAME;
}

}  // namespace

void match_error(int n) {
  NestedScan nest;
  (void)raise_error(n);
}

bool resolve_charset(Descriptor* slot) {
  if (evaluate_deferred(slot, true) == EXIT_FAIL) return false;
  switch (slot->v()) {
    case TYPE_INTEGER:
      return to_string(*slot, slot);
    case TYPE_STRING:
      if (!is_null(*slot)) return true;
      match_error(ERR_NULL_STRING);
      return false;
    default:
      match_error(ERR_ILLEGAL_TYPE);
      return false;
  }
}

bool resolve_integer(Descriptor* slot, int32_t* n) {
  if (evaluate_deferred(slot, true) == EXIT_FAIL) return false;
  if (!to_integer(*slot, n)) {
    match_error(ERR_ILLEGAL_TYPE);
    return false;
  }
  if (*n < 0) {
    match_error(ERR_NEGATIVE);
    return false;
  }
  return true;
}

bool resolve_name(Descriptor* slot) {
  switch (evaluate_deferred(slot, false)) {
    case EXIT_FAIL:
      return false;
    case EXIT_VALUE:
      (void)raise_error(ERR_NOT_VARIABLE);
      return false;
    default:
      if (slot->a != 0) return true;
      (void)raise_error(ERR_NOT_VARIABLE);
      return false;
  }
}

bool resolve_value(Descriptor* slot) { return evaluate_deferred(slot, true) != EXIT_FAIL; }

bool dollar_assign(Descriptor* slot, const Descriptor* subject, uint32_t s, uint32_t cursor) {
  StackFrame f(2);  // name, value
  f[0] = *slot;
  NestedScan nest;
  const uint32_t len = cursor - s;
  if (static_cast<int64_t>(len) > kwi(KW_MAXLNGTH)) {
    (void)raise_error(ERR_STRING_OVERFLOW);
    return false;
  }
  if (!resolve_name(&f[0])) return false;
  if (f[0].v() == TYPE_KEYWORD_NAME) {
    if (!spcint(&f[1], transient_spec(*subject, s, len))) {
      (void)raise_error(ERR_ILLEGAL_TYPE);
      return false;
    }
  } else {
    f[1] = substring_var(subject, s, len);
  }
  return assign_through(&f[0], &f[1]) != EXIT_FAIL;
}

bool cursor_assign(Descriptor* slot, uint32_t cursor) {
  StackFrame f(2);  // name, value
  f[0] = *slot;
  NestedScan nest;
  if (!resolve_name(&f[0])) return false;
  f[1] = int_descr(static_cast<int32_t>(cursor));
  return assign_through(&f[0], &f[1]) != EXIT_FAIL;
}

void naming_grow() {
  WorkCells& c = R();
  const uint32_t body = D(c.scan_block.a)->v();
  const Descriptor grown = block_new(body + SCAN_BLOCK_BYTES, TYPE_INTERNAL);
  memcpy(arena_bytes(grown.a + 8), arena_bytes(c.scan_block.a + 8), g_name_end);
  c.scan_block = grown;
}
