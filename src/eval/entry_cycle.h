// The work queue of a replay seen as a cycle: entries keep their cyclic
// order for ever, a cursor goes round, and the entries an evaluated gate
// adds take its place. Finds the next entry that can make progress in
// O(log n), however many waiting entries lie in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiosk {

// Why a cycle: taking the front entry of the queue and appending it to the
// back leaves the cyclic order as it was and only moves the cursor on, and
// entries appended by the gate at the front land exactly where that gate
// stood. So the queue is a fixed cyclic sequence edited only at the cursor.
//
// The sequence lives in chunks of up to 64 entries, each with a bit mask of
// its ready entries; the chunks form a treap in sequence order whose nodes
// know whether their subtree holds a ready entry. Each id stands in the
// cycle at most once.
class EntryCycle {
 public:
  // Entries are ids below `id_limit`. The seed drives the treap's shape
  // only, never what the cycle answers; an unpredictable one keeps a crafted
  // circuit from building a deep treap.
  EntryCycle(uint32_t id_limit, uint64_t seed);

  size_t size() const { return size_; }
  size_t ready_count() const { return ready_count_; }

  // Empties the cycle, for filling anew with append().
  void clear();

  // Appends at the end of the sequence; for filling before the cursor moves.
  void append(uint32_t id, bool ready);

  // Moves the cursor to the first ready entry at or after it, going round
  // the cycle. False when no entry is ready (or there is none).
  bool seek_ready();

  // The entry under the cursor, after a successful seek_ready().
  uint32_t current() const { return chunks_[cur_].ids[cur_index_]; }

  // Inserts just before the current entry: the cursor reaches it last.
  void insert_before_current(uint32_t id, bool ready);

  // Removes the current entry; the cursor moves on to the one after it.
  void erase_current();

  // The entry `id`, which stands in the cycle, becomes ready.
  void mark_ready(uint32_t id);

  // Calls f(id) for every entry in cycle order, the current one first.
  template <typename F>
  void for_each_from_current(F&& f) const;

 private:
  static constexpr uint32_t NIL = UINT32_MAX;
  static constexpr uint32_t CHUNK = 64;

  struct Chunk {
    uint64_t ready = 0;  // bit k: ids[k] is ready
    uint32_t size = 0;
    uint32_t left = NIL, right = NIL, parent = NIL;
    uint32_t priority = 0;
    bool subtree_ready = false;
    uint32_t ids[CHUNK];
  };

  uint32_t new_chunk();
  void insert_chunk_after(uint32_t at, uint32_t chunk);
  uint32_t split(uint32_t chunk);  // returns the new upper chunk
  void insert_at(uint32_t chunk, uint32_t index, uint32_t id, bool ready);

  bool subtree_ready(uint32_t n) const { return n != NIL && chunks_[n].subtree_ready; }
  bool recompute(uint32_t n);
  void refresh_upwards(uint32_t n, bool stop_when_unchanged);
  void rotate_up(uint32_t n);
  uint32_t first_ready_chunk(uint32_t subtree) const;
  uint32_t next_ready_chunk_after(uint32_t n) const;
  uint32_t first_chunk() const;
  uint32_t next_chunk(uint32_t n) const;  // in sequence order, or NIL

  std::vector<Chunk> chunks_;
  std::vector<uint32_t> chunk_of_;  // by id: the chunk that holds it
  uint32_t root_ = NIL;
  uint32_t last_ = NIL;  // the last chunk in sequence order, for append()
  uint32_t cur_ = 0;
  uint32_t cur_index_ = 0;
  size_t size_ = 0;
  size_t ready_count_ = 0;
  uint64_t rng_state_;
};

template <typename F>
void EntryCycle::for_each_from_current(F&& f) const {
  if (size_ == 0) return;
  for (uint32_t n = cur_, k = cur_index_; n != NIL; n = next_chunk(n), k = 0) {
    for (; k < chunks_[n].size; ++k) f(chunks_[n].ids[k]);
  }
  for (uint32_t n = first_chunk(); n != cur_; n = next_chunk(n)) {
    for (uint32_t k = 0; k < chunks_[n].size; ++k) f(chunks_[n].ids[k]);
  }
  for (uint32_t k = 0; k < cur_index_; ++k) f(chunks_[cur_].ids[k]);
}

}  // namespace kiosk
