// Hostile and careless input: each row is one way a file from elsewhere (or
// a typo) used to hang a run, take the machine's memory or change a model
// without a word, in its smallest form. Every run ends in bounded time with
// a clear message or the right result.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "app/run.h"
#include "brindle_fixture.h"
#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"

namespace {

// Feeds malformed, extreme and endless input to the command-line program, and some of it straight
// to the readers and kernels inside the test process. The first test is a table: for each row a
// loop renews the fixture, runs the row's preparation, writes data.txt, runs the command, compares
// the exit status and one line of standard error, and last calls the row's own check. Rows with an
// empty command start no such run and do their work in the check alone. The fixture's run_prefix
// carries the time and memory limits from row to row, so a row that tightens it has to put it
// back. The second test fills a tiny mounted file system while a model is being written.
const std::string read_error = "*** Error while reading input: ";
const std::string finished = "Orvane: Finished";

std::string two_class() { return data_file("two_class_train.txt"); }

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; i++) all += text;
  return all;
}

// Reads `text` into a new set; the error message, or "".
std::string read_set(example_set_c& set, const std::string& text) {
  std::istringstream in(text);
  // Only general_exception becomes text; another exception type leaves this function and fails the
  // test. After an error the set may hold whatever was read before it.
  try {
    in >> set;
  } catch (const general_exception& e) {
    return e.error_msg;
  }
  return "";
}

std::string written(example_set_c& set) {
  std::ostringstream out;
  // Seventeen significant digits are enough to bring a double back exactly, so comparing two
  // written sets as text loses nothing to rounding.
  out.precision(17);
  out << set;
  return out.str();
}

// A kernel that counts its evaluations; its value is exp(-||x - y||^2).
class counting_kernel : public kernel_c {
 public:
  // The counter belongs to the caller and must outlive the kernel. Several kernels may be given
  // the same one and then add to a single total.
  explicit counting_kernel(long& calls) : calls_(calls) {}
  double calculate_K(const svm_example& x, const svm_example& y) const override {
    // Allowed in a const method because calls_ is a reference: the kernel itself does not change,
    // only the long it refers to.
    calls_++;
    return std::exp(-norm2(x, y));
  }

 private:
  long& calls_;
};

// One case of the table. A row with a command is judged by status and box and then by check, if it
// has one; a row without a command uses check alone.
struct row {
  const char* name;
  std::string input;               // data.txt; no run when `command` is empty
  std::vector<std::string> command;
  // In this table 0 goes with a finished run or a row without a command, 1 with a refused predict,
  // 2 with a refused command line and 255 with a failed learn.
  int status;
  std::string box;                 // a line on standard error starts with it
  // Called on the renewed fixture before data.txt is written, so it can lay out models, folders or
  // links that the run will meet.
  std::function<void(BrindleTest&)> prepare = nullptr;
  // Called last. In a row without a command it receives a default-constructed result that means
  // nothing.
  std::function<void(BrindleTest&, const brindle_result&)> check = nullptr;
};

