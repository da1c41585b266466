// Export and import in both directions: proven equivalent by ABC's cec
// where ABC is installed, and compared on sampled PINs by the kiosk's own
// evaluation; and kiosk-circuit export's command line.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <random>
#include <variant>

#include "analysis/answer_cone.h"
#include "eval/compiled_circuit.h"
#include "generators/pin_circuit.h"
#include "hardware_tools.h"
#include "netlist/cone_network.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "pickle/pickle_writer.h"
#include "random_aigs.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

const NetlistFormat& AAG = *netlist_format_named("aag");
const NetlistFormat& AIG = *netlist_format_named("aig");
const NetlistFormat& BLIF = *netlist_format_named("blif");

std::string exported(const Circuit& circuit, const NetlistFormat& format) {
  return write_netlist_file(network_from_cone(std::get<AnswerCone>(answer_cone(circuit))), format);
}

Circuit imported(const std::string& file) {
  const NetlistRead read = read_netlist_file(file);
  if (const auto* error = std::get_if<ToolFailure>(&read)) ADD_FAILURE() << error->message;
  return circuit_from_network(std::get<LogicNetwork>(read)).circuit;
}

// The two circuits answer alike on random PIN values, every bit of them.
void expect_same_answers(const Circuit& a, const Circuit& b, std::mt19937_64& rng) {
  CompiledCircuit ca = CompiledCircuit::compile(a);
  CompiledCircuit cb = CompiledCircuit::compile(b);
  ASSERT_EQ(ca.fault(), "");
  ASSERT_EQ(cb.fault(), "");
  std::array<uint64_t, 64> pins;
  for (int batch = 0; batch < 16; ++batch) {
    for (uint64_t& pin : pins) pin = rng();
    ASSERT_EQ(ca.evaluate_batch(pins), cb.evaluate_batch(pins));
  }
}

struct Proof {
  std::vector<std::pair<std::string, std::string>> pairs;

  void add(const TempDir& dir, const std::string& name, const std::string& a,
           const NetlistFormat& fa, const std::string& b, const NetlistFormat& fb) {
    const std::string file_a = name + "_a." + std::string(fa.name);
    const std::string file_b = name + "_b." + std::string(fb.name);
    dir.write(file_a, a);
    dir.write(file_b, b);
    pairs.emplace_back(dir.file(file_a), dir.file(file_b));
  }

  void check(const std::string& abc, const TempDir& dir) const {
    const std::vector<std::string> verdicts = abc_cec(abc, dir, pairs);
    ASSERT_EQ(verdicts.size(), pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
      EXPECT_TRUE(equivalent(verdicts[k]))
          << pairs[k].first << " and " << pairs[k].second << ": " << verdicts[k];
    }
  }
};

TEST(NetlistRoundTripTest, ExportOfImportIsTheFileItself) {
  const std::string abc = abc_program();
  if (abc.empty()) GTEST_SKIP() << "ABC (berkeley-abc) is not installed";
  TempDir dir;
  Proof proof;
  std::mt19937_64 rng(1215);
  for (int round = 0; round < 200; ++round) {
    const uint32_t inputs = 1 + static_cast<uint32_t>(rng() % 64);
    const uint32_t ands = static_cast<uint32_t>(rng() % (round % 10 == 0 ? 3000 : 300));
    const TestAig aig = random_aig(rng, inputs, ands);
    const Circuit circuit = imported(round % 2 == 0 ? aag_text(aig, rng) : aig_binary(aig, inputs));
    const NetlistFormat& format = round % 3 == 0 ? BLIF : AIG;
    // ABC compares files with as many inputs: the original gains unused ones.
    proof.add(dir, "aig" + std::to_string(round), aig_binary(aig, 64), AIG,
              exported(circuit, format), format);
  }
  proof.check(abc, dir);
}

TEST(NetlistRoundTripTest, ImportOfExportIsTheCircuitItself) {
  const std::string abc = abc_program();
  TempDir dir;
  Proof proof;
  std::mt19937_64 rng(2026);
  int rounds = 0;
  while (rounds < 200) {
    Circuit circuit = random_well_formed_circuit(rng, 300);
    shuffle_gate_numbers(circuit, rng);
    if (!std::holds_alternative<AnswerCone>(answer_cone(circuit))) continue;
    SCOPED_TRACE(rounds);
    const std::string aig = exported(circuit, AIG);
    const std::string blif = exported(circuit, BLIF);
    const Circuit from_aig = imported(rounds % 2 == 0 ? aig : exported(circuit, AAG));
    const Circuit from_blif = imported(blif);
    expect_same_answers(circuit, from_aig, rng);
    expect_same_answers(circuit, from_blif, rng);
    const std::string name = "kiosk" + std::to_string(rounds);
    proof.add(dir, name, aig, AIG, exported(from_aig, AIG), AIG);
    proof.add(dir, name + "b", blif, BLIF, exported(from_blif, AIG), AIG);
    ++rounds;
  }
  if (abc.empty()) GTEST_SKIP() << "ABC (berkeley-abc) is not installed: compared on samples only";
  proof.check(abc, dir);
}

