/*
 * Turns the kernel choice of the command line into the lines of a kernel definition. A definition
 * file is read whole and split into lines, while a named kernel has its parameters matched against
 * the library's table and written out as lines. Both ways pass the complete text through the
 * library's own check before the lines are handed over, so a failure leaves the caller with a
 * message and no lines.
 */
#include "cli/kernel_options.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <brindle/brindle.h>

namespace {

using brindle::kernel_kind;
using brindle::kernel_parameter;

// Whether the definition text reads as a kernel; the reader's message
// otherwise.
bool definition_reads(const std::string& text, std::string& message) {
  message = brindle::check_kernel(text);
  return message.empty();
}

// No kernel definition is this long; a longer file (or a device that
// never ends, such as /dev/zero) is refused before it takes the memory.
constexpr std::size_t max_definition_bytes = std::size_t(16) << 20;

// Reads the file --kernel-file names into `text`; false with the problem
// (a folder, a file that cannot be read, one far too long) otherwise.
bool read_definition_file(const std::string& name, std::string& text, std::string& problem) {
  std::error_code error;
  // With an error code this does not throw. A name that cannot be examined counts as no folder
  // here, and opening it below reports the problem.
  if (std::filesystem::is_directory(name, error)) {
    problem = "--kernel-file: '" + name + "' is a folder, not a kernel definition";
    return false;
  }
  // Cleared so that the message can only quote an error from this attempt, not one left by an
  // earlier call.
  errno = 0;
  std::ifstream in(name, std::ios::binary);
  auto cannot_read = [&]() {
    problem = "--kernel-file: cannot read '" + name + "'" +
              (errno != 0 ? " (" + std::string(std::strerror(errno)) + ")" : std::string());
    return false;
  };
  if (!in) return cannot_read();
  std::vector<char> block(1 << 16);
  text.clear();
  for (;;) {
    errno = 0;
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last block is usually short and sets the fail state although it delivered bytes, so they
    // are kept before the state is tested.
    text.append(block.data(), static_cast<std::size_t>(in.gcount()));
    // Tested after each 64 KiB block, so the text never grows more than one block past the limit.
    if (text.size() > max_definition_bytes) {
      problem = "--kernel-file: '" + name + "' is longer than " +
                std::to_string(max_definition_bytes >> 20) + " MiB: not a kernel definition";
      return false;
    }
    // The end of the file also makes the stream false, so a real read error has to be told apart
    // first.
    if (in.bad()) return cannot_read();
    if (!in) break;
  }
  // An editor's byte order mark is no part of the definition.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return true;
}

}  // namespace

std::string kernel_names() {
  std::string names;
  for (const kernel_kind& k : brindle::elementary_kernels()) {
    names += (names.empty() ? "" : "|") + std::string(k.name);
  }
  return names;
}

// True with `lines` unset means no kernel was asked for, which differs from false, where `problem`
// says why the choice was refused.
bool kernel_lines(const kernel_choice& choice, std::optional<std::vector<std::string>>& lines,
                  std::string& problem) {
  lines.reset();
  if (choice.file) {
    if (choice.name || !choice.params.empty()) {
      problem = "--kernel-file cannot be combined with --kernel or kernel parameters";
      return false;
    }
    std::string text;
    if (!read_definition_file(*choice.file, text, problem)) return false;
    std::string message;
    if (!definition_reads(text, message)) {
      problem = "--kernel-file " + *choice.file + ": " + message;
      return false;
    }
    // A newline at the end of the file adds no empty last line.
    std::vector<std::string> file_lines;
    std::istringstream split(text);
    std::string line;
    while (std::getline(split, line)) file_lines.push_back(line);
    lines = file_lines;
    return true;
  }
  if (!choice.name) {
    if (!choice.params.empty()) {
      problem = choice.params.front().option + " needs --kernel NAME";
      return false;
    }
    return true;
  }
  const kernel_kind* kernel = nullptr;
  for (const kernel_kind& k : brindle::elementary_kernels()) {
    if (*choice.name == k.name) kernel = &k;
  }
  if (!kernel) {
    problem = "unknown kernel '" + *choice.name + "' (--kernel " + kernel_names() + ")";
    return false;
  }
  // The last value given for a parameter stands.
  std::vector<std::optional<std::string>> values(kernel->parameters.size());
  // values[i] belongs to kernel->parameters[i] and stays unset until the parameter is given.
  for (const kernel_choice::given_param& given : choice.params) {
    bool known = false;
    for (std::size_t i = 0; i < kernel->parameters.size(); i++) {
      const kernel_parameter& p = kernel->parameters[i];
      // The other spelling may be null, so it is tested before it is compared.
      if (given.key != p.key && !(p.other_spelling && given.key == p.other_spelling)) continue;
      known = true;
      // Each value is checked as it comes, so a bad one is refused even when a later one for the
      // same parameter would replace it.
      if (!p.fits(given.value)) {
        problem = given.option + ": " + p.key + " of the " + kernel->name + " kernel needs " +
                  p.needs() + ", not '" + given.value + "'";
        return false;
      }
      values[i] = given.value;
    }
    if (!known) {
      problem = given.option + ": the " + std::string(kernel->name) + " kernel has no parameter '" +
                given.key + "'";
      return false;
    }
  }
  // The lines follow the order of the kernel's own table, not that of the command line, and use
  // the main spelling of each key whichever was typed.
  std::vector<std::string> definition = {std::string("type ") + kernel->name};
  for (std::size_t i = 0; i < kernel->parameters.size(); i++) {
    const kernel_parameter& p = kernel->parameters[i];
    if (values[i]) {
      definition.push_back(std::string(p.key) + " " + *values[i]);
    } else if (p.required) {
      const std::string key = p.key;
      // These four have an option of their own, so the message offers both ways: "needs gamma
      // (--gamma VALUE or --param gamma=VALUE)".
      const bool shortcut = key == "degree" || key == "gamma" || key == "a" || key == "b";
      problem = "--kernel " + std::string(kernel->name) + " needs " + key + " (" +
                (shortcut ? "--" + key + " VALUE or " : std::string()) + "--param " + key +
                "=VALUE)";
      return false;
    }
  }
  std::string text;
  for (const std::string& line : definition) text += line + "\n";
  std::string message;
  // Values that fit one by one still have to be accepted together by the library's reader.
  if (!definition_reads(text, message)) {
    problem = "--kernel " + std::string(kernel->name) + ": " + message;
    return false;
  }
  lines = definition;
  return true;
}
