// The symbol table and the attribute lists: uniqueness, the exact hash, AUGATL and FINDEX.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A bin whose chain grows long is searched through its chain index: every text is still
// found, new ones join the chain in key order (equal keys in creation order), and the
// collector keeps chain and index together.  Texts that differ only at index 12 share a key.
TEST(Symtab, LongChainStaysOrderedAndComplete) {
  ensure_machine();
  const uint32_t bin = hash_of("LONG_CHAIN_0") & 0x1FFF;
  std::vector<std::string> texts;
  for (uint32_t i = 1; texts.size() < 30; i++) {
    const std::string t = "LONG_CHAIN_" + std::to_string(i);
    if ((hash_of(t) & 0x1FFF) == bin) texts.push_back(t);
  }
  for (char c : std::string("ABCDEFGHIJKL"))
    texts.push_back("SAME_KEY_ABC" + std::string(1, c) + "_LONG_CHAINS");
  const uint32_t twin_bin = hash_of(texts.back()) & 0x1FFF;
  auto chain_of = [](uint32_t b) {
    std::vector<std::string> order;
    uint32_t last_key = 0;
    for (uint32_t v = D(g_res.symtab, 32 + 8 * b)->a; v != 0; v = D(v, SB_LINK)->a) {
      EXPECT_LE(last_key, D(v, SB_LINK)->v()) << "keys ascend along a chain";
      last_key = D(v, SB_LINK)->v();
      order.emplace_back(string_view_of(Descriptor::make(v, FLAG_PTR, TYPE_STRING)));
    }
    return order;
  };
  auto contains = [](const std::vector<std::string>& v, const std::string& t) {
    return std::find(v.begin(), v.end(), t) != v.end();
  };
  // Every text gets a value (so that collections keep it) and is found again as it stands.
  for (size_t i = 0; i < texts.size(); i++) {
    R().scratch[5] = make_string(texts[i]);
    *D(R().scratch[5].a, SB_VALUE) = int_descr(static_cast<int32_t>(i));
    const Descriptor again = make_string(texts[i]);  // may collect: the root is re-read
    EXPECT_TRUE(same(again, R().scratch[5])) << texts[i];
  }
  for (size_t i = 0; i < texts.size(); i++)
    EXPECT_EQ(D(find_var(texts[i]).a, SB_VALUE)->i(), static_cast<int32_t>(i)) << texts[i];
  auto twins = [&] {
    std::vector<std::string> in_chain;
    for (const std::string& t : chain_of(twin_bin))
      if (t.rfind("SAME_KEY_ABC", 0) == 0) in_chain.push_back(t);
    return in_chain;
  };
  std::vector<std::string> expected(texts.begin() + 30, texts.end());
  EXPECT_EQ(twins(), expected);
  // Drop every third text; the rest stay in order, and a dropped one comes back at the end of
  // its equal keys.
  for (size_t i = 0; i < texts.size(); i += 3) *D(find_var(texts[i]).a, SB_VALUE) = NULL_STRING;
  gc_collect(0);
  for (size_t i = 0; i < texts.size(); i++) {
    EXPECT_EQ(find_var(texts[i]).a != 0, i % 3 != 0) << texts[i];
    EXPECT_EQ(contains(chain_of(i < 30 ? bin : twin_bin), texts[i]), i % 3 != 0) << texts[i];
  }
  const std::string again = texts[30];  // the first of the twins, dropped
  R().scratch[5] = make_string(again);
  expected.clear();
  for (size_t i = 30; i < texts.size(); i++)
    if (i % 3 != 0) expected.push_back(texts[i]);
  expected.push_back(again);
  EXPECT_EQ(twins(), expected);
  const Descriptor found = make_string(again);
  EXPECT_TRUE(same(found, R().scratch[5]));
  R().scratch[5] = NULL_STRING;
  for (const std::string& t : texts)
    if (find_var(t).a != 0) *D(find_var(t).a, SB_VALUE) = NULL_STRING;
  gc_collect(0);
  for (const std::string& t : texts) EXPECT_EQ(find_var(t).a, 0u) << t;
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
  R().carrier_offset = int_descr(static_cast<int32_t>(CARRIER_BYTES));  // start a fresh carrier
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
