// Saving what a widget shows as a PNG file: FLTK draws the widget into an
// offscreen image, libpng writes it.
#include <FL/Fl_Device.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Image_Surface.H>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ui/results_view.h"

namespace {

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Writes h rows of w pixels with 8 bits per channel. line_bytes is the distance between row starts
// and may be more than w * depth. The file is closed by its unique_ptr on each way out.
bool write_png(const std::string& filename, const unsigned char* pixels, int w, int h, int depth,
               int line_bytes) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(filename.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  // No error handler was given, so libpng reports a failure by jumping back here. This has to
  // stand before the calls that write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  const int colour = depth == 4 ? PNG_COLOR_TYPE_RGBA : depth == 3 ? PNG_COLOR_TYPE_RGB
                                                       : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < h; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * line_bytes);
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // stdio buffers its output, so a full disk may show only at this flush.
  return std::fflush(file.get()) == 0;
}

}  // namespace

// Sends FLTK's drawing to an offscreen surface and then back to the display; drawing done before
// the switch back would miss the screen.
bool save_widget_png(Fl_Widget& w, const std::string& filename) {
  Fl_Image_Surface surface(w.w(), w.h());
  surface.set_current();
  surface.draw(&w);
  std::unique_ptr<Fl_RGB_Image> image(surface.image());
  Fl_Display_Device::display_device()->set_current();
  if (!image || image->count() < 1 || !image->data()[0]) return false;
  const int depth = image->d();
  // ld() is 0 when rows are packed: 200 pixels of depth 3 then take 600 bytes.
  const int line_bytes = image->ld() ? image->ld() : image->w() * depth;
  const auto* pixels = reinterpret_cast<const unsigned char*>(image->data()[0]);
  return write_png(filename, pixels, image->w(), image->h(), depth, line_bytes);
}
