// The modal dialogs of the Win32 window: the common open dialog and the
// message boxes. They sit behind an interface so the window's tests can
// answer them without a person at the screen.
#ifndef ORVANE_UI_WIN32_WIN32_DIALOGS_H
#define ORVANE_UI_WIN32_WIN32_DIALOGS_H

#include <windows.h>

#include <optional>
#include <string>

#include "app/window.h"
#include "ui/file_filters.h"

class win32_dialogs {
 public:
  virtual ~win32_dialogs() = default;
  // Lets the user pick a file of one of `filters` (the first offered
  // first), starting in the current folder. A name typed without an
  // extension gets the first pattern's. Returns the full path, or nothing
  // when the user cancelled.
  virtual std::optional<std::wstring> open_file(HWND owner,
                                                const std::vector<file_filter>& filters) = 0;
  // A message box owned by `owner`; returns when dismissed.
  virtual void message_box(HWND owner, const std::wstring& text, const std::wstring& title,
                           box_icon icon) = 0;
};

// GetOpenFileNameW and MessageBoxW.
class native_dialogs : public win32_dialogs {
 public:
  std::optional<std::wstring> open_file(HWND owner,
                                        const std::vector<file_filter>& filters) override;
  void message_box(HWND owner, const std::wstring& text, const std::wstring& title,
                   box_icon icon) override;
};

#endif
