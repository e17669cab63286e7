// The FLTK window's plot: a widget that draws the shared plots (ui/plots.h)
// with FLTK's own drawing, and saving what it shows as a PNG file.
#ifndef ORVANE_UI_RESULTS_VIEW_H
#define ORVANE_UI_RESULTS_VIEW_H

#include <FL/Fl_Widget.H>

#include <string>

#include "app/results.h"
#include "ui/plots.h"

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
  run_results results_;
  plot_kind kind_ = plot_kind::model_map;
  bool has_plot_ = false;
};

// Writes what `w` shows into a PNG file; false when it cannot.
bool save_widget_png(Fl_Widget& w, const std::string& filename);

#endif
