#include "circuit/pickle_machine.h"

#include <bit>
#include <cstring>

#include "base/utf8.h"
#include "circuit/pickle_literals.h"
#include "circuit/pickle_opcodes.h"

namespace kiosk {
namespace {

template <typename T>
T load_big_endian(const char* bytes) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>((value << 8) | static_cast<unsigned char>(bytes[i]));
  }
  return value;
}

template <typename T>
T load_little_endian(const char* bytes) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (static_cast<T>(static_cast<unsigned char>(bytes[i])) << (8 * i)));
  }
  return value;
}

GlobalKind classify_global(std::string_view module, std::string_view name) {
  if (module == "__builtin__" || module == "builtins") {
    if (name == "set") return GlobalKind::Set;
    if (name == "frozenset") return GlobalKind::Frozenset;
  }
  if (module == "_codecs" && name == "encode") return GlobalKind::Encode;
  return GlobalKind::Other;
}

// The low 8 bits of each code point of a valid UTF-8 text.
std::string low_bytes_of_code_points(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for_each_code_point_lossy(utf8, [&](char32_t c) { out += static_cast<char>(c & 0xFF); });
  return out;
}

}  // namespace

bool PickleMachine::fail(PickleErrorCode code) { return fail(PickleError::eval(code, pos_)); }

bool PickleMachine::fail(PickleError error) {
  error_ = std::move(error);
  return false;
}

bool PickleMachine::pop(PickleValue& out) {
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  out = std::move(stack_.back());
  stack_.pop_back();
  return true;
}

// A memo reference stands for a copy of its entry's value, and the entry
// counts one use less.
PickleValue PickleMachine::resolved(PickleValue value) {
  if (value.kind() != PickleKind::MemoRef) return value;
  MemoEntry* entry = memo_.find(value.memo_id());
  if (entry == nullptr) return value;
  --entry->uses;
  return entry->value;
}

bool PickleMachine::pop_resolved(PickleValue& out) {
  if (!pop(out)) return false;
  out = resolved(std::move(out));
  return true;
}

bool PickleMachine::take_mark(size_t& first) {
  if (marks_.empty()) return fail(PickleErrorCode::StackUnderflow);
  first = marks_.back();
  marks_.pop_back();
  return true;
}

void PickleMachine::push_collected(PickleKind kind, size_t first, size_t count) {
  PickleValue value = PickleValue::collect(kind, stack_.data() + first, count);
  stack_.resize(first);
  stack_.push_back(std::move(value));
}

bool PickleMachine::check_depth(const PickleValue& container) {
  if (container.depth() > MAX_PICKLE_DEPTH) return fail(PickleErrorCode::NestingTooDeep);
  return true;
}

// The container at `index` of `stack_`, the top of the current stack once
// the operands above it are taken.
PickleValue* PickleMachine::container_at(size_t index, PickleKind kind, const char* word) {
  PickleValue* top = &stack_[index];
  if (top->kind() == PickleKind::MemoRef) {
    // A reference changes its entry in place.
    MemoEntry* entry = memo_.find(top->memo_id());
    if (entry == nullptr) {
      fail(PickleError::missing_memo(top->memo_id(), pos_));
      return nullptr;
    }
    top = &entry->value;
  }
  if (top->kind() != kind) {
    fail(PickleError::invalid_stack_top(word, top->render(), pos_));
    return nullptr;
  }
  return top;
}

bool PickleMachine::read_fixed(size_t count, const char*& bytes) {
  if (input_.size() - pos_ < count) return fail(PickleErrorCode::EOFWhileParsing);
  bytes = input_.data() + pos_;
  pos_ += count;
  return true;
}

std::string_view PickleMachine::read_line() {
  const char* start = input_.data() + pos_;
  size_t rest = input_.size() - pos_;
  const void* found = std::memchr(start, '\n', rest);
  if (found == nullptr) {
    pos_ = input_.size();
    return {start, rest};
  }
  size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
  pos_ += length + 1;
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, length};
}

