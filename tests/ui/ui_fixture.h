// Shared by the window tests: a scratch folder to run commands in, and
// small file helpers.
#ifndef ORVANE_TESTS_UI_FIXTURE_H
#define ORVANE_TESTS_UI_FIXTURE_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed at the end.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-ui-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~scratch_folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Four separable examples in two dimensions, labels +1 and -1, with an
// empty parameter section so the window's settings apply.
inline const char* small_input =
    "@parameters\n"
    "@examples\n"
    "dim 2\n"
    "1 1 1\n"
    "1 2 1.5\n"
    "-1 -1 -1\n"
    "-1 -2 -1.5\n";

#endif
