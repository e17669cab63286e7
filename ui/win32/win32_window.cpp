#include "ui/win32/win32_window.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <sstream>

#include <brindle/brindle.h>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/results.h"
#include "app/run.h"
#include "ui/win32/text.h"

const wchar_t szClassName[] = L"Orvane";

namespace {

// Posted by the worker: the command has ended; it has reported progress.
constexpr UINT WM_ORVANE_DONE = WM_APP + 2;
constexpr UINT WM_ORVANE_PROGRESS = WM_APP + 3;

// The model chooser's buttons.
constexpr int ID_MODEL_FILE = 108;
constexpr int ID_CLEAR_MODEL = 109;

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
    // The folds of a cross-validation of Learn; empty: the input file's.
    {control::hwndEditFolds, L"edit", L"", 0, WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL,
     300, 130, 70, 20, 820},
    {control::hwndEditProbability, L"button", L"probability outputs", 0,
     WS_TABSTOP | BS_AUTOCHECKBOX, 210, 160, 190, 20, 821},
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
    {L"CV folds", 210, 130},
    // The results panel's row of plot choices.
    {L"Plot", 445, 253},  {L"x", 660, 253},      {L"y", 745, 253},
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

void combo_fill(HWND combo, const std::vector<std::wstring>& items, int selected) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::wstring& item : items) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  EnableWindow(combo, items.empty() ? FALSE : TRUE);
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
      // An accelerator's command carries 1 in the high word as well; only a
      // control's notification names the control.
      if (lParam != 0 && HIWORD(wParam) == CBN_SELCHANGE) {
        // A plot or an attribute chosen.
        const int id = LOWORD(wParam);
        if (id == id_plot_choice) {
          select_plot(static_cast<int>(SendMessageW(plot_choice_, CB_GETCURSEL, 0, 0)));
        } else if (id == id_x_choice || id == id_y_choice) {
          choose_map_attributes(static_cast<long>(SendMessageW(x_choice_, CB_GETCURSEL, 0, 0)),
                                static_cast<long>(SendMessageW(y_choice_, CB_GETCURSEL, 0, 0)));
        }
        return 0;
      }
      // Notifications of the radios and edits carry other ids: ignored.
      command(LOWORD(wParam));
      return 0;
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
  SetWindowSubclass(handle(control::hwndEditFolds), digits_only, 1, 0);
  // Predict's model, when it is a file of its own (a LIBSVM user's model
  // and test file): the input file is then the data to predict. In the tab
  // order after the input file's button.
  HWND after = handle(control::hWndButtonI);
  auto place_after = [&after](HWND c) {
    SetWindowPos(c, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = c;
  };
  place_after(make(L"button", L"Predict with a model file", 0, BS_GROUPBOX | WS_GROUP, 200, 45,
                   220, 60, 0));
  place_after(make(L"button", L"Model file...", 0, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 210, 57,
                   100, 20, ID_MODEL_FILE));
  clear_model_ = make(L"button", L"No model file", 0, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                      315, 57, 95, 20, ID_CLEAR_MODEL);
  place_after(clear_model_);
  model_field_ = make(L"static", L"", WS_EX_CLIENTEDGE,
                      SS_PATHELLIPSIS | SS_CENTERIMAGE | SS_LEFTNOWORDWRAP, 210, 80, 200, 20,
                      id_model_field);
  place_after(model_field_);
  // The bar and Cancel share the row left of the runs field.
  progress_ = make(PROGRESS_CLASSW, L"", 0, PBS_SMOOTH, 20, 412, 184, 16, id_progress);
  SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
  status_ = make(L"static", L"", 0, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, 20, 437, 310, 18, id_status);
  cancel_ = make(L"button", L"Cancel", 0, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 210, 408, 70, 24,
                 id_cancel);
  // The results panel beside the form: the summary, the choices of plot
  // and attributes, the plot.
  results_ = make(L"edit", L"Results appear here after Learn, Predict or Optimize.", WS_EX_CLIENTEDGE,
                  ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                      WS_HSCROLL | WS_TABSTOP | WS_GROUP,
                  form_width + 5, 5, default_width - form_width - 30, 236, id_results);
  // A summary may be long; the default limit of an edit is 32K characters.
  SendMessageW(results_, EM_SETLIMITTEXT, 0, 0);
  if (HFONT fixed = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT))) {
    SendMessageW(results_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
  }
  const DWORD combo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_DISABLED;
  plot_choice_ = make(L"combobox", L"", 0, combo, form_width + 35, 249, 170, 200, id_plot_choice);
  x_choice_ = make(L"combobox", L"", 0, combo, form_width + 232, 249, 60, 300, id_x_choice);
  y_choice_ = make(L"combobox", L"", 0, combo, form_width + 317, 249, 60, 300, id_y_choice);
  plot_ = create_plot_window(hwnd_, id_plot, instance, &shown_);
}

