// The pickle machine: literal forms, opcode effects, memo rules and every
// error code with its position, as tables of assembled streams.
#include "circuit/pickle_machine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/pickle_assembler.h"
#include "support/pickle_tables.h"

namespace kiosk::testing {
namespace {

// The tables of streams keep their hand-made layout, one case to a line
// where it fits.
// clang-format off

// The InvalidLiteral description of `text` at `position`.
std::string invalid_literal(std::string_view text, uint64_t position) {
  // The list holds the decimal value of each byte, so the text "1x" at position 4 gives
  // "Eval(InvalidLiteral([49, 120]), 4)" and an empty text gives "[]".
  std::string out = "Eval(InvalidLiteral([";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) out += ", ";
    // Plain char may be signed, and byte 0xe9 would then print as -23 instead of 233; the cast
    // keeps the values in 0 to 255.
    out += std::to_string(static_cast<unsigned char>(text[i]));
  }
  // The caller counts the position by hand. For a text opcode it lies just past the line feed: one
  // opcode byte, the text as written with quotes or suffix, and the line feed.
  return out + "]), " + std::to_string(position) + ")";
}

// Binds the shared table checker to `run`, so each table lists just name, stream and expected
// text. Inside kiosk::testing the qualifier `testing` finds that namespace, not the global one of
// GoogleTest.
void check_all(const std::vector<StreamCase>& cases) { testing::check_all(cases, run); }

// STOP needs a value above the last mark: alone it underflows at 1, right after a MARK at 2. With
// MARK, 1, MARK, 2 it yields Int(2) and drops the marks and the 1 below.
TEST(PickleMachine, StreamBoundaries) {
  // A cut-short argument is reported at the position after the opcode, however many of its bytes
  // are there: FRAME with 7 of its 8 length bytes still gives 1. A complete FRAME length may
  // exceed the rest of the stream, as 1000 does here.
  check_all({
      {"empty input", "", "Eval(EOFWhileParsing, 0)"},
      {"no stop", Stream().op(op::NONE), "Eval(EOFWhileParsing, 1)"},
      {"none", Stream().op(op::NONE).stop(), "None"},
      {"stop alone", Stream().stop(), "Eval(StackUnderflow, 1)"},
      {"stop after mark", Stream().op(op::MARK).stop(), "Eval(StackUnderflow, 2)"},
      {"stop discards the rest",
       Stream().op(op::MARK).binint1(1).op(op::MARK).binint1(2).stop(), "Int(2)"},
      {"proto 5", Stream().op(op::PROTO).le(5, 1).op(op::NONE).stop(), "None"},
      {"proto 200", Stream().op(op::PROTO).le(200, 1).op(op::NONE).stop(), "None"},
      {"frame length not checked", Stream().op(op::FRAME).le(1000, 8).op(op::NONE).stop(),
       "None"},
      {"proto cut short", Stream().op(op::PROTO), "Eval(EOFWhileParsing, 1)"},
      {"frame cut short", Stream().op(op::FRAME).raw("1234567"), "Eval(EOFWhileParsing, 1)"},
  });
}

// The refusal comes as soon as the opcode byte is read, so the position is 1 whether or not an
// argument follows, as EXT1 and EXT2 show, and several streams need no STOP. The byte is printed
// as the character with that code: 0xFF as the two UTF-8 bytes of U+00FF, control codes such as
// 0x82 as a hex escape.
TEST(PickleMachine, RefusedOpcodes) {
  check_all({
      {"letter A", Stream().raw("A").stop(), "Eval(Unsupported('A'), 1)"},
      {"after a value", Stream().op(op::NONE).raw("A"), "Eval(Unsupported('A'), 2)"},
      {"PERSID", Stream().op(op::PERSID).line("x"), "Eval(Unsupported('P'), 1)"},
      {"BINPERSID", Stream().op(op::BINPERSID), "Eval(Unsupported('Q'), 1)"},
      {"EXT1", Stream().op(op::EXT1).le(1, 1), "Eval(Unsupported('\\u{82}'), 1)"},
      {"EXT2", Stream().op(op::EXT2), "Eval(Unsupported('\\u{83}'), 1)"},
      {"EXT4", Stream().op(op::EXT4), "Eval(Unsupported('\\u{84}'), 1)"},
      {"BYTEARRAY8", Stream().op(op::BYTEARRAY8), "Eval(Unsupported('\\u{96}'), 1)"},
      {"NEXT_BUFFER", Stream().op(op::NEXT_BUFFER), "Eval(Unsupported('\\u{97}'), 1)"},
      {"READONLY_BUFFER", Stream().op(op::READONLY_BUFFER), "Eval(Unsupported('\\u{98}'), 1)"},
      {"byte 0xff", Stream().op(0xFF), "Eval(Unsupported('\xc3\xbf'), 1)"},
      {"NUL", Stream().op(0), "Eval(Unsupported('\\u{0}'), 1)"},
  });
}

