// The window's widget tree, built without a display and never shown; the
// tests drive its widgets with synthetic events and its callbacks directly.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Progress.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/window.h"
#include "engine/core/globals.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs.h"
#include "ui/file_filters.h"
#include "ui/orvane_window.h"
#include "ui/results_view.h"
#include "ui/widgets.h"

// FLTK's record of the top-level window holding the X input focus. Marking
// the (never shown) form as focused lets widgets take the keyboard focus
// without FLTK asking a display to raise the window.
extern Fl_Window* fl_xfocus;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One recorded message box. It is filled as an aggregate in the order text, title, icon, and the
// first two are both strings, so swapping the members would still compile and would silently
// exchange them in the records.
struct shown_box {
  std::string text, title;
  box_icon icon;
};

// Answers the open dialog from a queue and records every box.
class scripted_dialogs : public dialogs {
 public:
  // The filters and the folder are stored before the answer queue is looked at, so a test can read
  // what the window asked for even when the dialog then counts as cancelled.
  std::optional<std::string> open_file(const std::vector<file_filter>& filters,
                                       const std::string& folder) override {
    ++open_calls;
    last_filters = filters;
    last_folder = folder;
    // An empty queue acts as a cancelled dialog, the same as a queued nullopt. A test that forgets
    // to queue an answer therefore sees a cancel, not a crash.
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Takes its answer from the same queue as open_file, so answers have to be queued in the order
  // in which the dialogs come up, whatever their kind. It does not count towards open_calls.
  std::optional<std::string> save_file(const std::string&, const std::string& pattern,
                                       const std::string&) override {
    last_pattern = pattern;
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void message_box(const std::string& text, const std::string& title, box_icon icon) override {
    boxes.push_back({text, title, icon});
  }

  // Each element answers one dialog. A nullopt is a cancel, while an empty string is a dialog that
  // was accepted with no name in it; the tests tell the two apart.
  std::deque<std::optional<std::string>> answers;
  int open_calls = 0;
  std::vector<file_filter> last_filters;
  // The pattern comes from save_file and the folder from open_file, so the two may belong to
  // different dialogs.
  std::string last_pattern, last_folder;
  std::vector<shown_box> boxes;
};

// Builds a new window around scripted dialogs for each test and takes it down afterwards. No event
// loop runs: the helpers fill in FLTK's static event fields and call a widget's handle directly,
// so a test decides exactly which widget gets which event and in what order.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This global outlives a test, and several tests overwrite or clear it. It is put back before
    // the window is built so that each test starts from the same name.
    InputFilename = "input.txt";
    window_ = std::make_unique<orvane_window>(dialogs_);
    set_window(window_.get());
    fl_xfocus = &window_->form();
  }
  void TearDown() override {
    // The globals that point at the window or its widgets are cleared while the window still
    // exists. Were the window destroyed first, FLTK and the registration would be left holding
    // pointers to freed objects.
    set_window(nullptr);
    Fl::focus(nullptr);
    fl_xfocus = nullptr;
    window_.reset();
  }

  Fl_Widget& widget(control c) { return window_->widget(c); }
  // Casting to a reference makes a wrong control throw std::bad_cast, which fails the test at
  // once, where a pointer cast would give null and go on.
  Fl_Input& edit(control c) { return dynamic_cast<Fl_Input&>(widget(c)); }

  // A left click in the middle of the widget: push, then release.
  void click(control c) {
    // FLTK widgets read the pointer's place from Fl's static fields and not from an argument, and
    // a button takes effect only if the pointer is inside it. The middle is a sure hit: for x 20
    // and width 90 the event is at 20 + 45 = 65.
    Fl_Widget& w = widget(c);
    Fl::e_x = w.x() + w.w() / 2;
    Fl::e_y = w.y() + w.h() / 2;
    // FLTK codes a mouse button as FL_Button plus its number, and 1 is the left one. The state is
    // cleared so that no modifier from an earlier key press carries over into the click.
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = 0;
    Fl::e_number = FL_PUSH;
    w.handle(FL_PUSH);
    Fl::e_number = FL_RELEASE;
    w.handle(FL_RELEASE);
    // A command button starts the command on its thread; let it finish.
    window_->wait_for_command();
  }

  // One key press with the text it produces, sent to `w`.
  static int key(Fl_Widget& w, int keysym, const std::string& text, int state = 0) {
    // Fl::e_text keeps the bare pointer after this function returns, so the text needs storage
    // that lives on. The static string gives that until the next call replaces its content.
    static std::string buffer;
    buffer = text;
    Fl::e_number = FL_KEYBOARD;
    Fl::e_keysym = keysym;
    Fl::e_state = state;
    Fl::e_text = buffer.data();
    Fl::e_length = static_cast<int>(buffer.size());
    // Nonzero means the widget used the key. The arrow key test checks this, since FLTK offers an
    // unused key to other widgets.
    return w.handle(FL_KEYBOARD);
  }

  static void type(Fl_Widget& w, const std::string& text) {
    // The cast to unsigned char keeps bytes above 127 from turning into negative key codes. What
    // key returns is dropped on purpose: a field may refuse a character, and the tests judge by
    // the text that remains.
    for (char ch : text) key(w, static_cast<unsigned char>(ch), std::string(1, ch));
  }

  static void paste(Fl_Widget& w, const std::string& text) {
    static std::string buffer;
    buffer = text;
    // A paste hands the field the whole text in a single event, so a filter that looks at one
    // typed character at a time is not enough to pass the tests that use this.
    Fl::e_number = FL_PASTE;
    Fl::e_text = buffer.data();
    Fl::e_length = static_cast<int>(buffer.size());
    w.handle(FL_PASTE);
  }

  void pick(const char* path) {
    // The lookup compares the path with the labels as they were given to the menu, so the
    // ampersands that mark the shortcut letters have to be written too.
    const Fl_Menu_Item* item = window_->menu().find_item(path);
    // A fatal assertion leaves only the function it stands in. After a wrong path the calling test
    // is marked as failed but carries on with its next line, with nothing picked.
    ASSERT_NE(item, nullptr) << path;
    window_->menu().picked(item);
  }

  // Returns the checked controls in the order of the list given. Comparing the result with a
  // vector of one control tests two things at once: that this one is on and that no other of the
  // list is.
  std::vector<control> selected(std::initializer_list<control> radios) {
    std::vector<control> on;
    for (control c : radios) {
      if (window_->checked(c)) on.push_back(c);
    }
    return on;
  }

  // Declared before window_, so it is destroyed after it: the window reports to this object and
  // must not outlive it.
  scripted_dialogs dialogs_;
  std::unique_ptr<orvane_window> window_;
};

// Each of these lists is one radio group. The array behind a brace-initialised list at namespace
// scope lives as long as the program, so copying the lists into a vector, as the radio click test
// does, leaves no dangling elements.
const std::initializer_list<control> task_radios = {control::hwndEditPattern,
                                                    control::hwndEditRegression};
