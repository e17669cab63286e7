// Learn, Predict and Optimize in-process with a test window: the model
// round trip, the hand-over of the window's settings, and Optimize's
// counter and results.
#include <cmath>

#include "app_fixture.h"
#include "engine/trainer/svm_nu.h"

namespace {

// If the fixture can't be opened, this returns an empty string instead of failing, so the error
// only shows later in the test that uses the text.
std::string training_examples() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/cli/two_class_train.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the kernel by feeding a two-line text definition to the container's reader. The caller
// owns the kernel returned; the container itself ends with this function.
std::unique_ptr<kernel_c> radial_kernel(const char* gamma) {
  std::istringstream definition(std::string("type radial\ngamma ") + gamma + "\n");
  kernel_container_c container;
  definition >> container;
  return container.get_kernel();
}

// Decision values of the model held in `model` for its own examples.
std::vector<double> model_predictions(example_set_c& model, parameters_c& p) {
  // The gamma must equal the one SetUp puts in the window. With another value the decision values
  // would no longer be those of the machine Learn trained, and their signs could differ from the
  // labels in the prediction file.
  std::unique_ptr<kernel_c> kern = radial_kernel("0.5");
  kern->init(p.kernel_cache, &model);
  svm_pattern_c trainer;
  // The trainer gets a raw pointer to the kernel. Since kern is declared first, it is destroyed
  // after the trainer.
  trainer.init(kern.get(), &p);
  trainer.set_svs(&model);
  std::vector<double> values;
  for (long i = 0; i < model.size(); i++) values.push_back(trainer.predict(model.get_example(i)));
  return values;
}

// Starts each test from a classification with a radial kernel, C 1 and gamma 0.5. A test that
// needs other settings changes the controls before it runs a command.
class Commands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    w.select(control::hwndEditPattern, {control::hwndEditPattern, control::hwndEditRegression});
    w.select(control::hwndEditR, {control::hwndEditD, control::hwndEditP, control::hwndEditR,
                                  control::hwndEditN, control::hwndEditA});
    w.texts[control::hwndEditC] = "1";
    w.texts[control::hwndEditR1] = "0.5";
  }
};

}  // namespace

// Computes decision values twice with the same helper, from the set Learn leaves in memory and
// from the set Predict reads back out of the model file, so a difference points to the writing or
// reading of the model.
TEST_F(Commands, SavedModelReproducesLearnsPredictions) {
  const std::string examples = training_examples();
  write("train.txt", "@parameters\nverbosity 1\n@examples\n" + examples);
  InputFilename = "train.txt";
  learn(learn_state);
  ASSERT_EQ(w.boxes, (std::vector<std::string>{"Orvane: Finished"}));
  ASSERT_TRUE(learn_state.training_set);
  const std::vector<double> learned =
      model_predictions(*learn_state.training_set, *learn_state.parameters);

  // The order of the sections matters: the first examples section is the model, the second holds
  // the points to predict. They are the training points again, so the results can be compared
  // index by index.
  write("apply.txt",
        "@parameters\nverbosity 1\n@examples\n" + read("train-svm.txt") + "@examples\n" + examples);
  InputFilename = "apply.txt";
  predict(predict_state);
  // The boxes are not cleared between the commands, so entry 0 is still Learn's and entry 1 is
  // Predict's.
  ASSERT_EQ(w.boxes.size(), 2u);
  EXPECT_EQ(w.boxes[1], "Orvane: Finished");
  ASSERT_TRUE(predict_state.training_set);
  // Equal sizes also keep the index loop below within read_back.
  ASSERT_EQ(predict_state.training_set->size(), static_cast<long>(learned.size()));
  // The model file holds 16 significant digits.
  EXPECT_NEAR(predict_state.training_set->get_b(), learn_state.training_set->get_b(),
              1e-15 * (1 + std::fabs(learn_state.training_set->get_b())));
  const std::vector<double> read_back =
      model_predictions(*predict_state.training_set, *predict_state.parameters);
  for (std::size_t i = 0; i < learned.size(); i++) {
    // The bound is absolute near zero and grows with the value: for a decision value of 2 it is
    // 3e-12.
    EXPECT_NEAR(read_back[i], learned[i], 1e-12 * (1 + std::fabs(learned[i]))) << i;
  }
  // Predict's own file holds the classes the decision values give.
  std::vector<double> written;
  for (const std::string& l : lines(read("apply-pred.txt"))) {
    if (!l.empty() && l[0] != '#') written.push_back(std::stod(l));
  }
  ASSERT_EQ(written.size(), learned.size());
  for (std::size_t i = 0; i < learned.size(); i++) {
    // A decision value of exactly 0 counts as class -1.
    EXPECT_EQ(written[i], learned[i] > 0 ? 1 : -1) << i;
  }
}

TEST_F(Commands, NoInputFileSelected) {
  InputFilename = "";
  learn(learn_state);
  predict(predict_state);
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Error: No training file selected",
                                               "Error: No training file selected"}));
  EXPECT_EQ(read("output.txt"), "");
}

