// Core types of the Brindle engine: sparse examples, the line layout of
// example text, the number grammar, the token reader, the exceptions, the
// time stamp, the process-wide output stream and the random generator.
#ifndef BRINDLE_GLOBALS_H
#define BRINDLE_GLOBALS_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iosfwd>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>

// A double stored at any 4-byte boundary: read and written by value (a
// plain load on x86), never through a reference or pointer, which would
// need the alignment of a double.
class packed_double {
 public:
  packed_double() = default;
  packed_double(double d) { std::memcpy(bytes, &d, sizeof bytes); }  // NOLINT: converts
  packed_double& operator=(double d) {
    std::memcpy(bytes, &d, sizeof bytes);
    return *this;
  }
  operator double() const {  // NOLINT: converts
    double d;
    std::memcpy(&d, bytes, sizeof d);
    return d;
  }

 private:
  unsigned char bytes[sizeof(double)];
};

// One stored attribute of an example. `index` counts from 0 in memory;
// every text format counts attributes from 1. Twelve bytes rather than a
// padded sixteen: the examples are most of a training's memory besides
// the kernel cache.
struct attribute_pair {
  packed_double value;
  int32_t index;
};
static_assert(sizeof(attribute_pair) == 12, "pairs take no padding");

// One example, handed around by value. The pairs are owned by the example
// set that stores the example; a copy shares them and must not free them.
// Pairs are sorted by strictly increasing index; a missing pair means 0.
struct svm_example {
  long length = 0;
  attribute_pair* pairs = nullptr;
  double y = 0;
  double alpha = 0;
};

// How the fields of an example line are laid out. Positions are 1-based,
// 0 means absent. The default: dense, label first, then the attributes.
struct example_format {
  int sparse = 0;
  int x_position = 2;
  int y_position = 1;
  int alpha_position = 0;
  char delimiter = ' ';
  // The number that sparse items give the first attribute: 1 (our own
  // files, and LIBSVM files that count from 1) or 0 (LIBSVM files written
  // counting from 0, such as scikit-learn's by default). Item k is stored
  // as attribute k - first_index.
  int first_index = 1;
};

// Writes the format word: "sparse", or the letters x, y, a in position order.
std::ostream& operator<<(std::ostream& out, const example_format& format);

// Reads a dense format word ("yx", "xya", ...) into the three positions of
// `format` (the sparse flag and the delimiter are left alone): each letter
// sets its field's position to the letter's place in the word, a later
// letter winning. Dense lines carry at most three fields and nothing reads
// a field placed beyond them, so a word longer than three letters is
// refused, like a word with another letter or without x. `invalid` is the
// reader's own text for a bad word; the read_exception thrown begins with it.
void read_format_word(const std::string& word, example_format& format, const std::string& invalid);

// Whether `c` can separate the fields of an example line: not a character
// of a number or of an item ("1e-5", "y:1", "3:0.5"), so that every line
// written with it reads back as written.
bool usable_delimiter(char c);

// Value of attribute `index` (0-based) of `e`; 0 when it has no pair for it.
double x_i(const svm_example& e, long index);

// Exceptions of the text readers. Callers catch general_exception and show
// error_msg. The message is owned by the exception, so a reader can build
// it from what it read ("Unknown parameter: " plus the word).
class general_exception {
 public:
  general_exception() = default;
  explicit general_exception(std::string msg) : error_msg(std::move(msg)) {}
  std::string error_msg;
};
class read_exception : public general_exception {
 public:
  using general_exception::general_exception;
};
class input_exception : public general_exception {
 public:
  using general_exception::general_exception;
};
class no_number_exception : public general_exception {
 public:
  using general_exception::general_exception;
};

// The number grammar of every example file and of a few parameters:
// optional sign, digits, optional "." or "," and digits, optional exponent,
// computed digit by digit in doubles so one text always yields one value.
// Every part may be empty ("" and "-" give 0 and -0). Throws
// no_number_exception when characters are left over.
double string2svmfloat(const char* text, std::size_t length);
double string2svmfloat(const std::string& text);
double string2svmfloat(const char* text);

// A number written out in full, as LIBSVM lines and option values hold
// them: optional sign, digits with an optional point and digits (or a
// point and digits), optional exponent with digits; converted by
// string2svmfloat so that it means what it means in every other file.
// False for anything else (an empty part, a decimal comma, "0x10", "inf",
// "nan") and for a value that overflows to infinity ("1e400").
bool plain_number(const char* text, std::size_t length, double& value);
bool plain_number(const std::string& text, double& value);

// No word or number of any text the readers take is this long; a longer
// one (a file of NUL bytes, a device that never ends) is refused instead
// of taking memory without a bound.
constexpr std::size_t max_word_length = std::size_t(1) << 20;
// The message of such a refusal.
std::string word_too_long();
// A word as a message shows it: its first 200 characters, and "..." when
// there are more.
std::string shown_word(const std::string& word);

// Reads a whitespace-delimited word as `in >> word` does (white space
// before it skipped, the one after it left unread; an empty word at end
// of input), refusing one longer than max_word_length with read_exception.
void read_bounded_word(std::istream& in, std::string& word);

// Skips a UTF-8 byte order mark (EF BB BF) at the stream's position, as
// editors put one at the start of a text file; other text is left alone.
void skip_byte_order_mark(std::istream& in);

// True for line feed, blank, tab, carriage return and form feed.
inline bool is_svm_space(int c) {
  // Bits 9 (tab), 10 (line feed), 12 (form feed), 13 (carriage return), 32.
  return static_cast<unsigned>(c) <= 32u && ((0x100003600ULL >> c) & 1u) != 0;
}

