#include "ui/win32/win32_dialogs.h"

#include <commdlg.h>

#include <vector>

#include "ui/win32/text.h"

std::optional<std::wstring> native_dialogs::open_file(HWND owner,
                                                      const std::vector<file_filter>& filters) {
  // The filter: each entry's description and its patterns (separated by
  // semicolons), each ended by a terminator, and a final terminator.
  std::wstring filter;
  for (const file_filter& f : filters) {
    filter += to_wide(f.description);
    filter += L'\0';
    for (std::size_t i = 0; i < f.patterns.size(); ++i) {
      if (i > 0) filter += L';';
      filter += f.patterns[i] == "*" ? L"*.*" : to_wide(f.patterns[i]);
    }
    filter += L'\0';
  }
  filter += L'\0';
  const std::string first =
      filters.empty() || filters[0].patterns.empty() ? std::string() : filters[0].patterns[0];
  // The dialog starts with an empty name; the buffer takes any path the
  // system allows, not only 256 characters.
  std::vector<wchar_t> name(32768, L'\0');
  wchar_t folder[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, folder);
  // "*.txt" -> "txt", appended to a name typed without an extension.
  const std::wstring extension =
      first.size() > 2 && first.compare(0, 2, "*.") == 0 ? to_wide(first.substr(2)) : std::wstring();

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder[0] ? folder : nullptr;
  dialog.Flags = OFN_READONLY | OFN_EXPLORER;
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::wstring(name.data());
}

void native_dialogs::message_box(HWND owner, const std::wstring& text, const std::wstring& title,
                                 box_icon icon) {
  UINT style = MB_OK;
  switch (icon) {
    case box_icon::information:
      style |= MB_ICONINFORMATION;
      break;
    case box_icon::warning:
      style |= MB_ICONWARNING;
      break;
    case box_icon::error:
      style |= MB_ICONERROR;
      break;
    case box_icon::none:
      break;
  }
  MessageBoxW(owner, text.c_str(), title.c_str(), style);
}
