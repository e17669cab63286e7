/*
 * Builds the form, the results panel and the help and output windows, and runs one command at a
 * time on a worker thread. A button or menu item goes through on_command to command, which hands a
 * function to run_command; that takes a snapshot of the controls, points the global window and
 * sink at the worker's objects and starts the thread. The worker ends by posting copies of its
 * findings, and command_ended, on the window's thread, joins it, puts the globals back and shows
 * them. While running_ is set, no second command, change of input file or new map can start.
 */
#include "ui/orvane_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include <brindle/brindle.h>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/run.h"
#include "ui/results_view.h"
#include "ui/widgets.h"

const char szClassName[] = "Orvane";

namespace {

// The enumerator's number is its slot in controls_, filled by keep in build_form and read by
// widget.
constexpr std::size_t index_of(control c) { return static_cast<std::size_t>(c); }

// A label painted on the form's background at the text's top-left corner.
void painted_label(int x, int y, int w, const char* text) {
  // FLTK keeps the label's pointer and makes no copy, so the text must outlive the box; the
  // callers pass literals.
  auto* label = new Fl_Box(x, y, w, 20, text);
  label->box(FL_NO_BOX);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

// The controls whose state a command reads.
const control radios[] = {control::hwndEditPattern, control::hwndEditRegression,
                          control::hwndEditE,       control::hwndEditNu,
                          control::hwndEditD,       control::hwndEditP,
                          control::hwndEditR,       control::hwndEditN,
                          control::hwndEditA,       control::hwndEditFromFile,
                          control::hwndEditProbability};
// take_snapshot copies the texts of these and the checked state of the radios above. A control in
// neither list is not in the snapshot the worker gets.
const control texts[] = {control::hwndEditInputFilename, control::hwndEditC,
                         control::hwndEditE1,            control::hwndEditNu1,
                         control::hwndEditP1,            control::hwndEditR1,
                         control::hwndEditN1,            control::hwndEditN2,
                         control::hwndEditA1,            control::hwndEditA2,
                         control::hwndEditRuns,          control::hwndEditCounter,
                         control::hwndEditFolds};

}  // namespace

// Only the first argument counts, and whether the file exists is not tested. A relative name is
// joined to cwd and tidied: "../a.txt" in "/home/u" gives "/home/a.txt". An empty result means
// that no input file is chosen.
std::string start_input_file(const std::vector<std::string>& arguments, const std::string& cwd) {
  if (arguments.empty() || arguments[0].empty()) return std::string();
  std::filesystem::path p(arguments[0]);
  if (p.is_relative()) p = std::filesystem::path(cwd) / p;
  return p.lexically_normal().string();
}

// An FLTK callback is a plain function with one pointer of user data, which carries the window
// here. The id is therefore a template argument, giving each id a function of its own.
template <int Id>
void orvane_window::on_command(Fl_Widget*, void* self) {
  static_cast<orvane_window*>(self)->command(Id);
}

void orvane_window::on_close(Fl_Widget*, void* self) {
  // Escape in the form does nothing, as in a dialog; only the close box
  // (or File > Exit) ends the program.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<orvane_window*>(self)->close();
}

void orvane_window::on_plot_choice(Fl_Widget*, void* self) {
  auto* w = static_cast<orvane_window*>(self);
  w->select_plot(w->plot_choice_->value());
}

void orvane_window::on_attribute_choice(Fl_Widget*, void* self) {
  auto* w = static_cast<orvane_window*>(self);
  w->choose_map_attributes(w->x_choice_->value(), w->y_choice_->value());
}

// The queue is drained first because that may run command_ended, which clears running_; the timer
// is then not set again. While a command runs, the tick comes about every 0.1 s and delivers
// messages even when no wakeup was set up.
void orvane_window::on_tick(void* self) {
  auto* w = static_cast<orvane_window*>(self);
  w->queue_.drain();
  w->refresh_progress();
  if (w->running_) Fl::repeat_timeout(0.1, on_tick, self);
}

// Fl::awake has the event loop call this, so the messages run on the window's thread although the
// worker posted them.
void orvane_window::on_awake(void* self) { static_cast<orvane_window*>(self)->queue_.drain(); }

orvane_window::orvane_window(dialogs& d)
    : dialogs_(d),
      summary_buffer_(std::make_unique<Fl_Text_Buffer>()),
      output_buffer_(std::make_unique<Fl_Text_Buffer>()) {
  // The results panel draws Learn's model over its training set.
  results_model_maps = true;
  // A dialog-sized font, so every text fits the control sizes of the form.
  FL_NORMAL_SIZE = font_size;
  // Widgets take their label size when they are constructed, so the font size has to be set before
  // this. The new window is the current group until end(), which makes the menu, the form and the
  // panel its children.
  form_ = std::make_unique<Fl_Double_Window>(start_width, start_height, "Orvane");
  form_->xclass(szClassName);
  form_->callback(on_close, this);

  menu_ = new Fl_Menu_Bar(0, 0, start_width, menu_height);
  // set_running finds this item by the same path, so the two strings must change together.
  menu_->add("&File/&Open", FL_CTRL + 'o', on_command<id_open>, this, FL_MENU_DIVIDER);
  menu_->add("&File/E&xit", 0, on_command<id_exit>, this);
  menu_->add("&Help/&Help...", 0, on_command<id_help>, this);
  menu_->add("&Help/&About Orvane...", 0, on_command<id_about>, this);

  build_form();
  build_results_panel(width, start_width - width, start_height - menu_height);
  form_->end();
  // The smallest window is the menu and the form alone, with no room left for the results panel.
  form_->size_range(width, menu_height + form_height);
  // Comes last because it reaches for the buttons, the menu item and Cancel, which must exist by
  // then.
  set_running(false);
}

void orvane_window::build_form() {
  const int m = menu_height;  // every form coordinate below is moved by it
  // The form's controls keep their size and place when the window grows.
  form_area_ = new Fl_Group(0, m, width, start_height - m);
  form_area_->resizable(nullptr);

  // widget() follows the pointer in the slot without a test, so each control it may be asked for
  // has to be registered here.
  auto keep = [this](control c, Fl_Widget* w) { controls_[index_of(c)] = w; };
  auto button = [&](control c, int x, int y, int w, int h, const char* text, Fl_Callback* cb) {
    auto* b = new Fl_Button(x, y + m, w, h, text);
    b->callback(cb, this);
    keep(c, b);
    return b;
  };
  auto radio = [&](control c, int x, int y, int w, const char* text) {
    keep(c, new radio_button(x, y + m, w, 20, text));
  };
  auto edit = [&](control c, int x, int y, int w) {
    auto* e = new Fl_Input(x, y + m, w, 20);
    keep(c, e);
  };

  button(control::hWndButtonI, 20, 20, 90, 20, "Input file...", on_command<id_input_file>);
  auto* file = new static_field(140, 20 + m, 265, 20);
  // main stores the file from the command line before it makes the window, so the field shows it
  // from the start.
  file->text(InputFilename);
  keep(control::hwndEditInputFilename, file);

  // Predict's model, when it is a file of its own (a LIBSVM user's model
  // and test file): the input file is then the data to predict.
  auto* model = new group_box(200, 45 + m, 220, 60, "Predict with a model file");
  auto* choose = new Fl_Button(210, 57 + m, 100, 20, "Model file...");
  choose->callback(on_command<id_model_file>, this);
  clear_model_ = new Fl_Button(315, 57 + m, 95, 20, "No model file");
  clear_model_->callback(on_command<id_clear_model>, this);
  clear_model_->tooltip("Predict with the model that is the input file's first example set");
  model_field_ = new static_field(210, 80 + m, 200, 20);
  model->end();
  clear_model_->deactivate();

  // The folds of a cross-validation of Learn; empty: the input file's.
  painted_label(210, 130 + m, 85, "CV folds");
  keep(control::hwndEditFolds, new digits_input(300, 130 + m, 70, 20));
  widget(control::hwndEditFolds).tooltip(
      "Cross-validation folds for Learn and each Optimize run (empty: the input file's "
      "cross_validation; 0: none)");
  keep(control::hwndEditProbability,
       new Fl_Check_Button(210, 160 + m, 190, 20, "probability outputs"));
  widget(control::hwndEditProbability).tooltip(
      "Learn fits probability outputs into the model (5-fold cross-validation); Learn and "
      "Predict write the probability of every class into the prediction files");

  // FLTK's radio buttons exclude one another within their parent group. Task, loss and kernel
  // therefore each have a box of their own, and each is ended before the next one begins.
  auto* task = new group_box(10, 45 + m, 120, 60);
  radio(control::hwndEditPattern, 20, 60, 70, "Pattern");
  radio(control::hwndEditRegression, 20, 80, 100, "Regression");
  task->end();

  auto* loss = new group_box(10, 115 + m, 180, 95);
  painted_label(20, 130 + m, 20, "C");
  edit(control::hwndEditC, 100, 130, 70);
  radio(control::hwndEditE, 20, 160, 70, "epsilon");
  radio(control::hwndEditNu, 20, 180, 70, "nu");
  edit(control::hwndEditE1, 100, 160, 70);
  edit(control::hwndEditNu1, 100, 180, 70);
  loss->end();

  auto* kernel = new group_box(10, 220 + m, 410, 130, "Kernel");
  radio(control::hwndEditD, 20, 240, 70, "dot");
  radio(control::hwndEditP, 20, 260, 100, "polynomial");
  radio(control::hwndEditR, 20, 280, 70, "radial");
  radio(control::hwndEditN, 20, 300, 70, "neural");
  radio(control::hwndEditA, 20, 320, 70, "anova");
  // The sixth choice: the kernel section of the input file itself.
  radio(control::hwndEditFromFile, 280, 240, 130, "from input file");
  widget(control::hwndEditFromFile).tooltip(
      "Use the input file's own @kernel section (any kernel, composite ones too); "
      "without one, the dot kernel.");
  keep(control::hwndEditP1, new digits_input(195, 260 + m, 70, 20));
  edit(control::hwndEditR1, 195, 280, 70);
  edit(control::hwndEditN1, 195, 300, 70);
  edit(control::hwndEditN2, 335, 300, 70);
  edit(control::hwndEditA1, 195, 320, 70);
  edit(control::hwndEditA2, 335, 320, 70);
  painted_label(140, 260 + m, 50, "degree");
  painted_label(140, 280 + m, 50, "gamma");
  painted_label(140, 300 + m, 50, "a");
  painted_label(280, 300 + m, 50, "b");
  painted_label(140, 320 + m, 50, "gamma");
  painted_label(280, 320 + m, 50, "degree");
  kernel->end();

  // Alt and the underlined letter press the three command buttons.
  button(control::hWndButtonLearn, 20, 360, 110, 40, "&Learn", on_command<id_learn>)
      ->shortcut(FL_ALT + 'l');
  button(control::hWndButtonPredict, 155, 360, 110, 40, "&Predict", on_command<id_predict>)
      ->shortcut(FL_ALT + 'p');
  button(control::hWndButtonOptimize, 290, 360, 110, 40, "&Optimize", on_command<id_optimize>)
      ->shortcut(FL_ALT + 'o');
  painted_label(300, 410 + m, 40, "runs");
  edit(control::hwndEditRuns, 340, 410, 60);
  // Wide enough for "100%" with a margin on both sides.
  keep(control::hwndEditCounter, new static_field(340, 435 + m, 60, 20));

  progress_ = new Fl_Progress(20, 410 + m, 195, 20);
  // The range is that of bar_, a fraction from 0 to 1, so its value goes into the bar unscaled.
  progress_->minimum(0);
  progress_->maximum(1);
  progress_->selection_color(fl_rgb_color(70, 130, 220));
  cancel_ = new Fl_Button(220, 410 + m, 70, 20, "Cancel");
  cancel_->callback(on_command<id_cancel>, this);
  status_ = new static_field(20, 435 + m, 310, 20);
  status_->text("Ready");
  form_area_->end();

  // The start selection of the three groups.
  static_cast<radio_button&>(widget(control::hwndEditRegression)).setonly();
  static_cast<radio_button&>(widget(control::hwndEditE)).setonly();
  static_cast<radio_button&>(widget(control::hwndEditD)).setonly();
}

// From the top of the panel, the summary takes 6 to 242, the row of plot controls 248 to 273, and
// the plot everything from 279 down to a margin of 6. The plot is the resizable widget, so it
// alone gains height when the window grows.
void orvane_window::build_results_panel(int x, int w, int h) {
  const int m = menu_height;
  auto* panel = new Fl_Group(x, m, w, h);
  // The buffer is attached when the window is shown: a text display
  // measures its font as soon as it has one, which needs a display.
  summary_ = new Fl_Text_Display(x + 5, m + 6, w - 12, 236);
  summary_->textfont(FL_COURIER);
  summary_->textsize(12);
  summary_buffer_->text("Results appear here after Learn, Predict or Optimize.");

  // One row of plot controls that keep their size.
  auto* row = new Fl_Group(x + 5, m + 248, w - 12, 25);
  plot_choice_ = new Fl_Choice(x + 40, m + 248, 170, 25, "Plot");
  plot_choice_->callback(on_plot_choice, this);
  // The attributes on the map's axes.
  x_choice_ = new Fl_Choice(x + 230, m + 248, 60, 25, "x");
  x_choice_->callback(on_attribute_choice, this);
  y_choice_ = new Fl_Choice(x + 312, m + 248, 60, 25, "y");
  y_choice_->callback(on_attribute_choice, this);
  save_plot_ = new Fl_Button(x + 380, m + 248, 130, 25, "Save plot as PNG...");
  save_plot_->callback(on_command<id_save_plot>, this);
  auto* show_output = new Fl_Button(x + 516, m + 248, 130, 25, "Show output.txt");
  show_output->callback(on_command<id_show_output>, this);
  // An invisible box that takes up the row's growth in width, so the buttons before it keep their
  // size. It starts after the last button, which ends at 646; max keeps its width from going
  // negative in a narrow panel.
  auto* spacer = new Fl_Box(x + 650, m + 248, std::max(0, w - 12 - 650), 25);
  row->resizable(spacer);
  row->end();

  plot_ = new plot_view(x + 5, m + 279, w - 12, h - 279 - 6);
  panel->resizable(plot_);
  panel->end();
  form_->resizable(panel);
  plot_choice_->deactivate();
  save_plot_->deactivate();
  x_choice_->deactivate();
  y_choice_->deactivate();
}

orvane_window::~orvane_window() {
  if (thread_.joinable()) {
    // Closing while a command runs: stop it, answer its boxes unseen.
    sink_.cancel();
    // With this set, command_ended closes the window and returns before it would show an error's
    // box, which nobody may be there to dismiss.
    closing_ = true;
    // The worker's last message refers to this object and the event loop may have ended, so the
    // queue is drained here. Afterwards command_ended has joined the thread; destroying a
    // std::thread that is still joinable would end the program.
    wait_for_command();
  }
  // The timer and the two globals may hold pointers to this window or its members, so they are
  // cleared before those go.
  Fl::remove_timeout(on_tick, this);
  set_window(nullptr);
  set_sink(nullptr);
}

void orvane_window::show() {
  if (!summary_->buffer()) summary_->buffer(summary_buffer_.get());
  form_->show();
}

Fl_Widget& orvane_window::widget(control c) const { return *controls_[index_of(c)]; }

// While a command runs this only asks it to stop and notes the wish in closing_. command_ended
// then calls close again with running_ cleared, and that second call hides the windows.
void orvane_window::close() {
  if (running_) {
    // The window goes once the command has stopped.
    closing_ = true;
    cancel();
    return;
  }
  // Fl::run returns when no window is shown any more, so an open help or output window would keep
  // the program alive.
  if (help_) help_->hide();
  if (output_window_) output_window_->hide();
  form_->hide();
}

// Fl::lock() has to be called before a worker uses this, as main does. Without the wakeup,
// messages wait for the next tick or for wait_for_command.
void orvane_window::use_fltk_wakeups() {
  queue_.notify = [this] { Fl::awake(&orvane_window::on_awake, this); };
}

// Reads widgets, so it runs on the window's thread before the worker starts. The command sees the
// values of that moment, whatever the user types later.
control_snapshot orvane_window::take_snapshot() {
  control_snapshot s;
  for (control c : radios) s.checked[c] = checked(c);
  for (control c : texts) s.texts[c] = text(c);
  return s;
}

void orvane_window::set_running(bool running) {
  running_ = running;
  // The other controls stay usable, because the command reads its snapshot and not them. The model
  // file buttons stay active too, but command ignores them while running_ is set.
  for (control c : {control::hWndButtonLearn, control::hWndButtonPredict,
                    control::hWndButtonOptimize, control::hWndButtonI}) {
    if (running) {
      widget(c).deactivate();
    } else {
      widget(c).activate();
    }
  }
  // The input file may not change under a running command.
  if (auto* open = const_cast<Fl_Menu_Item*>(menu_->find_item("&File/&Open"))) {
    if (running) {
      open->deactivate();
    } else {
      open->activate();
    }
  }
  if (running) {
    cancel_->activate();
  } else {
    cancel_->deactivate();
  }
}

// An empty name means no model file: Predict then works from the input file alone. The clear
// button is active just while there is a name to drop.
void orvane_window::set_model_file(const std::string& name) {
  model_file_ = name;
  model_field_->text(name);
  if (name.empty()) {
    clear_model_->deactivate();
  } else {
    clear_model_->activate();
  }
}

void orvane_window::choose_model_file() {
  std::error_code ignored;
  std::string folder = std::filesystem::current_path(ignored).string();
  // The folder of the current model comes first, then that of the input file; the current folder
  // serves when neither is set or the folder no longer exists.
  const std::string near = !model_file_.empty() ? model_file_ : InputFilename;
  if (!near.empty()) {
    const std::filesystem::path parent = std::filesystem::absolute(near, ignored).parent_path();
    if (std::filesystem::is_directory(parent, ignored)) folder = parent.string();
  }
  std::optional<std::string> chosen = dialogs_.open_file(model_file_filters(), folder);
  // A cancelled chooser leaves the model as it was. The path is taken as chosen, without the
  // default extension an input file may get.
  if (chosen && !chosen->empty()) set_model_file(*chosen);
}

// Runs on the window's thread. The sink, the snapshot and the two globals are all set before the
// std::thread is made, because its construction is what makes those writes visible to the worker.
// From then on the window follows the run through the queue and the sink.
void orvane_window::run_command(std::function<void()> command) {
  if (running_) return;
  // command_ended normally has joined the last worker already. The test stays because assigning to
  // a std::thread that is still joinable ends the program.
  if (thread_.joinable()) thread_.join();
  sink_.reset();
  // A function and not a value, so learn_state is read at the time of the call: its parameters may
  // still be null here, and 0.001 stands in until there are some.
  sink_.target = [] {
    return learn_state.parameters ? learn_state.parameters->convergence_epsilon : 0.001;
  };
  worker_.set_snapshot(take_snapshot());
  // Drops boxes left from an earlier run, so they cannot count towards the outcome of this one.
  worker_.take_boxes();
  set_running(true);
  // refresh_progress only ever raises bar_, so a new run would start at the old run's mark without
  // this.
  bar_ = 0;
  progress_->value(0);
  progress_->label("");
  status_->text("Running...");
  set_window(&worker_);
  set_sink(&sink_);
  // The window stays usable, so no wait cursor: the bar shows the work.
  if (form_->shown()) Fl::add_timeout(0.1, on_tick, this);
  ui_queue& queue = queue_;
  // The command is copied into the thread because run_command returns while it is still running.
  thread_ = std::thread([this, command, &queue] {
    run_reporting_errors(command);
    // Copies of the findings and the boxes, taken here, are all the window
    // gets.
    auto found = std::make_shared<const run_results>(results);
    // A std::function copies what it captures whenever it is copied; with shared pointers the
    // findings themselves are not copied along with the message.
    auto boxes = std::make_shared<const std::vector<run_box>>(worker_.take_boxes());
    // The lines brindle prints as its summary say what a run of more than
    // two classes trained, which the figures above do not hold.
    auto summary = std::make_shared<const std::vector<std::string>>(summary_take());
    // Posting is the worker's last step, so the join in command_ended has only the end of the
    // thread to wait for.
    queue.post([this, found, boxes, summary] { command_ended(*found, *boxes, *summary); });
  });
}

// The worker's last message, run on the window's thread. The order counts: the thread is joined
// before the globals are put back, the sink is read before a next run can reset it, and running_
// is cleared before close() is called, which would otherwise only ask for another cancel.
void orvane_window::command_ended(const run_results& r, const std::vector<run_box>& boxes,
                                  const std::vector<std::string>& summary) {
  if (thread_.joinable()) thread_.join();
  set_window(this);
  set_sink(nullptr);
  const progress_report last = sink_.snapshot();
  const bool cancelled = sink_.cancel_requested();
  set_running(false);
  Fl::remove_timeout(on_tick, this);
  const run_outcome outcome = command_outcome(boxes, cancelled, running_files_);
  progress_->label("");
  std::ostringstream status;
  status << running_name_;
  switch (outcome.kind) {
    case run_outcome::finished: {
      // The end of a run is told here and in the results, not in a box.
      progress_->value(1.0f);
      status << " finished";
      // Shorter runs get no time. Fixed notation with precision 1 gives one decimal, so 12.34
      // reads "Learn finished in 12.3 s".
      if (last.elapsed >= 0.1) {
        status.precision(1);
        status << " in " << std::fixed << last.elapsed << " s";
      }
      // Counted from the boxes, since the notes of the outcome are bare texts without an icon.
      std::size_t warnings = 0;
      for (const run_box& box : boxes) warnings += box.icon == box_icon::warning ? 1 : 0;
      if (warnings > 0) {
        status << ", " << warnings << (warnings == 1 ? " warning" : " warnings") << " (see Results)";
      }
      break;
    }
    case run_outcome::cancelled:
      // The bar stays where the command got to, while a failed run below sets it back to 0.
      progress_->value(static_cast<float>(bar_));
      status << " cancelled";
      break;
    case run_outcome::failed:
      progress_->value(0);
      status << " failed: " << outcome.error.title;
      break;
  }
  status_->text(status.str());
  shown_notes_ = outcome.notes;
  if (outcome.kind == run_outcome::finished) {
    shown_notes_.insert(shown_notes_.end(), summary.begin(), summary.end());
  }
  // The error goes first in the notes, so it can still be read in the results after its box is
  // dismissed.
  if (outcome.kind == run_outcome::failed) {
    shown_notes_.insert(shown_notes_.begin(), outcome.error.title + ": " + outcome.error.text);
  }
  show_results(r);
  // closing_ is cleared first, then close() finds running_ false and hides the windows. Returning
  // here skips the error's box, which would hold up the closing until someone answered it.
  if (closing_) {
    closing_ = false;
    close();
    return;
  }
  // The command has ended: its error's box holds nothing up.
  if (outcome.kind == run_outcome::failed) {
    message_box(outcome.error.text, outcome.error.title, outcome.error.icon);
  }
}

// For use where no event loop runs, and on the window's thread, as it runs the messages itself.
// The loop ends when a drained command_ended clears running_; the 0.05 s limit a single wait, not
// the whole.
void orvane_window::wait_for_command() {
  while (running_) queue_.wait_and_drain(0.05);
}

// Only a request: the worker goes on until it notices the flag, and running_ stays set until
// command_ended.
void orvane_window::cancel() {
  if (!running_) return;
  sink_.cancel();
  status_->text("Stopping...");
}

void orvane_window::refresh_progress() {
  if (!running_) return;
  const progress_report p = sink_.snapshot();
  // The bar never moves back within a run: a report of 0.4 after 0.5 leaves it at "50%".
  bar_ = std::max(bar_, progress_fraction(p));
  progress_->value(static_cast<float>(bar_));
  // The bar says how much is done and, once the pace is known, how long
  // the rest takes at it.
  bar_label_ = std::to_string(static_cast<int>(bar_ * 100)) + "%";
  const std::string left = time_left_text(bar_, p.elapsed);
  if (!left.empty()) bar_label_ += ", " + left;
  // FLTK keeps this pointer, so the text lives in a member and not in a local string. It is set
  // anew each time because the string may have moved its characters.
  progress_->label(bar_label_.c_str());
  // Leaves the "Stopping..." that cancel wrote in the status line until the command has ended.
  if (sink_.cancel_requested()) return;
  const std::string text = progress_text(p);
  status_->text(text.empty() ? "Running..." : text);
}

std::string orvane_window::status_text() const { return status_->text(); }

bool orvane_window::choose_map_attributes(long x, long y) {
  // The map is made by the engine, which a running command is using.
  if (running_) {
    // The user's click has already moved a choice; refilling sets both back to the attributes of
    // the map that is shown.
    fill_attribute_choices();
    return false;
  }
  const std::string model = map_model_file(shown_);
  if (model.empty()) return false;
  std::string error;
  fl_cursor(FL_CURSOR_WAIT);
  model_map map = model_file_map(model, x, y, &error);
  fl_cursor(FL_CURSOR_DEFAULT);
  // A map with 0 attributes means that none could be made. The reason goes to the status line and
  // shown_.map stays as it was.
  if (map.attributes == 0) {
    status_->text(error.empty() ? "No map of these attributes" : error);
    return false;
  }
  shown_.map = std::move(map);
  fill_attribute_choices();
  // Another plot may be on show, so the map is looked up in plot_kinds_ and selected. value() does
  // not run the callback, hence the call of select_plot.
  for (std::size_t i = 0; i < plot_kinds_.size(); ++i) {
    if (plot_kinds_[i] == static_cast<int>(plot_kind::model_map)) {
      plot_choice_->value(static_cast<int>(i));
      select_plot(static_cast<int>(i));
    }
  }
  return true;
}

void orvane_window::fill_attribute_choices() {
  const model_map& m = shown_.map;
  x_choice_->clear();
  y_choice_->clear();
  // The choice lists are for reading; a set of many thousand attributes
  // offers its first 500.
  const long offered = std::min(m.dim, 500L);
  // A choice needs a map, a model file to make a new one from, and at least as many attributes on
  // offer as the map has axes. Otherwise the lists stay empty and off.
  if (m.attributes == 0 || map_model_file(shown_).empty() || offered < m.attributes) {
    x_choice_->deactivate();
    y_choice_->deactivate();
    return;
  }
  // Names count from 1 and places from 0: attribute 0 is offered as "1", and on_attribute_choice
  // passes the place on unchanged.
  for (long j = 0; j < offered; ++j) {
    const std::string name = std::to_string(j + 1);
    x_choice_->add(name.c_str());
    y_choice_->add(name.c_str());
  }
  x_choice_->value(static_cast<int>(m.x_attribute));
  x_choice_->activate();
  // A map of one attribute has no second axis to choose, so y is switched off.
  if (m.attributes == 2) {
    y_choice_->value(static_cast<int>(m.y_attribute));
    y_choice_->activate();
  } else {
    y_choice_->deactivate();
  }
}

void orvane_window::show_results(const run_results& r) {
  // The window keeps its own copy, because later choices draw from it and choose_map_attributes
  // replaces its map.
  shown_ = r;
  fl_cursor(FL_CURSOR_WAIT);
  // Done on the window's thread under a wait cursor. command_ended calls this after the join, so
  // the worker is no longer using the engine.
  complete_map(shown_);
  fl_cursor(FL_CURSOR_DEFAULT);
  const run_results& shown = shown_;
  summary_buffer_->text(results_summary(shown, shown_notes_).c_str());
  fill_attribute_choices();
  plot_choice_->clear();
  plot_kinds_.clear();
  // plot_kinds_ and the choice are filled in step, so a place in one is the place in the other.
  // The titles must differ and contain no "/": FLTK's add replaces an item of the same name and
  // reads a slash as a submenu.
  for (plot_kind k : available_plots(shown)) {
    plot_kinds_.push_back(static_cast<int>(k));
    plot_choice_->add(plot_title(k, shown).c_str(), 0, nullptr);
  }
  if (plot_kinds_.empty()) {
    plot_->clear_plot();
    plot_choice_->deactivate();
    save_plot_->deactivate();
    return;
  }
  plot_choice_->activate();
  save_plot_->activate();
  plot_choice_->value(0);
  select_plot(0);
}

std::string orvane_window::summary_text() const {
  // Fl_Text_Buffer returns a copy made with malloc, which the caller has to release with free.
  char* text = summary_buffer_->text();
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

void orvane_window::select_plot(int index) {
  // A choice with nothing selected gives -1; such a place is ignored and the plot stays as it is.
  if (index < 0 || index >= static_cast<int>(plot_kinds_.size())) return;
  plot_->show_plot(shown_, static_cast<plot_kind>(plot_kinds_[static_cast<std::size_t>(index)]));
}

// The commands test running_ here although run_command does so too: running_name_ and
// running_files_ belong to the run in progress until command_ended has read them, and must not be
// overwritten before.
void orvane_window::command(int id) {
  switch (id) {
    case id_input_file:
    case id_open:
      if (running_) break;
      GetOpenFilename(input_file_filters());
      // Shown again also after a cancel, so the field always tells the truth.
      set_text(control::hwndEditInputFilename, InputFilename);
      break;
    case id_learn:
      if (running_) break;  // a second command waits for the first to end
      running_name_ = "Learn";
      running_files_ = {InputFilename};
      run_command([] { learn(learn_state); });
      break;
    case id_predict: {
      if (running_) break;
      running_name_ = "Predict";
      running_files_ = {InputFilename};
      if (model_file_.empty()) {
        run_command([] { predict(predict_state); });
        break;
      }
      // The model file applied to every example set of the input file.
      if (InputFilename.empty()) {
        message_box("No data file selected: choose the file to predict with Input file...",
                    "Error", box_icon::error);
        break;
      }
      // An error may concern either file, so both are given for its box to name.
      running_files_ = {model_file_, InputFilename};
      // Copied into the function, so the worker does not read the window's model_file_ or the
      // global InputFilename through it.
      const std::string model = model_file_, data = InputFilename;
      run_command([model, data] { predict_model_data(predict_state, model, data, ""); });
      break;
    }
    case id_model_file:
      if (!running_) choose_model_file();
      break;
    case id_clear_model:
      if (!running_) set_model_file("");
      break;
    case id_optimize:
      // Every run would ask for the file once: ask once, before any run.
      if (InputFilename.empty()) {
        message_box("No training file selected", "Error", box_icon::information);
        break;
      }
      if (running_) break;
      running_name_ = "Optimize";
      running_files_ = {InputFilename};
      run_command([] { optimize(learn_state); });
      break;
    case id_cancel:
      cancel();
      break;
    case id_exit:
      close();
      break;
    case id_help:
      show_help();
      break;
    case id_about:
      message_box(std::string("Orvane\nSupport vector machines, trained by the Brindle engine ") + brindle::version(), "Orvane",
                  box_icon::information);
      break;
    case id_show_output:
      show_output();
      break;
    case id_save_plot:
      save_plot();
      break;
    default:
      break;
  }
}

// Repeats the shortcuts, the file patterns and the names of the files written, so it has to follow
// when those change in the code. A closing parenthesis directly before a double quote would end
// the raw string and cannot occur in the text.
const char* orvane_window::help_text() {
  return R"(<html><body>
<h2>Orvane</h2>
<p>Orvane trains support vector machines on an input file and applies them.
Choose the file, set the task and the kernel, then press a command button.
Everything a command reports goes to <tt>output.txt</tt> in the folder Orvane
was started from; the window shows the main figures and plots beside the form.</p>

<h3>Controls</h3>
<ul>
<li><b>Input file...</b> (File &gt; Open, Ctrl+O) chooses the input file: our
files and LIBSVM's (<tt>*.txt</tt>, <tt>*.libsvm</tt>, <tt>*.model</tt>,
<tt>*-svm*</tt>) or any file; a name typed without extension gets
<tt>.txt</tt>.</li>
<li><b>Model file...</b> chooses a saved model for Predict, which then applies
it to every example set of the input file (a LIBSVM model or training
result beside a test file); <b>No model file</b> goes back to the model as
the input file's first set.</li>
<li><b>CV folds</b>: a number of folds cross-validates Learn (and each run of
Optimize, which then compares cross-validated errors) in place of the file's
<tt>cross_validation</tt> (0: none; empty: the file's).</li>
<li><b>probability outputs</b>: Learn fits probability outputs into the model
it saves (a sigmoid per machine from 5-fold cross-validation; for a
regression the Laplace scale of its residuals); Learn and Predict then write
one probability column per class into the prediction files, and the results
show each test set's mean log loss and mean probability of the predicted
class.</li>
<li><b>Pattern</b> / <b>Regression</b>: classification or regression. The
window's task, C, epsilon and nu replace the values of the file's
<tt>@parameters</tt> section; a file without one uses the defaults.</li>
<li><b>C</b>: the weight of training errors (larger: a closer fit).</li>
<li><b>epsilon</b>: the width of the insensitive zone of regression;
<b>nu</b> instead trains a nu-SVM (nu between 0 and 1 bounds the share of
support vectors).</li>
<li><b>Kernel</b>: dot (linear), polynomial with its degree, radial with gamma,
neural with a and b, anova with gamma and degree. <b>from input file</b>
keeps the file's own <tt>@kernel</tt> section, so any kernel can be used,
composite ones too.</li>
<li><b>Learn</b> (Alt+L) trains, saves the model and tests or predicts the
further example sets of the file. <b>Predict</b> (Alt+P) applies a saved model,
given as the first example set of the file, to the sets after it.
<b>Optimize</b> (Alt+O) performs the number of <b>runs</b> typed, each a Learn
with settings drawn at random, and records each run's error.</li>
<li>While a command runs the bar shows how far it is and the time left, the
line below it the step (training precision, cross-validation fold,
one-vs-one machine, step of the search for C, Optimize run), and
<b>Cancel</b> stops it; nothing half-written is left behind. The end of a run
is told in that line and in the results; an error that stopped it comes in
a box.</li>
</ul>

<h3>The input file</h3>
<p>Sections start with a keyword on a line of its own; lines starting with
<tt>#</tt> are comments.</p>
<ul>
<li><tt>@parameters</tt>: one setting per line, its name and value
(<tt>C 10</tt>, <tt>cross_validation 5</tt>, <tt>search_C m</tt>,
<tt>scale</tt> ...).</li>
<li><tt>@kernel</tt>: a kernel definition, a <tt>type</tt> line and one line per
parameter (<tt>type radial</tt>, <tt>gamma 0.5</tt>).</li>
<li><tt>@examples</tt>: an example set, one example per line. The first set
trains; later sets are tested (with labels) or predicted (without).</li>
</ul>
<p>A minimal file:</p>
<pre>
@parameters
@examples
dim 2
 1   1   1
 1   2   1.5
-1  -1  -1
-1  -2  -1.5
</pre>
<p>Each example line gives the label first, then the attributes.</p>

<h3>Files written</h3>
<ul>
<li><tt>output.txt</tt> and <tt>kernel.txt</tt>: in the folder Orvane was started from.</li>
<li>Next to the input file <tt>NAME.txt</tt>: the model <tt>NAME-svm.txt</tt>, the
predictions <tt>NAME-pred.txt</tt> and Optimize's results
<tt>NAME-opt.csv</tt>.</li>
</ul>
<p>Plots can be saved as PNG with <b>Save plot as PNG...</b>; <b>x</b> and
<b>y</b> choose the attributes of a decision map (the others are held at
their means); <b>Show output.txt</b> opens the full log.</p>
</body></html>)";
}

void orvane_window::show_help() {
  // Built at the first call and kept; closing the help only hides it.
  if (!help_) {
    help_ = std::make_unique<Fl_Double_Window>(560, 520, "Orvane Help");
    auto* view = new Fl_Help_View(0, 0, 560, 520);
    view->textsize(13);
    help_->resizable(view);
    help_->end();
  }
  // Laying out the text measures fonts, which needs a display.
  if (!form_->shown()) return;
  auto* view = static_cast<Fl_Help_View*>(help_->child(0));
  // The view is the window's only child. Its text is set at the first showing and stays for later
  // ones.
  if (!view->value()) view->value(help_text());
  help_->show();
}

void orvane_window::show_output() {
  if (!output_window_) {
    output_window_ = std::make_unique<Fl_Double_Window>(720, 540, "output.txt");
    auto* view = new Fl_Text_Display(0, 0, 720, 540);
    view->buffer(output_buffer_.get());
    view->textfont(FL_COURIER);
    view->textsize(12);
    output_window_->resizable(view);
    output_window_->end();
  }
  // Read again at every call, since a run may have changed the log. The view is attached to this
  // buffer, so a window that is already open shows the new text too.
  if (output_buffer_->loadfile(output_filename) != 0) {
    output_buffer_->text("output.txt cannot be read: no command has run in this folder yet.");
  }
  if (form_->shown()) output_window_->show();
}

void orvane_window::save_plot() {
  if (!plot_->has_plot()) return;
  std::optional<std::string> name =
      dialogs_.save_file("PNG images (*.png)", "*.png", std::filesystem::current_path().string());
  if (!name || name->empty()) return;
  std::string file = *name;
  // "plot" becomes "plot.png", and "plot.jpg" becomes "plot.jpg.png": another extension is kept
  // and not replaced.
  if (std::filesystem::path(file).extension() != ".png") file += ".png";
  if (!save_widget_png(*plot_, file)) {
    message_box(file, "Failed to save the plot", box_icon::error);
  }
}

// Returns 1 with InputFilename set, or -1 with it unchanged when the chooser gives no name.
int orvane_window::GetOpenFilename(const std::vector<file_filter>& filters) {
  // The chooser opens in the folder of the current input file, else in the
  // folder Orvane was started from.
  std::error_code ignored;
  std::string folder = std::filesystem::current_path(ignored).string();
  if (!InputFilename.empty()) {
    // A bare name such as "a.txt" has an empty parent; made absolute first, it gives the current
    // folder.
    const std::filesystem::path parent =
        std::filesystem::absolute(InputFilename, ignored).parent_path();
    if (std::filesystem::is_directory(parent, ignored)) folder = parent.string();
  }
  std::optional<std::string> chosen = dialogs_.open_file(filters, folder);
  if (!chosen || chosen->empty()) return -1;
  InputFilename = with_default_extension(*chosen, filters);
  return 1;
}

// A control that is neither a check button nor a radio button reads as 0.
int orvane_window::checked(control c) {
  if (auto* box = dynamic_cast<Fl_Check_Button*>(&widget(c))) return box->value() ? 1 : 0;
  auto* radio = dynamic_cast<radio_button*>(&widget(c));
  return radio && radio->value() ? 1 : 0;
}

// Null values and labels become "", because a std::string may not be made from a null pointer.
std::string orvane_window::text(control c) {
  Fl_Widget& w = widget(c);
  if (auto* input = dynamic_cast<Fl_Input*>(&w)) return input->value() ? input->value() : "";
  if (auto* field = dynamic_cast<static_field*>(&w)) return field->text();
  return w.label() ? w.label() : "";
}

void orvane_window::set_text(control c, const std::string& text) {
  Fl_Widget& w = widget(c);
  if (auto* field = dynamic_cast<static_field*>(&w)) {
    field->text(text);
  } else if (auto* input = dynamic_cast<Fl_Input*>(&w)) {
    input->value(text.c_str());
  } else {
    // copy_label and not label, which would keep a pointer into a string that may be gone after
    // the call.
    w.copy_label(text.c_str());
  }
}

// Returns only when the box is dismissed. That is why a running command raises its boxes on
// worker_, and an error reaches this one after the run.
void orvane_window::message_box(const std::string& text, const std::string& title, box_icon icon) {
  dialogs_.message_box(text, title, icon);
}