const std::initializer_list<control> loss_radios = {control::hwndEditE, control::hwndEditNu};
// The order is the one in which the arrow keys walk the group, from dot to the kernel from the
// input file and round again.
const std::initializer_list<control> kernel_radios = {control::hwndEditD, control::hwndEditP,
                                                      control::hwndEditR, control::hwndEditN,
                                                      control::hwndEditA,
                                                      control::hwndEditFromFile};
// The fields that have to be empty in a new window. The input file name is left out because it
// starts with a name, and the counter is checked apart.
const std::initializer_list<control> edits = {
    control::hwndEditC,  control::hwndEditE1, control::hwndEditNu1, control::hwndEditP1,
    control::hwndEditR1, control::hwndEditN1, control::hwndEditN2,  control::hwndEditA1,
    control::hwndEditA2, control::hwndEditRuns};

// One expected rectangle and caption. The y values leave the menu bar out, so a comparison with a
// real widget has to add the bar's lower edge first.
struct placed {
  control c;
  int x, y, w, h;
  const char* text;  // nullptr: no caption
};

// The form's controls in form coordinates, before the menu moves them down.
const placed form_layout[] = {
    {control::hWndButtonI, 20, 20, 90, 20, "Input file..."},
    {control::hwndEditInputFilename, 140, 20, 265, 20, nullptr},
    {control::hwndEditPattern, 20, 60, 70, 20, "Pattern"},
    {control::hwndEditRegression, 20, 80, 100, 20, "Regression"},
    {control::hwndEditC, 100, 130, 70, 20, nullptr},
    {control::hwndEditE, 20, 160, 70, 20, "epsilon"},
    {control::hwndEditNu, 20, 180, 70, 20, "nu"},
    {control::hwndEditE1, 100, 160, 70, 20, nullptr},
    {control::hwndEditNu1, 100, 180, 70, 20, nullptr},
    {control::hwndEditD, 20, 240, 70, 20, "dot"},
    {control::hwndEditP, 20, 260, 100, 20, "polynomial"},
    {control::hwndEditR, 20, 280, 70, 20, "radial"},
    {control::hwndEditN, 20, 300, 70, 20, "neural"},
    {control::hwndEditA, 20, 320, 70, 20, "anova"},
    {control::hwndEditFromFile, 280, 240, 130, 20, "from input file"},
    {control::hwndEditP1, 195, 260, 70, 20, nullptr},
    {control::hwndEditR1, 195, 280, 70, 20, nullptr},
    {control::hwndEditN1, 195, 300, 70, 20, nullptr},
    {control::hwndEditN2, 335, 300, 70, 20, nullptr},
    {control::hwndEditA1, 195, 320, 70, 20, nullptr},
    {control::hwndEditA2, 335, 320, 70, 20, nullptr},
    {control::hWndButtonLearn, 20, 360, 110, 40, "&Learn"},
    {control::hWndButtonPredict, 155, 360, 110, 40, "&Predict"},
    {control::hWndButtonOptimize, 290, 360, 110, 40, "&Optimize"},
    {control::hwndEditRuns, 340, 410, 60, 20, nullptr},
    // Wide enough for "100%" with margins.
    {control::hwndEditCounter, 340, 435, 60, 20, nullptr},
    {control::hwndEditFolds, 300, 130, 70, 20, nullptr},
    {control::hwndEditProbability, 210, 160, 190, 20, "probability outputs"},
};

TEST_F(WindowTest, StartsWithInputTxtRegressionEpsilonDotAndEmptyEdits) {
  EXPECT_EQ(window_->text(control::hwndEditInputFilename), "input.txt");
  EXPECT_EQ(selected(task_radios), std::vector<control>{control::hwndEditRegression});
  EXPECT_EQ(selected(loss_radios), std::vector<control>{control::hwndEditE});
  EXPECT_EQ(selected(kernel_radios), std::vector<control>{control::hwndEditD});
  // The control's number is printed on failure because the loop gives no other hint which field
  // was not empty.
  for (control c : edits) EXPECT_EQ(window_->text(c), "") << static_cast<int>(c);
  EXPECT_EQ(window_->text(control::hwndEditCounter), "");
  EXPECT_STREQ(window_->form().label(), "Orvane");
  EXPECT_FALSE(window_->form().shown());
}

TEST_F(WindowTest, EveryControlSitsAtItsPlaceBelowTheMenuWithoutOverlap) {
  // The lower edge of the menu bar, which is the amount by which the form is moved down. If the
  // bar ended at 25, the row listed at 60 would have to be found at 85.
  const int m = window_->menu().y() + window_->menu().h();
  EXPECT_EQ(window_->form_area().w(), 440);
  EXPECT_EQ(window_->menu().x(), 0);
  EXPECT_EQ(window_->menu().w(), window_->form().w());
  for (const placed& p : form_layout) {
    const Fl_Widget& w = widget(p.c);
    SCOPED_TRACE(p.text ? p.text : "edit or field");
    EXPECT_EQ(w.x(), p.x);
    EXPECT_EQ(w.y(), p.y + m);
    EXPECT_EQ(w.w(), p.w);
    EXPECT_EQ(w.h(), p.h);
    if (p.text) {
      EXPECT_STREQ(w.label(), p.text);
    }
    // The width is measured against the form area and not the whole window, because the results
    // and the plot share the window. The farthest right edge in the table is 280 + 130 = 410,
    // which fits in 440.
    EXPECT_LE(w.x() + w.w(), window_->form_area().w());
    EXPECT_LE(w.y() + w.h(), window_->form().h());
  }
  for (const placed& a : form_layout) {
    for (const placed& b : form_layout) {
      // Entries are told apart by address, so two different entries with the same rectangle would
      // still be compared and reported.
      if (&a == &b) continue;
      // Two rectangles are apart if one ends before or exactly where the other begins, on either
      // axis. Touching is allowed: Pattern covers 60 to 80 and Regression starts at 80, so 60 + 20
      // <= 80 holds. Since both orders of a pair are visited, an overlap is reported twice.
      const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << static_cast<int>(a.c) << " overlaps " << static_cast<int>(b.c);
    }
  }
}

// Clicks through each group in turn and checks after each click that the other groups still have
// exactly one selection, which would fail if the radios of different groups shared one parent's
// exclusion.
TEST_F(WindowTest, ClickingARadioSelectsItAloneInItsGroupOnly) {
  const std::vector<std::initializer_list<control>> groups = {task_radios, loss_radios,
                                                              kernel_radios};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (control c : groups[g]) {
      click(c);
      EXPECT_EQ(selected(groups[g]), std::vector<control>{c});
      // The other groups keep one selection each.
      for (std::size_t other = 0; other < groups.size(); ++other) {
        EXPECT_EQ(selected(groups[other]).size(), 1u);
      }
    }
  }
  // Ends with a choice from each group together, to show that later clicks in one group leave the
  // earlier choices in the others standing.
  click(control::hwndEditPattern);
  click(control::hwndEditNu);
  click(control::hwndEditN);
  EXPECT_EQ(window_->checked(control::hwndEditPattern), 1);
  EXPECT_EQ(window_->checked(control::hwndEditNu), 1);
  EXPECT_EQ(window_->checked(control::hwndEditN), 1);
  EXPECT_EQ(window_->checked(control::hwndEditRegression), 0);
}

