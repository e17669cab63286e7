// The Win32 form in the test's own process (under Wine with an X display):
// its controls, groups and menu, the dialogs, and commands run on the
// worker thread with their boxes, results and errors.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/run_state.h"
#include "engine/core/globals.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_window.h"

namespace fs = std::filesystem;

namespace {

// One message_box call as the window made it, kept so that a test can check it after the fact.
struct recorded_box {
  std::wstring text;
  std::wstring title;
  box_icon icon;
  DWORD thread;
};

// Answers the dialogs as a test says, and records the boxes.
class scripted_dialogs : public win32_dialogs {
 public:
  // Opens nothing: it records the question in `asked` and returns the scripted answer at once. An
  // empty optional stands for a cancelled dialog.
  std::optional<std::wstring> open_file(HWND, const std::vector<file_filter>& filters) override {
    // The first entry, its patterns joined by ";", and the last entry's name.
    std::wstring first = filters.empty() ? L"" : to_wide(filters[0].description) + L"|";
    // The emptiness test sits in the loop condition because filters[0] must not be touched when
    // there are no filters. Two patterns give for example "Models (*-svm*,
    // *.model)|*-svm*;*.model|", to which the last filter's name is added below.
    for (std::size_t i = 0; !filters.empty() && i < filters[0].patterns.size(); ++i) {
      first += (i ? L";" : L"") + to_wide(filters[0].patterns[i]);
    }
    if (!filters.empty()) first += L"|" + to_wide(filters.back().description);
    asked.push_back(first);
    // Queued answers are used up from the front, one per dialog, so a test can drive two different
    // dialogs in a row. Once the queue is empty, `answer` is returned and stays for later calls.
    if (!answers.empty()) {
      std::optional<std::wstring> next = answers.front();
      answers.erase(answers.begin());
      return next;
    }
    return answer;
  }
  // Returns at once, so a box neither blocks the message loop nor waits for a person.
  void message_box(HWND, const std::wstring& text, const std::wstring& title, box_icon icon) override {
    boxes.push_back({text, title, icon, GetCurrentThreadId()});
  }
  std::optional<std::wstring> answer;
  // Answered first, in turn, before `answer`.
  std::vector<std::optional<std::wstring>> answers;
  std::vector<std::wstring> asked;
  std::vector<recorded_box> boxes;
};

// Binary mode keeps "\r\n" as it is on disk, which the line end checks need. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The buffer has one character more than the text for the terminating null, which the last resize
// cuts off again.
std::wstring text_of(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(w, t.data(), n + 1);
  t.resize(static_cast<std::size_t>(n));
  return t;
}

// Pixels of `colour` in a picture of 3 bytes a pixel.
long count_colour(const std::vector<unsigned char>& pixels, rgb colour) {
  // Only exact matches count, so pixels of a blended edge or of the axes are left out. That is why
  // the tests ask for a minimum and not for an exact number.
  long n = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    n += pixels[i] == colour.r && pixels[i + 1] == colour.g && pixels[i + 2] == colour.b;
  }
  return n;
}

// Window class names are compared without case by the callers, so the name is returned as Windows
// reports it.
std::wstring class_of(HWND w) {
  wchar_t name[64];
  GetClassNameW(w, name, 64);
  return name;
}

// Set when the message loop would have ended (WM_QUIT was taken).
bool quit_seen = false;

