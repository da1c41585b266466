// Hostile debug.pkl files end to end: the hostile streams of the circuit
// tests (a million levels of nesting, counted lengths far beyond the input)
// and streams that name functions that would run commands. Each ends exactly
// as the circuit reading says, in a process whose memory stays small, and
// nothing named in a stream ever runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/sanitizer.h"
#include "dialogue_texts.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/hostile_streams.h"
#include "support/kiosk_output.h"
#include "support/pickle_assembler.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

const std::string FLAG = "flag{nothing ran}";

struct Outcome {
  std::string out;
  std::string fatal_message;
  int exit_status;
};

// Runs kiosk on `stream` as debug.pkl with the demo PIN as input. Outside
// the sanitizers the process gets 256 MB of address space, so that nothing
// near a declared length can be allocated.
Outcome run_debug_file(const TempDir& dir, const std::string& stream) {
  dir.write("debug.pkl", stream);
  dir.write("flag.txt", FLAG);
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = std::to_string(KIOSK_DEMO_PIN) + "\n";
  options.time_limit_seconds = 120;
  if (!UNDER_ADDRESS_SANITIZER) options.address_space_limit = 256L << 20;
  RunResult result = run_kiosk(options);
  EXPECT_EQ(result.signal, 0) << result.err;
  return {result.out, fatal_message(result), result.exit_status};
}

void expect_refused(const Outcome& outcome, const std::string& description) {
  EXPECT_EQ(outcome.out, BANNER);
  EXPECT_EQ(outcome.exit_status, 101);
  EXPECT_EQ(outcome.fatal_message, DESERIALIZE_FAILED + description);
}

void expect_loaded(const Outcome& outcome) {
  EXPECT_EQ(outcome.out, BANNER + PROMPT + FLAG + "\n");
  EXPECT_EQ(outcome.fatal_message, "");
  EXPECT_EQ(outcome.exit_status, 0);
}

TEST(AdversarialStreamsTest, HostileStreamsAreOrderlyStops) {
  for (const HostileStream& c : hostile_streams()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    expect_refused(run_debug_file(dir, c.stream), c.description);
  }
}

// Streams that, in an unpickler that imports and calls what a stream names,
// would create the marker file.
struct Command {
  std::string marker;
  Stream os_system_reduce() const {  // os.system("touch MARKER")
    return Stream().global("os", "system").unicode("touch " + marker).op(op::TUPLE1).op(op::REDUCE);
  }
  Stream popen_stack_global_reduce() const {  // subprocess.Popen(["touch", MARKER])
    return Stream()
        .unicode("subprocess")
        .unicode("Popen")
        .op(op::STACK_GLOBAL)
        .op(op::MARK)
        .unicode("touch")
        .unicode(marker)
        .op(op::LIST)
        .op(op::TUPLE1)
        .op(op::REDUCE);
  }
  Stream eval_reduce() const {  // builtins.eval("__import__('os').system(...)")
    return Stream()
        .global("builtins", "eval")
        .unicode("__import__('os').system('touch " + marker + "')")
        .op(op::TUPLE1)
        .op(op::REDUCE);
  }
  Stream popen_inst() const {  // INST calls subprocess.Popen(["touch", MARKER])
    return Stream()
        .op(op::MARK)
        .op(op::MARK)
        .unicode("touch")
        .unicode(marker)
        .op(op::LIST)
        .op(op::INST)
        .line("subprocess")
        .line("Popen");
  }
  Stream os_system_obj() const {  // OBJ calls os.system("touch MARKER")
    return Stream().op(op::MARK).global("os", "system").unicode("touch " + marker).op(op::OBJ);
  }
};

// The demo circuit's dict with one more pair "x": value, added before STOP.
std::string circuit_with_extra_pair(const Stream& value) {
  std::string circuit = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN), 2);
  circuit.pop_back();  // STOP
  return circuit + Stream().unicode("x").raw(value.str()).op(op::SETITEM).stop().str();
}

// The value is made, then popped, and the demo circuit follows.
std::string dropped_before_circuit(const Stream& value) {
  return value.str() + static_cast<char>(op::POP) +
         write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN), 2);
}

TEST(AdversarialStreamsTest, NamedFunctionsNeverRun) {
  enum class Expect { LOADS, UNRESOLVED_GLOBAL, MISSING_GATES };
  struct Case {
    const char* name;
    std::string (*build)(const Command&);
    Expect expect;
  };
  const Case cases[] = {
      {"os.system by GLOBAL and REDUCE, as the circuit",
       [](const Command& c) { return c.os_system_reduce().stop().str(); },
       Expect::UNRESOLVED_GLOBAL},
      {"subprocess.Popen by STACK_GLOBAL and REDUCE, as the circuit",
       [](const Command& c) { return c.popen_stack_global_reduce().stop().str(); },
       Expect::UNRESOLVED_GLOBAL},
      {"builtins.eval by GLOBAL and REDUCE, as the circuit",
       [](const Command& c) { return c.eval_reduce().stop().str(); }, Expect::UNRESOLVED_GLOBAL},
      {"subprocess.Popen by INST, as the circuit",
       [](const Command& c) { return c.popen_inst().stop().str(); }, Expect::MISSING_GATES},
      {"os.system by REDUCE, under an extra key",
       [](const Command& c) { return circuit_with_extra_pair(c.os_system_reduce()); },
       Expect::UNRESOLVED_GLOBAL},
      {"subprocess.Popen by STACK_GLOBAL, under an extra key",
       [](const Command& c) { return circuit_with_extra_pair(c.popen_stack_global_reduce()); },
       Expect::UNRESOLVED_GLOBAL},
      {"builtins.eval by REDUCE, under an extra key",
       [](const Command& c) { return circuit_with_extra_pair(c.eval_reduce()); },
       Expect::UNRESOLVED_GLOBAL},
      // An instance reads as an empty dict, which an extra key may hold.
      {"subprocess.Popen by INST, under an extra key",
       [](const Command& c) { return circuit_with_extra_pair(c.popen_inst()); }, Expect::LOADS},
      {"os.system by OBJ, under an extra key",
       [](const Command& c) { return circuit_with_extra_pair(c.os_system_obj()); }, Expect::LOADS},
      {"os.system by REDUCE, popped before the circuit",
       [](const Command& c) { return dropped_before_circuit(c.os_system_reduce()); },
       Expect::LOADS},
      {"builtins.eval by REDUCE, popped before the circuit",
       [](const Command& c) { return dropped_before_circuit(c.eval_reduce()); }, Expect::LOADS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Command command{dir.file("marker")};
    const Outcome outcome = run_debug_file(dir, c.build(command));
    switch (c.expect) {
      case Expect::LOADS: expect_loaded(outcome); break;
      case Expect::UNRESOLVED_GLOBAL: expect_refused(outcome, "Syntax(UnresolvedGlobal)"); break;
      case Expect::MISSING_GATES:
        expect_refused(outcome, "Syntax(Structure(\"missing field `gates`\"))");
        break;
    }
    struct stat status;
    EXPECT_NE(::stat(command.marker.c_str(), &status), 0) << "the marker file was created";
  }
}

}  // namespace
}  // namespace kiosk