// INT reads exactly "01" and "00" as booleans, while "001" is the number 1. INT must fit in 64
// signed bits, so 2^63 fails at 21 (opcode, 19 digits, line feed), but LONG accepts it and shows
// as "big". LONG drops one trailing L before it parses, hence "1LL" reports the bytes of "1L" yet
// position 5 counts both. FLOAT takes "NaN" and "-inf" but not "nan" or "Inf", and turns 1e999
// into infinity.
TEST(PickleMachine, Numbers) {
  // LONG1 and LONG4 payloads are little-endian two's complement: ff is -1, ff 00 is 255, and 01 01
  // is 1 + 256 = 257. Seven zero bytes and 80 give the int64 minimum; one more zero byte makes the
  // same bits positive 2^63. BINFLOAT is big-endian, so 3f f8 comes first for 1.5. Payloads with
  // zero bytes are built with an explicit length or by appending a char, because a C string
  // literal would end at the first zero.
  check_all({
      {"INT 01 is true", Stream().text(op::INT, "01").stop(), "True"},
      {"INT 00 is false", Stream().text(op::INT, "00").stop(), "False"},
      {"INT 1", Stream().text(op::INT, "1").stop(), "Int(1)"},
      {"INT 001", Stream().text(op::INT, "001").stop(), "Int(1)"},
      {"INT +7", Stream().text(op::INT, "+7").stop(), "Int(7)"},
      {"INT crlf", Stream().text(op::INT, "5\r").stop(), "Int(5)"},
      {"INT min", Stream().text(op::INT, "-9223372036854775808").stop(),
       "Int(-9223372036854775808)"},
      {"INT 2^63", Stream().text(op::INT, "9223372036854775808").stop(),
       invalid_literal("9223372036854775808", 21)},
      {"INT 1x", Stream().text(op::INT, "1x").stop(), "Eval(InvalidLiteral([49, 120]), 4)"},
      {"INT empty", Stream().text(op::INT, "").stop(), "Eval(InvalidLiteral([]), 2)"},
      {"INT sign only", Stream().text(op::INT, "-").stop(), invalid_literal("-", 3)},
      {"INT space", Stream().text(op::INT, " 1").stop(), invalid_literal(" 1", 4)},
      {"INT without line feed", Stream().op(op::INT).raw("5"), "Eval(EOFWhileParsing, 2)"},
      {"LONG 2^63", Stream().text(op::LONG, "9223372036854775808L").stop(), "Long(big)"},
      {"LONG underscores", Stream().text(op::LONG, "1_000L").stop(), "Long(1000)"},
      {"LONG without L", Stream().text(op::LONG, "-12").stop(), "Long(-12)"},
      {"LONG min", Stream().text(op::LONG, "-9223372036854775808L").stop(),
       "Long(-9223372036854775808)"},
      {"LONG below min", Stream().text(op::LONG, "-9223372036854775809L").stop(), "Long(big)"},
      {"LONG leading underscore", Stream().text(op::LONG, "_1").stop(),
       "Eval(InvalidLiteral([95, 49]), 4)"},
      {"LONG two Ls", Stream().text(op::LONG, "1LL").stop(), invalid_literal("1L", 5)},
      {"LONG L alone", Stream().text(op::LONG, "L").stop(), "Eval(InvalidLiteral([]), 3)"},
      {"LONG 100 digits", Stream().text(op::LONG, std::string(100, '9')).stop(), "Long(big)"},
      {"LONG1 empty is 0", Stream().counted(op::LONG1, 1, "").stop(), "Long(0)"},
      {"LONG1 -1", Stream().counted(op::LONG1, 1, "\xff").stop(), "Long(-1)"},
      {"LONG1 255", Stream().counted(op::LONG1, 1, std::string("\xff\x00", 2)).stop(),
       "Long(255)"},
      {"LONG1 int64 min", Stream().counted(op::LONG1, 1, std::string(7, '\0') + "\x80").stop(),
       "Long(-9223372036854775808)"},
      {"LONG1 2^63", Stream().counted(op::LONG1, 1, std::string(7, '\0') + "\x80" + '\0').stop(),
       "Long(big)"},
      {"LONG1 sign-extended -1", Stream().counted(op::LONG1, 1, std::string(12, '\xff')).stop(),
       "Long(-1)"},
      {"LONG4", Stream().counted(op::LONG4, 4, "\x01\x01").stop(), "Long(257)"},
      {"LONG4 negative length", Stream().op(op::LONG4).le(0xFFFFFFFF, 4).stop(),
       "Eval(NegativeLength, 5)"},
      {"BININT", Stream().binint(-2).stop(), "Int(-2)"},
      {"BININT1", Stream().binint1(255).stop(), "Int(255)"},
      {"BININT2", Stream().op(op::BININT2).le(0xFFFF, 2).stop(), "Int(65535)"},
      {"BININT2 cut short", Stream().op(op::BININT2).le(1, 1), "Eval(EOFWhileParsing, 1)"},
      {"BINFLOAT", Stream().op(op::BINFLOAT).raw(std::string("\x3f\xf8\0\0\0\0\0\0", 8)).stop(),
       "Float(1.5)"},
      {"FLOAT", Stream().text(op::FLOAT, "-2.5e-3").stop(), "Float(-0.0025000000000000001)"},
      {"FLOAT point first", Stream().text(op::FLOAT, ".5").stop(), "Float(0.5)"},
      {"FLOAT point last", Stream().text(op::FLOAT, "+5.").stop(), "Float(5)"},
      {"FLOAT inf", Stream().text(op::FLOAT, "-inf").stop(), "Float(-inf)"},
      {"FLOAT overflow", Stream().text(op::FLOAT, "1e999").stop(), "Float(inf)"},
      {"FLOAT NaN", Stream().text(op::FLOAT, "NaN").stop(), "Float(nan)"},
      {"FLOAT nan", Stream().text(op::FLOAT, "nan").stop(), invalid_literal("nan", 5)},
      {"FLOAT Inf", Stream().text(op::FLOAT, "Inf").stop(), invalid_literal("Inf", 5)},
      {"FLOAT point alone", Stream().text(op::FLOAT, ".").stop(), invalid_literal(".", 3)},
      {"FLOAT bare exponent", Stream().text(op::FLOAT, "1e").stop(), invalid_literal("1e", 4)},
      {"FLOAT exponent only", Stream().text(op::FLOAT, "e5").stop(), invalid_literal("e5", 4)},
      {"FLOAT hex", Stream().text(op::FLOAT, "0x1p3").stop(), invalid_literal("0x1p3", 7)},
  });
}

