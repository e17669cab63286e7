// The parts of the window that are plain functions: the progress bar's
// figure and text, the results summary, the plots on offer, the start-up
// input file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/command_runner.h"
#include "ui/orvane_window.h"
#include "ui/results_view.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a training report in its first round whose current precision is also the lowest so far.
// The same two values fill the figures of the whole training and those of the round, so a case
// that sets only `round` afterwards keeps peak and lowest consistent. With first equal to lowest,
// the report shows no progress in precision at all.
progress_report training(long iteration, long max, double first, double lowest) {
  progress_report p;
  p.training = true;
  p.iteration = iteration;
  p.max_iterations = max;
  p.first_precision = p.round_peak = first;
  p.lowest_precision = p.round_lowest = lowest;
  p.precision = lowest;
  p.target = 0.001;
  return p;
}

TEST(Progress, FractionAndTextFollowTheLoopsAndTheTraining) {
  struct entry {
    const char* what;
    progress_report report;
    double fraction;
    const char* text;
  };
  // One fold is done and the second is a sixth through, so the bar stands at (1 + 1/6) / 4, about
  // 0.29. The machines case below counts its finished steps the same way.
  progress_report folds = training(100, 100000, 1, 0.1);
  folds.fold = 2;
  folds.folds = 4;
  progress_report runs;
  runs.run = 3;
  runs.runs = 10;
  // Loops nest: the fold figure of about 0.29 becomes the share of the current run, which gives (1
  // + 0.29) / 2, about 0.65.
  progress_report runs_and_folds = folds;
  runs_and_folds.run = 2;
  runs_and_folds.runs = 2;
  // The precision has not moved from 0.5, so the fraction falls back on the iterations, 64 / 1000
  // = 0.064. A C step carries no total, so it shows in the text but does not scale the bar.
  progress_report search = training(64, 1000, 0.5, 0.5);
  search.c_step = 4;
  // Each further round gets half of what the bar has left: the first ends at 0.5, the second at
  // 0.75, the third at 0.875. A second round that went from 1 to 0.1 is a third of the way to
  // 0.001 in log scale, hence 0.5 + 0.25 / 3.
  progress_report second_round = training(9000, 100000, 1, 0.1);
  second_round.round = 1;
  progress_report third_round = training(9000, 100000, 1, 0.001);
  third_round.round = 2;
  progress_report machines = training(100, 100000, 1, 0.1);
  machines.machine = 2;
  machines.machines = 3;
  const entry cases[] = {
      {"nothing reported", progress_report(), 0, ""},
      // Precision from 1 to 0.1 of the way to 0.001: a third of the first
      // round, in log scale, which runs the bar to its half.
      {"precision", training(100, 100000, 1, 0.1), 1.0 / 6, "iteration 100, precision 0.1 (aim 0.001)"},
      // A stalled precision: the iteration limit tells how far it can go.
      {"iterations", training(50000, 100000, 2, 2.5), 0.5, "iteration 50000, precision 2.5 (aim 0.001)"},
      // At the aim on the examples still worked on: the check of all of
      // them is still to come.
      {"first round at its aim", training(10, 100, 0.0001, 0.0001), 0.5,
       "iteration 10, precision 0.0001 (aim 0.001)"},
      {"second round", second_round, 0.5 + 0.25 / 3, "iteration 9000, precision 0.1 (aim 0.001)"},
      {"third round at its aim", third_round, 0.875, "iteration 9000, precision 0.001 (aim 0.001)"},
      {"fold", folds, (1 + 1.0 / 6) / 4, "fold 2 of 4: iteration 100, precision 0.1 (aim 0.001)"},
      {"machine", machines, (1 + 1.0 / 6) / 3,
       "machine 2 of 3: iteration 100, precision 0.1 (aim 0.001)"},
      {"run", runs, 0.2, "Run 3 of 10"},
      {"run and fold", runs_and_folds, (1 + (1 + 1.0 / 6) / 4) / 2,
       "Run 2 of 2, fold 2 of 4: iteration 100, precision 0.1 (aim 0.001)"},
      {"search for C", search, 0.064, "C step 4: iteration 64, precision 0.5 (aim 0.001)"},
  };
  for (const entry& e : cases) {
    // The fractions pass through logarithms, so they are compared with a tolerance; the texts must
    // match exactly.
    EXPECT_NEAR(progress_fraction(e.report), e.fraction, 1e-9) << e.what;
    EXPECT_EQ(progress_text(e.report), e.text) << e.what;
  }
}

