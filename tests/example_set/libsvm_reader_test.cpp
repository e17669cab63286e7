// Reading LIBSVM lines as svm-train reads them: what it takes, what it
// refuses ("Wrong input format"), index 0, and the files written from a set
// that counts its attributes from 0.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "set_helpers.h"

namespace {

// Reads `text` as LIBSVM lines; the error message, or "".
std::string read_libsvm_into(example_set_c& set, const std::string& text) {
  std::istringstream in(text);
  try {
    read_libsvm(in, set);
  } catch (const general_exception& e) {
    return e.error_msg.empty() ? std::string("<empty message>") : e.error_msg;
  }
  return "";
}

struct libsvm_case {
  const char* name;
  std::string text;
  long dim;
  int first_index;
  std::vector<plain_example> examples;
};

}  // namespace

TEST(LibsvmLines, BuildTheExamplesSvmTrainBuilds) {
  const libsvm_case rows[] = {
      {"label and items", "+1 1:0.5 3:-2\n-1 2:1\n", 3, 1,
       {{{{0, 0.5}, {2, -2}}, 1, 0}, {{{1, 1}}, -1, 0}}},
      {"a first line without attributes", "1\n-1 2:1\n", 2, 1,
       {{{}, 1, 0}, {{{1, 1}}, -1, 0}}},
      {"a line of a label alone in the middle", "1 1:1\n2\n3 1:2\n", 1, 1,
       {{{{0, 1}}, 1, 0}, {{}, 2, 0}, {{{0, 2}}, 3, 0}}},
      {"one example", "5 1:0.5\n", 1, 1, {{{{0, 0.5}}, 5, 0}}},
      {"zeros are not stored, but their index counts", "1 1:0 2:3\n", 2, 1, {{{{1, 3}}, 1, 0}}},
      {"blanks, tabs, CR LF, no last line end", " 1\t1:1  2:2 \r\n-1 1:-1", 2, 1,
       {{{{0, 1}, {1, 2}}, 1, 0}, {{{0, -1}}, -1, 0}}},
      {"empty lines and comments are passed over", "\n# c\n1 1:1\n\n", 1, 1, {{{{0, 1}}, 1, 0}}},
      {"an index with + and leading zeros", "1 +01:2\n", 1, 1, {{{{0, 2}}, 1, 0}}},
      // Index 0 is an attribute of its own: the set counts from 0, and the
      // lines read before move one place up.
      {"index 0 on the first line", "1 0:0.5 1:1\n-1 2:3\n", 3, 0,
       {{{{0, 0.5}, {1, 1}}, 1, 0}, {{{2, 3}}, -1, 0}}},
      {"index 0 after other lines", "1 1:1 3:2\n-1 2:5\n1 0:4 2:6\n", 4, 0,
       {{{{1, 1}, {3, 2}}, 1, 0}, {{{2, 5}}, -1, 0}, {{{0, 4}, {2, 6}}, 1, 0}}},
      {"index 0 of value 0 still counts from 0", "1 1:1\n-1 0:0 1:2\n", 2, 0,
       {{{{1, 1}}, 1, 0}, {{{1, 2}}, -1, 0}}},
  };
  for (const libsvm_case& c : rows) {
    SCOPED_TRACE(c.name);
    example_set_c set;
    ASSERT_EQ(read_libsvm_into(set, c.text), "");
    EXPECT_EQ(set.get_dim(), c.dim);
    EXPECT_EQ(set.get_format().sparse, 1);
    EXPECT_EQ(set.get_format().first_index, c.first_index);
    EXPECT_TRUE(set.initialised_y());
    EXPECT_EQ(examples_of(set), c.examples);
    // Written and read back (our own text), the same examples.
    example_set_c back;
    ASSERT_EQ(read_into(back, written(set)), "") << written(set);
    EXPECT_EQ(examples_of(back), c.examples) << written(set);
    EXPECT_EQ(back.get_dim(), c.dim) << written(set);
  }
}

TEST(LibsvmLines, StopInFrontOfTheNextSection) {
  std::istringstream in("1 1:1\n@examples\n2 1:2\n");
  example_set_c set;
  read_libsvm(in, set);
  EXPECT_EQ(set.size(), 1);
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "@examples\n2 1:2\n");
}

