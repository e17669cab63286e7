// Kernel values on small example pairs: the sparse products, each
// elementary kernel, the composites and the user kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "kernel_fixture.h"

namespace {

// x = (1, 0, 2, 0), y = (0, 3, 1, 0): attribute 0 only in x, 1 only in y,
// 2 in both, 3 in neither.
const owned_example x_ex{{0, 1.0}, {2, 2.0}};
// Against x the differences are 1, -3 and 1 on attributes 0, 1 and 2, so the inner product is 2
// and the squared distance 11. Most expected values below come from these numbers.
const owned_example y_ex{{1, 3.0}, {2, 1.0}};
const owned_example empty_ex{};

// Reference factor for one attribute with difference d. As d goes to 0 the quotient tends to 2n +
// 1, but at exactly s == 0 the function returns n, and the expected values rely on that: two zero
// differences and three absent attributes with N = 2 give 2^5 = 32.
double fourier_f(double n, double d) {
  const double s = std::sin(d / 2.0);
  return s == 0.0 ? n : std::sin((2 * n + 1) / 2.0 * d) / s;
}

// Reference factor for one attribute of the regularised Fourier kernel; the cosine makes the sign
// of d irrelevant. At d = 0 and q = 0.5 it is 0.75 / (2 * 0.25) = 1.5, which is the factor the
// cases below expect for each absent attribute. The shortened pi is deliberate and has its own
// test further down.
double reg_fourier_g(double q, double d) {
  return (1 - q * q) / (2 * (1 - 2 * q * std::cos(3.1415926535 * d) + q * q));
}

TEST(kernel_products, InnerProductAndSquaredDistanceOverSparseLists) {
  // Small whole numbers are exact in a double, so plain equality is enough here. Only attribute 2
  // is in both lists, giving 2 * 1; an attribute held by one side counts in the distance with its
  // full square.
  EXPECT_EQ(kernel_c::innerproduct(x_ex.get(), y_ex.get()), 2.0);
  EXPECT_EQ(kernel_c::norm2(x_ex.get(), y_ex.get()), 1.0 + 9.0 + 1.0);
  EXPECT_EQ(kernel_c::innerproduct(x_ex.get(), empty_ex.get()), 0.0);
  EXPECT_EQ(kernel_c::norm2(empty_ex.get(), x_ex.get()), 5.0);
  // A stored zero is a pair like any other.
  const owned_example with_zero{{0, 0.0}, {5, -2.0}};
  // Attribute 0 gives (0 - 1)^2, attribute 2 is only in x and gives 4, attribute 5 is only in the
  // other list and gives (-2)^2.
  EXPECT_EQ(kernel_c::norm2(with_zero.get(), x_ex.get()), 1.0 + 4.0 + 4.0);
  EXPECT_EQ(kernel_c::innerproduct(with_zero.get(), with_zero.get()), 4.0);
}

// Examples holding every attribute from 0 on take a faster summation; the
// values equal the one-by-one sums to rounding, for any length.
TEST(kernel_products, DenseExamplesAgreeWithTheOneByOneSums) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  // Lengths on both sides of 8, and longer odd and even ones, so that terms left over after a
  // grouped sum are covered as well.
  for (int32_t n : {1, 7, 8, 9, 10, 11, 50, 51}) {
    owned_example x;
    owned_example y;
    double dot = 0.0;
    double distance = 0.0;
    double magnitude = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      x.pairs.push_back(attribute_pair{value(gen), k});
      y.pairs.push_back(attribute_pair{value(gen), k});
      dot += x.pairs[k].value * y.pairs[k].value;
      // The products have mixed signs and their sum may nearly cancel, so the tolerance is scaled
      // by the sum of absolute terms. The distance adds squares and can serve as its own scale.
      magnitude += std::fabs(x.pairs[k].value * y.pairs[k].value);
      const double d = x.pairs[k].value - y.pairs[k].value;
      distance += d * d;
    }
    EXPECT_NEAR(kernel_c::innerproduct(x.get(), y.get()), dot, 1e-14 * magnitude) << n;
    EXPECT_NEAR(kernel_c::norm2(x.get(), y.get()), distance, 1e-14 * distance) << n;
    // Every difference is exactly zero here, so no rounding is allowed for.
    EXPECT_EQ(kernel_c::norm2(x.get(), x.get()), 0.0);
    // Same length, shifted attributes: only 1 .. n - 1 are common.
    owned_example shifted = y;
    // The list still has n pairs without gaps but now starts at attribute 1, so position and
    // attribute number differ. A shortcut that looked only at the length would pair the wrong
    // values.
    for (attribute_pair& p : shifted.pairs) p.index += 1;
    double shifted_dot = 0.0;
    // Pair k - 1 of the shifted list carries attribute k. For n = 1 nothing is common and the sum
    // stays 0. The comparison is exact, so the kernel has to add the products in ascending
    // attribute order, as this loop does.
    for (int32_t k = 1; k < n; ++k) shifted_dot += x.pairs[k].value * y.pairs[k - 1].value;
    EXPECT_EQ(kernel_c::innerproduct(x.get(), shifted.get()), shifted_dot) << n;
  }
}

