/*
 * Turns a finished run_results into a text summary and into plots drawn with FLTK. available_plots
 * decides which plots the data supports, and show_plot uses it to accept or refuse a kind before
 * copying the results into the widget. FLTK later calls draw, which sets up clipping and margins
 * and passes the inner rectangle to one of three drawing methods. Those choose axis ranges first,
 * then convert values to pixels through the axis helper, and draw the frame and labels last. Both
 * the summary and the Optimize plot get their best run from best_optimize_run, so they name the
 * same one.
 */
#include "ui/results_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

// A const at namespace scope is private to its source file by default. The extern declarations in
// the included header give these four external linkage, so that include must stay for other files
// to link against them.
const rgb positive_point = {30, 90, 220};
const rgb negative_point = {225, 85, 20};
const rgb positive_side = {196, 216, 255};
const rgb negative_side = {255, 214, 188};

namespace {

// Numbers as output.txt writes them after Learn set 8 significant digits.
std::string num(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

// Three significant digits keep tick labels narrow: 0.12345 becomes 0.123, while 1000 switches to
// exponent form and reads 1e+03.
std::string short_num(double v) {
  std::ostringstream s;
  s.precision(3);
  s << v;
  return s.str();
}

// Callers check a pattern flag before calling this. The values are printed as stored, not scaled
// to percent.
void classification_lines(std::ostringstream& out, const svm_result& r, const char* indent) {
  out << indent << "Accuracy  : " << num(r.accuracy) << "\n";
  out << indent << "Precision : " << num(r.precision) << "\n";
  out << indent << "Recall    : " << num(r.recall) << "\n";
}

// Rows are true labels and columns predicted ones. Nothing is printed without labels or when the
// number of count rows differs from the number of labels, because the loop below uses one index
// for both.
void confusion_table(std::ostringstream& out, const test_report& t) {
  const std::size_t k = t.labels.size();
  if (k == 0 || t.counts.size() != k) return;
  // One width serves the whole table: at least 5, or the longest count or label plus 2 blanks. A
  // count of 12345 gives 7. Since setw applies to a single output, it is repeated for each cell.
  std::size_t width = 5;
  for (const auto& row : t.counts) {
    for (long c : row) width = std::max(width, std::to_string(c).size() + 2);
  }
  for (const std::string& label : t.labels) width = std::max(width, label.size() + 2);
  out << "    true \\ predicted\n";
  out << "    " << std::setw(static_cast<int>(width)) << "";
  for (const std::string& label : t.labels) out << std::setw(static_cast<int>(width)) << label;
  out << "\n";
  for (std::size_t i = 0; i < k; ++i) {
    out << "    " << std::setw(static_cast<int>(width)) << t.labels[i];
    for (long c : t.counts[i]) out << std::setw(static_cast<int>(width)) << c;
    out << "\n";
  }
}

}  // namespace

// NaN runs are skipped because comparisons with NaN are false, so a NaN in first place would never
// be beaten. The strict < keeps the earlier run on a tie: MSEs NaN, 0.4, 0.2, 0.2 give index 2.
int best_optimize_run(const run_results& r) {
  int best = -1;
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    if (std::isnan(r.runs[i].MSE)) continue;
    if (best < 0 || r.runs[i].MSE < r.runs[static_cast<std::size_t>(best)].MSE) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Uses the stream's default 6 significant digits, fewer than num gives. nu_run decides whether nu
// or epsilon is shown, and empty kernel lines are dropped so that no doubled commas appear.
std::string optimize_settings(const optimize_run& run) {
  std::ostringstream s;
  s << "C " << run.C << ", ";
  if (run.nu_run) {
    s << "nu " << run.nu;
  } else {
    s << "epsilon " << run.epsilon;
  }
  for (const std::string& line : run.kernel_lines) {
    if (!line.empty()) s << ", " << line;
  }
  return s.str();
}

std::string results_summary(const run_results& r) {
  std::ostringstream out;
  out << r.command;
  if (!r.input_file.empty()) out << "  " << r.input_file;
  out << "\n";
  if (!r.svm_kind.empty() && r.command != "Optimize") out << r.svm_kind << "\n";

  if (r.command == "Optimize") {
    out << r.runs.size() << (r.runs.size() == 1 ? " run" : " runs") << "\n";
    const int best = best_optimize_run(r);
    // With no runs, or with NaN in all of them, best is -1 and the best-run lines are left out.
    if (best >= 0) {
      const optimize_run& b = r.runs[static_cast<std::size_t>(best)];
      out << "Best run: " << b.run << ", MSE " << num(b.MSE) << "\n";
      out << "  " << optimize_settings(b) << "\n";
    }
    for (const std::string& f : r.files_written) {
      // The size test comes first because size() is unsigned: for a name shorter than 4
      // characters, size() - 4 would wrap to a huge position and compare would throw. The match is
      // case-sensitive.
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".csv") == 0) out << "Results file: " << f << "\n";
    }
  } else {
    // The tests first: they are what a Learn is judged by.
    int n = 0;
    for (const test_report& t : r.tests) {
      if (!t.tested) continue;
      out << "\nTest " << ++n << ": " << t.file << " (" << t.examples << " examples)\n";
      if (t.pattern) classification_lines(out, t.result, "  ");
      out << "  MSE : " << num(t.result.MSE) << "\n";
      out << "  Average loss : " << num(t.result.loss) << "\n";
      confusion_table(out, t);
    }
    for (const test_report& t : r.tests) {
      if (!t.tested) out << "\nPredicted: " << t.file << " (" << t.examples << " examples)\n";
    }
    if (r.trained) {
      out << "\nTraining on " << r.training_examples << " examples\n";
      out << "  Support Vectors : " << r.training.number_svs << "\n";
      out << "  Bounded SVs     : " << r.training.number_bsv << "\n";
      if (r.pattern) classification_lines(out, r.training, "  ");
      out << "  MSE : " << num(r.training.MSE) << "\n";
    }
    if (r.cv_folds > 0) {
      out << "\nCross-validation, " << r.cv_folds << " steps (test parts, averaged)\n";
      if (r.pattern) classification_lines(out, r.cv, "  ");
      out << "  MSE : " << num(r.cv.MSE) << "\n";
      out << "  Support Vectors : " << r.cv.number_svs << "\n";
    }
    if (r.searched_C) {
      out << "\nSearch for C: best C = " << num(r.best_C) << " (" << r.c_search.size()
          << " trials)\n";
    }
  }
  // Shared by both branches, so an Optimize run lists its files here as well.
  if (!r.files_written.empty()) {
    out << "\nFiles written:\n";
    for (const std::string& f : r.files_written) out << "  " << f << "\n";
  }
  return out.str();
}

