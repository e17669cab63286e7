/*
 * Draws a plot with GDI, either into a child window or into an array of RGB bytes. Both ways run
 * through on_bitmap, which lets draw_plot paint on a gdi_canvas over an off-screen 32-bit bitmap
 * and then hands the finished pixels to a callback. The window's callback copies them to the
 * screen in one step, so a half-drawn plot is not shown; render_plot's callback reorders them into
 * bytes. The window keeps only a pointer to its plot_state, set while it is being created and read
 * again at each paint.
 */
#include "ui/win32/win32_plot.h"

#include <string>

#include "ui/win32/text.h"

namespace {

const wchar_t plot_class[] = L"OrvanePlot";

// The plots' canvas on a GDI device context. Pens, brushes and fonts are
// made as the plot asks for them and deleted once replaced.
class gdi_canvas : public plot_canvas {
 public:
  // The font is still null when select() runs, so only pen and brush go in there; font() then
  // makes and selects the first font.
  explicit gdi_canvas(HDC dc) : dc_(dc) {
    SetBkMode(dc_, TRANSPARENT);
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT);
    pen_ = CreatePen(PS_SOLID, 1, colour_);
    brush_ = CreateSolidBrush(colour_);
    select();
    font(false, 11);
  }
  // A GDI object must not be deleted while a device context has it selected, so stock objects take
  // the places first. The context itself belongs to the caller.
  ~gdi_canvas() override {
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(pen_);
    DeleteObject(brush_);
    if (font_) DeleteObject(font_);
  }
  gdi_canvas(const gdi_canvas&) = delete;
  gdi_canvas& operator=(const gdi_canvas&) = delete;

  void colour(rgb c) override {
    colour_ = RGB(c.r, c.g, c.b);
    SetTextColor(dc_, colour_);
    remake_pen();
    // The new brush is selected before the old one is deleted, as a selected object must not be
    // deleted; remake_pen() and font() keep the same order.
    HBRUSH brush = CreateSolidBrush(colour_);
    SelectObject(dc_, brush);
    DeleteObject(brush_);
    brush_ = brush;
  }
  void line_style(int width, bool dashed) override {
    width_ = width < 1 ? 1 : width;
    dashed_ = dashed;
    remake_pen();
  }
  void line(int x0, int y0, int x1, int y1) override {
    MoveToEx(dc_, x0, y0, nullptr);
    LineTo(dc_, x1, y1);
    // GDI leaves out a line's last pixel; FLTK draws it.
    SetPixel(dc_, x1, y1, colour_);
  }
  void rect(int x, int y, int w, int h) override {
    HGDIOBJ old = SelectObject(dc_, GetStockObject(NULL_BRUSH));
    // Rectangle leaves out the right and bottom edges it is given: x = 10 and w = 5 outline pixels
    // 10 to 14.
    Rectangle(dc_, x, y, x + w, y + h);
    SelectObject(dc_, old);
  }
  void fill_rect(int x, int y, int w, int h) override {
    RECT r{x, y, x + w, y + h};
    FillRect(dc_, &r, brush_);
  }
  void disc(int cx, int cy, int r) override {
    // A solid one-pixel pen of its own keeps the disc's edge free of the current width and dashes,
    // which circle() does use.
    HPEN pen = CreatePen(PS_SOLID, 1, colour_);
    HGDIOBJ old = SelectObject(dc_, pen);
    // The bounding box excludes its right and bottom edges, hence the + 1: cx = 10 and r = 3 give
    // 7 to 14, that is pixels 7 to 13, centred on 10.
    Ellipse(dc_, cx - r, cy - r, cx + r + 1, cy + r + 1);
    SelectObject(dc_, old);
    DeleteObject(pen);
  }
  void circle(int cx, int cy, int r) override {
    HGDIOBJ old = SelectObject(dc_, GetStockObject(NULL_BRUSH));
    Ellipse(dc_, cx - r, cy - r, cx + r + 1, cy + r + 1);
    SelectObject(dc_, old);
  }
  void font(bool bold, int size) override {
    // A negative height asks for the height of the characters, not of the cell with its internal
    // leading.
    HFONT f = CreateFontW(-size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    SelectObject(dc_, f);
    if (font_) DeleteObject(font_);
    font_ = f;
  }
  void text(const std::string& s, int x, int baseline) override {
    const std::wstring wide = to_wide(s);
    TextOutW(dc_, x, baseline, wide.c_str(), static_cast<int>(wide.size()));
  }
  int text_width(const std::string& s) override {
    const std::wstring wide = to_wide(s);
    SIZE size{};
    GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
  }
  int text_height() override { return metrics().tmHeight; }
  int text_descent() override { return metrics().tmDescent; }
  void image(const unsigned char* pixels, int x, int y, int w, int h) override {
    // A DIB's rows are blue, green, red and padded to four bytes.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> bgr(static_cast<std::size_t>(stride) * h, 0);
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < w; ++col) {
        const unsigned char* from = pixels + (static_cast<std::size_t>(row) * w + col) * 3;
        unsigned char* to = &bgr[static_cast<std::size_t>(row) * stride + col * 3];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc_, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                      static_cast<UINT>(h), bgr.data(), &info, DIB_RGB_COLORS);
  }
  void push_clip(int x, int y, int w, int h) override {
    // Each push saves one more state and pop_clip() restores the latest, so clips nest and must be
    // popped in pairs.
    SaveDC(dc_);
    IntersectClipRect(dc_, x, y, x + w, y + h);
  }
  void pop_clip() override {
    RestoreDC(dc_, -1);
    // Restoring also brought back the objects selected before the clip.
    select();
    SetTextColor(dc_, colour_);
    SetBkMode(dc_, TRANSPARENT);
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT);
  }

 private:
  void remake_pen() {
    // CreatePen draws dashes only at width 1, so width_ is set aside while dashed and applies
    // again with the next solid pen.
    HPEN pen = dashed_ ? CreatePen(PS_DASH, 1, colour_) : CreatePen(PS_SOLID, width_, colour_);
    SelectObject(dc_, pen);
    DeleteObject(pen_);
    pen_ = pen;
  }
  void select() {
    SelectObject(dc_, pen_);
    SelectObject(dc_, brush_);
    if (font_) SelectObject(dc_, font_);
  }
  TEXTMETRICW metrics() {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    return tm;
  }

  HDC dc_;
  COLORREF colour_ = RGB(0, 0, 0);
  int width_ = 1;
  bool dashed_ = false;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  HFONT font_ = nullptr;
};

