#include "netlist/blif_reader.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/quote.h"
#include "netlist/cover_network.h"
#include "netlist/definition_order.h"

namespace kiosk {
namespace {

// Thrown by the reader's steps and caught in read_blif; the text is the complete message, line
// number included.
struct Failure {
  std::string text;
};

Failure fail_at(size_t line, const std::string& message) {
  return {"line " + std::to_string(line) + ": " + message};
}

// One command with its words, continuation lines joined; `line` is where it
// begins. The words point into the file's bytes.
struct Command {
  size_t line = 0;
  std::vector<std::string_view> words;
};

class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

  // The next command or cover row, or false at the end of the file.
  bool next(Command& command) {
    command.words.clear();
    bool continued = false;
    while (pos_ < bytes_.size()) {
      // A last line without a newline gives npos, which min() cuts to the end of the bytes; pos_
      // then lands past the size and ends the loop.
      const size_t end = std::min(bytes_.find('\n', pos_), bytes_.size());
      std::string_view text = bytes_.substr(pos_, end - pos_);
      pos_ = end + 1;
      ++line_;
      // The comment goes before split() looks for a backslash, so one inside a comment does not
      // continue the line, while one before a comment still does.
      text = text.substr(0, std::min(text.find('#'), text.size()));
      if (!continued) command.line = line_;
      continued = false;
      split(text, command.words, continued);
      if (!continued && !command.words.empty()) return true;
    }
    // A file may end right after a backslash; the words gathered so far still count as a command.
    return !command.words.empty();
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

  // Appends the words of `text`; a backslash at its end continues the line.
  static void split(std::string_view text, std::vector<std::string_view>& words, bool& continued) {
    // '\r' is blank, so in a file with CRLF line ends it is trimmed here and does not hide the
    // backslash.
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    if (end > 0 && text[end - 1] == '\\') {
      continued = true;
      --end;
    }
    size_t pos = 0;
    while (pos < end) {
      while (pos < end && blank(text[pos])) ++pos;
      const size_t start = pos;
      while (pos < end && !blank(text[pos])) ++pos;
      if (pos > start) words.push_back(text.substr(start, pos - start));
    }
  }

  std::string_view bytes_;
  size_t pos_ = 0;
  size_t line_ = 0;
};

constexpr uint32_t UNDEFINED = UINT32_MAX;
// Definitions: inputs are 0 up, covers FIRST_COVER up.
constexpr uint32_t FIRST_COVER = uint32_t{1} << 31;

// Commands that annotate timing or area and change no logic: skipped.
constexpr std::string_view ANNOTATIONS[] = {
    ".area",
    ".delay",
    ".wire_load_slope",
    ".wire",
    ".input_arrival",
    ".output_required",
    ".default_input_arrival",
    ".default_output_required",
    ".input_drive",
    ".default_input_drive",
    ".output_load",
    ".default_output_load",
    ".max_input_load",
    ".default_max_input_load",
};

bool annotation(std::string_view word) {
  for (std::string_view a : ANNOTATIONS) {
    if (a == word) return true;
  }
  return false;
}

// A .names cover: its inputs and rows, the value its rows give the output.
struct Cover {
  size_t line = 0;
  uint32_t output = 0;           // signal
  std::vector<uint32_t> inputs;  // signals
  std::string rows;              // each row's input plane, row after row
  // Counted apart because the rows of a cover without inputs add nothing to `rows`.
  size_t row_count = 0;
  // Stays true for a cover without rows, which makes that cover the constant false.
  bool value = true;  // the rows list where the output is `value`
};

class BlifReader {
 public:
  BlifReader(std::string_view bytes, OutputChoice& choice) : lines_(bytes), choice_(choice) {}

