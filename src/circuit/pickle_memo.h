// The memo of a pickle machine: values stored under 32-bit ids, each with a
// use count. Dense ids live in a vector, sparse huge ones in a hash map.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "circuit/pickle_value.h"

namespace kiosk {

struct MemoEntry {
  PickleValue value;
  int64_t uses = 0;  // wide enough that no stream can make it wrap
};

class PickleMemo {
 public:
  // The entry under `id`, or null.
  MemoEntry* find(uint32_t id) {
    if (id < dense_.size()) {
      MemoEntry& slot = dense_[id];
      return slot.uses == ABSENT ? nullptr : &slot;
    }
    if (sparse_.empty()) return nullptr;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }

  // Stores `value` under `id` with use count 1, replacing any entry there.
  void store(uint32_t id, PickleValue value);

  // Takes the entry of `id` out of the memo, and puts an entry back.
  std::optional<MemoEntry> take(uint32_t id);
  void put_back(uint32_t id, MemoEntry entry);

  // The number of entries in the memo.
  size_t size() const { return count_; }

 private:
  // The use count of a vector slot that holds no entry.
  static constexpr int64_t ABSENT = INT64_MIN;

  MemoEntry& dense_slot(uint32_t id);

  std::vector<MemoEntry> dense_;
  std::unordered_map<uint32_t, MemoEntry> sparse_;
  size_t count_ = 0;
};

}  // namespace kiosk
