// Scaling through whole runs: a scaled sparse set trains and writes a model
// in proportion to its values, brindle predict applies the training's map
// with it, and values near the end of the doubles are scaled or refused by
// name.
#include <cmath>
#include <cstdlib>
#include <set>

#include "brindle_fixture.h"

namespace {

// Attribute items ("index:value") of sparse lines, labels and alphas left out.
long attribute_items(const std::string& text) {
  long items = 0;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const std::size_t colon = word.find(':');
      if (colon != std::string::npos && colon > 0 && std::isdigit(static_cast<unsigned char>(word[0]))) {
        items++;
      }
    }
  }
  return items;
}

// `n` examples of 4 values among `dim` attributes, labelled by which half
// of the attributes holds more of their weight; a fixed sequence.
std::string sparse_examples(int n, int dim, unsigned seed, bool labelled) {
  std::string text;
  unsigned state = seed;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xffff;
  };
  for (int i = 0; i < n; i++) {
    std::set<int> indices;
    while (indices.size() < 4) indices.insert(1 + static_cast<int>(next() % static_cast<unsigned>(dim)));
    double lower = 0, upper = 0;
    std::string line;
    for (int index : indices) {
      const double v = 0.1 + (next() % 900) / 1000.0;
      (index <= dim / 2 ? lower : upper) += v;
      line += std::to_string(index) + ":" + std::to_string(v) + " ";
    }
    if (labelled) line += lower > upper ? "y:1" : "y:-1";
    text += line + "\n";
  }
  return text;
}

}  // namespace

TEST_F(BrindleTest, AScaledSparseSetStaysSparseAndPredictAppliesItsMap) {
  const std::string header = "dimension 200\nformat sparse\n";
  const std::string training = sparse_examples(80, 200, 7, true);
  const std::string points = sparse_examples(30, 200, 99, false);
  write("points.txt", "@examples\n" + header + points);
  write("train.txt", "@parameters\npattern\nscale\nverbosity 1\n@examples\n" + header + training +
                         "@examples\n" + header + points);
  // The polynomial kernel is not blind to a shift: a model applied with
  // the centred map instead of the spread one predicts other values.
  const std::vector<std::vector<std::string>> kernels = {
      {"--kernel", "polynomial", "--degree", "2"},
      {"--kernel", "radial", "--gamma", "0.05"},
      {"--kernel", "dot"}};
  for (const std::vector<std::string>& kernel : kernels) {
    SCOPED_TRACE(kernel[1]);
    std::vector<std::string> args = {"learn", "train.txt", "-C", "1", "--values", "--seed", "1"};
    args.insert(args.end(), kernel.begin(), kernel.end());
    brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string model = read("train-svm.txt");
    // The model holds the values the training set held, no more.
    EXPECT_EQ(attribute_items(model), attribute_items(training));
    const std::vector<double> learned = values_of(read("train-pred.txt"));
    ASSERT_EQ(learned.size(), 30u);

    r = run({"predict", "train-svm.txt", "points.txt", "--values"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> predicted = values_of(read("points-pred.txt"));
    ASSERT_EQ(predicted.size(), learned.size());
    // Both files carry six significant digits.
    for (std::size_t i = 0; i < learned.size(); i++) {
      EXPECT_NEAR(predicted[i], learned[i], 2e-5 * (1 + std::fabs(learned[i]))) << i;
    }
  }
}

TEST_F(BrindleTest, ValuesNearTheEndOfTheDoublesAreScaledOrRefusedByName) {
  // Attribute 1 holds one value whose square overflows. Before, it was
  // zeroed in every example and dropped without a word (w[0] = 0).
  write("large.txt",
        "@parameters\npattern\nscale\nverbosity 2\n@examples\n1 1e155 1\n1 2 1.5\n1 3 2\n"
        "-1 -1 -1\n-1 -2 -2\n-1 -3 -1.5\n");
  brindle_result r = run({"learn", "large.txt", "-C", "1", "--seed", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string output = read("output.txt");
  const double w0 = std::strtod(output.substr(output.find("w[0] = ") + 7).c_str(), nullptr);
  EXPECT_TRUE(std::isfinite(w0) && w0 != 0) << output;
  EXPECT_EQ(output.find("nan"), std::string::npos) << output;
  EXPECT_EQ(output.find("inf"), std::string::npos) << output;
  const std::vector<std::string> model = lines_of(read("large-svm.txt"));
  ASSERT_GT(model.size(), 5u);
  EXPECT_NEAR(std::strtod(model[5].c_str() + 2, nullptr), 1e155, 1e141) << model[5];

  // A value whose shift or way back could pass the largest double.
  write("huge.txt", "@parameters\npattern\nscale\n@examples\n1 1 1.7e308\n1 2 1.5\n-1 -1 -1\n-1 -2 -2\n");
  r = run({"learn", "huge.txt", "-C", "1", "--seed", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Attribute 2 cannot be scaled: it holds a value of 1.7e+308"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists("huge-svm.txt"));
}