// A training that reaches its aim on part of its examples, then starts
// again from a ten times larger precision, begins a new round; a rise far
// from the aim (the first iterations often rise) does not.
TEST(Progress, ARiseAfterComingNearTheAimStartsANewRound) {
  // The sink asks for the aim through this function, so it has to be set before the first progress
  // call. The steps try both conditions of a new round. From 1 to 9 the precision rises far from
  // the aim, and only the peak moves. From 0.002 to 0.3 it rises near the aim, and peak and lowest
  // restart at 0.3. From 0.0015 to 0.01 it rises less than ten times and the round stays; 0.05 is
  // over thirty times 0.0015 and opens round 2.
  progress_sink sink;
  sink.target = [] { return 0.001; };
  struct step {
    double precision;
    long round;
    double peak, lowest;
  } steps[] = {
      {1, 0, 1, 1},          {9, 0, 9, 1},          {0.5, 0, 9, 0.5},
      {0.002, 0, 9, 0.002},  {0.3, 1, 0.3, 0.3},    {0.01, 1, 0.3, 0.01},
      {0.0015, 1, 0.3, 0.0015}, {0.01, 1, 0.3, 0.0015}, {0.05, 2, 0.05, 0.05},
  };
  // Must grow with every call: a report at iteration 0 counts as a new training and would put the
  // round back to 0, as the end of this test shows.
  long iteration = 0;
  double previous = 0;
  for (const step& s : steps) {
    sink.training_progress(iteration, 100000, s.precision);
    iteration += 64;
    const progress_report p = sink.snapshot();
    EXPECT_EQ(p.round, s.round) << s.precision;
    EXPECT_DOUBLE_EQ(p.round_peak, s.peak) << s.precision;
    EXPECT_DOUBLE_EQ(p.round_lowest, s.lowest) << s.precision;
    // Each round starts where the one before ended, at least.
    if (s.round > 0 && p.round_peak == s.precision) {
      // Peak and current precision agree here only on the step that opens a round, so `previous`
      // is still the last figure of the round before. The bar must not jump back at that point.
      EXPECT_GE(progress_fraction(p), previous);
    }
    previous = progress_fraction(p);
  }
  // A new training starts afresh.
  sink.training_progress(0, 100000, 0.5);
  EXPECT_EQ(sink.snapshot().round, 0);
}

// The estimate is elapsed * (1 - fraction) / fraction: 15 s at a quarter leaves 15 * 0.75 / 0.25 =
// 45 s, and 400 s at a tenth leaves 3600 s, shown as 1 h. The unit changes once 60 s are reached.
// A remainder of 0.01 s still reads as 1 s, while a finished bar gives no text.
TEST(Progress, TheTimeLeftFollowsThePaceOnceEnoughIsKnown) {
  struct entry {
    double fraction, elapsed;
    const char* text;
  } cases[] = {
      {0.01, 30, ""},    // too early to tell
      {0.5, 1, ""},      // too soon
      {0.5, 10, "about 10 s left"},
      {0.25, 15, "about 45 s left"}, {0.25, 20, "about 1 min left"},
      {0.1, 400, "about 1 h left"},  {0.999, 10, "about 1 s left"},
      {1, 10, ""},
  };
  for (const entry& e : cases) {
    EXPECT_EQ(time_left_text(e.fraction, e.elapsed), e.text) << e.fraction << " " << e.elapsed;
  }
}

