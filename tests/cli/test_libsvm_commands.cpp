// brindle svm-train, svm-predict and svm-scale against LIBSVM 3.24's own
// programs: every row of tests/data/libsvm/commands.txt is a command line
// LIBSVM ran when make_fixtures.py there stored its outputs; brindle runs
// the same line here. LIBSVM's svm-predict also applies brindle's models
// when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/libsvm_model.h"
#include "app/libsvm_predict.h"
#include "app/libsvm_problem.h"
#include "brindle_fixture.h"

namespace {

const fs::path fixtures = fs::path(ORVANE_SOURCE_DIR) / "tests/data/libsvm";

struct command_row {
  std::string kind;
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> files;
};

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::vector<command_row> rows_of(const std::string& kind) {
  std::vector<command_row> rows;
  for (const std::string& line : lines_of(read_text(fixtures / "commands.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(field);
    while (fields.size() < 4) fields.push_back("");
    if (fields[0] != kind) continue;
    rows.push_back({fields[0], fields[1], words_of(fields[2]), words_of(fields[3])});
  }
  return rows;
}

std::string row_name(const testing::TestParamInfo<command_row>& info) { return info.param.name; }

libsvm_model model_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return read_libsvm_model(in);
}

libsvm_problem problem_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return read_libsvm_problem(in);
}

bool has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// The number after `key` on the first line that holds it ("nSV = 12"), or
// NaN.
double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The lines of svm-train's output by their kind (the text before the first
// digit or '='), counted: both programs report the same runs.
std::map<std::string, int> line_kinds(const std::string& text) {
  std::map<std::string, int> kinds;
  for (const std::string& line : lines_of(text)) {
    if (line.find_first_not_of("*.") == std::string::npos) continue;  // progress marks
    kinds[line.substr(0, line.find_first_of("=0123456789"))]++;
  }
  return kinds;
}

// Whether LIBSVM's own svm-predict can be run here.
bool libsvm_installed() { return std::system("command -v svm-predict >/dev/null 2>&1") == 0; }

// Mean negative log probability of the true classes of `test`.
double log_loss(const libsvm_model& model, const libsvm_problem& test) {
  const libsvm_predictor predictor(model);
  double total = 0;
  std::vector<double> p;
  for (long i = 0; i < test.size(); i++) {
    predictor.predict_probability(test.example(i), p);
    const auto it = std::find(model.labels.begin(), model.labels.end(), std::trunc(test.y[i]));
    total -= std::log(std::max(p[static_cast<std::size_t>(it - model.labels.begin())], 1e-15));
  }
  return total / static_cast<double>(test.size());
}

// A temporary folder holding the fixtures.
class LibsvmFiles : public BrindleTest {
 public:
  void SetUp() override {
    BrindleTest::SetUp();
    for (const auto& entry : fs::directory_iterator(fixtures)) {
      fs::copy_file(entry.path(), dir / entry.path().filename());
    }
  }
};

class LibsvmCommand : public LibsvmFiles, public testing::WithParamInterface<command_row> {
 public:
  std::vector<std::string> with(const std::string& program, std::vector<std::string> options,
                                const std::vector<std::string>& files) {
    options.insert(options.begin(), program);
    options.insert(options.end(), files.begin(), files.end());
    return options;
  }
};

// --- svm-train, then svm-predict with the model --------------------------

class LibsvmTrain : public LibsvmCommand {};

TEST_P(LibsvmTrain, GivesLibsvmsModelAndPredictions) {
  const command_row& row = GetParam();
  const brindle_result trained = run(with("svm-train", row.options, {row.files[0], "ours.model"}));
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_EQ(trained.err, read_text(fixtures / (row.name + ".train.err")));
  const std::string libsvm_out = read_text(fixtures / (row.name + ".train.out"));
  if (has(row.options, "-q")) {
    EXPECT_EQ(trained.out, "");
    EXPECT_EQ(libsvm_out, "");
  } else {
    EXPECT_EQ(line_kinds(trained.out), line_kinds(libsvm_out)) << trained.out;
  }

  const libsvm_model ours = model_in(dir / "ours.model");
  const libsvm_model theirs = model_in(fixtures / (row.name + ".model"));
  EXPECT_EQ(ours.svm_type, theirs.svm_type);
  EXPECT_EQ(ours.kernel_type, theirs.kernel_type);
  EXPECT_EQ(ours.degree, theirs.degree);
  // LIBSVM keeps the gamma and coef0 of its options in single precision.
  EXPECT_NEAR(ours.gamma, theirs.gamma, 1e-7 * std::fabs(theirs.gamma));
  EXPECT_NEAR(ours.coef0, theirs.coef0, 1e-7 * std::fabs(theirs.coef0));
  EXPECT_EQ(ours.nr_class, theirs.nr_class);
  EXPECT_EQ(ours.labels, theirs.labels);
  EXPECT_EQ(ours.has_probability(), theirs.has_probability());
  // Both solutions meet the stopping test only up to its tolerance: a few
  // multipliers at the margin are tiny on one side and zero on the other.
  const long few = std::max(3L, theirs.total_sv() / 30);
  EXPECT_LE(std::abs(ours.total_sv() - theirs.total_sv()), few)
      << ours.total_sv() << " support vectors against LIBSVM's " << theirs.total_sv();
  for (std::size_t c = 0; c < theirs.nr_sv.size() && c < ours.nr_sv.size(); c++) {
    EXPECT_LE(std::abs(ours.nr_sv[c] - theirs.nr_sv[c]), few) << "class " << theirs.labels[c];
  }

  // Decision values of the test set, every pair, within the solvers'
  // tolerance; the labels the same but for examples at a boundary.
  const libsvm_problem test = problem_in(fixtures / row.files[1]);
  const libsvm_predictor mine(ours), libsvm(theirs);
  const bool sigmoid_kernel = theirs.kernel_type == libsvm_kernel_kind::sigmoid;
  const bool nu_svc = theirs.svm_type == libsvm_type::nu_svc;
  std::vector<std::vector<double>> a, b;
  double range = 1;
  long differ = 0;
  for (long i = 0; i < test.size(); i++) {
    a.push_back(mine.decision_values(test.example(i)));
    b.push_back(libsvm.decision_values(test.example(i)));
    ASSERT_EQ(a.back().size(), b.back().size());
    for (double v : b.back()) range = std::max(range, std::fabs(v));
    if (theirs.classification()) differ += mine.predict(test.example(i)) != libsvm.predict(test.example(i));
  }
  // Differences in the units of the largest decision value of the set.
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); i++) {
    for (std::size_t m = 0; m < a[i].size(); m++) worst = std::max(worst, std::fabs(a[i][m] - b[i][m]) / range);
  }
  // nu-SVC divides by half its margin, which the solvers' tolerance moves
  // most; the sigmoid kernel is not positive definite, and its solutions
  // may part more.
  const double tolerance = sigmoid_kernel ? 0.15 : nu_svc ? 0.05 : 0.01;
  EXPECT_LE(worst, tolerance);
  EXPECT_LE(differ, std::max(2L, test.size() / 50)) << differ << " labels differ";
  RecordProperty("worst_decision_difference", std::to_string(worst));

  // Probability outputs from folds of our own: the test's log loss within
  // 5 % of LIBSVM's; a regression's Laplace scale within a fifth.
  if (theirs.has_probability() && theirs.classification()) {
    const double ours_loss = log_loss(ours, test), theirs_loss = log_loss(theirs, test);
    EXPECT_LE(std::fabs(ours_loss - theirs_loss), 0.05 * theirs_loss)
        << ours_loss << " against LIBSVM's " << theirs_loss;
  } else if (theirs.has_probability()) {
    EXPECT_NEAR(ours.probA[0], theirs.probA[0], 0.2 * theirs.probA[0]);
  }
}

