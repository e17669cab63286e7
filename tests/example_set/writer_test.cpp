// Writing example sets: exact lines, the format change for known labels,
// unscaled values, and the round trip through the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "set_helpers.h"

namespace {

// Sets are read from text, changed in some cases, and written again, and the result is checked in
// two ways. The exact tests compare the whole output: a header with dimension, number, b and
// format, then the example lines. The round trip tests read the output into a second set and
// compare the two sets. Writing is not free of side effects, as it can extend the set's own format
// when labels or alphas have become known. A scaled set is written in the units it was read in.
TEST(Writing, EmptySet) {
  example_set_c set;
  EXPECT_EQ(written(set), "# svm example set\ndimension 0\nnumber 0\nb 0\nformat yx\n");
}

// change is run between reading and writing and may be null, for cases that write the set just as
// it was read.
struct exact_case {
  const char* name;
  std::string input;  // read first
  std::function<void(example_set_c&)> change;
  std::string expected;
};

class WritingExact : public ::testing::TestWithParam<exact_case> {};

TEST_P(WritingExact, WritesTheLines) {
  const exact_case& c = GetParam();
  example_set_c set;
  // Reading must succeed first; otherwise the comparison below would only report a confusing
  // difference in the output.
  ASSERT_EQ(read_into(set, c.input), "") << c.name;
  if (c.change) c.change(set);
  EXPECT_EQ(written(set), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, WritingExact,
    ::testing::Values(
        exact_case{"dense default", "1 0.5 0 2\n-1 0 0 3\n", nullptr,
                   "# svm example set\ndimension 3\nnumber 2\nb 0\nformat yx\n1 0.5 0 2\n-1 0 0 3\n"},
        exact_case{"labels set by prediction", "format x\n1 2\n0 3\n",
                   [](example_set_c& s) {
                     s.put_y(0, 1);
                     s.put_y(1, -1);
                     s.set_initialised_y();
                   },
                   "# svm example set\ndimension 2\nnumber 2\nb 0\nformat xy\n1 2 1\n0 3 -1\n"},
        exact_case{"alphas and b", "format xya\nb -0.25\n1 2 1 0.5\n",
                   nullptr, "# svm example set\ndimension 2\nnumber 1\nb -0.25\nformat xya\n1 2 1 0.5\n"},
        exact_case{"comma delimiter", "delimiter ','\nformat yx\n1,2,0\n", nullptr,
                   "# svm example set\ndimension 2\nnumber 1\nb 0\ndelimiter ','\nformat yx\n1,2,0\n"},
        exact_case{"sparse without labels", "format sparse\n1:2 3:4\n2:1\n", [](example_set_c& s) {
                     // No label item was read, but a bare label would set the flag.
                     EXPECT_EQ(s.initialised_y(), 0);
                   },
                   "# svm example set\ndimension 3\nnumber 2\nb 0\nformat sparse\n1:2 3:4\n2:1\n"},
        exact_case{"sparse alpha only where not 0", "format sparse\n1:2 y:1 a:0.5\n2:1 y:-1\n", nullptr,
                   "# svm example set\ndimension 2\nnumber 2\nb 0\nformat sparse\n1:2 y:1 a:0.5\n2:1 y:-1\n"},
        exact_case{"sparse example without pairs", "delimiter ','\nformat sparse\n1:1,y:1\n-1\n", nullptr,
                   "# svm example set\ndimension 1\nnumber 2\nb 0\ndelimiter ','\nformat sparse\n1:1,y:1\ny:-1\n"},
        exact_case{"sparse example with nothing to write", "format sparse\n2:1\n1:0\n", nullptr,
                   "# svm example set\ndimension 2\nnumber 2\nb 0\nformat sparse\n2:1\n1:0\n"},
        exact_case{"precision of the stream", "1 3.14159265358979\n", nullptr,
                   "# svm example set\ndimension 1\nnumber 1\nb 0\nformat yx\n1 3.14159\n"}));

TEST(Writing, KnownLabelsChangeTheFormatForGood) {
  example_set_c set;
  ASSERT_EQ(read_into(set, "format x\n1 2\n"), "");
  set.set_initialised_y();
  set.set_initialised_alpha();
  // The returned text is not needed here, only the change that writing makes to the set's format.
  written(set);
  // Positions 4 and 5 sort behind the position of x, so the word becomes xya.
  EXPECT_EQ(set.get_format().y_position, 4);
  EXPECT_EQ(set.get_format().alpha_position, 5);
}

TEST(Writing, ScaledSetIsWrittenInItsOwnUnits) {
  example_set_c set;
  ASSERT_EQ(read_into(set, "format xy\n1 5 2\n3 5 4\n"), "");
  // The second attribute is 5 in both examples, so its deviation is 0.
  set.scale(1);
  // The constant second attribute lost its pair and is written as 0.
  EXPECT_EQ(written(set), "# svm example set\ndimension 2\nnumber 2\nb 0\nformat xy\n1 0 2\n3 0 4\n");
  example_set_c sparse;
  ASSERT_EQ(read_into(sparse, "format sparse\n1:1 y:2\n1:3 y:4\n"), "");
  sparse.scale(0);
  // Only the attribute was scaled here; the labels 2 and 4 were never changed and must not be
  // scaled back.
  EXPECT_EQ(written(sparse), "# svm example set\ndimension 1\nnumber 2\nb 0\nformat sparse\n1:1 y:2\n1:3 y:4\n");
}

TEST(Writing, OutputYs) {
  example_set_c set;
  ASSERT_EQ(read_into(set, "1 2\n-1.5 3\n"), "");
  std::ostringstream out;
  // The heading is written even for a set without examples, as the second half shows.
  set.output_ys(out);
  EXPECT_EQ(out.str(), "# examples ys\n1\n-1.5\n");
  example_set_c empty;
  std::ostringstream none;
  empty.output_ys(none);
  EXPECT_EQ(none.str(), "# examples ys\n");
}

// ---- round trip ----

struct round_trip_case {
  const char* name;
  std::string input;
};

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Each input gets a b and an alpha before it is written, so that these too have to survive the
// trip.
TEST_P(RoundTrip, ReadsBackTheSameSet) {
  const round_trip_case& c = GetParam();
  example_set_c original;
  ASSERT_EQ(read_into(original, c.input), "") << c.name;
  original.put_b(-0.123456789012345);
  // Has to differ from 0: sparse lines carry an a: item only for an alpha that is not 0, and
  // without one the set read back would not know its alphas.
  if (original.size() > 0) original.put_alpha(0, 0.75);
  original.set_initialised_alpha();
  std::ostringstream out;
  // Six digits would cut the b set above to -0.123457; 17 digits are enough to tell any two
  // doubles apart.
  out.precision(17);
  out << original;
  example_set_c back;
  ASSERT_EQ(read_into(back, out.str()), "") << c.name << "\n" << out.str();
  EXPECT_TRUE(close_examples(examples_of(back), examples_of(original)))
      << c.name << "\n" << out.str() << ::testing::PrintToString(examples_of(back));
  EXPECT_EQ(back.get_dim(), original.get_dim()) << c.name;
  EXPECT_TRUE(close_to(back.get_b(), original.get_b())) << c.name;
  EXPECT_EQ(back.initialised_alpha(), 1) << c.name;
  EXPECT_EQ(back.initialised_y(), original.initialised_y()) << c.name;
  // The letter positions are not compared, because writing can move them, as in
  // KnownLabelsChangeTheFormatForGood.
  EXPECT_EQ(back.get_format().sparse, original.get_format().sparse) << c.name;
  EXPECT_EQ(back.get_format().delimiter, original.get_format().delimiter) << c.name;
}

// These inputs include an empty field (1,,2 holds the attributes 0 and 2), sparse indices out of
// order, and examples that have only a label.
INSTANTIATE_TEST_SUITE_P(
    Sets, RoundTrip,
    ::testing::Values(
        round_trip_case{"dense", "1 0.5 0 2\n-1 0 0 3\n0.25 1e-7 -4 0\n"},
        round_trip_case{"dense unlabelled", "format x\n1 2\n3 0\n"},
        round_trip_case{"dense with comma", "delimiter ','\nformat yx\n1,,2\n-1,3,0\n"},
        round_trip_case{"dense blank quoted", "delimiter ' '\nformat xy\n1 2 3\n"},
        round_trip_case{"sparse", "format sparse\n3:1.5 1:2 y:-1\n+1\n7:0.125 y:1\n"},
        round_trip_case{"sparse with tab delimiter", "delimiter '\t'\nformat sparse\n1:1\t2:2\ty:1\n-1\n"},
        round_trip_case{"sparse comma", "delimiter ','\nformat sparse\n1:1,2:2,y:1\n-1\n3:3,y:1\n"},
        round_trip_case{"sparse unlabelled", "format sparse\n1:1 2:2\n3:1\n"}));

TEST(RoundTrip, ScaledSetReadsBackInDataUnits) {
  example_set_c original;
  ASSERT_EQ(read_into(original, "format xy\n1 10 2\n3 20 4\n6 40 5\n"), "");
  // A second copy of the same text, as scale() overwrites the values stored in the first.
  example_set_c unscaled;
  ASSERT_EQ(read_into(unscaled, "format xy\n1 10 2\n3 20 4\n6 40 5\n"), "");
  original.scale(1);
  std::ostringstream out;
  out.precision(17);
  out << original;
  example_set_c back;
  ASSERT_EQ(read_into(back, out.str()), "");
  auto expected = examples_of(unscaled);
  auto got = examples_of(back);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    // The counts can agree because no column is constant and no value is 0.
    ASSERT_EQ(got[i].pairs.size(), expected[i].pairs.size());
    for (size_t k = 0; k < got[i].pairs.size(); k++) {
      EXPECT_EQ(got[i].pairs[k].first, expected[i].pairs[k].first);
      // The means, such as 10 / 3 for the first column, are not exact in binary, so scaling and
      // back leaves a small rounding error that close_to could refuse.
      EXPECT_NEAR(got[i].pairs[k].second, expected[i].pairs[k].second, 1e-12);
    }
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-12);
  }
}

}  // namespace
