// Random and-inverter graphs for the netlist tests, written as the tests'
// own AIGER text and binary, and evaluated directly on 64 values at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kiosk::testing {

// Variables 1 to `inputs` are the inputs, AND gate k is variable
// inputs + 1 + k; literals are 2 * variable + inverted.
struct TestAig {
  uint32_t inputs = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ands;  // operand literals
  uint32_t output = 0;
};

// Operands mostly from recent gates, so that paths run deep; now and then a
// constant.
inline TestAig random_aig(std::mt19937_64& rng, uint32_t inputs, uint32_t ands) {
  TestAig aig;
  aig.inputs = inputs;
  auto pick = [&](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(rng);
  };
  auto operand = [&](uint32_t variables) {
    uint32_t variable = 0;
    const uint32_t kind = pick(16);
    if (kind == 0) {
      variable = 0;
    } else if (kind < 6 || variables == inputs) {
      variable = 1 + pick(inputs);
    } else {
      variable = variables - pick(std::min<uint32_t>(variables - inputs, 32));
    }
    return 2 * variable + pick(2);
  };
  for (uint32_t k = 0; k < ands; ++k) {
    const uint32_t variables = inputs + k;  // defined so far, less the constant
    aig.ands.emplace_back(operand(variables), operand(variables));
  }
  aig.output = 2 * (inputs + ands) + pick(2);
  return aig;
}

// ASCII, the AND lines in a shuffled order (a file's order is free).
inline std::string aag_text(const TestAig& aig, std::mt19937_64& rng) {
  const uint32_t max_variable = aig.inputs + static_cast<uint32_t>(aig.ands.size());
  std::string text = "aag " + std::to_string(max_variable) + " " + std::to_string(aig.inputs) +
                     " 0 1 " + std::to_string(aig.ands.size()) + "\n";
  for (uint32_t i = 1; i <= aig.inputs; ++i) text += std::to_string(2 * i) + "\n";
  text += std::to_string(aig.output) + "\n";
  std::vector<uint32_t> order(aig.ands.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t k : order) {
    text += std::to_string(2 * (aig.inputs + 1 + k)) + " " + std::to_string(aig.ands[k].first) +
            " " + std::to_string(aig.ands[k].second) + "\n";
  }
  return text;
}

// Binary, declaring `declared_inputs` inputs (at least aig.inputs): the
// extra ones are unused, which is how ABC compares it with a 64-input file.
inline std::string aig_binary(const TestAig& aig, uint32_t declared_inputs) {
  const uint32_t shift = 2 * (declared_inputs - aig.inputs);
  auto moved = [&](uint32_t literal) {
    return literal > 2 * aig.inputs + 1 ? literal + shift : literal;
  };
  const uint32_t max_variable = declared_inputs + static_cast<uint32_t>(aig.ands.size());
  std::string text = "aig " + std::to_string(max_variable) + " " + std::to_string(declared_inputs) +
                     " 0 1 " + std::to_string(aig.ands.size()) + "\n" +
                     std::to_string(moved(aig.output)) + "\n";
  auto delta = [&](uint32_t d) {
    for (; d >= 0x80; d >>= 7) text += static_cast<char>((d & 0x7f) | 0x80);
    text += static_cast<char>(d);
  };
  for (uint32_t k = 0; k < aig.ands.size(); ++k) {
    const uint32_t lhs = 2 * (declared_inputs + 1 + k);
    const uint32_t a = moved(aig.ands[k].first);
    const uint32_t b = moved(aig.ands[k].second);
    delta(lhs - std::max(a, b));
    delta(std::max(a, b) - std::min(a, b));
  }
  return text;
}

// Bit j of the result is the output for values[j] (input i reads bit i).
inline uint64_t evaluate_aig(const TestAig& aig, std::span<const uint64_t, 64> values) {
  std::vector<uint64_t> lanes(1 + aig.inputs + aig.ands.size(), 0);
  for (uint32_t i = 0; i < aig.inputs; ++i) {
    for (uint32_t j = 0; j < 64; ++j) lanes[1 + i] |= ((values[j] >> i) & 1) << j;
  }
  auto lane = [&](uint32_t literal) { return lanes[literal >> 1] ^ (0 - uint64_t{literal & 1}); };
  for (size_t k = 0; k < aig.ands.size(); ++k) {
    lanes[1 + aig.inputs + k] = lane(aig.ands[k].first) & lane(aig.ands[k].second);
  }
  return lane(aig.output);
}

}  // namespace kiosk::testing