TEST_P(LibsvmTrain, PredictsWithLibsvmsModelAsSvmPredictDoes) {
  const command_row& row = GetParam();
  std::vector<std::string> options;
  if (has(row.options, "-b")) options = {"-b", "1"};
  if (has(row.options, "-q")) options.push_back("-q");
  const brindle_result predicted =
      run(with("svm-predict", options, {row.files[1], row.name + ".model", "ours.pred"}));
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  EXPECT_EQ(predicted.out, read_text(fixtures / (row.name + ".pred.out")));
  const std::vector<std::string> ours = lines_of(read("ours.pred"));
  const std::vector<std::string> theirs = lines_of(read_text(fixtures / (row.name + ".pred")));
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); i++) {
    const std::vector<std::string> a = words_of(ours[i]), b = words_of(theirs[i]);
    ASSERT_EQ(a.size(), b.size()) << "line " << i + 1;
    for (std::size_t w = 0; w < a.size(); w++) {
      if (i == 0 && a[0] == "labels") {
        EXPECT_EQ(a[w], b[w]);
        continue;
      }
      // Labels exactly; probabilities (6 digits) within 1e-5; values of a
      // regression to the rounding of the kernel sums.
      const double x = std::stod(a[w]), y = std::stod(b[w]);
      EXPECT_NEAR(x, y, w == 0 ? 1e-9 * std::max(1.0, std::fabs(y)) : 1e-5)
          << "line " << i + 1 << ": " << ours[i] << " against " << theirs[i];
    }
  }
}