// Down and Right go forward, Up and Left go back, and both ends wrap. In a group of two that means
// Down from Regression, the last one, lands on Pattern.
TEST_F(WindowTest, ArrowKeysMoveTheSelectionWithinARadioGroupAndWrap) {
  struct step {
    control from;
    int key;
    control to;
  } steps[] = {
      {control::hwndEditD, FL_Down, control::hwndEditP},
      {control::hwndEditP, FL_Right, control::hwndEditR},
      {control::hwndEditR, FL_Up, control::hwndEditP},
      {control::hwndEditP, FL_Left, control::hwndEditD},
      {control::hwndEditD, FL_Up, control::hwndEditFromFile},
      {control::hwndEditFromFile, FL_Down, control::hwndEditD},
      {control::hwndEditA, FL_Down, control::hwndEditFromFile},
      {control::hwndEditRegression, FL_Down, control::hwndEditPattern},
      {control::hwndEditE, FL_Down, control::hwndEditNu},
  };
  for (const step& s : steps) {
    // Each step first selects its own starting point, so the steps do not depend on one another
    // and can be reordered.
    click(s.from);
    EXPECT_EQ(key(widget(s.from), s.key, ""), 1);
    EXPECT_EQ(window_->checked(s.to), 1);
    EXPECT_EQ(window_->checked(s.from), 0);
    // The focus has to follow the selection, or the next arrow key would go to a radio that is no
    // longer selected.
    EXPECT_EQ(Fl::focus(), &widget(s.to));
  }
}

TEST_F(WindowTest, TabStopsOnlyAtTheSelectedRadioOfAGroup) {
  // Moving the focus with Tab is the work of the enclosing Fl_Group and not of the field, so the
  // key is sent to the parent. The C field, the loss radios and their edits share this parent.
  Fl_Group* loss = widget(control::hwndEditC).parent();
  ASSERT_NE(loss, nullptr);
  Fl::focus(&widget(control::hwndEditC));
  key(*loss, FL_Tab, "\t");
  EXPECT_EQ(Fl::focus(), &widget(control::hwndEditE));
  key(*loss, FL_Tab, "\t");  // nu is not selected: skipped
  EXPECT_EQ(Fl::focus(), &widget(control::hwndEditE1));

  Fl_Group* kernel = widget(control::hwndEditD).parent();
  // Radial has to be the selected kernel here, since an unselected radio is no Tab stop and
  // Shift+Tab could not come back to it.
  click(control::hwndEditR);
  Fl::focus(&widget(control::hwndEditR));
  key(*kernel, FL_Tab, "\t");  // neural and anova skipped
  EXPECT_EQ(Fl::focus(), &widget(control::hwndEditP1));
  // Going backwards skips the same unselected radios: from the degree field the focus passes anova
  // and neural and returns to radial.
  key(*kernel, FL_Tab, "\t", FL_SHIFT);
  EXPECT_EQ(Fl::focus(), &widget(control::hwndEditR));
}

TEST_F(WindowTest, DegreeFieldTakesDigitsOnlyTypedOrPasted) {
  // Each character is judged by itself and the refused ones are dropped, without rejecting the
  // entry as a whole. From 0x1f the x and the f go and 01 remains; from 1.5e3 the digits 1, 5 and
  // 3 remain as 153.
  struct entry {
    const char* input;
    const char* kept;
  } cases[] = {
      {"42", "42"}, {"-3", "3"}, {"+7", "7"}, {"0x1f", "01"}, {"1.5e3", "153"}, {"abc", ""},
  };
  Fl_Input& degree = edit(control::hwndEditP1);
  for (const entry& e : cases) {
    degree.value("");
    type(degree, e.input);
    EXPECT_STREQ(degree.value(), e.kept) << "typed " << e.input;
    // Emptied again before the paste, which inserts at the cursor and would otherwise add to the
    // typed text.
    degree.value("");
    paste(degree, e.input);
    EXPECT_STREQ(degree.value(), e.kept) << "pasted " << e.input;
  }
  // Editing keys keep working.
  degree.value("");
  type(degree, "123");
  // Backspace comes with a text that is not a digit, so a filter that looked at the text alone
  // would swallow it.
  key(degree, FL_BackSpace, "\b");
  EXPECT_STREQ(degree.value(), "12");
  // The other edits take any text.
  type(edit(control::hwndEditC), "-1.5e3");
  EXPECT_EQ(window_->text(control::hwndEditC), "-1.5e3");
}

TEST_F(WindowTest, HelpOpensAHelpWindowAndAboutNamesTheProgram) {
  pick("&Help/&Help...");
  // A readable help window, not a box.
  EXPECT_TRUE(dialogs_.boxes.empty());
  ASSERT_NE(window_->help_window(), nullptr);
  const std::string help = orvane_window::help_text();
  for (const char* topic : {"Input file...", "Pattern", "epsilon", "nu", "from input file",
                            "Learn", "Predict", "Optimize", "Cancel", "Model file...", "CV folds", "@parameters", "@kernel",
                            "@examples", "output.txt", "-svm.txt", "-pred.txt", "-opt.csv"}) {
    EXPECT_THAT(help, HasSubstr(topic));
  }
  EXPECT_THAT(help, Not(HasSubstr("not yet implemented")));

  pick("&Help/&About Orvane...");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Orvane");
  EXPECT_EQ(dialogs_.boxes[0].icon, box_icon::information);
  const std::string& about = dialogs_.boxes[0].text;
  EXPECT_EQ(first_line(about), "Orvane");
  // Asks for at least one character after the first line and its line break. For the bare name the
  // size is 6, which is not above 6 + 1, so the check fails as it should.
  EXPECT_GT(about.size(), first_line(about).size() + 1) << "no credit line";
}

