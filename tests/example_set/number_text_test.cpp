// The fast number writer gives the text the stream's own operator gives,
// for every precision the writers use and the awkward values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

#include "engine/core/number_text.h"

namespace {

// The reference text: the same value through a fresh stream with the same precision and flags, so
// no state is carried from one call to the next.
std::string through_stream(double v, int precision, std::ios::fmtflags flags) {
  std::ostringstream out;
  out.precision(precision);
  out.flags(flags);
  out << v;
  return out.str();
}

// Precision and flags are set before the writer is built on the stream, the order the writer is
// tested in throughout.
std::string through_writer(double v, int precision, std::ios::fmtflags flags) {
  std::ostringstream out;
  out.precision(precision);
  out.flags(flags);
  const number_writer write(out);
  write(v);
  return out.str();
}

TEST(number_writer, WritesWhatTheStreamWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  // Chosen around the places where the general format changes shape: at precision 6, 123456 stays
  // plain while 1234567 becomes 1.23457e+06, 1e-4 stays plain while 1e-5 takes an exponent, and
  // 9.999999999999999e-5 rounds up to 0.0001.
  const std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3, 2.0 / 3, 0.4710000000000001, 100.0, 1e5, 123456.0,
      1234567.0, 1e16, 1.5e17, 1e-4, 1e-5, 0.000123456789, 5e-324, 2.2250738585072014e-308,
      1.7976931348623157e308, -6.02214076e23, 9.999999999999999e-5, 0.00999999999999999,
      inf, -inf, std::nan(""), -std::nan("")};
  for (int precision : {0, 1, 2, 6, 8, 15, 16, 17, 20}) {
    for (double v : values) {
      EXPECT_EQ(through_writer(v, precision, std::ios::fmtflags()),
                through_stream(v, precision, std::ios::fmtflags()))
          << "value " << v << ", precision " << precision;
    }
  }
}

TEST(number_writer, LeavesOtherFormatsToTheStream) {
  for (std::ios::fmtflags flags : {std::ios::fixed, std::ios::scientific, std::ios::showpoint,
                                   std::ios::showpos, std::ios::uppercase}) {
    for (double v : {0.0, 1.0 / 3, 1e20, -2.5e-7}) {
      EXPECT_EQ(through_writer(v, 6, flags), through_stream(v, 6, flags)) << "value " << v;
    }
  }
  std::ostringstream wide;
  // The text 0.5 has three characters, so a width of 12 must put nine blanks in front of it.
  wide.width(12);
  const number_writer write(wide);
  write(0.5);
  EXPECT_EQ(wide.str(), "         0.5");
}

}  // namespace
