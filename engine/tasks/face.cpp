// The engine's public face over its trainers and tasks: datasets become
// example sets, settings become parameters and a kernel definition, and a
// model keeps the trained set, its kernel, its trainer and its machines.
#include "brindle/brindle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "engine/data/example_set.h"
#include "engine/core/globals.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_registry.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"
#include "engine/tasks/classes.h"
#include "engine/tasks/model_record.h"
#include "engine/tasks/one_vs_one.h"
#include "engine/tasks/probability.h"
#include "engine/tasks/trainers.h"
#include "engine/core/thread_pool.h"
#include "engine/training_sink.h"
#include "engine/version.h"

namespace brindle {

// ---- Datasets ----

struct dataset::impl {
  long dim = 0;
  bool labelled = false;
  // Given as CSR arrays: scaled as a sparse set is (its zeros stay zeros).
  bool sparse = false;
  std::vector<std::vector<attribute_pair>> rows;
  std::vector<double> y;

  // A fresh example set of the rows (the trainers change the sets they
  // are given: multipliers, order, scaling).
  std::unique_ptr<example_set_c> example_set() const {
    auto set = std::make_unique<example_set_c>();
    if (sparse) {
      example_format format = set->get_format();
      format.sparse = 1;
      set->set_format(format);
    }
    set->set_dim(dim);
    if (labelled) set->set_initialised_y();
    for (std::size_t i = 0; i < rows.size(); i++) {
      set->put_example_pairs(static_cast<long>(i), rows[i].data(),
                             static_cast<long>(rows[i].size()), labelled ? y[i] : 0, 0);
    }
    return set;
  }
};

dataset::dataset() : impl_(std::make_shared<impl>()) {}

namespace {

void check_shape(long rows, long cols) {
  if (rows < 0 || cols < 0 || cols > 2147483647L) {
    throw error("A dataset needs a count of rows and of columns of 0 or more");
  }
}

// Stores the value of column `c` in `row`; a zero is not stored.
void add_value(std::vector<attribute_pair>& row, double v, std::int32_t c) {
  if (v == 0) return;
  if (!std::isfinite(v)) throw error("A value is not a finite number");
  attribute_pair pair;
  pair.value = v;
  pair.index = c;
  row.push_back(pair);
}

// Stores the label of row `r`, when there are labels.
void add_label(dataset::impl& d, const double* y, long r) {
  if (!y) return;
  if (!std::isfinite(y[r])) throw error("A label is not a finite number");
  d.y.push_back(y[r]);
}

}  // namespace

dataset dataset::dense(const double* x, long rows, long cols, const double* y) {
  check_shape(rows, cols);
  auto d = std::make_shared<impl>();
  d->dim = cols;
  d->labelled = y != nullptr;
  d->rows.resize(static_cast<std::size_t>(rows));
  for (long r = 0; r < rows; r++) {
    std::vector<attribute_pair>& row = d->rows[static_cast<std::size_t>(r)];
    for (long c = 0; c < cols; c++) {
      const double v = x[r * cols + c];
      add_value(row, v, static_cast<std::int32_t>(c));
    }
    add_label(*d, y, r);
  }
  dataset out;
  out.impl_ = std::move(d);
  return out;
}

dataset dataset::csr(const std::int64_t* indptr, const std::int32_t* indices,
                     const double* values, long rows, long cols, const double* y) {
  check_shape(rows, cols);
  auto d = std::make_shared<impl>();
  d->dim = cols;
  d->labelled = y != nullptr;
  d->sparse = true;
  d->rows.resize(static_cast<std::size_t>(rows));
  for (long r = 0; r < rows; r++) {
    if (indptr[r + 1] < indptr[r]) throw error("The row pointers of a CSR array must not descend");
    std::vector<attribute_pair>& row = d->rows[static_cast<std::size_t>(r)];
    std::int32_t previous = -1;
    for (std::int64_t k = indptr[r]; k < indptr[r + 1]; k++) {
      const std::int32_t c = indices[k];
      if (c <= previous || c >= cols) {
        throw error("The column indices of a CSR row must ascend and stay below the columns");
      }
      previous = c;
      add_value(row, values[k], c);
    }
    add_label(*d, y, r);
  }
  dataset out;
  out.impl_ = std::move(d);
  return out;
}

long dataset::size() const { return static_cast<long>(impl_->rows.size()); }
long dataset::dimension() const { return impl_->dim; }
bool dataset::labelled() const { return impl_->labelled; }

dataset dataset::subset(const std::vector<long>& rows) const {
  auto d = std::make_shared<impl>();
  d->dim = impl_->dim;
  d->labelled = impl_->labelled;
  d->sparse = impl_->sparse;
  for (long r : rows) {
    if (r < 0 || r >= size()) throw error("A subset names a row the dataset does not have");
    d->rows.push_back(impl_->rows[static_cast<std::size_t>(r)]);
    if (d->labelled) d->y.push_back(impl_->y[static_cast<std::size_t>(r)]);
  }
  dataset out;
  out.impl_ = std::move(d);
  return out;
}

// ---- Kernels and settings ----

std::string kernel_spec::text() const {
  if (!definition.empty()) return definition;
  std::ostringstream out;
  out.precision(17);
  out << "type " << name << "\n";
  const bool aggregation = name == "aggregation" || name == "sum_aggregation" ||
                           name == "prod_aggregation";
  if (aggregation) out << "number_parts " << parts.size() << "\n";
  for (const auto& [key, value] : parameters) out << key << " " << value << "\n";
  if (aggregation) {
    for (const kernel_spec& part : parts) out << "range " << part.first << " " << part.last << "\n";
  }
  for (const kernel_spec& part : parts) out << "@part\n" << part.text();
  return out.str();
}

namespace {

bool is_nu(task t) { return t == task::nu_classification || t == task::nu_regression; }
bool classifies(task t) { return t == task::classification || t == task::nu_classification; }

// The kernel of a definition; with `required`, a definition that names
// none is an error too.
std::unique_ptr<kernel_c> read_kernel(const kernel_spec& k, bool required = true) {
  std::istringstream in(k.text());
  kernel_container_c container;
  try {
    in >> container;
  } catch (const general_exception& e) {
    throw error(e.error_msg.empty() ? "not a kernel definition" : e.error_msg);
  }
  if (required && !container.held_kernel()) throw error("The kernel definition names no kernel");
  return container.get_kernel();
}

parameters_c parameters_of(const settings& s) {
  parameters_c p;
  p.pattern = classifies(s.task) || s.task == task::distribution ? 1 : 0;
  p.distribution = s.task == task::distribution ? 1 : 0;
  p.nu_given = is_nu(s.task) ? 1 : 0;
  p.nu = s.nu;
  p.C = s.C > 0 ? s.C : 0;
  p.epsilon_pos = p.epsilon_neg = s.task == task::regression ? s.epsilon : 0;
  p.Lpos = s.L_positive;
  p.Lneg = s.L_negative;
  p.scale = s.scale ? 1 : 0;
  p.scale_y = s.scale && !p.pattern ? 1 : 0;
  p.convergence_epsilon = s.tolerance;
  p.kernel_cache = s.cache_mb;
  p.max_iterations = static_cast<int>(std::min<long>(s.max_iterations, 2147483647L));
  p.working_set_size = s.working_set_size;
  // An example is shrunk after this many checks at a bound; never, when
  // shrinking is off.
  if (!s.shrinking) p.shrink_const = 2147483647;
  p.verbosity = 2;
  return p;
}

double class_weight(const settings& s, double label) {
  for (const auto& [l, w] : s.class_weights) {
    if (l == label) return w;
  }
  return 1;
}

// The trainer moves the examples of the set it trains about, each with its
// own attribute array. Where each array stood before training, and the
// set put back in that order, so that a machine's examples are places in
// the training set as the caller gave it.
std::unordered_map<const attribute_pair*, long> places_of(const example_set_c& set) {
  std::unordered_map<const attribute_pair*, long> places;
  for (long i = 0; i < set.size(); i++) places[set.get_example(i).pairs] = i;
  return places;
}

void restore_order(example_set_c& set, const std::unordered_map<const attribute_pair*, long>& places) {
  for (long i = 0; i < set.size(); i++) {
    // Each swap moves one example to its place for good.
    for (long home = places.at(set.get_example(i).pairs); home != i;
         home = places.at(set.get_example(i).pairs)) {
      set.swap(i, home);
    }
  }
}

// Installs the context on this thread for the life of a call: its log, its
// task path.
class context_scope {
 public:
  explicit context_scope(const context& c, std::uint32_t seed)
      : previous_(output_stream.rdbuf()), seed_task_(seed), task_(c.task) {
    output_stream.flush();
    output_stream.rdbuf(c.log ? c.log->rdbuf() : nullptr);
  }
  ~context_scope() {
    output_stream.flush();
    output_stream.rdbuf(previous_);
  }

