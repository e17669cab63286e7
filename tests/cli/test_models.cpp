// Models that carry their settings: brindle predict MODEL DATA against
// Learn's own predictions for every task, the kernel a model records, the
// settings the input file keeps when no option names them, LIBSVM's data
// format, predictions in label units, the output folder and --quiet.
#include <cmath>
#include <cstdlib>

#include "brindle_fixture.h"

namespace {

std::string units_file(const std::string& name) {
  return read_text(fs::path(ORVANE_SOURCE_DIR) / "tests/data/units" / name);
}

// The columns of a prediction file: the prediction (label or value) and,
// with --values, the decision value.
struct predictions {
  std::vector<double> ys;
  std::vector<double> values;
};

predictions predictions_in(const std::string& text) {
  predictions p;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double y = 0, value = 0;
    fields >> y;
    p.ys.push_back(y);
    if (fields >> value) p.values.push_back(value);
  }
  return p;
}

// The labels (first field) of an example file with one "y x..." per line.
std::vector<double> labels_in(const std::string& text) {
  std::vector<double> ys;
  for (const std::string& line : lines_of(text)) {
    if (!line.empty()) ys.push_back(std::strtod(line.c_str(), nullptr));
  }
  return ys;
}

double mean_squared_error(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// The value after `prefix` on the last line that starts with it.
double number_after(const std::string& text, const std::string& prefix) {
  double value = std::nan("");
  for (const std::string& line : lines_of(text)) {
    if (line.rfind(prefix, 0) == 0) value = std::strtod(line.c_str() + prefix.size(), nullptr);
  }
  return value;
}

// The model record's lines of a model file.
std::vector<std::string> record_of(const std::string& model) {
  std::vector<std::string> record;
  for (const std::string& line : lines_of(model)) {
    if (line.rfind("#model ", 0) == 0) record.push_back(line.substr(7));
  }
  return record;
}

void expect_same_values(const std::vector<double>& got, const std::vector<double>& want,
                        const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  // Both files carry six significant digits.
  for (std::size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(got[i], want[i], 2e-5 * (1 + std::fabs(want[i]))) << what << " " << i;
  }
}

}  // namespace