void win32_window::layout(int width, int height) {
  if (!results_) return;
  const int w = width - form_width - 10;
  MoveWindow(results_, form_width + 5, 5, w > 0 ? w : 0, 236, TRUE);
  const int plot_h = height - 280 - 5;
  if (plot_) MoveWindow(plot_, form_width + 5, 280, w > 0 ? w : 0, plot_h > 0 ? plot_h : 0, TRUE);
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
      GetOpenFilename(input_file_filters());
      // Shown again also after a cancel, so the field always tells the truth.
      set_text(control::hwndEditInputFilename, InputFilename);
      break;
    case ID_MODEL_FILE: {
      if (running_) break;
      std::string name = model_file_;
      if (GetOpenFilename(model_file_filters(), &name) == 1) set_model_file(name);
      break;
    }
    case ID_CLEAR_MODEL:
      if (!running_) set_model_file("");
      break;
    case ID_LEARN:
      run_command([] { learn(learn_state); }, L"Learn", {InputFilename});
      break;
    case ID_PREDICT: {
      if (model_file_.empty()) {
        run_command([] { predict(predict_state); }, L"Predict", {InputFilename});
        break;
      }
      // The model file applied to every example set of the input file.
      if (InputFilename.empty()) {
        message_box("No data file selected: choose the file to predict with Input file...",
                    "Error", box_icon::error);
        break;
      }
      const std::string model = model_file_, data = InputFilename;
      run_command([model, data] { predict_model_data(predict_state, model, data, ""); },
                  L"Predict", {model, data});
      break;
    }
    case ID_OPTIMIZE:
      run_command([] { optimize(learn_state); }, L"Optimize", {InputFilename});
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
      message_box(std::string("Orvane\nSupport vector machines, trained by the Brindle engine ") + brindle::version(),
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
  if (busy) SendMessageW(progress_, PBM_SETPOS, 0, 0);
  // The cursor changes at once, not only when the mouse moves.
  POINT p;
  GetCursorPos(&p);
  SetCursorPos(p.x, p.y);
}

bool win32_window::run_command(std::function<void()> command, const std::wstring& name,
                               std::vector<std::string> files) {
  if (running_) return false;
  running_ = true;
  run_name_ = name;
  run_files_ = std::move(files);
  {
    std::lock_guard<std::mutex> lock(boxes_mutex_);
    boxes_.clear();
  }
  bar_ = 0;
  sink_.reset();
  sink_.target = [] {
    return learn_state.parameters ? learn_state.parameters->convergence_epsilon : 0.001;
  };
  HWND window = hwnd_;
  progress_noted_.store(false);
  sink_.reported = [this, window] {
    // One note in the queue at a time: the window shows the latest figures.
    if (!progress_noted_.exchange(true)) PostMessageW(window, WM_ORVANE_PROGRESS, 0, 0);
  };
  set_sink(&sink_);
  set_busy(true);
  EnableWindow(cancel_, TRUE);
  SetWindowTextW(status_, (name + L" running...").c_str());
  worker_ = std::thread([command, window] {
    run_reporting_errors(command);
    PostMessageW(window, WM_ORVANE_DONE, 0, 0);
  });
  return true;
}

void win32_window::finish_run() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  set_sink(nullptr);
  set_busy(false);
  EnableWindow(cancel_, FALSE);
  // The worker has ended: what it found and said is the window's now.
  std::vector<run_box> boxes;
  {
    std::lock_guard<std::mutex> lock(boxes_mutex_);
    boxes = std::move(boxes_);
    boxes_.clear();
  }
  const std::vector<std::string> summary = summary_take();
  const progress_report last = sink_.snapshot();
  const run_outcome outcome = command_outcome(boxes, sink_.cancel_requested(), run_files_);
  std::wostringstream status;
  status << run_name_;
  switch (outcome.kind) {
    case run_outcome::finished:
      SendMessageW(progress_, PBM_SETPOS, 1000, 0);
      status << L" finished";
      if (last.elapsed >= 0.1) {
        status.precision(1);
        status << L" in " << std::fixed << last.elapsed << L" s";
      }
      break;
    case run_outcome::cancelled:
      status << L" cancelled";
      break;
    case run_outcome::failed:
      SendMessageW(progress_, PBM_SETPOS, 0, 0);
      status << L" failed: " << to_wide(outcome.error.title);
      break;
  }
  SetWindowTextW(status_, status.str().c_str());
  std::vector<std::string> notes = outcome.notes;
  if (outcome.kind == run_outcome::failed) {
    notes.insert(notes.begin(), outcome.error.title + ": " + outcome.error.text);
  } else if (outcome.kind == run_outcome::finished) {
    notes.insert(notes.end(), summary.begin(), summary.end());
  }
  shown_.results = ::results;
  complete_map(shown_.results);
  SetWindowTextW(results_, with_crlf(to_wide(results_summary(shown_.results, notes))).c_str());
  fill_plot_choices();
  // Closing asked the run to stop: nothing of it needs an answer.
  if (close_pending_) {
    DestroyWindow(hwnd_);
    return;
  }
  if (outcome.kind == run_outcome::failed) {
    dialogs_.message_box(hwnd_, to_wide(outcome.error.text), to_wide(outcome.error.title),
                         outcome.error.icon);
  }
}

