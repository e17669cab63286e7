#include "ui/win32/win32_window.h"

#include <commctrl.h>

#include <exception>
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "app/run.h"
#include "engine/core/globals.h"
#include "engine/version.h"
#include "ui/win32/text.h"

const wchar_t szClassName[] = L"Orvane";

namespace {

// Sent by the worker: show a box (lParam: the request) and return when it
// is dismissed. Posted by the worker: the command has ended.
constexpr UINT WM_ORVANE_BOX = WM_APP + 1;
constexpr UINT WM_ORVANE_DONE = WM_APP + 2;
constexpr UINT WM_ORVANE_PROGRESS = WM_APP + 3;

struct box_request {
  std::wstring text;
  std::wstring title;
  box_icon icon;
};

constexpr std::size_t index_of(control c) { return static_cast<std::size_t>(c); }

struct control_layout {
  control handle;  // ignored for the group boxes, which have no handle name
  const wchar_t* window_class;
  const wchar_t* text;
  DWORD ex_style;
  DWORD style;
  int x, y, w, h;
  int id;
};

// The form, in creation order (which is also the tab order). Group boxes
// and the first edit after the kernel radios start groups of their own, so
// the arrow keys and the automatic radio buttons stay among the radios of
// one group.
const control_layout form[] = {
    {control::hWndButtonI, L"BUTTON", L"Input file...", 0, WS_TABSTOP, 20, 20, 90, 20, ID_INPUT_FILE},
    // Long paths are shortened in the middle instead of wrapping out of sight.
    {control::hwndEditInputFilename, L"static", L"", WS_EX_CLIENTEDGE,
     SS_REALSIZEIMAGE | SS_PATHELLIPSIS | SS_CENTERIMAGE, 140, 20, 265, 20, 901},
    {control::hWndButtonI, L"button", L"", 0, BS_GROUPBOX | WS_GROUP, 10, 45, 120, 60, 0},
    {control::hwndEditPattern, L"button", L"Pattern", 0, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
     20, 60, 70, 20, 401},
    {control::hwndEditRegression, L"button", L"Regression", 0, BS_AUTORADIOBUTTON, 20, 80, 100, 20,
     402},
    {control::hWndButtonI, L"button", L"", 0, BS_GROUPBOX | WS_GROUP, 10, 115, 180, 95, 0},
    {control::hwndEditC, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 100, 130, 70, 20,
     501},
    {control::hwndEditE, L"button", L"epsilon", 0, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 20,
     160, 70, 20, 502},
    {control::hwndEditNu, L"button", L"nu", 0, BS_AUTORADIOBUTTON, 20, 180, 70, 20, 503},
    {control::hwndEditE1, L"edit", L"", 0, WS_GROUP | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 100,
     160, 70, 20, 5021},
    {control::hwndEditNu1, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 100, 180, 70,
     20, 5031},
    {control::hWndButtonI, L"button", L"Kernel", 0, BS_GROUPBOX | WS_GROUP, 10, 220, 410, 130, 0},
    {control::hwndEditD, L"button", L"dot", 0, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 20, 240,
     70, 20, 431},
    {control::hwndEditP, L"button", L"polynomial", 0, BS_AUTORADIOBUTTON, 20, 260, 100, 20, 432},
    {control::hwndEditR, L"button", L"radial", 0, BS_AUTORADIOBUTTON, 20, 280, 70, 20, 433},
    {control::hwndEditN, L"button", L"neural", 0, BS_AUTORADIOBUTTON, 20, 300, 70, 20, 434},
    {control::hwndEditA, L"button", L"anova", 0, BS_AUTORADIOBUTTON, 20, 320, 70, 20, 435},
    {control::hwndEditP1, L"edit", L"", 0,
     WS_GROUP | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, 195, 260, 70, 20, 4321},
    {control::hwndEditR1, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 195, 280, 70, 20,
     4331},
    {control::hwndEditN1, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 195, 300, 70, 20,
     4341},
    {control::hwndEditN2, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 335, 300, 70, 20,
     4342},
    {control::hwndEditA1, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 195, 320, 70, 20,
     4351},
    {control::hwndEditA2, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 335, 320, 70, 20,
     4352},
    {control::hWndButtonLearn, L"BUTTON", L"&Learn", 0, WS_TABSTOP, 20, 360, 110, 40, ID_LEARN},
    {control::hWndButtonPredict, L"BUTTON", L"&Predict", 0, WS_TABSTOP, 155, 360, 110, 40,
     ID_PREDICT},
    {control::hWndButtonOptimize, L"BUTTON", L"&Optimize", 0, WS_TABSTOP, 290, 360, 110, 40,
     ID_OPTIMIZE},
    {control::hwndEditRuns, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 340, 410, 60,
     20, 800},
    // Wide enough for "100%" with a margin on each side.
    {control::hwndEditCounter, L"static", L"", WS_EX_CLIENTEDGE,
     SS_REALSIZEIMAGE | SS_CENTER | SS_CENTERIMAGE, 340, 435, 60, 20, 801},
};

struct painted_label {
  const wchar_t* text;
  int x, y;
};

// Labels painted on the window's background, not controls.
const painted_label labels[] = {
    {L"C", 20, 130},      {L"degree", 140, 260}, {L"gamma", 140, 280}, {L"a", 140, 300},
    {L"b", 280, 300},     {L"gamma", 140, 320},  {L"degree", 280, 320}, {L"runs", 300, 410},
};

// The system's message font, as dialogs use; the stock System font of a
// window without WM_SETFONT is too large for the form's 20-pixel controls.
HFONT message_font() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  return nullptr;
}

