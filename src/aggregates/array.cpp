// ARRAY, ITEM (the reference A<i,j> to an array or a table), PROTOTYPE, FREEZE and THAW.
// Tested by tests/programs/aggregates/.
#include <cstring>
#include <utility>

#include "aggregates/aggregates.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/interp.h"

namespace {

// One dimension of a prototype: lower bound and extent.
struct Dim {
  int32_t low;
  uint32_t extent;
};

// Reads a number at p[*i]: an optional sign and decimal digits, nothing else; the empty text
// is 0.  False when it is a lone sign or does not fit 32 bits.
bool read_number(const char* p, uint32_t n, uint32_t* i, int64_t* out) {
  bool negative = false, sign = false;
  if (*i < n && (p[*i] == '+' || p[*i] == '-')) {
    negative = p[*i] == '-';
    sign = true;
    ++*i;
  }
  int64_t v = 0;
  uint32_t digits = 0;
  for (; *i < n && p[*i] >= '0' && p[*i] <= '9'; ++*i, digits++) {
    v = v * 10 + (p[*i] - '0');
    if (v > int64_t{1} << 31) return false;
  }
  if (sign && digits == 0) return false;
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = v;
  return true;
}

// Parses the dimension at p[*i] and the "," or end that follows it.
bool read_dim(const char* p, uint32_t n, uint32_t* i, Dim* dim) {
  int64_t lo, hi;
  if (!read_number(p, n, i, &lo)) return false;
  if (*i < n && p[*i] == ':') {
    ++*i;
    if (!read_number(p, n, i, &hi)) return false;
    const int64_t extent = hi - lo + 1;
    if (extent < 0 || extent > INT32_MAX) return false;  // the count is 32-bit arithmetic
    *dim = {static_cast<int32_t>(lo), static_cast<uint32_t>(extent)};
  } else {
    if (lo < 1) return false;
    *dim = {1, static_cast<uint32_t>(lo)};
  }
  if (*i < n) {
    if (p[*i] != ',') return false;
    ++*i;
    if (*i == n) return false;  // a trailing comma leaves an empty dimension: 0 elements
  }
  return true;
}

// Checks a whole prototype.  *dims and *elements on success.  Never allocates.
bool check_prototype(const Descriptor& proto, uint32_t* dims, uint32_t* elements) {
  const uint32_t n = string_length(proto);
  if (n == 0) return false;
  const char* p = reinterpret_cast<const char*>(arena_bytes(proto.a + SB_CHARS));
  int64_t count = 1;
  uint32_t d = 0, widest = 0;
  for (uint32_t i = 0; i < n;) {
    Dim dim;
    if (!read_dim(p, n, &i, &dim)) return false;
    count *= dim.extent;
    if (count > INT32_MAX) return false;
    widest = dim.extent > widest ? dim.extent : widest;
    d++;
  }
  // An extent lives in a v field.  With elements, a wider one makes a block past the size
  // limit (error 23 when it is allocated); with none, the shape cannot be recorded.
  if (count == 0 && widest > V_MAX) return false;
  *dims = d;
  *elements = static_cast<uint32_t>(count);
  return true;
}

// Writes the dimension descriptors, last dimension first.  The prototype was checked.
void store_dims(uint32_t arr, const Descriptor& proto, uint32_t d) {
  const uint32_t n = string_length(proto);
  const char* p = reinterpret_cast<const char*>(arena_bytes(proto.a + SB_CHARS));
  uint32_t i = 0;
  for (uint32_t j = 0; j < d; j++) {
    Dim dim{};
    (void)read_dim(p, n, &i, &dim);
    *D(arr, ARR_DIMS + 8 * (d - 1 - j)) =
        Descriptor::make(static_cast<uint32_t>(dim.low), 0, dim.extent);
  }
}

// An array block for `elements` elements of d dimensions, every element `init`.  The body
// size is checked in 64 bits, so no shape wraps past the limit.  May collect.
Descriptor array_new(Descriptor* proto, uint32_t d, uint32_t elements, Descriptor* init) {
  const uint64_t body = 16 + 8 * (static_cast<uint64_t>(d) + elements);
  if (body >= R().block_size_limit.a) fatal_error(ERR_SIZE_LIMIT);
  const Descriptor arr = block_new(static_cast<uint32_t>(body), TYPE_ARRAY);
  *D(arr.a, ARR_PROTO) = *proto;
  *D(arr.a, ARR_NDIM) = Descriptor::make(d, 0, 0);
  Descriptor* e = D(arr.a, ARR_DIMS + 8 * d);
  for (uint32_t k = 0; k < elements; k++) e[k] = *init;
  return arr;
}

// Element reference: the subscripts are read as integers, all of them before anything is
// decided; missing trailing ones are 0.  The array is a root.
int array_ref(Descriptor* arr, uint32_t nsub, Descriptor* result) {
  const uint32_t d = array_ndim(arr->a);
  int64_t index = 0, scale = 1;
  bool outside = false;
  for (uint32_t j = 1; j <= nsub || j <= d; j++) {
    int32_t s = 0;
    if (j <= nsub) {
      Descriptor v;
      if (INTVAL(&v) != EXIT_NAME) return EXIT_FAIL;
      s = v.i();
    }
    if (j > d) continue;
    const Descriptor dim = array_dim(arr->a, j);
    const int64_t i = static_cast<int64_t>(s) - dim.i();
    if (i < 0 || i >= dim.v()) outside = true;
    else index += i * scale;
    scale *= dim.v();
  }
  if (nsub > d) ARGNER();
  if (outside) return EXIT_FAIL;
  *result = Descriptor::make(arr->a + array_first(arr->a) + 8 * static_cast<uint32_t>(index) - 8,
                             FLAG_PTR, TYPE_NAME);
  return EXIT_NAME;
}

}  // namespace

