// The model record: what applying a saved model needs beyond its support
// vectors, written by Learn after the model's example set text and read
// back by Predict. The record is made of comment lines beginning with
// "#model ", so a model file still reads as the example set it always was
// (as an input file's first set too); files written before the record
// existed simply have none.
#ifndef BRINDLE_TASKS_MODEL_RECORD_H
#define BRINDLE_TASKS_MODEL_RECORD_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/tasks/one_vs_one.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/tasks/probability.h"

struct model_record {
  bool present = false;
  // The task: classification (pattern), distribution estimation, and
  // whether the nu variant was trained.
  int pattern = 0;
  int distribution = 0;
  int nu_given = 0;
  double nu = 0;
  // Scaling: Predict scales the model's examples again from themselves,
  // so it must know whether and how the model was scaled.
  int scale = 1;
  int scale_y = 1;
  // How the attributes were scaled. Records written before the spread
  // form existed have no line for it, and their models were centred; so
  // were models without a record. Predict scales the model's examples in
  // this form (example_set_c::scale(scale_y, scale_form)), which is what
  // makes it apply the training's map.
  example_set_c::scale_form scale_form = example_set_c::scale_form::centred;
  int biased = 1;
  // The loss of the test reports.
  double epsilon_pos = 0;
  double epsilon_neg = 0;
  double Lpos = 1;
  double Lneg = 1;
  int quadraticLossPos = 0;
  int quadraticLossNeg = 0;
  int use_min_prediction = 0;
  double min_prediction = 0;
  // Classification: the label of each class the model tells apart,
  // ascending. Two classes are trained as -1 (the smaller) and +1.
  std::vector<double> labels;
  // More than two classes: the one-vs-one machines, their examples
  // numbered by their place in the model's example set. Empty for two.
  std::vector<pair_machine> machines;
  // Probability outputs, when the model was trained for them: one sigmoid
  // per machine (the pairs in the machines' order; one for two classes),
  // giving the probability of the machine's positive class from its
  // decision value; a regression's Laplace scale of the residuals (0:
  // none).
  std::vector<sigmoid_c> sigmoids;
  double laplace_scale = 0;
  // The kernel's definition text, as the kernel reader takes it.
  std::string kernel_definition;
};

// The record of a model trained with `p` and `k` on `training` (whose
// scaling form it records; without it, the form is left centred).
model_record make_model_record(const parameters_c& p, const kernel_c& k,
                               const example_set_c* training = nullptr);
// Writes the record's lines.
void write_model_record(std::ostream& out, const model_record& record);
// Finds the first record in a model text; `present` is false when there
// is none. Throws read_exception when a record line cannot be read.
model_record read_model_record(std::istream& in);
// Why a model text without a record is no whole model of a version that
// wrote none, or "" when it is one: such a model holds examples with their
// multipliers (alphas), and its last line is complete. `examples` is the
// size of the set read from `text`, `alphas` whether its examples carry
// multipliers. A model cut at a line boundary within its examples is the
// number check's (the set declares its size).
std::string unrecorded_model_problem(const std::string& text, long examples, bool alphas);
// Gives `p` the record's settings.
void apply_model_record(const model_record& record, parameters_c& p);
// The record's kernel. Throws read_exception as the kernel reader does.
std::unique_ptr<kernel_c> record_kernel(const model_record& record);

// A kernel's definition text, numbers at full precision.
std::string kernel_definition(const kernel_c& k);
// The definition on one line ("type radial, gamma 0.5"), for messages.
std::string kernel_summary(const std::string& definition);

#endif
