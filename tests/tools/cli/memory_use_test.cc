// kiosk-circuit and memory: circuits that repeated references expand past
// what the process can use are refused before they are built, and memory
// that runs out is reported in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sanitizer.h"
#include "cli/memory_use.h"
#include "generators/gate_builder.h"
#include "generators/pin_circuit.h"
#include "pickle/circuit_text.h"
#include "pickle/pickle_writer.h"
#include "support/pickle_assembler.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// {"gates": [], "netlist": [L, L, ...]}: one list L of `targets` node
// numbers, named `references` times through the memo.
std::string repeated_list(uint32_t targets, uint32_t references) {
  Stream s;
  s.op(op::PROTO).le(2, 1).op(op::EMPTY_DICT).op(op::MARK);
  s.unicode("gates").op(op::EMPTY_LIST).unicode("netlist").op(op::EMPTY_LIST).op(op::MARK);
  s.op(op::EMPTY_LIST).op(op::MARK);
  for (uint32_t i = 0; i < targets; ++i) s.binint1(0);
  s.op(op::APPENDS).binput(0);
  for (uint32_t i = 1; i < references; ++i) s.binget(0);
  return s.op(op::APPENDS).op(op::SETITEMS).stop();
}

RunResult run_tool_limited(const std::vector<std::string>& arguments, const std::string& input,
                           long address_space_limit) {
  RunOptions options;
  options.arguments = arguments;
  options.stdin_bytes = input;
  options.address_space_limit = address_space_limit;
  return run_program(KIOSK_CIRCUIT_BINARY, options);
}

TEST(MemoryUseTest, ACountedExpansionPastTheUsableMemoryIsRefusedFirst) {
  // 60,000 targets named 1,000,000 times: 1.4 TB with the circuit built, from 2 MB.
  const std::string huge = repeated_list(60000, 1000000);
  for (const char* command : {"check", "convert", "dot", "eval", "pack"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {command, "-"};
    if (std::string(command) == "eval") arguments.push_back("1234567890123456");
    const RunResult run = run_tool_limited(arguments, huge, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(std::string("kiosk-circuit ") + command +
                                    ": the circuit would take 1.4 TB once built (0 gates, "
                                    "60000000000 node numbers in 1000000 netlist entries, "
                                    "counted through its references), more than the "))
        << run.err;
  }
}

TEST(MemoryUseTest, LimitsOfTheProcessCountAndRunningOutIsSaidInWords) {
  // The tool runs under an address-space limit, and the address sanitizer
  // reserves terabytes of shadow memory at start, beyond any limit.
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer reserves more than any limit";
  const long limit = 512L << 20;
  // 30,000 targets named 30,000 times: 22 GB from 300 KB.
  const RunResult check = run_tool_limited({"check", "-"}, repeated_list(30000, 30000), limit);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_TRUE(check.err.starts_with(
      "kiosk-circuit check: the circuit would take 22 GB once built (0 gates, 900000000 "
      "node numbers in 30000 netlist entries, counted through its references), more than "
      "the "))
      << check.err;
  EXPECT_TRUE(check.err.ends_with(" MB this process can use\n")) << check.err;

  const std::string pin_circuit = write_circuit_pickle(make_pin_circuit(1));
  const RunResult pack = run_tool_limited({"pack", "-", "--pad", "1073741824"}, pin_circuit, limit);
  EXPECT_EQ(pack.exit_status, 1);
  EXPECT_EQ(pack.out, "");
  EXPECT_EQ(pack.err, "kiosk-circuit pack: out of memory while packing - (" +
                          byte_size_text(pin_circuit.size()) + " and 1.1 GB of padding)\n");
}

// The counts hold what the tools build beside the circuit, and what the
// address-space limit leaves once the process has mapped its own needs.
TEST(MemoryUseTest, WhatTheBuildReallyTakesIsCountedAgainstWhatIsLeft) {
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer reserves more than any limit";
  const long limit = 128L << 20;
  // 1,000 targets named 12,000 times: 96 MB of node numbers, 288 MB with
  // the evaluation or the written pickle, from 26 KB.
  const std::string repeated = repeated_list(1000, 12000);
  const std::vector<std::string> runs[] = {
      {"check", "-"}, {"convert", "-", "-o", "/dev/null"}, {"eval", "-", "0000000000000000"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments[0]);
    const RunResult run = run_tool_limited(arguments, repeated, limit);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.err.starts_with("kiosk-circuit " + arguments[0] +
                                    ": the circuit would take 288 MB once built (0 gates, "
                                    "12000000 node numbers in 12000 netlist entries"))
        << run.err;
    EXPECT_TRUE(run.err.ends_with(" this process can use\n")) << run.err;
  }
  // A text of 11 KB whose pickle inflates to 8 MB.
  const std::string text = pack_circuit_text(std::string(8u << 20, '\0'));
  const RunResult pack = run_tool_limited({"pack", "--text", "-", "--force"}, text, limit);
  EXPECT_EQ(pack.exit_status, 1);
  EXPECT_EQ(pack.out, "");
  EXPECT_TRUE(
      pack.err.starts_with("kiosk-circuit pack: the text's pickle inflates to 8.4 MB and "
                           "reading it would take up to 201 MB, more than the "))
      << pack.err;
}

// A chain of `length` AND gates over the PIN's bits, all in the answer's cone.
std::string and_chain(size_t length) {
  GateBuilder gates;
  GateBuilder::Value value = GateBuilder::input(0);
  for (size_t k = 0; k < length; ++k) value = gates.and_of(value, GateBuilder::input(1 + k % 63));
  return write_circuit_pickle(std::move(gates).finish(value));
}

TEST(MemoryUseTest, TheSolversClausesAreCountedBeforeTheyAreBuilt) {
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer reserves more than any limit";
  const long limit = 128L << 20;
  // 300,000 gates: 7 MB of pickle, 154 MB of clauses counted.
  const std::string chain = and_chain(300000);
  const RunResult solve = run_tool_limited({"solve", "-"}, chain, limit);
  EXPECT_EQ(solve.exit_status, 1);
  EXPECT_EQ(solve.out, "");
  EXPECT_TRUE(
      solve.err.starts_with("kiosk-circuit solve: -: the solver would take up to 154 MB "
                            "for the 300000 gates of the answer's cone, more than the "))
      << solve.err;
  const RunResult check = run_tool_limited({"check", "-"}, chain, limit);
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_NE(check.out.find("\naudit: not made: the solver would take up to 154 MB"),
            std::string::npos)
      << check.out;
}

TEST(MemoryUseTest, SizesInWords) {
  EXPECT_EQ(byte_size_text(1), "1 byte");
  EXPECT_EQ(byte_size_text(999), "999 bytes");
  EXPECT_EQ(byte_size_text(1000), "1.0 KB");
  EXPECT_EQ(byte_size_text(302500), "302 KB");
  EXPECT_EQ(byte_size_text(999960), "1.0 MB");
  EXPECT_EQ(byte_size_text(7200000000), "7.2 GB");
}

}  // namespace
}  // namespace kiosk