// STRING strips its quotes when the same quote stands at both ends of at least two characters;
// otherwise they stay in the value. Errors list the text after stripping but count the position
// with the quotes: 'a\0' reports the three bytes 97, 92, 48 at 1 + 5 + 1 = 7. UNICODE reads raw
// bytes as Latin-1, so e9 becomes c3 a9, and rejects surrogates and code points above 10FFFF.
TEST(PickleMachine, Texts) {
  // Counted texts are checked for UTF-8 after the whole payload is read: BINUNICODE8 with one bad
  // byte fails at 1 + 8 + 1 = 10. Lengths of BINSTRING are signed, so 0x80000000 is negative and
  // fails at 5, before any payload is needed. A short payload is reported where it starts (5), a
  // short length field right after the opcode (1).
  check_all({
      {"STRING quoted", Stream().text(op::STRING, "'abc'").stop(), "Bytes(\"abc\")"},
      {"STRING double quoted", Stream().text(op::STRING, "\"abc\"").stop(), "Bytes(\"abc\")"},
      {"STRING mismatched quotes", Stream().text(op::STRING, "\"abc'").stop(),
       "Bytes(\"\\x22abc'\")"},
      {"STRING one quote", Stream().text(op::STRING, "'").stop(), "Bytes(\"'\")"},
      {"STRING escapes", Stream().text(op::STRING, "'\\\\\\a\\b\\t\\n\\v\\f\\r\\x4a\\xFf'").stop(),
       "Bytes(\"\\x5c\\x07\\x08\\x09\\x0a\\x0b\\x0c\\x0dJ\\xff\")"},
      {"STRING backslash 0", Stream().text(op::STRING, "'a\\0'").stop(),
       "Eval(InvalidLiteral([97, 92, 48]), 7)"},
      {"STRING escaped quote", Stream().text(op::STRING, "'\\''").stop(),
       "Eval(InvalidLiteral([92, 39]), 6)"},
      {"STRING short hex", Stream().text(op::STRING, "'\\x4'").stop(), invalid_literal("\\x4", 7)},
      {"STRING trailing backslash", Stream().text(op::STRING, "a\\").stop(),
       invalid_literal("a\\", 4)},
      {"UNICODE escape", Stream().text(op::UNICODE, "caf\\u00e9").stop(), "Str(\"caf\\xc3\\xa9\")"},
      {"UNICODE latin-1 byte", Stream().text(op::UNICODE, "\xe9").stop(), "Str(\"\\xc3\\xa9\")"},
      {"UNICODE long escape", Stream().text(op::UNICODE, "\\U0001F600").stop(),
       "Str(\"\\xf0\\x9f\\x98\\x80\")"},
      {"UNICODE backslash q", Stream().text(op::UNICODE, "\\q").stop(),
       "Eval(InvalidLiteral([92, 113]), 4)"},
      {"UNICODE surrogate", Stream().text(op::UNICODE, "\\ud800").stop(),
       invalid_literal("\\ud800", 8)},
      {"UNICODE beyond 10FFFF", Stream().text(op::UNICODE, "\\U00110000").stop(),
       invalid_literal("\\U00110000", 12)},
      {"UNICODE short escape", Stream().text(op::UNICODE, "x\\u12").stop(),
       invalid_literal("x\\u12", 7)},
      {"SHORT_BINUNICODE", Stream().unicode("h\xc3\xa9").stop(), "Str(\"h\\xc3\\xa9\")"},
      {"SHORT_BINUNICODE not UTF-8", Stream().unicode("\xff").stop(), "Eval(StringNotUTF8, 3)"},
      {"BINUNICODE", Stream().counted(op::BINUNICODE, 4, "gates").stop(), "Str(\"gates\")"},
      {"BINUNICODE8", Stream().counted(op::BINUNICODE8, 8, "x").stop(), "Str(\"x\")"},
      {"BINUNICODE8 not UTF-8", Stream().counted(op::BINUNICODE8, 8, "\xc3").stop(),
       "Eval(StringNotUTF8, 10)"},
      {"long text", Stream().counted(op::BINUNICODE, 4, std::string(20, 'a')).stop(),
       "Str(\"" + std::string(20, 'a') + "\")"},
      {"BINSTRING", Stream().counted(op::BINSTRING, 4, "ab").stop(), "Bytes(\"ab\")"},
      {"BINSTRING negative", Stream().op(op::BINSTRING).le(0x80000000, 4),
       "Eval(NegativeLength, 5)"},
      {"SHORT_BINSTRING", Stream().counted(op::SHORT_BINSTRING, 1, "\xff").stop(),
       "Bytes(\"\\xff\")"},
      {"BINBYTES", Stream().counted(op::BINBYTES, 4, "").stop(), "Bytes(\"\")"},
      {"SHORT_BINBYTES", Stream().bytes("xy").stop(), "Bytes(\"xy\")"},
      {"BINBYTES8", Stream().counted(op::BINBYTES8, 8, "z").stop(), "Bytes(\"z\")"},
      {"counted bytes cut short", Stream().op(op::BINUNICODE).le(5, 4).raw("ab"),
       "Eval(EOFWhileParsing, 5)"},
      {"length field cut short", Stream().op(op::BINUNICODE).le(5, 2),
       "Eval(EOFWhileParsing, 1)"},
  });
}

