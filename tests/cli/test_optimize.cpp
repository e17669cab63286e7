// Optimize from the command line: results file, counter, reproducibility.
#include "brindle_fixture.h"

namespace {

// Commas alone separate, and empty fields are kept: "a,,b" gives "a", "" and "b", and an empty
// line gives one empty field. That lets the tests count the seven columns even where a kernel has
// no parameters.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // After the last comma the count is npos - start, far past the end of the line; substr cuts it
    // to the rest of the line.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Ends in a newline because it is compared with the whole results file, so equality also proves
// that no result line follows.
const std::string header = "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2\n";

}  // namespace

TEST_F(BrindleTest, OptimizeThreeRunsWithSeed) {
  write("data.txt", "@parameters\nverbosity 1\n@examples\n" + data_file("two_class_train.txt") +
                        "@examples\n1 1 1\n-1 -1 -1\n");
  const brindle_result r =
      run({"optimize", "data.txt", "--runs", "3", "--pattern", "--seed", "42"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  // One box before the first run and one after each: 100 * i / 3 rounded down gives 0, 33, 66 and
  // 100.
  EXPECT_EQ(boxes_of(r.err), "  0%\n 33%\n 66%\n100%\n");

  const std::string results = read("data-opt.csv");
  const std::vector<std::string> lines = lines_of(results);
  ASSERT_EQ(lines.size(), 4u) << results;
  // The header names every field of the lines.
  EXPECT_EQ(lines[0], "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2");
  EXPECT_EQ(fields_of(lines[0]).size(), 7u);
  const std::vector<std::string> C_values = {"0.01", "0.1", "1", "10", "100", "1000", "10000",
                                             "100000", "1e+06"};
  for (std::size_t i = 1; i < lines.size(); i++) {
    const std::vector<std::string> f = fields_of(lines[i]);
    ASSERT_EQ(f.size(), 7u) << lines[i];
    // The fields are compared as text, so the list spells the powers of ten as a stream does at
    // six digits: 100000 but 1e+06.
    EXPECT_NE(std::find(C_values.begin(), C_values.end(), f[1]), C_values.end()) << lines[i];
    // Either epsilon or nu, the other field a single blank.
    EXPECT_TRUE((f[2] == " ") != (f[3] == " ")) << lines[i];
    EXPECT_EQ(f[4].rfind("type ", 0), 0u) << lines[i];
    // A kernel's unused parameters are empty fields, not missing ones: dot leaves both empty,
    // polynomial leaves the second.
    if (f[4] == "type dot") {
      EXPECT_EQ(f[5], "");
      EXPECT_EQ(f[6], "");
    }
    if (f[4] == "type polynomial") {
      EXPECT_EQ(f[5].rfind("degree ", 0), 0u);
      EXPECT_EQ(f[6], "");
    }
  }
  const std::string out = output();
  EXPECT_EQ(count_lines_starting(out, "*** Brindle version 2.1.4 ***"), 3);
  EXPECT_EQ(count_lines_starting(out, "C "), 3);
  EXPECT_FALSE(has_line(r.err, "Orvane: Finished"));

  // The same seed draws the same settings and reaches the same errors.
  ASSERT_EQ(run({"optimize", "data.txt", "--runs", "3", "--pattern", "--seed", "42"}).status, 0);
  // The second run writes to the same file name, so equality with the text kept from the first
  // also shows that the file was replaced and not appended to.
  EXPECT_EQ(read("data-opt.csv"), results);
}

TEST_F(BrindleTest, OptimizeWithoutRunsWritesTheHeaderOnly) {
  write("data.txt", "@parameters\n@examples\n" + data_file("two_class_train.txt"));
  // The empty string stands for leaving --runs out, which must act like an explicit 0.
  for (const char* runs : {"", "0"}) {
    std::vector<std::string> a = {"optimize", "data.txt"};
    if (*runs) a.insert(a.end(), {"--runs", runs});
    const brindle_result r = run(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("data-opt.csv"), header);
    EXPECT_EQ(r.err, "  0%\n100%\n");
  }
}

TEST_F(BrindleTest, OptimizeResultsFileThatCannotBeWritten) {
  write("data.txt", "@parameters\n@examples\n" + data_file("two_class_train.txt"));
  // A directory under the results file's name makes opening it for writing fail.
  fs::create_directory(dir / "data-opt.csv");
  const brindle_result r = run({"optimize", "data.txt", "--runs", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Failed to open file: data-opt.csv\n");
  EXPECT_EQ(output(), "");
}

TEST_F(BrindleTest, OptimizeRunFailureEndsTheProcessKeepingTheHeader) {
  write("data.txt", "@parameters\n@examples\n# no examples\n");
  const brindle_result r = run({"optimize", "data.txt", "--runs", "2", "--seed", "5"});
  EXPECT_EQ(r.status, 255);
  // Only the 0% box appears, so the first run's failure ends the process before the second.
  EXPECT_EQ(boxes_of(r.err), "  0%\n*** ERROR: Need at least one example to learn.: Error\n");
  EXPECT_EQ(read("data-opt.csv"), header);
}

TEST_F(BrindleTest, OptimizeShortNameAndRegressionData) {
  write("r", "@parameters\nverbosity 1\n@examples\n" + data_file("regression_examples.txt"));
  const brindle_result r = run({"optimize", "r", "--runs", "2", "--regression", "--seed", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The header and one line for each of the two runs.
  EXPECT_EQ(lines_of(read("r-opt.csv")).size(), 3u);
  EXPECT_TRUE(exists("r-svm"));
}
