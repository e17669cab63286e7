// Classes of a classification: any two labels trained as -1 and +1, more
// than two one-vs-one with a vote, against LIBSVM's results stored with the
// fixtures (tests/data/multiclass, script beside them); the confusion
// tables a command leaves for the window; multi-class model files.
#include <cmath>
#include <cstring>
#include <map>

#include "engine/tasks/classes.h"
#include "app/front_end.h"
#include "app/set_tests.h"
#include "engine/tasks/model_record.h"
#include "engine/tasks/one_vs_one.h"
#include "engine/core/thread_pool.h"
#include "app_fixture.h"

namespace {

std::string fixture(const std::string& dir, const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/" + dir + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// LIBSVM's figures of a multi-class fixture: "key value ..." lines, the
// confusion rows under "confusion".
struct expected_figures {
  std::map<std::string, std::vector<double>> values;
  std::vector<std::vector<long>> confusion;
  double operator[](const std::string& key) const { return values.at(key).at(0); }
};

expected_figures expected(const std::string& name) {
  expected_figures e;
  std::istringstream lines(fixture("multiclass", name + "_expected.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    std::vector<double> numbers;
    double v = 0;
    while (fields >> v) numbers.push_back(v);
    if (key == "confusion") {
      e.confusion.emplace_back(numbers.begin(), numbers.end());
    } else {
      e.values[key] = numbers;
    }
  }
  return e;
}

// The first column of a prediction file.
std::vector<double> labels_in(const std::string& text) {
  std::vector<double> labels;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    labels.push_back(std::strtod(line.c_str(), nullptr));
  }
  return labels;
}

// The first field of every line of a LIBSVM file.
std::vector<double> numbers_in(const std::string& text) { return labels_in(text); }

// The number after `prefix` in the last summary line that holds it.
double summary_number(const std::vector<std::string>& summary, const std::string& prefix) {
  double value = std::nan("");
  for (const std::string& line : summary) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) value = std::strtod(line.c_str() + at + prefix.size(), nullptr);
  }
  return value;
}

// Replaces the label (first field) of every line of an example text.
std::string relabelled(const std::string& text, double negative, double positive) {
  std::string result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    const double y = std::strtod(line.c_str(), nullptr);
    std::ostringstream label;
    label << (y > 0 ? positive : negative);
    result += label.str() + line.substr(blank) + "\n";
  }
  return result;
}

class Classes : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    front_end = command_options{};
    summary_take();
    // The window: classification, C, epsilon 0 and a radial kernel.
    w.select(control::hwndEditPattern, task_radios);
    w.select(control::hwndEditE, loss_radios);
    w.texts[control::hwndEditE1] = "0";
    w.select(control::hwndEditR, kernel_radios);
  }
  void TearDown() override {
    front_end = command_options{};
    summary_take();
    AppTest::TearDown();
  }
  void use(const std::string& C, const std::string& gamma) {
    w.texts[control::hwndEditC] = C;
    w.texts[control::hwndEditR1] = gamma;
  }
  // Writes an input file of a multi-class fixture: `parameters` (no
  // scaling, as LIBSVM's side), the training set and the test set.
  void write_fixture_input(const std::string& file, const std::string& name,
                           const std::string& parameters) {
    write(file, "@parameters\nno_scale\nverbosity 1\n" + parameters + "@examples\n" +
                    fixture("multiclass", name + "_train.txt") + "@examples\n" +
                    fixture("multiclass", name + "_test.txt"));
  }
};

}  // namespace

