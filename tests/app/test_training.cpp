// Training runs: the start line, the folds of cross-validation, and the C
// values a search for C trains with.
#include <cmath>

#include "app_fixture.h"
#include "engine/trainer/svm_nu.h"

namespace {

// A classification trainer that records, at every init, the examples the
// kernel is bound to (by their first attribute) and the C in force.
class recording_svm : public svm_pattern_c {
 public:
  // Records first and calls the base class last, so it sees the examples, C and alphas just as the
  // training code handed them over. Each call adds one entry to both lists, which lets the tests
  // count trainings by list size.
  void init(kernel_c* k, parameters_c* p) override {
    std::vector<double> ids;
    example_set_c* set = k->get_examples();
    for (long i = 0; i < set->size(); i++) ids.push_back(x_i(set->get_example(i), 0));
    bound_ids.push_back(ids);
    Cs.push_back(p->C);
    // The flag is only ever and-ed, so one infinite or NaN alpha at any init keeps it false until
    // a test sets it again.
    bool finite = true;
    for (long i = 0; i < set->size(); i++) finite = finite && std::isfinite(set->get_alpha(i));
    alphas_finite = alphas_finite && finite;
    svm_pattern_c::init(k, p);
  }
  std::vector<std::vector<double>> bound_ids;
  std::vector<double> Cs;
  bool alphas_finite = true;
};

// Holds a run wired to the recording trainer, with a dot kernel and C = 1. Tests add examples with
// make_examples, change the parameters, then train and inspect what the recorder and the message
// stream collected.
class Training : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    redirect_output_stream(messages.rdbuf());
    run.parameters = std::make_unique<parameters_c>();
    run.parameters->pattern = 1;
    run.parameters->C = 1;
    run.parameters->verbosity = 0;
    run.kernel = std::make_unique<kernel_dot_c>();
    auto s = std::make_unique<recording_svm>();
    // The plain pointer is taken before the move because run.svm owns the trainer afterwards. It
    // must not be used once run.reset() has been called.
    recorder = s.get();
    run.svm = std::move(s);
  }
  void TearDown() override {
    run.reset();
    // The output stream must let go of the buffer of `messages` here, since that member is
    // destroyed with the fixture.
    redirect_output_stream(nullptr);
    AppTest::TearDown();
  }
  // n examples; example i has attribute 1 = i + 1 and a second attribute
  // that separates the classes.
  void make_examples(long n) {
    run.training_set = std::make_unique<example_set_c>(0, 2);
    for (long i = 0; i < n; i++) {
      const double y = i % 2 == 0 ? 1 : -1;
      // Attribute 1 doubles as the example's identity, which is what init records. The label y
      // follows the two attributes, and its sign is also that of attribute 2, so the classes
      // separate at zero.
      const double values[] = {static_cast<double>(i + 1), y * (1 + 0.1 * (i % 5)), y, 0};
      run.training_set->put_example(values);
    }
    run.training_set->set_initialised_y();
  }
  // The identities of examples from..to-1, counted from zero: ids(0, 2) is {1, 2}.
  std::vector<double> ids(long from, long to) {
    std::vector<double> result;
    for (long i = from; i < to; i++) result.push_back(static_cast<double>(i + 1));
    return result;
  }

  run_state run;
  std::stringstream messages;
  recording_svm* recorder = nullptr;
};

}  // namespace

// Each class's bound is C times its own factor: 2 * 1 and 2 * 3 give (2,6). With both factors 1
// the bounds agree and a single number is printed.
TEST_F(Training, StartLineNamesBothBoundsWhenTheyDiffer) {
  make_examples(6);
  run.parameters->C = 2;
  run.parameters->Lpos = 1;
  run.parameters->Lneg = 3;
  train(run);
  EXPECT_TRUE(has_line(messages.str(), "Training started with C = (2,6).")) << messages.str();
  // Emptied so that the second check can't match text left by the first run.
  messages.str("");
  run.parameters->Lneg = 1;
  train(run);
  EXPECT_TRUE(has_line(messages.str(), "Training started with C = 2.")) << messages.str();
}

