#include "cli/grid_cells.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>

namespace {

// svm-grid's order of the places [first, last): the middle, then the
// orders of both halves taken in turn.
std::vector<long> permuted(long first, long last) {
  if (last <= first) return {};
  const long middle = first + (last - first) / 2;
  const std::vector<long> left = permuted(first, middle);
  const std::vector<long> right = permuted(middle + 1, last);
  std::vector<long> out{middle};
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); i++) {
    if (i < left.size()) out.push_back(left[i]);
    if (i < right.size()) out.push_back(right[i]);
  }
  return out;
}

}  // namespace

std::vector<long> grid_permutation(long n) { return permuted(0, n); }

std::vector<std::pair<long, long>> job_order(long nc, long ng) {
  const std::vector<long> c = grid_permutation(nc);
  const std::vector<long> g = grid_permutation(ng);
  std::vector<std::pair<long, long>> jobs;
  if (nc <= 0 || ng <= 0) return jobs;
  jobs.emplace_back(c[0], g[0]);
  long i = 1, j = 1;  // the C and gamma values taken so far
  while (i < nc || j < ng) {
    // A new C when the Cs are behind their share (i / nc < j / ng), else
    // a new gamma; each with every value of the other taken so far.
    if (j >= ng || (i < nc && i * ng < j * nc)) {
      for (long k = 0; k < j; k++) jobs.emplace_back(c[i], g[k]);
      i++;
    } else {
      for (long k = 0; k < i; k++) jobs.emplace_back(c[k], g[j]);
      j++;
    }
  }
  return jobs;
}

std::vector<std::vector<long>> grid_folds(const std::vector<double>& labels, int folds,
                                          bool per_class, std::uint32_t seed) {
  const long n = static_cast<long>(labels.size());
  std::vector<std::vector<long>> held(static_cast<std::size_t>(folds));
  std::mt19937 draw(seed);
  // The generator's output is fixed by the standard; its mapping onto a
  // range is ours, so the folds are the same with every library.
  auto shuffle = [&draw](std::vector<long>& v) {
    for (std::size_t i = v.size(); i > 1; i--) {
      const std::size_t j = static_cast<std::size_t>(draw() % i);
      std::swap(v[i - 1], v[j]);
    }
  };
  std::map<double, std::vector<long>> groups;
  for (long i = 0; i < n; i++) groups[per_class ? labels[static_cast<std::size_t>(i)] : 0].push_back(i);
  for (auto& [label, members] : groups) {
    shuffle(members);
    const long m = static_cast<long>(members.size());
    for (int f = 0; f < folds; f++) {
      for (long k = m * f / folds; k < m * (f + 1) / folds; k++) {
        held[static_cast<std::size_t>(f)].push_back(members[static_cast<std::size_t>(k)]);
      }
    }
  }
  for (std::vector<long>& part : held) std::sort(part.begin(), part.end());
  return held;
}

long grid_tasks(const grid_work& work) {
  return static_cast<long>(work.gammas.size()) * work.folds;
}

void run_grid_task(const brindle::dataset& d, const std::vector<double>& labels,
                   const std::vector<std::vector<long>>& folds,
                   const grid_work& work, long task,
                   const std::function<void(long, const fold_outcome&)>& step) {
  const long g = task / work.folds;
  const long f = task % work.folds;
  const long ng = static_cast<long>(work.gammas.size());
  const std::vector<long>& held = folds[static_cast<std::size_t>(f)];
  std::vector<long> kept;
  std::vector<bool> out(static_cast<std::size_t>(d.size()), false);
  for (long i : held) out[static_cast<std::size_t>(i)] = true;
  for (long i = 0; i < d.size(); i++) {
    if (!out[static_cast<std::size_t>(i)]) kept.push_back(i);
  }
  const brindle::dataset training = d.subset(kept);
  const brindle::dataset test = d.subset(held);
  std::vector<long> places(work.Cs.size());
  for (std::size_t k = 0; k < places.size(); k++) places[k] = static_cast<long>(k);
  std::stable_sort(places.begin(), places.end(), [&work](long a, long b) {
    return work.Cs[static_cast<std::size_t>(a)] < work.Cs[static_cast<std::size_t>(b)];
  });
  std::optional<brindle::model> previous;
  double previous_C = 0;
  for (long place : places) {
    const double C = work.Cs[static_cast<std::size_t>(place)];
    const brindle::settings s =
        to_settings(work.train, C,
                    work.gammas[static_cast<std::size_t>(g)], training.size(), d.dimension());
    brindle::context c;
    // Every training of the grid is a task of its own.
    c.task = static_cast<std::uint64_t>((place * ng + g) * work.folds + f) + 1;
    // A start from a C far below is no nearer the optimum than zero: from
    // a C 16 times smaller the grid trained slower than from zero, from one
    // 4 times smaller faster.
    const bool near = previous && C <= max_warm_ratio * previous_C;
    const brindle::model m = near && work.warm ? brindle::train(training, s, *previous, c)
                                               : brindle::train(training, s, c);
    const std::vector<double> predicted = m.predict(test);
    fold_outcome outcome;
    for (std::size_t k = 0; k < predicted.size(); k++) {
      const double y = labels[static_cast<std::size_t>(held[k])];
      const double e = predicted[k] - y;
      outcome.correct += predicted[k] == y;
      outcome.squared += e * e;
    }
    step(place, outcome);
    previous = m;
    previous_C = C;
  }
}
