// The records that hold a boolean circuit in memory: gates with their
// operation and delivered values, and the netlist of who feeds whom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiosk {

enum class GateOp : uint8_t { AND, XOR, NOT };

// "AND", "XOR" or "NOT": the name an operation goes by in the pickle form.
std::string_view gate_op_name(GateOp op);
// The operation of that name, if any.
std::optional<GateOp> gate_op_named(std::string_view name);

// The values delivered to one gate during an evaluation, in order of
// delivery. Whether a gate can be evaluated depends only on how many arrived
// (a third is a fault whatever it holds), and its output only on the first
// two, so that is all a gate keeps:
// eight bytes a gate instead of a heap block, which matters at millions of
// gates. The count stops at UINT32_MAX.
class GateInputs {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The value delivered `i`-th; `i` below 2 and below size().
  bool operator[](size_t i) const { return ((bits_ >> i) & 1) != 0; }
  void push_back(bool value) {
    if (count_ < 2) bits_ = static_cast<uint8_t>(bits_ | (uint8_t{value} << count_));
    if (count_ < UINT32_MAX) ++count_;
  }

  bool operator==(const GateInputs&) const = default;

 private:
  uint32_t count_ = 0;
  uint8_t bits_ = 0;  // bit i: the i-th value, for i below 2
};

// A gate; `inputs` holds the values delivered during one evaluation. It
// stays empty in the master circuit.
struct Gate {
  GateOp op = GateOp::AND;
  GateInputs inputs;

  bool operator==(const Gate&) const = default;
};

// One entry per node, each entry the node numbers it feeds in delivery
// order. Stored flat (every entry's targets in one array, and where each
// entry begins), so a circuit of a million gates is two allocations, not a
// million. Entries are appended; the whole netlist is immutable after that.
class Netlist {
 public:
  Netlist() = default;
  Netlist(std::initializer_list<std::initializer_list<uint64_t>> entries);
  Netlist(const std::vector<std::vector<uint64_t>>& entries);  // NOLINT: a netlist is its entries

  size_t size() const { return begins_.size(); }
  bool empty() const { return begins_.empty(); }
  std::span<const uint64_t> operator[](size_t node) const {
    const size_t end = node + 1 < begins_.size() ? begins_[node + 1] : targets_.size();
    return {targets_.data() + begins_[node], end - begins_[node]};
  }
  // All targets of all entries, entry after entry.
  std::span<const uint64_t> all_targets() const { return targets_; }
  // Where entry `node`'s targets begin in all_targets().
  uint64_t entry_begin(size_t node) const { return begins_[node]; }

  // Appends an entry: either whole, or opened empty and then filled target
  // by target.
  void push_back(std::span<const uint64_t> targets);
  void push_back(std::initializer_list<uint64_t> targets) {
    push_back(std::span<const uint64_t>(targets.begin(), targets.size()));
  }
  void open_entry() { begins_.push_back(targets_.size()); }
  void add_target(uint64_t target) { targets_.push_back(target); }
  void reserve(size_t entries, size_t targets) {
    begins_.reserve(entries);
    targets_.reserve(targets);
  }
  // Every entry as its own list, for tools and tests that rewire a circuit.
  std::vector<std::vector<uint64_t>> entries() const;

  class Iterator {
   public:
    using value_type = std::span<const uint64_t>;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const Netlist* netlist, size_t node) : netlist_(netlist), node_(node) {}
    std::span<const uint64_t> operator*() const { return (*netlist_)[node_]; }
    Iterator& operator++() {
      ++node_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++node_;
      return before;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    const Netlist* netlist_ = nullptr;
    size_t node_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  bool operator==(const Netlist&) const = default;

 private:
  std::vector<uint64_t> begins_;   // entry k's targets start at targets_[begins_[k]]
  std::vector<uint64_t> targets_;  // every entry's targets, entry after entry
};

// Nodes 0..G-1 are the gates, G..G+63 the input nodes (input i carries bit i
// of the PIN) and G+64 the output node. `netlist[n]` lists the nodes that
// node n feeds, in delivery order. The implicit copy is a deep copy.
struct Circuit {
  std::vector<Gate> gates;
  Netlist netlist;

  bool operator==(const Circuit&) const = default;
};

inline constexpr uint64_t INPUT_COUNT = 64;

}  // namespace kiosk
