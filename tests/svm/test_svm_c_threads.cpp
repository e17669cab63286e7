// A trainer gives the same model, bit for bit, whatever the number of
// threads its rows and sums are computed on (every value is computed the
// same way on any thread and added in the same order), and whatever its
// kernel cache holds; a plain classifier's candidate tests, made without
// branches over many examples at once, give the model its per-example
// virtual tests give.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/trainer/svm_nu.h"
#include "engine/core/thread_pool.h"
#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

struct model {
  std::vector<double> alphas;
  double b;
  int64_t evaluations;
};

template <class Trainer>
model train_with(int threads, bool pattern, const std::vector<row>& rows, long dim, double C,
                 int kernel_cache, void (*adjust)(parameters_c&) = nullptr) {
  thread_pool_c::set_threads(threads);
  svm_seed_random(17);
  auto set = make_set(rows, dim);
  parameters_c p = quiet_parameters(pattern, C);
  p.kernel_cache = kernel_cache;
  if (!pattern) p.epsilon_pos = p.epsilon_neg = 0.05;
  if (std::is_same<Trainer, svm_nu_regression_c>::value) {
    p.nu = 0.3;
    p.nu_given = 1;
  }
  if (adjust != nullptr) adjust(p);
  kernel_radial_c kernel(0.2);
  kernel.init(p.kernel_cache, set.get());
  Trainer svm;
  svm.init(&kernel, &p);
  svm.train(set.get());
  model m;
  for (long i = 0; i < set->size(); i++) m.alphas.push_back(set->get_alphas()[i]);
  m.b = set->get_b();
  m.evaluations = svm.kernel_evaluations();
  thread_pool_c::set_threads(1);
  return m;
}

template <class Trainer>
void expect_same_model(bool pattern, const std::vector<row>& rows, long dim, double C,
                       void (*adjust)(parameters_c&) = nullptr) {
  // A cache of 1 MB holds a few hundred rows of these sets: shrinking,
  // eviction and returning examples all happen.
  const model one = train_with<Trainer>(1, pattern, rows, dim, C, 1, adjust);
  const model two = train_with<Trainer>(2, pattern, rows, dim, C, 1, adjust);
  ASSERT_EQ(one.alphas.size(), two.alphas.size());
  EXPECT_EQ(std::memcmp(one.alphas.data(), two.alphas.data(), one.alphas.size() * sizeof(double)),
            0);
  EXPECT_EQ(one.b, two.b);
  EXPECT_EQ(one.evaluations, two.evaluations);
  EXPECT_GT(one.evaluations, 0);
}

template <class Trainer>
void expect_same_model_whatever_the_cache(bool pattern, const std::vector<row>& rows, long dim,
                                          double C) {
  // 1 MB holds a fraction of the rows, so returning examples find some
  // rows held and compute the others; 256 MB holds every row.
  const model small = train_with<Trainer>(1, pattern, rows, dim, C, 1);
  const model large = train_with<Trainer>(1, pattern, rows, dim, C, 256);
  ASSERT_EQ(small.alphas.size(), large.alphas.size());
  EXPECT_EQ(
      std::memcmp(small.alphas.data(), large.alphas.data(), small.alphas.size() * sizeof(double)),
      0);
  EXPECT_EQ(small.b, large.b);
  EXPECT_GT(small.evaluations, large.evaluations);
}

// Only its type differs from the classifier: a derived trainer may
// override the per-example operations, so it is tested through them.
class pattern_by_virtual_tests : public svm_pattern_c {};

}  // namespace