TEST(ConfusionTable, CountsFiguresAndUnknownLabels) {
  confusion_table t({0, 2, 5});
  // true, predicted
  const double cases[][2] = {{0, 0}, {0, 0}, {0, 2}, {2, 2}, {5, 2}, {5, 5}, {7, 5}};
  for (const auto& c : cases) t.add(c[0], c[1]);
  EXPECT_EQ(t.counts, (std::vector<std::vector<long>>{{2, 1, 0}, {0, 1, 0}, {0, 1, 1}}));
  EXPECT_EQ(t.unknown, 1);
  EXPECT_EQ(t.examples(), 7);
  EXPECT_EQ(t.correct(), 4);
  EXPECT_DOUBLE_EQ(t.accuracy(), 4.0 / 7);
  // Precision 2/2, 1/3, 1/1; recall 2/3, 1/1, 1/2.
  EXPECT_DOUBLE_EQ(t.mean_precision(), (1 + 1.0 / 3 + 1) / 3);
  EXPECT_DOUBLE_EQ(t.mean_recall(), (2.0 / 3 + 1 + 0.5) / 3);
  confusion_table sum({0, 2, 5});
  sum.merge(t);
  sum.merge(t);
  EXPECT_EQ(sum.counts[0][0], 4);
  EXPECT_EQ(sum.unknown, 2);

  std::ostringstream out;
  write_confusion_table(out, t);
  EXPECT_EQ(out.str(),
            "\nConfusion table (rows: true class, columns: predicted class):\n"
            "   | 0 2 5\n"
            "---+------\n"
            " 0 | 2 1 0\n"
            " 2 | 0 1 0\n"
            " 5 | 0 1 1\n"
            "Examples of no class of the model: 1 (label 7, counted as errors)\n\n");
}

TEST(ClassLabels, DistinctLabelsAndTheSidesOfTwo) {
  example_set_c set;
  std::istringstream in("8 1\n3 2\n8 3\n3 4\n");
  in >> set;
  const std::vector<double> labels = distinct_labels(set);
  EXPECT_EQ(labels, (std::vector<double>{3, 8}));
  EXPECT_FALSE(plain_sides(labels));
  EXPECT_TRUE(plain_sides({-1, 1}));
  ASSERT_TRUE(labels_to_sides(set, labels));
  EXPECT_EQ(distinct_labels(set), (std::vector<double>{-1, 1}));
  EXPECT_EQ(set.get_y(0), 1);
  EXPECT_EQ(set.get_y(1), -1);
  sides_to_labels(set, labels);
  EXPECT_EQ(set.get_y(0), 8);
  EXPECT_EQ(set.get_y(1), 3);
  // A label of neither class leaves the set as it is.
  EXPECT_FALSE(labels_to_sides(set, {3, 9}));
  EXPECT_EQ(set.get_y(0), 8);
  EXPECT_EQ(classes_text({0, 2, 5}), "0, 2 and 5");
}

