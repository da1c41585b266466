// kiosk-circuit convert: python3's default pickles, memo references and all,
// rewritten in the form that the kiosk loads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "generators/pin_circuit.h"
#include "pickle/lenient_reader.h"
#include "pickle/pickle_writer.h"
#include "support/pickle_assembler.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// Checks that pickles using memo references, which the strict reader refuses, are read by the
// lenient reader and rewritten by convert into a form the strict reader and the kiosk accept.
// Stored fixtures pair the two forms across shapes and protocols, while hand-assembled opcode
// streams reach sharing, recursion, depth and reused memo ids. Where python3 is installed, it acts
// as the reference: it writes default pickles for convert to read and shows how it resolves the
// same streams.
const std::string FIXTURES = std::string(KIOSK_SOURCE_DIR) + "/tests/circuit/fixtures/";

// Reads with the strict reader. On failure it records the error and returns an empty circuit, so
// the caller's comparison goes on instead of throwing. The std::get in the message is evaluated
// only when the expectation fails, which is when the variant holds an error.
Circuit strictly(const std::string& bytes) {
  std::variant<Circuit, PickleError> read = read_circuit_pickle(bytes);
  EXPECT_TRUE(std::holds_alternative<Circuit>(read)) << std::get<PickleError>(read).description();
  return std::holds_alternative<Circuit>(read) ? std::get<Circuit>(read) : Circuit{};
}

// Gives the error's description, or "read" on success, so both outcomes can be compared as plain
// text.
std::string lenient_error(const std::string& bytes) {
  std::variant<LenientCircuit, PickleError> read = read_circuit_leniently(bytes);
  return std::holds_alternative<PickleError>(read) ? std::get<PickleError>(read).description()
                                                   : "read";
}

TEST(ConvertTest, ReadsTheDefaultPicklersFormAsTheLoadableOne) {
  const char* shapes[] = {"dict", "tuple", "sets", "objects", "shared", "bytes_keys"};
  for (const char* shape : shapes) {
    for (int protocol = 0; protocol <= 5; ++protocol) {
      // The %s is a mark that the lambda replaces, not a printf format: circuit_dict_%s_p2 becomes
      // circuit_dict_default_p2 or circuit_dict_loadable_p2.
      const std::string name = std::string("circuit_") + shape + "_%s_p" + std::to_string(protocol);
      SCOPED_TRACE(name);
      auto way = [&](const char* written) {
        std::string file = name;
        file.replace(file.find("%s"), 2, written);
        return fixture(file + ".pkl");
      };
      const std::string memoised = way("default");
      // The strict reader must refuse this fixture; otherwise the pair would show nothing about
      // the lenient one.
      ASSERT_TRUE(std::holds_alternative<PickleError>(read_circuit_pickle(memoised)));
      std::variant<LenientCircuit, PickleError> read = read_circuit_leniently(memoised);
      ASSERT_TRUE(std::holds_alternative<LenientCircuit>(read))
          << std::get<PickleError>(read).description();
      EXPECT_EQ(std::get<LenientCircuit>(read).circuit, strictly(way("loadable")));
    }
  }
}

TEST(ConvertTest, SharedValuesStaySharedAndSelfReferencesFail) {
  // Under an ignored key, 60 levels of [x, x] that name the level below
  // through the memo: 2^60 leaves if copied, a few bytes when shared.
  Stream doubling;
  // Level 0 is an empty list kept in the memo under id 0. POP takes it off the stack, and from
  // then on it is reached through its id.
  doubling.op(op::PROTO).le(2, 1).op(op::EMPTY_LIST).binput(0).op(op::POP);
  for (uint8_t level = 1; level <= 60; ++level) {
    // Each level costs a handful of opcodes yet doubles the leaves: level 1 is [[], []], level 2
    // holds level 1 twice and so has 4, and level 60 has 2^60. Popping the result keeps the stack
    // flat.
    doubling.op(op::MARK).binget(level - 1).binget(level - 1).op(op::LIST).binput(level);
    doubling.op(op::POP);
  }
  doubling.op(op::EMPTY_DICT).op(op::MARK);
  doubling.unicode("gates").op(op::EMPTY_LIST).unicode("netlist").op(op::EMPTY_LIST);
  // The value is under a key the circuit does not use, but it still has to be passed over without
  // being expanded.
  doubling.unicode("junk").binget(60).op(op::SETITEMS).stop();
  EXPECT_EQ(lenient_error(doubling), "read");

  // A list that holds itself.
  Stream itself;
  itself.op(op::PROTO).le(2, 1).op(op::EMPTY_LIST).binput(0).op(op::EMPTY_LIST);
  // Both references on the stack are to one list, so the first APPEND puts it inside itself and
  // the second puts it into the outer list. The stream ends with [L, []], where L's single item is
  // L.
  itself.op(op::EMPTY_LIST).binput(1).binget(1).op(op::APPEND).op(op::APPEND);
  itself.op(op::EMPTY_LIST).op(op::APPEND).stop();
  EXPECT_EQ(lenient_error(itself), "Syntax(Recursive)");

  // Lists that name the one below through the memo, deeper than any tree
  // may nest: refused, without recursing that deep.
  Stream deep;
  // Ids here run to 5000, past what a one-byte id can hold, so the four-byte forms of the memo
  // opcodes are used.
  deep.op(op::PROTO).le(2, 1).op(op::EMPTY_LIST).op(op::LONG_BINPUT).le(0, 4);
  for (uint32_t level = 1; level <= 5000; ++level) {
    deep.op(op::EMPTY_LIST).op(op::LONG_BINGET).le(level - 1, 4).op(op::APPEND);
    deep.op(op::LONG_BINPUT).le(level, 4);
  }
  // TUPLE2 takes the top two values, the list of level 5000 and an empty one. The lower lists are
  // still on the stack but are reached through the memo.
  deep.op(op::EMPTY_LIST).op(op::TUPLE2).stop();
  EXPECT_EQ(lenient_error(deep), "Syntax(NestingTooDeep)");
}

