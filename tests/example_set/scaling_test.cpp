// Scaling of example sets: statistics, the transformation and the way back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "set_helpers.h"

namespace {

// Sets are built from dense rows and put through scale(), which turns a value into (value - mean)
// / deviation, the deviation being taken over n - 1. get_exp() holds the means and get_var() the
// deviations, one entry per attribute and the label's entry last, at index dim. A table of cases
// checks the statistics together with the stored pairs. The single tests then hand the statistics
// to other sets, turn scaled labels back, and look through array pointers fetched before scaling.
struct scaling_case {
  const char* name;
  std::vector<std::vector<double>> rows;  // attribute values
  std::vector<double> ys;
  int scale_y;
  std::vector<double> exp, var;              // expected, dim + 1 entries
  std::vector<std::vector<double>> scaled;   // expected stored values per example
  std::vector<int> kept;                     // attributes that keep a pair
  std::vector<double> scaled_ys;
};

class Scaling : public ::testing::TestWithParam<scaling_case> {};

TEST_P(Scaling, ComputesStatisticsAndTransforms) {
  const scaling_case& c = GetParam();
  // The last entry of exp belongs to the label, so {5, 2, 0} describes a set with two attributes.
  long dim = static_cast<long>(c.exp.size()) - 1;
  example_set_c set(0, dim);
  for (size_t i = 0; i < c.rows.size(); i++) append(set, c.rows[i], c.ys[i]);
  set.compress();
  set.scale(c.scale_y);
  ASSERT_NE(set.get_exp(), nullptr);
  // Goes up to and including dim to reach the label's entry; with scale_y 0 the cases expect 0
  // there in both arrays.
  for (long j = 0; j <= dim; j++) {
    EXPECT_DOUBLE_EQ(set.get_exp()[j], c.exp[j]) << c.name << " exp " << j;
    EXPECT_DOUBLE_EQ(set.get_var()[j], c.var[j]) << c.name << " var " << j;
  }
  EXPECT_EQ(set.initialised_scale(), 1);
  for (long i = 0; i < set.size(); i++) {
    svm_example e = set.get_example(i);
    // An attribute with deviation 0 loses its pair, so the length follows kept and not dim. The
    // ASSERT also keeps the loop below from indexing past kept.
    ASSERT_EQ(e.length, static_cast<long>(c.kept.size())) << c.name << " example " << i;
    for (long k = 0; k < e.length; k++) {
      EXPECT_EQ(e.pairs[k].index, c.kept[k]) << c.name;
      EXPECT_DOUBLE_EQ(e.pairs[k].value, c.scaled[i][k]) << c.name << " example " << i;
    }
    EXPECT_DOUBLE_EQ(e.y, c.scaled_ys[i]) << c.name << " example " << i;
  }
}

const double r2 = std::sqrt(2.0);

// Traced for the values 4, 0, 0, 0: the mean is 1, the squared distances 9 + 1 + 1 + 1 make 12, 12
// / 3 is 4, and its root gives the deviation 2. So 4 becomes 1.5, and the zeros become stored
// pairs of -0.5. A single example has deviation 0 everywhere and keeps no pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scaling,
    ::testing::Values(
        scaling_case{"values 1 and 3", {{1}, {3}}, {1, 1}, 0, {2, 0}, {r2, 0},
                     {{-1 / r2}, {1 / r2}}, {0}, {1, 1}},
        scaling_case{"present in one of four", {{4}, {0}, {0}, {0}}, {0, 0, 0, 0}, 0, {1, 0}, {2, 0},
                     {{1.5}, {-0.5}, {-0.5}, {-0.5}}, {0}, {0, 0, 0, 0}},
        scaling_case{"constant attribute disappears", {{5, 1}, {5, 3}}, {1, -1}, 0, {5, 2, 0},
                     {0, r2, 0}, {{-1 / r2}, {1 / r2}}, {1}, {1, -1}},
        scaling_case{"labels scaled", {{1}, {3}}, {2, 4}, 1, {2, 3}, {r2, r2},
                     {{-1 / r2}, {1 / r2}}, {0}, {-1 / r2, 1 / r2}},
        scaling_case{"constant labels", {{1}, {3}}, {2, 2}, 1, {2, 2}, {r2, 0},
                     {{-1 / r2}, {1 / r2}}, {0}, {0, 0}},
        scaling_case{"one example", {{3, 4}}, {7}, 1, {3, 4, 7}, {0, 0, 0}, {{}}, {}, {0}}),
    [](const ::testing::TestParamInfo<scaling_case>& info) { return "case" + std::to_string(info.index); });

// Without examples there is no mean to take, so scale() leaves the statistics null and the flag at
// 0.
TEST(Scaling, EmptySetGetsNoData) {
  example_set_c set(0, 2);
  set.scale();
  EXPECT_EQ(set.get_exp(), nullptr);
  EXPECT_EQ(set.initialised_scale(), 0);
}