// One row of the table below. The kernel is given as a factory because test parameters must be
// copyable and a unique_ptr is not; the examples are held by value.
struct value_case {
  const char* name;
  std::function<std::unique_ptr<kernel_c>()> make;
  owned_example x;
  owned_example y;
  long dim;
  double expected;
};

class kernel_value : public ::testing::TestWithParam<value_case> {};

TEST_P(kernel_value, MatchesTheDefinition) {
  const value_case& c = GetParam();
  auto kernel = c.make();
  // No example set is bound, so the dimension has to be set by hand. Kernels that count absent
  // attributes derive z from it: dim 4 with three distinct attributes present gives z = 1.
  kernel->set_dim(c.dim);
  EXPECT_DOUBLE_EQ(kernel->calculate_K(c.x.get(), c.y.get()), c.expected) << c.name;
}

// Captures the arguments by value, so the factory outlives the call that made it, and each call of
// the factory returns a new kernel.
template <class K, class... Args>
std::function<std::unique_ptr<kernel_c>()> make(Args... args) {
  return [=] { return std::make_unique<K>(args...); };
}

// The anova term of a difference of 1 or -1 at gamma 0.5; a difference of -3 gives exp(-0.5 * 9) =
// exp(-4.5).
const double e_half = std::exp(-0.5);

