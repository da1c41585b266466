#include "pickle/pickle_writer.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "circuit/pickle_opcodes.h"

namespace kiosk {
namespace {

// Python's pickler appends and sets items in batches of this many.
constexpr size_t BATCH_SIZE = 1000;

class PickleWriter {
 public:
  explicit PickleWriter(int protocol) : protocol_(protocol) {
    if (protocol < MIN_PICKLE_PROTOCOL || protocol > MAX_PICKLE_PROTOCOL) {
      throw std::invalid_argument("pickle protocol must be 0 to 4");
    }
    if (protocol_ >= 2) {
      opcode(op::PROTO);
      out_ += static_cast<char>(protocol_);
    }
  }

  std::string finish() {
    opcode(op::STOP);
    return std::move(out_);
  }

  // A text of printable ASCII, which all our keys and names are.
  void text(std::string_view value) {
    for (char c : value) {
      if (c < 0x20 || c > 0x7e || c == '\\') throw std::invalid_argument("text outside ASCII");
    }
    if (protocol_ == 0) {
      opcode(op::UNICODE);
      out_ += value;
      out_ += '\n';
    } else if (protocol_ >= 4 && value.size() < 256) {
      opcode(op::SHORT_BINUNICODE);
      out_ += static_cast<char>(value.size());
      out_ += value;
    } else {
      opcode(op::BINUNICODE);
      little_endian(value.size(), 4);
      out_ += value;
    }
  }

  void integer(uint64_t value) {
    constexpr uint64_t INT32_LIMIT = uint64_t{1} << 31;
    if (protocol_ >= 1 && value <= 0xff) {
      opcode(op::BININT1);
      little_endian(value, 1);
    } else if (protocol_ >= 1 && value <= 0xffff) {
      opcode(op::BININT2);
      little_endian(value, 2);
    } else if (protocol_ >= 1 && value < INT32_LIMIT) {
      opcode(op::BININT);
      little_endian(value, 4);
    } else if (protocol_ >= 2) {
      // Two's complement, little-endian, with room for a clear sign bit.
      size_t bit_length = 64 - static_cast<size_t>(__builtin_clzll(value));
      size_t size = bit_length / 8 + 1;
      opcode(op::LONG1);
      out_ += static_cast<char>(size);
      little_endian(value, size);
    } else if (value < INT32_LIMIT) {
      opcode(op::INT);
      out_ += std::to_string(value);
      out_ += '\n';
    } else {
      opcode(op::LONG);
      out_ += std::to_string(value);
      out_ += "L\n";
    }
  }

  // A list of `count` items, each written by `item(i)`.
  template <typename ItemWriter>
  void list(size_t count, ItemWriter item) {
    collection(count, item, op::LIST, op::EMPTY_LIST, op::APPEND, op::APPENDS);
  }

  // A dict of `count` pairs, each written (key, then value) by `pair(i)`.
  template <typename PairWriter>
  void dict(size_t count, PairWriter pair) {
    collection(count, pair, op::DICT, op::EMPTY_DICT, op::SETITEM, op::SETITEMS);
  }

 private:
  // Protocol 0 has no empty-container opcodes: MARK then `from_mark` makes the
  // empty container, and each member is added on its own.
  template <typename MemberWriter>
  void collection(size_t count, MemberWriter member, uint8_t from_mark, uint8_t empty,
                  uint8_t add_one, uint8_t add_many) {
    if (protocol_ == 0) {
      opcode(op::MARK);
      opcode(from_mark);
      for (size_t i = 0; i < count; ++i) {
        member(i);
        opcode(add_one);
      }
      return;
    }
    opcode(empty);
    batches(count, member, add_one, add_many);
  }

  void opcode(uint8_t code) { out_ += static_cast<char>(code); }

  void little_endian(uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) out_ += static_cast<char>(i < 8 ? value >> (8 * i) : 0);
  }

  // As Python's pickler does: one item alone takes the single opcode, more
  // go between MARK and the batch opcode.
  template <typename ItemWriter>
  void batches(size_t count, ItemWriter& item, uint8_t single, uint8_t batch) {
    for (size_t start = 0; start < count; start += BATCH_SIZE) {
      size_t end = std::min(count, start + BATCH_SIZE);
      if (end - start == 1) {
        item(start);
        opcode(single);
        continue;
      }
      opcode(op::MARK);
      for (size_t i = start; i < end; ++i) item(i);
      opcode(batch);
    }
  }

  int protocol_;
  std::string out_;
};

}  // namespace

std::string write_circuit_pickle(const Circuit& circuit, int protocol) {
  PickleWriter writer(protocol);
  writer.dict(2, [&](size_t field) {
    if (field == 0) {
      writer.text("gates");
      writer.list(circuit.gates.size(), [&](size_t g) {
        writer.dict(1, [&](size_t) {
          writer.text("op");
          writer.text(gate_op_name(circuit.gates[g].op));
        });
      });
    } else {
      writer.text("netlist");
      writer.list(circuit.netlist.size(), [&](size_t n) {
        const std::span<const uint64_t> targets = circuit.netlist[n];
        writer.list(targets.size(), [&](size_t t) { writer.integer(targets[t]); });
      });
    }
  });
  return writer.finish();
}

}  // namespace kiosk
