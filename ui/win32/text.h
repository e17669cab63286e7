// Conversions between the window's UTF-16 texts and the driver's narrow
// strings. The driver's strings are in the process's ANSI code page, which
// the manifest makes UTF-8 (Windows 10 1903 and later, Wine); on older
// systems it is the legacy code page, and a name outside it cannot be
// handed to the driver.
#ifndef ORVANE_UI_WIN32_TEXT_H
#define ORVANE_UI_WIN32_TEXT_H

#include <optional>
#include <string>

std::wstring to_wide(const std::string& text);
// The text in the ANSI code page; characters it lacks become '?'.
std::string to_narrow(const std::wstring& text);
// The text in the ANSI code page, or nothing when a character is missing
// from it (a file name that would then name another file).
std::optional<std::string> to_narrow_exactly(const std::wstring& text);

// Line ends as an edit control shows them: every LF (and lone CR) as CR LF.
std::wstring with_crlf(const std::wstring& text);

#endif
