// kiosk-circuit's command line, and its dot and pack commands.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "circuit/base64.h"
#include "circuit/builtin_circuit.h"
#include "circuit/circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/circuit_text.h"
#include "pickle/pickle_writer.h"
#include "support/substrings.h"
#include "support/test_circuits.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// Walks the commands through help, help that cannot be written, and an unknown option, then does
// the same for the tool with no command. The statuses keep three cases apart: 0 for help given, 1
// for output that failed, 2 for a command line that is wrong.
TEST(CommandLineTest, HelpForEachCommandAndUsageErrors) {
  // Fetched once before the loop, since each command's synopsis is looked up in this same text.
  const std::string top_help = run_tool({"--help"}).out;
  for (const char* command :
       {"check", "pin", "convert", "eval", "dot", "pack", "import", "export", "solve"}) {
    SCOPED_TRACE(command);
    const RunResult help = run_tool({command, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with(std::string("usage: kiosk-circuit ") + command + " "))
        << help.out;
    EXPECT_EQ(help.err, "");
    // kiosk-circuit's list shows the command's own synopsis.
    const std::string first_line = help.out.substr(0, help.out.find('\n'));
    // Cutting off the shared usage prefix leaves the synopsis beginning with the command's name.
    // The line break and two spaces in front tie the match to the start of a list entry, so the
    // same words in running text would not count.
    EXPECT_NE(
        top_help.find("\n  " + first_line.substr(std::string("usage: kiosk-circuit ").size())),
        std::string::npos)
        << first_line;
    // On Linux every write to /dev/full fails with "No space left on device", so this run has
    // valid arguments and still cannot deliver its help. The tool has to notice the failed write
    // and must not end with 0.
    RunOptions full;
    full.arguments = {command, "--help"};
    full.stdout_path = "/dev/full";
    const RunResult unwritten = run_program(KIOSK_CIRCUIT_BINARY, full);
    EXPECT_EQ(unwritten.exit_status, 1);
    EXPECT_EQ(unwritten.err, std::string("kiosk-circuit ") + command +
                                 ": cannot write -: No space left on device\n");
    const RunResult unknown = run_tool({command, "--frobnicate"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_EQ(unknown.out, "");
    const std::string title = std::string("kiosk-circuit ") + command;
    // The message goes to stderr and leaves stdout empty, so a pipeline reading the output never
    // takes an error for data.
    EXPECT_EQ(unknown.err, title + ": unknown option; given \"--frobnicate\"\n" + title +
                               " --help tells more\n");
  }
  const RunResult help = run_tool({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kiosk-circuit COMMAND"));
  RunOptions full;
  full.arguments = {"--help"};
  full.stdout_path = "/dev/full";
  EXPECT_EQ(run_program(KIOSK_CIRCUIT_BINARY, full).exit_status, 1);
  const RunResult none = run_tool({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_EQ(none.out, "");
  // With no command at all, the same help text goes to stderr with status 2: it answers a mistake
  // here, not a request.
  EXPECT_EQ(none.err, help.out);
  const RunResult unknown = run_tool({"frobnicate"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.err,
            "kiosk-circuit: unknown command; given \"frobnicate\"\n"
            "kiosk-circuit --help tells more\n");
  const RunResult version = run_tool({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(version.out.starts_with("kiosk-circuit ")) << version.out;
  EXPECT_EQ(version.err, "");
}

// A usage error is the problem, what was given, and where the usage is: two
// lines, never the whole help.
TEST(CommandLineTest, UsageErrorsEchoWhatWasGiven) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  const Case cases[] = {
      {{"pin", "271828"},
       "kiosk-circuit pin: a PIN is exactly 16 decimal digits; given \"271828\""},
      {{"pin", "2718281828459045", "--protocol", "7"},
       "kiosk-circuit pin: --protocol takes 0 to 4; given \"7\""},
      {{"check", "a.pkl", "b.pkl"}, "kiosk-circuit check: too many arguments; given \"b.pkl\""},
      {{"check", "a.pkl", "--solve-time", "soon"},
       "kiosk-circuit check: --solve-time takes a number of seconds; given \"soon\""},
      {{"pack", "a.pkl", "--pad", "x\ty"},
       "kiosk-circuit pack: --pad takes a number of bytes up to 1073741824; given \"x\\ty\""},
      {{"solve", "a.pkl", "--expect", "12"},
       "kiosk-circuit solve: --expect takes a PIN of exactly 16 decimal digits; given \"12\""},
      {{"export", "a.pkl", "-o", "out.v"},
       "kiosk-circuit export: cannot tell the format from the extension: give --format; given "
       "\"out.v\""},
      {{"check"}, "kiosk-circuit check: missing arguments"},
      {{"pin", "2718281828459045", "--hardened", "--rounds", "28"},
       "kiosk-circuit pin: --rounds takes 1 to 27; given \"28\""},
      {{"solve", "a.pkl", "--max", "0"},
       "kiosk-circuit solve: --max takes a whole number of at least 1; given \"0\""},
      {{"convert", "a.pkl", "-o"}, "kiosk-circuit convert: -o needs a value"},
      {{"pack", "a.pkl", "--bare", "--bare"}, "kiosk-circuit pack: --bare given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const RunResult run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.first_line + "\n" + c.first_line.substr(0, c.first_line.find(':')) +
                           " --help tells more\n");
  }
}

// Every command that loads a circuit says why it could not, whole, once.
TEST(CommandLineTest, CircuitsNotLoadedAreSaidWhole) {
  TempDir dir;
  dir.write("junk.pkl", "junk");
  const std::string junk = dir.file("junk.pkl"), missing = dir.file("missing.pkl");
  // Each entry is a command without its circuit file. The loop adds the path, so one list serves
  // both the junk file and the missing one.
  const std::vector<std::string> commands[] = {
      {"dot"}, {"eval", "1234567890123456"}, {"export", "-o", dir.file("out.aag")}, {"solve"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const std::string title = "kiosk-circuit " + command[0] + ": ";
    for (const std::string& path : {junk, missing}) {
      std::vector<std::string> arguments = command;
      // The path goes right behind the command's name and ahead of the rest: eval becomes "eval
      // PATH 1234567890123456", as the circuit must come before the PINs.
      arguments.insert(arguments.begin() + 1, path);
      const RunResult run = run_tool(arguments);
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "");
      // A file that was read but refused points to the check command for more; one that could not
      // be read gives the system's reason alone. The backslash between the question marks keeps
      // the compiler from seeing a trigraph, and the text compared holds two plain question marks
      // there.
      EXPECT_EQ(run.err, path == junk ? title + junk +
                                            ": the kiosk refuses it: Couldn't deserialize "
                                            "data?\?!?: Eval(EOFWhileParsing, 1)\n"
                                            "(kiosk-circuit check " +
                                            junk + " tells more)\n"
                                      : title + "cannot read " + missing +
                                            ": No such file or directory (os error 2)\n");
    }
  }
}

// Counts edges and labels in the drawing of a sound circuit, so a line lost or drawn twice shows
// up without comparing the whole graph.
TEST(DotCommandTest, DrawsEveryListing) {
  const Circuit circuit = make_pin_circuit(KIOSK_DEMO_PIN);
  const RunResult dot = run_tool({"dot", "-"}, write_circuit_pickle(circuit));
  EXPECT_EQ(dot.exit_status, 0);
  EXPECT_TRUE(dot.out.starts_with("digraph circuit {\n")) << dot.out;
  EXPECT_TRUE(dot.out.ends_with("}\n"));
  EXPECT_EQ(occurrences(dot.out, " -> "), 105u + 64u);  // one target per gate and per input
  EXPECT_EQ(occurrences(dot.out, "label=\"input "), 64u);
  EXPECT_EQ(occurrences(dot.out, "label=\"NOT\\n"), 42u);
  // Gates are numbered from 0, so g104 is the last of the 105, and it is the one that feeds the
  // output.
  EXPECT_EQ(occurrences(dot.out, "  g104 -> out;\n"), 1u);
  EXPECT_EQ(occurrences(dot.out, "color=red"), 0u);
}

// Listings use one numbering: gates first, then the 64 inputs, then the output. With one gate,
// node 0 is the gate, nodes 1 to 64 are inputs 0 to 63, and 65 is the output. So target 2 is input
// 1, key 6 is input 5, and 70 lies past the end.
TEST(DotCommandTest, DrawsFaultyListingsInRed) {
  // Gate 0 lists input 1 and node 70; input 5 lists the output node.
  const Circuit circuit = circuit_of({GateOp::NOT}, {{0, {2, 70, 65}}, {1, {0}}, {6, {65}}});
  TempDir dir;
  dir.write("c.pkl", write_circuit_pickle(circuit));
  const RunResult dot = run_tool({"dot", dir.file("c.pkl"), "-o", dir.file("c.dot")});
  EXPECT_EQ(dot.exit_status, 0);
  EXPECT_EQ(dot.out, "");
  const std::string graph = read_file_or_die(dir.file("c.dot"));
  EXPECT_NE(graph.find("  g0 -> in1 [color=red];\n"), std::string::npos) << graph;
  EXPECT_NE(graph.find("  g0 -> bad70 [color=red];\n"), std::string::npos);
  EXPECT_NE(graph.find("  bad70 [label=\"no node 70\""), std::string::npos);
  // The same gate has two faulty edges, yet this one stays plain: colour is decided for each edge,
  // not for all that a node lists. The edge from input 5 to the same output is red.
  EXPECT_NE(graph.find("  g0 -> out;\n"), std::string::npos);
  EXPECT_NE(graph.find("  in5 -> out [color=red];\n"), std::string::npos);
  // Input 1 feeds nothing, but gate 0 lists it.
  EXPECT_NE(graph.find("  in1 [label=\"input 1\", shape=circle, color=red, fontcolor=red];\n"),
            std::string::npos);

  // A circuit that loads but is badly wired is still drawn, with status 0. Bytes that do not load
  // as a circuit are refused, and no half-written graph may reach stdout.
  const RunResult refused = run_tool({"dot", "-"}, "K\x05.");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("the kiosk refuses it"), std::string::npos);
}

// With two gates, the inputs are nodes 2 to 65 and the output is 66, so keys 2, 3 and 4 are inputs
// 0 to 2 and key 5 is input 3. The NOT gate gets three listings where it takes one, while the AND
// gate gets the two it needs.
TEST(DotCommandTest, DrawsGatesListedTooOftenInRed) {
  // NOT gate 0 is listed by inputs 0, 1 and 2; AND gate 1 by gate 0 and input 3.
  const Circuit circuit = circuit_of({GateOp::NOT, GateOp::AND},
                                     {{0, {1}}, {1, {66}}, {2, {0}}, {3, {0}}, {4, {0}}, {5, {1}}});
  const RunResult dot = run_tool({"dot", "-"}, write_circuit_pickle(circuit));
  EXPECT_EQ(dot.exit_status, 0);
  EXPECT_NE(dot.out.find("  g0 [label=\"NOT\\n0\", " +
                         std::string("shape=invtriangle, style=filled, "
                                     "fillcolor=pink, color=red, penwidth=2];\n")),
            std::string::npos)
      << dot.out;
  // All three edges into the gate are red, not just the two in excess, since none of them can be
  // singled out as the right one.
  EXPECT_EQ(occurrences(dot.out, " -> g0 [color=red];\n"), 3u);
  EXPECT_EQ(occurrences(dot.out, " -> g1;\n"), 2u);
  // Three edges and the gate's own outline make four, so nothing else in the graph is marked.
  EXPECT_EQ(occurrences(dot.out, "color=red"), 4u);
}

// Checks the packed text against the library's packer, then unpacks it again, so the command and
// the library cannot drift apart unnoticed.
TEST(PackCommandTest, PrintsTheTextTheBuildEmbeds) {
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  TempDir dir;
  dir.write("demo.pkl", pickle);
  const RunResult packed = run_tool({"pack", dir.file("demo.pkl")});
  EXPECT_EQ(packed.exit_status, 0);
  EXPECT_EQ(packed.out, pack_circuit_text(pickle) + "\n");
  std::variant<std::string, UnpackError> unpacked =
      try_unpack_circuit_text(ready_circuit_text(packed.out));
  // An assertion that stops the test, because std::get on the next line would throw if the variant
  // held the error instead.
  ASSERT_TRUE(std::holds_alternative<std::string>(unpacked));
  EXPECT_EQ(std::get<std::string>(unpacked), pickle);

  EXPECT_EQ(run_tool({"pack", "-"}, pickle).out, packed.out);
  EXPECT_EQ(run_tool({"pack", dir.file("missing.pkl")}).exit_status, 1);

  // The build's form: no line break; a ready text is checked and kept.
  EXPECT_EQ(run_tool({"pack", "-", "--bare"}, pickle).out, pack_circuit_text(pickle));
  dir.write("demo.txt", packed.out);
  // With --text the input is a packed text already, so it must come out byte for byte and not be
  // packed a second time.
  EXPECT_EQ(run_tool({"pack", dir.file("demo.txt"), "--text"}).out, packed.out);
}

// Each case is packed twice, first plainly and then with --force. What the kiosk says about the
// forced result is then compared with the reason the first run gave.
TEST(PackCommandTest, RefusesWhatTheKioskRefusesUnlessForced) {
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  const std::string memoised = read_file_or_die(
      std::string(KIOSK_SOURCE_DIR) + "/tests/circuit/fixtures/circuit_dict_default_p4.pkl");
  // The two text cases differ only in the line break in the middle of the first. That break alone
  // makes it bad base64, while the one at the end is accepted in both.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    std::string hint;
  } cases[] = {
      {"an empty file", "", {}, ""},
      {"a truncated pickle", pickle.substr(0, pickle.size() / 2), {}, ""},
      {"python3's default pickle", memoised, {}, "hint: python3 reads this circuit"},
      {"a text that is no base64", "SGVsbG8s\nIHdvcmxkIQ==\n", {"--text"}, ""},
      {"a text of no gzip member", "SGVsbG8sIHdvcmxkIQ==\n", {"--text"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that an output forced in one case cannot hide or fake a
    // file in the next.
    TempDir dir;
    dir.write("in", c.file);
    std::vector<std::string> arguments = {"pack", dir.file("in"), "-o", dir.file("out")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult refused = run_tool(arguments);
    EXPECT_EQ(refused.exit_status, 1);
    // Not even an empty output file may be left behind, as a build could take it for a finished
    // one.
    EXPECT_EQ(directory_names(dir.path()), std::set<std::string>{"in"});
    arguments.push_back("--force");
    const RunResult forced = run_tool(arguments);
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    // The kiosk that the forced text builds stops with the message quoted.
    const std::string text = ready_circuit_text(read_file_or_die(dir.file("out")));
    std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
    std::string message;
    // A bad text can fail at two stages. If unpacking fails, the error itself has the message; if
    // it succeeds, the pickle inside is at fault, and only running the kiosk on it brings out the
    // message.
    if (auto* error = std::get_if<UnpackError>(&unpacked)) {
      message = error->message();
    } else {
      const RunResult kiosk = run_kiosk_on(std::get<std::string>(unpacked), "");
      EXPECT_EQ(kiosk.exit_status, 101);
      message = fatal_message(kiosk);
    }
    // The beginning and the end of the refusal are checked separately, since a hint may stand
    // between them.
    const std::string refusal =
        "kiosk-circuit pack: " + dir.file("in") + ": the kiosk refuses it: " + message + "\n";
    EXPECT_TRUE(refused.err.starts_with(refusal)) << refused.err;
    EXPECT_TRUE(
        refused.err.ends_with("kiosk-circuit pack: nothing written; --force packs it "
                              "anyway\n"));
    // Forcing changes the outcome, not the warning: the reason is still printed although the
    // status is 0.
    EXPECT_TRUE(forced.err.starts_with(refusal));
    if (!c.hint.empty()) {
      EXPECT_NE(refused.err.find(c.hint), std::string::npos) << refused.err;
    }
  }
}

// A gzip member of `content` whose one block codes every byte and the end of
// block with nine bits each: 257 codes where 512 fit, a code with gaps that
// the block never uses. zlib refuses such a code at the block's header.
std::string member_with_gaps_in_its_code(const std::string& content) {
  // The length is passed because the gzip header contains zero bytes, and a string built from the
  // bare literal would end at the first.
  std::string out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // Bits waiting to be written, and how many there are. After each put fewer than eight remain, so
  // even a nine-bit value fits with plenty of room.
  uint64_t bits = 0;
  int count = 0;
  // New bits go above those already waiting, and full bytes leave from the bottom. The first three
  // calls below fill one byte: 1 in one bit, 2 in the next two and 0 in five give 1 + 4 = 5.
  auto put = [&](uint32_t value, int width) {  // least significant bit first
    bits |= uint64_t{value} << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) out += static_cast<char>(bits & 0xff);
  };
  // Deflate packs Huffman codes the other way round from its plain numbers, so the code is sent
  // one bit at a time from the top.
  auto put_code = [&](uint32_t code, int width) {  // a Huffman code, most significant bit first
    for (int i = width - 1; i >= 0; --i) put(code >> i & 1, 1);
  };
  put(1, 1);  // the final block
  put(2, 2);  // dynamic codes
  put(0, 5);  // 257 literal/length codes
  put(0, 5);  // 1 distance code
  put(15,
      4);  // 19 code length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15
  // The ones stand at places 6 and 17 of the order above, which are the lengths 9 and 1. Each gets
  // a one-bit code.
  for (int length : {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}) put(length, 3);
  // Code length symbols 1 (code 0) and 9 (code 1): 257 nines, then a one.
  for (int i = 0; i < 257; ++i) put_code(1, 1);
  // This last length is for the single distance code, which the block declares but never uses, as
  // it holds only literals.
  put_code(0, 1);
  // Codes of equal length are numbered in symbol order, so each byte's code is its own value. The
  // type must be unsigned: as a signed char, 0x80 would widen to a number whose low nine bits are
  // 384, one of the unused codes.
  for (unsigned char byte : content) put_code(byte, 9);
  put_code(256, 9);
  // Fills the last byte with zero bits, as the trailer starts on a whole byte. Without the test, a
  // count of 0 would add a stray zero byte.
  if (count > 0) put(0, 8 - count);
  const uLong crc =
      ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  // The gzip trailer is the checksum and then the length of the unpacked content, four bytes each,
  // lowest byte first.
  for (uint64_t word : {uint64_t{crc}, uint64_t{content.size()}}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(word >> (8 * i) & 0xff);
  }
  return out;
}

TEST(PackCommandTest, RefusesAMemberThatOnlyTheKiosksInflaterTakes) {
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  const std::string text = encode_base64(member_with_gaps_in_its_code(pickle));
  // The kiosk itself would load it.
  std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
  // Shows first that the kiosk's own unpacking returns the pickle intact. The refusal below can
  // then only come from the extra check with zlib.
  ASSERT_TRUE(std::holds_alternative<std::string>(unpacked));
  ASSERT_EQ(std::get<std::string>(unpacked), pickle);

  TempDir dir;
  dir.write("in", text + "\n");
  const RunResult refused = run_tool({"pack", dir.file("in"), "--text", "-o", dir.file("out")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "kiosk-circuit pack: " + dir.file("in") +
                             ": zlib refuses its gzip member (invalid literal/lengths set), which "
                             "the kiosk's inflater takes only by leniency\n"
                             "kiosk-circuit pack: nothing written; --force packs it anyway\n");
  EXPECT_EQ(directory_names(dir.path()), std::set<std::string>{"in"});
  const RunResult forced =
      run_tool({"pack", dir.file("in"), "--text", "-o", dir.file("out"), "--force"});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  // The forced output is the text as given, not a repacked one, so the unusual member is still
  // inside.
  EXPECT_EQ(read_file_or_die(dir.file("out")), text + "\n");
}

}  // namespace
}  // namespace kiosk