// Every line svm-train refuses ("Wrong input format at line N"), and the
// values it would take that are no numbers of ours.
TEST(LibsvmLines, RefuseEveryOtherShapeWithTheReason) {
  const std::pair<std::string, std::string> rows[] = {
      {"1 1:0.5\n-1 -2.5\n", "Wrong input format: -2.5 is no INDEX:VALUE item"},
      {"1 1:0.5\n+1:-1.589\n", "Wrong input format: the line begins with +1:-1.589, not with a label"},
      {"1 1:0.5 2:\n", "Attribute is no number - could not read example: 2:"},
      {"1 1:0.5 1:0.7\n", "Wrong input format: index 1 given twice"},
      {"1 3:0.5 2:0.7\n", "Wrong input format: index 2 after index 3 (the indices of a line must increase)"},
      {"1 1:0.5 qid:3\n", "Index is no whole number - could not read example: qid:3"},
      {"1 1.5:2\n", "Index is no whole number - could not read example: 1.5:2"},
      {"1 :2\n", "Index is no whole number - could not read example: :2"},
      {"1 -1:2\n", "Index number negative - could not read example: -1:2"},
      {"1 2147483647:1\n", "Index number too large."},
      {"1 1::0.5\n", "Attribute is no number - could not read example: 1::0.5"},
      {"1 1:0,5\n", "Attribute is no number - could not read example: 1:0,5"},
      {"1 1:0x10\n", "Attribute is no number - could not read example: 1:0x10"},
      {"1 1:nan\n", "Attribute is no number - could not read example: 1:nan"},
      {"1 1:1e400\n", "Attribute is no number - could not read example: 1:1e400"},
      {"nan 1:1\n", "Class is no number - could not read example: nan"},
      {"1e400 1:1\n", "Class is no number - could not read example: 1e400"},
      {"+ 1:1\n", "Class is no number - could not read example: +"},
      {"y:1 1:1\n", "Wrong input format: the line begins with y:1, not with a label"},
      {"dimension 3\n", "Class is no number - could not read example: dimension"},
  };
  for (const auto& [text, message] : rows) {
    SCOPED_TRACE(text);
    example_set_c set;
    EXPECT_EQ(read_libsvm_into(set, text), message);
  }
}

TEST(LibsvmLines, ASetThatCountsFromZeroWritesAndReadsItsOwnNumbers) {
  example_set_c set;
  ASSERT_EQ(read_libsvm_into(set, "1 0:0.5 2:1\n-1 1:2\n"), "");
  const std::string text = written(set);
  EXPECT_NE(text.find("first_index 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0:0.5 2:1 y:1\n"), std::string::npos) << text;
  example_set_c back;
  ASSERT_EQ(read_into(back, text), "");
  EXPECT_EQ(back.get_format().first_index, 0);
  EXPECT_EQ(examples_of(back), examples_of(set));
  EXPECT_EQ(written(back), text);
  // A set without attributes on a line still writes a line that reads back.
  example_set_c bare;
  ASSERT_EQ(read_libsvm_into(bare, "1 0:1\n-1\n"), "");
  example_set_c bare_back;
  ASSERT_EQ(read_into(bare_back, written(bare)), "") << written(bare);
  EXPECT_EQ(examples_of(bare_back), examples_of(bare)) << written(bare);
}

TEST(LibsvmLines, CountingFromZeroMovesEveryAttributeUp) {
  example_set_c set;
  ASSERT_EQ(read_libsvm_into(set, "1 1:1 3:2\n-1\n"), "");
  count_attributes_from_zero(set);
  EXPECT_EQ(set.get_dim(), 4);
  EXPECT_EQ(set.get_format().first_index, 0);
  EXPECT_EQ(examples_of(set), (std::vector<plain_example>{{{{1, 1}, {3, 2}}, 1, 0}, {{}, -1, 0}}));
  count_attributes_from_zero(set);  // once is all
  EXPECT_EQ(set.get_dim(), 4);
}

// Our own sparse lines keep counting from 1, unless the set's header says
// first_index 0; index 0 there is refused as before.
TEST(SparseReading, FirstIndexHeader) {
  example_set_c set;
  EXPECT_EQ(read_into(set, "format sparse\n1 0:1\n"), "Index number not positive.");
  example_set_c zero;
  ASSERT_EQ(read_into(zero, "first_index 0\nformat sparse\n1 0:1 2:3\n"), "");
  EXPECT_EQ(examples_of(zero), (std::vector<plain_example>{{{{0, 1}, {2, 3}}, 1, 0}}));
  example_set_c bad;
  EXPECT_EQ(read_into(bad, "first_index 2\n"), "Invalid value for parameter 'first_index'");
  example_set_c late;
  EXPECT_EQ(read_into(late, "format sparse\n1 1:1\nfirst_index 0\n"),
            "first_index must come before the examples");
}

// A field that spells a number we do not read is named as such, not as an
// unknown header word.
TEST(Reading, NanOrInfAsAFirstFieldIsNoNumber) {
  const std::pair<std::string, std::string> rows[] = {
      {"nan 1 2\n", "Class is no number - could not read example: nan"},
      {"format xy\nInf 1\n", "Attribute is no number - could not read example: Inf"},
      {"format sparse\ninfinity 1:1\n", "Class is no number - could not read example: infinity"},
      {"nano 1\n", "Unknown parameter: nano"},
  };
  for (const auto& [text, message] : rows) {
    example_set_c set;
    EXPECT_EQ(read_into(set, text), message) << text;
  }
}
