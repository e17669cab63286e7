/*
 * Reads numbers, words and tokens from example text and keeps the state behind the output stream,
 * the random generator and the clock. plain_number checks a strict shape and leaves the conversion
 * to string2svmfloat, so both agree on a value. Output goes from a thread-local stream into one
 * process-wide file buffer that remembers the first write error. Draws come from the generator a
 * random_scope installed, seeded from the command seed and the thread's task path; so set the seed
 * and enter the task_scope before building the random_scope.
 */
#include "engine/core/globals.h"

#include <atomic>
#include <cerrno>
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
  // Absent fields (position 0) never match, so the default format with x at 2 and y at 1 prints
  // "yx".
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

void read_format_word(const std::string& word, example_format& format, const std::string& invalid) {
  // Collected apart from format, so a refused word leaves it unchanged. "yx" gives {2, 1, 0}.
  int position[3] = {0, 0, 0};  // x, y, a
  const std::string letters = "xya";
  for (std::size_t i = 0; i < word.size(); i++) {
    const std::size_t field = letters.find(word[i]);
    if (field == std::string::npos) throw read_exception(invalid);
    if (i >= 3) {
      throw read_exception(invalid + ": a line holds at most three fields (x, y and a)");
    }
    position[field] = static_cast<int>(i) + 1;
  }
  if (position[0] == 0) throw read_exception(invalid + ": x must be given");
  format.x_position = position[0];
  format.y_position = position[1];
  format.alpha_position = position[2];
}

bool usable_delimiter(char c) {
  // The NUL test must stand alone: the string built from the literal ends before its NUL, so find
  // would not report it.
  return c != '\0' && std::string("0123456789+-.eE:ya").find(c) == std::string::npos;
}

double x_i(const svm_example& e, long index) {
  // Binary search over [low, high) for the first pair whose index is not below the wanted one.
  // With indices 0, 4, 7 and index 4, high drops to 1, low rises to 1, and pair 1 is the hit.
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
  // high equals length when the example is empty or all its indices are smaller, so the bound is
  // tested before the pair is read.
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

// Works left to right without backtracking: "-2,5e1" builds 2, then 2.5, is negated to -2.5 and
// scaled by 10 to -25.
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
        // e stays below 1000000, so it cannot overflow a long: "1e1234567" stops growing at
        // 123456.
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
  // The length comes from the string, so an embedded NUL is a leftover character and throws; the
  // const char* overload ends at it.
  return string2svmfloat(text.data(), text.size());
}

bool plain_number(const char* text, std::size_t n, double& value) {
  std::size_t pos = 0;
  if (pos < n && (text[pos] == '+' || text[pos] == '-')) pos++;
  // Counts digits on both sides of the point together, so "5." and ".5" pass but "." does not.
  std::size_t digits = 0;
  while (pos < n && is_digit(text[pos])) pos++, digits++;
  if (pos < n && text[pos] == '.') {
    pos++;
    while (pos < n && is_digit(text[pos])) pos++, digits++;
  }
  if (digits == 0) return false;
  if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
    pos++;
    if (pos < n && (text[pos] == '+' || text[pos] == '-')) pos++;
    std::size_t exponent_digits = 0;
    while (pos < n && is_digit(text[pos])) pos++, exponent_digits++;
    if (exponent_digits == 0) return false;
  }
  if (pos != n) return false;
  // The shape accepted above is a subset of string2svmfloat's grammar, so this call does not
  // throw. An overflowing text leaves infinity in value while the result is false.
  value = string2svmfloat(text, n);
  return std::isfinite(value);
}

bool plain_number(const std::string& text, double& value) {
  return plain_number(text.data(), text.size(), value);
}

std::string word_too_long() {
  return "Word longer than " + std::to_string(max_word_length) + " characters - could not read it";
}

std::string shown_word(const std::string& word) {
  constexpr std::size_t most = 200;
  return word.size() <= most ? word : word.substr(0, most) + "...";
}

void char_source::throw_word_too_long() { throw read_exception(word_too_long()); }

void read_bounded_word(std::istream& in, std::string& word) {
  word.clear();
  constexpr int end = std::char_traits<char>::eof();
  int c = in.peek();
  while (c != end && is_svm_space(c)) {
    in.get();
    c = in.peek();
  }
  if (c == end) {
    // As `in >> word` at the end: nothing read, the stream failed.
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return;
  }
  std::streambuf* buf = in.rdbuf();
  while (c != end && !is_svm_space(c)) {
    // Tested before the append, so a word of exactly max_word_length characters is still accepted.
    if (word.size() >= max_word_length) throw read_exception(word_too_long());
    word.push_back(static_cast<char>(c));
    c = buf->snextc();
  }
  // Only eofbit, because a word was read. The loop bypassed the stream, so its state has to be set
  // by hand.
  if (c == end) in.setstate(std::ios::eofbit);
}

