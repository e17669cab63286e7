// Reading example sets from text: dense and sparse lines, headers,
// dimension discovery, every error message, CR LF and the count warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "set_helpers.h"

namespace {

using pairs_t = std::vector<std::pair<int, double>>;

// One text together with the state the set must have after reading it. The name goes into failure
// messages, and the remaining fields are compared one by one in BuildsTheExamples.
struct read_case {
  const char* name;
  std::string text;
  // The dimension the set has before reading; 0 leaves it to be found from the text.
  long start_dim;
  long dim;
  std::vector<plain_example> examples;
  // The expected flags for labels and alphas, which depend on what the text supplies and on its
  // format line.
  int y_known, alpha_known;
  double b;
};

class Reading : public ::testing::TestWithParam<read_case> {};

TEST_P(Reading, BuildsTheExamples) {
  const read_case& c = GetParam();
  example_set_c set(0, c.start_dim);
  // read_into returns the error message, or an empty string on success. ASSERT stops here on an
  // error, since the comparisons below would then say little.
  ASSERT_EQ(read_into(set, c.text), "") << c.name;
  EXPECT_EQ(set.get_dim(), c.dim) << c.name;
  EXPECT_EQ(examples_of(set), c.examples) << c.name;
  EXPECT_EQ(set.get_slot_count(), set.size()) << c.name << ": the reader leaves the set compact";
  EXPECT_EQ(set.initialised_y(), c.y_known) << c.name;
  EXPECT_EQ(set.initialised_alpha(), c.alpha_known) << c.name;
  EXPECT_EQ(set.get_b(), c.b) << c.name;
}

// Expected examples list pairs with indexes from 0, then label and alpha, while sparse text counts
// from 1: 3:1.5 becomes {2, 1.5}. With an unknown dimension the first dense line decides it: four
// numbers under yxa, less label and alpha, leave 2. With a known dimension, line ends don't
// matter: under yx and dimension 3, "1 2", "3 4 5", "6 7 8" become label 1 with 2 3 4 and label 5
// with 6 7 8. A later b replaces an earlier one, and its comma is read as a decimal point.
INSTANTIATE_TEST_SUITE_P(
    Texts, Reading,
    ::testing::Values(
        read_case{"dense lines fix the dimension", "1 0.5 0 2\n-1 0 0 3\n", 0, 3,
                  {{{{0, 0.5}, {2, 2}}, 1, 0}, {{{2, 3}}, -1, 0}}, 1, 0, 0},
        read_case{"xy takes the last value as label", "format xy\n1 2 3\n", 0, 2,
                  {{{{0, 1}, {1, 2}}, 3, 0}}, 1, 0, 0},
        read_case{"xa takes the last value as alpha", "format xa\n1 2 3\n", 0, 2,
                  {{{{0, 1}, {1, 2}}, 0, 3}}, 0, 1, 0},
        read_case{"yxa discovers between the fields", "format yxa\n1 2 3 0.5\n-1 0 4 0\n", 0, 2,
                  {{{{0, 2}, {1, 3}}, 1, 0.5}, {{{1, 4}}, -1, 0}}, 1, 1, 0},
        read_case{"xay: alpha, then label", "format xay\n5 6 0.25 -1\n", 0, 2,
                  {{{{0, 5}, {1, 6}}, -1, 0.25}}, 1, 1, 0},
        read_case{"known dimension ignores line ends", "dimension 3\nformat yx\n1 2\n3 4 5\n6 7 8\n", 0, 3,
                  {{{{0, 2}, {1, 3}, {2, 4}}, 1, 0}, {{{0, 6}, {1, 7}, {2, 8}}, 5, 0}}, 1, 0, 0},
        read_case{"dim is a synonym", "dim 2\n1 2 3\n", 0, 2, {{{{0, 2}, {1, 3}}, 1, 0}}, 1, 0, 0},
        read_case{"the set's dimension is the start", "1 2 3\n", 2, 2, {{{{0, 2}, {1, 3}}, 1, 0}}, 1, 0, 0},
        read_case{"a letter twice takes its later position", "dimension 1\nformat xyy\n4 5\n", 0, 1,
                  {{{{0, 4}}, 5, 0}}, 1, 0, 0},
        read_case{"sparse items in any order", "format sparse\n3:1.5 1:2 y:-1\n", 0, 3,
                  {{{{0, 2}, {2, 1.5}}, -1, 0}}, 1, 0, 0},
        read_case{"a later index raises the dimension", "format sparse\n3:1.5 1:2 y:-1\n5:1 -1\n", 0, 5,
                  {{{{0, 2}, {2, 1.5}}, -1, 0}, {{{4, 1}}, -1, 0}}, 1, 0, 0},
        read_case{"a label alone", "format sparse\n+1\n", 0, 0, {{{}, 1, 0}}, 1, 0, 0},
        read_case{"later items override, zeros are not stored",
                  "format sparse\n2:5 1:1 2:0 3:4 3:7 y:1 y:2\n4:0 1:3\n", 0, 4,
                  {{{{0, 1}, {2, 7}}, 2, 0}, {{{0, 3}}, 0, 0}}, 1, 0, 0},
        read_case{"sparse alphas and signed index", "format sparse\n+2:1\ta:0.5 y:1\n", 0, 2,
                  {{{{1, 1}}, 1, 0.5}}, 1, 1, 0},
        read_case{"empty field between commas is the label 0",
                  "delimiter ','\nformat sparse\n2:1,,3:1\n", 0, 3, {{{{1, 1}, {2, 1}}, 0, 0}}, 1, 0, 0},
        read_case{"quoted comma delimiter, empty dense field", "delimiter ','\nformat yx\ndimension 2\n1,,2\n",
                  0, 2, {{{{1, 2}}, 1, 0}}, 1, 0, 0},
        read_case{"unquoted delimiter", "delimiter ;\nformat yx\n1;2;3\n", 0, 2,
                  {{{{0, 2}, {1, 3}}, 1, 0}}, 1, 0, 0},
        read_case{"quoted blank delimiter", "delimiter ' '\nformat yx\n1 2\n", 0, 1,
                  {{{{0, 2}}, 1, 0}}, 1, 0, 0},
        read_case{"comments, blank lines, indentation", "# a comment\n\n   1 2\n#" + std::string(20000, 'c') +
                  "\n\t-1 3\n", 0, 1, {{{{0, 2}}, 1, 0}, {{{0, 3}}, -1, 0}}, 1, 0, 0},
        read_case{"threshold", "b -0.5\nb 1,25\n1 2\n", 0, 1, {{{{0, 2}}, 1, 0}}, 1, 0, 1.25},
        read_case{"format word clears the label flag", "1 2\nformat x\n", 0, 1, {{{{0, 2}}, 1, 0}}, 0, 0, 0},
        read_case{"no examples", "dimension 4\n", 0, 4, {}, 0, 0, 0},
        read_case{"largest index without a dense row", "format sparse\n2147483647:1 y:1\n", 0, 2147483647,
                  {{{{2147483646, 1}}, 1, 0}}, 1, 0, 0}));

// A text that must fail, and the message it must fail with.
struct error_case {
  std::string text;
  std::string message;
};

class ReadingErrors : public ::testing::TestWithParam<error_case> {};

// The whole message is compared, so a change in wording breaks these cases. Every case gets a new
// set, so no format or dimension carries over from another text.
TEST_P(ReadingErrors, EndTheReadWithTheMessage) {
  const error_case& c = GetParam();
  example_set_c set;
  EXPECT_EQ(read_into(set, c.text), c.message) << "text: " << c.text;
}

// Where the reader is still finding the dimension, "1 x" is reported without the offending text;
// once it is known, the message ends in ": x". An empty index inside a line counts as not
// positive, but ":1" at the start of a line is taken for a parameter name. 2147483647 is the
// largest index accepted, so 2147483648 and the 26-digit number both get the "too large" message.
// Header values have to be whole numbers that fit, which "1x" and 99999999999 do not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingErrors,
    ::testing::Values(
        error_case{"1 x\n", "Attribute is no number - could not read example"},
        error_case{"1 1:2 3\n", "Attribute is no number - could not read example"},
        error_case{"1:2 3\n", "Class is no number - could not read example"},
        error_case{"dimension 2\n1 2 x\n", "Attribute is no number - could not read example: x"},
        error_case{"dimension 2\n1 2\n", "Not enough attributes - could not read examples"},
        error_case{"format xya\n1\n", "Not enough attributes - could not read examples"},
        error_case{"dimension 1\nformat xya\n1 2\n", "Not enough attributes - could not read examples"},
        error_case{"format yx\nyes 1 2\n", "Class is no number - could not read example"},
        error_case{"dimension 1\nformat yax\n1 q 2\n", "Alpha is no number - could not read example"},
        error_case{"format sparse\n0:1\n", "Index number not positive."},
        error_case{"format sparse\n-3:1\n", "Index number not positive."},
        error_case{"format sparse\n1:1 :1\n", "Index number not positive."},
        error_case{"format sparse\n:1\n", "Unknown parameter: :1"},
        error_case{"format sparse\n2:x\n", "Attribute is no number - could not read example: 2:x"},
        error_case{"format sparse\n2:1:1\n", "Attribute is no number - could not read example: 2:1:1"},
        error_case{"format sparse\n1:1 a:x\n", "Alpha is no number - could not read example"},
        error_case{"format sparse\n1:1 y:x\n", "Class is no number - could not read example"},
        error_case{"format sparse\n1:1 zz\n", "Class is no number - could not read example"},
        error_case{"format sparse\n2147483648:1\n", "Index number too large."},
        error_case{"format sparse\n3x:1\n", "Index is no whole number - could not read example: 3x:1"},
        error_case{"format sparse\n1.5:2\n", "Index is no whole number - could not read example: 1.5:2"},
        error_case{"format sparse\n99999999999999999999999999:1\n", "Index number too large."},
        error_case{"format xq\n", "Invalid format for examples"},
        error_case{"format ya\n", "Invalid format for examples: x must be given"},
        error_case{"format\n", "Invalid format for examples: x must be given"},
        error_case{"Dimension 3\n", "Unknown parameter: Dimension"},
        error_case{".5 1\n", "Unknown parameter: .5"},
        error_case{"kernel_type 1\n", "Unknown parameter: kernel_type"},
        error_case{"dimension 3\n1 1 1 1\ndimension 2\n", "ERROR: Trying to decrease dimension of examples"},
        error_case{"b abc\n", "Threshold b is no number"},
        error_case{"dimension abc\n", "Invalid value for parameter 'dimension'"},
        error_case{"dim 99999999999\n", "Invalid value for parameter 'dim'"},
        error_case{"number 1x\n", "Invalid value for parameter 'number'"}));

