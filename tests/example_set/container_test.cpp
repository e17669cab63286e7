// The example set as a container: counting, slot growth, replacing,
// resizing, compressing, caches, labels and the shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "set_helpers.h"

namespace {

// Pins down how the example set behaves as a container, apart from reading and writing text.
// Examples sit in slots that can outnumber them, and the tests follow how appending, replacing,
// resizing, compressing and clearing change both counts. Several tests hold on to the arrays from
// get_alphas and get_ys to see when these caches are updated in place and when they must be
// fetched again. The last group seeds the random generator and checks that the shuffle keeps the
// examples, the caches and an even spread of orders.
TEST(Container, NewSetIsEmptyWithDefaults) {
  example_set_c set;
  EXPECT_EQ(set.size(), 0);
  EXPECT_EQ(set.get_slot_count(), 0);
  EXPECT_EQ(set.get_dim(), 0);
  EXPECT_EQ(set.get_b(), 0);
  EXPECT_EQ(set.get_filename(), "");
  EXPECT_EQ(set.initialised_pattern_y(), 1);
  EXPECT_EQ(set.initialised_y(), 0);
  EXPECT_EQ(set.initialised_alpha(), 0);
  EXPECT_EQ(set.initialised_scale(), 0);
  EXPECT_EQ(set.get_exp(), nullptr);
  EXPECT_EQ(set.get_var(), nullptr);
  // Positions count from 1 in the order of the line, so by default the label stands before the
  // attributes.
  EXPECT_EQ(set.get_format().x_position, 2);
  EXPECT_EQ(set.get_format().y_position, 1);
  // The first argument creates no examples; the second sets the dimension.
  example_set_c sized(99, 4);
  EXPECT_EQ(sized.get_dim(), 4);
  EXPECT_EQ(sized.size(), 0);
}

TEST(Container, SlotsGrowTwicePlusOne) {
  example_set_c set(0, 2);
  // A full set grows from n to 2n + 1 slots: 0, 1, 3, 7. The second and fourth examples therefore
  // trigger growth, while the third and fifth use a free slot.
  const std::vector<long> slots_after = {1, 3, 3, 7, 7};
  for (size_t i = 0; i < slots_after.size(); i++) {
    append(set, {double(i), 1}, 1);
    EXPECT_EQ(set.size(), long(i + 1));
    EXPECT_EQ(set.get_slot_count(), slots_after[i]) << "after example " << i + 1;
  }
  set.compress();
  EXPECT_EQ(set.get_slot_count(), 5);
  EXPECT_EQ(set.size(), 5);
  for (long i = 0; i < 5; i++) EXPECT_EQ(set.get_example(i).y, 1);
}

TEST(Container, StoresOnlyNonZeroValuesInOrder) {
  example_set_c set(0, 4);
  append(set, {0, 2.5, 0, -1}, 3, 0.25);
  append(set, {0, 0, 0, 0}, -1);
  EXPECT_EQ(set.size(), 2);
  // The expected values list the pairs with indexes from 0, then the label, then the alpha. An
  // example of zeros has no pairs at all.
  std::vector<plain_example> expected = {{{{1, 2.5}, {3, -1}}, 3, 0.25}, {{}, -1, 0}};
  EXPECT_EQ(examples_of(set), expected);
  EXPECT_NE(set.get_example(1).pairs, nullptr);  // an empty example still counts
}

TEST(Container, ReplacingKeepsTheCount) {
  example_set_c set(0, 1);
  append(set, {1}, 1);
  append(set, {2}, 1);
  // A dense row holds the attributes first, then the label, then the alpha, so with dimension 1 it
  // needs three values.
  double values[] = {7, -1, 0.5};
  set.put_example(0, values);
  EXPECT_EQ(set.size(), 2);
  std::vector<plain_example> expected = {{{{0, 7}}, -1, 0.5}, {{{0, 2}}, 1, 0}};
  EXPECT_EQ(examples_of(set), expected);
}

TEST(Container, PutExampleCopiesTheGivenPairs) {
  example_set_c source(0, 3);
  append(source, {1, 0, 3}, -1, 2);
  example_set_c target(0, 3);
  // The first call appends into slot 0 and the second overwrites that slot, hence a size of 1.
  target.put_example(source.get_example(0));
  target.put_example(0, source.get_example(0));
  EXPECT_EQ(target.size(), 1);
  // Different pointers with equal contents show that the pairs were copied and are not shared
  // between the sets.
  EXPECT_NE(target.get_example(0).pairs, source.get_example(0).pairs);
  EXPECT_EQ(examples_of(target), examples_of(source));
}

TEST(Container, ResizeToFewerSlotsDropsExamples) {
  example_set_c set(0, 1);
  for (int i = 0; i < 5; i++) append(set, {double(i + 1)}, 1);
  set.compress();
  // Shrinking keeps the lowest slots and drops the examples beyond them. Growing again brings back
  // free slots, not the dropped examples.
  set.resize(2);
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_slot_count(), 2);
  set.resize(6);
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_slot_count(), 6);
}

