#include "circuit/plain_circuit_reader.h"

#include <cstdint>
#include <cstring>

#include "base/little_endian.h"
#include "circuit/pickle_opcodes.h"

namespace kiosk {
namespace {

// Follows the stream opcode by opcode as the machine would run it. A MARK
// always belongs to the container on top of the stack, which is the one
// being read here, so each container's batches can be read in place. Any
// opcode the plain form does not use, any text other than the few names,
// and any layout that would not convert ends the attempt with nothing.
class PlainReader {
 public:
  explicit PlainReader(std::string_view bytes)
      : in_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

  std::optional<Circuit> read() {
    if (!take(op::EMPTY_DICT) || !circuit_fields()) return std::nullopt;
    if (peek() != op::STOP || pos_ + 1 != size_) return std::nullopt;
    return std::move(circuit_);
  }

 private:
  static constexpr int END = -1;  // no complete opcode left

  // The next opcode, past any PROTO and FRAME: their arguments change nothing.
  int peek() {
    for (;;) {
      if (pos_ >= size_) return END;
      const uint8_t opcode = in_[pos_];
      if (opcode == op::PROTO) {
        if (!skip(2)) return END;
      } else if (opcode == op::FRAME) {
        if (!skip(9)) return END;
      } else {
        return opcode;
      }
    }
  }

  bool skip(size_t count) {
    if (size_ - pos_ < count) return false;
    pos_ += count;
    return true;
  }

  bool take(uint8_t opcode) {
    if (peek() != opcode) return false;
    ++pos_;
    return true;
  }

  uint32_t little_endian(size_t at, size_t width) const {
    return load_little_endian<uint32_t>(in_ + at, width);
  }

  static bool is_text(int opcode) {
    return opcode == op::SHORT_BINUNICODE || opcode == op::BINUNICODE;
  }

  static bool is_small_int(int opcode) {
    return opcode == op::BININT1 || opcode == op::BININT2 || opcode == op::BININT;
  }

  bool text(std::string_view& out) {
    const int opcode = peek();
    if (!is_text(opcode)) return false;
    const size_t width = opcode == op::SHORT_BINUNICODE ? 1 : 4;
    if (size_ - pos_ < 1 + width) return false;
    const size_t length = little_endian(pos_ + 1, width);
    const size_t start = pos_ + 1 + width;
    if (size_ - start < length) return false;
    out = std::string_view(reinterpret_cast<const char*>(in_ + start), length);
    pos_ = start + length;
    return true;
  }

  bool node_number(uint64_t& out) {
    const int opcode = peek();
    const size_t width = opcode == op::BININT1 ? 1 : opcode == op::BININT2 ? 2 : 4;
    if (size_ - pos_ < 1 + width) return false;
    const uint32_t value = little_endian(pos_ + 1, width);
    if (width == 4 && (value >> 31) != 0) return false;  // negative
    out = value;
    pos_ += 1 + width;
    return true;
  }

  // The items of the container on top of the stack: batches of MARK, items
  // and `many`, or one item and `one` each. A dict's items are key, value
  // pairs with texts for keys.
  template <typename IsItem, typename ReadItem>
  bool batches(uint8_t one, uint8_t many, IsItem is_item, ReadItem read_item) {
    for (;;) {
      const int opcode = peek();
      if (opcode == op::MARK) {
        ++pos_;
        for (;;) {
          const int next = peek();
          if (next == many) break;
          if (!is_item(next) || !read_item()) return false;
        }
        ++pos_;
      } else if (is_item(opcode)) {
        if (!read_item() || !take(one)) return false;
      } else {
        return true;
      }
    }
  }

  template <typename IsItem, typename ReadItem>
  bool list_items(IsItem is_item, ReadItem read_item) {
    return batches(op::APPEND, op::APPENDS, is_item, read_item);
  }

  template <typename ReadPair>
  bool dict_pairs(ReadPair read_pair) {
    return batches(op::SETITEM, op::SETITEMS, is_text, read_pair);
  }

  bool circuit_fields() {
    bool has_gates = false, has_netlist = false;
    const bool read = dict_pairs([&] {
      std::string_view key;
      if (!text(key)) return false;
      bool& seen = key == "gates" ? has_gates : has_netlist;
      if ((key != "gates" && key != "netlist") || seen || !take(op::EMPTY_LIST)) return false;
      seen = true;
      return key == "gates" ? gates() : netlist();
    });
    return read && has_gates && has_netlist;
  }

  bool gates() {
    return list_items([](int opcode) { return opcode == op::EMPTY_DICT; },
                      [&] { return common_gate() || gate(); });
  }

  // Nearly every gate is written in the same eleven bytes: EMPTY_DICT, the
  // key "op", the name, SETITEM. Those are taken whole; anything else is
  // read opcode by opcode. (Whatever follows is the list's to judge: a
  // further pair or MARK for this dict would fail there as it fails in
  // gate(), where a second "op" is refused.)
  bool common_gate() {
    static constexpr char PREFIX[] = "}\x8c\x02op\x8c\x03";
    constexpr size_t PREFIX_SIZE = sizeof PREFIX - 1;
    constexpr size_t SIZE = PREFIX_SIZE + 4;
    if (size_ - pos_ < SIZE || std::memcmp(in_ + pos_, PREFIX, PREFIX_SIZE) != 0) return false;
    const char* name = reinterpret_cast<const char*>(in_ + pos_ + PREFIX_SIZE);
    const std::optional<GateOp> named = gate_op_named(std::string_view(name, 3));
    if (!named || static_cast<uint8_t>(name[3]) != op::SETITEM) return false;
    pos_ += SIZE;
    circuit_.gates.push_back(Gate{*named, {}});
    return true;
  }

  // The dict under the cursor, with the one field "op".
  bool gate() {
    ++pos_;  // its EMPTY_DICT
    std::optional<GateOp> named;
    const bool read = dict_pairs([&] {
      std::string_view key, name;
      if (!text(key) || key != "op" || named || !text(name)) return false;
      named = gate_op_named(name);
      return named.has_value();
    });
    if (!read || !named) return false;
    circuit_.gates.push_back(Gate{*named, {}});
    return true;
  }

  bool netlist() {
    // A netlist has an entry for each gate and input, most with a target or
    // two: room for that, bounded by gates already read, saves regrowing.
    const size_t expected = circuit_.gates.size() + INPUT_COUNT + 1;
    circuit_.netlist.reserve(expected, 2 * expected);
    return list_items([](int opcode) { return opcode == op::EMPTY_LIST; },
                      [&] {
                        ++pos_;
                        circuit_.netlist.open_entry();
                        return list_items(is_small_int, [&] {
                          uint64_t target = 0;
                          if (!node_number(target)) return false;
                          circuit_.netlist.add_target(target);
                          return true;
                        });
                      });
  }

  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  Circuit circuit_;
};

}  // namespace

std::optional<Circuit> read_plain_circuit_pickle(std::string_view bytes) {
  return PlainReader(bytes).read();
}

}  // namespace kiosk
