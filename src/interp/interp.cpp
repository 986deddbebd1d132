// INTERP and the procedures that give compiled code its structure: statement prologue, gotos,
// re-basing, literals, unevaluated expressions, skipping, INVOKE and the error stub.
// Tested by tests/programs/interp/.
#include "interp/interp.h"

#include "core/stack.h"
#include "interp/argval.h"
#include "trace/trace.h"

int INTERP() {
  WorkCells& c = R();
  for (;;) {
    Descriptor d;
    do d = code_next(); while (!d.has(FLAG_FUNC));
    c.current_call = d;
    const Descriptor proc = *D(d.a);
    if (d.v() != proc.v() && !proc.has(FLAG_FUNC)) ARGNER();
    switch (g_proc_table[proc.a](&c.interp_result)) {
      case EXIT_NAME:
      case EXIT_VALUE:
        continue;
      case EXIT_FRETURN:
        return 1;
      case EXIT_NRETURN:
        return 2;
      case EXIT_RETURN:
        return 3;
      default:
        kw(KW_STFCOUNT).a++;
        c.exec_offset = c.fail_offset;
        if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_STFCOUNT);
        continue;
    }
  }
}

int INIT(Descriptor*) {
  WorkCells& c = R();
  if (g_pending_signal) SYSCUT();
  kw(KW_LASTNO) = kw(KW_STNO);
  const Descriptor s = code_next();
  kw(KW_STNO) = int_descr(static_cast<int32_t>(s.a));
  c.fail_offset = int_descr(static_cast<int32_t>(s.v()));
  kw(KW_LASTLINE) = kw(KW_LINE);
  kw(KW_LINE) = code_next();
  kw(KW_LASTFILE) = kw(KW_FILE);
  kw(KW_FILE) = code_next();
  c.stmt_exec_count.a++;
  const int32_t limit = kwi(KW_STLIMIT);
  if (limit >= 0) {
    if (kwi(KW_STCOUNT) >= limit) fatal_error(ERR_STLIMIT);
    kw(KW_STCOUNT).a++;
    if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_STCOUNT);
  }
  return EXIT_VALUE;
}

int EROR(Descriptor*) {
  const Descriptor s = code_next();
  kw(KW_STNO) = int_descr(static_cast<int32_t>(s.a));
  kw(KW_LINE) = code_next();
  kw(KW_FILE) = code_next();
  fatal_error(ERR_COMPILE_ERROR_STMT);
}

int GOTO(Descriptor*) {
  R().exec_offset.a = code_next().a;
  return EXIT_VALUE;
}

int BASE(Descriptor*) {
  WorkCells& c = R();
  c.exec_base.a += c.exec_offset.a;
  c.exec_offset.a = 0;
  return EXIT_VALUE;
}

int LIT(Descriptor* result) {
  *result = code_next();
  return EXIT_VALUE;
}

int GOTL(Descriptor*) {
  WorkCells& c = R();
  Descriptor var = code_next();
  if (var.has(FLAG_FUNC)) {
    StackFrame f(1);
    int e = call_function(var, &f[0]);
    if (e == EXIT_FAIL) fatal_error(ERR_GOTO_FAILURE);
    if (e != EXIT_NAME || f[0].v() != TYPE_STRING) fatal_error(ERR_GOTO_UNDEFINED);
    var = f[0];
  }
  if (kwi(KW_TRACE) > 0) trace_label_event(&var);
  if (same(var, c.str_return)) return EXIT_RETURN;
  if (same(var, c.str_freturn)) return EXIT_FRETURN;
  if (same(var, c.str_nreturn)) return EXIT_NRETURN;
  const Descriptor label = var.a ? *D(var.a, SB_LABEL) : ZERO_DESCR;
  if (label.a == 0) fatal_error(ERR_GOTO_UNDEFINED);
  c.exec_base = label;
  c.exec_offset.a = 0;
  return EXIT_VALUE;
}

int GOTG(Descriptor*) {
  WorkCells& c = R();
  StackFrame f(1);
  if (ARGVAL(&f[0]) == EXIT_FAIL) fatal_error(ERR_GOTO_FAILURE);
  if (f[0].v() != TYPE_CODE) fatal_error(ERR_GOTO_UNDEFINED);
  c.exec_base = f[0];
  c.exec_offset.a = 0;
  return EXIT_VALUE;
}

int STR(Descriptor* result) {
  WorkCells& c = R();
  *result = Descriptor::make(c.exec_base.a + c.exec_offset.a, c.exec_base.f(), TYPE_EXPRESSION);
  codskp(1);
  return EXIT_VALUE;
}

void codskp(uint32_t n) {
  // Iterative, so deeply nested code costs no machine stack.
  uint64_t remaining = n;
  while (remaining > 0) {
    const Descriptor d = code_next();
    remaining--;
    if (d.has(FLAG_FUNC)) {
      if (d.v() == 0) COMP3();
      remaining += d.v();
    }
  }
}

int CODSKP(Descriptor*) {
  codskp(pop().a);
  return EXIT_VALUE;
}

int INVOKE(Descriptor* result) {
  const Descriptor call = pop();
  return call_function(call, result);
}

namespace {
const ProcRegistration kRegistration{
    {PROC_INIT, INIT}, {PROC_EROR, EROR}, {PROC_GOTO, GOTO}, {PROC_BASE, BASE},
    {PROC_LIT, LIT},   {PROC_GOTL, GOTL}, {PROC_GOTG, GOTG}, {PROC_STR, STR}};
}  // namespace
