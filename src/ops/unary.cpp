// The unary operators that work on names and on evaluation itself: negation, name,
// indirection, interrogation, and the alternative list of plusops mode.
#include "core/stack.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"

int NEG(Descriptor* result) {
  WorkCells& c = R();
  StackFrame f(3);
  f[0] = c.exec_base;
  f[1] = c.exec_offset;
  if (ARGVAL(&f[2]) != EXIT_FAIL) return EXIT_FAIL;
  // The failed evaluation may have stopped anywhere inside the operand: skip it whole.
  c.exec_base = f[0];
  c.exec_offset = f[1];
  codskp(1);
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int CMA(Descriptor* result) {
  WorkCells& c = R();
  StackFrame f(2);
  for (uint32_t n = c.current_call.v(); n > 0; n--) {
    f[0] = c.exec_base;
    f[1] = c.exec_offset;
    if (ARGVAL(result) != EXIT_FAIL) {
      c.exec_base = f[0];
      c.exec_offset = f[1];
      codskp(n);
      return EXIT_VALUE;
    }
    c.exec_base = f[0];
    c.exec_offset = f[1];
    codskp(1);
  }
  return EXIT_FAIL;
}

int NAME(Descriptor* result) {
  // The name itself is the result, as a value.
  return arg_subject(result) == EXIT_NAME ? EXIT_VALUE : EXIT_FAIL;
}

int IND(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  return value_to_name(result);
}

int QUES(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{{PROC_NEG, NEG},   {PROC_CMA, CMA}, {PROC_NAME, NAME},
                                     {PROC_IND, IND},   {PROC_QUES, QUES}};
}  // namespace
