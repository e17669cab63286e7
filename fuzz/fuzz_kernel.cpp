// The kernel definition reader, then the kernel bound to a small set and
// evaluated: reading and every value end in bounded time.
#include <sstream>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "fuzz_common.h"

namespace {

example_set_c& small_set() {
  static example_set_c set;
  if (set.size() == 0) {
    std::istringstream in("dimension 4\nformat yx\n1 0.5 0 -1 2\n-1 0 0 0 0\n1 3 1 0.25 -0.5\n");
    in >> set;
  }
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kernel_container_c container;
  std::istringstream in(fuzz_text(data, size));
  std::unique_ptr<kernel_c> kernel;
  try {
    in >> container;
    kernel = container.get_kernel();
  } catch (const general_exception&) {
    return 0;
  }
  std::ostringstream written;
  kernel->output(written);
  example_set_c& set = small_set();
  try {
    kernel->init(1, &set);
  } catch (const general_exception&) {
    return 0;  // refused before use (a composite without its parts)
  }
  for (long i = 0; i < set.size(); i++) {
    kernel->get_row(i);
    for (long j = 0; j < set.size(); j++) kernel->calculate_K(set.get_example(i), set.get_example(j));
  }
  return 0;
}
