// SORT and RSORT: a new array holding the rows of an array (or of a table's non-null
// entries) ordered by a key column or by a field of programmer-defined objects.
// Tested by tests/programs/aggregates/sort.sno.
//
// Equal keys keep their order in both directions, so the order is fully determined by the
// key order and the row numbers: rows are sorted by (key, row) with an iterative merge sort,
// which needs no machine stack and stays in bounds whatever the comparison answers.
#include <cmath>
#include <cstring>
#include <vector>

#include "aggregates/aggregates.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "interp/argval.h"
#include "interp/errors.h"
#include "interp/numconv.h"
#include "strings/strings.h"

namespace {

inline bool is_object(const Descriptor& d) { return d.v() >= TYPE_FIRST_DATA && d.has(FLAG_PTR); }

// Orders two key values: strings as the lexical comparisons order them (bytes as signed
// values, a proper prefix first), numbers numerically (a NaN after every number), other types
// by type code, and two values of another same type by address.
int compare_keys(const Descriptor& a, const Descriptor& b) {
  const uint32_t ta = a.v(), tb = b.v();
  if (ta == TYPE_STRING && tb == TYPE_STRING) {
    const int c = lexcmp(spec_of(a), spec_of(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (ta == TYPE_INTEGER && tb == TYPE_INTEGER) return a.i() < b.i() ? -1 : a.i() > b.i() ? 1 : 0;
  const bool na = ta == TYPE_INTEGER || ta == TYPE_REAL, nb = tb == TYPE_INTEGER || tb == TYPE_REAL;
  if (na && nb) {
    const float x = ta == TYPE_REAL ? a.r() : static_cast<float>(a.i());
    const float y = tb == TYPE_REAL ? b.r() : static_cast<float>(b.i());
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ta != tb) return ta < tb ? -1 : 1;
  return a.a < b.a ? -1 : a.a > b.a ? 1 : 0;
}

// The key a value sorts by: with a field key, an object is replaced by that field's value,
// again and again while the value is an object.  Exit 3 with the key; error 1 for an object
// without the field, error 10 for objects whose fields lead round in a circle.
int effective_key(Descriptor v, const Descriptor& fields, Descriptor* out) {
  if (fields.a != 0) {
    // Brent's cycle detection: `mark` is a value seen before, compared with every later one.
    Descriptor mark = v;
    uint64_t power = 1, steps = 0;
    while (is_object(v)) {
      uint32_t off;
      if (!field_offset(fields, v.v(), &off)) return raise_error(ERR_ILLEGAL_TYPE);
      v = *D(v.a, 8 + off);
      if (same(v, mark)) return raise_error(ERR_ILLEGAL_ARG);
      if (++steps == power) {
        mark = v;
        power *= 2;
        steps = 0;
      }
    }
  }
  *out = v;
  return EXIT_VALUE;
}

// Where the rows of the argument are: an array's elements, or the pairs of a table.
struct Rows {
  uint32_t count = 0, columns = 0;
  uint32_t elements = 0;           // array: offset of element 0
  std::vector<uint32_t> pairs;     // table: the value cell of each non-null pair
  // A table's row shows the key first, then the value.
  uint32_t cell(uint32_t row, uint32_t column) const {
    if (elements != 0) return elements + 8 * (row + count * column);
    return pairs[row] + (column == 0 ? 8 : 0);
  }
};

// The column (0-based) and field list the key selects.  Exit 3, or the error's exit.  The
// key value is a root; the field list replaces it.  May collect (case folding).
int read_key(Descriptor* key, bool present, uint32_t dims, int32_t low, uint32_t columns,
             uint32_t* column) {
  *column = 0;
  if (!present) {
    *key = ZERO_DESCR;
    return EXIT_VALUE;
  }
  int32_t k;
  Descriptor n;
  switch (key->v()) {
    case TYPE_INTEGER:
      k = key->i();
      break;
    case TYPE_REAL:
      k = real_to_int(key->r());
      break;
    case TYPE_STRING: {
      const StringSpec s = spec_of(*key);
      if (spcint(&n, s)) {
        k = n.i();
        break;
      }
      if (spreal(&n, s)) {
        k = real_to_int(n.r());
        break;
      }
      if (dims != 1) return raise_error(ERR_ILLEGAL_ARG);
      if (kwi(KW_CASE) != 0) *key = vpxptr(*key);
      Descriptor fn;
      if (!find_function(*key, &fn) || !is_field_function(fn)) return raise_error(ERR_ILLEGAL_ARG);
      *key = *D(fn.a, 8);
      return EXIT_VALUE;
    }
    default:
      return raise_error(ERR_ILLEGAL_ARG);
  }
  *key = ZERO_DESCR;
  if (dims == 1) return k == 1 ? EXIT_VALUE : raise_error(ERR_ILLEGAL_ARG);
  const int64_t c = static_cast<int64_t>(k) - low;
  if (c < 0 || c >= columns) return raise_error(ERR_ILLEGAL_ARG);
  *column = static_cast<uint32_t>(c);
  return EXIT_VALUE;
}

// Sorts the row numbers by (key, row), keys descending when asked.
void merge_sort(std::vector<uint32_t>* order, const std::vector<Descriptor>& keys, bool descending) {
  const size_t n = order->size();
  std::vector<uint32_t> tmp(n);
  auto less = [&](uint32_t x, uint32_t y) {
    int c = compare_keys(keys[x], keys[y]);
    if (descending) c = -c;
    return c < 0 || (c == 0 && x < y);
  };
  std::vector<uint32_t>* from = order;
  std::vector<uint32_t>* to = &tmp;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) (*to)[k++] = less((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
      while (i < mid) (*to)[k++] = (*from)[i++];
      while (j < hi) (*to)[k++] = (*from)[j++];
    }
    std::swap(from, to);
  }
  if (from != order) *order = *from;
}

// SORT1: the body SORT and RSORT share.
int SORT1(Descriptor* result, bool descending) {
  const uint32_t nargs = R().current_call.v();
  if (nargs == 0) return raise_error(ERR_ARRAY_REF);
  StackFrame f(3);  // the aggregate, the result, the key (then the field list)
  if (ARGVAL(&f[0]) != EXIT_NAME) return EXIT_FAIL;
  uint32_t dims;
  int32_t low = 1;
  uint32_t columns = 2;
  if (f[0].v() == TYPE_TABLE) {
    if (table_count_nonnull(f[0].a) == 0) return EXIT_FAIL;
    dims = 2;
  } else if (f[0].v() == TYPE_ARRAY) {
    dims = array_ndim(f[0].a);
    if (dims >= 3) return raise_error(ERR_ILLEGAL_ARG);
    if (dims == 2) {
      low = array_dim(f[0].a, 2).i();
      columns = array_dim(f[0].a, 2).v();
    }
  } else {
    return raise_error(ERR_ARRAY_REF);
  }
  if (nargs > 2) ARGNER();
  if (nargs == 2 && ARGVAL(&f[2]) != EXIT_NAME) return EXIT_FAIL;
  uint32_t column;
  const int e = read_key(&f[2], nargs == 2, dims, low, columns, &column);
  if (e != EXIT_VALUE) return e;

  // The result is made once the key is known: evaluating the key may change a table.
  if (f[0].v() == TYPE_ARRAY) {
    const uint32_t body = D(f[0].a)->v();
    f[1] = block_new(body, TYPE_ARRAY);
    const uint32_t header = array_first(f[0].a) - 8;
    memcpy(arena_bytes(f[1].a + 8), arena_bytes(f[0].a + 8), header);
  } else if (!ICNVTA(&f[0], &f[1])) {
    return EXIT_FAIL;
  }

  // Nothing allocates from here on: raw offsets stay valid.
  Rows rows;
  if (f[0].v() == TYPE_ARRAY) {
    rows.elements = f[0].a + array_first(f[0].a);
    rows.count = array_dim(f[0].a, 1).v();
    rows.columns = dims == 2 ? columns : 1;
    if (array_count(f[0].a) == 0) rows.count = 0;
  } else {
    table_for_each(f[0].a, [&](Descriptor* value, Descriptor*) {
      if (!is_null(*value)) rows.pairs.push_back(arena_offset(value));
    });
    rows.count = static_cast<uint32_t>(rows.pairs.size());
    rows.columns = 2;
  }
  std::vector<uint32_t> order(rows.count);
  for (uint32_t r = 0; r < rows.count; r++) order[r] = r;
  if (rows.count >= 2) {
    std::vector<Descriptor> keys(rows.count);
    for (uint32_t r = 0; r < rows.count; r++) {
      const int k = effective_key(*D(rows.cell(r, column)), f[2], &keys[r]);
      if (k != EXIT_VALUE) return k;
    }
    merge_sort(&order, keys, descending);
  }
  const uint32_t out = f[1].a + array_first(f[1].a);
  for (uint32_t q = 0; q < rows.count; q++) {
    for (uint32_t c = 0; c < rows.columns; c++) {
      *D(out + 8 * (q + rows.count * c)) = *D(rows.cell(order[q], c));
    }
  }
  *result = f[1];
  return EXIT_VALUE;
}

}  // namespace

int SORT(Descriptor* result) { return SORT1(result, false); }
int RSORT(Descriptor* result) { return SORT1(result, true); }

namespace {
const ProcRegistration kRegistration{{PROC_SORT, SORT}, {PROC_RSORT, RSORT}};
}  // namespace
