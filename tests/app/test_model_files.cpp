// Model files and prediction files: the model record, the window's Predict
// against Learn's own predictions for every task, the kernel a model
// carries, LIBSVM lines in the input reader, and the names of the files.
#include <cmath>

#include "app/front_end.h"
#include "engine/tasks/model_record.h"
#include "app/predictions.h"
#include "app_fixture.h"

namespace {

// A file that cannot be opened gives an empty string, so a wrong name shows up later as a wrong
// number of predictions.
std::string data(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/cli/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The decision values (second column) of a prediction file.
std::vector<double> values_in(const std::string& text) {
  // Empty lines and # lines are passed over, and a line "1 0.75" adds 0.75. A line without two
  // numbers adds nothing, so callers compare the count before they compare values.
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double y = 0, value = 0;
    if (fields >> y >> value) values.push_back(value);
  }
  return values;
}

class ModelFiles : public AppTest {
 protected:
  // front_end is global, so it is put back to its defaults before each test and again in TearDown,
  // or an option would leak into the next test. Decision values are switched on because values_in
  // reads them from the second column.
  void SetUp() override {
    AppTest::SetUp();
    front_end = command_options{};
    front_end.decision_values = true;
  }
  void TearDown() override {
    front_end = command_options{};
    AppTest::TearDown();
  }
};

}  // namespace

TEST(ModelRecord, WritesAndReadsBackEverySetting) {
  // The switches are set opposite to the defaults that the second half of the test checks, so a
  // setting lost on the way cannot pass by accident. The fractions are exact in binary, such as
  // 0.125, which lets the numbers be compared with EXPECT_EQ after a trip through text.
  parameters_c p;
  p.pattern = 1;
  p.distribution = 1;
  p.nu_given = 1;
  p.nu = 0.125;
  p.scale = 0;
  p.scale_y = 0;
  p.biased = 0;
  p.epsilon_pos = 0.25;
  p.epsilon_neg = 0.5;
  p.Lpos = 2;
  p.Lneg = 3;
  p.quadraticLossPos = 1;
  p.quadraticLossNeg = 1;
  p.use_min_prediction = 1;
  p.min_prediction = -7.5;
  kernel_anova_c anova(0.1, 3);
  std::ostringstream out;
  write_model_record(out, make_model_record(p, anova));
  // The record is put behind a header and an example line, as in a model file: the reader has to
  // pass over lines that do not belong to it.
  std::istringstream in("# svm example set\n1 2 3\n" + out.str());
  const model_record r = read_model_record(in);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.pattern, 1);
  EXPECT_EQ(r.distribution, 1);
  EXPECT_EQ(r.nu_given, 1);
  EXPECT_EQ(r.nu, 0.125);
  EXPECT_EQ(r.scale, 0);
  EXPECT_EQ(r.scale_y, 0);
  EXPECT_EQ(r.biased, 0);
  EXPECT_EQ(r.epsilon_pos, 0.25);
  EXPECT_EQ(r.epsilon_neg, 0.5);
  EXPECT_EQ(r.Lpos, 2);
  EXPECT_EQ(r.Lneg, 3);
  EXPECT_EQ(r.quadraticLossPos, 1);
  EXPECT_EQ(r.quadraticLossNeg, 1);
  EXPECT_EQ(r.use_min_prediction, 1);
  EXPECT_EQ(r.min_prediction, -7.5);
  // The parameters set no labels; for a pattern model the record gets -1 and 1. A regression
  // record has none, as checked at the end.
  EXPECT_EQ(r.labels, (std::vector<double>{-1, 1}));
  EXPECT_EQ(r.kernel_definition, "type anova\ngamma 0.1\ndegree 3\n");
  parameters_c applied;
  // Starts from default parameters, so the values checked next can come from the record alone.
  apply_model_record(r, applied);
  EXPECT_EQ(applied.nu, 0.125);
  EXPECT_EQ(applied.scale, 0);
  EXPECT_EQ(applied.Lneg, 3);
  const std::unique_ptr<kernel_c> k = record_kernel(r);
  // Asserted, because the next line dereferences the result of the same cast.
  ASSERT_NE(dynamic_cast<kernel_anova_c*>(k.get()), nullptr);
  EXPECT_EQ(dynamic_cast<kernel_anova_c*>(k.get())->degree, 3);

  // The other way round: regression, scaled, the defaults of the rest.
  parameters_c q;
  kernel_dot_c dot;
  std::ostringstream plain;
  write_model_record(plain, make_model_record(q, dot));
  std::istringstream again(plain.str());
  const model_record s = read_model_record(again);
  EXPECT_EQ(s.pattern, 0);
  EXPECT_EQ(s.scale, 1);
  EXPECT_EQ(s.scale_y, 1);
  EXPECT_EQ(s.biased, 1);
  EXPECT_EQ(s.nu_given, 0);
  EXPECT_TRUE(s.labels.empty());
}

