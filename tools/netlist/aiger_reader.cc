#include "netlist/aiger_reader.h"

#include <charconv>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/quote.h"
#include "netlist/definition_order.h"

namespace kiosk {
namespace {

// The largest variable index whose literals fit the network's: 2M + 1
// below 2^32.
constexpr uint64_t MAX_VARIABLE = (uint64_t{1} << 31) - 1;

// Thrown from any depth of the parsing; the text already names the place in the file.
struct Failure {
  std::string text;
};

// The file as lines (the text form) and bytes (the binary deltas), with the
// position of each for messages.
class Cursor {
 public:
  // Keeps only a view, so the bytes must outlive the cursor. `binary` changes just how positions
  // are worded, not how they are read.
  explicit Cursor(std::string_view bytes, bool binary) : bytes_(bytes), binary_(binary) {}

  bool at_end() const { return pos_ >= bytes_.size(); }
  size_t pos() const { return pos_; }

  // "line 3" or "byte 120", for the line or byte about to be read.
  std::string where() const {
    return binary_ ? "byte " + std::to_string(pos_) : "line " + std::to_string(line_);
  }

  Failure fail(const std::string& message) const { return {where() + ": " + message}; }

  // The next line without its line feed; throws at the end of the file.
  std::string_view line(std::string_view what) {
    if (at_end()) throw fail("the file ends before " + std::string(what));
    const size_t end = bytes_.find('\n', pos_);
    // A last line without a line feed is accepted and runs to the end of the bytes.
    const size_t stop = end == std::string_view::npos ? bytes_.size() : end;
    std::string_view text = bytes_.substr(pos_, stop - pos_);
    if (text.ends_with('\r')) text.remove_suffix(1);  // a line written with CR LF
    last_line_start_ = pos_;
    pos_ = stop == bytes_.size() ? stop : stop + 1;
    ++line_;
    return text;
  }

  // Where the last line began, for a message about it: in the binary form,
  // the header's problems stand alone, since a byte offset of 0 says nothing.
  std::string last_line_where() const {
    return binary_ ? "byte " + std::to_string(last_line_start_)
                   : "line " + std::to_string(line_ - 1);
  }
  Failure fail_last_line(const std::string& message) const {
    if (binary_ && last_line_start_ == 0) return {message};
    return {last_line_where() + ": " + message};
  }

  // One unsigned LEB128-style number of the binary AND section.
  uint64_t delta(uint64_t gate) {
    // Each byte carries 7 bits, lowest group first, and its high bit says that another follows:
    // 0x81 0x01 is 1 + (1 << 7) = 129.
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (at_end())
        throw fail("the file ends inside the deltas of AND gate " + std::to_string(gate));
      const uint8_t byte = static_cast<uint8_t>(bytes_[pos_]);
      // Shifts 0 to 28 allow five bytes, so a sixth is refused. Five bytes can still give up to 35
      // bits; the caller's range check deals with values that are too large for the gate.
      if (shift > 31) throw fail("a delta of AND gate " + std::to_string(gate) + " is too large");
      value |= uint64_t{byte & 0x7fu} << shift;
      ++pos_;
      if ((byte & 0x80) == 0) return value;
    }
  }

  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  bool binary_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t last_line_start_ = 0;
};

// The numbers of a line, separated by single blanks, each below 2^32.
std::vector<uint64_t> numbers_of(std::string_view line, const Cursor& cursor) {
  std::vector<uint64_t> numbers;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t end = std::min(line.find(' ', pos), line.size());
    uint64_t value = 0;
    const std::string_view word = line.substr(pos, end - pos);
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || ptr != word.data() + word.size() ||
        value > UINT32_MAX) {
      throw cursor.fail_last_line(quote_word(word) + " is not a number below 2^32");
    }
    numbers.push_back(value);
    pos = end + 1;
  }
  return numbers;
}

// Once read_header returns, latches is 0, outputs is 1, inputs is at most INPUT_COUNT and
// max_variable is at least inputs + ands. The readers size their tables and index them on that
// basis.
struct Header {
  bool binary = false;
  uint64_t max_variable = 0, inputs = 0, latches = 0, outputs = 0, ands = 0;
};

// "1 output", "2 outputs"; `plural` when the noun does not just add an s.
std::string count_of(uint64_t count, std::string_view noun, std::string_view plural = "") {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count == 1) return text;
  if (plural.empty()) return text + "s";
  return std::to_string(count) + " " + std::string(plural);
}

