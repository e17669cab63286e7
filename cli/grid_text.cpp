/*
 * Turns doubles into the text Python would print, first rounding rates to the six significant
 * digits of "%g".
 */
#include "cli/grid_text.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string python_float(double v) {
  if (v != v) return "nan";
  if (v == 1.0 / 0.0) return "inf";
  if (v == -1.0 / 0.0) return "-inf";
  // The shortest round-trip digits and their decimal exponent.
  char buffer[64];
  // Scientific form gives digits and exponent separately: 97.5 becomes "9.75e+01", so digits "975"
  // and exponent 1.
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  const std::string text(buffer, r.ptr);
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string sign;
  if (mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  if (exponent < -4 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char tail[16];
    // At least two exponent digits and always a sign, so 1e16 gives "1e+16".
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return out + tail;
  }
  // 0.00025 has digits "25" and exponent -4: three zeros after the point, then the digits.
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  // 100 has the single digit "1" but three whole places, so two zeros and ".0" are added.
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

double printed_rate(double v) {
  char text[64];
  // 66.66666667 becomes 66.6667.
  std::snprintf(text, sizeof text, "%g", v);
  return std::strtod(text, nullptr);
}

std::string rate_text(double v) { return python_float(printed_rate(v)); }