TEST(ExportCommandTest, WritesEachFormatThatImportReadsBack) {
  TempDir dir;
  dir.write("demo.pkl", write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN)));
  const std::string help = run_tool({"export", "--help"}).out;
  for (const NetlistFormat& format : netlist_formats()) {
    SCOPED_TRACE(format.name);
    // The help offers every format of the table, by name and extension.
    const std::string name(format.name);
    EXPECT_NE(help.find(format.gloss.empty() ? name : name + " ("), std::string::npos);
    const std::string file_name = "demo." + name;
    EXPECT_NE(help.find(file_name.substr(4)), std::string::npos);
    const std::string out = dir.file(file_name);
    const RunResult run = run_tool({"export", dir.file("demo.pkl"), "-o", out});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::string file = read_file_or_die(out);
    // Its row recognises what its writer wrote, and no row before it does.
    EXPECT_EQ(netlist_format_of_content(file), &format);
    EXPECT_EQ(read_netlist_file(file).index(), 0u);
    const RunResult back = run_tool({"import", out});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_TRUE(revealed(run_kiosk_on(back.out, pin_text(KIOSK_DEMO_PIN) + "\n")));
    EXPECT_FALSE(revealed(run_kiosk_on(back.out, pin_text(KIOSK_DEMO_PIN + 1) + "\n")));
  }
  // The format named, to standard output.
  const RunResult text = run_tool({"export", dir.file("demo.pkl"), "-o", "-", "--format", "aag"});
  EXPECT_EQ(text.exit_status, 0);
  EXPECT_EQ(text.out, read_file_or_die(dir.file("demo.aag")));
  EXPECT_TRUE(text.out.starts_with("aag 127 64 0 1 63\n")) << text.out.substr(0, 40);
  EXPECT_TRUE(text.out.ends_with("i63 pin63\no0 open\n"));
}

TEST(NetlistFileTest, TheExtensionNamesTheFormatInAnyCase) {
  const std::pair<const char*, const NetlistFormat*> cases[] = {
      {"c.aag", &AAG},        {"C.AIG", &AIG},  {"c.Blif", &BLIF},
      {"dir.aag/c", nullptr}, {"c.v", nullptr}, {"aag", nullptr},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(netlist_format_of_path(path), format) << path;
}

TEST(ExportCommandTest, RefusesWhatComputesNoFunction) {
  TempDir dir;
  // A NOT gate fed by two inputs; an AND gate that waits for good.
  dir.write("fault.pkl",
            write_circuit_pickle(circuit_of({GateOp::NOT}, {{0, {65}}, {1, {0}}, {2, {0}}})));
  dir.write("stall.pkl", write_circuit_pickle(circuit_of({GateOp::AND}, {{0, {65}}, {1, {0}}})));
  dir.write("demo.pkl", write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN)));
  dir.write("junk.pkl", "junk");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {{"export", dir.file("fault.pkl"), "-o", dir.file("out.aag")},
       1,
       "kiosk-circuit export: " + dir.file("fault.pkl") +
           " computes no function: every attempt stops the kiosk after 0 gate evaluations: Too "
           "many inputs for NOT gate!\n"},
      {{"export", dir.file("stall.pkl"), "-o", dir.file("out.aag")},
       1,
       "kiosk-circuit export: " + dir.file("stall.pkl") +
           " computes no function: every attempt stalls after 0 gate evaluations with gate 0 "
           "waiting for a second value; the kiosk then stops: Never evaluated the output gate!\n"},
      {{"export", dir.file("junk.pkl"), "-o", dir.file("out.aag")},
       1,
       "kiosk-circuit export: " + dir.file("junk.pkl") + ": the kiosk refuses it: "},
      {{"export", dir.file("missing.pkl"), "-o", dir.file("out.aag")},
       1,
       "kiosk-circuit export: cannot read " + dir.file("missing.pkl") + ": No such file"},
      {{"export", dir.file("demo.pkl"), "-o", dir.file("no/dir/out.aag")},
       1,
       "kiosk-circuit export: cannot write " + dir.file("no/dir/out.aag") + ": No such file"},
      {{"export", dir.file("demo.pkl"), "-o", dir.file("out.txt")},
       2,
       "kiosk-circuit export: cannot tell the format from the extension: give --format; given \"" +
           dir.file("out.txt") + "\"\n"},
      {{"export", dir.file("demo.pkl"), "-o", dir.file("out.aag"), "--format", "v"},
       2,
       "kiosk-circuit export: --format takes aag, aig or blif; given \"v\"\n"},
      {{"export", dir.file("demo.pkl")}, 2, "kiosk-circuit export: -o OUT is needed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const RunResult run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.error_start)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.aag")));
  }
}

}  // namespace
}  // namespace kiosk
