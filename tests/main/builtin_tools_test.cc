// The build's circuit tools: the PIN circuit, the pickle writer that the kiosk
// and python3 both read, the packing of the built-in text, and the committed
// demo circuit that they make.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>

#include "circuit/builtin_circuit.h"
#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "eval/eval_outcome.h"
#include "eval/evaluator.h"
#include "generators/pin_circuit.h"
#include "pickle/circuit_text.h"
#include "pickle/pickle_writer.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

// Each PIN must be accepted by its own circuit and refused after a flip of any one of its 64 bits,
// so a circuit that overlooks even a single input bit fails here.
TEST(PinCircuitTest, AcceptsItsPinAndNoNeighbour) {
  // The values reach the edges of the 64-bit input: no bit set, the largest sixteen-digit number,
  // every bit set, and only the top bit set. The last two are longer than sixteen digits, but they
  // exercise the high bits that typed PINs leave at zero.
  const uint64_t pins[] = {0, KIOSK_DEMO_PIN, 9999999999999999, UINT64_MAX, uint64_t{1} << 63};
  for (uint64_t pin : pins) {
    SCOPED_TRACE(pin);
    const Circuit circuit = make_pin_circuit(pin);
    EXPECT_EQ(do_eval(pin, circuit), EvalOutcome::answer(true));
    for (int bit = 0; bit < 64; ++bit) {
      // XOR with a one-bit mask changes exactly that bit: for PIN 0 and bit 3 the circuit is asked
      // about 8.
      EXPECT_EQ(do_eval(pin ^ (uint64_t{1} << bit), circuit), EvalOutcome::answer(false));
    }
  }
}

// The rejected texts are one digit short, one digit long, or sixteen characters with a non-digit
// at either end, which a length check alone would let through. The plus sign is refused here,
// while the dialogue accepts a plus sign and 15 digits.
TEST(PinCircuitTest, ParsesSixteenDigitsOnly) {
  EXPECT_EQ(parse_pin("2718281828459045"), uint64_t{2718281828459045});
  EXPECT_EQ(parse_pin("0000000000000042"), uint64_t{42});
  EXPECT_EQ(parse_pin("271828182845904"), std::nullopt);
  EXPECT_EQ(parse_pin("27182818284590450"), std::nullopt);
  EXPECT_EQ(parse_pin("+718281828459045"), std::nullopt);
  EXPECT_EQ(parse_pin("271828182845904x"), std::nullopt);
}

// A circuit whose node numbers need every integer opcode the writer has.
Circuit wide_numbers_circuit() {
  // This circuit serves only as data to write and read back; its numbers reach far beyond its
  // gates, so the tests here never evaluate it.
  Circuit circuit = make_pin_circuit(KIOSK_DEMO_PIN);
  circuit.gates.push_back({GateOp::XOR, {}});
  // The numbers sit in pairs on both sides of a width limit: 255 is the last to fit one byte,
  // 65535 the last to fit two, and 2^31 - 1 the last to fit a signed four-byte integer. 2^32 needs
  // more than four bytes even unsigned, and 2^63 - 1 is the largest signed 64-bit value.
  circuit.netlist.push_back({0, 255, 256, 65535, 65536, (uint64_t{1} << 31) - 1, uint64_t{1} << 31,
                             uint64_t{1} << 32, (uint64_t{1} << 63) - 1});
  // An entry without numbers checks that an empty list survives the trip.
  circuit.netlist.push_back({});
  return circuit;
}

TEST(PickleWriterTest, TheKiosksReaderReadsEveryProtocol) {
  for (const Circuit& circuit : {make_pin_circuit(KIOSK_DEMO_PIN), wide_numbers_circuit()}) {
    for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
      SCOPED_TRACE(protocol);
      std::variant<Circuit, PickleError> read =
          read_circuit_pickle(write_circuit_pickle(circuit, protocol));
      // The assertion must come before the std::get below, which throws if the variant holds the
      // error. The streamed description is evaluated only on failure, when the error is present.
      ASSERT_TRUE(std::holds_alternative<Circuit>(read))
          << std::get<PickleError>(read).description();
      EXPECT_EQ(std::get<Circuit>(read), circuit);
    }
  }
}

