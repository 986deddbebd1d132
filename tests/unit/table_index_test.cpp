// The table chain and its lookup index across collections that move every block: string
// keys, keys hashed by address, repeated keys, frozen tables and chain order.
#include <gtest/gtest.h>

#include <string>

#include "aggregates/aggregates.h"
#include "aggregates/dtrep.h"
#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "machine.h"

namespace {

// A dead block: everything allocated after it moves at the next collection.
void garbage() { (void)block_new(64, TYPE_INTERNAL); }

// T<key>, creating the entry; the table and the key live in working cells.
Descriptor ref(Descriptor* table, Descriptor* key, int* exit) {
  Descriptor name;
  *exit = table_ref(table, key, &name);
  return name;
}

Descriptor str(const std::string& s) { return make_string(s.data(), static_cast<uint32_t>(s.size())); }

std::string dtrep_text(const Descriptor& v) {
  const StringSpec s = dtrep_spec(v);
  return std::string(spec_chars(s), s.len);
}

TEST(TableIndex, StringKeysSurviveMovingCollections) {
  ensure_machine();
  WorkCells& c = R();
  garbage();
  c.scratch[0] = table_block_new(10, 16 * 11);
  constexpr int kKeys = 3000;
  int exit;
  for (int i = 0; i < kKeys; i++) {
    c.scratch[1] = str("key" + std::to_string(i));
    const Descriptor name = ref(&c.scratch[0], &c.scratch[1], &exit);
    ASSERT_EQ(exit, EXIT_NAME);
    *D(name.a, 8) = int_descr(i);
    if (i % 500 == 0) {
      garbage();
      gc_collect(0);
    }
  }
  garbage();
  gc_collect(0);
  for (int i = kKeys - 1; i >= 0; i--) {
    c.scratch[1] = str("key" + std::to_string(i));
    const Descriptor name = ref(&c.scratch[0], &c.scratch[1], &exit);
    ASSERT_EQ(exit, EXIT_NAME);
    ASSERT_EQ(D(name.a, 8)->i(), i) << "key" << i;
  }
  // Lookups of present keys added nothing; the chain is in first-reference order.
  int expect = 0;
  table_for_each(c.scratch[0].a, [&](Descriptor* value, Descriptor*) {
    EXPECT_EQ(value->i(), expect);
    expect++;
  });
  EXPECT_EQ(expect, kKeys);
  EXPECT_TRUE(D(c.scratch[0].a, TB_CONTROL)->has(FLAG_PTR));  // the index was built
  EXPECT_EQ(dtrep_text(c.scratch[0]), "TABLE(3000,10)");
  c.scratch[0] = c.scratch[1] = NULL_STRING;
}

TEST(TableIndex, AddressKeysAreFoundAfterTheyMove) {
  ensure_machine();
  WorkCells& c = R();
  constexpr uint32_t kKeys = 200;
  // The keys are small arrays kept alive by one holder block.
  c.scratch[2] = block_new(8 * kKeys, TYPE_INTERNAL);
  for (uint32_t i = 0; i < kKeys; i++) {
    garbage();
    const Descriptor k = block_new(16, TYPE_ARRAY);
    *D(c.scratch[2].a, 8 + 8 * i) = k;
  }
  c.scratch[0] = table_block_new(5, 16 * 4);
  int exit;
  for (uint32_t i = 0; i < kKeys; i++) {
    c.scratch[1] = *D(c.scratch[2].a, 8 + 8 * i);
    const Descriptor name = ref(&c.scratch[0], &c.scratch[1], &exit);
    ASSERT_EQ(exit, EXIT_NAME);
    *D(name.a, 8) = int_descr(static_cast<int32_t>(i));
  }
  for (int round = 0; round < 3; round++) {
    garbage();
    gc_collect(0);
    for (uint32_t i = 0; i < kKeys; i++) {
      c.scratch[1] = *D(c.scratch[2].a, 8 + 8 * i);
      const Descriptor name = ref(&c.scratch[0], &c.scratch[1], &exit);
      ASSERT_EQ(exit, EXIT_NAME);
      ASSERT_EQ(D(name.a, 8)->i(), static_cast<int32_t>(i));
      if (i == kKeys / 2) {
        garbage();
        gc_collect(0);  // in the middle of a round of lookups
      }
    }
  }
  EXPECT_EQ(table_count_nonnull(c.scratch[0].a), kKeys);
  c.scratch[0] = c.scratch[1] = c.scratch[2] = NULL_STRING;
}

TEST(TableIndex, RepeatedKeysFindTheFirstAndFrozenTablesDoNotGrow) {
  ensure_machine();
  WorkCells& c = R();
  // One block with every key twice, as converting a two-column array can make.
  constexpr uint32_t kDistinct = 40;
  c.scratch[0] = table_block_new(2 * kDistinct, 16 * 11);
  for (uint32_t i = 0; i < 2 * kDistinct; i++) {
    *table_key(c.scratch[0].a, i) = int_descr(static_cast<int32_t>(i % kDistinct));
    *table_value(c.scratch[0].a, i) = int_descr(static_cast<int32_t>(i));
  }
  int exit;
  for (uint32_t pass = 0; pass < 2; pass++) {  // the first pass builds the index
    for (uint32_t i = 0; i < kDistinct; i++) {
      c.scratch[1] = int_descr(static_cast<int32_t>(i));
      const Descriptor name = ref(&c.scratch[0], &c.scratch[1], &exit);
      ASSERT_EQ(exit, EXIT_NAME);
      EXPECT_EQ(D(name.a, 8)->i(), static_cast<int32_t>(i));
    }
    EXPECT_EQ(D(c.scratch[0].a, TB_CONTROL)->has(FLAG_PTR), true);
  }
  D(c.scratch[0].a)->flag_on(FLAG_FROZEN);
  c.scratch[1] = int_descr(-1);
  const Descriptor v = ref(&c.scratch[0], &c.scratch[1], &exit);
  EXPECT_EQ(exit, EXIT_VALUE);
  EXPECT_TRUE(is_null(v));
  EXPECT_EQ(table_next(c.scratch[0].a), 0u);  // no block was added
  D(c.scratch[0].a)->flag_off(FLAG_FROZEN);
  (void)ref(&c.scratch[0], &c.scratch[1], &exit);
  EXPECT_EQ(exit, EXIT_NAME);
  EXPECT_EQ(dtrep_text(c.scratch[0]), "TABLE(90,10)");
  c.scratch[0] = c.scratch[1] = NULL_STRING;
}

TEST(Dtrep, TypeCodesNobodyNamedAreExternal) {
  ensure_machine();
  EXPECT_EQ(dtrep_text(Descriptor::make(0, 0, 50)), "EXTERNAL");
  EXPECT_EQ(dtrep_text(Descriptor::make(0, 0, TYPE_KEYWORD_NAME)), "NAME");
  EXPECT_EQ(string_view_of(DTREP(real_descr(0.5f))), "0.5");
}

}  // namespace
