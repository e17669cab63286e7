// The engine's public face, used as a caller outside the engine uses it:
// datasets from dense and CSR arrays, training of every task, models that
// predict as the command line's do and survive their text, checks that
// return messages, trainings on several threads at once, and
// cross-validation that does not depend on the pool's threads.
#include <gtest/gtest.h>

#include <brindle/brindle.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A LIBSVM file as CSR arrays.
struct csr_file {
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int32_t> indices;
  std::vector<double> values;
  std::vector<double> y;
  long cols = 0;

  brindle::dataset data() const {
    return brindle::dataset::csr(indptr.data(), indices.data(), values.data(),
                                 static_cast<long>(y.size()), cols, y.data());
  }
};

csr_file read_libsvm(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/" + name);
  csr_file f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream items(line);
    double label;
    if (!(items >> label)) continue;
    f.y.push_back(label);
    std::string item;
    while (items >> item) {
      const std::size_t colon = item.find(':');
      const int index = std::stoi(item.substr(0, colon));
      f.indices.push_back(index - 1);
      f.values.push_back(std::stod(item.substr(colon + 1)));
      f.cols = std::max<long>(f.cols, index);
    }
    f.indptr.push_back(static_cast<std::int64_t>(f.indices.size()));
  }
  return f;
}

brindle::settings radial(double C, double gamma) {
  brindle::settings s;
  s.C = C;
  s.kernel.name = "radial";
  s.kernel.parameters = {{"gamma", gamma}};
  return s;
}

long equal(const std::vector<double>& a, const std::vector<double>& b) {
  long n = 0;
  for (std::size_t i = 0; i < a.size(); i++) n += a[i] == b[i];
  return n;
}

// Points on two interleaved half circles, labelled `low` and `high`.
std::vector<double> moons(long n, std::vector<double>* y, double low, double high) {
  std::vector<double> x;
  for (long i = 0; i < n; i++) {
    const double t = 3.14159265 * static_cast<double>(i % (n / 2)) / static_cast<double>(n / 2);
    const bool upper = i < n / 2;
    x.push_back(upper ? std::cos(t) : 1 - std::cos(t));
    x.push_back(upper ? std::sin(t) : 0.5 - std::sin(t) + 0.03 * static_cast<double>(i % 7));
    y->push_back(upper ? low : high);
  }
  return x;
}

}  // namespace

// Three classes one-vs-one, as LIBSVM trains them at C 1 and gamma 0.25:
// 102 support vectors and 80 of 90 test examples right.
TEST(Face, ThreeClassesPredictAsLibsvm) {
  const csr_file train = read_libsvm("examples/three-classes-train.libsvm");
  const csr_file test = read_libsvm("examples/three-classes-test.libsvm");
  const brindle::model m = brindle::train(train.data(), radial(1, 0.25));
  EXPECT_EQ(m.classes(), (std::vector<double>{0, 2, 5}));
  EXPECT_EQ(m.support_vectors(), 102);
  EXPECT_EQ(m.machines().size(), 3u);
  EXPECT_EQ(equal(m.predict(test.data()), test.y), 80);
  EXPECT_EQ(m.decision_values(test.data())[0].size(), 3u);
}

// Each machine's training tells its iterations; a limit stops every
// machine there, and a model read from its text has none to tell.
TEST(Face, IterationsPerMachine) {
  const csr_file train = read_libsvm("examples/three-classes-train.libsvm");
  brindle::settings s = radial(1, 0.25);
  const brindle::model m = brindle::train(train.data(), s);
  const std::vector<long> done = m.iterations();
  ASSERT_EQ(done.size(), 3u);
  for (long n : done) {
    EXPECT_GT(n, 5);
    EXPECT_LT(n, s.max_iterations);
  }
  s.max_iterations = 5;
  EXPECT_EQ(brindle::train(train.data(), s).iterations(), (std::vector<long>{5, 5, 5}));
  std::vector<double> y;
  const std::vector<double> x = moons(100, &y, -1, 1);
  const brindle::model two = brindle::train(brindle::dataset::dense(x.data(), 100, 2, y.data()), radial(1, 1));
  ASSERT_EQ(two.iterations().size(), 1u);
  EXPECT_GT(two.iterations()[0], 0);
  EXPECT_TRUE(brindle::model::from_text(m.to_text()).iterations().empty());
}

