// ASGN: the assignment statement (and the = operator in plusops mode).
// Tested by tests/programs/ops/.
#include "core/stack.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "io/assoc.h"
#include "ops/ops.h"
#include "trace/trace.h"

namespace {

// The output association and the value trace of an assignment already stored.
[[gnu::noinline]] int assign_effects(Descriptor* name, Descriptor* value) {
  if (assoc_maybe(g_output_filter, name->a) && kwi(KW_OUTPUT) != 0) {
    Descriptor at;
    if (locapv(&at, R().output_assoc, *name)) {
      push(*value);
      push(*D(at.a, 8));
      Descriptor r;
      if (PUTOUT(&r) == EXIT_FAIL) return EXIT_FAIL;
    }
  }
  if (kwi(KW_TRACE) > 0) trace_value_event(*name, *value);
  return EXIT_VALUE;
}

// The store, and the test that sends the rare cases (an output association is possible, or
// tracing is on) out of line.
[[gnu::always_inline]] inline int store_through(Descriptor* name, Descriptor* value) {
  *D(name->a, 8) = *value;
  if (!assoc_maybe(g_output_filter, name->a) && kwi(KW_TRACE) <= 0) return EXIT_VALUE;
  return assign_effects(name, value);
}

}  // namespace

// Stores a value through a name and performs the output association and the value trace of
// the name.  The value is returned in *value (it may be relocated by the output).  May collect.
int assign_through(Descriptor* name, Descriptor* value) { return store_through(name, value); }

int ASGN(Descriptor* result) {
  StackFrame f(2);  // subject name, value
  if (arg_subject(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (f[0].v() == TYPE_KEYWORD_NAME) {
    if (INTVAL(&f[1]) == EXIT_FAIL) return EXIT_FAIL;
  } else {
    switch (arg_raw(&f[1])) {
      case EXIT_FAIL:
        return EXIT_FAIL;
      case EXIT_NAME:
        if (name_value(f[1], &f[1]) == EXIT_FAIL) return EXIT_FAIL;
        break;
      default:
        break;
    }
  }
  if (store_through(&f[0], &f[1]) == EXIT_FAIL) return EXIT_FAIL;
  *result = f[1];
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_ASGN, ASGN}};
}  // namespace