TEST_P(LibsvmTrain, OurModelReadsInLibsvmsSvmPredict) {
  if (!libsvm_installed()) GTEST_SKIP() << "LIBSVM's svm-predict (libsvm-tools) is not installed";
  const command_row& row = GetParam();
  ASSERT_EQ(run(with("svm-train", row.options, {row.files[0], "ours.model"})).status, 0);
  std::vector<std::string> options;
  if (has(row.options, "-b")) options = {"-b", "1"};
  ASSERT_EQ(run(with("svm-predict", options, {row.files[1], "ours.model", "ours.pred"})).status, 0);
  std::string command = "cd " + quoted(dir.string()) + " && svm-predict";
  for (const std::string& o : options) command += " " + o;
  command += " " + quoted(row.files[1]) + " ours.model theirs.pred >libsvm.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read("libsvm.out");
  const std::vector<std::string> ours = lines_of(read("ours.pred"));
  const std::vector<std::string> theirs = lines_of(read("theirs.pred"));
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); i++) {
    const std::vector<std::string> a = words_of(ours[i]), b = words_of(theirs[i]);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t w = 0; w < a.size(); w++) {
      if (a[w] == "labels") continue;
      const double x = std::stod(a[w]), y = std::stod(b[w]);
      EXPECT_NEAR(x, y, w == 0 ? 1e-9 * std::max(1.0, std::fabs(y)) : 1e-5) << "line " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LibsvmTrain, testing::ValuesIn(rows_of("train")), row_name);

// --- svm-train -v ----------------------------------------------------------

class LibsvmCrossValidation : public LibsvmCommand {};

TEST_P(LibsvmCrossValidation, AgreesWithLibsvmsFigures) {
  const command_row& row = GetParam();
  const brindle_result r = run(with("svm-train", row.options, row.files));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string theirs = read_text(fixtures / (row.name + ".cv.out"));
  EXPECT_EQ(line_kinds(r.out), line_kinds(theirs));
  if (theirs.find("Accuracy") != std::string::npos) {
    const double a = number_after(r.out, "Cross Validation Accuracy = ");
    const double b = number_after(theirs, "Cross Validation Accuracy = ");
    // Other folds, the same figure within two points.
    EXPECT_NEAR(a, b, 2.0) << r.out;
  } else {
    const double a = number_after(r.out, "Cross Validation Mean squared error = ");
    const double b = number_after(theirs, "Cross Validation Mean squared error = ");
    EXPECT_NEAR(a, b, 0.15 * b) << r.out;
    EXPECT_NEAR(number_after(r.out, "Cross Validation Squared correlation coefficient = "),
                number_after(theirs, "Cross Validation Squared correlation coefficient = "), 0.03);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LibsvmCrossValidation, testing::ValuesIn(rows_of("cv")), row_name);

// --- svm-scale ---------------------------------------------------------

class LibsvmScale : public LibsvmCommand {};

// Compares two texts line by line, word by word: INDEX:VALUE items by
// index and value, numbers within `tolerance` of each other.
void expect_same_numbers(const std::string& ours, const std::string& theirs, double tolerance) {
  const std::vector<std::string> a = lines_of(ours), b = lines_of(theirs);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i++) {
    const std::vector<std::string> x = words_of(a[i]), y = words_of(b[i]);
    ASSERT_EQ(x.size(), y.size()) << "line " << i + 1 << ": " << a[i] << " | " << b[i];
    for (std::size_t w = 0; w < x.size(); w++) {
      const std::size_t cx = x[w].find(':'), cy = y[w].find(':');
      ASSERT_EQ(x[w].substr(0, cx == std::string::npos ? 0 : cx + 1),
                y[w].substr(0, cy == std::string::npos ? 0 : cy + 1));
      if (!std::isdigit(static_cast<unsigned char>(y[w].back()))) {
        EXPECT_EQ(x[w], y[w]);
        continue;
      }
      const double u = std::stod(x[w].substr(cx == std::string::npos ? 0 : cx + 1));
      const double v = std::stod(y[w].substr(cy == std::string::npos ? 0 : cy + 1));
      EXPECT_NEAR(u, v, tolerance * std::max(1.0, std::fabs(v))) << "line " << i + 1;
    }
  }
}

