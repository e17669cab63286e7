// The parameters reader, then the writer and the reader again.
#include <sstream>

#include "engine/data/parameters.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the window's buttons, the rest is the section.
  const std::string text = fuzz_text(data, size);
  const unsigned char buttons = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  windows_is_pattern = buttons & 1;
  windows_is_regression = buttons & 2;
  windows_is_epsilon = buttons & 4;
  windows_C = 1;
  windows_epsilon = 0.1;
  windows_nu = 0.5;
  parameters_c p;
  std::istringstream in(text.empty() ? text : text.substr(1));
  try {
    in >> p;
  } catch (const general_exception&) {
    return 0;
  }
  std::ostringstream out;
  out.precision(17);
  out << p;
  parameters_c back;
  std::istringstream again(out.str());
  try {
    again >> back;
  } catch (const general_exception&) {
    // Values at the edges of the doubles (denormals) may not read back
    // through the stream's extraction; reading must still end.
  }
  return 0;
}
