// Reading and writing parameter sections, and the hand-over of the
// window's settings at the end of each section.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/parameters.h"

namespace {

// The window settings as one value, so each test states what the window
// shows and the fixture puts the globals back afterwards.
struct window_settings {
  bool is_pattern = false;
  bool is_regression = false;
  double C = 0;
  // Chooses which of epsilon and nu the window hands over. set_window derives the nu switch as its
  // negation, so a test cannot turn both on or both off.
  bool is_epsilon = true;
  double epsilon = 0;
  double nu = 0;
};

// Writes the globals that operator>> consults when a section ends, so a test has to call it before
// the read it should affect. Changing a window_settings object afterwards has no effect until it
// is passed here again.
void set_window(const window_settings& w) {
  windows_is_pattern = w.is_pattern;
  windows_is_regression = w.is_regression;
  // Kept on for every test, so the C of a section comes from the window and not from its text.
  // That is why the key tables below leave C out.
  windows_is_C = true;
  windows_C = w.C;
  windows_is_epsilon = w.is_epsilon;
  windows_epsilon = w.epsilon;
  windows_is_nu = !w.is_epsilon;
  windows_nu = w.nu;
}

// Shares the helpers that read, fail and write a section. Every test starts with the default
// window: C 0, epsilon 0, nu not selected and neither task button set.
class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { set_window(window_settings()); }
  // The window settings are globals that outlive the fixture object. Without this, a nu window or
  // a pressed button would leak into whatever test runs next in the same process.
  void TearDown() override { set_window(window_settings()); }

  // Starts from a new object, so fields that the text does not name show their defaults or the
  // window's values. A read_exception is not caught here and fails the calling test.
  static parameters_c read(const std::string& text) {
    parameters_c p;
    std::istringstream in(text);
    in >> p;
    return p;
  }

  // The message of the read_exception the text raises, or "no exception".
  static std::string failure(const std::string& text, parameters_c* p_out = nullptr) {
    // Declared outside the try block so that the fields stored before the exception can still be
    // copied out below.
    parameters_c p;
    std::istringstream in(text);
    // Stays in place when the text is accepted, so a check that wrongly lets a value through shows
    // up as a message mismatch and not as a silent pass.
    std::string msg = "no exception";
    try {
      in >> p;
    } catch (const read_exception& e) {
      msg = e.error_msg;
    }
    // Copied after a failure as well as after a success. It replaces the caller's object as a
    // whole, so two calls with the same p_out do not accumulate fields.
    if (p_out) *p_out = p;
    return msg;
  }

  // Uses the stream's default precision of 6 significant digits, which suits the short values
  // compared here. The round trip test needs exact doubles and therefore builds its own stream.
  static std::string written(const parameters_c& p) {
    std::ostringstream out;
    out << p;
    return out.str();
  }
};

// Turns a field name into its value, so that tables can list flags, integers, characters and
// doubles side by side. Everything becomes a double: search_C 'n' is compared as its character
// code, and flags as 0 or 1.
double field(const parameters_c& p, const std::string& name) {
  if (name == "C") return p.C;
  if (name == "Lpos") return p.Lpos;
  if (name == "Lneg") return p.Lneg;
  if (name == "L_given") return p.L_given;
  if (name == "epsilon_pos") return p.epsilon_pos;
  if (name == "epsilon_neg") return p.epsilon_neg;
  if (name == "quadraticLossPos") return p.quadraticLossPos;
  if (name == "quadraticLossNeg") return p.quadraticLossNeg;
  if (name == "balance_cost") return p.balance_cost;
  if (name == "scale") return p.scale;
  if (name == "scale_y") return p.scale_y;
  if (name == "pattern") return p.pattern;
  if (name == "is_linear") return p.is_linear;
  if (name == "distribution") return p.distribution;
  if (name == "biased") return p.biased;
  if (name == "cross_validation") return p.cross_validation;
  if (name == "cv_window") return p.cv_window;
  if (name == "cv_inorder") return p.cv_inorder;
  if (name == "search_C") return p.search_C;
  if (name == "search_stop") return p.search_stop;
  if (name == "Cmin") return p.Cmin;
  if (name == "Cmax") return p.Cmax;
  if (name == "Cdelta") return p.Cdelta;
  if (name == "is_zero") return p.is_zero;
  if (name == "nu") return p.nu;
  if (name == "nu_given") return p.nu_given;
  if (name == "max_iterations") return p.max_iterations;
  if (name == "second_order") return p.second_order;
  if (name == "second_order_solver") return p.second_order_solver;
  if (name == "bounded_nu_start") return p.bounded_nu_start;
  if (name == "working_set_size") return p.working_set_size;
  if (name == "shrink_const") return p.shrink_const;
  if (name == "descend") return p.descend;
  if (name == "convergence_epsilon") return p.convergence_epsilon;
  if (name == "kernel_cache") return p.kernel_cache;
  if (name == "use_min_prediction") return p.use_min_prediction;
  if (name == "min_prediction") return p.min_prediction;
  if (name == "verbosity") return p.verbosity;
  if (name == "print_w") return p.print_w;
  if (name == "loo_estim") return p.loo_estim;
  // The fields from here to delimiter sit in the nested default_format, although the tables name
  // them as if they were direct members.
  if (name == "sparse") return p.default_format.sparse;
  if (name == "x_position") return p.default_format.x_position;
  if (name == "y_position") return p.default_format.y_position;
  if (name == "alpha_position") return p.default_format.alpha_position;
  if (name == "delimiter") return p.default_format.delimiter;
  // Reports a misspelt name in a table without ending the test. The NAN returned next equals
  // nothing, itself included, so the caller's EXPECT_EQ fails too and prints which entry was
  // wrong.
  ADD_FAILURE() << "no field " << name;
  return NAN;
}

