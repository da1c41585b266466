/*
 * Checks the containers a circuit is made of: a netlist keeps its entries whether built at once or
 * step by step, gate inputs count beyond what they keep, and a copied circuit can change without
 * touching its source.
 */
#include "circuit/circuit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiosk {
namespace {

using Entries = std::vector<std::vector<uint64_t>>;

TEST(Netlist, KeepsEveryEntryInOrderEmptyOnesIncluded) {
  // Empty entries stand in the middle and next to each other, where an error in the entry
  // boundaries would shift the later ones.
  const Entries entries = {{3, 1, 3}, {}, {66}, {}, {}, {0, 0}};
  Netlist netlist = entries;
  ASSERT_EQ(netlist.size(), entries.size());
  for (size_t n = 0; n < entries.size(); ++n) {
    EXPECT_EQ(std::vector<uint64_t>(netlist[n].begin(), netlist[n].end()), entries[n]) << n;
  }
  EXPECT_EQ(netlist.entries(), entries);

  // Built entry by entry, target by target, it is the same netlist.
  Netlist built;
  for (const auto& entry : entries) {
    built.open_entry();
    for (uint64_t t : entry) built.add_target(t);
  }
  EXPECT_EQ(built, netlist);
  // Same targets and same number of entries; only the place of an empty entry differs, so equality
  // has to compare boundaries.
  EXPECT_NE(built, Netlist(Entries{{3, 1, 3}, {}, {66}, {}, {0, 0}, {}}));
}

TEST(GateInputs, CountsEveryValueAndKeepsTheFirstTwo) {
  GateInputs inputs;
  EXPECT_TRUE(inputs.empty());
  const bool values[] = {true, false, true, true};
  for (size_t k = 0; k < 4; ++k) {
    inputs.push_back(values[k]);
    EXPECT_EQ(inputs.size(), k + 1);
    // Index 2 and up are not read, as those values are counted but not kept.
    for (size_t i = 0; i <= k && i < 2; ++i) EXPECT_EQ(inputs[i], values[i]) << k << " " << i;
  }
}

TEST(Circuit, CopyHoldsTheSameValuesAndSharesNothing) {
  Circuit master;
  master.gates = {Gate{GateOp::NOT, {}}, Gate{GateOp::AND, {}}};
  master.netlist = Entries(66);
  Circuit copy = master;
  copy.gates[1].inputs.push_back(true);
  EXPECT_TRUE(master.gates[1].inputs.empty());
  EXPECT_NE(copy, master);
  Circuit copy_of_copy = copy;
  EXPECT_EQ(copy_of_copy, copy);
  EXPECT_EQ(copy_of_copy.gates[1].inputs.size(), 1u);
}

}  // namespace
}  // namespace kiosk
