#include "engine/globals.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <istream>
#include <random>

std::ostream& operator<<(std::ostream& out, const example_format& format) {
  if (format.sparse) {
    out << "sparse";
    return out;
  }
  for (int pos = 1; pos <= 5; pos++) {
    if (pos == format.x_position) {
      out << 'x';
    } else if (pos == format.y_position) {
      out << 'y';
    } else if (pos == format.alpha_position) {
      out << 'a';
    }
  }
  return out;
}

double x_i(const svm_example& e, long index) {
  long low = 0;
  long high = e.length;
  while (low < high) {
    long mid = (low + high) / 2;
    if (e.pairs[mid].index < index) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (high < e.length && e.pairs[high].index == index) {
    return e.pairs[high].value;
  }
  return 0;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10 to the power `e`, correctly rounded for |e| <= 22 (the powers up to
// 1e22 are exact doubles, and so is a quotient's rounding) on every C
// library: mingw's pow is off by an ulp for some of these, which made one
// text read as two values on two systems.
static double power_of_ten(long e) {
  static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (e >= 0 && e <= 22) return exact[e];
  if (e < 0 && e >= -22) return 1.0 / exact[-e];
  return std::pow(10.0, static_cast<double>(e));
}

double string2svmfloat(const char* text, std::size_t n) {
  std::size_t pos = 0;
  double result = 0.0;
  double sign = 1;
  if (n > 0 && text[0] == '+') {
    pos = 1;
  } else if (n > 0 && text[0] == '-') {
    pos = 1;
    sign = -1;
  }
  while (pos < n && is_digit(text[pos])) {
    result = result * 10.0 + (text[pos] - '0');
    pos++;
  }
  if (pos < n && (text[pos] == '.' || text[pos] == ',')) {
    double factor = 0.1;
    pos++;
    while (pos < n && is_digit(text[pos])) {
      result = result + (text[pos] - '0') * factor;
      factor = factor * 0.1;
      pos++;
    }
  }
  if (sign < 0) {
    result = -result;
  }
  if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
    pos++;
    long esign = 1;
    if (pos < n && text[pos] == '+') {
      pos++;
    } else if (pos < n && text[pos] == '-') {
      pos++;
      esign = -1;
    }
    long e = 0;
    while (pos < n && is_digit(text[pos])) {
      // Saturate: any exponent past a few hundred already gives 0 or inf.
      if (e < 100000) {
        e = e * 10 + (text[pos] - '0');
      }
      pos++;
    }
    result = result * power_of_ten(esign * e);
  }
  if (pos < n) {
    throw no_number_exception();
  }
  return result;
}

double string2svmfloat(const char* text) {
  return string2svmfloat(text, std::char_traits<char>::length(text));
}

double string2svmfloat(const std::string& text) {
  return string2svmfloat(text.data(), text.size());
}

int peek_char(std::istream& in) {
  int c = in.peek();
  if (c == std::char_traits<char>::eof()) {
    // As if one character were taken past the end; a stream that failed
    // for another reason also counts as ended, so no caller loops on it.
    in.setstate(std::ios::eofbit | std::ios::failbit);
  }
  return c;
}

void skip_line(std::istream& in) {
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

char_source::char_source(std::istream& in)
    : in_(in), buf_(in.rdbuf()), at_end_(false) {
  if (!in.good() || buf_ == nullptr) hit_end();
}

void char_source::hit_end() {
  at_end_ = true;
  in_.setstate(std::ios::eofbit | std::ios::failbit);
}

void readnext(char_source& in, std::string& buffer, char delimiter) {
  std::size_t colon;
  in.token(buffer, delimiter, colon);
}

void readnext(std::istream& in, std::string& buffer, char delimiter) {
  char_source source(in);
  readnext(source, buffer, delimiter);
}

long get_time() {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10);
}

// Starts the clock when the program loads, so times count from there.
[[maybe_unused]] static const long time_origin = get_time();

std::ostream output_stream(nullptr);

static std::filebuf& output_file() {
  static std::filebuf file;
  return file;
}

bool open_output_stream(const std::string& filename) {
  close_output_stream();
  if (!output_file().open(filename, std::ios::out | std::ios::trunc)) {
    return false;
  }
  output_stream.rdbuf(&output_file());
  output_stream.precision(6);
  return true;
}

void close_output_stream() {
  output_stream.flush();
  output_stream.rdbuf(nullptr);
  if (output_file().is_open()) {
    output_file().close();
  }
}

void redirect_output_stream(std::streambuf* target) {
  output_stream.flush();
  output_stream.rdbuf(target);
}

static std::mt19937& generator() {
  static std::mt19937 gen(1);
  return gen;
}

int svm_random() { return static_cast<int>(generator()() >> 17); }

void svm_seed_random(unsigned int seed) { generator().seed(seed); }
