// The orvane program on a private X display, driven with xdotool as a
// person would use it (tests/ui/xvfb_session.sh does the driving).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/ui/ui_fixture.h"

namespace {

using ::testing::HasSubstr;

// The "name value" lines a session writes to session.txt.
std::map<std::string, long> session_figures(const scratch_folder& folder) {
  std::map<std::string, long> figures;
  std::ifstream in(folder.path() / "session.txt");
  std::string name;
  long value = 0;
  while (in >> name >> value) figures[name] = value;
  return figures;
}

std::string example(const char* name) {
  return read_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "examples" / name);
}

// A training that runs for many seconds: overlapping classes, a narrow
// radial kernel and a large C.
std::string slow_input() {
  std::ostringstream text;
  text << "@parameters\nverbosity 1\n@examples\n";
  unsigned long state = 99;
  auto uniform = [&state]() {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>((state >> 11) % 1000000) / 1000000.0;
  };
  // Enough examples that training takes seconds even on a fast machine
  // (about 12 s here with C 100 and gamma 5), so Cancel always finds it
  // running.
  for (int i = 0; i < 30000; ++i) {
    const int y = uniform() < 0.5 ? 1 : -1;
    text << y << " " << 0.3 * y + 2 * uniform() - 1 << " " << 0.3 * y + 2 * uniform() - 1 << "\n";
  }
  return text.str();
}

int run_session(const scratch_folder& folder, const std::string& mode) {
  const std::string command = std::string("bash '") + ORVANE_SOURCE_DIR +
                              "/tests/ui/xvfb_session.sh' '" + ORVANE_BINARY_DIR + "/orvane' '" +
                              folder.path().string() + "' " + mode;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OrvaneUnderXvfb, LearnWithPatternCAndRadialGammaThenExit) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "input.txt", small_input);

  const int status = run_session(folder, "learn");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth or xdotool is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";

  EXPECT_EQ(read_file(folder.path() / "kernel.txt"), "type radial\ngamma 0.5\n");
  const std::string output = read_file(folder.path() / "output.txt");
  // `orvane input.txt` names the file relative to the folder it starts in.
  EXPECT_THAT(output, HasSubstr("Reading " + (folder.path() / "input.txt").string() + "\n"));
  EXPECT_THAT(output, HasSubstr("PSVM generated\n"));
  EXPECT_THAT(output, HasSubstr("brindle ended successfully.\n"));
  const std::string model = read_file(folder.path() / "input-svm.txt");
  EXPECT_EQ(first_line(model), "# svm example set");
}

TEST(OrvaneUnderXvfb, EscapeKeepsTheWindowAndTheCloseBoxEndsWithStatusZero) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  const int status = run_session(folder, "close");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool or python3 is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  // Nothing ran: no command wrote its files.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "output.txt"));
}

// A damaged file, then a good one chosen with File > Open, in one run of
// orvane: the error box, the window stays, the typed settings still apply.
TEST(OrvaneUnderXvfb, ADamagedFileThenAGoodOneInTheSameRun) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "damaged.txt", "@parameters\nC abc\n@examples\n1 1\n-1 2\n");
  write_file(folder.path() / "input.txt", small_input);
  const int status = run_session(folder, "survive");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth or xdotool is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  const std::string output = read_file(folder.path() / "output.txt");
  EXPECT_THAT(output, HasSubstr("input.txt\n"));
  EXPECT_THAT(output, HasSubstr("PSVM generated\n"));
  EXPECT_THAT(output, HasSubstr("Training started with C = 10.\n"));
  EXPECT_EQ(first_line(read_file(folder.path() / "input-svm.txt")), "# svm example set");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "damaged-svm.txt"));
}

