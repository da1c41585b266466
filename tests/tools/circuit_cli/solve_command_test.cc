// kiosk-circuit solve: verdicts on circuits whose PIN sets are known, every
// PIN it prints tried on the real kiosk, counts against exhaustive sweeps,
// fatal stops and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/answer_cone.h"
#include "analysis/pin_sweep.h"
#include "base/pin.h"
#include "eval/eval_faults.h"
#include "generators/gate_builder.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "solve/opening_pins.h"
#include "support/test_circuits.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;
using Value = GateBuilder::Value;

// Bits `first` to `last` of the PIN, for GateBuilder::equals.
std::vector<Value> input_bits(uint64_t first, uint64_t last) {
  std::vector<Value> bits;
  for (uint64_t bit = first; bit <= last; ++bit) bits.push_back(GateBuilder::input(bit));
  return bits;
}

// True exactly for the values v with v >> 4 == prefix >> 4: 16 values.
Circuit prefix_circuit(uint64_t prefix) {
  GateBuilder gates;
  const Value answer = gates.equals(input_bits(4, 63), prefix >> 4);
  return std::move(gates).finish(answer);
}

// True exactly for the given PINs: OR of one PIN check for each.
Circuit any_pin_circuit(const std::vector<uint64_t>& pins) {
  GateBuilder gates;
  Value answer = gates.equals(input_bits(0, 63), pins[0]);
  for (size_t i = 1; i < pins.size(); ++i) {
    answer = gates.or_of(answer, gates.equals(input_bits(0, 63), pins[i]));
  }
  return std::move(gates).finish(answer);
}

// True when bits 0 to 3 are all set, whatever the others.
Circuit low_bits_circuit() {
  GateBuilder gates;
  const Value answer = gates.and_of(gates.and_of(GateBuilder::input(0), GateBuilder::input(1)),
                                    gates.and_of(GateBuilder::input(2), GateBuilder::input(3)));
  return std::move(gates).finish(answer);
}

// A constant: x XOR NOT x is true for every value, x AND NOT x false.
Circuit constant_circuit(GateOp op) {
  GateBuilder gates;
  const Value bit = GateBuilder::input(7);
  const Value inverse = gates.not_of(bit);
  const Value answer = op == GateOp::XOR ? gates.xor_of(bit, inverse) : gates.and_of(bit, inverse);
  return std::move(gates).finish(answer);
}

// A PIN check ANDed with p XOR NOT p, p some logic over every bit: always
// true, which the solver must see through to find the one PIN.
Circuit padded_pin_circuit(uint64_t pin) {
  GateBuilder gates;
  Value p = GateBuilder::input(0);
  for (uint64_t bit = 1; bit < INPUT_COUNT; ++bit) {
    p = bit % 2 ? gates.and_of(p, GateBuilder::input(bit))
                : gates.xor_of(p, GateBuilder::input(bit));
  }
  const Value always = gates.xor_of(p, gates.not_of(p));
  const Value answer = gates.and_of(gates.equals(input_bits(0, 63), pin), always);
  return std::move(gates).finish(answer);
}

// True when bit 60 is set, which no 16-digit PIN has.
Circuit bit_60_circuit() {
  GateBuilder gates;
  const Value answer = gates.not_of(gates.not_of(GateBuilder::input(60)));
  return std::move(gates).finish(answer);
}

struct Solved {
  RunResult run;
  std::vector<uint64_t> pins;  // the PIN lines, before the verdict
  std::string verdict;         // the last line
};

Solved solve(const Circuit& circuit, std::vector<std::string> options = {}) {
  TempDir dir;
  const std::string file = dir.file("circuit.pkl");
  dir.write("circuit.pkl", write_circuit_pickle(circuit));
  std::vector<std::string> arguments = {"solve", file};
  arguments.insert(arguments.end(), options.begin(), options.end());
  Solved solved{run_tool(arguments), {}, {}};
  std::string_view out = solved.run.out;
  while (!out.empty()) {
    const std::string_view line = out.substr(0, out.find('\n'));
    out.remove_prefix(std::min(out.size(), line.size() + 1));
    if (const std::optional<uint64_t> pin = parse_pin(line)) {
      solved.pins.push_back(*pin);
    } else {
      solved.verdict = line;
    }
  }
  return solved;
}