TEST(OneVsOne, VotesWithTiesToTheSmallerLabel) {
  one_vs_one_c m;
  m.labels = {1, 4, 7};
  for (long a = 0; a < 3; a++) {
    for (long c = a + 1; c < 3; c++) {
      pair_machine p;
      p.negative = a;
      p.positive = c;
      m.machines.push_back(p);
    }
  }
  // Decision values of the machines 1|4, 1|7, 4|7; positive votes for the
  // larger class, 0 and below for the smaller.
  const struct {
    std::vector<double> values;
    double label;
  } cases[] = {
      {{1, 1, 1}, 7},      // 7 has two votes
      {{-1, -1, 1}, 1},    // 1 has two votes
      {{1, -1, 1}, 1},     // one vote each: the smallest label
      {{-1, 1, -1}, 1},    // one vote each again
      {{1, 0, -0.5}, 4},   // 0 votes for the smaller class
      {{0, 0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(m.vote(c.values), c.label);
}

TEST(OneVsOne, BindRefusesMachinesThatDoNotFitTheModel) {
  example_set_c set;
  std::istringstream in("1 1\n2 2\n3 3\n");
  in >> set;
  kernel_dot_c k;
  k.init(1, &set);
  parameters_c p;
  auto three = [] {
    one_vs_one_c m;
    m.labels = {1, 2, 3};
    for (long a = 0; a < 3; a++) {
      for (long c = a + 1; c < 3; c++) {
        pair_machine p;
        p.negative = a;
        p.positive = c;
        p.examples = {a, c};
        p.alphas = {-1, 1};
        m.machines.push_back(p);
      }
    }
    return m;
  };
  one_vs_one_c good = three();
  EXPECT_NO_THROW(good.bind(&set, &k, &p));
  EXPECT_EQ(good.support_vectors(), 3);

  std::vector<one_vs_one_c> bad(4, three());
  bad[0].machines.pop_back();                   // a pair missing
  std::swap(bad[1].machines[0], bad[1].machines[1]);  // pairs out of order
  bad[2].machines[2].examples[1] = 3;           // no fourth example
  bad[3].machines[1].alphas.pop_back();         // an alpha short
  for (one_vs_one_c& m : bad) EXPECT_THROW(m.bind(&set, &k, &p), read_exception);
}

TEST(OneVsOne, DecisionValuesOfASetAreThoseOfEachExampleBitForBit) {
  // Four classes, nine attributes; some examples of the set to predict lack
  // an attribute (0 is not stored), so both the batched dense path and the
  // pair kernel serve.
  auto text_of = [](long n, unsigned seed, bool holes) {
    std::ostringstream text;
    text.precision(17);
    unsigned state = seed;
    auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return static_cast<double>((state >> 8) % 20000) / 10000.0 - 1.0;
    };
    for (long i = 0; i < n; i++) {
      text << (i % 4) + 1;
      for (long k = 0; k < 9; k++) text << " " << (holes && i % 3 == 0 && k == 4 ? 0.0 : next());
      text << "\n";
    }
    return text.str();
  };
  example_set_c model;
  std::istringstream model_text(text_of(40, 7, false));
  model_text >> model;
  example_set_c set;
  std::istringstream set_text(text_of(30, 11, true));
  set_text >> set;
  kernel_radial_c k(0.4);
  k.init(1, &model);
  parameters_c p;
  one_vs_one_c m;
  m.labels = {1, 2, 3, 4};
  for (long a = 0; a < 4; a++) {
    for (long c = a + 1; c < 4; c++) {
      pair_machine machine;
      machine.negative = a;
      machine.positive = c;
      machine.b = 0.01 * static_cast<double>(a - c);
      for (long i = 0; i < model.size(); i++) {
        const long label = i % 4;
        if ((label == a || label == c) && i % 5 != 0) {
          machine.examples.push_back(i);
          machine.alphas.push_back(label == a ? -0.3 : 0.2 + 0.01 * static_cast<double>(i));
        }
      }
      m.machines.push_back(machine);
    }
  }
  m.bind(&model, &k, &p);
  for (int threads : {1, 3}) {
    thread_pool_c::set_threads(threads);
    const std::vector<std::vector<double>> all = m.decision_values(set);
    ASSERT_EQ(static_cast<long>(all.size()), set.size());
    for (long i = 0; i < set.size(); i++) {
      const std::vector<double> one = m.decision_values(set.get_example(i));
      ASSERT_EQ(all[static_cast<std::size_t>(i)].size(), one.size());
      for (std::size_t j = 0; j < one.size(); j++) {
        EXPECT_EQ(std::memcmp(&all[static_cast<std::size_t>(i)][j], &one[j], sizeof(double)), 0)
            << "example " << i << " machine " << j << " threads " << threads;
      }
    }
  }
  thread_pool_c::set_threads(1);
}

TEST(ModelRecord, MachinesOfManyClassesReadBack) {
  parameters_c p;
  p.pattern = 1;
  kernel_radial_c radial(0.25);
  model_record r = make_model_record(p, radial);
  r.labels = {0, 2, 5};
  for (long a = 0; a < 3; a++) {
    for (long c = a + 1; c < 3; c++) {
      pair_machine m;
      m.negative = a;
      m.positive = c;
      m.b = 0.125 * static_cast<double>(a - c);
      // More multipliers than one line holds.
      for (long i = 0; i < 14; i++) {
        m.examples.push_back(3 * i + a);
        m.alphas.push_back(i % 2 ? 1.0 / 3 : -0.7 * static_cast<double>(i));
      }
      r.machines.push_back(m);
    }
  }
  std::ostringstream out;
  write_model_record(out, r);
  std::istringstream in("# svm example set\n1 2 3\n" + out.str());
  const model_record back = read_model_record(in);
  EXPECT_EQ(back.labels, r.labels);
  ASSERT_EQ(back.machines.size(), 3u);
  for (std::size_t m = 0; m < 3; m++) {
    EXPECT_EQ(back.machines[m].negative, r.machines[m].negative);
    EXPECT_EQ(back.machines[m].positive, r.machines[m].positive);
    EXPECT_NEAR(back.machines[m].b, r.machines[m].b, 1e-14);
    EXPECT_EQ(back.machines[m].examples, r.machines[m].examples);
    ASSERT_EQ(back.machines[m].alphas.size(), r.machines[m].alphas.size());
    for (std::size_t j = 0; j < r.machines[m].alphas.size(); j++) {
      // Sixteen digits, read by the number grammar of every model file.
      EXPECT_NEAR(back.machines[m].alphas[j], r.machines[m].alphas[j],
                  1e-14 * std::fabs(r.machines[m].alphas[j]));
    }
  }
  EXPECT_EQ(back.kernel_definition, r.kernel_definition);

  const char* damaged[] = {
      "#model labels 1 2 3\n#model machine 1 4\n",      // a class not among the labels
      "#model labels 1 2 3\n#model machine 1\n",        // one class
      "#model labels 1 2 3\n#model   b 0.5\n",          // b before any machine
      "#model labels 1 2 3\n#model machine 1 2\n#model   alphas 0:1\n",    // example 0
      "#model labels 1 2 3\n#model machine 1 2\n#model   alphas 1.5:1\n",  // not a number
      "#model labels 1 2 3\n#model machine 1 2\n#model   alphas 2:x\n",
  };
  for (const char* text : damaged) {
    std::istringstream damaged_in(text);
    EXPECT_THROW(read_model_record(damaged_in), read_exception) << text;
  }
}

// The same two-class fixture with the labels -1/+1, 0/1, 1/2 and 3/8
// trains the same machine: the same multipliers and threshold, the same
// accuracy, and the model, the prediction file and the tables speak the
// file's labels.
TEST_F(Classes, AnyTwoLabelsTrainAsMinusOneAndPlusOne) {
  const std::string train = fixture("cli", "two_class_train.txt");
  std::string test;
  {
    // The labelled test set of the two-class example file.
    const std::string all = fixture("cli", "two_class.txt");
    const std::size_t second = all.find("@examples", all.find("@examples") + 1);
    const std::size_t third = all.find("@examples", second + 1);
    test = all.substr(second + 10, third - second - 10);
  }
  use("1", "0.7");
  const double pairs[][2] = {{-1, 1}, {0, 1}, {1, 2}, {3, 8}};
  std::vector<double> reference_alphas;
  double reference_b = 0;
  std::string reference_accuracy;
  for (const auto& labels : pairs) {
    const double negative = labels[0], positive = labels[1];
    SCOPED_TRACE(std::to_string(negative) + "/" + std::to_string(positive));
    write("train.txt", "@parameters\nverbosity 1\n@examples\n" +
                           relabelled(train, negative, positive) + "@examples\n" +
                           relabelled(test, negative, positive) + "@examples\nformat x\n0 0\n");
    InputFilename = "train.txt";
    // The same draws of the working-set selection for every pair of labels.
    svm_seed_random(1);
    learn(learn_state);
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");

    example_set_c model;
    std::istringstream model_text(read("train-svm.txt"));
    model_text >> model;
    std::vector<double> alphas;
    for (long i = 0; i < model.size(); i++) {
      EXPECT_TRUE(model.get_y(i) == negative || model.get_y(i) == positive);
      // The multiplier has the sign of the side the label trains as.
      if (model.get_alpha(i) != 0) {
        EXPECT_EQ(model.get_alpha(i) > 0, model.get_y(i) == positive);
      }
      alphas.push_back(model.get_alpha(i));
    }
    std::istringstream record_text(read("train-svm.txt"));
    EXPECT_EQ(read_model_record(record_text).labels, (std::vector<double>{negative, positive}));

    const std::vector<std::string> summary = summary_take();
    std::string accuracy;
    for (const std::string& line : summary) {
      if (line.rfind("Test set 1", 0) == 0) accuracy = line;
    }
    ASSERT_FALSE(accuracy.empty());
    ASSERT_EQ(command_results.tables.size(), 1u);
    const confusion_table& table = command_results.tables[0].table;
    EXPECT_EQ(table.labels, (std::vector<double>{negative, positive}));
    EXPECT_EQ(table.examples(), 10);
    EXPECT_EQ(table.unknown, 0);
    for (double label : labels_in(read("train-pred2.txt"))) {
      EXPECT_TRUE(label == negative || label == positive) << label;
    }
    if (reference_alphas.empty()) {
      reference_alphas = alphas;
      reference_b = model.get_b();
      reference_accuracy = accuracy;
      EXPECT_FALSE(has_line(read("output.txt"), "Classes: -1 as -1, 1 as +1"));
    } else {
      EXPECT_EQ(alphas, reference_alphas);
      EXPECT_EQ(model.get_b(), reference_b);
      EXPECT_EQ(accuracy, reference_accuracy);
      std::ostringstream classes;
      classes << "Classes: " << negative << " as -1, " << positive << " as +1";
      EXPECT_TRUE(has_line(read("output.txt"), classes.str()));
    }
  }
}

// A training set of one label predicts that label (as LIBSVM does), and a
// test label it never saw counts as an error; the warning reaches the box
// (standard error for brindle) too.
TEST_F(Classes, OneLabelPredictsItsLabelAndWarns) {
  use("1", "0.7");
  write("train.txt", "@parameters\nverbosity 1\n@examples\n3 0 1\n3 1 0\n3 1 1\n"
                     "@examples\n3 0 0\n7 1 1\n3 2 2\n7 0 2\n");
  InputFilename = "train.txt";
  learn(learn_state);
  const std::string output = read("output.txt");
  const std::string text = "The training set holds one class only (label 3): the model predicts "
                           "3 for every example.";
  EXPECT_TRUE(has_line(output, "WARNING: " + text));
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"Warning: " + text, "Orvane: Finished"}));
  EXPECT_EQ(read("train-pred.txt"), "# examples ys\n3\n3\n3\n3\n");
  EXPECT_TRUE(has_line(output, "Accuracy  : 0.5")) << output;
  // The model file speaks the label, so Predict gives the same.
  EXPECT_NE(read("train-svm.txt").find("\n3 0 1"), std::string::npos);
}

