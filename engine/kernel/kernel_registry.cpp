/*
 * Builds the table of elementary kernels on first use and hands out one shared, read-only
 * reference to it.
 */
#include "engine/kernel/kernel_registry.h"

namespace {

// Each instantiation has the same signature, so its address fits the entry's plain `create`
// pointer; K must derive from kernel_c and be default-constructible.
template <class K>
std::unique_ptr<kernel_c> make() {
  return std::make_unique<K>();
}

}  // namespace

const std::vector<elementary_kernel_entry>& elementary_kernel_registry() {
  using k = kernel_parameter_entry::kind;
  // Initialised once, even under concurrent first calls. Fields go by position: {"N", "n",
  // k::whole, true} is key N, other spelling n, whole, required.
  static const std::vector<elementary_kernel_entry> table = {
      {"dot", make<kernel_dot_c>, {}},
      {"lin_dot", make<kernel_lin_dot_c>,
       {{"a", nullptr, k::real, false}, {"b", nullptr, k::real, false}}},
      {"polynomial", make<kernel_polynomial_c>,
       {{"degree", nullptr, k::whole, true}, {"a", nullptr, k::real, false},
        {"b", nullptr, k::real, false}}},
      {"radial", make<kernel_radial_c>, {{"gamma", nullptr, k::positive, true}}},
      {"neural", make<kernel_neural_c>,
       {{"a", nullptr, k::real, false}, {"b", nullptr, k::real, false}}},
      {"anova", make<kernel_anova_c>,
       {{"gamma", nullptr, k::real, true}, {"degree", nullptr, k::whole, true}}},
      {"exponential", make<kernel_exponential_c>, {{"lambda", nullptr, k::real, true}}},
      {"fourier", make<kernel_fourier_c>, {{"N", "n", k::whole, true}}},
      {"reg_fourier", make<kernel_reg_fourier_c>, {{"q", "Q", k::fraction, true}}},
      {"zero", make<kernel_zero_c>, {}},
  };
  return table;
}
