// Argument evaluation: each evaluator consumes exactly one argument code after the current
// position and delivers it in the form its caller needs.  Arguments are evaluated strictly left
// to right; a name result of a called function is dereferenced; a variable associated with
// input reads a record each time it is evaluated (when &INPUT is non-zero).
// All of them may collect.
#pragma once

#include "core/descriptor.h"
#include "interp/interp.h"
#include "io/assoc.h"

// Exits of the evaluators: 1 the argument failed, 2 success.
[[nodiscard]] int ARGVAL(Descriptor* result);
// A STRING (INTEGER converted); error 1 for other types.
[[nodiscard]] int VARVAL(Descriptor* result);
// VARVAL, folded to upper case with VPXPTR when &CASE is non-zero.
[[nodiscard]] int VARVUP(Descriptor* result);
// An INTEGER (from INTEGER, REAL or STRING); error 1 otherwise.
[[nodiscard]] int INTVAL(Descriptor* result);
// Two values into R().xarg and R().yarg; the first is held on the SystemStack meanwhile.
[[nodiscard]] int XYARGS();
// Upper-case form of the string in R().xarg (a new variable inherits value and label).
[[nodiscard]] int VPXPTR(Descriptor* result);

// Reads one argument code raw: a call is made (exit 1 fail, 2 name, 3 value in *result); a
// plain operand is a name (exit 2).
[[nodiscard]] inline int arg_raw(Descriptor* result) {
  const Descriptor d = code_next();
  if (d.has(FLAG_FUNC)) return call_function(d, result);
  *result = d;
  return EXIT_NAME;
}
// The value of a name whose input filter bit is set: reads a record when the name is in the
// input association list (and &INPUT is non-zero).  Exit 1 fail, 2 value.  May collect.
[[nodiscard]] int name_input(const Descriptor& name, Descriptor* result);
// The value designated by a name, honouring an input association.  Exit 1 fail, 2 value.
// May collect (only through an input association).
[[nodiscard]] inline int name_value(const Descriptor& name, Descriptor* result) {
  if (assoc_maybe(g_input_filter, name.a)) return name_input(name, result);
  *result = *D(name.a, 8);
  return EXIT_NAME;
}
// Reads one argument code that must designate a name (the subject of an assignment or a
// replacement): exit 1 fail, 2 the name in *result; a value instead is error 8.
[[nodiscard]] int arg_subject(Descriptor* result);
// Converts a value in place to the name it designates, as unary $ does: a string (folded when
// &CASE is non-zero) or an integer names that variable, a name stays; the null string is error
// 4, other types error 1.  Exit 2, or the error's exit.  May collect.
[[nodiscard]] int value_to_name(Descriptor* v);
// Upper-case variable of a string value (the null string stays null).  May collect.
Descriptor vpxptr(const Descriptor& s);
// Conversions used by many procedures.  Each returns false when the value has no such form.
bool to_integer(const Descriptor& v, int32_t* out);                 // INTEGER or numeric STRING
bool to_string(const Descriptor& v, Descriptor* out);               // STRING, INTEGER, REAL
