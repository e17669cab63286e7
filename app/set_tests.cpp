#include "app/set_tests.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "engine/tasks/classes.h"
#include "app/front_end.h"
#include "app/predictions.h"
#include "app/results.h"
#include "app/run.h"
#include "engine/core/globals.h"
#include "engine/core/number_text.h"

class_tables command_results;

std::vector<double> model_classes(const parameters_c& p, const std::vector<double>& labels) {
  if (!p.pattern || p.distribution) return {};
  if (!labels.empty()) return labels;
  return {-1, 1};
}

set_predictions predict_set(const model_in_use& m, example_set_c& set) {
  set_predictions out;
  out.values.reserve(static_cast<std::size_t>(set.size()));
  if (m.machines) {
    out.values = m.machines->decision_values(set);
    for (const std::vector<double>& values : out.values) out.labels.push_back(m.machines->vote(values));
    return out;
  }
  for (double value : predictions_of(*m.svm, set)) {
    out.values.push_back({value});
    // A decision value of 0 is on the negative side, as the tests count it.
    if (!m.classes.empty()) out.labels.push_back(value > 0 ? m.classes.back() : m.classes.front());
  }
  return out;
}

std::string class_test_summary(const std::string& what, const confusion_table& table) {
  std::ostringstream line;
  line << what << " (" << table.examples() << " examples): accuracy " << table.accuracy() << " ("
       << table.correct() << " of " << table.examples() << ")";
  if (table.unknown > 0) {
    line << "; label" << (table.unknown_labels.size() == 1 ? " " : "s ")
         << classes_text(table.unknown_labels) << " never seen in training (" << table.unknown
         << " examples, counted as errors)";
  }
  return line.str();
}

namespace {

// Keeps a labelled set's report for the window's results panel, with the
// confusion table in the file's labels when there is one.
void record_test(example_set_c& set, const parameters_c& p, const svm_result& r,
                 const confusion_table* table) {
  // This appends the report that back() then picks up, so it must come first. Its own table counts
  // labels by sign, which for classes such as 1 and 2 would put every example on the positive
  // side; the given table therefore replaces both labels and counts.
  results_test(set, true, p.pattern != 0, r);
  if (table == nullptr) return;
  test_report& report = results.tests.back();
  report.labels.clear();
  for (double label : table->labels) report.labels.push_back(number_text(label));
  report.counts = table->counts;
}

}  // namespace

std::string test_set(const model_in_use& m, example_set_c& set, const std::string& what,
                     const set_predictions& predictions) {
  const parameters_c& p = *m.p;
  // The two-class machine's tests take the values already predicted.
  std::vector<double> values;
  if (!m.machines) {
    values.reserve(predictions.values.size());
    for (const std::vector<double>& v : predictions.values) values.push_back(v.front());
  }
  if (m.classes.empty()) {
    const svm_result r = m.svm->test(&set, 1, &values);
    record_test(set, p, r, nullptr);
    return test_summary(what, r, set.size(), p);
  }

  // The two-class test counts a label by its sign: that is the share of
  // equal labels only when every label of the set is -1 or +1. Every other
  // set, and every other model, is judged by the labels themselves.
  bool by_sign = !m.machines && plain_sides(m.classes);
  for (long i = 0; by_sign && i < set.size(); i++) {
    by_sign = set.get_y(i) == 1 || set.get_y(i) == -1;
  }
  confusion_table table(m.classes);
  double absolute = 0, squared = 0;
  for (long i = 0; i < set.size(); i++) {
    const double y = set.get_y(i);
    const double predicted = predictions.labels[static_cast<std::size_t>(i)];
    table.add(y, predicted);
    absolute += std::fabs(y - predicted);
    squared += (y - predicted) * (y - predicted);
  }
  command_results.tables.push_back({what, table});

  if (by_sign) {
    const svm_result r = m.svm->test(&set, 1, &values);
    record_test(set, p, r, nullptr);
    return test_summary(what, r, set.size(), p);
  }
  if (!m.machines && m.classes.size() == 2 && labels_to_sides(set, m.classes)) {
    // Two classes other than -1 and +1: the two-class report of the sides
    // the model was trained on, then the table in the file's labels.
    output_stream << "Classes: " << m.classes.front() << " as -1, " << m.classes.back()
                  << " as +1" << std::endl;
    const svm_result r = m.svm->test(&set, 1, &values);
    sides_to_labels(set, m.classes);
    write_confusion_table(output_stream, table);
    record_test(set, p, r, &table);
    return test_summary(what, r, set.size(), p);
  }
  // More than two classes, or labels the model does not know: the vote's
  // figures.
  const svm_result r = class_figures(table, absolute, squared);
  global_MSE = r.MSE;
  output_stream << "Accuracy  : " << r.accuracy << std::endl;
  output_stream << "Errors    : " << table.examples() - table.correct() << " of "
                << table.examples() << std::endl;
  write_confusion_table(output_stream, table);
  record_test(set, p, r, &table);
  return class_test_summary(what, table);
}

void write_set_predictions(const model_in_use& m, const set_predictions& predictions,
                           const std::string& filename, bool decision_values) {
  if (!m.machines) {
    std::vector<double> values;
    values.reserve(predictions.values.size());
    // Relies on predict_set having stored exactly one value per example for a single machine.
    for (const std::vector<double>& v : predictions.values) values.push_back(v.front());
    write_prediction_file(filename, values, *m.p,
                          m.classes.empty() ? std::vector<double>{-1, 1} : m.classes,
                          decision_values);
    return;
  }
  const bool written = write_file_atomically(filename, [&](std::ostream& out) {
    out << "# examples ys";
    if (decision_values) {
      // One value per machine, positive for the machine's larger class.
      out << " values of the machines";
      for (const pair_machine& machine : m.machines->machines) {
        // A machine between labels 1 and 3 is headed "1|3", the negative class first.
        out << " " << m.machines->labels[static_cast<std::size_t>(machine.negative)] << "|"
            << m.machines->labels[static_cast<std::size_t>(machine.positive)];
      }
    }
    out << "\n";
    const number_writer number(out);
    for (std::size_t i = 0; i < predictions.labels.size(); i++) {
      number(predictions.labels[i]);
      if (decision_values) {
        for (double value : predictions.values[i]) {
          out << ' ';
          number(value);
        }
      }
      out << '\n';
    }
  });
  if (!written) failed_to_open(filename);
}

// Needs a start_set() beforehand, since add_line appends to the last opened set.
void set_reports::save(const model_in_use& m, const set_predictions& predictions,
                       const std::string& base, long number, bool decision_values) {
  const std::string name = numbered_filename(base, number);
  write_set_predictions(m, predictions, name, decision_values);
  written.push_back(name);
  output_stream << "Prediction saved in file " << name << std::endl;
  add_line("Predictions for set " + std::to_string(number) + ": " + name);
}

void set_reports::report() const {
  // Sets applied as 3, 2, 1 come out as 1, 2, 3, while the lines within each set keep the order
  // they were added in.
  for (auto set = lines.rbegin(); set != lines.rend(); ++set) {
    for (const std::string& line : *set) summary_add(line);
  }
  for (auto name = written.rbegin(); name != written.rend(); ++name) results_file(*name);
}
