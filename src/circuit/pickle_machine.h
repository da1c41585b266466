// PickleMachine: executes a pickle stream (protocols 0 to 4), opcode by
// opcode, on a stack machine, into one value tree and the memo it points into.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "circuit/pickle_error.h"
#include "circuit/pickle_memo.h"
#include "circuit/pickle_value.h"

namespace kiosk {

// How references to a memo id that the stream stores twice resolve. The
// kiosk reads each as the id's last value; python3 as the value stored
// under the id when the reference was made.
enum class MemoReuse : uint8_t { LastValue, ValueAtReference };

class PickleMachine {
 public:
  // Reads `input`, which must outlive the machine. With ValueAtReference,
  // each store takes a fresh entry of the memo, and the references in the
  // value name entries, not the stream's ids.
  explicit PickleMachine(std::string_view input, MemoReuse reuse = MemoReuse::LastValue)
      : input_(input), reuse_(reuse) {}

  // Executes opcodes through the next STOP and yields the value it pops, or
  // the first fault. The memo stays, for the references in the value.
  std::variant<PickleValue, PickleError> run_to_stop();

  // The number of input bytes consumed so far.
  uint64_t position() const { return pos_; }

  PickleMemo& memo() { return memo_; }

 private:
  // Runs through the next STOP, leaving its result on top.
  bool run();

  // Each step returns false after recording its fault in `error_`.
  bool fail(PickleErrorCode code);
  bool fail(PickleError error);

  size_t base() const { return marks_.empty() ? 0 : marks_.back(); }
  size_t current_size() const { return stack_.size() - base(); }
  bool pop(PickleValue& out);

  // Memo references. GET pushes a reference and counts one use of its
  // entry; an operand that is taken for its value (by STACK_GLOBAL, REDUCE)
  // stands for a copy of the entry's value and gives that use back; DUP and
  // PUT copy the value without counting; APPEND and the like change the
  // entry in place.
  MemoEntry* referenced_entry(const PickleValue& value);  // null: no reference, or missing
  bool pop_resolved(PickleValue& out);
  PickleValue resolved(PickleValue value);
  // Ends the current stack; `first` is where its items start in `stack_`.
  bool take_mark(size_t& first);
  void push_collected(PickleKind kind, size_t first, size_t count);
  PickleValue* container_at(size_t index, PickleKind kind, const char* word);
  bool check_depth(const PickleValue& container);

  bool read_fixed(size_t count, const char*& bytes);
  std::string_view read_line();
  bool read_counted(uint64_t length, std::string_view& bytes);
  template <typename Length>
  bool read_counted_field(std::string_view& bytes);
  bool read_signed_counted(std::string_view& bytes);

  // One step per family of opcodes.
  bool do_stack_step(uint8_t opcode);
  bool do_number_step(uint8_t opcode);
  bool do_text_step(uint8_t opcode);
  bool do_container_step(uint8_t opcode);
  bool do_memo_step(uint8_t opcode);
  bool do_object_step(uint8_t opcode);

  bool do_dup();
  bool do_int();
  bool do_long();
  bool do_float();
  bool do_string();
  bool do_unicode();
  bool push_utf8(std::string_view bytes);
  bool do_long_bytes(std::string_view bytes);
  bool do_collect_since_mark(PickleKind kind);
  bool do_tuple_n(size_t count);
  bool do_append();
  bool do_appends(PickleKind kind, const char* word);
  bool do_setitem();
  // How many ids the stream has stored under: MEMOIZE's next id.
  size_t memo_ids() const {
    return reuse_ == MemoReuse::LastValue ? memo_.size() : entry_of_id_.size();
  }
  bool do_memo_store(uint32_t id);
  bool do_memo_fetch(uint32_t id);
  bool read_memo_id_line(uint32_t& id);
  bool do_global();
  bool do_stack_global();
  bool do_reduce();
  bool do_discard_since_mark();
  bool do_discard(size_t count);
  bool do_build();

  std::string_view input_;
  size_t pos_ = 0;
  // Every saved stack and the current one, end to end; `marks_` holds
  // where each stack above a saved one starts.
  std::vector<PickleValue> stack_;
  std::vector<size_t> marks_;
  PickleMemo memo_;
  const MemoReuse reuse_;
  // ValueAtReference: the memo entry that each stream id names now.
  std::unordered_map<uint32_t, uint32_t> entry_of_id_;
  std::optional<PickleError> error_;
};

}  // namespace kiosk