// Extra words go after the fixed ones, so learn({"--nu", "nan"}) ends in --nu nan. The fixed seed
// keeps the runs repeatable.
std::vector<std::string> learn(std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"learn", "data.txt", "--pattern", "-C", "1", "--seed", "1"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Runs that must stay small: a limit on the address space (beyond the
// sanitizers, which reserve far more address space than they use) and a
// short time limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The inner test stands on
// its own line because a preprocessor without __has_feature could not parse it within a combined
// condition.
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// ulimit -v counts in KiB, so 2000000 is about 1.9 GiB. It is a shell builtin whose limit is
// inherited by timeout and by the program that timeout starts. The prefix stays on the fixture
// after the row, so rows using this function name unbounded_again as their check.
void bounded_memory(BrindleTest& t) {
  t.run_prefix = std::string(address_sanitizer ? "" : "ulimit -v 2000000 && ") + "timeout -s KILL 60 ";
}

// Has the signature of a check so that a row can name it directly. The value must match the one
// set at the start of the table test, or later rows would run under another limit.
void unbounded_again(BrindleTest& t, const brindle_result&) { t.run_prefix = "timeout -s KILL 300 "; }

const std::string cli_degree = "brindle: --kernel polynomial: ";
// Shared by the command-line rows and the row with a polynomial kernel in the file: both must give
// the same reason, and only the text in front of it differs.
const char* const degree_message =
    "The parameters did not contain a valid description of a polynomial kernel. The degree "
    "must be a whole number from 0 to 100.";

}  // namespace

// An ASSERT that fails inside a row's prepare or check leaves just that lambda, and the loop goes
// on; one that fails in the loop itself ends the test and skips the remaining rows.
TEST_F(BrindleTest, HostileAndCarelessInput) {
  // Generous: a row that hangs is killed and fails instead of stalling CI.
  run_prefix = "timeout -s KILL 300 ";
  const std::string params = "@parameters\n@examples\n";
  // Rows do not depend on each other's files, so they can be added or moved freely. The expected
  // box may stop early, since it is compared as the beginning of a line.
  const row rows[] = {
      {"format word with a field beyond the third", "@examples\nformat xxxx\n1 2\n", learn(), 255,
       read_error + "Invalid format for examples: a line holds at most three fields (x, y and a)"},
      {"default format with a field beyond the third", "@parameters\nformat yyyyx\n@examples\n1 2\n",
       learn(), 255,
       read_error +
           "Invalid default format for examples: a line holds at most three fields (x, y and a)"},
      {"every format word the reader takes is written back as itself", "", {}, 0, "", nullptr,
       [](BrindleTest&, const brindle_result&) {
         // Covers the orders of the three fields and words that repeat a letter, which the reader
         // also takes.
         const char* words[] = {"x", "xy", "yx", "xa", "ax", "xya", "xay", "yxa", "yax", "axy",
                                "ayx", "xx", "xxy", "yxx", "xyy", "aax"};
         for (const char* word : words) {
           SCOPED_TRACE(word);
           example_set_c set;
           // Dimension 2: two values for x, one for each other field named.
           std::string line = "1 2";
           // A field gets one value however often its letter occurs: "xya" gives the line "1 2 3
           // 3", while "xyy" gives "1 2 3".
           for (char field : {'y', 'a'}) {
             if (std::string(word).find(field) != std::string::npos) line += " 3";
           }
           ASSERT_EQ(read_set(set, std::string("dimension 2\nformat ") + word + "\n" + line + "\n"),
                     "");
           ASSERT_EQ(set.size(), 1);
           example_set_c back;
           ASSERT_EQ(read_set(back, written(set)), "");
           // Comparing the second writing with the first shows that nothing was lost or reordered
           // on the way through the reader, without spelling out the expected text for each word.
           EXPECT_EQ(written(back), written(set));
         }
       }},
      {"examples without attributes whose labels a later format cleared", "", {}, 0, "", nullptr,
       [](BrindleTest&, const brindle_result&) {
         example_set_c set;
         // The two lines hold a label and no attribute, so the dimension is 0. Once format x drops
         // the labels an example has no value left to print, yet the written text must still give
         // two examples when read.
         ASSERT_EQ(read_set(set, "format sparse\n1\n-1\nformat x\n"), "");
         ASSERT_EQ(set.size(), 2);
         example_set_c back;
         ASSERT_EQ(read_set(back, written(set)), "") << written(set);
         EXPECT_EQ(back.size(), 2) << written(set);
         EXPECT_EQ(back.get_dim(), 0);
       }},
      {"sparse lines, then a dense format, and one high index",
       "@parameters\n@examples\nformat sparse\n1 1:1\n-1 5000000:1\nformat yx\n", learn(), 0,
       finished, nullptr,
       [](BrindleTest& t, const brindle_result&) {
         const std::string model = t.read("data-svm.txt");
         // Written densely, each of the two examples would need 5000000 values; a text under 1000
         // characters is possible only if the zeros are left out.
         EXPECT_LT(model.size(), 1000u) << model.substr(0, 200);
         EXPECT_TRUE(has_line(model, "format sparse")) << model;
         example_set_c back;
         ASSERT_EQ(read_set(back, model), "");
         EXPECT_EQ(back.size(), 2);
         EXPECT_EQ(back.get_dim(), 5000000);
       }},
      {"a number header repeated",
       params + repeat("number 1048576\n", 170) + "1 1 2\n-1 2 1\n", learn(), 0, finished, nullptr,
       [](BrindleTest&, const brindle_result& r) {
         // brindle keeps standard output for its summary: messages go to
         // standard error.
         EXPECT_TRUE(has_line(r.err, "WARNING: Wrong number of examples read (2 read instead of "
                                     "1048576)."))
             << r.err;
       }},
      {"one attribute at a high index, scaled",
       params + "format sparse\n1 1:1\n-1 100000000:1\n", learn(), 0, finished, nullptr,
       [](BrindleTest& t, const brindle_result&) {
         // The space before and the colon after make this match the whole index, not the tail or
         // the start of a longer number.
         EXPECT_NE(t.read("data-svm.txt").find(" 100000000:"), std::string::npos);
       }},
      {"40 000 nested regularized kernels",
       "@kernel\n" + repeat("type regularized\n@\n", 40000) + "type dot\n@examples\n" + two_class(),
       learn(), 255,
       read_error + "Composite kernels are nested too deeply (more than 16 levels)."},
      {"20 nested regularized kernels", "", {}, 0, "", nullptr,
       [](BrindleTest&, const brindle_result&) {
         long calls = 0;
         std::unique_ptr<kernel_c> k = std::make_unique<counting_kernel>(calls);
         // One level of the same wrapping gives the reference value. The inner kernel is 1 for
         // equal arguments, and the test expects twenty levels to agree with one.
         kernel_regularized_c once(std::make_unique<counting_kernel>(calls));
         for (int level = 0; level < 20; level++) {
           // The new level takes ownership of the chain built so far, and k then holds the
           // outermost level.
           k = std::make_unique<kernel_regularized_c>(std::move(k));
         }
         attribute_pair xp[] = {{1.0, 0}, {2.0, 1}};
         attribute_pair yp[] = {{0.5, 1}};
         svm_example x, y;
         x.pairs = xp;
         x.length = 2;
         y.pairs = yp;
         y.length = 1;
         const double expected = once.calculate_K(x, y);
         // The reference kernel shares this counter, so its evaluations must be cleared before the
         // nested chain is measured.
         calls = 0;
         EXPECT_NEAR(k->calculate_K(x, y), expected, 1e-12);
         // Three inner values per level would be 3^20; two more per level.
         EXPECT_LE(calls, 41);
       }},
      // The command line refuses a degree before anything runs; the kernel
      // reader refuses the same values in a file's kernel section.
      {"a degree beyond 32 bits", two_class(), learn({"--kernel", "polynomial", "--degree", "4000000000"}),
       2, cli_degree + degree_message},
      {"a degree in exponent form", two_class(), learn({"--kernel", "polynomial", "--degree", "1e9"}),
       2, "brindle: --degree: degree of the polynomial kernel needs a whole number, not '1e9'"},
      {"a degree with letters after it", two_class(),
       learn({"--kernel", "polynomial", "--degree", "3x"}), 2,
       "brindle: --degree: degree of the polynomial kernel needs a whole number, not '3x'"},
      {"a negative degree", two_class(), learn({"--kernel", "polynomial", "--degree", "-3"}), 2,
       cli_degree + degree_message},
      {"a degree beyond 32 bits in the file's kernel",
       "@kernel\ntype polynomial\ndegree 4000000000\n@examples\n" + two_class(), learn(), 255,
       read_error + degree_message},
      {"an anova degree beyond 32 bits in the file's kernel",
       "@kernel\ntype anova\ngamma 1\ndegree 4000000000\n@examples\n" + two_class(), learn(), 255,
       read_error +
           "The parameters did not contain a valid description of an anova kernel. The degree "
           "must be a whole number from 0 to 100."},
      {"aggregation range near the 64-bit limits",
       "@kernel\ntype aggregation\nnumber_parts 1\nrange 1 9223372036854775807\n@\ntype dot\n"
       "@examples\n" + two_class(),
       learn(), 255, read_error + "Invalid value for parameter 'range'."},
      {"aggregation range starting below the 64-bit limits",
       "@kernel\ntype aggregation\nnumber_parts 1\nrange -9223372036854775808 2\n@\ntype dot\n"
       "@examples\n" + two_class(),
       learn(), 255, read_error + "Invalid value for parameter 'range'."},
      {"a valid q, then an invalid one", "@kernel\ntype reg_fourier\nq 0.5\nq 1\n@examples\n" + two_class(),
       learn(), 255,
       read_error +
           "The parameters did not contain a valid description of a regularized fourier kernel."},
      {"distribution with regression", "", {}, 0, "", nullptr,
       [](BrindleTest&, const brindle_result&) {
         // The window shows nu 0.3 and C 1, and no task button.
         const bool saved_epsilon = windows_is_epsilon;
         // These globals outlive the row. Their values are kept here and put back at the end of
         // the check, so that later code in this process sees them as before.
         const double saved_nu = windows_nu, saved_C = windows_C;
         windows_is_pattern = windows_is_regression = false;
         windows_is_epsilon = false;
         windows_nu = 0.3;
         windows_C = 1;
         parameters_c p;
         std::istringstream in("distribution\nregression\n");
         in >> p;
         ASSERT_EQ(p.pattern, 0);
         // The second half is a round trip: the written text, read into fresh parameters, must
         // still mean distribution estimation and must not turn into pattern recognition.
         std::ostringstream out;
         out << p;
         parameters_c back;
         std::istringstream again(out.str());
         again >> back;
         EXPECT_EQ(back.pattern, 0) << out.str();
         EXPECT_EQ(back.distribution, 1) << out.str();
         windows_is_epsilon = saved_epsilon;
         windows_nu = saved_nu;
         windows_C = saved_C;
       }},
      {"additive search for C with a tiny Cdelta",
       "@parameters\nsearch_C a\nCmin 1\nCmax 2\nCdelta 1e-16\n@examples\n" + two_class(), learn(),
       255, "*** ERROR: search for C: The search for C would train 1e+16 times"},
      {"golden-section search for C from 0",
       "@parameters\nsearch_C g\nCmin 0\nCmax 1\nCdelta 0.1\n@examples\n" + two_class(), learn(),
       255, "*** ERROR: search for C: The search for C would never end (Cmin 0,"},
      {"two learn runs at once in the same folder, different kernels", "", {}, 0, "", nullptr,
       [](BrindleTest& t, const brindle_result&) {
         // Both runs get the same data, so their models can differ only through the kernels.
         t.write("a.txt", data_file("two_class.txt"));
         t.write("b.txt", data_file("two_class.txt"));
         const std::string brindle = quoted(std::string(ORVANE_BINARY_DIR) + "/brindle");
         const std::string a = brindle + " learn a.txt --pattern -C 1 --seed 1 --kernel radial --gamma 0.5";
         const std::string b = brindle + " learn b.txt --pattern -C 1 --seed 1 --kernel polynomial --degree 3";
         const std::string cd = "cd " + quoted(t.dir.string()) + " && ";
         // The reference models come from the same two commands run one after the other, where
         // neither can disturb the other.
         ASSERT_EQ(std::system((cd + a + " 2>/dev/null >/dev/null && " + b + " 2>/dev/null >/dev/null").c_str()), 0);
         const std::string alone_a = t.read("a-svm.txt");
         const std::string alone_b = t.read("b-svm.txt");
         // If the two models were equal, a run that picked up the other's kernel would go
         // unnoticed below.
         ASSERT_NE(alone_a, alone_b);
         for (int trial = 0; trial < 5; trial++) {
           SCOPED_TRACE(trial);
           // Without the removal, a model from the previous trial could stand in for one that this
           // trial failed to write.
           fs::remove(t.dir / "a-svm.txt");
           fs::remove(t.dir / "b-svm.txt");
           // The braces keep both background jobs behind the cd; without them the first & would
           // send the cd to the background together with the first job, and the second would start
           // in the wrong folder. A bare wait returns 0 whatever the jobs returned, so each job
           // records its own exit status in a file.
           const std::string both = cd + "{ (" + a + " >a.out 2>a.err; echo $? >a.status) & (" + b +
                                    " >b.out 2>b.err; echo $? >b.status) & wait; }";
           ASSERT_EQ(std::system(both.c_str()), 0);
           EXPECT_EQ(t.read("a.status"), "0\n") << t.read("a.err");
           EXPECT_EQ(t.read("b.status"), "0\n") << t.read("b.err");
           EXPECT_EQ(t.read("a-svm.txt"), alone_a);
           EXPECT_EQ(t.read("b-svm.txt"), alone_b);
         }
       }},
      // LIBSVM lines are read as svm-train reads them; a line of another
      // shape is refused with the file and the line, as svm-train refuses
      // it ("Wrong input format at line N").
      {"a LIBSVM file whose first example has no attributes", "1\n-1 1:-0.5\n1 1:0.3\n-1 1:-1\n",
       learn(), 0, finished, nullptr,
       [](BrindleTest&, const brindle_result& r) {
         EXPECT_TRUE(has_line(r.err, "   read 4 examples, format sparse, dimension = 1.")) << r.err;
       }},
      {"a LIBSVM file of one example", "5 1:0.5 2:1\n", {"learn", "data.txt", "-C", "1", "--seed", "1"},
       0, finished, nullptr,
       [](BrindleTest& t, const brindle_result&) { EXPECT_TRUE(t.exists("data-svm.txt")); }},
      {"a LIBSVM line without a colon", "1 1:0.5\n-1 1:2\n1 1:0.7\n-1 1:1.5\n1 1:0.2\n-1 -2.5\n",
       learn(), 255, read_error + "Wrong input format: -2.5 is no INDEX:VALUE item (data.txt, line 6)"},
      {"a LIBSVM label joined to its item", "1 1:0.5\n-1 1:2\n+1:-1.589\n", learn(), 255,
       read_error +
           "Wrong input format: the line begins with +1:-1.589, not with a label (data.txt, line 3)"},
      {"a LIBSVM item without its value", "1 1:0.5 2:\n-1 1:2\n", learn(), 255,
       read_error + "Attribute is no number - could not read example: 2: (data.txt, line 1)"},
      {"a LIBSVM item without its value, later", "1 1:0.5\n-1 1:2\n\n1 1:\n", learn(), 255,
       read_error + "Attribute is no number - could not read example: 1: (data.txt, line 4)"},
      {"a repeated LIBSVM index", "1 1:0.5\n-1 2:1 2:3\n", learn(), 255,
       read_error + "Wrong input format: index 2 given twice (data.txt, line 2)"},
      {"descending LIBSVM indices", "1 1:0.5\n-1 3:1 2:3\n", learn(), 255,
       read_error +
           "Wrong input format: index 2 after index 3 (the indices of a line must increase) "
           "(data.txt, line 2)"},
      {"a nan label in LIBSVM lines", "1 1:0.5\nnan 1:2\n", learn(), 255,
       read_error + "Class is no number - could not read example: nan (data.txt, line 2)"},
      {"a nan label in dense lines", params + "1 0.5\nnan 2\n", learn(), 255,
       read_error + "Class is no number - could not read example: nan (data.txt, line 4)"},
      {"a hexadecimal LIBSVM value", "1 1:0x10\n-1 1:2\n", learn(), 255,
       read_error + "Attribute is no number - could not read example: 1:0x10 (data.txt, line 1)"},
      {"letters in a dense value", params + "1 0.5 0.5\n-1 abc 2\n", learn(), 255,
       read_error + "Attribute is no number - could not read example: abc (data.txt, line 4)"},
      {"a kernel value that is no number", "@kernel\ntype radial\ngamma x\n@examples\n" + two_class(),
       learn(), 255,
       read_error +
           "The parameters did not contain a valid description of a radial kernel. (data.txt, line 3)"},
      {"a byte order mark before the sections", "\xEF\xBB\xBF" + params + two_class(), learn(), 0,
       finished},
      {"a byte order mark before LIBSVM lines", "\xEF\xBB\xBF" "1 1:0.5\n-1 1:2\n", learn(), 0,
       finished},
      // Index 0 (scikit-learn's dump_svmlight_file writes it by default) is
      // an attribute of its own: the set counts from 0, and so does every
      // LIBSVM set applied with its model, whether or not it holds index 0.
      {"LIBSVM index 0", "1 0:0.5 1:1\n-1 0:-0.5 1:2\n1 0:0.7\n-1 1:1\n", learn(), 0, finished,
       nullptr,
       [](BrindleTest& t, const brindle_result&) {
         const std::string model = t.read("data-svm.txt");
         EXPECT_TRUE(has_line(model, "first_index 0")) << model;
         // The model shows the file's own numbers.
         EXPECT_EQ(count_lines_starting(model, "0:0.5 1:1 y:1 a:"), 1) << model;
         // The example (0, 1) with and without an index 0 elsewhere in its file.
         t.write("with.txt", "1 1:1\n-1 0:-0.5 1:2\n");
         // The files differ only in their second example, where 0:-0.5 is gone. The first example
         // is the same in both, so its prediction must not depend on whether index 0 occurs
         // elsewhere in the file.
         t.write("without.txt", "1 1:1\n-1 1:2\n");
         ASSERT_EQ(t.run({"predict", "data-svm.txt", "with.txt", "--values"}).status, 0);
         ASSERT_EQ(t.run({"predict", "data-svm.txt", "without.txt", "--values"}).status, 0);
         const std::vector<std::string> with = lines_of(t.read("with-pred.txt"));
         const std::vector<std::string> without = lines_of(t.read("without-pred.txt"));
         ASSERT_GE(with.size(), 2u);
         ASSERT_EQ(with.size(), without.size());
         EXPECT_EQ(with[1], without[1]);
       }},
      {"LIBSVM index 0 against a model that counts from 1", "1 0:0.5 1:1\n",
       {"predict", "one-svm.txt", "data.txt"}, 1,
       "*** Error while reading input: Index 0 in the LIBSVM lines of data.txt, but the model "
       "counts its attributes from 1: it has no attribute 0",
       [](BrindleTest& t) {
         // The model has to exist before the row's own command runs. Its indices start at 1, so
         // index 0 in data.txt has no counterpart in it.
         t.write("one.txt", "1 1:0.5\n-1 1:2\n");
         ASSERT_EQ(t.run({"learn", "one.txt", "--pattern", "-C", "1"}).status, 0);
       }},
      {"--format libsvm still reads a model file's own text", "1 1:0.5\n-1 1:2\n",
       {"predict", "one-svm.txt", "data.txt", "--format", "libsvm"}, 0, finished,
       [](BrindleTest& t) {
         // Here the option is given for learning as well as for predicting. It describes the data
         // file, so the model, which has its own sections, must still be read as a model.
         t.write("one.txt", "1 1:0.5\n-1 1:2\n");
         ASSERT_EQ(t.run({"learn", "one.txt", "--pattern", "-C", "1", "--format", "libsvm"}).status, 0);
       }},
      // Every numeric parameter refuses what is not a finite double.
      {"convergence_epsilon 1e400", "@parameters\nconvergence_epsilon 1e400\n@examples\n" + two_class(),
       learn(), 255,
       read_error + "Invalid value for parameter 'convergence_epsilon' (data.txt, line 2)"},
      {"is_zero 1e400", "@parameters\nverbosity 2\nis_zero 1e400\n@examples\n" + two_class(), learn(),
       255, read_error + "Invalid value for parameter 'is_zero' (data.txt, line 3)"},
      {"C inf", "@parameters\nC inf\n@examples\n" + two_class(), learn(), 255,
       read_error + "Invalid value for parameter 'C' (data.txt, line 2)"},
      // Option values go through the number grammar of the files.
      {"-C 0x10", two_class(), {"learn", "data.txt", "--pattern", "-C", "0x10"}, 2,
       "brindle: -C needs a number greater than 0, not '0x10'"},
      {"--gamma 0x10", two_class(), learn({"--kernel", "radial", "--gamma", "0x10"}), 2,
       "brindle: --gamma: gamma of the radial kernel needs a number greater than 0, not '0x10'"},
      {"--epsilon 1,5", two_class(), learn({"--epsilon", "1,5"}), 2,
       "brindle: --epsilon needs a number of 0 or more, not '1,5'"},
      {"--nu nan", two_class(), learn({"--nu", "nan"}), 2,
       "brindle: --nu needs a number above 0 and at most 1, not 'nan'"},
      // Inputs without an end.
      {"--kernel-file naming a folder", two_class(), learn({"--kernel-file", "kernels"}), 2,
       "brindle: --kernel-file: 'kernels' is a folder, not a kernel definition",
       [](BrindleTest& t) { fs::create_directory(t.dir / "kernels"); }},
      {"--kernel-file /dev/zero", two_class(), learn({"--kernel-file", "/dev/zero"}), 2,
       "brindle: --kernel-file: '/dev/zero' is longer than 16 MiB: not a kernel definition",
       bounded_memory, unbounded_again},
      {"learn /dev/zero", "", learn(), 255,
       read_error + "Word longer than 1048576 characters - could not read it (data.txt)",
       [](BrindleTest& t) {
         bounded_memory(t);
         // The loop writes the row's empty input to data.txt after this, so the link must survive
         // that write for the run to meet the endless device.
         fs::create_symlink("/dev/zero", t.dir / "data.txt");
       },
       unbounded_again},
      {"a model of /dev/zero", two_class(), {"predict", "zero.txt", "data.txt"}, 1,
       "*** Error while reading input: Word longer than 1048576 characters - could not read it "
       "(zero.txt)",
       [](BrindleTest& t) {
         bounded_memory(t);
         fs::create_symlink("/dev/zero", t.dir / "zero.txt");
       },
       unbounded_again},
      {"a full disk under the output file", params + two_class(), learn(), 255,
       "Failed to write file: output.txt (No space left on device)",
       [](BrindleTest& t) { fs::create_symlink("/dev/full", t.dir / "output.txt"); },
       [](BrindleTest&, const brindle_result& r) {
         // output.txt links to /dev/full, where writing fails as on a full disk. The closing
         // message must not appear after such a failure.
         EXPECT_EQ(r.err.find(finished), std::string::npos) << r.err;
       }},
      {"a temporary left by a killed run", params + two_class(), learn(), 0, finished,
       [](BrindleTest& t) {
         // A process that has ended: its id names no run any more.
         const pid_t child = fork();
         // _exit skips the exit handlers and the flushing of buffers that the child copied from
         // the test process, which could otherwise print test output twice.
         if (child == 0) _exit(0);
         // Until it is waited for, an ended child remains as a zombie and its id still counts as a
         // process. After this call the id is free.
         waitpid(child, nullptr, 0);
         t.write(".brindle-" + std::to_string(child) + ".tmp", "half a model");
         // The id of the test process itself, which is alive during the run, so this file must be
         // left alone while the one above must go.
         t.write(".brindle-" + std::to_string(getpid()) + ".tmp", "a live run's");
       },
       [](BrindleTest& t, const brindle_result&) {
         for (const std::string& name : t.files()) {
           // A search limited to position 0 is a test for the beginning of the name.
           if (name.rfind(".brindle-", 0) == 0) {
             EXPECT_EQ(name, ".brindle-" + std::to_string(getpid()) + ".tmp");
           }
         }
         // The loop above would also pass if both temporaries had been deleted; this line makes
         // sure that the live one was kept.
         EXPECT_TRUE(t.exists(".brindle-" + std::to_string(getpid()) + ".tmp"));
         EXPECT_TRUE(t.exists("data-svm.txt"));
       }},
      // What a model file records about itself is left to the model record;
      // a plain example set only warns.
      // A model file declares its number of examples: cut short at a line
      // boundary within them, it is refused instead of predicting
      // something else.
      {"a learned model file cut at a line boundary", "", {"predict", "cut-svm.txt", "points.txt"},
       1, "*** Error while reading input: The model file is incomplete: it declares 24 examples",
       [](BrindleTest& t) {
         t.write("train.txt", "@parameters\npattern\n@examples\n" + two_class());
         ASSERT_EQ(t.run({"learn", "train.txt", "-C", "1", "--seed", "1"}).status, 0);
         const std::vector<std::string> lines = lines_of(t.read("train-svm.txt"));
         std::string cut;
         // Keeps the first half of the lines whole and puts back each newline, so no single line
         // looks damaged. Only the declared number of examples can reveal the cut.
         for (std::size_t i = 0; i < lines.size() / 2; i++) cut += lines[i] + "\n";
         t.write("cut-svm.txt", cut);
         t.write("points.txt", "@examples\nformat x\n0.5 0.5\n");
       },
       [](BrindleTest& t, const brindle_result&) { EXPECT_FALSE(t.exists("points-pred.txt")); }},
      {"a model file cut at a line boundary",
       "@parameters\n@examples\ndimension 2\nnumber 3\nb 0\nformat yxa\n1 1 1 0.5\n-1 -1 -1 0.5\n"
       "@examples\nformat x\n0.5 0.5\n",
       {"predict", "data.txt", "--pattern", "-C", "1"}, 1,
       "*** Error while reading input: The model file is incomplete: it declares 3 examples and "
       "holds 2",
       nullptr,
       [](BrindleTest& t, const brindle_result& r) {
         // The set's warning and the model's refusal must both appear; the loop has already looked
         // for the refusal, which is the row's box.
         EXPECT_TRUE(has_line(r.err, "WARNING: Wrong number of examples read (2 read instead of 3)."))
             << r.err;
         EXPECT_FALSE(t.exists("data-pred.txt"));
       }},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once and will call TearDown once after the test.
    // Calling them in this order renews the fixture for each row and keeps the calls paired.
    TearDown();
    SetUp();
    if (c.prepare) c.prepare(*this);
    brindle_result r;
    if (!c.command.empty()) {
      write("data.txt", c.input);
      r = run(c.command);
      // A killed run has no exit status worth comparing, so the test stops here. That also keeps a
      // tightened run_prefix, which the row's check would have put back, from reaching later rows.
      ASSERT_TRUE(r.exited) << "ended by a signal (or the time limit)";
      EXPECT_EQ(r.status, c.status) << r.err;
      // Progress lines may come first; the box (or the command line's
      // complaint) is a line of its own.
      bool boxed = false;
      for (const std::string& line : lines_of(r.err)) {
        // Compares just the first box.size() characters, so the line may go on, for example with a
        // file and line number. A line shorter than the box does not match.
        boxed = boxed || line.compare(0, c.box.size(), c.box) == 0;
      }
      EXPECT_TRUE(boxed) << c.box << "\n" << r.err;
    }
    if (c.check) c.check(*this, r);
  }
}

// A disk that fills while the model is written: the box names the cause,
// and neither the model nor a temporary is left half-written. Needs a
// small file system of its own, so it runs only where one can be mounted.
TEST_F(BrindleTest, AFullDiskIsNamedAsTheCause) {
  const fs::path small = dir / "small";
  fs::create_directory(small);
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + ::quoted(small.string()) + " 2>/dev/null";
  // Mounting usually needs root rights; without them the test is reported as skipped, not as
  // failed.
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no small file system can be mounted here";
  // Unmounts whenever the test body is left, early or not. That happens before the fixture's
  // TearDown, which would otherwise find a mounted file system inside its folder.
  struct unmount {
    std::string path;
    ~unmount() { (void)std::system(("umount " + ::quoted(path) + " 2>/dev/null").c_str()); }
  } unmount_at_end{small.string()};
  std::string text = "@parameters\npattern\n@examples\nformat sparse\n";
  // Gives 400 examples of 20 items, with labels alternating from -1. Each item has four digits
  // after "0.", since the largest number is 1000 + 7 * 399 + 20 = 3813. A line takes about 193
  // bytes and the text about 77 KB, already more than the 64 KiB of the mounted file system.
  for (int i = 0; i < 400; i++) {
    text += i % 2 ? "1" : "-1";
    for (int j = 1; j <= 20; j++) text += " " + std::to_string(j) + ":0." + std::to_string(1000 + 7 * i + j);
    text += "\n";
  }
  // The input lies outside the small file system; only what -o small directs there can run out of
  // space.
  write("data.txt", text);
  const brindle_result r = run({"learn", "data.txt", "-C", "1", "--seed", "1", "-o", "small"});
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(has_line(r.err, "Failed to write file: data-svm.txt (No space left on device)")) << r.err;
  for (const auto& entry : fs::directory_iterator(small)) {
    const std::string name = entry.path().filename().string();
    // Both a partial data-svm.txt and a leftover temporary, hidden names included, would be listed
    // here and fail. Only these two side files may remain.
    EXPECT_TRUE(name == "output.txt" || name == "kernel.txt") << name;
  }
}
