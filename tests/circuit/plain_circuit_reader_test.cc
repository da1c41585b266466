/*
 * Holds the fast reader of plain circuit pickles to the full pickle machine, which serves as the
 * reference. Random circuits go through PlainWriter, which varies their layout, and must come back
 * equal. The same kind of stream is then damaged at random, and hand-made and Python-written
 * streams follow, to check which layouts are taken and that an accepted one reads as the machine
 * reads it. Circuit generator and writer draw from one seeded source, so a round depends on all
 * the draws before it.
 */
#include "circuit/plain_circuit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "circuit/circuit_pickle.h"
#include "support/pickle_assembler.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

// The tables of streams keep their hand-made layout, one case to a line
// where it fits.
// clang-format off

using testing::Stream;

// The fast path may decline anything, but what it accepts must be exactly
// what the machine makes of the same bytes.
void expect_agrees_with_machine(const std::string& bytes, const std::string& label) {
  // An empty result passes at once, so callers that need acceptance must assert it themselves.
  std::optional<Circuit> plain = read_plain_circuit_pickle(bytes);
  if (!plain) return;
  auto machine = read_circuit_pickle_by_machine(bytes);
  // The streamed message is evaluated only when the assertion fails, which is when the variant
  // holds the PickleError that std::get asks for.
  ASSERT_TRUE(std::holds_alternative<Circuit>(machine))
      << label << ": the fast path accepted what the machine refuses: "
      << std::get<PickleError>(machine).description();
  ASSERT_TRUE(std::get<Circuit>(machine) == *plain) << label << ": the circuits differ";
}

// Writes a circuit in the plain form, varying what a writer may vary: batch
// sizes, single items with APPEND/SETITEM, field order, text and integer
// widths, PROTO and FRAME between opcodes.
class PlainWriter {
 public:
  // The generator is held by reference: writing advances the caller's sequence, and the caller's
  // generator must outlive the writer.
  explicit PlainWriter(std::mt19937_64& rng) : rng_(rng) {}

  // The stream gathers in s_ and is never cleared, so a writer serves for one circuit.
  std::string write(const Circuit& c) {
    maybe_frame();
    s_.op(op::EMPTY_DICT);
    const bool netlist_first = pick(4) == 0;
    s_.op(op::MARK);
    for (int field = 0; field < 2; ++field) {
      // True when this pass writes the gates. With netlist_first false, field 0 gives true !=
      // false, so gates come first; with it true, field 0 gives true != true, so the netlist does.
      if ((field == 0) != netlist_first) {
        text("gates");
        list(c.gates.size(), [&](size_t g) { gate(c.gates[g].op); });
      } else {
        text("netlist");
        list(c.netlist.size(), [&](size_t n) {
          std::span<const uint64_t> targets = c.netlist[n];
          list(targets.size(), [&](size_t t) { integer(targets[t]); });
        });
      }
    }
    s_.op(op::SETITEMS);
    maybe_frame();
    s_.op(op::STOP);
    return s_.str();
  }

 private:
  // Uniform over 0 to below - 1. The bound must be at least 1, since 0 - 1 wraps round to the
  // largest uint64_t.
  uint64_t pick(uint64_t below) { return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng_); }

  void maybe_frame() {
    // The frame length is random and bears no relation to the bytes that follow, so a round trip
    // succeeds only if the reader doesn't hold the stream to it. The PROTO number, 0 to 5, varies
    // just as freely.
    if (pick(8) == 0) s_.op(op::FRAME).le(pick(100000), 8);
    if (pick(16) == 0) s_.op(op::PROTO).le(pick(6), 1);
  }

  void text(std::string_view t) {
    maybe_frame();
    if (pick(2) == 0) {
      s_.unicode(t);
    } else {
      s_.counted(op::BINUNICODE, 4, t);
    }
  }

  void integer(uint64_t v) {
    maybe_frame();
    // A value that fits a narrow form may still be written wider: 70 can come out in one, two or
    // four bytes. Values must stay below 2^31 to survive the cast to int32_t in the last branch;
    // the generator here keeps under 2^20.
    if (v < 256 && pick(2) == 0) {
      s_.binint1(static_cast<uint8_t>(v));
    } else if (v < 65536 && pick(2) == 0) {
      s_.op(op::BININT2).le(v, 2);
    } else {
      s_.binint(static_cast<int32_t>(v));
    }
  }

  void gate(GateOp gate_op) {
    // Indexed by the enum's value, so the order must follow that of GateOp.
    static constexpr const char* NAMES[] = {"AND", "XOR", "NOT"};
    maybe_frame();
    s_.op(op::EMPTY_DICT);
    text("op");
    text(NAMES[static_cast<int>(gate_op)]);
    s_.op(op::SETITEM);
  }

  template <typename WriteItem>
  void list(size_t count, WriteItem write_item) {
    maybe_frame();
    s_.op(op::EMPTY_LIST);
    size_t done = 0;
    while (done < count) {
      // From 1 to 5 items, never more than are left: with 2 left the batch is 1 or 2. The loop
      // condition keeps pick's bound above zero, and an empty list is EMPTY_LIST alone.
      const size_t batch = 1 + pick(std::min<size_t>(count - done, 5));
      if (batch == 1) {
        // A single item goes straight onto the list with APPEND, which needs no MARK.
        write_item(done++);
        s_.op(op::APPEND);
        continue;
      }
      s_.op(op::MARK);
      for (size_t k = 0; k < batch; ++k) write_item(done++);
      maybe_frame();
      s_.op(op::APPENDS);
    }
  }

  std::mt19937_64& rng_;
  Stream s_;
};

