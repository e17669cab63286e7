// Scaling of example sets: statistics, the transformation and the way back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "set_helpers.h"

namespace {

// One set and all that scaling must make of it. In exp and var the entries 0 to dim - 1 belong to
// the attributes and entry dim to the labels; var holds the standard deviation, not its square.
// With scale_y 0 the label's entries are expected to be 0.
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
  // The dimension follows from the expected figures, which have one entry more than there are
  // attributes, so a case must always list the label's entry.
  long dim = static_cast<long>(c.exp.size()) - 1;
  example_set_c set(0, dim);
  for (size_t i = 0; i < c.rows.size(); i++) append(set, c.rows[i], c.ys[i]);
  set.compress();
  set.scale(c.scale_y);
  ASSERT_NE(set.get_exp(), nullptr);
  for (long j = 0; j <= dim; j++) {
    EXPECT_DOUBLE_EQ(set.get_exp()[j], c.exp[j]) << c.name << " exp " << j;
    EXPECT_DOUBLE_EQ(set.get_var()[j], c.var[j]) << c.name << " var " << j;
  }
  EXPECT_EQ(set.initialised_scale(), 1);
  for (long i = 0; i < set.size(); i++) {
    svm_example e = set.get_example(i);
    // The length is checked before the pairs are read. It tells a dropped attribute from one that
    // is stored: centring gives even an example that held 0 a pair of its own.
    ASSERT_EQ(e.length, static_cast<long>(c.kept.size())) << c.name << " example " << i;
    for (long k = 0; k < e.length; k++) {
      EXPECT_EQ(e.pairs[k].index, c.kept[k]) << c.name;
      EXPECT_DOUBLE_EQ(e.pairs[k].value, c.scaled[i][k]) << c.name << " example " << i;
    }
    EXPECT_DOUBLE_EQ(e.y, c.scaled_ys[i]) << c.name << " example " << i;
  }
}

// The sample standard deviation of 1 and 3, and of 2 and 4: both values lie 1 from the mean, so (1
// + 1) / (2 - 1) = 2, and its root is the spread.
const double r2 = std::sqrt(2.0);

// In "present in one of four" the mean of 4, 0, 0, 0 is 1 and the spread is sqrt((9 + 1 + 1 + 1) /
// 3) = 2, so 4 becomes 1.5 and each 0 becomes -0.5. A spread of 0 drops an attribute but turns a
// label into 0; a single example has no spread at all, so it loses every attribute.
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

// Without examples there is nothing to take a mean of: the set must stay unscaled and hold no
// figures, so callers can get a null pointer from get_exp.
TEST(Scaling, EmptySetGetsNoData) {
  example_set_c set(0, 2);
  set.scale();
  EXPECT_EQ(set.get_exp(), nullptr);
  EXPECT_EQ(set.initialised_scale(), 0);
}

// Unscaling a label multiplies by the label's spread and adds its mean. Until labels have been
// scaled the spread reads as 1 and the value comes back as given, so callers need not ask whether
// scaling took place.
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
  // Label 2 was stored as (2 - 3) / sqrt(2); times sqrt(2) plus 3 it is 2 again.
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
  // The row lies exactly on the training means 2 and 15, and its label on the mean 2, so all of
  // them scale to 0. The two pairs are still stored, which the length of 2 below relies on.
  append(wider, {2, 15, 99}, 2);
  wider.compress();
  wider.scale(training.get_exp(), training.get_var(), training.get_dim());
  svm_example e = wider.get_example(0);
  ASSERT_EQ(e.length, 2);
  EXPECT_DOUBLE_EQ(e.pairs[0].value, 0);
  EXPECT_DOUBLE_EQ(e.pairs[1].value, 0);
  EXPECT_DOUBLE_EQ(e.y, 0);
  // Entry 2 of the training arrays is the label's, with a spread of sqrt(2). In this set of three
  // attributes entry 2 belongs to the third one, so it must be 0 and not the label's figure copied
  // by position.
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
  // The attribute this set never had counts as 0, which the centred map moves to (0 - 15) / 7.07,
  // about -2.12. Without raising the dimension first this pair would be missing.
  EXPECT_DOUBLE_EQ(e.pairs[1].value, -15 / training.get_var()[1]);
  EXPECT_DOUBLE_EQ(narrower.unscale_y(e.y), 1);

  example_set_c untouched(0, 1);
  append(untouched, {3}, 1);
  // Without the means the call must leave the set alone, which includes not raising its dimension
  // to 2.
  untouched.scale(nullptr, training.get_var(), 2);
  EXPECT_EQ(untouched.initialised_scale(), 0);
  EXPECT_EQ(untouched.get_dim(), 1);
}

