// The whole input file as Learn reads it (sections, then the kernel file),
// and every set read written again.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  char folder[] = "/tmp/orvane-fuzz-input-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
  std::ofstream("kernel.txt").close();
  InputFilename = "input.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream file("input.txt", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  run_state s;
  try {
    read_input(s);
  } catch (const fatal_error&) {
    // A file the command cannot open: it says so and ends.
  } catch (const general_exception&) {
  }
  if (s.training_set) {
    std::ostringstream out;
    out << *s.training_set;
  }
  for (example_set_list* node = s.test_sets.get(); node; node = node->next.get()) {
    std::ostringstream out;
    out << *node->set;
  }
  return 0;
}
