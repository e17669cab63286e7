// LIBSVM's model text and data files, and the conversions between
// LIBSVM's models and ours, on the models LIBSVM wrote for
// tests/data/libsvm (make_fixtures.py there).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/libsvm_model.h"
#include "app/libsvm_predict.h"
#include "app/libsvm_problem.h"
#include "engine/tasks/model_record.h"
#include "engine/data/example_set.h"

namespace {

const std::string fixtures = std::string(ORVANE_SOURCE_DIR) + "/tests/data/libsvm/";

// Binary mode keeps the line ends as they are in the file on every platform. A file that cannot be
// opened gives an empty string, which then shows up as a failure in the test that uses it.
std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

libsvm_model model_of(const std::string& text) {
  std::istringstream in(text);
  return read_libsvm_model(in);
}

libsvm_problem problem_of(const std::string& text) {
  std::istringstream in(text);
  return read_libsvm_problem(in);
}

// Equal up to the last digits a text of 17 of them can shift.
void expect_close(double a, double b, const std::string& what) {
  EXPECT_NEAR(a, b, 1e-14 * std::max(1.0, std::fabs(b))) << what;
}

// The sizes are asserted because the loops index both models with the bounds of a. A failed ASSERT
// leaves only this function, so the calling test goes on after it. Labels, counts and indices must
// match exactly; only the real numbers go through expect_close.
void expect_same_model(const libsvm_model& a, const libsvm_model& b) {
  EXPECT_EQ(a.svm_type, b.svm_type);
  EXPECT_EQ(a.kernel_type, b.kernel_type);
  EXPECT_EQ(a.nr_class, b.nr_class);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.nr_sv, b.nr_sv);
  ASSERT_EQ(a.rho.size(), b.rho.size());
  for (std::size_t i = 0; i < a.rho.size(); i++) expect_close(a.rho[i], b.rho[i], "rho");
  ASSERT_EQ(a.probA.size(), b.probA.size());
  ASSERT_EQ(a.probB.size(), b.probB.size());
  for (std::size_t i = 0; i < a.probA.size(); i++) expect_close(a.probA[i], b.probA[i], "probA");
  for (std::size_t i = 0; i < a.probB.size(); i++) expect_close(a.probB[i], b.probB[i], "probB");
  ASSERT_EQ(a.total_sv(), b.total_sv());
  for (long s = 0; s < a.total_sv(); s++) {
    ASSERT_EQ(a.coefficients[s].size(), b.coefficients[s].size());
    for (std::size_t c = 0; c < a.coefficients[s].size(); c++) {
      expect_close(a.coefficients[s][c], b.coefficients[s][c], "coefficient of SV " + std::to_string(s));
    }
    ASSERT_EQ(a.vectors[s].size(), b.vectors[s].size()) << "SV " << s;
    for (std::size_t k = 0; k < a.vectors[s].size(); k++) {
      EXPECT_EQ(a.vectors[s][k].index, b.vectors[s][k].index);
      expect_close(a.vectors[s][k].value, b.vectors[s][k].value, "attribute");
    }
  }
}

// The parameter is the name of a fixture without its folder and the .model ending.
class LibsvmModelFile : public testing::TestWithParam<const char*> {};

TEST_P(LibsvmModelFile, WritesWhatItRead) {
  // The model is checked in two ways: by value, after reading the written text again, and then
  // line by line against the original text for what has to be spelled the same.
  const std::string original = text_of(fixtures + GetParam() + ".model");
  const libsvm_model m = model_of(original);
  std::ostringstream written;
  write_libsvm_model(written, m);
  // Line for line the same keywords, counts and attributes; the numbers
  // read back to the same values.
  const libsvm_model again = model_of(written.str());
  expect_same_model(again, m);
  // The header's keywords and counts, and every support vector's
  // attributes, as LIBSVM wrote them.
  std::istringstream a(written.str()), b(original);
  std::string x, y;
  long line = 0;
  bool vectors = false;
  // The number of coefficients in front of the attributes on a support vector line: one less than
  // the number of classes, so 2 for three classes. Models with one class or none still have one
  // column, hence the lower bound of 1.
  const std::size_t slots = static_cast<std::size_t>(m.nr_class > 1 ? m.nr_class - 1 : 1);
  // Returns the text from the n-th blank on, that blank included. For "0.5 -1 1:2" and n = 2 the
  // search stops at position 3, then at 6, and gives " 1:2". A line with fewer blanks gives an
  // empty string.
  auto after_words = [](const std::string& text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at != std::string::npos; i++) at = text.find(' ', at + 1);
    return at == std::string::npos ? std::string() : text.substr(at);
  };
  // The original drives the loop, so a written text that is too short fails at the ASSERT; one
  // that is too long is caught by the last getline after the loop.
  while (std::getline(b, y)) {
    ASSERT_TRUE(std::getline(a, x)) << "line " << line;
    line++;
    if (vectors) {
      // The coefficients are cut off because their digits may be written differently; their values
      // were compared above.
      EXPECT_EQ(after_words(x, slots), after_words(y, slots)) << "line " << line;
      continue;
    }
    const std::string key = y.substr(0, y.find(' '));
    EXPECT_EQ(x.substr(0, x.find(' ')), key) << "line " << line;
    // These lines hold words and whole numbers, so their text must be identical. For the other
    // keywords, such as rho, only the keyword and its place are compared here.
    if (key == "svm_type" || key == "kernel_type" || key == "degree" || key == "nr_class" ||
        key == "total_sv" || key == "label" || key == "nr_sv") {
      EXPECT_EQ(x, y);
    }
    // Set at the end of the pass, so that the SV line itself is still compared as a header line
    // and the vectors start with the next one.
    vectors = key == "SV";
  }
  EXPECT_FALSE(std::getline(a, x));
}

