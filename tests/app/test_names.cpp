// File names derived from the input file, ordinal suffixes, the random
// range and Optimize's counter.
#include <gtest/gtest.h>

#include <set>

#include "app/run.h"
#include "engine/core/globals.h"

// The insertion point is counted from the end, with no search for a dot. Names shorter than four
// characters, the empty one included, get the text appended: "abc" gives "abc-svm".
TEST(FileNames, InsertBeforeTheLastFourCharacters) {
  struct row {
    const char* name;
    const char* insert;
    const char* expected;
  };
  const row rows[] = {
      {"data.txt", "-svm", "data-svm.txt"},
      {"data.txt", "-pred", "data-pred.txt"},
      {"some/folder/iris.txt", "-svm", "some/folder/iris-svm.txt"},
      {".txt", "-svm", "-svm.txt"},
      {"abc", "-svm", "abc-svm"},
      {"ab", "-pred", "ab-pred"},
      {"", "-svm", "-svm"},
      {"data.csv", "-svm", "data-svm.csv"},
  };
  for (const row& r : rows) EXPECT_EQ(insert_filename(r.name, r.insert), r.expected) << r.name;
  // A 1004-character name must come back whole, so the result can't be held to a short fixed
  // length.
  const std::string long_name = std::string(1000, 'x') + ".txt";
  EXPECT_EQ(insert_filename(long_name, "-svm"), std::string(1000, 'x') + "-svm.txt");
}

TEST(FileNames, ResultsFile) {
  EXPECT_EQ(results_filename("data.txt"), "data-opt.csv");
  EXPECT_EQ(results_filename("dir/iris.txt"), "dir/iris-opt.csv");
  EXPECT_EQ(results_filename("abc"), "abc-opt.csv");
  // "data" is exactly four characters, so all of it counts as the ending and is replaced, whereas
  // the shorter "abc" above is kept whole.
  EXPECT_EQ(results_filename("data"), "-opt.csv");
}

// The last two digits decide before the last one does: 111 ends in 11 and takes "th", while 121
// ends in 21 and takes "st".
TEST(OrdinalSuffix, ElevenToThirteenTakeTh) {
  const std::pair<long, const char*> rows[] = {
      {1, "st"},   {2, "nd"},   {3, "rd"},   {4, "th"},   {10, "th"},  {11, "th"},
      {12, "th"},  {13, "th"},  {21, "st"},  {22, "nd"},  {23, "rd"},  {101, "st"},
      {111, "th"}, {112, "th"}, {113, "th"}, {121, "st"}, {1002, "nd"}};
  for (const auto& r : rows) EXPECT_STREQ(ordinal_suffix(r.first), r.second) << r.first;
}

TEST(RandomRange, StaysInRangeAndSwapsReversedBounds) {
  svm_seed_random(17);
  std::set<int> seen;
  for (int i = 0; i < 2000; i++) {
    const int v = random_range(5, 1);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 5);
    seen.insert(v);
  }
  // With 2000 draws over five values, a missing value means that a bound is excluded, not bad
  // luck.
  EXPECT_EQ(seen.size(), 5u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(random_range(3, 3), 3);
  for (int i = 0; i < 2000; i++) {
    const int v = random_range(0, 8);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 8);
  }
}

TEST(RandomRange, SameSeedSameSequence) {
  svm_seed_random(99);
  std::vector<int> first;
  for (int i = 0; i < 50; i++) first.push_back(random_range(1, 19));
  svm_seed_random(99);
  for (int i = 0; i < 50; i++) EXPECT_EQ(random_range(1, 19), first[i]);
}

// The percentage is cut, not rounded (2 of 3 is 66.7, shown as 66), and padded to three places
// before the sign.
TEST(CounterText, TensBlankWhenZero) {
  EXPECT_EQ(counter_text(1, 3), " 33%");
  EXPECT_EQ(counter_text(2, 3), " 66%");
  EXPECT_EQ(counter_text(5, 1000), "  0%");
  EXPECT_EQ(counter_text(1, 20), "  5%");
  EXPECT_EQ(counter_text(1, 2), " 50%");
}
