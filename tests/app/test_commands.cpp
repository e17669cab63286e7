// Learn, Predict and Optimize in-process with a test window: the model
// round trip, the hand-over of the window's settings, and Optimize's
// counter and results.
#include <cmath>

#include "app_fixture.h"
#include "engine/svm_nu.h"

namespace {

std::string training_examples() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/cli/two_class_train.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<kernel_c> radial_kernel(const char* gamma) {
  std::istringstream definition(std::string("type radial\ngamma ") + gamma + "\n");
  kernel_container_c container;
  definition >> container;
  return container.get_kernel();
}

// Decision values of the model held in `model` for its own examples.
std::vector<double> model_predictions(example_set_c& model, parameters_c& p) {
  std::unique_ptr<kernel_c> kern = radial_kernel("0.5");
  kern->init(p.kernel_cache, &model);
  svm_pattern_c trainer;
  trainer.init(kern.get(), &p);
  trainer.set_svs(&model);
  std::vector<double> values;
  for (long i = 0; i < model.size(); i++) values.push_back(trainer.predict(model.get_example(i)));
  return values;
}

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

TEST_F(Commands, SavedModelReproducesLearnsPredictions) {
  const std::string examples = training_examples();
  write("train.txt", "@parameters\nverbosity 1\n@examples\n" + examples);
  InputFilename = "train.txt";
  learn();
  ASSERT_EQ(w.boxes, (std::vector<std::string>{"Orvane: Finished"}));
  ASSERT_TRUE(training_set);
  const std::vector<double> learned = model_predictions(*training_set, *parameters);

  write("apply.txt",
        "@parameters\nverbosity 1\n@examples\n" + read("train-svm.txt") + "@examples\n" + examples);
  InputFilename = "apply.txt";
  predict();
  ASSERT_EQ(w.boxes.size(), 2u);
  EXPECT_EQ(w.boxes[1], "Orvane: Finished");
  ASSERT_TRUE(training_setp);
  ASSERT_EQ(training_setp->size(), static_cast<long>(learned.size()));
  EXPECT_EQ(training_setp->get_b(), training_set->get_b());
  const std::vector<double> read_back = model_predictions(*training_setp, *parametersp);
  for (std::size_t i = 0; i < learned.size(); i++) {
    EXPECT_NEAR(read_back[i], learned[i], 1e-12 * (1 + std::fabs(learned[i]))) << i;
  }
  // Predict's own file holds the classes the decision values give.
  std::vector<double> written;
  for (const std::string& l : lines(read("apply-pred.txt"))) {
    if (!l.empty() && l[0] != '#') written.push_back(std::stod(l));
  }
  ASSERT_EQ(written.size(), learned.size());
  for (std::size_t i = 0; i < learned.size(); i++) {
    EXPECT_EQ(written[i], learned[i] > 0 ? 1 : -1) << i;
  }
}

TEST_F(Commands, NoInputFileSelected) {
  InputFilename = "";
  learn();
  predict();
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Error: No training file selected",
                                               "Error: No training file selected"}));
  EXPECT_EQ(read("output.txt"), "");
}

TEST_F(Commands, WindowSettingsReachTheParameters) {
  write("data.txt", "@parameters\npattern\nverbosity 1\nC 7\n@examples\n" + training_examples());
  InputFilename = "data.txt";
  w.select(control::hwndEditRegression, {control::hwndEditPattern, control::hwndEditRegression});
  w.select(control::hwndEditNu, {control::hwndEditE, control::hwndEditNu});
  w.texts[control::hwndEditNu1] = "0.25";
  w.texts[control::hwndEditC] = "2.5";
  learn();
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->pattern, 0);
  EXPECT_EQ(parameters->nu_given, 1);
  EXPECT_DOUBLE_EQ(parameters->nu, 0.25);
  EXPECT_DOUBLE_EQ(parameters->C, 2.5);
  EXPECT_TRUE(windows_is_C);
  EXPECT_TRUE(has_line(read("output.txt"), "nu-RSVM generated"));
}

TEST_F(Commands, OptimizeCountsAndWritesOneLinePerRun) {
  write("data.txt", "@parameters\nverbosity 0\n@examples\n" + training_examples());
  InputFilename = "data.txt";
  w.texts[control::hwndEditRuns] = "4";
  optimize();
  EXPECT_EQ(w.shown[control::hwndEditCounter],
            (std::vector<std::string>{"  0%", " 25%", " 50%", " 75%", "100%"}));
  const std::vector<std::string> results = lines(read("data-opt.csv"));
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2");
  // The last line's kernel fields are the kernel file of the last run.
  const std::vector<std::string> kernel_lines = lines(read("kernel.txt"));
  std::string tail;
  for (int i = 0; i < 3; i++) {
    tail += "," + (i < static_cast<int>(kernel_lines.size()) ? kernel_lines[i] : std::string());
  }
  EXPECT_EQ(results[4].substr(results[4].size() - tail.size()), tail);
  EXPECT_TRUE(w.boxes.empty());
}

TEST_F(Commands, OptimizeWithoutInputFileSkipsEveryRun) {
  InputFilename = "";
  w.texts[control::hwndEditRuns] = "2";
  optimize();
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Error: No training file selected",
                                               "Error: No training file selected"}));
  EXPECT_EQ(read("-opt.csv"), "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2\n");
}