// One-vs-one against LIBSVM with the same C and radial kernel, no scaling:
// the test accuracy and confusion table, and LIBSVM's label for (almost)
// every example.
TEST_F(Classes, OneVsOneMatchesLibsvmOnThreeAndTenClasses) {
  for (const std::string name : {"three", "ten"}) {
    SCOPED_TRACE(name);
    const expected_figures e = expected(name);
    std::ostringstream C, gamma;
    C << e["C"];
    gamma << e["gamma"];
    use(C.str(), gamma.str());
    write_fixture_input("data.txt", name, "");
    InputFilename = "data.txt";
    learn(learn_state);
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
    ASSERT_EQ(command_results.tables.size(), 1u);
    const confusion_table& table = command_results.tables[0].table;
    EXPECT_EQ(table.labels, e.values.at("classes"));
    EXPECT_EQ(table.counts, e.confusion);
    EXPECT_EQ(table.correct(), static_cast<long>(e["test_correct"]));
    // The summary shows six digits.
    EXPECT_NEAR(summary_number(summary_take(), ": accuracy "), e["test_accuracy"], 1e-6);

    const std::vector<double> ours = labels_in(read("data-pred.txt"));
    const std::vector<double> libsvm = numbers_in(fixture("multiclass", name + "_ref.txt"));
    ASSERT_EQ(ours.size(), libsvm.size());
    long differ = 0;
    for (std::size_t i = 0; i < ours.size(); i++) differ += ours[i] != libsvm[i];
    EXPECT_EQ(differ, 0);

    const std::string output = read("output.txt");
    EXPECT_NE(output.find("Confusion table (rows: true class, columns: predicted class):"),
              std::string::npos);
    std::ostringstream accuracy;
    accuracy.precision(8);
    accuracy << "Accuracy  : " << e["test_accuracy"];
    EXPECT_TRUE(has_line(output, accuracy.str()));
  }
}