TEST(Container, CompressMovesExamplesToTheFrontInOrder) {
  example_set_c set(0, 1);
  double a[] = {1, 1, 0}, b[] = {2, -1, 0};
  // Slots 4 and 1 are filled and the rest stay empty. After compressing, the order follows the
  // slot numbers and not the order of writing, so b comes before a.
  set.resize(6);
  set.put_example(4, a);
  set.put_example(1, b);
  EXPECT_EQ(set.size(), 2);
  set.compress();
  EXPECT_EQ(set.get_slot_count(), 2);
  std::vector<plain_example> expected = {{{{0, 2}}, -1, 0}, {{{0, 1}}, 1, 0}};
  EXPECT_EQ(examples_of(set), expected);
}

TEST(Container, CompressOnCompactSetKeepsTheCaches) {
  example_set_c set(0, 1);
  append(set, {1}, 1, 0.5);
  append(set, {2}, -1, 0.25);
  set.compress();
  double* alphas = set.get_alphas();
  double* ys = set.get_ys();
  // Nothing is left to move, so pointers taken before this call must stay valid.
  set.compress();
  EXPECT_EQ(set.get_alphas(), alphas);
  EXPECT_EQ(set.get_ys(), ys);
  EXPECT_EQ(alphas[1], 0.25);
  EXPECT_EQ(ys[1], -1);
}

TEST(Container, CachesFollowWritesAndAreRebuiltAfterResize) {
  example_set_c set(0, 1);
  for (int i = 0; i < 3; i++) append(set, {1}, 1, i);
  set.compress();
  double* alphas = set.get_alphas();
  double* ys = set.get_ys();
  // Writing through the set must also reach the arrays handed out earlier, since the caller still
  // reads from them.
  set.put_alpha(2, 9);
  set.put_y(1, -1);
  EXPECT_EQ(alphas[2], 9);
  EXPECT_EQ(ys[1], -1);
  set.swap(0, 2);
  EXPECT_EQ(alphas[0], 9);
  EXPECT_EQ(set.get_alpha(0), 9);
  set.clear_alpha();
  EXPECT_EQ(alphas[0], 0);
  EXPECT_EQ(set.sum(), 0);
  // Resizing discards the caches, so the old pointers must not be used after this; the arrays have
  // to be fetched again.
  set.resize(2);
  double* fresh = set.get_alphas();
  EXPECT_EQ(set.get_ys()[0], 1);
  fresh[1] = 0;  // two entries now
  EXPECT_EQ(set.get_ys()[1], -1);
}

TEST(Container, SumAndCountsBySign) {
  example_set_c set(0, 1);
  append(set, {1}, 1, 0.5);
  append(set, {1}, -1, 1.5);
  // A label of 0 counts neither as positive nor as negative, yet its alpha still enters the sum:
  // 0.5 + 1.5 + 2 = 4.
  append(set, {1}, 0, 2);
  set.compress();
  EXPECT_EQ(set.size_pos(), 1);
  EXPECT_EQ(set.size_neg(), 1);
  EXPECT_EQ(set.sum(), 4);
}

// The flag starts at 1 and survives labels 1 and -1, but a label such as 2 or 0.5 clears it for
// good. Neither restoring the label nor clear() sets it again, whereas init() does, as
// InitResetsEverything shows.
TEST(Container, LabelRuleNeverComesBack) {
  example_set_c set(0, 1);
  append(set, {1}, 1);
  append(set, {1}, -1);
  EXPECT_EQ(set.initialised_pattern_y(), 1);
  set.put_y(0, 2.0);
  EXPECT_EQ(set.initialised_pattern_y(), 0);
  set.put_y(0, 1.0);
  EXPECT_EQ(set.initialised_pattern_y(), 0);
  set.clear();
  EXPECT_EQ(set.initialised_pattern_y(), 0);
  example_set_c other(0, 1);
  append(other, {1}, 0.5);
  EXPECT_EQ(other.initialised_pattern_y(), 0);
}

TEST(Container, SetDimOnlyGrowsAndDropsScaling) {
  example_set_c set(0, 1);
  append(set, {1}, 1);
  append(set, {3}, 1);
  set.compress();
  set.scale(0);
  ASSERT_NE(set.get_exp(), nullptr);
  // Even setting the dimension it already has drops the scaling data.
  set.set_dim(1);
  EXPECT_EQ(set.get_exp(), nullptr);
  EXPECT_EQ(set.get_var(), nullptr);
  set.set_dim(3);
  EXPECT_EQ(set.get_dim(), 3);
  try {
    set.set_dim(2);
    // Reached when set_dim does not throw; FAIL then ends the test.
    FAIL() << "no exception";
  } catch (const general_exception& e) {
    EXPECT_EQ(e.error_msg, "ERROR: Trying to decrease dimension of examples");
  }
  EXPECT_EQ(set.get_dim(), 3);
}

