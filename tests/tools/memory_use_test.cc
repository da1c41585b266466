// kiosk-circuit and memory: circuits that repeated references expand past
// what the process can use are refused before they are built, and memory
// that runs out is reported in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sanitizer.h"
#include "cli/memory_use.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/pickle_assembler.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// {"gates": [], "netlist": [L, L, ...]}: one list L of `targets` node
// numbers, named `references` times through the memo.
std::string repeated_list(uint32_t targets, uint32_t references) {
  // Items pushed between a MARK and its APPENDS become entries of the list below the MARK. A
  // target and a BINGET take two bytes apiece, so 60,000 targets and 1,000,000 references come to
  // about 2 MB of pickle.
  Stream s;
  s.op(op::PROTO).le(2, 1).op(op::EMPTY_DICT).op(op::MARK);
  s.unicode("gates").op(op::EMPTY_LIST).unicode("netlist").op(op::EMPTY_LIST).op(op::MARK);
  s.op(op::EMPTY_LIST).op(op::MARK);
  for (uint32_t i = 0; i < targets; ++i) s.binint1(0);
  // BINPUT files the finished list under memo key 0 and leaves it on the stack, where it serves as
  // the first entry. The loop after it therefore starts at 1, and `references` must be at least 1.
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
  // 60,000 targets named 1,000,000 times: 480 GB once built, from 2 MB.
  const std::string huge = repeated_list(60000, 1000000);
  for (const char* command : {"check", "convert", "dot", "eval", "pack"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {command, "-"};
    // eval takes a PIN after the file name, so it gets a well-formed one and the refusal is about
    // the circuit.
    if (std::string(command) == "eval") arguments.push_back("1234567890123456");
    const RunResult run = run_tool_limited(arguments, huge, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    // 60,000 x 1,000,000 is 6 x 10^10 node numbers, at 8 bytes each 480 GB. The compared text
    // stops before the amount of usable memory, which differs between machines.
    EXPECT_TRUE(run.err.starts_with(std::string("kiosk-circuit ") + command +
                                    ": the circuit would take 480 GB once built (0 gates, "
                                    "60000000000 node numbers in 1000000 netlist entries, "
                                    "counted through its references), more than the "))
        << run.err;
  }
}

TEST(MemoryUseTest, LimitsOfTheProcessCountAndRunningOutIsSaidInWords) {
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer reserves more than any limit";
  // This is 536,870,912 bytes; the message gives it as 537 MB because its units are powers of
  // 1000.
  const long limit = 512L << 20;
  // 30,000 targets named 30,000 times: 7.2 GB from 300 KB.
  const RunResult check = run_tool_limited({"check", "-"}, repeated_list(30000, 30000), limit);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.err,
            "kiosk-circuit check: the circuit would take 7.2 GB once built (0 gates, 900000000 "
            "node numbers in 30000 netlist entries, counted through its references), more than "
            "the 537 MB this process can use\n");

  const std::string pin_circuit = write_circuit_pickle(make_pin_circuit(1));
  // The circuit itself is small and passes the counted check, but 2^30 bytes of padding cannot fit
  // under a limit of 2^29, so the memory runs out during the packing.
  const RunResult pack = run_tool_limited({"pack", "-", "--pad", "1073741824"}, pin_circuit, limit);
  EXPECT_EQ(pack.exit_status, 1);
  EXPECT_EQ(pack.out, "");
  EXPECT_EQ(pack.err, "kiosk-circuit pack: out of memory while packing - (" +
                          byte_size_text(pin_circuit.size()) + " and 1.1 GB of padding)\n");
}

// Below ten units one decimal is kept, above that none. 999960 would round to 1000 KB and so moves
// up to 1.0 MB, and the tie 302.5 goes to 302.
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
