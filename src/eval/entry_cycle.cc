/*
 * Keeps a cyclic sequence of ids, each ready or not, and moves a cursor to the next ready one.
 * Entries lie in chunks with a bitmask of ready flags; the chunks are nodes of a treap whose
 * in-order walk is the sequence, and subtree_ready lets a search pass over subtrees with nothing
 * ready. Insertions and erasures happen at the cursor, appends at last_. Every move between chunks
 * must update chunk_of_, which mark_ready() relies on, and every change of a chunk's readiness
 * must reach its ancestors.
 */
#include "eval/entry_cycle.h"

#include <bit>
#include <cstring>

#include "base/bit_count.h"

namespace kiosk {
namespace {

// Shifting by 64 would be undefined, so a full mask is a case of its own; low_bits(3) is 7.
uint64_t low_bits(uint32_t count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

}  // namespace

// The seed is made odd because xorshift never leaves a state of zero.
EntryCycle::EntryCycle(uint32_t id_limit, uint64_t seed)
    : chunk_of_(id_limit, NIL), rng_state_(seed | 1) {
  // Each id enters once, and every new chunk comes with 32 entries at least.
  chunks_.reserve(id_limit / (CHUNK / 2) + 2);
  clear();
}

void EntryCycle::clear() {
  chunks_.clear();
  // One chunk exists even when the cycle is empty, so the cursor and last_ are always valid
  // indices. chunk_of_ keeps stale values until an id is inserted again.
  root_ = last_ = cur_ = new_chunk();
  cur_index_ = 0;
  size_ = 0;
  ready_count_ = 0;
}

uint32_t EntryCycle::new_chunk() {
  // xorshift64*: treap priorities only need to be unrelated to the circuit.
  rng_state_ ^= rng_state_ >> 12;
  rng_state_ ^= rng_state_ << 25;
  rng_state_ ^= rng_state_ >> 27;
  chunks_.emplace_back();
  chunks_.back().priority = static_cast<uint32_t>((rng_state_ * 0x2545f4914f6cdd1du) >> 32);
  return static_cast<uint32_t>(chunks_.size() - 1);
}

void EntryCycle::append(uint32_t id, bool ready) {
  if (chunks_[last_].size == CHUNK) {
    const uint32_t fresh = new_chunk();
    insert_chunk_after(last_, fresh);
    last_ = fresh;
  }
  insert_at(last_, chunks_[last_].size, id, ready);
}

bool EntryCycle::seek_ready() {
  if (size_ == 0) return false;
  // Drops the entries before the cursor: with index 3 and ready bits 10110, only bit 4 is left. An
  // index just past the last entry is allowed and finds nothing here.
  const uint64_t here = chunks_[cur_].ready & ~low_bits(cur_index_);
  if (here != 0) {
    cur_index_ = static_cast<uint32_t>(std::countr_zero(here));
    return true;
  }
  // Every ready entry lies before the cursor in its own chunk: the common
  // case of a gate whose successor takes its place.
  const uint64_t ready = chunks_[cur_].ready;
  if (ready != 0 && count_bits(ready) == ready_count_) {
    cur_index_ = static_cast<uint32_t>(std::countr_zero(ready));
    return true;
  }
  uint32_t next = next_ready_chunk_after(cur_);
  if (next == NIL) next = first_ready_chunk(root_);  // round the cycle
  if (next == NIL) return false;
  cur_ = next;
  cur_index_ = static_cast<uint32_t>(std::countr_zero(chunks_[next].ready));
  return true;
}

void EntryCycle::insert_before_current(uint32_t id, bool ready) {
  if (chunks_[cur_].size == CHUNK) {
    const uint32_t upper = split(cur_);
    // The cursor must stay on the same entry after the split: index 40 becomes index 8 of the
    // upper chunk.
    if (cur_index_ >= CHUNK / 2) {
      cur_ = upper;
      cur_index_ -= CHUNK / 2;
    }
  }
  insert_at(cur_, cur_index_, id, ready);
  // Steps over the new entry, back to the one that was current.
  ++cur_index_;
}

// Needs an entry under the cursor, or the length moved below would wrap. Afterwards the cursor is
// on the following entry or just past the chunk's last one.
void EntryCycle::erase_current() {
  Chunk& c = chunks_[cur_];
  const uint64_t below = low_bits(cur_index_);
  const bool had_ready = c.ready != 0;
  ready_count_ -= (c.ready >> cur_index_) & 1;
  // Closes the gap in the flags as memmove does in the ids: erasing index 2 from 10110 gives 1010.
  c.ready = (c.ready & below) | ((c.ready >> 1) & ~below);
  std::memmove(&c.ids[cur_index_], &c.ids[cur_index_ + 1],
               (c.size - cur_index_ - 1) * sizeof(uint32_t));
  --c.size;
  --size_;
  // A chunk that runs empty stays in the tree; searches pass it by because its ready bits are
  // zero.
  if (had_ready && c.ready == 0) refresh_upwards(cur_, true);
}

// The id must be in the cycle, as the scan below ends only on finding it.
void EntryCycle::mark_ready(uint32_t id) {
  const uint32_t chunk = chunk_of_[id];
  Chunk& c = chunks_[chunk];
  uint32_t k = 0;
  while (c.ids[k] != id) ++k;
  const bool had_ready = c.ready != 0;
  // Adds one only if the bit was clear, so marking an id twice counts it once.
  ready_count_ += ((c.ready >> k) & 1) ^ 1;
  c.ready |= uint64_t{1} << k;
  if (!had_ready) refresh_upwards(chunk, true);
}

// The chunk must have room; callers split it or start a new one first.
void EntryCycle::insert_at(uint32_t chunk, uint32_t index, uint32_t id, bool ready) {
  Chunk& c = chunks_[chunk];
  const uint64_t below = low_bits(index);
  const bool had_ready = c.ready != 0;
  // Opens a gap in the flags at index: a ready entry put at 1 into 101 gives 1011.
  c.ready = (c.ready & below) | ((c.ready & ~below) << 1) | (uint64_t{ready} << index);
  std::memmove(&c.ids[index + 1], &c.ids[index], (c.size - index) * sizeof(uint32_t));
  c.ids[index] = id;
  ++c.size;
  ++size_;
  ready_count_ += ready;
  chunk_of_[id] = chunk;
  if (ready && !had_ready) refresh_upwards(chunk, true);
}

// Moves the upper half of a full chunk into a new chunk right after it.
uint32_t EntryCycle::split(uint32_t chunk) {
  const uint32_t fresh = new_chunk();
  // Taken only after new_chunk(), since growing the vector could move the chunks.
  Chunk& c = chunks_[chunk];
  Chunk& f = chunks_[fresh];
  constexpr uint32_t half = CHUNK / 2;
  std::memcpy(f.ids, &c.ids[half], half * sizeof(uint32_t));
  f.size = half;
  f.ready = c.ready >> half;
  c.size = half;
  c.ready &= low_bits(half);
  for (uint32_t k = 0; k < half; ++k) chunk_of_[f.ids[k]] = fresh;
  insert_chunk_after(chunk, fresh);
  refresh_upwards(chunk, false);
  if (last_ == chunk) last_ = fresh;
  return fresh;
}

// The place right after `at` is its right child or, if it has one, the leftmost node of that
// subtree. Rotations then restore the heap order, larger priorities above, without changing the
// sequence.
void EntryCycle::insert_chunk_after(uint32_t at, uint32_t chunk) {
  if (chunks_[at].right == NIL) {
    chunks_[at].right = chunk;
    chunks_[chunk].parent = at;
  } else {
    uint32_t n = chunks_[at].right;
    while (chunks_[n].left != NIL) n = chunks_[n].left;
    chunks_[n].left = chunk;
    chunks_[chunk].parent = n;
  }
  while (chunks_[chunk].parent != NIL &&
         chunks_[chunks_[chunk].parent].priority < chunks_[chunk].priority) {
    rotate_up(chunk);
  }
  refresh_upwards(chunk, false);
}

// Makes `n` take its parent's place, keeping the sequence order.
void EntryCycle::rotate_up(uint32_t n) {
  const uint32_t p = chunks_[n].parent;
  const uint32_t g = chunks_[p].parent;
  if (chunks_[p].left == n) {
    const uint32_t moved = chunks_[n].right;
    chunks_[p].left = moved;
    if (moved != NIL) chunks_[moved].parent = p;
    chunks_[n].right = p;
  } else {
    const uint32_t moved = chunks_[n].left;
    chunks_[p].right = moved;
    if (moved != NIL) chunks_[moved].parent = p;
    chunks_[n].left = p;
  }
  chunks_[p].parent = n;
  chunks_[n].parent = g;
  if (g == NIL) {
    root_ = n;
  } else if (chunks_[g].left == p) {
    chunks_[g].left = n;
  } else {
    chunks_[g].right = n;
  }
  // The former parent goes first: it is now a child, and n's flag is derived from it.
  recompute(p);
  recompute(n);
}

// Returns whether the node's flag changed.
bool EntryCycle::recompute(uint32_t n) {
  Chunk& c = chunks_[n];
  const bool flag = c.ready != 0 || subtree_ready(c.left) || subtree_ready(c.right);
  const bool changed = flag != c.subtree_ready;
  c.subtree_ready = flag;
  return changed;
}

// Stopping early is right only if the ancestors already agreed with the old flag. After chunks
// were relinked they may not, so those callers go up to the root.
void EntryCycle::refresh_upwards(uint32_t n, bool stop_when_unchanged) {
  for (; n != NIL; n = chunks_[n].parent) {
    if (!recompute(n) && stop_when_unchanged) return;
  }
}

uint32_t EntryCycle::first_ready_chunk(uint32_t n) const {
  if (!subtree_ready(n)) return NIL;
  for (;;) {
    const Chunk& c = chunks_[n];
    if (subtree_ready(c.left)) {
      n = c.left;
    } else if (c.ready != 0) {
      return n;
    } else {
      // The subtree's flag is set and neither the left side nor this chunk accounts for it, so the
      // right side must.
      n = c.right;
    }
  }
}

uint32_t EntryCycle::first_chunk() const {
  uint32_t n = root_;
  while (chunks_[n].left != NIL) n = chunks_[n].left;
  return n;
}

uint32_t EntryCycle::next_chunk(uint32_t n) const {
  if (chunks_[n].right != NIL) {
    n = chunks_[n].right;
    while (chunks_[n].left != NIL) n = chunks_[n].left;
    return n;
  }
  // Climbs out of right subtrees; the first ancestor reached from its left comes next in the
  // sequence.
  for (uint32_t p = chunks_[n].parent; p != NIL; n = p, p = chunks_[p].parent) {
    if (chunks_[p].left == n) return p;
  }
  return NIL;
}

uint32_t EntryCycle::next_ready_chunk_after(uint32_t n) const {
  if (subtree_ready(chunks_[n].right)) return first_ready_chunk(chunks_[n].right);
  for (uint32_t p = chunks_[n].parent; p != NIL; n = p, p = chunks_[p].parent) {
    // An ancestor reached from its right lies earlier in the sequence, as does its left subtree.
    if (chunks_[p].left != n) continue;
    if (chunks_[p].ready != 0) return p;
    if (subtree_ready(chunks_[p].right)) return first_ready_chunk(chunks_[p].right);
  }
  return NIL;
}

}  // namespace kiosk