TEST_F(WindowTest, OpenDialogSetsTheFileAndCancellingKeepsThePreviousOne) {
  // The turns build on each other: after a cancel or an empty answer, the expected name is the one
  // the turn before left. In /data/v1.2/data the dot belongs to a folder, so the name counts as
  // having no extension and gets .txt. The name with & and @ is there because FLTK gives both
  // characters a meaning in labels, and the field has to show them plainly.
  struct turn {
    bool from_menu;
    std::optional<std::string> answer;
    const char* expected;
  } turns[] = {
      {false, std::nullopt, "input.txt"},
      {false, "/data/iris.txt", "/data/iris.txt"},
      {true, std::nullopt, "/data/iris.txt"},
      {true, "/data/v1.2/data", "/data/v1.2/data.txt"},
      {false, "/data/set.csv", "/data/set.csv"},
      {false, "/data/a&b @x.txt", "/data/a&b @x.txt"},
      {true, "", "/data/a&b @x.txt"},
  };
  int calls = 0;
  for (const turn& t : turns) {
    dialogs_.answers.push_back(t.answer);
    if (t.from_menu) {
      pick("&File/&Open");
    } else {
      click(control::hWndButtonI);
    }
    EXPECT_EQ(dialogs_.open_calls, ++calls);
    EXPECT_EQ(InputFilename, t.expected);
    EXPECT_EQ(window_->text(control::hwndEditInputFilename), t.expected);
  }
  // Our files and LIBSVM's first, then each kind alone, then all files.
  ASSERT_GE(dialogs_.last_filters.size(), 2u);
  EXPECT_EQ(dialogs_.last_filters.front().patterns,
            (std::vector<std::string>{"*.txt", "*.libsvm", "*.model", "*-svm*"}));
  EXPECT_EQ(dialogs_.last_filters.back().description, "All Files");
  EXPECT_EQ(dialogs_.last_filters.back().patterns, std::vector<std::string>{"*"});
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(WindowTest, SetTextShowsTheCounterAsGiven) {
  // The leading spaces are part of the text and have to survive, since they keep the percentage
  // aligned.
  window_->set_text(control::hwndEditCounter, "  0%");
  EXPECT_EQ(window_->text(control::hwndEditCounter), "  0%");
  window_->set_text(control::hwndEditCounter, "100%");
  EXPECT_EQ(window_->text(control::hwndEditCounter), "100%");
}

// This and the next function throw two different exception types, so that the handling of the
// program's own read error and of a standard exception are both exercised.
void failing_command() { throw read_exception("Trainer gave up"); }
void throwing_command() { throw std::runtime_error("out of memory"); }

TEST_F(WindowTest, AnErrorEscapingACommandIsShownAndTheWindowStays) {
  window_->run_command(failing_command);
  // Each command is waited for before the next one starts, which fixes the order of the two boxes
  // that are compared below.
  window_->wait_for_command();
  window_->run_command(throwing_command);
  window_->wait_for_command();
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  // Only the first line is compared, so the box may add further lines under the message.
  EXPECT_EQ(first_line(dialogs_.boxes[0].text), "Trainer gave up");
  EXPECT_EQ(dialogs_.boxes[0].title, "Orvane");
  EXPECT_EQ(dialogs_.boxes[0].icon, box_icon::error);
  EXPECT_EQ(first_line(dialogs_.boxes[1].text), "out of memory");
  EXPECT_THAT(window_->status_text(), HasSubstr("failed"));
  // The form still answers afterwards.
  pick("&Help/&About Orvane...");
  EXPECT_EQ(dialogs_.boxes.size(), 3u);
  EXPECT_TRUE(window_->widget(control::hWndButtonLearn).active());
}

// Runs a command in a scratch folder, as the window does in its own.
class LearnFromWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body but still calls
    // TearDown.
    ASSERT_FALSE(folder_.path().empty());
    // With a null buffer and size 0 the C library allocates a buffer of the needed length, which
    // the caller has to free. The string takes a copy first.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    previous_ = cwd;
    std::free(cwd);
    // The working folder belongs to the whole process. Once it is changed, plain names such as
    // input.txt and output.txt in the tests and in the commands refer to the scratch folder.
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  void TearDown() override {
    // The folder is left before the scratch_folder member is destroyed and deletes it. EXPECT is
    // used and not ASSERT, so that the base TearDown still runs if going back fails.
    EXPECT_EQ(chdir(previous_.c_str()), 0);
    WindowTest::TearDown();
  }
  scratch_folder folder_;
  std::string previous_;
};

TEST_F(LearnFromWindowTest, ANameWithoutExtensionGetsTxtUnlessItIsAnExistingFileAlone) {
  // Empty files are enough, because choosing a name depends on which files exist and not on what
  // they hold.
  write_file("both", "");
  write_file("both.txt", "");
  write_file("README", "");
  // The .txt name wins where both files exist, and the bare name is kept only if it exists alone.
  // A lone dot in front, as in .hidden, starts a hidden name and not an extension, so that name is
  // extended as well.
  struct entry {
    const char* chosen;
    const char* selected;
  } cases[] = {
      {"data", "data.txt"},      // typed, nothing there yet
      {"both", "both.txt"},      // the .txt file is preferred
      {"README", "README"},      // picked from the list: taken as it is
      {"notes.", "notes."},      // an empty extension is an extension
      {".hidden", ".hidden.txt"},
  };
  for (const entry& e : cases) {
    dialogs_.answers.push_back(std::string(e.chosen));
    EXPECT_EQ(window_->GetOpenFilename(input_file_filters()), 1);
    EXPECT_EQ(InputFilename, e.selected) << e.chosen;
  }
  dialogs_.answers.push_back(std::nullopt);
  // A cancelled dialog is told by -1 and leaves the global name as the last accepted choice set
  // it.
  EXPECT_EQ(window_->GetOpenFilename(input_file_filters()), -1);
  EXPECT_EQ(InputFilename, ".hidden.txt");
}

TEST_F(LearnFromWindowTest, LearnUsesTheSettingsTypedIntoTheWindow) {
  write_file("input.txt", small_input);
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "10");
  click(control::hwndEditP);
  type(edit(control::hwndEditP1), "2");
  click(control::hWndButtonLearn);

  // The whole file is compared, so a leftover parameter of another kernel or a wrong type line
  // would show up.
  EXPECT_EQ(read_file("kernel.txt"), "type polynomial\ndegree 2\n");
  const std::string output = read_file("output.txt");
  EXPECT_THAT(output, HasSubstr("*** Brindle version 2.1.4 ***\n"));
  EXPECT_THAT(output, HasSubstr("Reading input.txt\n"));
  EXPECT_THAT(output, HasSubstr("PSVM generated\n"));
  EXPECT_THAT(output, HasSubstr("Saving trained SVM to input-svm.txt\n"));
  EXPECT_THAT(output, HasSubstr("brindle ended successfully.\n"));
  // The model's name is made by putting -svm in front of the extension: input.txt gives
  // input-svm.txt.
  EXPECT_EQ(first_line(read_file("input-svm.txt")), "# svm example set");
  // The end of the run is told in the status line and the results, not
  // in a box.
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_THAT(window_->status_text(), HasSubstr("Learn finished"));
  EXPECT_THAT(window_->summary_text(), HasSubstr("Training on 4 examples"));
  EXPECT_EQ(window_->progress().value(), 1.0f);
}

TEST_F(LearnFromWindowTest, OptimizeShowsItsProgressInTheCounterField) {
  write_file("input.txt", small_input);
  // A fixed seed makes the random choices of the two runs the same each time the test is run.
  svm_seed_random(7);
  type(edit(control::hwndEditRuns), "2");
  click(control::hWndButtonOptimize);
  EXPECT_EQ(window_->text(control::hwndEditCounter), "100%");
  const std::string results = read_file("input-opt.csv");
  EXPECT_EQ(first_line(results), "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2");
  // Three line ends are the heading and one line for each of the two runs asked for.
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 3) << results;
}

TEST_F(LearnFromWindowTest, LearnWithoutInputFileNameSaysSoAndWritesNoKernel) {
  InputFilename.clear();
  click(control::hWndButtonLearn);
  ASSERT_FALSE(dialogs_.boxes.empty());
  EXPECT_EQ(dialogs_.boxes.back().text, "No training file selected");
  EXPECT_EQ(dialogs_.boxes.back().title, "Error");
  // read_file gives empty text for a file that cannot be opened, so this holds when the command
  // stopped before it made a kernel file.
  EXPECT_EQ(read_file("kernel.txt"), "");
}

