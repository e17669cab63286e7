// Reading kernel definitions: keywords and synonyms, is_linear, every
// message, where the stream is left, and writer -> reader round trips.
#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

#include "kernel_fixture.h"

namespace {

// Feeds kernel definitions as text to the reader in kernel_container_c and compares all that a
// read leaves behind: the kernel, is_linear, the message thrown, the log and the unread text.
// read_definition does the read and gathers these in a read_result, whose kernel stays null when
// error is set. The parameterized suites each run one test body over a table of definitions, while
// the single tests cover container state, log lines and parsed values. The writer tests go the
// other way, from a kernel that was read to its text, and the round trip reads that text once
// more.
struct read_result {
  std::unique_ptr<kernel_c> kernel;
  // Starts outside the 0 and 1 that the tests expect, so a value that was never filled in cannot
  // pass for a real one.
  int is_linear = -1;
  std::string error;      // message of the read_exception, "" when none
  std::string log;        // what went to output_stream
  std::string remaining;  // what the reader left in the stream
};

// A read_exception is turned into result.error, so tests compare messages without a try block of
// their own; an exception of another type passes through and fails the test.
read_result read_definition(const std::string& text) {
  read_result result;
  std::istringstream in(text);
  kernel_container_c container;
  {
    // Redirects output_stream only for the inner scope. The destructor ends the redirection before
    // the buffer is gone, also when an exception leaves the scope, so the log has to be copied out
    // before the closing brace.
    captured_output out;
    try {
      in >> container;
    } catch (const read_exception& e) {
      // Only the message is kept. Control then goes on below the catch, so log, is_linear and
      // remaining are filled in for failed reads too.
      result.error = e.error_msg;
    }
    result.log = out.text();
  }
  // Taken before get_kernel() so that it shows what the read left in the container, independent of
  // anything the hand-over does.
  result.is_linear = container.is_linear;
  // get_kernel() hands over ownership, so the kernel outlives the local container. After an error
  // it is not called: it yields a dot kernel even from an empty container, which would look like a
  // successful read.
  if (result.error.empty()) result.kernel = container.get_kernel();
  in.clear();
  // Stream buffer iterators copy from the exact position where the reader stopped and skip no
  // blanks or line ends, so tests can compare the rest character by character.
  result.remaining.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

// ---------------------------------------------------------------------------
// Keywords

struct keyword_case {
  const char* definition;
  // A reference because type_info cannot be copied; the objects that typeid refers to live until
  // the program ends, so it stays valid.
  const std::type_info& type;
  int is_linear;
};

class kernel_keyword : public ::testing::TestWithParam<keyword_case> {};

// Appends a following section to each definition, so the reader must stop in front of the '@' that
// starts a line; this needs definitions that end in a line end. In the aggregation cases the only
// part is a bare '@' line directly followed by "@examples", which makes the part an empty
// definition.
TEST_P(kernel_keyword, CreatesItsClassAndSetsIsLinear) {
  const keyword_case& c = GetParam();
  read_result r = read_definition(std::string(c.definition) + "@examples\n1 2\n");
  ASSERT_EQ(r.error, "") << c.definition;
  // Must come before typeid below, which throws bad_typeid for a dereferenced null pointer.
  ASSERT_NE(r.kernel, nullptr);
  // typeid compares the exact dynamic type, so a class derived from the expected one does not
  // match.
  EXPECT_EQ(typeid(*r.kernel), c.type) << c.definition;
  EXPECT_EQ(r.is_linear, c.is_linear) << c.definition;
  EXPECT_EQ(r.remaining, "@examples\n1 2\n") << c.definition;
  EXPECT_EQ(r.log, "") << c.definition;
}

// Several words lead to one class: complete_matrix, comp, regularized and reg to
// kernel_regularized_c, and aggregation and sum_aggregation to kernel_aggregation_c. Only "type
// dot" expects is_linear 1; lin_dot expects 0. The definitions of lin_dot, neural, user and user2
// give no parameters and are still accepted, whereas radial or polynomial need theirs.
INSTANTIATE_TEST_SUITE_P(
    every_keyword, kernel_keyword,
    ::testing::Values(
        keyword_case{"type dot\n", typeid(kernel_dot_c), 1},
        keyword_case{"type lin_dot\n", typeid(kernel_lin_dot_c), 0},
        keyword_case{"type polynomial\ndegree 2\n", typeid(kernel_polynomial_c), 0},
        keyword_case{"type radial\ngamma 1\n", typeid(kernel_radial_c), 0},
        keyword_case{"type neural\n", typeid(kernel_neural_c), 0},
        keyword_case{"type anova\ngamma 1\ndegree 2\n", typeid(kernel_anova_c), 0},
        keyword_case{"type fourier\nN 2\n", typeid(kernel_fourier_c), 0},
        keyword_case{"type reg_fourier\nq 0.5\n", typeid(kernel_reg_fourier_c), 0},
        keyword_case{"type exponential\nlambda 2\n", typeid(kernel_exponential_c), 0},
        keyword_case{"type complete_matrix\n@\ntype dot\n", typeid(kernel_regularized_c), 0},
        keyword_case{"type comp\n@\ntype dot\n", typeid(kernel_regularized_c), 0},
        keyword_case{"type regularized\n@\ntype dot\n", typeid(kernel_regularized_c), 0},
        keyword_case{"type reg\n@\ntype dot\n", typeid(kernel_regularized_c), 0},
        keyword_case{"type aggregation\nnumber_parts 1\nrange 1 1\n@\n",
                     typeid(kernel_aggregation_c), 0},
        keyword_case{"type sum_aggregation\nnumber_parts 1\nrange 1 1\n@\n",
                     typeid(kernel_aggregation_c), 0},
        keyword_case{"type prod_aggregation\nnumber_parts 1\nrange 1 1\n@\n",
                     typeid(kernel_prod_aggregation_c), 0},
        keyword_case{"type zero\n", typeid(kernel_zero_c), 0},
        keyword_case{"type lintransform\n@\ntype dot\n", typeid(kernel_lintransform_c), 0},
        keyword_case{"type user\n", typeid(kernel_user_c), 0},
        keyword_case{"type user2\n", typeid(kernel_user2_c), 0},
        // Comment and empty lines before the head; blanks before the word.
        keyword_case{"# a comment\n\n#another\n   type   radial  \ngamma 2\n",
                     typeid(kernel_radial_c), 0},
        // Windows line ends read like line feeds.
        keyword_case{"type radial\r\ngamma 2\r\n\r\n", typeid(kernel_radial_c), 0}));

// A definition is empty when the text ends at once or its first character is '@'. That '@' stays
// in the stream, so the caller still sees the whole line of the next section.
TEST(kernel_container, AnEmptyDefinitionIsTheDotKernelAndConsumesNothing) {
  for (const char* text : {"", "@examples\n1 2\n"}) {
    read_result r = read_definition(text);
    EXPECT_EQ(r.error, "");
    ASSERT_NE(r.kernel, nullptr);
    EXPECT_EQ(typeid(*r.kernel), typeid(kernel_dot_c));
    EXPECT_EQ(r.is_linear, 1);
    EXPECT_EQ(r.remaining, text);
  }
}

TEST(kernel_container, GetKernelWithoutAReadGivesADotKernel) {
  kernel_container_c container;
  EXPECT_EQ(container.held_kernel(), nullptr);
  auto kernel = container.get_kernel();
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(typeid(*kernel), typeid(kernel_dot_c));
  EXPECT_EQ(container.is_linear, 1);
  EXPECT_EQ(container.held_kernel(), nullptr);  // handed over
}

// Reads twice into one container without get_kernel() in between, so the second read meets a
// kernel that is still held and has to replace it.
TEST(kernel_container, ASecondDefinitionReplacesTheFirst) {
  std::istringstream in("type radial\ngamma 0.5\n@next\ntype zero\n");
  kernel_container_c container;
  in >> container;
  ASSERT_NE(dynamic_cast<const kernel_radial_c*>(container.held_kernel()), nullptr);
  EXPECT_EQ(in.peek(), '@');
  // Drops the "@next" line. Without this the second read would find '@' at once, take it for an
  // empty definition and hold a dot kernel instead of the zero kernel.
  skip_line(in);
  in >> container;
  EXPECT_NE(dynamic_cast<const kernel_zero_c*>(container.held_kernel()), nullptr);
  EXPECT_EQ(container.is_linear, 0);
}

// The first text fails for want of gamma, the second already at the unknown word "Radial". Both
// leave 0, so is_linear has to be cleared before the type word is looked up and before the kernel
// reads its parameters.
TEST(kernel_container, IsLinearIsZeroOnceTheHeadIsReadEvenIfTheKernelFails) {
  read_result r = read_definition("type radial\n");
  EXPECT_NE(r.error, "");
  EXPECT_EQ(r.is_linear, 0);
  r = read_definition("type Radial\n");
  EXPECT_EQ(r.is_linear, 0);
}

// A container that holds a kernel writes just that kernel's text, with no line of its own around
// it.
TEST(kernel_container, WritesTheHeldKernelOrEmptyKernel) {
  kernel_container_c container;
  std::ostringstream empty;
  empty << container;
  EXPECT_EQ(empty.str(), "Empty kernel\n");
  std::istringstream in("type polynomial\ndegree 4\n");
  in >> container;
  std::ostringstream out;
  out << container;
  EXPECT_EQ(out.str(), "type polynomial\ndegree 4\n");
}

TEST(kernel_base, TheAbstractKernelCannotBeReadAndWritesItsName) {
  kernel_c kernel;
  std::istringstream in("gamma 1\n");
  try {
    in >> kernel;
    // Reached only when nothing was thrown. FAIL() also returns from the test, so the writer check
    // below is then skipped.
    FAIL() << "no exception";
  } catch (const read_exception& e) {
    EXPECT_EQ(e.error_msg, "ERROR: Attempt to read in abstract kernel.");
  }
  std::ostringstream out;
  out << kernel;
  EXPECT_EQ(out.str(), "Abstract kernel\n");
}

// ---------------------------------------------------------------------------
// Messages

struct error_case {
  const char* definition;
  const char* message;
};

class kernel_reader_error : public ::testing::TestWithParam<error_case> {};

// Compares the whole message, not a part of it. A definition that is accepted leaves error empty
// and so fails here as well.
TEST_P(kernel_reader_error, IsRejectedWithItsMessage) {
  const error_case& c = GetParam();
  read_result r = read_definition(c.definition);
  EXPECT_EQ(r.error, c.message) << c.definition;
}

// One text for several causes: no gamma line, a gamma without a value, and a value that is not a
// number. A number that is not above 0 has a message of its own.
const char* const radial_incomplete =
    "The parameters did not contain a valid description of a radial kernel.";
const char* const polynomial_incomplete =
    "The parameters did not contain a valid description of a polynomial kernel.";
const char* const anova_incomplete =
    "The parameters did not contain a valid description of an anova kernel.";
const char* const exponential_incomplete =
    "The parameters did not contain a valid description of an exponential kernel.";
const char* const fourier_incomplete =
    "The parameters did not contain a valid description of a fourier kernel.";
const char* const reg_fourier_incomplete =
    "The parameters did not contain a valid description of a regularized fourier kernel.";
// A whole number read as anything else names what it must be.
const char* const polynomial_degree =
    "The parameters did not contain a valid description of a polynomial kernel. The degree "
    "must be a whole number from 0 to 100.";
const char* const anova_degree =
    "The parameters did not contain a valid description of an anova kernel. The degree must "
    "be a whole number from 0 to 100.";
const char* const fourier_whole =
    "The parameters did not contain a valid description of a fourier kernel. N must be a "
    "whole number.";
// Covers two causes: a range line before number_parts, when no count is known yet, and more ranges
// than declared, such as a third range after "number_parts 2".
const char* const too_many_ranges =
    "too much ranges defined in aggregation kernel or 'number_parts' not given.";

// Some cases fix an order or a limit. A value must stand on its key's line: "gamma " followed by
// "@examples" is incomplete. "gamma 0" is rejected even though "gamma 1" follows. An aggregation
// needs number_parts, then that many ranges, then that many '@' parts: with number_parts 2 and one
// range, the range is reported missing although both parts are there. In nested kernels the
// innermost failure gives the message. For user2, index 100 is the first illegal one, as 99 is
// read elsewhere.
INSTANTIATE_TEST_SUITE_P(
    messages, kernel_reader_error,
    ::testing::Values(
        // Head.
        error_case{"gamma 1\ntype radial\n", "kernel type has to be defined first"},
        error_case{"type Radial\ngamma 1\n", "Unknown kernel type: Radial"},
        error_case{"type\n", "Unknown kernel type: "},
        // Elementary kernels: missing keys, missing values, non-numbers.
        error_case{"type radial\n", radial_incomplete},
        error_case{"type radial\ngamma", radial_incomplete},
        error_case{"type radial\ngamma \n", radial_incomplete},
        error_case{"type radial\ngamma \n@examples\n", radial_incomplete},
        error_case{"type radial\ngamma abc\n", radial_incomplete},
        error_case{"type radial\ngamma 0\ngamma 1\n", "ERROR: Gamma must be > 0."},
        error_case{"type radial\ngamma -2\n", "ERROR: Gamma must be > 0."},
        error_case{"type polynomial\n", polynomial_incomplete},
        error_case{"type polynomial\ndegree x\n", polynomial_degree},
        error_case{"type polynomial\ndegree\n", polynomial_degree},
        error_case{"type anova\ngamma 1\n", anova_incomplete},
        error_case{"type anova\ndegree 1\n", anova_incomplete},
        error_case{"type anova\ngamma 1\ndegree\n", anova_degree},
        error_case{"type exponential\n", exponential_incomplete},
        error_case{"type exponential\nlambda -\n", exponential_incomplete},
        error_case{"type fourier\n", fourier_incomplete},
        error_case{"type fourier\nN many\n", fourier_whole},
        error_case{"type reg_fourier\n", reg_fourier_incomplete},
        error_case{"type reg_fourier\nq 1\n", reg_fourier_incomplete},
        error_case{"type reg_fourier\nq 0\nQ 1.5\n", reg_fourier_incomplete},
        error_case{"type reg_fourier\nq\n", reg_fourier_incomplete},
        error_case{"type lin_dot\na x\n", "Invalid value for parameter 'a'."},
        error_case{"type lin_dot\nb\n", "Invalid value for parameter 'b'."},
        error_case{"type neural\na\n", "Invalid value for parameter 'a'."},
        error_case{"type neural\na 1\nb ?\n", "Invalid value for parameter 'b'."},
        // Aggregations.
        error_case{"type aggregation\nnumber_parts 2\nnumber_parts 2\n",
                   "Parameter 'number_parts' cannot be defined twice."},
        error_case{"type aggregation\nnumber_parts 0\n", "Invalid value for parameter 'number_parts'."},
        error_case{"type aggregation\nnumber_parts -3\n", "Invalid value for parameter 'number_parts'."},
        error_case{"type aggregation\nnumber_parts two\n", "Invalid value for parameter 'number_parts'."},
        error_case{"type aggregation\nrange 1 2\nnumber_parts 1\n", too_many_ranges},
        error_case{"type prod_aggregation\nnumber_parts 2\nrange 1 1\nrange 2 2\nrange 3 3\n",
                   too_many_ranges},
        error_case{"type aggregation\nnumber_parts 1\nrange 1\n", "Invalid value for parameter 'range'."},
        error_case{"type aggregation\nnumber_parts 1\nfoo 1\n", "Unknown parameter in aggregation kernel."},
        error_case{"type aggregation\n", "Parameter 'number_parts' not given in aggregation kernel."},
        error_case{"type aggregation\nnumber_parts 2\nrange 1 2\n@\ntype dot\n@\ntype dot\n",
                   "Missing range in aggregation kernel."},
        error_case{"type aggregation\nnumber_parts 2\nrange 1 2\nrange 3 4\n",
                   "Missing part kernel in aggregation kernel."},
        error_case{"type aggregation\nnumber_parts 2\nrange 1 2\nrange 3 4\n@\ntype radial\ngamma 1\n",
                   "Missing part kernel in aggregation kernel."},
        // Errors inside a part come out unchanged.
        error_case{"type aggregation\nnumber_parts 1\nrange 1 2\n@\ntype radial\n", radial_incomplete},
        // Lintransform and regularized.
        error_case{"type lintransform\na -1\n@\ntype dot\n", "Invalid value for parameter 'a'."},
        error_case{"type lintransform\nb q\n", "Invalid value for parameter 'b'."},
        error_case{"type lintransform\nc 1\n", "Unknown parameter in lintransform kernel."},
        error_case{"type lintransform\na 2\n", "Missing sub-kernel in lintransform kernel."},
        error_case{"type regularized\ndegree 2\n@\ntype dot\n", "Unknown parameter in regularized kernel."},
        error_case{"type reg\n", "Missing inner kernel in regularized kernel."},
        error_case{"type reg\n@\ntype lintransform\n@\ntype reg\n",
                   "Missing inner kernel in regularized kernel."},
        // User kernels.
        error_case{"type user2\nparam_i 100 1\n", "Illegal parameter index for param_i."},
        error_case{"type user2\nparam_f -1 1\n", "Illegal parameter index for param_f."},
        error_case{"type user2\nparam_i x 1\n", "Illegal parameter index for param_i."},
        error_case{"type user2\nparam_f 3\n", "Invalid value for parameter 'param_f'."},
        error_case{"type user\nparam_i_3 x\n", "Invalid value for parameter 'param_i_3'."}));

TEST(kernel_reader_log, AHeadWithoutTypeNamesTheWord) {
  read_result r = read_definition("gamma 1\n");
  EXPECT_EQ(r.log, "read: gamma\n");
  EXPECT_EQ(r.error, "kernel type has to be defined first");
}

// The leading line end counts as an empty line and is skipped, so "@examples" is taken as the
// first word of the head. This differs from a text whose very first character is '@', which is an
// empty definition and gives no error.
TEST(kernel_reader_log, AnEmptyKernelSectionMeetsTheNextSectionsLine) {
  // The reader is called right after the section keyword, before its line end.
  read_result r = read_definition("\n@examples\n1 2\n");
  EXPECT_EQ(r.log, "read: @examples\n");
  EXPECT_EQ(r.error, "kernel type has to be defined first");
}

// The gamma line after the unknown one must still take effect, hence the check for 0.5. For user
// kernels the number is part of the key and runs from 1 to 5, so param_i_6 is merely an unknown
// word; for user2 the index is a separate value and a bad one is an error.
TEST(kernel_reader_log, UnknownParametersAreReportedAndReadingGoesOn) {
  read_result r = read_definition("type radial\nsigma 2\ngamma 0.5\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.log, "Ignoring unknown parameter: sigma\n");
  ASSERT_NE(r.kernel, nullptr);
  EXPECT_EQ(static_cast<kernel_radial_c&>(*r.kernel).gamma, 0.5);
  r = read_definition("type user\nparam_i_6 1\n");
  EXPECT_EQ(r.log, "Ignoring unknown parameter: param_i_6\n");
  r = read_definition("type user2\nwhatever 1 2\n");
  EXPECT_EQ(r.log, "Ignoring unknown parameter: whatever\n");
}

// The log repeats all 20000 characters, while the exception message keeps the first 200 and adds
// "...".
TEST(kernel_reader_log, WordsOfAnyLengthAreReadWhole) {
  const std::string word(20000, 'w');
  read_result r = read_definition("type radial\n" + word + " 1\ngamma 1\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.log, "Ignoring unknown parameter: " + word + "\n");
  r = read_definition("type " + word + "\n");
  // Read whole; the message shows its start.
  EXPECT_EQ(r.error, "Unknown kernel type: " + word.substr(0, 200) + "...");
}

// Five lines follow the head of the dot kernel up to "@x", but only gamma and degree count as
// parameters; the comment and the empty line give no warning. Both kernels must stop at "@x" and
// leave it unread.
TEST(kernel_reader_log, DotWarnsOncePerParameterLineAndZeroIsSilent) {
  read_result r = read_definition("type dot\ngamma 1\n# comment\n\ndegree 2\n@x\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.log,
            "WARNING: Parameters for dot kernel are ignored.\n"
            "WARNING: Parameters for dot kernel are ignored.\n");
  EXPECT_EQ(r.remaining, "@x\n");
  r = read_definition("type zero\ngamma 1\ndegree 2\n@x\n");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.remaining, "@x\n");
}

// If the reader skipped blanks across the line end while looking for a key, it would take
// "@examples" for a parameter name, log it and use up the line.
TEST(kernel_reader_log, ALineOfBlanksIsAnEmptyLineAndTheNextSectionSurvives) {
  read_result r = read_definition("type radial\ngamma 2\n   \t\n@examples\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.remaining, "@examples\n");
}

// ---------------------------------------------------------------------------
// Values read

TEST(kernel_reader_values, KeysSynonymsRepeatsAndTheRestOfTheLine) {
  read_result r = read_definition("type polynomial\ndegree 2 and a remark\n");
  EXPECT_EQ(static_cast<kernel_polynomial_c&>(*r.kernel).degree, 2);
  // Each line ends after its value as far as the reader cares, and a repeated key overwrites:
  // gamma is 3 first and 0.25 in the end.
  r = read_definition("type radial\ngamma 3 and a remark\ngamma 0.25 # later wins\n");
  EXPECT_EQ(static_cast<kernel_radial_c&>(*r.kernel).gamma, 0.25);
  r = read_definition("type fourier\nn 4\n");
  EXPECT_EQ(static_cast<kernel_fourier_c&>(*r.kernel).N, 4);
  r = read_definition("type fourier\nN 5\n");
  EXPECT_EQ(static_cast<kernel_fourier_c&>(*r.kernel).N, 5);
  // Q and q are the same parameter, and its range is checked only after all lines are read. So 1.5
  // does no harm here, because 0.3 replaces it. The gamma of a radial kernel is stricter: a bad
  // value is rejected even when a good one follows.
  r = read_definition("type reg_fourier\nQ 1.5\nq 0.3\n");
  EXPECT_EQ(static_cast<kernel_reg_fourier_c&>(*r.kernel).q, 0.3);
  // The last value decides: a valid value before it does not make up for
  // a later invalid one, which would be the value used.
  r = read_definition("type reg_fourier\nq 0.3\nQ 1.5\n");
  EXPECT_EQ(r.error,
            "The parameters did not contain a valid description of a regularized fourier kernel.");
  r = read_definition("type lin_dot\na 2\nb 1\n");
  EXPECT_EQ(r.log, "");
  const auto& lin = static_cast<kernel_lin_dot_c&>(*r.kernel);
  EXPECT_EQ(lin.a, 2.0);
  EXPECT_EQ(lin.b, 1.0);
  // Without parameters the defaults remain: a and b are 1 for neural, while b is 0 for lin_dot.
  r = read_definition("type neural\n");
  const auto& neural = static_cast<kernel_neural_c&>(*r.kernel);
  EXPECT_EQ(neural.a, 1.0);
  EXPECT_EQ(neural.b, 1.0);
  r = read_definition("type lin_dot\n");
  EXPECT_EQ(static_cast<kernel_lin_dot_c&>(*r.kernel).b, 0.0);
  // Zero is the smallest a that is accepted, since the error table rejects -1; b may be negative.
  r = read_definition("type lintransform\na 0\nb -4\n@\ntype dot\n");
  EXPECT_EQ(static_cast<kernel_lintransform_c&>(*r.kernel).a, 0.0);
  EXPECT_EQ(static_cast<kernel_lintransform_c&>(*r.kernel).b, -4.0);
  // Uses both ends of the index range, 99 and 0. Slots that are not mentioned stay 0.
  r = read_definition("type user2\nparam_i 99 7\nparam_f 0 2.5\n");
  ASSERT_EQ(r.error, "");
  const auto& user2 = static_cast<kernel_user2_c&>(*r.kernel);
  EXPECT_EQ(user2.param_i[99], 7);
  EXPECT_EQ(user2.param_f[0], 2.5);
  EXPECT_EQ(user2.param_i[0], 0);
}

// The second '@' line is the last of the text, so that part is an empty definition and becomes a
// dot kernel. Without that '@' the same text would fail with a missing part kernel.
TEST(kernel_reader_values, APartMetRightAtTheEndIsADotKernel) {
  read_result r = read_definition("type aggregation\nnumber_parts 2\nrange 1 1\nrange 2 2\n@\ntype radial\ngamma 1\n@\n");
  ASSERT_EQ(r.error, "");
  const auto& aggregation = static_cast<kernel_aggregation_c&>(*r.kernel);
  ASSERT_EQ(aggregation.get_number_parts(), 2);
  EXPECT_EQ(typeid(*aggregation.get_part(0)), typeid(kernel_radial_c));
  EXPECT_EQ(typeid(*aggregation.get_part(1)), typeid(kernel_dot_c));
}

// Three readers are nested here. The polynomial reader stops in front of "@examples", and the two
// around it have their one sub-kernel by then, so they must return without using up that line. The
// words after '@' in "@sub" and "@inner" have no effect.
TEST(kernel_reader_values, TheLineAfterTheLastPartBelongsToTheCaller) {
  read_result r = read_definition(
      "type lintransform\na 1\n@sub\ntype reg\n@inner\ntype polynomial\ndegree 3\n@examples\n1\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.remaining, "@examples\n1\n");
  const auto& lin = static_cast<kernel_lintransform_c&>(*r.kernel);
  const auto* reg = dynamic_cast<const kernel_regularized_c*>(lin.get_sub_kernel());
  ASSERT_NE(reg, nullptr);
  EXPECT_NE(dynamic_cast<const kernel_polynomial_c*>(reg->get_inner()), nullptr);
}

// ---------------------------------------------------------------------------
// Writing and reading back

class kernel_round_trip : public ::testing::TestWithParam<const char*> {};

// Compares the two written texts, not the text with the definition, because the writer has its own
// spelling and order: "n 6" comes out as "N 6".
TEST_P(kernel_round_trip, WhatIsWrittenReadsBackToTheSameKernel) {
  read_result first = read_definition(GetParam());
  ASSERT_EQ(first.error, "") << GetParam();
  std::ostringstream written;
  written << *first.kernel;
  read_result second = read_definition(written.str());
  ASSERT_EQ(second.error, "") << written.str();
  EXPECT_EQ(typeid(*second.kernel), typeid(*first.kernel));
  std::ostringstream rewritten;
  rewritten << *second.kernel;
  EXPECT_EQ(rewritten.str(), written.str());
}

// Holds only kernels without parts. The user kernels write their unset slots too, so reading back
// must accept ten parameter lines for user and two hundred for user2.
INSTANTIATE_TEST_SUITE_P(
    elementary_and_user, kernel_round_trip,
    ::testing::Values("type dot\n", "type lin_dot\na 2.5\nb -1\n", "type polynomial\ndegree 3\n",
                      "type radial\ngamma 0.125\n", "type neural\na 0.5\nb -2\n",
                      "type anova\ndegree 4\ngamma 0.75\n", "type exponential\nlambda 0.9\n",
                      "type fourier\nn 6\n", "type reg_fourier\nQ 0.25\n", "type zero\n",
                      "type user\nparam_i_2 5\nparam_f_5 -0.5\n",
                      "type user2\nparam_i 7 3\nparam_f 99 1.25\n"));

// The writer uses one fixed form whatever the definition looked like: sum_aggregation becomes
// aggregation, comp becomes regularized, Q becomes q, and anova puts gamma before degree.
// Parameters that were not given appear with their defaults. Each part follows a '#' line, where
// the definitions have an '@' line.
TEST(kernel_writer, WritesEachKernelsLines) {
  struct writer_case {
    const char* definition;
    const char* text;
  };
  const writer_case cases[] = {
      {"type lin_dot\na 2\n", "type lin_dot\na 2\nb 0\n"},
      {"type anova\ndegree 4\ngamma 0.5\n", "type anova\ngamma 0.5\ndegree 4\n"},
      {"type fourier\nn 6\n", "type fourier\nN 6\n"},
      {"type reg_fourier\nQ 0.25\n", "type reg_fourier\nq 0.25\n"},
      {"type user\nparam_f_1 1.5\n",
       "type user\nparam_i_1 0\nparam_i_2 0\nparam_i_3 0\nparam_i_4 0\nparam_i_5 0\n"
       "param_f_1 1.5\nparam_f_2 0\nparam_f_3 0\nparam_f_4 0\nparam_f_5 0\n"},
      {"type sum_aggregation\nnumber_parts 2\nrange 1 3\nrange 4 4\n@\ntype dot\n@\ntype radial\n"
       "gamma 2\n",
       "type aggregation\nnumber_parts 2\nrange 1 3\nrange 4 4\n# 1. part of aggregation kernel\n"
       "type dot\n# 2. part of aggregation kernel\ntype radial\ngamma 2\n"},
      {"type prod_aggregation\nnumber_parts 1\nrange 2 5\n@\ntype zero\n",
       "type prod_aggregation\nnumber_parts 1\nrange 2 5\n# 1. part of aggregation kernel\n"
       "type zero\n"},
      {"type lintransform\na 2\n@\ntype dot\n",
       "type lintransform\na 2\nb 0\n# subkernel of lintransform kernel\ntype dot\n"},
      {"type comp\n@\ntype polynomial\ndegree 2\n",
       "type regularized\n# inner kernel of regularized kernel\ntype polynomial\ndegree 2\n"},
  };
  for (const writer_case& c : cases) {
    read_result r = read_definition(c.definition);
    // Guards the dereference of r.kernel below, which is null after an error, and ends the test at
    // the first definition that fails. A wrong text only marks a failure, and the loop goes on.
    ASSERT_EQ(r.error, "") << c.definition;
    std::ostringstream out;
    out << *r.kernel;
    EXPECT_EQ(out.str(), c.text);
  }
  // Built directly because the reader rejects a lintransform without a sub-kernel. The writer has
  // to cope with the missing one and put a placeholder in its place.
  kernel_lintransform_c without_sub;
  std::ostringstream out;
  out << without_sub;
  EXPECT_EQ(out.str(),
            "type lintransform\na 1\nb 0\n# subkernel of lintransform kernel\n# not defined\n"
            "type null\n");
}

TEST(kernel_writer, User2WritesAllTwoHundredSlots) {
  read_result r = read_definition("type user2\nparam_i 3 9\n");
  std::ostringstream out;
  out << *r.kernel;
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // One head line, 100 param_i lines and 100 param_f lines make 201. So param_i k is at all[k + 1]
  // and param_f k at all[k + 101]: slot 3 is at 4, and the last, 99, is at 200. The assertion also
  // keeps the indexing below within bounds.
  ASSERT_EQ(all.size(), 201u);
  EXPECT_EQ(all[0], "type user2");
  EXPECT_EQ(all[4], "param_i 3 9");
  EXPECT_EQ(all[100], "param_i 99 0");
  EXPECT_EQ(all[101], "param_f 0 0");
  EXPECT_EQ(all[200], "param_f 99 0");
}

}  // namespace