// Beyond 64 inputs only when `output_chosen`.
Header read_header(Cursor& cursor, bool output_chosen) {
  const std::string_view text = cursor.line("the header");
  Header header;
  header.binary = text.starts_with("aig");
  if (text.size() < 4 || text[3] != ' ') {
    throw cursor.fail_last_line("the header is not \"aag M I L O A\" or \"aig M I L O A\"");
  }
  const std::vector<uint64_t> n = numbers_of(text.substr(4), cursor);
  if (n.size() < 5 || n.size() > 9) {
    throw cursor.fail_last_line("the header holds " + std::to_string(n.size()) +
                                " numbers, not M I L O A and at most B C J F");
  }
  header.max_variable = n[0];
  header.inputs = n[1];
  header.latches = n[2];
  header.outputs = n[3];
  header.ands = n[4];
  if (header.max_variable > MAX_VARIABLE) {
    throw cursor.fail_last_line("M " + std::to_string(n[0]) + " is beyond 2^31 - 1 variables");
  }
  if (header.inputs > INPUT_COUNT && !output_chosen) {
    throw cursor.fail_last_line(count_of(header.inputs, "input") + "; " +
                                std::string(TOO_MANY_INPUTS));
  }
  if (header.inputs > MAX_FILE_INPUTS) {
    throw cursor.fail_last_line(count_of(header.inputs, "input") + "; " +
                                std::string(TOO_MANY_FILE_INPUTS));
  }
  if (header.latches > 0) {
    throw cursor.fail_last_line(count_of(header.latches, "latch", "latches") +
                                "; only combinational circuits can be imported");
  }
  static constexpr std::string_view SECTIONS[][2] = {{"bad-state property", "bad-state properties"},
                                                     {"invariant constraint", ""},
                                                     {"justice property", "justice properties"},
                                                     {"fairness constraint", ""}};
  for (size_t k = 5; k < n.size(); ++k) {
    if (n[k] > 0) {
      throw cursor.fail_last_line(count_of(n[k], SECTIONS[k - 5][0], SECTIONS[k - 5][1]) +
                                  "; a kiosk circuit has one output and nothing else");
    }
  }
  if (header.outputs == 0) {
    throw cursor.fail_last_line(count_of(header.outputs, "output") +
                                "; a kiosk circuit has exactly one");
  }
  if (header.binary && header.max_variable != header.inputs + header.latches + header.ands) {
    throw cursor.fail_last_line("M is not I + L + A, as the binary form requires");
  }
  if (header.max_variable < header.inputs + header.ands) {
    throw cursor.fail_last_line("M is below I + A: there are not that many variables");
  }
  return header;
}

// One literal on a line of its own.
uint64_t literal_line(Cursor& cursor, const Header& header, std::string_view what) {
  const std::vector<uint64_t> n = numbers_of(cursor.line(what), cursor);
  if (n.size() != 1) throw cursor.fail_last_line("expected one literal for " + std::string(what));
  // Keeps lit >> 1 within 0 to M, which read_binary needs to index its table. With M = 3 the
  // largest literal is 7.
  if (n[0] > 2 * header.max_variable + 1) {
    throw cursor.fail_last_line("literal " + std::to_string(n[0]) + " is beyond 2M + 1 = " +
                                std::to_string(2 * header.max_variable + 1));
  }
  return n[0];
}

// The output literals, one per line.
std::vector<uint64_t> output_lines(Cursor& cursor, const Header& header) {
  std::vector<uint64_t> outputs;
  for (uint64_t k = 0; k < header.outputs; ++k) {
    outputs.push_back(literal_line(
        cursor, header,
        header.outputs == 1 ? std::string("the output") : "output " + std::to_string(k)));
  }
  return outputs;
}

// The outputs' names from the symbol table after the AND gates ("o0 sum"),
// up to the comment section; other symbols are skipped.
std::vector<std::string> output_names(Cursor& cursor, uint64_t outputs) {
  std::vector<std::string> names(outputs);
  while (!cursor.at_end()) {
    const std::string_view line = cursor.line("a symbol");
    if (line.starts_with('c')) break;
    const size_t blank = line.find(' ');
    if (!line.starts_with('o') || blank == std::string_view::npos) continue;
    uint64_t index = 0;
    const auto [end, error] = std::from_chars(line.data() + 1, line.data() + blank, index);
    if (error == std::errc() && end == line.data() + blank && blank > 1 && index < outputs) {
      names[index] = std::string(line.substr(blank + 1));
    }
  }
  return names;
}