// Dense rows and CSR arrays of the same examples train the same model, and
// a model's text gives a model that predicts the same, bit for bit.
TEST(Face, DenseAndSparseAgreeAndTheModelTextRoundTrips) {
  std::vector<double> y;
  const std::vector<double> x = moons(200, &y, 3, 8);
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int32_t> indices;
  std::vector<double> values;
  for (long r = 0; r < 200; r++) {
    for (int c = 0; c < 2; c++) {
      if (x[r * 2 + c] == 0) continue;
      indices.push_back(c);
      values.push_back(x[r * 2 + c]);
    }
    indptr.push_back(static_cast<std::int64_t>(indices.size()));
  }
  const brindle::dataset dense = brindle::dataset::dense(x.data(), 200, 2, y.data());
  const brindle::dataset sparse =
      brindle::dataset::csr(indptr.data(), indices.data(), values.data(), 200, 2, y.data());
  const brindle::model a = brindle::train(dense, radial(10, 2));
  const brindle::model b = brindle::train(sparse, radial(10, 2));
  EXPECT_EQ(a.decision_values(dense), b.decision_values(dense));
  EXPECT_EQ(a.classes(), (std::vector<double>{3, 8}));
  EXPECT_GT(equal(a.predict(dense), y), 190);

  const brindle::model c = brindle::model::from_text(a.to_text());
  EXPECT_EQ(c.predict(dense), a.predict(dense));
  const std::vector<std::vector<double>> before = a.decision_values(dense);
  const std::vector<std::vector<double>> after = c.decision_values(dense);
  for (std::size_t i = 0; i < before.size(); i++) EXPECT_NEAR(after[i][0], before[i][0], 1e-12);
  // The file `brindle predict` reads: its record names the labels.
  EXPECT_NE(a.to_text().find("#model labels 3 8\n"), std::string::npos);
}

// A machine's examples are places in the training set as given: the
// trainer's reordering of its examples does not show, for two classes as
// for one-vs-one, regression and distribution estimation alike.
TEST(Face, MachinesNameTheTrainingSetsPlaces) {
  using rows_t = std::vector<std::vector<std::pair<long, double>>>;
  const csr_file three = read_libsvm("examples/three-classes-train.libsvm");
  rows_t three_rows;
  for (std::size_t r = 0; r + 1 < three.indptr.size(); r++) {
    three_rows.emplace_back();
    for (std::int64_t k = three.indptr[r]; k < three.indptr[r + 1]; k++) {
      three_rows.back().emplace_back(three.indices[static_cast<std::size_t>(k)],
                                     three.values[static_cast<std::size_t>(k)]);
    }
  }
  std::vector<double> y;
  const std::vector<double> x = moons(150, &y, -1, 1);
  rows_t moon_rows(150);
  for (long r = 0; r < 150; r++) {
    for (long c = 0; c < 2; c++) {
      const double v = x[static_cast<std::size_t>(r * 2 + c)];
      if (v != 0) moon_rows[static_cast<std::size_t>(r)].emplace_back(c, v);
    }
  }
  std::vector<double> wave;
  for (long i = 0; i < 150; i++) wave.push_back(std::sin(3 * x[i * 2]));
  brindle::settings regression = radial(10, 2);
  regression.task = brindle::task::regression;
  regression.epsilon = 0.05;
  brindle::settings distribution = radial(1, 2);
  distribution.task = brindle::task::distribution;
  distribution.nu = 0.3;
  const brindle::dataset moon = brindle::dataset::dense(x.data(), 150, 2, y.data());
  const std::vector<std::tuple<brindle::dataset, brindle::settings, const rows_t*>> cases = {
      {moon, radial(10, 2), &moon_rows},
      {three.data(), radial(1, 0.25), &three_rows},
      {brindle::dataset::dense(x.data(), 150, 2, wave.data()), regression, &moon_rows},
      {moon, distribution, &moon_rows}};
  for (std::size_t k = 0; k < cases.size(); k++) {
    const auto& [d, s, expected] = cases[k];
    const brindle::model m = brindle::train(d, s);
    EXPECT_EQ(m.support_vector_rows(), *expected) << k;
    // The model text keeps that order (its numbers to 16 digits).
    const rows_t read = brindle::model::from_text(m.to_text()).support_vector_rows();
    ASSERT_EQ(read.size(), expected->size()) << k;
    for (std::size_t i = 0; i < read.size(); i++) {
      ASSERT_EQ(read[i].size(), (*expected)[i].size()) << k << " " << i;
      for (std::size_t j = 0; j < read[i].size(); j++) {
        EXPECT_EQ(read[i][j].first, (*expected)[i][j].first);
        EXPECT_NEAR(read[i][j].second, (*expected)[i][j].second, 1e-14);
      }
    }
  }
  // Two classes: a support vector of the -1 side has a negative multiplier.
  const brindle::model::machine mm = brindle::train(moon, radial(10, 2)).machines()[0];
  ASSERT_GT(mm.examples.size(), 10u);
  for (std::size_t j = 0; j < mm.examples.size(); j++) {
    EXPECT_EQ(mm.alphas[j] > 0, y[static_cast<std::size_t>(mm.examples[j])] > 0) << j;
  }
}

