// The circuit pickle form: every conversion message with a stream that
// triggers it, the accepted shapes, the checks on every value (references,
// globals, big integers) and which fault is answered first.
#include "circuit/circuit_pickle.h"

#include <gtest/gtest.h>

#include "support/pickle_assembler.h"
#include "support/pickle_tables.h"

namespace kiosk::testing {
namespace {

// The tables of streams keep their hand-made layout, one case to a line
// where it fits.
// clang-format off

using Items = std::initializer_list<std::string>;

// Builds a collection from parts that are streams themselves: MARK, the items, then the opcode
// that takes the values above the mark. Nesting works because an inner collection has used up its
// own mark before the outer opcode runs. An item has to leave exactly one value on the stack;
// put() may follow a value, as storing it leaves it there.
std::string collect(uint8_t opcode, Items items) {
  std::string out(1, static_cast<char>(op::MARK));
  for (const std::string& item : items) out += item;
  return out + static_cast<char>(opcode);
}
std::string L(Items items) { return collect(op::LIST, items); }
std::string T(Items items) { return collect(op::TUPLE, items); }
// Keys and values alternate, so the number of items must be even: D({S("op"), S("AND")}) is a dict
// of one pair.
std::string D(Items items) { return collect(op::DICT, items); }
std::string FS(Items items) { return collect(op::FROZENSET, items); }
std::string S(std::string_view text) { return Stream().unicode(text); }
std::string B(std::string_view text) { return Stream().bytes(text); }
std::string I(int32_t value) { return Stream().binint(value); }
// BINPUT stores the top of the stack and leaves it there, so put(id) is appended to the value it
// stores.
std::string put(uint8_t id) { return Stream().binput(id); }
// BINGET pushes a value of its own, so get(id) stands as a separate item, after the put(id) in the
// stream.
std::string get(uint8_t id) { return Stream().binget(id); }
const std::string NONE(1, static_cast<char>(op::NONE));
const std::string TRUE(1, static_cast<char>(op::NEWTRUE));
const std::string OS_SYSTEM = Stream().global("os", "system");
// 2^63, one more than the largest signed 64-bit integer, so it cannot be held as an ordinary
// integer.
const std::string BIG = Stream().text(op::LONG, "9223372036854775808L");
// STOP ends the machine's run, so it goes once around the outermost value.
std::string end(const std::string& value) { return value + static_cast<char>(op::STOP); }

// A circuit dict with the given gates and netlist values.
std::string circuit(const std::string& gates, const std::string& netlist) {
  return end(D({S("gates"), gates, S("netlist"), netlist}));
}
// The operation is a stream and not a name, so a case can put a value of another kind where the
// name belongs. The empty netlist adds no fault of its own.
std::string one_gate(const std::string& operation) {
  return circuit(L({D({S("op"), operation})}), L({}));
}

const char* op_name(GateOp op) {
  switch (op) {
    case GateOp::AND: return "AND";
    case GateOp::XOR: return "XOR";
    case GateOp::NOT: return "NOT";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

// "gates NOT,AND netlist [1],[] " or the error description.
std::string read(const std::string& stream) {
  // Errors and circuits both become one line of text, so a table can hold either in the same
  // column.
  auto result = read_circuit_pickle(stream);
  if (auto* error = std::get_if<PickleError>(&result)) return error->description();
  const Circuit& c = std::get<Circuit>(result);
  // With no gates nothing stands between the two words, so an empty circuit reads as "gates
  // netlist " with two spaces in the middle and one at the end.
  std::string out = "gates ";
  for (size_t i = 0; i < c.gates.size(); ++i) {
    if (i > 0) out += ',';
    out += op_name(c.gates[i].op);
    // No expected text holds this mark, so a gate that came out of the conversion with input
    // values fails its case.
    if (!c.gates[i].inputs.empty()) out += "(inputs!)";
  }
  out += " netlist ";
  for (size_t i = 0; i < c.netlist.size(); ++i) {
    if (i > 0) out += ',';
    // The brackets tell an entry without targets from no entry at all: the entries {2, 1} and {}
    // give [2 1],[].
    out += '[';
    for (size_t j = 0; j < c.netlist[i].size(); ++j) {
      if (j > 0) out += ' ';
      out += std::to_string(c.netlist[i][j]);
    }
    out += ']';
  }
  return out;
}

// Wraps a message as the error's description shows it, a quoted string with its quotes and
// backslashes escaped: string "1" becomes string \"1\".
std::string structure(std::string_view message) {
  std::string out = "Syntax(Structure(\"";
  for (char c : message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"))";
}

// Fixes read as the reader for the tables below. The qualified name reaches the two-argument
// helper of kiosk::testing, which this overload would otherwise hide.
void check_all(const std::vector<StreamCase>& cases) { testing::check_all(cases, read); }

// A field counts as a duplicate as soon as its key comes again: the second netlist is None, which
// is no sequence, yet the duplicate is what gets reported. When both fields are missing, as in the
// empty dict, gates is the one named. A circuit given as a sequence takes gates and then netlist
// by position, so a single member is a wrong length and not a missing field.
TEST(CircuitPickle, EveryMessage) {
  // The 23 in the last row is the offset just past STOP: 1 for the outer MARK, 7 and 9 for the two
  // keys with their opcode and length bytes, 2 for each empty list, then DICT and STOP. In the row
  // before it the list's one member refers back to the list, so following it would never end.
  check_all({
      {"missing gates", end(D({S("netlist"), L({})})), structure("missing field `gates`")},
      {"empty dict", end(D({})), structure("missing field `gates`")},
      {"missing netlist", end(D({S("gates"), L({})})), structure("missing field `netlist`")},
      {"missing op", circuit(L({D({})}), L({})), structure("missing field `op`")},
      {"duplicate gates", end(D({S("gates"), L({}), S("gates"), L({}), S("netlist"), L({})})),
       structure("duplicate field `gates`")},
      {"duplicate netlist",
       end(D({S("netlist"), L({}), S("gates"), L({}), S("netlist"), NONE})),
       structure("duplicate field `netlist`")},
      {"duplicate op", circuit(L({D({S("op"), S("AND"), S("op"), S("AND")})}), L({})),
       structure("duplicate field `op`")},
      {"circuit of no members", end(T({})),
       structure("invalid length 0, expected struct Circuit with 2 elements")},
      {"circuit of one member", end(L({L({})})),
       structure("invalid length 1, expected struct Circuit with 2 elements")},
      {"gate of no members", circuit(L({T({})}), L({})),
       structure("invalid length 0, expected struct Gate with 1 element")},
      {"circuit of an int", end(I(5)), structure("invalid type: integer `5`, expected struct Circuit")},
      {"gate of none", circuit(L({NONE}), L({})),
       structure("invalid type: unit value, expected struct Gate")},
      {"operation of bytes", one_gate(B("AND")),
       structure("enums must be represented as dicts or tuples")},
      {"operation of a dict of two pairs", one_gate(D({S("AND"), NONE, S("XOR"), NONE})),
       structure("enum variants must have one dict entry")},
      {"operation of an empty dict", one_gate(D({})),
       structure("enum variants must have one dict entry")},
      {"unknown operation", one_gate(S("and")),
       structure("unknown variant `and`, expected one of `AND`, `XOR`, `NOT`")},
      {"operation name of an int", one_gate(T({I(1)})),
       structure("invalid type: integer `1`, expected variant identifier")},
      {"key of an int", end(D({I(1), L({})})),
       structure("invalid type: integer `1`, expected field identifier")},
      {"gates of a text", circuit(S("AND"), L({})),
       "Syntax(Structure(\"invalid type: string \\\"AND\\\", expected a sequence\"))"},
      {"node number of a boolean", circuit(L({}), L({L({TRUE})})),
       structure("invalid type: boolean `true`, expected u64")},
      {"negative node number", circuit(L({}), L({L({I(3), I(-1)})})),
       structure("invalid value: integer `-1`, expected u64")},
      {"global", end(OS_SYSTEM), "Syntax(UnresolvedGlobal)"},
      {"big integer", circuit(L({}), L({L({BIG})})), "Syntax(InvalidValue(\"integer too large\"))"},
      {"a list holding itself",
       end(Stream().op(op::EMPTY_LIST).binput(0).binget(0).op(op::APPEND)), "Syntax(Recursive)"},
      {"trailing bytes", circuit(L({}), L({})) + "x", "Eval(TrailingBytes, 23)"},
  });
}

// Floats are shown without an exponent or an empty fraction, so 1.0 reads as 1 and 1e-7 as
// 0.0000001. Even so, a float 1.0 is not taken as node number 1. The long -2^63 still fits a
// signed 64-bit integer and is shown like one, where 2^63 is refused as too large.
TEST(CircuitPickle, InvalidTypeTexts) {
  // The value stands alone before STOP, in the place of the whole circuit.
  auto as_circuit = [](const std::string& value) { return end(value); };
  // The row with escapes is escaped twice: first the quote and the line break inside the text,
  // then the quotes and backslashes of the finished message. The line break thus ends as two
  // backslashes and an n.
  check_all({
      {"none", as_circuit(NONE), structure("invalid type: unit value, expected struct Circuit")},
      {"false", as_circuit(Stream().op(op::NEWFALSE)),
       structure("invalid type: boolean `false`, expected struct Circuit")},
      {"negative", as_circuit(I(-7)), structure("invalid type: integer `-7`, expected struct Circuit")},
      {"long in range", as_circuit(Stream().text(op::LONG, "-9223372036854775808L")),
       structure("invalid type: integer `-9223372036854775808`, expected struct Circuit")},
      {"float", as_circuit(Stream().text(op::FLOAT, "1.5")),
       structure("invalid type: floating point `1.5`, expected struct Circuit")},
      {"whole float", as_circuit(Stream().text(op::FLOAT, "1.0")),
       structure("invalid type: floating point `1`, expected struct Circuit")},
      {"tiny float", as_circuit(Stream().text(op::FLOAT, "1e-7")),
       structure("invalid type: floating point `0.0000001`, expected struct Circuit")},
      {"bytes", as_circuit(B("x")), structure("invalid type: byte array, expected struct Circuit")},
      {"text with escapes", as_circuit(S("a\"b\n")),
       "Syntax(Structure(\"invalid type: string \\\"a\\\\\\\"b\\\\n\\\", expected struct Circuit\"))"},
      {"dict as gates", circuit(D({}), L({})), structure("invalid type: map, expected a sequence")},
      {"list as gate name", one_gate(T({L({})})),
       structure("invalid type: sequence, expected variant identifier")},
      {"float node number", circuit(L({}), L({L({Stream().text(op::FLOAT, "1.0")})})),
       structure("invalid type: floating point `1`, expected u64")},
      {"text node number", circuit(L({}), L({L({S("1")})})),
       structure("invalid type: string \"1\", expected u64")},
  });
}

// Dict members are found by key, sequence members by position. An instance made by NEWOBJ stands
// for the dict that BUILD gives it, and sets keep the order of the stream, so 2, 1 stays [2 1].
// Some rows show where acceptance ends: INT with the text 01 is how the older protocols write
// true, so it is no node number.
TEST(CircuitPickle, AcceptedShapes) {
  // LONG1 and LONG4 hold two's complement bytes, lowest first. Seven zero bytes, 80 and 00 make
  // 2^63; without the last 00 the 80 would carry the sign and give -2^63, which fits. Eight zero
  // bytes and ff make -2^64. Extra members of a circuit sequence are not converted, so the global
  // at its end raises no fault, whereas a global under an unknown dict key does.
  check_all({
      {"empty", circuit(L({}), L({})), "gates  netlist "},
      {"pairs in any order", end(D({S("netlist"), L({L({I(1)})}), S("gates"), L({})})),
       "gates  netlist [1]"},
      {"unknown key with any nested value",
       end(D({S("gates"), L({}), S("x"), L({D({I(1), FS({NONE})}), TRUE}), S("netlist"), L({})})),
       "gates  netlist "},
      {"byte-string keys", end(D({B("gates"), L({D({B("op"), S("NOT")})}), B("netlist"), L({})})),
       "gates NOT netlist "},
      {"sequence with extra members, even a global",
       end(T({L({}), L({}), I(7), S("AND"), OS_SYSTEM})), "gates  netlist "},
      {"gate dict ignores inputs", circuit(L({D({S("op"), S("AND"), S("inputs"), L({TRUE})})}), L({})),
       "gates AND netlist "},
      {"gate sequence takes its first member", circuit(L({T({S("NOT"), S("AND"), I(3)})}), L({})),
       "gates NOT netlist "},
      {"sets and frozensets as sequences",
       circuit(FS({T({S("XOR")})}), Stream().global("builtins", "set")
                                        .raw(L({FS({I(2), I(1)}), L({})}))
                                        .op(op::TUPLE1)
                                        .op(op::REDUCE)),
       "gates XOR netlist [2 1],[]"},
      {"a long within range is a node number",
       circuit(L({}), L({L({Stream().text(op::LONG, "5L"), Stream().counted(op::LONG1, 1, "\x07")})})),
       "gates  netlist [5 7]"},
      {"int 01 is a boolean", circuit(L({}), L({L({Stream().text(op::INT, "01")})})),
       structure("invalid type: boolean `true`, expected u64")},
      {"LONG1 of 2^63", circuit(L({}), L({L({Stream().counted(op::LONG1, 1, std::string(7, '\0') + "\x80" + '\0')})})),
       "Syntax(InvalidValue(\"integer too large\"))"},
      {"LONG4 of -2^64", circuit(L({}), L({L({Stream().counted(op::LONG4, 4, std::string(8, '\0') + "\xff")})})),
       "Syntax(InvalidValue(\"integer too large\"))"},
      {"instances read as their attribute dicts",
       end(Stream().global("m", "Circuit").op(op::EMPTY_TUPLE).op(op::NEWOBJ).binput(0)
               .raw(D({S("gates"), L({Stream().global("m", "Gate").op(op::EMPTY_TUPLE).op(op::NEWOBJ)
                                           .raw(D({S("op"), S("AND")})).op(op::BUILD).str()}),
                       S("netlist"), L({})}))
               .op(op::BUILD)),
       "gates AND netlist "},
  });
}

// An operation may be a bare name, a tuple or a dict of one pair. In a tuple of one or two members
// the name comes first and the second is a payload, so a global or a big integer can stand there
// unnoticed. In the tuple of three, the last member is the name.
TEST(CircuitPickle, Operations) {
  // Storing a value in the memo leaves a reference in its place. A reference is not followed where
  // the operation itself is expected, so S("AND") + put(0) is refused, but it is followed as the
  // name inside a tuple. The bytes literal is split after \xff because A is a hex digit and would
  // be read as part of the escape.
  check_all({
      {"text", one_gate(S("XOR")), "gates XOR netlist "},
      {"one-member tuple", one_gate(T({S("XOR")})), "gates XOR netlist "},
      {"pair with none", one_gate(T({S("XOR"), NONE})), "gates XOR netlist "},
      {"payload never examined", one_gate(T({S("XOR"), OS_SYSTEM})), "gates XOR netlist "},
      {"dict of one pair", one_gate(D({S("XOR"), BIG})), "gates XOR netlist "},
      {"three members take the last", one_gate(T({S("AND"), I(5), S("XOR")})), "gates XOR netlist "},
      {"bytes name in a tuple", one_gate(T({B("AND")})), "gates AND netlist "},
      {"list", one_gate(L({S("AND")})), structure("enums must be represented as dicts or tuples")},
      {"global", one_gate(OS_SYSTEM), structure("enums must be represented as dicts or tuples")},
      {"long", one_gate(BIG), structure("enums must be represented as dicts or tuples")},
      {"memo reference to a text", one_gate(S("AND") + put(0)),
       structure("enums must be represented as dicts or tuples")},
      {"memo reference as the name", one_gate(T({S("NOT") + put(0)})), "gates NOT netlist "},
      {"global as the name", one_gate(T({OS_SYSTEM})), "Syntax(UnresolvedGlobal)"},
      {"big long as the name", one_gate(T({BIG})), "Syntax(InvalidValue(\"integer too large\"))"},
      {"bytes name shown lossily", one_gate(T({B("\xff" "A")})),
       structure("unknown variant `\xef\xbf\xbd" "A`, expected one of `AND`, `XOR`, `NOT`")},
      {"empty tuple", one_gate(T({})), structure("invalid length 0, expected a variant name")},
  });
}

// A memo entry can be resolved once for its BINPUT and once more for each BINGET of it; one use
// beyond that answers Recursive. POP takes nothing back, and DUP adds nothing because it copies
// the reference without a fetch. In the first row one put(0) and one get(0) allow two uses, which
// is just what the two netlist entries need.
TEST(CircuitPickle, MemoReferences) {
  // Resolving a shared entry also uses the references inside it. In the row fetched once, entry 1
  // is resolved twice and needs entry 0 twice, but entry 0 was stored once and not fetched, so the
  // second use fails. The extra get(0) and POP in the row above supply that use. Ignored values
  // are walked too and draw on the same counts. BUILD does not change what was stored before it,
  // so the get(0) of the instance has no op.
  check_all({
      {"a shared entry fetched twice", circuit(L({}), L({L({I(4)}) + put(0), get(0)})),
       "gates  netlist [4],[4]"},
      {"a shared operation name", circuit(L({D({S("op"), T({S("AND") + put(0)})}),
                                            D({S("op"), T({get(0)})})}),
                                         L({})),
       "gates AND,AND netlist "},
      {"references copied with their container are not counted",
       circuit(L({}), L({L({I(5) + put(0)}) + put(1), Stream().op(op::DUP).str()})),
       "Syntax(Recursive)"},
      {"an entry inside a shared entry, fetched often enough",
       circuit(L({}), L({L({I(5) + put(0)}) + put(1) + get(0) + Stream().op(op::POP).str() + get(1)})),
       "gates  netlist [5],[5]"},
      {"an entry inside a shared entry, fetched once",
       circuit(L({}), L({L({I(5) + put(0)}) + put(1), get(1)})), "Syntax(Recursive)"},
      {"an instance stored before build stays empty",
       circuit(L({Stream().global("m", "G").op(op::EMPTY_TUPLE).op(op::NEWOBJ).binput(0)
                      .raw(D({S("op"), S("NOT")})).op(op::BUILD).str(), get(0)}), L({})),
       structure("missing field `op`")},
      {"counted references in ignored values",
       end(D({S("x"), L({}) + put(0), S("gates"), get(0), S("netlist"), get(0)})),
       "gates  netlist "},
      {"an uncounted reference in an ignored value",
       end(D({S("x"),
              Stream().op(op::EMPTY_LIST).binput(0).op(op::TUPLE1).binput(1).op(op::DUP).op(op::TUPLE2),
              S("gates"), L({}), S("netlist"), L({})})),
       "Syntax(Recursive)"},
      {"a global reached through an ignored reference",
       end(D({S("x"), L({OS_SYSTEM}) + put(0), S("gates"), L({}), S("netlist"), L({})})),
       "Syntax(UnresolvedGlobal)"},
  });
}

// Three stages can fail, and the first to do so answers: the machine running up to STOP, the
// conversion of the value left there, and the check for bytes after STOP. That is why an empty
// dict followed by junk reports its missing field.
TEST(CircuitPickle, Precedence) {
  // Within the conversion, faults come in the order of the stream. With the pairs gates: 1 and 2:
  // [], the value 1 fails before the key 2 is looked at. Missing fields and short sequences are
  // noticed only after the members present have converted, so the one-member tuple reports its
  // integer and not a length of 1.
  check_all({
      {"an opcode after the STOP never runs: the conversion's fault", end(D({})) + "\x41", structure("missing field `gates`")},
      {"machine fault wins", std::string("A"), "Eval(Unsupported('A'), 1)"},
      {"conversion fault before trailing bytes", end(D({})) + "junk", structure("missing field `gates`")},
      {"an ignored value's fault before a missing field", end(D({S("x"), OS_SYSTEM})), "Syntax(UnresolvedGlobal)"},
      {"first pair's fault first", end(D({S("gates"), I(1), I(2), L({})})),
       structure("invalid type: integer `1`, expected a sequence")},
      {"circuit sequence: gates before length", end(T({I(1)})),
       structure("invalid type: integer `1`, expected a sequence")},
  });
}

// clang-format on

}  // namespace
}  // namespace kiosk::testing
