#include "cli/grid_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#ifdef ORVANE_GRID_PNG
#include <png.h>
#endif

namespace {

// A 5 x 7 font of the printable ASCII characters: five columns each, the
// lowest bit at the top.
const std::uint8_t font[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x41, 0x22, 0x14, 0x08, 0x00}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x00, 0x7F, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x41, 0x41, 0x7F, 0x00, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};

struct rgb {
  std::uint8_t r, g, b;
};

// The bands, from the best (warm) to the farthest (cold).
const rgb band_colours[] = {{165, 0, 38},    {215, 48, 39},   {244, 109, 67},  {253, 174, 97},
                            {254, 224, 144}, {224, 243, 248}, {171, 217, 233}, {116, 173, 209},
                            {69, 117, 180},  {49, 54, 149}};
constexpr int bands = static_cast<int>(sizeof band_colours / sizeof band_colours[0]);

class raster {
 public:
  raster(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w * h), rgb{255, 255, 255}) {}
  int width() const { return w_; }
  int height() const { return h_; }
  void set(int x, int y, rgb c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) pixels_[static_cast<std::size_t>(y * w_ + x)] = c;
  }
  rgb get(int x, int y) const { return pixels_[static_cast<std::size_t>(y * w_ + x)]; }
  void fill(int x0, int y0, int x1, int y1, rgb c) {
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) set(x, y, c);
    }
  }
  // Text at (x, y), its top left corner, `scale` pixels per dot.
  int text(int x, int y, const std::string& s, rgb c, int scale = 2) {
    for (unsigned char ch : s) {
      const int glyph = ch >= 32 && ch < 127 ? ch - 32 : '?' - 32;
      for (int col = 0; col < 5; col++) {
        for (int row = 0; row < 7; row++) {
          if (font[glyph][col] >> row & 1) fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
        }
      }
      x += 6 * scale;
    }
    return x;
  }
  static int text_width(const std::string& s, int scale = 2) { return static_cast<int>(s.size()) * 6 * scale; }
  const std::vector<rgb>& pixels() const { return pixels_; }

 private:
  int w_, h_;
  std::vector<rgb> pixels_;
};

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// How far `rate` is from the best, as a band: accuracies by the points
// below the best (0.5, 1, 2, 4 ...), errors by their ratio to the best
// (1.05, 1.1, 1.25, 1.5, 2, 4 ...).
struct banding {
  bool lower_is_better;
  double best;
  // The edge of band k (its farthest rate).
  double edge(int k) const {
    if (!lower_is_better) return best - 0.5 * std::pow(2.0, k);
    static const double ratio[] = {1.05, 1.1, 1.25, 1.5, 2, 3, 5, 10, 30};
    return best * (k < 9 ? ratio[k] : 100);
  }
  // The bands in use: an accuracy band would not reach below 0.
  int count() const {
    if (lower_is_better) return bands;
    int k = 0;
    while (k < bands - 1 && edge(k) > 0) k++;
    return k + 1;
  }
  int band(double rate) const {
    for (int k = 0; k < count() - 1; k++) {
      if (lower_is_better ? rate <= edge(k) : rate >= edge(k)) return k;
    }
    return count() - 1;
  }
};