 private:
  std::streambuf* previous_;
  task_scope seed_task_;
  task_scope task_;
};

}  // namespace

std::string check(const settings& s) {
  if (!(s.tolerance > 0) || !std::isfinite(s.tolerance)) return "tolerance must be above 0";
  if (!std::isfinite(s.C)) return "C must be a finite number";
  if (s.task == task::regression && !(s.epsilon >= 0 && std::isfinite(s.epsilon))) {
    return "epsilon must be 0 or more";
  }
  if ((is_nu(s.task) || s.task == task::distribution) && !(s.nu > 0 && s.nu <= 1)) {
    return "nu must be above 0 and at most 1";
  }
  if (!(s.L_positive >= 0) || !(s.L_negative >= 0) || !std::isfinite(s.L_positive) ||
      !std::isfinite(s.L_negative)) {
    return "the loss bounds must be 0 or more";
  }
  for (const auto& [label, weight] : s.class_weights) {
    if (!(weight >= 0) || !std::isfinite(weight)) return "class weights must be 0 or more";
  }
  if (s.cache_mb < 1) return "the cache needs at least 1 MB";
  if (s.max_iterations < 1) return "max_iterations must be at least 1";
  if (s.working_set_size < 2) return "the working set needs at least 2 examples";
  try {
    read_kernel(s.kernel);
  } catch (const error& e) {
    return std::string("kernel: ") + e.what();
  }
  return std::string();
}

const char* version() { return BRINDLE_VERSION; }

// ---- The kernel registry ----

const char* kernel_parameter::needs() const {
  switch (value_kind) {
    case kind::whole: return "a whole number";
    case kind::positive: return "a number greater than 0";
    case kind::fraction: return "a number between 0 and 1 (both excluded)";
    default: return "a number";
  }
}

bool kernel_parameter::fits(const std::string& text) const {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  if (value_kind == kind::whole) {
    std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
  }
  // Numbers as every file's numbers are read: "0x10" or "inf" are none.
  double v;
  if (!plain_number(text, v)) return false;
  if (value_kind == kind::positive) return v > 0;
  if (value_kind == kind::fraction) return v > 0 && v < 1;
  return true;
}

const std::vector<kernel_kind>& elementary_kernels() {
  // The engine's registry, as the face's plain records.
  static const std::vector<kernel_kind> table = [] {
    std::vector<kernel_kind> kinds;
    for (const elementary_kernel_entry& entry : elementary_kernel_registry()) {
      kernel_kind k{entry.name, {}};
      for (const kernel_parameter_entry& p : entry.parameters) {
        k.parameters.push_back({p.key, p.other_spelling,
                                static_cast<kernel_parameter::kind>(p.value_kind), p.required});
      }
      kinds.push_back(std::move(k));
    }
    return kinds;
  }();
  return table;
}

std::string check_kernel(const std::string& definition) {
  kernel_spec k;
  k.definition = definition;
  // An empty definition names no kernel, which a kernel file may do.
  if (definition.empty()) return std::string();
  try {
    read_kernel(k, false);
  } catch (const error& e) {
    return e.what();
  }
  return std::string();
}

void set_threads(int n) {
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  thread_pool_c::set_threads(n > 0 ? n : 1);
}

// ---- Models ----

struct model::impl {
  settings trained_with;
  parameters_c p;
  std::unique_ptr<example_set_c> set;  // the training set, with alphas and b
  std::unique_ptr<kernel_c> kernel;
  std::unique_ptr<svm_c> svm;
  std::vector<double> classes;
  one_vs_one_c machines;  // more than two classes
  // Probability outputs: a sigmoid per machine (none: not fitted).
  std::vector<sigmoid_c> sigmoids;
  // How a model read from its text scales its examples again (its record).
  example_set_c::scale_form scale_form = example_set_c::scale_form::chosen;
  std::int64_t evaluations = 0;
  std::vector<long> iterations;  // per machine, when trained here
  mutable std::mutex turn;

