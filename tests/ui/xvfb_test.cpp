// The orvane program on a private X display, driven with xdotool as a
// person would use it (tests/ui/xvfb_session.sh does the driving).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/ui/ui_fixture.h"

namespace {

using ::testing::HasSubstr;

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

}  // namespace