// Which of the outputs the choice takes, by the symbol table after the gates.
size_t choose_output(Cursor& cursor, const Header& header, OutputChoice& choice) {
  choice.names = output_names(cursor, header.outputs);
  const std::string where = header.binary ? "" : "line 1: ";
  const auto chosen = chosen_output(
      choice, where + count_of(header.outputs, "output") + "; a kiosk circuit has exactly one");
  if (const auto* refusal = std::get_if<ToolFailure>(&chosen)) {
    const std::string& text = refusal->message;
    throw Failure{text.starts_with(where) ? text : where + text};
  }
  return std::get<size_t>(chosen);
}

// The binary form: inputs are variables 1 to I, AND gate k is variable
// I + 1 + k and its operands are smaller literals, so the file is in order.
LogicNetwork read_binary(Cursor& cursor, const Header& header, OutputChoice& choice) {
  const std::vector<uint64_t> outputs = output_lines(cursor, header);
  // Every AND gate takes at least two bytes.
  if (header.ands > cursor.remaining() / 2) {
    throw cursor.fail("the header declares " + count_of(header.ands, "AND gate") +
                      ", more than the rest of the file can hold");
  }
  std::vector<uint32_t> literal(header.max_variable + 1);
  NetworkBuilder builder(static_cast<uint32_t>(header.inputs));
  builder.reserve(header.ands);
  literal[0] = FALSE_LITERAL;
  for (uint32_t i = 0; i < header.inputs; ++i) literal[i + 1] = input_literal(i);
  auto mapped = [&](uint64_t lit) { return literal[lit >> 1] ^ static_cast<uint32_t>(lit & 1); };
  for (uint64_t k = 0; k < header.ands; ++k) {
    const uint64_t lhs = 2 * (header.inputs + 1 + k);
    const size_t start = cursor.pos();
    const uint64_t delta0 = cursor.delta(k);
    const uint64_t delta1 = cursor.delta(k);
    if (delta0 == 0 || delta0 > lhs || delta1 > lhs - delta0) {
      throw Failure{"byte " + std::to_string(start) + ": the deltas of AND gate " +
                    std::to_string(k) + " lead outside 0 to " + std::to_string(lhs - 1)};
    }
    const uint64_t rhs0 = lhs - delta0;
    literal[lhs >> 1] = builder.add_and(mapped(rhs0), mapped(rhs0 - delta1));
  }
  return std::move(builder).finish(mapped(outputs[choose_output(cursor, header, choice)]));
}

// The ASCII form: definitions in any order, checked for undefined and cyclic
// variables and then added operands first.
class AsciiReader {
 public:
  AsciiReader(Cursor& cursor, const Header& header, OutputChoice& choice)
      : cursor_(cursor), header_(header), choice_(choice) {}

  LogicNetwork read() {
    // Every declared line takes at least two bytes.
    if (header_.inputs + header_.outputs + header_.ands > cursor_.remaining() / 2 + 1) {
      throw cursor_.fail("the header declares more lines than the file holds");
    }
    definitions_.reserve(header_.inputs + header_.ands);
    for (uint32_t i = 0; i < header_.inputs; ++i) {
      const uint64_t lit = literal_line(cursor_, header_, "input " + std::to_string(i));
      if (lit < 2 || (lit & 1) != 0) {
        throw cursor_.fail_last_line("input literal " + std::to_string(lit) +
                                     " is not an even literal above 1");
      }
      define(lit, i, cursor_.last_line_where());
    }
    const std::vector<uint64_t> outputs = output_lines(cursor_, header_);
    ands_.reserve(header_.ands);
    for (uint64_t k = 0; k < header_.ands; ++k) read_and(k);
    output_index_ = choose_output(cursor_, header_, choice_);
    output_ = outputs[output_index_];
    return build();
  }

 private:
  // The constant's definition index.
  static constexpr uint64_t CONSTANT = UINT64_MAX;

  struct And {
    uint64_t lhs, rhs0, rhs1;
    // Stay CONSTANT until build() resolves them, once every definition is known.
    uint64_t operands[2] = {CONSTANT, CONSTANT};  // definition indices of rhs0 and rhs1
  };

  void define(uint64_t lit, uint64_t index, const std::string& where) {
    // Inputs and gates share this map, so a gate that redefines an input is caught as well.
    if (!definitions_.emplace(lit >> 1, index).second) {
      throw Failure{where + ": variable " + std::to_string(lit >> 1) + " is defined twice"};
    }
  }

