/*
 * Executes pickle opcodes over a byte input and leaves one value tree, without importing or
 * calling anything the input names. A loop reads an opcode and hands it to the step of its family,
 * which reads operands at `pos_` and changes one shared stack; `marks_` holds the stack sizes at
 * which open groups began. Memoized values live in `memo_`, and the stack holds references to
 * them, which are followed where an operand's kind matters. Each step returns false after
 * recording an error, and that ends the run.
 */
#include "circuit/pickle_machine.h"

#include <bit>
#include <cstring>

#include "base/little_endian.h"
#include "base/utf8.h"
#include "circuit/pickle_literals.h"
#include "circuit/pickle_opcodes.h"

namespace kiosk {
namespace {

// Used for BINFLOAT, whose eight bytes come highest first, unlike the other binary operands: 3F F0
// followed by six zero bytes gives the bits of 1.0.
template <typename T>
T load_big_endian(const char* bytes) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>((value << 8) | static_cast<unsigned char>(bytes[i]));
  }
  return value;
}

GlobalKind classify_global(std::string_view module, std::string_view name) {
  // Python 2 pickles name the module `__builtin__` and Python 3 pickles `builtins`; both lead to
  // the same kinds.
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
  // The two UTF-8 bytes C3 A9 are one code point, U+00E9, and give the single byte E9. This turns
  // text that carries bytes as code points 0 to 255 back into those bytes.
  for_each_code_point_lossy(utf8, [&](char32_t c) { out += static_cast<char>(c & 0xFF); });
  return out;
}

}  // namespace

// `pos_` has moved past the opcode and whatever operands were read, so an unknown first opcode is
// reported at position 1.
bool PickleMachine::fail(PickleErrorCode code) { return fail(PickleError::eval(code, pos_)); }

// Returns false so that callers can write `return fail(...)`. run_to_stop dereferences `error_`
// after any failed run, so a step that returns false must have come through here.
bool PickleMachine::fail(PickleError error) {
  error_ = std::move(error);
  return false;
}

bool PickleMachine::pop(PickleValue& out) {
  // current_size() counts the values above the innermost mark, so a pop cannot reach values that
  // belong to an outer group.
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  out = std::move(stack_.back());
  stack_.pop_back();
  return true;
}

MemoEntry* PickleMachine::referenced_entry(const PickleValue& value) {
  // Null has two meanings: the value is no reference, or its entry is missing. Callers that must
  // tell them apart check the kind first, as container_at does.
  return value.kind() == PickleKind::MemoRef ? memo_.find(value.memo_id()) : nullptr;
}

PickleValue PickleMachine::resolved(PickleValue value) {
  MemoEntry* entry = referenced_entry(value);
  if (entry == nullptr) return value;
  // Undoes the use that do_memo_fetch counted, since the reference is now consumed. A reference
  // without an entry is returned as it is and then fails the caller's check of the kind.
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
  // A mark is the size of the stack when MARK ran, hence the index of the first item above it.
  first = marks_.back();
  marks_.pop_back();
  return true;
}

