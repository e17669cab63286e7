// orvane.exe: the Windows desktop window around the Learn, Predict and
// Optimize commands.
//
//   orvane.exe [INPUT]   starts with INPUT as the input file (a relative
//                        name is taken from the current folder)
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <ctime>

#include "app/commands.h"
#include "app/window.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // One generator for the whole process, seeded once: cross-validation's
  // shuffles and Optimize's draws continue one sequence.
  seed_commands(static_cast<unsigned int>(std::time(nullptr)));

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc > 1) {
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(argv[1], 32768, full, nullptr);
    if (n > 0 && n < 32768) {
      if (std::optional<std::string> name = to_narrow_exactly(full)) InputFilename = *name;
    }
  }
  if (argv) LocalFree(argv);

  native_dialogs dialogs;
  win32_window window(instance, dialogs);
  if (!window.hwnd()) return 0;
  set_window(&window);
  ShowWindow(window.hwnd(), show);
  UpdateWindow(window.hwnd());

  HACCEL shortcuts = LoadAcceleratorsW(instance, szClassName);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (shortcuts && TranslateAcceleratorW(window.hwnd(), shortcuts, &message)) continue;
    // Tab between the controls, arrows within a radio group, Alt+letter
    // for the buttons.
    if (IsDialogMessageW(window.hwnd(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  set_window(nullptr);
  return static_cast<int>(message.wParam);
}
