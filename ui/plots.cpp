/*
 * Turns the results of a finished run into the panel's summary text and into plots painted on a
 * plot_canvas. available_plots says which plots the results can feed, and draw_plot paints the
 * chosen one: it clears the area, sets the margins aside and hands the inner rectangle to the
 * drawer of that kind. Each drawer fits two axis objects to the data, draws the data through them,
 * and then calls draw_axes with the same two, so marks and ticks agree. A map missing from the
 * results has to be filled in by complete_map before available_plots can offer it. Colour, font
 * and line style stay set on the canvas between calls, so the order of drawing calls matters.
 */
#include "ui/plots.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "app/commands.h"
#include "app/front_end.h"

// The point colours are strong and the side colours pale, so that a point stays visible on the
// area of its own class. The two point colours also serve as line and marker colours in the curve
// and the C chart.
const rgb positive_point = {30, 90, 220};
const rgb negative_point = {225, 85, 20};
const rgb positive_side = {196, 216, 255};
const rgb negative_side = {255, 214, 188};

namespace {

// Ten classes tell apart well; more repeat the colours.
const rgb class_points[] = {{225, 85, 20},  {30, 90, 220},  {40, 150, 60},  {150, 60, 190},
                            {200, 160, 0},  {0, 150, 160},  {200, 40, 120}, {120, 90, 50},
                            {90, 90, 90},   {110, 170, 20}};
// Runs parallel to class_points: entry k is the pale form of point colour k, and both need the
// same number of entries because palette is counted from class_points alone. Entries 0 and 1 equal
// the negative and positive colours above, in that order.
const rgb class_sides[] = {{255, 214, 188}, {196, 216, 255}, {200, 235, 200}, {228, 206, 240},
                           {245, 232, 180}, {190, 235, 235}, {245, 200, 222}, {228, 214, 196},
                           {222, 222, 222}, {220, 240, 190}};
constexpr int palette = sizeof class_points / sizeof class_points[0];

}  // namespace

// The second remainder brings negative indexes into range, since % keeps the sign in C++: -1 gives
// -1, then 9, then 9. An index of 12 wraps to 2.
rgb class_point(int k) { return class_points[((k % palette) + palette) % palette]; }
rgb class_side(int k) { return class_sides[((k % palette) + palette) % palette]; }