// Counted bytes are checked against the input before anything is taken, so
// a huge declared length costs nothing.
bool PickleMachine::read_counted(uint64_t length, std::string_view& bytes) {
  if (input_.size() - pos_ < length) return fail(PickleErrorCode::EOFWhileParsing);
  bytes = input_.substr(pos_, static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return true;
}

template <typename Length>
bool PickleMachine::read_counted_field(std::string_view& bytes) {
  const char* field = nullptr;
  if (!read_fixed(sizeof(Length), field)) return false;
  return read_counted(load_little_endian<Length>(field), bytes);
}

bool PickleMachine::read_signed_counted(std::string_view& bytes) {
  const char* field = nullptr;
  if (!read_fixed(4, field)) return false;
  auto length = static_cast<int32_t>(load_little_endian<uint32_t>(field));
  if (length < 0) return fail(PickleErrorCode::NegativeLength);
  return read_counted(static_cast<uint64_t>(length), bytes);
}

bool PickleMachine::do_dup() {
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  PickleValue copy = stack_.back();
  if (copy.kind() == PickleKind::MemoRef) {
    if (MemoEntry* entry = memo_.find(copy.memo_id())) copy = entry->value;
  }
  stack_.push_back(std::move(copy));
  return true;
}

bool PickleMachine::do_int() {
  std::string_view text = read_line();
  if (text == "00" || text == "01") {
    stack_.push_back(PickleValue::boolean(text == "01"));
    return true;
  }
  std::optional<int64_t> value = parse_int_text(text);
  if (!value) return fail(PickleError::invalid_literal(std::string(text), pos_));
  stack_.push_back(PickleValue::integer(*value));
  return true;
}

bool PickleMachine::do_long() {
  std::string_view text = read_line();
  if (!text.empty() && text.back() == 'L') text.remove_suffix(1);
  std::optional<BigInteger> value = parse_long_text(text);
  if (!value) return fail(PickleError::invalid_literal(std::string(text), pos_));
  stack_.push_back(value->fits ? PickleValue::long_integer(value->value) : PickleValue::big_long());
  return true;
}

bool PickleMachine::do_long_bytes(std::string_view bytes) {
  BigInteger value = long_from_bytes(bytes);
  stack_.push_back(value.fits ? PickleValue::long_integer(value.value) : PickleValue::big_long());
  return true;
}

bool PickleMachine::do_float() {
  std::string_view text = read_line();
  std::optional<double> value = parse_float_text(text);
  if (!value) return fail(PickleError::invalid_literal(std::string(text), pos_));
  stack_.push_back(PickleValue::floating(*value));
  return true;
}

bool PickleMachine::do_string() {
  std::string_view text = strip_string_quotes(read_line());
  std::optional<std::string> bytes = decode_string_escapes(text);
  if (!bytes) return fail(PickleError::invalid_literal(std::string(text), pos_));
  stack_.push_back(PickleValue::bytes(*bytes));
  return true;
}

bool PickleMachine::do_unicode() {
  std::string_view text = read_line();
  std::optional<std::string> utf8 = decode_unicode_escapes(text);
  if (!utf8) return fail(PickleError::invalid_literal(std::string(text), pos_));
  stack_.push_back(PickleValue::string(*utf8));
  return true;
}

bool PickleMachine::push_utf8(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return fail(PickleErrorCode::StringNotUTF8);
  stack_.push_back(PickleValue::string(bytes));
  return true;
}

bool PickleMachine::do_tuple_n(size_t count) {
  if (current_size() < count) return fail(PickleErrorCode::StackUnderflow);
  push_collected(PickleKind::Tuple, stack_.size() - count, count);
  return check_depth(stack_.back());
}

bool PickleMachine::do_append() {
  if (current_size() < 2) return fail(PickleErrorCode::StackUnderflow);
  PickleValue* list = container_at(stack_.size() - 2, PickleKind::List, "list");
  if (list == nullptr) return false;
  list->append_moved(&stack_.back(), 1);
  stack_.pop_back();
  return check_depth(*list);
}

bool PickleMachine::do_setitem() {
  if (current_size() < 3) return fail(PickleErrorCode::StackUnderflow);
  PickleValue* dict = container_at(stack_.size() - 3, PickleKind::Dict, "dict");
  if (dict == nullptr) return false;
  dict->append_moved(&stack_[stack_.size() - 2], 2);
  stack_.resize(stack_.size() - 2);
  return check_depth(*dict);
}

// APPENDS, SETITEMS (pairs only: an unpaired last item is dropped) and
// ADDITEMS.
bool PickleMachine::do_appends(PickleKind kind, const char* word) {
  size_t first = 0;
  if (!take_mark(first)) return false;
  if (first == base()) return fail(PickleErrorCode::StackUnderflow);
  PickleValue* container = container_at(first - 1, kind, word);
  if (container == nullptr) return false;
  size_t count = stack_.size() - first;
  if (kind == PickleKind::Dict) count &= ~size_t{1};
  container->append_moved(stack_.data() + first, count);
  stack_.resize(first);
  return check_depth(*container);
}

// Memo store: a reference on top stores a copy of its entry's value.
bool PickleMachine::do_memo_store(uint32_t id) {
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  PickleValue value = std::move(stack_.back());
  if (value.kind() == PickleKind::MemoRef) {
    if (MemoEntry* entry = memo_.find(value.memo_id())) value = entry->value;
  }
  if (reuse_ == MemoReuse::ValueAtReference) {
    const size_t entry = memo_.size();
    if (entry > UINT32_MAX) return fail(PickleError::eval(PickleErrorCode::InvalidValue, pos_));
    entry_of_id_[id] = static_cast<uint32_t>(entry);
    id = static_cast<uint32_t>(entry);
  }
  memo_.store(id, std::move(value));
  stack_.back() = PickleValue::memo_ref(id);
  return true;
}

bool PickleMachine::do_memo_fetch(uint32_t id) {
  const uint32_t stream_id = id;
  if (reuse_ == MemoReuse::ValueAtReference) {
    auto it = entry_of_id_.find(id);
    if (it == entry_of_id_.end()) return fail(PickleError::missing_memo(id, pos_));
    id = it->second;
  }
  MemoEntry* entry = memo_.find(id);
  if (entry == nullptr) return fail(PickleError::missing_memo(stream_id, pos_));
  ++entry->uses;
  stack_.push_back(PickleValue::memo_ref(id));
  return true;
}

bool PickleMachine::do_text_memo_id(bool store) {
  std::string_view text = read_line();
  std::optional<uint32_t> id = parse_memo_id_text(text);
  if (!id) return fail(PickleError::invalid_literal(std::string(text), pos_));
  return store ? do_memo_store(*id) : do_memo_fetch(*id);
}

bool PickleMachine::do_global() {
  std::string_view module = read_line();
  std::string_view name = read_line();
  stack_.push_back(PickleValue::global(classify_global(module, name)));
  return true;
}

bool PickleMachine::do_stack_global() {
  PickleValue name, module;
  if (!pop_resolved(name) || !pop_resolved(module)) return false;
  for (const PickleValue* operand : {&name, &module}) {
    if (operand->kind() != PickleKind::String) {
      return fail(PickleError::invalid_stack_top("string", operand->render(), pos_));
    }
  }
  stack_.push_back(PickleValue::global(classify_global(module.text(), name.text())));
  return true;
}

bool PickleMachine::do_reduce() {
  PickleValue arguments, callable;
  if (!pop_resolved(arguments)) return false;
  if (arguments.kind() != PickleKind::Tuple) {
    return fail(PickleError::invalid_stack_top("tuple", arguments.render(), pos_));
  }
  if (!pop_resolved(callable)) return false;
  if (callable.kind() != PickleKind::Global) {
    return fail(PickleError::invalid_stack_top("global reference", callable.render(), pos_));
  }
  std::span<const PickleValue> members = arguments.items();
  switch (callable.global_kind()) {
    case GlobalKind::Set:
    case GlobalKind::Frozenset: {
      PickleValue list = members.empty() ? PickleValue() : resolved(members.back());
      if (list.kind() != PickleKind::List) {
        return fail(PickleError::invalid_value("set() arg", pos_));
      }
      bool frozen = callable.global_kind() == GlobalKind::Frozenset;
      stack_.push_back(list.with_kind(frozen ? PickleKind::FrozenSet : PickleKind::Set));
      return true;
    }
    case GlobalKind::Encode: {
      PickleValue encoding = members.empty() ? PickleValue() : resolved(members.back());
      if (encoding.kind() != PickleKind::String) {
        return fail(PickleError::invalid_value("encode() arg", pos_));
      }
      PickleValue text = members.size() < 2 ? PickleValue() : resolved(members[members.size() - 2]);
      if (text.kind() != PickleKind::String) {
        return fail(PickleError::invalid_value("encode() arg", pos_));
      }
      stack_.push_back(PickleValue::bytes(low_bytes_of_code_points(text.text())));
      return true;
    }
    case GlobalKind::Other:
      break;
  }
  stack_.push_back(PickleValue::global(GlobalKind::Other));
  return true;
}

// INST (after its two lines) and OBJ: the class and its arguments give way
// to an empty dict.
bool PickleMachine::do_discard_since_mark() {
  size_t first = 0;
  if (!take_mark(first)) return false;
  stack_.resize(first);
  stack_.push_back(PickleValue::empty(PickleKind::Dict));
  return true;
}

// NEWOBJ and NEWOBJ_EX.
bool PickleMachine::do_discard(size_t count) {
  if (current_size() < count) return fail(PickleErrorCode::StackUnderflow);
  stack_.resize(stack_.size() - count);
  stack_.push_back(PickleValue::empty(PickleKind::Dict));
  return true;
}

// The state takes the object's place.
bool PickleMachine::do_build() {
  if (current_size() < 2) return fail(PickleErrorCode::StackUnderflow);
  stack_[stack_.size() - 2] = std::move(stack_.back());
  stack_.pop_back();
  return true;
}

std::variant<PickleValue, PickleError> PickleMachine::run_to_stop() {
  error_.reset();
  if (!run()) return std::move(*error_);
  PickleValue result = std::move(stack_.back());
  stack_.clear();
  marks_.clear();
  return result;
}

// One switch per opcode; the common opcodes are handled in place.
bool PickleMachine::run() {
  const char* bytes = nullptr;
  std::string_view counted;
  for (;;) {
    if (pos_ == input_.size()) return fail(PickleErrorCode::EOFWhileParsing);
    auto opcode = static_cast<uint8_t>(input_[pos_++]);
    bool ok = true;
    switch (opcode) {
      case op::PROTO: ok = read_fixed(1, bytes); break;
      case op::FRAME: ok = read_fixed(8, bytes); break;
      case op::STOP:
        if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
        return true;
      case op::MARK: marks_.push_back(stack_.size()); break;
      case op::POP:
        if (current_size() > 0) {
          stack_.pop_back();
          break;
        }
        [[fallthrough]];
      case op::POP_MARK: {
        size_t first = 0;
        ok = take_mark(first);
        if (ok) stack_.resize(first);
        break;
      }
      case op::DUP: ok = do_dup(); break;
      case op::NONE: stack_.emplace_back(); break;
      case op::NEWTRUE: stack_.push_back(PickleValue::boolean(true)); break;
      case op::NEWFALSE: stack_.push_back(PickleValue::boolean(false)); break;
      case op::INT: ok = do_int(); break;
      case op::LONG: ok = do_long(); break;
      case op::FLOAT: ok = do_float(); break;
      case op::BININT:
        ok = read_fixed(4, bytes);
        if (ok) stack_.push_back(PickleValue::integer(static_cast<int32_t>(load_little_endian<uint32_t>(bytes))));
        break;
      case op::BININT1:
        ok = read_fixed(1, bytes);
        if (ok) stack_.push_back(PickleValue::integer(static_cast<unsigned char>(bytes[0])));
        break;
      case op::BININT2:
        ok = read_fixed(2, bytes);
        if (ok) stack_.push_back(PickleValue::integer(load_little_endian<uint16_t>(bytes)));
        break;
      case op::BINFLOAT:
        ok = read_fixed(8, bytes);
        if (ok) {
          uint64_t bits = load_big_endian<uint64_t>(bytes);
          stack_.push_back(PickleValue::floating(std::bit_cast<double>(bits)));
        }
        break;
      case op::LONG1:
        ok = read_counted_field<uint8_t>(counted) && do_long_bytes(counted);
        break;
      case op::LONG4: ok = read_signed_counted(counted) && do_long_bytes(counted); break;
      case op::STRING: ok = do_string(); break;
      case op::BINSTRING:
        ok = read_signed_counted(counted);
        if (ok) stack_.push_back(PickleValue::bytes(counted));
        break;
      case op::SHORT_BINSTRING:
      case op::SHORT_BINBYTES:
        ok = read_counted_field<uint8_t>(counted);
        if (ok) stack_.push_back(PickleValue::bytes(counted));
        break;
      case op::BINBYTES:
        ok = read_counted_field<uint32_t>(counted);
        if (ok) stack_.push_back(PickleValue::bytes(counted));
        break;
      case op::BINBYTES8:
        ok = read_counted_field<uint64_t>(counted);
        if (ok) stack_.push_back(PickleValue::bytes(counted));
        break;
      case op::UNICODE: ok = do_unicode(); break;
      case op::SHORT_BINUNICODE: ok = read_counted_field<uint8_t>(counted) && push_utf8(counted); break;
      case op::BINUNICODE: ok = read_counted_field<uint32_t>(counted) && push_utf8(counted); break;
      case op::BINUNICODE8: ok = read_counted_field<uint64_t>(counted) && push_utf8(counted); break;
      case op::EMPTY_TUPLE: stack_.push_back(PickleValue::empty(PickleKind::Tuple)); break;
      case op::TUPLE1: ok = do_tuple_n(1); break;
      case op::TUPLE2: ok = do_tuple_n(2); break;
      case op::TUPLE3: ok = do_tuple_n(3); break;
      case op::EMPTY_LIST: stack_.push_back(PickleValue::empty(PickleKind::List)); break;
      case op::EMPTY_DICT: stack_.push_back(PickleValue::empty(PickleKind::Dict)); break;
      case op::EMPTY_SET: stack_.push_back(PickleValue::empty(PickleKind::Set)); break;
      case op::TUPLE:
      case op::LIST:
      case op::DICT:
      case op::FROZENSET: {
        size_t first = 0;
        ok = take_mark(first);
        if (!ok) break;
        PickleKind kind = opcode == op::TUPLE  ? PickleKind::Tuple
                          : opcode == op::LIST ? PickleKind::List
                          : opcode == op::DICT ? PickleKind::Dict
                                               : PickleKind::FrozenSet;
        size_t count = stack_.size() - first;
        if (kind == PickleKind::Dict) count &= ~size_t{1};
        push_collected(kind, first, count);
        ok = check_depth(stack_.back());
        break;
      }
      case op::APPEND: ok = do_append(); break;
      case op::APPENDS: ok = do_appends(PickleKind::List, "list"); break;
      case op::SETITEM: ok = do_setitem(); break;
      case op::SETITEMS: ok = do_appends(PickleKind::Dict, "dict"); break;
      case op::ADDITEMS: ok = do_appends(PickleKind::Set, "set"); break;
      case op::PUT: ok = do_text_memo_id(true); break;
      case op::BINPUT:
        ok = read_fixed(1, bytes) && do_memo_store(static_cast<unsigned char>(bytes[0]));
        break;
      case op::LONG_BINPUT:
        ok = read_fixed(4, bytes) && do_memo_store(load_little_endian<uint32_t>(bytes));
        break;
      case op::MEMOIZE: ok = do_memo_store(static_cast<uint32_t>(memo_ids())); break;
      case op::GET: ok = do_text_memo_id(false); break;
      case op::BINGET:
        ok = read_fixed(1, bytes) && do_memo_fetch(static_cast<unsigned char>(bytes[0]));
        break;
      case op::LONG_BINGET:
        ok = read_fixed(4, bytes) && do_memo_fetch(load_little_endian<uint32_t>(bytes));
        break;
      case op::GLOBAL: ok = do_global(); break;
      case op::STACK_GLOBAL: ok = do_stack_global(); break;
      case op::REDUCE: ok = do_reduce(); break;
      case op::INST:
        read_line();
        read_line();
        ok = do_discard_since_mark();
        break;
      case op::OBJ: ok = do_discard_since_mark(); break;
      case op::NEWOBJ: ok = do_discard(2); break;
      case op::NEWOBJ_EX: ok = do_discard(3); break;
      case op::BUILD: ok = do_build(); break;
      default: return fail(PickleError::unsupported(opcode, pos_));
    }
    if (!ok) return false;
  }
}

}  // namespace kiosk