TEST_F(Training, TenFoldsOfTwentyFiveExamples) {
  make_examples(25);
  run.parameters->cross_validation = 10;
  run.parameters->cv_inorder = 1;
  const svm_result r = train(run);
  // Fold borders are i * 25 / 10 cut to an integer, so folds hold two or three examples in turn
  // and none is left over.
  const long bounds[] = {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25};
  ASSERT_EQ(recorder->bound_ids.size(), 10u);
  for (int i = 0; i < 10; i++) {
    // A step trains on everything outside its test fold, in file order: the second step tests
    // examples 3 to 5 and trains on 1, 2 and 6 to 25.
    std::vector<double> expected = ids(0, bounds[i]);
    const std::vector<double> rest = ids(bounds[i + 1], 25);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(recorder->bound_ids[i], expected) << "fold " << i + 1;
  }
  EXPECT_EQ(r.pred_accuracy, 0);
  EXPECT_EQ(run.parameters->verbosity, 0);
}

// The fold count is lowered to the number of examples, as a fold would otherwise be empty. Four
// examples give four steps, each training on three, and the messages name the lowered count.
TEST_F(Training, MoreFoldsThanExamplesIsLeaveOneOut) {
  make_examples(4);
  run.parameters->cross_validation = 10;
  run.parameters->cv_inorder = 1;
  run.parameters->verbosity = 3;
  train(run);
  EXPECT_EQ(recorder->bound_ids.size(), 4u);
  for (const auto& step : recorder->bound_ids) EXPECT_EQ(step.size(), 3u);
  EXPECT_TRUE(has_line(messages.str(), "beginning 4-fold crossvalidation"));
  EXPECT_TRUE(has_line(messages.str(), "Results of 4-fold cross-validation:"));
  EXPECT_TRUE(has_line(messages.str(), "4th step"));
}

TEST_F(Training, SlidingWindowTrainsOnTheFoldsBeforeTheTestFold) {
  make_examples(25);
  run.parameters->cross_validation = 10;
  run.parameters->cv_window = 3;
  run.parameters->cv_inorder = 1;
  run.parameters->verbosity = 3;
  train(run);
  const long bounds[] = {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25};
  // The first three folds have no full window before them, so testing starts at the fourth and 10
  // - 3 = 7 steps remain. The first step trains on examples 1 to 7.
  ASSERT_EQ(recorder->bound_ids.size(), 7u);
  for (int i = 3; i < 10; i++) {
    EXPECT_EQ(recorder->bound_ids[i - 3], ids(bounds[i - 3], bounds[i])) << "step " << i + 1;
  }
  EXPECT_TRUE(has_line(messages.str(), "beginning 7 sliding window steps"));
}

// A window of five out of five folds leaves no fold to test on, yet one training is expected, and
// the averaged loss must still be a number.
TEST_F(Training, WindowAsWideAsTheFoldsStillRunsAStep) {
  make_examples(10);
  run.parameters->cross_validation = 5;
  run.parameters->cv_window = 5;
  run.parameters->verbosity = 2;
  const svm_result r = train(run);
  EXPECT_EQ(recorder->bound_ids.size(), 1u);
  EXPECT_FALSE(std::isnan(r.loss));
}

TEST_F(Training, FoldsWithoutInorderAreShuffled) {
  make_examples(40);
  run.parameters->cross_validation = 2;
  train(run);
  ASSERT_EQ(recorder->bound_ids.size(), 2u);
  // In file order the first step would test examples 1 to 20 and train on exactly 21 to 40, so any
  // other list shows a shuffle.
  EXPECT_NE(recorder->bound_ids[0], ids(20, 40));
  // With two folds each example is trained on in one step and tested in the other, so the sizes
  // add up to 40.
  EXPECT_EQ(recorder->bound_ids[0].size() + recorder->bound_ids[1].size(), 40u);
}

// Smaller must mean better for the search. Classification therefore gives one minus an accuracy:
// the predicted one without cross-validation (1 - 0.5), the measured one with it (1 - 0.75).
// Regression gives the loss itself.
TEST_F(Training, ToMinimize) {
  svm_result r;
  r.accuracy = 0.75;
  r.pred_accuracy = 0.5;
  r.loss = 0.3;
  run.parameters->pattern = 1;
  run.parameters->cross_validation = 0;
  EXPECT_DOUBLE_EQ(to_minimize(r, *run.parameters), 0.5);
  run.parameters->cross_validation = 5;
  EXPECT_DOUBLE_EQ(to_minimize(r, *run.parameters), 0.25);
  run.parameters->pattern = 0;
  EXPECT_DOUBLE_EQ(to_minimize(r, *run.parameters), 0.3);
}

