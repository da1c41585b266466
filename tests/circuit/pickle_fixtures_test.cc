// Streams that python3's own pickle module wrote (protocols 0 to 5, see
// fixtures/make_fixtures.py) read into the value trees expected.
#include <gtest/gtest.h>

#include <set>

#include "circuit/pickle_machine.h"
#include "support/pickle_assembler.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk::testing {
namespace {

// The tree with memo references replaced by what their entries hold (not
// counting uses); a reference back into an entry being shown is "<cycle>".
std::string show_resolved(const PickleValue& value, PickleMemo& memo, std::set<uint32_t>& open) {
  // A reference prints as the value its memo entry holds, so the text doesn't depend on which
  // values a protocol happened to memoize.
  if (value.kind() == PickleKind::MemoRef) {
    uint32_t id = value.memo_id();
    if (open.count(id) != 0) return "<cycle>";
    MemoEntry* entry = memo.find(id);
    if (entry == nullptr) return "<missing>";
    // The id stays open only while its own entry is being shown. A list that holds itself meets
    // its id again and gives "List[<cycle>]", while the list used twice under "shared" is printed
    // in full both times because the erase comes between the two uses.
    open.insert(id);
    std::string out = show_resolved(entry->value, memo, open);
    open.erase(id);
    return out;
  }
  if (!is_container(value.kind())) return show(value);
  std::string out = show(PickleValue::empty(value.kind()));
  out.pop_back();  // reopen "List[]" as "List["
  auto items = value.items();
  for (size_t i = 0; i < items.size(); ++i) {
    // A Dict's items lie flat as key, value, key, value, so an odd index is a value: i = 1 gets ":
    // " and i = 2 gets ", ".
    if (i > 0) out += value.kind() == PickleKind::Dict && i % 2 == 1 ? ": " : ", ";
    out += show_resolved(items[i], memo, open);
  }
  // The last character of the empty form is the closing bracket that suits this kind.
  return out + show(PickleValue::empty(value.kind())).back();
}

TEST(PickleFixtures, PythonValuesReadBackInEveryProtocol) {
  const std::string expected =
      "Dict{"
      "Str(\"dict\"): Dict{Str(\"a\"): Int(1), Str(\"b\"): None}, "
      "Str(\"list\"): List[Int(1), Str(\"two\"), Float(3.5)], "
      "Str(\"tuple\"): Tuple(Int(1), Int(2)), "
      "Str(\"set\"): Set{Int(1), Int(2), Int(3)}, "
      "Str(\"frozenset\"): FrozenSet{Int(4)}, "
      "Str(\"bytes\"): Bytes(\"\\x00\\xff\"), "
      "Str(\"str\"): Str(\"caf\\xc3\\xa9\"), "
      "Str(\"int\"): Int(-5), "
      "Str(\"big\"): Long(big), "
      "Str(\"negative_big\"): Long(big), "
      "Str(\"float\"): Float(1.5), "
      "Str(\"bool\"): List[True, False], "
      "Str(\"none\"): None, "
      "Str(\"shared\"): Tuple(List[Int(1), Int(2)], List[Int(1), Int(2)]), "
      "Str(\"itself\"): List[<cycle>], "
      "Str(\"object\"): Dict{Str(\"name\"): Str(\"thing\"), Str(\"size\"): Int(3)}"
      "}";
  for (int protocol = 0; protocol <= 5; ++protocol) {
    std::string stream = fixture("values_p" + std::to_string(protocol) + ".pkl");
    PickleMachine machine(stream);
    auto result = machine.run_to_stop();
    // The error is read only when the assertion fails; on success that std::get would throw.
    // Stopping here also keeps the std::get<PickleValue> below valid.
    ASSERT_TRUE(std::holds_alternative<PickleValue>(result))
        << "protocol " << protocol << ": " << std::get<PickleError>(result).description();
    // Nothing may be left unread after the stop.
    EXPECT_EQ(machine.position(), stream.size()) << "protocol " << protocol;
    std::set<uint32_t> open;
    // The memo is needed after the run, since the result may still contain references into it.
    EXPECT_EQ(show_resolved(std::get<PickleValue>(result), machine.memo(), open), expected)
        << "protocol " << protocol;
  }
}

}  // namespace
}  // namespace kiosk::testing
