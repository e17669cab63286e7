/*
 * Keeps a copy of one command's results and paints the chosen plot from it whenever FLTK redraws
 * the widget. Showing or clearing a plot only changes that state and asks for a redraw. The
 * drawing itself is left to draw_plot, which reaches FLTK through a stateless adapter.
 */
#include "ui/results_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

namespace {

// The plots' canvas on FLTK's current drawing surface (the window, or an
// image being saved).
class fltk_canvas : public plot_canvas {
 public:
  void colour(rgb c) override { fl_color(fl_rgb_color(c.r, c.g, c.b)); }
  void line_style(int width, bool dashed) override {
    fl_line_style(dashed ? FL_DASH : FL_SOLID, width);
  }
  void line(int x0, int y0, int x1, int y1) override { fl_line(x0, y0, x1, y1); }
  void rect(int x, int y, int w, int h) override { fl_rect(x, y, w, h); }
  void fill_rect(int x, int y, int w, int h) override { fl_rectf(x, y, w, h); }
  // FLTK takes a bounding box, so the odd side 2r+1 centres the disc on a pixel: r = 3 gives 7
  // pixels, cx-3 to cx+3.
  void disc(int cx, int cy, int r) override { fl_pie(cx - r, cy - r, 2 * r + 1, 2 * r + 1, 0, 360); }
  void circle(int cx, int cy, int r) override { fl_arc(cx - r, cy - r, 2 * r + 1, 2 * r + 1, 0, 360); }
  void font(bool bold, int size) override { fl_font(bold ? FL_HELVETICA_BOLD : FL_HELVETICA, size); }
  void text(const std::string& s, int x, int baseline) override { fl_draw(s.c_str(), x, baseline); }
  int text_width(const std::string& s) override { return static_cast<int>(fl_width(s.c_str())); }
  int text_height() override { return fl_height(); }
  int text_descent() override { return fl_descent(); }
  void image(const unsigned char* pixels, int x, int y, int w, int h) override {
    fl_draw_image(pixels, x, y, w, h, 3);
  }
  void push_clip(int x, int y, int w, int h) override { fl_push_clip(x, y, w, h); }
  void pop_clip() override { fl_pop_clip(); }
};

}  // namespace

plot_view::plot_view(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  box(FL_DOWN_BOX);
  color(FL_WHITE);
}

void plot_view::show_plot(const run_results& r, plot_kind kind) {
  const std::vector<plot_kind> kinds = available_plots(r);
  // A kind these results have no data for leaves the view empty, so draw() shows the note instead.
  has_plot_ = std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  results_ = has_plot_ ? r : run_results();
  kind_ = kind;
  redraw();
}

void plot_view::clear_plot() {
  has_plot_ = false;
  results_ = run_results();
  redraw();
}

void plot_view::draw() {
  draw_box();
  // The frame's offset is taken off twice, once for each side, so the plot's background doesn't
  // cover the border.
  const int dx = Fl::box_dx(box()), dy = Fl::box_dy(box());
  fltk_canvas canvas;
  draw_plot(canvas, results_, kind_, has_plot_, x() + dx, y() + dy, w() - 2 * dx, h() - 2 * dy);
  // FLTK's line style is global; without this reset, a dashed or wide line would carry over to
  // widgets drawn next.
  fl_line_style(FL_SOLID, 0);
}