// A damaged or missing input file ends the command with its box, never the
// window: the typed settings are still there, and the next Learn works.
TEST_F(LearnFromWindowTest, AFatalInputErrorKeepsTheWindowAndItsSettings) {
  // The bad value stands on the second line of the file, and the box is later expected to name
  // exactly that line.
  write_file("damaged.txt", "@parameters\nC abc\n@examples\n1 1\n-1 2\n");
  write_file("input.txt", small_input);
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "10");
  InputFilename = "missing.txt";
  click(control::hWndButtonLearn);
  // Errors come in a box with the error icon, a plain title and the file.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes.back().title, "Could not read file");
  EXPECT_EQ(dialogs_.boxes.back().icon, box_icon::error);
  EXPECT_THAT(window_->status_text(), HasSubstr("Learn failed: Could not read file"));
  // A failed run must not leave a partly or fully filled bar, which would look like progress or
  // success.
  EXPECT_EQ(window_->progress().value(), 0.0f);
  InputFilename = "damaged.txt";
  click(control::hWndButtonLearn);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes.back().title, "Error while reading input");
  EXPECT_EQ(dialogs_.boxes.back().icon, box_icon::error);
  EXPECT_THAT(dialogs_.boxes.back().text, HasSubstr("(damaged.txt, line 2)"));
  EXPECT_EQ(window_->text(control::hwndEditC), "10");
  EXPECT_EQ(window_->checked(control::hwndEditPattern), 1);
  InputFilename = "input.txt";
  click(control::hWndButtonLearn);
  // The count is still two, so the third Learn brought no box of its own after the two failures.
  EXPECT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_THAT(window_->status_text(), HasSubstr("Learn finished"));
  // The 10 was typed before both failed runs and not again, so finding it in this run shows that
  // the field was really used and not merely still displayed.
  EXPECT_THAT(read_file("output.txt"), HasSubstr("Training started with C = 10.\n"));
}

}  // namespace

namespace {

// A training that runs for many seconds: overlapping classes, a narrow
// radial kernel and a large C.
std::string slow_input() {
  std::string text = "@parameters\nverbosity 1\n@examples\n";
  // The generator starts from a fixed value, so the text and with it the course of the training
  // are the same on each run.
  unsigned long state = 12345;
  auto uniform = [&state]() {
    // A linear congruential step that relies on unsigned arithmetic wrapping round; a signed type
    // would make the overflow undefined behaviour.
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    // The lowest bits of such a generator repeat after short periods, so 11 of them are shifted
    // away. The remainder divided by a million lies between 0 and 0.999999.
    return static_cast<double>((state >> 11) % 1000000) / 1000000.0;
  };
  for (int i = 0; i < 8000; ++i) {
    const int y = uniform() < 0.5 ? 1 : -1;
    // Each coordinate is shifted by 0.3 towards its class and spread over a width of 2. Class +1
    // covers about -0.7 to 1.3 and class -1 about -1.3 to 0.7, so between -0.7 and 0.7 the classes
    // mix and no boundary parts them.
    text += std::to_string(y) + " " + std::to_string(0.3 * y + 2 * uniform() - 1) + " " +
            std::to_string(0.3 * y + 2 * uniform() - 1) + "\n";
  }
  return text;
}

TEST_F(LearnFromWindowTest, ALongLearnShowsItsProgressKeepsTheFormAndStopsOnCancel) {
  write_file("slow.txt", slow_input());
  InputFilename = "slow.txt";
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "100");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "5");
  // The command is sent directly and not with click, which would wait until the training had ended
  // and leave nothing to cancel.
  window_->command(id_learn);
  ASSERT_TRUE(window_->busy());
  EXPECT_FALSE(window_->widget(control::hWndButtonLearn).active());
  EXPECT_FALSE(window_->widget(control::hWndButtonOptimize).active());
  EXPECT_FALSE(window_->widget(control::hWndButtonI).active());
  EXPECT_TRUE(window_->cancel_button().active());
  // The form answers meanwhile: the About box, a changed setting.
  pick("&Help/&About Orvane...");
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  // The text is typed behind the 100 already there, which makes the field read 1000 while the
  // running command goes on with 100.
  type(edit(control::hwndEditC), "0");
  // Wait until the training reports.
  for (int i = 0; i < 600 && window_->status_text().find("iteration") == std::string::npos; ++i) {
    // A tenth of a second per turn and 600 turns give the training up to a minute to report. With
    // no event loop running, the test has to call refresh_progress itself for the status line to
    // change.
    usleep(100000);
    window_->refresh_progress();
  }
  ASSERT_THAT(window_->status_text(), HasSubstr("iteration"));
  // Checked once more just before the cancel, so that a machine fast enough to finish the training
  // gives a clear message and not a puzzling failure further down.
  ASSERT_TRUE(window_->busy()) << "the training ended before it could be cancelled";
  window_->command(id_learn);  // a second command waits for the first to end
  // The one box is still the About box, so the refused second Learn was turned away without a
  // message.
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  window_->command(id_cancel);
  window_->wait_for_command();

  EXPECT_FALSE(window_->busy());
  // Cancel asks no answer: the status line says it.
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  const std::string output = read_file("output.txt");
  // The text compared is ten characters long with its line break, so this asks that nothing is
  // written to the output after it.
  EXPECT_EQ(output.substr(output.size() - 10), "Cancelled\n");
  EXPECT_FALSE(std::filesystem::exists("slow-svm.txt"));
  EXPECT_EQ(window_->status_text(), "Learn cancelled");
  EXPECT_TRUE(window_->widget(control::hWndButtonLearn).active());
  EXPECT_FALSE(window_->cancel_button().active());
  // The command read the settings as they stood when it started.
  EXPECT_THAT(output, HasSubstr("Training started with C = 100.\n"));
  // Together with the line above this shows both sides: the run reported C = 100 while the later
  // edit to 1000 stayed in the field.
  EXPECT_EQ(window_->text(control::hwndEditC), "1000");
}

TEST_F(LearnFromWindowTest, ClosingTheWindowDuringACommandStopsItWithoutABox) {
  write_file("slow.txt", slow_input());
  InputFilename = "slow.txt";
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "100");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "5");
  window_->command(id_learn);
  // Waits for the training to be under way, so that the exit meets a command in the middle of its
  // work and not one that has yet to start.
  for (int i = 0; i < 600 && window_->status_text().find("iteration") == std::string::npos; ++i) {
    usleep(100000);
    window_->refresh_progress();
  }
  window_->command(id_exit);
  // The model and output files are looked at only after the command's thread has ended, since
  // until then it could still write to them.
  window_->wait_for_command();
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists("slow-svm.txt"));
  EXPECT_THAT(read_file("output.txt"), HasSubstr("Cancelled\n"));
}