Descriptor array_rows_by_2(uint32_t rows) {
  StackFrame f(2);
  char text[16];
  uint32_t n = 0;
  for (uint32_t r = rows; n == 0 || r != 0; r /= 10) text[n++] = static_cast<char>('0' + r % 10);
  for (uint32_t i = 0; i < n / 2; i++) std::swap(text[i], text[n - 1 - i]);
  text[n++] = ',';
  text[n++] = '2';
  f[0] = make_string(text, n);
  f[1] = NULL_STRING;
  const Descriptor arr = array_new(&f[0], 2, 2 * rows, &f[1]);
  *D(arr.a, ARR_DIMS) = Descriptor::make(1, 0, 2);
  *D(arr.a, ARR_DIMS + 8) = Descriptor::make(1, 0, rows);
  return arr;
}

// ARRAY(prototype, value).
int ARRAY(Descriptor* result) {
  StackFrame f(2);
  if (VARVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  if (ARGVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
  uint32_t d, elements;
  if (!check_prototype(f[0], &d, &elements)) return raise_error(ERR_PROTOTYPE);
  const Descriptor arr = array_new(&f[0], d, elements, &f[1]);
  store_dims(arr.a, f[0], d);
  *result = arr;
  return EXIT_VALUE;
}

// ITEM(aggregate, subscripts...): the argument count is not checked, so it is read from the
// call.  Exit 2 a NAME; exit 3 the null string from a frozen table; exit 1 failure.
int ITEM(Descriptor* result) {
  const uint32_t nargs = R().current_call.v();
  if (nargs == 0) return raise_error(ERR_ARRAY_REF);
  StackFrame f(2);
  if (ARGVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  switch (f[0].v()) {
    case TYPE_ARRAY:
      return array_ref(&f[0], nargs - 1, result);
    case TYPE_TABLE:
      if (nargs != 2) ARGNER();
      if (ARGVAL(&f[1]) != EXIT_NAME) return EXIT_FAIL;
      return table_ref(&f[0], &f[1], result);
    default:
      return raise_error(ERR_ARRAY_REF);
  }
}

int PROTO(Descriptor* result) {
  if (ARGVAL(result) != EXIT_NAME) return EXIT_FAIL;
  if (result->v() != TYPE_ARRAY) return raise_error(ERR_ARRAY_REF);
  *result = *D(result->a, ARR_PROTO);
  return EXIT_VALUE;
}

namespace {
int set_frozen(Descriptor* result, bool frozen) {
  if (ARGVAL(result) != EXIT_NAME) return EXIT_FAIL;
  if (result->v() != TYPE_TABLE) return raise_error(ERR_ARRAY_REF);
  if (frozen) D(result->a)->flag_on(FLAG_FROZEN);
  else D(result->a)->flag_off(FLAG_FROZEN);
  *result = NULL_STRING;
  return EXIT_VALUE;
}
}  // namespace

int FREEZE(Descriptor* result) { return set_frozen(result, true); }
int THAW(Descriptor* result) { return set_frozen(result, false); }

namespace {
const ProcRegistration kRegistration{{PROC_ARRAY, ARRAY}, {PROC_ITEM, ITEM},   {PROC_PROTO, PROTO},
                                     {PROC_FREEZE, FREEZE}, {PROC_THAW, THAW}};
}  // namespace
