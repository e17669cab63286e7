// The grid's picture: the rates over log2 C (across) and log2 gamma (up)
// as filled contour bands, each band a step further from the best rate,
// the bands' edges drawn as lines, every computed cell as a dot and the
// best cell as a cross in a ring; a title, the axes with their values and
// a key of the bands. Drawn pixel by pixel here and written as PNG.
#ifndef ORVANE_CLI_GRID_PLOT_H
#define ORVANE_CLI_GRID_PLOT_H

#include <string>
#include <vector>

struct grid_picture {
  std::string title;
  std::vector<double> x;      // log2 C of each place
  std::vector<double> y;      // log2 gamma of each place
  std::vector<double> rates;  // [x place * y.size() + y place]
  bool lower_is_better = false;  // a mean squared error, not an accuracy
  double best_x = 0, best_y = 0, best_rate = 0;
};

// The PNG file's bytes in `png`; false with `problem` when it cannot be
// made (no PNG library in this build).
bool draw_grid_png(const grid_picture& picture, std::string& png, std::string& problem);

#endif
