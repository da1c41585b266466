// Random circuits for the differential tests: well-formed ones built as a
// random acyclic netlist, and faulty ones made by mutating those.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk::testing {

using Entries = std::vector<std::vector<uint64_t>>;

// Gate k takes its values from input nodes or from earlier gates, with the
// fan-in its operation needs; some gates list the output node. Target
// lists are shuffled so that queue order, not gate order, decides.
inline Circuit random_well_formed_circuit(std::mt19937_64& rng, uint64_t max_gates) {
  const uint64_t g = std::uniform_int_distribution<uint64_t>(0, max_gates)(rng);
  Circuit c;
  c.gates.resize(g);
  Entries net(g + INPUT_COUNT + 1);
  auto pick = [&](uint64_t below) {
    return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng);
  };
  // Few distinct inputs make shared sources, and so repeated listings, likely.
  const uint64_t used_inputs = 1 + pick(8);
  for (uint64_t k = 0; k < g; ++k) {
    c.gates[k].op = static_cast<GateOp>(pick(3));
    const int fan_in = c.gates[k].op == GateOp::NOT ? 1 : 2;
    for (int j = 0; j < fan_in; ++j) {
      const bool from_input = k == 0 || pick(3) == 0;
      const uint64_t source = from_input ? g + pick(used_inputs) : pick(k);
      net[source].push_back(k);
    }
  }
  // Output listings mostly on late gates, so that evaluations run deep.
  const uint64_t outputs = g == 0 ? 0 : 1 + pick(3);
  for (uint64_t j = 0; j < outputs; ++j) {
    net[pick(4) == 0 ? pick(g) : g / 2 + pick(g - g / 2)].push_back(g + INPUT_COUNT);
  }
  for (auto& targets : net) std::shuffle(targets.begin(), targets.end(), rng);
  if (pick(4) == 0) net.pop_back();  // the output node's entry is optional
  c.netlist = net;
  return c;
}

// Gate numbers carry no meaning of their own: renumbers them at random.
inline void shuffle_gate_numbers(Circuit& c, std::mt19937_64& rng) {
  const uint64_t g = c.gates.size();
  std::vector<uint64_t> number(g);
  for (uint64_t k = 0; k < g; ++k) number[k] = k;
  std::shuffle(number.begin(), number.end(), rng);
  Circuit shuffled;
  shuffled.gates.resize(g);
  Entries net(c.netlist.size());
  for (uint64_t n = 0; n < c.netlist.size(); ++n) {
    const uint64_t at = n < g ? number[n] : n;
    if (n < g) shuffled.gates[at] = c.gates[n];
    for (uint64_t t : c.netlist[n]) net[at].push_back(t < g ? number[t] : t);
  }
  shuffled.netlist = net;
  c = std::move(shuffled);
}

// A circuit that keeps its queue turning: many two-input gates get their
// first value at seeding and their second only from the end of a long
// chain, and a tree of XOR gates over them feeds the output.
inline Circuit random_waiting_circuit(std::mt19937_64& rng, uint64_t max_gates) {
  auto pick = [&](uint64_t below) {
    return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng);
  };
  const uint64_t chain = 1 + pick(max_gates / 3 + 1);
  const uint64_t waiting = 1 + pick(max_gates / 3 + 1);
  const uint64_t g = chain + waiting + (waiting - 1);
  Circuit c;
  c.gates.resize(g);
  Entries net(g + INPUT_COUNT);
  net[g + pick(64)].push_back(0);
  for (uint64_t k = 0; k < chain; ++k) {
    c.gates[k].op = GateOp::NOT;
    if (k + 1 < chain) net[k].push_back(k + 1);
  }
  std::vector<uint64_t> layer;
  for (uint64_t w = chain; w < chain + waiting; ++w) {
    c.gates[w].op = pick(2) == 0 ? GateOp::AND : GateOp::XOR;
    net[g + pick(64)].push_back(w);
    net[chain - 1 - pick(std::min<uint64_t>(chain, 3))].push_back(w);
    layer.push_back(w);
  }
  uint64_t next = chain + waiting;
  while (layer.size() > 1) {
    std::vector<uint64_t> above;
    for (size_t j = 0; j + 1 < layer.size(); j += 2) {
      c.gates[next].op = GateOp::XOR;
      net[layer[j]].push_back(next);
      net[layer[j + 1]].push_back(next);
      above.push_back(next++);
    }
    if (layer.size() % 2 == 1) above.push_back(layer.back());
    layer = std::move(above);
  }
  net[layer[0]].push_back(g + INPUT_COUNT);
  for (auto& targets : net) std::shuffle(targets.begin(), targets.end(), rng);
  c.netlist = net;
  shuffle_gate_numbers(c, rng);
  return c;
}

// One to three random changes to the wiring: stray, lost or moved
// deliveries, targets that are inputs or no node, the output listed, a short
// netlist, a changed operation, a gate that lists itself.
inline void break_wiring(Circuit& c, std::mt19937_64& rng) {
  auto pick = [&](uint64_t below) {
    return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng);
  };
  const uint64_t g = c.gates.size();
  const int mutations = 1 + static_cast<int>(pick(3));
  Entries net = c.netlist.entries();
  for (int m = 0; m < mutations; ++m) {
    const uint64_t entries = std::min<uint64_t>(net.size(), g + INPUT_COUNT);
    if (entries == 0) break;
    // Mostly gate entries: a bad target in an input entry only ever gives
    // the seeding's index message.
    const uint64_t gate_entries = std::min(g, entries);
    const bool gate_entry = gate_entries == entries || (gate_entries > 0 && pick(4) != 0);
    const uint64_t node =
        gate_entry ? pick(gate_entries) : gate_entries + pick(entries - gate_entries);
    std::vector<uint64_t>& entry = net[node];
    const uint64_t at = pick(entry.size() + 1);
    switch (pick(9)) {
      case 0:  // a stray delivery: too many values, or a gate listing itself
        entry.insert(entry.begin() + at, g == 0 ? 0 : pick(g));
        break;
      case 1:  // a lost delivery: a two-input gate may wait for ever
        if (!entry.empty()) entry.erase(entry.begin() + (at % entry.size()));
        break;
      case 2:  // a target that is an input node
        entry.insert(entry.begin() + at, g + pick(INPUT_COUNT));
        break;
      case 3:  // a target past the output node
        entry.insert(entry.begin() + at, g + INPUT_COUNT + 1 + pick(3));
        break;
      case 4:  // the output node, perhaps from an input
        entry.insert(entry.begin() + at, g + INPUT_COUNT);
        break;
      case 5:  // a short netlist
        if (pick(3) == 0) net.resize(pick(g + INPUT_COUNT));
        break;
      case 6:  // an operation that does not fit the wiring
        if (g > 0) c.gates[pick(g)].op = static_cast<GateOp>(pick(3));
        break;
      case 8:  // a gate that lists itself
        if (node < g) entry.insert(entry.begin() + at, node);
        break;
      case 7:  // a value moved to another gate
        if (!entry.empty()) entry[at % entry.size()] = g == 0 ? 0 : pick(g);
        break;
    }
  }
  c.netlist = net;
}

inline Circuit random_faulty_circuit(std::mt19937_64& rng, uint64_t max_gates) {
  Circuit c = random_well_formed_circuit(rng, max_gates);
  break_wiring(c, rng);
  return c;
}

// A PIN whose bits vary in the low inputs, where the circuits take values.
inline uint64_t random_pin(std::mt19937_64& rng) {
  return rng() >> std::uniform_int_distribution<int>(0, 63)(rng);
}

}  // namespace kiosk::testing