// A class weight scales the bound of its own class's multipliers: at a
// small C many of them reach C times their class's weight, none passes it.
TEST(Face, ClassWeightsBoundTheirOwnClass) {
  const csr_file three = read_libsvm("examples/three-classes-train.libsvm");
  std::vector<double> y;
  const std::vector<double> x = moons(200, &y, 3, 8);
  const brindle::dataset moon = brindle::dataset::dense(x.data(), 200, 2, y.data());
  const std::vector<std::pair<double, double>> weights{{0, 0.5}, {2, 2}, {5, 4}, {3, 0.5}, {8, 4}};
  for (const brindle::dataset* d : {&moon, static_cast<const brindle::dataset*>(nullptr)}) {
    brindle::settings s = radial(0.1, 0.5);
    s.class_weights = weights;
    const brindle::model m = brindle::train(d ? *d : three.data(), s);
    for (const brindle::model::machine& mm : m.machines()) {
      double largest[2] = {0, 0};
      for (double a : mm.alphas) {
        double& side = largest[a > 0];
        side = std::max(side, std::fabs(a));
      }
      for (int positive = 0; positive < 2; positive++) {
        const double label = positive ? mm.positive_label : mm.negative_label;
        double w = 1;
        for (const auto& [l, f] : weights) w = l == label ? f : w;
        EXPECT_NEAR(largest[positive], 0.1 * w, 1e-12) << label;
      }
    }
  }
}

// Every task through the same call, its predictions of the kind it makes.
TEST(Face, EveryTaskTrains) {
  std::vector<double> y;
  const std::vector<double> x = moons(120, &y, -1, 1);
  std::vector<double> wave;
  for (long i = 0; i < 120; i++) wave.push_back(std::sin(3 * x[i * 2]));
  const brindle::dataset classes = brindle::dataset::dense(x.data(), 120, 2, y.data());
  const brindle::dataset values = brindle::dataset::dense(x.data(), 120, 2, wave.data());

  brindle::settings s = radial(10, 2);
  s.task = brindle::task::regression;
  s.epsilon = 0.01;
  double worst = 0;
  const std::vector<double> fitted = brindle::train(values, s).predict(values);
  for (std::size_t i = 0; i < fitted.size(); i++) worst = std::max(worst, std::fabs(fitted[i] - wave[i]));
  EXPECT_LT(worst, 0.1);

  s.task = brindle::task::nu_regression;
  s.nu = 0.5;
  EXPECT_EQ(brindle::train(values, s).predict(values).size(), 120u);

  s.task = brindle::task::nu_classification;
  s.nu = 0.2;
  EXPECT_GT(equal(brindle::train(classes, s).predict(classes), y), 110);

  s.task = brindle::task::distribution;
  s.nu = 0.2;
  const std::vector<double> inside = brindle::train(classes, s).predict(classes);
  long outside = 0;
  for (double v : inside) {
    EXPECT_TRUE(v == 1 || v == -1);
    outside += v < 0;
  }
  EXPECT_GT(outside, 0);
  EXPECT_LT(outside, 120);
}

