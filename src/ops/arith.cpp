// ARITH and its twelve entries (+ - * / ** REMDR and the numeric comparisons), the unary
// plus and minus, INTEGER and DATATYPE.  Integers are 32-bit and wrap; reals are single
// precision and must stay finite.  Tested by tests/programs/ops/.
#include <cmath>

#include "core/stack.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/interp.h"
#include "interp/numconv.h"

namespace {

enum Op { A_ADD = 1, A_DIV, A_EXPOP, A_MPY, A_SUB, A_EQ, A_GE, A_GT, A_LE, A_LT, A_NE, A_REMDR };

enum Kind { K_INT, K_REAL, K_BAD };

// The numeric form of an operand: integers and reals as they are, strings by their text (the
// null string is 0).
Kind numeric(const Descriptor& d, Descriptor* out) {
  switch (d.v()) {
    case TYPE_INTEGER:
      *out = d;
      return K_INT;
    case TYPE_REAL:
      *out = d;
      return K_REAL;
    case TYPE_STRING: {
      const StringSpec s = spec_of(d);
      // The integer reading is tried first, so a string that spcint accepts keeps the operation in
      // integer mode; spreal sees only what it refused.
      if (spcint(out, s)) return K_INT;
      if (spreal(out, s)) return K_REAL;
      return K_BAD;
    }
    default:
      return K_BAD;
  }
}

// A comparison that holds yields the null string as its value; one that does not hold fails and
// leaves *result untouched.
inline int compare_result(bool holds, Descriptor* result) {
  if (!holds) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

// Counts only completed arithmetic: callers raise their errors before coming here, and comparisons
// bypass it.
inline int integer_result(int32_t v, Descriptor* result) {
  R().arith_count.a++;
  *result = int_descr(v);
  return EXIT_VALUE;
}

// Inlined into each entry with its operation fixed, so the common integer case is straight
// code.
[[gnu::always_inline]] inline int arith_int(Op op, int32_t x, int32_t y, Descriptor* result) {
  // Add, subtract and multiply go through unsigned because signed overflow is undefined in C++.
  // 2147483647 + 1 wraps to -2147483648.
  const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  switch (op) {
    case A_ADD: return integer_result(static_cast<int32_t>(ux + uy), result);
    case A_SUB: return integer_result(static_cast<int32_t>(ux - uy), result);
    case A_MPY: return integer_result(static_cast<int32_t>(ux * uy), result);
    case A_DIV:
    case A_REMDR:
      // Both cases are undefined for / and % in C++: INT32_MIN / -1 would be 2147483648, which
      // does not fit. Other quotients truncate toward zero, so -7 / 2 is -3 with remainder -1.
      if (y == 0 || (x == INT32_MIN && y == -1)) return raise_error(ERR_ARITH);
      return integer_result(op == A_DIV ? x / y : x % y, result);
    case A_EXPOP: {
      Descriptor r;
      if (!expint(&r, x, y)) return raise_error(ERR_ARITH);
      return integer_result(r.i(), result);
    }
    case A_EQ: return compare_result(x == y, result);
    case A_NE: return compare_result(x != y, result);
    case A_LT: return compare_result(x < y, result);
    case A_LE: return compare_result(x <= y, result);
    case A_GT: return compare_result(x > y, result);
    case A_GE: return compare_result(x >= y, result);
  }
  // Reached only by a value outside Op, since each of the twelve cases returns above.
  return COMP3();
}

int arith_real(Op op, float x, float y, Descriptor* result) {
  float r = 0.0f;
  // Cleared first so that an error left by earlier work is not charged to this operation; the test
  // after the switch reads it.
  g_math_error = 0;
  switch (op) {
    case A_ADD: r = x + y; break;
    case A_SUB: r = x - y; break;
    case A_MPY: r = x * y; break;
    case A_DIV: r = x / y; break;
    case A_EXPOP: {
      Descriptor d;
      if (!exreal(&d, x, y)) return raise_error(ERR_ARITH);
      r = d.r();
      break;
    }
    // REMDR has no real form, so a single real operand is enough to raise the error: 7 and 2.0 end
    // here.
    case A_REMDR: return raise_error(ERR_ILLEGAL_TYPE);
    case A_EQ: return compare_result(x == y, result);
    case A_NE: return compare_result(!(x == y), result);
    case A_LT: return compare_result(x < y, result);
    case A_LE: return compare_result(x <= y, result);
    case A_GT: return compare_result(x > y, result);
    case A_GE: return compare_result(x >= y, result);
  }
  // Division has no zero test of its own: 1.0 / 0.0 gives infinity and is caught here, as is an
  // overflowing sum or product. Comparisons have already returned.
  if (g_math_error || !std::isfinite(r)) return raise_error(ERR_ARITH);
  R().arith_count.a++;
  *result = real_descr(r);
  return EXIT_VALUE;
}

// Operands other than two integers: conversion of strings, and real mode.
[[gnu::noinline]] int arith_general(Op op, Descriptor* result) {
  Descriptor x, y;
  // Converts into locals, so the working cells keep the operands as XYARGS left them.
  const Kind kx = numeric(R().xarg, &x), ky = numeric(R().yarg, &y);
  if (kx == K_BAD || ky == K_BAD) return raise_error(ERR_ILLEGAL_TYPE);
  // Two strings that both read as integers return to integer mode, so '3' + '4' is the integer 7.
  if (kx == K_INT && ky == K_INT) return arith_int(op, x.i(), y.i(), result);
  // One real operand makes the whole operation real. Single precision holds integers exactly only
  // up to 2^24, so 16777217 becomes 16777216 and compares equal to 16777216.0.
  const float fx = kx == K_INT ? static_cast<float>(x.i()) : x.r();
  const float fy = ky == K_INT ? static_cast<float>(y.i()) : y.r();
  return arith_real(op, fx, fy, result);
}

template <Op op>
int arith(Descriptor* result) {
  if (XYARGS() == EXIT_FAIL) return EXIT_FAIL;
  const WorkCells& c = R();
  constexpr uint32_t kInteger = TYPE_INTEGER << 8;  // an INTEGER's second word
  // One compare per operand tests the whole second word, not just the type. A word that differs in
  // any way merely takes the general path, where numeric looks at v() again.
  if (c.xarg.w == kInteger && c.yarg.w == kInteger)
    return arith_int(op, c.xarg.i(), c.yarg.i(), result);
  return arith_general(op, result);
}

}  // namespace

int ADD(Descriptor* r) { return arith<A_ADD>(r); }
int DIV(Descriptor* r) { return arith<A_DIV>(r); }
int EXPOP(Descriptor* r) { return arith<A_EXPOP>(r); }
int MPY(Descriptor* r) { return arith<A_MPY>(r); }
int SUB(Descriptor* r) { return arith<A_SUB>(r); }
int EQ(Descriptor* r) { return arith<A_EQ>(r); }
int GE(Descriptor* r) { return arith<A_GE>(r); }
int GT(Descriptor* r) { return arith<A_GT>(r); }
int LE(Descriptor* r) { return arith<A_LE>(r); }
int LT(Descriptor* r) { return arith<A_LT>(r); }
int NE(Descriptor* r) { return arith<A_NE>(r); }
int REMDR(Descriptor* r) { return arith<A_REMDR>(r); }

// Not a plain pass-through: the result is the numeric form, so a numeric string comes back as an
// integer or real and the null string as 0.
int PLS(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  Descriptor n;
  if (numeric(*result, &n) == K_BAD) return raise_error(ERR_ILLEGAL_TYPE);
  R().arith_count.a++;
  *result = n;
  return EXIT_VALUE;
}

int MNS(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  Descriptor n;
  switch (numeric(*result, &n)) {
    // Negated as unsigned so that INT32_MIN wraps to itself instead of overflowing.
    case K_INT:
      *result = int_descr(static_cast<int32_t>(0u - static_cast<uint32_t>(n.i())));
      break;
    // Flips only the sign bit of the single-precision pattern: 1.5 is 0x3FC00000 and becomes
    // 0xBFC00000. Zero becomes negative zero.
    case K_REAL:
      *result = Descriptor::make(n.a ^ 0x80000000u, 0, TYPE_REAL);
      break;
    default:
      return raise_error(ERR_ILLEGAL_TYPE);
  }
  R().arith_count.a++;
  return EXIT_VALUE;
}

// A predicate: the converted number is dropped and the null string returned. A value that does not
// convert makes it fail, where PLS would raise ERR_ILLEGAL_TYPE.
int INTGER(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  int32_t n;
  if (!to_integer(*result, &n)) return EXIT_FAIL;
  *result = NULL_STRING;
  return EXIT_VALUE;
}

int DT(Descriptor* result) {
  if (ARGVAL(result) == EXIT_FAIL) return EXIT_FAIL;
  // Looks the type code up in type_list with a key whose first word is zero; the descriptor at
  // offset 16 of the match is the answer, and a type not listed gets str_external.
  Descriptor at;
  if (locapt(&at, R().type_list, Descriptor::make(0, 0, result->v())))
    *result = *D(at.a, 16);
  else
    *result = R().str_external;
  return EXIT_VALUE;
}

namespace {
const ProcRegistration kRegistration{
    {PROC_ADD, ADD}, {PROC_DIV, DIV}, {PROC_EXPOP, EXPOP}, {PROC_MPY, MPY},
    {PROC_SUB, SUB}, {PROC_EQ, EQ},   {PROC_GE, GE},       {PROC_GT, GT},
    {PROC_LE, LE},   {PROC_LT, LT},   {PROC_NE, NE},       {PROC_REMDR, REMDR},
    {PROC_PLS, PLS}, {PROC_MNS, MNS}, {PROC_INTGER, INTGER}, {PROC_DT, DT}};
}  // namespace