struct VerdictCase {
  const char* name;
  Circuit circuit;
  std::vector<std::string> options;
  std::string verdict;
  std::set<uint64_t> pins;  // the PINs that must be printed, when known
};

std::vector<VerdictCase> verdict_cases() {
  const uint64_t top = LARGEST_PIN & ~uint64_t{15};  // 10^16 - 16, the last 16 PINs
  std::set<uint64_t> last_sixteen;
  for (uint64_t pin = top; pin <= LARGEST_PIN; ++pin) last_sixteen.insert(pin);
  const std::vector<uint64_t> three = {0, 1234567890123456, LARGEST_PIN};
  return {
      {"one PIN",
       make_pin_circuit(KIOSK_DEMO_PIN),
       {},
       "exactly 1 PIN opens the kiosk",
       {KIOSK_DEMO_PIN}},
      {"a padded PIN check",
       padded_pin_circuit(KIOSK_DEMO_PIN),
       {},
       "exactly 1 PIN opens the kiosk",
       {KIOSK_DEMO_PIN}},
      {"an OR of three PIN checks",
       any_pin_circuit(three),
       {},
       "exactly 3 PINs open the kiosk",
       {three.begin(), three.end()}},
      {"the last 16 PINs",
       prefix_circuit(top),
       {"--max", "100"},
       "exactly 16 PINs open the kiosk",
       last_sixteen},
      // 10^16 is a multiple of 16: the 16 values above the last PIN.
      {"the 16 values after the last PIN",
       prefix_circuit(LARGEST_PIN + 1),
       {},
       "no PIN opens the kiosk",
       {}},
      {"bit 60 set", bit_60_circuit(), {}, "no PIN opens the kiosk", {}},
      {"constant false", constant_circuit(GateOp::AND), {}, "no PIN opens the kiosk", {}},
      // 10^16 / 16 PINs end in four set bits: far more than the cap.
      {"the low four bits set",
       low_bits_circuit(),
       {"--max", "5"},
       "at least 5 PINs open the kiosk",
       {}},
      {"constant true",
       constant_circuit(GateOp::XOR),
       {"--max", "3"},
       "at least 3 PINs open the kiosk",
       {}},
  };
}

TEST(SolveCommandTest, VerdictsOnCircuitsWithKnownPins) {
  for (const VerdictCase& test : verdict_cases()) {
    SCOPED_TRACE(test.name);
    const Solved solved = solve(test.circuit, test.options);
    EXPECT_EQ(solved.run.exit_status, 0) << solved.run.err;
    EXPECT_EQ(solved.verdict, test.verdict);
    const std::set<uint64_t> printed(solved.pins.begin(), solved.pins.end());
    EXPECT_EQ(printed.size(), solved.pins.size()) << "a PIN printed twice";
    if (!test.pins.empty()) {
      EXPECT_EQ(printed, test.pins);
    }
    for (uint64_t pin : solved.pins) {
      EXPECT_LE(pin, LARGEST_PIN);
      EXPECT_TRUE(cone_value(std::get<AnswerCone>(answer_cone(test.circuit)), pin)) << pin;
    }
  }
}

TEST(SolveCommandTest, EveryPinItPrintsOpensTheRealKiosk) {
  const std::vector<uint64_t> pins = {42, 9007199254740991, 5000000000000000};
  for (const Circuit& circuit : {any_pin_circuit(pins), low_bits_circuit()}) {
    const Solved solved = solve(circuit, {"--max", "4"});
    ASSERT_FALSE(solved.pins.empty());
    for (uint64_t pin : solved.pins) {
      SCOPED_TRACE(pin_digits(pin));
      EXPECT_TRUE(revealed(run_kiosk_on(write_circuit_pickle(circuit), pin_digits(pin) + "\n")));
    }
  }
}