  LogicNetwork read() {
    Command command;
    bool have_command = lines_.next(command);
    bool model_seen = false;
    while (have_command) {
      const std::string_view word = command.words[0];
      if (word == ".end") break;
      if (word == ".exdc") {
        exdc_line_ = command.line;
        break;
      }
      if (word == ".names") {
        have_command = read_cover(command);
        continue;
      }
      if (word == ".model") {
        if (model_seen)
          throw fail_at(command.line, "a second .model: only one model can be imported");
        model_seen = true;
      } else if (word == ".inputs") {
        for (size_t k = 1; k < command.words.size(); ++k) add_input(command.words[k], command.line);
      } else if (word == ".outputs") {
        for (size_t k = 1; k < command.words.size(); ++k)
          add_output(command.words[k], command.line);
      } else if (word == ".conn") {
        if (command.words.size() != 3) throw fail_at(command.line, ".conn takes two signals");
        add_cover(
            {command.line, signal(command.words[2]), {signal(command.words[1])}, "1", 1, true});
      } else if (word == ".latch" || word == ".mlatch") {
        throw fail_at(command.line,
                      quote_word(word) + ": only combinational circuits can be imported");
      } else if (annotation(word)) {
        skip(word, command.line);
      } else if (word.starts_with(".")) {
        throw fail_at(command.line,
                      quote_word(word) + " is not supported: flatten the design to .names covers");
      } else {
        throw fail_at(command.line, "a cover row outside .names");
      }
      have_command = lines_.next(command);
    }
    note_skipped();
    if (exdc_line_ != 0) {
      choice_.notes.push_back("line " + std::to_string(exdc_line_) +
                              ": the don't-care network after .exdc was left out");
    }
    if (input_count_ > INPUT_COUNT && !choice_.wanted) {
      throw fail_at(excess_line_,
                    std::to_string(input_count_) + " inputs; " + std::string(TOO_MANY_INPUTS));
    }
    if (outputs_.empty()) throw fail_at(command.line, "the model has no .outputs");
    const size_t second_line = outputs_.size() > 1 ? outputs_[1].second : 0;
    const auto chosen =
        chosen_output(choice_, "line " + std::to_string(second_line) +
                                   ": a second output: a kiosk circuit has exactly one");
    if (const auto* refusal = std::get_if<ToolFailure>(&chosen)) {
      if (outputs_.size() > 1 && !choice_.wanted) throw Failure{refusal->message};
      throw fail_at(outputs_[0].second, refusal->message);
    }
    output_ = outputs_[std::get<size_t>(chosen)].first;
    output_line_ = outputs_[std::get<size_t>(chosen)].second;
    return build();
  }

 private:
  uint32_t signal(std::string_view name) {
    // The number is also the index into names_ and definition_, so both must grow together here.
    auto [it, added] = ids_.emplace(name, static_cast<uint32_t>(names_.size()));
    if (added) {
      names_.push_back(name);
      definition_.push_back(UNDEFINED);
    }
    return it->second;
  }

  void define(uint32_t s, uint32_t definition, size_t line) {
    if (definition_[s] != UNDEFINED) {
      throw fail_at(line, "signal " + quote_word(names_[s]) + " is defined twice");
    }
    definition_[s] = definition;
  }

  void add_input(std::string_view name, size_t line) {
    if (input_count_ == INPUT_COUNT) excess_line_ = line;
    if (input_count_ == MAX_FILE_INPUTS) {
      throw fail_at(line, "input " + std::to_string(MAX_FILE_INPUTS + uint64_t{1}) + ": " +
                              std::string(TOO_MANY_FILE_INPUTS));
    }
    define(signal(name), input_count_++, line);
  }

  // An annotation of timing or area: counted for one note per command.
  void skip(std::string_view word, size_t line) {
    for (auto& [skipped, first_line, count] : skipped_) {
      if (skipped == word) {
        ++count;
        return;
      }
    }
    skipped_.push_back({word, line, 1});
  }

  void note_skipped() {
    for (const auto& [word, line, count] : skipped_) {
      choice_.notes.push_back("line " + std::to_string(line) + ": " + quote_word(word) +
                              (count == 1 ? "" : " (" + std::to_string(count) + " lines)") +
                              " skipped: it annotates timing or area and changes no logic");
    }
  }

  void add_output(std::string_view name, size_t line) {
    outputs_.emplace_back(signal(name), line);
    choice_.names.emplace_back(name);
  }

  void add_cover(Cover cover) {
    define(cover.output, static_cast<uint32_t>(FIRST_COVER + covers_.size()), cover.line);
    covers_.push_back(std::move(cover));
  }