TEST(ModelRecord, CompositeKernelsReadBack) {
  // The kernels are nested three deep: a linear transformation around an aggregation of two parts,
  // the second of which wraps a polynomial. A writer or reader that lost track of the nesting
  // would attach a part to the wrong kernel.
  std::istringstream definition(
      "type lintransform\na 2\nb 1\n@sub\ntype aggregation\nnumber_parts 2\nrange 1 1\n"
      "range 2 2\n@p\ntype radial\ngamma 0.5\n@p\ntype regularized\n@in\ntype polynomial\n"
      "degree 2\n");
  kernel_container_c container;
  definition >> container;
  const std::unique_ptr<kernel_c> original = container.get_kernel();
  parameters_c p;
  std::ostringstream out;
  write_model_record(out, make_model_record(p, *original));
  std::istringstream in(out.str());
  const std::unique_ptr<kernel_c> read_back = record_kernel(read_model_record(in));
  // Equal definitions show that structure and settings survived; the kernel values further down
  // show that the kernel read back also computes the same.
  EXPECT_EQ(kernel_definition(*read_back), kernel_definition(*original));
  svm_example x, y;
  // Each pair is written value first, then index, so x is (0.5, -1) and y is (1.5, 0.25).
  attribute_pair xs[] = {{0.5, 0}, {-1, 1}};
  attribute_pair ys[] = {{1.5, 0}, {0.25, 1}};
  x.pairs = xs;
  x.length = 2;
  y.pairs = ys;
  y.length = 2;
  // Both kernels are given the dimension before they are evaluated, so that they start on equal
  // terms.
  read_back->set_dim(2);
  original->set_dim(2);
  EXPECT_EQ(read_back->calculate_K(x, y), original->calculate_K(x, y));
}

TEST(ModelRecord, AbsentUnknownAndDamagedRecords) {
  std::istringstream none("# svm example set\ndimension 2\n1 2 3\n");
  // A text without a record is not an error; the caller has to look at present.
  EXPECT_FALSE(read_model_record(none).present);
  // Keys of a later version are passed over; only the first record counts.
  std::istringstream later("#model regression\n#model colour blue\n#model kernel\n"
                           "#model   type dot\n#model end\n1 2 3\n#model pattern\n");
  const model_record r = read_model_record(later);
  EXPECT_TRUE(r.present);
  // The regression line of the first record stands: the pattern line comes after #model end and is
  // not taken in.
  EXPECT_EQ(r.pattern, 0);
  EXPECT_EQ(r.kernel_definition, "type dot\n");
  // A value that is no number, a value left out, a word among the labels, and a text that stops
  // inside the kernel before any #model end. Unlike an unknown key, a known key with a bad value
  // has to throw.
  const char* damaged[] = {"#model nu abc\n", "#model L+\n", "#model labels 1 x\n",
                           "#model kernel\n#model   type dot\n"};
  for (const char* text : damaged) {
    std::istringstream in(text);
    EXPECT_THROW(read_model_record(in), read_exception) << text;
  }
}