std::vector<plot_kind> available_plots(const run_results& r) {
  std::vector<plot_kind> kinds;
  if (r.map.attributes > 0 && !r.map.f.empty()) kinds.push_back(plot_kind::model_map);
  // A cross-validation without a search for C still earns this chart, because draw_c_search can
  // build a single point from it. Keep the two conditions in step.
  const bool c_chart = r.c_search.size() > 0 || r.cv_folds > 0;
  if (c_chart && r.command != "Optimize") kinds.push_back(plot_kind::c_search);
  if (!r.runs.empty()) kinds.push_back(plot_kind::optimize_runs);
  return kinds;
}

// Returns string literals, so the caller has nothing to free. The final return covers a value
// outside the enumerators.
const char* plot_title(plot_kind kind, const run_results& r) {
  switch (kind) {
    case plot_kind::model_map:
      return r.map.attributes == 2 ? "Decision map" : "Fitted curve";
    case plot_kind::c_search:
      return "Error against C";
    case plot_kind::optimize_runs:
      return "Optimize runs";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

Fl_Color colour(const rgb& c) { return fl_rgb_color(c.r, c.g, c.b); }

// Maps data values to pixels along one axis, linearly or by log10.
struct axis {
  // On a log axis lo and hi are still plain data values, not exponents, and must be above 0. For a
  // vertical axis, from is the bottom pixel and to the top one, which makes larger values rise on
  // screen.
  double lo = 0, hi = 1;
  bool log = false;
  int from = 0, to = 1;  // pixels of lo and hi

  double t(double v) const {
    if (log) v = std::log10(v);
    const double a = log ? std::log10(lo) : lo;
    const double b = log ? std::log10(hi) : hi;
    // A range of zero width puts values in the middle instead of dividing by zero.
    return b == a ? 0.5 : (v - a) / (b - a);
  }
  // With lo 0, hi 10, from 200 and to 100, the value 2.5 has t = 0.25 and lands on pixel 175.
  int px(double v) const { return static_cast<int>(std::lround(from + t(v) * (to - from))); }

  // Tick values: powers of ten on a log axis, 1-2-5 steps otherwise.
  std::vector<double> ticks() const {
    std::vector<double> out;
    if (log) {
      // The 1e-9 slack keeps a decade lying exactly on an end of the range when log10 rounds
      // slightly to the wrong side.
      const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
      const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
      // At most about seven labels: every decade, or every second ...
      const int step = std::max(1, (last - first + 6) / 7);
      for (int e = first; e <= last; e += step) out.push_back(std::pow(10.0, e));
      return out;
    }
    const double span = hi - lo;
    // Written as a negated > so that a NaN span also returns here, before log10 is taken.
    if (!(span > 0)) return {lo};
    // Aims at about five intervals and rounds the step up to 1, 2, 5 or 10 times a power of ten. A
    // range of -0.8 to 10.8 has raw 2.32 and mag 1, so the step is 5 and the ticks are 0, 5 and
    // 10.
    const double raw = span / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      step = m * mag;
      if (step >= raw) break;
    }
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
      // Rounding can leave a tiny remainder or a negative zero where 0 is meant, which would be
      // labelled as such. Values within a billionth of a step become plain 0.
      out.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
    }
    return out;
  }
};

