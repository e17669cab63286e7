// The exponential of the radial kernel: e^x within about one unit in the
// last place over the whole range of doubles, written without branches or
// library calls so that the compiler can run it over a whole kernel row in
// vector registers. The radial kernel's pair values and its rows both use
// it, so a row still equals the pair values bit for bit.
#ifndef BRINDLE_FAST_EXP_H
#define BRINDLE_FAST_EXP_H

#include <algorithm>
#include <cstdint>

// 2^k for the integer k held in the low bits of k_shifted = k + 1.5 * 2^52,
// -1022 <= k <= 1023.
inline double power_of_two(double k_shifted) {
  const uint64_t bits = (__builtin_bit_cast(uint64_t, k_shifted) + 1023) << 52;
  return __builtin_bit_cast(double, bits);
}

// e^x = 2^n e^r with n the nearest integer to x / ln 2 and |r| <= ln 2 / 2;
// e^r from its Taylor series to the 13th power (the remainder is below
// 1e-17 relative), 2^n applied as two powers of two, so that results in the
// subnormal range round once and 0 and infinity come out where they belong.
// NaN gives NaN.
inline double fast_exp(double x) {
  // Beyond these e^x is 0 or infinite; the clamp keeps n in range (and
  // passes NaN through).
  x = std::max(x, -746.0);
  x = std::min(x, 710.0);
  // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low
  // bits of the sum; the exponent field of 2^k is those bits plus 1023,
  // shifted into place (the sum's own high bits fall off the top).
  const double shifter = 6755399441055744.0;
  const double n = (x * 1.4426950408889634 + shifter) - shifter;
  const double half = (n * 0.5 + shifter) - shifter;
  const double rest = n - half;
  const double r = (x - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  return p * power_of_two(half + shifter) * power_of_two(rest + shifter);
}

#endif