TEST(ConvertCommandTest, WritesACircuitTheKioskLoads) {
  const std::string memoised = FIXTURES + "circuit_objects_default_p4.pkl";
  TempDir dir;
  for (int protocol : {0, 4}) {
    SCOPED_TRACE(protocol);
    const std::string out = dir.file("fixed" + std::to_string(protocol) + ".pkl");
    const RunResult convert =
        run_tool({"convert", memoised, "-o", out, "--protocol", std::to_string(protocol)});
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_EQ(convert.out + convert.err, "");
    const std::string fixed = read_file_or_die(out);
    // The fixtures' circuit accepts 1234567890123458 and refuses ...456.
    EXPECT_TRUE(revealed(run_kiosk_on(fixed, "1234567890123458\n")));
    EXPECT_FALSE(revealed(run_kiosk_on(fixed, "1234567890123456\n")));
    // Reading the file strictly and writing it again at the same protocol must give the same
    // bytes, so convert's output is exactly the writer's own form.
    EXPECT_EQ(fixed, write_circuit_pickle(strictly(fixed), protocol));
  }
}

TEST(ConvertCommandTest, StandardStreamsTrailingBytesAndFailures) {
  const std::string memoised = fixture("circuit_dict_default_p2.pkl");
  // Bytes after the pickle's end do not fail the run: they are counted in a note on standard
  // error, and the converted circuit on standard output stays unaffected.
  const RunResult piped = run_tool({"convert", "-"}, memoised + "extra");
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.out, write_circuit_pickle(
                           strictly(read_file_or_die(FIXTURES + "circuit_dict_loadable_p2.pkl"))));
  EXPECT_EQ(piped.err, "kiosk-circuit convert: note: ignored 5 bytes after the pickle in -\n");

  const RunResult number = run_tool({"convert", "-"}, "K\x05.");
  EXPECT_EQ(number.exit_status, 1);
  EXPECT_EQ(number.out, "");
  EXPECT_EQ(number.err,
            "kiosk-circuit convert: - holds no circuit: Syntax(Structure(\"invalid type: integer "
            "`5`, expected struct Circuit\"))\n");
  // Protocol 5 can be read but not asked for as output, and that is a usage error, status 2,
  // unlike the status 1 for bad input.
  EXPECT_EQ(run_tool({"convert", "-", "--protocol", "5"}).exit_status, 2);
}

TEST(ConvertCommandTest, Python3sDefaultPickleOfAPinCircuit) {
  const uint64_t pin = 1234567890123456;
  // python3 loads the tool's pickle and writes it again with its own pickler at protocols 0 to 5,
  // which yields the memo opcodes that the tool's writer leaves out.
  const std::string script =
      "import pickle, sys\n"
      "circuit = pickle.load(sys.stdin.buffer)\n"
      "for protocol in range(6):\n"
      "    open(sys.argv[1] + str(protocol), 'wb').write(pickle.dumps(circuit, protocol))\n";
  TempDir dir;
  const RunResult python =
      run_python3({"-c", script, dir.file("default")}, write_circuit_pickle(make_pin_circuit(pin)));
  // Checked before the assertion below, so that a machine without python3 skips the test instead
  // of failing it.
  if (python.exit_status == PYTHON3_MISSING) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(python.exit_status, 0) << python.err;
  for (int protocol = 0; protocol <= 5; ++protocol) {
    SCOPED_TRACE(protocol);
    const RunResult convert = run_tool({"convert", dir.file("default" + std::to_string(protocol))});
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    // Circuits are compared rather than bytes, since what matters is that the trip through python3
    // changed no gate or listing.
    EXPECT_EQ(strictly(convert.out), make_pin_circuit(pin));
  }
}