struct field_value {
  const char* name;
  // Integer and character constants convert to double inside the braces of a table. A non-constant
  // int there would be a narrowing conversion and would not compile.
  double value;
};

// Clears an object that has been used, so a field that clear() forgets keeps its spoiled value and
// is caught. A newly constructed object could hide that.
TEST_F(ParametersTest, ClearSetsEveryDefault) {
  parameters_c p;
  // Spoil everything, then clear.
  std::istringstream in(
      "C 3 L 2 epsilon+ 1 epsilon- 2 quadraticLoss balance_cost no_scale "
      "format xya delimiter , distribution unbiased cv 4 cv_window 2 "
      "search_C m search_stop 3 Cmin 2 Cmax 4 Cdelta 3 is_zero 1e-5 nu 0.5 "
      "max_iterations 7 working_set_size 4 shrink_const 9 descend 0.1 "
      "convergence_epsilon 0.5 kernel_cache 8 min_prediction 1 verbosity 1 "
      "print_w loo_estim first_order_selection spread_nu_start");
  in >> p;
  // Set by hand because the text above holds no key for it. Its default is 1, so 0 counts as
  // spoiled.
  p.is_linear = 0;
  p.clear();
  // A position counts the fields of an example line from 1, and 0 means the field is absent: y 1,
  // x 2 and alpha 0 describe the default line "y x". A new parameter with a default needs an entry
  // here and a branch in field().
  const std::vector<field_value> defaults = {
      {"C", 0}, {"Lpos", 1}, {"Lneg", 1}, {"L_given", 0}, {"epsilon_pos", 0}, {"epsilon_neg", 0},
      {"quadraticLossPos", 0}, {"quadraticLossNeg", 0}, {"balance_cost", 0},
      {"scale", 1}, {"scale_y", 1}, {"sparse", 0}, {"x_position", 2},
      {"y_position", 1}, {"alpha_position", 0}, {"delimiter", ' '},
      {"pattern", 0}, {"is_linear", 1}, {"distribution", 0}, {"biased", 1},
      {"cross_validation", 0}, {"cv_window", 0}, {"cv_inorder", 0},
      {"search_C", 'n'}, {"search_stop", 0}, {"Cmin", 1}, {"Cmax", 1},
      {"Cdelta", 1}, {"is_zero", 1e-10}, {"nu", 0}, {"nu_given", 0},
      {"max_iterations", 100000}, {"working_set_size", 10}, {"shrink_const", 50},
      {"descend", 1e-15}, {"convergence_epsilon", 0.001}, {"kernel_cache", 256},
      {"use_min_prediction", 0}, {"verbosity", 3}, {"print_w", 0}, {"loo_estim", 0},
      {"second_order", 1}, {"second_order_solver", 1}, {"bounded_nu_start", 1}};
  for (const auto& d : defaults) EXPECT_EQ(field(p, d.name), d.value) << d.name;
}

// The fields are set directly and nothing is read, so the window plays no part: 4 * 0.5 = 2 and 4
// * 3 = 12. These numbers are exact in binary, which permits EXPECT_EQ.
TEST_F(ParametersTest, CposAndCnegScaleC) {
  parameters_c p;
  p.C = 4;
  p.Lpos = 0.5;
  p.Lneg = 3;
  EXPECT_EQ(p.get_Cpos(), 2);
  EXPECT_EQ(p.get_Cneg(), 12);
}

// Keys that the window settings do not touch (C, epsilon and nu are
// checked with the window below). The window here selects epsilon 0.
struct key_case {
  const char* text;
  // Lists just the fields worth checking for this text; a side effect on any other field goes
  // unnoticed unless it is added here.
  std::vector<field_value> expect;
};

