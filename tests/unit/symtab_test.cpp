// The symbol table and the attribute lists: uniqueness, the exact hash, AUGATL and FINDEX.
#include <gtest/gtest.h>

#include <string>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "machine.h"

namespace {

uint32_t hash_of(const std::string& s) {
  return hash_bytes(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST(Symtab, EqualTextIsTheSameBlock) {
  ensure_machine();
  Descriptor a = make_string("SAME_TEXT");
  Descriptor b = make_string("SAME_TEXT");
  EXPECT_TRUE(same(a, b));
  EXPECT_TRUE(is_null(make_string("")));
  // A string built in a reserved block commits to the existing variable.
  Descriptor r = convar(9);
  memcpy(arena_bytes(r.a + SB_CHARS), "SAME_TEXT", 9);
  EXPECT_TRUE(same(commit_string(r), make_string("SAME_TEXT")));
}

TEST(Symtab, HashUsesFirstTwelveAndLastElevenCharacters) {
  // Length 12: every character counts.
  EXPECT_NE(hash_of("abcdefghijkl"), hash_of("abcdefghijkX"));
  EXPECT_NE(hash_of("Xbcdefghijkl"), hash_of("abcdefghijkl"));
  // Length 24: index 12 does not enter the hash; the strings stay distinct variables.
  const std::string s1 = "abcdefghijkl" + std::string("M") + "nopqrstuvwx";
  const std::string s2 = "abcdefghijkl" + std::string("Z") + "nopqrstuvwx";
  ASSERT_EQ(s1.size(), 24u);
  EXPECT_EQ(hash_of(s1), hash_of(s2));
  EXPECT_NE(hash_of(s1.substr(0, 23) + "y"), hash_of(s1));
  ensure_machine();
  // Both are kept alive (a value, a root) while the other is made.
  R().scratch[6] = make_string(s1);
  *D(R().scratch[6].a, SB_VALUE) = int_descr(1);
  R().scratch[7] = make_string(s2);
  EXPECT_FALSE(same(R().scratch[6], R().scratch[7]));
  EXPECT_TRUE(same(make_string(s2), R().scratch[7]));
  *D(R().scratch[6].a, SB_VALUE) = NULL_STRING;
  R().scratch[6] = R().scratch[7] = NULL_STRING;
}

TEST(Symtab, HashSplitsIntoBinAndOrderKey) {
  Descriptor h{0, 0};
  ensure_machine();
  const StringSpec s = spec_of(make_string("ORDER"));
  hash(&h, s);
  const uint32_t c = hash_of("ORDER");
  EXPECT_EQ(h.a, 8 * (c & 0x1FFF));
  EXPECT_EQ(h.v(), c >> 13);
}

TEST(PairLists, AugatlReusesAFreePairAndGrowsOtherwise) {
  ensure_machine();
  Descriptor list = block_new(32, TYPE_INTERNAL);  // two free pairs
  R().scratch[3] = list;
  Descriptor k1 = int_descr(1), k2 = int_descr(2), k3 = int_descr(3);
  Descriptor v = make_string("AUG_NAME");
  R().scratch[4] = v;
  Descriptor l1 = augatl(R().scratch[3], k1, R().scratch[4]);
  EXPECT_EQ(l1.a, R().scratch[3].a);
  Descriptor l2 = augatl(l1, k2, R().scratch[4]);
  EXPECT_EQ(l2.a, l1.a);
  R().scratch[3] = l2;
  R().scratch[5] = augatl(R().scratch[3], k3, R().scratch[4]);
  EXPECT_NE(R().scratch[5].a, R().scratch[3].a);
  EXPECT_EQ(D(R().scratch[5].a)->v(), 48u);
  Descriptor at;
  ASSERT_TRUE(locapt(&at, R().scratch[5], k3));
  EXPECT_TRUE(same(*D(at.a, 16), R().scratch[4]));
  ASSERT_TRUE(locapv(&at, R().scratch[5], R().scratch[4]));
  EXPECT_TRUE(same(*D(at.a, 8), k1));  // the first pair with that name
  R().scratch[3] = R().scratch[4] = R().scratch[5] = NULL_STRING;
}

TEST(PairLists, FindexCreatesUndefinedFunctionsInCarriers) {
  ensure_machine();
  for (int i = 0; i < 6; i++) (void)findex(make_string("NEW_FN_" + std::to_string(i)));
  // Read the descriptors back only now: creating them may have moved the carriers.
  Descriptor fns[6];
  for (int i = 0; i < 6; i++) {
    Descriptor name = find_var("NEW_FN_" + std::to_string(i));
    ASSERT_TRUE(find_function(name, &fns[i]));
    ASSERT_TRUE(fns[i].has(FLAG_FUNC));
    EXPECT_EQ(D(fns[i].a)->a, static_cast<uint32_t>(PROC_UNDF));
  }
  // Five 16-byte function blocks per 80-byte carrier.
  for (int i = 1; i < 5; i++) EXPECT_EQ(fns[i].a, fns[i - 1].a + 16);
  EXPECT_NE(fns[5].a, fns[4].a + 16);
  // The same name gives the same function descriptor.
  EXPECT_TRUE(same(findex(find_var("NEW_FN_3")), fns[3]));
  // A built-in is found in the resident list.
  Descriptor size_fn = findex(make_string("SIZE"));
  EXPECT_EQ(D(size_fn.a)->a, static_cast<uint32_t>(PROC_SIZE));
}

}  // namespace
