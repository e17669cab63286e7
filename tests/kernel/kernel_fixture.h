// Small helpers for the kernel tests: sparse examples written as
// {index, value} lists, example sets built from them, and a kernel whose
// rows tell which example they belong to.
#ifndef ORVANE_TESTS_KERNEL_FIXTURE_H
#define ORVANE_TESTS_KERNEL_FIXTURE_H

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/core/globals.h"
#include "engine/kernel/kernel.h"

// An example that owns its pairs; `get()` lends them as an svm_example.
struct owned_example {
  owned_example() = default;
  owned_example(std::initializer_list<std::pair<int32_t, double>> items) {
    for (const auto& item : items) pairs.push_back(attribute_pair{item.second, item.first});
  }
  svm_example get() const {
    svm_example e;
    e.length = static_cast<long>(pairs.size());
    e.pairs = const_cast<attribute_pair*>(pairs.data());
    return e;
  }
  std::vector<attribute_pair> pairs;
};

// A compact set holding `examples`, of dimension `dim`.
inline std::unique_ptr<example_set_c> make_set(const std::vector<owned_example>& examples,
                                               long dim) {
  auto set = std::make_unique<example_set_c>(0, dim);
  for (const owned_example& e : examples) set->put_example(e.get());
  set->compress();
  return set;
}

// n examples, example i holding the single attribute 0 with value i + 1,
// so that under the dot kernel entry j of the row of i is (i + 1)(j + 1).
inline std::unique_ptr<example_set_c> make_numbered_set(long n) {
  std::vector<owned_example> examples;
  for (long i = 0; i < n; ++i) examples.push_back(owned_example{{0, static_cast<double>(i + 1)}});
  return make_set(examples, 1);
}

// Dot kernel that counts the rows it computes and can be given any byte
// budget, so tests can build caches of a chosen number of slots.
class counting_kernel : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void compute_row(long i, double* row) const override {
    ++rows_computed;
    kernel_c::compute_row(i, row);
  }
  // Binds to `set` with a budget of exactly `slots` rows.
  void bind_with_slots(example_set_c* set, long slots) {
    init(0, set);
    clean_cache();
    cache_mem = row_cost(set->size()) * slots;
    set_examples_size(set->size());
  }
  std::vector<long> index_array() const {
    std::vector<long> out;
    for (long k = 0; k <= cache_rows; ++k) out.push_back(index_at(k));
    return out;
  }
  std::vector<long> last_used_array() const {
    std::vector<long> out;
    for (long k = 0; k < cache_rows; ++k) out.push_back(last_used_at(k));
    return out;
  }
  mutable long rows_computed = 0;
};

// Points output_stream at a string buffer for the lifetime of the object.
class captured_output {
 public:
  captured_output() { redirect_output_stream(buffer.rdbuf()); }
  ~captured_output() { redirect_output_stream(nullptr); }
  std::string text() const { return buffer.str(); }

 private:
  std::ostringstream buffer;
};

#endif
