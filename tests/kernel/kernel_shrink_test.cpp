// Shrinking the row cache hands the kept rows over instead of copying them:
// the trainer shrinks its active range many times per run, and a copy of
// every cached row each time cost more than the training itself.
#include <gtest/gtest.h>

#include "kernel_fixture.h"

TEST(kernel_cache_shrink, KeptRowsKeepTheirBuffersAndValues) {
  // A budget for all 10 rows: shrinking to 4 examples leaves 4 slots.
  auto set = make_numbered_set(10);
  counting_kernel kernel;
  kernel.bind_with_slots(set.get(), 10);
  const double* row7 = kernel.get_row(7);
  const double* row2 = kernel.get_row(2);
  const long computed = kernel.rows_computed;
  kernel.set_examples_size(4);
  ASSERT_EQ(kernel.get_cache_rows(), 4);
  ASSERT_EQ(kernel.get_examples_size(), 4);
  // Taken over in slot order (example 2, then 7), each with its own buffer.
  EXPECT_EQ(kernel.row_at(0), row2);
  EXPECT_EQ(kernel.row_at(1), row7);
  const double* again = kernel.get_row(2);
  EXPECT_EQ(again, row2);
  EXPECT_EQ(kernel.rows_computed, computed);
  for (long j = 0; j < 4; ++j) EXPECT_EQ(again[j], 3.0 * (j + 1)) << j;
  // A row computed after the shrink covers the new range.
  const double* row1 = kernel.get_row(1);
  for (long j = 0; j < 4; ++j) EXPECT_EQ(row1[j], 2.0 * (j + 1)) << j;
  EXPECT_EQ(kernel.rows_computed, computed + 1);
}

TEST(kernel_cache_shrink, AShrunkAndSwappedCacheStillFollowsTheSet) {
  // The trainer's pattern: move example 1 behind the active range, shrink,
  // and ask again for a row that was cached before.
  auto set = make_numbered_set(6);
  counting_kernel kernel;
  kernel.bind_with_slots(set.get(), 6);
  kernel.get_row(0);
  kernel.get_row(3);
  set->swap(1, 5);
  kernel.overwrite(1, 5);
  kernel.set_examples_size(5);
  const double* row0 = kernel.get_row(0);
  const double* row3 = kernel.get_row(3);
  for (long j = 0; j < 5; ++j) {
    EXPECT_EQ(row0[j], kernel.calculate_K(0, j)) << j;
    EXPECT_EQ(row3[j], kernel.calculate_K(3, j)) << j;
  }
}