TEST(CandidateTests, ClassifierIsTheSameWithoutBranchesAsThroughVirtualCalls) {
  struct variant {
    const char* name;
    std::vector<row> rows;
    long dim;
    double C;
    void (*adjust)(parameters_c&);
  };
  const std::vector<variant> variants = {
      // Many multipliers free at a high C, many at C at a low one.
      {"high C", classes(1500, 2, 11, 0.5), 2, 200.0, nullptr},
      {"low C", classes(1500, 6, 12, 0.2), 6, 0.05, nullptr},
      // The margin shifted by the epsilons and the quadratic loss terms,
      // with unequal costs of the two classes.
      {"epsilons, quadratic loss",
       classes(1200, 4, 13, 0.3),
       4,
       2.0,
       [](parameters_c& p) {
         p.epsilon_pos = 0.1;
         p.epsilon_neg = 0.3;
         p.quadraticLossPos = 1;
         p.Lneg = 2.0;
       }},
      // One slot for the min heap only: the max side takes every other.
      {"working set of 3", classes(800, 3, 14, 0.3), 3, 5.0,
       [](parameters_c& p) { p.working_set_size = 3; }},
  };
  for (const variant& v : variants) {
    for (int threads : {1, 2}) {
      const model plain =
          train_with<svm_pattern_c>(threads, true, v.rows, v.dim, v.C, 1, v.adjust);
      const model virtual_calls =
          train_with<pattern_by_virtual_tests>(threads, true, v.rows, v.dim, v.C, 1, v.adjust);
      ASSERT_EQ(plain.alphas.size(), virtual_calls.alphas.size()) << v.name;
      EXPECT_EQ(std::memcmp(plain.alphas.data(), virtual_calls.alphas.data(),
                            plain.alphas.size() * sizeof(double)),
                0)
          << v.name << ", " << threads << " threads";
      EXPECT_EQ(plain.b, virtual_calls.b) << v.name << ", " << threads << " threads";
      EXPECT_EQ(plain.evaluations, virtual_calls.evaluations) << v.name;
    }
  }
}

TEST(CacheSize, ClassifierIsTheSameWithASmallAndALargeCache) {
  // On this set the sums of the examples that return from shrinking steer
  // the steps after them.
  expect_same_model_whatever_the_cache<svm_pattern_c>(true, classes(1000, 12, 1, 0.3), 12, 1.0);
}

TEST(Threads, ClassifierIsTheSameOnOneAndTwoThreads) {
  expect_same_model<svm_pattern_c>(true, classes(900, 12, 5, 0.3), 12, 5.0);
}

TEST(Threads, LargeClassifierIsTheSameOnOneAndTwoThreads) {
  // Enough examples for the selection's candidate tests and the gradient
  // updates to run on the pool as well.
  expect_same_model<svm_pattern_c>(true, classes(9000, 2, 7, 0.8), 2, 1.0);
}

TEST(Threads, RegressionIsTheSameOnOneAndTwoThreads) {
  expect_same_model<svm_regression_c>(false, curve(700, 4, 6), 4, 10.0);
}

TEST(Threads, NuRegressionIsTheSameOnOneAndTwoThreads) {
  expect_same_model<svm_nu_regression_c>(false, curve(600, 4, 8), 4, 10.0);
}

TEST(Threads, LargeNuRegressionIsTheSameOnOneAndTwoThreads) {
  // Enough examples for the per-side candidate tests, the start's sums and
  // the rows it offers to the cache to run on the pool as well.
  expect_same_model<svm_nu_regression_c>(false, curve(5000, 4, 9), 4, 10.0);
}

TEST(Threads, LargeDistributionIsTheSameOnOneAndTwoThreads) {
  // Its start's sums through the batched rows, and the passes, on the pool.
  expect_same_model<svm_distribution_c>(true, classes(6000, 4, 11, 0.3), 4, 1.0,
                                        [](parameters_c& p) {
                                          p.distribution = 1;
                                          p.nu = 0.2;
                                          p.nu_given = 1;
                                        });
}

