// PickleValue on its own: texts inline up to 14 bytes and in a shared node
// beyond, copies that share and moves that empty, containers that unshare
// before they change, depth and flags carried up, every node released.
#include "circuit/pickle_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit/pickle_node_pool.h"

namespace kiosk {
namespace {

// Counts the pool's blocks that a test leaves behind.
class PickleValueTest : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = node_pool().live_blocks(); }
  void TearDown() override { EXPECT_EQ(node_pool().live_blocks(), live_before_); }
  size_t live_added() const { return node_pool().live_blocks() - live_before_; }

 private:
  size_t live_before_ = 0;
};

bool inside(const PickleValue& value, const char* pointer) {
  const char* start = reinterpret_cast<const char*>(&value);
  return pointer >= start && pointer < start + sizeof value;
}

TEST_F(PickleValueTest, TextsUpToFourteenBytesStayInTheHandle) {
  for (size_t size : {0, 1, 13, 14, 15, 16, 300, 70000}) {
    SCOPED_TRACE(size);
    std::string content(size, 'x');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    const bool stays_inline = size <= PickleValue::INLINE_TEXT;
    // A node of up to NODE_POOL_MAX_BLOCK bytes comes from the pool.
    const size_t pooled = !stays_inline && sizeof(TextNode) + size <= NODE_POOL_MAX_BLOCK;
    for (PickleKind kind : {PickleKind::Bytes, PickleKind::String}) {
      const PickleValue text =
          kind == PickleKind::Bytes ? PickleValue::bytes(content) : PickleValue::string(content);
      EXPECT_EQ(text.kind(), kind);
      EXPECT_EQ(text.text(), content);
      EXPECT_EQ(live_added(), pooled);
      if (size > 0) {
        EXPECT_EQ(inside(text, text.text().data()), stays_inline);
      }
      // A copy holds the same bytes: its own inline, the same node beyond.
      const PickleValue copy = text;
      EXPECT_EQ(copy.text(), content);
      EXPECT_EQ(copy.text().data() == text.text().data(), !stays_inline);
      EXPECT_EQ(live_added(), pooled);
      EXPECT_EQ(copy, text);
    }
  }
}

TEST_F(PickleValueTest, MovesEmptyTheSourceAndAssignmentsReleaseTheOldNode) {
  PickleValue a = PickleValue::string(std::string(40, 'a'));
  PickleValue b = std::move(a);
  EXPECT_EQ(a.kind(), PickleKind::None);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.text(), std::string(40, 'a'));
  EXPECT_EQ(live_added(), 1u);
  b = PickleValue::bytes(std::string(30, 'b'));
  EXPECT_EQ(live_added(), 1u);
  const PickleValue& same = b;
  b = same;  // assigning a value to itself keeps it
  EXPECT_EQ(b.text(), std::string(30, 'b'));
  b = PickleValue::integer(-5);
  EXPECT_EQ(b.as_int(), -5);
  EXPECT_EQ(live_added(), 0u);
}

TEST_F(PickleValueTest, ScalarsRoundTrip) {
  EXPECT_TRUE(PickleValue::boolean(true).as_bool());
  EXPECT_FALSE(PickleValue::boolean(false).as_bool());
  EXPECT_EQ(PickleValue::integer(INT64_MIN).as_int(), INT64_MIN);
  EXPECT_TRUE(PickleValue::long_integer(INT64_MAX).long_fits());
  EXPECT_EQ(PickleValue::long_integer(INT64_MAX).as_int(), INT64_MAX);
  EXPECT_FALSE(PickleValue::big_long().long_fits());
  EXPECT_EQ(PickleValue::big_long().flags(), HOLDS_BIG_LONG);
  EXPECT_EQ(PickleValue::floating(-0.5).as_float(), -0.5);
  EXPECT_EQ(PickleValue::memo_ref(UINT32_MAX).memo_id(), UINT32_MAX);
  EXPECT_EQ(PickleValue::memo_ref(3).flags(), HOLDS_MEMO_REF);
  EXPECT_EQ(PickleValue::global(GlobalKind::Encode).global_kind(), GlobalKind::Encode);
  EXPECT_EQ(PickleValue::global(GlobalKind::Other).flags(), HOLDS_GLOBAL);
  EXPECT_EQ(live_added(), 0u);
}

std::vector<PickleValue> items(std::initializer_list<PickleValue> values) { return values; }

TEST_F(PickleValueTest, ContainersCopyOnWriteAndCarryDepthAndFlags) {
  std::vector<PickleValue> inner_items = items({PickleValue::memo_ref(1), PickleValue::integer(2)});
  const PickleValue inner =
      PickleValue::collect(PickleKind::Tuple, inner_items.data(), inner_items.size());
  EXPECT_EQ(inner.depth(), 1u);
  EXPECT_EQ(inner.flags(), HOLDS_MEMO_REF);

  PickleValue outer = PickleValue::empty(PickleKind::List);
  EXPECT_EQ(outer.depth(), 1u);
  EXPECT_EQ(outer.size(), 0u);
  std::vector<PickleValue> more = items({inner, PickleValue::global(GlobalKind::Set)});
  outer.append_moved(more.data(), more.size());
  EXPECT_EQ(more[0].kind(), PickleKind::None);  // moved into the list
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer.depth(), 2u);
  EXPECT_EQ(outer.flags(), HOLDS_MEMO_REF | HOLDS_GLOBAL);
  EXPECT_EQ(outer.items()[0].container_node(), inner.container_node());  // shared

  // A copy shares the node until one of them changes.
  PickleValue copy = outer;
  EXPECT_EQ(copy.container_node(), outer.container_node());
  std::vector<PickleValue> one = items({PickleValue::none()});
  copy.append_moved(one.data(), one.size());
  EXPECT_NE(copy.container_node(), outer.container_node());
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.items()[0].container_node(), inner.container_node());

  // Another kind over the same items shares the node too.
  const PickleValue as_set = outer.with_kind(PickleKind::Set);
  EXPECT_EQ(as_set.kind(), PickleKind::Set);
  EXPECT_EQ(as_set.container_node(), outer.container_node());
}

TEST_F(PickleValueTest, ContainersGrowPastThePoolsBlocksAndKeepTheirItems) {
  PickleValue list = PickleValue::empty(PickleKind::List);
  for (int i = 0; i < 5000; ++i) {
    const char letter = static_cast<char>('a' + i % 26);
    PickleValue item =
        i % 2 == 0 ? PickleValue::integer(i) : PickleValue::string(std::string(20, letter));
    list.append_moved(&item, 1);
  }
  ASSERT_EQ(list.size(), 5000u);
  for (int i = 0; i < 5000; i += 2) ASSERT_EQ(list.items()[i].as_int(), i);
  EXPECT_EQ(list.items()[4999].text(), std::string(20, static_cast<char>('a' + 4999 % 26)));
}

}  // namespace
}  // namespace kiosk