// The file asks for classification and C 7, the window for nu-regression and C 2.5. The window
// must win, so pattern ends as 0 and C as 2.5.
TEST_F(Commands, WindowSettingsReachTheParameters) {
  write("data.txt", "@parameters\npattern\nverbosity 1\nC 7\n@examples\n" + training_examples());
  InputFilename = "data.txt";
  w.select(control::hwndEditRegression, {control::hwndEditPattern, control::hwndEditRegression});
  w.select(control::hwndEditNu, {control::hwndEditE, control::hwndEditNu});
  w.texts[control::hwndEditNu1] = "0.25";
  w.texts[control::hwndEditC] = "2.5";
  learn(learn_state);
  ASSERT_TRUE(learn_state.parameters);
  EXPECT_EQ(learn_state.parameters->pattern, 0);
  EXPECT_EQ(learn_state.parameters->nu_given, 1);
  EXPECT_DOUBLE_EQ(learn_state.parameters->nu, 0.25);
  EXPECT_DOUBLE_EQ(learn_state.parameters->C, 2.5);
  EXPECT_TRUE(windows_is_C);
  EXPECT_TRUE(has_line(read("output.txt"), "nu-RSVM generated"));
}

TEST_F(Commands, OptimizeCountsAndWritesOneLinePerRun) {
  write("data.txt", "@parameters\nverbosity 0\n@examples\n" + training_examples());
  InputFilename = "data.txt";
  w.texts[control::hwndEditRuns] = "4";
  optimize(learn_state);
  // Four runs give five texts: one at the start, then one after each run, in steps of 100 / 4 = 25
  // percent, padded to the same width.
  EXPECT_EQ(w.shown[control::hwndEditCounter],
            (std::vector<std::string>{"  0%", " 25%", " 50%", " 75%", "100%"}));
  const std::vector<std::string> results = lines(read("data-opt.csv"));
  // One header line plus one line for each of the four runs.
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2");
  // The last line's kernel fields are the kernel file of the last run.
  const std::vector<std::string> kernel_lines = lines(read("kernel.txt"));
  std::string tail;
  for (int i = 0; i < 3; i++) {
    // A missing kernel line becomes an empty field, so the tail has three fields however many
    // parameters the kernel has; kernel lines a and b give ",a,b,".
    tail += "," + (i < static_cast<int>(kernel_lines.size()) ? kernel_lines[i] : std::string());
  }
  EXPECT_EQ(results[4].substr(results[4].size() - tail.size()), tail);
  EXPECT_TRUE(w.boxes.empty());
}

// Each of the two runs reports the missing file with its own box and adds no result line. The
// results file is still created, and with an empty input name only the suffix "-opt.csv" is left
// as its name.
TEST_F(Commands, OptimizeWithoutInputFileSkipsEveryRun) {
  InputFilename = "";
  w.texts[control::hwndEditRuns] = "2";
  optimize(learn_state);
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Error: No training file selected",
                                               "Error: No training file selected"}));
  EXPECT_EQ(read("-opt.csv"), "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2\n");
}

namespace {

// Records what a command reports and asks it to stop after `stop_after`
// reports (never when negative).
class recording_sink : public training_sink {
 public:
  explicit recording_sink(long stop_after) : stop_after_(stop_after) {}
  void training_progress(long iteration, long, double precision) override {
    iterations.push_back(iteration);
    precisions.push_back(precision);
  }
  void loop_progress(const char* what, long step, long steps) override {
    loops.push_back(std::string(what) + " " + std::to_string(step) + "/" + std::to_string(steps));
  }
  // Iteration and loop reports count together. With stop_after 1 the first report of either kind
  // makes this true, and it stays true from then on because the lists only grow; with 0 it is true
  // at once.
  bool cancel_requested() override {
    return stop_after_ >= 0 && static_cast<long>(iterations.size() + loops.size()) >= stop_after_;
  }
  std::vector<long> iterations;
  std::vector<double> precisions;
  std::vector<std::string> loops;

 private:
  long stop_after_;
};

}  // namespace

TEST_F(Commands, ProgressReachesTheSinkAndCancelStopsBeforeAnythingIsWritten) {
  // Cross-validation reports its folds; the trainer its iterations.
  write("train.txt", "@parameters\ncross_validation 3\nverbosity 1\n@examples\n" +
                         training_examples());
  InputFilename = "train.txt";
  // A negative limit only records, so this training runs to its end.
  recording_sink watch(-1);
  set_sink(&watch);
  learn(learn_state);
  EXPECT_EQ(watch.loops, (std::vector<std::string>{"fold 1/3", "fold 2/3", "fold 3/3"}));
  ASSERT_FALSE(watch.iterations.empty());
  EXPECT_EQ(watch.iterations.front(), 0);

  // A cancel during the first training: "Cancelled" in output.txt and in a
  // box, no model file, and the next command runs normally.
  write("plain.txt", "@parameters\nverbosity 1\n@examples\n" + training_examples());
  InputFilename = "plain.txt";
  recording_sink stop(1);
  set_sink(&stop);
  w.boxes.clear();
  // Tells a cancelled command from one that returned normally; without it the test would pass if
  // learn never threw.
  bool cancelled = false;
  try {
    learn(learn_state);
  } catch (const fatal_error& e) {
    cancelled = true;
    EXPECT_EQ(e.text, "Cancelled");
    EXPECT_FALSE(e.box_shown);
  }
  EXPECT_TRUE(cancelled);
  EXPECT_NE(read("output.txt").find("\nCancelled\n"), std::string::npos) << read("output.txt");
  // The first training used train.txt, so no earlier run can have left this model file behind.
  EXPECT_FALSE(fs::exists(dir / "plain-svm.txt"));
  // The stopping sink has already reached its limit and would cancel the next training too. Both
  // sinks are also locals of this test, so the pointer must not outlast them.
  set_sink(nullptr);
  learn(learn_state);
  EXPECT_TRUE(fs::exists(dir / "plain-svm.txt"));
}