namespace {

// A log without the lines of measured times.
std::string without_times(const std::string& log) {
  std::istringstream in(log);
  std::string kept, line;
  while (std::getline(in, line)) {
    bool timed = false;
    for (const std::string label :
         {"init ", "optimizer ", "convergence ", "update ws ", "calc ws ", "all "}) {
      timed = timed || line.rfind(label, 0) == 0;
    }
    if (!timed) kept += line + "\n";
  }
  return kept;
}

// One training of its own kind, alone on whatever thread runs it: its log
// goes to `log`, its draws come from its own task.
template <class Trainer>
model train_alone(bool pattern, const std::vector<row>& rows, long dim, double C,
                  std::string* log) {
  std::ostringstream messages;
  redirect_output_stream(messages.rdbuf());
  auto set = make_set(rows, dim);
  parameters_c p = quiet_parameters(pattern, C);
  p.verbosity = 2;
  // A large working set on a small set: the random fill draws.
  p.working_set_size = 40;
  if (!pattern) p.epsilon_pos = p.epsilon_neg = 0.05;
  if (std::is_base_of<svm_nu_regression_c, Trainer>::value) {
    p.nu = 0.3;
    p.nu_given = 1;
  }
  kernel_radial_c kernel(0.2);
  kernel.init(p.kernel_cache, set.get());
  Trainer svm;
  svm.init(&kernel, &p);
  svm.train(set.get());
  model m;
  for (long i = 0; i < set->size(); i++) m.alphas.push_back(set->get_alphas()[i]);
  m.b = set->get_b();
  m.evaluations = svm.kernel_evaluations();
  redirect_output_stream(nullptr);
  *log = messages.str();
  return m;
}

}  // namespace

// Trainings on several threads at once, each with its own set, kernel,
// parameters, log and generator, give bit for bit the model and the log
// each gives alone (run under ThreadSanitizer by scripts/test.sh).
TEST(Threads, TrainersOnSeveralThreadsAtOnceGiveTheModelsTheyGiveAlone) {
  thread_pool_c::set_threads(2);
  svm_seed_random(23);
  using job = model (*)(std::string*);
  const std::vector<job> jobs = {
      [](std::string* log) {
        return train_alone<svm_pattern_c>(true, classes(300, 5, 31, 0.4), 5, 2.0, log);
      },
      [](std::string* log) {
        return train_alone<svm_pattern_c>(true, classes(250, 3, 32, 0.2), 3, 20.0, log);
      },
      [](std::string* log) {
        return train_alone<svm_regression_c>(false, curve(200, 4, 33), 4, 10.0, log);
      },
      [](std::string* log) {
        return train_alone<svm_nu_regression_c>(false, curve(220, 3, 34), 3, 10.0, log);
      },
      [](std::string* log) {
        return train_alone<svm_nu_pattern_c>(true, classes(240, 4, 35, 0.3), 4, 1.0, log);
      },
  };
  std::vector<model> alone(jobs.size());
  std::vector<std::string> alone_logs(jobs.size());
  for (std::size_t k = 0; k < jobs.size(); k++) alone[k] = jobs[k](&alone_logs[k]);

  std::vector<model> together(jobs.size());
  std::vector<std::string> together_logs(jobs.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < jobs.size(); k++) {
    threads.emplace_back([&, k] { together[k] = jobs[k](&together_logs[k]); });
  }
  for (std::thread& t : threads) t.join();
  thread_pool_c::set_threads(1);

  for (std::size_t k = 0; k < jobs.size(); k++) {
    ASSERT_EQ(alone[k].alphas.size(), together[k].alphas.size()) << k;
    EXPECT_EQ(std::memcmp(alone[k].alphas.data(), together[k].alphas.data(),
                          alone[k].alphas.size() * sizeof(double)),
              0)
        << k;
    EXPECT_EQ(alone[k].b, together[k].b) << k;
    EXPECT_EQ(alone[k].evaluations, together[k].evaluations) << k;
    EXPECT_FALSE(alone_logs[k].empty()) << k;
    // Times aside, each log is its own training's and nobody else's.
    EXPECT_EQ(without_times(alone_logs[k]), without_times(together_logs[k])) << k;
  }
}
