// Training time of a radial classifier on generated sets of 30 dense
// attributes (two overlapping Gaussian classes), C = 1, gamma = 1/30,
// tolerance 0.001, kernel cache 256 MB, through the engine's public header
// alone (as the Python package and any other caller train).
//
//   bench_train                      Google Benchmark runs (2 000 and 5 000
//                                    examples)
//   bench_train race N DATAFILE      writes the set of N examples in LIBSVM's
//                                    format to DATAFILE, trains on it once and
//                                    prints "ours_seconds S svs V allocations A
//                                    kernel_evaluations K"
//
// The race mode is a quick look at one size; bench/race_libsvm.sh races the
// brindle command line itself against svm-train (bench/race.py).

#include <benchmark/benchmark.h>

#include <brindle/brindle.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr long dim = 30;

struct generated {
  std::vector<double> x, y;
};

generated generated_set(long n) {
  std::mt19937 gen(12345);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  generated g;
  for (long i = 0; i < n; i++) {
    const double y = coin(gen) < 0.5 ? 1.0 : -1.0;
    for (long j = 0; j < dim; j++) g.x.push_back(noise(gen) + 0.25 * y);
    g.y.push_back(y);
  }
  return g;
}

void write_libsvm(const generated& g, const std::string& path) {
  std::ofstream out(path);
  out.precision(17);
  for (std::size_t i = 0; i < g.y.size(); i++) {
    out << (g.y[i] > 0 ? "+1" : "-1");
    for (long k = 0; k < dim; k++) out << ' ' << k + 1 << ':' << g.x[i * dim + k];
    out << '\n';
  }
}

brindle::settings race_settings() {
  brindle::settings s;
  s.C = 1;
  s.kernel.name = "radial";
  s.kernel.parameters = {{"gamma", 1.0 / dim}};
  s.tolerance = 0.001;
  // BENCH_CACHE=MB overrides the kernel cache size.
  if (const char* cache = std::getenv("BENCH_CACHE")) s.cache_mb = std::atoi(cache);
  return s;
}

struct race_result {
  double seconds;
  long svs;
  long allocations;
  long long kernel_evaluations;
};

race_result train_once(const brindle::dataset& d) {
  // BENCH_VERBOSITY=1 shows the trainer's own report on stderr.
  std::ostringstream log;
  brindle::context c;
  if (std::getenv("BENCH_VERBOSITY")) c.log = &log;
  const long before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  const brindle::model m = brindle::train(d, race_settings(), c);
  const auto stop = std::chrono::steady_clock::now();
  race_result result;
  result.allocations = allocations.load() - before;
  std::cerr << log.str();
  result.seconds = std::chrono::duration<double>(stop - start).count();
  result.svs = m.support_vectors();
  result.kernel_evaluations = static_cast<long long>(m.kernel_evaluations());
  return result;
}

void BM_train_radial(benchmark::State& state) {
  const long n = state.range(0);
  const generated g = generated_set(n);
  const brindle::dataset d = brindle::dataset::dense(g.x.data(), n, dim, g.y.data());
  for (auto _ : state) {
    race_result r = train_once(d);
    state.counters["svs"] = static_cast<double>(r.svs);
    state.counters["kernel_evaluations"] = static_cast<double>(r.kernel_evaluations);
  }
}
BENCHMARK(BM_train_radial)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "race") {
    const long n = std::atol(argv[2]);
    const generated g = generated_set(n);
    write_libsvm(g, argv[3]);
    race_result r = train_once(brindle::dataset::dense(g.x.data(), n, dim, g.y.data()));
    std::cout << "ours_seconds " << r.seconds << " svs " << r.svs << " allocations "
              << r.allocations << " kernel_evaluations " << r.kernel_evaluations << std::endl;
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
