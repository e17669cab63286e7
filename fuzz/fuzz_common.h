// Shared by the fuzz harnesses: the input as a string, and a quiet process
// (the readers report to standard output and the output stream).
#ifndef ORVANE_FUZZ_COMMON_H
#define ORVANE_FUZZ_COMMON_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/globals.h"

inline std::string fuzz_text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Messages of the readers and trainers go nowhere.
inline void fuzz_quiet() {
  std::cout.rdbuf(nullptr);
  redirect_output_stream(nullptr);
}

// A finding the sanitizers cannot see: the harness says what and stops.
#define FUZZ_CHECK(condition, what)                                  \
  do {                                                               \
    if (!(condition)) {                                              \
      std::cerr << "fuzz check failed: " << (what) << std::endl;     \
      std::abort();                                                  \
    }                                                                \
  } while (0)

#endif
