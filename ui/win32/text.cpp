/*
 * Converts text between UTF-16 and the process's ANSI code page, and normalises line ends. Both
 * narrowing functions share one helper; the strict one widens the result again to detect changes.
 */
#include "ui/win32/text.h"

#include <windows.h>

std::wstring to_wide(const std::string& text) {
  // The API fails on a zero length, so empty text returns early.
  if (text.empty()) return std::wstring();
  // Measures only; with an explicit length, n counts no terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

namespace {

std::string narrow(const std::wstring& text, BOOL* lossy) {
  if (text.empty()) return std::string();
  // UTF-8 has every character and takes no "default character" argument.
  const bool utf8 = GetACP() == CP_UTF8;
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      utf8 ? nullptr : lossy);
  return out;
}

}  // namespace

std::string to_narrow(const std::wstring& text) { return narrow(text, nullptr); }

std::optional<std::string> to_narrow_exactly(const std::wstring& text) {
  // Stays FALSE under UTF-8, where only the round trip catches loss, such as an unpaired
  // surrogate.
  BOOL lossy = FALSE;
  std::string out = narrow(text, &lossy);
  // A best-fit mapping (é -> e) is as wrong for a file name as '?'.
  if (lossy || to_wide(out) != text) return std::nullopt;
  return out;
}

std::wstring with_crlf(const std::wstring& text) {
  std::wstring out;
  // 1600 characters reserve 1700; more line ends merely reallocate.
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r') {
      out += L"\r\n";
      // Skips the LF of a pair, so "a\r\nb" keeps one break, not two.
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else if (c == L'\n') {
      out += L"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}