// Each text is read into a new object, so an entry can also pin what a key leaves alone: "L+ 0"
// sets Lpos to 0 while Lneg keeps its default of 1.
TEST_F(ParametersTest, KeysAndSynonymsSetTheirFields) {
  // Keys act in the order they are read. "no_scale scale" brings scale_y back to 1, but "pattern
  // scale" leaves it at 0, because scale does not turn label scaling on for a pattern problem.
  // "cv_window 3" also sets cv_inorder, yet leaves cross_validation at 0. In "is_zero 1,5e-3" the
  // comma is a decimal point.
  const std::vector<key_case> cases = {
      {"L 2", {{"Lpos", 2}, {"Lneg", 2}, {"L_given", 1}}},
      {"L+ 0", {{"Lpos", 0}, {"Lneg", 1}, {"L_given", 1}}},
      {"Lpos 3", {{"Lpos", 3}, {"L_given", 1}}},
      {"L- 0.5", {{"Lneg", 0.5}, {"Lpos", 1}, {"L_given", 1}}},
      {"Lneg 4", {{"Lneg", 4}, {"L_given", 1}}},
      {"L- 1", {{"Lneg", 1}, {"L_given", 1}}},
      {"distribution", {{"distribution", 1}, {"pattern", 1}, {"scale_y", 0}, {"L_given", 0}}},
      {"unbiased", {{"biased", 0}}},
      {"unbiased\nbiased", {{"biased", 1}}},
      {"balance_cost", {{"balance_cost", 1}}},
      {"quadraticLoss+", {{"quadraticLossPos", 1}, {"quadraticLossNeg", 0}}},
      {"quadraticloss+", {{"quadraticLossPos", 1}}},
      {"quadraticLoss-", {{"quadraticLossNeg", 1}, {"quadraticLossPos", 0}}},
      {"quadraticloss-", {{"quadraticLossNeg", 1}}},
      {"quadraticLoss", {{"quadraticLossPos", 1}, {"quadraticLossNeg", 1}}},
      {"quadraticloss", {{"quadraticLossPos", 1}, {"quadraticLossNeg", 1}}},
      {"search_C Golden", {{"search_C", 'g'}}},
      {"search_c add", {{"search_C", 'a'}}},
      {"search_C M", {{"search_C", 'm'}}},
      {"search_C m\nsearch_C none", {{"search_C", 'n'}}},
      {"search_stop 0", {{"search_stop", 0}}},
      {"search_stop 4", {{"search_stop", 4}}},
      {"Cmin 0", {{"Cmin", 0}}},
      {"cmin 0.5", {{"Cmin", 0.5}}},
      {"Cmax 8", {{"Cmax", 8}}},
      {"cmax 9", {{"Cmax", 9}}},
      {"Cdelta 2", {{"Cdelta", 2}}},
      {"cdelta 0.5", {{"Cdelta", 0.5}}},
      {"pattern", {{"pattern", 1}, {"scale_y", 0}}},
      {"pattern\nregression", {{"pattern", 0}, {"scale_y", 1}}},
      {"no_scale", {{"scale", 0}, {"scale_y", 0}}},
      {"no_scale scale", {{"scale", 1}, {"scale_y", 1}}},
      {"pattern scale", {{"scale", 1}, {"scale_y", 0}}},
      {"cross_validation 5", {{"cross_validation", 5}}},
      {"cv 5", {{"cross_validation", 5}}},
      {"cv 0", {{"cross_validation", 0}}},
      {"cv\n", {{"cross_validation", 10}}},
      {"cross_validation\nverbosity 1", {{"cross_validation", 10}, {"verbosity", 1}}},
      {"cv_window 3", {{"cv_window", 3}, {"cv_inorder", 1}, {"cross_validation", 0}}},
      {"cv_inorder", {{"cv_inorder", 1}}},
      {"working_set_size 2", {{"working_set_size", 2}}},
      {"first_order_selection", {{"second_order", 0}}},
      {"first_order_selection\nsecond_order_selection", {{"second_order", 1}}},
      {"first_order_solver", {{"second_order_solver", 0}, {"second_order", 1}}},
      {"first_order_solver\nsecond_order_solver", {{"second_order_solver", 1}}},
      {"spread_nu_start", {{"bounded_nu_start", 0}}},
      {"spread_nu_start\nbounded_nu_start", {{"bounded_nu_start", 1}}},
      {"max_iterations 0", {{"max_iterations", 0}}},
      {"shrink_const 1", {{"shrink_const", 1}}},
      {"descend 0", {{"descend", 0}}},
      {"is_zero 1e-12", {{"is_zero", 1e-12}}},
      {"is_zero 1,5e-3", {{"is_zero", 1.5e-3}}},
      {"convergence_epsilon 0", {{"convergence_epsilon", 0}}},
      {"convergence_epsilon +.5E-1", {{"convergence_epsilon", 0.05}}},
      {"kernel_cache 0", {{"kernel_cache", 0}}},
      {"kernel_cache 2048", {{"kernel_cache", 2048}}},
      {"verbosity -2", {{"verbosity", -2}}},
      {"min_prediction -1.5", {{"min_prediction", -1.5}, {"use_min_prediction", 1}}},
      {"print_w", {{"print_w", 1}}},
      {"loo_estim", {{"loo_estim", 1}}},
      {"loo_estim no_loo_estim", {{"loo_estim", 0}}},
      // Values are read by the stream, across line ends.
      {"max_iterations\n\n  77", {{"max_iterations", 77}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parameters_c p = read(c.text);
    // Exact comparison on purpose: "+.5E-1" has to give the same double as the literal 0.05.
    for (const auto& e : c.expect) EXPECT_EQ(field(p, e.name), e.value) << e.name;
  }
}

// A format word gives each letter its place: in "axy" alpha is 1, x is 2 and y is 3. A letter left
// out gets 0, so "format x" also removes the y that the default format has.
TEST_F(ParametersTest, FormatAndDelimiterWords) {
  // "format sparse" changes the sparse flag and keeps the positions set earlier, while a later
  // word of letters turns sparse off again. A blank delimiter needs quotes, since a bare blank
  // just separates words; "delimiter" at the end of the text gives a blank as well.
  const std::vector<key_case> cases = {
      {"format xya", {{"sparse", 0}, {"x_position", 1}, {"y_position", 2}, {"alpha_position", 3}}},
      {"format yx", {{"x_position", 2}, {"y_position", 1}, {"alpha_position", 0}}},
      {"format x", {{"x_position", 1}, {"y_position", 0}, {"alpha_position", 0}}},
      {"format axy", {{"alpha_position", 1}, {"x_position", 2}, {"y_position", 3}}},
      {"format xya\nformat sparse",
       {{"sparse", 1}, {"x_position", 1}, {"y_position", 2}, {"alpha_position", 3}}},
      {"format sparse\nformat xy", {{"sparse", 0}, {"x_position", 1}, {"y_position", 2}}},
      {"delimiter ','", {{"delimiter", ','}}},
      {"delimiter ,", {{"delimiter", ','}}},
      {"delimiter ;", {{"delimiter", ';'}}},
      {"delimiter ' '", {{"delimiter", ' '}}},
      {"delimiter ' '\nverbosity 2", {{"delimiter", ' '}, {"verbosity", 2}}},
      {"delimiter , verbosity 2", {{"delimiter", ','}, {"verbosity", 2}}},
      {"delimiter", {{"delimiter", ' '}}},
      {"delimiter ,\nformat xy", {{"delimiter", ','}, {"x_position", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parameters_c p = read(c.text);
    for (const auto& e : c.expect) EXPECT_EQ(field(p, e.name), e.value) << e.name;
  }
}

struct reject_case {
  const char* text;
  // The complete message, compared for equality, so any change of wording in the reader has to be
  // repeated in these tables.
  const char* message;
};

// Covers values that parse but are out of range, malformed numbers and unknown words. A synonym
// reports the main key, so "Lpos -1" complains about 'L+'.
TEST_F(ParametersTest, ChecksRejectWithTheKeysMessage) {
  // Many entries sit just outside a limit whose valid side is in the table of accepted keys:
  // working_set_size 1 against 2, shrink_const 0 against 1. The limits differ between related
  // keys: "L 0" is refused though "L+ 0" is accepted, and "Cmax 0" is refused though "Cmin 0" is
  // accepted. "max_iterations 1e9" fails because an integer ends at the 'e' and the rest may not
  // be left over.
  const std::vector<reject_case> cases = {
      {"L 0", "Invalid value for parameter 'L'"},
      {"L -1", "Invalid value for parameter 'L'"},
      {"L+ -0.5", "Invalid value for parameter 'L+'"},
      {"Lpos -1", "Invalid value for parameter 'L+'"},
      {"L- -1", "Invalid value for parameter 'L-'"},
      {"Lneg -1", "Invalid value for parameter 'L-'"},
      {"epsilon -0.1", "Invalid value for parameter 'epsilon'"},
      {"epsilon+ -1", "Invalid value for parameter 'epsilon+'"},
      {"epsilon- -1", "Invalid value for parameter 'epsilon-'"},
      {"nu -0.1", "Invalid value for parameter 'nu'"},
      {"search_C x", "Invalid value for parameter 'search_C'"},
      {"search_c b", "Invalid value for parameter 'search_C'"},
      {"search_C", "Invalid value for parameter 'search_C'"},
      {"search_stop -1", "Invalid value for parameter 'search_stop'"},
      {"Cmin -1", "Invalid value for parameter 'Cmin'"},
      {"cmin -1", "Invalid value for parameter 'Cmin'"},
      {"Cmax 0", "Invalid value for parameter 'Cmax'"},
      {"cmax -1", "Invalid value for parameter 'Cmax'"},
      {"Cdelta 0", "Invalid value for parameter 'Cdelta'"},
      {"cdelta -2", "Invalid value for parameter 'Cdelta'"},
      {"cv -1", "Invalid value for parameter 'cross_validation'"},
      {"cross_validation -3", "Invalid value for parameter 'cross_validation'"},
      {"cv_window -1", "Invalid value for parameter 'cv_window'"},
      {"working_set_size 1", "Invalid value for parameter 'working_set_size'"},
      {"max_iterations -1", "Invalid value for parameter 'max_iterations'"},
      {"shrink_const 0", "Invalid value for parameter 'shrink_const'"},
      {"descend -1", "Invalid value for parameter 'descend'"},
      {"is_zero 0", "Invalid value for parameter 'is_zero'"},
      {"is_zero -1e-3", "Invalid value for parameter 'is_zero'"},
      {"kernel_cache -1", "Invalid value for parameter 'kernel_cache'"},
      {"convergence_epsilon -0.1", "Invalid value for parameter 'convergence_epsilon'"},
      {"format ya", "Invalid default format for examples: x must be given"},
      {"format xb", "Invalid default format for examples"},
      {"format XY", "Invalid default format for examples"},
      {"format", "Invalid default format for examples: x must be given"},
      {"Pattern", "Unknown parameter: Pattern"},
      {"verbosity 2\nfoo 1", "Unknown parameter: foo"},
      {"C 1.5x", "Invalid value for parameter 'C'"},
      {"max_iterations 1e9", "Invalid value for parameter 'max_iterations'"},
      {"working_set_size 2.5", "Invalid value for parameter 'working_set_size'"},
      {"cv 3x", "Invalid value for parameter 'cross_validation'"},
      {"format xxxx", "Invalid default format for examples: a line holds at most three fields (x, y and a)"},
      {"format yyyyx", "Invalid default format for examples: a line holds at most three fields (x, y and a)"},
      {"delimiter '1'", "Invalid delimiter for examples"},
      {"delimiter :", "Invalid delimiter for examples"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.text), c.message) << c.text;
  }
}

// A value that is no number ends the read with a message that names the
// key (the main key for a synonym), never an empty message, and never a
// stream left failing for the reader to loop on.
TEST_F(ParametersTest, ValueThatIsNoNumberNamesTheKey) {
  // A missing value counts as no number, whether the input ends or the next section's '@' follows.
  // 99999999999 is beyond 2147483647, the largest 32-bit int, and has to be reported like a word
  // instead of being wrapped or clamped.
  const std::vector<reject_case> cases = {
      {"C abc", "Invalid value for parameter 'C'"},
      {"c abc", "Invalid value for parameter 'C'"},
      {"C", "Invalid value for parameter 'C'"},
      {"C\n@examples", "Invalid value for parameter 'C'"},
      {"L x", "Invalid value for parameter 'L'"},
      {"Lpos x", "Invalid value for parameter 'L+'"},
      {"Lneg x", "Invalid value for parameter 'L-'"},
      {"epsilon x", "Invalid value for parameter 'epsilon'"},
      {"epsilon+ x", "Invalid value for parameter 'epsilon+'"},
      {"epsilon- x", "Invalid value for parameter 'epsilon-'"},
      {"nu x", "Invalid value for parameter 'nu'"},
      {"search_stop x", "Invalid value for parameter 'search_stop'"},
      {"cmin x", "Invalid value for parameter 'Cmin'"},
      {"cmax x", "Invalid value for parameter 'Cmax'"},
      {"cdelta x", "Invalid value for parameter 'Cdelta'"},
      {"cv x", "Invalid value for parameter 'cross_validation'"},
      {"cv_window x", "Invalid value for parameter 'cv_window'"},
      {"working_set_size x", "Invalid value for parameter 'working_set_size'"},
      {"working_set_size 99999999999", "Invalid value for parameter 'working_set_size'"},
      {"max_iterations x", "Invalid value for parameter 'max_iterations'"},
      {"shrink_const x", "Invalid value for parameter 'shrink_const'"},
      {"descend x", "Invalid value for parameter 'descend'"},
      {"kernel_cache x", "Invalid value for parameter 'kernel_cache'"},
      {"verbosity x", "Invalid value for parameter 'verbosity'"},
      {"min_prediction x", "Invalid value for parameter 'min_prediction'"},
      // These two use the project's number grammar.
      {"is_zero abc", "Invalid value for parameter 'is_zero'"},
      {"is_zero 1e-3x", "Invalid value for parameter 'is_zero'"},
      {"is_zero", "Invalid value for parameter 'is_zero'"},
      {"convergence_epsilon 1.2.3", "Invalid value for parameter 'convergence_epsilon'"},
      {"convergence_epsilon nan", "Invalid value for parameter 'convergence_epsilon'"},
      {"convergence_epsilon", "Invalid value for parameter 'convergence_epsilon'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.text), c.message) << c.text;
  }
}

// Reading is not all or nothing: a caller that catches the exception holds an object with the
// earlier keys applied and the refused value in place.
TEST_F(ParametersTest, FieldsSetBeforeAFailedCheckStaySet) {
  parameters_c p;
  EXPECT_EQ(failure("verbosity 5\nLpos 3\nL 0", &p), "Invalid value for parameter 'L'");
  EXPECT_EQ(p.verbosity, 5);
  EXPECT_EQ(p.Lpos, 0);  // the value is stored before it is checked
  // "L" writes both sides before its check, so the 0 replaces the 3 that Lpos had just received
  // and the default 1 of Lneg.
  EXPECT_EQ(p.Lneg, 0);
  EXPECT_EQ(failure("cv_window -2", &p), "Invalid value for parameter 'cv_window'");
  // The refused value itself is stored, as with L above.
  EXPECT_EQ(p.cv_window, -2);
  EXPECT_EQ(p.cv_inorder, 0);  // the check comes first
}

// "cv" without a value on its line means ten folds, whatever ends the
// line: LF, CR LF, trailing blanks, a comment, or the end of the input.
TEST_F(ParametersTest, CrossValidationWithoutValueIsTenFolds) {
  // Other keys look for their value across line ends, as "max_iterations\n\n  77" shows, but cv
  // has to stop at the end of its own line. Otherwise it would take "verbosity" or "@examples" for
  // its value and fail.
  const std::vector<std::string> texts = {
      "cv\nverbosity 1\n",   "cv\r\nverbosity 1\r\n", "cv \nverbosity 1\n",
      "cv \t \r\nverbosity 1", "cv  # ten folds\nverbosity 1", "cv",
      "cross_validation \n\nverbosity 1", "cv\n@examples\n"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    parameters_c p = read(text);
    EXPECT_EQ(p.cross_validation, 10);
  }
  // The counterpart: blanks or a tab before a value on the same line do not trigger the default of
  // 10, and the carriage return after the 7 is not taken as part of the number.
  EXPECT_EQ(read("cv 7\n").cross_validation, 7);
  EXPECT_EQ(read("cv \t7\r\n").cross_validation, 7);
  // A value on the next line is a key of its own.
  EXPECT_EQ(failure("cv\n5\n"), "Unknown parameter: 5");
}

TEST_F(ParametersTest, CommentsWhiteSpaceAndEndOfSection) {
  parameters_c p;
  // Puts a comment in each place it can stand: on a line of its own, after a value, and as a bare
  // '#'. The verbosity 1 behind @kernel belongs to the next section, so 4 has to survive.
  std::istringstream in("# a comment with C 7 in it\n\t\f verbosity 4 # trailing\n"
                        "#\n@kernel\nverbosity 1\n");
  in >> p;
  EXPECT_EQ(p.verbosity, 4);
  // Whoever reads the next section from this stream needs its keyword complete, so the reader may
  // look at the '@' but not consume it.
  EXPECT_EQ(in.peek(), '@');  // the next section keyword is left unread
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "@kernel");
}

TEST_F(ParametersTest, LongWordsAndCommentLines) {
  // Long enough to expose a fixed-size buffer in the reader: a split word or comment would leave a
  // tail that is then read as an unknown key.
  const std::string long_text(25000, 'q');
  parameters_c p = read("#" + long_text + "\nverbosity 2\n");
  EXPECT_EQ(p.verbosity, 2);
  // The word is read whole; the message shows its start.
  EXPECT_EQ(failure("verbosity 2\n" + long_text + " pattern"),
            "Unknown parameter: " + long_text.substr(0, 200) + "...");
  // The first letter alone decides the search mode, so the 25000 letters after the 'g' change
  // nothing, just as "Golden" and "golden" both mean 'g'.
  EXPECT_EQ(read("search_C g" + long_text).search_C, 'g');
}

TEST_F(ParametersTest, CrLfLinesReadLikeLfLines) {
  // Includes the keys most sensitive to a stray carriage return: cv without a value, a quoted
  // delimiter, a format word, and numbers that end their line.
  const std::string lf =
      "# comment\nL+ 2\nepsilon- 0.25\ncv\nformat xya\ndelimiter ','\n"
      "search_C golden\nis_zero 1e-11\nconvergence_epsilon 0.01\nquadraticLoss\n"
      "verbosity 4\n";
  std::string crlf;
  for (char c : lf) {
    // Puts the carriage return before each line feed, so "cv\n" becomes "cv\r\n" and the two texts
    // differ in nothing else.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  parameters_c a = read(lf);
  parameters_c b = read(crlf);
  EXPECT_EQ(b.cross_validation, 10);
  EXPECT_EQ(b.default_format.delimiter, ',');
  EXPECT_EQ(b.is_zero, 1e-11);
  // Compares what the writer puts out in one go. The example format, the delimiter and is_zero do
  // not appear in the written text, so they are compared one by one below.
  EXPECT_EQ(written(a), written(b));
  EXPECT_EQ(a.default_format.alpha_position, b.default_format.alpha_position);
  EXPECT_EQ(a.default_format.delimiter, b.default_format.delimiter);
  EXPECT_EQ(a.is_zero, b.is_zero);
}

// ---- the window's settings at the end of the section ----

TEST_F(ParametersTest, EmptySectionGivesDefaultsThenTheWindow) {
  window_settings w;
  w.C = 2.5;
  w.is_epsilon = false;
  w.nu = 0.3;
  set_window(w);
  // Three ways for a section to be empty: end of input at once, end of input after a comment, and
  // the '@' of the next section. The window has to be applied in each.
  for (const std::string text : {"", "# only a comment\n", "\n\n@examples"}) {
    SCOPED_TRACE(text);
    parameters_c p = read(text);
    EXPECT_EQ(p.C, 2.5);
    // Nothing in the text mentions nu; choosing it in the window is enough to set the flag.
    EXPECT_EQ(p.nu_given, 1);
    EXPECT_EQ(p.nu, 0.3);
    EXPECT_EQ(p.epsilon_pos, 0);
    EXPECT_EQ(p.pattern, 0);
    EXPECT_EQ(p.scale_y, 1);
    EXPECT_EQ(p.working_set_size, 10);
  }
}

TEST_F(ParametersTest, WindowDecidesCAndEpsilonOrNu) {
  window_settings w;
  w.C = 7;
  w.is_epsilon = true;
  w.epsilon = 0.05;
  set_window(w);
  // With epsilon selected, the window's single value replaces both sides: 0.1 and 0.2 both become
  // 0.05. C 1 gives way to 7.
  parameters_c p = read("C 1\nnu 0.4\nepsilon+ 0.1\nepsilon- 0.2\n");
  EXPECT_EQ(p.C, 7);
  EXPECT_EQ(p.nu_given, 0);
  EXPECT_EQ(p.nu, 0.4);  // the file's nu stays, but no longer applies
  EXPECT_EQ(p.epsilon_pos, 0.05);
  EXPECT_EQ(p.epsilon_neg, 0.05);

  w.is_epsilon = false;
  w.nu = 0.6;
  set_window(w);
  // The window still holds epsilon 0.05, but it is not selected now, so the file's values remain.
  // "epsilon 0.1" sets both sides and "epsilon- 0.2" then changes the negative one, giving 0.1 and
  // 0.2.
  p = read("epsilon 0.1\nepsilon- 0.2\nnu 0.4\n");
  EXPECT_EQ(p.nu_given, 1);
  EXPECT_EQ(p.nu, 0.6);
  EXPECT_EQ(p.epsilon_pos, 0.1);
  EXPECT_EQ(p.epsilon_neg, 0.2);
}

TEST_F(ParametersTest, NegativeWindowEpsilonOrNuIsRejected) {
  window_settings w;
  w.is_epsilon = true;
  w.epsilon = -0.1;
  set_window(w);
  parameters_c p;
  // The text is empty, so the exception can only come from the hand-over of the window. Its
  // message is the one a bad epsilon key in the file would give.
  EXPECT_EQ(failure("", &p), "Invalid value for parameter 'epsilon'");
  EXPECT_EQ(p.C, 0);
  EXPECT_EQ(p.nu_given, 0);  // set before the check
  // The file's pattern has switched label scaling off before the window's
  // values are taken.
  EXPECT_EQ(failure("pattern\n", &p), "Invalid value for parameter 'epsilon'");
  EXPECT_EQ(p.scale_y, 0);
  w.is_epsilon = false;
  w.nu = -1;
  set_window(w);
  EXPECT_EQ(failure("", &p), "Invalid value for parameter 'nu'");
  // The flag is switched before the window's nu is checked, the same order as for epsilon above,
  // so it stays 1 although the value was refused.
  EXPECT_EQ(p.nu_given, 1);
}

struct task_case {
  const char* text;
  // The state of the two window buttons. Unlike epsilon and nu they are independent, so both may
  // be off or both on.
  bool is_pattern;
  bool is_regression;
  int pattern;
  int scale_y;
};

// Three steps act one after the other: the file's keys, the pattern button, the regression button.
// The last one to act decides pattern, but scale_y keeps the traces of the earlier ones.
TEST_F(ParametersTest, TaskButtonsHandOverInOrder) {
  // The regression button is weaker than the regression key. The key turns label scaling back on,
  // so "pattern\nregression" ends with scale_y 1, whereas the button just resets pattern. With
  // both buttons set, pattern goes 0, 1, 0 while scale_y goes from 1 to 0 and stays there.
  const std::vector<task_case> cases = {
      // The file decides while neither button is set.
      {"", false, false, 0, 1},
      {"pattern", false, false, 1, 0},
      {"distribution", false, false, 1, 0},
      {"pattern\nscale", false, false, 1, 0},
      {"pattern\nno_scale", false, false, 1, 0},
      // The pattern button sets pattern, which turns label scaling off.
      {"", true, false, 1, 0},
      {"regression", true, false, 1, 0},
      // The regression button wins over the file's pattern, but the label
      // scaling was already switched off on the way.
      {"pattern", false, true, 0, 0},
      {"distribution", false, true, 0, 0},
      {"", false, true, 0, 1},
      // Both buttons: regression is applied last.
      {"", true, true, 0, 0},
  };
  for (const auto& c : cases) {
    // Names the buttons along with the text, since several cases share the same text and would
    // look alike in a failure report.
    SCOPED_TRACE(std::string(c.text) + (c.is_pattern ? " +pattern" : "") +
                 (c.is_regression ? " +regression" : ""));
    window_settings w;
    w.is_pattern = c.is_pattern;
    w.is_regression = c.is_regression;
    set_window(w);
    parameters_c p = read(c.text);
    EXPECT_EQ(p.pattern, c.pattern);
    EXPECT_EQ(p.scale_y, c.scale_y);
  }
}

TEST_F(ParametersTest, WindowIsAppliedOnEverySection) {
  window_settings w;
  w.C = 3;
  set_window(w);
  // One object for both reads and no clear() between them, which is what lets the second section
  // build on the first.
  parameters_c p;
  std::istringstream in("verbosity 1\n@kernel\n");
  in >> p;
  EXPECT_EQ(p.C, 3);
  w.C = 4;
  set_window(w);
  // The 9 in the text is overridden by the window's 4. A value of 3 here would mean that the
  // hand-over happened on the first section only.
  std::istringstream second("C 9\n");
  second >> p;
  EXPECT_EQ(p.C, 4);
  EXPECT_EQ(p.verbosity, 1);  // a second section adds to the first
}

// ---- writing ----

TEST_F(ParametersTest, WriterAfterClear) {
  // Nothing is read, so these are the constructor's defaults without the window. Equal epsilons
  // share one line, and the L, nu, search and cross-validation lines are absent.
  parameters_c p;
  EXPECT_EQ(written(p),
            "C 0\n"
            "epsilon 0\n"
            "scale\n"
            "# optimization parameters\n"
            "working_set_size 10\n"
            "max_iterations 100000\n"
            "shrink_const 50\n"
            "descend 1e-15\n"
            "convergence_epsilon 0.001\n"
            "kernel_cache 256\n"
            "verbosity 3\n");
}

TEST_F(ParametersTest, WriterOptionalLines) {
  // Selecting nu makes the writer add its nu line; the value is the window's 0 because the text
  // gives none.
  window_settings nu_window;
  nu_window.is_epsilon = false;
  set_window(nu_window);
  // The keys are in a different order from the output, since the writer keeps an order of its own.
  // One key can produce several lines: "L+ 2" also gives "L- 1", distribution also gives pattern,
  // and cv_window also gives cv_inorder. unbiased, print_w and is_zero leave no line.
  parameters_c p = read("epsilon 0.1\nepsilon- 0.2\nL+ 2\ncv_window 3\nquadraticLoss-\n"
           "search_C a\nsearch_stop 2\nCmin 0.5\nCmax 4\nCdelta 0.25\ndistribution\n"
           "cv 4\nno_scale\nunbiased\nprint_w\nis_zero 1e-12\n");
  EXPECT_EQ(written(p),
            "C 0\n"
            "L+ 2\n"
            "L- 1\n"
            "epsilon+ 0.1\n"
            "epsilon- 0.2\n"
            "distribution\n"
            "nu 0\n"
            "quadraticLoss-\n"
            "search_C a\n"
            "search_stop 2\n"
            "Cmin 0.5\n"
            "Cmax 4\n"
            "Cdelta 0.25\n"
            "pattern\n"
            "cross_validation 4\n"
            "cv_window 3\n"
            "cv_inorder\n"
            "# optimization parameters\n"
            "working_set_size 10\n"
            "max_iterations 100000\n"
            "shrink_const 50\n"
            "descend 1e-15\n"
            "convergence_epsilon 0.001\n"
            "kernel_cache 256\n"
            "verbosity 3\n");
  // balance_cost replaces the L lines.
  p = read("balance_cost\nL 3\nquadraticLoss\n");
  const std::string text = written(p);
  // The line feeds on both sides make this match a whole line and not part of another word.
  EXPECT_NE(text.find("\nbalance_cost\n"), std::string::npos) << text;
  // "L 3" was read and set both sides, yet none of it may be written beside balance_cost. The text
  // "quadraticLoss+" does not disturb the search, because its 'L' is followed by an 'o'.
  EXPECT_EQ(text.find("L+"), std::string::npos) << text;
  // The combined key quadraticLoss is written as its two one-sided keys, which read back to the
  // same two flags.
  EXPECT_NE(text.find("\nquadraticLoss+\nquadraticLoss-\n"), std::string::npos) << text;
}

TEST_F(ParametersTest, WriterUsesTheStreamsPrecision) {
  parameters_c p;
  p.C = 1.0 / 3.0;
  std::ostringstream out;
  // The caller chooses the precision and the writer must not reset it. Eight significant digits of
  // 1/3 give "C 0.33333333", which is 12 characters, or 13 with the line feed.
  out.precision(8);
  out << p;
  EXPECT_EQ(out.str().substr(0, 13), "C 0.33333333\n");
}

TEST_F(ParametersTest, WrittenSectionReadsBack) {
  window_settings w;
  w.C = 0.75;
  w.is_epsilon = false;
  w.nu = 0.2;
  // Gives pattern 1 and scale_y 0 to the original through the button, although its text has no
  // pattern key.
  w.is_pattern = true;
  set_window(w);
  parameters_c original = read(
      "L- 3\nepsilon+ 0.5\nquadraticLoss+\nsearch_C m\nsearch_stop 3\nCmin 0.1\n"
      "Cmax 100\nCdelta 10\ncv 5\ncv_window 2\nworking_set_size 4\n"
      "max_iterations 500\nshrink_const 20\ndescend 1e-9\n"
      "convergence_epsilon 0.0005\nkernel_cache 64\nverbosity 1\nfirst_order_selection\n"
      "spread_nu_start\n");
  std::ostringstream out;
  // 17 significant digits are enough to identify any double, so reading them back can restore the
  // exact value. The default of 6 would lose digits of longer values.
  out.precision(17);
  out << original;
  // C and nu have to match the first window, because the hand-over replaces whatever the written
  // text says. The pattern button is left off, so pattern can only come back through its written
  // line.
  window_settings other;  // the written text carries C, nu and pattern itself
  other.C = 0.75;
  other.is_epsilon = false;
  other.nu = 0.2;
  set_window(other);
  parameters_c back = read(out.str());
  // Restricted to fields that the writer puts out. Settings such as second_order and
  // bounded_nu_start were moved off their defaults above, so losing their lines would show here.
  const std::vector<const char*> names = {
      "C", "Lpos", "Lneg", "epsilon_pos", "epsilon_neg", "quadraticLossPos",
      "quadraticLossNeg", "balance_cost", "scale", "scale_y", "pattern",
      "distribution", "biased", "cross_validation", "cv_window", "cv_inorder",
      "search_C", "search_stop", "Cmin", "Cmax", "Cdelta", "nu", "nu_given",
      "max_iterations", "working_set_size", "shrink_const", "descend",
      "convergence_epsilon", "kernel_cache", "verbosity", "second_order", "second_order_solver",
      "bounded_nu_start"};
  // convergence_epsilon goes through the digit-by-digit number grammar,
  // which may land a unit or so in the last place away from the value the
  // 17 written digits stand for; every other value comes back exactly.
  for (const char* name : names) {
    // Converted to a string first, because comparing two char pointers would compare addresses and
    // not the text.
    if (std::string(name) == "convergence_epsilon") {
      EXPECT_DOUBLE_EQ(field(back, name), field(original, name));
    } else {
      EXPECT_EQ(field(back, name), field(original, name)) << name;
    }
  }
}

}  // namespace
