// What a command found, shown the same way by both windows: the summary
// text of the results panel and the plots (decision map or fitted curve,
// the search for C, the Optimize runs). The plots draw on a plot_canvas;
// each window gives its own (FLTK's drawing, GDI), so only the canvas
// differs between them.
#ifndef ORVANE_UI_PLOTS_H
#define ORVANE_UI_PLOTS_H

#include <string>
#include <vector>

#include "app/results.h"

// The results as text: what the command said beside its figures (notes),
// the test reports with their confusion tables, the training statistics,
// the cross-validation summary, the best C, the best Optimize run, the
// files written. Numbers read as in output.txt.
std::string results_summary(const run_results& r, const std::vector<std::string>& notes = {});

enum class plot_kind { model_map, c_search, optimize_runs };
// The plots `r` has data for, in the order the panel offers them.
std::vector<plot_kind> available_plots(const run_results& r);
std::string plot_title(plot_kind kind, const run_results& r);
// The title drawn above a decision map or curve: what it shows, the
// attributes on its axes and, for data of more attributes, that the
// others are held at their means.
std::string map_title(const model_map& m);

// The model file whose map `r` can draw again, against other attributes:
// the one Learn saved, or the one Predict applied ("" for none).
std::string map_model_file(const run_results& r);
// Gives results without a map (a model of more than two classes, a model
// Predict applied) the map of their model file on its first two
// attributes, when there is one.
void complete_map(run_results& r);

// The index of the Optimize run with the lowest MSE (-1: none).
int best_optimize_run(const run_results& r);
// "C 10, epsilon 0.01, type radial, gamma 0.5".
std::string optimize_settings(const optimize_run& run);

struct rgb {
  unsigned char r, g, b;
};
// Colours of two classes: points, and the background of their side.
extern const rgb positive_point, negative_point, positive_side, negative_side;
// Of class k of a map of more classes: its points and its region.
rgb class_point(int k);
rgb class_side(int k);

// Where a plot draws. Coordinates are pixels, y downward; text is placed
// by its baseline.
class plot_canvas {
 public:
  virtual ~plot_canvas() = default;
  virtual void colour(rgb c) = 0;
  // Lines and outlines from now on: `width` pixels, dashed or solid.
  virtual void line_style(int width, bool dashed) = 0;
  virtual void line(int x0, int y0, int x1, int y1) = 0;
  virtual void rect(int x, int y, int w, int h) = 0;
  virtual void fill_rect(int x, int y, int w, int h) = 0;
  // A filled disc and a circle's outline around (cx, cy).
  virtual void disc(int cx, int cy, int r) = 0;
  virtual void circle(int cx, int cy, int r) = 0;
  virtual void font(bool bold, int size) = 0;
  virtual void text(const std::string& s, int x, int baseline) = 0;
  virtual int text_width(const std::string& s) = 0;
  virtual int text_height() = 0;
  virtual int text_descent() = 0;
  // w x h pixels of 3 bytes (red, green, blue), rows top down.
  virtual void image(const unsigned char* pixels, int x, int y, int w, int h) = 0;
  virtual void push_clip(int x, int y, int w, int h) = 0;
  virtual void pop_clip() = 0;
};

// Draws `kind` of `r` into the rectangle, its background included; with
// `has_plot` false, the note that plots appear after a command.
void draw_plot(plot_canvas& c, const run_results& r, plot_kind kind, bool has_plot, int x, int y,
               int w, int h);

#endif
