// orvane: the desktop window around the Learn, Predict and Optimize commands.
//
//   orvane [INPUT]    starts with INPUT chosen as the input file
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/window.h"
#include "ui/dialogs.h"
#include "ui/orvane_window.h"

int main(int argc, char** argv) {
  // One generator for the whole process, seeded once: cross-validation's
  // shuffles and Optimize's draws continue one sequence.
  seed_commands(static_cast<unsigned int>(std::time(nullptr)));

  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code ignored;
  InputFilename = start_input_file(arguments, std::filesystem::current_path(ignored).string());

  // Lets the worker thread wake the event loop (Fl::awake).
  Fl::lock();
  Fl::scheme("gtk+");
  fltk_dialogs dialogs;
  orvane_window window(dialogs);
  window.use_fltk_wakeups();
  set_window(&window);
  window.show();
  // Returns once the window is closed (close box or File > Exit).
  Fl::run();
  return 0;
}