Circuit small_random_circuit(std::mt19937_64& rng) {
  auto pick = [&](uint64_t below) { return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng); };
  Circuit c;
  c.gates.resize(pick(6));
  for (Gate& gate : c.gates) gate.op = static_cast<GateOp>(pick(3));
  // One time in four the netlist has any length from 0 to 69; otherwise it has 64 or 65 entries
  // more than there are gates. The circuit need not be one that can be evaluated, as it is only
  // written and read.
  std::vector<std::vector<uint64_t>> entries(pick(4) == 0 ? pick(70) : c.gates.size() + 64 + pick(2));
  for (auto& entry : entries) {
    // Three entries in four are sure to be empty; the others get 0 to 3 targets.
    const uint64_t size = pick(4) == 0 ? pick(4) : 0;
    for (uint64_t k = 0; k < size; ++k) entry.push_back(pick(3) == 0 ? pick(1u << 20) : pick(80));
  }
  c.netlist = entries;
  return c;
}

TEST(PlainCircuitReader, ReadsWhatWritersVaryToTheSameCircuit) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 500; ++round) {
    const Circuit circuit = small_random_circuit(rng);
    const std::string bytes = PlainWriter(rng).write(circuit);
    std::optional<Circuit> plain = read_plain_circuit_pickle(bytes);
    // Acceptance is asserted first because the next line dereferences the optional.
    ASSERT_TRUE(plain.has_value()) << "round " << round;
    EXPECT_TRUE(*plain == circuit) << "round " << round;
    expect_agrees_with_machine(bytes, "round " + std::to_string(round));
  }
}

// Damaged streams: whatever the fast path still accepts must be what the
// machine reads.
TEST(PlainCircuitReader, AcceptsNothingTheMachineReadsOtherwise) {
  static constexpr uint8_t INTERESTING[] = {
      op::MARK, op::APPEND, op::APPENDS, op::SETITEM, op::SETITEMS, op::EMPTY_DICT,
      op::EMPTY_LIST, op::STOP, op::BININT1, op::BININT, op::SHORT_BINUNICODE, op::FRAME,
      op::PROTO, op::POP, op::DUP, op::MEMOIZE, op::BINGET, 0xFF, 0x00, 0x02, 0x03};
  std::mt19937_64 rng(11);
  auto pick = [&](uint64_t below) { return std::uniform_int_distribution<uint64_t>(0, below - 1)(rng); };
  int still_accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = PlainWriter(rng).write(small_random_circuit(rng));
    for (uint64_t m = 1 + pick(3); m > 0; --m) {
      // The bytes never run out: a written stream has at least 18, the 12 letters of the two field
      // names and six opcodes, while three erasures take at most 12.
      const size_t at = pick(bytes.size());
      // Two times in three the byte comes from the table, so that damage often yields another
      // opcode rather than noise.
      const char byte = static_cast<char>(pick(3) == 0 ? pick(256) : INTERESTING[pick(std::size(INTERESTING))]);
      // Overwrites a byte, inserts one, erases up to 4, or copies a run of up to 12 from elsewhere
      // in the stream; erase and substr stop at the end of the string.
      switch (pick(4)) {
        case 0: bytes[at] = byte; break;
        case 1: bytes.insert(bytes.begin() + static_cast<long>(at), byte); break;
        case 2: bytes.erase(at, 1 + pick(4)); break;
        case 3: bytes.insert(at, bytes.substr(pick(bytes.size()), 1 + pick(12))); break;
      }
    }
    if (read_plain_circuit_pickle(bytes)) ++still_accepted;
    expect_agrees_with_machine(bytes, "round " + std::to_string(round));
    // A failed ASSERT in the helper leaves only the helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(still_accepted, 100);  // the comparison was not vacuous
}

struct Case {
  const char* name;
  std::string bytes;
  // Whether the fast path takes the bytes; false says nothing about whether the machine can read
  // them.
  bool accepted;
};

// Leaves the gate's dict on the stack; the caller adds the opcode that puts it into a list.
std::string gate_bytes(const char* name) {
  return Stream().op(op::EMPTY_DICT).unicode("op").unicode(name).op(op::SETITEM).str();
}

// A circuit dict around the given gates list body and netlist list body.
std::string circuit_bytes(const std::string& gates, const std::string& netlist) {
  return Stream()
      .op(op::PROTO).le(4, 1)
      .op(op::EMPTY_DICT).op(op::MARK)
      .unicode("gates").op(op::EMPTY_LIST).raw(gates)
      .unicode("netlist").op(op::EMPTY_LIST).raw(netlist)
      .op(op::SETITEMS).op(op::STOP)
      .str();
}

