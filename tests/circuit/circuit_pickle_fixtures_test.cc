// Circuits that python3's pickle module wrote (fixtures/make_fixtures.py):
// every shape in protocols 0 to 5 loads when written the loadable way, and
// the default pickler's memoized operations are refused.
#include <gtest/gtest.h>

#include "circuit/circuit_pickle.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk::testing {
namespace {

const char* const SHAPES[] = {"dict", "bytes_keys", "tuple", "sets", "shared", "objects"};

// NOT of input 0, AND of that and input 1, XOR of that and input 2.
Circuit expected_circuit() {
  Circuit c;
  c.gates = {Gate{GateOp::NOT, {}}, Gate{GateOp::AND, {}}, Gate{GateOp::XOR, {}}};
  std::vector<std::vector<uint64_t>> net = {{1}, {2}, {67}, {0}, {1}, {2}};
  net.resize(67);
  c.netlist = net;
  return c;
}

TEST(CircuitPickleFixtures, LoadableWayLoadsInEveryShapeAndProtocol) {
  for (const char* shape : SHAPES) {
    for (int protocol = 0; protocol <= 5; ++protocol) {
      std::string name =
          std::string("circuit_") + shape + "_loadable_p" + std::to_string(protocol) + ".pkl";
      auto result = read_circuit_pickle(fixture(name));
      if (auto* error = std::get_if<PickleError>(&result)) {
        ADD_FAILURE() << name << ": " << error->description();
        continue;
      }
      EXPECT_EQ(std::get<Circuit>(result), expected_circuit()) << name;
    }
  }
}

TEST(CircuitPickleFixtures, DefaultPicklerIsRefused) {
  for (const char* shape : SHAPES) {
    for (int protocol = 0; protocol <= 5; ++protocol) {
      std::string name =
          std::string("circuit_") + shape + "_default_p" + std::to_string(protocol) + ".pkl";
      auto result = read_circuit_pickle(fixture(name));
      ASSERT_TRUE(std::holds_alternative<PickleError>(result)) << name;
      EXPECT_EQ(std::get<PickleError>(result).description(),
                "Syntax(Structure(\"enums must be represented as dicts or tuples\"))")
          << name;
    }
  }
}

}  // namespace
}  // namespace kiosk::testing