// A range around the values, for a linear axis.
void linear_range(axis& a, double lo, double hi) {
  // Equal ends need an artificial width: 5 and 5 become 4.5 to 5.5, and 0 and 0 become -1 to 1.
  // Otherwise 8% is added at both ends, so 0 to 10 becomes -0.8 to 10.8.
  if (!(hi > lo)) {
    lo -= lo == 0 ? 1 : std::fabs(lo) * 0.1;
    hi += hi == 0 ? 1 : std::fabs(hi) * 0.1;
  } else {
    const double pad = (hi - lo) * 0.08;
    lo -= pad;
    hi += pad;
  }
  a.lo = lo;
  a.hi = hi;
}

// A range of whole decades around positive values, for a log axis.
void log_range(axis& a, double lo, double hi) {
  a.log = true;
  // A fifth of a decade beyond the outermost values keeps them off the frame.
  double l = std::log10(lo), h = std::log10(hi);
  // Data covering less than a decade is widened to one around its logarithmic middle. A single
  // value of 10 gives exponents 0.5 to 1.5, then 0.3 to 1.7 after the margin, or about 2 to 50.
  if (h - l < 1) {
    const double mid = (l + h) / 2;
    l = mid - 0.5;
    h = mid + 0.5;
  }
  a.lo = std::pow(10.0, l - 0.2);
  a.hi = std::pow(10.0, h + 0.2);
}

// Expects both axes to have their pixel ends set. The font is chosen before anything is measured,
// since fl_width and fl_height use the current one. Labels fall outside the frame, in the margins
// plot_view::draw reserves.
void draw_axes(const axis& ax, const axis& ay, const char* x_label, const char* y_label) {
  const int left = ax.from, right = ax.to, bottom = ay.from, top = ay.to;
  fl_font(FL_HELVETICA, 11);
  fl_color(FL_BLACK);
  fl_line_style(FL_SOLID, 1);
  fl_rect(left, top, right - left + 1, bottom - top + 1);
  for (double v : ax.ticks()) {
    const int x = ax.px(v);
    fl_color(FL_BLACK);
    fl_line(x, bottom, x, bottom + 4);
    const std::string label = short_num(v);
    const int w = static_cast<int>(fl_width(label.c_str()));
    // Labels at the ends stay inside the plot's width.
    const int at = std::min(std::max(x - w / 2, left - 20), right + 12 - w);
    fl_draw(label.c_str(), at, bottom + 5 + fl_height() - fl_descent());
  }
  for (double v : ay.ticks()) {
    const int y = ay.px(v);
    fl_color(FL_BLACK);
    fl_line(left - 4, y, left, y);
    const std::string label = short_num(v);
    const int w = static_cast<int>(fl_width(label.c_str()));
    fl_draw(label.c_str(), left - 6 - w, y + fl_height() / 2 - fl_descent());
  }
  fl_color(FL_BLACK);
  const int xw = static_cast<int>(fl_width(x_label));
  fl_draw(x_label, (left + right) / 2 - xw / 2, bottom + 18 + fl_height());
  // The y axis is named above it, written across: rotated text does not
  // reach every drawing surface (a plot saved as PNG lost it).
  fl_draw(y_label, std::max(left - 56, left - static_cast<int>(fl_width(y_label)) / 2), top - 6);
}