// The PINs that open the kiosk among those whose bits outside `free_bits`
// are clear, by the eval command's batch path.
std::set<uint64_t> swept_pins(const Circuit& circuit, const std::vector<uint64_t>& free_bits) {
  PinSweep sweep(circuit);
  std::string out;
  for (uint64_t pattern = 0; pattern < uint64_t{1} << free_bits.size(); ++pattern) {
    uint64_t pin = 0;
    for (size_t i = 0; i < free_bits.size(); ++i) pin |= (pattern >> i & 1) << free_bits[i];
    if (pin <= LARGEST_PIN) sweep.add(pin_digits(pin), pin, out);
  }
  sweep.finish(out);
  std::set<uint64_t> pins;
  for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
    if (out.compare(at + PIN_LENGTH, 6, " true\n") == 0) {
      pins.insert(*parse_pin(std::string_view(out).substr(at, PIN_LENGTH)));
    }
  }
  return pins;
}

TEST(SolveCommandTest, CountsAgreeWithExhaustiveSweeps) {
  // Random logic over a few low bits and the top four bits of the PIN range
  // (where 2^53 + 2^50 already exceeds 10^16 - 1), and every other bit clear.
  std::mt19937_64 rng(15);
  const std::vector<uint64_t> free_bits = {0, 1, 2, 3, 4, 5, 50, 51, 52, 53};
  std::vector<uint64_t> fixed_bits;
  for (uint64_t bit = 0; bit < INPUT_COUNT; ++bit) {
    if (std::find(free_bits.begin(), free_bits.end(), bit) == free_bits.end()) {
      fixed_bits.push_back(bit);
    }
  }
  uint64_t found = 0;
  uint64_t found_at_the_top = 0;  // at or above 2^53, near the end of the range
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    GateBuilder gates;
    std::vector<Value> values;
    for (uint64_t bit : free_bits) values.push_back(GateBuilder::input(bit));
    for (int g = 0; g < 30; ++g) {
      const Value a = values[rng() % values.size()];
      const Value b = values[rng() % values.size()];
      switch (rng() % 3) {
        case 0: values.push_back(gates.and_of(a, b)); break;
        case 1: values.push_back(gates.xor_of(a, b)); break;
        default: values.push_back(gates.not_of(a)); break;
      }
    }
    std::vector<Value> rest;
    for (uint64_t bit : fixed_bits) rest.push_back(GateBuilder::input(bit));
    const Value answer = gates.and_of(values.back(), gates.equals(rest, 0));
    const Circuit circuit = std::move(gates).finish(answer);

    const std::set<uint64_t> expected = swept_pins(circuit, free_bits);
    PinSearchLimits limits;
    limits.max_pins = 2000;
    const PinSearch search = std::get<PinSearch>(
        search_opening_pins(std::get<AnswerCone>(answer_cone(circuit)), limits));
    EXPECT_EQ(search.outcome, PinSearch::Outcome::Exact);
    EXPECT_EQ(std::set<uint64_t>(search.pins.begin(), search.pins.end()), expected);
    EXPECT_EQ(search.pins.size(), expected.size());
    found += expected.size();
    found_at_the_top += std::count_if(expected.begin(), expected.end(),
                                      [](uint64_t pin) { return pin >> 53 != 0; });
  }
  EXPECT_GT(found_at_the_top, 0u);
  EXPECT_GT(found, found_at_the_top);
}

TEST(SolveCommandTest, ExpectPassesOnlyForTheOnePin) {
  const Circuit one = make_pin_circuit(KIOSK_DEMO_PIN);
  EXPECT_EQ(solve(one, {"--expect", pin_digits(KIOSK_DEMO_PIN)}).run.exit_status, 0);
  const Solved other = solve(one, {"--expect", pin_digits(KIOSK_DEMO_PIN + 1)});
  EXPECT_EQ(other.run.exit_status, 1);
  EXPECT_NE(other.run.err.find("expected " + pin_digits(KIOSK_DEMO_PIN + 1)), std::string::npos);
  EXPECT_EQ(solve(any_pin_circuit({KIOSK_DEMO_PIN, 7}), {"--expect", pin_digits(KIOSK_DEMO_PIN)})
                .run.exit_status,
            1);
  EXPECT_EQ(solve(bit_60_circuit(), {"--expect", pin_digits(0)}).run.exit_status, 1);
  // Capped before the proof: not known to be the only one.
  EXPECT_EQ(solve(one, {"--expect", pin_digits(KIOSK_DEMO_PIN), "--max", "1"}).run.exit_status, 1);
}