// Cross-validation on the folds LIBSVM was run on (the file's order):
// the accuracy of the vote within a point of LIBSVM's.
TEST_F(Classes, CrossValidationOfTheVoteMatchesLibsvmOnTheSameFolds) {
  for (const std::string name : {"three", "ten"}) {
    SCOPED_TRACE(name);
    const expected_figures e = expected(name);
    std::ostringstream C, gamma;
    C << e["C"];
    gamma << e["gamma"];
    use(C.str(), gamma.str());
    write_fixture_input("data.txt", name,
                        "cross_validation " + std::to_string(static_cast<int>(e["cv_folds"])) +
                            "\ncv_inorder\n");
    InputFilename = "data.txt";
    learn(learn_state);
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
    const double accuracy = summary_number(summary_take(), "folds): accuracy ");
    EXPECT_NEAR(accuracy, e["cv_accuracy"], 0.01);
  }
}

// The search for C judges a multi-class C by the cross-validated error of
// the vote: the C it keeps is the best of those a cross-validation at
// each gives.
TEST_F(Classes, SearchForCTakesTheBestCrossValidatedVote) {
  std::map<double, double> accuracy_at;
  for (const char* C : {"0.01", "1", "100"}) {
    use(C, "0.25");
    write_fixture_input("data.txt", "three", "cross_validation 5\ncv_inorder\n");
    InputFilename = "data.txt";
    learn(learn_state);
    accuracy_at[std::strtod(C, nullptr)] = summary_number(summary_take(), "folds): accuracy ");
  }
  // Among equal accuracies the smallest C, as the scan keeps it.
  double best = 0, best_accuracy = -1;
  for (const auto& [C, accuracy] : accuracy_at) {
    if (accuracy > best_accuracy) {
      best = C;
      best_accuracy = accuracy;
    }
  }
  ASSERT_LT(accuracy_at[0.01], best_accuracy);  // the choice matters

  write_fixture_input("data.txt", "three",
                      "cross_validation 5\ncv_inorder\nsearch_C m\nCmin 0.01\nCmax 100\n"
                      "Cdelta 100\n");
  InputFilename = "data.txt";
  learn(learn_state);
  ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
  EXPECT_EQ(summary_number(summary_take(), "Best C found by the search: "), best);
}

