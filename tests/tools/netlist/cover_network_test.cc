// BLIF covers built with sharing: parity covers become XOR gates, shared
// literals and equal gates are built once, and random covers still answer
// as their rows say.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "eval/compiled_circuit.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"

namespace kiosk {
namespace {

NetworkCircuit built_from(const std::string& file) {
  const NetlistRead read = read_netlist_file(file);
  if (const auto* error = std::get_if<ToolFailure>(&read)) ADD_FAILURE() << error->message;
  return circuit_from_network(std::get<LogicNetwork>(read));
}

std::string one_cover(const std::string& inputs, const std::string& rows) {
  return ".model m\n.inputs " + inputs + "\n.outputs y\n.names " + inputs + " y\n" + rows +
         ".end\n";
}

// Every row of `width` values whose count of 1s has parity `odd`, giving `value`.
std::string parity_rows(int width, bool odd, char value) {
  std::string rows;
  for (uint32_t v = 0; v < (1u << width); ++v) {
    if ((__builtin_popcount(v) % 2 == 1) != odd) continue;
    for (int k = width - 1; k >= 0; --k) rows += (v >> k & 1) != 0 ? '1' : '0';
    rows += std::string(" ") + value + "\n";
  }
  return rows;
}

struct GateCountCase {
  std::string name;
  std::string file;
  uint64_t ands, xors, nots;
};

TEST(CoverNetworkTest, GateCountsOfSharedShapes) {
  const std::vector<GateCountCase> cases = {
      {"3-input odd parity", one_cover("a b c", parity_rows(3, true, '1')), 0, 2, 0},
      {"3-input even parity", one_cover("a b c", parity_rows(3, false, '1')), 0, 2, 1},
      {"odd parity as an off-set", one_cover("a b c", parity_rows(3, true, '0')), 0, 2, 1},
      {"8-input parity, 128 rows", one_cover("a b c d e f g h", parity_rows(8, true, '1')), 0, 7,
       0},
      // a AND (b OR c OR d OR e): a once, not in each of four products.
      {"a literal shared by every row",
       one_cover("a b c d e", "11--- 1\n1-1-- 1\n1--1- 1\n1---1 1\n"), 4, 0, 5},
      // Two covers of a AND b and a repeated row: one AND gate.
      {"equal products in two covers",
       ".model m\n.inputs a b\n.outputs y\n.names a b x\n11 1\n11 1\n.names b a z\n11 1\n"
       ".names x z y\n11 1\n.end\n",
       1, 0, 0},
      // Gates 6 and 8 are one gate; NOT 6 AND NOT 8 is NOT 6.
      {"equal AIGER gates", "aag 5 2 0 1 3\n2\n4\n10\n6 2 4\n8 4 2\n10 7 9\n", 1, 0, 1},
  };
  for (const GateCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NetworkCircuit built = built_from(c.file);
    EXPECT_EQ(built.gate_counts[static_cast<int>(GateOp::AND)], c.ands);
    EXPECT_EQ(built.gate_counts[static_cast<int>(GateOp::XOR)], c.xors);
    EXPECT_EQ(built.gate_counts[static_cast<int>(GateOp::NOT)], c.nots);
  }
}

// A random model: covers over the inputs and earlier covers, rows of 0, 1
// and -, now and then a parity cover or a repeated row; evaluated directly.
struct RandomModel {
  struct Cover {
    std::vector<int> inputs;  // signals: inputs first, then covers
    std::vector<std::string> rows;
    bool value = true;
  };
  int input_count = 0;
  std::vector<Cover> covers;

  std::string name(int signal) const {
    std::string text(1, signal < input_count ? 'i' : 'n');
    return text.append(std::to_string(signal < input_count ? signal : signal - input_count));
  }

  std::string blif() const {
    std::string text = ".model r\n.inputs";
    for (int i = 0; i < input_count; ++i) text.append(" ").append(name(i));
    text.append("\n.outputs ").append(name(input_count + static_cast<int>(covers.size()) - 1));
    for (size_t c = 0; c < covers.size(); ++c) {
      text.append("\n.names");
      for (int s : covers[c].inputs) text.append(" ").append(name(s));
      text.append(" ").append(name(input_count + static_cast<int>(c))).append("\n");
      for (const std::string& row : covers[c].rows)
        text.append(row).append(covers[c].value ? " 1\n" : " 0\n");
    }
    return text.append(".end\n");
  }

  bool evaluate(uint64_t pin) const {
    std::vector<bool> value(input_count + covers.size());
    for (int i = 0; i < input_count; ++i) value[i] = (pin >> i & 1) != 0;
    for (size_t c = 0; c < covers.size(); ++c) {
      bool any = false;
      for (const std::string& row : covers[c].rows) {
        bool match = true;
        for (size_t k = 0; k < row.size(); ++k) {
          if (row[k] != '-' && (row[k] == '1') != value[covers[c].inputs[k]]) match = false;
        }
        any = any || match;
      }
      value[input_count + c] = any == covers[c].value;
    }
    return value.back();
  }
};

RandomModel random_model(std::mt19937_64& rng) {
  RandomModel model;
  model.input_count = 2 + static_cast<int>(rng() % 8);
  const int cover_count = 1 + static_cast<int>(rng() % 12);
  for (int c = 0; c < cover_count; ++c) {
    RandomModel::Cover cover;
    const int signals = model.input_count + c;
    const int width = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < width; ++k) cover.inputs.push_back(static_cast<int>(rng() % signals));
    cover.value = rng() % 3 != 0;
    if (rng() % 4 == 0) {
      // The rows of one parity, perhaps with one dropped or repeated.
      for (uint32_t v = 0; v < (1u << width); ++v) {
        if (__builtin_popcount(v) % 2 != 1) continue;
        std::string row;
        for (int k = 0; k < width; ++k) row += (v >> k & 1) != 0 ? '1' : '0';
        cover.rows.push_back(row);
      }
      if (rng() % 2 == 0) cover.rows.back() = cover.rows.front();
    } else {
      const int row_count = static_cast<int>(rng() % 12);
      for (int r = 0; r < row_count; ++r) {
        std::string row;
        for (int k = 0; k < width; ++k) row += "01--"[rng() % 4];
        cover.rows.push_back(row);
        if (rng() % 5 == 0) cover.rows.push_back(row);
      }
      cover.value = cover.value || cover.rows.empty();  // no rows: the constant 0
    }
    model.covers.push_back(std::move(cover));
  }
  return model;
}

TEST(CoverNetworkTest, RandomCoversAnswerAsTheirRows) {
  std::mt19937_64 rng(2412);
  for (int round = 0; round < 400; ++round) {
    const RandomModel model = random_model(rng);
    SCOPED_TRACE(model.blif());
    const NetworkCircuit built = built_from(model.blif());
    CompiledCircuit compiled = CompiledCircuit::compile(built.circuit);
    ASSERT_EQ(compiled.fault(), "");
    for (uint64_t pin = 0; pin < (uint64_t{1} << model.input_count); ++pin) {
      ASSERT_EQ(compiled.evaluate(pin), EvalOutcome::answer(model.evaluate(pin))) << pin;
    }
  }
}

}  // namespace
}  // namespace kiosk
