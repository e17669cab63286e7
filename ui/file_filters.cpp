/*
 * Lists the file kinds the choosers offer and completes a typed name from such a list, whose order
 * matters: the first pattern of the first entry decides the extension.
 */
#include "ui/file_filters.h"

#include <filesystem>
#include <system_error>

std::vector<file_filter> input_file_filters() {
  return {{"Orvane and LIBSVM files", {"*.txt", "*.libsvm", "*.model", "*-svm*"}},
          {"Text files (*.txt)", {"*.txt"}},
          {"LIBSVM data (*.libsvm)", {"*.libsvm"}},
          {"Models (*.model, *-svm*)", {"*.model", "*-svm*"}},
          {"All Files", {"*"}}};
}

std::vector<file_filter> model_file_filters() {
  return {{"Models (*-svm*, *.model)", {"*-svm*", "*.model"}}, {"All Files", {"*"}}};
}

std::string with_default_extension(const std::string& name, const std::vector<file_filter>& filters) {
  if (filters.empty() || filters[0].patterns.empty()) return name;
  const std::string& pattern = filters[0].patterns[0];
  // Only a pattern like "*.txt" yields an extension; with "*-svm*", first in the model list, the
  // name stays as typed.
  if (pattern.size() <= 2 || pattern.compare(0, 2, "*.") != 0) return name;
  const std::size_t slash = name.find_last_of("/\\");
  // A dot in a folder's name does not count: in "a.b/data" the dot is at 1, before base at 4.
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot != std::string::npos && dot > base) return name;
  const std::string with_extension = name + pattern.substr(1);
  std::error_code ignored;
  if (std::filesystem::exists(with_extension, ignored) || !std::filesystem::exists(name, ignored)) {
    return with_extension;
  }
  return name;
}