// The results panel holds the figures output.txt holds, and the plots of
// a two-attribute classification.
TEST_F(LearnFromWindowTest, TheResultsPanelShowsTheTestAccuracyOfOutputTxtAndTheDecisionMap) {
  // The example is found through the source folder's path because the working folder is now the
  // scratch folder.
  std::ifstream example(std::string(ORVANE_SOURCE_DIR) + "/examples/classification.txt");
  std::ostringstream text;
  text << example.rdbuf();
  write_file("input.txt", text.str());
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "0.5");
  click(control::hWndButtonLearn);
  EXPECT_TRUE(dialogs_.boxes.empty());

  const std::string output = read_file("output.txt");
  // The search runs from the end, so it is the last accuracy in the output that is compared with
  // the panel.
  const std::size_t at = output.rfind("Accuracy  : ");
  ASSERT_NE(at, std::string::npos);
  // Takes the line with its line break. With the match at 100 and the line end at 120 the length
  // is 120 - 100 + 1 = 21.
  const std::string accuracy_line = output.substr(at, output.find('\n', at) - at + 1);
  const std::string summary = window_->summary_text();
  // The panel has to repeat the line from output.txt character for character, indented by two
  // spaces under its heading, so the two cannot differ in rounding.
  EXPECT_THAT(summary, HasSubstr("Test 1: input.txt (20 examples)\n  " + accuracy_line));
  EXPECT_THAT(summary, HasSubstr("input-svm.txt"));
  EXPECT_TRUE(window_->plot_choice().active());
  EXPECT_TRUE(window_->plot().has_plot());
  EXPECT_EQ(window_->plot().kind(), plot_kind::model_map);
  EXPECT_EQ(window_->shown_results().map.attributes, 2);
}

TEST_F(LearnFromWindowTest, OptimizeWithoutInputFileAsksOnceAndRunsNothing) {
  InputFilename.clear();
  // Many runs are asked for so that a check made inside each run would show itself as 50 boxes in
  // place of one.
  type(edit(control::hwndEditRuns), "50");
  click(control::hWndButtonOptimize);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, "No training file selected");
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_FALSE(std::filesystem::exists("output.txt"));
  // With an empty input name the results file would be called by its suffix alone, as input.txt
  // leads to input-opt.csv.
  EXPECT_FALSE(std::filesystem::exists("-opt.csv"));
}

TEST_F(LearnFromWindowTest, TheChooserStartsInTheFolderOfTheInputFileOrTheWorkingFolder) {
  std::filesystem::create_directory("sets");
  write_file("sets/a.txt", "");
  InputFilename = "sets/a.txt";
  // No answer is queued, so the dialog counts as cancelled and the click only records the folder
  // the chooser was given. The relative name has to arrive there as an absolute folder.
  click(control::hWndButtonI);
  EXPECT_EQ(dialogs_.last_folder, std::filesystem::absolute("sets").string());
  InputFilename.clear();
  click(control::hWndButtonI);
  EXPECT_EQ(dialogs_.last_folder, std::filesystem::current_path().string());
}

}  // namespace

namespace {

TEST_F(WindowTest, CommandButtonsAndOpenHaveTheirKeyboardShortcuts) {
  struct entry {
    control c;
    int key;
  } buttons[] = {{control::hWndButtonLearn, FL_ALT + 'l'},
                 {control::hWndButtonPredict, FL_ALT + 'p'},
                 {control::hWndButtonOptimize, FL_ALT + 'o'}};
  for (const entry& e : buttons) {
    auto& b = dynamic_cast<Fl_Button&>(widget(e.c));
    // This is the shortcut set on the button itself. The underlined letter of the caption is
    // handled separately by FLTK and does not show in this value.
    EXPECT_EQ(b.shortcut(), e.key) << b.label();
  }
  const Fl_Menu_Item* open = window_->menu().find_item("&File/&Open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->shortcut(), FL_CTRL + 'o');
}

// A larger window gives its room to the results and the plot; the form's
// controls keep their size and place.
TEST_F(WindowTest, GrowingTheWindowGrowsThePlotAndKeepsTheForm) {
  std::vector<std::array<int, 4>> before;
  for (const placed& p : form_layout) {
    const Fl_Widget& w = widget(p.c);
    before.push_back({w.x(), w.y(), w.w(), w.h()});
  }
  // Taken before the resize, since the checks below compare the growth and not fixed sizes.
  const int plot_w = window_->plot().w(), plot_h = window_->plot().h();
  // The plot is expected to gain the full 300 and 200, so neither the form nor the panel beside it
  // may take a share.
  window_->form().resize(0, 0, window_->form().w() + 300, window_->form().h() + 200);
  EXPECT_EQ(window_->plot().w(), plot_w + 300);
  EXPECT_EQ(window_->plot().h(), plot_h + 200);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Fl_Widget& w = widget(form_layout[i].c);
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as further macro arguments.
    EXPECT_EQ((std::array<int, 4>{w.x(), w.y(), w.w(), w.h()}), before[i]) << i;
  }
  // The progress bar and the Cancel button are not in the layout table, so their widths are
  // checked here by number after the growth.
  EXPECT_EQ(window_->progress().w(), 195);
  EXPECT_EQ(window_->cancel_button().w(), 70);
}

}  // namespace

namespace {

// Gives empty text if the example does not exist, so a misspelt name shows up later, as a command
// that fails on an empty input.
std::string example_text(const char* name) {
  return read_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "examples" / name);
}


// A LIBSVM user's two files: Learn on the training file, then Predict
// with the saved model chosen beside the test file as the input file.
TEST_F(LearnFromWindowTest, PredictAppliesTheChosenModelFileToTheInputFile) {
  write_file("train.libsvm", example_text("classification-train.libsvm"));
  write_file("test.libsvm", example_text("classification-test.libsvm"));
  InputFilename = "train.libsvm";
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "0.5");
  click(control::hWndButtonLearn);
  // Predict needs this file, so the test stops here if Learn did not save it. The suffix goes in
  // front of the extension, which keeps .libsvm at the end.
  ASSERT_TRUE(std::filesystem::exists("train-svm.libsvm"));

  // Model file... with its chooser, then the test file as the input file.
  dialogs_.answers.push_back(std::string("train-svm.libsvm"));
  window_->command(id_model_file);
  EXPECT_EQ(dialogs_.last_filters.front().patterns,
            (std::vector<std::string>{"*-svm*", "*.model"}));
  EXPECT_EQ(window_->model_file(), "train-svm.libsvm");
  EXPECT_EQ(window_->model_field().text(), "train-svm.libsvm");
  // Queued only after the model chooser has used up its own answer, because both choosers draw
  // from one queue.
  dialogs_.answers.push_back(std::string("test.libsvm"));
  click(control::hWndButtonI);
  click(control::hWndButtonPredict);

  // The boxes are read for the message only when the check fails, which is exactly when there is
  // at least one, so front is never called on an empty list.
  EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().title << ": "
                                      << dialogs_.boxes.front().text;
  EXPECT_THAT(window_->status_text(), HasSubstr("Predict finished"));
  const std::string predictions = read_file("test-pred.libsvm");
  // One line more than the 20 examples of the test file, since the file begins with a heading
  // line.
  EXPECT_EQ(std::count(predictions.begin(), predictions.end(), '\n'), 21) << predictions;
  const run_results& r = window_->shown_results();
  ASSERT_EQ(r.tests.size(), 1u);
  EXPECT_TRUE(r.tests[0].tested);
  EXPECT_EQ(r.tests[0].examples, 20);
  EXPECT_THAT(window_->summary_text(), HasSubstr("Test 1: test.libsvm (20 examples)"));
  // The map of the model applied, drawn from its file.
  EXPECT_EQ(r.map.attributes, 2);
  EXPECT_TRUE(window_->plot().has_plot());

  // Without the model file, Predict looks for the model in the input file
  // again, and says what it found there.
  window_->command(id_clear_model);
  EXPECT_EQ(window_->model_file(), "");
  // The input file is still the test file, which holds examples and no model, so this Predict has
  // to fail with an error box.
  click(control::hWndButtonPredict);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].icon, box_icon::error);
}