// A gate {"op": NAME} whose operation comes from `op_value`'s opcodes.
Stream& gate(Stream& stream, const std::function<void(Stream&)>& op_value) {
  // The callback must leave exactly one value on the stack. SETITEM then takes the key and that
  // value and leaves the dict, which becomes one item of the list being filled.
  stream.op(op::EMPTY_DICT).unicode("op");
  op_value(stream);
  return stream.op(op::SETITEM);
}

TEST(ConvertCommandTest, AnIdStoredTwiceResolvesAsPython3ResolvesIt) {
  // Each stream stores under one memo id twice; python3 resolves every
  // reference to the value stored when the reference was made.
  auto circuit_start = [](Stream& s, int protocol) -> Stream& {
    // The mark opened here is closed by the SETITEMS in circuit_end, so the code between the two
    // must leave one value, the gates list, to pair with its key.
    return s.op(op::PROTO).le(protocol, 1).op(op::EMPTY_DICT).op(op::MARK).unicode("gates");
  };
  auto circuit_end = [](Stream& s) -> Stream& {
    return s.unicode("netlist").op(op::EMPTY_LIST).op(op::SETITEMS).stop();
  };
  Stream referenced;  // gate 0 stored "NOT", gate 2 later "AND", under id 0
  // Gate 1 must be NOT. A reader that looked ids up after the whole stream was read would find AND
  // there.
  circuit_start(referenced, 2).op(op::EMPTY_LIST).op(op::MARK);
  gate(referenced, [](Stream& s) { s.unicode("NOT").binput(0); });
  gate(referenced, [](Stream& s) { s.binget(0); });
  gate(referenced, [](Stream& s) { s.unicode("AND").binput(0); });
  circuit_end(referenced.op(op::APPENDS));

  Stream memoized;  // MEMOIZE counts the ids stored under, not the stores
  // MEMOIZE stores under the current size of the memo. XOR and NOT share id 0, so the size is 1
  // and AND goes under id 1, where the last gate finds it. Counting stores would have put it under
  // id 2.
  circuit_start(memoized, 4).op(op::EMPTY_LIST).op(op::MARK);
  gate(memoized, [](Stream& s) { s.unicode("XOR").binput(0); });
  gate(memoized, [](Stream& s) { s.unicode("NOT").binput(0); });
  gate(memoized, [](Stream& s) { s.unicode("AND").op(op::MEMOIZE); });
  gate(memoized, [](Stream& s) { s.binget(1); });
  circuit_end(memoized.op(op::APPENDS));

  Stream refilled;  // the gates list, stored under id 0, is filled after id 0 changed
  // The second empty list takes over id 0 and is popped, leaving the first on the stack. APPENDS
  // must fill that first list, while the later reference to id 0 gives the second, still empty, as
  // the netlist.
  circuit_start(refilled, 2).op(op::EMPTY_LIST).binput(0);
  refilled.op(op::EMPTY_LIST).binput(0).op(op::POP).op(op::MARK);
  gate(refilled, [](Stream& s) { s.unicode("NOT"); });
  refilled.op(op::APPENDS).unicode("netlist").binget(0).op(op::SETITEMS).stop();

  const struct {
    const char* name;
    std::string stream;
    std::string python3_view;
  } cases[] = {
      {"a reference to the first value", referenced, "['NOT', 'NOT', 'AND'] []"},
      {"MEMOIZE after a second store", memoized, "['XOR', 'NOT', 'AND', 'AND'] []"},
      {"a container filled after its id moved on", refilled, "['NOT'] []"},
  };
  // Prints one line per file: the operation names, then the netlist entries as lists.
  const std::string script =
      "import pickle, sys\n"
      "for path in sys.argv[1:]:\n"
      "    c = pickle.load(open(path, 'rb'))\n"
      "    print([g['op'] for g in c['gates']], [list(e) for e in c['netlist']])\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("c.pkl", c.stream);
    const RunResult convert = run_tool({"convert", dir.file("c.pkl"), "-o", dir.file("fixed.pkl")});
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    const RunResult python = run_python3({"-c", script, dir.file("c.pkl"), dir.file("fixed.pkl")});
    if (python.exit_status == PYTHON3_MISSING) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(python.exit_status, 0) << python.err;
    // The first line is python3's view of the original stream and the second its view of the
    // converted file, so the two must agree with each other as well as with the expected text.
    EXPECT_EQ(python.out, c.python3_view + "\n" + c.python3_view + "\n");
  }
}

}  // namespace
}  // namespace kiosk