// Learn, the window's Predict on an input file that starts with the model,
// and Predict with the model file beside a data file give the same
// labels; the model file reads back to the same machines, also for
// nu-classification.
TEST_F(Classes, LearnAndBothPredictsAgreeOnManyClasses) {
  const std::string test = fixture("multiclass", "three_test.txt");
  write("points.txt", "@examples\n" + test);
  for (const bool nu : {false, true}) {
    SCOPED_TRACE(nu ? "nu" : "C");
    w.select(nu ? control::hwndEditNu : control::hwndEditE, loss_radios);
    w.texts[control::hwndEditNu1] = "0.3";
    use("1", "0.25");
    write_fixture_input("data.txt", "three", "");
    InputFilename = "data.txt";
    learn(learn_state);
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
    const std::vector<double> learned = labels_in(read("data-pred.txt"));
    ASSERT_EQ(learned.size(), 90u);
    const confusion_table learned_table = command_results.tables.at(0).table;
    EXPECT_GT(learned_table.accuracy(), 0.8);

    const std::string model = read("data-svm.txt");
    std::istringstream model_in(model);
    const model_record record = read_model_record(model_in);
    EXPECT_EQ(record.labels, (std::vector<double>{0, 2, 5}));
    EXPECT_EQ(record.nu_given, nu ? 1 : 0);
    ASSERT_EQ(record.machines.size(), 3u);
    // Written again and read back, the record holds the same machines.
    std::ostringstream again;
    write_model_record(again, record);
    std::istringstream again_in(again.str());
    const model_record back = read_model_record(again_in);
    EXPECT_EQ(back.labels, record.labels);
    ASSERT_EQ(back.machines.size(), record.machines.size());
    for (std::size_t m = 0; m < back.machines.size(); m++) {
      EXPECT_EQ(back.machines[m].examples, record.machines[m].examples);
      EXPECT_NEAR(back.machines[m].b, record.machines[m].b, 1e-13);
      for (std::size_t j = 0; j < back.machines[m].alphas.size(); j++) {
        EXPECT_NEAR(back.machines[m].alphas[j], record.machines[m].alphas[j], 1e-13);
      }
    }

    // The window's task radio says nothing about the model's task.
    w.select(control::hwndEditRegression, task_radios);
    write("apply.txt", "@parameters\n@examples\n" + model + "@examples\n" + test);
    InputFilename = "apply.txt";
    predict(predict_state);
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
    EXPECT_EQ(labels_in(read("apply-pred.txt")), learned);
    ASSERT_EQ(command_results.tables.size(), 1u);
    EXPECT_EQ(command_results.tables[0].table.counts, learned_table.counts);

    predict_model_data(predict_state, "data-svm.txt", "points.txt", "");
    ASSERT_EQ(w.boxes.back(), "Orvane: Finished");
    EXPECT_EQ(labels_in(read("points-pred.txt")), learned);
    w.select(control::hwndEditPattern, task_radios);
  }
}