// A scaled regression whose labels are far from 0 and 1: every prediction
// file holds the values of the test report, in label units, whoever writes
// it. Before, Learn's file held them turned back a second time.
TEST_F(BrindleTest, RegressionPredictionsAreInLabelUnitsForLearnOptimizeAndPredict) {
  const std::string points = "@examples\nformat x\n" + units_file("points.txt");
  write("wave.txt", "@parameters\nverbosity 2\n@examples\n" + units_file("train.txt") +
                        "@examples\n" + units_file("test.txt") + points);
  const std::vector<std::string> settings = {"--regression", "-C", "1000", "--epsilon", "1",
                                             "--kernel", "radial", "--gamma", "1"};
  std::vector<std::string> args = {"learn", "wave.txt"};
  args.insert(args.end(), settings.begin(), settings.end());
  brindle_result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<double> labels = labels_in(units_file("test.txt"));
  const predictions tested = predictions_in(read("wave-pred.txt"));
  ASSERT_EQ(tested.ys.size(), labels.size());
  // The test report's MSE (the report comes after the training's
  // statistics) is the MSE of the written predictions.
  const double reported = number_after(output(), "Mean squared error  : ");
  const double written = mean_squared_error(tested.ys, labels);
  EXPECT_NEAR(written, reported, 1e-3 * reported);
  EXPECT_NEAR(number_after(r.out, "Test set 1 (15 examples): MSE "), reported, 1e-5 * reported);
  // A real model: far better than predicting the labels' mean.
  double mean = 0;
  for (double y : labels) mean += y / static_cast<double>(labels.size());
  EXPECT_LT(written, mean_squared_error(std::vector<double>(labels.size(), mean), labels) / 10);

  // The unlabelled copy of the test set gets the same predictions.
  EXPECT_EQ(read("wave-pred2.txt"), read("wave-pred.txt"));

  // Predict with the saved model writes the same values, from the model
  // file alone (it records its kernel and scaling).
  write("points.txt", points);
  r = run({"predict", "wave-svm.txt", "points.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
  expect_same_values(predictions_in(read("points-pred.txt")).ys, tested.ys, "predict");

  // Optimize's run writes the values its saved model gives.
  r = run({"optimize", "wave.txt", "--runs", "1", "--regression", "--seed", "11"});
  ASSERT_EQ(r.status, 0) << r.err;
  const predictions optimized = predictions_in(read("wave-pred2.txt"));
  r = run({"predict", "wave-svm.txt", "points.txt", "again.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_values(predictions_in(read("again.txt")).ys, optimized.ys, "optimize");
}

// Every task with a non-default kernel, scaling on and off: the saved model
// applied with `brindle predict MODEL DATA` and no kernel option gives
// Learn's own decision values.
TEST_F(BrindleTest, PredictWithTheModelFileAloneReproducesLearnForEveryTask) {
  const std::string train = data_file("two_class_train.txt");
  std::string points;
  for (const std::string& line : lines_of(train)) points += line.substr(line.find(' ') + 1) + "\n";
  write("points.txt", "@examples\nformat x\n" + points);
  struct row {
    const char* parameters;
    std::vector<std::string> options;
    const char* record_task;
  };
  const row rows[] = {
      {"pattern\n", {"-C", "1"}, "pattern"},
      {"pattern\nno_scale\n", {"-C", "1"}, "pattern"},
      {"regression\n", {"-C", "2", "--epsilon", "0.1"}, "regression"},
      {"regression\nno_scale\n", {"-C", "2", "--epsilon", "0.1"}, "regression"},
      {"pattern\n", {"-C", "1", "--nu", "0.4"}, "pattern"},
      {"pattern\nno_scale\n", {"-C", "1", "--nu", "0.4"}, "pattern"},
      {"regression\n", {"-C", "2", "--nu", "0.4"}, "regression"},
      {"regression\nno_scale\n", {"-C", "2", "--nu", "0.4"}, "regression"},
      {"distribution\n", {"-C", "1", "--nu", "0.3"}, "pattern"},
      {"distribution\nno_scale\n", {"-C", "1", "--nu", "0.3"}, "pattern"},
  };
  for (const row& c : rows) {
    std::string shown = c.parameters;
    for (const std::string& o : c.options) shown += " " + o;
    SCOPED_TRACE(shown);
    write("train.txt", std::string("@parameters\nverbosity 1\n") + c.parameters + "@examples\n" +
                           train + "@examples\nformat x\n" + points);
    std::vector<std::string> args = {"learn", "train.txt", "--values", "--kernel", "radial",
                                     "--gamma", "0.7"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const predictions learned = predictions_in(read("train-pred.txt"));
    const std::vector<std::string> record = record_of(read("train-svm.txt"));
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], c.record_task);
    EXPECT_NE(std::find(record.begin(), record.end(), "  gamma 0.7"), record.end());

    r = run({"predict", "train-svm.txt", "points.txt", "--values"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
    const predictions predicted = predictions_in(read("points-pred.txt"));
    expect_same_values(predicted.values, learned.values, "decision values");
    EXPECT_EQ(predicted.ys, learned.ys);
  }
}

TEST_F(BrindleTest, ANamedKernelOtherThanTheModelsIsWarnedAbout) {
  write("train.txt", "@parameters\npattern\nverbosity 1\n@examples\n" +
                         data_file("two_class_train.txt"));
  ASSERT_EQ(run({"learn", "train.txt", "-C", "1", "--kernel", "radial", "--gamma", "0.5"}).status,
            0);
  write("points.txt", "@examples\nformat x\n0.5 1.5\n-1 -1\n");
  brindle_result r = run({"predict", "train-svm.txt", "points.txt", "--values"});
  const predictions own = predictions_in(read("points-pred.txt"));
  r = run({"predict", "train-svm.txt", "points.txt", "--values", "--kernel", "polynomial",
           "--degree", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning =
      "The model was trained with the kernel type radial, gamma 0.5; predicting with the "
      "kernel given, type polynomial, degree 3";
  EXPECT_EQ(boxes_of(r.err), "Warning: " + warning + "\nOrvane: Finished\n");
  EXPECT_TRUE(has_line(output(), "WARNING: " + warning));
  EXPECT_NE(predictions_in(read("points-pred.txt")).values, own.values);
  // The same kernel named again: no warning.
  r = run({"predict", "train-svm.txt", "points.txt", "--kernel", "radial", "--gamma", "0.5"});
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
}

// A model file written before models recorded their settings: the example
// set alone still predicts, with the kernel named, and says when none is.
TEST_F(BrindleTest, AModelWithoutRecordStillPredicts) {
  write("train.txt", "@parameters\npattern\nverbosity 1\n@examples\n" +
                         data_file("two_class_train.txt"));
  ASSERT_EQ(run({"learn", "train.txt", "-C", "1", "--kernel", "radial", "--gamma", "0.5"}).status,
            0);
  write("points.txt", "@examples\nformat x\n0.5 1.5\n-1 -1\n");
  ASSERT_EQ(run({"predict", "train-svm.txt", "points.txt", "--values"}).status, 0);
  const predictions own = predictions_in(read("points-pred.txt"));
  // The example set alone, as models were written before the record (its
  // heading comment too: without its lines it would be a record cut short).
  std::string old_model;
  for (const std::string& line : lines_of(read("train-svm.txt"))) {
    if (line.rfind("#model", 0) != 0 && line.rfind("# model record", 0) != 0) {
      old_model += line + "\n";
    }
  }
  write("old-svm.txt", old_model);
  // The old way: an input file with a parameters section, the model, the
  // sets, and the kernel given as options.
  write("apply.txt", "@parameters\npattern\n@examples\n" + old_model +
                         "@examples\nformat x\n0.5 1.5\n-1 -1\n");
  brindle_result r =
      run({"predict", "apply.txt", "--values", "--kernel", "radial", "--gamma", "0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
  expect_same_values(predictions_in(read("apply-pred.txt")).values, own.values, "old model");
  // Without a kernel, the dot kernel, and a warning that says so.
  r = run({"predict", "old-svm.txt", "points.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxes_of(r.err),
            "Warning: The model file does not record its kernel; predicting with type dot\n"
            "Orvane: Finished\n");
}

// A setting no option names is the input file's: its task, C, nu and its
// kernel section.
TEST_F(BrindleTest, TheFilesOwnSettingsStandWhenNoOptionNamesThem) {
  write("data.txt", "@parameters\npattern\nC 3\nverbosity 2\n@kernel\ntype radial\ngamma 0.7\n"
                    "@examples\n" + data_file("two_class_train.txt"));
  brindle_result r = run({"learn", "data.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "PSVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with C = 3."));
  EXPECT_EQ(read("kernel.txt"), "");
  std::vector<std::string> record = record_of(read("data-svm.txt"));
  EXPECT_NE(std::find(record.begin(), record.end(), "  type radial"), record.end());
  EXPECT_NE(std::find(record.begin(), record.end(), "  gamma 0.7"), record.end());

  write("data.txt", "@parameters\nregression\nC 3\nnu 0.4\nverbosity 2\n@examples\n" +
                        data_file("two_class_train.txt"));
  r = run({"learn", "data.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "nu-RSVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with nu = 0.4."));
  // Named options win over the file, one by one.
  r = run({"learn", "data.txt", "--epsilon", "0.2", "-C", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(output(), "RSVM generated"));
  EXPECT_TRUE(has_line(output(), "Training started with C = 4."));
}

// Every elementary kernel trains from the command line, and the model
// records the definition it was trained with.
TEST_F(BrindleTest, EveryElementaryKernelTrainsAndIsRecorded) {
  write("data.txt", "@parameters\npattern\nC 1\nverbosity 1\n@examples\n" +
                        data_file("two_class_train.txt"));
  struct row {
    std::vector<std::string> options;
    std::vector<std::string> definition;
  };
  const row rows[] = {
      {{"--kernel", "dot"}, {"type dot"}},
      {{"--kernel", "lin_dot", "--param", "a=2", "--param", "b=1"}, {"type lin_dot", "a 2", "b 1"}},
      {{"--kernel", "polynomial", "--degree", "2"}, {"type polynomial", "degree 2"}},
      {{"--kernel", "radial", "--param", "gamma=0.25"}, {"type radial", "gamma 0.25"}},
      {{"--kernel", "neural", "--a", "0.1"}, {"type neural", "a 0.1"}},
      {{"--kernel", "anova", "--degree", "2", "--gamma", "0.5"},
       {"type anova", "gamma 0.5", "degree 2"}},
      {{"--kernel", "exponential", "--param", "lambda=0.5"}, {"type exponential", "lambda 0.5"}},
      {{"--kernel", "fourier", "--param", "n=2"}, {"type fourier", "N 2"}},
      {{"--kernel", "reg_fourier", "--param", "Q=0.3"}, {"type reg_fourier", "q 0.3"}},
      {{"--kernel", "zero"}, {"type zero"}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.definition[0]);
    std::vector<std::string> args = {"learn", "data.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string kernel_file;
    for (const std::string& line : c.definition) kernel_file += line + "\n";
    EXPECT_EQ(read("kernel.txt"), kernel_file);
    const std::vector<std::string> record = record_of(read("data-svm.txt"));
    const auto begin = std::find(record.begin(), record.end(), "kernel");
    ASSERT_NE(begin, record.end());
    std::vector<std::string> recorded(begin + 1, std::find(begin, record.end(), "end"));
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded[0], "  " + c.definition[0]);
  }
}

// A composite kernel, from a definition file or from the input file's own
// section, travels with the model.
TEST_F(BrindleTest, CompositeKernelsTrainAndPredictFromTheModel) {
  const std::string composite =
      "type aggregation\nnumber_parts 2\nrange 1 1\nrange 2 2\n@part\ntype radial\n"
      "gamma 0.5\n@part\ntype polynomial\ndegree 2\n";
  write("composite.txt", composite);
  const std::string points = "@examples\nformat x\n0.5 1.5\n-1 -1\n2 -0.5\n";
  write("points.txt", points);
  const std::string train = "@examples\n" + data_file("two_class_train.txt");
  write("a.txt", "@parameters\npattern\nC 1\nverbosity 1\n" + train + points);
  write("b.txt", "@parameters\npattern\nC 1\nverbosity 1\n@kernel\n" + composite + train + points);
  brindle_result r =
      run({"learn", "a.txt", "--values", "--kernel-file", "composite.txt", "--seed", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"learn", "b.txt", "--values", "--seed", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const predictions a = predictions_in(read("a-pred.txt"));
  EXPECT_EQ(predictions_in(read("b-pred.txt")).values, a.values);
  r = run({"predict", "b-svm.txt", "points.txt", "--values"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
  expect_same_values(predictions_in(read("points-pred.txt")).values, a.values, "composite");
}

// LIBSVM's "LABEL INDEX:VALUE" lines are read as they are, for training
// and for the data to predict.
TEST_F(BrindleTest, LibsvmFilesTrainAndPredict) {
  std::string libsvm;
  // A LIBSVM file is not scaled unless asked: the same model as our own
  // file with no_scale.
  std::string ours = "@parameters\npattern\nno_scale\nverbosity 1\n@examples\n";
  for (const std::string& line : lines_of(data_file("two_class_train.txt"))) {
    std::istringstream fields(line);
    std::string y, x1, x2;
    fields >> y >> x1 >> x2;
    libsvm += (y == "1" ? "+1" : y) + " 1:" + x1 + " 2:" + x2 + "\n";
    ours += line + "\n";
  }
  write("train.libsvm", libsvm);
  write("train.txt", ours + "@examples\n" + data_file("two_class_train.txt"));
  // The same seed: both trainings draw the same working sets.
  const std::vector<std::string> settings = {"--pattern", "-C", "1", "--kernel", "radial",
                                             "--gamma", "0.5", "--values", "--seed", "5"};
  std::vector<std::string> args = {"learn", "train.libsvm"};
  args.insert(args.end(), settings.begin(), settings.end());
  brindle_result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.err, "   read 24 examples, format sparse, dimension = 2."));
  ASSERT_TRUE(exists("train-svm.libsvm"));
  args[1] = "train.txt";
  ASSERT_EQ(run(args).status, 0);
  const predictions ours_predicted = predictions_in(read("train-pred.txt"));

  r = run({"predict", "train-svm.libsvm", "train.libsvm", "--values"});
  ASSERT_EQ(r.status, 0) << r.err;
  const predictions from_libsvm = predictions_in(read("train-pred.libsvm"));
  expect_same_values(from_libsvm.values, ours_predicted.values, "libsvm");
  EXPECT_EQ(count_lines_starting(r.out, "Set 1 (24 examples): accuracy "), 1) << r.out;

  // A first line without attributes is an example without attributes, as
  // svm-train reads it, with or without --format libsvm.
  write("sparse.txt", "-1\n" + libsvm);
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, std::vector<std::string>{"--format", "libsvm"}}) {
    std::vector<std::string> learn_args = {"learn", "sparse.txt", "--pattern", "-C", "1"};
    learn_args.insert(learn_args.end(), more.begin(), more.end());
    r = run(learn_args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "   read 25 examples, format sparse, dimension = 2.")) << r.err;
  }
}

TEST_F(BrindleTest, OutputFolderQuietAndSummary) {
  fs::create_directory(dir / "in");
  write("in/data.txt", "@parameters\npattern\nverbosity 2\n@examples\n" +
                           data_file("two_class_train.txt") + "@examples\nformat x\n1 1\n");
  brindle_result r = run({"learn", "in/data.txt", "-C", "1", "-o", "out/run1", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* name : {"output.txt", "kernel.txt", "data-svm.txt", "data-pred.txt"}) {
    EXPECT_TRUE(exists(std::string("out/run1/") + name)) << name;
  }
  std::vector<std::string> in_folder;
  for (const auto& e : fs::directory_iterator(dir / "in")) in_folder.push_back(e.path().filename());
  EXPECT_EQ(in_folder, (std::vector<std::string>{"data.txt"}));
  EXPECT_FALSE(exists("output.txt"));
  EXPECT_TRUE(has_line(r.out, "Model: data-svm.txt")) << r.out;
  EXPECT_TRUE(has_line(r.out, "Files written to out/run1")) << r.out;

  // Predict from the folder, its predictions where -o says, or where OUT
  // says.
  r = run({"predict", "out/run1/data-svm.txt", "in/data.txt", "-o", "out/run2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("out/run2/data-pred.txt"));
  EXPECT_TRUE(exists("out/run2/data-pred2.txt"));
  r = run({"predict", "out/run1/data-svm.txt", "in/data.txt", "mine.txt", "-o", "out/run3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("mine.txt"));
  EXPECT_TRUE(exists("mine2.txt"));
  EXPECT_TRUE(exists("out/run3/output.txt"));
}