TEST(PlainCircuitReader, TakesOnlyTheLayoutsThatConvert) {
  // The bare "a" and "." joined on below are the opcodes APPEND and STOP.
  const std::string and_gate = gate_bytes("AND");
  const std::string entry = Stream().op(op::EMPTY_LIST).binint1(65).op(op::APPEND).str();
  const Case cases[] = {
      {"one gate, one entry", circuit_bytes(and_gate + "a", entry + "a"), true},
      {"no gates, empty netlist", circuit_bytes("", ""), true},
      {"FRAME inside a gate",
       circuit_bytes(Stream().op(op::EMPTY_DICT).unicode("op").op(op::FRAME).le(9, 8).unicode("NOT")
                         .op(op::SETITEM).op(op::APPEND).str(), ""),
       true},
      {"a gate's pairs in a MARK batch",
       circuit_bytes(Stream().op(op::EMPTY_DICT).op(op::MARK).unicode("op").unicode("XOR")
                         .op(op::SETITEMS).op(op::APPEND).str(), ""),
       true},
      {"bytes after STOP", circuit_bytes("", "") + ".", false},
      {"unknown operation", circuit_bytes(gate_bytes("OR") + "a", ""), false},
      {"gate without op", circuit_bytes(Stream().op(op::EMPTY_DICT).op(op::APPEND).str(), ""), false},
      {"gate with a second pair",
       circuit_bytes(Stream().op(op::EMPTY_DICT).unicode("op").unicode("AND").op(op::SETITEM)
                         .unicode("x").unicode("y").op(op::SETITEM).op(op::APPEND).str(), ""),
       false},
      {"negative node number",
       circuit_bytes("", Stream().op(op::EMPTY_LIST).binint(-1).op(op::APPEND).op(op::APPEND).str()),
       false},
      {"APPEND with nothing above the list's MARK",
       circuit_bytes(Stream().op(op::MARK).raw(and_gate).op(op::APPEND).str(), ""), false},
      {"duplicate gates field",
       Stream().op(op::EMPTY_DICT).op(op::MARK).unicode("gates").op(op::EMPTY_LIST)
           .unicode("gates").op(op::EMPTY_LIST).unicode("netlist").op(op::EMPTY_LIST)
           .op(op::SETITEMS).op(op::STOP).str(),
       false},
      {"missing netlist",
       Stream().op(op::EMPTY_DICT).unicode("gates").op(op::EMPTY_LIST).op(op::SETITEM)
           .op(op::STOP).str(),
       false},
      {"memoised list",
       Stream().op(op::EMPTY_DICT).op(op::MEMOIZE).op(op::MARK).unicode("gates").op(op::EMPTY_LIST)
           .unicode("netlist").op(op::EMPTY_LIST).op(op::SETITEMS).op(op::STOP).str(),
       false},
      {"cut inside a text", circuit_bytes("", "").substr(0, 10), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_plain_circuit_pickle(c.bytes).has_value(), c.accepted) << c.name;
    // Whichever way it goes, reading gives what the machine gives.
    auto read = read_circuit_pickle(c.bytes);
    auto machine = read_circuit_pickle_by_machine(c.bytes);
    // Both must hold the same alternative before either std::get below, which would throw on the
    // other one.
    ASSERT_EQ(read.index(), machine.index()) << c.name;
    if (auto* error = std::get_if<PickleError>(&machine)) {
      EXPECT_EQ(std::get<PickleError>(read).description(), error->description()) << c.name;
    } else {
      EXPECT_TRUE(std::get<Circuit>(read) == std::get<Circuit>(machine)) << c.name;
    }
  }
}

// What python3 writes without a memo takes the fast path from protocol 1
// on (protocol 0 writes texts as lines); with the default memo it never does.
TEST(PlainCircuitReader, TakesWhatPythonWritesWithoutMemo) {
  for (int protocol = 0; protocol <= 5; ++protocol) {
    const std::string suffix = "_p" + std::to_string(protocol) + ".pkl";
    const std::string plain = testing::fixture("circuit_plain" + suffix);
    const std::string memoised = testing::fixture("circuit_dict_default" + suffix);
    std::optional<Circuit> read = read_plain_circuit_pickle(plain);
    EXPECT_EQ(read.has_value(), protocol >= 1) << protocol;
    if (read) {
      EXPECT_EQ(read->gates.size(), 3u);
      EXPECT_EQ(read->netlist.size(), 67u);
      // Copied into a vector because spans have no equality operator.
      EXPECT_TRUE(std::vector<uint64_t>(read->netlist[2].begin(), read->netlist[2].end()) ==
                  std::vector<uint64_t>{67});
    }
    EXPECT_FALSE(read_plain_circuit_pickle(memoised).has_value()) << protocol;
    // For protocol 0 the fast path declines, so this call compares nothing.
    expect_agrees_with_machine(plain, "protocol " + std::to_string(protocol));
  }
}

// clang-format on

}  // namespace
}  // namespace kiosk
