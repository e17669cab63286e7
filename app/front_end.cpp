/*
 * Holds the running front end's options, collects summary lines until they are taken, and builds
 * output file names from the input name. Both name builders find the extension in the full path
 * first and apply placed_file last, so the folder is dropped only from the finished name.
 */
#include "app/front_end.h"

#include "app/run.h"

#include <filesystem>
#include <utility>

command_options front_end;

namespace {

std::vector<std::string> summary;

}  // namespace

void summary_add(const std::string& line) { summary.push_back(line); }

std::vector<std::string> summary_take() {
  std::vector<std::string> lines = std::move(summary);
  // A moved-from vector has no guaranteed content; clearing it ensures the next command starts
  // with no old lines.
  summary.clear();
  return lines;
}

std::string placed_file(const std::string& name) {
  if (!front_end.files_in_working_folder) return name;
  return std::filesystem::path(name).filename().string();
}

namespace {

// Position of the extension's dot in `name`, or npos when its last
// component has none (a leading dot starts a hidden file's name).
std::size_t extension_dot(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // A dot in a folder name lies before base and does not count: in "a.b/data" the dot is at 1 and
  // base is 4.
  if (dot == std::string::npos || dot <= base) return std::string::npos;
  return dot;
}

bool four_character_extension(const std::string& name) {
  const std::size_t dot = extension_dot(name);
  return dot != std::string::npos && name.size() - dot == 4;
}

}  // namespace

std::string derived_filename(const std::string& input, const std::string& insert) {
  // insert_filename cuts four characters off blindly, so it is used only when the dot and
  // extension are exactly that long.
  if (four_character_extension(input)) return placed_file(insert_filename(input, insert));
  const std::size_t dot = extension_dot(input);
  if (dot == std::string::npos) return placed_file(input + insert);
  return placed_file(input.substr(0, dot) + insert + input.substr(dot));
}

std::string derived_results_filename(const std::string& input) {
  if (four_character_extension(input)) return placed_file(results_filename(input));
  const std::size_t dot = extension_dot(input);
  return placed_file(input.substr(0, dot == std::string::npos ? input.size() : dot) + "-opt.csv");
}
