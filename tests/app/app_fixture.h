// A window whose controls a test sets, and a fixture that runs commands
// in a temporary folder.
#ifndef ORVANE_TESTS_APP_APP_FIXTURE_H
#define ORVANE_TESTS_APP_APP_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/core/globals.h"

namespace fs = std::filesystem;

#ifdef _WIN32
// The mingw C library has no mkdtemp: the same with the XXXXXX of the
// template replaced until a new folder could be made.
inline char* mkdtemp(char* name) {
  const std::size_t length = std::char_traits<char>::length(name);
  // Without this, length - 6 would wrap round, as the type is unsigned.
  if (length < 6) return nullptr;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Rewrites the last six characters in place, so the caller's buffer ends up holding the name
    // of the folder made.
    for (std::size_t i = length - 6; i < length; ++i) name[i] = letters[std::rand() % 36];
    std::error_code error;
    // Returns false when the folder already exists, and the next attempt draws another name. After
    // 1000 attempts the result is null.
    if (fs::create_directory(name, error)) return name;
  }
  return nullptr;
}
#endif

// The window's radio groups, for fake_window::select.
inline const std::initializer_list<control> task_radios = {control::hwndEditPattern,
                                                           control::hwndEditRegression};
inline const std::initializer_list<control> loss_radios = {control::hwndEditE,
                                                           control::hwndEditNu};
inline const std::initializer_list<control> kernel_radios = {
    control::hwndEditD, control::hwndEditP, control::hwndEditR,
    control::hwndEditN, control::hwndEditA, control::hwndEditFromFile};

// Tests fill `checks` and `texts` as the user's input; what the commands display is gathered in
// `shown` and `boxes`.
class fake_window : public window_interface {
 public:
  // One radio of each group is on, since a command reads the groups as they stand.
  fake_window() {
    checks[control::hwndEditRegression] = 1;
    checks[control::hwndEditE] = 1;
    checks[control::hwndEditD] = 1;
  }
  // Looks before indexing, because operator[] would add an entry for a control the test never set.
  int checked(control c) override { return checks.count(c) ? checks[c] : 0; }
  std::string text(control c) override { return texts.count(c) ? texts[c] : std::string(); }
  // Appends, so a test can see each text a control was given, in order, and not just the last.
  void set_text(control c, const std::string& t) override { shown[c].push_back(t); }
  void message_box(const std::string& text, const std::string& title, box_icon) override {
    boxes.push_back(title + ": " + text);
  }
  // Selects one radio of a group given as a list.
  void select(control c, std::initializer_list<control> group) {
    // The group is cleared first, so only one of its radios stays on.
    for (control m : group) checks[m] = 0;
    checks[c] = 1;
  }

  std::map<control, int> checks;
  std::map<control, std::string> texts;
  std::map<control, std::vector<std::string>> shown;
  std::vector<std::string> boxes;
};

// Changes the process's current folder and window, which TearDown puts back or clears for the next
// test.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brindle-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Taken after mkdtemp, which wrote the real name into `pattern`.
    dir = pattern;
    previous = fs::current_path();
    fs::current_path(dir);
    set_window(&w);
    svm_seed_random(1);
  }
  void TearDown() override {
    // The window and sink are detached before `w` goes. The output file is closed and the folder
    // left before it is removed, since Windows refuses to delete an open file or the current
    // folder.
    set_window(nullptr);
    set_sink(nullptr);
    close_output_stream();
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream out(dir / name, std::ios::binary);
    out << text;
  }
  std::string read(const std::string& name) {
    // A file that is not there reads as an empty text.
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
#ifdef _WIN32
    // Text files are written with Windows line ends there; the lines
    // themselves are compared.
    std::string lf;
    const std::string crlf = text.str();
    for (std::size_t i = 0; i < crlf.size(); ++i) {
      // Drops a carriage return only directly before a line feed: "a\r\nb\rc" becomes "a\nb\rc".
      if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') continue;
      lf += crlf[i];
    }
    return lf;
#else
    return text.str();
#endif
  }
  // Lines of a text.
  static std::vector<std::string> lines(const std::string& text) {
    // A final line end adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three.
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }
  // The whole line must match, not a part of it.
  static bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines(text)) {
      if (l == line) return true;
    }
    return false;
  }

  fake_window w;
  fs::path dir;
  fs::path previous;
};

#endif
