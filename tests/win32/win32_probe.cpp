// Looks into a running orvane.exe from another Wine process, so a shell
// script that drives the window with xdotool can see what a person sees.
//
//   win32_probe box SECONDS     waits for a message box; prints TITLE, a tab
//                               and its TEXT (line ends as \n); status 1 when
//                               none came
//   win32_probe nobox           status 0 when no message box is open
//   win32_probe text ID         text of the main window's control ID
//   win32_probe checked ID      1 or 0: the radio button's state
//   win32_probe enabled ID      1 or 0
//   win32_probe window          status 0 when the main window exists
//   win32_probe origin          screen position of the main window's client
//                               area: "X Y" (where xdotool clicks are aimed)
//
// The main window is the top-level window of class "Orvane".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND main_window() { return FindWindowW(L"Orvane", nullptr); }

std::wstring text_of(HWND w) {
  const LRESULT n = SendMessageW(w, WM_GETTEXTLENGTH, 0, 0);
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(w, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<std::size_t>(got));
  return t;
}

void print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') {
      std::fputs("\\n", stdout);
    } else {
      std::fputc(c, stdout);
    }
  }
}

// A visible dialog-class window of this session: a message box.
BOOL CALLBACK find_box(HWND w, LPARAM found) {
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  if (std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
  }
  return TRUE;
}

HWND message_box() {
  HWND found = nullptr;
  EnumWindows(find_box, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The box's text is its static control with id 0xFFFF.
std::wstring box_text(HWND box) {
  HWND label = GetDlgItem(box, 0xFFFF);
  return label ? text_of(label) : std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring what = argv[1];
  if (what == L"box") {
    const double seconds = argc > 2 ? std::wcstod(argv[2], nullptr) : 10;
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    do {
      if (HWND box = message_box()) {
        Sleep(200);  // let it finish drawing before a screenshot or a key
        print(text_of(box));
        std::fputs("\t", stdout);
        print(box_text(box));
        std::fputs("\n", stdout);
        return 0;
      }
      Sleep(100);
    } while (GetTickCount64() < end);
    return 1;
  }
  if (what == L"nobox") return message_box() ? 1 : 0;
  HWND window = main_window();
  if (what == L"window") return window ? 0 : 1;
  if (what == L"origin") {
    if (!window) return 1;
    POINT p{0, 0};
    ClientToScreen(window, &p);
    std::printf("%ld %ld\n", static_cast<long>(p.x), static_cast<long>(p.y));
    return 0;
  }
  if (!window || argc < 3) return 2;
  HWND control = GetDlgItem(window, static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
  if (!control) return 2;
  if (what == L"text") {
    print(text_of(control));
    std::fputs("\n", stdout);
  } else if (what == L"checked") {
    std::printf("%d\n", SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  } else if (what == L"enabled") {
    std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
  } else {
    return 2;
  }
  return 0;
}