// Worked values: lin_dot is 2 * 2 + 1 = 5; polynomial is (2 + 1)^2 = 9, and on x with itself (5 +
// 1)^3 = 216. A degree of 0 or below must give 1, where a power function would give 1/9 for degree
// -2. The first neural case is tanh(0.5 * 2 - 1) = 0. Anova without attributes is (0 + 3)^3 = 27.
// A negative z is added by anova but leaves the fourier product unscaled.
INSTANTIATE_TEST_SUITE_P(
    elementary, kernel_value,
    ::testing::Values(
        value_case{"dot", make<kernel_dot_c>(), x_ex, y_ex, 4, 2.0},
        value_case{"lin_dot", make<kernel_lin_dot_c>(2.0, 1.0), x_ex, y_ex, 4, 5.0},
        value_case{"polynomial", make<kernel_polynomial_c>(2L), x_ex, y_ex, 4, 9.0},
        value_case{"polynomial self", make<kernel_polynomial_c>(3L), x_ex, x_ex, 4, 216.0},
        value_case{"polynomial degree 0", make<kernel_polynomial_c>(0L), x_ex, y_ex, 4, 1.0},
        value_case{"polynomial degree -2", make<kernel_polynomial_c>(-2L), x_ex, y_ex, 4, 1.0},
        value_case{"radial", make<kernel_radial_c>(0.1), x_ex, y_ex, 4, std::exp(-0.1 * 11)},
        value_case{"radial self", make<kernel_radial_c>(3.0), y_ex, y_ex, 4, 1.0},
        value_case{"neural", make<kernel_neural_c>(0.5, -1.0), x_ex, y_ex, 4, 0.0},
        value_case{"neural b", make<kernel_neural_c>(1.0, 1.0), x_ex, y_ex, 4, std::tanh(3.0)},
        // Present attributes 0, 1, 2 (differences 1, -3, 1); z = 1.
        value_case{"anova", make<kernel_anova_c>(0.5, 2L), x_ex, y_ex, 4,
                   std::pow(e_half + std::exp(-4.5) + e_half + 1.0, 2)},
        value_case{"anova no attributes", make<kernel_anova_c>(0.5, 3L), empty_ex, empty_ex, 3,
                   27.0},
        // More distinct attributes than dim: z = -1 is added as it is.
        value_case{"anova negative z", make<kernel_anova_c>(0.5, 1L), x_ex, y_ex, 2,
                   e_half + std::exp(-4.5) + e_half - 1.0},
        // Only attribute 2 is common: lambda^2 * 2 * 1.
        value_case{"exponential", make<kernel_exponential_c>(2.0), x_ex, y_ex, 4, 8.0},
        value_case{"exponential 0 and 2",
                   make<kernel_exponential_c>(3.0), owned_example{{0, 1.0}, {2, 2.0}},
                   owned_example{{0, 5.0}, {2, 1.5}}, 3, 5.0 + 9.0 * 3.0},
        value_case{"fourier", make<kernel_fourier_c>(2L), x_ex, y_ex, 4,
                   fourier_f(2, 1.0) * fourier_f(2, -3.0) * fourier_f(2, 1.0) * 2.0},
        // A zero difference gives the factor N (not 2N + 1).
        value_case{"fourier zero difference", make<kernel_fourier_c>(3L),
                   owned_example{{0, 0.7}}, owned_example{{0, 0.7}}, 1, 3.0},
        value_case{"fourier self", make<kernel_fourier_c>(2L), x_ex, x_ex, 5, 32.0},
        value_case{"fourier no attributes", make<kernel_fourier_c>(2L), empty_ex, empty_ex, 3,
                   8.0},
        value_case{"fourier negative z", make<kernel_fourier_c>(2L), x_ex, y_ex, 1,
                   fourier_f(2, 1.0) * fourier_f(2, -3.0) * fourier_f(2, 1.0)},
        value_case{"reg_fourier", make<kernel_reg_fourier_c>(0.5), owned_example{{0, 0.5}},
                   owned_example{{1, 0.25}}, 3,
                   reg_fourier_g(0.5, 0.5) * reg_fourier_g(0.5, -0.25) * 1.5},
        value_case{"reg_fourier no attributes", make<kernel_reg_fourier_c>(0.5), empty_ex,
                   empty_ex, 3, 1.5 * 1.5 * 1.5},
        value_case{"zero", make<kernel_zero_c>(), x_ex, y_ex, 4, 0.0},
        value_case{"user", make<kernel_user_c>(), x_ex, y_ex, 4, 2.0},
        value_case{"user2", make<kernel_user2_c>(), x_ex, y_ex, 4, 11.0},
        value_case{"user2 self", make<kernel_user2_c>(), x_ex, x_ex, 4, 0.0}),
    [](const ::testing::TestParamInfo<value_case>& info) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite,
      // so two case names must not differ in punctuation alone. "polynomial degree -2" becomes
      // "polynomial_degree__2".
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast matters: isalnum is undefined for negative values, which a plain char can have.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(kernel_reg_fourier, UsesTheTenDecimalConstantForPi) {
  kernel_reg_fourier_c kernel(0.5);
  kernel.set_dim(1);
  const owned_example a{{0, 0.5}};
  const double value = kernel.calculate_K(a.get(), empty_ex.get());
  EXPECT_DOUBLE_EQ(value, reg_fourier_g(0.5, 0.5));
  // cos(pi / 2) is nearly 0 while cos(3.1415926535 / 2) is 4.5e-11: the
  // difference shows far above rounding.
  const double with_full_pi = (1 - 0.25) / (2 * (1 - std::cos(std::acos(-1.0) * 0.5) + 0.25));
  // Shows that the check above can tell the two constants apart. At q = 0.5 the value changes by
  // about 0.24 times the change in the cosine, so 4.5e-11 becomes about 1.1e-11, ten times this
  // threshold.
  EXPECT_GT(std::fabs(value - with_full_pi), 1e-12);
}

// ---------------------------------------------------------------------------
// Composites, built from definitions as the reader makes them.

std::unique_ptr<kernel_c> read_kernel(const std::string& text) {
  // Parses a definition as a stream of "keyword value" lines, in which a line starting with @
  // opens a sub-kernel. The container dies on return, so the kernel has to be handed over with its
  // ownership.
  std::istringstream in(text);
  kernel_container_c container;
  in >> container;
  return container.get_kernel();
}

// With a = 0 the sub-kernel's value drops out and the part yields b for any pair of examples,
// which leaves only the way parts are combined under test. The number is printed with the stream's
// default six digits, so pass short values.
const std::string constant_part(double value) {
  std::ostringstream out;
  out << "@part\ntype lintransform\na 0\nb " << value << "\n@sub\ntype dot\n";
  return out.str();
}

TEST(kernel_aggregation, SumAndProductOfTwoParts) {
  const std::string parts = "number_parts 2\nrange 1 2\nrange 3 4\n" + constant_part(0.5) +
                            constant_part(4);
  auto sum = read_kernel("type aggregation\n" + parts);
  auto product = read_kernel("type prod_aggregation\n" + parts);
  // 0.5 + 4 for the sum, 0.5 * 4 for the product.
  EXPECT_EQ(sum->calculate_K(x_ex.get(), y_ex.get()), 4.5);
  EXPECT_EQ(product->calculate_K(x_ex.get(), y_ex.get()), 2.0);
}

TEST(kernel_aggregation, EachPartSeesOnlyItsRangeRenumberedFromZero) {
  // Examples with attributes 1..5 (indices 0..4); the part covers 1..3.
  const owned_example a{{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}, {4, 5.0}};
  const owned_example b{{0, 0.5}, {1, -1.0}, {2, 2.0}, {3, 9.0}, {4, -5.0}};
  const owned_example a_part{{0, 1.0}, {1, 2.0}, {2, 3.0}};
  const owned_example b_part{{0, 0.5}, {1, -1.0}, {2, 2.0}};
  // Ranges count from 1 and include both ends, so 1 to 3 covers indices 0 to 2. The squared
  // distance is 0.25 + 9 + 1 = 10.25; letting indices 3 and 4 in would add 25 and 100.
  auto kernel = read_kernel("type aggregation\nnumber_parts 1\nrange 1 3\n@\ntype radial\ngamma 0.25\n");
  kernel_radial_c radial(0.25);
  EXPECT_DOUBLE_EQ(kernel->calculate_K(a.get(), b.get()),
                   radial.calculate_K(a_part.get(), b_part.get()));
  // Renumbering shows with a part that weighs attributes by their index.
  const owned_example c{{3, 2.0}, {4, 1.0}};
  auto weighted = read_kernel(
      "type aggregation\nnumber_parts 1\nrange 4 5\n@\ntype exponential\nlambda 10\n");
  // Indices 3 and 4 become 0 and 1, so the weights are 10^0 and 10^1 and the result is 14. With
  // the old indices it would be 4 * 10^3 + 10^4 = 14000.
  EXPECT_DOUBLE_EQ(weighted->calculate_K(c.get(), c.get()), 4.0 + 10.0 * 1.0);
}

TEST(kernel_aggregation, ARangeWhoseStartLiesAfterItsEndIsEmpty) {
  auto dot = read_kernel("type aggregation\nnumber_parts 1\nrange 3 1\n@\ntype dot\n");
  auto radial =
      read_kernel("type aggregation\nnumber_parts 1\nrange 3 1\n@\ntype radial\ngamma 2\n");
  // Both sides reach the part without attributes: their inner product is 0, and their distance is
  // 0, which the radial kernel maps to 1 even though x and y differ.
  EXPECT_EQ(dot->calculate_K(x_ex.get(), x_ex.get()), 0.0);
  EXPECT_EQ(radial->calculate_K(x_ex.get(), y_ex.get()), 1.0);
}

TEST(kernel_aggregation, PartsGetTheirRangeWidthAsDimensionAtInit) {
  // An anova part counts absent attributes through its dimension.
  auto kernel = read_kernel(
      "type aggregation\nnumber_parts 2\nrange 1 4\nrange 5 6\n@\ntype anova\ngamma 1\ndegree 1\n"
      "@\ntype anova\ngamma 1\ndegree 1\n");
  // Index 5 is attribute 6, the last one of the second range. The set's dimension is 6, so a part
  // that took it over instead of its range width would count too many absent attributes.
  auto set = make_set({owned_example{{0, 1.0}}, owned_example{{5, 1.0}}}, 6);
  kernel->init(1, set.get());
  auto* aggregation = dynamic_cast<kernel_aggregation_c*>(kernel.get());
  ASSERT_NE(aggregation, nullptr);
  EXPECT_EQ(aggregation->get_part(0)->get_dim(), 4);
  EXPECT_EQ(aggregation->get_part(1)->get_dim(), 2);
  // Part 1: attribute 0 differs by 1, three absent -> exp(-1) + 3;
  // part 2: attribute 6 differs by 1, one absent -> exp(-1) + 1.
  EXPECT_DOUBLE_EQ(kernel->calculate_K(0, 1), std::exp(-1.0) + 3 + std::exp(-1.0) + 1);
  const double* row = kernel->get_row(0);
  EXPECT_DOUBLE_EQ(row[1], kernel->calculate_K(0, 1));
  // An example against itself has no differences, so each of the 4 and 2 attributes, present or
  // absent, adds 1.
  EXPECT_DOUBLE_EQ(row[0], 4.0 + 2.0);
}

TEST(kernel_aggregation, ScratchGrowsForExamplesLargerThanTheBoundSet) {
  auto kernel = read_kernel("type aggregation\nnumber_parts 1\nrange 1 100\n@\ntype dot\n");
  auto set = make_set({owned_example{{0, 1.0}}, owned_example{{1, 2.0}}}, 2);
  // The bound examples have one pair each, so working space sized from them is too small for the
  // 60 pairs that follow.
  kernel->init(1, set.get());
  owned_example big;
  for (int32_t k = 0; k < 60; ++k) big.pairs.push_back(attribute_pair{1.0, k});
  EXPECT_EQ(kernel->calculate_K(big.get(), big.get()), 60.0);
}

TEST(kernel_aggregation, NestedRadialAndRegularizedPolynomial) {
  auto kernel = read_kernel(
      "type aggregation\n"
      "number_parts 2\n"
      "range 1 2\n"
      "range 3 4\n"
      "@part one\n"
      "type radial\n"
      "gamma 0.5\n"
      "@part two\n"
      "type regularized\n"
      "@inner\n"
      "type polynomial\n"
      "degree 2\n");
  const owned_example a{{0, 1.0}, {1, 2.0}, {2, 1.0}, {3, -1.0}};
  const owned_example b{{0, 2.0}, {2, 3.0}, {3, 0.5}};
  // Part one: (1, 2) against (2, 0); part two: (1, -1) against (3, 0.5).
  const double radial = std::exp(-0.5 * (1.0 + 4.0));
  // The inner product over part two is 1 * 3 + (-1) * 0.5 = 2.5, hence 3.5^2 = 12.25. Divided by
  // sqrt(105.0625 * 9) = 30.75 it gives about 0.398.
  const double kab = std::pow(3.0 - 0.5 + 1, 2);
  const double kaa = std::pow(2.0 + 1, 2);
  const double kbb = std::pow(9.25 + 1, 2);
  EXPECT_DOUBLE_EQ(kernel->calculate_K(a.get(), b.get()), radial + kab / std::sqrt(kbb * kaa));
}

TEST(kernel_lintransform, ScalesAndShiftsItsSubKernel) {
  auto kernel = read_kernel("type lintransform\na 3\nb -1\n@\ntype dot\n");
  EXPECT_EQ(kernel->calculate_K(x_ex.get(), y_ex.get()), 3.0 * 2.0 - 1.0);
  auto constant = read_kernel("type lintransform\na 0\nb 7\n@\ntype radial\ngamma 1\n");
  EXPECT_EQ(constant->calculate_K(x_ex.get(), y_ex.get()), 7.0);
}

// Each test gets its own fixture object, so the swap in one test can't reach the others. The four
// examples have the norms 5, 0, 1 and sqrt(0.59); the empty one is there for the division by zero,
// the last for values that aren't exact in binary.
class regularized_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = read_kernel("type regularized\n@\ntype dot\n");
    set = make_set({owned_example{{0, 3.0}, {1, 4.0}}, owned_example{},
                    owned_example{{0, 1.0}}, owned_example{{0, 0.1}, {1, 0.3}, {2, 0.7}}},
                   3);
    kernel->init(1, set.get());
  }
  std::unique_ptr<kernel_c> kernel;
  std::unique_ptr<example_set_c> set;
};