// Handles the window's messages until `done` or 60 s have passed.
bool pump_until(const std::function<bool()>& done) {
  // `done` is asked before any message is taken, so a condition that already holds returns true
  // with the queue untouched. The deadline is looked at only between batches of messages.
  const ULONGLONG end = GetTickCount64() + 60000;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW hands out WM_QUIT like any other message and the loop goes on, so this flag
      // is the only trace of it. It stays set until the next SetUp.
      if (m.message == WM_QUIT) quit_seen = true;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // Sleeps until input arrives, but at most 20 ms, so that `done` is also asked again when its
    // condition changed without a message to this thread.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Gives each test a real window, scripted dialogs and an empty directory of its own as the current
// directory. The driver's globals (InputFilename, the registered window, the random seed, the
// output stream) are shared by the whole process, so SetUp and TearDown have to put them in order
// around every test.
class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The progress bar's class must be registered before the window creates its controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    previous = fs::current_path();
    // Process id and tick count keep the directories of parallel or earlier test processes apart.
    dir = fs::temp_directory_path() / ("orvane-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(GetTickCount64()));
    fs::create_directories(dir);
    // Files written under a bare name, such as output.txt and kernel.txt, land in this directory,
    // where the tests look for them.
    fs::current_path(dir);
    // Set before the window is built, because the form's file label is expected to show this name
    // from the start.
    InputFilename = "input.txt";
    quit_seen = false;
    window = std::make_unique<win32_window>(GetModuleHandleW(nullptr), dialogs);
    // A fatal failure here skips the test's body, but TearDown still runs.
    ASSERT_NE(window->hwnd(), nullptr);
    set_window(window.get());
    // IsWindowVisible is true for a control only when its parent is shown too, so the visibility
    // checks depend on this call.
    ShowWindow(window->hwnd(), SW_SHOW);
    // The same seed for every test makes a run independent of the tests before it.
    svm_seed_random(1);
  }
  void TearDown() override {
    // A failed assertion can leave a command running. It still uses the window and the files, so
    // its end is awaited before either goes away.
    if (window) pump_until([&] { return !window->running(); });
    // Unregistered before it is destroyed, so the global never points to a dead window.
    set_window(nullptr);
    window.reset();
    // Windows does not normally delete a file that is still open, so the stream is closed before
    // remove_all.
    close_output_stream();
    // A process's current directory cannot be removed on Windows, so the test leaves it first.
    fs::current_path(previous);
    // With an error_code, remove_all reports a failure instead of throwing, and a leftover
    // directory does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  HWND at(control c) { return window->handle(c); }
  void type(control c, const wchar_t* text) { SetWindowTextW(at(c), text); }
  // BM_CLICK is sent, not posted, so the button's handler has run by the time this returns and the
  // result can be checked without pumping.
  void click(control c) { SendMessageW(at(c), BM_CLICK, 0, 0); }
  // Asks the button itself, whereas window->checked goes through the class under test.
  bool is_checked(control c) { return SendMessageW(at(c), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // The control's rectangle in the form's client coordinates.
  RECT place(HWND c) {
    RECT r;
    GetWindowRect(c, &r);
    // Two points are mapped because a RECT is laid out as two POINTs, left-top and right-bottom.
    MapWindowPoints(HWND_DESKTOP, window->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Tests work on copies, so the files they write beside the input do not end up in the source
  // tree. `as` may differ from `name`, which lets a test choose the name that outputs derive from.
  void copy_example(const char* name, const char* as) {
    fs::copy_file(fs::path(ORVANE_SOURCE_DIR) / "examples" / name, dir / as,
                  fs::copy_options::overwrite_existing);
  }

  // Declared before the window, which uses it, so that it is destroyed after the window.
  scripted_dialogs dialogs;
  std::unique_ptr<win32_window> window;
  fs::path dir, previous;
};

// One row of the form's layout: position and size are in client coordinates, as place() returns
// them.
struct expected_control {
  control handle;
  const wchar_t* window_class;
  const wchar_t* text;
  int x, y, w, h, id;
};

}  // namespace

// Pins the whole layout. The ids matter beyond this test, since a script can address a control by
// its number. A field shares the row of the radio button it belongs to: epsilon (502) and its edit
// (5021) are both at y 160.
TEST_F(Win32Window, EveryControlHasItsClassTextIdAndPlace) {
  const expected_control form[] = {
      {control::hWndButtonI, L"Button", L"Input file...", 20, 20, 90, 20, 101},
      {control::hwndEditInputFilename, L"Static", L"input.txt", 140, 20, 265, 20, 901},
      {control::hwndEditPattern, L"Button", L"Pattern", 20, 60, 70, 20, 401},
      {control::hwndEditRegression, L"Button", L"Regression", 20, 80, 100, 20, 402},
      {control::hwndEditC, L"Edit", L"", 100, 130, 70, 20, 501},
      {control::hwndEditE, L"Button", L"epsilon", 20, 160, 70, 20, 502},
      {control::hwndEditNu, L"Button", L"nu", 20, 180, 70, 20, 503},
      {control::hwndEditE1, L"Edit", L"", 100, 160, 70, 20, 5021},
      {control::hwndEditNu1, L"Edit", L"", 100, 180, 70, 20, 5031},
      {control::hwndEditD, L"Button", L"dot", 20, 240, 70, 20, 431},
      {control::hwndEditP, L"Button", L"polynomial", 20, 260, 100, 20, 432},
      {control::hwndEditR, L"Button", L"radial", 20, 280, 70, 20, 433},
      {control::hwndEditN, L"Button", L"neural", 20, 300, 70, 20, 434},
      {control::hwndEditA, L"Button", L"anova", 20, 320, 70, 20, 435},
      {control::hwndEditP1, L"Edit", L"", 195, 260, 70, 20, 4321},
      {control::hwndEditR1, L"Edit", L"", 195, 280, 70, 20, 4331},
      {control::hwndEditN1, L"Edit", L"", 195, 300, 70, 20, 4341},
      {control::hwndEditN2, L"Edit", L"", 335, 300, 70, 20, 4342},
      {control::hwndEditA1, L"Edit", L"", 195, 320, 70, 20, 4351},
      {control::hwndEditA2, L"Edit", L"", 335, 320, 70, 20, 4352},
      {control::hWndButtonLearn, L"Button", L"&Learn", 20, 360, 110, 40, 102},
      {control::hWndButtonPredict, L"Button", L"&Predict", 155, 360, 110, 40, 103},
      {control::hWndButtonOptimize, L"Button", L"&Optimize", 290, 360, 110, 40, 104},
      {control::hwndEditRuns, L"Edit", L"", 340, 410, 60, 20, 800},
      {control::hwndEditCounter, L"Static", L"", 340, 435, 60, 20, 801},
      {control::hwndEditFolds, L"Edit", L"", 300, 130, 70, 20, 820},
      {control::hwndEditProbability, L"Button", L"probability outputs", 210, 160, 190, 20, 821},
  };
  for (const expected_control& e : form) {
    // All rows share the same checks, so the id in the trace tells which control failed.
    SCOPED_TRACE(testing::Message() << "control id " << e.id);
    HWND c = at(e.handle);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetParent(c), window->hwnd());
    EXPECT_EQ(GetDlgCtrlID(c), e.id);
    // GetDlgItem returns the first child with the id, so this also fails when an earlier child
    // already uses the same one.
    EXPECT_EQ(GetDlgItem(window->hwnd(), e.id), c);
    // Compared without case, because Windows may report a system class as "Button" or "BUTTON".
    EXPECT_EQ(_wcsicmp(class_of(c).c_str(), e.window_class), 0) << class_of(c).c_str();
    EXPECT_EQ(text_of(c), e.text);
    const RECT r = place(c);
    EXPECT_EQ(r.left, e.x);
    EXPECT_EQ(r.top, e.y);
    EXPECT_EQ(r.right - r.left, e.w);
    EXPECT_EQ(r.bottom - r.top, e.h);
    EXPECT_TRUE(IsWindowVisible(c));
  }
  wchar_t title[32];
  GetWindowTextW(window->hwnd(), title, 32);
  EXPECT_STREQ(title, L"Orvane");
  // The results and the plot sit beside the form, never over it.
  EXPECT_GE(place(window->results()).left, 440);
  // The form's controls reach to x 405 at most (140 + 265, and 335 + 70), so a left edge of 440
  // leaves a gap of at least 35 pixels.
  EXPECT_GE(place(window->plot()).left, 440);
  EXPECT_EQ(_wcsicmp(class_of(window->plot_choice()).c_str(), L"ComboBox"), 0);
  // This keeps the field right of the Pattern and Regression buttons, which end at x 120, and
  // above the row of the C field at y 130.
  EXPECT_GE(place(window->model_field()).left, 200);
  EXPECT_LE(place(window->model_field()).bottom, 110);
}

// The selection is read twice, from the button and through the window's own checked(), so a
// difference between the two would show.
TEST_F(Win32Window, StartsWithRegressionEpsilonDotSelectedAndEmptyEdits) {
  for (control c : {control::hwndEditRegression, control::hwndEditE, control::hwndEditD}) {
    EXPECT_TRUE(is_checked(c));
    EXPECT_EQ(window->checked(c), 1);
  }
  // These are the unselected buttons of the same three groups. checked() must give exactly 0 for
  // them.
  for (control c : {control::hwndEditPattern, control::hwndEditNu, control::hwndEditP,
                    control::hwndEditR, control::hwndEditN, control::hwndEditA}) {
    EXPECT_EQ(window->checked(c), 0);
  }
  EXPECT_EQ(window->text(control::hwndEditC), "");
  EXPECT_EQ(window->text(control::hwndEditInputFilename), "input.txt");
}

// The three groups are pattern or regression, epsilon or nu, and the five kernels. Each click has
// to clear its own group and leave the other two alone.
TEST_F(Win32Window, ClickingARadioSelectsItAloneInItsOwnGroup) {
  click(control::hwndEditR);
  EXPECT_EQ(window->checked(control::hwndEditR), 1);
  EXPECT_EQ(window->checked(control::hwndEditD), 0);
  // The other groups keep their selection.
  EXPECT_EQ(window->checked(control::hwndEditRegression), 1);
  EXPECT_EQ(window->checked(control::hwndEditE), 1);
  click(control::hwndEditPattern);
  click(control::hwndEditNu);
  EXPECT_EQ(window->checked(control::hwndEditPattern), 1);
  EXPECT_EQ(window->checked(control::hwndEditRegression), 0);
  EXPECT_EQ(window->checked(control::hwndEditNu), 1);
  EXPECT_EQ(window->checked(control::hwndEditE), 0);
  // The kernel chosen at the start survived the clicks in both other groups.
  EXPECT_EQ(window->checked(control::hwndEditR), 1);
}

TEST_F(Win32Window, ArrowKeysMoveWithinARadioGroupAndStayInIt) {
  SetFocus(at(control::hwndEditA));
  click(control::hwndEditA);
  // The key message is built by hand and given to IsDialogMessageW, since that function, not the
  // button, moves the focus between radio buttons.
  MSG down{at(control::hwndEditA), WM_KEYDOWN, VK_DOWN, 0, 0, {0, 0}};
  ASSERT_TRUE(IsDialogMessageW(window->hwnd(), &down));
  pump_until([] { return true; });
  // From the last radio of the kernel group the arrow wraps to its first,
  // not into the degree field after it.
  EXPECT_EQ(GetFocus(), at(control::hwndEditD));
  // Regression is the last of its group of two, so Down has to wrap to Pattern and not go on to
  // the next control.
  SetFocus(at(control::hwndEditRegression));
  MSG next{at(control::hwndEditRegression), WM_KEYDOWN, VK_DOWN, 0, 0, {0, 0}};
  ASSERT_TRUE(IsDialogMessageW(window->hwnd(), &next));
  EXPECT_EQ(GetFocus(), at(control::hwndEditPattern));
}

TEST_F(Win32Window, DegreeFieldTakesDigitsOnlyTypedOrPasted) {
  HWND degree = at(control::hwndEditP1);
  SetFocus(degree);
  // Each character is sent as its own WM_CHAR, as typing would do. Of "4x.2" the letter and the
  // point are refused, which leaves "42".
  for (wchar_t c : std::wstring(L"4x.2")) SendMessageW(degree, WM_CHAR, c, 0);
  EXPECT_EQ(window->text(control::hwndEditP1), "42");
  // A paste keeps the digits of the pasted text.
  const std::wstring pasted = L"1a-2";
  ASSERT_TRUE(OpenClipboard(window->hwnd()));
  EmptyClipboard();
  // The clipboard takes only movable memory. After SetClipboardData succeeds the system owns the
  // block, so it is not freed here.
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
  // The terminating null is copied too, because CF_UNICODETEXT data ends at it.
  std::memcpy(GlobalLock(data), pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(data);
  SetClipboardData(CF_UNICODETEXT, data);
  CloseClipboard();
  SendMessageW(degree, WM_PASTE, 0, 0);
  // The paste goes in at the caret, behind the typed "42". "1a-2" shrinks to "12", so the field
  // holds "4212".
  EXPECT_EQ(window->text(control::hwndEditP1), "4212");
  // Other edits take any text.
  SendMessageW(at(control::hwndEditR1), WM_CHAR, L'x', 0);
  EXPECT_EQ(window->text(control::hwndEditR1), "x");
}

// Both commands show their box before command() returns, so the boxes can be read without pumping
// messages.
TEST_F(Win32Window, HelpWarnsNotImplementedAndAboutNamesTheProgram) {
  window->command(ID_HELP);
  window->command(ID_ABOUT);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[0].text, L"Help not yet implemented!");
  EXPECT_EQ(dialogs.boxes[0].title, L"Orvane");
  EXPECT_EQ(dialogs.boxes[0].icon, box_icon::warning);
  EXPECT_EQ(dialogs.boxes[1].title, L"Orvane");
  EXPECT_EQ(dialogs.boxes[1].icon, box_icon::information);
  // Only the first line is fixed, the 7 characters of "Orvane" and its line end. The rest of the
  // text may change freely.
  EXPECT_EQ(dialogs.boxes[1].text.substr(0, 7), L"Orvane\n");
}

TEST_F(Win32Window, TheMenuHasFileAndHelpWithTheirCommands) {
  HMENU menu = GetMenu(window->hwnd());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  wchar_t text[64];
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&File");
  GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Help");
  HMENU file = GetSubMenu(menu, 0);
  // Items are looked up by position here, so inserting an entry in the File menu shifts the
  // numbers.
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(ID_OPEN));
  EXPECT_EQ(GetMenuItemID(file, 2), static_cast<UINT>(ID_EXIT));
  // MF_BYCOMMAND searches the submenus as well, so the top menu's handle is enough to find Exit.
  GetMenuStringW(menu, ID_EXIT, text, 64, MF_BYCOMMAND);
  EXPECT_STREQ(text, L"E&xit");
  HMENU help = GetSubMenu(menu, 1);
  EXPECT_EQ(GetMenuItemID(help, 0), static_cast<UINT>(ID_HELP));
  EXPECT_EQ(GetMenuItemID(help, 1), static_cast<UINT>(ID_ABOUT));
}

TEST_F(Win32Window, OpenDialogSetsTheFileAndCancellingKeepsThePreviousOne) {
  // The name has a space and a letter outside ASCII, so it checks the conversion in both
  // directions: UTF-8 for the driver, UTF-16 for the label.
  dialogs.answer = L"C:\\data\\sp\u00e4ce name.txt";
  window->command(ID_INPUT_FILE);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  // Our files and LIBSVM's first, all files last.
  EXPECT_EQ(dialogs.asked[0], L"Orvane and LIBSVM files|*.txt;*.libsvm;*.model;*-svm*|All Files");
  // The driver's names are UTF-8 here (the manifest's code page).
  EXPECT_EQ(InputFilename, "C:\\data\\sp\xc3\xa4" "ce name.txt");
  EXPECT_EQ(text_of(at(control::hwndEditInputFilename)), L"C:\\data\\sp\u00e4ce name.txt");
  dialogs.answer.reset();
  // ID_OPEN has to open the same dialog as ID_INPUT_FILE. With `answer` empty it counts as
  // cancelled, and neither the global nor the label may change.
  window->command(ID_OPEN);
  EXPECT_EQ(dialogs.asked.size(), 2u);
  // The literal is split after \xa4 because a hex escape takes every hex digit that follows, and
  // the "ce" of the name would be read as part of it.
  EXPECT_EQ(InputFilename, "C:\\data\\sp\xc3\xa4" "ce name.txt");
  EXPECT_EQ(text_of(at(control::hwndEditInputFilename)), L"C:\\data\\sp\u00e4ce name.txt");
}

TEST_F(Win32Window, AnErrorEscapingACommandIsShownAndTheWindowKeepsItsSettings) {
  type(control::hwndEditC, L"10");
  click(control::hwndEditR);
  type(control::hwndEditR1, L"0.5");
  // run_command returns true when the command was started. The exception is thrown inside the run
  // and must come back as a box, not end the process.
  ASSERT_TRUE(window->run_command([] { throw std::runtime_error("disk full"); }, L"Learn"));
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, L"disk full");
  EXPECT_EQ(dialogs.boxes[0].title, L"Orvane");
  EXPECT_EQ(dialogs.boxes[0].icon, box_icon::error);
  EXPECT_TRUE(IsWindow(window->hwnd()));
  EXPECT_EQ(window->text(control::hwndEditC), "10");
  EXPECT_EQ(window->checked(control::hwndEditR), 1);
  EXPECT_EQ(window->text(control::hwndEditR1), "0.5");
  // The button is enabled again, so a failed command does not block the next one.
  EXPECT_TRUE(IsWindowEnabled(at(control::hWndButtonLearn)));
}

TEST_F(Win32Window, LearnRunsOnTheWorkerAndShowsOutputTxtInTheResults) {
  // The space in the new name has to survive in the names derived from it, "two clouds-svm.txt"
  // and "two clouds-pred.txt".
  copy_example("classification.txt", "two clouds.txt");
  InputFilename = (dir / "two clouds.txt").string();
  click(control::hwndEditPattern);
  type(control::hwndEditC, L"1");
  click(control::hwndEditR);
  type(control::hwndEditR1, L"0.5");

  ASSERT_TRUE(window->run_command([] { learn(learn_state); }, L"Learn"));
  // While it runs, no second command can start and the buttons say so.
  EXPECT_FALSE(window->run_command([] { learn(learn_state); }, L"Learn"));
  // No message has been pumped since the start, so run_command itself must have disabled the
  // buttons before it returned.
  EXPECT_FALSE(IsWindowEnabled(at(control::hWndButtonLearn)));
  EXPECT_FALSE(IsWindowEnabled(at(control::hWndButtonPredict)));
  EXPECT_FALSE(IsWindowEnabled(at(control::hWndButtonOptimize)));
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));

  EXPECT_TRUE(IsWindowEnabled(at(control::hWndButtonLearn)));
  // The end of the run is in the status line and the results, no box.
  EXPECT_TRUE(dialogs.boxes.empty());
  // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
  // rest of the line open.
  EXPECT_EQ(text_of(window->status()).rfind(L"Learn finished", 0), 0u) << to_narrow(text_of(window->status()));
  // A finished run leaves the bar at 1000, a failed one at 0, as the Predict test below checks.
  EXPECT_EQ(SendMessageW(window->progress(), PBM_GETPOS, 0, 0), 1000);

  const std::string output = read_file(dir / "output.txt");
  // Text files carry Windows line ends.
  EXPECT_NE(output.find("PSVM generated\r\n"), std::string::npos);
  // The panel's test report holds the accuracy output.txt holds.
  const std::size_t at_accuracy = output.rfind("Accuracy  : ");
  // Must stop the test, because substr would throw on npos.
  ASSERT_NE(at_accuracy, std::string::npos);
  // Cut before the '\r', so the comparison with the panel does not depend on line ends. The last
  // "Accuracy" line of the file is the one taken.
  const std::string accuracy = output.substr(at_accuracy, output.find('\r', at_accuracy) - at_accuracy);
  const std::string panel = to_narrow(text_of(window->results()));
  EXPECT_NE(panel.find("Test 1: "), std::string::npos) << panel;
  EXPECT_NE(panel.find(accuracy), std::string::npos) << panel;
  // The decision map, drawn with GDI: both sides in their colours.
  ASSERT_TRUE(window->shown().has_plot);
  EXPECT_EQ(window->shown().kind, plot_kind::model_map);
  // The picture has 600 x 400 = 240000 pixels, so 2000 of one colour is under one percent: enough
  // to show that the side is there, without fixing its shape.
  const std::vector<unsigned char> pixels = render_plot(window->shown(), 600, 400);
  EXPECT_GT(count_colour(pixels, positive_side), 2000);
  EXPECT_GT(count_colour(pixels, negative_side), 2000);
  EXPECT_GT(SendMessageW(window->plot_choice(), CB_GETCOUNT, 0, 0), 0);
  // The value typed into the form arrives in the file as gamma 0.5.
  EXPECT_EQ(read_file(dir / "kernel.txt"), "type radial\r\ngamma 0.5\r\n");
  EXPECT_TRUE(fs::exists(dir / "two clouds-svm.txt"));
  EXPECT_TRUE(fs::exists(dir / "two clouds-pred.txt"));

  // A second run replaces the files of the first.
  ASSERT_TRUE(window->run_command([] { learn(learn_state); }, L"Learn"));
  // The second run starts in the same window with the first run's files still in place, and must
  // again end without a box.
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Cross-validation reports its folds on the status line and the bar; Cancel
// stops the run before anything of it is written and the form stays.
TEST_F(Win32Window, ProgressIsShownAndCancelStopsTheRunWithoutAModel) {
  {
    // The block ends the stream's life, which writes out and closes the file before the run reads
    // it.
    std::ofstream out(dir / "cv.txt", std::ios::binary);
    out << "@parameters\npattern\ncross_validation 4\nverbosity 1\n@examples\n";
    // A disc with every fifth label flipped: at C 1000 the folds take
    // seconds (about 10 s for all four on Linux), so the status line shows
    // a fold for long enough and Cancel finds the run going.
    for (int i = 0; i < 4000; i++) {
      // Both coordinates lie between -1 and 1: i = 1 gives x = 37 / 504.5 - 1 = -0.93 and y = 53 /
      // 498.5 - 1 = -0.89. As 1009 and 997 are different primes, no two of the 4000 points
      // coincide, and the data is the same on each run.
      const double x = (i * 37 % 1009) / 504.5 - 1, y = (i * 53 % 997) / 498.5 - 1;
      // Point 0 is (-1, -1), outside the disc, so its -1 is flipped to 1. Point 1 is outside as
      // well and keeps -1.
      const int label = (x * x + y * y < 0.5 ? 1 : -1) * (i % 5 == 0 ? -1 : 1);
      out << label << " " << x << " " << y << "\n";
    }
  }
  InputFilename = (dir / "cv.txt").string();
  click(control::hwndEditPattern);
  type(control::hwndEditC, L"1000");
  click(control::hwndEditR);
  type(control::hwndEditR1, L"20");
  // Cancel is enabled just when Learn is not: off before the run, on during it, off again after
  // it.
  EXPECT_FALSE(IsWindowEnabled(window->cancel_button()));
  ASSERT_TRUE(window->run_command([] { learn(learn_state); }, L"Learn"));
  EXPECT_TRUE(IsWindowEnabled(window->cancel_button()));
  ASSERT_TRUE(pump_until([&] { return text_of(window->status()).find(L"fold") != std::wstring::npos; }))
      << to_narrow(text_of(window->status()));
  // Called only once a fold is on the status line, so the run is known to be inside
  // cross-validation.
  window->cancel_run();
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  // Cancel asks no answer: the status line says it.
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(text_of(window->status()), L"Learn cancelled");
  EXPECT_NE(read_file(dir / "output.txt").find("Cancelled"), std::string::npos);
  // A finished Learn would have written its model under this name, the input's name with "-svm"
  // added.
  EXPECT_FALSE(fs::exists(dir / "cv-svm.txt"));
  EXPECT_FALSE(IsWindowEnabled(window->cancel_button()));
  EXPECT_TRUE(IsWindowEnabled(at(control::hWndButtonLearn)));
  EXPECT_EQ(window->text(control::hwndEditC), "1000");
}