TEST_P(LibsvmModelFile, GoesThroughOurModelUnchanged) {
  const libsvm_model m = model_of(text_of(fixtures + GetParam() + ".model"));
  // A precomputed kernel has no counterpart among our kernels, so the conversion has to refuse it
  // instead of writing some other kernel.
  if (m.kernel_type == libsvm_kernel_kind::precomputed) {
    EXPECT_THROW(model_text_from_libsvm(m), libsvm_failure);
    return;
  }
  // LIBSVM's model as ours (the example set and its record), read as
  // Predict reads a model file, and made LIBSVM's again.
  const std::string ours = model_text_from_libsvm(m);
  // The one text holds both the examples and the record. Each is read from a stream of its own,
  // because reading the set moves its stream forward.
  example_set_c set;
  std::istringstream set_text(ours);
  set_text >> set;
  std::istringstream record_text(ours);
  const model_record record = read_model_record(record_text);
  ASSERT_TRUE(record.present);
  // The support vectors are taken over as they stand, so the record must say unscaled;
  // libsvm_from_model would refuse a scaled model on the way back.
  EXPECT_EQ(record.scale, 0);
  // A one class model counts as pattern here, although classification() alone does not cover it.
  EXPECT_EQ(record.pattern, m.classification() || m.svm_type == libsvm_type::one_class);
  // The labels are handed over to keep LIBSVM's class order, on which the order of nr_sv and the
  // signs of the coefficients depend.
  const libsvm_model back = libsvm_from_model(set, record, m.labels);
  // A nu model is ours without its nu: applying it is all it is for.
  libsvm_model expected = m;
  if (expected.svm_type == libsvm_type::nu_svc) expected.svm_type = libsvm_type::c_svc;
  if (expected.svm_type == libsvm_type::nu_svr) expected.svm_type = libsvm_type::epsilon_svr;
  expect_same_model(back, expected);
}

// Both parameterised tests run on each name. A new name needs a .model file in the fixtures
// folder.
INSTANTIATE_TEST_SUITE_P(Fixtures, LibsvmModelFile,
                         testing::Values("c_svc_default", "c_svc_poly", "c_svc_sigmoid",
                                         "c_svc_three", "c_svc_linear", "nu_svc_three",
                                         "one_class", "eps_svr", "nu_svr", "precomputed",
                                         "prob_two", "prob_three", "prob_svr"));