// put_Exp_Var hands a set the figures of data that was scaled elsewhere: its values stay as they
// are and it does not count as scaled, yet unscale_y works with the new figures.
TEST(Scaling, PutExpVarCopiesWithoutTransforming) {
  example_set_c training(0, 1);
  append(training, {1}, 2);
  append(training, {3}, 4);
  training.compress();
  training.scale(1);
  example_set_c subset(0, 1);
  append(subset, {0.5}, 0.25);
  subset.compress();
  subset.put_Exp_Var(training.get_exp(), training.get_var());
  EXPECT_EQ(subset.initialised_scale(), 0);
  EXPECT_EQ(subset.get_example(0).pairs[0].value, 0.5);
  EXPECT_DOUBLE_EQ(subset.unscale_y(0.25), 0.25 * r2 + 3);
  // Null pointers leave the figures from the earlier call in place; 3 is still the label's mean.
  subset.put_Exp_Var(nullptr, nullptr);
  EXPECT_DOUBLE_EQ(subset.get_exp()[1], 3);
}

TEST(Scaling, ScaleAlphasMultipliesAndRefillsCache) {
  example_set_c set(0, 1);
  append(set, {1}, 1, 0.5);
  append(set, {1}, 1, 2);
  set.compress();
  // The pointer is fetched before the scaling and read after it, so this holds only if the array
  // is refilled in place: 2 * 3 = 6 must show through the old pointer.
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
  // Taken before scaling, as callers may keep it: the same array must then show the scaled labels,
  // here (2 - 3) / sqrt(2) for the first.
  double* ys = set.get_ys();
  set.scale(1);
  EXPECT_DOUBLE_EQ(ys[0], set.get_y(0));
  EXPECT_DOUBLE_EQ(ys[0], -1 / r2);
}

}  // namespace

// ---- The spread form, the choice of form, and values near the doubles' end ----

namespace {

// A set read from sparse lines (the text is the example lines alone).
void read_sparse(example_set_c& set, const std::string& lines, long dim) {
  // The dimension is given in the header so that a set can have attributes no line holds. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(read_into(set, "dimension " + std::to_string(dim) + "\nformat sparse\n" + lines), "");
}

// Mean and sample standard deviation of `values`, in long double, as a
// reference that neither overflows nor loses digits.
std::pair<double, double> reference(const std::vector<double>& values) {
  // Divides by n - 1 as the scaling does, so `values` needs at least two entries.
  long double sum = 0;
  for (double v : values) sum += v;
  const long double mean = sum / values.size();
  long double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return {static_cast<double>(mean), static_cast<double>(std::sqrt(squares / (values.size() - 1)))};
}

}  // namespace