TEST(SolveCommandTest, FatalStopsOpenNothingAndFailAsCheckDoes) {
  using enum GateOp;
  const std::vector<Circuit> circuits = {
      circuit_of({NOT}, {{0, {65}}, {1, {0}}}, 64),                  // index out of bounds
      circuit_of({AND}, {{0, {65}}, {1, {0}}, {2, {0}}, {3, {0}}}),  // too many inputs
      circuit_of({NOT}, {{0, {65}}, {1, {0}}, {2, {0}}}),            // too many for NOT
      circuit_of({NOT}, {{0, {2, 65}}, {1, {0}}}),                   // can't output to the input
      circuit_of({NOT}, {{0, {66, 65}}, {1, {0}}}),                  // hang on, there's no gate
      circuit_of({NOT}, {{1, {0}}}),                                 // never evaluated the output
      circuit_of({AND}, {{0, {65}}, {1, {0}}}),                      // a stall
  };
  std::set<std::string> messages;
  for (const Circuit& circuit : circuits) {
    const std::string pickle = write_circuit_pickle(circuit);
    const std::string kiosk_message = fatal_message(run_kiosk_on(pickle, "0000000000000000\n"));
    SCOPED_TRACE(kiosk_message);
    messages.insert(kiosk_message);
    const Solved solved = solve(circuit);
    EXPECT_EQ(solved.run.exit_status, 1);
    EXPECT_TRUE(solved.run.out.starts_with("no PIN opens the kiosk: every attempt "))
        << solved.run.out;
    EXPECT_NE(solved.run.out.find(kiosk_message), std::string::npos) << solved.run.out;
    EXPECT_EQ(run_tool({"check", "-"}, pickle).exit_status, solved.run.exit_status);
  }
  EXPECT_EQ(messages.size(), 6u) << "each kind of stop (a stall ends as no output)";
}

TEST(SolveCommandTest, Errors) {
  TempDir dir;
  dir.write("junk.pkl", "not a pickle");
  dir.write("good.pkl", write_circuit_pickle(make_pin_circuit(1)));
  const std::string good = dir.file("good.pkl");
  struct ErrorCase {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<ErrorCase> cases = {
      {{"solve", dir.file("missing.pkl")}, 1, "cannot read"},
      {{"solve", dir.file("junk.pkl")}, 1, "the kiosk refuses it"},
      {{"solve", good, "--max", "0"}, 2, "--max takes"},
      {{"solve", good, "--max", "-3"}, 2, "--max takes"},
      {{"solve", good, "--expect", "123"}, 2, "--expect takes"},
      {{"solve", good, "--expect", "12345678901234ab"}, 2, "--expect takes"},
      {{"solve", good, "--time-limit", "soon"}, 2, "--time-limit takes"},
      {{"solve", good, "--time-limit", "-1"}, 2, "--time-limit takes"},
      {{"solve"}, 2, "missing arguments"},
      {{"check", good, "--solve-time", "x"}, 2, "--solve-time takes"},
  };
  for (const ErrorCase& test : cases) {
    SCOPED_TRACE(test.arguments.back());
    const RunResult run = run_tool(test.arguments);
    EXPECT_EQ(run.exit_status, test.status);
    EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(SolveCommandTest, CheckAuditsThePinsWithinItsBudget) {
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  const RunResult audited = run_tool({"check", "-"}, pickle);
  EXPECT_EQ(audited.exit_status, 0);
  EXPECT_TRUE(audited.out.ends_with("\naudit: exactly 1 PIN opens the kiosk\n")) << audited.out;
  const RunResult skipped = run_tool({"check", "-", "--solve-time", "0"}, pickle);
  EXPECT_EQ(skipped.out.find("audit:"), std::string::npos);
  // A circuit whose attempts stop the kiosk gets no audit line.
  const RunResult stopped =
      run_tool({"check", "-"}, write_circuit_pickle(circuit_of({GateOp::NOT}, {{1, {0}}})));
  EXPECT_EQ(stopped.out.find("audit:"), std::string::npos);
}

}  // namespace
}  // namespace kiosk