// The first line fixes the dimension at 1, so the message for the third line can quote its bad
// value. Two appends have grown the slots to 1 and then 3, and the error comes before the reader
// would trim them to 2.
TEST(Reading, KeepsExamplesReadBeforeAnError) {
  example_set_c set;
  EXPECT_EQ(read_into(set, "1 2\n3 4\n5 x\n"), "Attribute is no number - could not read example: x");
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_slot_count(), 3);  // not compressed
}

TEST(Reading, StopsInFrontOfTheNextSection) {
  std::istringstream in("1 2\n@kernel\ntype 0\n");
  example_set_c set;
  in >> set;
  EXPECT_EQ(set.size(), 1);
  // The @ is left in the stream, so the caller can read the next section's keyword itself.
  EXPECT_EQ(in.peek(), '@');
  in.get();
  example_set_c other;
  // A second set can follow in the same stream after its keyword line.
  std::istringstream more("@examples\n1 2\n@examples\n3 4 5\n");
  std::string keyword;
  // Extracting the keyword leaves the line end behind, which the set's reader then skips like a
  // blank line.
  more >> keyword;
  more >> set;
  more >> keyword;
  more >> other;
  // One example came from the first stream and one from the second, because reading adds to a set.
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(other.get_dim(), 2);
}

TEST(Reading, AddsToTheExamplesAlreadyThere) {
  example_set_c set;
  ASSERT_EQ(read_into(set, "1 2\n"), "");
  // By now the dimension is known to be 1, so this line has to supply one label and one attribute.
  ASSERT_EQ(read_into(set, "-1 3\n"), "");
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_example(1).y, -1);
}

