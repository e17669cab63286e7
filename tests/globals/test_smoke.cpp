/*
 * Parses "-2e3" with string2svmfloat: sign and exponent count, giving -2000.
 */
#include <gtest/gtest.h>
#include "engine/globals.h"
TEST(Globals, ReadsSignedNumber) { EXPECT_DOUBLE_EQ(string2svmfloat("-2e3"), -2000.0); }
