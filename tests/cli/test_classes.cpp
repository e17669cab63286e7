// Classes on the command line: a LIBSVM file of ten classes trains one-vs-one
// and says so in the summary; predict MODEL DATA and the input-file form
// give Learn's labels; two labels other than -1 and +1 come back as
// themselves.
#include "brindle_fixture.h"

namespace {

std::string multiclass_file(const std::string& name) {
  return read_text(fs::path(ORVANE_SOURCE_DIR) / "tests/data/multiclass" / name);
}

// The first column of a prediction file or a LIBSVM file.
std::vector<std::string> first_fields(const std::string& text) {
  std::vector<std::string> fields;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    fields.push_back(line.substr(0, line.find(' ')));
  }
  return fields;
}

}  // namespace

TEST_F(BrindleTest, TenClassesTrainOneVsOneAndBothPredictFormsAgree) {
  write("ten.libsvm", multiclass_file("ten_train.txt"));
  write("ten-test.libsvm", multiclass_file("ten_test.txt"));
  brindle_result r = run({"learn", "ten.libsvm", "--pattern", "-C", "4", "--kernel", "radial",
                          "--gamma", "0.2", "--seed", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_lines_starting(
                r.out, "Trained classification of 10 classes (45 one-vs-one machines) on 400 "
                       "examples: "),
            1)
      << r.out;
  EXPECT_EQ(boxes_of(r.err), "Orvane: Finished\n");
  EXPECT_TRUE(has_line(output(), "Classes: 1, 2, 3, 4, 5, 6, 7, 8, 9 and 10"));

  r = run({"predict", "ten-svm.libsvm", "ten-test.libsvm", "--values"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_lines_starting(r.out, "Set 1 (200 examples): accuracy "), 1) << r.out;
  const std::string predicted = read("ten-test-pred.libsvm");
  const std::vector<std::string> header = lines_of(predicted);
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0].rfind("# examples ys values of the machines 1|2 1|3 ", 0), 0u);
  const std::vector<std::string> labels = first_fields(predicted);
  ASSERT_EQ(labels.size(), 200u);
  for (const std::string& label : labels) {
    const int y = std::stoi(label);
    EXPECT_TRUE(y >= 1 && y <= 10) << label;
    EXPECT_EQ(std::to_string(y), label);
  }
  // One label and 45 decision values per line.
  std::istringstream second(lines_of(predicted).at(1));
  int fields = 0;
  std::string field;
  while (second >> field) fields++;
  EXPECT_EQ(fields, 46);

  // The input-file form: the model first, then the set.
  write("apply.txt", read("ten-svm.libsvm") + "@examples\n" + read("ten-test.libsvm"));
  r = run({"predict", "apply.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_fields(read("apply-pred.txt")), labels);
}

TEST_F(BrindleTest, TwoLabelsComeBackAsThemselves) {
  std::string train;
  std::string points = "@examples\nformat x\n";
  for (const std::string& line : lines_of(data_file("two_class_train.txt"))) {
    const std::string rest = line.substr(line.find(' '));
    train += (line[0] == '-' ? "3" : "8") + rest + "\n";
    points += rest.substr(1) + "\n";
  }
  write("train.txt", "@parameters\npattern\nverbosity 1\n@examples\n" + train + "@examples\n" +
                         train + points);
  brindle_result r = run({"learn", "train.txt", "-C", "1", "--kernel", "radial", "--gamma",
                          "0.7"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The labelled set is the training set: most predictions are its own labels.
  const std::vector<std::string> tested = first_fields(read("train-pred.txt"));
  const std::vector<std::string> given = first_fields(train);
  ASSERT_EQ(tested.size(), given.size());
  long same = 0;
  for (std::size_t i = 0; i < given.size(); i++) same += tested[i] == given[i];
  EXPECT_GE(same, 20);
  for (const std::string& label : first_fields(read("train-pred2.txt"))) {
    EXPECT_TRUE(label == "3" || label == "8") << label;
  }
  EXPECT_TRUE(has_line(read("train-svm.txt"), "#model labels 3 8"));

  write("points.txt", points);
  r = run({"predict", "train-svm.txt", "points.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_fields(read("points-pred.txt")), first_fields(read("train-pred2.txt")));
}
