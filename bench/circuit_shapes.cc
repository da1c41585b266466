#include "bench/circuit_shapes.h"

#include <algorithm>
#include <random>
#include <vector>

namespace kiosk::bench {
namespace {

// Builds a circuit gate by gate; sources are node numbers resolved once the
// number of gates is known (inputs are written as input(i)).
class Builder {
 public:
  static constexpr uint64_t INPUT_BASE = uint64_t{1} << 62;
  static uint64_t input(uint64_t i) { return INPUT_BASE + i; }

  uint64_t gate(GateOp op, uint64_t a, uint64_t b = 0) {
    const uint64_t id = ops_.size();
    ops_.push_back(op);
    wires_.push_back({a, id});
    if (op != GateOp::NOT) wires_.push_back({b, id});
    return id;
  }
  uint64_t size() const { return ops_.size(); }

  Circuit finish(uint64_t output_gate, std::mt19937_64& rng) {
    const uint64_t g = ops_.size();
    Circuit c;
    c.gates.resize(g);
    for (uint64_t k = 0; k < g; ++k) c.gates[k].op = ops_[k];
    std::vector<std::vector<uint64_t>> netlist(g + INPUT_COUNT + 1);
    for (const auto& [source, target] : wires_) {
      const uint64_t node = source >= INPUT_BASE ? g + (source - INPUT_BASE) : source;
      netlist[node].push_back(target);
    }
    netlist[output_gate].push_back(g + INPUT_COUNT);
    // Input entries in a random order, so that the queue is not sorted by gate.
    for (uint64_t i = 0; i < INPUT_COUNT; ++i) {
      std::shuffle(netlist[g + i].begin(), netlist[g + i].end(), rng);
    }
    c.netlist = netlist;
    return c;
  }

 private:
  std::vector<GateOp> ops_;
  std::vector<std::pair<uint64_t, uint64_t>> wires_;  // source, target gate
};

GateOp random_op(std::mt19937_64& rng) { return static_cast<GateOp>(rng() % 3); }

// Folds values into one with a tree of XOR gates.
uint64_t xor_tree(Builder& b, std::vector<uint64_t> layer) {
  while (layer.size() > 1) {
    std::vector<uint64_t> above;
    for (size_t j = 0; j + 1 < layer.size(); j += 2)
      above.push_back(b.gate(GateOp::XOR, layer[j], layer[j + 1]));
    if (layer.size() % 2 == 1) above.push_back(layer.back());
    layer = std::move(above);
  }
  return layer[0];
}

// Layers of `width` gates, each taking its values from the `reach` layers
// below it (the first layer from the inputs); answers the last layer.
std::vector<uint64_t> random_layers(Builder& b, uint64_t gates, uint64_t width, uint64_t reach,
                                    std::mt19937_64& rng) {
  std::vector<std::vector<uint64_t>> layers;
  std::vector<uint64_t> inputs;
  for (uint64_t i = 0; i < INPUT_COUNT; ++i) inputs.push_back(Builder::input(i));
  layers.push_back(inputs);
  const uint64_t start = b.size();
  while (b.size() - start < gates) {
    std::vector<uint64_t> layer;
    const uint64_t n = std::min(width, gates - (b.size() - start));
    const size_t lowest = layers.size() > reach ? layers.size() - reach : 0;
    for (uint64_t k = 0; k < n; ++k) {
      auto source = [&] {
        const auto& from = layers[lowest + rng() % (layers.size() - lowest)];
        return from[rng() % from.size()];
      };
      const GateOp op = random_op(rng);
      const uint64_t a = source();
      layer.push_back(op == GateOp::NOT ? b.gate(op, a) : b.gate(op, a, source()));
    }
    layers.push_back(std::move(layer));
  }
  return layers.back();
}

Circuit padded_pin_check(uint64_t gates, std::mt19937_64& rng) {
  Builder b;
  // The check: every input equal to the PIN's bit, then an AND tree.
  std::vector<uint64_t> equal;
  for (uint64_t i = 0; i < INPUT_COUNT; ++i) {
    const bool set = (PADDED_CHECK_PIN >> i) & 1;
    const uint64_t in = Builder::input(i);
    equal.push_back(set ? in : b.gate(GateOp::NOT, in));
  }
  while (equal.size() > 1) {
    std::vector<uint64_t> above;
    for (size_t j = 0; j + 1 < equal.size(); j += 2)
      above.push_back(b.gate(GateOp::AND, equal[j], equal[j + 1]));
    equal = std::move(above);
  }
  const uint64_t check = equal[0];
  // The padding: random logic folded into one bit p, and p XOR NOT p, which
  // is always true, joins the check; nothing can be cut away unseen.
  const uint64_t budget = gates > b.size() + 3 ? gates - b.size() - 3 : 1;
  const uint64_t width = std::min(budget, std::max<uint64_t>(64, budget / 256));
  std::vector<uint64_t> last =
      random_layers(b, std::max<uint64_t>(1, budget - width), width, 2, rng);
  const uint64_t p = xor_tree(b, std::move(last));
  const uint64_t always = b.gate(GateOp::XOR, p, b.gate(GateOp::NOT, p));
  return b.finish(b.gate(GateOp::AND, check, always), rng);
}

Circuit random_layered(uint64_t gates, std::mt19937_64& rng) {
  Builder b;
  const uint64_t width = std::max<uint64_t>(64, gates / 1000);
  std::vector<uint64_t> last =
      random_layers(b, std::max<uint64_t>(1, gates - std::min(gates, width)), width, 4, rng);
  return b.finish(xor_tree(b, std::move(last)), rng);
}

// A chain of NOT gates, and two-input gates that get one value at seeding
// and the other from the chain's end: until the chain is done every step
// but one per lap sends a waiting gate to the back of the queue.
Circuit rotation_heavy(uint64_t gates, std::mt19937_64& rng) {
  Builder b;
  const uint64_t chain = std::max<uint64_t>(1, gates / 4);
  const uint64_t waiting = std::max<uint64_t>(1, gates * 3 / 8);
  uint64_t end = b.gate(GateOp::NOT, Builder::input(0));
  for (uint64_t k = 1; k < chain; ++k) end = b.gate(GateOp::NOT, end);
  std::vector<uint64_t> layer;
  for (uint64_t w = 0; w < waiting; ++w) {
    layer.push_back(b.gate(rng() % 2 == 0 ? GateOp::AND : GateOp::XOR,
                           Builder::input(1 + rng() % (INPUT_COUNT - 1)), end));
  }
  return b.finish(xor_tree(b, std::move(layer)), rng);
}

}  // namespace

std::string_view shape_name(Shape shape) {
  switch (shape) {
    case Shape::PADDED_PIN_CHECK: return "padded-pin-check";
    case Shape::RANDOM_LAYERED: return "random-layered";
    case Shape::ROTATION_HEAVY: break;
  }
  return "rotation-heavy";
}

Circuit make_circuit(Shape shape, uint64_t gates) {
  std::mt19937_64 rng(gates * 3 + static_cast<uint64_t>(shape));
  switch (shape) {
    case Shape::PADDED_PIN_CHECK: return padded_pin_check(gates, rng);
    case Shape::RANDOM_LAYERED: return random_layered(gates, rng);
    case Shape::ROTATION_HEAVY: break;
  }
  return rotation_heavy(gates, rng);
}

}  // namespace kiosk::bench