// No radio button is clicked, so the run uses the starting selection: regression, epsilon and the
// dot kernel.
TEST_F(Win32Window, OptimizeShowsItsCounterInTheCounterField) {
  copy_example("regression.txt", "regression.txt");
  InputFilename = (dir / "regression.txt").string();
  type(control::hwndEditRuns, L"3");
  ASSERT_TRUE(window->run_command([] { optimize(learn_state); }, L"Optimize"));
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  EXPECT_EQ(text_of(at(control::hwndEditCounter)), L"100%");
  // The header is matched together with its "\r\n", so the check covers the column order and the
  // Windows line end at once.
  EXPECT_NE(read_file(dir / "regression-opt.csv").find("MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2\r\n"),
            std::string::npos);
}

TEST_F(Win32Window, ClosingDuringARunWaitsForItsEndThenEndsTheLoop) {
  copy_example("regression.txt", "regression.txt");
  InputFilename = (dir / "regression.txt").string();
  type(control::hwndEditRuns, L"3");
  ASSERT_TRUE(window->run_command([] { optimize(learn_state); }, L"Optimize"));
  // SendMessageW returns after the window has handled WM_CLOSE, so the next two checks see its
  // decision and not a message still waiting.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // Still there: the run reads the controls and writes its files.
  EXPECT_TRUE(IsWindow(window->hwnd()));
  EXPECT_FALSE(quit_seen);
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  // The steps come in this order: the run ends, the window is destroyed, WM_QUIT arrives. The
  // window object itself lives on until TearDown, so running() can still be called.
  pump_until([&] { return !IsWindow(window->hwnd()); });
  EXPECT_FALSE(IsWindow(window->hwnd()));
  pump_until([&] { return quit_seen; });
  EXPECT_TRUE(quit_seen);
  // The results file shows that closing let the run get as far as writing it.
  EXPECT_TRUE(fs::exists(dir / "regression-opt.csv"));
}

