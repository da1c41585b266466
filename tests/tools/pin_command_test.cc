// kiosk-circuit pin: a circuit that accepts one PIN, through the kiosk and
// through python3's pickle module.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

TEST(PinCommandTest, TheDemoCircuitComesFromIt) {
  // std::to_string pads nothing, so KIOSK_DEMO_PIN must itself have sixteen digits; the usage
  // cases below show fifteen being refused.
  const RunResult pin = run_tool({"pin", std::to_string(KIOSK_DEMO_PIN)});
  EXPECT_EQ(pin.exit_status, 0);
  // Compares byte for byte, so a change to the generator, the pickle writer or the default
  // protocol fails here until circuits/demo.pkl is written anew.
  EXPECT_EQ(pin.out, read_file_or_die(std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl"));
}

TEST(PinCommandTest, TheKioskRevealsForThePinAloneAtEveryProtocol) {
  const uint64_t pin = 9007199254740991;  // 2^53 - 1: the highest bit a PIN can have
  TempDir dir;
  for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
    SCOPED_TRACE(protocol);
    const std::string file = dir.file("pin" + std::to_string(protocol) + ".pkl");
    const RunResult written =
        run_tool({"pin", pin_text(pin), "--protocol", std::to_string(protocol), "-o", file});
    ASSERT_EQ(written.exit_status, 0) << written.err;
    // With -o the pickle goes to the file alone, and stdout stays empty.
    EXPECT_EQ(written.out, "");
    const std::string pickle = read_file_or_die(file);
    EXPECT_TRUE(revealed(run_kiosk_on(pickle, pin_text(pin) + "\n")));
    // Both wrong PINs differ from the right one in a single bit: 9007199254740990 lacks bit 0 and
    // 4503599627370495 lacks bit 52. This shows that the circuit checks both ends of the number.
    const RunResult neighbours =
        run_kiosk_on(pickle, pin_text(pin - 1) + "\n" + pin_text(pin ^ (uint64_t{1} << 52)) + "\n");
    EXPECT_FALSE(revealed(neighbours));
    // A clean exit shows that the kiosk turned both PINs down in the normal way, rather than
    // revealing nothing because it stopped on a fault.
    EXPECT_EQ(neighbours.exit_status, 0);
  }
}

TEST(PinCommandTest, Python3ReadsPlainDictsAndLists) {
  // python3 loads each protocol's pickle, checks that it holds plain values
  // only and writes it back without the memo, for the kiosk's reader.
  const std::string script =
      "import pickle, sys\n"
      "for path in sys.argv[1:]:\n"
      "    value = pickle.load(open(path, 'rb'))\n"
      "    assert type(value) is dict and list(value) == ['gates', 'netlist']\n"
      "    assert all(type(g) is dict and list(g) == ['op'] and type(g['op']) is str\n"
      "               for g in value['gates'])\n"
      "    assert all(type(e) is list and all(type(n) is int for n in e)\n"
      "               for e in value['netlist'])\n"
      "    with open(path + '.back', 'wb') as out:\n"
      "        pickler = pickle.Pickler(out, 2)\n"
      "        pickler.fast = True\n"
      "        pickler.dump(value)\n";
  const uint64_t pin = 1000000000000001;
  TempDir dir;
  std::vector<std::string> arguments = {"-c", script};
  for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
    // The paths follow "-c" and the script, so Python sees them as sys.argv[1:] and one
    // interpreter run handles every protocol.
    arguments.push_back(dir.file("pin" + std::to_string(protocol) + ".pkl"));
    ASSERT_EQ(run_tool({"pin", pin_text(pin), "--protocol", std::to_string(protocol), "-o",
                        arguments.back()})
                  .exit_status,
              0);
  }
  const RunResult python = run_python3(arguments);
  // Must come before the status assertion, or a machine without python3 would report a failure
  // instead of a skip.
  if (python.exit_status == PYTHON3_MISSING) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(python.exit_status, 0) << python.err;
  // Indexes 0 and 1 hold "-c" and the script; the paths start at 2.
  for (size_t i = 2; i < arguments.size(); ++i) {
    SCOPED_TRACE(arguments[i]);
    std::variant<Circuit, PickleError> read =
        read_circuit_pickle(read_file_or_die(arguments[i] + ".back"));
    // The message is built only when the assertion fails, which is when the variant holds a
    // PickleError; std::get would throw otherwise.
    ASSERT_TRUE(std::holds_alternative<Circuit>(read)) << std::get<PickleError>(read).description();
    // Equality with a freshly generated circuit covers gate order and wiring, which the script's
    // type checks leave open.
    EXPECT_EQ(std::get<Circuit>(read), make_pin_circuit(pin));
  }
}

TEST(PinCommandTest, UsageErrors) {
  // The signed case is sixteen characters long, so a check of length alone would let it through.
  const std::vector<std::vector<std::string>> wrong = {
      {"pin"},
      {"pin", "123456789012345"},
      {"pin", "12345678901234567"},
      {"pin", "+123456789012345"},
      {"pin", "1234567890123456", "--protocol", "5"},
      {"pin", "1234567890123456", "-o"},
      {"pin", "1234567890123456", "--fast"},
      {"pin", "1234567890123456", "1234567890123456"},
  };
  for (const auto& arguments : wrong) {
    const RunResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments.back();
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("kiosk-circuit pin: ")) << result.err;
    EXPECT_NE(result.err.find("usage: kiosk-circuit pin PIN"), std::string::npos);
  }
  // The command line is well formed here, so the failure gives status 1, not the 2 of a usage
  // error, and the exact match below leaves no room for usage text.
  const RunResult unwritable = run_tool({"pin", "1234567890123456", "-o", "/nonexistent/x.pkl"});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_EQ(unwritable.err,
            "kiosk-circuit pin: cannot write /nonexistent/x.pkl: No such file or directory\n");
}

}  // namespace
}  // namespace kiosk