// Draws `state` on a w x h bitmap selected into a memory DC of `like`.
template <class Use>
void on_bitmap(HDC like, const plot_state& state, int w, int h, Use use) {
  // Width and height must be above zero here; the paint handler tests that before it calls.
  HDC memory = CreateCompatibleDC(like);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  {
    // The inner scope ends the canvas, and so releases its pen, brush and font, before the bitmap
    // is used and taken down.
    gdi_canvas canvas(memory);
    draw_plot(canvas, state.results, state.kind, state.has_plot, 0, 0, w, h);
  }
  // GDI may batch its drawing; the flush completes it before the callback reads the bitmap's
  // memory directly.
  GdiFlush();
  // The bits belong to the bitmap and vanish with it below, so the callback must copy what it
  // wants to keep.
  use(memory, static_cast<const unsigned char*>(bits));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

LRESULT CALLBACK plot_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before this one find a null state, which the paint handler checks for.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const auto* state = reinterpret_cast<const plot_state*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the plot paints every pixel itself
    case WM_SIZE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even when there is nothing to draw: they validate the window,
      // which would otherwise be sent WM_PAINT again and again.
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      const int w = client.right, h = client.bottom;
      if (state && w > 0 && h > 0) {
        on_bitmap(dc, *state, w, h, [&](HDC memory, const unsigned char*) {
          BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
        });
      }
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

HWND create_plot_window(HWND parent, int id, HINSTANCE instance, const plot_state* state) {
  WNDCLASSEXW wincl{};
  // The class is registered by the first call only; later calls find it.
  if (!GetClassInfoExW(instance, plot_class, &wincl)) {
    wincl.cbSize = sizeof wincl;
    wincl.lpfnWndProc = plot_procedure;
    wincl.hInstance = instance;
    wincl.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wincl.lpszClassName = plot_class;
    RegisterClassExW(&wincl);
  }
  // The 10 x 10 size is provisional, until the parent's layout moves the window. The state travels
  // as the creation parameter, which WM_NCCREATE stores.
  return CreateWindowExW(WS_EX_CLIENTEDGE, plot_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                         const_cast<plot_state*>(state));
}

std::vector<unsigned char> render_plot(const plot_state& state, int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  // The screen's context serves only as the pattern for the memory one; nothing is drawn on it.
  HDC screen = GetDC(nullptr);
  on_bitmap(screen, state, w, h, [&](HDC, const unsigned char* bits) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
      // A bitmap pixel is four bytes, blue first, with the last unused: pixel 1 takes its red from
      // byte 6 and puts it in rgb[3]. Rows of four-byte pixels have no padding, so one index runs
      // through them all.
      rgb[i * 3] = bits[i * 4 + 2];
      rgb[i * 3 + 1] = bits[i * 4 + 1];
      rgb[i * 3 + 2] = bits[i * 4];
    }
  });
  ReleaseDC(nullptr, screen);
  return rgb;
}