// A LIBSVM user's files: the model saved by Learn chosen with "Model
// file...", the test file as the input file; then a damaged input, whose
// error box comes after the run with the error icon and a plain title.
TEST_F(Win32Window, PredictAppliesAChosenModelFileAndAFailureShowsItsBox) {
  copy_example("classification-train.libsvm", "train.libsvm");
  copy_example("classification-test.libsvm", "test.libsvm");
  InputFilename = (dir / "train.libsvm").string();
  click(control::hwndEditPattern);
  type(control::hwndEditC, L"1");
  click(control::hwndEditR);
  type(control::hwndEditR1, L"0.5");
  // Goes through the command id, as the button and the menu do, and not through run_command.
  window->command(ID_LEARN);
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  ASSERT_TRUE(fs::exists(dir / "train-svm.libsvm"));

  // The order matters: the first answer goes to the model dialog, the second to the input dialog
  // opened after it.
  dialogs.answers = {to_wide((dir / "train-svm.libsvm").string()),
                     to_wide((dir / "test.libsvm").string())};
  window->command(108);  // Model file...
  EXPECT_EQ(dialogs.asked.back(), L"Models (*-svm*, *.model)|*-svm*;*.model|All Files");
  EXPECT_EQ(window->model_file(), (dir / "train-svm.libsvm").string());
  window->command(ID_INPUT_FILE);
  window->command(ID_PREDICT);
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(text_of(window->status()).rfind(L"Predict finished", 0), 0u);
  const std::string predictions = read_file(dir / "test-pred.libsvm");
  // There are 21 line ends for 20 examples, so the file has one line besides the predictions.
  // Counting '\n' gives the same number with either kind of line end.
  EXPECT_EQ(std::count(predictions.begin(), predictions.end(), '\n'), 21);
  EXPECT_NE(to_narrow(text_of(window->results())).find("(20 examples)"), std::string::npos);

  {
    std::ofstream out(dir / "damaged.txt", std::ios::binary);
    // The third line has a letter where a number belongs, after a first example that is well
    // formed.
    out << "@examples\n1 0.5 0.25\n-1 x 0.5\n";
  }
  // Clears the model chosen above, so that the failure below comes from the damaged input alone.
  window->command(109);  // No model file
  EXPECT_EQ(window->model_file(), "");
  InputFilename = (dir / "damaged.txt").string();
  window->command(ID_PREDICT);
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  // The list was empty after the good prediction, so this one box belongs to the failed run.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, box_icon::error);
  EXPECT_EQ(dialogs.boxes[0].title, L"Error while reading input");
  // The reader names the file and the line itself.
  EXPECT_NE(dialogs.boxes[0].text.find(L"damaged.txt, line "), std::wstring::npos);
  EXPECT_EQ(text_of(window->status()), L"Predict failed: Error while reading input");
  // A failure sets the bar back to 0 instead of leaving it part of the way.
  EXPECT_EQ(SendMessageW(window->progress(), PBM_GETPOS, 0, 0), 0);
}