// Settings that cannot be used say why, before anything trains.
TEST(Face, ChecksReturnMessages) {
  struct case_t {
    void (*change)(brindle::settings&);
    std::string message;
  };
  const std::vector<case_t> cases = {
      {[](brindle::settings& s) { s.tolerance = 0; }, "tolerance must be above 0"},
      {[](brindle::settings& s) {
         s.task = brindle::task::nu_classification;
         s.nu = 1.5;
       },
       "nu must be above 0 and at most 1"},
      {[](brindle::settings& s) { s.kernel.name = "gaussian"; }, "kernel: Unknown kernel type: gaussian"},
      {[](brindle::settings& s) { s.working_set_size = 1; }, "the working set needs at least 2 examples"},
      {[](brindle::settings& s) { s.class_weights = {{1, -2}}; }, "class weights must be 0 or more"},
  };
  for (const case_t& c : cases) {
    brindle::settings s = radial(1, 1);
    c.change(s);
    EXPECT_EQ(brindle::check(s), c.message);
    std::vector<double> y{1, -1};
    const std::vector<double> x{1, -1};
    EXPECT_THROW(brindle::train(brindle::dataset::dense(x.data(), 2, 1, y.data()), s), brindle::error);
  }
  EXPECT_EQ(brindle::check(radial(1, 1)), "");
}

// Composite kernels as structured values: a radial kernel on the first
// attribute plus a dot kernel on the second.
TEST(Face, CompositeKernels) {
  brindle::kernel_spec sum;
  sum.name = "aggregation";
  brindle::kernel_spec first;
  first.name = "radial";
  first.parameters = {{"gamma", 0.5}};
  first.first = first.last = 1;
  brindle::kernel_spec second;
  second.name = "dot";
  second.first = second.last = 2;
  sum.parts = {first, second};
  EXPECT_EQ(sum.text(),
            "type aggregation\nnumber_parts 2\nrange 1 1\nrange 2 2\n@part\ntype radial\n"
            "gamma 0.5\n@part\ntype dot\n");
  brindle::settings s;
  s.kernel = sum;
  EXPECT_EQ(brindle::check(s), "");
  std::vector<double> y;
  const std::vector<double> x = moons(100, &y, -1, 1);
  const brindle::dataset d = brindle::dataset::dense(x.data(), 100, 2, y.data());
  EXPECT_GT(equal(brindle::train(d, s).predict(d), y), 80);
}

