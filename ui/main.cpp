// orvane: the desktop window around the Learn, Predict and Optimize commands.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <ctime>

#include "app/window.h"
#include "engine/globals.h"
#include "ui/dialogs.h"
#include "ui/orvane_window.h"

int main() {
  // One generator for the whole process, seeded once: cross-validation's
  // shuffles and Optimize's draws continue one sequence.
  svm_seed_random(static_cast<unsigned int>(std::time(nullptr)));

  Fl::scheme("gtk+");
  fltk_dialogs dialogs;
  orvane_window window(dialogs);
  set_window(&window);
  window.form().show();
  // Returns once the window is closed (close box or File > Exit).
  Fl::run();
  set_window(nullptr);
  return 0;
}
