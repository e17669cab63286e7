// brindle grid: svm-grid's order, numbers and lines; its rates against
// svm-grid's on stored fixtures; warm starts against trainings from zero;
// LIBSVM's kernels as the engine's; the files it writes and refuses to
// write; resuming.
#include <gtest/gtest.h>

#include <brindle/brindle.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/grid_cells.h"
#include "cli/grid_data.h"
#include "cli/grid_options.h"
#include "cli/grid_text.h"
#include "brindle_fixture.h"

namespace {

std::string grid_data(const std::string& name) {
  return read_text(fs::path(ORVANE_SOURCE_DIR) / "tests/data/grid" / name);
}

// The rates of a results file: (log2c, log2g) -> rate.
std::map<std::pair<double, double>, double> rates_of(const std::string& out) {
  std::map<std::pair<double, double>, double> rates;
  for (const std::string& line : lines_of(out)) {
    double c = 0, g = 0, r = 0;
    if (std::sscanf(line.c_str(), "log2c=%lf log2g=%lf rate=%lf", &c, &g, &r) == 3) rates[{c, g}] = r;
  }
  return rates;
}

sparse_rows rows_of(const std::string& text) {
  std::istringstream in(text);
  sparse_rows rows;
  std::string problem;
  EXPECT_TRUE(read_sparse_rows(in, rows, problem)) << problem;
  return rows;
}

const std::vector<std::string> small_grid = {"-log2c", "-5,15,4", "-log2g", "3,-15,-4"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// svm-grid's order, as svm-grid 3.24 lists its cells: ranges of 3 and 3,
// 3 and 2, 2 and 3, 5 and 3 values, and the first cells of its default grid.
TEST(GridOrder, AsSvmGridListsItsCells) {
  EXPECT_EQ(grid_permutation(11), (std::vector<long>{5, 2, 8, 1, 7, 4, 10, 0, 6, 3, 9}));
  EXPECT_EQ(grid_permutation(10), (std::vector<long>{5, 2, 8, 1, 7, 4, 9, 0, 6, 3}));
  using cells = std::vector<std::pair<long, long>>;
  // Places of the values 1..n (so the place of value v is v - 1).
  EXPECT_EQ(job_order(3, 3), (cells{{1, 1}, {1, 0}, {0, 1}, {0, 0}, {1, 2}, {0, 2}, {2, 1}, {2, 0}, {2, 2}}));
  EXPECT_EQ(job_order(3, 2), (cells{{1, 1}, {0, 1}, {1, 0}, {0, 0}, {2, 1}, {2, 0}}));
  EXPECT_EQ(job_order(2, 3), (cells{{1, 1}, {1, 0}, {0, 1}, {0, 0}, {1, 2}, {0, 2}}));
  EXPECT_EQ(job_order(5, 3), (cells{{2, 1}, {1, 1}, {2, 0}, {1, 0}, {4, 1}, {4, 0}, {0, 1}, {0, 0},
                                    {2, 2}, {1, 2}, {4, 2}, {0, 2}, {3, 1}, {3, 0}, {3, 2}}));
  // -log2c -5,15,2 -log2g 3,-15,-2: (5,-7) (-1,-7) (5,-1) (-1,-1) (11,-7) ...
  const cells first = {{5, 5}, {2, 5}, {5, 2}, {2, 2}, {8, 5}, {8, 2}, {5, 8}, {2, 8}, {8, 8}, {1, 5}};
  const cells all = job_order(11, 10);
  ASSERT_EQ(all.size(), 110u);
  EXPECT_EQ(cells(all.begin(), all.begin() + 10), first);
  // Every cell once.
  std::set<std::pair<long, long>> seen(all.begin(), all.end());
  EXPECT_EQ(seen.size(), 110u);
  EXPECT_EQ(job_order(1, 4), (cells{{0, 2}, {0, 1}, {0, 3}, {0, 0}}));
}

// Numbers as Python writes its floats, which svm-grid's lines hold.
TEST(GridText, NumbersAsPythonWritesThem) {
  const std::pair<double, const char*> table[] = {
      {0.03125, "0.03125"}, {std::pow(2.0, -15), "3.0517578125e-05"}, {32768, "32768.0"},
      {97.5, "97.5"}, {95, "95.0"}, {1e16, "1e+16"}, {1.5e16, "1.5e+16"}, {1e-5, "1e-05"},
      {0.0001, "0.0001"}, {0.00012, "0.00012"}, {123456789012345.0, "123456789012345.0"},
      {std::pow(2.0, -0.5), "0.7071067811865476"}, {0.1 + 0.2, "0.30000000000000004"},
      {0, "0.0"}, {-2.5, "-2.5"}, {1e22, "1e+22"}};
  for (const auto& [v, text] : table) EXPECT_EQ(python_float(v), text) << v;
  // The rate is the figure svm-train prints, to six digits.
  EXPECT_EQ(rate_text(100.0 * 130 / 150), "86.6667");
  EXPECT_EQ(rate_text(100.0), "100.0");
  EXPECT_EQ(rate_text(0.04214754321), "0.0421475");
}

// LIBSVM's kernels are the engine's exactly: a model trained with the
// translated settings predicts sum alpha_i K(x_i, x) + b with LIBSVM's own
// formula for K.
TEST(GridOptions, LibsvmKernelsAreTheEnginesExactly) {
  const sparse_rows rows = rows_of(grid_data("three_blobs.libsvm"));
  const brindle::dataset d = rows.data();
  const double gamma = 0.3, coef0 = 0.7;
  struct row {
    int t, degree;
  };
  for (const row r : {row{0, 3}, row{1, 3}, row{1, 1}, row{1, 0}, row{2, 3}, row{3, 3}}) {
    SCOPED_TRACE("-t " + std::to_string(r.t) + " -d " + std::to_string(r.degree));
    svm_train_options o;
    o.kernel_type = r.t;
    o.degree = r.degree;
    o.coef0 = coef0;
    o.svm_type = 3;  // one machine, every example a possible support vector
    ASSERT_EQ(check_svm_train_options(o), "");
    const brindle::settings s = to_settings(o, 1, gamma, rows.size(), rows.features);
    ASSERT_EQ(brindle::check(s), "");
    const brindle::model m = brindle::train(d, s);
    const brindle::model::machine machine = m.machines()[0];
    const auto sv = m.support_vector_rows();
    auto dense = [&rows](const std::vector<std::pair<long, double>>& pairs) {
      std::vector<double> x(static_cast<std::size_t>(rows.features), 0.0);
      for (const auto& [k, v] : pairs) x[static_cast<std::size_t>(k)] = v;
      return x;
    };
    auto K = [&](const std::vector<double>& a, const std::vector<double>& b) {
      double dot = 0, distance = 0;
      for (std::size_t k = 0; k < a.size(); k++) {
        dot += a[k] * b[k];
        distance += (a[k] - b[k]) * (a[k] - b[k]);
      }
      switch (r.t) {
        case 0: return dot;
        case 1: return std::pow(gamma * dot + coef0, r.degree);
        case 2: return std::exp(-gamma * distance);
        default: return std::tanh(gamma * dot + coef0);
      }
    };
    const std::vector<std::vector<double>> values = m.decision_values(d);
    for (long i = 0; i < 20; i++) {
      std::vector<std::pair<long, double>> pairs;
      for (std::int64_t k = rows.indptr[i]; k < rows.indptr[i + 1]; k++) {
        pairs.emplace_back(rows.indices[k], rows.values[k]);
      }
      double f = machine.b;
      for (std::size_t j = 0; j < machine.examples.size(); j++) {
        f += machine.alphas[j] * K(dense(sv[static_cast<std::size_t>(machine.examples[j])]), dense(pairs));
      }
      EXPECT_NEAR(values[static_cast<std::size_t>(i)][0], f, 1e-9 * (1 + std::fabs(f)));
    }
  }
}

// svm-train's checks in its own words; what the engine cannot do exactly
// is refused, never approximated.
TEST(GridOptions, RefusesWhatSvmTrainRefuses) {
  struct row {
    std::vector<std::pair<std::string, std::string>> options;
    const char* message;
  };
  const row table[] = {
      {{{"-s", "7"}}, "unknown svm type"},
      {{{"-t", "9"}}, "unknown kernel type"},
      {{{"-g", "-1"}}, "gamma < 0"},
      {{{"-t", "1"}, {"-d", "-1"}}, "degree of polynomial kernel < 0"},
      {{{"-m", "0"}}, "cache_size <= 0"},
      {{{"-e", "0"}}, "eps <= 0"},
      {{{"-c", "0"}}, "C <= 0"},
      {{{"-s", "1"}, {"-n", "1.5"}}, "nu <= 0 or nu > 1"},
      {{{"-s", "3"}, {"-p", "-1"}}, "p < 0"},
      {{{"-t", "4"}}, "precomputed kernels (-t 4) cannot be gridded: their values come with the data, and there is no gamma to vary"},
  };
  for (const row& r : table) {
    svm_train_options o;
    for (const auto& [name, value] : r.options) EXPECT_EQ(read_svm_train_option(name, value, o), "");
    EXPECT_EQ(check_svm_train_options(o), r.message);
  }
  svm_train_options o;
  EXPECT_EQ(read_svm_train_option("-h", "2", o), "shrinking != 0 and shrinking != 1");
  EXPECT_EQ(read_svm_train_option("-c", "x", o), "-c needs a number, not 'x'");
  EXPECT_EQ(read_svm_train_option("-w-1", "0.5", o), "");
  EXPECT_EQ(read_svm_train_option("-g", "0", o), "");
  EXPECT_FALSE(o.gamma.has_value());  // -g 0 is svm-train's "not given"
  EXPECT_EQ(o.weights, (std::vector<std::pair<double, double>>{{-1, 0.5}}));
  // nu-regression's bound is C / n, the others' C.
  o.svm_type = 4;
  EXPECT_DOUBLE_EQ(to_settings(o, 8, 1, 200, 2).C, 8.0 / 200);
  o.svm_type = 0;
  EXPECT_DOUBLE_EQ(to_settings(o, 8, 1, 200, 2).C, 8.0);
  EXPECT_FALSE(to_settings(o, 8, 1, 200, 2).scale);
}

// The folds hold every example once; per class they keep the classes'
// shares, as svm-train's do.
TEST(GridFolds, EveryExampleOnceAndTheClassesShared) {
  std::vector<double> labels;
  for (int i = 0; i < 103; i++) labels.push_back(i % 4 == 0 ? 1 : -1);
  for (bool per_class : {true, false}) {
    const std::vector<std::vector<long>> folds = grid_folds(labels, 5, per_class, 1);
    std::vector<int> seen(103, 0);
    for (const std::vector<long>& part : folds) {
      long ones = 0;
      for (long i : part) {
        seen[static_cast<std::size_t>(i)]++;
        ones += labels[static_cast<std::size_t>(i)] == 1;
      }
      EXPECT_GE(part.size(), 20u);
      if (per_class) {
        EXPECT_TRUE(ones == 5 || ones == 6) << ones;
      }
    }
    EXPECT_EQ(seen, std::vector<int>(103, 1));
  }
  EXPECT_NE(grid_folds(labels, 5, true, 1), grid_folds(labels, 5, true, 2));
}

class Grid : public BrindleTest {
 public:
  brindle_result grid(std::vector<std::string> args) {
    args.insert(args.begin(), "grid");
    return run(args);
  }
};

// Against svm-grid on two stored fixtures (tests/data/grid/make_fixture.py):
// the best rate within 1.5 points of svm-grid's, every cell within the
// spread of ten draws of LIBSVM's folds (widened by two examples). Cells
// whose machines have no free multiplier are apart: their threshold b may
// be any point of an interval, LIBSVM takes its middle and the engine
// another, so their predictions are not comparable.
TEST_F(Grid, RatesWithinTheSpreadOfSvmGrid) {
  for (const std::string name : {"two_moons", "three_blobs"}) {
    SCOPED_TRACE(name);
    write(name + ".libsvm", grid_data(name + ".libsvm"));
    const brindle_result r = grid(with(small_grid, {"-q", name + ".libsvm"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ours = rates_of(read(name + ".libsvm.out"));
    ASSERT_EQ(ours.size(), 30u);
    const sparse_rows rows = rows_of(grid_data(name + ".libsvm"));
    const double example = 100.0 / static_cast<double>(rows.size());
    long apart = 0;
    for (const std::string& line : lines_of(grid_data(name + ".svm-grid.txt"))) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      if (first == "best") {
        double C, gamma, rate;
        words >> C >> gamma >> rate;
        double best;
        ASSERT_EQ(std::sscanf(lines_of(r.out).back().c_str(), "%*f %*f %lf", &best), 1);
        EXPECT_NEAR(best, rate, 1.5);
        continue;
      }
      const double c = std::stod(first);
      double g;
      words >> g;
      std::vector<double> draws;
      for (double v; words >> v;) draws.push_back(v);
      ASSERT_EQ(draws.size(), 10u);
      const double rate = ours.at({c, g});
      const double low = *std::min_element(draws.begin(), draws.end()) - 2 * example;
      const double high = *std::max_element(draws.begin(), draws.end()) + 2 * example;
      if (rate >= low && rate <= high) continue;
      // Outside: only a cell whose every machine has all its multipliers at
      // a bound, trained on the whole set.
      svm_train_options o;
      const double C = std::pow(2.0, c);
      const brindle::model m = brindle::train(
          rows.data(), to_settings(o, C, std::pow(2.0, g), rows.size(), rows.features));
      bool any_free = false;
      for (const brindle::model::machine& machine : m.machines()) {
        for (double a : machine.alphas) any_free = any_free || std::fabs(a) < C * (1 - 1e-9);
      }
      EXPECT_FALSE(any_free) << "cell " << c << " " << g << ": " << rate << " outside [" << low
                             << ", " << high << "]";
      apart++;
    }
    EXPECT_LE(apart, 6);
  }
}

// With our own folds, each C started from the solution of the one before
// (svm-grid's step of 4 in C, near enough for warm starts) gives the rates
// of every cell trained from zero, at a tolerance that leaves no held-out
// example within reach of the boundary's wobble.
TEST_F(Grid, WarmStartsGiveTheRatesOfTrainingsFromZero) {
  for (const std::string name : {"two_moons", "three_blobs"}) {
    SCOPED_TRACE(name);
    write(name + ".libsvm", grid_data(name + ".libsvm"));
    const std::vector<std::string> args = {"-log2c", "-5,15,2", "-log2g", "3,-15,-4", "-q", "-e", "0.00001",
                                           "-png", "null", "-csv", "null"};
    ASSERT_EQ(grid(with(args, {"-out", "warm.out", name + ".libsvm"})).status, 0);
    ASSERT_EQ(grid(with(args, {"--cold", "-out", "cold.out", name + ".libsvm"})).status, 0);
    EXPECT_EQ(read("warm.out"), read("cold.out"));
    EXPECT_EQ(rates_of(read("warm.out")).size(), 55u);
  }
}

// What a run writes: svm-grid's lines on standard output and in FILE.out,
// the last line "C GAMMA RATE", every cell in the CSV, a PNG, progress on
// standard error; the best as svm-grid chooses it.
TEST_F(Grid, WritesSvmGridsLinesAndItsOwnFiles) {
  write("a.libsvm", data_file("../../../examples/classification-train.libsvm"));
  const brindle_result r = grid({"-log2c", "-1,3,2", "-log2g", "0,-2,-1", "a.libsvm"});
  ASSERT_EQ(r.status, 0) << r.err;
  // svm-grid 3.24 on this file prints these very lines: its folds and ours
  // agree on every cell of this small grid.
  EXPECT_EQ(r.out,
            "[local] 1.0 -1.0 97.5 (best c=2.0, g=0.5, rate=97.5)\n"
            "[local] 1.0 0.0 92.5 (best c=2.0, g=0.5, rate=97.5)\n"
            "[local] -1.0 -1.0 97.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] -1.0 0.0 97.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] 1.0 -2.0 97.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] -1.0 -2.0 97.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] 3.0 -1.0 92.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] 3.0 0.0 92.5 (best c=0.5, g=0.5, rate=97.5)\n"
            "[local] 3.0 -2.0 95.0 (best c=0.5, g=0.5, rate=97.5)\n"
            "0.5 0.5 97.5\n");
  EXPECT_EQ(read("a.libsvm.out"),
            "log2c=1.0 log2g=-1.0 rate=97.5\nlog2c=1.0 log2g=0.0 rate=92.5\n"
            "log2c=-1.0 log2g=-1.0 rate=97.5\nlog2c=-1.0 log2g=0.0 rate=97.5\n"
            "log2c=1.0 log2g=-2.0 rate=97.5\nlog2c=-1.0 log2g=-2.0 rate=97.5\n"
            "log2c=3.0 log2g=-1.0 rate=92.5\nlog2c=3.0 log2g=0.0 rate=92.5\n"
            "log2c=3.0 log2g=-2.0 rate=95.0\n");
  const std::vector<std::string> csv = lines_of(read("a.libsvm.grid.csv"));
  ASSERT_EQ(csv.size(), 10u);
  EXPECT_EQ(csv[0], "log2c,log2g,C,gamma,accuracy,source");
  EXPECT_EQ(csv[1], "-1.0,0.0,0.5,1.0,97.5,computed");
  const std::string png = read("a.libsvm.grid.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(count_lines_starting(r.err, "grid: "), 10);  // 0 .. 9 of 9 cells
  EXPECT_TRUE(has_line(r.err, "grid: 9 of 9 cells, 0 s")) << r.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"a.libsvm", "a.libsvm.grid.csv", "a.libsvm.grid.png",
                                                "a.libsvm.out"}));

  // One range null: one number per cell, and no plot.
  const brindle_result one = grid({"-q", "-log2c", "null", "-log2g", "1,-1,-1", "-out", "g.out", "-png", "g.png", "a.libsvm"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(lines_of(one.out).front().substr(0, 17), "[local] 0.0 97.5 ");
  EXPECT_EQ(lines_of(read("g.out")).front().substr(0, 11), "log2g=0.0 r");
  EXPECT_FALSE(exists("g.png"));
}

// A regression grid is judged by the cross-validated mean squared error:
// the best is the smallest (svm-grid keeps the largest, and cuts a digit).
TEST_F(Grid, RegressionGridsMinimiseTheMeanSquaredError) {
  std::string text;
  for (int i = 0; i < 60; i++) {
    const double x = i / 10.0;
    text += std::to_string(std::sin(x) + 0.05 * (i % 3)) + " 1:" + std::to_string(x) + "\n";
  }
  write("r.libsvm", text);
  const brindle_result r = grid({"-q", "-s", "3", "-log2c", "-3,5,4", "-log2g", "-3,1,2", "-png", "null", "r.libsvm"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rates = rates_of(read("r.libsvm.out"));
  ASSERT_EQ(rates.size(), 9u);
  double smallest = 1e300;
  for (const auto& [cell, rate] : rates) smallest = std::min(smallest, rate);
  double C, gamma, best;
  ASSERT_EQ(std::sscanf(lines_of(r.out).back().c_str(), "%lf %lf %lf", &C, &gamma, &best), 3);
  EXPECT_EQ(best, smallest);
  EXPECT_EQ(rates.at({std::log2(C), std::log2(gamma)}), smallest);
  EXPECT_LT(best, 0.1);
  EXPECT_EQ(lines_of(read("r.libsvm.grid.csv"))[0], "log2c,log2g,C,gamma,mse,source");
}

// -resume takes the cells of a results file, computes the others and adds
// their lines to it: the same rates and best as one whole run.
TEST_F(Grid, ResumeTakesTheCellsOfAnEarlierRun) {
  write("a.libsvm", data_file("../../../examples/classification-train.libsvm"));
  const std::vector<std::string> args = {"-q", "-log2c", "-1,3,2", "-log2g", "0,-2,-1", "-png", "null"};
  ASSERT_EQ(grid(with(args, {"a.libsvm"})).status, 0);
  const std::string whole = read("a.libsvm.out");
  const std::vector<std::string> lines = lines_of(whole);
  // The first four cells, one with a rate of its own to show it is taken.
  write("a.libsvm.out", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\nlog2c=-1.0 log2g=0.0 rate=99.0\n");
  const brindle_result r = grid(with(args, {"-resume", "a.libsvm"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_lines_starting(r.out, "[resumed] "), 4);
  EXPECT_EQ(count_lines_starting(r.out, "[local] "), 5);
  EXPECT_EQ(lines_of(r.out).back(), "0.5 1.0 99.0");
  std::string expected = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\nlog2c=-1.0 log2g=0.0 rate=99.0\n";
  for (std::size_t k = 4; k < lines.size(); k++) expected += lines[k] + "\n";
  EXPECT_EQ(read("a.libsvm.out"), expected);
}

// What cannot be run ends with a message and status 2 (1 for the data),
// and writes nothing.
TEST_F(Grid, RefusesWhatItCannotRun) {
  write("a.libsvm", data_file("../../../examples/classification-train.libsvm"));
  write("bad.libsvm", "+1 1:0.5\n-1 2:x\n");
  struct row {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const row table[] = {
      {{"-log2c", "null", "-log2g", "null", "a.libsvm"}, 2, "-log2c and -log2g should not be null simultaneously"},
      {{"-log2c", "1,0,1", "a.libsvm"}, 2, "-log2c: the range '1,0,1' holds no value"},
      {{"-log2g", "1,2,0", "a.libsvm"}, 2, "-log2g: a step of 0 never reaches the end of '1,2,0'"},
      {{"-log2c", "1,x,1", "a.libsvm"}, 2, "-log2c needs begin,end,step or null, not '1,x,1'"},
      {{"-t", "4", "a.libsvm"}, 2, "precomputed kernels (-t 4) cannot be gridded"},
      {{"-b", "1", "a.libsvm"}, 2, "svm-train's -b has no meaning in a grid"},
      {{"-k", "1", "a.libsvm"}, 2, "unknown option '-k'"},
      {{"-v", "1", "a.libsvm"}, 2, "-v needs a number of folds of 2 or more, not '1'"},
      {{"-v", "50", "a.libsvm"}, 2, "-v 50: more folds than examples"},
      {{"bad.libsvm"}, 1, "Wrong input format at line 2 (bad.libsvm)"},
      {{"missing.libsvm"}, 1, "can't open input file missing.libsvm"},
      {{"-resume", "none.out", "a.libsvm"}, 1, "-resume: cannot read none.out"},
  };
  for (const row& t : table) {
    SCOPED_TRACE(t.message);
    const brindle_result r = grid(t.args);
    EXPECT_EQ(r.status, t.status);
    EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"a.libsvm", "bad.libsvm"}));
  }
}
