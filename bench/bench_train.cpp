// Training time of a radial classifier on generated sets of 30 dense
// attributes (two overlapping Gaussian classes), C = 1, gamma = 1/30,
// convergence_epsilon 0.001, kernel cache 256 MB.
//
//   bench_train                      Google Benchmark runs (5 000 examples)
//   bench_train race N DATAFILE      writes the set of N examples in LIBSVM's
//                                    format to DATAFILE, trains on it once and
//                                    prints "ours_seconds S iterations I
//                                    svs V step_allocs A kernel_evaluations K"
//
// The race mode is a quick look at one size; bench/race_libsvm.sh races the
// brindle command line itself against svm-train (bench/race.py).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/example_set.h"
#include "engine/globals.h"
#include "engine/kernel.h"
#include "engine/parameters.h"
#include "engine/svm_c.h"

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
constexpr double C = 1.0;
constexpr double gamma_value = 1.0 / dim;
constexpr double tolerance = 0.001;

std::unique_ptr<example_set_c> generated_set(long n) {
  std::mt19937 gen(12345);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  auto set = std::make_unique<example_set_c>(0, dim);
  std::vector<double> values(dim + 2);
  for (long i = 0; i < n; i++) {
    const double y = coin(gen) < 0.5 ? 1.0 : -1.0;
    for (long j = 0; j < dim; j++) values[j] = noise(gen) + 0.25 * y;
    values[dim] = y;
    values[dim + 1] = 0;
    set->put_example(values.data());
  }
  set->compress();
  set->set_initialised_y();
  return set;
}

void write_libsvm(const example_set_c& set, const std::string& path) {
  std::ofstream out(path);
  out.precision(17);
  for (long i = 0; i < set.size(); i++) {
    const svm_example e = set.get_example(i);
    out << (e.y > 0 ? "+1" : "-1");
    for (long k = 0; k < e.length; k++) out << ' ' << e.pairs[k].index + 1 << ':' << e.pairs[k].value;
    out << '\n';
  }
}

parameters_c race_parameters() {
  parameters_c p;
  p.pattern = 1;
  p.C = C;
  p.scale = 0;
  p.scale_y = 0;
  p.is_linear = 0;
  p.convergence_epsilon = tolerance;
  // BENCH_VERBOSITY=2 shows the trainer's own time report on stderr.
  const char* v = std::getenv("BENCH_VERBOSITY");
  p.verbosity = v ? std::atoi(v) : 1;
  // BENCH_CACHE=MB overrides the kernel cache size.
  if (const char* cache = std::getenv("BENCH_CACHE")) p.kernel_cache = std::atoi(cache);
  return p;
}

// Counts the allocations made by the steps of the iteration loop that do
// not fetch kernel rows (the row cache allocates its buffers lazily).
class counting_trainer : public svm_pattern_c {
 public:
  long iterations_seen = 0;
  long step_allocations = 0;  // inside optimize, convergence and selection
  void optimize() override {
    iterations_seen++;
    const long before = allocations.load();
    svm_pattern_c::optimize();
    step_allocations += allocations.load() - before;
  }
  int convergence() override {
    const long before = allocations.load();
    const int result = svm_pattern_c::convergence();
    step_allocations += allocations.load() - before;
    return result;
  }
  void calculate_working_set() override {
    const long before = allocations.load();
    svm_pattern_c::calculate_working_set();
    step_allocations += allocations.load() - before;
  }
};

struct race_result {
  double seconds;
  long iterations;
  int svs;
  long loop_allocations;
  long long kernel_evaluations;
};

race_result train_once(example_set_c* set) {
  parameters_c p = race_parameters();
  kernel_radial_c kernel(gamma_value);
  counting_trainer svm;
  std::ostringstream sink;
  redirect_output_stream(sink.rdbuf());
  const auto start = std::chrono::steady_clock::now();
  kernel.init(p.kernel_cache, set);
  svm.init(&kernel, &p);
  svm_result r = svm.train(set);
  const auto stop = std::chrono::steady_clock::now();
  redirect_output_stream(nullptr);
  if (p.verbosity >= 2) std::cerr << sink.str();
  race_result result;
  result.seconds = std::chrono::duration<double>(stop - start).count();
  result.iterations = svm.iterations_seen;
  result.svs = r.number_svs;
  result.loop_allocations = svm.step_allocations;
  result.kernel_evaluations = static_cast<long long>(svm.kernel_evaluations());
  return result;
}

void BM_train_radial(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto set = generated_set(n);
    state.ResumeTiming();
    race_result r = train_once(set.get());
    state.counters["iterations"] = static_cast<double>(r.iterations);
    state.counters["svs"] = r.svs;
    state.counters["kernel_evaluations"] = static_cast<double>(r.kernel_evaluations);
  }
}
BENCHMARK(BM_train_radial)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "race") {
    const long n = std::atol(argv[2]);
    auto set = generated_set(n);
    write_libsvm(*set, argv[3]);
    race_result r = train_once(set.get());
    std::cout << "ours_seconds " << r.seconds << " iterations " << r.iterations << " svs "
              << r.svs << " step_allocs " << r.loop_allocations << " kernel_evaluations "
              << r.kernel_evaluations << std::endl;
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