// The sink keeps a loop's step only while trainings of that loop follow.
TEST(Progress, SinkForgetsTheFoldsWhenATrainingOutsideThemStarts) {
  progress_sink sink;
  sink.target = [] { return 0.01; };
  sink.loop_progress("run", 1, 3);
  sink.loop_progress("fold", 1, 2);
  // Iteration 0 opens a training and ties it to the fold just reported. The call at 64 continues
  // it, so the first precision stays 0.5 while the lowest drops to 0.05.
  sink.training_progress(0, 1000, 0.5);
  sink.training_progress(64, 1000, 0.05);
  progress_report p = sink.snapshot();
  EXPECT_EQ(p.fold, 1);
  EXPECT_EQ(p.run, 1);
  EXPECT_DOUBLE_EQ(p.first_precision, 0.5);
  EXPECT_DOUBLE_EQ(p.lowest_precision, 0.05);
  EXPECT_DOUBLE_EQ(p.target, 0.01);
  sink.loop_progress("fold", 2, 2);
  sink.training_progress(0, 1000, 0.7);
  EXPECT_EQ(sink.snapshot().fold, 2);
  EXPECT_DOUBLE_EQ(sink.snapshot().first_precision, 0.7);
  // The re-training on the whole set: no fold reported before it.
  sink.training_progress(0, 1000, 0.9);
  p = sink.snapshot();
  // The fold step was used up by the training before, so a second start without a new fold report
  // clears it. The run lies outside the folds and stays.
  EXPECT_EQ(p.fold, 0);
  EXPECT_EQ(p.folds, 0);
  EXPECT_EQ(p.run, 1);
  // A new run starts afresh.
  sink.loop_progress("run", 2, 3);
  // Reporting a new run drops the old training's figures until the next training starts.
  EXPECT_FALSE(sink.snapshot().training);
  EXPECT_FALSE(sink.cancel_requested());
  // A cancel request stays set until reset(), so a sink used for another command has to be reset
  // first.
  sink.cancel();
  EXPECT_TRUE(sink.cancel_requested());
  sink.reset();
  EXPECT_FALSE(sink.cancel_requested());
}

// A box of a running command never holds it up: it is kept for the end.
TEST(EndOfRun, AWorkersBoxReturnsAtOnceAndIsKeptForTheEnd) {
  ui_queue queue;
  // Stands in for the real window and counts the boxes that reach it; a box raised through the
  // worker must not.
  struct null_window : window_interface {
    int checked(control) override { return 0; }
    std::string text(control) override { return ""; }
    void set_text(control, const std::string&) override {}
    void message_box(const std::string&, const std::string&, box_icon) override { ++shown; }
    int shown = 0;
  } target;
  worker_window worker(target, queue);
  // Nobody drains the queue: a box that waited for an answer would hang.
  std::thread run([&worker] {
    worker.message_box("Slow kernel", "Warning", box_icon::warning);
    worker.message_box("Finished", "Orvane", box_icon::information);
  });
  // The join comes before any check, so the counter and the kept boxes are read only after the
  // thread has finished with them.
  run.join();
  EXPECT_EQ(target.shown, 0);
  const std::vector<run_box> boxes = worker.take_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Slow kernel");
  // Taking the boxes also empties the store, so a box is handed over once.
  EXPECT_TRUE(worker.take_boxes().empty());
}