// The text has no header, so it can be read correctly only if the sparse flag and the comma set in
// code are used.
TEST(Reading, StartsFromTheSetsFormat) {
  example_set_c set;
  example_format f;
  f.sparse = 1;
  f.delimiter = ',';
  set.set_format(f);
  ASSERT_EQ(read_into(set, "1:1,2:2,y:1\n"), "");
  EXPECT_EQ(examples_of(set), (std::vector<plain_example>{{{{0, 1}, {1, 2}}, 1, 0}}));
}

TEST(Reading, HeadersChangeTheSetsFormat) {
  example_set_c set;
  // Header lines take effect even when no example follows. The letters of xay are numbered by
  // their place: x is 1, a is 2, y is 3.
  ASSERT_EQ(read_into(set, "delimiter ','\nformat xay\n"), "");
  EXPECT_EQ(set.get_format().delimiter, ',');
  EXPECT_EQ(set.get_format().x_position, 1);
  EXPECT_EQ(set.get_format().alpha_position, 2);
  EXPECT_EQ(set.get_format().y_position, 3);
  ASSERT_EQ(read_into(set, "format sparse\n"), "");
  EXPECT_EQ(set.get_format().sparse, 1);
  EXPECT_EQ(set.get_format().y_position, 3);  // positions kept
  // The bare word resets the delimiter to a blank.
  ASSERT_EQ(read_into(set, "delimiter\n"), "");
  EXPECT_EQ(set.get_format().delimiter, ' ');
}

