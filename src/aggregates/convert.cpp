// CONVERT (CNVRT): conversions between the scalar types, between tables and two-column
// arrays (CNVTA, CNVAT), to CODE and EXPRESSION through the run-time compiler, and to STRING
// through the printable representation.
// Tested by tests/programs/aggregates/convert.sno and tests/programs/runtime/.
#include <string_view>

#include "aggregates/aggregates.h"
#include "aggregates/dtrep.h"
#include "compiler/runtime.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"

namespace {

constexpr uint32_t kDefaultExtBytes = 16 * (10 + 1);

// The number a string spells: an integer if it is one, else a real; false for neither.
bool string_number(const Descriptor& s, Descriptor* out) {
  const StringSpec spec = spec_of(s);
  return spcint(out, spec) || spreal(out, spec);
}

// CNVAT: a table of one block holding the rows of an n x 2 array, in row order, repeated keys
// and null values kept.  False for any other shape.  May collect.
bool CNVAT(Descriptor* arr, Descriptor* result) {
  if (array_ndim(arr->a) != 2 || array_dim(arr->a, 2).v() != 2) return false;
  const uint32_t rows = array_dim(arr->a, 1).v();
  const Descriptor t = table_block_new(rows, kDefaultExtBytes);
  const uint32_t e = arr->a + array_first(arr->a);
  for (uint32_t i = 0; i < rows; i++) {
    *table_key(t.a, i) = *D(e + 8 * i);
    *table_value(t.a, i) = *D(e + 8 * (rows + i));
  }
  *result = t;
  return true;
}

// NUMERIC: an INTEGER or REAL as it is, a STRING as the number it spells.
bool to_numeric(const Descriptor& x, Descriptor* result) {
  switch (x.v()) {
    case TYPE_INTEGER:
    case TYPE_REAL:
      *result = x;
      return true;
    case TYPE_STRING:
      return string_number(x, result);
    default:
      return false;
  }
}

// Applies the first rule for (x's type, target).  Exit 1 failure, 3 the value.  x is a root.
// May collect.
int convert_to(Descriptor* x, uint32_t target, Descriptor* result) {
  const uint32_t source = x->v();
  Descriptor n;
  // Every pair listed has both codes below 16; a programmer-defined type never matches one.
  const uint32_t pair = source < 16 && target < 16 ? source * 16 + target : 0;
  switch (pair) {
    case TYPE_INTEGER * 16 + TYPE_STRING: {
      StringSpec s;
      intspc(&s, x->i());
      *result = make_var(s);
      return EXIT_VALUE;
    }
    case TYPE_STRING * 16 + TYPE_CODE:
      return RECOMJ(*x, RECOMPILE_CODE, result);
    case TYPE_STRING * 16 + TYPE_EXPRESSION:
      return RECOMJ(*x, RECOMPILE_EXPRESSION, result);
    case TYPE_STRING * 16 + TYPE_REAL:
      if (!string_number(*x, &n)) return EXIT_FAIL;
      *result = n.v() == TYPE_INTEGER ? real_descr(static_cast<float>(n.i())) : n;
      return EXIT_VALUE;
    case TYPE_REAL * 16 + TYPE_INTEGER:
      *result = int_descr(real_to_int(x->r()));
      return EXIT_VALUE;
    case TYPE_INTEGER * 16 + TYPE_REAL:
      *result = real_descr(static_cast<float>(x->i()));
      return EXIT_VALUE;
    case TYPE_STRING * 16 + TYPE_INTEGER:
      if (!string_number(*x, &n)) return EXIT_FAIL;
      *result = n.v() == TYPE_REAL ? int_descr(real_to_int(n.r())) : n;
      return EXIT_VALUE;
    case TYPE_ARRAY * 16 + TYPE_TABLE:
      return CNVAT(x, result) ? EXIT_VALUE : EXIT_FAIL;
    case TYPE_TABLE * 16 + TYPE_ARRAY:
      return CNVTA(x, result) ? EXIT_VALUE : EXIT_FAIL;
    default:
      break;
  }
  if (source == target) {
    *result = *x;
    return EXIT_VALUE;
  }
  if (target == TYPE_STRING) {
    *result = DTREP(*x);
    return EXIT_VALUE;
  }
  return EXIT_FAIL;
}

}  // namespace

bool ICNVTA(Descriptor* table, Descriptor* result) {
  const uint32_t rows = table_count_nonnull(table->a);
  if (rows == 0) return false;
  *result = array_rows_by_2(rows);
  return true;
}

bool CNVTA(Descriptor* table, Descriptor* result) {
  if (!ICNVTA(table, result)) return false;
  // Nothing allocates from here on.
  const Descriptor arr = *result;
  const uint32_t rows = array_dim(arr.a, 1).v();
  uint32_t i = 0;
  const uint32_t e = arr.a + array_first(arr.a);
  table_for_each(table->a, [&](Descriptor* value, Descriptor* key) {
    if (is_null(*value)) return;
    *D(e + 8 * i) = *key;
    *D(e + 8 * (rows + i)) = *value;
    i++;
  });
  return true;
}

// CONVERT(value, type name).
int CNVRT(Descriptor* result) {
  StackFrame f(2);
  if (ARGVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (VARVUP(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  Descriptor at;
  if (f[1].a != 0 && locapv(&at, R().type_list, f[1])) return convert_to(&f[0], D(at.a, 8)->v(), result);
  if (string_view_of(f[1]) == std::string_view("NUMERIC"))
    return to_numeric(f[0], result) ? EXIT_VALUE : EXIT_FAIL;
  return raise_error(ERR_ILLEGAL_TYPE);
}

namespace {
const ProcRegistration kRegistration{{PROC_CNVRT, CNVRT}};
}  // namespace
