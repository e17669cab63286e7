// Agreement with LIBSVM on a small generated data set. The fixture under
// tests/data/peer holds the data and LIBSVM's figures, written by
// make_fixture.py there, so the test itself needs no LIBSVM.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

const std::string peer_dir = std::string(ORVANE_SOURCE_DIR) + "/tests/data/peer/";

// Extraction stops at the first pair that does not parse, and a file that cannot be opened gives
// an empty map, so each test first asserts that its C is present.
std::map<std::string, double> read_settings() {
  std::map<std::string, double> settings;
  std::ifstream in(peer_dir + "settings.txt");
  std::string key;
  double value;
  while (in >> key >> value) settings[key] = value;
  return settings;
}

}  // namespace

TEST(Peer, RadialClassifierMatchesLibsvmCsvc) {
  auto settings = read_settings();
  // settings[...] inserts 0 for an absent key, so without this check a missing file would mean
  // training with C = 0.
  ASSERT_TRUE(settings.count("svc_C"));
  const std::vector<row> train_rows = read_rows(peer_dir + "svc_train.dat");
  const std::vector<row> test_rows = read_rows(peer_dir + "svc_test.dat");
  // read_rows returns no rows for an unreadable file; stopping here keeps train_rows[0] below
  // valid.
  ASSERT_EQ(train_rows.size(), 300u);
  const long dim = static_cast<long>(train_rows[0].x.size());
  auto train = make_set(train_rows, dim);
  auto test = make_set(test_rows, dim);

  // Scaling is off in these parameters, so gamma applies to the attributes as they stand in the
  // data file.
  parameters_c p = quiet_parameters(true, settings["svc_C"]);
  p.convergence_epsilon = settings["tolerance"];
  kernel_radial_c kernel(settings["svc_gamma"]);
  kernel.init(p.kernel_cache, train.get());
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  svm_result trained = svm.train(train.get());
  EXPECT_NEAR(trained.number_svs, settings["svc_svs"], 2);

  std::ifstream ref(peer_dir + "svc_ref.txt");
  double worst = 0;
  for (long i = 0; i < test->size(); i++) {
    double label;
    double decision;
    // Line i of the reference belongs to test example i. The label is read only to reach the
    // decision value, and a short file ends the test.
    ASSERT_TRUE(ref >> label >> decision);
    const double ours = svm.predict(test->get_example(i));
    // Signed values are compared: 0.800 against 0.808 passes, 0.8 against -0.8 does not.
    EXPECT_NEAR(ours, decision, 1e-2) << "test example " << i;
    worst = std::max(worst, std::fabs(ours - decision));
  }
  RecordProperty("worst_decision_difference", std::to_string(worst));
  svm_result tested = svm.test(test.get(), 0);
  // Both counts are read as doubles, so the quotient is a fraction, not an integer division.
  EXPECT_DOUBLE_EQ(tested.accuracy, settings["svc_correct"] / settings["svc_test"]);
}

TEST(Peer, RadialRegressorMatchesLibsvmEpsilonSvr) {
  auto settings = read_settings();
  ASSERT_TRUE(settings.count("svr_C"));
  const std::vector<row> train_rows = read_rows(peer_dir + "svr_train.dat");
  const std::vector<row> test_rows = read_rows(peer_dir + "svr_test.dat");
  ASSERT_EQ(train_rows.size(), 250u);
  const long dim = static_cast<long>(train_rows[0].x.size());
  auto train = make_set(train_rows, dim);
  auto test = make_set(test_rows, dim);

  parameters_c p = quiet_parameters(false, settings["svr_C"]);
  // LIBSVM's epsilon-SVR has a single tube width, so both sides get the same value here.
  p.epsilon_pos = p.epsilon_neg = settings["svr_epsilon"];
  p.convergence_epsilon = settings["tolerance"];
  kernel_radial_c kernel(settings["svr_gamma"]);
  kernel.init(p.kernel_cache, train.get());
  svm_regression_c svm;
  svm.init(&kernel, &p);
  svm_result trained = svm.train(train.get());
  EXPECT_NEAR(trained.number_svs, settings["svr_svs"], 2);

  std::ifstream ref(peer_dir + "svr_ref.txt");
  for (long i = 0; i < test->size(); i++) {
    double prediction;
    // Unlike the classifier's reference, this one holds a single number per example.
    ASSERT_TRUE(ref >> prediction);
    EXPECT_NEAR(svm.predict(test->get_example(i)), prediction, 1e-2) << "test example " << i;
  }
}
