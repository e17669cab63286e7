// Learn and Predict from the command line: files written, lines of the
// output file, boxes and exit statuses.
#include <cmath>
#include <cstdlib>

#include "brindle_fixture.h"

namespace {

// The settings most tests here share. Learn and Predict runs that are compared must both receive
// them, and the fixed seed keeps the training repeatable.
const std::vector<std::string> radial = {"--pattern", "-C", "1", "--kernel", "radial",
                                         "--gamma", "0.5", "--seed", "1"};

// Takes `args` by value and extends that copy, so `radial` and other shared lists remain as they
// are.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The numbers of a "# examples ys" file.
std::vector<double> ys_of(const std::string& text) {
  std::vector<double> ys;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    // strtod stops at the first character that is no part of a number. In a file written with
    // --values it therefore yields the label and ignores the decision value behind it.
    ys.push_back(std::strtod(line.c_str(), nullptr));
  }
  return ys;
}

}  // namespace

// data.txt holds three sets: 24 training examples, a labelled test set of 10 and an unlabelled set
// of 4. One run trains on the first, tests on the second and predicts the third.
TEST_F(BrindleTest, ClassificationLearnWritesModelPredictionsAndTestReport) {
  write("data.txt", data_file("two_class.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.err, "Orvane: Finished")) << r.err;

  const std::string out = output();
  const std::vector<std::string> lines = lines_of(out);
  // Guards lines[0] and lines.back() below, which are undefined for an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "*** Brindle version 2.1.4 ***");
  EXPECT_TRUE(has_line(out, "Reading data.txt"));
  EXPECT_TRUE(has_line(out, "PSVM generated"));
  EXPECT_TRUE(has_line(out, "Saving trained SVM to data-svm.txt"));
  EXPECT_TRUE(has_line(out, "Starting tests"));
  EXPECT_TRUE(has_line(out, "Testing examples from file data.txt"));
  EXPECT_TRUE(has_line(out, "Predicting examples from file data.txt"));
  EXPECT_GE(count_lines_starting(out, "Accuracy  : "), 1);
  // The closing line has to be the last one, so nothing may be reported after it.
  EXPECT_EQ(lines.back(), "brindle ended successfully.");
  // The last set of the file (the unlabelled one) comes first.
  EXPECT_LT(out.find("Predicting examples from file"), out.find("Testing examples from file"));

  // Output names come from the input name with an insert before the extension: data.txt gives
  // data-svm.txt, data-pred.txt and data-pred2.txt.
  const std::string model = read("data-svm.txt");
  // at(0) throws on an empty file, which fails the test cleanly where [0] would be undefined.
  EXPECT_EQ(lines_of(model).at(0), "# svm example set");
  EXPECT_TRUE(has_line(model, "number 24"));
  // One prediction file per set after the training set, in file order: the
  // labelled test set, then the unlabelled one.
  const std::string tested = read("data-pred.txt");
  EXPECT_EQ(lines_of(tested).at(0), "# examples ys");
  EXPECT_EQ(ys_of(tested).size(), 10u);
  const std::string predicted = read("data-pred2.txt");
  EXPECT_EQ(lines_of(predicted).at(0), "# examples ys");
  ASSERT_EQ(ys_of(predicted).size(), 4u);
  // Without --values the file carries class labels, not distances, so exact comparison with 1 and
  // -1 is right.
  for (double y : ys_of(predicted)) EXPECT_TRUE(y == 1 || y == -1) << y;
  // The whole file is compared, so a parameter that the radial kernel does not use would be
  // noticed.
  EXPECT_EQ(read("kernel.txt"), "type radial\ngamma 0.5\n");
  // The summary on standard output: the model, the test, the files.
  EXPECT_EQ(count_lines_starting(r.out, "Trained classification on 24 examples: "), 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "Model: data-svm.txt")) << r.out;
  EXPECT_EQ(count_lines_starting(r.out, "Test set 1 (10 examples): accuracy "), 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "Predictions for set 1: data-pred.txt")) << r.out;
  EXPECT_TRUE(has_line(r.out, "Predictions for set 2: data-pred2.txt")) << r.out;
  // Nothing half-written is left behind.
  EXPECT_EQ(files(), (std::vector<std::string>{"data-pred.txt", "data-pred2.txt", "data-svm.txt",
                                               "data.txt", "kernel.txt", "output.txt"}));
}