// The rate at (u, v) between the cells, interpolated in both directions.
double field(const grid_picture& p, const std::vector<long>& xs, const std::vector<long>& ys,
             double u, double v) {
  auto locate = [](const std::vector<double>& axis, const std::vector<long>& order, double t,
                   long& a, long& b, double& w) {
    const long n = static_cast<long>(order.size());
    a = b = 0;
    w = 0;
    if (n == 1) return;
    long k = 0;
    while (k < n - 2 && axis[static_cast<std::size_t>(order[static_cast<std::size_t>(k + 1)])] < t) k++;
    const double lo = axis[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    const double hi = axis[static_cast<std::size_t>(order[static_cast<std::size_t>(k + 1)])];
    a = k;
    b = k + 1;
    w = std::min(1.0, std::max(0.0, (t - lo) / (hi - lo)));
  };
  long xa, xb, ya, yb;
  double wx, wy;
  locate(p.x, xs, u, xa, xb, wx);
  locate(p.y, ys, v, ya, yb, wy);
  const std::size_t ny = p.y.size();
  auto at = [&](long xi, long yi) {
    return p.rates[static_cast<std::size_t>(xs[static_cast<std::size_t>(xi)]) * ny +
                   static_cast<std::size_t>(ys[static_cast<std::size_t>(yi)])];
  };
  const double top = at(xa, ya) * (1 - wx) + at(xb, ya) * wx;
  const double bottom = at(xa, yb) * (1 - wx) + at(xb, yb) * wx;
  return top * (1 - wy) + bottom * wy;
}

void draw(const grid_picture& p, raster& img) {
  const rgb black{0, 0, 0}, grey{90, 90, 90};
  const int left = 80, right = img.width() - 190, top = 84, bottom = img.height() - 70;
  // The places in ascending order of their values.
  auto ascending = [](const std::vector<double>& axis) {
    std::vector<long> order(axis.size());
    for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<long>(i);
    std::sort(order.begin(), order.end(), [&axis](long a, long b) {
      return axis[static_cast<std::size_t>(a)] < axis[static_cast<std::size_t>(b)];
    });
    return order;
  };
  const std::vector<long> xs = ascending(p.x), ys = ascending(p.y);
  double x0 = p.x[static_cast<std::size_t>(xs.front())], x1 = p.x[static_cast<std::size_t>(xs.back())];
  double y0 = p.y[static_cast<std::size_t>(ys.front())], y1 = p.y[static_cast<std::size_t>(ys.back())];
  if (x1 == x0) x0 -= 1, x1 += 1;
  if (y1 == y0) y0 -= 1, y1 += 1;
  auto px = [&](double u) { return left + static_cast<int>(std::lround((u - x0) / (x1 - x0) * (right - left))); };
  auto py = [&](double v) { return bottom - static_cast<int>(std::lround((v - y0) / (y1 - y0) * (bottom - top))); };
  const banding b{p.lower_is_better, p.best_rate};

  // The bands, pixel by pixel, then their edges.
  std::vector<int> band(static_cast<std::size_t>((right - left + 1) * (bottom - top + 1)));
  auto band_at = [&](int x, int y) -> int& {
    return band[static_cast<std::size_t>((y - top) * (right - left + 1) + (x - left))];
  };
  for (int y = top; y <= bottom; y++) {
    for (int x = left; x <= right; x++) {
      const double u = x0 + (x1 - x0) * (x - left) / (right - left);
      const double v = y0 + (y1 - y0) * (bottom - y) / (bottom - top);
      band_at(x, y) = b.band(field(p, xs, ys, u, v));
      img.set(x, y, band_colours[band_at(x, y)]);
    }
  }
  for (int y = top; y < bottom; y++) {
    for (int x = left; x < right; x++) {
      if (band_at(x, y) != band_at(x + 1, y) || band_at(x, y) != band_at(x, y + 1)) img.set(x, y, grey);
    }
  }
  // The cells, and the frame.
  for (double u : p.x) {
    for (double v : p.y) img.fill(px(u) - 1, py(v) - 1, px(u) + 2, py(v) + 2, black);
  }
  img.fill(left - 1, top - 1, right + 2, top, black);
  img.fill(left - 1, bottom + 1, right + 2, bottom + 2, black);
  img.fill(left - 1, top - 1, left, bottom + 2, black);
  img.fill(right + 1, top - 1, right + 2, bottom + 2, black);
  // The best cell: a cross in a ring.
  const int bx = px(p.best_x), by = py(p.best_y);
  for (int k = -9; k <= 9; k++) {
    img.fill(bx + k - 1, by + k - 1, bx + k + 1, by + k + 1, black);
    img.fill(bx + k - 1, by - k - 1, bx + k + 1, by - k + 1, black);
  }
  for (int a = 0; a < 360; a++) {
    const double t = a * 3.14159265358979 / 180;
    for (double r : {12.0, 13.0}) {
      img.set(bx + static_cast<int>(std::lround(r * std::cos(t))), by + static_cast<int>(std::lround(r * std::sin(t))),
              rgb{255, 255, 255});
    }
    img.set(bx + static_cast<int>(std::lround(14 * std::cos(t))), by + static_cast<int>(std::lround(14 * std::sin(t))), black);
  }

  // The axes' values: every place when they fit, else every k-th.
  auto every = [](std::size_t count, int room, int each) {
    const std::size_t fit = static_cast<std::size_t>(std::max(1, room / each));
    return std::max<std::size_t>(1, (count + fit - 1) / fit);
  };
  const std::size_t sx = every(xs.size(), right - left, 56);
  for (std::size_t k = 0; k < xs.size(); k += sx) {
    const double u = p.x[static_cast<std::size_t>(xs[k])];
    const std::string t = number_text(u);
    img.fill(px(u), bottom + 2, px(u) + 1, bottom + 8, black);
    img.text(px(u) - raster::text_width(t) / 2, bottom + 12, t, black);
  }
  const std::size_t sy = every(ys.size(), bottom - top, 24);
  for (std::size_t k = 0; k < ys.size(); k += sy) {
    const double v = p.y[static_cast<std::size_t>(ys[k])];
    const std::string t = number_text(v);
    img.fill(left - 8, py(v), left - 1, py(v) + 1, black);
    img.text(left - 12 - raster::text_width(t), py(v) - 7, t, black);
  }
  const std::string xlabel = "log2(C)";
  img.text((left + right - raster::text_width(xlabel)) / 2, bottom + 40, xlabel, black);
  img.text(8, top - 24, "log2(gamma)", black);
  const std::string what = p.lower_is_better ? "MSE" : "accuracy";
  img.text(8, 8, p.title, black);
  const std::string best = "best: log2(C) = " + number_text(p.best_x) + ", log2(gamma) = " +
                           number_text(p.best_y) + ", " + what + " = " + number_text(p.best_rate) +
                           (p.lower_is_better ? "" : "%");
  img.text(8, 30, best, black, 1);
  // The key: each band with the rates it holds.
  int ky = top;
  img.text(right + 16, ky, what, black);
  ky += 22;
  for (int k = 0; k < b.count(); k++) {
    img.fill(right + 16, ky, right + 36, ky + 14, band_colours[k]);
    std::string range;
    if (k == b.count() - 1) {
      range = (p.lower_is_better ? "> " : "< ") + number_text(b.edge(k - 1));
    } else {
      range = (p.lower_is_better ? "<= " : ">= ") + number_text(b.edge(k));
    }
    img.text(right + 42, ky + 1, range, black);
    ky += 20;
  }
}

}  // namespace

bool draw_grid_png(const grid_picture& picture, std::string& png, std::string& problem) {
  if (picture.x.empty() || picture.y.empty() ||
      picture.rates.size() != picture.x.size() * picture.y.size()) {
    problem = "the grid has no cells";
    return false;
  }
  raster img(820, 600);
  draw(picture, img);
#ifdef ORVANE_GRID_PNG
  png.clear();
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!info) {
    png_destroy_write_struct(&writer, nullptr);
    problem = "out of memory";
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(img.width()) * 3);
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    problem = "the PNG library failed";
    return false;
  }
  png_set_write_fn(
      writer, &png,
      [](png_structp w, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(img.width()), static_cast<png_uint_32>(img.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (int y = 0; y < img.height(); y++) {
    for (int x = 0; x < img.width(); x++) {
      const rgb c = img.get(x, y);
      row[static_cast<std::size_t>(x) * 3] = c.r;
      row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
      row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
    }
    png_write_row(writer, row.data());
  }
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return true;
#else
  problem = "this brindle was built without libpng";
  return false;
#endif
}