  bool one_vs_one() const { return classes.size() > 2; }

  // Binds the kernel and the trainer to the stored set for prediction.
  void bind() {
    if (p.scale && !set->initialised_scale()) set->scale(p.scale_y, scale_form);
    kernel->init(p.kernel_cache, set.get());
    svm->init(kernel.get(), &p);
    svm->set_svs(set.get());
    if (one_vs_one()) machines.bind(set.get(), kernel.get(), &p);
  }

  // The examples of `d` scaled as the model's.
  std::unique_ptr<example_set_c> applied_to(const dataset& d) const {
    std::unique_ptr<example_set_c> out = d.data().example_set();
    if (out->get_dim() < set->get_dim()) out->set_dim(set->get_dim());
    if (set->initialised_scale()) out->scale(set->get_exp(), set->get_var(), set->get_dim());
    return out;
  }
};

model::model() = default;
model::model(std::shared_ptr<impl> i) : impl_(std::move(i)) {}

namespace {

const model::impl& held(const std::shared_ptr<model::impl>& i) {
  if (!i) throw error("The model is empty: train one or read one from its text");
  return *i;
}

}  // namespace

task model::kind() const { return held(impl_).trained_with.task; }
const std::vector<double>& model::classes() const { return held(impl_).classes; }
long model::dimension() const { return held(impl_).set->get_dim(); }

long model::support_vectors() const {
  const impl& m = held(impl_);
  if (m.one_vs_one()) return m.machines.support_vectors();
  long n = 0;
  for (long i = 0; i < m.set->size(); i++) n += m.set->get_alpha(i) != 0;
  return n;
}

std::int64_t model::kernel_evaluations() const { return held(impl_).evaluations; }
std::vector<long> model::iterations() const { return held(impl_).iterations; }

bool model::has_probabilities() const { return !held(impl_).sigmoids.empty(); }

std::vector<std::vector<double>> model::probabilities(const dataset& d) const {
  const impl& m = held(impl_);
  if (m.sigmoids.empty()) throw error("The model was not trained for probability outputs");
  std::vector<std::vector<double>> out;
  for (const std::vector<double>& v : decision_values(d)) {
    out.push_back(class_probabilities(m.classes.size(), m.sigmoids, v));
  }
  return out;
}

std::vector<std::vector<double>> model::decision_values(const dataset& d) const {
  const impl& m = held(impl_);
  const std::lock_guard<std::mutex> guard(m.turn);
  std::unique_ptr<example_set_c> set = m.applied_to(d);
  std::vector<std::vector<double>> out(static_cast<std::size_t>(set->size()));
  auto part = [&](long begin, long end, int) {
    for (long i = begin; i < end; i++) {
      const svm_example e = set->get_example(i);
      out[static_cast<std::size_t>(i)] = m.one_vs_one()
                                             ? m.machines.decision_values(e)
                                             : std::vector<double>{m.svm->predict(e)};
    }
  };
  // A kernel whose values may be computed on several threads at once
  // computes each example's values on one of the pool's threads.
  if (m.kernel->rows_in_parallel()) {
    thread_pool_c::shared().run(set->size(), part, 8);
  } else {
    part(0, set->size(), 0);
  }
  return out;
}

std::vector<double> model::predict(const dataset& d) const {
  const impl& m = held(impl_);
  const std::vector<std::vector<double>> values = decision_values(d);
  std::vector<double> out;
  out.reserve(values.size());
  for (const std::vector<double>& v : values) {
    if (m.one_vs_one()) {
      out.push_back(m.machines.vote(v));
    } else if (!m.classes.empty()) {
      // A decision value of 0 is on the negative side, as the tests count it.
      out.push_back(v[0] > 0 ? m.classes.back() : m.classes.front());
    } else if (m.trained_with.task == task::distribution) {
      out.push_back(v[0] > 0 ? 1 : -1);
    } else {
      out.push_back(v[0]);
    }
  }
  return out;
}

std::vector<model::machine> model::machines() const {
  const impl& m = held(impl_);
  std::vector<machine> out;
  if (m.one_vs_one()) {
    for (const pair_machine& pm : m.machines.machines) {
      machine mm;
      mm.negative_label = m.classes[static_cast<std::size_t>(pm.negative)];
      mm.positive_label = m.classes[static_cast<std::size_t>(pm.positive)];
      mm.examples = pm.examples;
      mm.alphas = pm.alphas;
      mm.b = pm.b;
      out.push_back(std::move(mm));
    }
    return out;
  }
  machine mm;
  if (!m.classes.empty()) {
    mm.negative_label = m.classes.front();
    mm.positive_label = m.classes.back();
  }
  for (long i = 0; i < m.set->size(); i++) {
    if (m.set->get_alpha(i) == 0) continue;
    mm.examples.push_back(i);
    mm.alphas.push_back(m.set->get_alpha(i));
  }
  mm.b = m.set->get_b();
  out.push_back(std::move(mm));
  return out;
}

std::vector<std::vector<std::pair<long, double>>> model::support_vector_rows() const {
  const impl& m = held(impl_);
  std::vector<std::vector<std::pair<long, double>>> rows;
  for (long i = 0; i < m.set->size(); i++) {
    const svm_example e = m.set->get_example(i);
    std::vector<std::pair<long, double>> row;
    for (long k = 0; k < e.length; k++) row.emplace_back(e.pairs[k].index, e.pairs[k].value);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string model::to_text() const {
  const impl& m = held(impl_);
  const std::lock_guard<std::mutex> guard(m.turn);
  model_record record = make_model_record(m.p, *m.kernel, m.set.get());
  if (!m.classes.empty()) record.labels = m.classes;
  if (m.one_vs_one()) record.machines = m.machines.machines;
  record.sigmoids = m.sigmoids;
  // The set holds the sides -1 and +1 of one or two classes; the file
  // speaks the labels. The model's own set stays as it is.
  std::ostringstream out;
  out.precision(16);
  const bool relabelled = !m.classes.empty() && m.classes.size() <= 2 && !plain_sides(m.classes);
  if (relabelled) {
    sides_to_labels(*m.set, m.classes);
    out << *m.set;
    labels_to_sides(*m.set, m.classes);
  } else {
    out << *m.set;
  }
  write_model_record(out, record);
  return out.str();
}

model model::from_text(const std::string& text) {
  auto m = std::make_shared<impl>();
  try {
    std::istringstream records(text);
    const model_record record = read_model_record(records);
    if (!record.present) throw error("The text holds no model record");
    apply_model_record(record, m->p);
    m->scale_form = record.scale_form;
    m->p.verbosity = 1;
    m->kernel = record_kernel(record);
    m->set = std::make_unique<example_set_c>();
    std::istringstream examples(text);
    examples >> *m->set;
    m->classes = record.pattern && !record.distribution ? record.labels : std::vector<double>();
    if (m->classes.size() <= 2 && !m->classes.empty() && !plain_sides(m->classes)) {
      labels_to_sides(*m->set, m->classes);
    }
    if (m->classes.size() > 2) {
      m->machines.labels = m->classes;
      m->machines.machines = record.machines;
    }
    const std::size_t k = m->classes.size();
    if (k >= 2 && record.sigmoids.size() == k * (k - 1) / 2) m->sigmoids = record.sigmoids;
    m->trained_with.task = record.distribution ? task::distribution
                           : record.pattern    ? (record.nu_given ? task::nu_classification
                                                                  : task::classification)
                           : (record.nu_given ? task::nu_regression : task::regression);
    m->trained_with.scale = record.scale != 0;
    m->svm = make_svm(m->p).svm;
    m->bind();
  } catch (const general_exception& e) {
    throw error(e.error_msg);
  }
  return model(std::move(m));
}

// ---- Training ----

// Makes models, and reads them, for the functions of this file that are no
// members.
struct model_access {
  static model make(std::shared_ptr<model::impl> i) { return model(std::move(i)); }
  static const model::impl& impl_of(const model& m) { return held(m.impl_); }
};

namespace {

// Whether the multipliers of `start` can seed a training of `d` with `s`:
// a C-SVM of the same task, classes and size, trained here with a known C
// (its set is in the order of the dataset it was trained on).
bool can_start(const model::impl& start, const dataset& d, const settings& s,
               const std::vector<double>& classes) {
  if (s.task != task::classification && s.task != task::regression) return false;
  if (start.trained_with.task != s.task || !(start.p.C > 0) || !(s.C > 0)) return false;
  if (start.set->size() != d.size() || start.classes != classes) return false;
  return !start.iterations.empty();
}

// The start's multiplier of each example of the dataset, scaled to the new
// C and clipped to the bounds of `p`: a positive multiplier is bounded by
// C * Lneg, a negative one by C * Lpos (the +1 side's by Lneg).
std::vector<double> seeded(const std::vector<double>& alphas, const std::vector<double>& sides,
                           double ratio, const parameters_c& p) {
  std::vector<double> out(alphas.size());
  const double upper = p.get_Cneg(), lower = -p.get_Cpos();
  for (std::size_t i = 0; i < alphas.size(); i++) {
    double a = alphas[i] * ratio;
    // A classifier's multiplier keeps the sign of its example's side.
    const double hi = sides.empty() || sides[i] > 0 ? upper : 0;
    const double lo = sides.empty() || sides[i] < 0 ? lower : 0;
    out[i] = std::min(hi, std::max(lo, a));
  }
  return out;
}

// Each example's multiplier in the machines of `m`, in the dataset's order
// (a trained set is put back in that order).
std::vector<std::vector<double>> multipliers_of(const model::impl& m) {
  std::vector<std::vector<double>> out;
  if (m.one_vs_one()) {
    for (const pair_machine& pm : m.machines.machines) {
      std::vector<double> a(static_cast<std::size_t>(m.set->size()), 0.0);
      for (std::size_t k = 0; k < pm.examples.size(); k++) {
        a[static_cast<std::size_t>(pm.examples[k])] = pm.alphas[k];
      }
      out.push_back(std::move(a));
    }
    return out;
  }
  std::vector<double> a(static_cast<std::size_t>(m.set->size()), 0.0);
  for (long i = 0; i < m.set->size(); i++) a[static_cast<std::size_t>(i)] = m.set->get_alpha(i);
  out.push_back(std::move(a));
  return out;
}

// A training in the task path and with the log the caller has set; with
// `start`, from that model's multipliers.
model train_here(const dataset& d, const settings& s, const context& c,
                 const model::impl* start = nullptr);

// A sigmoid per pair of `classes` (in the machines' order), fitted on the
// decision values of a 5-fold cross-validation of the pair's examples: a
// fold's values come from a machine that never saw them.
std::vector<sigmoid_c> fit_sigmoids(const dataset& d, const settings& s, const context& c,
                                    const std::vector<double>& classes) {
  const task_scope probability_task(~std::uint64_t{0} - 1);
  settings pair_settings = s;
  pair_settings.probability = false;
  std::vector<sigmoid_c> sigmoids;
  const std::vector<double>& y = d.data().y;
  long pair = 0;
  for (std::size_t a = 0; a < classes.size(); a++) {
    for (std::size_t b = a + 1; b < classes.size(); b++) {
      const task_scope this_pair(static_cast<std::uint64_t>(pair++));
      std::vector<long> rows;
      for (long i = 0; i < d.size(); i++) {
        if (y[static_cast<std::size_t>(i)] == classes[a] || y[static_cast<std::size_t>(i)] == classes[b]) {
          rows.push_back(i);
        }
      }
      const dataset two = d.subset(rows);
      std::vector<double> values(rows.size(), 0.0);
      const long n = static_cast<long>(rows.size());
      const long folds = std::min<long>(5, n);
      std::vector<long> order(static_cast<std::size_t>(n));
      for (long i = 0; i < n; i++) order[static_cast<std::size_t>(i)] = i;
      {
        const task_scope shuffle(~std::uint64_t{0});
        const random_scope draws;
        for (long i = 0; i < n; i++) {
          const long j = static_cast<long>((i + 1) * static_cast<double>(svm_random()) / 32768.0);
          std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
        }
      }
      for (long f = 0; f < folds; f++) {
        std::vector<long> kept, left_out;
        for (long k = 0; k < n; k++) {
          const bool out = k * folds / n == f;
          (out ? left_out : kept).push_back(order[static_cast<std::size_t>(k)]);
        }
        const dataset train_part = two.subset(kept);
        const dataset test_part = two.subset(left_out);
        // A part of one class alone says that class with certainty.
        std::vector<double> part_labels;
        for (long i : kept) part_labels.push_back(two.data().y[static_cast<std::size_t>(i)]);
        const bool one_class =
            std::all_of(part_labels.begin(), part_labels.end(),
                        [&](double l) { return l == part_labels.front(); });
        std::vector<double> held;
        if (kept.size() < 2 || one_class) {
          const double side = !kept.empty() && part_labels.front() == classes[b] ? 1 : -1;
          held.assign(left_out.size(), side);
        } else {
          const task_scope fold(static_cast<std::uint64_t>(f));
          for (const std::vector<double>& v : train_here(train_part, pair_settings, c).decision_values(test_part)) {
            held.push_back(v[0]);
          }
        }
        for (std::size_t k = 0; k < left_out.size(); k++) values[static_cast<std::size_t>(left_out[k])] = held[k];
      }
      std::vector<bool> positive;
      for (long i = 0; i < n; i++) positive.push_back(two.data().y[static_cast<std::size_t>(i)] == classes[b]);
      sigmoids.push_back(fit_sigmoid(values, positive).sigmoid);
    }
  }
  return sigmoids;
}

}  // namespace

model train(const dataset& d, const settings& s, const context& c) {
  const context_scope scope(c, s.seed);
  return train_here(d, s, c);
}

model train(const dataset& d, const settings& s, const model& start, const context& c) {
  const context_scope scope(c, s.seed);
  return train_here(d, s, c, &model_access::impl_of(start));
}

std::vector<std::vector<double>> training_multipliers(const model& m) {
  return multipliers_of(model_access::impl_of(m));
}

namespace {

model train_here(const dataset& d, const settings& s, const context& c,
                 const model::impl* start) {
  const std::string problem = check(s);
  if (!problem.empty()) throw error(problem);
  if (!d.labelled()) throw error("A training set needs labels");
  if (d.size() < 2) throw error("Need at least two examples to learn.");

  auto m = std::make_shared<model::impl>();
  m->trained_with = s;
  m->p = parameters_of(s);
  m->kernel = read_kernel(s.kernel);
  m->set = d.data().example_set();
  m->svm = make_svm(m->p).svm;
  if (c.sink) m->svm->set_sink(c.sink);
  if (m->p.scale) m->set->scale(m->p.scale_y);

  if (classifies(s.task)) {
    m->classes = distinct_labels(*m->set);
    if (m->classes.size() <= 2) {
      labels_to_sides(*m->set, m->classes);
      if (m->classes.size() == 2) {
        // L+ bounds the -1 side (the smaller label), L- the +1 side.
        m->p.Lpos *= class_weight(s, m->classes.front());
        m->p.Lneg *= class_weight(s, m->classes.back());
      }
    }
  }
  // A start of another C: the multipliers scaled by the ratio of the Cs.
  std::vector<std::vector<double>> from;
  if (start && can_start(*start, d, s, m->classes)) {
    from = multipliers_of(*start);
    const double ratio = m->p.C / start->p.C;
    if (!m->one_vs_one()) {
      std::vector<double> sides;
      if (classifies(s.task)) {
        for (long i = 0; i < m->set->size(); i++) sides.push_back(m->set->get_y(i));
      }
      from[0] = seeded(from[0], sides, ratio, m->p);
    } else {
      for (std::vector<double>& a : from) {
        for (double& v : a) v *= ratio;
      }
    }
  }
  try {
    if (m->one_vs_one()) {
      m->machines.labels = m->classes;
      const long k = static_cast<long>(m->classes.size());
      long pair = 0;
      for (long a = 0; a < k; a++) {
        for (long b = a + 1; b < k; b++) {
          const task_scope this_pair(static_cast<std::uint64_t>(++pair));
          parameters_c pair_p = m->p;
          pair_p.Lpos *= class_weight(s, m->classes[static_cast<std::size_t>(a)]);
          pair_p.Lneg *= class_weight(s, m->classes[static_cast<std::size_t>(b)]);
          std::unique_ptr<svm_c> trainer = make_svm(pair_p).svm;
          const std::vector<double>* pair_start =
              from.empty() ? nullptr : &from[static_cast<std::size_t>(pair - 1)];
          m->machines.machines.push_back(train_pair(*m->set, m->classes, a, b, *m->kernel,
                                                    *trainer, pair_p, c.sink, nullptr,
                                                    pair_start));
          m->evaluations += trainer->kernel_evaluations();
          m->iterations.push_back(trainer->iterations());
          if (trainer->was_cancelled()) throw error("Cancelled");
        }
      }
    } else {
      if (!from.empty()) {
        for (long i = 0; i < m->set->size(); i++) {
          m->set->put_alpha(i, from[0][static_cast<std::size_t>(i)]);
        }
        m->set->set_initialised_alpha();
      }
      const auto places = places_of(*m->set);
      m->kernel->init(m->p.kernel_cache, m->set.get());
      m->svm->init(m->kernel.get(), &m->p);
      m->svm->train(m->set.get());
      restore_order(*m->set, places);
      m->evaluations = m->svm->kernel_evaluations();
      m->iterations.push_back(m->svm->iterations());
      if (m->svm->was_cancelled()) throw error("Cancelled");
    }
    // The automatic C is the one trained with.
    m->trained_with.C = m->p.C;
    m->bind();
    if (s.probability && m->classes.size() >= 2) m->sigmoids = fit_sigmoids(d, s, c, m->classes);
  } catch (const general_exception& e) {
    throw error(e.error_msg);
  }
  return model_access::make(std::move(m));
}

}  // namespace

cv_result cross_validate(const dataset& d, const settings& s, int folds, const context& c) {
  const long n = d.size();
  if (folds < 2 || folds > n) throw error("Cross-validation needs 2 folds or more, at most one per example");
  if (!d.labelled()) throw error("A training set needs labels");
  // The shuffle and the folds are tasks of the call's own task.
  const context_scope scope(c, s.seed);
  // The order of the examples, shuffled as an example set shuffles.
  std::vector<long> order(static_cast<std::size_t>(n));
  for (long i = 0; i < n; i++) order[static_cast<std::size_t>(i)] = i;
  {
    const task_scope shuffle(~std::uint64_t{0});
    const random_scope draws;
    for (long i = 0; i < n; i++) {
      const long j = static_cast<long>((i + 1) * static_cast<double>(svm_random()) / 32768.0);
      std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    }
  }
  cv_result r;
  r.held_out_values.resize(static_cast<std::size_t>(n));
  r.held_out_predictions.resize(static_cast<std::size_t>(n));
  const std::vector<double>& labels = d.data().y;
  long correct = 0;
  double absolute = 0, squared = 0;
  auto bound = [n, folds](long j) { return static_cast<long>(static_cast<long long>(j) * n / folds); };
  for (long f = 0; f < folds; f++) {
    std::vector<long> kept, left_out;
    for (long k = 0; k < n; k++) {
      const long i = order[static_cast<std::size_t>(k)];
      (k >= bound(f) && k < bound(f + 1) ? left_out : kept).push_back(i);
    }
    const task_scope fold(static_cast<std::uint64_t>(f));
    const model fold_model = train_here(d.subset(kept), s, c);
    const dataset part = d.subset(left_out);
    const std::vector<std::vector<double>> values = fold_model.decision_values(part);
    const std::vector<double> predicted = fold_model.predict(part);
    for (std::size_t k = 0; k < left_out.size(); k++) {
      const std::size_t i = static_cast<std::size_t>(left_out[k]);
      r.held_out_values[i] = values[k];
      r.held_out_predictions[i] = predicted[k];
      const double y = labels[i];
      correct += predicted[k] == y;
      absolute += std::fabs(predicted[k] - y);
      squared += (predicted[k] - y) * (predicted[k] - y);
    }
  }
  r.accuracy = static_cast<double>(correct) / static_cast<double>(n);
  r.MAE = absolute / static_cast<double>(n);
  r.MSE = squared / static_cast<double>(n);
  return r;
}

}  // namespace brindle
