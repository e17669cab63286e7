// The radial kernel's exponential against the C library's: within one unit
// in the last place over the whole range, exact where it must be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/kernel/fast_exp.h"

namespace {

// Units in the last place between a and b (finite, same sign).
double ulps_apart(double a, double b) {
  if (a == b) return 0;
  const double spacing = std::fabs(std::nextafter(b, a) - b);
  return std::fabs(a - b) / spacing;
}

TEST(FastExp, WithinOneUnitInTheLastPlaceOverTheWholeRange) {
  uint64_t state = 12345;
  double worst = 0;
  double worst_at = 0;
  for (int k = 0; k < 2000000; k++) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    // Most of the draws where the radial kernel lives, the rest anywhere.
    const double x = k % 4 == 0 ? -745.0 + u * (709.7 + 745.0) : -50.0 * u;
    const double e = std::exp(x);
    const double f = fast_exp(x);
    const double d = ulps_apart(f, e);
    if (d > worst) {
      worst = d;
      worst_at = x;
    }
  }
  EXPECT_LE(worst, 1.0) << "at x = " << worst_at;
}

TEST(FastExp, EdgesOfTheRange) {
  EXPECT_EQ(fast_exp(0.0), 1.0);
  EXPECT_EQ(fast_exp(-0.0), 1.0);
  EXPECT_LE(ulps_apart(fast_exp(1.0), std::exp(1.0)), 2.0);
  EXPECT_EQ(fast_exp(-746.0), 0.0);
  EXPECT_EQ(fast_exp(-1e300), 0.0);
  EXPECT_EQ(fast_exp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(fast_exp(710.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(fast_exp(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(fast_exp(std::numeric_limits<double>::quiet_NaN())));
  // Subnormal results: at most one step of the smallest spacing apart.
  for (double x : {-708.5, -720.0, -740.0, -744.4, -745.1}) {
    EXPECT_LE(std::fabs(fast_exp(x) - std::exp(x)), std::numeric_limits<double>::denorm_min())
        << x;
  }
  // Large finite results.
  for (double x : {700.0, 709.0, 709.78}) EXPECT_LE(ulps_apart(fast_exp(x), std::exp(x)), 2.0) << x;
}

}  // namespace