// Items above the last mark are all that an opcode can reach, so TUPLE1 after a MARK underflows
// although a 1 lies below it. POP is the exception: with nothing above the mark it removes the
// mark, and the 1 is on top again. The type of the target is checked even when there is nothing to
// add, as APPENDS and ADDITEMS with an empty group show.
TEST(PickleMachine, Containers) {
  // Dicts and sets keep their items in stream order without looking for equal keys, so SETITEMS
  // with 1, 2, 1, 3, 9 gives two entries for key 1 and drops the odd 9. In the nested tuple case,
  // TUPLE1 and TUPLE2 each leave one value, which TUPLE3 then takes together with the 4.
  check_all({
      {"append", Stream().op(op::EMPTY_LIST).binint1(5).op(op::APPEND).stop(), "List[Int(5)]"},
      {"append to dict", Stream().op(op::EMPTY_DICT).binint1(5).op(op::APPEND).stop(),
       "Eval(InvalidStackTop(\"list\", \"Dict(len 0)\"), 4)"},
      {"append to nothing", Stream().binint1(5).op(op::APPEND).stop(),
       "Eval(StackUnderflow, 3)"},
      {"appends", Stream().op(op::EMPTY_LIST).op(op::MARK).binint1(1).binint1(2).op(op::APPENDS).stop(),
       "List[Int(1), Int(2)]"},
      {"appends nothing to a tuple", Stream().op(op::EMPTY_TUPLE).op(op::MARK).op(op::APPENDS).stop(),
       "Eval(InvalidStackTop(\"list\", \"Tuple(len 0)\"), 3)"},
      {"appends without mark", Stream().op(op::EMPTY_LIST).op(op::APPENDS).stop(),
       "Eval(StackUnderflow, 2)"},
      {"appends with nothing below the mark", Stream().op(op::MARK).binint1(1).op(op::APPENDS),
       "Eval(StackUnderflow, 4)"},
      {"list", Stream().op(op::MARK).op(op::NONE).text(op::INT, "01").op(op::LIST).stop(),
       "List[None, True]"},
      {"tuple", Stream().op(op::MARK).binint1(1).op(op::TUPLE).stop(), "Tuple(Int(1))"},
      {"tuple1-3",
       Stream().binint1(1).op(op::TUPLE1).binint1(2).binint1(3).op(op::TUPLE2).binint1(4).op(op::TUPLE3).stop(),
       "Tuple(Tuple(Int(1)), Tuple(Int(2), Int(3)), Int(4))"},
      {"tuple2 of one", Stream().binint1(1).op(op::TUPLE2), "Eval(StackUnderflow, 3)"},
      {"tuple1 stops at the mark", Stream().binint1(1).op(op::MARK).op(op::TUPLE1),
       "Eval(StackUnderflow, 4)"},
      {"dict drops the unpaired item",
       Stream().op(op::MARK).binint1(1).binint1(2).binint1(3).op(op::DICT).stop(),
       "Dict{Int(1): Int(2)}"},
      {"setitem", Stream().op(op::EMPTY_DICT).unicode("k").op(op::NONE).op(op::SETITEM).stop(),
       "Dict{Str(\"k\"): None}"},
      {"setitem without key", Stream().op(op::EMPTY_DICT).op(op::NONE).op(op::SETITEM),
       "Eval(StackUnderflow, 3)"},
      {"setitem on list", Stream().op(op::EMPTY_LIST).op(op::NONE).op(op::NONE).op(op::SETITEM),
       "Eval(InvalidStackTop(\"dict\", \"List(len 0)\"), 4)"},
      {"setitems keeps duplicates, drops the unpaired item",
       Stream().op(op::EMPTY_DICT).op(op::MARK).binint1(1).binint1(2).binint1(1).binint1(3)
           .binint1(9).op(op::SETITEMS).stop(),
       "Dict{Int(1): Int(2), Int(1): Int(3)}"},
      {"additems", Stream().op(op::EMPTY_SET).op(op::MARK).binint1(2).binint1(2).op(op::ADDITEMS).stop(),
       "Set{Int(2), Int(2)}"},
      {"additems to frozenset",
       Stream().op(op::MARK).op(op::FROZENSET).op(op::MARK).op(op::ADDITEMS),
       "Eval(InvalidStackTop(\"set\", \"FrozenSet(len 0)\"), 4)"},
      {"frozenset", Stream().op(op::MARK).binint1(1).binint1(2).op(op::FROZENSET).stop(),
       "FrozenSet{Int(1), Int(2)}"},
      {"pop", Stream().binint1(1).binint1(2).op(op::POP).stop(), "Int(1)"},
      {"pop on empty stack pops the mark",
       Stream().binint1(1).op(op::MARK).op(op::POP).stop(), "Int(1)"},
      {"pop on nothing", Stream().op(op::POP), "Eval(StackUnderflow, 1)"},
      {"pop_mark", Stream().binint1(1).op(op::MARK).binint1(2).op(op::POP_MARK).stop(), "Int(1)"},
      {"pop_mark without mark", Stream().binint1(1).op(op::POP_MARK), "Eval(StackUnderflow, 3)"},
      {"dup copies", Stream().op(op::EMPTY_LIST).op(op::DUP).binint1(1).op(op::APPEND).op(op::TUPLE2).stop(),
       "Tuple(List[], List[Int(1)])"},
      {"dup on empty", Stream().op(op::MARK).op(op::DUP), "Eval(StackUnderflow, 2)"},
  });
}