// A Predict that cannot read its input ends with its error box after the
// run, the bar empty and the status saying so, never "Done".
TEST_F(LearnFromWindowTest, AFailedPredictSaysSoInTheStatusLineAndItsBox) {
  // The second example has a letter where a number belongs. It is on the third line of the file,
  // counting the section heading, and the box has to name that line.
  write_file("damaged.txt", "@examples\n1 0.5 0.25\n-1 x 0.5\n");
  InputFilename = "damaged.txt";
  click(control::hWndButtonPredict);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  const shown_box& box = dialogs_.boxes[0];
  EXPECT_EQ(box.icon, box_icon::error);
  EXPECT_EQ(box.title, "Error while reading input");
  EXPECT_THAT(box.text, HasSubstr("(damaged.txt, line 3)"));
  EXPECT_THAT(window_->status_text(), HasSubstr("Predict failed: Error while reading input"));
  EXPECT_THAT(window_->status_text(), Not(HasSubstr("Done")));
  EXPECT_EQ(window_->progress().value(), 0.0f);
  // The panel keeps the error too.
  EXPECT_THAT(window_->summary_text(), HasSubstr("* Error while reading input: "));
}

// The folds field replaces the file's cross_validation; empty, the file's
// stands.
TEST_F(LearnFromWindowTest, TheFoldsFieldCrossValidatesLearn) {
  write_file("input.txt", example_text("classification.txt"));
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  type(edit(control::hwndEditFolds), "4");
  click(control::hWndButtonLearn);
  EXPECT_EQ(window_->shown_results().cv_folds, 4);
  EXPECT_THAT(window_->summary_text(), HasSubstr("Cross-validation, 4 steps"));
  // Sets the text directly, which replaces the 4; typing could only have added to it.
  edit(control::hwndEditFolds).value("");
  click(control::hWndButtonLearn);
  EXPECT_EQ(window_->shown_results().cv_folds, 0);
  // Zero folds could also come from a run that never got going, so the training itself is checked
  // as well.
  EXPECT_TRUE(window_->shown_results().trained);
}

// Three classes on four attributes: a map with one colour per class, its
// first two attributes at start, any two chosen after, the others held at
// their means.
TEST_F(LearnFromWindowTest, AThreeClassLearnShowsAClassMapOfTheChosenAttributes) {
  // The example file holds bare lines of data, so the section headings and the pattern setting are
  // put in front of it.
  write_file("three.txt",
             "@parameters\npattern\n@examples\n" + example_text("three-classes-train.libsvm"));
  InputFilename = "three.txt";
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "0.5");
  click(control::hWndButtonLearn);
  EXPECT_TRUE(dialogs_.boxes.empty());
  const model_map& m = window_->shown_results().map;
  // This counts the attributes the map is drawn over, its two axes, and not the four that the data
  // has.
  ASSERT_EQ(m.attributes, 2);
  // The classes are the labels of the data in rising order. They need not follow one another,
  // which is why cells refer to a class by its position in this list.
  EXPECT_EQ(m.classes, (std::vector<double>{0, 2, 5}));
  // One pair for each two classes: 3 * 2 / 2 = 3.
  EXPECT_EQ(m.pairs.size(), 3u);
  // The cast comes before the multiplication, so the product is formed in the wider type and
  // compares with the vector's size without a sign mismatch.
  ASSERT_EQ(m.cell_class.size(), static_cast<std::size_t>(m.nx) * m.ny);
  // Every class has a region of the map, and most points lie in their own.
  std::vector<long> cells(3, 0);
  for (int k : m.cell_class) {
    // Checked before the value is used as an index, as a negative one would turn into a huge
    // position after the cast.
    ASSERT_GE(k, 0);
    cells[static_cast<std::size_t>(k)]++;
  }
  for (long c : cells) EXPECT_GT(c, 0);
  EXPECT_EQ(m.points.size(), 150u);
  EXPECT_TRUE(m.others_at_means());
  EXPECT_EQ(map_title(m),
            "Decision map of 3 classes, attributes 1 and 2; the other attributes at their means");
  EXPECT_TRUE(window_->x_choice().active());
  EXPECT_EQ(window_->x_choice().size(), 4 + 1);  // four attributes and the list's end

  // Attributes are counted from 0 here and from 1 in the title, so this picks the third and the
  // fourth. The map is fetched again afterwards, because the choice changes what the results show.
  ASSERT_TRUE(window_->choose_map_attributes(2, 3));
  const model_map& chosen = window_->shown_results().map;
  EXPECT_EQ(chosen.x_attribute, 2);
  EXPECT_EQ(chosen.y_attribute, 3);
  EXPECT_EQ(window_->x_choice().value(), 2);
  EXPECT_EQ(window_->y_choice().value(), 3);
  EXPECT_EQ(window_->plot().kind(), plot_kind::model_map);
  // One attribute cannot be on both axes.
  EXPECT_FALSE(window_->choose_map_attributes(1, 1));
}