// The size 2r + 1 is odd, so the disc has a centre pixel at (x, y).
void dot(int x, int y, int r, Fl_Color c) {
  fl_color(c);
  fl_pie(x - r, y - r, 2 * r + 1, 2 * r + 1, 0, 360);
}

// Leaves the line style solid and 1 pixel wide, so a caller drawing dashed or thick lines
// afterwards must set its style again.
void ring(int x, int y, int r, Fl_Color c) {
  fl_color(c);
  fl_line_style(FL_SOLID, 2);
  fl_arc(x - r, y - r, 2 * r + 1, 2 * r + 1, 0, 360);
  fl_line_style(FL_SOLID, 1);
}

// The line segments where f crosses `level`, cell by cell (marching
// squares), in grid coordinates.
void contour(const model_map& m, double level, const axis& ax, const axis& ay) {
  // Linear interpolation of the crossing along an edge: -1 and 3 cross level 0 at (-1 - 0) / (-1 -
  // 3) = 0.25. It is called only when the ends lie on different sides of the level, so a and b
  // differ and the divisor is not zero.
  auto cross = [level](double a, double b) { return (a - level) / (a - b); };
  auto gx = [&](double ix) { return m.x_min + (m.x_max - m.x_min) * ix / (m.nx - 1); };
  auto gy = [&](double iy) { return m.y_min + (m.y_max - m.y_min) * iy / (m.ny - 1); };
  for (int iy = 0; iy + 1 < m.ny; ++iy) {
    for (int ix = 0; ix + 1 < m.nx; ++ix) {
      // The corners go round the cell, so edge e joins corner e to the next one, with cx and cy as
      // their offsets in the same order. Reordering one array means reordering all three.
      const double v[4] = {m.at(ix, iy), m.at(ix + 1, iy), m.at(ix + 1, iy + 1),
                           m.at(ix, iy + 1)};
      const double cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
      double px[4], py[4];
      int found = 0;
      for (int e = 0; e < 4; ++e) {
        const int a = e, b = (e + 1) % 4;
        if ((v[a] > level) == (v[b] > level)) continue;
        const double t = cross(v[a], v[b]);
        px[found] = ix + cx[a] + (cx[b] - cx[a]) * t;
        py[found] = iy + cy[a] + (cy[b] - cy[a]) * t;
        ++found;
      }
      // Going round a closed loop, the side changes an even number of times, so found is 0, 2 or
      // 4. With 4, at a saddle, the crossings are paired in edge order, giving two separate
      // segments.
      for (int s = 0; s + 1 < found; s += 2) {
        fl_line(ax.px(gx(px[s])), ay.px(gy(py[s])), ax.px(gx(px[s + 1])), ay.px(gy(py[s + 1])));
      }
    }
  }
}

// Shares its indices with kernel_names. Adding a kernel means extending both tables and the two
// loops that count to 5, in kernel_index and in the legend.
const Fl_Color kernel_colours[] = {fl_rgb_color(90, 90, 90), fl_rgb_color(30, 90, 220),
                                   fl_rgb_color(225, 85, 20), fl_rgb_color(40, 160, 60),
                                   fl_rgb_color(150, 60, 190)};
const char* const kernel_names[] = {"dot", "polynomial", "radial", "neural", "anova"};

// Needs the first kernel line to be exactly "type " plus a name from the table. A missing or
// different line falls back to index 0 and gets that colour.
int kernel_index(const optimize_run& run) {
  const std::string first = run.kernel_lines.empty() ? "" : run.kernel_lines[0];
  for (int i = 0; i < 5; ++i) {
    if (first == std::string("type ") + kernel_names[i]) return i;
  }
  return 0;
}

}  // namespace

plot_view::plot_view(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  box(FL_DOWN_BOX);
  color(FL_WHITE);
}