  void read_and(uint64_t k) {
    const std::vector<uint64_t> n =
        numbers_of(cursor_.line("AND gate " + std::to_string(k)), cursor_);
    if (n.size() != 3) throw cursor_.fail_last_line("an AND gate is three literals: lhs rhs0 rhs1");
    for (uint64_t lit : n) {
      if (lit > 2 * header_.max_variable + 1) {
        throw cursor_.fail_last_line("literal " + std::to_string(lit) + " is beyond 2M + 1 = " +
                                     std::to_string(2 * header_.max_variable + 1));
      }
    }
    if (n[0] < 2 || (n[0] & 1) != 0) {
      throw cursor_.fail_last_line("AND gate literal " + std::to_string(n[0]) +
                                   " is not an even literal above 1");
    }
    // The index counts on from the inputs, and gate k lands at ands_[k]; build() relies on the two
    // matching. With 2 inputs, gate 0 has index 2.
    define(n[0], header_.inputs + k, cursor_.last_line_where());
    ands_.push_back({n[0], n[1], n[2]});
  }

  // The header, the inputs and the outputs come before the AND gates.
  uint64_t and_line(uint64_t k) const { return header_.inputs + 2 + header_.outputs + k; }

  // The definition index of the variable of `lit`: inputs first, then AND
  // gates, CONSTANT for the constant.
  uint64_t definition(uint64_t lit, uint64_t line) const {
    if (lit < 2) return CONSTANT;
    auto found = definitions_.find(lit >> 1);
    if (found == definitions_.end()) {
      throw Failure{"line " + std::to_string(line) + ": literal " + std::to_string(lit) +
                    " refers to variable " + std::to_string(lit >> 1) + ", which nothing defines"};
    }
    return found->second;
  }

  uint32_t mapped(uint64_t lit, uint64_t definition) const {
    // For a gate, the entry is meaningful only after the gate has been added to the builder.
    const uint32_t base = definition == CONSTANT ? FALSE_LITERAL : literal_[definition];
    return base ^ static_cast<uint32_t>(lit & 1);
  }

  LogicNetwork build() {
    for (uint64_t k = 0; k < ands_.size(); ++k) {
      And& a = ands_[k];
      a.operands[0] = definition(a.rhs0, and_line(k));
      a.operands[1] = definition(a.rhs1, and_line(k));
    }
    // The outputs' lines follow the inputs'.
    const uint64_t output = definition(output_, header_.inputs + 2 + output_index_);
    NetworkBuilder builder(static_cast<uint32_t>(header_.inputs));
    builder.reserve(ands_.size());
    literal_.assign(header_.inputs + ands_.size(), FALSE_LITERAL);
    for (uint32_t i = 0; i < header_.inputs; ++i) literal_[i] = input_literal(i);
    auto reads = [&](size_t k, auto visit) {
      for (uint64_t d : ands_[k].operands) {
        if (d != CONSTANT && d >= header_.inputs) visit(d - header_.inputs);
      }
    };
    auto add = [&](size_t k) {
      const And& a = ands_[k];
      literal_[header_.inputs + k] =
          builder.add_and(mapped(a.rhs0, a.operands[0]), mapped(a.rhs1, a.operands[1]));
    };
    auto cycle = [&](size_t k, size_t j) {
      throw Failure{"line " + std::to_string(and_line(k)) + ": AND gate " +
                    std::to_string(ands_[k].lhs) + " depends on itself through variable " +
                    std::to_string(ands_[j].lhs >> 1)};
    };
    in_definition_order(ands_.size(), reads, add, cycle);
    return std::move(builder).finish(mapped(output_, output));
  }

  Cursor& cursor_;
  const Header& header_;
  OutputChoice& choice_;
  std::unordered_map<uint64_t, uint64_t> definitions_;  // variable -> definition index
  std::vector<And> ands_;
  std::vector<uint32_t> literal_;  // by definition index: the network literal
  uint64_t output_ = 0;            // the chosen output's literal
  uint64_t output_index_ = 0;
};

}  // namespace

NetlistRead read_aiger(std::string_view bytes, OutputChoice& outputs) {
  Cursor cursor(bytes, bytes.starts_with("aig"));
  try {
    const Header header = read_header(cursor, outputs.wanted.has_value());
    return header.binary ? read_binary(cursor, header, outputs)
                         : AsciiReader(cursor, header, outputs).read();
  } catch (const Failure& failure) {
    return ToolFailure{failure.text};
  }
}

}  // namespace kiosk
