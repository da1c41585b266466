/*
 * Builds the table of streams once, on first use, and hands out a reference to it. Each row pairs
 * the bytes with the error expected of them, whose number is an offset into those bytes, so a
 * change to a stream can move the number.
 */
#include "support/hostile_streams.h"

#include <cstdint>

#include "support/pickle_assembler.h"
#include "support/test_files.h"

namespace kiosk::testing {
namespace {

constexpr size_t MILLION = 1000000;

// Appends the pieces (the operator+ chains of std::string trip a false
// warning of the compiler at -O3).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// In the rows with a counted length the offset is the opcode byte plus the length field: 1 + 8 =
// 9, 1 + 4 = 5, 1 + 1 = 2.
std::vector<HostileStream> make_hostile_streams() {
  const std::string marks = repeat("(", MILLION);
  // A length field, then eleven bytes that end in STOP.
  const std::string tail = "short tail.";
  // The 1001st list or tuple ends at 1000000 + 1001 = 1001001. Appending starts from a value of
  // depth 1, so the 1000th step fails: at 1000000 + 1000 for lists, and at 3 * 1000000 + 1 + 1000
  // = 3001001 for dicts, whose levels take three bytes each.
  return {
      // The LIST that would make depth 1001 fails.
      {"a million marks then a million lists", join({marks, repeat("l", MILLION), "."}),
       "Eval(NestingTooDeep, 1001001)"},
      {"a million marks then a million tuples", join({marks, repeat("t", MILLION), "."}),
       "Eval(NestingTooDeep, 1001001)"},
      {"a million nested append levels", join({repeat("]", MILLION), repeat("a", MILLION), "."}),
       "Eval(NestingTooDeep, 1001000)"},
      {"a million nested dicts",
       join({repeat(Stream().op(op::EMPTY_DICT).binint1(0).str(), MILLION), "}",
             repeat("s", MILLION), "."}),
       "Eval(NestingTooDeep, 3001001)"},
      {"BINBYTES8 of 2^63", Stream().op(op::BINBYTES8).le(uint64_t{1} << 63, 8).raw(tail),
       "Eval(EOFWhileParsing, 9)"},
      {"BINUNICODE8 of 2^64-1", Stream().op(op::BINUNICODE8).le(~uint64_t{0}, 8).raw(tail),
       "Eval(EOFWhileParsing, 9)"},
      {"BINBYTES of 2^32-1", Stream().op(op::BINBYTES).le(0xFFFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"BINUNICODE of 2^32-1", Stream().op(op::BINUNICODE).le(0xFFFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"BINSTRING of 2^31-1", Stream().op(op::BINSTRING).le(0x7FFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"LONG4 of 2^31-1", Stream().op(op::LONG4).le(0x7FFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"SHORT_BINBYTES of 255", Stream().op(op::SHORT_BINBYTES).le(255, 1).raw(tail),
       "Eval(EOFWhileParsing, 2)"},
  };
}

}  // namespace

const std::vector<HostileStream>& hostile_streams() {
  static const std::vector<HostileStream> all = make_hostile_streams();
  return all;
}

}  // namespace kiosk::testing