// Trainings on several threads at once, each with its own log, give the
// models each gives alone (scripts/test.sh runs this under
// ThreadSanitizer).
TEST(FaceThreads, TrainingsAtOnceEqualTrainingsAlone) {
  const csr_file three = read_libsvm("examples/three-classes-train.libsvm");
  std::vector<double> y;
  const std::vector<double> x = moons(300, &y, -1, 1);
  const brindle::dataset moon = brindle::dataset::dense(x.data(), 300, 2, y.data());
  const brindle::dataset classes = three.data();
  std::vector<brindle::settings> jobs;
  for (double C : {0.5, 5.0, 50.0}) jobs.push_back(radial(C, 0.5));
  jobs[1].task = brindle::task::nu_classification;
  jobs[1].nu = 0.3;
  jobs[2].working_set_size = 30;
  auto run = [&](std::size_t k, std::string* log) {
    std::ostringstream messages;
    brindle::context c;
    c.log = &messages;
    c.task = k;
    const brindle::model m = brindle::train(k % 2 ? classes : moon, jobs[k % jobs.size()], c);
    *log = messages.str();
    return m.to_text();
  };
  const std::size_t n = 6;
  std::vector<std::string> alone(n), alone_logs(n), together(n), together_logs(n);
  for (std::size_t k = 0; k < n; k++) alone[k] = run(k, &alone_logs[k]);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < n; k++) {
    threads.emplace_back([&, k] { together[k] = run(k, &together_logs[k]); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < n; k++) {
    EXPECT_EQ(together[k], alone[k]) << k;
    EXPECT_NE(alone_logs[k].find("Support Vectors"), std::string::npos) << k;
  }
}

// Decision values spread over the pool's threads equal those of one
// thread, bit for bit, for two classes and one-vs-one alike; a composite
// kernel (computed on one thread) gives the same values too.
TEST(FaceThreads, DecisionValuesDoNotDependOnThePool) {
  const csr_file three = read_libsvm("examples/three-classes-train.libsvm");
  std::vector<double> y;
  const std::vector<double> x = moons(400, &y, 1, 2);
  const brindle::dataset moon = brindle::dataset::dense(x.data(), 400, 2, y.data());
  // Twice the radial kernel at half the C is the same problem.
  brindle::settings sum = radial(2.5, 1);
  sum.kernel = brindle::kernel_spec();
  sum.kernel.name = "lintransform";
  sum.kernel.parameters = {{"a", 2}, {"b", 0}};
  sum.kernel.parts.push_back(radial(5, 1).kernel);
  const std::vector<std::pair<brindle::model, brindle::dataset>> cases = {
      {brindle::train(three.data(), radial(1, 0.25)), three.data()},
      {brindle::train(moon, radial(5, 1)), moon},
      {brindle::train(moon, sum), moon}};
  for (const auto& [m, d] : cases) {
    brindle::set_threads(1);
    const std::vector<std::vector<double>> one = m.decision_values(d);
    brindle::set_threads(4);
    const std::vector<std::vector<double>> four = m.decision_values(d);
    const std::vector<double> predicted = m.predict(d);
    brindle::set_threads(1);
    EXPECT_EQ(one, four);
    EXPECT_EQ(m.predict(d), predicted);
  }
  // The doubled radial kernel at half the C: the same machine.
  const std::vector<std::vector<double>> plain = cases[1].first.decision_values(moon);
  const std::vector<std::vector<double>> doubled = cases[2].first.decision_values(moon);
  EXPECT_EQ(cases[2].first.predict(moon), cases[1].first.predict(moon));
  for (std::size_t i = 0; i < plain.size(); i++) EXPECT_NEAR(doubled[i][0], plain[i][0], 1e-3);
}

// The same cross-validation with one thread in the pool and with several:
// the same figures and the same held-out values, bit for bit.
TEST(FaceThreads, CrossValidationDoesNotDependOnThePool) {
  std::vector<double> y;
  const std::vector<double> x = moons(400, &y, 1, 2);
  const brindle::dataset d = brindle::dataset::dense(x.data(), 400, 2, y.data());
  brindle::set_threads(1);
  const brindle::cv_result one = brindle::cross_validate(d, radial(20, 1), 5);
  brindle::set_threads(4);
  const brindle::cv_result four = brindle::cross_validate(d, radial(20, 1), 5);
  brindle::set_threads(1);
  EXPECT_EQ(one.accuracy, four.accuracy);
  EXPECT_EQ(one.MSE, four.MSE);
  EXPECT_EQ(one.held_out_values, four.held_out_values);
  EXPECT_EQ(one.held_out_predictions, four.held_out_predictions);
  EXPECT_GT(one.accuracy, 0.9);
  // Another task index is another shuffle of the folds.
  brindle::context other;
  other.task = 7;
  EXPECT_NE(brindle::cross_validate(d, radial(20, 1), 5, other).held_out_values,
            one.held_out_values);
}

// Every kernel of the registry, with a value of the right kind for each of
// its parameters, is a definition the kernel reader takes; the kinds refuse
// what they should.
TEST(Face, TheKernelRegistryMatchesTheReader) {
  using kind = brindle::kernel_parameter::kind;
  EXPECT_EQ(brindle::elementary_kernels().size(), 10u);
  for (const brindle::kernel_kind& k : brindle::elementary_kernels()) {
    std::string definition = std::string("type ") + k.name + "\n";
    for (const brindle::kernel_parameter& p : k.parameters) {
      const char* value = p.value_kind == kind::fraction ? "0.5" : "2";
      EXPECT_TRUE(p.fits(value)) << k.name << " " << p.key;
      definition += std::string(p.key) + " " + value + "\n";
    }
    EXPECT_EQ(brindle::check_kernel(definition), "") << definition;
  }
  const brindle::kernel_parameter whole{"degree", nullptr, kind::whole, true};
  const brindle::kernel_parameter fraction{"q", nullptr, kind::fraction, true};
  EXPECT_FALSE(whole.fits("2.5"));
  EXPECT_FALSE(fraction.fits("1"));
  EXPECT_FALSE(fraction.fits("nan"));
  EXPECT_NE(brindle::check_kernel("type radial\ngamma x\n"), "");
  EXPECT_EQ(brindle::check_kernel(""), "");
}

// A scaled model of a sparse set (scaled without moving its zeros) and its
// text predict alike: the text records how the model scales.
TEST(Face, AScaledSparseModelSurvivesItsText) {
  // 40 attributes, two values a row: centring would fill every row.
  csr_file f;
  f.cols = 40;
  for (int r = 0; r < 120; r++) {
    const int a = r % 40, b = (r * 7 + 3) % 40;
    const int first = std::min(a, b), second = std::max(a, b);
    f.indices.push_back(first);
    f.values.push_back(1 + 0.1 * (r % 5));
    if (second != first) {
      f.indices.push_back(second);
      f.values.push_back(-0.5 - 0.05 * (r % 3));
    }
    f.indptr.push_back(static_cast<std::int64_t>(f.indices.size()));
    f.y.push_back(first < 20 ? 1 : -1);
  }
  brindle::settings s;
  s.C = 1;
  s.scale = true;
  s.kernel.name = "polynomial";
  s.kernel.parameters = {{"degree", 2}};
  const brindle::model m = brindle::train(f.data(), s);
  const std::string text = m.to_text();
  EXPECT_NE(text.find("#model scale_form spread\n"), std::string::npos);
  const brindle::model again = brindle::model::from_text(text);
  const std::vector<std::vector<double>> a = m.decision_values(f.data());
  const std::vector<std::vector<double>> b = again.decision_values(f.data());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i][0], b[i][0], 1e-9) << i;
  EXPECT_EQ(m.predict(f.data()), again.predict(f.data()));
}

