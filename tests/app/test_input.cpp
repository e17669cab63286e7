// The input file reader: sections, comments, test set order, formats,
// repeated sections, and the kernel file read after the input file.
#include "app_fixture.h"

namespace {

// The sizes come out in list order, newest set first, since the walk starts at the head of the
// list. A null list, which is what a file with one set leaves, gives an empty vector.
std::vector<long> test_set_sizes(const example_set_list* list) {
  std::vector<long> sizes;
  for (; list; list = list->next.get()) sizes.push_back(list->set->size());
  return sizes;
}

class ReadInput : public AppTest {
 protected:
  // The readers open kernel.txt after the input file and end the command when it is not there, so
  // a kernel file has to exist before a test's first read. Tests that care about the kernel
  // overwrite it.
  void SetUp() override {
    AppTest::SetUp();
    InputFilename = "input.txt";
    write("kernel.txt", "type dot\n");
    windows_is_epsilon = true;
    windows_is_pattern = false;
    windows_is_regression = false;
  }
  // Empties both states for the next read.
  void reset_states() {
    learning.reset();
    predicting.reset();
  }

  // What Learn's reader and Predict's reader read into.
  run_state learning;
  run_state predicting;
};

}  // namespace

TEST_F(ReadInput, OnlyExampleLinesMakeATrainingSet) {
  // With no format given, y is the first number of a line. Four numbers therefore make one label
  // and three attributes, which is the dimension expected below.
  write("input.txt", "1 0.5 0 2\n-1 1 1 1\n");
  read_input(learning);
  ASSERT_TRUE(learning.training_set);
  EXPECT_EQ(learning.training_set->size(), 2);
  EXPECT_EQ(learning.training_set->get_dim(), 3);
  EXPECT_FALSE(learning.parameters);
  EXPECT_FALSE(learning.test_sets);
  ASSERT_TRUE(learning.kernel);
  EXPECT_EQ(learning.is_linear, 1);
  EXPECT_EQ(learning.training_set->get_filename(), "input.txt");
}

TEST_F(ReadInput, LaterSetsAreTestSetsNewestFirst) {
  // The sets have 2, 1 and 3 examples. The first becomes the training set and the other two are
  // listed newest first, hence 3 before 1.
  write("input.txt", "@examples\n1 1\n-1 2\n@examples\n1 1\n@examples\n1 1\n-1 1\n1 3\n");
  read_input(learning);
  ASSERT_TRUE(learning.training_set);
  EXPECT_EQ(learning.training_set->size(), 2);
  EXPECT_EQ(test_set_sizes(learning.test_sets.get()), (std::vector<long>{3, 1}));
}

TEST_F(ReadInput, ParametersGiveTheFormatOfLaterSetsOnly) {
  write("input.txt", "@examples\n1 2\n-1 3\n@parameters\nformat xy\n@examples\n5 1\n6 -1\n");
  read_input(learning);
  ASSERT_TRUE(learning.parameters);
  EXPECT_EQ(learning.training_set->get_format().y_position, 1);
  ASSERT_TRUE(learning.test_sets);
  EXPECT_EQ(learning.test_sets->set->get_format().x_position, 1);
  EXPECT_EQ(learning.test_sets->set->get_format().y_position, 2);
  EXPECT_EQ(learning.test_sets->set->get_y(0), 1);
}

TEST_F(ReadInput, RepeatedSectionsNameTheProblem) {
  const std::pair<const char*, const char*> rows[] = {
      {"@parameters\n@parameters\n", "*** ERROR: Parameters multiply defined (input.txt, line 2)"},
      {"@kernel\ntype dot\n@examples\n1 1\n@kernel\ntype dot\n",
       "*** ERROR: Kernel multiply defined (input.txt, line 5)"},
  };
  for (const auto& row : rows) {
    // Each row starts from empty states, so nothing a failed read left behind can cause the next
    // row's error.
    reset_states();
    write("input.txt", row.first);
    try {
      read_input(learning);
      ADD_FAILURE() << "no exception for " << row.first;
    } catch (const input_exception& e) {
      // The line in the message is that of the repeated keyword, counted from 1: in the second row
      // the second @kernel is the fifth line.
      EXPECT_EQ(e.error_msg, row.second);
    }
  }
}

