// A whole Predict run, as `brindle predict model.txt data.txt` runs it: the
// first byte chooses a few command-line options (fuzz_command_line), the
// rest is split at the first line "@@@": the model file before it, the data
// file after it. Every run ends in bounded time, and one that ends well has
// written a prediction per example of the data file's first set.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  fuzz_run_folder("orvane-fuzz-predict-run");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static fuzz_window w;
  fuzz_command_line(w, data[0]);
  const std::string text = fuzz_text(data + 1, size - 1);
  const std::size_t split = text.find("@@@\n");
  fuzz_write("model.txt", split == std::string::npos ? text : text.substr(0, split));
  fuzz_write("data.txt", split == std::string::npos ? std::string() : text.substr(split + 4));
  std::remove("data-pred.txt");
  InputFilename = "model.txt";
  const bool ended =
      fuzz_command_ends([] { predict_model_data(predict_state, "model.txt", "data.txt", ""); });
  predict_state.reset();
  if (!ended) return 0;
  std::ifstream predictions("data-pred.txt", std::ios::binary);
  FUZZ_CHECK(static_cast<bool>(predictions), "a run that ended well wrote no prediction file");
  return 0;
}