TEST(LibsvmModelText, RefusesWhatIsNoModel) {
  // A complete header that announces two support vectors, so the cases built on it can fail only
  // in the lines they append.
  const std::string head =
      "svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 2\ntotal_sv 2\nrho 0.1\n"
      "label 1 -1\nnr_sv 1 1\nSV\n";
  struct bad_case {
    const char* what;
    std::string text;
    const char* says;
  };
  // Most texts break one rule. With three classes there are 3 pairs, so a single rho is too few;
  // nr_sv 1 1 adds up to 2 where total_sv says 3; the index pair 2 then 1 descends.
  for (const bad_case& c : std::vector<bad_case>{
           {"unknown keyword", "svm_type c_svc\nfoo 1\n", "unknown keyword 'foo'"},
           {"unknown task", "svm_type c_svx\n", "unknown svm_type 'c_svx'"},
           {"cut short", head + "1 1:0.5\n", "the model ends after 1 of 2 support vectors"},
           {"rho per pair", "svm_type c_svc\nkernel_type rbf\nnr_class 3\ntotal_sv 0\nrho 1\n"
                            "label 1 2 3\nnr_sv 0 0 0\nSV\n",
            "rho needs one value per pair of classes"},
           {"counts", "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 3\nrho 1\n"
                      "label 1 2\nnr_sv 1 1\nSV\n",
            "nr_sv does not add up to total_sv"},
           {"descending index", head + "1 2:0.5 1:1\n-1 1:1\n", "must ascend"},
           {"not a number", head + "x 1:0.5\n-1 1:1\n", "is no number"},
           {"no SV section", "svm_type c_svc\nkernel_type rbf\ntotal_sv 0\n", "no SV section"},
       }) {
    try {
      model_of(c.text);
      ADD_FAILURE() << c.what << ": read";
    } catch (const libsvm_failure& e) {
      // Only a fragment of the message is looked for, so its other words can change without
      // breaking the test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // One class trains to a model without machines; it reads.
  const libsvm_model one = model_of(
      "svm_type c_svc\nkernel_type rbf\ngamma 1\nnr_class 1\ntotal_sv 0\nrho\nlabel 1\nnr_sv 0\nSV\n");
  EXPECT_EQ(one.nr_class, 1);
  // With no machine to vote, the predictor must return the only label, even for an example without
  // attributes.
  EXPECT_EQ(libsvm_predictor(one).predict({}), 1.0);
}

TEST(LibsvmModelText, DetectsItsFirstLine) {
  std::istringstream model("svm_type c_svc\nkernel_type rbf\n"), ours("# svm example set\n");
  EXPECT_TRUE(is_libsvm_model_text(model));
  EXPECT_FALSE(is_libsvm_model_text(ours));
  // The stream is where it was.
  std::string first;
  model >> first;
  EXPECT_EQ(first, "svm_type");
}

TEST(LibsvmFromModel, SaysWhyAModelHasNoLibsvmForm) {
  example_set_c set;
  set.set_dim(2);
  // One support vector (1, 0) of class 1 with alpha 0.5. Every conversion below uses this set, and
  // only the record and later b change.
  const double values[] = {1, 0, 1, 0.5};  // x1 x2 y alpha
  set.put_example(values);
  model_record record;
  record.present = true;
  record.pattern = 1;
  record.labels = {-1, 1};
  record.scale = 0;
  // LIBSVM has no anova kernel, so the kernel alone is the obstacle here.
  record.kernel_definition = "type anova\ngamma 1\ndegree 2\n";
  EXPECT_THROW(libsvm_from_model(set, record), libsvm_failure);
  // A kernel LIBSVM does have, so that scale is the one reason left to refuse. Each case first
  // repairs what the case before it broke.
  record.kernel_definition = "type radial\ngamma 1\n";
  record.scale = 1;
  try {
    libsvm_from_model(set, record);
    ADD_FAILURE() << "a scaled model converted";
  } catch (const libsvm_failure& e) {
    EXPECT_NE(std::string(e.what()).find("scale"), std::string::npos) << e.what();
  }
  record.scale = 0;
  // LIBSVM's class labels are whole numbers, so 0.5 cannot be carried over.
  record.labels = {0.5, 1};
  EXPECT_THROW(libsvm_from_model(set, record), libsvm_failure);
  // Two classes 0 and 2 with LIBSVM's order 2, 0: the same decision, and
  // the lin_dot kernel as the polynomial of degree 1.
  record.labels = {0, 2};
  record.kernel_definition = "type lin_dot\na 0.5\nb 2\n";
  set.put_b(-0.25);
  // The last argument asks for class 2 first. The kernel 0.5 <x, z> + 2 is a polynomial with gamma
  // 0.5, coef0 2 and degree 1.
  const libsvm_model m = libsvm_from_model(set, record, {2, 0});
  EXPECT_EQ(m.kernel_type, libsvm_kernel_kind::polynomial);
  EXPECT_EQ(m.degree, 1);
  EXPECT_EQ(m.gamma, 0.5);
  EXPECT_EQ(m.coef0, 2);
  EXPECT_EQ(m.labels, (std::vector<double>{2, 0}));
  // f = -0.25 + 0.5 (0.5 <x, (1, 0)> + 2), positive for 2, LIBSVM's first.
  const libsvm_predictor p(m);
  // The set's attribute 0 is LIBSVM's attribute 1, as our files count.
  EXPECT_EQ(m.vectors[0][0].index, 1);
  // The example only points to its pairs, so pair has to live as long as x is used.
  attribute_pair pair;
  pair.index = 1;
  pair.value = 3;
  svm_example x;
  x.length = 1;
  x.pairs = &pair;
  // For x = (3, 0) the kernel gives 0.5 * 3 + 2 = 3.5, and the decision value is -0.25 + 0.5 * 3.5
  // = 1.5. It is positive, so the first label, 2, wins.
  EXPECT_DOUBLE_EQ(p.decision_values(x)[0], -0.25 + 0.5 * (0.5 * 3 + 2));
  EXPECT_EQ(p.predict(x), 2);
}

TEST(ModelRecordProbability, SigmoidsAndLaplaceScaleReadBack) {
  model_record r;
  r.present = true;
  r.pattern = 1;
  r.labels = {0, 2, 5};
  r.kernel_definition = "type dot\n";
  // One sigmoid per pair of classes, in the order 0 2, 0 5, 2 5. The second entry therefore
  // belongs to classes 0 and 5, which is the line looked for in the text.
  r.sigmoids = {{-1.5, 0.25}, {-2, -0.125}, {-0.75, 1e-3}};
  std::ostringstream out;
  write_model_record(out, r);
  EXPECT_NE(out.str().find("#model sigmoid 0 5 -2 -0.125\n"), std::string::npos) << out.str();
  std::istringstream in(out.str());
  const model_record back = read_model_record(in);
  ASSERT_EQ(back.sigmoids.size(), 3u);
  for (std::size_t i = 0; i < 3; i++) {
    EXPECT_NEAR(back.sigmoids[i].A, r.sigmoids[i].A, 1e-15);
    EXPECT_NEAR(back.sigmoids[i].B, r.sigmoids[i].B, 1e-15);
  }
  // A sigmoid out of the order of its pairs names no machine for sure.
  std::string shuffled = out.str();
  const std::size_t at = shuffled.find("#model sigmoid 0 2");
  // The 18 characters replaced are exactly the keyword and the two labels, so A and B stay valid
  // and only the pair is wrong: 2 5 stands where 0 2 is due.
  shuffled.replace(at, 18, "#model sigmoid 2 5");
  std::istringstream bad(shuffled);
  EXPECT_THROW(read_model_record(bad), read_exception);

  // The Laplace scale goes with a regression record, which has neither labels nor sigmoids.
  model_record regression;
  regression.present = true;
  regression.kernel_definition = "type dot\n";
  regression.laplace_scale = 0.75;
  std::ostringstream text;
  write_model_record(text, regression);
  std::istringstream again(text.str());
  EXPECT_NEAR(read_model_record(again).laplace_scale, 0.75, 1e-15);
}

TEST(LibsvmProblem, ReadsWhatSvmTrainReads) {
  // One text with the liberties the format allows: index 0, a comment behind the data, a line with
  // only a label, a tab between attributes, and a carriage return at the line end.
  const libsvm_problem p = problem_of("+1 0:1 3:2.5 # a comment\n-1\n2 1:1e-3\t2:-4\r\n");
  ASSERT_EQ(p.size(), 3);
  EXPECT_EQ(p.max_index, 3);
  EXPECT_EQ(p.x[0][0].index, 0);
  EXPECT_EQ(p.x[0][1].value, 2.5);
  // A label alone is an example with no stored attributes, not an error.
  EXPECT_TRUE(p.x[1].empty());
  EXPECT_EQ(p.y[2], 2);
  EXPECT_EQ(p.x[2][1].value, -4);
}

TEST(LibsvmProblem, NamesTheFirstLineItCannotRead) {
  struct bad_case {
    std::string text;
    long line;
  };
  for (const bad_case& c : std::vector<bad_case>{{"1 1:1\n\n-1 1:2\n", 2},
                                                 {"a 1:1\n", 1},
                                                 {"1x 1:1\n", 1},
                                                 {"1 1:1\n-1 2:1 1:1\n", 2},
                                                 {"1 1:1 1:2\n", 1},
                                                 {"1 1:\n", 1},
                                                 {"1 :1\n", 1},
                                                 {"1 -1:1\n", 1},
                                                 {"1 1:1e400\n", 1},
                                                 {"1 1:0,5\n", 1},
                                                 {"1 1:1x\n", 1},
                                                 {"1 1 :1\n", 1},
                                                 {"# a comment line\n", 1}}) {
    try {
      problem_of(c.text);
      ADD_FAILURE() << c.text << " read";
    } catch (const libsvm_format_error& e) {
      EXPECT_EQ(e.line, c.line) << c.text;
    }
  }
}

TEST(LibsvmProblem, PrecomputedRowsNameTheirPlaces) {
  // An empty string means the rows are usable. Each row needs its serial number under index 0,
  // between 1 and the largest index: 1 and 2 fit two columns, while the 3 in the last case does
  // not.
  EXPECT_EQ(precomputed_problem(problem_of("1 0:1 1:1 2:0.5\n-1 0:2 1:0.5 2:1\n")), "");
  EXPECT_EQ(precomputed_problem(problem_of("1 1:1 2:0.5\n")),
            "Wrong input format: first column must be 0:sample_serial_number");
  EXPECT_EQ(precomputed_problem(problem_of("1 0:3 1:1 2:0.5\n")),
            "Wrong input format: sample_serial_number out of range");
}

}  // namespace