TEST_F(ReadInput, UnknownAndMiswrittenKeywordsAreSkipped) {
  // After @foo the next line is read at top level; after @Parameters the
  // parameter line starts an example set, which fails on its word.
  write("input.txt", "@foo\n@examples\n1 1\n-1 2\n");
  read_input(learning);
  EXPECT_EQ(learning.training_set->size(), 2);
  EXPECT_FALSE(learning.parameters);

  reset_states();
  write("input.txt", "@Parameters\nverbosity 2\n");
  EXPECT_THROW(read_input(learning), general_exception);
  EXPECT_FALSE(learning.parameters);
}

TEST_F(ReadInput, LongCommentsAndWordsAreSkippedWhole) {
  // The text after the 300 letters matters: a reader that took only part of the comment and went
  // on with the rest would meet an @examples there and a line's worth of numbers, and the set
  // counts below would change.
  write("input.txt", "# " + std::string(300, 'c') + " @examples 1 2\n@" + std::string(300, 'p') +
                         "\n@examples\n1 1\n-1 2\n");
  read_input(learning);
  ASSERT_TRUE(learning.training_set);
  EXPECT_EQ(learning.training_set->size(), 2);
  EXPECT_FALSE(learning.test_sets);
}

TEST_F(ReadInput, KernelFileReplacesTheKernelSection) {
  write("input.txt", "@kernel\ntype radial\ngamma 2\n@examples\n1 1\n");
  write("kernel.txt", "type dot\n");
  read_input(learning);
  EXPECT_EQ(learning.is_linear, 1);
  EXPECT_NE(dynamic_cast<kernel_dot_c*>(learning.kernel.get()), nullptr);

  reset_states();
  write("input.txt", "@examples\n1 1\n");
  write("kernel.txt", "type polynomial\ndegree 3\n");
  read_input(learning);
  EXPECT_EQ(learning.is_linear, 0);
  ASSERT_NE(dynamic_cast<kernel_polynomial_c*>(learning.kernel.get()), nullptr);
  // k holds the lines of the kernel file in file order, and the entry after the last line is
  // empty.
  EXPECT_EQ(learning.k[0], "type polynomial");
  EXPECT_EQ(learning.k[1], "degree 3");
  EXPECT_EQ(learning.k[2], "");
}

TEST_F(ReadInput, KernelFileLines) {
  write("input.txt", "1 1\n");
  // An empty kernel file, with no kernel section in the input either, gives the dot kernel.
  write("kernel.txt", "");
  read_input(learning);
  EXPECT_NE(dynamic_cast<kernel_dot_c*>(learning.kernel.get()), nullptr);
  EXPECT_EQ(learning.is_linear, 1);
  for (const std::string& line : learning.k) EXPECT_EQ(line, "");

  reset_states();
  // The comment lines at the end must not move or overwrite the three settings before them.
  write("kernel.txt", "type anova\ngamma 0.5\ndegree 2\n# more\n# lines\n");
  read_input(learning);
  EXPECT_EQ(learning.k[0], "type anova");
  EXPECT_EQ(learning.k[1], "gamma 0.5");
  EXPECT_EQ(learning.k[2], "degree 2");
}

TEST_F(ReadInput, PredictReaderStartsAnExampleSetAtABlank) {
  write("input.txt", " @examples\n1 1\n");
  read_input(learning);
  EXPECT_EQ(learning.training_set->size(), 1);
  EXPECT_FALSE(learning.test_sets);
  // For Predict the blank starts an (empty) example set of its own.
  read_inputp(predicting);
  // The empty set takes the place of the training set, so the one real example, read after
  // @examples, ends up in the test sets.
  ASSERT_TRUE(predicting.training_set);
  EXPECT_EQ(predicting.training_set->size(), 0);
  EXPECT_EQ(test_set_sizes(predicting.test_sets.get()), (std::vector<long>{1}));
}

// A fatal error ends the command, not the process: the box is shown and
// the error carries the status brindle ends with.
TEST_F(ReadInput, PredictReaderEndsTheCommandOnAMissingFile) {
  InputFilename = "missing.txt";
  // Starts at a value other than the expected one, so the check below also fails when nothing is
  // thrown.
  int status = 0;
  try {
    read_inputp(predicting);
  } catch (const fatal_error& e) {
    status = e.status;
  }
  EXPECT_EQ(status, -1);
  EXPECT_EQ(w.boxes.size(), 1u);
}

TEST_F(ReadInput, MissingKernelFileEndsTheCommand) {
  write("input.txt", "1 1\n");
  // Removes the file that SetUp wrote; the input file itself is good, so the error can come from
  // the kernel file alone.
  std::remove("kernel.txt");
  EXPECT_THROW(read_input(learning), fatal_error);
  EXPECT_EQ(w.boxes.size(), 1u);
}