// Leading stars and an upper-case "ERROR:" go, also when both are present, and so do a trailing
// colon and space. "Error" in mixed case is part of the sentence and stays. A title of stars alone
// becomes empty.
TEST(EndOfRun, TitlesLoseTheLogsDecoration) {
  const std::pair<const char*, const char*> cases[] = {
      {"*** Error while reading input: ", "Error while reading input"},
      {"ERROR: Could not read file ", "Could not read file"},
      {"*** ERROR: Need at least two examples to learn.", "Need at least two examples to learn."},
      {"Failed to open file", "Failed to open file"},
      {"Orvane", "Orvane"},
      {"***", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_title(c.first), c.second) << c.first;
}

TEST(EndOfRun, TheOutcomeComesFromTheBoxesOfTheRun) {
  const run_box finished{"Finished", "Orvane", box_icon::information};
  const run_box approximate{"Finished\n1 training stopped at its iteration limit", "Orvane",
                            box_icon::warning};
  const run_box warning{"The model was trained with the kernel dot", "Warning", box_icon::warning};
  // The icon says information although this is an error, so the outcome cannot be read from the
  // icon of the box.
  const run_box read_error{"Attribute is no number", "*** Error while reading input: ",
                           box_icon::information};
  // Here the message sits in the title and the text is only "Error"; the outcome swaps them, so
  // that the user reads the message as text.
  const run_box title_only{"Error", "*** ERROR: You did not enter the training set",
                           box_icon::information};
  const run_box cancelled{"Cancelled", "Orvane", box_icon::information};
  const run_box no_file{"No training file selected", "Error", box_icon::information};

  run_outcome o = command_outcome({warning, finished}, false, {"data.txt"});
  EXPECT_EQ(o.kind, run_outcome::finished);
  // A warning ahead of the final box becomes a note with its title in front. The approximate box
  // below is a final box with a warning icon, and its whole text is the note.
  EXPECT_EQ(o.notes, std::vector<std::string>{"Warning: The model was trained with the kernel dot"});
  o = command_outcome({approximate}, false, {});
  EXPECT_EQ(o.notes, std::vector<std::string>{approximate.text});
  o = command_outcome({cancelled}, true, {});
  EXPECT_EQ(o.kind, run_outcome::cancelled);
  EXPECT_TRUE(o.notes.empty());

  // An error: the error icon, a plain title, the files its text does not
  // name already.
  o = command_outcome({warning, read_error}, false, {"/data/m-svm.txt", "/data/test.txt"});
  EXPECT_EQ(o.kind, run_outcome::failed);
  EXPECT_EQ(o.error.icon, box_icon::error);
  EXPECT_EQ(o.error.title, "Error while reading input");
  EXPECT_EQ(o.error.text, "Attribute is no number\n\nFiles: /data/m-svm.txt, /data/test.txt");
  EXPECT_EQ(o.notes.size(), 1u);
  o = command_outcome({title_only}, false, {"in.txt"});
  EXPECT_EQ(o.error.title, "Error");
  EXPECT_EQ(o.error.text, "You did not enter the training set\n\nFile: in.txt");
  // A command that ended early with its box (no file chosen) failed too,
  // cancelled or not.
  o = command_outcome({no_file}, true, {""});
  // An empty file name adds no "File:" line. In the next case the text already names in.txt, so
  // the line is left out there too.
  EXPECT_EQ(o.kind, run_outcome::failed);
  EXPECT_EQ(o.error.text, "No training file selected");
  o = command_outcome({{"in.txt", "ERROR: Could not read file", box_icon::information}}, false,
                      {"in.txt"});
  EXPECT_EQ(o.error.text, "in.txt");
}

// A consistent two-class result: the four counts add up to the 20 test examples, and the 18 on the
// diagonal give the accuracy of 0.9. The MSE has nine digits so that rounding to eight shows. Each
// test gets its own copy to change.
run_results learn_results() {
  run_results r;
  r.command = "Learn";
  r.input_file = "/data/iris.txt";
  r.svm_kind = "PSVM generated";
  r.pattern = true;
  r.trained = true;
  r.training_examples = 40;
  r.training.number_svs = 13;
  r.training.number_bsv = 7;
  r.training.accuracy = 0.975;
  test_report t;
  t.file = "/data/iris.txt";
  t.examples = 20;
  t.tested = true;
  t.pattern = true;
  t.result.accuracy = 0.9;
  t.result.precision = 0.9;
  t.result.recall = 0.9;
  t.result.MSE = 0.123456789;
  t.labels = {"+1", "-1"};
  t.counts = {{9, 1}, {1, 9}};
  r.tests.push_back(t);
  r.files_written = {"/data/iris-svm.txt"};
  return r;
}

TEST(Summary, ALearnShowsItsTestFirstWithTheConfusionTableThenTheTraining) {
  const std::string text = results_summary(learn_results());
  EXPECT_EQ(text.substr(0, text.find('\n')), "Learn  /data/iris.txt");
  EXPECT_THAT(text, HasSubstr("Test 1: /data/iris.txt (20 examples)\n  Accuracy  : 0.9\n"));
  // Eight significant digits, as output.txt.
  EXPECT_THAT(text, HasSubstr("MSE : 0.12345679\n"));
  EXPECT_THAT(text, HasSubstr("   +1   -1\n"));
  EXPECT_THAT(text, HasSubstr("   +1    9    1\n"));
  EXPECT_THAT(text, HasSubstr("   -1    1    9\n"));
  EXPECT_THAT(text, HasSubstr("Support Vectors : 13\n  Bounded SVs     : 7\n"));
  EXPECT_LT(text.find("Test 1"), text.find("Training on 40 examples"));
  EXPECT_THAT(text, HasSubstr("Files written:\n  /data/iris-svm.txt\n"));
  EXPECT_THAT(text, Not(HasSubstr("Search for C")));
}

// All columns share one width, set by the longest label: "versicolor" has 10 characters and gets
// 12 columns, and the counts are padded to the same.
TEST(Summary, AMultiClassTableHasARowAndAColumnPerLabel) {
  run_results r = learn_results();
  r.tests[0].labels = {"setosa", "versicolor", "virginica"};
  r.tests[0].counts = {{10, 0, 0}, {0, 9, 1}, {0, 2, 8}};
  const std::string text = results_summary(r);
  EXPECT_THAT(text, HasSubstr("      setosa  versicolor   virginica\n"));
  EXPECT_THAT(text, HasSubstr("  versicolor           0           9           1\n"));
}

TEST(Summary, OptimizeNamesTheBestRunWithItsSettingsAndTheResultsFile) {
  // The flag after C says which of the next two values applies: false shows epsilon, true shows
  // nu. Run 3 has no valid MSE and must not win.
  run_results r;
  r.command = "Optimize";
  r.input_file = "data.txt";
  r.runs = {{1, 0.5, 10, false, 0.01, 0, {"type dot"}},
            {2, 0.02, 100, false, 0.1, 0, {"type radial", "gamma 0.5"}},
            {3, NAN, 1, true, 0, 0.4, {"type anova", "gamma 0.2", "degree 3"}},
            {4, 0.3, 1, true, 0, 0.4, {"type anova", "gamma 0.2", "degree 3"}}};
  r.files_written = {"data-svm.txt", "data-opt.csv"};
  // The result is an index into `runs`, not a run number: index 1 is the run the summary calls 2.
  EXPECT_EQ(best_optimize_run(r), 1);
  const std::string text = results_summary(r);
  EXPECT_THAT(text, HasSubstr("4 runs\n"));
  EXPECT_THAT(text, HasSubstr("Best run: 2, MSE 0.02\n  C 100, epsilon 0.1, type radial, gamma 0.5\n"));
  EXPECT_THAT(text, HasSubstr("Results file: data-opt.csv\n"));
  EXPECT_EQ(optimize_settings(r.runs[3]), "C 1, nu 0.4, type anova, gamma 0.2, degree 3");
  EXPECT_EQ(available_plots(r), std::vector<plot_kind>{plot_kind::optimize_runs});
}

TEST(Summary, PlotsOnOfferFollowTheData) {
  run_results r = learn_results();
  EXPECT_TRUE(available_plots(r).empty());
  // A map is on offer once it has attributes and values, here nx * ny = 4 of them. The plots come
  // in a fixed order, the map before the search for C.
  r.map.attributes = 2;
  r.map.nx = r.map.ny = 2;
  r.map.f = {1, 1, -1, -1};
  r.c_search = {{0.1, 0.2}, {1, 0.1}};
  r.searched_C = true;
  r.best_C = 1;
  EXPECT_EQ(available_plots(r), (std::vector<plot_kind>{plot_kind::model_map, plot_kind::c_search}));
  EXPECT_EQ(plot_title(plot_kind::model_map, r), "Decision map");
  r.map.attributes = 1;
  // The title depends on the number of attributes: `pattern` is still true here, yet one attribute
  // makes it a curve.
  EXPECT_EQ(plot_title(plot_kind::model_map, r), "Fitted curve");
}

// The arguments come without the program's name. A relative path is joined to the folder and its
// ".." is folded away, an absolute one is kept, and an absent or empty argument means no file.
TEST(StartUp, TheFirstArgumentIsTheInputFileResolvedAgainstTheCurrentFolder) {
  struct entry {
    std::vector<std::string> arguments;
    const char* file;
  } cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"data.txt"}, "/home/u/work/data.txt"},
      {{"../sets/iris.txt"}, "/home/u/sets/iris.txt"},
      {{"/srv/x.txt", "ignored"}, "/srv/x.txt"},
  };
  for (const entry& e : cases) {
    EXPECT_EQ(start_input_file(e.arguments, "/home/u/work"), e.file);
  }
}

}  // namespace
