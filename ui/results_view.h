// Showing what a command found: the summary text of the results panel and
// the plots (decision map or regression curve, the search for C, the
// Optimize runs), drawn with FLTK's own drawing.
#ifndef ORVANE_UI_RESULTS_VIEW_H
#define ORVANE_UI_RESULTS_VIEW_H

#include <FL/Fl_Widget.H>

#include <string>
#include <vector>

#include "app/results.h"

// The results as text: training statistics, cross-validation summary,
// best C, each test report with its confusion table, the best Optimize
// run, the files written. Numbers read as in output.txt.
std::string results_summary(const run_results& r);

enum class plot_kind { model_map, c_search, optimize_runs };
// The plots `r` has data for, in the order the panel offers them.
std::vector<plot_kind> available_plots(const run_results& r);
const char* plot_title(plot_kind kind, const run_results& r);

// The index of the Optimize run with the lowest MSE (-1: none).
int best_optimize_run(const run_results& r);
// "C 10, epsilon 0.01, type radial, gamma 0.5".
std::string optimize_settings(const optimize_run& run);

// Colours of the two classes: points, and the background of their side.
struct rgb {
  unsigned char r, g, b;
};
extern const rgb positive_point, negative_point, positive_side, negative_side;

class plot_view : public Fl_Widget {
 public:
  plot_view(int x, int y, int w, int h);
  // Shows `kind` of `r` (a copy is kept); nothing when `r` has no data for it.
  void show_plot(const run_results& r, plot_kind kind);
  void clear_plot();
  bool has_plot() const { return has_plot_; }
  plot_kind kind() const { return kind_; }

 protected:
  void draw() override;

 private:
  void draw_model_map(int x, int y, int w, int h);
  void draw_c_search(int x, int y, int w, int h);
  void draw_optimize_runs(int x, int y, int w, int h);

  run_results results_;
  plot_kind kind_ = plot_kind::model_map;
  bool has_plot_ = false;
};

// Writes what `w` shows into a PNG file; false when it cannot.
bool save_widget_png(Fl_Widget& w, const std::string& filename);

#endif
