// The kernel named on the command line: one of the ten elementary kernels
// with its parameters (--kernel, --param and the shortcuts --degree,
// --gamma, --a, --b), or a definition file (--kernel-file). Turned into the
// lines of the kernel file, checked before any command runs.
#ifndef ORVANE_CLI_KERNEL_OPTIONS_H
#define ORVANE_CLI_KERNEL_OPTIONS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct kernel_choice {
  std::optional<std::string> name;  // --kernel
  // --param NAME=VALUE and the shortcuts, in the order given, with the
  // option that gave each (for messages).
  struct given_param {
    std::string option;
    std::string key;
    std::string value;
  };
  std::vector<given_param> params;
  std::optional<std::string> file;  // --kernel-file
};

// The names --kernel accepts, separated by '|'.
std::string kernel_names();

// The kernel file's lines for `choice`, or nothing when it names no
// kernel. On a choice that cannot be used, returns false and puts a
// message naming the option into `problem`.
bool kernel_lines(const kernel_choice& choice, std::optional<std::vector<std::string>>& lines,
                  std::string& problem);

#endif