void win32_window::fill_plot_choices() {
  plot_kinds_ = available_plots(shown_.results);
  std::vector<std::wstring> names;
  for (plot_kind k : plot_kinds_) names.push_back(to_wide(plot_title(k, shown_.results)));
  combo_fill(plot_choice_, names, 0);
  fill_attribute_choices();
  select_plot(0);
}

void win32_window::fill_attribute_choices() {
  const model_map& m = shown_.results.map;
  // The lists are for reading; a set of many thousand attributes offers
  // its first 500.
  const long offered = std::min(m.dim, 500L);
  std::vector<std::wstring> names;
  if (m.attributes > 0 && !map_model_file(shown_.results).empty() && offered >= m.attributes) {
    for (long j = 0; j < offered; ++j) names.push_back(std::to_wstring(j + 1));
  }
  combo_fill(x_choice_, names, static_cast<int>(m.x_attribute));
  combo_fill(y_choice_, m.attributes == 2 ? names : std::vector<std::wstring>(),
             static_cast<int>(m.y_attribute));
}

void win32_window::select_plot(int index) {
  shown_.has_plot = index >= 0 && index < static_cast<int>(plot_kinds_.size());
  if (shown_.has_plot) shown_.kind = plot_kinds_[static_cast<std::size_t>(index)];
  InvalidateRect(plot_, nullptr, FALSE);
}

bool win32_window::choose_map_attributes(long x, long y) {
  // The map is made by the engine, which a running command is using.
  if (running_) {
    fill_attribute_choices();
    return false;
  }
  const std::string model = map_model_file(shown_.results);
  if (model.empty()) return false;
  std::string error;
  model_map map = model_file_map(model, x, y, &error);
  if (map.attributes == 0) {
    SetWindowTextW(status_, to_wide(error.empty() ? "No map of these attributes" : error).c_str());
    return false;
  }
  shown_.results.map = std::move(map);
  fill_attribute_choices();
  for (std::size_t i = 0; i < plot_kinds_.size(); ++i) {
    if (plot_kinds_[i] != plot_kind::model_map) continue;
    SendMessageW(plot_choice_, CB_SETCURSEL, i, 0);
    select_plot(static_cast<int>(i));
  }
  return true;
}

void win32_window::set_model_file(const std::string& name) {
  model_file_ = name;
  SetWindowTextW(model_field_, to_wide(name).c_str());
  EnableWindow(clear_model_, name.empty() ? FALSE : TRUE);
}

int win32_window::GetOpenFilename(const std::vector<file_filter>& filters, std::string* chosen_name) {
  std::optional<std::wstring> chosen = dialogs_.open_file(hwnd_, filters);
  if (!chosen || chosen->empty()) return -1;
  std::optional<std::string> name = to_narrow_exactly(*chosen);
  if (!name) {
    message_box(to_narrow(*chosen) +
                    "\nThis name has characters that this version of Windows cannot hand to "
                    "the commands; rename the file or use Windows 10 (1903) or later.",
                "Orvane", box_icon::warning);
    return -1;
  }
  *chosen_name = *name;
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
  if (on_window_thread()) {
    dialogs_.message_box(hwnd_, to_wide(text), to_wide(title), icon);
    return;
  }
  // The worker's box waits for the end of its run and holds nothing up.
  std::lock_guard<std::mutex> lock(boxes_mutex_);
  boxes_.push_back({text, title, icon});
}

void win32_window::cancel_run() {
  if (!running_) return;
  sink_.cancel();
  EnableWindow(cancel_, FALSE);
  SetWindowTextW(status_, (run_name_ + L": cancelling...").c_str());
}

void win32_window::show_progress() {
  progress_noted_.store(false);
  if (!running_ || sink_.cancel_requested()) return;
  const progress_report p = sink_.snapshot();
  bar_ = std::max(bar_, progress_fraction(p));
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(bar_ * 1000), 0);
  std::string text = progress_text(p);
  const std::string left = time_left_text(bar_, p.elapsed);
  if (!left.empty()) text += (text.empty() ? "" : "; ") + left;
  SetWindowTextW(status_, (run_name_ + L": " + to_wide(text)).c_str());
}
