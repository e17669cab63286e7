// Speed of whole kernel rows through get_row: 10 000 examples of 50 dense
// attributes, and 10 000 sparse examples of 1 000 attributes with 20
// non-zeros each, under the radial and the dot kernel. The cache has one
// slot and the rows are requested in turn, so every request computes a
// full row. Reported: kernel evaluations per second (items_per_second) and
// heap allocations per computed row (allocs_per_row, expected 0). Also the
// scalar pair routines, one value at a time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"

// The counting operator new below pairs malloc with free on purpose.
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

constexpr long example_count = 10000;

std::unique_ptr<example_set_c> dense_set() {
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const long dim = 50;
  auto set = std::make_unique<example_set_c>(0, dim);
  std::vector<attribute_pair> pairs(dim);
  for (long i = 0; i < example_count; ++i) {
    for (long k = 0; k < dim; ++k) pairs[k] = attribute_pair{value(gen), static_cast<int32_t>(k)};
    svm_example e;
    e.length = dim;
    e.pairs = pairs.data();
    e.y = (i % 2) ? 1 : -1;
    set->put_example(e);
  }
  set->compress();
  return set;
}

std::unique_ptr<example_set_c> sparse_set() {
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const long dim = 1000;
  const long nonzeros = 20;
  auto set = std::make_unique<example_set_c>(0, dim);
  std::vector<char> used(dim);
  std::vector<attribute_pair> pairs;
  for (long i = 0; i < example_count; ++i) {
    std::fill(used.begin(), used.end(), 0);
    long placed = 0;
    while (placed < nonzeros) {
      const long k = static_cast<long>(gen() % dim);
      if (!used[k]) {
        used[k] = 1;
        ++placed;
      }
    }
    pairs.clear();
    for (long k = 0; k < dim; ++k) {
      if (used[k]) pairs.push_back(attribute_pair{value(gen), static_cast<int32_t>(k)});
    }
    svm_example e;
    e.length = static_cast<long>(pairs.size());
    e.pairs = pairs.data();
    e.y = (i % 2) ? 1 : -1;
    set->put_example(e);
  }
  set->compress();
  return set;
}

example_set_c& dense() {
  static std::unique_ptr<example_set_c> set = dense_set();
  return *set;
}

example_set_c& sparse() {
  static std::unique_ptr<example_set_c> set = sparse_set();
  return *set;
}

void run_rows(benchmark::State& state, kernel_c& kernel, example_set_c& set) {
  kernel.init(0, &set);  // one slot: every request of another row computes it
  long i = 0;
  kernel.get_row(i);  // the slot's buffer is allocated once here
  long rows = 0;
  const long allocations_before = allocations.load();
  for (auto _ : state) {
    i = (i + 7919) % example_count;
    const double* row = kernel.get_row(i);
    benchmark::DoNotOptimize(row[i]);
    ++rows;
  }
  const long allocated = allocations.load() - allocations_before;
  state.SetItemsProcessed(rows * example_count);
  state.counters["allocs_per_row"] = rows ? double(allocated) / double(rows) : 0.0;
}

void BM_dense_radial(benchmark::State& state) {
  kernel_radial_c kernel(0.02);
  run_rows(state, kernel, dense());
}

void BM_dense_dot(benchmark::State& state) {
  kernel_dot_c kernel;
  run_rows(state, kernel, dense());
}

void BM_sparse_radial(benchmark::State& state) {
  kernel_radial_c kernel(0.02);
  run_rows(state, kernel, sparse());
}

void BM_sparse_dot(benchmark::State& state) {
  kernel_dot_c kernel;
  run_rows(state, kernel, sparse());
}

// A cache large enough for every row the loop asks for: hits only.
void BM_dense_radial_hits(benchmark::State& state) {
  kernel_radial_c kernel(0.02);
  kernel.init(256, &dense());
  for (long i = 0; i < 64; ++i) kernel.get_row(i);
  long i = 0;
  const long allocations_before = allocations.load();
  long rows = 0;
  for (auto _ : state) {
    i = (i + 13) % 64;
    benchmark::DoNotOptimize(kernel.get_row(i));
    ++rows;
  }
  state.counters["allocs_per_row"] =
      rows ? double(allocations.load() - allocations_before) / double(rows) : 0.0;
}

// The scalar pair routines (prediction against support vectors one at a
// time, the kernels without row routines): squared distance and inner
// product of two stored examples, pairs taken in a fixed stride.
template <double (*Pair)(const svm_example&, const svm_example&)>
void pair_values(benchmark::State& state, example_set_c& set) {
  long i = 0, j = 1;
  double total = 0;
  long values = 0;
  for (auto _ : state) {
    i = (i + 7919) % example_count;
    j = (j + 104729) % example_count;
    total += Pair(set.get_example(i), set.get_example(j));
    ++values;
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(values);
}

void BM_dense_norm2(benchmark::State& state) { pair_values<&kernel_c::norm2>(state, dense()); }
void BM_dense_innerproduct(benchmark::State& state) {
  pair_values<&kernel_c::innerproduct>(state, dense());
}
void BM_sparse_norm2(benchmark::State& state) { pair_values<&kernel_c::norm2>(state, sparse()); }

}  // namespace

BENCHMARK(BM_dense_norm2);
BENCHMARK(BM_dense_innerproduct);
BENCHMARK(BM_sparse_norm2);
BENCHMARK(BM_dense_radial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dense_dot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sparse_radial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sparse_dot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dense_radial_hits);

BENCHMARK_MAIN();