// Learn predicts the points with the SVM still in memory, then Predict does it from the saved
// text. Equal decision values show that the model file holds what is needed to rebuild the
// function.
TEST_F(BrindleTest, PredictOnTheSavedModelReproducesLearnsPredictions) {
  const std::string train = data_file("two_class_train.txt");
  // Learn predicts its own training examples, given again without labels.
  std::string unlabelled = "@examples\nformat x\n";
  // Drops the label, which must be the first field: "1 0.5 0.5" becomes "0.5 0.5". A line without
  // a space would stay whole, because npos + 1 wraps to 0.
  for (const std::string& line : lines_of(train)) unlabelled += line.substr(line.find(' ') + 1) + "\n";
  write("train.txt", "@parameters\nverbosity 2\n@examples\n" + train + unlabelled);
  brindle_result r = run(with({"learn", "train.txt", "--values"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(read("train-pred.txt")).at(0), "# examples ys values");
  const std::vector<double> learned = values_of(read("train-pred.txt"));
  // One value per training example; the comparison below pairs the two files by position.
  ASSERT_EQ(learned.size(), 24u);

  // The order matters: Predict takes the first set as the model and the sets after it as points to
  // predict.
  write("apply.txt", "@parameters\nverbosity 2\n@examples\n" + read("train-svm.txt") + unlabelled);
  r = run(with({"predict", "apply.txt", "--values"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.err, "Orvane: Finished"));
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "Predicting"));
  EXPECT_TRUE(has_line(out, "Predicting examples from file apply.txt"));
  EXPECT_TRUE(has_line(out, "Prediction saved in file apply-pred.txt"));
  EXPECT_FALSE(has_line(out, "PSVM generated"));  // Predict does not name the variant
  const std::string pred = read("apply-pred.txt");
  EXPECT_EQ(lines_of(pred).at(0), "# examples ys values");
  const std::vector<double> predicted = values_of(pred);
  // Must hold before the loop, which indexes both vectors with the same i.
  ASSERT_EQ(predicted.size(), learned.size());
  // Both files carry six significant digits.
  for (std::size_t i = 0; i < learned.size(); i++) {
    // The bound has an absolute and a relative part. Near 1, six digits round each side by up to
    // 0.000005, so two texts of one value can differ by 0.00001, and the bound there is 0.00002.
    EXPECT_NEAR(predicted[i], learned[i], 1e-5 * (1 + std::fabs(learned[i]))) << i;
  }
  // The labels are the sides of the decision values.
  const std::vector<double> labels = ys_of(pred);
  ASSERT_EQ(labels.size(), predicted.size());
  // Zero falls on the negative side: a decision value of 0 is expected to come with the label -1.
  for (std::size_t i = 0; i < labels.size(); i++) EXPECT_EQ(labels[i], predicted[i] > 0 ? 1 : -1);
}

TEST_F(BrindleTest, PredictTestsLabelledSetsAndKeepsTheFirstSetsPredictions) {
  write("train.txt", "@parameters\nverbosity 2\n@examples\n" + data_file("two_class_train.txt"));
  ASSERT_EQ(run(with({"learn", "train.txt"}, radial)).status, 0);
  // The model comes first, then a labelled set of three points and an unlabelled set of one. The
  // different sizes tell below which set a prediction file belongs to.
  write("apply.txt", "@parameters\nverbosity 2\n@examples\n" + read("train-svm.txt") +
                         "@examples\n1 0.5 0.5\n-1 -0.5 -0.5\n-1 -1 -2\n"
                         "@examples\nformat x\n3 3\n");
  const brindle_result r = run(with({"predict", "apply.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "Testing examples from file apply.txt"));
  // The labelled set (first after the model) is processed last.
  EXPECT_EQ(ys_of(read("apply-pred.txt")).size(), 3u);
}

TEST_F(BrindleTest, PredictWithOnlyTheModelSaysThereIsNothingToPredict) {
  write("train.txt", "@parameters\nverbosity 2\n@examples\n" + data_file("two_class_train.txt"));
  ASSERT_EQ(run(with({"learn", "train.txt"}, radial)).status, 0);
  // The model is the first set here and no other follows it.
  write("apply.txt", "@parameters\nverbosity 2\n@examples\n" + read("train-svm.txt"));
  // The input-file form, and the model file alone.
  for (const char* input : {"apply.txt", "train-svm.txt"}) {
    const brindle_result r = run(with({"predict", input}, radial));
    EXPECT_EQ(r.status, 1) << input;
    // The complete list of boxes is compared, so a "Finished" box next to the error would fail
    // this too.
    EXPECT_EQ(boxes_of(r.err), "*** ERROR: Nothing to predict: No example set follows the model\n");
    EXPECT_FALSE(has_line(output(), "Predicting"));
    EXPECT_TRUE(has_line(output(), "*** ERROR: Nothing to predict"));
    EXPECT_FALSE(exists("apply-pred.txt"));
    // The summary belongs to successful work; a script reading standard output gets nothing from
    // this run.
    EXPECT_EQ(r.out, "");
  }
}

// The file asks for a pattern SVM. Flags that name a task replace that choice, and --nu selects
// the nu variant of whichever task results.
TEST_F(BrindleTest, NamedTaskTypeOverridesTheFile) {
  write("data.txt", "@parameters\npattern\nverbosity 2\n@examples\n" + data_file("two_class_train.txt"));
  struct row {
    std::vector<std::string> flags;
    // The line in output.txt that tells which SVM was really built.
    const char* variant;
  };
  const row rows[] = {
      {{"--regression"}, "RSVM generated"},
      {{}, "PSVM generated"},  // not named: the file's task stands
      {{"--pattern"}, "PSVM generated"},
      {{"--pattern", "--nu", "0.5"}, "nu-PSVM generated"},
      {{"--regression", "--nu", "0.5"}, "nu-RSVM generated"},
  };
  for (const row& c : rows) {
    std::vector<std::string> args = {"learn", "data.txt", "-C", "1", "--seed", "3"};
    // With no flags in the row, the command names no task and the line "pattern" in the file
    // decides.
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const brindle_result r = run(args);
    EXPECT_EQ(r.status, 0) << c.variant << r.err;
    EXPECT_TRUE(has_line(output(), c.variant)) << c.variant;
  }
}

// The task in the file wins here although the command line says --regression, while the --nu given
// next to it is still used.
TEST_F(BrindleTest, DistributionEstimationIsChosenByTheFile) {
  write("data.txt", "@parameters\ndistribution\nverbosity 2\n@examples\n" +
                        data_file("two_class_train.txt"));
  const brindle_result r = run({"learn", "data.txt", "--regression", "--nu", "0.5", "-C", "1",
                                "--kernel", "radial", "--gamma", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "distribution estimation SVM generated"));
  // The report names nu and not C, although -C 1 was given as well.
  EXPECT_TRUE(has_line(output(), "Training started with nu = 0.5."));
}

TEST_F(BrindleTest, WithoutParametersNamedSettingsApplyToTheDefaults) {
  write("data.txt", data_file("two_class_train.txt"));
  brindle_result r = run({"learn", "data.txt", "-C", "5", "--regression"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "RSVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with C = 5."));
  // Nothing named: the defaults, a classification with C set from the
  // kernel, reported as what it is and not as a fault.
  r = run({"learn", "data.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "PSVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with C = 0."));
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
  // 1 / mean K(i,i) of the dot kernel on these examples: positive, finite.
  for (const std::string& text : {output(), r.out}) {
    const std::size_t at = text.find("C set to ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_GT(std::strtod(line.c_str() + 9, nullptr), 0) << line;
    EXPECT_EQ(line.substr(line.size() - 12), " (automatic)") << line;
  }
}

TEST_F(BrindleTest, CrossValidationReportsFoldsAndWritesNoModel) {
  // Thirteen folds reach the irregular ordinals: 1, 2 and 3 take st, nd and rd, while 11, 12 and
  // 13 take th.
  write("data.txt", "@parameters\ncross_validation 13\nverbosity 3\n@examples\n" +
                        data_file("cv_examples.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "beginning 13-fold crossvalidation"));
  EXPECT_TRUE(has_line(out, "1st step"));
  EXPECT_TRUE(has_line(out, "2nd step"));
  EXPECT_TRUE(has_line(out, "3rd step"));
  EXPECT_TRUE(has_line(out, "11th step"));
  EXPECT_TRUE(has_line(out, "12th step"));
  EXPECT_TRUE(has_line(out, "13th step"));
  EXPECT_TRUE(has_line(out, "Results of 13-fold cross-validation:"));
  EXPECT_TRUE(has_line(out, "-- Training set: --"));
  EXPECT_TRUE(has_line(out, "-- Test set: --"));
  EXPECT_FALSE(has_line(out, "Saving trained SVM to data-svm.txt"));
  // Cross-validation trains one SVM per fold, and none of them stands for the whole set, so no
  // model is saved.
  EXPECT_FALSE(exists("data-svm.txt"));
  EXPECT_TRUE(has_line(r.err, "Orvane: Finished"));
}

TEST_F(BrindleTest, CrossValidationWithTestSetsRetrainsAndTests) {
  // The second set, with two labelled examples, is what makes the difference to the test above: it
  // needs one SVM trained on the whole first set.
  write("data.txt", "@parameters\ncross_validation 5\nverbosity 2\n@examples\n" +
                        data_file("cv_examples.txt") + "@examples\n1 1 1\n-1 -1 -1\n");
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "Results of 5-fold cross-validation:"));
  EXPECT_TRUE(has_line(out, "Re-training SVM on whole example set for testing"));
  EXPECT_TRUE(has_line(out, "Testing examples from file data.txt"));
  // The folds are evaluated before the re-training, so their results do not depend on the final
  // SVM.
  EXPECT_LT(out.find("Results of 5-fold"), out.find("Re-training SVM"));
  // The re-trained SVM serves the test set and is not saved either.
  EXPECT_FALSE(exists("data-svm.txt"));
}

TEST_F(BrindleTest, SlidingWindowRunsTheStepsAfterTheWindow) {
  // Ten parts with a window of three leave 10 - 3 = 7 steps. The first one tested is part 4, as
  // parts 1 to 3 can only be trained on.
  write("data.txt", "@parameters\ncross_validation 10\ncv_window 3\nverbosity 3\n@examples\n" +
                        data_file("cv_examples.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "beginning 7 sliding window steps"));
  // Step numbers follow the parts and do not restart at 1, so the output runs from the 4th to the
  // 10th step.
  EXPECT_FALSE(has_line(out, "3rd step"));
  EXPECT_TRUE(has_line(out, "4th step"));
  EXPECT_TRUE(has_line(out, "10th step"));
  // The summary counts the steps that ran, 7, and not the 10 parts of the file.
  EXPECT_TRUE(has_line(out, "Results of 7-fold cross-validation:"));
}

// The C values a search trained with, from its "C = x :" lines.
std::vector<double> searched_Cs(const std::string& out) {
  std::vector<double> Cs;
  for (const std::string& line : lines_of(out)) {
    // Both ends of the line are tested, so other lines that begin with "C = " are not taken for
    // trainings. The number starts behind those four characters.
    if (line.rfind("C = ", 0) == 0 && line.size() > 2 && line.substr(line.size() - 2) == " :") {
      Cs.push_back(std::strtod(line.c_str() + 4, nullptr));
    }
  }
  return Cs;
}

double optimal_C(const std::string& out) {
  for (const std::string& line : lines_of(out)) {
    // 17 is the length of the searched text, so parsing starts at the number. It ends there too,
    // even when " +/-" and a tolerance follow.
    if (line.rfind("*** Optimal C is ", 0) == 0) return std::strtod(line.c_str() + 17, nullptr);
  }
  // No such line gives NaN, which compares false with everything, so range checks such as best >
  // 0.1 fail instead of passing on a made-up number.
  return std::nan("");
}

TEST_F(BrindleTest, AdditiveSearchForCTrainsAtEachStep) {
  // Starting at 1 and adding 1 gives 1, 2 and 3; the upper limit itself is trained as well.
  write("data.txt", "@parameters\nsearch_C a\nCmin 1\nCmax 3\nCdelta 1\nverbosity 3\n@examples\n" +
                        data_file("cv_examples.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "starting search for C"));
  // Exact equality works here because these steps are whole numbers, which doubles and their
  // printed form hold exactly.
  EXPECT_EQ(searched_Cs(out), (std::vector<double>{1, 2, 3}));
  const double best = optimal_C(out);
  EXPECT_TRUE(best == 1 || best == 2 || best == 3) << best;
  // After the scan the best C is trained once more, and that SVM is the one saved as the model.
  EXPECT_EQ(count_lines_starting(out, "re-training without CV and C = "), 1);
  EXPECT_TRUE(has_line(out, "result:"));
  EXPECT_TRUE(exists("data-svm.txt"));
}

TEST_F(BrindleTest, MultiplicativeSearchStopsAfterSearchStopTrainingsWithoutGain) {
  // From 0.01 in steps of factor 10 the range holds at most five values: 0.01, 0.1, 1, 10 and 100.
  // With search_stop 1 the scan may end earlier.
  write("data.txt",
        "@parameters\nsearch_C m\nCmin 0.01\nCmax 100\nCdelta 10\nsearch_stop 1\nverbosity 3\n"
        "@examples\n" + data_file("cv_examples.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  const std::vector<double> Cs = searched_Cs(out);
  const double best = optimal_C(out);
  ASSERT_FALSE(Cs.empty());
  // Position of the optimal C among the trainings. If it is 2 (C = 1), one further training
  // without gain must follow and then the stop, which makes 4. At the last position nothing can
  // follow, hence the cap of 5.
  std::size_t best_at = 0;
  while (best_at < Cs.size() && std::fabs(Cs[best_at] - best) > 1e-9 * best) best_at++;
  // The search loop runs to the end when no training used this C, so an index equal to the size
  // means it was not found.
  ASSERT_LT(best_at, Cs.size()) << "the optimal C was one of the trainings";
  // One training without a new best ends the scan.
  EXPECT_EQ(Cs.size(), std::min<std::size_t>(best_at + 2, 5));
  // Neighbouring values differ by the factor Cdelta. The tolerance is relative because the values
  // span four powers of ten.
  for (std::size_t i = 1; i < Cs.size(); i++) EXPECT_NEAR(Cs[i], Cs[i - 1] * 10, 1e-9 * Cs[i]);
}

TEST_F(BrindleTest, MultiplicativeSearchThatCannotAdvanceStops) {
  // Two ways to stand still: multiplying by 1 keeps 0.5 at 0.5, and doubling 0 keeps it at 0.
  // Neither would ever reach Cmax.
  for (const char* range : {"Cmin 0.5\nCmax 10\nCdelta 1\n", "Cmin 0\nCmax 10\nCdelta 2\n"}) {
    write("data.txt", std::string("@parameters\nsearch_C m\n") + range + "verbosity 3\n@examples\n" +
                          data_file("cv_examples.txt"));
    const brindle_result r = run(with({"learn", "data.txt"}, radial));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = output();
    EXPECT_TRUE(has_line(out, "ERROR: search for C cannot advance (Cmin = 0 or Cdelta <= 1)"))
        << range;
    // The starting value is trained once before the search notices that the next C would be no
    // larger.
    EXPECT_EQ(searched_Cs(out).size(), 1u) << range;
    // An optimum or an average over too few results could print as nan; the report has to stay
    // readable.
    EXPECT_EQ(out.find("nan"), std::string::npos) << range;
    EXPECT_TRUE(has_line(r.err, "Orvane: Finished"));
  }
}

TEST_F(BrindleTest, GoldenSectionSearchReportsTheIntervalAndTheWarning) {
  // The search narrows the interval from 0.1 to 10 until Cdelta, here 0.5, is reached, so it ends
  // with a range and not with one of a list of values.
  write("data.txt", "@parameters\nsearch_C g\nCmin 0.1\nCmax 10\nCdelta 0.5\nverbosity 3\n@examples\n" +
                        data_file("cv_examples.txt"));
  const brindle_result r = run(with({"learn", "data.txt"}, radial));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = output();
  EXPECT_GE(count_lines_starting(out, "C in ["), 1);
  bool interval = false;
  for (const std::string& line : lines_of(out)) {
    // Judges the last line that names an optimum: it must carry the " +/-" of an interval.
    if (line.rfind("*** Optimal C is ", 0) == 0) interval = line.find(" +/-") != std::string::npos;
  }
  EXPECT_TRUE(interval);
  EXPECT_TRUE(has_line(out, "(WARNING: this is the last result attained and may slightly differ "
                            "from the result of the optimal C!)"));
  const double best = optimal_C(out);
  // Strictly inside the limits: the section points lie within the interval, so an end of the range
  // is not an expected answer. NaN would fail here too.
  EXPECT_GT(best, 0.1);
  EXPECT_LT(best, 10);
}

TEST_F(BrindleTest, NamesShorterThanFourCharactersGetTheInsertAppended) {
  // The name has no extension to put the insert in front of, so "-svm" and "-pred" go to its end.
  write("ab", "@parameters\nverbosity 2\n@examples\n" + data_file("two_class_train.txt") +
                  "@examples\nformat x\n1 1\n");
  const brindle_result r = run(with({"learn", "ab"}, radial));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("ab-svm"));
  EXPECT_TRUE(exists("ab-pred"));
}

TEST_F(BrindleTest, LongInputNamesWork) {
  // With ".txt" the name has 244 characters and the model's name 248, close to the 255 that common
  // Linux file systems allow for one name.
  const std::string name = std::string(240, 'n') + ".txt";
  write(name, "@parameters\nverbosity 2\n@examples\n" + data_file("two_class_train.txt"));
  const brindle_result r = run(with({"learn", name}, radial));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(std::string(240, 'n') + "-svm.txt"));
  EXPECT_TRUE(has_line(output(), "Reading " + name));
}

TEST_F(BrindleTest, ModelIsReplacedWholeAndInTheInputsFolder) {
  fs::create_directory(dir / "sub");
  write("sub/iris.txt", "@parameters\nverbosity 1\n@examples\n" + data_file("two_class_train.txt"));
  // An old model much longer than the new one. If it were overwritten in place without being cut,
  // a tail of x would remain.
  write("sub/iris-svm.txt", std::string(100000, 'x'));
  const brindle_result r = run(with({"learn", "sub/iris.txt"}, radial));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string model = read("sub/iris-svm.txt");
  EXPECT_EQ(model.find("xxxx"), std::string::npos);
  EXPECT_EQ(lines_of(model).at(0), "# svm example set");
  // Verbosity 1: no saving line and no closing line.
  EXPECT_FALSE(has_line(output(), "Saving trained SVM to sub/iris-svm.txt"));
  EXPECT_FALSE(has_line(output(), "brindle ended successfully."));
  std::vector<std::string> in_sub;
  for (const auto& e : fs::directory_iterator(dir / "sub")) in_sub.push_back(e.path().filename());
  // directory_iterator promises no order, so the names are sorted before the comparison.
  std::sort(in_sub.begin(), in_sub.end());
  // Just the input and its model: a temporary left beside them would make the list longer.
  EXPECT_EQ(in_sub, (std::vector<std::string>{"iris-svm.txt", "iris.txt"}));
}

TEST_F(BrindleTest, RegressionLearnAndKernelFileForEachKernel) {
  write("sin.txt", "@parameters\nverbosity 2\n@examples\n" + data_file("regression_examples.txt") +
                       "@examples\n0.5 0.5236\n");
  // The flags that choose a kernel, and the exact text kernel.txt must then hold.
  struct row {
    std::vector<std::string> flags;
    const char* kernel_file;
  };
  const row rows[] = {
      {{"--kernel", "dot"}, "type dot\n"},
      {{"--kernel", "polynomial", "--degree", "3"}, "type polynomial\ndegree 3\n"},
      {{"--kernel", "radial", "--gamma", "1"}, "type radial\ngamma 1\n"},
      {{"--kernel", "neural", "--a", "0.1", "--b", "0"}, "type neural\na 0.1\nb 0\n"},
      {{"--kernel", "anova", "--gamma", "0.5", "--degree", "2"}, "type anova\ngamma 0.5\ndegree 2\n"},
  };
  for (const row& c : rows) {
    // The task is not named on the command line, and the RSVM line checked below shows that
    // regression results.
    std::vector<std::string> args = {"learn", "sin.txt", "-C", "10", "--epsilon", "0.05"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const brindle_result r = run(args);
    EXPECT_EQ(r.status, 0) << c.kernel_file << r.err;
    // The rows run in one folder, so this equality also shows that each run replaces the kernel
    // file of the one before. Only the parameters of the chosen kernel may appear.
    EXPECT_EQ(read("kernel.txt"), c.kernel_file);
    EXPECT_TRUE(has_line(output(), "RSVM generated"));
    EXPECT_TRUE(has_line(output(), "Testing examples from file sin.txt"));
    EXPECT_EQ(count_lines_starting(output(), "Accuracy"), 0) << "no accuracy lines for regression";
  }
}

// A training that ends at the iteration limit is no solution: the report,
// and the closing box on standard error, say the model is approximate.
TEST_F(BrindleTest, TrainingAtTheIterationLimitIsReportedAsApproximate) {
  struct limit_case {
    // Extra lines for the parameters section. The text is empty or ends with a newline, because
    // "@examples" follows it directly.
    const char* extra;
    const char* box;
  };
  const limit_case cases[] = {
      {"", "Orvane: Finished. The result is approximate: the training stopped at the iteration"},
      {"cross_validation 3\n",
       "Orvane: Finished. The result is approximate: 3 of 3 trainings stopped at the iteration"},
  };
  for (const limit_case& c : cases) {
    // Two iterations with C = 100 are too few to converge, so the limit is what ends the training.
    write("data.txt", std::string("@parameters\npattern\nmax_iterations 2\nverbosity 2\n") +
                          c.extra + "@examples\n" + data_file("two_class_train.txt"));
    const brindle_result r = run({"learn", "data.txt", "--pattern", "-C", "100", "--kernel",
                                  "radial", "--gamma", "5"});
    // Stopping at the limit is no failure: the approximate model is still delivered and the status
    // remains 0.
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected text is just the beginning of a longer sentence, so the search is for a
    // substring and not for a whole line.
    EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
    // The approximate box has a full stop after "Finished", so this pattern, with its newline,
    // matches the plain box alone.
    EXPECT_EQ(r.err.find("Orvane: Finished\n"), std::string::npos) << r.err;
    // At least one, as the cross-validation case has three trainings that stop early.
    EXPECT_GE(count_lines_starting(output(),
                                   "WARNING: Training did not converge: it stopped after "
                                   "max_iterations (2) iterations"),
              1);
  }
  // A converged run keeps the plain box.
  write("data.txt", "@parameters\npattern\nverbosity 2\n@examples\n" +
                        data_file("two_class_train.txt"));
  // Same data without the limit and with C = 1. This guards the other direction: the warning must
  // not appear when the training converged.
  const brindle_result r = run({"learn", "data.txt", "--pattern", "-C", "1"});
  EXPECT_TRUE(has_line(r.err, "Orvane: Finished")) << r.err;
  EXPECT_EQ(output().find("did not converge"), std::string::npos);
}