namespace {

// Numbers as output.txt writes them after Learn set 8 significant digits.
std::string num(double v) {
  std::ostringstream s;
  s.precision(8);
  s << v;
  return s.str();
}

// Three significant digits, for labels with little room. The default stream format changes to an
// exponent once the number needs more digits than that: 100 stays 100, but 1000 becomes 1e+03.
std::string short_num(double v) {
  std::ostringstream s;
  s.precision(3);
  s << v;
  return s.str();
}

void classification_lines(std::ostringstream& out, const svm_result& r, const char* indent) {
  out << indent << "Accuracy  : " << num(r.accuracy) << "\n";
  out << indent << "Precision : " << num(r.precision) << "\n";
  out << indent << "Recall    : " << num(r.recall) << "\n";
}

// Writes one row per true class and one column per predicted class. Nothing is written when there
// are no labels or when the rows of counts do not match them, because the row index is also used
// to pick the label.
void confusion_table(std::ostringstream& out, const test_report& t) {
  const std::size_t k = t.labels.size();
  if (k == 0 || t.counts.size() != k) return;
  // One width serves all columns: at least 5, and two more than the longest count or label, so
  // neighbours stay apart. A count of 12345 makes it 7. setw holds for a single output, which is
  // why it is repeated before each cell.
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

// Returns an index into r.runs, or -1 when there is no run with a usable MSE. The strict
// comparison keeps the earliest of equal runs: MSEs of NaN, 0.5, 0.2 and 0.2 give index 2.
int best_optimize_run(const run_results& r) {
  int best = -1;
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    // Comparisons with NaN are false, so a NaN taken as the first best could not be replaced by a
    // later run.
    if (std::isnan(r.runs[i].MSE)) continue;
    if (best < 0 || r.runs[i].MSE < r.runs[static_cast<std::size_t>(best)].MSE) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// A run is described by nu or by epsilon, depending on nu_run, and then by its non-empty kernel
// lines, for example "C 10, epsilon 0.1, type radial". The summary and the title of the runs chart
// share this text.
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

// Builds the text from top to bottom: heading, notes, then either the Optimize section or the
// sections for tests, training, cross-validation and the search for C, and last the files written.
// Sections without data are left out, so the same function serves the different commands.
std::string results_summary(const run_results& r, const std::vector<std::string>& notes) {
  std::ostringstream out;
  out << r.command;
  if (!r.input_file.empty()) out << "  " << r.input_file;
  out << "\n";
  // What the command said beside its figures (warnings, how it ended).
  for (const std::string& note : notes) out << "* " << note << "\n";
  if (!r.svm_kind.empty() && r.command != "Optimize") out << r.svm_kind << "\n";

  if (r.command == "Optimize") {
    out << r.runs.size() << (r.runs.size() == 1 ? " run" : " runs") << "\n";
    const int best = best_optimize_run(r);
    if (best >= 0) {
      const optimize_run& b = r.runs[static_cast<std::size_t>(best)];
      out << "Best run: " << b.run << ", MSE " << num(b.MSE) << "\n";
      out << "  " << optimize_settings(b) << "\n";
    }
    for (const std::string& f : r.files_written) {
      // The length test comes first because size() - 4 is unsigned: for a shorter name it would
      // wrap to a huge position and compare would throw.
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".csv") == 0) out << "Results file: " << f << "\n";
    }
  } else {
    // The tests first: they are what a Learn is judged by.
    int n = 0;
    // The tests are walked twice, first those with figures to report, then those that merely got
    // predictions. The number n counts the first kind, so skipped entries leave no gap in the
    // numbering.
    for (const test_report& t : r.tests) {
      if (!t.tested) continue;
      out << "\nTest " << ++n << ": " << t.file << " (" << t.examples << " examples)\n";
      if (t.pattern) classification_lines(out, t.result, "  ");
      out << "  MSE : " << num(t.result.MSE) << "\n";
      out << "  Average loss : " << num(t.result.loss) << "\n";
      // The log loss is a mean over loss_examples, so it is left out when that count is 0. When
      // fewer examples than the whole file went into it, the count is written beside it.
      if (t.probabilities && t.loss_examples > 0) {
        out << "  Mean log loss : " << num(t.mean_log_loss);
        if (t.loss_examples < t.examples) {
          out << " (" << t.loss_examples << " examples of the model's classes)";
        }
        out << "\n";
      }
      if (t.probabilities) {
        out << "  Mean probability of the predicted class : "
            << num(t.mean_predicted_probability) << "\n";
      }
      confusion_table(out, t);
    }
    for (const test_report& t : r.tests) {
      if (t.tested) continue;
      out << "\nPredicted: " << t.file << " (" << t.examples << " examples)\n";
      if (t.probabilities) {
        out << "  Mean probability of the predicted class : "
            << num(t.mean_predicted_probability) << "\n";
      }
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
  if (!r.files_written.empty()) {
    out << "\nFiles written:\n";
    for (const std::string& f : r.files_written) out << "  " << f << "\n";
    const bool probabilities = std::any_of(r.tests.begin(), r.tests.end(),
                                           [](const test_report& t) { return t.probabilities; });
    if (probabilities) {
      out << "The prediction files carry one probability column per class after the label.\n";
    }
  }
  return out.str();
}

// The order of the tests here is the order of the kinds in the returned list. A map needs its
// attributes and also grid values, either decision values or voted classes.
std::vector<plot_kind> available_plots(const run_results& r) {
  std::vector<plot_kind> kinds;
  if (r.map.attributes > 0 && (!r.map.f.empty() || !r.map.cell_class.empty())) {
    kinds.push_back(plot_kind::model_map);
  }
  // A cross-validation without a search has an empty c_search but still gives one point, which
  // draw_c_search makes up from the averaged results.
  const bool c_chart = r.c_search.size() > 0 || r.cv_folds > 0;
  if (c_chart && r.command != "Optimize") kinds.push_back(plot_kind::c_search);
  if (!r.runs.empty()) kinds.push_back(plot_kind::optimize_runs);
  return kinds;
}

std::string plot_title(plot_kind kind, const run_results& r) {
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

// Returns the name of the model file to draw for this run, or an empty string when there is none.
// For Learn the derived name must be among the files this run wrote; otherwise a file of that name
// already on disk could be shown as the result of this run.
std::string map_model_file(const run_results& r) {
  std::string model;
  if (r.command == "Learn") {
    model = derived_filename(r.input_file, "-svm");
    // A cross-validation alone saves no model.
    if (std::find(r.files_written.begin(), r.files_written.end(), model) == r.files_written.end()) {
      return std::string();
    }
  } else if (r.command == "Predict" && !r.input_file.empty() && r.input_file != InputFilename) {
    // Predict with a model file names that file.
    model = r.input_file;
  }
  std::error_code ignored;
  // The overload with an error code reports failure instead of throwing, so a path that cannot be
  // examined counts as no file.
  return !model.empty() && std::filesystem::is_regular_file(model, ignored) ? model : std::string();
}

// Fills in r.map from the model file when the run brought no map of its own; a map with attributes
// is left alone. Without a model file r stays unchanged, and the text that could explain a failed
// map is dropped.
void complete_map(run_results& r) {
  if (r.map.attributes != 0) return;
  const std::string model = map_model_file(r);
  if (model.empty()) return;
  std::string ignored;
  r.map = model_file_map(model, 0, 1, &ignored);
}

// Tests its cases in the same order as draw_model_map, so that title, key and drawing describe the
// same kind of map; keep the two chains alike. More than two classes win over probabilities.
// Attributes are stored from 0 and shown from 1.
std::string map_title(const model_map& m) {
  std::ostringstream title;
  if (m.attributes == 1) {
    title << "Fitted curve against attribute " << m.x_attribute + 1;
  } else if (m.classes.size() > 2) {
    title << "Decision map of " << m.classes.size() << " classes, attributes " << m.x_attribute + 1
          << " and " << m.y_attribute + 1;
  } else if (!m.positive_probability.empty()) {
    title << "Decision map by probability, attributes " << m.x_attribute + 1 << " and "
          << m.y_attribute + 1;
  } else {
    title << "Decision map, attributes " << m.x_attribute + 1 << " and " << m.y_attribute + 1;
  }
  if (m.others_at_means()) title << "; the other attributes at their means";
  return title.str();
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

const rgb black = {0, 0, 0};
const rgb white = {255, 255, 255};
const rgb grey = {120, 120, 120};
const rgb dark_grey = {70, 70, 70};

// Maps data values to pixels along one axis, linearly or by log10.
struct axis {
  // On a log axis both lo and hi must be above 0, since their logarithms are taken.
  double lo = 0, hi = 1;
  bool log = false;
  int from = 0, to = 1;  // pixels of lo and hi

  // Gives the place of v as a fraction from lo (0) to hi (1); values outside the range fall
  // outside 0 to 1. On a log axis from 0.1 to 1000 the value 10 gives (1 + 1) / (3 + 1) = 0.5. A
  // range without width puts everything in the middle instead of dividing by 0.
  double t(double v) const {
    if (log) v = std::log10(v);
    const double a = log ? std::log10(lo) : lo;
    const double b = log ? std::log10(hi) : hi;
    return b == a ? 0.5 : (v - a) / (b - a);
  }
  // from may be larger than to, which is how the y axis grows upwards on a canvas whose pixels
  // count downwards: with from 300 and to 100, a fraction of 0.25 lands on pixel 250.
  int px(double v) const { return static_cast<int>(std::lround(from + t(v) * (to - from))); }

  // Tick values: powers of ten on a log axis, 1-2-5 steps otherwise.
  std::vector<double> ticks() const {
    std::vector<double> out;
    if (log) {
      // The small slack on both ends keeps a decade that lies exactly on the end of the range from
      // being lost to rounding in log10.
      const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
      const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
      // At most about seven labels: every decade, or every second ...
      const int step = std::max(1, (last - first + 6) / 7);
      // With exponents from -3 to 9 the step is (12 + 6) / 7 = 2 in whole numbers, which gives the
      // seven ticks -3, -1, 1, 3, 5, 7 and 9.
      for (int e = first; e <= last; e += step) out.push_back(std::pow(10.0, e));
      return out;
    }
    const double span = hi - lo;
    // Written as a negation so that a NaN span ends here too, as well as an empty range.
    if (!(span > 0)) return {lo};
    const double raw = span / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    // Takes the first round step that is at least a fifth of the span. For a range from -1 to 11,
    // raw is 2.4 and mag is 1, so 1 and 2 are too small and the step is 5, with ticks at 0, 5 and
    // 10.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      step = m * mag;
      if (step >= raw) break;
    }
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
      // Values that are 0 apart from rounding become a plain 0; without this a label could read -0
      // or a tiny power of ten. In the range from -1 to 11 the first tick is in fact computed as
      // -0.
      out.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
    }
    return out;
  }
};

// A range around the values, for a linear axis.
void linear_range(axis& a, double lo, double hi) {
  // Equal values need a range made for them: 20 alone becomes 18 to 22, and 0 alone becomes -1 to
  // 1. Otherwise 8 percent of the span is added at both ends, so that marks do not sit on the
  // frame.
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
  // The range is at least one decade wide before the margin, so a lone value still gets a readable
  // axis: C = 1 gives exponents -0.5 to 0.5, then -0.7 to 0.7, or about 0.2 to 5. Callers must
  // pass values above 0.
  if (h - l < 1) {
    const double mid = (l + h) / 2;
    l = mid - 0.5;
    h = mid + 0.5;
  }
  a.lo = std::pow(10.0, l - 0.2);
  a.hi = std::pow(10.0, h + 0.2);
}

// Draws the frame, ticks and names from the pixel ends stored in the axes, so ax.from must be the
// left edge and ay.from the bottom. Ticks and labels lie outside the frame, so a clip on the
// plot's inside must be popped before this call.
void draw_axes(plot_canvas& c, const axis& ax, const axis& ay, const std::string& x_label,
               const std::string& y_label) {
  const int left = ax.from, right = ax.to, bottom = ay.from, top = ay.to;
  c.font(false, 11);
  c.colour(black);
  c.line_style(1, false);
  c.rect(left, top, right - left + 1, bottom - top + 1);
  for (double v : ax.ticks()) {
    const int x = ax.px(v);
    c.line(x, bottom, x, bottom + 4);
    const std::string label = short_num(v);
    const int w = c.text_width(label);
    // Labels at the ends stay inside the plot's width.
    const int at = std::min(std::max(x - w / 2, left - 20), right + 12 - w);
    c.text(label, at, bottom + 5 + c.text_height() - c.text_descent());
  }
  for (double v : ay.ticks()) {
    const int y = ay.px(v);
    c.line(left - 4, y, left, y);
    const std::string label = short_num(v);
    const int w = c.text_width(label);
    c.text(label, left - 6 - w, y + c.text_height() / 2 - c.text_descent());
  }
  const int xw = c.text_width(x_label);
  c.text(x_label, (left + right) / 2 - xw / 2, bottom + 18 + c.text_height());
  // The y axis is named above it, written across: rotated text does not
  // reach every drawing surface (a plot saved as PNG lost it).
  c.text(y_label, std::max(left - 56, left - c.text_width(y_label) / 2), top - 6);
}

void dot(plot_canvas& c, int x, int y, int r, rgb colour) {
  c.colour(colour);
  c.disc(x, y, r);
}

// Leaves the line style thin and solid whatever it was before, so callers set their own style
// after drawing rings.
void ring(plot_canvas& c, int x, int y, int r, rgb colour) {
  c.colour(colour);
  c.line_style(2, false);
  c.circle(x, y, r);
  c.line_style(1, false);
}

// The line segments where `value(ix, iy)` crosses `level`, cell by cell
// (marching squares), over the cells `keep` accepts.
template <class Value, class Keep>
void contour(plot_canvas& c, const model_map& m, Value value, Keep keep, double level,
             const axis& ax, const axis& ay) {
  // The fraction of the way from a to b at which the level is reached, by linear interpolation:
  // -0.5 and 1.5 cross 0 at 0.25. It is called for edges whose ends lie on different sides of the
  // level, so a and b differ and the division holds.
  auto cross = [level](double a, double b) { return (a - level) / (a - b); };
  // Turns grid positions into data values. The loops below do not run for a grid of fewer than two
  // points in either direction, so nx - 1 and ny - 1 are not 0 when these are used.
  auto gx = [&](double ix) { return m.x_min + (m.x_max - m.x_min) * ix / (m.nx - 1); };
  auto gy = [&](double iy) { return m.y_min + (m.y_max - m.y_min) * iy / (m.ny - 1); };
  for (int iy = 0; iy + 1 < m.ny; ++iy) {
    for (int ix = 0; ix + 1 < m.nx; ++ix) {
      if (!keep(ix, iy)) continue;
      // The corners go round the cell, so edge e joins corner e to the next one, and edge 3 closes
      // the ring back to corner 0. cx and cy follow the same order.
      const double v[4] = {value(ix, iy), value(ix + 1, iy), value(ix + 1, iy + 1),
                           value(ix, iy + 1)};
      const double cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
      double px[4], py[4];
      int found = 0;
      for (int e = 0; e < 4; ++e) {
        const int a = e, b = (e + 1) % 4;
        // A value equal to the level counts as below it. Going round a closed ring, the side
        // changes an even number of times, so found ends as 0, 2 or 4: the arrays are large enough
        // and the crossings pair up.
        if ((v[a] > level) == (v[b] > level)) continue;
        const double t = cross(v[a], v[b]);
        px[found] = ix + cx[a] + (cx[b] - cx[a]) * t;
        py[found] = iy + cy[a] + (cy[b] - cy[a]) * t;
        ++found;
      }
      // Four crossings mean that opposite corners lie on the same side, as with 1, -1, 1, -1. They
      // are then joined in the order found: lower edge to right edge, and upper edge to left edge.
      for (int s = 0; s + 1 < found; s += 2) {
        c.line(ax.px(gx(px[s])), ay.px(gy(py[s])), ax.px(gx(px[s + 1])), ay.px(gy(py[s + 1])));
      }
    }
  }
}

// Shares its index with kernel_names; kernel_index and the legend loop both count on five entries
// in each.
const rgb kernel_colours[] = {{90, 90, 90}, {30, 90, 220}, {225, 85, 20}, {40, 160, 60},
                              {150, 60, 190}};
const char* const kernel_names[] = {"dot", "polynomial", "radial", "neural", "anova"};

// The first kernel line must read exactly "type " and a name from the list. A run without kernel
// lines, or with another first line, gets index 0 and so the first colour.
int kernel_index(const optimize_run& run) {
  const std::string first = run.kernel_lines.empty() ? "" : run.kernel_lines[0];
  for (int i = 0; i < 5; ++i) {
    if (first == std::string("type ") + kernel_names[i]) return i;
  }
  return 0;
}

std::string attribute_name(long j) { return "attribute " + std::to_string(j + 1); }

void title_line(plot_canvas& c, const std::string& title, int x, int y) {
  // The bold font and black colour stay set after the title; the note that draw_c_search writes
  // for an empty chart is drawn with them.
  c.font(true, 12);
  c.colour(black);
  c.text(title, x, y - 24);
}

// The background of a map: each pixel coloured by `shade` at its place on
// the grid (gx, gy in grid units).
template <class Shade>
void map_background(plot_canvas& c, const model_map& m, int x, int y, int w, int h, Shade shade) {
  // Three bytes per pixel, rows from the top. The width is widened before multiplying so that the
  // product is not formed in int.
  std::vector<unsigned char> image(static_cast<std::size_t>(w) * h * 3);
  for (int py = 0; py < h; ++py) {
    // Rows count down while the grid counts up, hence the 1 minus. The half samples the middle of
    // the pixel: with h = 100 and ny = 41 the top row lies at 0.995 * 40 = 39.8, just inside the
    // last grid line.
    const double gy = (1.0 - (py + 0.5) / h) * (m.ny - 1);
    for (int px = 0; px < w; ++px) {
      const double gx = (px + 0.5) / w * (m.nx - 1);
      const rgb colour = shade(gx, gy);
      unsigned char* p = &image[(static_cast<std::size_t>(py) * w + px) * 3];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
  c.image(image.data(), x, y, w, h);
}

// Moves a colour towards white: lift 0 leaves it as it is, 1 gives white, and 0.45 takes a channel
// of 196 to 222. A lift outside 0 to 1 could leave the range of a byte.
rgb lighter(rgb c, double lift) {
  return {static_cast<unsigned char>(c.r + (255 - c.r) * lift),
          static_cast<unsigned char>(c.g + (255 - c.g) * lift),
          static_cast<unsigned char>(c.b + (255 - c.b) * lift)};
}

// The classes' colours and labels, in a row at the top of the plot.
void class_legend(plot_canvas& c, const model_map& m, int x, int y) {
  c.font(false, 11);
  int lx = x + 8;
  for (std::size_t k = 0; k < m.classes.size(); ++k) {
    std::ostringstream label;
    label << m.classes[k];
    // The white box keeps the label readable on top of the coloured map.
    c.colour(white);
    c.fill_rect(lx - 2, y + 4, c.text_width(label.str()) + 18, 16);
    dot(c, lx + 4, y + 12, 4, class_point(static_cast<int>(k)));
    c.colour(black);
    c.text(label.str(), lx + 12, y + 16);
    lx += 24 + c.text_width(label.str());
  }
}

// Paints in layers, background first, then the contours, then the points, because later layers
// cover earlier ones. The contours come from f even when the background shows probabilities, so
// the solid line and the change of colour need not coincide. The grid needs at least two points
// each way.
void draw_two_class_map(plot_canvas& c, const model_map& m, const axis& ax, const axis& ay,
                        int x, int y, int w, int h) {
  // The side of the decision function, pixel by pixel, interpolated
  // between the grid's values; lighter inside the margin, where |f| < 1.
  // With probabilities, the more probable side instead, the paler the less
  // sure: white where both sides are even, full colour where one is certain.
  const bool by_probability = m.positive_probability.size() == m.f.size() && !m.f.empty();
  map_background(c, m, x, y, w, h, [&m, by_probability](double gx, double gy) {
    // Stopping at the last but one grid line keeps the neighbours iy + 1 and ix + 1, which the
    // interpolation reads, on the grid.
    const int iy = std::min(static_cast<int>(gy), m.ny - 2);
    const int ix = std::min(static_cast<int>(gx), m.nx - 2);
    const double fy = gy - iy, fx = gx - ix;
    auto between = [&](const std::vector<double>& v) {
      auto at = [&](int i, int j) { return v[static_cast<std::size_t>(j) * m.nx + i]; };
      return (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
             fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
    };
    if (by_probability) {
      const double p = between(m.positive_probability);
      // A probability of 0.75 gives a lift of 1 - 0.5 = 0.5, halfway to white; 0.5 gives white and
      // both 0 and 1 give the full colour of their side.
      return lighter(p > 0.5 ? positive_side : negative_side, 1 - std::fabs(2 * p - 1));
    }
    const double f = between(m.f);
    return lighter(f > 0 ? positive_side : negative_side, std::fabs(f) < 1 ? 0.45 : 0);
  });
  auto value = [&m](int ix, int iy) { return m.at(ix, iy); };
  auto all = [](int, int) { return true; };
  c.push_clip(x, y, w, h);
  c.colour(grey);
  c.line_style(1, true);
  contour(c, m, value, all, 1, ax, ay);
  contour(c, m, value, all, -1, ax, ay);
  c.colour(black);
  c.line_style(2, false);
  contour(c, m, value, all, 0, ax, ay);
  c.line_style(1, false);
  for (const model_map::point& p : m.points) {
    const int px = ax.px(p.x), py = ay.px(p.y);
    // The positive side is the larger of two labels (or +1).
    const bool positive = m.classes.size() == 2 ? p.cls == 1 : p.label > 0;
    // With two known classes the index decides, not the sign: labels such as 1 and 2 are both
    // above 0 and would get the same colour.
    dot(c, px, py, 3, positive ? positive_point : negative_point);
    if (p.support_vector) ring(c, px, py, 6, black);
  }
  c.pop_clip();
}

void draw_class_map(plot_canvas& c, const model_map& m, const axis& ax, const axis& ay, int x,
                    int y, int w, int h) {
  // Each pixel in the colour of the class its nearest grid point is voted
  // into.
  map_background(c, m, x, y, w, h, [&m](double gx, double gy) {
    // Class numbers cannot be blended like decision values, so the nearest grid point is taken
    // whole. A negative class means no class there and is left white.
    const int ix = std::min(static_cast<int>(std::lround(gx)), m.nx - 1);
    const int iy = std::min(static_cast<int>(std::lround(gy)), m.ny - 1);
    const int k = m.class_at(ix, iy);
    return k < 0 ? white : class_side(k);
  });
  c.push_clip(x, y, w, h);
  // The boundary between two classes is where their pair's machine
  // changes sign, among the grid cells voted into those two.
  c.colour(black);
  c.line_style(2, false);
  for (const model_map::pair_values& pair : m.pairs) {
    // Values that do not cover the same grid as the votes would be read at wrong places or past
    // their end, so that pair gets no boundary.
    if (pair.f.size() != m.cell_class.size()) continue;
    auto value = [&m, &pair](int ix, int iy) {
      return pair.f[static_cast<std::size_t>(iy) * m.nx + ix];
    };
    // Accepts a cell when its four corners are voted into this pair's classes. The machine of a
    // pair also changes sign inside areas won by a third class, and there its line would mark no
    // boundary.
    auto between = [&m, &pair](int ix, int iy) {
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int k = m.class_at(ix + dx, iy + dy);
          if (k != pair.negative && k != pair.positive) return false;
        }
      }
      return true;
    };
    contour(c, m, value, between, 0, ax, ay);
  }
  c.line_style(1, false);
  for (const model_map::point& p : m.points) {
    const int px = ax.px(p.x), py = ay.px(p.y);
    // The dark disc one pixel larger gives the point an outline, which keeps it visible on the
    // area of its own class and when it is white for want of a class.
    dot(c, px, py, 4, dark_grey);
    dot(c, px, py, 3, p.cls >= 0 ? class_point(p.cls) : white);
    if (p.support_vector) ring(c, px, py, 6, black);
  }
  c.pop_clip();
  // Drawn after the map and its points so that it lies on top of them.
  class_legend(c, m, x, y);
}

void draw_curve(plot_canvas& c, const model_map& m, const axis& ax, const axis& ay, int x, int y,
                int w, int h) {
  // Draws f moved up by shift, in units of the label, as nx - 1 straight pieces between
  // neighbouring grid values.
  auto curve = [&](double shift) {
    for (int i = 0; i + 1 < m.nx; ++i) {
      const double xa = m.x_min + (m.x_max - m.x_min) * i / (m.nx - 1);
      const double xb = m.x_min + (m.x_max - m.x_min) * (i + 1) / (m.nx - 1);
      c.line(ax.px(xa), ay.px(m.f[i] + shift), ax.px(xb), ay.px(m.f[i + 1] + shift));
    }
  };
  c.push_clip(x, y, w, h);
  for (const model_map::point& p : m.points) {
    dot(c, ax.px(p.x), ay.px(p.y), 3, negative_point);
    if (p.support_vector) ring(c, ax.px(p.x), ay.px(p.y), 6, grey);
  }
  // The tube can have different widths above and below: where f is 2, tube_pos 0.1 and tube_neg
  // 0.3 put the dashed lines at 2.1 and 1.7. If just one width is above 0, the other line falls on
  // the curve, which is drawn over it afterwards.
  if (m.tube_pos > 0 || m.tube_neg > 0) {
    c.colour(positive_point);
    c.line_style(1, true);
    curve(m.tube_pos);
    curve(-m.tube_neg);
  }
  c.colour(positive_point);
  c.line_style(2, false);
  curve(0);
  c.line_style(1, false);
  c.pop_clip();
}

void draw_model_map(plot_canvas& c, const run_results& r, int x, int y, int w, int h) {
  const model_map& m = r.map;
  axis ax, ay;
  ax.lo = m.x_min;
  ax.hi = m.x_max;
  ax.from = x;
  ax.to = x + w;
  ay.lo = m.y_min;
  ay.hi = m.y_max;
  // The low end of the y axis is the bottom edge, since pixels count downwards.
  ay.from = y + h;
  ay.to = y;
  std::string key;
  if (m.attributes == 1) {
    key = "f(x) solid, epsilon tube dashed, support vectors ringed";
  } else if (m.classes.size() > 2) {
    key = "one colour per class, boundaries between pairs solid, support vectors ringed";
  } else if (!m.positive_probability.empty()) {
    key = "the more probable class, paler where less sure; f = 0 solid, f = +-1 dashed";
  } else {
    key = "f = 0 solid, f = +-1 dashed, support vectors ringed";
  }
  c.font(true, 12);
  c.colour(black);
  c.text(map_title(m), x, y - 40);
  // Above the y axis's name, which stands above the axis's left end.
  c.font(false, 11);
  c.text(key, x, y - 24);
  if (m.attributes == 1) {
    draw_curve(c, m, ax, ay, x, y, w, h);
    draw_axes(c, ax, ay, attribute_name(m.x_attribute), "label");
  } else if (m.classes.size() > 2) {
    draw_class_map(c, m, ax, ay, x, y, w, h);
    draw_axes(c, ax, ay, attribute_name(m.x_attribute), attribute_name(m.y_attribute));
  } else {
    draw_two_class_map(c, m, ax, ay, x, y, w, h);
    draw_axes(c, ax, ay, attribute_name(m.x_attribute), attribute_name(m.y_attribute));
  }
}

void draw_c_search(plot_canvas& c, const run_results& r, int x, int y, int w, int h) {
  std::vector<c_point> points = r.c_search;
  if (points.empty() && r.cv_folds > 0) {
    // A single cross-validation: its error at the C it used.
    points.push_back({r.best_C, r.pattern ? 1 - r.cv.accuracy : r.cv.loss});
  }
  std::vector<c_point> shown;
  for (const c_point& p : points) {
    // A C of 0 or less has no place on a log axis, and a value that is not finite would spoil the
    // range of the y axis.
    if (p.C > 0 && std::isfinite(p.value)) shown.push_back(p);
  }
  std::string title = r.pattern ? "Error rate against C" : "Loss against C";
  if (r.searched_C) title += " (best C = " + num(r.best_C) + ")";
  title_line(c, title, x, y);
  if (shown.empty()) {
    const std::string note = "No C above 0 to show on a log axis.";
    c.text(note, x + (w - c.text_width(note)) / 2, y + h / 2);
    return;
  }
  // The line joins neighbours in the list, so the points must run from left to right; in another
  // order it would double back on itself.
  std::sort(shown.begin(), shown.end(), [](const c_point& a, const c_point& b) { return a.C < b.C; });
  axis ax, ay;
  double lo = shown.front().C, hi = shown.back().C;
  // Widens the range to take in the best C, so that its marker falls inside the frame even when
  // that C is not among the points.
  if (r.searched_C && r.best_C > 0) {
    lo = std::min(lo, r.best_C);
    hi = std::max(hi, r.best_C);
  }
  log_range(ax, lo, hi);
  double vlo = shown[0].value, vhi = shown[0].value;
  for (const c_point& p : shown) {
    vlo = std::min(vlo, p.value);
    vhi = std::max(vhi, p.value);
  }
  // Starting from 0 lets heights be compared as amounts: values from 0.1 to 0.3 get an axis from
  // -0.024 to 0.324.
  linear_range(ay, std::min(0.0, vlo), vhi);
  ax.from = x;
  ax.to = x + w;
  ay.from = y + h;
  ay.to = y;
  c.colour(positive_point);
  c.line_style(2, false);
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    c.line(ax.px(shown[i].C), ay.px(shown[i].value), ax.px(shown[i + 1].C),
           ay.px(shown[i + 1].value));
  }
  c.line_style(1, false);
  for (const c_point& p : shown) dot(c, ax.px(p.C), ay.px(p.value), 3, positive_point);
  if (r.searched_C && r.best_C > 0) {
    const int bx = ax.px(r.best_C);
    c.colour(negative_point);
    c.line_style(2, true);
    c.line(bx, y, bx, y + h);
    c.line_style(1, false);
    c.font(false, 11);
    const std::string label = "best C " + short_num(r.best_C);
    // The label stands to the right of the marker, but moves left near the edge of the plot so
    // that it is not cut off.
    c.text(label, std::min(bx + 4, x + w - c.text_width(label) - 2), y + 14);
  }
  draw_axes(c, ax, ay, "C (log scale)", r.pattern ? "error rate" : "loss");
}

void draw_optimize_runs(plot_canvas& c, const run_results& r, int x, int y, int w, int h) {
  // The best run is chosen without regard to its C, so the title can name a run that the chart
  // leaves out because its C is not above 0.
  const int best = best_optimize_run(r);
  std::string title = "MSE of the Optimize runs against C";
  if (best >= 0) {
    const optimize_run& b = r.runs[static_cast<std::size_t>(best)];
    title = "Best: run " + std::to_string(b.run) + ", MSE " + short_num(b.MSE) + " (" +
            optimize_settings(b) + ")";
  }
  title_line(c, title, x, y);
  // Points into r.runs instead of copying the runs; r is const here and outlives the list.
  std::vector<const optimize_run*> shown;
  for (const optimize_run& run : r.runs) {
    if (run.C > 0 && std::isfinite(run.MSE)) shown.push_back(&run);
  }
  if (shown.empty()) return;
  axis ax, ay;
  double clo = shown[0]->C, chi = shown[0]->C, mlo = shown[0]->MSE, mhi = shown[0]->MSE;
  for (const optimize_run* run : shown) {
    clo = std::min(clo, run->C);
    chi = std::max(chi, run->C);
    mlo = std::min(mlo, run->MSE);
    mhi = std::max(mhi, run->MSE);
  }
  log_range(ax, clo, chi);
  // MSEs of random settings span decades; a log axis keeps the good ones apart.
  if (mlo > 0 && mhi / mlo > 100) {
    // MSEs from 0.01 to 5 have a ratio of 500 and get the log axis; from 0.1 to 5 the ratio is 50
    // and the axis stays linear. A smallest MSE of 0 has no logarithm and also leads to the linear
    // axis.
    log_range(ay, mlo, mhi);
  } else {
    linear_range(ay, std::min(0.0, mlo), mhi);
  }
  ax.from = x;
  ax.to = x + w;
  ay.from = y + h;
  ay.to = y;
  for (const optimize_run* run : shown) {
    dot(c, ax.px(run->C), ay.px(run->MSE), 4, kernel_colours[kernel_index(*run)]);
  }
  // The axis is logarithmic in C, so a best run with C of 0 or less has no place to be ringed.
  if (best >= 0 && r.runs[static_cast<std::size_t>(best)].C > 0) {
    const optimize_run& b = r.runs[static_cast<std::size_t>(best)];
    ring(c, ax.px(b.C), ay.px(b.MSE), 8, black);
  }
  // Legend: the kernels' colours.
  c.font(false, 11);
  int lx = x + 8;
  for (int i = 0; i < 5; ++i) {
    dot(c, lx + 4, y + 12, 4, kernel_colours[i]);
    c.colour(black);
    c.text(kernel_names[i], lx + 12, y + 16);
    lx += 22 + c.text_width(kernel_names[i]);
  }
  draw_axes(c, ax, ay, "C (log scale)", ay.log ? "MSE (log scale)" : "MSE");
}

}  // namespace

// The rectangle passed in is the whole plot area, margins included. Drawing is clipped to it, and
// the drawers push narrower clips inside this one, so each push must be matched by a pop on every
// way out, the early return included.
void draw_plot(plot_canvas& c, const run_results& r, plot_kind kind, bool has_plot, int x, int y,
               int w, int h) {
  c.push_clip(x, y, w, h);
  c.colour(white);
  c.fill_rect(x, y, w, h);
  if (!has_plot || w < 120 || h < 100) {
    c.colour(grey);
    c.font(false, 12);
    const std::string note = "Plots appear here after Learn or Optimize.";
    c.text(note, x + (w - c.text_width(note)) / 2, y + h / 2);
    c.pop_clip();
    return;
  }
  // Room for the title above (and a map's key below it) and the axis
  // labels left and below.
  const int left = x + 62, top = y + (kind == plot_kind::model_map ? 58 : 42);
  // In an area of 600 by 400 the inside of a map is 522 by 298 pixels; the other kinds get 522 by
  // 314, as they have no key line above them.
  const int right = x + w - 16, bottom = y + h - 44;
  switch (kind) {
    case plot_kind::model_map:
      draw_model_map(c, r, left, top, right - left, bottom - top);
      break;
    case plot_kind::c_search:
      draw_c_search(c, r, left, top, right - left, bottom - top);
      break;
    case plot_kind::optimize_runs:
      draw_optimize_runs(c, r, left, top, right - left, bottom - top);
      break;
  }
  c.pop_clip();
}