TEST_F(regularized_fixture, NormalisesAndGivesZeroForAZeroExample) {
  EXPECT_DOUBLE_EQ(kernel->calculate_K(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(kernel->calculate_K(0, 2), 3.0 / 5.0);
  // The plain quotient would be 0 / 0. A NaN compares unequal to everything, so this would fail if
  // the zero norm were not handled before dividing.
  EXPECT_EQ(kernel->calculate_K(1, 1), 0.0);
  EXPECT_EQ(kernel->calculate_K(0, 1), 0.0);
  const double* row = kernel->get_row(1);
  // The diagonal entry row[1] is 0 as well: the exact 1 on the diagonal holds only for examples
  // with a nonzero norm.
  for (long j = 0; j < 4; ++j) EXPECT_EQ(row[j], 0.0);
}

TEST_F(regularized_fixture, RowsUseTheStoredNormsAndAnExactDiagonal) {
  auto* regularized = dynamic_cast<kernel_regularized_c*>(kernel.get());
  ASSERT_NE(regularized, nullptr);
  EXPECT_DOUBLE_EQ(regularized->norm_at(0), 5.0);
  EXPECT_EQ(regularized->norm_at(1), 0.0);
  const double* row = kernel->get_row(3);
  // Exact equality on purpose: the square of a rounded sqrt(0.59) need not give 0.59 back, so
  // dividing by the stored norms could miss 1 by a rounding step.
  EXPECT_EQ(row[3], 1.0);
  EXPECT_EQ(row[1], 0.0);
  EXPECT_DOUBLE_EQ(row[0], (0.3 + 1.2) / (5.0 * std::sqrt(0.59)));
  EXPECT_DOUBLE_EQ(row[2], 0.1 / std::sqrt(0.59));
}

TEST_F(regularized_fixture, OverwriteSwapsTheNorms) {
  auto* regularized = dynamic_cast<kernel_regularized_c*>(kernel.get());
  ASSERT_NE(regularized, nullptr);
  set->swap(0, 3);
  // The set's swap and this call belong together. Without it, position 0 would keep the norm 5 of
  // the example that has moved to position 3, and its row would be scaled wrongly.
  kernel->overwrite(0, 3);
  EXPECT_DOUBLE_EQ(regularized->norm_at(0), std::sqrt(0.59));
  EXPECT_DOUBLE_EQ(regularized->norm_at(3), 5.0);
  const double* row = kernel->get_row(0);
  EXPECT_EQ(row[0], 1.0);
  EXPECT_DOUBLE_EQ(row[2], 0.1 / std::sqrt(0.59));
}

// Rows computed through the cache equal the pair values for every kernel
// (the elementary kernels fill rows without virtual calls).
TEST(kernel_rows, EveryKernelsRowsMatchItsPairValues) {
  const char* definitions[] = {
      "type dot\n",
      "type lin_dot\na 2\nb 1\n",
      "type polynomial\ndegree 3\n",
      "type radial\ngamma 0.3\n",
      "type neural\na 0.2\nb -0.1\n",
      "type anova\ngamma 0.4\ndegree 2\n",
      "type exponential\nlambda 0.9\n",
      "type fourier\nN 2\n",
      "type reg_fourier\nq 0.3\n",
      "type zero\n",
      "type user\n",
      "type user2\n",
      "type lintransform\na 2\nb 0.5\n@\ntype radial\ngamma 1\n",
      "type comp\n@\ntype polynomial\ndegree 2\n",
      "type prod_aggregation\nnumber_parts 2\nrange 1 2\nrange 2 3\n@\ntype dot\n@\ntype anova\n"
      "gamma 1\ndegree 2\n",
  };
  // The examples cover a gap in the attributes, a single attribute, none at all, and all three.
  auto set = make_set({owned_example{{0, 0.5}, {2, -1.0}}, owned_example{{1, 2.0}},
                       owned_example{}, owned_example{{0, 1.0}, {1, 1.0}, {2, 1.0}}},
                      3);
  for (const char* definition : definitions) {
    auto kernel = read_kernel(definition);
    kernel->init(1, set.get());
    for (long i = 0; i < 4; ++i) {
      const double* row = kernel->get_row(i);
      for (long j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(row[j], kernel->calculate_K(i, j)) << definition << " " << i << "," << j;
      }
    }
  }
}

// Rows of sparse examples are computed without merging the two attribute
// lists. The dot-based kernels must give exactly the pair values; the
// radial kernel the pair value up to rounding, and exactly 1 for an example
// against an equal one.
TEST(kernel_rows, SparseRowsMatchThePairValues) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const int32_t dim = 300;
  std::vector<owned_example> examples;
  for (int i = 0; i < 60; ++i) {
    owned_example e;
    for (int32_t k = 0; k < dim; ++k) {
      // Keeps about one attribute in 25, so roughly 12 of 300 per example. The value is drawn only
      // for a kept attribute; changing the order of the draws changes the whole data set.
      if (gen() % 25 == 0) e.pairs.push_back(attribute_pair{value(gen), k});
    }
    examples.push_back(e);
  }
  // Equal and nearly equal examples, where the distance must be summed directly.
  examples.push_back(examples[3]);
  owned_example near = examples[5];
  // Scaling by 1 + 1e-6 makes the squared distance about 1e-12 times the squared norm. Taken as a
  // difference of norms and products, most of its digits would be lost to cancellation.
  for (attribute_pair& p : near.pairs) p.value = p.value * (1.0 + 1e-6);
  examples.push_back(near);
  examples.push_back(owned_example{});
  auto set = make_set(examples, dim);
  const long n = set->size();

  const char* exact[] = {"type dot\n", "type lin_dot\na 0.5\nb 2\n",
                         "type polynomial\ndegree 3\n", "type neural\na 0.1\nb 0.2\n"};
  for (const char* definition : exact) {
    auto kernel = read_kernel(definition);
    kernel->init(0, set.get());
    for (long i = 0; i < n; ++i) {
      const double* row = kernel->get_row(i);
      for (long j = 0; j < n; ++j) {
        // The fatal form stops at the first mismatch instead of reporting up to 63 * 63 of them
        // per kernel.
        ASSERT_EQ(row[j], kernel->calculate_K(i, j)) << definition << i << "," << j;
      }
    }
  }
  kernel_radial_c radial(0.3);
  radial.init(0, set.get());
  for (long i = 0; i < n; ++i) {
    const double* row = radial.get_row(i);
    for (long j = 0; j < n; ++j) {
      const double expected = radial.calculate_K(i, j);
      // The relative part covers ordinary values; the absolute part keeps the bound meaningful
      // where the exponential is close to 0.
      ASSERT_NEAR(row[j], expected, 1e-14 + 1e-13 * expected) << i << "," << j;
    }
    EXPECT_EQ(row[i], 1.0);
  }
  // The appended examples are the last three: n - 3 is the copy of example 3, n - 2 the scaled
  // example 5, n - 1 the empty one. Adding another one shifts these positions.
  EXPECT_EQ(radial.get_row(3)[n - 3], 1.0);  // the copy of example 3
  const double near_value = radial.get_row(5)[n - 2];
  EXPECT_DOUBLE_EQ(near_value, radial.calculate_K(5, n - 2));
  // The value is below 1 by far more than the spacing of doubles there, so a result of exactly 1
  // would mean that the small distance had been lost.
  EXPECT_LT(near_value, 1.0);
}

// A set whose attribute numbers are huge (hashed features) must not make
// row computation allocate memory in proportion to them.
TEST(kernel_rows, HugeAttributeNumbersKeepRowsCorrectAndSmall) {
  // The largest index used, 2^30 - 1, still fits an int32_t. One double per attribute number would
  // take 8 GiB, for examples that hold two pairs at most.
  const long dim = 1L << 30;
  auto set = make_set({owned_example{{5, 1.0}, {1 << 29, 2.0}},
                       owned_example{{5, 3.0}, {(1 << 30) - 1, 1.0}}, owned_example{{7, 1.0}}},
                      dim);
  kernel_dot_c dot;
  dot.init(1, set.get());
  const double* row = dot.get_row(0);
  EXPECT_EQ(row[0], 5.0);
  EXPECT_EQ(row[1], 3.0);
  EXPECT_EQ(row[2], 0.0);
  kernel_radial_c radial(0.5);
  radial.init(1, set.get());
  row = radial.get_row(1);
  // Attribute 5 differs by 2, and the two large ones are each in one example only, with values 2
  // and 1: 4 + 4 + 1 = 9.
  EXPECT_DOUBLE_EQ(row[0], std::exp(-0.5 * (4.0 + 4.0 + 1.0)));
  EXPECT_EQ(row[1], 1.0);
}

}  // namespace
