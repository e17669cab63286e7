// Predictions of a whole set (blocks of examples against all support
// vectors at once) equal the predictions of one example at a time bit for
// bit: with every kernel that has a dense routine and with one that has
// none, for examples that hold every attribute and for examples that lack
// some, on a model whose examples are all dense and on one whose are not,
// on one thread and on several; and a test given the predictions reports
// what it reports when it computes them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/thread_pool.h"
#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

struct kernel_case {
  const char* name;
  std::unique_ptr<kernel_c> (*make)();
};

const kernel_case kernels[] = {
    {"radial", [] { return std::unique_ptr<kernel_c>(new kernel_radial_c(0.2)); }},
    {"dot", [] { return std::unique_ptr<kernel_c>(new kernel_dot_c()); }},
    {"lin_dot", [] { return std::unique_ptr<kernel_c>(new kernel_lin_dot_c(0.5, 0.3)); }},
    {"polynomial", [] { return std::unique_ptr<kernel_c>(new kernel_polynomial_c(3)); }},
    {"neural", [] { return std::unique_ptr<kernel_c>(new kernel_neural_c(0.1, 0.2)); }},
    // No dense routine: every value through the pair kernel.
    {"anova", [] { return std::unique_ptr<kernel_c>(new kernel_anova_c(0.3, 2)); }},
};

// Rows whose attribute `hole` is 0 (so not stored) in every `every`-th row.
std::vector<row> with_holes(std::vector<row> rows, long every, long hole) {
  for (std::size_t i = 0; i < rows.size(); i += static_cast<std::size_t>(every)) {
    rows[i].x[static_cast<std::size_t>(hole)] = 0;
  }
  return rows;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SvmPredictAll, EqualsOneExampleAtATimeBitForBit) {
  for (const kernel_case& k : kernels) {
    for (long dim : {5L, 12L}) {
      for (bool sparse_model : {false, true}) {
        SCOPED_TRACE(std::string(k.name) + " dim " + std::to_string(dim) +
                     (sparse_model ? " sparse model" : " dense model"));
        std::vector<row> model_rows = classes(70, dim, 3 + dim);
        if (sparse_model) model_rows = with_holes(model_rows, 9, 1);
        auto model = make_set(model_rows, dim);
        // Some multipliers 0: those examples are no support vectors.
        for (long i = 0; i < model->size(); i++) {
          model->put_alpha(i, i % 4 == 0 ? 0.0 : 0.01 * static_cast<double>((i % 7) - 3));
        }
        model->put_b(0.125);
        auto test = make_set(with_holes(classes(45, dim, 40 + dim), 4, 2), dim);
        parameters_c p = quiet_parameters(true, 1.0);
        auto kernel = k.make();
        kernel->init(p.kernel_cache, model.get());
        svm_pattern_c svm;
        svm.init(kernel.get(), &p);
        svm.set_svs(model.get());
        std::vector<double> one_by_one;
        for (long i = 0; i < test->size(); i++) one_by_one.push_back(svm.predict(test->get_example(i)));
        for (int threads : {1, 3}) {
          thread_pool_c::set_threads(threads);
          const std::vector<double> all = svm.predict_all(*test);
          ASSERT_EQ(all.size(), one_by_one.size());
          for (std::size_t i = 0; i < all.size(); i++) {
            EXPECT_TRUE(same_bits(all[i], one_by_one[i]))
                << "example " << i << " threads " << threads << ": " << all[i] << " against "
                << one_by_one[i];
          }
        }
        thread_pool_c::set_threads(1);
      }
    }
  }
}

TEST(SvmPredictAll, ATestGivenThePredictionsReportsAsOneThatMakesThem) {
  auto model = make_set(classes(50, 6, 5), 6);
  for (long i = 0; i < model->size(); i++) model->put_alpha(i, i % 3 == 0 ? 0.2 : -0.1);
  model->put_b(-0.05);
  auto test = make_set(classes(30, 6, 6), 6);
  parameters_c p = quiet_parameters(true, 1.0);
  kernel_radial_c kernel(0.3);
  kernel.init(p.kernel_cache, model.get());
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  svm.set_svs(model.get());
  const svm_result computed = svm.test(test.get(), 0);
  const std::vector<double> predictions = svm.predict_all(*test);
  const svm_result given = svm.test(test.get(), 0, &predictions);
  EXPECT_EQ(given.accuracy, computed.accuracy);
  EXPECT_EQ(given.MSE, computed.MSE);
  EXPECT_EQ(given.loss, computed.loss);
  // Predictions that are not the set's (one short) are not taken.
  const std::vector<double> short_list(predictions.begin(), predictions.end() - 1);
  EXPECT_EQ(svm.test(test.get(), 0, &short_list).MSE, computed.MSE);
  // Predictions given are what the test judges.
  std::vector<double> wrong(predictions.size());
  for (std::size_t i = 0; i < wrong.size(); i++) wrong[i] = -predictions[i];
  EXPECT_NE(svm.test(test.get(), 0, &wrong).accuracy, computed.accuracy);
}

}  // namespace