// Probability outputs: one per class, summing to 1, kept by the model's
// text; on the three classes their test log loss is close to LIBSVM's
// svm-train -b 1 -c 1 -g 0.25 (0.4352 on these 90 examples, measured
// with Debian's libsvm-tools 3.24).
TEST(Face, ProbabilitiesAsLibsvmComputesThem) {
  const csr_file train = read_libsvm("examples/three-classes-train.libsvm");
  const csr_file test = read_libsvm("examples/three-classes-test.libsvm");
  brindle::settings s = radial(1, 0.25);
  EXPECT_FALSE(brindle::train(train.data(), s).has_probabilities());
  s.probability = true;
  const brindle::model m = brindle::train(train.data(), s);
  ASSERT_TRUE(m.has_probabilities());
  const std::vector<std::vector<double>> p = m.probabilities(test.data());
  const std::vector<double> labels = m.classes();
  double loss = 0;
  for (std::size_t i = 0; i < p.size(); i++) {
    ASSERT_EQ(p[i].size(), 3u);
    EXPECT_NEAR(p[i][0] + p[i][1] + p[i][2], 1.0, 1e-9);
    const long k = std::find(labels.begin(), labels.end(), test.y[i]) - labels.begin();
    loss -= std::log(p[i][static_cast<std::size_t>(k)]);
  }
  loss /= static_cast<double>(p.size());
  EXPECT_NEAR(loss, 0.4352, 0.4352 * 0.05);
  // The text keeps the sigmoids.
  const brindle::model again = brindle::model::from_text(m.to_text());
  const std::vector<std::vector<double>> read_back = again.probabilities(test.data());
  for (std::size_t i = 0; i < p.size(); i++) {
    for (std::size_t k = 0; k < 3; k++) EXPECT_NEAR(read_back[i][k], p[i][k], 1e-9);
  }
  // Two classes: the machine's sigmoid alone.
  std::vector<double> y;
  const std::vector<double> x = moons(200, &y, 3, 8);
  const brindle::dataset d = brindle::dataset::dense(x.data(), 200, 2, y.data());
  s = radial(10, 2);
  s.probability = true;
  for (const std::vector<double>& q : brindle::train(d, s).probabilities(d)) {
    EXPECT_NEAR(q[0] + q[1], 1.0, 1e-12);
  }
}

