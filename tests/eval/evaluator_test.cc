#include "eval/evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/queue_evaluator.h"
#include "support/eval_paths.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

constexpr GateOp AND = GateOp::AND;
constexpr GateOp XOR = GateOp::XOR;
constexpr GateOp NOT = GateOp::NOT;

EvalOutcome answer(bool v) { return EvalOutcome::answer(v); }
EvalOutcome stop(std::string message) { return EvalOutcome::faulted(std::move(message)); }

const EvalOutcome NEVER = stop("Never evaluated the output gate!");
const EvalOutcome TOO_MANY = stop("Too many inputs for one gate!");
// Two inputs feeding a NOT gate stop with this message, but a third value gives TOO_MANY even
// there: in "gate listing itself then fed again", gate 0 gets input 0, its own output and the
// output of gate 1.
const EvalOutcome TOO_MANY_NOT = stop("Too many inputs for NOT gate!");

// Nodes are numbered gates first, then the 64 inputs, then the output. With one gate, node 0 is
// the gate, 1 to 64 are inputs 0 to 63, and 65 is the output; with two gates the output is 66.
struct EdgeCase {
  std::string name;
  Circuit circuit;
  // Bit k of the PIN is the value of input k, so PIN 2 leaves input 0 false and a NOT gate on it
  // answers true.
  std::vector<std::pair<uint64_t, EvalOutcome>> runs;  // PIN and its outcome
};

// The optional last argument of circuit_of sets the netlist's length. With two gates and 2 + 63
// entries the valid indexes end at 64, so reading input 63 at index 65 stops the run. An input
// wired to 65 in a one-gate circuit fails differently: its target is looked up among the gates,
// hence length 1.
std::vector<EdgeCase> edge_cases() {
  // bit63 - 1 sets every bit except 63, so the NOT gate answers true only if input 63 reads its
  // own bit.
  const uint64_t bit63 = uint64_t{1} << 63;
  // Order matters in many of these cases. In "queue order decides which gate reaches the output",
  // input 0 feeds gate 1 and input 1 feeds gate 0, and both gates feed the output. Gate 1 is
  // queued first, so the answer is NOT bit 0: true, false, true for PINs 0, 1, 2. Likewise target
  // 70 is a fault when listed before the output node, but is not reached when listed after it.
  return {
      {"not gate between input 0 and the output",
       circuit_of({NOT}, {{0, {65}}, {1, {0}}}),
       {{0, answer(true)}, {1, answer(false)}, {2, answer(true)}, {~uint64_t{0}, answer(false)}}},
      {"and gate whose second value arrives later",
       circuit_of({NOT, AND}, {{0, {1}}, {1, {66}}, {2, {1}}, {3, {0}}}),
       {{0, answer(false)}, {1, answer(true)}, {2, answer(false)}, {3, answer(false)}}},
      {"xor gate fed twice by one source",
       circuit_of({NOT, XOR}, {{0, {1, 1}}, {1, {66}}, {2, {0}}}),
       {{0, answer(false)}, {1, answer(false)}}},
      {"and gate fed by three inputs",
       circuit_of({AND}, {{0, {65}}, {1, {0}}, {2, {0}}, {3, {0}}}),
       {{0, TOO_MANY}, {7, TOO_MANY}}},
      {"not gate fed by two inputs",
       circuit_of({NOT}, {{0, {65}}, {1, {0}}, {2, {0}}}),
       {{0, TOO_MANY_NOT}}},
      {"input wired straight to the output",
       circuit_of({NOT}, {{0, {65}}, {1, {0}}, {6, {65}}}),
       {{0, stop("index out of bounds: the len is 1 but the index is 65")}}},
      {"netlist one entry short",
       circuit_of({NOT, NOT}, {{0, {66}}, {2, {0}}}, 2 + 63),
       {{0, stop("index out of bounds: the len is 65 but the index is 65")}}},
      {"netlist shorter than the gates",
       circuit_of({NOT, NOT, NOT}, {}, 1),
       {{0, stop("index out of bounds: the len is 1 but the index is 3")}}},
      {"netlist with the output entry holding no node",
       circuit_of({NOT}, {{0, {65}}, {1, {0}}, {65, {12345, 1}}}, 1 + 65),
       {{0, answer(true)}}},
      {"gate listing an input node",
       circuit_of({NOT}, {{0, {2, 65}}, {1, {0}}}),
       {{0, stop("Can't output to the input!")}}},
      {"gate listing the node after the output",
       circuit_of({NOT}, {{0, {66}}, {1, {0}}}),
       {{0, stop("Hang on, there's no gate 66")}}},
      {"faulty entry of a gate never evaluated",
       circuit_of({NOT, NOT}, {{0, {66}}, {1, {2, 99}}, {2, {0}}}),
       {{4, answer(true)}}},
      {"faults found in target order",
       circuit_of({NOT, NOT}, {{0, {1000, 3}}, {1, {3, 1000}}, {2, {0}}, {3, {1}}}),
       {{0, stop("Hang on, there's no gate 1000")}}},
      {"bad target after the output node is never looked at",
       circuit_of({NOT}, {{0, {65, 70, 3}}, {1, {0}}}),
       {{1, answer(false)}}},
      {"bad target before the output node",
       circuit_of({NOT}, {{0, {70, 65}}, {1, {0}}}),
       {{1, stop("Hang on, there's no gate 70")}}},
      {"queue order decides which gate reaches the output",
       circuit_of({NOT, NOT}, {{0, {66}}, {1, {66}}, {2, {1}}, {3, {0}}}),
       {{0, answer(true)}, {1, answer(false)}, {2, answer(true)}}},
      {"gate listing itself",
       circuit_of({NOT, NOT}, {{0, {0, 1}}, {1, {66}}, {2, {0}}}),
       {{0, answer(false)}, {1, answer(true)}}},
      {"value after evaluation overfills a not gate",
       circuit_of({NOT, NOT}, {{0, {1}}, {1, {66}}, {2, {0}}, {3, {0}}}),
       {{0, TOO_MANY_NOT}}},
      {"gate listing itself then fed again",
       circuit_of({NOT, NOT, NOT}, {{0, {0}}, {1, {0, 2}}, {2, {67}}, {3, {0}}, {4, {1}}}),
       {{0, TOO_MANY}}},
      {"output reached before a pending overfill",
       circuit_of({AND, NOT}, {{0, {66}}, {1, {0}}, {2, {0, 0}}, {3, {1}}}),
       {{3, answer(true)}}},
      {"third value reaches an evaluated and gate",
       circuit_of({AND, NOT, NOT}, {{0, {1}}, {1, {0, 2}}, {2, {67}}, {3, {0, 0}}}),
       {{0, TOO_MANY}}},
      {"three values before the first look",
       circuit_of({AND, NOT}, {{0, {66}}, {1, {0}}, {2, {1, 0, 0}}}),
       {{0, TOO_MANY}}},
      {"no input connected", circuit_of({NOT, AND}, {{0, {66}}}), {{0, NEVER}}},
      {"evaluated gate with no targets", circuit_of({NOT}, {{1, {0}}}), {{0, NEVER}}},
      {"zero gates and no wiring", circuit_of({}, {}), {{0, NEVER}}},
      {"zero gates with an input listing a node",
       circuit_of({}, {{63, {64}}}),
       {{0, stop("index out of bounds: the len is 0 but the index is 64")}}},
      {"input 63 reads bit 63",
       circuit_of({NOT}, {{0, {65}}, {64, {0}}}),
       {{bit63, answer(false)}, {bit63 - 1, answer(true)}}},
      {"and gate waiting for ever", circuit_of({AND}, {{0, {65}}, {1, {0}}}), {{0, NEVER}}},
      {"stall after other work",
       circuit_of({AND, NOT, NOT}, {{0, {65}}, {1, {2}}, {2, {}}, {3, {0, 1}}}),
       {{0, NEVER}}},
      {"gate not ready many times before its value arrives",
       circuit_of({AND, NOT, NOT, NOT, NOT},
                  {{0, {66 + 3}}, {1, {2}}, {2, {3}}, {3, {4}}, {4, {0}}, {5, {0, 1}}}),
       {{0, answer(false)}, {1, answer(true)}}},
  };
}