// GLOBAL just records which name it met, and nothing is imported or called. REDUCE acts on the
// names for set, frozenset and encode; for os.system it drops the argument tuple and leaves the
// global as the result. Set and frozenset want one list: an empty tuple as argument fails at 1 + 9
// + 4 + 3 = 17. In encode, U+0100 comes out as 00, its low byte.
TEST(PickleMachine, ObjectsAndGlobals) {
  // Instances have no class here: NEWOBJ, NEWOBJ_EX, OBJ and INST leave an empty dict, and BUILD
  // puts the state in its place. STACK_GLOBAL looks at the name on top before the module below it,
  // so with 1 and 2 on the stack the error names Int(2).
  check_all({
      {"set from list",
       Stream().global("builtins", "set").op(op::EMPTY_LIST).binint1(1).op(op::APPEND)
           .op(op::TUPLE1).op(op::REDUCE).stop(),
       "Set{Int(1)}"},
      {"frozenset from list, old module name",
       Stream().global("__builtin__", "frozenset").op(op::MARK).binint1(1).op(op::LIST)
           .op(op::TUPLE1).op(op::REDUCE).stop(),
       "FrozenSet{Int(1)}"},
      {"set of a tuple",
       Stream().global("builtins", "set").op(op::EMPTY_TUPLE).op(op::TUPLE1).op(op::REDUCE).stop(),
       "Eval(InvalidValue(\"set() arg\"), 17)"},
      {"frozenset of nothing",
       Stream().global("builtins", "frozenset").op(op::EMPTY_TUPLE).op(op::REDUCE).stop(),
       "Eval(InvalidValue(\"set() arg\"), 22)"},
      {"os.system is only a name", Stream().global("os", "system").stop(), "Global(Other)"},
      {"reduce of other",
       Stream().global("os", "system").op(op::MARK).unicode("touch x").op(op::TUPLE).op(op::REDUCE).stop(),
       "Global(Other)"},
      {"reduce of a non-tuple", Stream().global("os", "system").op(op::NONE).op(op::REDUCE),
       "Eval(InvalidStackTop(\"tuple\", \"None\"), 13)"},
      {"reduce of a non-global", Stream().op(op::NONE).op(op::EMPTY_TUPLE).op(op::REDUCE),
       "Eval(InvalidStackTop(\"global reference\", \"None\"), 3)"},
      {"encode",
       Stream().global("_codecs", "encode").unicode("\xc3\xa9\xc4\x80").unicode("latin1")
           .op(op::TUPLE2).op(op::REDUCE).stop(),
       "Bytes(\"\\xe9\\x00\")"},
      {"encode without text",
       Stream().global("_codecs", "encode").unicode("latin1").op(op::TUPLE1).op(op::REDUCE).stop(),
       "Eval(InvalidValue(\"encode() arg\"), 26)"},
      {"encode of bytes",
       Stream().global("_codecs", "encode").bytes("a").unicode("latin1").op(op::TUPLE2).op(op::REDUCE),
       "Eval(InvalidValue(\"encode() arg\"), 29)"},
      {"stack_global",
       Stream().unicode("builtins").unicode("set").op(op::STACK_GLOBAL).stop(), "Global(Set)"},
      {"stack_global codecs",
       Stream().unicode("_codecs").unicode("encode").op(op::STACK_GLOBAL).stop(), "Global(Encode)"},
      {"stack_global of bytes",
       Stream().unicode("builtins").bytes("set").op(op::STACK_GLOBAL),
       "Eval(InvalidStackTop(\"string\", \"Bytes(len 3)\"), 16)"},
      {"stack_global checks the name first",
       Stream().binint1(1).binint1(2).op(op::STACK_GLOBAL),
       "Eval(InvalidStackTop(\"string\", \"Int(2)\"), 5)"},
      {"stack_global of one", Stream().unicode("set").op(op::STACK_GLOBAL),
       "Eval(StackUnderflow, 6)"},
      {"newobj and build give the state",
       Stream().global("fixtures", "Thing").op(op::EMPTY_TUPLE).op(op::NEWOBJ).op(op::EMPTY_DICT)
           .unicode("a").binint1(1).op(op::SETITEM).op(op::BUILD).stop(),
       "Dict{Str(\"a\"): Int(1)}"},
      {"newobj_ex", Stream().op(op::NONE).op(op::NONE).op(op::NONE).op(op::NEWOBJ_EX).stop(), "Dict{}"},
      {"newobj of one", Stream().op(op::NONE).op(op::NEWOBJ), "Eval(StackUnderflow, 2)"},
      {"obj leaves what is below the mark",
       Stream().op(op::NONE).op(op::MARK).global("m", "C").binint1(1).op(op::OBJ).op(op::TUPLE2).stop(),
       "Tuple(None, Dict{})"},
      {"inst", Stream().op(op::MARK).binint1(1).op(op::INST).line("m").line("C").stop(), "Dict{}"},
      {"inst without mark", Stream().op(op::INST).line("m").line("C"), "Eval(StackUnderflow, 5)"},
      {"build of one", Stream().op(op::NONE).op(op::BUILD), "Eval(StackUnderflow, 2)"},
  });
}