// ES_NUMBER stops typed non-digits only; a paste into the degree field
// keeps the digits of the pasted text.
LRESULT CALLBACK digits_only(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
  if (message == WM_PASTE) {
    std::wstring digits;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(edit)) {
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
          for (const wchar_t* c = text; *c; ++c) {
            if (*c >= L'0' && *c <= L'9') digits += *c;
          }
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
    }
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
    return 0;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

std::wstring window_text(HWND control) {
  const LRESULT n = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

win32_window::win32_window(HINSTANCE instance, win32_dialogs& d) : dialogs_(d) {
  WNDCLASSEXW wincl{};
  if (!GetClassInfoExW(instance, szClassName, &wincl)) {
    wincl.cbSize = sizeof wincl;
    wincl.style = CS_DBLCLKS;
    wincl.lpfnWndProc = WindowProcedure;
    wincl.hInstance = instance;
    wincl.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wincl.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    wincl.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wincl.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wincl.lpszMenuName = szClassName;
    wincl.lpszClassName = szClassName;
    RegisterClassExW(&wincl);
  }
  font_ = message_font();
  // WM_CREATE (inside CreateWindowEx) builds the controls through `this`.
  hwnd_ = CreateWindowExW(0, szClassName, L"Orvane", WS_OVERLAPPEDWINDOW,
                          CW_USEDEFAULT, CW_USEDEFAULT, default_width, default_height, nullptr,
                          nullptr, instance, this);
  if (!hwnd_) return;
  CheckRadioButton(hwnd_, 401, 402, 402);
  CheckRadioButton(hwnd_, 502, 503, 502);
  CheckRadioButton(hwnd_, 431, 435, 431);
}

win32_window::~win32_window() {
  if (worker_.joinable()) worker_.join();
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
}

HWND win32_window::handle(control c) const {
  // Controls of other front ends (the FLTK window's "from input file") have
  // no window here: asked for, they read as unselected and empty.
  return index_of(c) < controls_.size() ? controls_[index_of(c)] : nullptr;
}

bool win32_window::on_window_thread() const {
  return GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId();
}

LRESULT CALLBACK win32_window::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<win32_window*>(create->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<win32_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle_message(message, wParam, lParam);
}

LRESULT win32_window::handle_message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      InvalidateRect(hwnd_, nullptr, TRUE);
      create_controls();
      return 0;
    case WM_PAINT:
      paint();
      return 0;
    case WM_SYSCOLORCHANGE:
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    case WM_SIZE:
      layout(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_GETMINMAXINFO: {
      // Never smaller than the form.
      RECT r{0, 0, 440, form_height + 120};
      AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, TRUE, 0);
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = r.right - r.left;
      info->ptMinTrackSize.y = r.bottom - r.top;
      return 0;
    }
    case WM_SETCURSOR:
      // Over the form while a command runs: the "working in the
      // background" cursor, as the window still responds.
      if (running_ && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_COMMAND:
      // Notifications of the radios and edits carry other ids: ignored.
      command(LOWORD(wParam));
      return 0;
    case WM_ORVANE_BOX: {
      const auto* request = reinterpret_cast<const box_request*>(lParam);
      dialogs_.message_box(hwnd_, request->text, request->title, request->icon);
      return 0;
    }
    case WM_ORVANE_DONE:
      finish_run();
      return 0;
    case WM_ORVANE_PROGRESS:
      show_progress();
      return 0;
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void win32_window::create_controls() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD ex, DWORD style, int x, int y,
                  int w, int h, int id) {
    HWND c = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (font_) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  for (const control_layout& s : form) {
    const bool is_group_box = (s.style & BS_TYPEMASK) == BS_GROUPBOX;
    const std::wstring text = s.handle == control::hwndEditInputFilename ? to_wide(InputFilename) : s.text;
    HWND c = make(s.window_class, text.c_str(), s.ex_style, s.style, s.x, s.y, s.w, s.h, s.id);
    if (!is_group_box) controls_[index_of(s.handle)] = c;
  }
  SetWindowSubclass(handle(control::hwndEditP1), digits_only, 1, 0);
  // The bar and Cancel share the row left of the runs field.
  progress_ = make(PROGRESS_CLASSW, L"", 0, PBS_SMOOTH, 20, 412, 184, 16, id_progress);
  status_ = make(L"static", L"", 0, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, 20, 437, 310, 18, id_status);
  cancel_ = make(L"button", L"Cancel", 0, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 210, 408, 70, 24,
                 id_cancel);
  results_ = make(L"edit", L"", WS_EX_CLIENTEDGE,
                  ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                      WS_HSCROLL | WS_TABSTOP | WS_GROUP,
                  10, form_height, default_width - 40, 200, id_results);
  // output.txt may be long; the default limit of an edit is 32K characters.
  SendMessageW(results_, EM_SETLIMITTEXT, 0, 0);
}

void win32_window::layout(int width, int height) {
  if (!results_) return;
  const int w = width - 20;
  const int h = height - form_height - 10;
  MoveWindow(results_, 10, form_height, w > 0 ? w : 0, h > 0 ? h : 0, TRUE);
}

void win32_window::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
  // The labels stand level with the text of the 20-pixel control beside them.
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int dy = tm.tmHeight < 20 ? (20 - tm.tmHeight) / 2 : 0;
  for (const painted_label& l : labels) TextOutW(dc, l.x, l.y + dy, l.text, lstrlenW(l.text));
  if (old) SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

void win32_window::command(int id) {
  switch (id) {
    case ID_INPUT_FILE:
    case ID_OPEN:
      // The commands read InputFilename; it changes only between runs.
      if (running_) break;
      GetOpenFilename(L"TXT files (*.txt)", L"*.txt");
      // Shown again also after a cancel, so the field always tells the truth.
      set_text(control::hwndEditInputFilename, InputFilename);
      break;
    case ID_LEARN:
      run_command([] { learn(learn_state); }, L"Learn");
      break;
    case ID_PREDICT:
      run_command([] { predict(predict_state); }, L"Predict");
      break;
    case ID_OPTIMIZE:
      run_command([] { optimize(learn_state); }, L"Optimize");
      break;
    case id_cancel:
      cancel_run();
      break;
    case ID_EXIT:
      close();
      break;
    case ID_HELP:
      message_box("Help not yet implemented!", "Orvane", box_icon::warning);
      break;
    case ID_ABOUT:
      message_box("Orvane\nSupport vector machines, trained by the Brindle engine " BRINDLE_VERSION,
                  "Orvane",
                  box_icon::information);
      break;
    default:
      break;
  }
}

void win32_window::close() {
  // A running command still reads the controls and writes its files; the
  // window goes when it has ended.
  if (running_) {
    close_pending_ = true;
    cancel_run();
    SetWindowTextW(status_, (run_name_ + L" running; Orvane closes when it ends").c_str());
    return;
  }
  DestroyWindow(hwnd_);
}

void win32_window::set_busy(bool busy) {
  for (control c : {control::hWndButtonI, control::hWndButtonLearn, control::hWndButtonPredict,
                    control::hWndButtonOptimize}) {
    EnableWindow(handle(c), busy ? FALSE : TRUE);
  }
  if (HMENU menu = GetMenu(hwnd_)) {
    EnableMenuItem(menu, ID_OPEN, MF_BYCOMMAND | (busy ? MF_GRAYED : MF_ENABLED));
  }
  // No step count is known while a command runs: the bar moves to show
  // that it is alive.
  LONG_PTR style = GetWindowLongPtrW(progress_, GWL_STYLE);
  style = busy ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  SetWindowLongPtrW(progress_, GWL_STYLE, style);
  SendMessageW(progress_, PBM_SETMARQUEE, busy ? TRUE : FALSE, 30);
  if (!busy) {
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    // The marquee's last block would otherwise stay painted.
    InvalidateRect(progress_, nullptr, TRUE);
  }
  // The cursor changes at once, not only when the mouse moves.
  POINT p;
  GetCursorPos(&p);
  SetCursorPos(p.x, p.y);
}

bool win32_window::run_command(void (*command)(), const std::wstring& name) {
  if (running_) return false;
  running_ = true;
  run_name_ = name;
  run_error_.clear();
  run_fatal_ = false;
  sink_.start(hwnd_);
  set_sink(&sink_);
  set_busy(true);
  EnableWindow(cancel_, TRUE);
  SetWindowTextW(status_, (name + L" running...").c_str());
  SetWindowTextW(results_, L"");
  HWND window = hwnd_;
  worker_ = std::thread([this, command, window] {
    std::string error;
    try {
      command();
    } catch (const fatal_error& e) {
      // The command's own fatal end: its box (if not shown yet), then back
      // to the form.
      fatal_ = e;
      run_fatal_ = true;
    } catch (const general_exception& e) {
      error = e.error_msg.empty() ? "Error" : e.error_msg;
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "Error";
    } catch (...) {
      error = "Unknown error";
    }
    run_error_ = error;
    PostMessageW(window, WM_ORVANE_DONE, 0, 0);
  });
  return true;
}

void win32_window::finish_run() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  const std::string error = run_error_;
  if (!error.empty() || run_fatal_) {
    // What the command wrote so far stays in output.txt.
    close_output_stream();
  }
  set_sink(nullptr);
  set_busy(false);
  EnableWindow(cancel_, FALSE);
  show_results();
  const bool stopped = !error.empty() || run_fatal_;
  SetWindowTextW(status_, (run_name_ + (stopped ? L" stopped by an error" : L" ended")).c_str());
  // Closing asked the run to stop: its "Cancelled" needs no answer.
  if (run_fatal_ && !close_pending_) show_fatal_box(fatal_);
  if (!error.empty()) message_box(error, "Orvane", box_icon::error);
  if (close_pending_) DestroyWindow(hwnd_);
}

void win32_window::show_results() {
  SetWindowTextW(results_, with_crlf(to_wide(read_file(output_filename))).c_str());
}

int win32_window::GetOpenFilename(const std::wstring& description, const std::wstring& pattern) {
  std::optional<std::wstring> chosen = dialogs_.open_file(hwnd_, description, pattern);
  if (!chosen || chosen->empty()) return -1;
  std::optional<std::string> name = to_narrow_exactly(*chosen);
  if (!name) {
    message_box(to_narrow(*chosen) +
                    "\nThis name has characters that this version of Windows cannot hand to "
                    "the commands; rename the file or use Windows 10 (1903) or later.",
                "Orvane", box_icon::warning);
    return -1;
  }
  InputFilename = *name;
  return 1;
}

int win32_window::checked(control c) {
  return SendMessageW(handle(c), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

std::string win32_window::text(control c) { return to_narrow(window_text(handle(c))); }

void win32_window::set_text(control c, const std::string& text) {
  const std::wstring wide = to_wide(text);
  SendMessageW(handle(c), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void win32_window::message_box(const std::string& text, const std::string& title, box_icon icon) {
  box_request request{to_wide(text), to_wide(title), icon};
  if (on_window_thread()) {
    dialogs_.message_box(hwnd_, request.text, request.title, request.icon);
  } else {
    // The box belongs to the window's thread; the worker waits until it is
    // dismissed.
    SendMessageW(hwnd_, WM_ORVANE_BOX, 0, reinterpret_cast<LPARAM>(&request));
  }
}

void win32_window::cancel_run() {
  if (!running_) return;
  sink_.cancel.store(true);
  EnableWindow(cancel_, FALSE);
  SetWindowTextW(status_, (run_name_ + L": cancelling...").c_str());
}

void win32_window::run_sink::start(HWND window) {
  cancel.store(false);
  iteration_.store(-1);
  precision_.store(-1);
  loop_.store(nullptr);
  step_.store(0);
  steps_.store(0);
  noted_.store(false);
  window_.store(window);
}

void win32_window::run_sink::notify() {
  // One note in the queue at a time: the window shows the latest figures.
  if (!noted_.exchange(true)) PostMessageW(window_.load(), WM_ORVANE_PROGRESS, 0, 0);
}

void win32_window::run_sink::training_progress(long iteration, long, double precision) {
  iteration_.store(iteration);
  precision_.store(precision);
  notify();
}

void win32_window::run_sink::loop_progress(const char* what, long step, long steps) {
  loop_.store(what);
  step_.store(step);
  steps_.store(steps);
  iteration_.store(-1);
  notify();
}

std::wstring win32_window::run_sink::describe() const {
  std::wstring text;
  const char* loop = loop_.load();
  if (loop != nullptr) {
    text += to_wide(loop) + L" " + std::to_wstring(step_.load());
    if (steps_.load() > 0) text += L" of " + std::to_wstring(steps_.load());
  }
  const long iteration = iteration_.load();
  if (iteration >= 0) {
    if (!text.empty()) text += L", ";
    text += L"iteration " + std::to_wstring(iteration);
    const double precision = precision_.load();
    if (precision >= 0) {
      wchar_t figure[32];
      swprintf(figure, 32, L"%.3g", precision);
      text += std::wstring(L", KKT precision ") + figure;
    }
  }
  return text;
}

int win32_window::run_sink::percent() const {
  const long steps = steps_.load();
  if (loop_.load() == nullptr || steps <= 0) return -1;
  const long step = step_.load();
  return static_cast<int>(100 * (step > 0 ? step - 1 : 0) / steps);
}

void win32_window::show_progress() {
  sink_.noted_.store(false);
  if (!running_ || sink_.cancel.load()) return;
  SetWindowTextW(status_, (run_name_ + L": " + sink_.describe()).c_str());
  const int percent = sink_.percent();
  if (percent >= 0) {
    // A loop of known length: the bar shows how far it is.
    LONG_PTR style = GetWindowLongPtrW(progress_, GWL_STYLE);
    if (style & PBS_MARQUEE) {
      SendMessageW(progress_, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(progress_, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    }
    SendMessageW(progress_, PBM_SETPOS, percent, 0);
  }
}