// Checking against available_plots means the drawing methods run only for a kind that has data. A
// refused kind is still stored in kind_, but the kept results are emptied. redraw only marks the
// widget; the drawing happens later in draw.
void plot_view::show_plot(const run_results& r, plot_kind kind) {
  const std::vector<plot_kind> kinds = available_plots(r);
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
  const int dx = Fl::box_dx(box()), dy = Fl::box_dy(box());
  const int x0 = x() + dx, y0 = y() + dy, w0 = w() - 2 * dx, h0 = h() - 2 * dy;
  // The clip must be popped on both ways out of this method, or it would go on limiting whatever
  // is drawn next.
  fl_push_clip(x0, y0, w0, h0);
  fl_color(FL_WHITE);
  fl_rectf(x0, y0, w0, h0);
  // The minimum size keeps the plot area positive after the margins: 120 by 100 leaves 42 by 14
  // pixels. draw_model_map relies on that when it sizes its image and divides by w and h.
  if (!has_plot_ || w0 < 120 || h0 < 100) {
    fl_color(FL_DARK3);
    fl_font(FL_HELVETICA, 12);
    fl_draw("Plots appear here after Learn or Optimize.", x0, y0, w0, h0, FL_ALIGN_CENTER);
    fl_pop_clip();
    return;
  }
  // Room for the title above and the axis labels left and below.
  const int left = x0 + 62, top = y0 + 42, right = x0 + w0 - 16, bottom = y0 + h0 - 44;
  switch (kind_) {
    case plot_kind::model_map:
      draw_model_map(left, top, right - left, bottom - top);
      break;
    case plot_kind::c_search:
      draw_c_search(left, top, right - left, bottom - top);
      break;
    case plot_kind::optimize_runs:
      draw_optimize_runs(left, top, right - left, bottom - top);
      break;
  }
  fl_pop_clip();
}

void plot_view::draw_model_map(int x, int y, int w, int h) {
  const model_map& m = results_.map;
  axis ax, ay;
  // The ranges are taken from the map unpadded, so the image, the contours and the axes share the
  // same scale.
  ax.lo = m.x_min;
  ax.hi = m.x_max;
  ax.from = x;
  ax.to = x + w;
  ay.lo = m.y_min;
  ay.hi = m.y_max;
  ay.from = y + h;
  ay.to = y;
  fl_font(FL_HELVETICA_BOLD, 12);
  fl_color(FL_BLACK);
  if (m.attributes == 2) {
    fl_draw("Decision map: f = 0 solid, f = +-1 dashed, support vectors ringed", x, y - 24);
    // The side of the decision function, pixel by pixel, interpolated
    // between the grid's values.
    std::vector<unsigned char> image(static_cast<std::size_t>(w) * h * 3);
    for (int py = 0; py < h; ++py) {
      // Pixel rows count downwards and grid rows upwards, hence the 1.0 minus; the 0.5 samples the
      // pixel's centre. For h = 100 and ny = 11, the top row gives gy = 9.95, so iy = 9 and fy =
      // 0.95. The limit of ny - 2 keeps iy + 1 inside the grid.
      const double gy = (1.0 - (py + 0.5) / h) * (m.ny - 1);
      const int iy = std::min(static_cast<int>(gy), m.ny - 2);
      const double fy = gy - iy;
      for (int px = 0; px < w; ++px) {
        const double gx = (px + 0.5) / w * (m.nx - 1);
        const int ix = std::min(static_cast<int>(gx), m.nx - 2);
        const double fx = gx - ix;
        // Bilinear: blends along x on the two neighbouring grid rows, then blends those results
        // along y.
        const double f = (1 - fy) * ((1 - fx) * m.at(ix, iy) + fx * m.at(ix + 1, iy)) +
                         fy * ((1 - fx) * m.at(ix, iy + 1) + fx * m.at(ix + 1, iy + 1));
        // A value of exactly 0 takes the negative side's colour.
        const rgb side = f > 0 ? positive_side : negative_side;
        // Lighter inside the margin, where |f| < 1.
        const double lift = std::fabs(f) < 1 ? 0.45 : 0;
        unsigned char* p = &image[(static_cast<std::size_t>(py) * w + px) * 3];
        // Moves the channel 45% of the way to white inside the margin: 196 becomes 196 + 59 *
        // 0.45, cut to 222. Outside, lift is 0 and the colour is unchanged.
        p[0] = static_cast<unsigned char>(side.r + (255 - side.r) * lift);
        p[1] = static_cast<unsigned char>(side.g + (255 - side.g) * lift);
        p[2] = static_cast<unsigned char>(side.b + (255 - side.b) * lift);
      }
    }
    // The image fills the whole plot area, so it has to come before the contours, points and
    // frame.
    fl_draw_image(image.data(), x, y, w, h, 3);
    // Colour first, then line style: on Windows, FLTK loses the style when the colour is set after
    // it.
    fl_color(FL_DARK2);
    fl_line_style(FL_DASH, 1);
    contour(m, 1, ax, ay);
    contour(m, -1, ax, ay);
    fl_color(FL_BLACK);
    fl_line_style(FL_SOLID, 2);
    contour(m, 0, ax, ay);
    fl_line_style(FL_SOLID, 1);
    for (const model_map::point& p : m.points) {
      const int px = ax.px(p.x), py = ay.px(p.y);
      dot(px, py, 3, colour(p.label > 0 ? positive_point : negative_point));
      if (p.support_vector) ring(px, py, 6, FL_BLACK);
    }
    draw_axes(ax, ay, "attribute 1", "attribute 2");
    return;
  }
  fl_draw("Fitted curve: f(x) solid, epsilon tube dashed, support vectors ringed", x, y - 24);
  // Joins neighbouring samples of f, treated as nx evenly spaced values from x_min to x_max, and
  // moves them up by shift. Shift 0 is the curve itself; the tube uses tube_pos upwards and
  // tube_neg downwards, so it may be lopsided.
  auto curve = [&](double shift) {
    for (int i = 0; i + 1 < m.nx; ++i) {
      const double xa = m.x_min + (m.x_max - m.x_min) * i / (m.nx - 1);
      const double xb = m.x_min + (m.x_max - m.x_min) * (i + 1) / (m.nx - 1);
      fl_line(ax.px(xa), ay.px(m.f[i] + shift), ax.px(xb), ay.px(m.f[i + 1] + shift));
    }
  };
  // Cuts points, tube and curve at the plot area when they leave the y range. It is popped before
  // draw_axes, whose labels lie outside that area.
  fl_push_clip(x, y, w, h);
  for (const model_map::point& p : m.points) {
    dot(ax.px(p.x), ay.px(p.y), 3, colour(negative_point));
    if (p.support_vector) ring(ax.px(p.x), ay.px(p.y), 6, FL_DARK3);
  }
  if (m.tube_pos > 0 || m.tube_neg > 0) {
    fl_color(colour(positive_point));
    fl_line_style(FL_DASH, 1);
    curve(m.tube_pos);
    curve(-m.tube_neg);
  }
  fl_color(colour(positive_point));
  fl_line_style(FL_SOLID, 2);
  curve(0);
  fl_line_style(FL_SOLID, 1);
  fl_pop_clip();
  draw_axes(ax, ay, "attribute 1", "label");
}