// The value STOP yields and the memo entries it points into.
std::string run_with_memo(const std::string& stream, std::initializer_list<uint32_t> ids) {
  PickleMachine machine(stream);
  auto result = machine.run_to_stop();
  // An error ends the text here, without the memo entries, so a failing case shows the plain error
  // description.
  if (auto* error = std::get_if<PickleError>(&result)) return error->description();
  // References print as Ref(id) and are not followed, so a list that holds itself prints in finite
  // text; the entries appended below show what they point to.
  std::string out = show(std::get<PickleValue>(result));
  for (uint32_t id : ids) {
    // The lookup comes after the run, so the entries show every later append or replacement and
    // not the value at the time of storing.
    MemoEntry* entry = machine.memo().find(id);
    out += " | " + std::to_string(id) + ": ";
    out += entry == nullptr ? "absent"
                            : show(entry->value) + " uses " + std::to_string(entry->uses);
  }
  return out;
}

// A store puts the value in the memo and leaves a reference on the stack, with uses at 1; each
// fetch adds 1, and resolving a reference takes 1 off. The count is not the number of live
// references: POP does not lower it, so store, POP, fetch gives 2, and a second store to the same
// id starts again at 1 although two references stand in the tuple.
TEST(PickleMachine, Memo) {
  struct MemoCase {
    const char* name;
    std::string stream;
    // An initializer_list does not own its elements. The arrays behind these braces live as long
    // as `cases`, so a MemoCase copied out of this test would hold dangling ids.
    std::initializer_list<uint32_t> ids;
    std::string expected;
  };
  // Storing or duplicating a reference copies the entry's value, so later appends reach one side
  // only: after BINPUT 0, BINPUT 1 and an append of 5, entry 0 is still empty. MEMOIZE takes the
  // number of entries as its id, so after a single store at 5 it uses 1, not 6. BUILD leaves the
  // stored instance alone, which is why entry 0 remains an empty dict there.
  const MemoCase cases[] = {
      {"a fetched reference sees appends",
       Stream().op(op::EMPTY_LIST).binput(0).binint1(7).op(op::APPEND).op(op::POP).binget(0).stop(),
       {0}, "Ref(0) | 0: List[Int(7)] uses 2"},
      {"references stay references in containers",
       Stream().binint1(1).binput(3).binget(3).op(op::TUPLE2).stop(), {3},
       "Tuple(Ref(3), Ref(3)) | 3: Int(1) uses 2"},
      {"a later store replaces the entry for earlier references",
       Stream().binint1(1).binput(0).binint1(2).binput(0).op(op::TUPLE2).stop(), {0},
       "Tuple(Ref(0), Ref(0)) | 0: Int(2) uses 1"},
      {"storing a reference stores a copy",
       Stream().op(op::EMPTY_LIST).binput(0).binput(1).binint1(5).op(op::APPEND).stop(), {0, 1},
       "Ref(1) | 0: List[] uses 1 | 1: List[Int(5)] uses 1"},
      {"dup of a reference copies the entry's value",
       Stream().op(op::EMPTY_LIST).binput(0).op(op::DUP).binint1(1).op(op::APPEND).op(op::TUPLE2).stop(),
       {0}, "Tuple(Ref(0), List[Int(1)]) | 0: List[] uses 1"},
      {"memoize counts the entries",
       Stream().op(op::NONE).binput(5).op(op::NEWTRUE).op(op::MEMOIZE).op(op::TUPLE2).stop(), {5, 1},
       "Tuple(Ref(5), Ref(1)) | 5: None uses 1 | 1: True uses 1"},
      {"text ids",
       Stream().op(op::NONE).text(op::PUT, "+4294967295").text(op::GET, "4294967295").op(op::TUPLE2).stop(),
       {4294967295u}, "Tuple(Ref(4294967295), Ref(4294967295)) | 4294967295: None uses 2"},
      {"long ids far apart",
       Stream().op(op::NONE).op(op::LONG_BINPUT).le(4000000000u, 4).op(op::NEWTRUE)
           .op(op::LONG_BINPUT).le(3, 4).op(op::LONG_BINGET).le(4000000000u, 4).op(op::TUPLE3).stop(),
       {4000000000u, 3}, "Tuple(Ref(4000000000), Ref(3), Ref(4000000000)) | 4000000000: None uses 2 | 3: True uses 1"},
      {"resolving uncounts",
       Stream().unicode("builtins").binput(0).unicode("set").binput(1).op(op::STACK_GLOBAL).stop(),
       {0, 1}, "Global(Set) | 0: Str(\"builtins\") uses 0 | 1: Str(\"set\") uses 0"},
      {"reduce resolves the list and uncounts",
       Stream().global("builtins", "set").op(op::EMPTY_LIST).binput(0).binint1(1).op(op::APPEND)
           .op(op::TUPLE1).op(op::REDUCE).stop(),
       {0}, "Set{Int(1)} | 0: List[Int(1)] uses 0"},
      {"append through a reference changes the entry in place",
       Stream().op(op::EMPTY_DICT).binput(0).unicode("k").binint1(1).op(op::SETITEM).stop(), {0},
       "Ref(0) | 0: Dict{Str(\"k\"): Int(1)} uses 1"},
      {"an instance stored before build keeps the empty dict",
       Stream().global("m", "C").op(op::EMPTY_TUPLE).op(op::NEWOBJ).binput(0).op(op::EMPTY_DICT)
           .unicode("a").binint1(1).op(op::SETITEM).op(op::BUILD).binget(0).op(op::TUPLE2).stop(),
       {0}, "Tuple(Dict{Str(\"a\"): Int(1)}, Ref(0)) | 0: Dict{} uses 2"},
      {"a list holding itself", Stream().op(op::EMPTY_LIST).binput(0).binget(0).op(op::APPEND).stop(),
       {0}, "Ref(0) | 0: List[Ref(0)] uses 2"},
  };
  for (const MemoCase& c : cases) EXPECT_EQ(run_with_memo(c.stream, c.ids), c.expected) << c.name;
}