// A set with unscaled labels must act as if their deviation were 1 and their mean 0, both before
// any scaling and after scale(0).
TEST(Scaling, UnscaleYAndYVar) {
  example_set_c set(0, 1);
  EXPECT_EQ(set.get_y_var(), 1);
  EXPECT_EQ(set.unscale_y(2.5), 2.5);
  append(set, {1}, 2);
  append(set, {3}, 4);
  set.compress();
  set.scale(0);
  EXPECT_EQ(set.unscale_y(2.5), 2.5);  // labels untouched
  EXPECT_EQ(set.get_y_var(), 1);
  example_set_c labelled(0, 1);
  append(labelled, {1}, 2);
  append(labelled, {3}, 4);
  labelled.compress();
  labelled.scale(1);
  EXPECT_DOUBLE_EQ(labelled.get_y_var(), r2);
  // Labels 2 and 4 have mean 3 and deviation r2, so the first is stored as -1 / r2, and -1 / r2 *
  // r2 + 3 gives 2 again.
  EXPECT_DOUBLE_EQ(labelled.unscale_y(labelled.get_y(0)), 2);
  EXPECT_DOUBLE_EQ(labelled.unscale_y(labelled.get_y(1)), 4);
}

TEST(Scaling, TestSetTakesTrainingStatistics) {
  example_set_c training(0, 2);
  append(training, {1, 10}, 1);
  append(training, {3, 20}, 3);
  training.compress();
  training.scale(1);

  // More attributes than the training set: the extra one is dropped.
  example_set_c wider(0, 3);
  append(wider, {2, 15, 99}, 2);
  wider.compress();
  // The training dimension goes along because it tells where the label's entry is: index 2 in the
  // training arrays, but index 3 in this set.
  wider.scale(training.get_exp(), training.get_var(), training.get_dim());
  svm_example e = wider.get_example(0);
  // The values 2 and 15 are exactly the training means, so they scale to 0 and still keep their
  // pairs.
  ASSERT_EQ(e.length, 2);
  EXPECT_DOUBLE_EQ(e.pairs[0].value, 0);
  EXPECT_DOUBLE_EQ(e.pairs[1].value, 0);
  EXPECT_DOUBLE_EQ(e.y, 0);
  EXPECT_EQ(wider.get_var()[2], 0);

  // Fewer attributes: raised to the training dimension first.
  example_set_c narrower(0, 1);
  append(narrower, {3}, 1);
  narrower.compress();
  narrower.scale(training.get_exp(), training.get_var(), training.get_dim());
  EXPECT_EQ(narrower.get_dim(), 2);
  e = narrower.get_example(0);
  ASSERT_EQ(e.length, 2);
  EXPECT_DOUBLE_EQ(e.pairs[0].value, 1 / r2);
  // The attribute this set never had counts as 0, so it scales to (0 - 15) / deviation and gets a
  // pair of its own.
  EXPECT_DOUBLE_EQ(e.pairs[1].value, -15 / training.get_var()[1]);
  EXPECT_DOUBLE_EQ(narrower.unscale_y(e.y), 1);

  example_set_c untouched(0, 1);
  append(untouched, {3}, 1);
  // With a null array the call does nothing at all: the dimension stays 1 although 2 was passed.
  untouched.scale(nullptr, training.get_var(), 2);
  EXPECT_EQ(untouched.initialised_scale(), 0);
  EXPECT_EQ(untouched.get_dim(), 1);
}

TEST(Scaling, PutExpVarCopiesWithoutTransforming) {
  example_set_c training(0, 1);
  append(training, {1}, 2);
  append(training, {3}, 4);
  training.compress();
  training.scale(1);
  example_set_c subset(0, 1);
  append(subset, {0.5}, 0.25);
  subset.compress();
  // This call takes no dimension; both sets here have one attribute, so the label's entry is at
  // index 1 in both.
  subset.put_Exp_Var(training.get_exp(), training.get_var());
  EXPECT_EQ(subset.initialised_scale(), 0);
  EXPECT_EQ(subset.get_example(0).pairs[0].value, 0.5);
  EXPECT_DOUBLE_EQ(subset.unscale_y(0.25), 0.25 * r2 + 3);
  // Null arrays leave the statistics copied before in place, so the label mean is still 3.
  subset.put_Exp_Var(nullptr, nullptr);
  EXPECT_DOUBLE_EQ(subset.get_exp()[1], 3);
}

TEST(Scaling, ScaleAlphasMultipliesAndRefillsCache) {
  example_set_c set(0, 1);
  append(set, {1}, 1, 0.5);
  append(set, {1}, 1, 2);
  set.compress();
  // Fetched before the change on purpose: the same pointer must show 2 * 3 = 6 afterwards.
  double* alphas = set.get_alphas();
  set.scale_alphas(3);
  EXPECT_EQ(set.get_alpha(0), 1.5);
  EXPECT_EQ(alphas[1], 6);
}

TEST(Scaling, LabelCacheFollowsScaledLabels) {
  example_set_c set(0, 1);
  append(set, {1}, 2);
  append(set, {3}, 4);
  set.compress();
  // As with the alphas, the array handed out before scaling has to show the new labels, here (2 -
  // 3) / r2 for the first.
  double* ys = set.get_ys();
  set.scale(1);
  EXPECT_DOUBLE_EQ(ys[0], set.get_y(0));
  EXPECT_DOUBLE_EQ(ys[0], -1 / r2);
}

}  // namespace