// ---- Warm starts ----

namespace {

double largest_gap(const std::vector<std::vector<double>>& a,
                   const std::vector<std::vector<double>>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); i++) {
    for (std::size_t k = 0; k < a[i].size(); k++) worst = std::max(worst, std::fabs(a[i][k] - b[i][k]));
  }
  return worst;
}

}  // namespace

// A training started from the solution of another C reaches the optimum a
// training from zero reaches: for two classes, three classes one-vs-one and
// regression, from a smaller C and from a larger one, over a walk of Cs.
TEST(FaceWarmStart, ReachesTheOptimumOfATrainingFromZero) {
  std::vector<double> y2;
  const std::vector<double> x = moons(160, &y2, 3, 8);
  std::vector<double> y3, wave;
  for (long i = 0; i < 160; i++) {
    y3.push_back(static_cast<double>(i % 3));
    wave.push_back(std::sin(3 * x[i * 2]) + 0.1 * static_cast<double>(i % 5));
  }
  const brindle::dataset two = brindle::dataset::dense(x.data(), 160, 2, y2.data());
  const brindle::dataset three = brindle::dataset::dense(x.data(), 160, 2, y3.data());
  const brindle::dataset values = brindle::dataset::dense(x.data(), 160, 2, wave.data());
  struct row {
    const char* name;
    const brindle::dataset* d;
    brindle::task task;
  };
  for (const row& r : {row{"two classes", &two, brindle::task::classification},
                       row{"three classes", &three, brindle::task::classification},
                       row{"regression", &values, brindle::task::regression}}) {
    SCOPED_TRACE(r.name);
    brindle::settings s = radial(0.25, 2);
    s.task = r.task;
    s.tolerance = 1e-6;
    brindle::model previous = brindle::train(*r.d, s);
    for (double C : {1.0, 16.0, 256.0, 4.0}) {
      SCOPED_TRACE(C);
      s.C = C;
      const brindle::model cold = brindle::train(*r.d, s);
      const brindle::model warm = brindle::train(*r.d, s, previous);
      EXPECT_LT(largest_gap(warm.decision_values(*r.d), cold.decision_values(*r.d)), 1e-3);
      if (r.task == brindle::task::classification) {
        EXPECT_EQ(warm.predict(*r.d), cold.predict(*r.d));
      }
      // Every multiplier within its bound of the new C.
      for (const std::vector<double>& alphas : brindle::training_multipliers(warm)) {
        ASSERT_EQ(alphas.size(), 160u);
        for (double a : alphas) EXPECT_LE(std::fabs(a), C * (1 + 1e-12));
      }
      previous = warm;
    }
  }
}

