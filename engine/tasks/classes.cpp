/*
 * Counts how often each true class is predicted as each class, derives accuracy and mean precision
 * and recall from those counts, and prints them as a table. Labels are doubles in an ascending
 * list without duplicates, as distinct_labels builds it. class_index finds a label's position in
 * that list by binary search, and the position serves as row (truth) or column (prediction) in
 * counts. The same list maps a set's labels to the sides -1 and 1 and back.
 */
#include "engine/tasks/classes.h"

#include <algorithm>
#include <ostream>
#include <sstream>

// counts is sized from labels because classes has been moved from by then, so the class must
// declare labels before counts.
confusion_table::confusion_table(std::vector<double> classes)
    : labels(std::move(classes)),
      counts(labels.size(), std::vector<long>(labels.size(), 0)) {}

void confusion_table::add(double truth, double predicted) {
  const long t = class_index(labels, truth);
  const long p = class_index(labels, predicted);
  // An example with either label missing from the table counts once in unknown, but only a missing
  // true label is recorded by value.
  if (t < 0 || p < 0) {
    unknown++;
    if (t < 0) note_unknown(truth);
    return;
  }
  counts[t][p]++;
}

void confusion_table::note_unknown(double label) {
  const auto at = std::lower_bound(unknown_labels.begin(), unknown_labels.end(), label);
  if (at == unknown_labels.end() || *at != label) unknown_labels.insert(at, label);
}

void confusion_table::merge(const confusion_table& other) {
  if (labels.empty()) {
    *this = other;
    return;
  }
  for (double label : other.unknown_labels) note_unknown(label);
  // Cells are added by position without comparing labels, so both tables must have the same label
  // list.
  for (std::size_t t = 0; t < counts.size() && t < other.counts.size(); t++) {
    for (std::size_t p = 0; p < counts[t].size() && p < other.counts[t].size(); p++) {
      counts[t][p] += other.counts[t][p];
    }
  }
  unknown += other.unknown;
}

long confusion_table::examples() const {
  long n = unknown;
  for (const auto& row : counts) {
    for (long c : row) n += c;
  }
  return n;
}

long confusion_table::correct() const {
  long n = 0;
  for (std::size_t i = 0; i < counts.size(); i++) n += counts[i][i];
  return n;
}

// Unknown examples enter the denominator only: 8 correct out of 9 in the table plus 1 unknown
// gives 0.8.
double confusion_table::accuracy() const {
  const long n = examples();
  return n == 0 ? 0 : static_cast<double>(correct()) / static_cast<double>(n);
}

double confusion_table::mean_precision() const {
  double total = 0;
  long classes = 0;
  for (std::size_t p = 0; p < counts.size(); p++) {
    long predicted = 0;
    for (std::size_t t = 0; t < counts.size(); t++) predicted += counts[t][p];
    // A class that is never predicted has no precision and is left out of the mean instead of
    // lowering it as a zero.
    if (predicted == 0) continue;
    total += static_cast<double>(counts[p][p]) / static_cast<double>(predicted);
    classes++;
  }
  return classes == 0 ? 0 : total / static_cast<double>(classes);
}

double confusion_table::mean_recall() const {
  double total = 0;
  long classes = 0;
  for (std::size_t t = 0; t < counts.size(); t++) {
    long present = 0;
    for (long c : counts[t]) present += c;
    // Rows {3, 1} and {0, 0} give a mean recall of 0.75, since the second class has no examples
    // and is skipped.
    if (present == 0) continue;
    total += static_cast<double>(counts[t][t]) / static_cast<double>(present);
    classes++;
  }
  return classes == 0 ? 0 : total / static_cast<double>(classes);
}

std::vector<double> distinct_labels(const example_set_c& set) {
  std::vector<double> labels;
  labels.reserve(static_cast<std::size_t>(set.size()));
  for (long i = 0; i < set.size(); i++) labels.push_back(set.get_y(i));
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

long class_index(const std::vector<double>& labels, double label) {
  const auto it = std::lower_bound(labels.begin(), labels.end(), label);
  // lower_bound stops at the first label not below the one sought, so equality must be tested: in
  // {1, 2, 5}, 2 gives 1, while 3 stops at 5 and gives -1.
  if (it == labels.end() || *it != label) return -1;
  return static_cast<long>(it - labels.begin());
}

bool plain_sides(const std::vector<double>& labels) {
  return labels.size() == 2 && labels[0] == -1 && labels[1] == 1;
}

bool labels_to_sides(example_set_c& set, const std::vector<double>& labels) {
  // All labels are checked before the first write, so a false return leaves the set unchanged.
  for (long i = 0; i < set.size(); i++) {
    if (class_index(labels, set.get_y(i)) < 0) return false;
  }
  for (long i = 0; i < set.size(); i++) set.put_y(i, set.get_y(i) == labels[0] ? -1 : 1);
  return true;
}

void sides_to_labels(example_set_c& set, const std::vector<double>& labels) {
  for (long i = 0; i < set.size(); i++) {
    set.put_y(i, set.get_y(i) == -1 ? labels.front() : labels.back());
  }
}

namespace {

std::string label_text(double label) {
  std::ostringstream text;
  text << label;
  return text.str();
}

}  // namespace

std::string classes_text(const std::vector<double>& labels) {
  std::string text;
  for (std::size_t i = 0; i < labels.size(); i++) {
    // Labels 1, 2, 3 become "1, 2 and 3".
    if (i > 0) text += i + 1 == labels.size() ? " and " : ", ";
    text += label_text(labels[i]);
  }
  return text;
}

void write_confusion_table(std::ostream& out, const confusion_table& table) {
  // Every column as wide as the widest label or count.
  std::size_t width = 1;
  for (double label : table.labels) width = std::max(width, label_text(label).size());
  for (const auto& row : table.counts) {
    for (long c : row) width = std::max(width, std::to_string(c).size());
  }
  auto cell = [width](const std::string& text) {
    // width is at least the size of each text passed in, so the unsigned subtraction cannot wrap
    // and leaves at least one space.
    return std::string(width + 1 - text.size(), ' ') + text;
  };
  out << "\nConfusion table (rows: true class, columns: predicted class):\n";
  out << std::string(width + 1, ' ') << " |";
  for (double label : table.labels) out << cell(label_text(label));
  out << "\n" << std::string(width + 1, '-') << "-+"
      << std::string((width + 1) * table.labels.size(), '-') << "\n";
  for (std::size_t t = 0; t < table.labels.size(); t++) {
    out << cell(label_text(table.labels[t])) << " |";
    for (long c : table.counts[t]) out << cell(std::to_string(c));
    out << "\n";
  }
  if (table.unknown > 0) {
    out << "Examples of no class of the model: " << table.unknown << " (label"
        << (table.unknown_labels.size() == 1 ? " " : "s ") << classes_text(table.unknown_labels)
        << ", counted as errors)\n";
  }
  out << std::endl;
}
