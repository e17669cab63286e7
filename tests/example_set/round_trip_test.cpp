// Whatever the writer writes, the reader reads back to the same set: a
// property over generated sets in every layout, including the ones that
// used not to come back (fields beyond the third, examples without any
// field, a high index in dense lines, scaled sets).
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "set_helpers.h"

namespace {

// Written with every digit a double needs.
std::string written_exactly(example_set_c& set) {
  std::ostringstream out;
  out.precision(17);
  out << set;
  return out.str();
}

// A value of a few typical magnitudes, with its text.
std::string value_text(std::mt19937& random) {
  const char* const values[] = {"1", "-1", "0.5", "-2.25", "3e-7", "12345.678", "-0.001",
                                "7E+12", "0", "+4", "-.25"};
  return values[random() % (sizeof values / sizeof values[0])];
}

// The text of a set in one of the layouts the reader takes, as a file from
// elsewhere could hold it.
std::string generated_set(std::mt19937& random) {
  std::ostringstream text;
  const char delimiters[] = {' ', ',', ';', '\t', '|'};
  const char delimiter = delimiters[random() % 5];
  if (delimiter != ' ') text << "delimiter '" << delimiter << "'\n";
  const bool labels = random() % 3 != 0;
  const bool alphas = random() % 3 == 0;
  const long n = random() % 12;
  if (random() % 4 == 0) text << "b " << value_text(random) << "\n";
  if (random() % 2 == 0) {
    // Sparse, with indices up to a high one now and then.
    text << "format sparse\n";
    const long top = random() % 5 == 0 ? 200000 : 8;
    for (long i = 0; i < n; i++) {
      const long items = random() % 4;
      std::string line;
      auto add = [&](const std::string& item) {
        if (!line.empty()) line += delimiter;
        line += item;
      };
      for (long k = 0; k < items; k++) {
        add(std::to_string(1 + random() % top) + ":" + value_text(random));
      }
      if (labels) add("y:" + value_text(random));
      if (alphas) add("a:" + value_text(random));
      if (line.empty()) line = "1:0";
      text << line << "\n";
    }
    // Now and then the layout turns dense after the lines were read (the
    // writer must still write what was read).
    if (random() % 4 == 0) text << (random() % 2 ? "format x\n" : "format yx\n");
  } else {
    const long dim = random() % 5;
    std::string word = "x";
    if (labels) word.insert(random() % (word.size() + 1), 1, 'y');
    if (alphas) word.insert(random() % (word.size() + 1), 1, 'a');
    text << "dimension " << dim << "\nformat " << word << "\n";
    for (long i = 0; i < n; i++) {
      std::string line;
      for (char field : word) {
        const long count = field == 'x' ? dim : 1;
        for (long k = 0; k < count; k++) {
          if (!line.empty()) line += delimiter;
          line += value_text(random);
        }
      }
      if (line.empty()) continue;  // no field to write: no example line
      text << line << "\n";
    }
  }
  return text.str();
}

// The value of every attribute of every example, with the labels and
// alphas the set knows, compared within a few ulps.
// `tolerance` 0: within a few ulps; otherwise an absolute bound (scaling
// and back rounds in the scale of the largest value of an attribute).
// `scales`: when given, attributes whose scale is 0 are not compared (a
// scaled set drops them, and the writer writes them as 0).
void expect_same_set(example_set_c& a, example_set_c& b, const std::string& shown,
                     double tolerance = 0, const double* scales = nullptr) {
  auto same = [tolerance](double u, double v) {
    return tolerance == 0 ? close_to(u, v) : std::fabs(u - v) <= tolerance;
  };
  ASSERT_EQ(a.size(), b.size()) << shown;
  EXPECT_EQ(a.get_dim(), b.get_dim()) << shown;
  EXPECT_TRUE(close_to(a.get_b(), b.get_b())) << shown;
  EXPECT_EQ(a.initialised_y(), b.initialised_y()) << shown;
  // Alphas that are all 0 leave no trace in sparse lines (and an example
  // with no field at all is written with the item a:0).
  bool some_alpha = false;
  for (long i = 0; i < a.size(); i++) some_alpha = some_alpha || a.get_alpha(i) != 0;
  if (some_alpha) {
    EXPECT_EQ(a.initialised_alpha(), b.initialised_alpha()) << shown;
  }
  const std::vector<plain_example> ea = examples_of(a);
  const std::vector<plain_example> eb = examples_of(b);
  for (long i = 0; i < a.size(); i++) {
    if (a.initialised_y()) {
      EXPECT_TRUE(same(ea[i].y, eb[i].y)) << shown << " example " << i;
    }
    if (a.initialised_alpha()) {
      EXPECT_TRUE(close_to(ea[i].alpha, eb[i].alpha)) << shown << " example " << i;
    }
    // Attribute by attribute through both lists at once; a missing pair
    // is 0 (scaled sets store zeros, read sets do not).
    const auto& pa = ea[i].pairs;
    const auto& pb = eb[i].pairs;
    size_t ka = 0, kb = 0;
    while (ka < pa.size() || kb < pb.size()) {
      const int ia = ka < pa.size() ? pa[ka].first : INT32_MAX;
      const int ib = kb < pb.size() ? pb[kb].first : INT32_MAX;
      const int index = std::min(ia, ib);
      const double va = ia == index ? pa[ka++].second : 0.0;
      const double vb = ib == index ? pb[kb++].second : 0.0;
      if (scales && scales[index] == 0) continue;
      EXPECT_TRUE(same(va, vb)) << shown << " example " << i << " attribute " << index << ": " << va
                                << " and " << vb;
    }
  }
}

}  // namespace

TEST(GeneratedRoundTrip, GeneratedSetsReadBackAsWritten) {
  std::mt19937 random(13);
  for (int round = 0; round < 400; round++) {
    const std::string source = generated_set(random);
    SCOPED_TRACE("source:\n" + source);
    example_set_c set;
    ASSERT_EQ(read_into(set, source), "");
    const std::string text = written_exactly(set);
    example_set_c back;
    ASSERT_EQ(read_into(back, text), "") << text;
    expect_same_set(set, back, text);
    // The text is in proportion to what the set stores, whatever its
    // dimension: a few dozen characters per stored value at most.
    long stored = set.size() + 1;
    for (long i = 0; i < set.size(); i++) stored += set.get_example(i).length;
    EXPECT_LT(text.size(), 200u + 16 * 30 * static_cast<size_t>(stored)) << text.substr(0, 300);
  }
}

TEST(GeneratedRoundTrip, ScaledSetsAreWrittenInTheUnitsRead) {
  std::mt19937 random(31);
  for (int round = 0; round < 150; round++) {
    const std::string source = generated_set(random);
    SCOPED_TRACE("source:\n" + source);
    example_set_c original;
    ASSERT_EQ(read_into(original, source), "");
    example_set_c scaled;
    ASSERT_EQ(read_into(scaled, source), "");
    scaled.scale(scaled.initialised_y());
    const std::string text = written_exactly(scaled);
    example_set_c back;
    ASSERT_EQ(read_into(back, text), "") << text;
    double largest = std::fabs(original.get_b());
    for (const plain_example& e : examples_of(original)) {
      largest = std::max(largest, std::fabs(e.y));
      for (const auto& p : e.pairs) largest = std::max(largest, std::fabs(p.second));
    }
    expect_same_set(original, back, text, 1e-12 * std::max(1.0, largest), scaled.get_var());
  }
}
