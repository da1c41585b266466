/*
 * Applies the same edits to EntryCycle and to ModelCycle, a plain vector with a cursor, and
 * requires both to agree after each step. A round seeks the next ready entry, inserts new entries
 * before it, sometimes marks a waiting one ready, and erases the current entry. Seek has to come
 * first, because inserting and erasing both work at the entry it found. Two fixed tests then cover
 * refilling after a clear, and cycles that are empty or hold nothing ready.
 */
#include "eval/entry_cycle.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace kiosk {
namespace {

// The cycle as a plain vector, the obvious way.
struct ModelCycle {
  std::vector<std::pair<uint32_t, bool>> entries;  // id, ready
  size_t cursor = 0;

  bool seek_ready() {
    // Starts at the cursor itself and wraps: with cursor 3 of 4 entries it looks at 3, 0, 1, 2. An
    // empty vector skips the loop, so the modulo never divides by zero.
    for (size_t step = 0; step < entries.size(); ++step) {
      const size_t at = (cursor + step) % entries.size();
      if (entries[at].second) {
        cursor = at;
        return true;
      }
    }
    return false;
  }
  void insert_before_current(uint32_t id, bool ready) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(cursor), {id, ready});
    // The current entry has moved up one place. With a, b, c and the cursor on b, inserting x
    // gives a, x, b, c, and x becomes the last entry reached from b.
    ++cursor;
  }
  // The cursor now names the following entry, or equals size() if the last one went; the modulo in
  // seek_ready then wraps it to 0.
  void erase_current() { entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(cursor)); }
  void mark_ready(uint32_t id) {
    for (auto& e : entries) {
      if (e.first == id) e.second = true;
    }
  }
  size_t ready_count() const {
    size_t count = 0;
    for (const auto& e : entries) count += e.second;
    return count;
  }
  std::vector<uint32_t> from_cursor() const {
    std::vector<uint32_t> ids;
    for (size_t step = 0; step < entries.size(); ++step) {
      ids.push_back(entries[(cursor + step) % entries.size()].first);
    }
    return ids;
  }
};

std::vector<uint32_t> from_current(const EntryCycle& cycle) {
  std::vector<uint32_t> ids;
  cycle.for_each_from_current([&](uint32_t id) { ids.push_back(id); });
  return ids;
}

class EntryCycleTest : public ::testing::TestWithParam<int> {};

// Random edits at the cursor, with bursts long enough to split chunks at
// every position, checked against the model after every seek.
TEST_P(EntryCycleTest, MatchesPlainModel) {
  std::mt19937_64 rng(static_cast<uint64_t>(GetParam()));
  // `below` must be at least 1, since 0 - 1 would wrap to the largest value.
  auto pick = [&](uint64_t below) {
    return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng);
  };
  const uint32_t id_limit = 20000;
  EntryCycle cycle(id_limit, rng());
  ModelCycle model;
  uint32_t next_id = 0;
  std::vector<uint32_t> waiting;  // ids in the cycle that are not ready

  const uint64_t seeded = pick(600);
  for (uint64_t k = 0; k < seeded; ++k) {
    const bool ready = pick(8) == 0;
    cycle.append(next_id, ready);
    model.entries.push_back({next_id, ready});
    if (!ready) waiting.push_back(next_id);
    ++next_id;
  }

  // One round adds at most 69 ids, so a margin of 100 keeps every id below the limit.
  while (next_id + 100 < id_limit) {
    const bool found = model.seek_ready();
    ASSERT_EQ(cycle.seek_ready(), found);
    ASSERT_EQ(cycle.size(), model.entries.size());
    ASSERT_EQ(cycle.ready_count(), model.ready_count());
    if (found && pick(50) == 0) {
      ASSERT_EQ(from_current(cycle), model.from_cursor());
    }
    if (!found) {
      // Only ready entries are ever erased, so `waiting` lists every unready one; if it is empty
      // here, the cycle is empty too.
      if (waiting.empty()) break;
      const size_t w = pick(waiting.size());
      cycle.mark_ready(waiting[w]);
      model.mark_ready(waiting[w]);
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(w));
      continue;
    }
    ASSERT_EQ(cycle.current(), model.entries[model.cursor].first);
    // Averages nearly eight insertions against one erasure, so the cycle tends to grow.
    const uint64_t children = pick(5) == 0 ? pick(70) : pick(3);
    for (uint64_t k = 0; k < children; ++k) {
      const bool ready = pick(3) == 0;
      cycle.insert_before_current(next_id, ready);
      model.insert_before_current(next_id, ready);
      if (!ready) waiting.push_back(next_id);
      ++next_id;
    }
    if (!waiting.empty() && pick(3) == 0) {
      const size_t w = pick(waiting.size());
      cycle.mark_ready(waiting[w]);
      model.mark_ready(waiting[w]);
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(w));
    }
    cycle.erase_current();
    model.erase_current();
  }
  EXPECT_GT(next_id, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EntryCycleTest, ::testing::Range(1, 21));

// Filled anew, the cycle forgets its old entries and starts at the first.
TEST(EntryCycleEdgeTest, ClearAndRefill) {
  EntryCycle cycle(300, 5);
  for (uint32_t id = 0; id < 200; ++id) cycle.append(id, id % 3 == 0);
  ASSERT_TRUE(cycle.seek_ready());
  cycle.erase_current();
  cycle.clear();
  EXPECT_EQ(cycle.size(), 0u);
  EXPECT_EQ(cycle.ready_count(), 0u);
  // Ids 100 to 199 come back, now unready: a ready mark left on 102 would stop the seek before
  // 250.
  for (uint32_t id = 100; id < 300; ++id) cycle.append(id, id == 250);
  ASSERT_TRUE(cycle.seek_ready());
  EXPECT_EQ(cycle.current(), 250u);
  const std::vector<uint32_t> order = from_current(cycle);
  ASSERT_EQ(order.size(), 200u);
  EXPECT_EQ(order.front(), 250u);
  // Ids 250 to 299 fill places 0 to 49, then the order wraps to 100.
  EXPECT_EQ(order[50], 100u);
}

TEST(EntryCycleEdgeTest, EmptyAndStalled) {
  EntryCycle cycle(4, 1);
  EXPECT_FALSE(cycle.seek_ready());
  cycle.append(0, false);
  cycle.append(1, false);
  EXPECT_FALSE(cycle.seek_ready());
  cycle.mark_ready(1);
  ASSERT_TRUE(cycle.seek_ready());
  EXPECT_EQ(cycle.current(), 1u);
  cycle.erase_current();
  EXPECT_FALSE(cycle.seek_ready());
  EXPECT_EQ(cycle.size(), 1u);
}

}  // namespace
}  // namespace kiosk