// The multipliers come back in the dataset's order: each support vector of
// the machine at its own row, whatever order training left them in.
TEST(FaceWarmStart, MultipliersFollowTheDatasetOrder) {
  std::vector<double> y;
  const std::vector<double> x = moons(120, &y, -1, 1);
  const brindle::dataset d = brindle::dataset::dense(x.data(), 120, 2, y.data());
  const brindle::model m = brindle::train(d, radial(2, 1));
  const std::vector<std::vector<double>> alphas = brindle::training_multipliers(m);
  ASSERT_EQ(alphas.size(), 1u);
  const brindle::model::machine machine = m.machines()[0];
  const auto rows = m.support_vector_rows();
  long seen = 0;
  for (std::size_t k = 0; k < machine.examples.size(); k++) {
    double sv[2] = {0, 0};
    for (const auto& [index, value] : rows[static_cast<std::size_t>(machine.examples[k])]) {
      sv[index] = value;
    }
    // Find the dataset row holding the same attributes.
    for (long r = 0; r < 120; r++) {
      if (sv[0] == x[r * 2] && sv[1] == x[r * 2 + 1]) {
        EXPECT_EQ(alphas[0][static_cast<std::size_t>(r)], machine.alphas[k]);
        seen++;
        break;
      }
    }
  }
  EXPECT_EQ(seen, static_cast<long>(machine.examples.size()));
  // The signs are the sides': positive for label +1.
  for (long r = 0; r < 120; r++) EXPECT_GE(alphas[0][static_cast<std::size_t>(r)] * y[r], 0);
}

// A start that cannot seed (another task, another dataset) trains from zero.
TEST(FaceWarmStart, AStartThatDoesNotFitTrainsFromZero) {
  std::vector<double> y;
  const std::vector<double> x = moons(120, &y, -1, 1);
  const brindle::dataset d = brindle::dataset::dense(x.data(), 120, 2, y.data());
  const brindle::dataset half = brindle::dataset::dense(x.data(), 60, 2, y.data());
  brindle::settings s = radial(4, 1);
  const brindle::model other = brindle::train(half, radial(1, 1));
  EXPECT_EQ(brindle::train(d, s, other).decision_values(d), brindle::train(d, s).decision_values(d));
  s.task = brindle::task::nu_classification;
  const brindle::model nu_start = brindle::train(d, s);
  EXPECT_EQ(brindle::train(d, s, nu_start).decision_values(d),
            brindle::train(d, s).decision_values(d));
}

// A class weight scales the bound of its own class's multipliers, as
// LIBSVM's -wi does: the weighted class's bounded support vectors sit at
// weight x C, the other class's at C.
TEST(Face, AClassWeightBoundsItsOwnClass) {
  std::vector<double> y;
  std::vector<double> x = moons(200, &y, 3, 8);
  // Overlapping classes: some multipliers reach their bounds.
  for (long i = 0; i < 200; i++) x[i * 2 + 1] *= 0.2;
  const brindle::dataset d = brindle::dataset::dense(x.data(), 200, 2, y.data());
  for (double weighted : {3.0, 8.0}) {
    SCOPED_TRACE(weighted);
    brindle::settings s = radial(4, 1);
    s.class_weights = {{weighted, 0.25}};
    const std::vector<double> alphas = brindle::training_multipliers(brindle::train(d, s))[0];
    double largest_weighted = 0, largest_other = 0;
    for (long i = 0; i < 200; i++) {
      double& largest = y[i] == weighted ? largest_weighted : largest_other;
      largest = std::max(largest, std::fabs(alphas[static_cast<std::size_t>(i)]));
    }
    EXPECT_DOUBLE_EQ(largest_weighted, 1.0);
    EXPECT_DOUBLE_EQ(largest_other, 4.0);
  }
}
