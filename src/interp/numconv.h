// Conversions between strings and numbers, and the two exponentiations.  None of them
// allocates: texts are parsed from a bounded stack copy, and numbers are formatted into the
// static resident buffers, valid until the next conversion of the same kind.
// Tested by tests/unit/numconv_test.cpp.
#pragma once

#include <cstdint>

#include "core/descriptor.h"

// Set by the floating-point exception handler; real arithmetic clears it before an
// operation and treats the operation as failed when it is set afterwards.
extern volatile int g_math_error;

// 1 with an INTEGER in *result when `spec` is a decimal integer that fits 32 bits, else 0.
// The empty text is 0.  Leading blanks and tabs are skipped when PLUSOPS is on; trailing
// ones are never accepted.
int spcint(Descriptor* result, const StringSpec& spec);
// 1 with a REAL in *result when `spec` is a real number (rounded to single precision,
// overflow giving an infinity), else 0.  The empty text is 0.0.
int spreal(Descriptor* result, const StringSpec& spec);

// The decimal text of n in the integer buffer, described by *spec; returns its length.
uint32_t intspc(StringSpec* spec, int32_t n);
// The text of x in the real buffer ("%lg", with a "." after an unsigned whole number, so
// 3.0 is "3." but -3.0 is "-3"), described by *spec; returns its length.
uint32_t realst(StringSpec* spec, float x);

// 1 with base ** exponent in *result; 0 when a product leaves 32 bits or 0 is raised to a
// negative power.  Any other negative power is 0.
int expint(Descriptor* result, int32_t base, int32_t exponent);
// 1 with the real power in *result; 0 only when an arithmetic exception was signalled
// during the call.  A result that is not finite is returned as such: callers test it.
int exreal(Descriptor* result, float base, float exponent);

// The one truncation of a REAL to an INTEGER: toward zero, and -2147483648 for a value
// outside the 32-bit range or not a number.
int32_t real_to_int(float x);