void plot_view::draw_c_search(int x, int y, int w, int h) {
  // A copy, because the single cross-validation point may be added to it.
  std::vector<c_point> points = results_.c_search;
  if (points.empty() && results_.cv_folds > 0) {
    // A single cross-validation: its error at the C it used.
    points.push_back({results_.best_C, results_.pattern ? 1 - results_.cv.accuracy
                                                        : results_.cv.loss});
  }
  std::vector<c_point> shown;
  for (const c_point& p : points) {
    // A log axis has no place for C at or below 0, and an infinite or NaN value would spoil the
    // range computed below.
    if (p.C > 0 && std::isfinite(p.value)) shown.push_back(p);
  }
  fl_font(FL_HELVETICA_BOLD, 12);
  fl_color(FL_BLACK);
  std::string title = results_.pattern ? "Error rate against C" : "Loss against C";
  if (results_.searched_C) title += " (best C = " + num(results_.best_C) + ")";
  fl_draw(title.c_str(), x, y - 24);
  if (shown.empty()) {
    fl_draw("No C above 0 to show on a log axis.", x, y, w, h, FL_ALIGN_CENTER);
    return;
  }
  // The order matters twice: front and back supply the C range, and the line joins neighbours from
  // left to right.
  std::sort(shown.begin(), shown.end(), [](const c_point& a, const c_point& b) { return a.C < b.C; });
  axis ax, ay;
  double lo = shown.front().C, hi = shown.back().C;
  // The best C need not be among the plotted points, so the range is widened to keep its marker
  // line within the frame.
  if (results_.searched_C && results_.best_C > 0) {
    lo = std::min(lo, results_.best_C);
    hi = std::max(hi, results_.best_C);
  }
  log_range(ax, lo, hi);
  double vlo = shown[0].value, vhi = shown[0].value;
  for (const c_point& p : shown) {
    vlo = std::min(vlo, p.value);
    vhi = std::max(vhi, p.value);
  }
  // Starts the range at 0 or lower, so heights compare against zero: values 0.1 to 0.3 use 0 to
  // 0.3, padded to -0.024 to 0.324.
  linear_range(ay, std::min(0.0, vlo), vhi);
  ax.from = x;
  ax.to = x + w;
  ay.from = y + h;
  ay.to = y;
  fl_color(colour(positive_point));
  fl_line_style(FL_SOLID, 2);
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    fl_line(ax.px(shown[i].C), ay.px(shown[i].value), ax.px(shown[i + 1].C),
            ay.px(shown[i + 1].value));
  }
  fl_line_style(FL_SOLID, 1);
  for (const c_point& p : shown) dot(ax.px(p.C), ay.px(p.value), 3, colour(positive_point));
  if (results_.searched_C && results_.best_C > 0) {
    const int bx = ax.px(results_.best_C);
    fl_color(colour(negative_point));
    fl_line_style(FL_DASH, 2);
    fl_line(bx, y, bx, y + h);
    fl_line_style(FL_SOLID, 1);
    fl_font(FL_HELVETICA, 11);
    const std::string label = "best C " + short_num(results_.best_C);
    // Starts 4 pixels right of the line, or further left when the text would run past the plot's
    // right edge.
    fl_draw(label.c_str(), std::min(bx + 4, x + w - static_cast<int>(fl_width(label.c_str())) - 2),
            y + 14);
  }
  draw_axes(ax, ay, "C (log scale)", results_.pattern ? "error rate" : "loss");
}