void PickleMachine::push_collected(PickleKind kind, size_t first, size_t count) {
  // The collection is built before the stack is cut, as it takes its items from there. Cutting to
  // `first` also drops an item that `count` left out.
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
  // The caller has checked that `index` lies in the current stack. For a reference the result
  // points into the memo, so a change through it is seen by the other references to that entry.
  PickleValue* top = &stack_[index];
  if (top->kind() == PickleKind::MemoRef) {
    MemoEntry* entry = referenced_entry(*top);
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
  // `pos_` stays within the input, so the difference cannot wrap, whereas `pos_ + count` could.
  if (input_.size() - pos_ < count) return fail(PickleErrorCode::EOFWhileParsing);
  bytes = input_.data() + pos_;
  pos_ += count;
  return true;
}

std::string_view PickleMachine::read_line() {
  const char* start = input_.data() + pos_;
  size_t rest = input_.size() - pos_;
  const void* found = std::memchr(start, '\n', rest);
  // A last line without a newline is accepted as it stands; the run then fails with
  // EOFWhileParsing at the next opcode, as no STOP can follow.
  if (found == nullptr) {
    pos_ = input_.size();
    return {start, rest};
  }
  size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
  pos_ += length + 1;
  // `pos_` has already passed the newline, so dropping the carriage return shortens just the text:
  // "5\r\n" gives "5" and consumes three bytes.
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
  // `Length` sets both the width of the length field and its range: uint8_t reads one byte,
  // uint64_t eight.
  if (!read_fixed(sizeof(Length), field)) return false;
  return read_counted(load_little_endian<Length>(field), bytes);
}

bool PickleMachine::read_signed_counted(std::string_view& bytes) {
  const char* field = nullptr;
  if (!read_fixed(4, field)) return false;
  // Reads the four bytes as signed, so FF FF FF FF is -1 and fails. The check must come before the
  // widening below, which would turn -1 into a huge count.
  auto length = static_cast<int32_t>(load_little_endian<uint32_t>(field));
  if (length < 0) return fail(PickleErrorCode::NegativeLength);
  return read_counted(static_cast<uint64_t>(length), bytes);
}

bool PickleMachine::do_dup() {
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  PickleValue copy = stack_.back();
  // The duplicate of a reference is the entry's value and not a second reference, so the entry's
  // use count stays as it is.
  if (MemoEntry* entry = referenced_entry(copy)) copy = entry->value;
  stack_.push_back(std::move(copy));
  return true;
}

bool PickleMachine::do_int() {
  std::string_view text = read_line();
  // Protocol 0 writes booleans as the integers "00" and "01". The test must precede the parser,
  // which would accept both as numbers; "1" alone stays an integer.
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
  // "10L" is the text form of a Python long. A bare "L" becomes empty and fails as an invalid
  // literal.
  if (!text.empty() && text.back() == 'L') text.remove_suffix(1);
  std::optional<BigInteger> value = parse_long_text(text);
  if (!value) return fail(PickleError::invalid_literal(std::string(text), pos_));
  // A number beyond 64 bits is no error: it is pushed as a big long, and its digits are not kept.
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
  // The literal in the error has already lost its surrounding quotes.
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
  // String values have to be valid UTF-8, which low_bytes_of_code_points counts on. The other
  // source of them, do_unicode, encodes its own output.
  if (!is_valid_utf8(bytes)) return fail(PickleErrorCode::StringNotUTF8);
  stack_.push_back(PickleValue::string(bytes));
  return true;
}

// TUPLE, LIST, DICT (pairs only: an unpaired last item is dropped) and
// FROZENSET: the items since the mark.
bool PickleMachine::do_collect_since_mark(PickleKind kind) {
  size_t first = 0;
  if (!take_mark(first)) return false;
  size_t count = stack_.size() - first;
  // Clears the lowest bit: five items give 4, and the fifth goes when push_collected cuts the
  // stack.
  if (kind == PickleKind::Dict) count &= ~size_t{1};
  push_collected(kind, first, count);
  return check_depth(stack_.back());
}

bool PickleMachine::do_tuple_n(size_t count) {
  // Counts within the current stack, so a short tuple fails instead of taking items from below the
  // mark.
  if (current_size() < count) return fail(PickleErrorCode::StackUnderflow);
  push_collected(PickleKind::Tuple, stack_.size() - count, count);
  return check_depth(stack_.back());
}

bool PickleMachine::do_append() {
  if (current_size() < 2) return fail(PickleErrorCode::StackUnderflow);
  // The stack holds the list and then the item, so the list is second from the top. An item that
  // is a memo reference is appended as a reference.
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
  // Key and value lie next to each other on the stack, in the order a dict stores its pairs.
  dict->append_moved(&stack_[stack_.size() - 2], 2);
  stack_.resize(stack_.size() - 2);
  return check_depth(*dict);
}

// APPENDS, SETITEMS (pairs only: an unpaired last item is dropped) and
// ADDITEMS.
bool PickleMachine::do_appends(PickleKind kind, const char* word) {
  size_t first = 0;
  if (!take_mark(first)) return false;
  // The mark is gone by now, so `first` equal to base() means that the current stack has no
  // container below the items.
  if (first == base()) return fail(PickleErrorCode::StackUnderflow);
  PickleValue* container = container_at(first - 1, kind, word);
  if (container == nullptr) return false;
  size_t count = stack_.size() - first;
  if (kind == PickleKind::Dict) count &= ~size_t{1};
  container->append_moved(stack_.data() + first, count);
  // Cuts away the moved items and an unpaired last one, leaving the container itself, or the
  // reference to it, on top.
  stack_.resize(first);
  return check_depth(*container);
}

// A reference on top stores a copy of its entry's value.
bool PickleMachine::do_memo_store(uint32_t id) {
  if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
  PickleValue value = std::move(stack_.back());
  if (MemoEntry* entry = referenced_entry(value)) value = entry->value;
  if (reuse_ == MemoReuse::ValueAtReference) {
    // Each store gets a new entry, numbered by the memo's size. If id 0 is stored twice into an
    // empty memo, the entries are 0 and 1 and `entry_of_id_[0]` ends as 1, while references made
    // in between still name entry 0 and keep their value.
    const size_t entry = memo_.size();
    if (entry > UINT32_MAX) return fail(PickleError::eval(PickleErrorCode::InvalidValue, pos_));
    entry_of_id_[id] = static_cast<uint32_t>(entry);
    id = static_cast<uint32_t>(entry);
  }
  memo_.store(id, std::move(value));
  // The value now lives in the memo and a reference takes its place, so a later APPEND or SETITEM
  // changes the memoized container through container_at.
  stack_.back() = PickleValue::memo_ref(id);
  return true;
}

bool PickleMachine::do_memo_fetch(uint32_t id) {
  // Keeps the number from the input for the error below, as `id` may become an entry number that
  // the input does not contain.
  const uint32_t stream_id = id;
  if (reuse_ == MemoReuse::ValueAtReference) {
    auto it = entry_of_id_.find(id);
    if (it == entry_of_id_.end()) return fail(PickleError::missing_memo(id, pos_));
    id = it->second;
  }
  MemoEntry* entry = memo_.find(id);
  if (entry == nullptr) return fail(PickleError::missing_memo(stream_id, pos_));
  // Counts the reference pushed next; resolved() takes the count back when that reference is
  // consumed.
  ++entry->uses;
  stack_.push_back(PickleValue::memo_ref(id));
  return true;
}

// The decimal id of PUT and GET.
bool PickleMachine::read_memo_id_line(uint32_t& id) {
  std::string_view text = read_line();
  std::optional<uint32_t> parsed = parse_memo_id_text(text);
  if (!parsed) return fail(PickleError::invalid_literal(std::string(text), pos_));
  id = *parsed;
  return true;
}

bool PickleMachine::do_global() {
  std::string_view module = read_line();
  std::string_view name = read_line();
  stack_.push_back(PickleValue::global(classify_global(module, name)));
  return true;
}

bool PickleMachine::do_stack_global() {
  PickleValue name, module;
  // The name was pushed last and so comes off first. Either may be a memo reference, as repeated
  // module names often are.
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
  // The argument tuple lies above the callable. Its kind is checked before the callable is popped,
  // so a wrong tuple is reported first.
  if (!pop_resolved(arguments)) return false;
  if (arguments.kind() != PickleKind::Tuple) {
    return fail(PickleError::invalid_stack_top("tuple", arguments.render(), pos_));
  }
  if (!pop_resolved(callable)) return false;
  if (callable.kind() != PickleKind::Global) {
    return fail(PickleError::invalid_stack_top("global reference", callable.render(), pos_));
  }
  // The span points into `arguments`, which must stay alive and unchanged while the members are
  // read.
  std::span<const PickleValue> members = arguments.items();
  switch (callable.global_kind()) {
    case GlobalKind::Set:
    case GlobalKind::Frozenset: {
      // The last argument is the list of members. With no arguments the default None stands in and
      // fails the check of the kind below.
      PickleValue list = members.empty() ? PickleValue() : resolved(members.back());
      if (list.kind() != PickleKind::List) {
        return fail(PickleError::invalid_value("set() arg", pos_));
      }
      bool frozen = callable.global_kind() == GlobalKind::Frozenset;
      stack_.push_back(list.with_kind(frozen ? PickleKind::FrozenSet : PickleKind::Set));
      return true;
    }
    case GlobalKind::Encode: {
      // The arguments are the text and then the encoding, so they are taken from the end. The
      // encoding has to be a String, but its name does not affect the result.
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
    case GlobalKind::Other: break;
  }
  // The result of an unknown callable is again an unknown global, so a further REDUCE on it is
  // accepted as well.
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
  // The object lies below its state, so the state is moved down one place and the top dropped. An
  // empty dict from NEWOBJ thus gives way to the dict of its attributes.
  stack_[stack_.size() - 2] = std::move(stack_.back());
  stack_.pop_back();
  return true;
}

std::variant<PickleValue, PickleError> PickleMachine::run_to_stop() {
  error_.reset();
  if (!run()) return std::move(*error_);
  PickleValue result = std::move(stack_.back());
  // Values below the result and marks still open are dropped here. `pos_` and the memo are left
  // alone, so another call reads on after this STOP and can still fetch earlier entries.
  stack_.clear();
  marks_.clear();
  return result;
}

// Each opcode belongs to one family, and each family's step reads its
// operands and does its work. The steps are inlined here, so that the two
// switches cost what one did (bench: BM_PickleMachine).
bool PickleMachine::run() {
  for (;;) {
    if (pos_ == input_.size()) return fail(PickleErrorCode::EOFWhileParsing);
    auto opcode = static_cast<uint8_t>(input_[pos_++]);
    bool ok = true;
    // Each family's step ends in a `default` that stands for a particular opcode or pair. An
    // opcode added to a list here needs its own case in the step too; in the container family, for
    // instance, it would otherwise run as ADDITEMS.
    switch (opcode) {
      case op::STOP:
        // Tests the current stack, not the whole one: a STOP right after a MARK fails even if
        // values lie below that mark.
        if (current_size() == 0) return fail(PickleErrorCode::StackUnderflow);
        return true;
      case op::PROTO:
      case op::FRAME:
      case op::MARK:
      case op::POP:
      case op::POP_MARK:
      case op::DUP: ok = do_stack_step(opcode); break;
      case op::NONE:
      case op::NEWTRUE:
      case op::NEWFALSE:
      case op::INT:
      case op::BININT:
      case op::BININT1:
      case op::BININT2:
      case op::LONG:
      case op::LONG1:
      case op::LONG4:
      case op::FLOAT:
      case op::BINFLOAT: ok = do_number_step(opcode); break;
      case op::STRING:
      case op::BINSTRING:
      case op::SHORT_BINSTRING:
      case op::SHORT_BINBYTES:
      case op::BINBYTES:
      case op::BINBYTES8:
      case op::UNICODE:
      case op::SHORT_BINUNICODE:
      case op::BINUNICODE:
      case op::BINUNICODE8: ok = do_text_step(opcode); break;
      case op::EMPTY_TUPLE:
      case op::TUPLE1:
      case op::TUPLE2:
      case op::TUPLE3:
      case op::EMPTY_LIST:
      case op::EMPTY_DICT:
      case op::EMPTY_SET:
      case op::TUPLE:
      case op::LIST:
      case op::DICT:
      case op::FROZENSET:
      case op::APPEND:
      case op::APPENDS:
      case op::SETITEM:
      case op::SETITEMS:
      case op::ADDITEMS: ok = do_container_step(opcode); break;
      case op::PUT:
      case op::BINPUT:
      case op::LONG_BINPUT:
      case op::MEMOIZE:
      case op::GET:
      case op::BINGET:
      case op::LONG_BINGET: ok = do_memo_step(opcode); break;
      case op::GLOBAL:
      case op::STACK_GLOBAL:
      case op::REDUCE:
      case op::INST:
      case op::OBJ:
      case op::NEWOBJ:
      case op::NEWOBJ_EX:
      case op::BUILD: ok = do_object_step(opcode); break;
      default: return fail(PickleError::unsupported(opcode, pos_));
    }
    if (!ok) return false;
  }
}

// PROTO and FRAME (their arguments are skipped), MARK, POP, POP_MARK, DUP.
[[gnu::always_inline]] inline bool PickleMachine::do_stack_step(uint8_t opcode) {
  const char* bytes = nullptr;
  switch (opcode) {
    case op::PROTO: return read_fixed(1, bytes);
    // The eight bytes are the frame's length. It is not used, as the opcodes inside the frame are
    // read like any others.
    case op::FRAME: return read_fixed(8, bytes);
    case op::MARK: marks_.push_back(stack_.size()); return true;
    case op::POP:
      if (current_size() > 0) {
        stack_.pop_back();
        return true;
      }
      // POP with the current stack empty pops the mark, as POP_MARK does.
      [[fallthrough]];
    case op::POP_MARK: {
      size_t first = 0;
      if (!take_mark(first)) return false;
      stack_.resize(first);
      return true;
    }
    default: return do_dup();
  }
}

[[gnu::always_inline]] inline bool PickleMachine::do_number_step(uint8_t opcode) {
  const char* bytes = nullptr;
  std::string_view counted;
  switch (opcode) {
    case op::NONE: stack_.emplace_back(); return true;
    case op::NEWTRUE: stack_.push_back(PickleValue::boolean(true)); return true;
    case op::NEWFALSE: stack_.push_back(PickleValue::boolean(false)); return true;
    case op::INT: return do_int();
    case op::BININT:
      if (!read_fixed(4, bytes)) return false;
      // BININT is signed, so FF FF FF FF gives -1; the one-byte and two-byte forms are unsigned,
      // and FF FF gives 65535.
      stack_.push_back(
          PickleValue::integer(static_cast<int32_t>(load_little_endian<uint32_t>(bytes))));
      return true;
    case op::BININT1:
      if (!read_fixed(1, bytes)) return false;
      stack_.push_back(PickleValue::integer(static_cast<unsigned char>(bytes[0])));
      return true;
    case op::BININT2:
      if (!read_fixed(2, bytes)) return false;
      stack_.push_back(PickleValue::integer(load_little_endian<uint16_t>(bytes)));
      return true;
    case op::LONG: return do_long();
    // The payload is converted once it has been read whole. A length of 0 is valid and gives the
    // number 0.
    case op::LONG1: return read_counted_field<uint8_t>(counted) && do_long_bytes(counted);
    case op::LONG4: return read_signed_counted(counted) && do_long_bytes(counted);
    case op::FLOAT: return do_float();
    default: {  // BINFLOAT
      if (!read_fixed(8, bytes)) return false;
      const uint64_t bits = load_big_endian<uint64_t>(bytes);
      stack_.push_back(PickleValue::floating(std::bit_cast<double>(bits)));
      return true;
    }
  }
}

// Byte strings are pushed as Bytes, text as String.
[[gnu::always_inline]] inline bool PickleMachine::do_text_step(uint8_t opcode) {
  std::string_view counted;
  bool ok = true;
  switch (opcode) {
    case op::STRING: return do_string();
    case op::UNICODE: return do_unicode();
    case op::SHORT_BINUNICODE: return read_counted_field<uint8_t>(counted) && push_utf8(counted);
    case op::BINUNICODE: return read_counted_field<uint32_t>(counted) && push_utf8(counted);
    case op::BINUNICODE8: return read_counted_field<uint64_t>(counted) && push_utf8(counted);
    // BINSTRING has a signed length and can fail with NegativeLength; BINBYTES, of the same width,
    // has an unsigned one.
    case op::BINSTRING: ok = read_signed_counted(counted); break;
    case op::BINBYTES: ok = read_counted_field<uint32_t>(counted); break;
    case op::BINBYTES8: ok = read_counted_field<uint64_t>(counted); break;
    default: ok = read_counted_field<uint8_t>(counted); break;  // SHORT_BINSTRING, SHORT_BINBYTES
  }
  if (ok) stack_.push_back(PickleValue::bytes(counted));
  return ok;
}

[[gnu::always_inline]] inline bool PickleMachine::do_container_step(uint8_t opcode) {
  switch (opcode) {
    case op::EMPTY_TUPLE: stack_.push_back(PickleValue::empty(PickleKind::Tuple)); return true;
    case op::EMPTY_LIST: stack_.push_back(PickleValue::empty(PickleKind::List)); return true;
    case op::EMPTY_DICT: stack_.push_back(PickleValue::empty(PickleKind::Dict)); return true;
    case op::EMPTY_SET: stack_.push_back(PickleValue::empty(PickleKind::Set)); return true;
    case op::TUPLE1: return do_tuple_n(1);
    case op::TUPLE2: return do_tuple_n(2);
    case op::TUPLE3: return do_tuple_n(3);
    case op::TUPLE: return do_collect_since_mark(PickleKind::Tuple);
    case op::LIST: return do_collect_since_mark(PickleKind::List);
    case op::DICT: return do_collect_since_mark(PickleKind::Dict);
    case op::FROZENSET: return do_collect_since_mark(PickleKind::FrozenSet);
    case op::APPEND: return do_append();
    // The word goes into the error text if the value below the items is of another kind.
    case op::APPENDS: return do_appends(PickleKind::List, "list");
    case op::SETITEM: return do_setitem();
    case op::SETITEMS: return do_appends(PickleKind::Dict, "dict");
    default: return do_appends(PickleKind::Set, "set");  // ADDITEMS
  }
}

[[gnu::always_inline]] inline bool PickleMachine::do_memo_step(uint8_t opcode) {
  const char* bytes = nullptr;
  uint32_t id = 0;
  switch (opcode) {
    case op::PUT: return read_memo_id_line(id) && do_memo_store(id);
    case op::BINPUT:
      // Without the cast, a byte such as C8 could be read as negative where char is signed, and
      // widen to a huge id instead of 200.
      return read_fixed(1, bytes) && do_memo_store(static_cast<unsigned char>(bytes[0]));
    case op::LONG_BINPUT:
      return read_fixed(4, bytes) && do_memo_store(load_little_endian<uint32_t>(bytes));
    // MEMOIZE carries no id and takes the current memo_ids() as its own.
    case op::MEMOIZE: return do_memo_store(static_cast<uint32_t>(memo_ids()));
    case op::GET: return read_memo_id_line(id) && do_memo_fetch(id);
    case op::BINGET:
      return read_fixed(1, bytes) && do_memo_fetch(static_cast<unsigned char>(bytes[0]));
    default:  // LONG_BINGET
      return read_fixed(4, bytes) && do_memo_fetch(load_little_endian<uint32_t>(bytes));
  }
}

// Globals are classified by name, never imported or called; objects made
// from them stand as empty dicts.
[[gnu::always_inline]] inline bool PickleMachine::do_object_step(uint8_t opcode) {
  switch (opcode) {
    case op::GLOBAL: return do_global();
    case op::STACK_GLOBAL: return do_stack_global();
    case op::REDUCE: return do_reduce();
    case op::INST:
      // The module and class lines are read just to move `pos_` past them; otherwise their text
      // would be run as opcodes.
      read_line();
      read_line();
      return do_discard_since_mark();
    case op::OBJ: return do_discard_since_mark();
    // Two operands are the class and its argument tuple; NEWOBJ_EX has a dict of keyword arguments
    // on top of them.
    case op::NEWOBJ: return do_discard(2);
    case op::NEWOBJ_EX: return do_discard(3);
    default: return do_build();  // BUILD
  }
}

}  // namespace kiosk
