// Arrays, tables and programmer-defined objects: the block layouts and the helpers the
// aggregate procedures share (ARRAY, ASSOC, ITEM, PROTO, FREEZE, THAW, DATDEF, DEFDAT, FIELD,
// COPY, CNVRT, SORT and RSORT are declared with every procedure in core/proctab.h).
// Tested by tests/programs/aggregates/ and tests/unit/table_index_test.cpp.
#pragma once

#include <cstdint>

#include "core/arena.h"
#include "core/descriptor.h"

// ---- Arrays.  Body: the prototype string, the number of dimensions d (untyped integer), d
// dimension descriptors (a = lower bound, v = extent), last dimension first, then the
// elements with the first subscript varying fastest.
enum : uint32_t { ARR_PROTO = 8, ARR_NDIM = 16, ARR_DIMS = 24 };

inline uint32_t array_ndim(uint32_t arr) { return D(arr, ARR_NDIM)->a; }
// Dimension j of the prototype (1-based).
inline Descriptor array_dim(uint32_t arr, uint32_t j) {
  return *D(arr, ARR_DIMS + 8 * (array_ndim(arr) - j));
}
// Offset, from the block, of element 0.
inline uint32_t array_first(uint32_t arr) { return ARR_DIMS + 8 * array_ndim(arr); }
inline uint32_t array_count(uint32_t arr) { return (D(arr)->v() - array_first(arr) + 8) / 8; }

// A new rows x 2 array with the prototype "rows,2" (both lower bounds 1); its elements are
// null strings.  May collect.
Descriptor array_rows_by_2(uint32_t rows);

// ---- Tables: a chain of blocks.  Body of each block:
//   +8   link: the next block (FLAG_PTR), or the untyped integer 1 on the last block;
//   +16  control: v = the extension size in bytes, 16 x (m + 1); on the first block a is the
//        lookup index (FLAG_PTR) once the table has one, else 0;
//   +24  the pairs, value then key; a free pair has an all-zero key.
// The link comes first because the collector follows the first descriptor of a body without
// stacking anything: a chain of any length is marked in constant stack space.  Pairs fill in
// order and are never removed, so only the last block has free pairs and chain order is the
// order in which keys were first referenced.
enum : uint32_t { TB_LINK = 8, TB_CONTROL = 16, TB_PAIRS = 24 };

inline uint32_t table_pairs(uint32_t block) { return D(block)->v() / 16 - 1; }
inline uint32_t table_next(uint32_t block) {
  const Descriptor link = *D(block, TB_LINK);
  return link.has(FLAG_PTR) ? link.a : 0;
}
inline uint32_t table_ext_bytes(uint32_t block) { return D(block, TB_CONTROL)->v(); }
inline Descriptor* table_value(uint32_t block, uint32_t j) { return D(block, TB_PAIRS + 16 * j); }
inline Descriptor* table_key(uint32_t block, uint32_t j) { return D(block, TB_PAIRS + 8 + 16 * j); }
inline bool pair_free(const Descriptor* key) { return key->a == 0 && key->w == 0; }

// Calls f(value cell, key cell) for every used pair in chain order.  Never allocates, and f
// must not either.
template <typename F>
void table_for_each(uint32_t table, F&& f) {
  for (uint32_t b = table; b != 0; b = table_next(b)) {
    const uint32_t k = table_pairs(b);
    for (uint32_t j = 0; j < k; j++) {
      Descriptor* key = table_key(b, j);
      if (pair_free(key)) return;
      f(table_value(b, j), key);
    }
  }
}

// A table block of `pairs` free pairs whose extension blocks will hold ext_bytes / 16 - 1
// pairs.  May collect.
Descriptor table_block_new(uint32_t pairs, uint32_t ext_bytes);
// ITEM on a table: the NAME of the key's value cell (exit 2), adding the key unless the
// table is frozen; a frozen table without the key gives the null string (exit 3).  Both
// operands are roots (stack slots) and are relocated by any collection.  May collect.
[[nodiscard]] int table_ref(Descriptor* table, Descriptor* key, Descriptor* result);
// Number of used pairs whose value is not the null string.
uint32_t table_count_nonnull(uint32_t table);

// ---- Conversions between the aggregates (convert.cpp).  The table is a root.
// ICNVTA: counts the table's pairs with non-null values and makes the array that holds them
// (rows x 2, not yet filled); false when there is none.  May collect.
bool ICNVTA(Descriptor* table, Descriptor* result);
// CNVTA: the same array filled, keys in column 1 and values in column 2, in chain order.
// May collect.
bool CNVTA(Descriptor* table, Descriptor* result);

// ---- Programmer-defined objects (data.cpp).
// The byte offset of the field for objects of `type` in field list `fields` (a pair list of
// (type key, offset)); false when the type has no such field.
bool field_offset(const Descriptor& fields, uint32_t type, uint32_t* offset);
// The function descriptor's function block holds an accessor (procedure FIELD).
bool is_field_function(const Descriptor& fn);