// Character access to an input stream straight through its buffer, for
// readers that look at every character. End of input (or a stream that was
// no longer good when handed over) puts the stream into its end-of-file and
// fail state, as taking a character past the end would.
class char_source {
 public:
  explicit char_source(std::istream& in);
  // The next character (0..255), or EOF at end of input.
  int peek() {
    if (at_end_) return std::char_traits<char>::eof();
    int c = buf_->sgetc();
    if (c == std::char_traits<char>::eof()) hit_end();
    return c;
  }
  // Takes the character last returned by peek() (never call at end).
  void take() { buf_->sbumpc(); }
  // take() and then peek().
  int next() {
    int c = buf_->snextc();
    if (c == std::char_traits<char>::eof()) hit_end();
    return c;
  }
  bool eof() const { return at_end_; }

  // The token reader of readnext (see there); `colon` receives the
  // position of the first ':' in the token, or std::string::npos.
  void token(std::string& out, char delimiter, std::size_t& colon) {
    const int delim = static_cast<unsigned char>(delimiter);
    out.clear();
    colon = std::string::npos;
    int c = peek();
    while (!at_end_ && is_svm_space(c)) c = next();
    if (at_end_) return;
    if (c == delim) {
      // An empty field reads as zero; the delimiter that ends it is taken.
      out.assign(1, '0');
      take();
      return;
    }
    for (;;) {
      if (c == ':' && colon == std::string::npos) colon = out.size();
      if (out.size() >= max_word_length) throw_word_too_long();
      out.push_back(static_cast<char>(c));
      c = next();
      if (at_end_ || is_svm_space(c) || c == delim) break;
    }
    // Take what ended the token, but leave a line feed for the caller.
    if (!at_end_ && c != '\n') take();
  }

 private:
  void hit_end();
  [[noreturn]] static void throw_word_too_long();
  std::istream& in_;
  std::streambuf* buf_;
  bool at_end_;
};

// Reads the next token of an example line into `buffer`. Leading white
// space (line ends included) is skipped; a `delimiter` met first reads as
// the token "0" (an empty field) and is left unread; otherwise characters
// up to white space or the delimiter are taken, and the character that
// ended the token is consumed unless it is a line feed. An empty token
// means end of input. A token longer than max_word_length is refused.
void readnext(std::istream& in, std::string& buffer, char delimiter);
void readnext(char_source& in, std::string& buffer, char delimiter);

// Elapsed time since the process started, in hundredths of a second.
long get_time();


// Peeks at the next character of `in`; at end of input it takes one
// character so that the stream enters its end-of-file state.
int peek_char(std::istream& in);

// Skips the rest of the current line (any length); the line feed is taken.
void skip_line(std::istream& in);

// A file buffer that keeps the cause (errno) of the first write to the
// file that failed, so that a failure can name it ("No space left on
// device") after the stream has only said that it failed.
class errno_filebuf : public std::filebuf {
 public:
  // 0 while every write has succeeded.
  int error() const { return error_; }
  void clear_error() { error_ = 0; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char_type* s, std::streamsize n) override;
  int sync() override;

 private:
  void note();
  int error_ = 0;
};

// The output text of the running command. Commands open it on
// "output.txt"; tests may point it at any buffer. When nothing is open,
// writes go nowhere. Each thread has its own: a run on another thread (a
// Python fit, a one-vs-one pair trained beside others) writes where its
// context points it and never into another run's log.
#ifdef _WIN32
// MinGW runs the destructors of thread-local objects at thread exit
// unreliably (a window's command thread crashed under Wine): each thread's
// stream is made once and kept, a reference needs no destructor.
extern thread_local std::ostream& output_stream;
#else
extern thread_local std::ostream output_stream;
#endif
bool open_output_stream(const std::string& filename);
void close_output_stream();
// Whether everything written to the open output file has reached it (false
// after a write error, such as a full disk); flushes first. True when no
// file is open.
bool output_stream_intact();
// The cause (errno) of the first write to the output file that failed; 0
// when none did.
int output_stream_error();
void redirect_output_stream(std::streambuf* target);

// Random numbers. The front end sets the command's seed once; every task
// of the command (a training, a fold, a one-vs-one pair, a grid cell, an
// Optimize run) draws from a generator of its own, seeded from the command's
// seed and the task's place in the command (its task path), so a task's
// result depends neither on what ran before it in the process nor on the
// thread or process that runs it.
constexpr int svm_random_max = 32767;
// Integers 0 to 32767 from the generator current on this thread: the one a
// random_scope installed, else the thread's own, which svm_seed_random
// seeds (on the thread that calls it) and other threads seed from the
// command's seed when they first draw.
int svm_random();
void svm_seed_random(unsigned int seed);
unsigned int svm_command_seed();

// The task path of this thread: 0 for the command itself, and a child
// path for every task_scope entered. Two tasks of different paths draw
// different numbers; the same path always draws the same.
std::uint64_t current_task();
// Enters child `index` of the current task for the scope's life.
class task_scope {
 public:
  explicit task_scope(std::uint64_t index);
  // Enters child `index` of the task path `parent` (a task run on another
  // thread than the one that made it).
  task_scope(std::uint64_t parent, std::uint64_t index);
  ~task_scope();
  task_scope(const task_scope&) = delete;
  task_scope& operator=(const task_scope&) = delete;

 private:
  std::uint64_t saved_;
};
// Makes svm_random draw from the generator of the current task path for
// the scope's life: what every training, permutation and draw of settings
// wraps itself in.
class random_scope {
 public:
  random_scope();
  ~random_scope();
  random_scope(const random_scope&) = delete;
  random_scope& operator=(const random_scope&) = delete;

 private:
  std::mt19937 generator_;
  std::mt19937* saved_;
};

#endif