// A LIBSVM file has no parameters section: the window hands all its
// controls over all the same. Pattern and C 2 train a classification with
// C 2 (not a regression with C 1); Regression trains a regression; nothing
// holds the command up with a box.
TEST_F(Classes, WindowSettingsReachAFileWithoutParameters) {
  write("three.libsvm", fixture("../../examples", "three-classes-train.libsvm"));
  InputFilename = "three.libsvm";
  use("2", "0.25");
  learn(learn_state);
  std::string output = read("output.txt");
  EXPECT_TRUE(has_line(output, "PSVM generated")) << output;
  EXPECT_TRUE(has_line(output, "Training started with C = 2.")) << output;
  EXPECT_TRUE(has_line(output, "Classes: 0, 2 and 5")) << output;
  // LIBSVM's users scale with their own tool: the file is not scaled.
  EXPECT_EQ(output.find("scal"), std::string::npos) << output;
  EXPECT_EQ(w.boxes, std::vector<std::string>{"Orvane: Finished"});

  w.boxes.clear();
  w.select(control::hwndEditRegression, task_radios);
  learn(learn_state);
  output = read("output.txt");
  EXPECT_TRUE(has_line(output, "RSVM generated")) << output;
  EXPECT_TRUE(has_line(output, "Training started with C = 2.")) << output;
  EXPECT_EQ(w.boxes, std::vector<std::string>{"Orvane: Finished"});
}