TEST(SpreadScaling, KeepsZerosAndTheSpreadOfTheCentredForm) {
  // Four examples over 6 attributes, two values each: centring would give
  // every example the 5 attributes that occur.
  const std::string lines = "1:2 4:1 y:1\n2:4 4:3 y:-1\n1:6 5:2 y:1\n3:8 5:4 y:-1\n";
  example_set_c sparse;
  read_sparse(sparse, lines, 6);
  const std::vector<plain_example> held = examples_of(sparse);
  // No form is given, so the set picks it: it holds 8 pairs, and centring would store 4 x 5 = 20,
  // more than twice as many.
  sparse.scale(0);
  EXPECT_EQ(sparse.get_scale_form(), example_set_c::scale_form::spread);
  example_set_c centred;
  read_sparse(centred, lines, 6);
  centred.scale(0, example_set_c::scale_form::centred);
  EXPECT_EQ(centred.get_scale_form(), example_set_c::scale_form::centred);
  for (long j = 0; j < 6; j++) {
    EXPECT_EQ(sparse.get_exp()[j], 0) << j;                            // nothing moves
    EXPECT_NEAR(sparse.get_var()[j], centred.get_var()[j], 1e-15) << j;  // the same spread
  }
  EXPECT_EQ(sparse.get_var()[5], 0);  // no example holds attribute 6
  // Each example keeps exactly its own pairs, divided by the spread.
  for (long i = 0; i < 4; i++) {
    const svm_example e = sparse.get_example(i);
    ASSERT_EQ(e.length, 2) << i;
    for (long k = 0; k < 2; k++) {
      // The examples are compared with the copy taken before scaling. Indices count from 0 here,
      // while the lines above count from 1.
      const int j = held[i].pairs[k].first;
      EXPECT_EQ(e.pairs[k].index, j);
      EXPECT_DOUBLE_EQ(e.pairs[k].value, held[i].pairs[k].second / sparse.get_var()[j]);
    }
  }
  // Differences between examples, all a radial kernel sees, are those of
  // the centred form: the two forms differ by a shift alone.
  for (long a = 0; a < 4; a++) {
    for (long b = 0; b < 4; b++) {
      for (long j = 0; j < 6; j++) {
        // A pair that is not stored counts as 0. Both forms need this: the spread form leaves
        // zeros out, and the centred form drops attribute 6, which has no spread.
        auto value = [j](const example_set_c& set, long i) {
          const svm_example e = set.get_example(i);
          for (long k = 0; k < e.length; k++) {
            if (e.pairs[k].index == j) return double(e.pairs[k].value);
          }
          return 0.0;
        };
        // Attribute 1 holds 2, 4, 6 and 0, with mean 3 and spread 2.58. Between the first two
        // examples the spread form gives 2/2.58 - 4/2.58 and the centred form -1/2.58 - 1/2.58,
        // both -0.775.
        EXPECT_NEAR(value(sparse, a) - value(sparse, b), value(centred, a) - value(centred, b), 1e-14);
      }
    }
  }
  // The written set reads back to the values as read.
  example_set_c again;
  ASSERT_EQ(read_into(again, written(sparse)), "");
  EXPECT_TRUE(close_examples(examples_of(again), held));
}

// Dense lines are centred whatever they hold: the first case has only 5 values other than 0
// against 16 after centring. For sparse lines the spread form is taken only when centring would
// store more than twice the pairs held, so a change of that limit shows in the second and third
// cases.
TEST(SpreadScaling, TheFormIsChosenFromTheLinesAndThePairsHeld) {
  struct form_case {
    const char* name;
    std::string text;
    example_set_c::scale_form form;
  };
  // 4 examples: centring gives 4 x (attributes occurring) pairs.
  const form_case cases[] = {
      {"dense lines stay centred, zeros and all",
       "dimension 4\n1 0 0 0 -1\n1 0 0 2 1\n-1 0 3 0 0\n-1 4 0 0 0\n",
       example_set_c::scale_form::centred},
      {"sparse lines that centring doubles exactly (16 against 8) stay centred",
       "format sparse\n1:1 2:1 y:1\n3:1 4:1 y:1\n1:2 3:2 y:-1\n2:2 4:2 y:-1\n",
       example_set_c::scale_form::centred},
      {"sparse lines that centring more than doubles (16 against 7) keep their zeros",
       "format sparse\n1:1 2:1 y:1\n3:1 4:1 y:1\n1:2 3:2 y:-1\n2:2 y:-1\n",
       example_set_c::scale_form::spread},
      {"sparse lines holding every value are centred",
       "format sparse\n1:1 2:5 y:1\n1:2 2:6 y:1\n1:3 2:7 y:-1\n1:4 2:9 y:-1\n",
       example_set_c::scale_form::centred},
  };
  for (const form_case& c : cases) {
    example_set_c set;
    ASSERT_EQ(read_into(set, c.text), "") << c.name;
    set.scale(0);
    EXPECT_EQ(set.get_scale_form(), c.form) << c.name;
    bool moved = false;
    // The form must also show in the figures: the spread form has a mean of 0 for every attribute,
    // while each centred case has at least one mean other than 0.
    for (long j = 0; j < set.get_dim(); j++) moved = moved || set.get_exp()[j] != 0;
    EXPECT_EQ(moved, c.form == example_set_c::scale_form::centred) << c.name;
  }
}

TEST(SpreadScaling, AValueInEveryExampleThatNeverChangesIsDropped) {
  // 0.3 three times: the plain sums leave a spread of rounding noise; the
  // spread form's figures give exactly 0, so the attribute is dropped as
  // the centred form drops a constant, not divided by that noise.
  example_set_c set;
  read_sparse(set, "1:0.3 2:1 y:1\n1:0.3 3:1 y:-1\n1:0.3 4:1 y:1\n", 9);
  // The form has to be asked for: 6 pairs against 3 x 4 = 12 is exactly double, which by itself
  // would be centred.
  set.scale(0, example_set_c::scale_form::spread);
  EXPECT_EQ(set.get_var()[0], 0);
  EXPECT_GT(set.get_var()[1], 0);
  for (long i = 0; i < 3; i++) {
    const svm_example e = set.get_example(i);
    ASSERT_EQ(e.length, 1) << i;
    // Each example is left with the one attribute it shares with no other: 2, 3 and 4 in the
    // lines, so 1, 2 and 3 counted from 0.
    EXPECT_EQ(e.pairs[0].index, i + 1);
  }
}