  // .names IN... OUT and its rows; returns whether a command follows.
  bool read_cover(Command& command) {
    if (command.words.size() < 2) throw fail_at(command.line, ".names needs an output signal");
    Cover cover;
    cover.line = command.line;
    // The words are .names, the inputs and the output: ".names a b f" has width 2, and ".names f"
    // has width 0 and is a constant.
    const size_t width = command.words.size() - 2;
    for (size_t k = 1; k + 1 < command.words.size(); ++k)
      cover.inputs.push_back(signal(command.words[k]));
    cover.output = signal(command.words.back());
    bool first_row = true;
    bool have_command;
    // next() overwrites `command`, which is why the header's line and signals are saved above.
    while ((have_command = lines_.next(command)) && !command.words[0].starts_with(".")) {
      const bool plane = width > 0;
      if (command.words.size() != (plane ? 2 : 1) || (plane && command.words[0].size() != width)) {
        throw fail_at(command.line, "a row of this cover is " + std::to_string(width) +
                                        (plane ? " input values and" : "") + " one output value");
      }
      if (plane && command.words[0].find_first_not_of("01-") != std::string_view::npos) {
        throw fail_at(command.line, "input values are 0, 1 or -");
      }
      const std::string_view out = command.words.back();
      if (out != "0" && out != "1") throw fail_at(command.line, "the output value is 0 or 1");
      // One value per cover is required because cover_literal inverts the whole cover or nothing.
      if (!first_row && (out == "1") != cover.value) {
        throw fail_at(command.line, "the rows of one cover give the output one value, 0 or 1");
      }
      cover.value = out == "1";
      first_row = false;
      // Without inputs the only word is the output value, which must stay out of the input plane.
      cover.rows += plane ? command.words[0] : std::string_view("");
      ++cover.row_count;
    }
    add_cover(std::move(cover));
    return have_command;
  }

  std::string undefined(uint32_t s) const {
    return "signal " + quote_word(names_[s]) + " is never defined";
  }

  uint32_t literal_of(uint32_t s) const {
    const uint32_t d = definition_[s];
    return d < FIRST_COVER ? input_literal(d) : literal_[d - FIRST_COVER];
  }

  uint32_t cover_literal(const Cover& cover, NetworkBuilder& builder) const {
    std::vector<uint32_t> in(cover.inputs.size());
    for (size_t k = 0; k < in.size(); ++k) in[k] = literal_of(cover.inputs[k]);
    return build_cover(builder, in, cover.rows, cover.row_count) ^ (cover.value ? 0 : 1);
  }

  LogicNetwork build() {
    NetworkBuilder builder(input_count_);
    literal_.assign(covers_.size(), FALSE_LITERAL);
    auto reads = [&](size_t c, auto visit) {
      for (uint32_t s : covers_[c].inputs) {
        const uint32_t d = definition_[s];
        if (d == UNDEFINED) throw fail_at(covers_[c].line, undefined(s));
        if (d >= FIRST_COVER) visit(d - FIRST_COVER);
      }
    };
    auto add = [&](size_t c) { literal_[c] = cover_literal(covers_[c], builder); };
    auto cycle = [&](size_t c, size_t j) {
      throw fail_at(covers_[c].line, "signal " + quote_word(names_[covers_[c].output]) +
                                         " depends on itself through " +
                                         quote_word(names_[covers_[j].output]));
    };
    in_definition_order(covers_.size(), reads, add, cycle);
    if (definition_[*output_] == UNDEFINED) throw fail_at(output_line_, undefined(*output_));
    return std::move(builder).finish(literal_of(*output_));
  }

  LineReader lines_;
  std::unordered_map<std::string_view, uint32_t> ids_;  // signal name -> signal
  std::vector<std::string_view> names_;                 // by signal
  std::vector<uint32_t> definition_;                    // by signal
  std::vector<Cover> covers_;
  std::vector<uint32_t> literal_;  // by cover: the network literal
  uint32_t input_count_ = 0;
  size_t excess_line_ = 0;  // where the 65th input is declared
  size_t exdc_line_ = 0;    // where the don't-care network begins
  struct Skipped {
    std::string_view word;
    size_t line = 0;
    size_t count = 0;
  };
  std::vector<Skipped> skipped_;  // few: one per annotation command
  OutputChoice& choice_;
  std::vector<std::pair<uint32_t, size_t>> outputs_;  // signal and line, in file order
  std::optional<uint32_t> output_;                    // the chosen one
  size_t output_line_ = 0;
};

}  // namespace

NetlistRead read_blif(std::string_view bytes, OutputChoice& outputs) {
  try {
    return BlifReader(bytes, outputs).read();
  } catch (const Failure& failure) {
    return ToolFailure{failure.text};
  }
}

}  // namespace kiosk