// The check box gives Learn and Predict probability outputs, as
// --probability does: the model keeps its sigmoid, the prediction files get
// a column per class, the panel shows each set's mean log loss and mean
// probability of the predicted class. Unchecked, none of it.
TEST_F(LearnFromWindowTest, TheProbabilityBoxGivesLearnAndPredictProbabilityOutputs) {
  write_file("input.txt", example_text("classification.txt"));
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "0.5");
  auto& box = dynamic_cast<Fl_Check_Button&>(window_->widget(control::hwndEditProbability));
  EXPECT_EQ(window_->checked(control::hwndEditProbability), 0);
  click(control::hwndEditProbability);
  ASSERT_EQ(box.value(), 1);
  EXPECT_EQ(window_->checked(control::hwndEditProbability), 1);

  // The order matters: Predict loads the model file that the Learn turn has just saved with its
  // sigmoid.
  for (const char* command : {"Learn", "Predict"}) {
    SCOPED_TRACE(command);
    // Converted to a string because comparing two char pointers would compare addresses and not
    // the words.
    if (std::string(command) == "Learn") {
      click(control::hWndButtonLearn);
    } else {
      // The saved model chosen beside the input file: every set of it is
      // predicted, its training set too.
      dialogs_.answers.push_back(std::string("input-svm.txt"));
      window_->command(id_model_file);
      click(control::hWndButtonPredict);
    }
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text;
    const run_results& r = window_->shown_results();
    std::vector<const test_report*> tested, predicted;
    // Splits the reports into sets with a test result and sets that were only predicted. The
    // pointers go into the shown results, so both lists are built anew for each command.
    for (const test_report& t : r.tests) (t.tested ? tested : predicted).push_back(&t);
    ASSERT_FALSE(tested.empty());
    ASSERT_FALSE(predicted.empty());
    for (const test_report* t : tested) {
      EXPECT_TRUE(t->probabilities);
      EXPECT_EQ(t->loss_examples, t->examples);
      // Two well-parted clouds: surer than a coin, and a loss below a coin's.
      EXPECT_GT(t->mean_predicted_probability, 0.7);
      EXPECT_LE(t->mean_predicted_probability, 1.0);
      EXPECT_GT(t->mean_log_loss, 0.0);
      // The logarithm of 2, about 0.693, is the mean loss of giving each of two classes one half,
      // so a model with any use stays below it.
      EXPECT_LT(t->mean_log_loss, std::log(2.0));
    }
    for (const test_report* t : predicted) {
      EXPECT_TRUE(t->probabilities);
      // A log loss needs the true class. For a set that was only predicted there is none to
      // compare with, so no example counts towards the loss.
      EXPECT_EQ(t->loss_examples, 0);
      EXPECT_GT(t->mean_predicted_probability, 0.5);
    }
    const std::string summary = window_->summary_text();
    const std::string loss_line = "  Mean log loss : ";
    const std::size_t at = summary.find(loss_line);
    ASSERT_NE(at, std::string::npos) << summary;
    // The number is read up to the end of its line and compared with a small tolerance, because
    // the panel shows it rounded.
    EXPECT_NEAR(std::stod(summary.substr(at + loss_line.size())), tested.front()->mean_log_loss,
                1e-6);
    EXPECT_THAT(summary, HasSubstr("  Mean probability of the predicted class : "));
    EXPECT_THAT(summary, HasSubstr("one probability column per class"));
    EXPECT_THAT(read_file("input-pred.txt"), HasSubstr("# examples ys probabilities -1 1"));
  }
  EXPECT_THAT(read_file("input-svm.txt"), HasSubstr("sigmoid"));
  // The map of a model with a sigmoid is shaded by probability: above one
  // half exactly where the decision value is above the sigmoid's midpoint,
  // drawn again from the model file alike.
  std::string error;
  const model_map again = model_file_map("input-svm.txt", 0, 1, &error);
  for (const model_map* m : {&window_->shown_results().map, &again}) {
    ASSERT_EQ(m->positive_probability.size(), m->f.size());
    ASSERT_FALSE(m->f.empty());
    EXPECT_EQ(map_title(*m), "Decision map by probability, attributes 1 and 2");
    // The position of the smallest decision value. The probabilities are stored cell by cell in
    // the same order, so the same index finds the matching one.
    const auto lowest = std::min_element(m->f.begin(), m->f.end()) - m->f.begin();
    const auto highest = std::max_element(m->f.begin(), m->f.end()) - m->f.begin();
    EXPECT_LT(m->positive_probability[static_cast<std::size_t>(lowest)], 0.1);
    EXPECT_GT(m->positive_probability[static_cast<std::size_t>(highest)], 0.9);
    for (std::size_t i = 0; i + 1 < m->f.size(); ++i) {
      // The sigmoid rises with the decision value.
      if (m->f[i] < m->f[i + 1]) {
        // Equal values are allowed: near 0 and 1 the sigmoid is so flat that two different
        // decision values can give the same rounded probability.
        ASSERT_LE(m->positive_probability[i], m->positive_probability[i + 1]) << i;
      }
    }
  }

  window_->command(id_clear_model);
  click(control::hwndEditProbability);
  EXPECT_EQ(window_->checked(control::hwndEditProbability), 0);
  // This run writes its files over those of the runs before, so the checks below would find any
  // probability column or sigmoid that it still produced.
  click(control::hWndButtonLearn);
  for (const test_report& t : window_->shown_results().tests) EXPECT_FALSE(t.probabilities);
  EXPECT_THAT(window_->summary_text(), Not(HasSubstr("Mean log loss")));
  EXPECT_THAT(read_file("input-pred.txt"), Not(HasSubstr("probabilities")));
  EXPECT_THAT(read_file("input-svm.txt"), Not(HasSubstr("sigmoid")));
  EXPECT_TRUE(window_->shown_results().map.positive_probability.empty());
  EXPECT_EQ(map_title(window_->shown_results().map), "Decision map, attributes 1 and 2");
}

// The map Learn draws of its trained model and the one drawn again from
// the model file are the same map.
TEST_F(LearnFromWindowTest, TheMapFromTheModelFileIsTheMapOfTheTraining) {
  write_file("input.txt", example_text("classification.txt"));
  click(control::hwndEditPattern);
  type(edit(control::hwndEditC), "1");
  click(control::hwndEditR);
  type(edit(control::hwndEditR1), "0.5");
  click(control::hWndButtonLearn);
  const model_map& trained = window_->shown_results().map;
  ASSERT_EQ(trained.attributes, 2);
  std::string error;
  // The attributes 0 and 1 are the two that Learn draws at start, which is needed for the two maps
  // to be comparable cell by cell.
  const model_map again = model_file_map("input-svm.txt", 0, 1, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(again.f.size(), trained.f.size());
  EXPECT_DOUBLE_EQ(again.x_min, trained.x_min);
  EXPECT_DOUBLE_EQ(again.y_max, trained.y_max);
  for (std::size_t i = 0; i < again.f.size(); ++i) {
    // A small tolerance is left because the model passes through its text file between the two
    // maps.
    ASSERT_NEAR(again.f[i], trained.f[i], 1e-9) << i;
  }
  EXPECT_EQ(again.points.size(), trained.points.size());
  // One name does not exist and the other is a readable file that holds no model. Both have to
  // give a map with no attributes and a message saying why.
  for (const char* bad : {"missing-svm.txt", "input.txt"}) {
    EXPECT_EQ(model_file_map(bad, 0, 1, &error).attributes, 0) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

}  // namespace

namespace {

// Optimize's runs take the folds too: each run's error is then the
// cross-validated one.
TEST_F(LearnFromWindowTest, OptimizeRunsAreCrossValidatedWithTheFoldsField) {
  write_file("input.txt", example_text("classification.txt"));
  svm_seed_random(3);
  type(edit(control::hwndEditRuns), "2");
  type(edit(control::hwndEditFolds), "3");
  click(control::hWndButtonOptimize);
  // Each run cross-validates, then trains on the whole set for its tests.
  const std::string output = read_file("output.txt");
  const std::string retraining = "Re-training SVM on whole example set for testing";
  std::size_t runs = 0;
  // Counts how often the line occurs, starting each search one character after the last hit so
  // that the same place is not found twice. Two runs have to give two such lines.
  for (std::size_t at = output.find(retraining); at != std::string::npos;
       at = output.find(retraining, at + 1)) {
    ++runs;
  }
  EXPECT_EQ(runs, 2u) << output;
}

}  // namespace