TEST(PredictionFiles, NamesOfLaterSetsAndOfDerivedFiles) {
  // The first set keeps the name as it is; from the second on, the number goes in front of the
  // extension. A dot in a folder name or at the start of the file name begins no extension, so
  // dir/.hidden gets its number at the end.
  const std::pair<const char*, const char*> numbered[] = {
      {"data-pred.txt", "data-pred2.txt"}, {"dir/out", "dir/out2"},
      {"a.b/c.csv", "a.b/c2.csv"},         {"dir/.hidden", "dir/.hidden2"}};
  for (const auto& n : numbered) {
    EXPECT_EQ(numbered_filename(n.first, 1), n.first);
    EXPECT_EQ(numbered_filename(n.first, 2), n.second);
  }
  struct row {
    const char* input;
    const char* model;
    const char* results;
  };
  // The model keeps the extension of the input, or has none if the input has none, while the
  // results file ends in .csv in each case.
  const row rows[] = {
      {"data.txt", "data-svm.txt", "data-opt.csv"},
      {"dir/iris.dat", "dir/iris-svm.dat", "dir/iris-opt.csv"},
      {"heart_scale", "heart_scale-svm", "heart_scale-opt.csv"},
      {"heart.libsvm", "heart-svm.libsvm", "heart-opt.csv"},
      {"ab", "ab-svm", "ab-opt.csv"},
      {"v1.2/data", "v1.2/data-svm", "v1.2/data-opt.csv"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(derived_filename(r.input, "-svm"), r.model);
    EXPECT_EQ(derived_results_filename(r.input), r.results);
  }
  // The option drops the folder, so dir/iris.txt gives a name in the working folder. This test has
  // no fixture to restore the global, hence the reset after it.
  front_end.files_in_working_folder = true;
  EXPECT_EQ(derived_filename("dir/iris.txt", "-pred"), "iris-pred.txt");
  front_end = command_options{};
}

// Learn from the window, then Predict from the window with an input file
// made of the model and the sets, and with the model file beside a data
// file: the same predictions for every task, scaled or not.
TEST_F(ModelFiles, WindowsPredictGivesLearnsPredictionsForEveryTask) {
  const std::string train = data("two_class_train.txt");
  // The training examples without their labels: each line loses its first word, so "1 0.5 2"
  // becomes "0.5 2", and format x tells the reader that no y is there.
  std::string points = "@examples\nformat x\n";
  std::istringstream rows(train);
  std::string line;
  while (std::getline(rows, line)) points += line.substr(line.find(' ') + 1) + "\n";
  write("points.txt", points);
  struct row {
    const char* parameters;
    control task;
    control loss;
    const char* loss_value;
  };
  // Each combination of task and loss comes twice, once scaled and once with no_scale, because a
  // model applied with the wrong scaling would still predict, only with other values.
  const row cases[] = {
      {"", control::hwndEditPattern, control::hwndEditE, "0"},
      {"no_scale\n", control::hwndEditPattern, control::hwndEditE, "0"},
      {"", control::hwndEditRegression, control::hwndEditE, "0.1"},
      {"no_scale\n", control::hwndEditRegression, control::hwndEditE, "0.1"},
      {"", control::hwndEditPattern, control::hwndEditNu, "0.4"},
      {"no_scale\n", control::hwndEditPattern, control::hwndEditNu, "0.4"},
      {"", control::hwndEditRegression, control::hwndEditNu, "0.4"},
      {"no_scale\n", control::hwndEditRegression, control::hwndEditNu, "0.4"},
      {"distribution\n", control::hwndEditPattern, control::hwndEditNu, "0.3"},
      {"distribution\nno_scale\n", control::hwndEditPattern, control::hwndEditNu, "0.3"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(std::string(c.parameters) + (c.task == control::hwndEditPattern ? "pattern" : "regression") +
                 (c.loss == control::hwndEditNu ? " nu" : " epsilon"));
    // The boxes are compared as a whole list for each case, so those of the case before must go.
    w.boxes.clear();
    w.select(c.task, task_radios);
    w.select(c.loss, loss_radios);
    // The value goes into the field of the selected loss, nu or epsilon.
    w.texts[c.loss == control::hwndEditNu ? control::hwndEditNu1 : control::hwndEditE1] =
        c.loss_value;
    w.texts[control::hwndEditC] = "1";
    w.select(control::hwndEditR, kernel_radios);
    w.texts[control::hwndEditR1] = "0.7";
    // The labelled examples are the training set and the points a test set, so Learn itself writes
    // the predictions that Predict is measured against.
    write("train.txt", std::string("@parameters\nverbosity 1\n") + c.parameters + "@examples\n" +
                           train + points);
    InputFilename = "train.txt";
    learn(learn_state);
    const std::vector<double> learned = values_in(read("train-pred.txt"));
    // Asserted before the loops below, since an empty file on both sides would otherwise compare
    // as equal.
    ASSERT_EQ(learned.size(), 24u);

    // The README's wrapper: an empty parameters section, the model, the sets.
    // The window's task radio says nothing about the model's task.
    w.select(control::hwndEditRegression, task_radios);
    // The model comes first, where a training set would stand, and the points follow as the set to
    // predict.
    write("apply.txt", "@parameters\n@examples\n" + read("train-svm.txt") + points);
    InputFilename = "apply.txt";
    predict(predict_state);
    predict_model_data(predict_state, "train-svm.txt", "points.txt", "");
    // One box each from learn, predict and predict_model_data. The window still shows the kernel
    // of the model, so no warning may appear among them.
    EXPECT_EQ(w.boxes, (std::vector<std::string>{"Orvane: Finished", "Orvane: Finished",
                                                 "Orvane: Finished"}));
    for (const char* name : {"apply-pred.txt", "points-pred.txt"}) {
      const std::vector<double> predicted = values_in(read(name));
      ASSERT_EQ(predicted.size(), learned.size()) << name;
      for (std::size_t i = 0; i < learned.size(); i++) {
        // The numbers went through text files, so they are compared with a tolerance that grows
        // with the value: 8e-5 for a decision value of 3.
        EXPECT_NEAR(predicted[i], learned[i], 2e-5 * (1 + std::fabs(learned[i]))) << name << i;
      }
    }
    // Both ways of giving the model must agree line for line, without a tolerance.
    EXPECT_EQ(lines(read("apply-pred.txt")), lines(read("points-pred.txt")));
  }
}

TEST_F(ModelFiles, WindowsKernelOtherThanTheModelsIsNamedInABox) {
  w.select(control::hwndEditPattern, task_radios);
  w.texts[control::hwndEditC] = "1";
  w.select(control::hwndEditR, kernel_radios);
  w.texts[control::hwndEditR1] = "0.5";
  write("train.txt", "@parameters\n@examples\n" + data("two_class_train.txt"));
  InputFilename = "train.txt";
  learn(learn_state);
  write("apply.txt", "@examples\n" + read("train-svm.txt") + "@examples\nformat x\n1 1\n");
  InputFilename = "apply.txt";
  // The kernel is changed only after learning, so the model's record says radial while the window
  // says polynomial.
  w.select(control::hwndEditP, kernel_radios);
  w.texts[control::hwndEditP1] = "2";
  // Drops the box from learn, so that only those of predict are compared: the warning first, then
  // the end of the run.
  w.boxes.clear();
  predict(predict_state);
  const std::string warning =
      "The model was trained with the kernel type radial, gamma 0.5; predicting with the kernel "
      "given, type polynomial, degree 2";
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Warning: " + warning, "Orvane: Finished"}));
  EXPECT_TRUE(has_line(read("output.txt"), "WARNING: " + warning));
}

// An input file that has a kernel section and a kernel file that names
// none (the command line without --kernel): the section's kernel stands.
TEST_F(ModelFiles, AnEmptyKernelFileLeavesTheKernelSection) {
  windows_is_epsilon = true;
  write("input.txt", "@kernel\ntype radial\ngamma 0.3\n@examples\n1 1 1\n-1 2 2\n");
  InputFilename = "input.txt";
  // A file of nothing but blanks and line ends counts as naming no kernel, just as an empty one
  // does.
  for (const char* kernel_file : {"", "  \n"}) {
    write("kernel.txt", kernel_file);
    run_state s;
    read_input(s);
    ASSERT_NE(dynamic_cast<kernel_radial_c*>(s.kernel.get()), nullptr) << kernel_file;
    EXPECT_EQ(s.is_linear, 0);
  }
  // The input file is unchanged. Once the kernel file names a type, it replaces the section's
  // radial kernel.
  write("kernel.txt", "type dot\n");
  run_state s;
  read_input(s);
  EXPECT_NE(dynamic_cast<kernel_dot_c*>(s.kernel.get()), nullptr);
}

TEST_F(ModelFiles, LibsvmLinesReadAsSparseLabelledSets) {
  struct row {
    const char* text;
    bool libsvm_option;
    int sparse;       // the training set's format
    long dimension;
    long test_sets;
  };
  // Without the option the format is told from the first data line, comments and empty lines
  // aside: an index:value pair there makes the set sparse. The dimension is then the largest
  // index, 3 in the first row. In the last row the first line is a bare label, which is why the
  // option is needed.
  const row rows[] = {
      {"+1 1:0.5 3:2\n-1 2:1\n", false, 1, 3, 0},
      {"# a comment first\n\n1 1:0.5\n-1 1:-0.5 2:1e-3\n", false, 1, 2, 0},
      {"@parameters\n@examples\n1 1:1\n-1 2:1\n@examples\n0 1:3\n", false, 1, 2, 1},
      {"1 0.5 2\n-1 1 1\n", false, 0, 2, 0},     // dense lines stay dense
      {"1\n-1 1:2\n", true, 1, 1, 0},            // only the option sees the first line so
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.text);
    write("kernel.txt", "");
    write("input.txt", c.text);
    InputFilename = "input.txt";
    // Set for each row, false included, since the option would otherwise stay on for the rows
    // after it.
    front_end.libsvm_format = c.libsvm_option;
    run_state s;
    read_input(s);
    ASSERT_TRUE(s.training_set);
    EXPECT_EQ(s.training_set->get_format().sparse, c.sparse);
    EXPECT_EQ(s.training_set->get_dim(), c.dimension);
    // Each row has two training examples, so an example that went to a test set or was dropped
    // shows here.
    EXPECT_EQ(s.training_set->size(), 2);
    EXPECT_TRUE(s.training_set->initialised_y());
    long sets = 0;
    for (const example_set_list* l = s.test_sets.get(); l; l = l->next.get()) sets++;
    EXPECT_EQ(sets, c.test_sets);
  }
}
