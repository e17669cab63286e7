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
  bool read = true;
  try {
    read_inputp();
  } catch (const fatal_error&) {
    // A file the command cannot open: it says so and ends.
    read = false;
  } catch (const general_exception&) {
    read = false;
  }
  if (read && training_setp) {
    if (!parametersp) parametersp = default_parameters(training_setp.get());
    if (!kernelp) kernelp = std::make_unique<kernel_dot_c>();
    parameters_c& p = *parametersp;
    const long dim = largest_dimension(training_setp.get(), test_setsp.get());
    long work = training_setp->size();
    for (example_set_list* node = test_setsp.get(); node; node = node->next.get()) {
      work += node->set->size();
    }
    // The command refuses dimensions beyond the memory; the harness also
    // keeps each run short.
    if (attribute_arrays_fit(dim) && dim <= 100000 && work * training_setp->size() <= 100000) {
      p.kernel_cache = 1;
      p.verbosity = 0;
      svmp = make_svm(p).svm;
      if (p.scale) training_setp->scale(p.scale_y);
      kernelp->init(p.kernel_cache, training_setp.get());
      svmp->init(kernelp.get(), parametersp.get());
      svmp->set_svs(training_setp.get());
      for (example_set_list* node = test_setsp.get(); node; node = node->next.get()) {
        example_set_c& set = *node->set;
        if (training_setp->initialised_scale()) {
          set.scale(training_setp->get_exp(), training_setp->get_var(), training_setp->get_dim());
        }
        if (set.initialised_y()) svmp->test(&set, 1);
        svmp->predict(&set);
        std::ostringstream out;
        set.output_ys(out);
      }
    }
  }
  svmp.reset();
  kernelp.reset();
  test_setsp.reset();
  training_setp.reset();
  parametersp.reset();
  is_linearp = 1;
  return 0;
}
