// The node pool on its own: size classes, reuse of released blocks, large
// blocks from the heap, moves between sizes, slabs returned when the last
// block goes, and, under the address sanitizer, poisoned free blocks.
#include "circuit/pickle_node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/sanitizer.h"

namespace kiosk {
namespace {

void fill(void* block, size_t bytes, char seed) {
  for (size_t i = 0; i < bytes; ++i) static_cast<char*>(block)[i] = static_cast<char>(seed + i);
}

bool holds(const void* block, size_t bytes, char seed) {
  for (size_t i = 0; i < bytes; ++i) {
    if (static_cast<const char*>(block)[i] != static_cast<char>(seed + i)) return false;
  }
  return true;
}

TEST(NodePoolTest, BlocksOfEverySizeKeepTheirContent) {
  NodePool pool;
  struct Block {
    void* pointer;
    size_t bytes;
  };
  std::vector<Block> blocks;
  for (size_t bytes : {1, 15, 16, 17, 32, 100, 255, 256, 257, 4096}) {
    for (int copy = 0; copy < 300; ++copy) {
      void* pointer = pool.allocate(bytes);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer) % NODE_POOL_GRAIN, 0u) << bytes;
      fill(pointer, bytes, static_cast<char>(blocks.size()));
      blocks.push_back({pointer, bytes});
    }
  }
  EXPECT_EQ(pool.live_blocks(), 300u * 8);  // the two large sizes are heap blocks
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(holds(blocks[i].pointer, blocks[i].bytes, static_cast<char>(i))) << i;
  }
  for (const Block& block : blocks) pool.release(block.pointer, block.bytes);
  EXPECT_EQ(pool.live_blocks(), 0u);
  EXPECT_FALSE(pool.holds_slabs());
}

TEST(NodePoolTest, ReleasedBlocksComeBackFirstInTheirClass) {
  NodePool pool;
  void* keep = pool.allocate(16);  // holds the slabs
  void* a = pool.allocate(40);
  void* b = pool.allocate(48);  // same class as 40: blocks of 48 bytes
  EXPECT_NE(a, b);
  pool.release(a, 40);
  EXPECT_EQ(pool.allocate(33), a);
  pool.release(b, 48);
  void* other_class = pool.allocate(64);
  EXPECT_NE(other_class, b);
  EXPECT_EQ(pool.allocate(48), b);
  for (auto [pointer, bytes] : {std::pair{keep, 16}, {a, 33}, {b, 48}, {other_class, 64}}) {
    pool.release(pointer, bytes);
  }
  EXPECT_FALSE(pool.holds_slabs());
}

TEST(NodePoolTest, ReallocationKeepsTheContentAcrossSizes) {
  NodePool pool;
  void* keep = pool.allocate(16);
  size_t bytes = 24;
  void* block = pool.allocate(bytes);
  fill(block, bytes, 7);
  // Small to small, small to large, large to larger, large to small.
  for (size_t next : {200, 300, 100000, 250, 8}) {
    block = pool.reallocate(block, bytes, next);
    ASSERT_TRUE(holds(block, std::min(bytes, next), 7)) << bytes << " to " << next;
    fill(block, next, 7);
    bytes = next;
  }
  pool.release(block, bytes);
  pool.release(keep, 16);
  EXPECT_EQ(pool.live_blocks(), 0u);
}

// The sanitizer pass checks the pool that production runs: a released
// block, a block never handed out and the tail past a request are poisoned.
TEST(NodePoolDeathTest, FreeBytesArePoisonedUnderTheAddressSanitizer) {
  if (!UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "poisoning needs the address sanitizer";
  auto touch = [](volatile char* byte) { *byte = 1; };
  EXPECT_DEATH(
      {
        NodePool pool;
        void* keep = pool.allocate(32);
        void* released = pool.allocate(32);
        pool.release(released, 32);
        touch(static_cast<char*>(released) + 8);
        pool.release(keep, 32);
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        NodePool pool;
        char* first = static_cast<char*>(pool.allocate(32));
        touch(first + 32);  // the next block, never handed out
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        NodePool pool;
        char* block = static_cast<char*>(pool.allocate(20));  // a block of 32 bytes
        touch(block + 24);
      },
      "use-after-poison");
}

}  // namespace
}  // namespace kiosk
