#include "cli/kernel_options.h"

#include <fstream>
#include <sstream>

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

}  // namespace

std::string kernel_names() {
  std::string names;
  for (const kernel_kind& k : brindle::elementary_kernels()) {
    names += (names.empty() ? "" : "|") + std::string(k.name);
  }
  return names;
}

bool kernel_lines(const kernel_choice& choice, std::optional<std::vector<std::string>>& lines,
                  std::string& problem) {
  lines.reset();
  if (choice.file) {
    if (choice.name || !choice.params.empty()) {
      problem = "--kernel-file cannot be combined with --kernel or kernel parameters";
      return false;
    }
    std::ifstream in(*choice.file);
    if (!in) {
      problem = "--kernel-file: cannot read '" + *choice.file + "'";
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string message;
    if (!definition_reads(text.str(), message)) {
      problem = "--kernel-file " + *choice.file + ": " + message;
      return false;
    }
    std::vector<std::string> file_lines;
    std::istringstream split(text.str());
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
  for (const kernel_choice::given_param& given : choice.params) {
    bool known = false;
    for (std::size_t i = 0; i < kernel->parameters.size(); i++) {
      const kernel_parameter& p = kernel->parameters[i];
      if (given.key != p.key && !(p.other_spelling && given.key == p.other_spelling)) continue;
      known = true;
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
  std::vector<std::string> definition = {std::string("type ") + kernel->name};
  for (std::size_t i = 0; i < kernel->parameters.size(); i++) {
    const kernel_parameter& p = kernel->parameters[i];
    if (values[i]) {
      definition.push_back(std::string(p.key) + " " + *values[i]);
    } else if (p.required) {
      const std::string key = p.key;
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
  if (!definition_reads(text, message)) {
    problem = "--kernel " + std::string(kernel->name) + ": " + message;
    return false;
  }
  lines = definition;
  return true;
}
