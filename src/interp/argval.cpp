// The argument evaluators and the conversions they share.
// Tested by tests/programs/interp/ and tests/unit/numconv_test.cpp.
#include "interp/argval.h"

#include <cstring>

#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/interp.h"
#include "interp/numconv.h"
#include "io/assoc.h"

int name_input(const Descriptor& name, Descriptor* result) {
  if (kwi(KW_INPUT) != 0) {
    Descriptor at;
    if (locapv(&at, R().input_assoc, name)) {
      push(name);
      push(*D(at.a, 8));
      return PUTIN(result) == EXIT_FAIL ? EXIT_FAIL : EXIT_NAME;
    }
  }
  *result = *D(name.a, 8);
  return EXIT_NAME;
}

namespace {

// A call in argument position: its name result is dereferenced, its value taken as it is.
int call_arg(const Descriptor& call, Descriptor* result) {
  switch (call_function(call, result)) {
    case EXIT_NAME: {
      const Descriptor name = *result;
      return name_value(name, result);
    }
    case EXIT_VALUE:
      return EXIT_NAME;
    default:
      return EXIT_FAIL;
  }
}

// A literal (a LIT call) is read straight from the code; current_call and the checks are as
// the call through the table would leave them.
[[gnu::always_inline]] inline bool is_plain_literal(const Descriptor& d) {
  const Descriptor proc = *D(d.a);
  return proc.a == PROC_LIT && d.v() == proc.v() && !c_stack_low();
}

// The operand fetch of every evaluator.  Plain operands whose name the input filter clears
// (the value cell is read directly) and literals make up most arguments and are done without
// a call; everything else takes the general path.
[[gnu::always_inline]] inline int fetch_arg(Descriptor* result) {
  const Descriptor d = code_next();
  if (!d.has(FLAG_FUNC)) return name_value(d, result);
  if (is_plain_literal(d)) {
    R().current_call = d;
    *result = code_next();
    return EXIT_NAME;
  }
  return call_arg(d, result);
}

}  // namespace

int ARGVAL(Descriptor* result) { return fetch_arg(result); }

bool to_string(const Descriptor& v, Descriptor* out) {
  StringSpec s;
  switch (v.v()) {
    case TYPE_STRING:
      *out = v;
      return true;
    case TYPE_INTEGER:
      intspc(&s, v.i());
      *out = make_var(s);
      return true;
    case TYPE_REAL:
      realst(&s, v.r());
      *out = make_var(s);
      return true;
    default:
      return false;
  }
}

int VARVAL(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  switch (result->v()) {
    case TYPE_STRING:
      return EXIT_NAME;
    case TYPE_INTEGER: {
      StringSpec s;
      intspc(&s, result->i());
      *result = make_var(s);
      return EXIT_NAME;
    }
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
}

Descriptor vpxptr(const Descriptor& s) {
  const uint32_t len = string_length(s);
  if (len == 0) return s;
  StackFrame f(1);
  f[0] = s;
  {
    const char* p = reinterpret_cast<const char*>(arena_bytes(s.a + SB_CHARS));
    uint32_t i = 0;
    while (i < len && !(p[i] >= 'a' && p[i] <= 'z')) i++;
    if (i == len) return s;
  }
  Descriptor r = convar(len);
  const char* src = reinterpret_cast<const char*>(arena_bytes(f[0].a + SB_CHARS));
  char* dst = reinterpret_cast<char*>(arena_bytes(r.a + SB_CHARS));
  for (uint32_t i = 0; i < len; i++) {
    char ch = src[i];
    dst[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  // A new upper-case variable starts with the value and label of the mixed-case one.
  *D(r.a, SB_VALUE) = *D(f[0].a, SB_VALUE);
  *D(r.a, SB_LABEL) = *D(f[0].a, SB_LABEL);
  return commit_string(r);
}

int VPXPTR(Descriptor* result) {
  *result = vpxptr(R().xarg);
  return EXIT_NAME;
}

int VARVUP(Descriptor* result) {
  if (VARVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  if (kwi(KW_CASE) != 0) *result = vpxptr(*result);
  return EXIT_NAME;
}

bool to_integer(const Descriptor& v, int32_t* out) {
  if (v.v() == TYPE_INTEGER) {
    *out = v.i();
    return true;
  }
  if (v.v() != TYPE_STRING) return false;
  Descriptor n;
  if (!spcint(&n, spec_of(v))) return false;
  *out = n.i();
  return true;
}

int INTVAL(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  switch (result->v()) {
    case TYPE_INTEGER:
      return EXIT_NAME;
    case TYPE_REAL:
      *result = int_descr(real_to_int(result->r()));
      return EXIT_NAME;
    case TYPE_STRING: {
      const StringSpec s = spec_of(*result);
      if (spcint(result, s)) return EXIT_NAME;
      if (spreal(result, s)) {
        *result = int_descr(real_to_int(result->r()));
        return EXIT_NAME;
      }
      return raise_error(ERR_ILLEGAL_TYPE);
    }
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
}

int XYARGS() {
  WorkCells& c = R();
  // The first value waits in a stack slot: the second argument may run any code (another
  // XYARGS among it) and collect.
  StackFrame f(1);
  if (fetch_arg(&f[0]) == EXIT_FAIL) return EXIT_FAIL;
  if (fetch_arg(&c.yarg) == EXIT_FAIL) return EXIT_FAIL;
  c.xarg = f[0];
  return EXIT_NAME;
}

int arg_subject(Descriptor* result) {
  switch (arg_raw(result)) {
    case EXIT_FAIL:
      return EXIT_FAIL;
    case EXIT_VALUE:
      return raise_error(ERR_NOT_VARIABLE);
    default:
      // The null string designates no cell.
      return result->a == 0 ? raise_error(ERR_NOT_VARIABLE) : EXIT_NAME;
  }
}

int value_to_name(Descriptor* v) {
  switch (v->v()) {
    case TYPE_STRING:
      if (is_null(*v)) return raise_error(ERR_NULL_STRING);
      if (kwi(KW_CASE) != 0) *v = vpxptr(*v);
      return EXIT_NAME;
    case TYPE_INTEGER: {
      StringSpec s;
      intspc(&s, v->i());
      *v = make_var(s);
      return EXIT_NAME;
    }
    case TYPE_NAME:
    case TYPE_KEYWORD_NAME:
      return EXIT_NAME;
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
}