TEST(Container, ClearKeepsNameFormatAndLabelFlag) {
  example_set_c set(0, 2);
  example_format f;
  f.sparse = 1;
  f.delimiter = ',';
  set.set_format(f);
  set.set_filename(std::string(12000, 'n'));
  // The label 5 clears the pattern flag, so the 0 expected after clear() shows that the flag was
  // left alone, not reset to its starting value.
  append(set, {1, 2}, 5);
  set.put_b(1.5);
  set.set_initialised_y();
  set.set_initialised_alpha();
  set.compress();
  set.scale();
  set.clear();
  EXPECT_EQ(set.size(), 0);
  EXPECT_EQ(set.get_slot_count(), 0);
  EXPECT_EQ(set.get_dim(), 0);
  EXPECT_EQ(set.get_b(), 0);
  EXPECT_EQ(set.initialised_y(), 0);
  EXPECT_EQ(set.initialised_alpha(), 0);
  EXPECT_EQ(set.initialised_scale(), 0);
  EXPECT_EQ(set.get_exp(), nullptr);
  EXPECT_EQ(set.initialised_pattern_y(), 0);
  EXPECT_EQ(set.get_filename(), std::string(12000, 'n'));
  EXPECT_EQ(set.get_format().sparse, 1);
  EXPECT_EQ(set.get_format().delimiter, ',');
}

TEST(Container, InitResetsEverything) {
  example_set_c set(0, 2);
  append(set, {1, 2}, 5);
  set.set_filename("data.txt");
  set.init(0, 3);
  EXPECT_EQ(set.size(), 0);
  EXPECT_EQ(set.get_dim(), 3);
  EXPECT_EQ(set.get_filename(), "");
  EXPECT_EQ(set.initialised_pattern_y(), 1);
}

TEST(Container, AppendingDropsCachesThatWouldMissTheNewExample) {
  example_set_c set(0, 1);
  // With free slots at hand the second append needs no growth, so the append itself has to drop
  // the cache built by the first get_alphas.
  set.resize(4);
  double v[] = {1, 1, 0.5};
  set.put_example(v);
  EXPECT_EQ(set.get_alphas()[0], 0.5);
  set.put_example(v);
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_alphas()[1], 0.5);  // rebuilt with both entries
}

// ---- the shuffle ----

TEST(Permute, OneSlotStaysPut) {
  example_set_c set(0, 1);
  append(set, {4}, 1);
  set.compress();
  svm_seed_random(3);
  set.permute();
  EXPECT_EQ(set.size(), 1);
  EXPECT_EQ(set.get_y(0), 1);
}

TEST(Permute, KeepsTheExamplesAndRefillsTheCaches) {
  example_set_c set(0, 1);
  // The labels are all different, so sorting by label after the shuffle restores the original
  // order for the comparison.
  for (int i = 0; i < 9; i++) append(set, {double(i + 1)}, i, i * 10);
  set.compress();
  auto before = examples_of(set);
  double* alphas = set.get_alphas();
  double* ys = set.get_ys();
  svm_seed_random(11);
  set.permute();
  auto after = examples_of(set);
  EXPECT_NE(before, after);
  auto by_y = [](const plain_example& l, const plain_example& r) { return l.y < r.y; };
  std::sort(after.begin(), after.end(), by_y);
  EXPECT_EQ(before, after);
  // These pointers were taken before the shuffle, so the caches must have been refilled in place.
  for (long i = 0; i < set.size(); i++) {
    EXPECT_EQ(alphas[i], set.get_alpha(i));
    EXPECT_EQ(ys[i], set.get_y(i));
  }
}

TEST(Permute, EveryOrderOfThreeIsEquallyLikely) {
  // The last slot takes part too: all six orders come up, each about as
  // often as the others.
  svm_seed_random(2024);
  std::map<std::vector<double>, int> counts;
  const int rounds = 12000;
  for (int round = 0; round < rounds; round++) {
    example_set_c set(0, 1);
    for (int i = 0; i < 3; i++) append(set, {1}, i);
    set.compress();
    set.permute();
    counts[{set.get_y(0), set.get_y(1), set.get_y(2)}]++;
  }
  ASSERT_EQ(counts.size(), 6u);
  for (const auto& [order, count] : counts) {
    // Six equally likely orders over 12000 rounds give about 2000 each. The standard deviation is
    // about 41, so a margin of 300 lies far outside chance.
    EXPECT_GT(count, 1700);
    EXPECT_LT(count, 2300);
  }
}

TEST(Permute, LastExampleMoves) {
  svm_seed_random(5);
  int moved = 0;
  for (int round = 0; round < 200; round++) {
    example_set_c set(0, 1);
    for (int i = 0; i < 4; i++) append(set, {1}, i);
    set.compress();
    set.permute();
    // An even shuffle leaves label 3 in its slot one time in four, while one that skipped the last
    // slot would never count a move.
    if (set.get_y(3) != 3) moved++;
  }
  EXPECT_GT(moved, 100);  // expected 150 of 200
}

}  // namespace