// The argument is read before the stack or memo is consulted, so BINPUT with nothing to store
// underflows at 2, past its id byte, while MEMOIZE, which has no argument, does so at 1. Text ids
// run from 0 to 4294967295; the next number is an invalid literal at 1 + 1 + 10 + 1 = 13, counting
// the NONE before it.
TEST(PickleMachine, MemoErrors) {
  check_all({
      {"missing", Stream().binget(7), "Eval(MissingMemo(7), 2)"},
      {"missing text id", Stream().text(op::GET, "7"), "Eval(MissingMemo(7), 3)"},
      {"missing long id", Stream().op(op::LONG_BINGET).le(70000, 4), "Eval(MissingMemo(70000), 5)"},
      {"negative text id", Stream().op(op::NONE).text(op::PUT, "-1"), "Eval(InvalidLiteral([45, 49]), 5)"},
      {"id past 32 bits", Stream().op(op::NONE).text(op::PUT, "4294967296"),
       invalid_literal("4294967296", 13)},
      {"empty id", Stream().op(op::NONE).text(op::PUT, ""), "Eval(InvalidLiteral([]), 3)"},
      {"store from nothing", Stream().binput(0), "Eval(StackUnderflow, 2)"},
      {"memoize from nothing", Stream().op(op::MEMOIZE), "Eval(StackUnderflow, 1)"},
      {"binput cut short", Stream().op(op::NONE).op(op::BINPUT), "Eval(EOFWhileParsing, 2)"},
  });
}

// One machine can read several pickles in a row from one stream. The second here is nothing but a
// fetch of id 0, which would end in MissingMemo if STOP cleared the memo.
TEST(PickleMachine, RunsOnAfterStop) {
  std::string stream = Stream().binint1(1).binput(0).stop().binget(0).stop();
  PickleMachine machine(stream);
  auto first = machine.run_to_stop();
  ASSERT_TRUE(std::holds_alternative<PickleValue>(first));
  // BININT1 and BINPUT take two bytes each and STOP one, so the next run starts at 5, the second
  // BINGET opcode.
  EXPECT_EQ(machine.position(), 5u);
  auto second = machine.run_to_stop();
  // The assertion leaves the test on an error, before std::get could throw on the wrong
  // alternative.
  ASSERT_TRUE(std::holds_alternative<PickleValue>(second));
  EXPECT_EQ(show(std::get<PickleValue>(second)), "Ref(0)");
  // One use from the store and one from the fetch after the first STOP; handing out the first
  // result did not take its use off.
  EXPECT_EQ(machine.memo().find(0)->uses, 2);
}

// clang-format on

}  // namespace
}  // namespace kiosk::testing
