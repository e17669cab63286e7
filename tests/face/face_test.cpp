// The engine's public face, used as a caller outside the engine uses it:
// datasets from dense and CSR arrays, training of every task, models that
// predict as the command line's do and survive their text, checks that
// return messages, trainings on several threads at once, and
// cross-validation that does not depend on the pool's threads.
#include <gtest/gtest.h>

#include <brindle/brindle.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
