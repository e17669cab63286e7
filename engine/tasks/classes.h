// The classes of a classification: the distinct labels of a training set,
// the -1/+1 sides two of them are trained as, and the confusion table of a
// test.
#ifndef BRINDLE_TASKS_CLASSES_H
#define BRINDLE_TASKS_CLASSES_H

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/data/example_set.h"

// Counts of a test: rows are the true classes, columns the predicted ones.
struct confusion_table {
  // The model's classes, ascending.
  std::vector<double> labels;
  // counts[true class][predicted class].
  std::vector<std::vector<long>> counts;
  // Examples whose label is none of the model's classes: always errors.
  long unknown = 0;
  // Their labels, ascending, each once.
  std::vector<double> unknown_labels;

  confusion_table() = default;
  explicit confusion_table(std::vector<double> classes);
  // Counts one example with the label `truth` predicted as `predicted`
  // (one of the classes).
  void add(double truth, double predicted);
  // Adds the counts of a table over the same classes.
  void merge(const confusion_table& other);
  long examples() const;
  long correct() const;
  double accuracy() const;
  // Precision and recall of every class, averaged over the classes that
  // were predicted (precision) or that have examples (recall).
  double mean_precision() const;
  double mean_recall() const;

 private:
  void note_unknown(double label);
};

// The distinct labels of `set`, ascending.
std::vector<double> distinct_labels(const example_set_c& set);
// Position of `label` among `labels`, or -1.
long class_index(const std::vector<double>& labels, double label);
// True for exactly the two labels -1 and +1, which train as they are.
bool plain_sides(const std::vector<double>& labels);
// Two classes train as -1 (the smaller label) and +1 (the larger). False,
// leaving the set untouched, when one of its labels is neither.
bool labels_to_sides(example_set_c& set, const std::vector<double>& labels);
// The reverse: -1 becomes the smaller label, anything else the larger.
void sides_to_labels(example_set_c& set, const std::vector<double>& labels);

// The classes as a text for messages ("0, 1 and 2").
std::string classes_text(const std::vector<double>& labels);
// Writes the table with the labels as row and column heads, and the count
// of examples of no class of the model when there are any.
void write_confusion_table(std::ostream& out, const confusion_table& table);

#endif
