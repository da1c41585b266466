// A tiny pickle assembler and value printer for the tests: streams are
// written as opcodes with their arguments, trees are compared as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "circuit/pickle_opcodes.h"
#include "circuit/pickle_value.h"

namespace kiosk::testing {

// Collects the bytes of a stream through chained calls: Stream().binint1(5).stop() holds an
// opcode, the byte 5 and STOP. Nothing checks that the result is a valid pickle, so tests can also
// write broken ones.
class Stream {
 public:
  Stream& op(uint8_t code) {
    bytes_ += static_cast<char>(code);
    return *this;
  }
  Stream& raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
  }
  Stream& line(std::string_view text) { return raw(text).raw("\n"); }
  // Appends the low byte first: le(0x1234, 2) adds 0x34, then 0x12. Bytes of value beyond width
  // are dropped, and width must not exceed 8, or the shift would reach 64 bits.
  Stream& le(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  // Opcode and its text line, e.g. text(op::INT, "01").
  Stream& text(uint8_t code, std::string_view argument) { return op(code).line(argument); }
  // Opcode, length field of `width` bytes, then the bytes.
  Stream& counted(uint8_t code, int width, std::string_view content) {
    // The length is cut to width bytes, so with a width of 1, as in unicode() and bytes(), content
    // may have at most 255 bytes for the field to be right.
    return op(code).le(content.size(), width).raw(content);
  }
  Stream& binint1(uint8_t value) { return op(op::BININT1).le(value, 1); }
  // The cast keeps the two's complement bits, so -1 becomes four 0xFF bytes.
  Stream& binint(int32_t value) { return op(op::BININT).le(static_cast<uint32_t>(value), 4); }
  Stream& unicode(std::string_view s) { return counted(op::SHORT_BINUNICODE, 1, s); }
  Stream& bytes(std::string_view s) { return counted(op::SHORT_BINBYTES, 1, s); }
  Stream& binput(uint8_t id) { return op(op::BINPUT).le(id, 1); }
  Stream& binget(uint8_t id) { return op(op::BINGET).le(id, 1); }
  Stream& global(std::string_view module, std::string_view name) {
    return op(op::GLOBAL).line(module).line(name);
  }
  Stream& stop() { return op(op::STOP); }

  const std::string& str() const { return bytes_; }
  // Lets a finished chain stand where a std::string is wanted, as in the rows of a case table.
  operator std::string() const { return bytes_; }

 private:
  std::string bytes_;
};

// A compact text of a value tree: Int(5), Str("a"), List[..], Dict{k: v},
// Ref(0), Global(Set), Long(big).
inline std::string show(const PickleValue& value) {
  auto show_items = [&](const char* open, const char* close) {
    std::string out = open;
    auto items = value.items();
    bool dict = value.kind() == PickleKind::Dict;
    for (size_t i = 0; i < items.size(); ++i) {
      // A dict's items alternate key and value, so odd positions follow ": " and even ones ", ":
      // the items k, v, k2, v2 give "k: v, k2: v2".
      if (i > 0) out += dict && i % 2 == 1 ? ": " : ", ";
      out += show(items[i]);
    }
    return out + close;
  };
  switch (value.kind()) {
    case PickleKind::MemoRef: return "Ref(" + std::to_string(value.memo_id()) + ")";
    case PickleKind::Global: {
      // Indexed by the enumerator's number, so the order must match that of the global kinds.
      const char* names[] = {"Set", "Frozenset", "Encode", "Other"};
      return std::string("Global(") + names[static_cast<int>(value.global_kind())] + ")";
    }
    case PickleKind::None: return "None";
    case PickleKind::Bool: return value.as_bool() ? "True" : "False";
    case PickleKind::Int: return "Int(" + std::to_string(value.as_int()) + ")";
    case PickleKind::Long:
      return value.long_fits() ? "Long(" + std::to_string(value.as_int()) + ")" : "Long(big)";
    case PickleKind::Float: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "Float(%.17g)", value.as_float());
      return buffer;
    }
    case PickleKind::Bytes:
    case PickleKind::String: {
      std::string out = value.kind() == PickleKind::Bytes ? "Bytes(\"" : "Str(\"";
      // As unsigned char, bytes from 0x80 up stay positive, so 0xe9 prints as \xe9 and not as a
      // sign-extended number.
      for (unsigned char c : value.text()) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
          out += static_cast<char>(c);
        } else {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        }
      }
      return out + "\")";
    }
    case PickleKind::List: return show_items("List[", "]");
    case PickleKind::Tuple: return show_items("Tuple(", ")");
    case PickleKind::Set: return show_items("Set{", "}");
    case PickleKind::FrozenSet: return show_items("FrozenSet{", "}");
    case PickleKind::Dict: return show_items("Dict{", "}");
  }
  return "?";
}

}  // namespace kiosk::testing
