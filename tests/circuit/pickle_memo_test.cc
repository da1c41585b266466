// The memo on its own: entries by id with their use counts, replaced, taken
// out and put back, and ids far beyond the entries kept in the map until the
// vector reaches them.
#include "circuit/pickle_memo.h"

#include <gtest/gtest.h>

#include <optional>

namespace kiosk {
namespace {

TEST(PickleMemoTest, StoresReplacesTakesAndPutsBack) {
  PickleMemo memo;
  EXPECT_EQ(memo.find(0), nullptr);
  memo.store(0, PickleValue::integer(10));
  memo.store(3, PickleValue::integer(13));
  EXPECT_EQ(memo.size(), 2u);
  ASSERT_NE(memo.find(3), nullptr);
  EXPECT_EQ(memo.find(3)->value.as_int(), 13);
  EXPECT_EQ(memo.find(3)->uses, 1);
  EXPECT_EQ(memo.find(1), nullptr);  // a slot of the vector that holds nothing

  memo.find(3)->uses = 5;
  memo.store(3, PickleValue::integer(23));  // a replacement starts its count anew
  EXPECT_EQ(memo.find(3)->value.as_int(), 23);
  EXPECT_EQ(memo.find(3)->uses, 1);
  EXPECT_EQ(memo.size(), 2u);

  std::optional<MemoEntry> taken = memo.take(0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->value.as_int(), 10);
  EXPECT_EQ(memo.find(0), nullptr);
  EXPECT_EQ(memo.size(), 1u);
  EXPECT_FALSE(memo.take(0));
  EXPECT_FALSE(memo.take(99));
  taken->uses = 7;
  memo.put_back(0, std::move(*taken));
  EXPECT_EQ(memo.find(0)->value.as_int(), 10);
  EXPECT_EQ(memo.find(0)->uses, 7);
  EXPECT_EQ(memo.size(), 2u);
}

TEST(PickleMemoTest, SparseEntriesMoveIntoTheVectorWhenItReachesThem) {
  PickleMemo memo;
  const uint32_t far = 5000;
  const uint32_t huge = 4000000000u;
  memo.store(far, PickleValue::string("far"));
  memo.store(huge, PickleValue::string("huge"));
  memo.find(far)->uses = 3;
  for (uint32_t id = 0; id < 2000; ++id) memo.store(id, PickleValue::integer(id));
  EXPECT_EQ(memo.size(), 2002u);
  // Now the vector reaches past `far`, and its entry moves in.
  memo.store(far + 10, PickleValue::integer(1));
  ASSERT_NE(memo.find(far), nullptr);
  EXPECT_EQ(memo.find(far)->value.text(), "far");
  EXPECT_EQ(memo.find(far)->uses, 3);
  EXPECT_EQ(memo.find(far + 5), nullptr);
  EXPECT_EQ(memo.find(huge)->value.text(), "huge");
  EXPECT_EQ(memo.size(), 2003u);
  // Taken from either place, an entry is gone from both.
  EXPECT_EQ(memo.take(far)->value.text(), "far");
  EXPECT_EQ(memo.take(huge)->value.text(), "huge");
  EXPECT_EQ(memo.find(far), nullptr);
  EXPECT_EQ(memo.find(huge), nullptr);
  EXPECT_EQ(memo.size(), 2001u);
}

}  // namespace
}  // namespace kiosk
