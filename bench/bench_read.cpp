// Reading speed of the example set reader on generated files: a sparse
// text-classification-like file (a million attributes, ~60 items a line)
// and a dense one (40 attributes a line), each of at least 50 MB.
// Reports bytes per second; run the Release build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "engine/data/example_set.h"

namespace {

namespace fs = std::filesystem;

// The paths stay empty until main fills them. The benchmarks are registered during static
// initialisation but read the paths only when they run.
fs::path work_dir;
fs::path sparse_file;
fs::path dense_file;
// 54,525,952 bytes. The generators test it before each line and leave the header out of the count,
// so a file ends on a whole line slightly above it.
const std::uintmax_t target_bytes = 52u * 1024 * 1024;

void generate_sparse(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "# generated sparse set\nformat sparse\n";
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> gap(1, 30000), items(20, 100), digits(0, 999999);
  std::uintmax_t written = 0;
  std::string line;
  char number[32];
  while (written < target_bytes) {
    line.clear();
    line += (gen() & 1) ? "+1" : "-1";
    int index = 0;
    int n = items(gen);
    for (int k = 0; k < n; k++) {
      // Each gap is at least 1, so indices strictly ascend within a line. With 60 items and a mean
      // gap of about 15,000 the last is near 900,000; the most possible is 100 * 30,000 =
      // 3,000,000.
      index += gap(gen);
      std::snprintf(number, sizeof number, " %d:0.%06d", index, digits(gen));
      line += number;
    }
    line += '\n';
    out << line;
    written += line.size();
  }
}

void generate_dense(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "# generated dense set\nformat xy\n";
  std::mt19937 gen(2);
  std::uniform_int_distribution<int> digits(0, 99999), zero(0, 3);
  std::uintmax_t written = 0;
  std::string line;
  char number[32];
  while (written < target_bytes) {
    line.clear();
    for (int j = 0; j < 40; j++) {
      // One value in four is a bare zero of 2 characters, the others take 8, so a line averages
      // about 40 * (0.25 * 2 + 0.75 * 8) = 260 characters before its label.
      if (zero(gen) == 0) {
        line += "0 ";
      } else {
        std::snprintf(number, sizeof number, "%d.%05d ", digits(gen) % 10, digits(gen));
        line += number;
      }
    }
    line += (gen() & 1) ? "1\n" : "-1\n";
    out << line;
    written += line.size();
  }
}

void read_file(benchmark::State& state, const fs::path& path) {
  const auto bytes = static_cast<int64_t>(fs::file_size(path));
  long examples = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    // A fresh set per pass keeps examples from piling up; opening the file and destroying the set
    // are timed too.
    example_set_c set;
    in >> set;
    examples = set.size();
    benchmark::DoNotOptimize(set.get_dim());
  }
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["examples"] = static_cast<double>(examples);
}

void BM_ReadSparse(benchmark::State& state) { read_file(state, sparse_file); }
void BM_ReadDense(benchmark::State& state) { read_file(state, dense_file); }

BENCHMARK(BM_ReadSparse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDense)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps simultaneous runs out of each other's files.
  work_dir = fs::temp_directory_path() / ("orvane_bench_read_" + std::to_string(getpid()));
  fs::create_directories(work_dir);
  sparse_file = work_dir / "sparse.txt";
  dense_file = work_dir / "dense.txt";
  // Both files are written before the arguments are parsed, so even a filtered run generates both,
  // outside the timing.
  generate_sparse(sparse_file);
  generate_dense(dense_file);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir);
  return 0;
}
