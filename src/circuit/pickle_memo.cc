#include "circuit/pickle_memo.h"

namespace kiosk {
namespace {

// Ids below twice the number of entries (plus some room) go to the vector;
// so the vector never holds many more slots than the stream made entries.
constexpr size_t DENSE_ROOM = 1024;

}  // namespace

MemoEntry& PickleMemo::dense_slot(uint32_t id) {
  size_t old_size = dense_.size();
  dense_.resize(size_t{id} + 1, MemoEntry{PickleValue(), ABSENT});
  // Entries that went to the map while their id was out of reach move in.
  if (!sparse_.empty()) {
    for (size_t i = old_size; i <= id; ++i) {
      auto it = sparse_.find(static_cast<uint32_t>(i));
      if (it == sparse_.end()) continue;
      dense_[i] = std::move(it->second);
      sparse_.erase(it);
    }
  }
  return dense_[id];
}

void PickleMemo::store(uint32_t id, PickleValue value) {
  if (MemoEntry* entry = find(id)) {
    entry->value = std::move(value);
    entry->uses = 1;
    return;
  }
  ++count_;
  if (id < dense_.size() || id < 2 * count_ + DENSE_ROOM) {
    MemoEntry& slot = id < dense_.size() ? dense_[id] : dense_slot(id);
    slot.value = std::move(value);
    slot.uses = 1;
    return;
  }
  sparse_.emplace(id, MemoEntry{std::move(value), 1});
}

std::optional<MemoEntry> PickleMemo::take(uint32_t id) {
  if (id < dense_.size()) {
    MemoEntry& slot = dense_[id];
    if (slot.uses == ABSENT) return std::nullopt;
    MemoEntry entry = std::move(slot);
    slot.uses = ABSENT;
    --count_;
    return entry;
  }
  auto it = sparse_.find(id);
  if (it == sparse_.end()) return std::nullopt;
  MemoEntry entry = std::move(it->second);
  sparse_.erase(it);
  --count_;
  return entry;
}

void PickleMemo::put_back(uint32_t id, MemoEntry entry) {
  store(id, PickleValue());
  *find(id) = std::move(entry);
}

}  // namespace kiosk
