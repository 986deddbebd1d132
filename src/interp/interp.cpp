// INTERP and the procedures that give compiled code its structure: statement prologue, gotos,
// re-basing, literals, unevaluated expressions, skipping, INVOKE and the error stub.
// Tested by tests/programs/interp/.
#include "interp/interp.h"

#include "core/stack.h"
#include "interp/argval.h"
#include "trace/trace.h"

namespace {

// The statement prologue, shared by INIT and by the loop, which runs it without a call.
[[gnu::always_inline]] inline void statement_prologue(WorkCells& c) {
  if (g_pending_signal) SYSCUT();
  // The three data descriptors are read in one step; the keyword cells are resident, so one
  // pointer to each list serves for the whole prologue.
  const Descriptor* data = D(c.exec_base.a + c.exec_offset.a, 8);
  c.exec_offset.a += 24;
  Descriptor* const prot = &kw(ProtKw{0});
  prot[2 * KW_LASTNO] = prot[2 * KW_STNO];
  prot[2 * KW_STNO] = int_descr(static_cast<int32_t>(data[0].a));
  c.fail_offset = int_descr(static_cast<int32_t>(data[0].v()));
  prot[2 * KW_LASTLINE] = prot[2 * KW_LINE];
  prot[2 * KW_LINE] = data[1];
  prot[2 * KW_LASTFILE] = prot[2 * KW_FILE];
  prot[2 * KW_FILE] = data[2];
  c.stmt_exec_count.a++;
  const int32_t limit = kwi(KW_STLIMIT);
  if (limit >= 0) {
    if (prot[2 * KW_STCOUNT].i() >= limit) fatal_error(ERR_STLIMIT);
    prot[2 * KW_STCOUNT].a++;
    if (kwi(KW_TRACE) > 0) trace_keyword_event(KW_STCOUNT);
  }
}

}  // namespace

int INIT(Descriptor*) {
  statement_prologue(R());
  return EXIT_VALUE;
}

int INTERP() {
  WorkCells& c = R();
  for (;;) {
    Descriptor d;
    do d = code_next(); while (!d.has(FLAG_FUNC));
    c.current_call = d;
    const Descriptor proc = *D(d.a);
    if (d.v() != proc.v() && !proc.has(FLAG_FUNC)) ARGNER();
    // Every statement starts with INIT: run it here rather than through the table.
    if (proc.a == PROC_INIT) {
      statement_prologue(c);
      continue;
    }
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