// Search 'a' adds Cdelta to C and 'm' multiplies by it, up to and including Cmax. A product that
// doesn't grow, such as 0.5 * 1 or 0 * 2, must end the scan with an error after one training
// instead of looping forever. Cmin above Cmax trains nothing.
TEST_F(Training, ScansTrainAtEachC) {
  struct row {
    char search;
    double Cmin, Cmax, Cdelta;
    std::vector<double> Cs;
    bool stuck;
  };
  const row rows[] = {
      {'a', 1, 3, 1, {1, 2, 3}, false},
      {'m', 0.01, 100, 10, {0.01, 0.1, 1, 10, 100}, false},
      {'m', 0.5, 10, 1, {0.5}, true},
      {'m', 0.5, 10, 0.5, {0.5}, true},
      {'m', 0, 10, 2, {0}, true},
      {'a', 3, 1, 1, {}, false},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(std::string(1, c.search) + " from " + std::to_string(c.Cmin));
    // A new set for each row keeps the alphas of the previous scan out of this one.
    make_examples(12);
    recorder->Cs.clear();
    recorder->alphas_finite = true;
    messages.str("");
    run.parameters->search_C = c.search;
    run.parameters->Cmin = c.Cmin;
    run.parameters->Cmax = c.Cmax;
    run.parameters->Cdelta = c.Cdelta;
    run.parameters->verbosity = 3;
    calc_c(run);
    ASSERT_EQ(recorder->Cs.size(), c.Cs.size());
    for (std::size_t i = 0; i < c.Cs.size(); i++) {
      // Repeated multiplying by 10 gathers rounding error; the added 1 keeps the tolerance above
      // zero when C is 0.
      EXPECT_NEAR(recorder->Cs[i], c.Cs[i], 1e-12 * (1 + c.Cs[i]));
    }
    EXPECT_EQ(has_line(messages.str(),
                       "ERROR: search for C cannot advance (Cmin = 0 or Cdelta <= 1)"),
              c.stuck);
    EXPECT_TRUE(recorder->alphas_finite);
    EXPECT_EQ(run.parameters->verbosity, 3);
    if (c.Cs.empty()) {
      EXPECT_EQ(run.parameters->C, c.Cmin);  // nothing qualified
    }
    EXPECT_EQ(messages.str().find("nan"), std::string::npos) << messages.str();
  }
}

TEST_F(Training, GoldenSectionSearch) {
  make_examples(12);
  run.parameters->search_C = 'g';
  run.parameters->Cmin = 0.1;
  run.parameters->Cmax = 10;
  run.parameters->Cdelta = 0.1;
  run.parameters->verbosity = 3;
  calc_c(run);
  ASSERT_GE(recorder->Cs.size(), 2u);
  // The two starting points divide the interval 0.1 to 10 by the golden ratio, at about 3.88 and
  // 6.22, and the lower one is trained first.
  EXPECT_NEAR(recorder->Cs[0], 0.618033989 * 0.1 + 0.381966011 * 10, 1e-12);
  EXPECT_NEAR(recorder->Cs[1], 0.381966011 * 0.1 + 0.618033989 * 10, 1e-12);
  EXPECT_GT(run.parameters->C, 0.1);
  EXPECT_LT(run.parameters->C, 10);
  const std::string out = messages.str();
  EXPECT_TRUE(has_line(out, "(WARNING: this is the last result attained and may slightly differ "
                            "from the result of the optimal C!)"));
  EXPECT_NE(out.find(" +/-"), std::string::npos);
  // Each loop step writes its interval and trains once.
  int intervals = 0;
  for (const std::string& l : lines(out)) intervals += l.rfind("C in [", 0) == 0;
  // The extra two are the starting points. No further training follows at the chosen C, which is
  // why the warning above is printed.
  EXPECT_EQ(recorder->Cs.size(), static_cast<std::size_t>(intervals) + 2);
}

// The interval from 5 to 1 has negative width, so the search makes no loop step and only the two
// starting points are trained.
TEST_F(Training, GoldenSectionWithCminAboveCmaxTrainsTwice) {
  make_examples(12);
  run.parameters->search_C = 'g';
  run.parameters->Cmin = 5;
  run.parameters->Cmax = 1;
  calc_c(run);
  EXPECT_EQ(recorder->Cs.size(), 2u);
}
