// Every failure the commands report: box text and title on standard error,
// lines in output.txt, exit status; damaged input files; command lines
// brindle cannot understand.
#include "brindle_fixture.h"

namespace {

// Drives brindle with unusable files, folders, options and command lines and compares standard
// error, output.txt and the exit status with what each case expects, next to a few runs that must
// succeed. The failure tables build their command lines from one shared option list, and they
// delete and recreate the temporary folder before each row so that no file of an earlier row can
// satisfy a check. The tests of command lines and option values keep one folder for all rows,
// because their runs must end before output.txt is created. Statuses tell the stages apart: 2 for
// a command line that is refused, 255 or 1 for a failure while a command runs.
std::string training() {
  return "@parameters\nverbosity 2\n@examples\n" + data_file("two_class_train.txt");
}

// Shared by the learn and predict rows, so that a row differs only in its input. The fixed seed
// keeps the runs repeatable.
const std::vector<std::string> options = {"--pattern", "-C", "1", "--seed", "1"};

// Order is command, input, shared options, then the row's own options. An empty input still
// becomes an argument: quoted() turns it into '' for the shell, so brindle receives an empty file
// name instead of one argument fewer.
std::vector<std::string> args(const char* command, const std::string& input,
                              std::vector<std::string> more = {}) {
  std::vector<std::string> a = {command, input};
  a.insert(a.end(), options.begin(), options.end());
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

TEST_F(BrindleTest, LearnFailureTable) {
  struct row {
    const char* name;
    // A function and not plain text, because the table is built once while the folder is made anew
    // for each row. The work has to wait until the row's own folder exists.
    std::function<void(BrindleTest&)> prepare;
    std::string input;
    std::vector<std::string> more;
    // Without the final newline, which the comparison adds. A box of two lines holds the newline
    // between them.
    std::string box;  // the line on standard error
    int status;
  };
  // The text is captured by value, since the lambda runs long after this call has returned. The
  // name is kept as a bare pointer, so it has to be a string literal or something else that
  // outlives the table.
  auto file = [](const char* name, std::string text) {
    return [name, text](BrindleTest& t) { t.write(name, text); };
  };
  // A folder standing where brindle wants to write makes the open fail with "Is a directory".
  // Unlike a file without write permission, this also fails when the tests run as root.
  auto folder = [](const char* name) {
    return [name](BrindleTest& t) {
      t.write("data.txt", training());
      fs::create_directory(t.dir / name);
    };
  };
  const row rows[] = {
      {"output file", folder("output.txt"), "data.txt", {},
       "Failed to open file: output.txt (Is a directory)", 255},
      {"kernel file", folder("kernel.txt"), "data.txt", {},
       "Failed to open file: kernel.txt (Is a directory)", 255},
      {"no input", file("data.txt", training()), "", {}, "Error: No training file selected", 0},
      {"missing input", file("data.txt", training()), "missing.txt", {},
       "ERROR: Could not read file: missing.txt", 255},
      {"error in the input", file("data.txt", "@parameters\nfoo\n"), "data.txt", {},
       "*** Error while reading input: Unknown parameter: foo (data.txt, line 2)", 255},
      // The reader's own message comes first; Learn's reader writes it where
      // the engine's messages go, standard error for brindle.
      {"parameters twice", file("data.txt", "@parameters\n@parameters\n"), "data.txt", {},
       "*** ERROR: Parameters multiply defined\n"
       "*** Error while reading input: *** ERROR: Parameters multiply defined (data.txt, line 2)",
       255},
      {"kernel twice", file("data.txt", "@kernel\ntype dot\n@kernel\ntype dot\n"), "data.txt", {},
       "*** ERROR: Kernel multiply defined\n"
       "*** Error while reading input: *** ERROR: Kernel multiply defined (data.txt, line 3)", 255},
      {"no example set", file("data.txt", "@parameters\nverbosity 2\n"), "data.txt", {},
       "*** ERROR: You did not enter the training set: Error", 255},
      {"no example", file("data.txt", "@parameters\n@examples\n# none\n"), "data.txt", {},
       "*** ERROR: Need at least one example to learn.: Error", 255},
      {"model file", folder("data-svm.txt"), "data.txt", {},
       "Failed to open file: data-svm.txt (Is a directory)", 255},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once for the whole test, not once per row. Calling the pair by hand
    // gives the row an empty folder under a new name; the last folder is left to GoogleTest's own
    // TearDown.
    TearDown();
    SetUp();
    // Must follow SetUp, which changes dir; anything prepared earlier would lie in the deleted
    // folder.
    c.prepare(*this);
    const brindle_result r = run(args("learn", c.input, c.more));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    // Compares the whole text, so an additional warning or a second box fails the row. Only the
    // reader's progress lines are left out.
    EXPECT_EQ(boxes_of(r.err), c.box + "\n");
    // A file that could not be written leaves no temporary behind.
    for (const std::string& name : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// The example section holds nothing but a comment, so the input is read without error and learning
// fails afterwards. The lines written up to then must still be in output.txt, and the line that
// reports a result must not.
TEST_F(BrindleTest, LearnFailureKeepsWhatWasWritten) {
  write("data.txt", "@parameters\nverbosity 2\n@examples\n# none\n");
  const brindle_result r = run(args("learn", "data.txt"));
  EXPECT_EQ(r.status, 255);
  const std::string out = output();
  EXPECT_TRUE(has_line(out, "*** Brindle version 2.1.4 ***"));
  EXPECT_TRUE(has_line(out, "Reading data.txt"));
  EXPECT_FALSE(has_line(out, "PSVM generated"));
}

// Same idea as the learn table with other expectations: errors in the input end with 1 instead of
// 255, while files that cannot be written still give 255. The text for a missing input also
// differs, with a space before the colon on standard error and a sentence of its own in
// output.txt.
TEST_F(BrindleTest, PredictFailureTable) {
  struct row {
    const char* name;
    std::string input_text;  // written to data.txt; "" with a folder for output.txt
    std::string input;
    std::string folder;  // a folder made where brindle wants to write a file
    // Kept apart from the line in output.txt because the two can differ. With parameters given
    // twice, the box wraps the message with file and line, while output.txt has the bare message.
    std::string box;
    std::string line;  // the line in output.txt, "" for none
    int status;
  };
  const row rows[] = {
      {"output file", training(), "data.txt", "output.txt",
       "Failed to open file: output.txt (Is a directory)", "",
       255},
      {"kernel file", training(), "data.txt", "kernel.txt",
       "Failed to open file: kernel.txt (Is a directory)", "",
       255},
      {"no input", training(), "", "", "Error: No training file selected", "", 0},
      {"missing input", training(), "missing.txt", "",
       "ERROR: Could not read file : missing.txt",
       "ERROR: Could not read file \"missing.txt\", exiting.", 1},
      {"error in the input", "@parameters\nfoo\n", "data.txt", "",
       "*** Error while reading input: Unknown parameter: foo (data.txt, line 2)",
       "*** Error while reading input: Unknown parameter: foo (data.txt, line 2)", 1},
      {"parameters twice", "@parameters\n@parameters\n", "data.txt", "",
       "*** Error while reading input: *** ERROR: Parameters multiply defined (data.txt, line 2)",
       "*** ERROR: Parameters multiply defined", 1},
      {"no example set", "@parameters\n", "data.txt", "",
       "*** ERROR: You did not enter the training set: Error",
       "*** ERROR: You did not enter the training set", 1},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Written in every row, also where the input is missing.txt or empty, so that those failures
    // come from the argument and not from an empty folder.
    write("data.txt", c.input_text);
    if (!c.folder.empty()) fs::create_directory(dir / c.folder);
    const brindle_result r = run(args("predict", c.input));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(boxes_of(r.err), c.box + "\n");
    // An empty line means that output.txt is not checked, not that it must be empty. In the first
    // row output.txt is a folder and has no lines to read.
    if (!c.line.empty()) {
      EXPECT_TRUE(has_line(output(), c.line)) << output();
    }
  }
}

// The first set, in format yxa, is the model: label 1, attributes 1 and 1, multiplier 0.5. The
// second set, in format x, is the point to predict. Two lines are expected in data-pred.txt, a
// header and one prediction.
TEST_F(BrindleTest, PredictAcceptsAModelOfOneExample) {
  write("data.txt", "@parameters\nverbosity 2\n@examples\nformat yxa\n1 1 1 0.5\n@examples\nformat x\n2 2\n");
  const brindle_result r = run(args("predict", "data.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.err, "Orvane: Finished"));
  EXPECT_EQ(lines_of(read("data-pred.txt")).size(), 2u);
}

// Damaged input never crashes: each case ends with a clear box and the
// documented status, or runs normally.
TEST_F(BrindleTest, DamagedInputFiles) {
  struct row {
    const char* name;
    std::string text;          // the input file; ignored for the folder case
    std::vector<std::string> more;
    // Only the start is compared, so rows can leave out the parts after it, such as the file name
    // and line number.
    std::string box_prefix;    // what standard error must start with
    std::vector<int> statuses; // accepted exit statuses
  };
  const std::string head = "@parameters\nverbosity 2\n@examples\n";
  const std::string read_error = "*** Error while reading input: ";
  const std::string finished = "Orvane: Finished";
  // Ten bytes per section make an input of 1,000,000 bytes. All sections are empty, so the run
  // must reach the ordinary message about missing examples.
  std::string many_sections;
  for (int i = 0; i < 100000; i++) many_sections += "@examples\n";
  // The NUL bytes are added as std::string(1, '\0') because a literal converted to std::string
  // ends at its first NUL. The two large indices fail at different stages: 2147483647 is the
  // largest signed 32-bit value, so it is read and then fails for lack of memory, while
  // 99999999999 does not fit and is already refused by the reader.
  const row rows[] = {
      {"empty file", "", {}, "*** ERROR: You did not enter the training set: Error", {255}},
      {"letters for numbers", head + "1 0.5 0.5\n-1 abc 2\n", {},
       read_error + "Attribute is no number", {255}},
      {"letters for a label", head + "1 0.5 0.5\nx 1 2\n", {}, read_error + "Unknown parameter: x", {255}},
      {"NUL byte", head + "1 0.5 0.5\n-1 0.2" + std::string(1, '\0') + "5 1\n", {}, read_error,
       {255}},
      {"NUL byte at the start", std::string(1, '\0') + head, {}, read_error, {255}},
      {"truncated example", "@parameters\n@examples\ndimension 3\n1 0.5 0.5 0.5\n-1 0.5", {},
       read_error + "Not enough attributes", {255}},
      {"truncated parameter section", "@parameters\nverbosity", {}, read_error, {255}},
      {"truncated kernel section", "@kernel\ntype", {}, read_error, {255}},
      {"letters for a parameter", "@parameters\nC abc\n@examples\n1 1 1\n-1 2 2\n", {}, read_error,
       {255}},
      {"huge attribute index", head + "format sparse\n1 2147483647:1\n-1 1:1\n", {},
       "*** ERROR: Not enough memory for the attributes of the examples: dimension = 2147483647",
       {255}},
      {"attribute index beyond 32 bits", head + "format sparse\n1 99999999999:1\n-1 1:1\n", {},
       read_error, {255}},
      {"index not positive", head + "format sparse\n1 0:1\n-1 1:1\n", {},
       read_error + "Index number not positive.", {255}},
      {"long comment and long word",
       "#" + std::string(5000, 'c') + "\n@" + std::string(5000, 'w') + "\n" + head +
           data_file("two_class_train.txt"),
       {}, finished, {0}},
      {"windows line ends",
       "@parameters\r\nverbosity 2\r\n@examples\r\n1 1 1\r\n-1 -1 -1\r\n1 2 1\r\n-1 -2 -1\r\n", {},
       finished, {0}},
      {"very many empty sections", many_sections, {},
       "*** ERROR: Need at least one example to learn.: Error", {255}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write("data.txt", c.text);
    const brindle_result r = run(args("learn", "data.txt", c.more));
    ASSERT_TRUE(r.exited) << "ended by a signal";
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << r.status << " " << r.err;
    const std::string boxes = boxes_of(r.err);
    // compare() limits itself to the length of the prefix and returns 0 only if the text starts
    // with it. A text shorter than the prefix gives a nonzero result and fails.
    EXPECT_EQ(boxes.compare(0, c.box_prefix.size(), c.box_prefix), 0) << r.err;
    // Every run ends with exactly one box: the failure or "Finished".
    EXPECT_EQ(lines_of(boxes).size(), 1u) << r.err;
  }
}

// On Linux a folder can be opened for reading and only the read itself fails, so a successful open
// proves nothing. Standard error is compared unfiltered here, which also rules out progress lines.
TEST_F(BrindleTest, DirectoryAsTheInput) {
  fs::create_directory(dir / "folder.txt");
  brindle_result r = run(args("learn", "folder.txt"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR: Could not read file: folder.txt\n");
  r = run(args("predict", "folder.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: Could not read file : folder.txt\n");
}

TEST_F(BrindleTest, CommandLinesThatCannotBeUnderstood) {
  // Covers no command, an unknown command, a missing or surplus file name, an unknown option, an
  // option without its value, values that cannot be used, and a flag that is given a value.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"train", "data.txt"},
      {"learn"},
      {"learn", "a.txt", "b.txt"},
      {"learn", "data.txt", "--bogus"},
      {"learn", "data.txt", "-C"},
      {"learn", "data.txt", "--kernel", "gaussian"},
      {"learn", "data.txt", "--seed", "abc"},
      {"learn", "data.txt", "--seed", "-1"},
      {"optimize", "data.txt", "--pattern=1"},
  };
  write("data.txt", training());
  for (const auto& a : rows) {
    std::string shown;
    for (const auto& s : a) shown += s + " ";
    SCOPED_TRACE(shown);
    const brindle_result r = run(a);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: brindle learn|predict|optimize INPUT [options]"), std::string::npos)
        << r.err;
    // The folder is not renewed between rows, so this also shows that none of the earlier rows
    // created the file.
    EXPECT_FALSE(exists("output.txt"));
  }
}

// Option values that cannot be what the option needs end before any
// command runs, with status 2 and a message naming the option.
TEST_F(BrindleTest, OptionValuesThatCannotBeUsed) {
  write("data.txt", training());
  // A parameter without a kernel type: the file can be read, so the row that uses it alone gets
  // past "cannot read" and fails on the content.
  write("bad-kernel.txt", "gamma 0.5\n");
  struct row {
    std::vector<std::string> args;
    // Looked for directly after "brindle: ". Long entries pin the wording, short ones little more
    // than the option, in the spelling used on the command line: -C and --C are named differently.
    std::string named;  // what the message must mention
  };
  const std::vector<std::string> learn = {"learn", "data.txt"};
  // A value that starts with a dash, such as -5, must be taken as the option's value and not as
  // another option. 1e999 is well formed but lies beyond the largest double, about 1.8e308, and
  // --C= has an empty value.
  const row rows[] = {
      {{"-C", "-5"}, "-C needs a number greater than 0, not '-5'"},
      {{"-C", "0"}, "-C needs"},
      {{"-C", "abc"}, "-C needs"},
      {{"--C="}, "--C needs"},
      {{"-C", "1e999"}, "-C needs"},
      {{"--epsilon", "-0.1"}, "--epsilon needs"},
      {{"--nu", "1.5"}, "--nu needs a number above 0 and at most 1, not '1.5'"},
      {{"--nu", "0"}, "--nu needs"},
      {{"--nu", "-0.5"}, "--nu needs"},
      {{"--kernel", "polynomial", "--degree", "2.5"}, "--degree: degree of the polynomial kernel"},
      {{"--kernel", "polynomial", "--degree", "x"}, "--degree"},
      {{"--kernel", "anova", "--gamma", "0.5"}, "--kernel anova needs degree"},
      {{"--kernel", "radial"}, "--kernel radial needs gamma"},
      {{"--kernel", "radial", "--gamma", "0"}, "--gamma: gamma of the radial kernel"},
      {{"--kernel", "reg_fourier", "--param", "q=1.5"}, "--param q=1.5"},
      {{"--kernel", "fourier", "--param", "N=2.5"}, "--param N=2.5"},
      {{"--kernel", "exponential"}, "--kernel exponential needs lambda"},
      {{"--kernel", "dot", "--gamma", "1"}, "--gamma: the dot kernel has no parameter 'gamma'"},
      {{"--gamma", "1"}, "--gamma needs --kernel NAME"},
      {{"--kernel", "radial", "--param", "gamma"}, "--param needs NAME=VALUE"},
      {{"--kernel", "gaussian"}, "unknown kernel 'gaussian'"},
      {{"--kernel-file", "missing.txt"}, "--kernel-file: cannot read 'missing.txt'"},
      {{"--kernel-file", "bad-kernel.txt"}, "--kernel-file bad-kernel.txt: kernel type has to be"},
      {{"--kernel-file", "bad-kernel.txt", "--kernel", "dot"}, "--kernel-file cannot be combined"},
      {{"--format", "csv"}, "--format"},
      {{"-o", ""}, "-o needs a folder"},
  };
  for (const row& c : rows) {
    std::vector<std::string> a = learn;
    a.insert(a.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.named);
    const brindle_result r = run(a);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("brindle: " + c.named), std::string::npos) << r.err;
    EXPECT_FALSE(exists("output.txt"));
  }
  // Separate from the table above because --runs goes with optimize, not with learn. The value has
  // to stay in fourth place, since the expected message is built from a[3].
  const std::vector<std::vector<std::string>> whole_runs = {
      {"optimize", "data.txt", "--runs", "abc"},
      {"optimize", "data.txt", "--runs", "-1"},
      {"optimize", "data.txt", "--runs", "2.5"},
  };
  for (const auto& a : whole_runs) {
    const brindle_result r = run(a);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("brindle: --runs needs a whole number, not '" + a[3] + "'"),
              std::string::npos)
        << r.err;
  }
  // predict takes at most three names, MODEL DATA [OUT]. None of these four files exists, yet the
  // message must be about their number, so they are counted before any is opened.
  const brindle_result r = run({"predict", "a.txt", "b.txt", "c.txt", "d.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("too many file names"), std::string::npos) << r.err;
}

// Both go to standard output with status 0, unlike the usage text after a mistake, which goes to
// standard error with status 2. The version text is compared whole, so a new version has to be
// entered here and in the check of the first line of output.txt.
TEST_F(BrindleTest, HelpAndVersion) {
  brindle_result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("brindle optimize INPUT --runs N"), std::string::npos);
  EXPECT_NE(r.out.find("--kernel dot|lin_dot|polynomial|radial|neural|anova|exponential|fourier|"
                       "reg_fourier|zero"),
            std::string::npos);
  EXPECT_NE(r.out.find("brindle predict  MODEL DATA [OUT]"), std::string::npos);
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brindle version 2.1.4\n");
}

TEST_F(BrindleTest, OptionsWithEqualsSigns) {
  write("data.txt", training());
  const brindle_result r = run({"learn", "data.txt", "--pattern", "--C=1", "--kernel=polynomial",
                                "--degree=2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Shows that the values after the equals signs reached the kernel, not merely that the options
  // were accepted.
  EXPECT_EQ(read("kernel.txt"), "type polynomial\ndegree 2\n");
}

// The file name itself begins with a dash, so only the -- before it marks it as a name. The
// model's name is derived from it and keeps the dash: -d.txt gives -d-svm.txt.
TEST_F(BrindleTest, DoubleDashEndsTheOptions) {
  write("-d.txt", training());
  const brindle_result r = run({"learn", "--pattern", "-C", "1", "--", "-d.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("-d-svm.txt"));
}
