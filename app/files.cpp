// File names derived from the input file, atomic file writes, and the
// small helpers the commands share.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

const char* const kernel_filename = "kernel.txt";
const char* const output_filename = "output.txt";

std::unique_ptr<parameters_c> parameters;
std::unique_ptr<kernel_c> kernel;
int is_linear = 1;
std::unique_ptr<example_set_c> training_set;
std::unique_ptr<example_set_list> test_sets;
std::unique_ptr<svm_c> svm;
std::string k[3];

std::unique_ptr<parameters_c> parametersp;
std::unique_ptr<kernel_c> kernelp;
int is_linearp = 1;
std::unique_ptr<example_set_c> training_setp;
std::unique_ptr<example_set_list> test_setsp;
std::unique_ptr<svm_c> svmp;
std::string kp[3];

example_set_list::~example_set_list() {
  std::unique_ptr<example_set_list> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

int random_range(int lo, int hi) {
  if (lo > hi) std::swap(lo, hi);
  const long long span = static_cast<long long>(hi) - lo + 1;
  const long long r = svm_random();
  return static_cast<int>(lo + r * span / (static_cast<long long>(svm_random_max) + 1));
}

const char* ordinal_suffix(long n) {
  if (n < 0) n = -n;
  const long last_two = n % 100;
  if (last_two >= 11 && last_two <= 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

std::string insert_filename(const std::string& name, const std::string& insert) {
  if (name.size() < 4) return name + insert;
  const std::size_t cut = name.size() - 4;
  return name.substr(0, cut) + insert + name.substr(cut);
}

std::string results_filename(const std::string& name) {
  if (name.size() < 4) return name + "-opt.csv";
  return name.substr(0, name.size() - 4) + "-opt.csv";
}

bool write_file_atomically(const std::string& filename,
                           const std::function<void(std::ostream&)>& write) {
  // The temporary file sits in the target's folder, so the rename never
  // crosses file systems and replaces the old file in one step.
  // A short name of its own, so that a target name near the length limit
  // of a file name still has a temporary beside it.
  const std::filesystem::path folder = std::filesystem::path(filename).parent_path();
  const std::string temporary =
      (folder / (".brindle-" + std::to_string(static_cast<long>(getpid())) + ".tmp")).string();
  {
    std::ofstream out(temporary, std::ios::out | std::ios::trunc);
    if (!out) return false;
    write(out);
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
#ifdef _WIN32
  // Windows' rename refuses an existing target: replace it explicitly. The
  // names are in the ANSI code page, as the streams take them.
  const bool renamed =
      MoveFileExA(temporary.c_str(), filename.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  const bool renamed = std::rename(temporary.c_str(), filename.c_str()) == 0;
#endif
  if (!renamed) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

long largest_dimension(const example_set_c* training, const example_set_list* tests) {
  long dim = training ? training->get_dim() : 0;
  for (; tests; tests = tests->next.get()) dim = std::max(dim, tests->set->get_dim());
  return dim;
}

bool attribute_arrays_fit(long dim) {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return true;
  const double memory = static_cast<double>(status.ullTotalPhys);
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return true;
  const double memory = static_cast<double>(pages) * static_cast<double>(page_size);
#endif
  // Per attribute: the kernel's scratch (9 bytes) and the two scaling
  // arrays of the training set, of both parts of a cross-validation step
  // and of a test set (64 bytes); half of the memory leaves the rest of
  // the run room.
  const double needed = (static_cast<double>(dim) + 1) * 80;
  return needed <= memory / 2;
}

void failed_to_open(const std::string& filename) {
  window().message_box(filename, "Failed to open file", box_icon::information);
  fatal_exit(-1);
}
