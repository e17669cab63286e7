// Runs the brindle executable in a temporary folder and reads what it
// wrote.
#ifndef ORVANE_TESTS_CLI_BRINDLE_FIXTURE_H
#define ORVANE_TESTS_CLI_BRINDLE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct brindle_result {
  bool exited = false;  // false: ended by a signal (a crash or a kill)
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

inline int count_lines_starting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines_of(text)) {
    if (l.compare(0, prefix.size(), prefix) == 0) n++;
  }
  return n;
}

// The second column (the decision values) of a prediction file written
// with --values.
inline std::vector<double> values_of(const std::string& text) {
  std::vector<double> values;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double label = 0, value = 0;
    if (fields >> label >> value) values.push_back(value);
  }
  return values;
}

// Standard error without the progress lines of the input reader
// ("   read 24 examples, ..."): the boxes, warnings and counters.
inline std::string boxes_of(const std::string& err) {
  std::string kept;
  for (const std::string& l : lines_of(err)) {
    if (l.rfind("   read ", 0) != 0) kept += l + "\n";
  }
  return kept;
}

inline std::string data_file(const std::string& name) {
  return read_text(fs::path(ORVANE_SOURCE_DIR) / "tests/data/cli" / name);
}

// Quotes one argument for the shell.
inline std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

class BrindleTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brindle-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream out(dir / name, std::ios::binary);
    out << text;
  }
  std::string read(const std::string& name) { return read_text(dir / name); }
  bool exists(const std::string& name) { return fs::exists(dir / name); }
  std::string output() { return read("output.txt"); }

  // Runs brindle with `args` in the temporary folder.
  brindle_result run(const std::vector<std::string>& args) {
    std::string command = "cd " + quoted(dir.string()) + " && " + run_prefix +
                          quoted(std::string(ORVANE_BINARY_DIR) + "/brindle");
    for (const std::string& a : args) command += " " + quoted(a);
    command += " >brindle.out 2>brindle.err";
    const int raw = std::system(command.c_str());
    brindle_result r;
    r.exited = raw != -1 && WIFEXITED(raw);
    r.status = r.exited ? WEXITSTATUS(raw) : -1;
    r.out = read("brindle.out");
    r.err = read("brindle.err");
    // No run may end with a report of the sanitizers.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    return r;
  }

  // Names of the files in the folder, without those of the harness.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "brindle.out" && name != "brindle.err") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  // Put before the brindle command line (for example a time limit).
  std::string run_prefix;
};

#endif