void plot_view::draw_optimize_runs(int x, int y, int w, int h) {
  // Chosen from all runs, including ones the filter below leaves out, so the title can name a run
  // that has no dot.
  const int best = best_optimize_run(results_);
  fl_font(FL_HELVETICA_BOLD, 12);
  fl_color(FL_BLACK);
  std::string title = "MSE of the Optimize runs against C";
  if (best >= 0) {
    const optimize_run& b = results_.runs[static_cast<std::size_t>(best)];
    title = "Best: run " + std::to_string(b.run) + ", MSE " + short_num(b.MSE) + " (" +
            optimize_settings(b) + ")";
  }
  fl_draw(title.c_str(), x, y - 24);
  // Points into results_.runs, which stays unchanged while drawing, so nothing is copied.
  std::vector<const optimize_run*> shown;
  for (const optimize_run& r : results_.runs) {
    if (r.C > 0 && std::isfinite(r.MSE)) shown.push_back(&r);
  }
  if (shown.empty()) return;
  axis ax, ay;
  double clo = shown[0]->C, chi = shown[0]->C, mlo = shown[0]->MSE, mhi = shown[0]->MSE;
  for (const optimize_run* r : shown) {
    clo = std::min(clo, r->C);
    chi = std::max(chi, r->C);
    mlo = std::min(mlo, r->MSE);
    mhi = std::max(mhi, r->MSE);
  }
  log_range(ax, clo, chi);
  // MSEs of random settings span decades; a log axis keeps the good ones apart.
  if (mlo > 0 && mhi / mlo > 100) {
    log_range(ay, mlo, mhi);
  } else {
    linear_range(ay, std::min(0.0, mlo), mhi);
  }
  ax.from = x;
  ax.to = x + w;
  ay.from = y + h;
  ay.to = y;
  for (const optimize_run* r : shown) {
    dot(ax.px(r->C), ay.px(r->MSE), 4, kernel_colours[kernel_index(*r)]);
  }
  // The best run may have C at or below 0, in which case it has no dot and no position on the log
  // axis to ring.
  if (best >= 0 && results_.runs[static_cast<std::size_t>(best)].C > 0) {
    const optimize_run& b = results_.runs[static_cast<std::size_t>(best)];
    ring(ax.px(b.C), ay.px(b.MSE), 8, FL_BLACK);
  }
  // Legend: the kernels' colours.
  fl_font(FL_HELVETICA, 11);
  int lx = x + 8;
  for (int i = 0; i < 5; ++i) {
    dot(lx + 4, y + 12, 4, kernel_colours[i]);
    fl_color(FL_BLACK);
    fl_draw(kernel_names[i], lx + 12, y + 16);
    // Moves past the 12 pixels before the name, the name itself and a 10-pixel gap. The width is
    // measured in the legend font set above.
    lx += 22 + static_cast<int>(fl_width(kernel_names[i]));
  }
  draw_axes(ax, ay, "C (log scale)", ay.log ? "MSE (log scale)" : "MSE");
}
