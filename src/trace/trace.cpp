// The trace points: each finds the event's key in its trace list and hands a match to TRPHND.
// Tested by tests/programs/trace/.
#include "trace/trace.h"

#include "core/arena.h"
#include "core/stack.h"
#include "core/symtab.h"

namespace {

// A type's trace list lives in its trace-type record (AUGATL may have replaced the block),
// so it is always read from there.
Descriptor trace_list(TraceType t) {
  const Descriptor record = *D(R().trace_type_list.a, 8 + 16 * t);
  return *D(record.a, 8);
}

// Runs the trace registered for key in list t, if any.  The key is only compared, so it may
// be a C++ local.
void fire(TraceType t, const Descriptor& key) {
  if (kwi(KW_TRACE) <= 0) return;
  Descriptor pair;
  if (!locapt(&pair, trace_list(t), key)) return;
  push(pair);
  TRPHND();
}

void decrement_ftrace() { kw(KW_FTRACE) = int_descr(kwi(KW_FTRACE) - 1); }

}  // namespace

// The key of a keyword trace is the keyword's name as a string, the second descriptor of its
// pair in the keyword list.
void trace_keyword_event(ProtKw k) { fire(TT_KEYWORD, *D(R().prot_kw_list.a, 16 + 16 * k)); }
void trace_keyword_event(UnprotKw k) { fire(TT_KEYWORD, *D(R().unprot_kw_list.a, 16 + 16 * k)); }

void trace_label_event(Descriptor* var) {
  if (kwi(KW_TRACE) <= 0) return;
  StackFrame f(1);
  f[0] = *var;
  fire(TT_LABEL, f[0]);
  *var = f[0];
}

void trace_value_event(const Descriptor& name, const Descriptor&) { fire(TT_VALUE, name); }

void trace_call_event(const Descriptor& fname) {
  StackFrame f(1);
  f[0] = fname;
  if (kwi(KW_FTRACE) > 0) {
    decrement_ftrace();
    FENTR3(f[0]);
  }
  fire(TT_CALL, f[0]);
}

void trace_return_event(const Descriptor& fname, const Descriptor& rtntype) {
  StackFrame f(2);
  f[0] = fname;
  f[1] = rtntype;
  if (kwi(KW_FTRACE) > 0) {
    decrement_ftrace();
    FNEXT1(f[0], f[1]);
  }
  fire(TT_RETURN, f[0]);
}
