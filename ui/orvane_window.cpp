#include "engine/version.h"
#include "ui/orvane_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>

#include <exception>
#include <filesystem>

#include "app/commands.h"
#include "engine/globals.h"
#include "ui/widgets.h"

const char szClassName[] = "Orvane";

namespace {

constexpr std::size_t index_of(control c) { return static_cast<std::size_t>(c); }

// Shows the wait cursor for as long as a command runs, also when it throws.
class wait_cursor {
 public:
  explicit wait_cursor(Fl_Window& w) : window_(w) {
    if (!window_.shown()) return;
    window_.cursor(FL_CURSOR_WAIT);
    Fl::flush();
  }
  ~wait_cursor() {
    if (window_.shown()) window_.cursor(FL_CURSOR_DEFAULT);
  }
  wait_cursor(const wait_cursor&) = delete;
  wait_cursor& operator=(const wait_cursor&) = delete;

 private:
  Fl_Window& window_;
};

// A label painted on the form's background at the text's top-left corner.
void painted_label(int x, int y, int w, const char* text) {
  auto* label = new Fl_Box(x, y, w, 20, text);
  label->box(FL_NO_BOX);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

}  // namespace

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

orvane_window::orvane_window(dialogs& d) : dialogs_(d) {
  const int m = menu_height;  // every form coordinate below is moved by it
  // A dialog-sized font, so every text fits the control sizes of the form.
  FL_NORMAL_SIZE = font_size;
  form_ = std::make_unique<Fl_Double_Window>(width, menu_height + form_height, "Orvane");
  form_->xclass(szClassName);
  form_->callback(on_close, this);

  menu_ = new Fl_Menu_Bar(0, 0, width, menu_height);
  menu_->add("&File/&Open", 0, on_command<id_open>, this, FL_MENU_DIVIDER);
  menu_->add("&File/E&xit", 0, on_command<id_exit>, this);
  menu_->add("&Help/&Help...", 0, on_command<id_help>, this);
  menu_->add("&Help/&About Orvane...", 0, on_command<id_about>, this);

  auto keep = [this](control c, Fl_Widget* w) { controls_[index_of(c)] = w; };
  auto button = [&](control c, int x, int y, int w, int h, const char* text, Fl_Callback* cb) {
    auto* b = new Fl_Button(x, y + m, w, h, text);
    b->callback(cb, this);
    keep(c, b);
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
  file->text(InputFilename);
  keep(control::hwndEditInputFilename, file);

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

  button(control::hWndButtonLearn, 20, 360, 110, 40, "Learn", on_command<id_learn>);
  button(control::hWndButtonPredict, 155, 360, 110, 40, "Predict", on_command<id_predict>);
  button(control::hWndButtonOptimize, 290, 360, 110, 40, "Optimize", on_command<id_optimize>);
  painted_label(300, 410 + m, 40, "runs");
  edit(control::hwndEditRuns, 340, 410, 60);
  keep(control::hwndEditCounter, new static_field(340, 435 + m, 40, 20));
  form_->end();

  // The start selection of the three groups.
  static_cast<radio_button&>(widget(control::hwndEditRegression)).setonly();
  static_cast<radio_button&>(widget(control::hwndEditE)).setonly();
  static_cast<radio_button&>(widget(control::hwndEditD)).setonly();
}

orvane_window::~orvane_window() = default;

Fl_Widget& orvane_window::widget(control c) const { return *controls_[index_of(c)]; }

void orvane_window::close() { form_->hide(); }

void orvane_window::run_command(void (*command)()) {
  std::string error;
  {
    wait_cursor busy(*form_);
    try {
      command();
      return;
    } catch (const fatal_error& e) {
      // The command's own fatal errors: their box, then back to the form.
      close_output_stream();
      show_fatal_box(e);
      return;
    } catch (const general_exception& e) {
      error = e.error_msg.empty() ? "Error" : e.error_msg;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // What the command wrote so far stays in output.txt.
  close_output_stream();
  message_box(error, "Orvane", box_icon::error);
}

void orvane_window::command(int id) {
  switch (id) {
    case id_input_file:
    case id_open:
      GetOpenFilename("TXT files (*.txt)", "*.txt");
      // Shown again also after a cancel, so the field always tells the truth.
      set_text(control::hwndEditInputFilename, InputFilename);
      break;
    case id_learn:
      run_command(learn);
      break;
    case id_predict:
      run_command(predict);
      break;
    case id_optimize:
      run_command(optimize);
      break;
    case id_exit:
      close();
      break;
    case id_help:
      message_box("Help not yet implemented!", "Orvane", box_icon::warning);
      break;
    case id_about:
      message_box("Orvane\nSupport vector machines, trained by the Brindle engine " BRINDLE_VERSION, "Orvane",
                  box_icon::information);
      break;
    default:
      break;
  }
}

int orvane_window::GetOpenFilename(const std::string& description, const std::string& pattern) {
  std::optional<std::string> chosen = dialogs_.open_file(description, pattern);
  if (!chosen || chosen->empty()) return -1;
  std::string name = std::move(*chosen);
  // A name typed without an extension gets the pattern's ("*.txt" -> ".txt"),
  // unless it names an existing file that has no such twin: a file picked
  // from the list is taken as it is.
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden file's name, not an extension.
  const bool has_extension = dot != std::string::npos && dot > base;
  if (!has_extension && pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0) {
    const std::string with_extension = name + pattern.substr(1);
    std::error_code ignored;
    if (std::filesystem::exists(with_extension, ignored) || !std::filesystem::exists(name, ignored)) {
      name = with_extension;
    }
  }
  InputFilename = name;
  return 1;
}

int orvane_window::checked(control c) {
  auto* radio = dynamic_cast<radio_button*>(&widget(c));
  return radio && radio->value() ? 1 : 0;
}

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
    w.copy_label(text.c_str());
  }
  // A command may be running and holding the event loop: paint the changed
  // field now. Nothing else is damaged meanwhile, so only it is redrawn.
  if (form_->shown()) Fl::flush();
}

void orvane_window::message_box(const std::string& text, const std::string& title, box_icon icon) {
  dialogs_.message_box(text, title, icon);
}