TEST(SpreadScaling, TestSetsStaySparseAndFollowTheTrainingMap) {
  example_set_c training;
  read_sparse(training, "1:2 y:1\n2:4 y:-1\n1:6 y:1\n3:8 y:-1\n", 5);
  training.scale(0);
  ASSERT_EQ(training.get_scale_form(), example_set_c::scale_form::spread);
  example_set_c test;
  // The empty line is passed over and makes no example, hence the three examples expected below.
  read_sparse(test, "2:1 y:1\n\n4:7 5:3 y:-1\n1:-2 y:1\n", 5);
  // Only the figures and the dimension are passed on. As the training means are all 0, an
  // attribute missing from a test example stays missing and needs no pair.
  test.scale(training.get_exp(), training.get_var(), training.get_dim());
  const std::vector<plain_example> scaled = examples_of(test);
  ASSERT_EQ(scaled.size(), 3u);
  EXPECT_EQ(scaled[0].pairs, (std::vector<std::pair<int, double>>{{1, 1 / training.get_var()[1]}}));
  EXPECT_TRUE(scaled[1].pairs.empty());  // attributes the training set never had: dropped
  EXPECT_EQ(scaled[2].pairs, (std::vector<std::pair<int, double>>{{0, -2 / training.get_var()[0]}}));
}

TEST(Scaling, CentredFiguresAreThoseOfThePlainSums) {
  // Dense sets keep their figures bit for bit: the values are divided by a
  // power of two before they are summed, which changes no rounding.
  const double values[][3] = {{0.123, -1e-3, 7.5e2},  {3.3, 0, 1234.5678}, {-2.25, 5e-4, 999.9},
                              {1e-7, 2e-3, -0.001}, {0.3, 0, 1e3},        {7.77, -0.004, 321}};
  example_set_c set(0, 3);
  // The rows go in in the order in which they are summed below, since the rounding of a sum
  // depends on its order. The label is made from two columns so that its figures get the same
  // check.
  for (const auto& row : values) append(set, {row[0], row[1], row[2]}, row[0] + row[2]);
  set.compress();
  set.scale(1);
  const long n = 6;
  for (long j = 0; j <= 3; j++) {
    double sum = 0, squares = 0;
    for (const auto& row : values) {
      const double v = j < 3 ? row[j] : row[0] + row[2];
      sum += v;
      squares += v * v;
    }
    const double mean = sum / n;
    double variance = (squares - n * mean * mean) / (n - 1);
    // Rounding can leave the difference slightly below 0, where the root would be nan; that counts
    // as no spread.
    variance = variance > 0 ? std::sqrt(variance) : 0;
    // Compared with EXPECT_EQ and not within a few ulps: a different order of operations in the
    // scaling would fail here.
    EXPECT_EQ(set.get_exp()[j], mean) << j;
    EXPECT_EQ(set.get_var()[j], variance) << j;
  }
}