// ---- the count warning ----

struct count_case {
  std::string text;
  // An empty string means nothing at all may be printed.
  std::string warning;
  long size;
};

class CountWarning : public ::testing::TestWithParam<count_case> {};

TEST_P(CountWarning, GoesToStandardOutput) {
  const count_case& c = GetParam();
  example_set_c set;
  ::testing::internal::CaptureStdout();
  // The result is kept and checked after the capture has ended, so that a failure report is not
  // swallowed with the captured output.
  std::string error = read_into(set, c.text);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "");
  EXPECT_EQ(out, c.warning);
  EXPECT_EQ(set.size(), c.size);
  // The slots match the examples read, so an announced count of 2000000000 must not leave that
  // many slots behind.
  EXPECT_EQ(set.get_slot_count(), c.size);
}

// The announced number does not limit the reading: after "number 1" both examples are still read
// and the difference is reported. A number of 0 gives no warning, as if none had been announced.
INSTANTIATE_TEST_SUITE_P(
    Counts, CountWarning,
    ::testing::Values(
        count_case{"number 3\n1 2\n3 4\n", "WARNING: Wrong number of examples read (2 read instead of 3).\n", 2},
        count_case{"number 2\n1 2\n3 4\n", "", 2},
        count_case{"number 1\n1 2\n3 4\n", "WARNING: Wrong number of examples read (2 read instead of 1).\n", 2},
        count_case{"number 0\n1 2\n", "", 1},
        count_case{"number 2000000000\n1 2\n",
                   "WARNING: Wrong number of examples read (1 read instead of 2000000000).\n", 1}));

// ---- line ends ----

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The carriage return goes in front of each line feed. A text without a final line end stays
    // without one.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class LineEnds : public ::testing::TestWithParam<std::string> {};

// Reading with LF must succeed first; the CR LF result is then held against it, so no expected
// examples are needed here.
TEST_P(LineEnds, CrLfReadsLikeLf) {
  example_set_c lf, crlf;
  std::string lf_error = read_into(lf, GetParam());
  std::string crlf_error = read_into(crlf, with_crlf(GetParam()));
  EXPECT_EQ(lf_error, "");
  EXPECT_EQ(crlf_error, lf_error);
  EXPECT_EQ(examples_of(crlf), examples_of(lf));
  EXPECT_EQ(crlf.get_dim(), lf.get_dim());
  EXPECT_EQ(crlf.initialised_y(), lf.initialised_y());
  EXPECT_EQ(crlf.get_b(), lf.get_b());
  // A carriage return after the delimiter line must not be taken for the delimiter.
  EXPECT_EQ(crlf.get_format().delimiter, lf.get_format().delimiter);
}