TEST(EvaluatorTest, EdgeCases) {
  for (const EdgeCase& c : edge_cases()) {
    for (const auto& [pin, expected] : c.runs) {
      for (const auto& [name, run] : eval_paths()) {
        // The circuit is const here, so each path and PIN starts from gates without values. A
        // mismatch is reported with its case, PIN and path, and the loop goes on.
        EXPECT_EQ(run(pin, c.circuit), expected) << c.name << ", PIN " << pin << ", " << name;
      }
    }
  }
}

TEST(EvaluatorTest, LeavesTheMasterUntouched) {
  const Circuit master = circuit_of({NOT, AND}, {{0, {1}}, {1, {66}}, {2, {1}}, {3, {0}}});
  Circuit copy = master;
  ASSERT_TRUE(evaluate(1, copy).answered());
  // PIN 1 sets input 0, which feeds the AND gate directly, and clears input 1, which reaches it
  // through the NOT gate as true.
  EXPECT_EQ(copy.gates[1].inputs.size(), 2u);  // the copy holds the delivered values
  for (const Gate& gate : master.gates) EXPECT_TRUE(gate.inputs.empty());
  Circuit second = master;
  EXPECT_EQ(second, master);

  Circuit copy_of_filled = copy;  // a copy takes the values along, and owns them
  EXPECT_EQ(copy_of_filled, copy);
  // Would show up in the other copy if the two shared storage.
  copy.gates[1].inputs.push_back(true);
  EXPECT_EQ(copy_of_filled.gates[1].inputs.size(), 2u);
}

TEST(DoEvalTest, AnswersTheOutputValue) {
  // Serves both calls: a value left in gate 0 by the first would give the NOT gate two in the
  // second.
  const Circuit master = circuit_of({NOT}, {{0, {65}}, {1, {0}}});
  EXPECT_EQ(do_eval(0, master), EvalOutcome::answer(true));
  EXPECT_EQ(do_eval(1, master), EvalOutcome::answer(false));
}

TEST(DoEvalTest, AnswersTheMessageOfAFault) {
  const Circuit stalled = circuit_of({AND}, {{0, {65}}, {1, {0}}});
  EXPECT_EQ(do_eval(0, stalled), EvalOutcome::faulted("Never evaluated the output gate!"));
  const Circuit bad_target = circuit_of({NOT}, {{0, {66}}, {1, {0}}});
  EXPECT_EQ(do_eval(0, bad_target), EvalOutcome::faulted("Hang on, there's no gate 66"));
}

}  // namespace
}  // namespace kiosk