TEST(Scaling, ValuesWhoseSquaresOverflowAreScaled) {
  // One value beyond 1.3e154 made the sum of squares infinite: the
  // attribute was zeroed in every example and dropped without a word.
  struct overflow_case {
    const char* name;
    example_set_c::scale_form form;
    std::vector<double> column;
  };
  const overflow_case cases[] = {
      {"one large value, centred", example_set_c::scale_form::centred, {1e155, 1, 2, 3}},
      {"one large value, spread", example_set_c::scale_form::spread, {1e155, 1, 2, 3}},
      {"large of both signs", example_set_c::scale_form::centred, {-3e200, 2e200, 1e-3, 4e300}},
      {"near a quarter of the largest double", example_set_c::scale_form::centred,
       {-4e307, 4e307, 4e307, -1}},
  };
  for (const overflow_case& c : cases) {
    example_set_c set(0, 2);
    // The second attribute holds ordinary values, 0 and 1, beside the large ones. None of the
    // columns holds a 0, so the first attribute keeps a pair in every example in both forms.
    for (std::size_t i = 0; i < c.column.size(); i++) append(set, {c.column[i], double(i % 2)}, 1);
    set.compress();
    set.scale(0, c.form);
    const auto [mean, spread] = reference(c.column);
    EXPECT_NEAR(set.get_var()[0], spread, 1e-13 * spread) << c.name;
    const double expected_mean = c.form == example_set_c::scale_form::centred ? mean : 0;
    EXPECT_NEAR(set.get_exp()[0], expected_mean, 1e-13 * std::fabs(mean)) << c.name;
    for (long i = 0; i < set.size(); i++) {
      const svm_example e = set.get_example(i);
      ASSERT_GE(e.length, 1) << c.name;
      ASSERT_EQ(e.pairs[0].index, 0) << c.name;
      const double v = c.column[static_cast<std::size_t>(i)];
      // For 1e155, 1, 2, 3 the mean is 2.5e154 and the spread 5e154: centred, the large value
      // becomes 1.5 and the others -0.5; in the spread form they become 2 and practically 0.
      EXPECT_NEAR(e.pairs[0].value, (v - expected_mean) / spread, 1e-12) << c.name << " " << i;
    }
    // And the way back writes finite numbers.
    EXPECT_EQ(written(set).find("inf"), std::string::npos) << c.name;
  }
}

TEST(Scaling, ValuesTooLargeToScaleAreRefusedWithTheSetUnchanged) {
  struct refusal_case {
    const char* name;
    std::vector<double> row;  // two attributes, then the label
    int scale_y;
    const char* named;        // "" when nothing is refused
  };
  // The limit is 2^1022, about 4.49e307, and that value itself is refused, while the 4e307 of the
  // test above passes. The message gives the magnitude without the sign, and a label counts only
  // if it is to be scaled: the last two cases differ in nothing else.
  const refusal_case cases[] = {
      {"an attribute", {1, 1.7e308, 1}, 0, "Attribute 2 cannot be scaled: it holds a value of 1.7e+308"},
      {"a quarter of the largest double", {-std::ldexp(1.0, 1022), 1, 1}, 0, "Attribute 1 cannot be scaled"},
      {"a label to be scaled", {1, 2, -1e308}, 1, "The label cannot be scaled: it holds a value of 1e+308"},
      {"a label left as it is", {1, 2, -1e308}, 0, ""},
  };
  for (const refusal_case& c : cases) {
    example_set_c set(0, 2);
    append(set, {c.row[0], c.row[1]}, c.row[2]);
    append(set, {2, 3}, 4);
    set.compress();
    const std::vector<plain_example> before = examples_of(set);
    std::string message;
    try {
      set.scale(c.scale_y);
    } catch (const general_exception& e) {
      message = e.error_msg;
    }
    // Here scaling must succeed, so the checks for an unchanged set do not apply.
    if (*c.named == 0) {
      EXPECT_EQ(message, "") << c.name;
      EXPECT_EQ(set.initialised_scale(), 1) << c.name;
      continue;
    }
    // Only the beginning is compared; the message must also go on to name no_scale, the setting
    // that avoids the refusal.
    EXPECT_EQ(message.find(c.named), 0u) << c.name << ": " << message;
    EXPECT_NE(message.find("no_scale"), std::string::npos) << message;
    EXPECT_EQ(set.initialised_scale(), 0) << c.name;
    EXPECT_EQ(set.get_exp(), nullptr) << c.name;
    // All values have to be checked before the first is changed: a refusal halfway would leave
    // some attributes scaled and others not.
    EXPECT_EQ(examples_of(set), before) << c.name;
  }
}

TEST(Scaling, ATestValueFarBeyondTheTrainingSetsStaysFinite) {
  // Mean -2e307, spread 1.4e307: 1.7e308 less the mean passes the largest
  // double, the scaled value (13.4) does not.
  example_set_c training(0, 1);
  append(training, {-1e307}, 1);
  append(training, {-3e307}, -1);
  training.compress();
  training.scale(0);
  example_set_c test(0, 1);
  append(test, {1.7e308}, 1);
  test.compress();
  test.scale(training.get_exp(), training.get_var(), training.get_dim());
  // The spread is sqrt(2) * 1e307. Dividing each term by sqrt(2) before adding keeps the sum near
  // 1.34e308, within the range of a double, and the last division gives 13.4.
  const double expected = (1.7e308 / std::sqrt(2.0) + 2e307 / std::sqrt(2.0)) / 1e307;
  EXPECT_NEAR(test.get_example(0).pairs[0].value, expected, 1e-12);
}