// Three classes on four attributes: one colour per class on the map, any
// two attributes chosen, the others at their means.
TEST_F(Win32Window, AThreeClassMapShowsEachClassAndTheChosenAttributes) {
  {
    // The settings are written in front of an example file that has none, and its lines follow
    // "@examples" unchanged.
    std::ofstream out(dir / "three.txt", std::ios::binary);
    out << "@parameters\npattern\n@examples\n"
        << read_file(fs::path(ORVANE_SOURCE_DIR) / "examples" / "three-classes-train.libsvm");
  }
  InputFilename = (dir / "three.txt").string();
  click(control::hwndEditPattern);
  type(control::hwndEditC, L"1");
  click(control::hwndEditR);
  type(control::hwndEditR1, L"0.5");
  window->command(ID_LEARN);
  ASSERT_TRUE(pump_until([&] { return !window->running(); }));
  const model_map& m = window->shown().results.map;
  ASSERT_EQ(m.classes.size(), 3u);
  const std::vector<unsigned char> pixels = render_plot(window->shown(), 600, 400);
  // Each class must cover more than 1000 of the 240000 pixels, and a failure prints the class
  // number.
  for (int k = 0; k < 3; ++k) EXPECT_GT(count_colour(pixels, class_side(k)), 1000) << k;
  EXPECT_EQ(SendMessageW(window->x_choice(), CB_GETCOUNT, 0, 0), 4);
  // Choosing in the list as a person does: the list tells the window.
  SendMessageW(window->x_choice(), CB_SETCURSEL, 3, 0);
  // CB_SETCURSEL does not notify the parent, so the message the list would send is sent by hand,
  // with the id and the code in wParam and the list's handle in lParam.
  SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(win32_window::id_x_choice, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(window->x_choice()));
  // Attributes are counted from 0, so 3 is the last of the four. The y attribute was not chosen
  // and stays at 1.
  EXPECT_EQ(window->shown().results.map.x_attribute, 3);
  EXPECT_EQ(window->shown().results.map.y_attribute, 1);
  ASSERT_TRUE(window->choose_map_attributes(2, 3));
  EXPECT_EQ(window->shown().results.map.x_attribute, 2);
  // Choosing from code has to move the lists too, so that they agree with the map.
  EXPECT_EQ(SendMessageW(window->y_choice(), CB_GETCURSEL, 0, 0), 3);
  EXPECT_NE(map_title(window->shown().results.map).find("at their means"), std::string::npos);
}

// With no run going the window is gone when command() returns, while WM_QUIT still has to be
// pumped.
TEST_F(Win32Window, FileExitEndsTheLoop) {
  window->command(ID_EXIT);
  EXPECT_FALSE(IsWindow(window->hwnd()));
  pump_until([&] { return quit_seen; });
  EXPECT_TRUE(quit_seen);
}

// A lone "\n" or "\r" becomes "\r\n", an existing "\r\n" is not doubled, and nothing is added at
// the end. The name checks use a letter that takes two bytes in UTF-8.
TEST(Win32Text, LineEndsForTheEditAndExactNames) {
  EXPECT_EQ(with_crlf(L"a\nb\r\nc\rd"), L"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(to_narrow_exactly(L"\u00e9t\u00e9"), std::optional<std::string>("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(to_wide("\xc3\xa9t\xc3\xa9"), L"\u00e9t\u00e9");
}
