// Real mathematics of the linked-in library: SQRT, EXP, LOG, CHOP, SIN, COS and TAN.  Each is
// computed in extended precision and stored as a single-precision REAL; the prototypes have
// already converted the argument to REAL.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
#include <cmath>

#include "ext/ext.h"

namespace {

bool real_arg(unsigned nargs, const Descriptor* args, long double* x) {
  const Descriptor d = ext_arg(args, nargs, 0);
  if (d.v() == TYPE_REAL) *x = d.r();
  else if (d.v() == TYPE_INTEGER) *x = d.i();
  else return false;
  return true;
}

// The result as a REAL, failing when it does not fit a finite single-precision value.
int finite_result(Descriptor* result, long double y) {
  const float f = static_cast<float>(y);
  return std::isfinite(f) ? ext_return_real(result, f) : 0;
}

}  // namespace

namespace pml {

int SQRT(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  if (!real_arg(nargs, args, &x) || x < 0) return 0;
  return ext_return_real(result, static_cast<float>(std::sqrt(x)));
}

int EXP(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  return real_arg(nargs, args, &x) ? finite_result(result, std::exp(x)) : 0;
}

int LOG(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  if (!real_arg(nargs, args, &x)) return 0;
  return ext_return_real(result, static_cast<float>(std::log(x)));
}

int CHOP(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  if (!real_arg(nargs, args, &x)) return 0;
  return ext_return_real(result, static_cast<float>(std::trunc(x)));
}

int SIN(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  if (!real_arg(nargs, args, &x)) return 0;
  return ext_return_real(result, static_cast<float>(std::sin(x)));
}

int COS(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  if (!real_arg(nargs, args, &x)) return 0;
  return ext_return_real(result, static_cast<float>(std::cos(x)));
}

int TAN(Descriptor* result, unsigned nargs, Descriptor* args) {
  long double x;
  return real_arg(nargs, args, &x) ? finite_result(result, std::tan(x)) : 0;
}

}  // namespace pml
