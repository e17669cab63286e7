// The Windows edition's plot: the shared plots (ui/plots.h) drawn with
// GDI into a child window, double-buffered, and into a bitmap for tests.
#ifndef ORVANE_UI_WIN32_WIN32_PLOT_H
#define ORVANE_UI_WIN32_WIN32_PLOT_H

#include <windows.h>

#include <vector>

#include "app/results.h"
#include "ui/plots.h"

// What the plot window shows; the window that owns it keeps it.
struct plot_state {
  run_results results;
  plot_kind kind = plot_kind::model_map;
  bool has_plot = false;
};

// Creates the plot as a child of `parent` with the id `id`; it draws
// `*state`, which must outlive it. Invalidate it after changing the state.
HWND create_plot_window(HWND parent, int id, HINSTANCE instance, const plot_state* state);

// The plot of `state` drawn on a w x h bitmap: 3 bytes (red, green, blue)
// a pixel, rows top down.
std::vector<unsigned char> render_plot(const plot_state& state, int w, int h);

#endif