// While a long Learn runs the menu opens a window and the progress bar
// grows; Cancel stops it, no model file is written, the window stays.
TEST(OrvaneUnderXvfb, ALongLearnStaysResponsiveShowsProgressAndCancels) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "slow.txt", slow_input());
  const int status = run_session(folder, "cancel");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  std::map<std::string, long> figures = session_figures(folder);
  EXPECT_EQ(figures["help_window"], 1) << "the menu did not answer during the run";
  EXPECT_GT(figures["bar_before"], 0) << "the progress bar did not start";
  EXPECT_GT(figures["bar_after"], figures["bar_before"]) << "the progress bar did not advance";
  const std::string output = read_file(folder.path() / "output.txt");
  ASSERT_GE(output.size(), 10u);
  EXPECT_EQ(output.substr(output.size() - 10), "Cancelled\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "slow-svm.txt"));
}

TEST(OrvaneUnderXvfb, LearnOnTwoAttributesShowsTheDecisionMapInBothClassesColours) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "input.txt", example("classification.txt"));
  const int status = run_session(folder, "results");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool, xclip or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  std::map<std::string, long> figures = session_figures(folder);
  // Each side of the map covers a good part of the plot area.
  EXPECT_GT(figures["positive_side"], 2000);
  EXPECT_GT(figures["negative_side"], 2000);
  // "Save plot as PNG..." wrote the plot as a PNG file.
  const std::string png = read_file(folder.path() / "plot.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(OrvaneUnderXvfb, TheResultsPanelShowsTheAccuracyThatOutputTxtHolds) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "input.txt", example("classification.txt"));
  const int status = run_session(folder, "results");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool, xclip or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  const std::string output = read_file(folder.path() / "output.txt");
  // The test report's accuracy is the last one in output.txt.
  const std::size_t at = output.rfind("Accuracy  : ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = output.substr(at, output.find('\n', at) - at);
  const std::string panel = read_file(folder.path() / "panel.txt");
  EXPECT_THAT(panel, HasSubstr("Test 1: "));
  EXPECT_THAT(panel, HasSubstr(line)) << panel;
}

// A LIBSVM training file and a test file: Learn, then Predict with the
// saved model chosen with "Model file..." and the test file as the input.
TEST(OrvaneUnderXvfb, PredictAppliesAModelFileChosenBesideTheTestFile) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "train.libsvm", example("classification-train.libsvm"));
  write_file(folder.path() / "test.libsvm", example("classification-test.libsvm"));
  const int status = run_session(folder, "predict-file");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  const std::string output = read_file(folder.path() / "output.txt");
  EXPECT_THAT(output, HasSubstr("Reading " + (folder.path() / "train-svm.libsvm").string()));
  EXPECT_THAT(output, HasSubstr("Testing examples from file " +
                                (folder.path() / "test.libsvm").string()));
  const std::string predictions = read_file(folder.path() / "test-pred.libsvm");
  EXPECT_EQ(std::count(predictions.begin(), predictions.end(), '\n'), 21) << predictions;
}

// Three classes: the map shows a region in each class's colour.
TEST(OrvaneUnderXvfb, AThreeClassLearnShowsARegionPerClass) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "three.txt",
             "@parameters\npattern\n@examples\n" + example("three-classes-train.libsvm"));
  const int status = run_session(folder, "multiclass");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  std::map<std::string, long> figures = session_figures(folder);
  for (const char* region : {"class_0", "class_1", "class_2"}) {
    EXPECT_GT(figures[region], 1000) << region;
  }
}

// A Predict on a damaged file shows its error box, and the window stays.
TEST(OrvaneUnderXvfb, AFailedPredictShowsItsErrorBox) {
  scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  write_file(folder.path() / "damaged.txt", "@examples\n1 0.5 0.25\n-1 x 0.5\n");
  const int status = run_session(folder, "failed");
  if (status == 77) GTEST_SKIP() << "Xvfb, xauth, xdotool or ImageMagick is not installed";
  EXPECT_EQ(status, 0) << "the session failed or orvane did not end with status 0";
  EXPECT_THAT(read_file(folder.path() / "output.txt"), HasSubstr("*** Error while reading input"));
}

}  // namespace
