// File names derived from the input file, atomic file writes, and the
// small helpers the commands share.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#endif
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iostream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/core/globals.h"

const char* const kernel_filename = "kernel.txt";
const char* const output_filename = "output.txt";

run_state learn_state;
run_state predict_state;

void run_state::reset() {
  svm.reset();
  kernel.reset();
  kernel_text.clear();
  test_sets.reset();
  training_set.reset();
  training_set_libsvm = false;
  parameters.reset();
  is_linear = 1;
  for (std::string& line : k) line.clear();
  classes.clear();
  machines.reset();
  folds_taken = false;
  sigmoids.clear();
  laplace_scale = 0;
}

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

namespace {

// Why the last write_file_atomically failed, for the box that says so.
struct write_failure {
  std::string filename;
  int error = 0;
  bool writing = false;  // the contents could not be written (not: opened, put in place)
};
thread_local write_failure last_failure;

bool failed(const std::string& filename, int error, bool writing) {
  last_failure = {filename, error != 0 ? error : EIO, writing};
  return false;
}

const std::string temporary_prefix = ".brindle-";
const std::string temporary_suffix = ".tmp";

// The temporary file of process `pid` in `folder`.
std::filesystem::path temporary_of(const std::filesystem::path& folder, long pid) {
  return folder / (temporary_prefix + std::to_string(pid) + temporary_suffix);
}

// Whether a process with this id is running.
bool process_exists(long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
#endif
}

// Removes the temporaries in `folder` of runs that no longer exist (a run
// killed while it wrote one). A process id that is in use again keeps its
// file; that run's own next write replaces it.
void remove_dead_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path where = folder.empty() ? "." : folder;
  for (std::filesystem::directory_iterator it(where, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= temporary_prefix.size() + temporary_suffix.size() ||
        name.compare(0, temporary_prefix.size(), temporary_prefix) != 0 ||
        name.compare(name.size() - temporary_suffix.size(), temporary_suffix.size(),
                     temporary_suffix) != 0) {
      continue;
    }
    const std::string digits = name.substr(
        temporary_prefix.size(), name.size() - temporary_prefix.size() - temporary_suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::stol(digits);
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    if (!process_exists(pid)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// Flushes a written file (or, on POSIX systems, a folder's entries) to the
// disk.
bool sync_to_disk(const std::string& path, bool folder = false) {
#ifdef _WIN32
  // Windows keeps a folder's entries itself; only files are flushed.
  if (folder) return true;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool synced = FlushFileBuffers(file) != 0;
  return CloseHandle(file) != 0 && synced;
#else
  (void)folder;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
#endif
}

// Puts the temporary file in the target's place.
bool replace_with(const std::string& temporary, const std::string& filename) {
#ifdef _WIN32
  // Windows' rename refuses an existing target: replace it explicitly. The
  // names are in the ANSI code page, as the streams take them.
  return MoveFileExA(temporary.c_str(), filename.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(temporary.c_str(), filename.c_str()) == 0;
#endif
}

}  // namespace

bool write_file_atomically(const std::string& filename,
                           const std::function<void(std::ostream&)>& write) {
  // The temporary file sits in the target's folder, so the rename never
  // crosses file systems and replaces the old file in one step.
  // A short name of its own, so that a target name near the length limit
  // of a file name still has a temporary beside it.
  const std::filesystem::path folder = std::filesystem::path(filename).parent_path();
  remove_dead_temporaries(folder);
  const std::string temporary = temporary_of(folder, static_cast<long>(getpid())).string();
  last_failure = write_failure();
  {
    errno_filebuf file;
    errno = 0;
    if (!file.open(temporary, std::ios::out | std::ios::trunc)) return failed(filename, errno, false);
    std::ostream out(&file);
    write(out);
    out.flush();
    errno = 0;
    const bool closed = file.close() != nullptr;
    const int error = file.error() != 0 ? file.error() : errno;
    if (out.fail() || !closed || file.error() != 0) {
      std::remove(temporary.c_str());
      return failed(filename, error, true);
    }
  }
  // On the disk before the rename, so that a crash never leaves the name
  // holding a file whose contents had not been written yet.
  errno = 0;
  if (!sync_to_disk(temporary)) {
    const int error = errno;
    std::remove(temporary.c_str());
    return failed(filename, error, true);
  }
  errno = 0;
  if (!replace_with(temporary, filename)) {
    const int error = errno;
    std::remove(temporary.c_str());
    return failed(filename, error, false);
  }
  // The rename itself, in the folder's entries.
  sync_to_disk(folder.empty() ? "." : folder.string(), true);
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

namespace {

// Whether two names reach one file: the same device and file number (a
// second name, a link, another path), or, for a file that is not there
// yet, the same path once the folders on the way are resolved.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error) && !error) return true;
  std::error_code error_a;
  std::error_code error_b;
  const std::filesystem::path path_a = std::filesystem::weakly_canonical(a, error_a);
  const std::filesystem::path path_b = std::filesystem::weakly_canonical(b, error_b);
  return !error_a && !error_b && path_a == path_b;
}

// "NAME (cause)", the cause as the system words it.
std::string with_cause(const std::string& filename, int error) {
  if (error == 0) return filename;
  return filename + " (" + std::strerror(error) + ")";
}

}  // namespace

void refuse_output_over_input(const std::vector<command_file>& outputs,
                              const std::vector<command_file>& inputs, int status) {
  for (const command_file& out : outputs) {
    for (const command_file& in : inputs) {
      if (!same_file(out.name, in.name)) continue;
      std::string text = out.role + " " + out.name + " is " + in.role;
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      if (in.name != out.name) text += " " + in.name;
      text += ", which the run would overwrite. Choose another name.";
      // Into output.txt too once it is open (nothing is written before).
      output_stream << "*** ERROR: " << text << std::endl;
      fatal_box(text, "*** ERROR", box_icon::information, status);
    }
  }
}

std::vector<command_file> hand_off_files() {
  return {{"the messages file", output_filename}, {"the kernel file", kernel_filename}};
}

void failed_to_open(const std::string& filename) {
  // A file written through write_file_atomically knows why it failed; any
  // other caller comes straight from the open that failed, whose cause is
  // still in errno.
  const int error = errno;
  if (last_failure.error != 0 && last_failure.filename == filename) {
    window().message_box(with_cause(filename, last_failure.error),
                         last_failure.writing ? "Failed to write file" : "Failed to open file",
                         box_icon::information);
  } else {
    window().message_box(with_cause(filename, error), "Failed to open file", box_icon::information);
  }
  fatal_exit(-1);
}

void require_output_written() {
  if (output_stream_intact()) return;
  fatal_box(with_cause(output_filename, output_stream_error() != 0 ? output_stream_error() : EIO),
            "Failed to write file", box_icon::information, -1);
}

#ifdef _WIN32
// A lock file in the folder, open without sharing: a second run cannot open
// it until the first has closed it, and it goes when the last run ends.
run_folder_lock::run_folder_lock() {
  const char* const name = ".brindle-lock";
  bool told = false;
  for (;;) {
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      return;
    }
    // Any other failure (a folder that cannot be written): the command meets
    // the real problem when it opens its files.
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    if (!told) {
      std::cerr << "Waiting: another run is using " << output_filename << " and "
                << kernel_filename << " in this folder." << std::endl;
      told = true;
    }
    Sleep(100);
  }
}

run_folder_lock::~run_folder_lock() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}
#else
run_folder_lock::run_folder_lock() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // A folder that cannot be opened cannot be locked; the command then
  // meets the real problem when it opens its files.
  if (fd_ < 0) return;
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    std::cerr << "Waiting: another run is using " << output_filename << " and " << kernel_filename
              << " in this folder." << std::endl;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

run_folder_lock::~run_folder_lock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}
#endif