void skip_byte_order_mark(std::istream& in) {
  static const char mark[] = "\xEF\xBB\xBF";
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) return;
  // sgetc returns 0 to 255 while a plain char may be negative, hence the cast. Text that starts
  // otherwise is left without any seek.
  if (buf->sgetc() != static_cast<unsigned char>(mark[0])) return;
  const std::streampos start = in.tellg();
  int matched = 0;
  while (matched < 3 && buf->sgetc() == static_cast<unsigned char>(mark[matched])) {
    buf->sbumpc();
    matched++;
  }
  // A partial match such as EF BB 41 has taken two bytes; the seek puts them back.
  if (matched < 3 && start != std::streampos(-1)) in.seekg(start);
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
  // Marking the end here keeps peek and token from touching a null buffer.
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
  // The source holds no characters of its own, so a temporary one per call loses nothing between
  // calls.
  char_source source(in);
  readnext(source, buffer, delimiter);
}

long get_time() {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Truncates: 1239 ms gives 123.
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10);
}

// Starts the clock when the program loads, so times count from there.
[[maybe_unused]] static const long time_origin = get_time();

void errno_filebuf::note() {
  // Keeps the first cause. EIO fills in when errno was left at 0, so error() is nonzero after any
  // noted failure.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

errno_filebuf::int_type errno_filebuf::overflow(int_type c) {
  // Successful calls need not reset errno, so a stale value could otherwise be noted as the cause.
  errno = 0;
  const int_type result = std::filebuf::overflow(c);
  if (traits_type::eq_int_type(result, traits_type::eof())) note();
  return result;
}

std::streamsize errno_filebuf::xsputn(const char_type* s, std::streamsize n) {
  errno = 0;
  const std::streamsize written = std::filebuf::xsputn(s, n);
  if (written < n) note();
  return written;
}

int errno_filebuf::sync() {
  errno = 0;
  const int result = std::filebuf::sync();
  if (result != 0) note();
  return result;
}

#ifdef _WIN32
thread_local std::ostream& output_stream = *new std::ostream(nullptr);
#else
thread_local std::ostream output_stream(nullptr);
#endif

static errno_filebuf& output_file() {
  static errno_filebuf file;
  return file;
}

bool open_output_stream(const std::string& filename) {
  // Closing comes first because a filebuf that is already open refuses to open again, and before
  // clear_error because the closing flush may note an error of the old file.
  close_output_stream();
  output_file().clear_error();
  if (!output_file().open(filename, std::ios::out | std::ios::trunc)) {
    return false;
  }
  // Setting a buffer also clears the error state that the stream carried while it had none.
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

bool output_stream_intact() {
  // Also true when this thread's stream was redirected away from the file.
  if (!output_file().is_open() || output_stream.rdbuf() != &output_file()) return true;
  output_stream.flush();
  return !output_stream.fail();
}

// Stays readable after close_output_stream; the next open_output_stream resets it.
int output_stream_error() { return output_file().error(); }

// The caller keeps ownership of target, which must outlive its use here; null discards later
// output.
void redirect_output_stream(std::streambuf* target) {
  output_stream.flush();
  output_stream.rdbuf(target);
}

namespace {

std::atomic<unsigned int> command_seed{1};

// The generator of a thread outside any random_scope.
std::mt19937& own_generator() {
  // Seeded once per thread, at its first use; a later svm_seed_random on another thread does not
  // reseed it.
  thread_local std::mt19937 gen(command_seed.load());
  return gen;
}

thread_local std::mt19937* scoped_generator = nullptr;
thread_local std::uint64_t task_path = 0;

// SplitMix64's finaliser: every bit of the input moves every bit of the
// output, so the paths of neighbouring tasks give unrelated seeds.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

int svm_random() {
  std::mt19937& gen = scoped_generator ? *scoped_generator : own_generator();
  // The top 15 of 32 bits remain, giving 0 to svm_random_max.
  return static_cast<int>(gen() >> 17);
}

void svm_seed_random(unsigned int seed) {
  command_seed.store(seed);
  // Does not touch a generator installed by a random_scope, which goes on with its own sequence
  // until the scope ends.
  own_generator().seed(seed);
}

unsigned int svm_command_seed() { return command_seed.load(); }

std::uint64_t current_task() { return task_path; }

task_scope::task_scope(std::uint64_t index) : task_scope(task_path, index) {}

// Saves this thread's path rather than parent, so the destructor restores what the thread had.
// Scopes must therefore end on the thread that made them, innermost first.
task_scope::task_scope(std::uint64_t parent, std::uint64_t index) : saved_(task_path) {
  task_path = mix(parent ^ mix(index + 1));
}

task_scope::~task_scope() { task_path = saved_; }

random_scope::random_scope() : saved_(scoped_generator) {
  // The path is read once, here: a task_scope entered later does not change this generator, and a
  // second random_scope on the same path and seed repeats the same numbers.
  const std::uint64_t seed = mix(static_cast<std::uint64_t>(command_seed.load()) ^ mix(task_path));
  // seed_seq works on 32-bit words, so both halves are passed to keep all 64 bits.
  std::seed_seq words{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  generator_.seed(words);
  scoped_generator = &generator_;
}

random_scope::~random_scope() { scoped_generator = saved_; }
