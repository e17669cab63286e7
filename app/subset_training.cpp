/*
 * Trains on chosen rows by gathering them in a temporary set with labels of their own, then
 * returns the multipliers in the order of the rows. The model holds positions, not examples, so
 * subset_sums needs the same source set with its examples still in the same places. The shuffling
 * helpers advance the engine's generator, so the order of calls affects their results.
 */
#include "app/subset_training.h"

#include <unordered_map>
#include <utility>

#include "engine/core/globals.h"

#include "engine/core/thread_pool.h"

subset_model train_subset(const example_set_c& source, const std::vector<long>& rows,
                          const std::vector<double>& ys, kernel_c& kernel, svm_c& trainer,
                          parameters_c p, training_sink* sink) {
  example_set_c part;
  part.set_dim(source.get_dim());
  part.set_initialised_y();
  if (source.get_exp() && source.get_var()) part.put_Exp_Var(source.get_exp(), source.get_var());
  part.resize(static_cast<long>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); r++) {
    svm_example e = source.get_example(rows[r]);
    e.y = ys[r];
    // Training starts from zero, not from multipliers the source set may hold.
    e.alpha = 0;
    part.put_example(static_cast<long>(r), e);
  }
  // Training moves the examples about; each keeps its attribute array.
  std::unordered_map<const attribute_pair*, long> origin;
  // The array's address is the key, so two rows sharing one array would collide and the later
  // would win.
  for (long i = 0; i < part.size(); i++) origin[part.get_example(i).pairs] = i;
  kernel.init(p.kernel_cache, &part);
  trainer.init(&kernel, &p);
  trainer.set_sink(sink);
  trainer.train(&part);
  subset_model model;
  model.rows = rows;
  model.alpha.assign(rows.size(), 0.0);
  for (long i = 0; i < part.size(); i++) {
    // With rows {7, 3, 9}, if row 9's example ends up first, origin gives 2 and its multiplier
    // goes to alpha[2].
    model.alpha[static_cast<std::size_t>(origin.at(part.get_example(i).pairs))] = part.get_alpha(i);
  }
  model.b = part.get_b();
  model.at_limit = trainer.stopped_at_iteration_limit();
  trainer.set_sink(nullptr);
  return model;
}

std::vector<double> subset_sums(const subset_model& model, const example_set_c& source,
                                const kernel_c& kernel, const std::vector<svm_example>& at) {
  std::vector<svm_example> svs;
  std::vector<double> alphas;
  for (std::size_t r = 0; r < model.rows.size(); r++) {
    if (model.alpha[r] == 0) continue;
    svs.push_back(source.get_example(model.rows[r]));
    alphas.push_back(model.alpha[r]);
  }
  std::vector<double> sums(at.size(), 0.0);
  // Each q writes only its own slot of sums, so the threads need no lock.
  auto part = [&](long begin, long end, int) {
    for (long q = begin; q < end; q++) {
      double sum = 0;
      for (std::size_t s = 0; s < svs.size(); s++) {
        sum += alphas[s] * kernel.calculate_K(svs[s], at[static_cast<std::size_t>(q)]);
      }
      sums[static_cast<std::size_t>(q)] = sum;
    }
  };
  // Kernels whose rows may be computed on several threads evaluate
  // calculate_K without scratch of their own; the others stay on this one.
  if (kernel.rows_in_parallel()) {
    thread_pool_c::shared().run(static_cast<long>(at.size()), part, 16);
  } else {
    part(0, static_cast<long>(at.size()), 0);
  }
  return sums;
}

long random_below(long n) {
  // Also keeps the remainder below from dividing by zero; no number is drawn.
  if (n <= 1) return 0;
  // Two draws of 15 bits make 30: enough for any training set.
  const long long r = static_cast<long long>(svm_random()) * (svm_random_max + 1) + svm_random();
  return static_cast<long>(r % n);
}

std::vector<long> shuffled(std::vector<long> rows) {
  for (std::size_t i = 0; i < rows.size(); i++) {
    // Picks from the rows not yet placed, i itself included: with 5 rows and i = 2, j is 2, 3 or
    // 4.
    const std::size_t j = i + static_cast<std::size_t>(random_below(static_cast<long>(rows.size() - i)));
    std::swap(rows[i], rows[j]);
  }
  return rows;
}