// Tries the PATH entries in order and returns the first python3 that may be executed:
// "/usr/bin:/bin" tries /usr/bin/python3, then /bin/python3. An unset PATH is treated as empty,
// and the empty result makes the caller skip its test.
std::string find_python3() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    std::string candidate = directory + "/python3";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The circuit as python3 prints it after json.dumps of what pickle.loads gave.
std::string expected_json(const Circuit& circuit) {
  // The enum's numeric value is the index, so this order must follow that of GateOp.
  const char* names[] = {"AND", "XOR", "NOT"};
  // Spacing and key order must match json.dumps byte for byte: a comma or colon is followed by one
  // space, and "gates" comes first because a Python dict keeps insertion order. One AND gate with
  // the netlist {0, 1}, {} gives {"gates": [{"op": "AND"}], "netlist": [[0, 1], []]}.
  std::string json = "{\"gates\": [";
  for (size_t g = 0; g < circuit.gates.size(); ++g) {
    json += g == 0 ? "" : ", ";
    json += std::string("{\"op\": \"") + names[static_cast<int>(circuit.gates[g].op)] + "\"}";
  }
  json += "], \"netlist\": [";
  for (size_t n = 0; n < circuit.netlist.size(); ++n) {
    json += n == 0 ? "[" : ", [";
    for (size_t t = 0; t < circuit.netlist[n].size(); ++t) {
      json += (t == 0 ? "" : ", ") + std::to_string(circuit.netlist[n][t]);
    }
    json += "]";
  }
  return json + "]}\n";
}

TEST(PickleWriterTest, Python3ReadsPlainDictsAndLists) {
  std::string python3 = find_python3();
  if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
  // The exact type checks catch what the printed JSON would hide: json.dumps writes a tuple like a
  // list and a dict subclass like a dict.
  const char* script =
      "import json, pickle, sys\n"
      "for path in sys.argv[1:]:\n"
      "    value = pickle.load(open(path, 'rb'))\n"
      "    assert type(value) is dict\n"
      "    assert all(type(g) is dict and type(g['op']) is str for g in value['gates'])\n"
      "    assert all(type(e) is list and all(type(n) is int for n in e)\n"
      "               for e in value['netlist'])\n"
      "    print(json.dumps(value))\n";
  Circuit circuit = wide_numbers_circuit();
  TempDir dir;
  RunOptions options;
  // After -c and the script, the remaining arguments appear in sys.argv[1:], so one python3 run
  // reads all the files in the order they are added.
  options.arguments = {"-c", script};
  std::string expected;
  for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
    std::string name = "protocol" + std::to_string(protocol) + ".pkl";
    dir.write(name, write_circuit_pickle(circuit, protocol));
    options.arguments.push_back(dir.file(name));
    // The protocol changes only the encoding, so every file adds the same line to the expected
    // output.
    expected += expected_json(circuit);
  }
  RunResult result = run_program(python3, options);
  // A failed assert in the script leaves its traceback on stderr, so this comparison shows the
  // cause.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

TEST(DemoCircuitTest, CommittedFileIsTheGeneratorsOutput) {
  // After a change of the generator or the demo PIN, rebuild circuits/demo.pkl
  // with the build target demo_circuit.
  std::string committed = read_file_or_die(std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl");
  // The comparison is of bytes, not of circuits, so a file that decodes to the same circuit but
  // was written with another encoding still fails.
  EXPECT_EQ(committed, write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN)));
}

TEST(CircuitTextTest, PackedTextUnpacksToThePickle) {
  std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  // The second argument may change the packed text but must not change the bytes that come back.
  for (size_t pad : {size_t{0}, size_t{100000}}) {
    std::variant<std::string, UnpackError> unpacked =
        try_unpack_circuit_text(pack_circuit_text(pickle, pad));
    ASSERT_TRUE(std::holds_alternative<std::string>(unpacked))
        << std::get<UnpackError>(unpacked).message();
    EXPECT_EQ(std::get<std::string>(unpacked), pickle);
  }
  // The same bytes every time: rebuilds give the same kiosk.
  EXPECT_EQ(pack_circuit_text(pickle), pack_circuit_text(pickle));
}

// At most one final "\n" or "\r\n" is removed. A second break, a lone "\r" and a break inside the
// text all stay.
TEST(CircuitTextTest, ReadyTextLosesOneTrailingLineBreak) {
  EXPECT_EQ(ready_circuit_text("QUJD\n"), "QUJD");
  EXPECT_EQ(ready_circuit_text("QUJD\r\n"), "QUJD");
  EXPECT_EQ(ready_circuit_text("QUJD\n\n"), "QUJD\n");
  EXPECT_EQ(ready_circuit_text("QUJD\r"), "QUJD\r");
  EXPECT_EQ(ready_circuit_text("QU\nJD"), "QU\nJD");
  EXPECT_EQ(ready_circuit_text("\n"), "");
  EXPECT_EQ(ready_circuit_text(""), "");
}

}  // namespace
}  // namespace kiosk
