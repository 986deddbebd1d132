// The collector: relocation of interior pointers, constant-stack marking of chains, the
// symbol-table sweep, and the exact-fit allocation.
#include <gtest/gtest.h>

#include <string>

#include "core/arena.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "machine.h"

namespace {

// A block that dies, so that everything allocated after it moves at the next collection.
void garbage(uint32_t body) { (void)block_new(body, TYPE_INTERNAL); }

TEST(Collector, RelocatesInteriorNamesAndExpressionPositions) {
  ensure_machine();
  // Only interior pointers keep the blocks: a NAME of element 4 and an EXPRESSION position.
  // A block held until just before the collection leaves a hole below both, so they move.
  R().scratch[7] = block_new(64, TYPE_INTERNAL);
  Descriptor arr = block_new(80, TYPE_ARRAY);
  for (uint32_t i = 0; i < 10; i++) *D(arr.a, 8 + 8 * i) = int_descr(static_cast<int32_t>(100 + i));
  R().scratch[0] = Descriptor::make(arr.a + 32, FLAG_PTR, TYPE_NAME);
  garbage(64);
  Descriptor code = block_new(80, TYPE_CODE);
  for (uint32_t i = 0; i < 10; i++) *D(code.a, 8 + 8 * i) = int_descr(static_cast<int32_t>(200 + i));
  R().scratch[1] = Descriptor::make(code.a + 48, FLAG_PTR, TYPE_EXPRESSION);
  R().scratch[7] = NULL_STRING;
  const uint32_t old_name = R().scratch[0].a, old_expr = R().scratch[1].a;
  gc_collect(0);
  EXPECT_NE(R().scratch[0].a, old_name);  // the blocks moved down over the dead ones
  EXPECT_NE(R().scratch[1].a, old_expr);
  EXPECT_EQ(D(R().scratch[0].a, 8)->i(), 104);
  EXPECT_EQ(D(R().scratch[1].a, 8)->i(), 206);
  EXPECT_EQ(block_title_of(R().scratch[0].a) + 32, R().scratch[0].a);
  R().scratch[0] = R().scratch[1] = NULL_STRING;
}

TEST(Collector, MarksLongChainInConstantStack) {
  ensure_machine();
  // 20,000 blocks linked through their first descriptor: far deeper than the 1,500-slot
  // SystemStack, which marking must therefore not use per level.
  R().scratch[2] = ZERO_DESCR;
  for (int i = 0; i < 20000; i++) {
    Descriptor b = block_new(16, TYPE_INTERNAL);
    *D(b.a, 8) = R().scratch[2];
    *D(b.a, 16) = int_descr(i);
    R().scratch[2] = b;
  }
  gc_collect(0);
  int count = 0, expect = 19999;
  for (Descriptor p = R().scratch[2]; p.a != 0; p = *D(p.a, 8)) {
    ASSERT_EQ(D(p.a, 16)->i(), expect--);
    count++;
  }
  EXPECT_EQ(count, 20000);
  R().scratch[2] = NULL_STRING;
  gc_collect(0);
}

TEST(Collector, KeepsUsefulVariablesAndDropsTheRest) {
  ensure_machine();
  Descriptor v = make_string("KEPT_BY_VALUE");
  *D(v.a, SB_VALUE) = int_descr(7);
  Descriptor l = make_string("KEPT_BY_LABEL");
  *D(l.a, SB_LABEL) = Descriptor::make(R().first_code_block.a, FLAG_PTR, TYPE_CODE);
  (void)make_string("DROPPED_NULL");
  gc_collect(0);
  EXPECT_EQ(D(find_var("KEPT_BY_VALUE").a, SB_VALUE)->i(), 7);
  EXPECT_NE(find_var("KEPT_BY_LABEL").a, 0u);
  EXPECT_EQ(find_var("DROPPED_NULL").a, 0u);
  // Nulling the value lets the next collection drop it; making it again starts afresh.
  *D(find_var("KEPT_BY_VALUE").a, SB_VALUE) = NULL_STRING;
  gc_collect(0);
  EXPECT_EQ(find_var("KEPT_BY_VALUE").a, 0u);
  EXPECT_TRUE(is_null(*D(make_string("KEPT_BY_VALUE").a, SB_VALUE)));
  *D(find_var("KEPT_BY_LABEL").a, SB_LABEL) = ZERO_DESCR;
}

// Each pointer is rebuilt from the collection's own record of block starts: a NAME deep in a
// large array, names alternating between two arrays (the lookup's one-block memory misses),
// an array of names into itself, and blocks reached only through interior pointers.
TEST(Collector, RelocatesNamesIntoLargeArrays) {
  ensure_machine();
  constexpr uint32_t n = 1000;
  auto elem = [](uint32_t array, uint32_t i) { return array + 8 + 8 * i; };
  auto name_of = [](uint32_t at) { return Descriptor::make(at, FLAG_PTR, TYPE_NAME); };
  R().scratch[7] = block_new(64, TYPE_INTERNAL);  // a hole below everything, once dropped
  R().scratch[3] = block_new(8 * n, TYPE_ARRAY);
  garbage(40);
  garbage(2000);
  R().scratch[4] = block_new(8 * n, TYPE_ARRAY);
  garbage(24);
  // A<i> names B<n-1-i>; B names itself at even places and A at odd ones.
  const uint32_t a = R().scratch[3].a, b = R().scratch[4].a;
  R().scratch[4] = NULL_STRING;
  for (uint32_t i = 0; i < n; i++) {
    *D(elem(a, i)) = name_of(elem(b, n - 1 - i));
    *D(elem(b, i)) = name_of(i % 2 ? elem(a, i) : elem(b, n - 1 - i));
  }
  R().scratch[3] = name_of(elem(a, 500));  // the only reference to either array
  R().scratch[7] = NULL_STRING;
  gc_collect(0);

  const uint32_t a2 = R().scratch[3].a - 8 - 8 * 500;
  ASSERT_NE(a2, a);
  EXPECT_EQ(block_title_of(R().scratch[3].a), a2);
  const uint32_t b2 = D(elem(a2, 0))->a - 8 - 8 * (n - 1);
  ASSERT_NE(b2, b);
  EXPECT_EQ(block_title_of(elem(b2, 0)), b2);
  for (uint32_t i = 0; i < n; i++) {
    SCOPED_TRACE(testing::Message() << "element " << i);
    EXPECT_TRUE(same(*D(elem(a2, i)), name_of(elem(b2, n - 1 - i))));
    EXPECT_TRUE(same(*D(elem(b2, i)), name_of(i % 2 ? elem(a2, i) : elem(b2, n - 1 - i))));
  }
  R().scratch[3] = NULL_STRING;
  gc_collect(0);
}

// Texts of length 24 that differ only at index 12 share their bin and order key, so their
// chain is in creation order.  Dropping some in a collection keeps the others (kept by a value
// or, marked before the sweep, by a root) in that order, linked at their new addresses, and a
// text made again joins the end.
TEST(Collector, RebuildKeepsChainOrder) {
  ensure_machine();
  auto text = [](char c) { return std::string("COLLIDING_AB") + c + "_CHAIN_TEXT"; };
  auto chain = [&] {
    const std::string t = text('0');
    const uint32_t c = hash_bytes(reinterpret_cast<const uint8_t*>(t.data()), 24);
    std::string order;
    for (uint32_t v = D(g_res.symtab, 32 + 8 * (c & 0x1FFF))->a; v != 0; v = D(v, SB_LINK)->a) {
      const std::string_view s = string_view_of(Descriptor::make(v, FLAG_PTR, TYPE_STRING));
      if (s.size() == 24 && s.substr(0, 12) == "COLLIDING_AB") order += s[12];
    }
    return order;
  };
  R().scratch[7] = block_new(64, TYPE_INTERNAL);  // the variables lie above a hole and move
  {
    StackFrame made(6);  // every one survives until all are made
    for (uint32_t i = 0; i < 6; i++) {
      made[i] = make_string(text(static_cast<char>('0' + i)));
      if (i % 2 == 0) *D(made[i].a, SB_VALUE) = int_descr(static_cast<int32_t>(i));
    }
    R().scratch[4] = made[5];
  }
  ASSERT_EQ(chain(), "012345");
  R().scratch[7] = NULL_STRING;
  gc_collect(0);
  EXPECT_EQ(chain(), "0245");
  (void)make_string(text('1'));
  EXPECT_EQ(chain(), "02451");
  for (char c : std::string("024")) *D(find_var(text(c)).a, SB_VALUE) = NULL_STRING;
  R().scratch[4] = NULL_STRING;
  gc_collect(0);
  EXPECT_EQ(chain(), "");
}

TEST(Collector, ExactFitNeedsNoCollection) {
  ensure_machine();
  gc_collect(0);
  const uint32_t free = free_bytes();
  const int32_t before = R().gc_count.i();
  Descriptor b = block_new(free, TYPE_INTERNAL);
  EXPECT_EQ(b.a + 8 + free, R().region_end.a);
#ifndef QUILLO_GC_TORTURE
  EXPECT_EQ(R().gc_count.i(), before);
#else
  (void)before;
#endif
  gc_collect(0);  // the block is garbage: the space comes back
  EXPECT_GE(free_bytes(), free);
}

TEST(Collector, BlockSizes) {
  EXPECT_EQ(string_block_size(1), 40u);
  EXPECT_EQ(string_block_size(8), 40u);
  EXPECT_EQ(string_block_size(9), 48u);
}

}  // namespace
