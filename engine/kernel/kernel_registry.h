// The elementary kernels in one table: each kernel's name, how to make one,
// and its parameters with their kinds, in the order the kernel writes them.
// The definition reader makes kernels from it; the public face hands the
// table to the command line, the window and the Python package.
#ifndef BRINDLE_KERNEL_REGISTRY_H
#define BRINDLE_KERNEL_REGISTRY_H

#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/kernel.h"

struct kernel_parameter_entry {
  enum class kind { real, positive, whole, fraction };
  const char* key;
  const char* other_spelling;  // nullptr when none
  kind value_kind;
  bool required;
};

struct elementary_kernel_entry {
  const char* name;
  std::unique_ptr<kernel_c> (*create)();
  std::vector<kernel_parameter_entry> parameters;
};

const std::vector<elementary_kernel_entry>& elementary_kernel_registry();

#endif
