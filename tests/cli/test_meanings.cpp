// What a user of other SVM tools means by a plain labelled file and the
// usual options: classification by default, the automatic C said as what
// it is, one label, accuracies that count equal labels, the one-class task,
// scaling on and off, an infeasible nu, and the settings a model's record
// overrides.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "brindle_fixture.h"

namespace {

// Two classes of points on a line, in LIBSVM's format, labelled `low` and
// `high`.
std::string two_labels(const std::string& low, const std::string& high, int n = 10) {
  std::string text;
  for (int i = 0; i < n; i++) {
    text += low + " 1:" + std::to_string(-1.0 - 0.1 * i) + " 2:" + std::to_string(0.05 * i) + "\n";
    text += high + " 1:" + std::to_string(1.0 + 0.1 * i) + " 2:" + std::to_string(-0.05 * i) + "\n";
  }
  return text;
}

// Predictions of a prediction file, its header left out.
std::vector<std::string> predicted(const std::string& file) {
  std::vector<std::string> lines = lines_of(file);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

}  // namespace

// A file without a parameters section classifies, whatever its labels and
// however many: svm-train and SVC do the same, and users expect it.
TEST_F(BrindleTest, APlainLabelledFileIsAClassification) {
  struct case_t {
    std::string low, high;
  };
  for (const case_t& c : std::vector<case_t>{{"1", "2"}, {"0", "5"}, {"-1", "+1"}}) {
    write("train.libsvm", two_labels(c.low, c.high) + "3 1:0 2:3\n3 1:0.1 2:3.2\n3 1:-0.1 2:2.9\n");
    const brindle_result r = run({"learn", "train.libsvm", "-C", "10", "--kernel", "radial",
                                  "--gamma", "1", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Trained classification of 3 classes", 0), 0u) << c.low << r.out;
  }
  // Regression when asked for.
  const brindle_result r = run({"learn", "train.libsvm", "--regression", "-C", "1", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Trained regression on 23 examples", 0), 0u) << r.out;
}

// Labels that are not whole numbers are no classes: with no task named the
// run stops and says what to name, instead of training a class per value.
TEST_F(BrindleTest, LabelsThatAreNotWholeNumbersNeedANamedTask) {
  write("wave.libsvm", "0.5 1:1\n1.25 1:2\n-0.75 1:3\n2 1:4\n");
  brindle_result r = run({"learn", "wave.libsvm", "-C", "1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("The label 0.5 of wave.libsvm is not a whole number"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("name --regression"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("wave-svm.libsvm"));
  r = run({"learn", "wave.libsvm", "-C", "1", "--regression", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A file whose parameters section names its task keeps it as ever.
  write("wave.txt", "@parameters\nverbosity 1\n@examples\n0.5 1\n1.25 2\n-0.75 3\n2 4\n");
  r = run({"learn", "wave.txt", "-C", "1", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Trained regression", 0), 0u) << r.out;
}

// A training set of one label predicts that label; test labels it never
// saw are errors, and the report names them.
TEST_F(BrindleTest, OneLabelPredictsThatLabel) {
  std::string train, test;
  for (int i = 0; i < 8; i++) train += "5 1:" + std::to_string(0.1 * i) + "\n";
  for (int i = 0; i < 4; i++) test += std::string(i % 2 ? "5" : "7") + " 1:0.3\n";
  write("one.libsvm", train);
  write("test.libsvm", test);
  ASSERT_EQ(run({"learn", "one.libsvm", "-C", "1", "-q"}).status, 0);
  const brindle_result r = run({"predict", "one-svm.libsvm", "test.libsvm", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(predicted(read("test-pred.libsvm")), std::vector<std::string>(4, "5"));
  EXPECT_TRUE(has_line(r.out, "Set 1 (4 examples): accuracy 0.5 (2 of 4); label 7 never seen in "
                              "training (2 examples, counted as errors)"))
      << r.out;
}

// Every accuracy is the share of predictions equal to the labels given: a
// -1/+1 model applied to other labels is right nowhere, not by sign.
TEST_F(BrindleTest, AccuracyCountsEqualLabelsNotSigns) {
  write("pm.libsvm", two_labels("-1", "+1"));
  ASSERT_EQ(run({"learn", "pm.libsvm", "-C", "10", "-q"}).status, 0);
  struct case_t {
    std::string labels;
    std::string line;
  };
  const std::vector<case_t> cases = {
      {two_labels("-1", "+1", 2), "Set 1 (4 examples): accuracy 1 (4 of 4), "},
      {two_labels("0", "2", 2),
       "Set 1 (4 examples): accuracy 0 (0 of 4); labels 0 and 2 never seen in training (4 "
       "examples, counted as errors)"},
      {two_labels("-1", "5", 2),
       "Set 1 (4 examples): accuracy 0.5 (2 of 4); label 5 never seen in training (2 examples, "
       "counted as errors)"},
  };
  for (const case_t& c : cases) {
    write("test.libsvm", c.labels);
    const brindle_result r = run({"predict", "pm-svm.libsvm", "test.libsvm", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
  }
}

// The automatic C (left out: 1 / mean K(i,i)) is reported as what it is,
// never as a fault.
TEST_F(BrindleTest, TheAutomaticCIsReportedNotWarnedOf) {
  write("pm.libsvm", two_labels("-1", "+1"));
  const brindle_result r = run({"learn", "pm.libsvm", "--kernel", "radial", "--gamma", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The radial kernel's K(i,i) is 1: C is 1.
  EXPECT_TRUE(has_line(r.out, "C set to 1 (automatic)")) << r.out;
  EXPECT_TRUE(has_line(output(), "C set to 1 (automatic)"));
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
}

// The one-class task from the command line; two tasks at once are refused.
TEST_F(BrindleTest, DistributionIsATaskOfTheCommandLine) {
  write("cloud.libsvm", two_labels("1", "1", 20));
  brindle_result r = run({"learn", "cloud.libsvm", "--distribution", "--nu", "0.2", "--kernel",
                          "radial", "--gamma", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "distribution estimation SVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with nu = 0.2."));
  EXPECT_EQ(r.out.rfind("Trained distribution estimation on 40 examples", 0), 0u) << r.out;
  // Without --nu, the usual one half.
  r = run({"learn", "cloud.libsvm", "--distribution", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "Training started with nu = 0.5."));
  r = run({"learn", "cloud.libsvm", "--distribution", "--regression"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--distribution and --regression name two tasks"), std::string::npos)
      << r.err;
}

// --scale and --no-scale decide for any file; a LIBSVM file is not scaled
// unless asked, our own format keeps its default.
TEST_F(BrindleTest, ScalingIsNamedOnTheCommandLine) {
  write("pm.libsvm", two_labels("-1", "+1"));
  write("pm.txt", "@parameters\npattern\n@examples\nformat sparse\n" + two_labels("-1", "1"));
  struct case_t {
    std::string file;
    std::vector<std::string> option;
    bool scaled;
  };
  const std::vector<case_t> cases = {
      {"pm.libsvm", {}, false},          {"pm.libsvm", {"--scale"}, true},
      {"pm.txt", {}, true},              {"pm.txt", {"--no-scale"}, false},
      {"pm.libsvm", {"--no-scale"}, false},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> args = {"learn", c.file, "-C", "1", "-q"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string model = read(c.file == "pm.txt" ? "pm-svm.txt" : "pm-svm.libsvm");
    EXPECT_EQ(has_line(model, "#model scale"), c.scaled) << c.file << model;
    EXPECT_EQ(has_line(model, "#model no_scale"), !c.scaled) << c.file;
  }
}

// A nu that the classes cannot carry is refused with the largest one that
// can be, as LIBSVM and scikit-learn refuse it.
TEST_F(BrindleTest, AnInfeasibleNuIsRefusedWithTheLargestFeasibleOne) {
  // 4 of one class, 16 of the other: at most 2 * 4 / 20 = 0.4.
  std::string text;
  for (int i = 0; i < 20; i++) {
    text += std::string(i < 4 ? "1" : "2") + " 1:" + std::to_string(i < 4 ? -1 - 0.1 * i : 0.1 * i) +
            "\n";
  }
  write("uneven.libsvm", text);
  brindle_result r = run({"learn", "uneven.libsvm", "--nu", "0.5"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("nu = 0.5 is infeasible for this training set: the largest feasible nu "
                       "is 0.4"),
            std::string::npos)
      << r.err;
  r = run({"learn", "uneven.libsvm", "--nu", "0.4", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Trained nu-classification", 0), 0u) << r.out;
}

// Predict applies a model with the task and scaling it records; a named
// setting the record overrides is said, as a kernel that differs is.
TEST_F(BrindleTest, PredictSaysWhichNamedSettingsTheModelOverrides) {
  write("pm.libsvm", two_labels("-1", "+1"));
  ASSERT_EQ(run({"learn", "pm.libsvm", "-C", "1", "-q"}).status, 0);
  write("test.libsvm", two_labels("-1", "+1", 2));
  struct case_t {
    std::vector<std::string> options;
    std::string warning;
  };
  const std::vector<case_t> cases = {
      {{"--regression"},
       "Warning: The model was trained for classification; the regression named is not used"},
      {{"--scale"}, "Warning: The model was trained without scaling; the scaling named is not used"},
      {{"--pattern"}, ""},
      {{"--no-scale"}, ""},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> args = {"predict", "pm-svm.libsvm", "test.libsvm", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(boxes_of(r.err), c.warning.empty() ? "" : c.warning + "\n") << c.options[0];
    EXPECT_EQ(r.out.rfind("Set 1 (4 examples): accuracy 1 (4 of 4)", 0), 0u) << r.out;
  }
  // The parameters section of Predict's own input file: no_scale and
  // min_prediction against a model that records neither.
  ASSERT_EQ(run({"learn", "pm.libsvm", "-C", "1", "-q", "--scale"}).status, 0);
  write("apply.txt", "@parameters\nno_scale\nmin_prediction 0.5\n@examples\n" +
                         read("pm-svm.libsvm") + "@examples\nformat sparse\n" +
                         two_labels("-1", "1", 2));
  const brindle_result r = run({"predict", "apply.txt", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxes_of(r.err),
            "Warning: The model was trained with scaling; the no_scale named is not used\n"
            "Warning: The model records no min_prediction; the min_prediction 0.5 named is not "
            "used\n");
}

// On a terminal, progress is one line rewritten in place (here the folds of
// a cross-validation); piped, standard error carries the messages alone.
TEST_F(BrindleTest, ProgressIsOneLineOnATerminalOnly) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  write("pm.txt", "@parameters\npattern\ncross_validation 3\nverbosity 1\n@examples\n"
                  "format sparse\n" + two_labels("-1", "1"));
  const std::string brindle = std::string(ORVANE_BINARY_DIR) + "/brindle";
  // script(1) gives the command a terminal and copies what it shows.
  const std::string command = "cd " + quoted(dir.string()) + " && script -qec " +
                              quoted(quoted(brindle) + " learn pm.txt -C 1") +
                              " /dev/null >tty.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string shown = read("tty.out");
  EXPECT_NE(shown.find("\r\033[Kfold 3 of 3, "), std::string::npos) << shown;
  // The line is gone before the closing box.
  EXPECT_NE(shown.find("\r\033[KOrvane: Finished"), std::string::npos) << shown;
  const brindle_result piped = run({"learn", "pm.txt", "-C", "1"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find("fold"), std::string::npos) << piped.err;
}

// --help names what a user may set beyond the options.
TEST_F(BrindleTest, HelpNamesTheThreadCount) {
  const brindle_result r = run({"--help"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("BRINDLE_THREADS"), std::string::npos);
  EXPECT_NE(r.out.find("--distribution"), std::string::npos);
  EXPECT_NE(r.out.find("--no-scale"), std::string::npos);
}