TEST_P(LibsvmScale, ScalesAsSvmScaleDoes) {
  const command_row& row = GetParam();
  std::vector<std::string> options = row.options;
  for (std::string& o : options) {
    if (o == "RANGE") o = "ours.range";
  }
  const brindle_result r = run(with("svm-scale", options, row.files));
  ASSERT_EQ(r.status, 0) << r.err;
  // Printed with 6 digits: a value on the rounding edge may take the other
  // side of the last digit.
  expect_same_numbers(r.out, read_text(fixtures / (row.name + ".scaled")), 2e-6);
  if (has(row.options, "RANGE")) {
    expect_same_numbers(read("ours.range"), read_text(fixtures / (row.name + ".range")), 1e-14);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LibsvmScale, testing::ValuesIn(rows_of("scale")), row_name);

// --- command lines that fail -------------------------------------------------

class LibsvmFailure : public LibsvmCommand {};

// Failures whose message is worded our own way (the status stays LIBSVM's).
const std::map<std::string, std::string> own_wording = {
    {"fail_scale_limits",
     "inconsistent lower/upper limits: the lower one must be below the upper one\n"},
};

TEST_P(LibsvmFailure, EndsAsLibsvmDoes) {
  const command_row& row = GetParam();
  std::vector<std::string> args = row.options;
  args.insert(args.begin(), row.files[0]);
  args.insert(args.end(), row.files.begin() + 1, row.files.end());
  const brindle_result r = run(args);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(std::to_string(r.status) + "\n", read_text(fixtures / (row.name + ".status")));
  const auto own = own_wording.find(row.name);
  EXPECT_EQ(r.err, own != own_wording.end() ? own->second
                                            : read_text(fixtures / (row.name + ".err")));
  // Nothing half-written is left behind.
  EXPECT_FALSE(exists("out"));
}

INSTANTIATE_TEST_SUITE_P(Rows, LibsvmFailure, testing::ValuesIn(rows_of("fail")), row_name);

// --- the commands under their own names and in brindle predict ---------------

class LibsvmNames : public LibsvmFiles {};

TEST_F(LibsvmNames, AnInstalledNameRunsItsCommand) {
  fs::create_symlink(fs::path(ORVANE_BINARY_DIR) / "brindle", dir / "brindle-svm-train");
  fs::create_symlink(fs::path(ORVANE_BINARY_DIR) / "brindle", dir / "brindle-svm-predict");
  const std::string command = "cd " + quoted(dir.string()) +
                              " && ./brindle-svm-train -q -c 2 two_train.libsvm"
                              " && ./brindle-svm-predict -q two_test.libsvm two_train.libsvm.model p"
                              " >named.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read("named.out");
  EXPECT_EQ(read("named.out"), "");
  // The model is named after the training file, in the working folder.
  EXPECT_TRUE(exists("two_train.libsvm.model"));
  EXPECT_EQ(lines_of(read("p")).size(), 150u);
}

TEST_F(LibsvmNames, BrindlePredictAppliesLibsvmsModels) {
  // Each model file of LIBSVM's, given to brindle predict: the labels (or
  // values) svm-predict wrote, but for a tie of the vote, which ours gives
  // to the smaller label and LIBSVM to the one its model names first.
  for (const char* name : {"c_svc_default", "c_svc_three", "nu_svc", "one_class", "eps_svr",
                           "prob_three"}) {
    SCOPED_TRACE(name);
    const command_row row = [&] {
      for (const command_row& r : rows_of("train")) {
        if (r.name == name) return r;
      }
      return command_row();
    }();
    const bool probabilities = model_in(dir / (std::string(name) + ".model")).has_probability();
    std::vector<std::string> args = {"predict", std::string(name) + ".model", row.files[1], "p.txt"};
    if (probabilities) args.push_back("--probability");
    const brindle_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ours = lines_of(read("p.txt"));
    std::vector<std::string> theirs = lines_of(read_text(fixtures / (std::string(name) + ".pred")));
    ASSERT_FALSE(ours.empty());
    // Ours: "# examples ys" (and "probabilities" with the classes
    // ascending); LIBSVM's -b 1: "labels" in its own order.
    std::vector<std::string> our_classes = words_of(ours.front());
    our_classes.erase(our_classes.begin(), our_classes.begin() + std::min<std::size_t>(4, our_classes.size()));
    ours.erase(ours.begin());
    std::vector<std::string> their_classes;
    if (probabilities) {
      their_classes = words_of(theirs.front());
      their_classes.erase(their_classes.begin());
      theirs.erase(theirs.begin());
      ASSERT_EQ(std::set<std::string>(our_classes.begin(), our_classes.end()),
                std::set<std::string>(their_classes.begin(), their_classes.end()));
    }
    ASSERT_EQ(ours.size(), theirs.size());
    long differ = 0;
    for (std::size_t i = 0; i < ours.size(); i++) {
      const std::vector<std::string> x = words_of(ours[i]), y = words_of(theirs[i]);
      const double u = std::stod(x[0]), v = std::stod(y[0]);
      differ += std::fabs(u - v) > 1e-5 * std::max(1.0, std::fabs(v));
      for (std::size_t c = 0; c < their_classes.size(); c++) {
        const std::size_t at = static_cast<std::size_t>(
            std::find(our_classes.begin(), our_classes.end(), their_classes[c]) - our_classes.begin());
        EXPECT_NEAR(std::stod(x[1 + at]), std::stod(y[1 + c]), 1e-5) << "line " << i + 1;
      }
    }
    EXPECT_LE(differ, 1);
  }
}

TEST_F(LibsvmNames, OurProbabilitiesFromOurFoldsLoseLittle) {
  // brindle learn --probability on the three classes, as svm-train -b 1
  // trains them (no scaling, C 1, gamma 0.5): every example's probabilities
  // add up to one, the label is the most probable class, and the test's
  // log loss is close to LIBSVM's.
  write("three.txt", "@parameters\npattern\nno_scale\nC 1\n@examples\nformat sparse\n" +
                         [&] {
                           std::string text;
                           for (const std::string& line : lines_of(read("three_train.libsvm"))) {
                             const std::vector<std::string> w = words_of(line);
                             for (std::size_t i = 1; i < w.size(); i++) text += w[i] + " ";
                             text += "y:" + w[0] + "\n";
                           }
                           return text;
                         }());
  ASSERT_EQ(run({"learn", "three.txt", "--kernel", "radial", "--gamma", "0.5", "--probability",
                 "--seed", "3"})
                .status,
            0);
  const std::string model = read("three-svm.txt");
  EXPECT_EQ(count_lines_starting(model, "#model sigmoid "), 3);
  const brindle_result r =
      run({"predict", "three-svm.txt", "three_test.libsvm", "p.txt", "--probability"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read("p.txt"));
  ASSERT_EQ(lines.front(), "# examples ys probabilities 0 2 5");
  const libsvm_problem test = problem_in(fixtures / "three_test.libsvm");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(test.size()) + 1);
  const std::vector<double> classes = {0, 2, 5};
  double loss = 0;
  for (long i = 0; i < test.size(); i++) {
    const std::vector<std::string> w = words_of(lines[static_cast<std::size_t>(i) + 1]);
    ASSERT_EQ(w.size(), 4u);
    const std::vector<double> p = {std::stod(w[1]), std::stod(w[2]), std::stod(w[3])};
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-5);
    EXPECT_EQ(std::stod(w[0]), classes[static_cast<std::size_t>(
                                   std::max_element(p.begin(), p.end()) - p.begin())]);
    const std::size_t truth = static_cast<std::size_t>(
        std::find(classes.begin(), classes.end(), test.y[static_cast<std::size_t>(i)]) - classes.begin());
    loss -= std::log(std::max(p[truth], 1e-15));
  }
  loss /= static_cast<double>(test.size());
  const double libsvm_loss = log_loss(model_in(fixtures / "prob_three.model"), test);
  EXPECT_LE(std::fabs(loss - libsvm_loss), 0.05 * libsvm_loss) << loss << " against " << libsvm_loss;
}

}  // namespace
