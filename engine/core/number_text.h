// Numbers written as `out << v` writes them, faster: std::to_chars at the
// stream's precision in the general format is printf's "%.*g", which is what
// the stream's own formatting does in the "C" locale. Used where a file holds
// many numbers (models, example sets); a stream with any other formatting
// state (fixed, scientific, a width, showpoint, another locale) is left to
// its own operator.
#ifndef BRINDLE_NUMBER_TEXT_H
#define BRINDLE_NUMBER_TEXT_H

#include <charconv>
#include <locale>
#include <ostream>

class number_writer {
 public:
  explicit number_writer(std::ostream& out)
      : out(out),
        plain((out.flags() & (std::ios::floatfield | std::ios::showpoint | std::ios::showpos |
                              std::ios::uppercase)) == 0 &&
              out.width() == 0 && out.getloc() == std::locale::classic()),
        precision(static_cast<int>(out.precision())) {}
  void operator()(double v) const {
    // NaN too: whether its sign shows depends on the platform's printf.
    if (!plain || v != v) {
      out << v;
      return;
    }
    char text[64];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision);
    if (r.ec == std::errc()) {
      out.write(text, r.ptr - text);
    } else {
      out << v;
    }
  }

 private:
  std::ostream& out;
  bool plain;
  int precision;
};

#endif