// Some lines end in a blank or a tab, which puts white space in front of the carriage return, and
// the last text ends without a line end, in the middle of a known dimension's data.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineEnds,
    ::testing::Values("1 2 3\n-1 4 5\n", "format xy\n1 2 3 \n4 5 6\t\n",
                      "# comment\nb 0.5\nformat sparse\n1:1 2:2 \n3:3 y:1\n+1\n",
                      "delimiter ' '\nformat yx\n1 2\n", "delimiter ','\nformat sparse\n1:1,y:1\n2:2\n",
                      "dimension 2\n1 2 3\n4 5 6"));

// ---- sparse lines give the examples a dense row would give ----

TEST(SparseReading, SameExamplesAsFillingADenseRow) {
  // The seed is fixed, so a failure can be repeated. The expected examples are computed from the
  // same draws, so the test does not depend on which numbers come out.
  std::mt19937 gen(42);
  // Up to twelve items from forty indexes make repeated indexes likely, and the value range
  // includes 0, so overriding and erasing both get tested.
  std::uniform_int_distribution<int> index(1, 40), items(0, 12), value(-3, 3);
  std::ostringstream text;
  text << "format sparse\n";
  std::vector<plain_example> expected;
  long dim = 0;
  for (int line = 0; line < 300; line++) {
    // One extra entry lets the indexes from the text, which start at 1, be used directly; entry 0
    // stays unused.
    std::vector<double> row(41, 0.0);
    double y = 0;
    int n = items(gen);
    for (int k = 0; k < n; k++) {
      int i = index(gen);
      // Halves from -1.5 to 1.5 are exact in binary and short in text, so the value read back
      // equals the one written.
      double v = value(gen) * 0.5;
      text << i << ":" << v << " ";
      // A repeated index overwrites the earlier value, and a later 0 removes it, which is the rule
      // the reader has to follow.
      row[i] = v;
      // The index counts towards the dimension even when its value is 0 and no pair gets stored.
      dim = std::max<long>(dim, i);
    }
    // Either branch writes an item, so a line is not blank even when n is 0. A blank line would be
    // skipped and the expected list would be one example ahead.
    if (line % 3 == 0) {
      y = value(gen);
      text << "y:" << y;
    } else {
      text << "1:0";  // keeps label lines apart from attribute lines
      // The item just written is the last on its line, so it overrides any value drawn earlier for
      // index 1.
      row[1] = 0;
      dim = std::max<long>(dim, 1);
    }
    text << "\n";
    plain_example e;
    for (int i = 1; i <= 40; i++) {
      // Walking the row upwards gives the pairs in rising order without repeats, with indexes
      // moved down by one to count from 0.
      if (row[i] != 0) e.pairs.emplace_back(i - 1, row[i]);
    }
    e.y = y;
    expected.push_back(e);
  }
  example_set_c set;
  ASSERT_EQ(read_into(set, text.str()), "");
  EXPECT_EQ(set.get_dim(), dim);
  EXPECT_EQ(examples_of(set), expected);
}

// The cases put such values in attributes, labels, alphas and the threshold. They must give the
// same messages as text that is no number, both in sparse and in dense lines.
TEST(SparseReading, ValuesBeyondTheDoublesAreNoNumbers) {
  // The grammar has no NaN or infinity, but 0e400 is 0 times infinity and
  // 1e400 overflows: neither is a value a kernel or the writer can use.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"format sparse\n1:0e400 y:1\n", "Attribute is no number - could not read example: 1:0e400"},
      {"format sparse\n1:1e400 y:1\n", "Attribute is no number - could not read example: 1:1e400"},
      {"format sparse\n1:1 y:-1e999\n", "Class is no number - could not read example"},
      {"dimension 1\nformat yxa\n1 2 1e999\n", "Alpha is no number - could not read example"},
      {"dimension 1\n1 1e999\n", "Attribute is no number - could not read example: 1e999"},
      {"b 1e999\n", "Threshold b is no number"},
  };
  for (const auto& c : cases) {
    // A new set per case keeps the sparse flag or dimension of one text from changing how the next
    // is read.
    example_set_c set;
    EXPECT_EQ(read_into(set, c.first), c.second) << c.first;
  }
}

}  // namespace
