// The model record's scaling form: written for a model scaled without a
// shift, absent (and so centred) for every other, and enough to scale the
// model's examples again with the training's map, even where the set's own
// choice would differ.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/tasks/model_record.h"
#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"

namespace {

using form = example_set_c::scale_form;

void read_set(example_set_c& set, const std::string& text) {
  std::istringstream in(text);
  in >> set;
}

std::string record_text(const model_record& r) {
  std::ostringstream out;
  write_model_record(out, r);
  return out.str();
}

model_record read_record(const std::string& text) {
  std::istringstream in(text);
  return read_model_record(in);
}

// A model file as Learn writes it: the trained set's text, then the record.
std::string model_text(example_set_c& training, const model_record& r) {
  std::ostringstream out;
  out.precision(16);
  out << training;
  return out.str() + record_text(r);
}

// The value of attribute j in example i of `set` (0 when absent).
double value(const example_set_c& set, long i, long j) {
  const svm_example e = set.get_example(i);
  for (long k = 0; k < e.length; k++) {
    if (e.pairs[k].index == j) return e.pairs[k].value;
  }
  return 0;
}

// Both sets hold the same examples, scaled alike, to a few ulps.
void expect_same_map(const example_set_c& a, const example_set_c& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.get_dim(), b.get_dim());
  for (long j = 0; j <= a.get_dim(); j++) {
    EXPECT_NEAR(a.get_exp()[j], b.get_exp()[j], 1e-13 * std::fabs(a.get_exp()[j])) << j;
    EXPECT_NEAR(a.get_var()[j], b.get_var()[j], 1e-13 * std::fabs(a.get_var()[j])) << j;
  }
  for (long i = 0; i < a.size(); i++) {
    EXPECT_EQ(a.get_example(i).length, b.get_example(i).length) << i;
    for (long j = 0; j < a.get_dim(); j++) EXPECT_NEAR(value(a, i, j), value(b, i, j), 1e-12) << i;
  }
}

const char* const sparse_lines =
    "format sparse\n1:2 4:1 y:1\n2:4 4:3 y:-1\n1:6 5:2 y:1\n3:8 5:4 y:-1\n";

}  // namespace

TEST(ModelRecordScaling, TheSpreadFormHasALineAndReadsBack) {
  parameters_c p;
  p.pattern = 1;
  p.scale_y = 0;
  kernel_polynomial_c polynomial;
  example_set_c sparse;
  read_set(sparse, sparse_lines);
  sparse.scale(p.scale_y);
  ASSERT_EQ(sparse.get_scale_form(), form::spread);
  const model_record spread = make_model_record(p, polynomial, &sparse);
  EXPECT_EQ(spread.scale_form, form::spread);
  const std::string text = record_text(spread);
  EXPECT_NE(text.find("#model scale\n#model scale_form spread\n"), std::string::npos) << text;
  EXPECT_EQ(read_record(text).scale_form, form::spread);

  // A centred model's record is the one written before the form existed.
  example_set_c dense;
  read_set(dense, "1 2 0 0\n-1 0 4 1\n1 6 0 0\n");
  dense.scale(p.scale_y);
  ASSERT_EQ(dense.get_scale_form(), form::centred);
  const std::string centred = record_text(make_model_record(p, polynomial, &dense));
  EXPECT_EQ(centred, record_text(make_model_record(p, polynomial)));
  EXPECT_EQ(centred.find("scale_form"), std::string::npos);
  EXPECT_EQ(read_record(centred).scale_form, form::centred);

  // A model trained without scaling records none, whatever the set.
  p.scale = 0;
  EXPECT_EQ(record_text(make_model_record(p, polynomial, &sparse)).find("scale_form"),
            std::string::npos);
}

TEST(ModelRecordScaling, OldAbsentAndDamagedRecords) {
  // Records of earlier versions, and models without one, were centred.
  EXPECT_EQ(read_record("#model pattern\n#model scale\n#model kernel\n#model   type dot\n#model end\n")
                .scale_form,
            form::centred);
  EXPECT_EQ(read_record("# svm example set\n1 2 3\n").scale_form, form::centred);
  EXPECT_EQ(read_record("#model scale_form centred\n#model end\n").scale_form, form::centred);
  for (const char* damaged : {"#model scale_form\n", "#model scale_form shifted\n",
                              "#model scale_form spread spread\n"}) {
    EXPECT_THROW(read_record(damaged), read_exception) << damaged;
  }
}

TEST(ModelRecordScaling, TheRecordedFormGivesTheTrainingsMapBack) {
  struct map_case {
    const char* name;
    std::string text;
    form trained;
    form chosen_for_the_model;  // what the model's set alone would choose
  };
  // The dense set has 60 attributes, 2 of them varying and mostly 0: its
  // centred model is written as sparse lines (dense lines would be mostly
  // zeros), which read back as a set the spread form would fit.
  std::string dense = "dimension 60\n";
  for (int i = 0; i < 8; i++) {
    std::string line = i % 2 ? "1" : "-1";
    for (int j = 0; j < 60; j++) line += j == i % 2 && i < 2 ? " 3" : j == 1 && i == 5 ? " 2" : " 0";
    dense += line + "\n";
  }
  const map_case cases[] = {
      {"sparse lines, spread", sparse_lines, form::spread, form::spread},
      {"dense lines written as sparse ones, centred", dense, form::centred, form::spread},
  };
  parameters_c p;
  p.pattern = 1;
  p.scale_y = 0;
  kernel_dot_c dot;
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.name);
    example_set_c training;
    read_set(training, c.text);
    training.scale(p.scale_y);
    ASSERT_EQ(training.get_scale_form(), c.trained);
    const std::string model = model_text(training, make_model_record(p, dot, &training));

    example_set_c guessed;
    read_set(guessed, model);
    guessed.scale(p.scale_y);
    EXPECT_EQ(guessed.get_scale_form(), c.chosen_for_the_model);

    example_set_c applied;
    read_set(applied, model);
    applied.scale(p.scale_y, read_record(model).scale_form);
    EXPECT_EQ(applied.get_scale_form(), c.trained);
    expect_same_map(applied, training);
  }
}
