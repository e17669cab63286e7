// Predict's path: a kernel file and an input file whose first set is a
// model, applied to the sets that follow it. The input is split at the
// first line "@@@": the kernel file before it, the input file after it.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  char folder[] = "/tmp/orvane-fuzz-predict-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
  InputFilename = "input.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz_text(data, size);
  const std::size_t split = text.find("@@@\n");
  std::ofstream("kernel.txt", std::ios::binary | std::ios::trunc)
      << (split == std::string::npos ? "" : text.substr(0, split));
  std::ofstream("input.txt", std::ios::binary | std::ios::trunc)
      << (split == std::string::npos ? text : text.substr(split + 4));
  run_state s;
  bool read = true;
  try {
    read_inputp(s);
  } catch (const fatal_error&) {
    // A file the command cannot open: it says so and ends.
    read = false;
  } catch (const general_exception&) {
    read = false;
  }
  if (read && s.training_set) {
    if (!s.parameters) s.parameters = default_parameters(s.training_set.get());
    if (!s.kernel) s.kernel = std::make_unique<kernel_dot_c>();
    parameters_c& p = *s.parameters;
    const long dim = largest_dimension(s.training_set.get(), s.test_sets.get());
    long work = s.training_set->size();
    for (example_set_list* node = s.test_sets.get(); node; node = node->next.get()) {
      work += node->set->size();
    }
    // The command refuses dimensions beyond the memory; the harness also
    // keeps each run short.
    if (attribute_arrays_fit(dim) && dim <= 100000 && work * s.training_set->size() <= 100000) {
      p.kernel_cache = 1;
      p.verbosity = 0;
      s.svm = make_svm(p).svm;
      if (p.scale) s.training_set->scale(p.scale_y);
      s.kernel->init(p.kernel_cache, s.training_set.get());
      s.svm->init(s.kernel.get(), s.parameters.get());
      s.svm->set_svs(s.training_set.get());
      for (example_set_list* node = s.test_sets.get(); node; node = node->next.get()) {
        example_set_c& set = *node->set;
        if (s.training_set->initialised_scale()) {
          const example_set_c& model_set = *s.training_set;
          set.scale(model_set.get_exp(), model_set.get_var(), model_set.get_dim());
        }
        if (set.initialised_y()) s.svm->test(&set, 1);
        s.svm->predict(&set);
        std::ostringstream out;
        set.output_ys(out);
      }
    }
  }
  return 0;
}
