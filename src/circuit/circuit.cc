/*
 * Maps gate operations to and from their names, and builds the flat netlist by appending entries,
 * with both list constructors going through push_back.
 */
#include "circuit/circuit.h"

namespace kiosk {

std::string_view gate_op_name(GateOp op) {
  switch (op) {
    case GateOp::AND: return "AND";
    case GateOp::XOR: return "XOR";
    case GateOp::NOT: return "NOT";
  }
  return "AND";
}

std::optional<GateOp> gate_op_named(std::string_view name) {
  for (GateOp op : {GateOp::AND, GateOp::XOR, GateOp::NOT}) {
    if (gate_op_name(op) == name) return op;
  }
  return std::nullopt;
}

Netlist::Netlist(std::initializer_list<std::initializer_list<uint64_t>> entries) {
  for (const auto& entry : entries) push_back(entry);
}

Netlist::Netlist(const std::vector<std::vector<uint64_t>>& entries) {
  // Counting the targets first lets each of the two arrays be allocated once.
  size_t targets = 0;
  for (const auto& entry : entries) targets += entry.size();
  reserve(entries.size(), targets);
  for (const auto& entry : entries) push_back(entry);
}

void Netlist::push_back(std::span<const uint64_t> targets) {
  // Must come before the insert, because it records the current length of targets_ as the entry's
  // start: {1, 2} then {3} gives starts 0 and 2.
  open_entry();
  targets_.insert(targets_.end(), targets.begin(), targets.end());
}

std::vector<std::vector<uint64_t>> Netlist::entries() const {
  std::vector<std::vector<uint64_t>> all;
  all.reserve(size());
  for (std::span<const uint64_t> entry : *this) all.emplace_back(entry.begin(), entry.end());
  return all;
}

}  // namespace kiosk
