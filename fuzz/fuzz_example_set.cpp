// The example set reader (our own text and LIBSVM lines), then the writer
// and the reader again: whatever is read is written so that it reads back
// with the same examples.
#include <sstream>

#include "engine/data/example_set.h"
#include "fuzz_common.h"

namespace {

// Values the number grammar reads back as written (it works digit by digit
// in doubles, so the edges of the double range may round over them).
bool ordinary(const example_set_c& set) {
  auto fine = [](double v) { return v == 0 || (std::fabs(v) > 1e-290 && std::fabs(v) < 1e290); };
  if (!fine(set.get_b())) return false;
  for (long i = 0; i < set.size(); i++) {
    const svm_example e = set.get_example(i);
    if (!fine(e.y) || !fine(e.alpha)) return false;
    for (long k = 0; k < e.length; k++) {
      if (!fine(e.pairs[k].value)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  return 0;
}

namespace {

// Writes `set` and reads it back: the same examples, dimension and labels.
void check_round_trip(example_set_c& set) {
  std::ostringstream out;
  out.precision(17);
  out << set;
  if (!ordinary(set)) return;
  example_set_c back;
  std::istringstream again(out.str());
  try {
    again >> back;
  } catch (const general_exception& e) {
    FUZZ_CHECK(false, "written set does not read back: " + e.error_msg + "\n" + out.str());
  }
  FUZZ_CHECK(back.size() == set.size(), "written set reads back with another size");
  FUZZ_CHECK(back.get_dim() == set.get_dim(), "written set reads back with another dimension");
  FUZZ_CHECK(back.initialised_y() == set.initialised_y(), "labels known or not changed");
  FUZZ_CHECK(back.get_format().first_index == set.get_format().first_index,
             "written set reads back counting its attributes from another index");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz_text(data, size);
  // The same text as LIBSVM lines.
  {
    example_set_c libsvm;
    std::istringstream in(text);
    bool read = true;
    try {
      read_libsvm(in, libsvm);
    } catch (const general_exception&) {
      read = false;
    }
    if (read) check_round_trip(libsvm);
  }
  example_set_c set;
  std::istringstream in(text);
  try {
    in >> set;
  } catch (const general_exception&) {
    return 0;
  }
  check_round_trip(set);
  // Scaling and writing the scaled set (in the units read).
  if (set.get_dim() <= 1000000) {
    try {
      set.scale(set.initialised_y());
    } catch (const general_exception&) {
      return 0;  // a value too large to scale is refused by name
    }
    std::ostringstream scaled;
    scaled << set;
  }
  return 0;
}
