// Whatever the parameters writer writes, the reader reads back to the same
// parameters: a property over generated sections (with the window showing
// the same C, epsilon or nu, which it hands over at the end of a section).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "engine/data/parameters.h"

namespace {

const char* pick(std::mt19937& random, std::initializer_list<const char*> values) {
  return values.begin()[random() % values.size()];
}

// A section using every key the writer writes, with random values.
std::string generated_section(std::mt19937& random, bool& nu) {
  std::ostringstream text;
  text << "C " << pick(random, {"0", "1", "0.125", "1000", "3.5e-4"}) << "\n";
  if (random() % 3 == 0) {
    text << "balance_cost\n";
  } else if (random() % 2) {
    text << "L+ " << pick(random, {"0", "1", "2", "0.5"}) << "\nL- " << pick(random, {"1", "3"}) << "\n";
  }
  nu = random() % 2;
  if (nu) {
    text << "nu " << pick(random, {"0.1", "0.5", "1"}) << "\n";
    text << "epsilon+ " << pick(random, {"0", "0.25"}) << "\nepsilon- " << pick(random, {"0.5", "2"})
         << "\n";
  } else {
    text << "epsilon " << pick(random, {"0", "0.1", "2.5"}) << "\n";
  }
  if (random() % 3 == 0) text << "distribution\n";
  if (random() % 2) text << pick(random, {"pattern", "regression"}) << "\n";
  if (random() % 2) text << pick(random, {"quadraticLoss+", "quadraticLoss-", "quadraticLoss"}) << "\n";
  if (random() % 2) {
    text << "search_C " << pick(random, {"a", "m", "g", "n"}) << "\nsearch_stop "
         << pick(random, {"0", "3"}) << "\nCmin " << pick(random, {"0.01", "1"}) << "\nCmax "
         << pick(random, {"10", "100"}) << "\nCdelta " << pick(random, {"0.5", "10"}) << "\n";
  }
  if (random() % 2) text << "cross_validation " << pick(random, {"0", "4", "10"}) << "\n";
  if (random() % 3 == 0) text << "cv_window " << pick(random, {"0", "2"}) << "\n";
  if (random() % 3 == 0) text << "cv_inorder\n";
  text << "working_set_size " << pick(random, {"2", "10", "40"}) << "\n";
  text << "max_iterations " << pick(random, {"0", "500", "100000"}) << "\n";
  text << "shrink_const " << pick(random, {"1", "50"}) << "\n";
  text << "descend " << pick(random, {"0", "1e-15", "0.001"}) << "\n";
  text << "convergence_epsilon " << pick(random, {"0", "0.001", "1e-5"}) << "\n";
  text << "kernel_cache " << pick(random, {"0", "256", "4096"}) << "\n";
  text << "verbosity " << pick(random, {"-1", "1", "5"}) << "\n";
  return text.str();
}

// The window shows what the section holds, so handing it over changes nothing.
void window_like(const parameters_c& p) {
  windows_is_pattern = false;
  windows_is_regression = false;
  windows_is_C = true;
  windows_C = p.C;
  windows_is_epsilon = !p.nu_given;
  windows_is_nu = p.nu_given;
  windows_epsilon = p.epsilon_pos;
  windows_nu = p.nu;
}

parameters_c read(const std::string& text) {
  parameters_c p;
  std::istringstream in(text);
  in >> p;
  return p;
}

}  // namespace

TEST(ParametersRoundTrip, GeneratedSectionsReadBackAsWritten) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; round++) {
    bool nu = false;
    const std::string section = generated_section(random, nu);
    SCOPED_TRACE(section);
    windows_is_epsilon = !nu;
    windows_C = 0;
    windows_nu = 0;
    windows_epsilon = 0;
    parameters_c first = read(section);
    window_like(first);
    const parameters_c original = read(section);
    std::ostringstream out;
    out.precision(17);
    out << original;
    const parameters_c back = read(out.str());
    SCOPED_TRACE(out.str());
#define SAME(field) EXPECT_EQ(back.field, original.field) << #field
    SAME(C); SAME(Lpos); SAME(Lneg); SAME(L_given); SAME(epsilon_pos); SAME(epsilon_neg);
    SAME(quadraticLossPos); SAME(quadraticLossNeg); SAME(balance_cost); SAME(scale);
    SAME(scale_y); SAME(pattern); SAME(distribution); SAME(biased); SAME(cross_validation);
    SAME(cv_window); SAME(cv_inorder); SAME(search_C); SAME(nu); SAME(nu_given); SAME(max_iterations);
    SAME(working_set_size); SAME(shrink_const); SAME(descend); SAME(kernel_cache);
    SAME(verbosity);
    if (original.search_C != 'n') {
      // The range and step of a search are written with the search only.
      SAME(search_stop); SAME(Cmin); SAME(Cmax); SAME(Cdelta);
    }
#undef SAME
    // Read digit by digit, so within a unit or so in the last place.
    EXPECT_DOUBLE_EQ(back.convergence_epsilon, original.convergence_epsilon);
  }
  windows_is_epsilon = false;
  windows_C = windows_nu = windows_epsilon = 0;
}
