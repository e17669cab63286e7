// kernel_container_c: turns a kernel definition text into a kernel object.
#include <functional>
#include <string>
#include <istream>
#include <ostream>

#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_reading.h"
#include "engine/kernel/kernel_registry.h"

namespace {

using factory = std::unique_ptr<kernel_c> (*)();

// Gives each kernel class a plain function of the same signature, so that a table can store it as
// a pointer and build the object only when its keyword is read.
template <class K>
std::unique_ptr<kernel_c> make() {
  return std::make_unique<K>();
}

struct keyword_entry {
  const char* keyword;
  factory create;
};

// The kernels beyond the elementary ones of the registry.
const keyword_entry composite_keywords[] = {
    {"complete_matrix", make<kernel_regularized_c>},
    {"comp", make<kernel_regularized_c>},
    {"regularized", make<kernel_regularized_c>},
    {"reg", make<kernel_regularized_c>},
    {"aggregation", make<kernel_aggregation_c>},
    {"sum_aggregation", make<kernel_aggregation_c>},
    {"prod_aggregation", make<kernel_prod_aggregation_c>},
    {"lintransform", make<kernel_lintransform_c>},
    {"user", make<kernel_user_c>},
    {"user2", make<kernel_user2_c>},
};

}  // namespace

// Hands ownership to the caller and leaves the container empty, so a second call returns a fresh
// dot kernel and sets is_linear to 1, whatever was read before.
std::unique_ptr<kernel_c> kernel_container_c::get_kernel() {
  if (!kernel) {
    kernel = std::make_unique<kernel_dot_c>();
    is_linear = 1;
  }
  return std::move(kernel);
}

void kernel_container_c::clear() { kernel.reset(); }

std::istream& operator>>(std::istream& in, kernel_container_c& container) {
  const int eof = std::char_traits<char>::eof();
  int c = peek_char(in);
  if (c == eof || c == '@') {
    // An empty definition means the dot kernel.
    container.kernel = std::make_unique<kernel_dot_c>();
    container.is_linear = 1;
    return in;
  }
  while (c != eof && (c == '#' || c == '\n')) {
    skip_line(in);
    c = peek_char(in);
  }
  const std::string head = kernel_reading::read_word(in);
  if (head != "type") {
    output_stream << "read: " << head << "\n";
    throw read_exception("kernel type has to be defined first");
  }
  container.is_linear = 0;
  const std::string keyword = kernel_reading::read_word(in);
  factory create = nullptr;
  // Neither loop stops at a match, so the last one wins: a composite keyword takes precedence over
  // a registry entry of the same name.
  for (const elementary_kernel_entry& entry : elementary_kernel_registry()) {
    if (keyword == entry.name) create = entry.create;
  }
  for (const keyword_entry& entry : composite_keywords) {
    if (keyword == entry.keyword) create = entry.create;
  }
  if (create) {
    container.kernel.reset();
    container.kernel = create();
    // Linearity follows from the keyword alone; for every other type the 0 set above stays.
    if (keyword == "dot") container.is_linear = 1;
    in >> *container.kernel;
    return in;
  }
  throw read_exception("Unknown kernel type: " + shown_word(keyword));
}

// Also prints "Empty kernel" once get_kernel has moved the kernel out or clear has dropped it.
std::ostream& operator<<(std::ostream& out, const kernel_container_c& container) {
  if (container.kernel) {
    out << *container.kernel;
  } else {
    out << "Empty kernel\n";
  }
  return out;
}

namespace kernel_reading {

long read_whole_number(std::istream& in, const std::string& message, long lowest, long highest) {
  const std::string word = read_word(in);
  std::size_t pos = 0;
  if (pos < word.size() && (word[pos] == '+' || word[pos] == '-')) pos++;
  // No digits, or more than 18 (beyond every range asked for): refused.
  if (pos == word.size() || word.size() - pos > 18) throw read_exception(message);
  for (std::size_t i = pos; i < word.size(); i++) {
    if (word[i] < '0' || word[i] > '9') throw read_exception(message);
  }
  // The conversion cannot overflow: at most 18 digits remain, and 999999999999999999 fits a long
  // long. The range is tested before the cast, so the value fits a long too. With a range of 0 to
  // 10, "+7" gives 7, while "-1" passes the digit check but is refused here.
  const long long value = std::stoll(word);
  if (value < lowest || value > highest) throw read_exception(message);
  return static_cast<long>(value);
}

namespace {

// Composite kernels whose sub-kernels are being read right now.
thread_local int nesting = 0;

// Counts one level for as long as the object lives, separately for each thread. The constructor
// throws before it increments, and a destructor does not run for an object whose constructor
// threw, so the count stays balanced. With 16 levels open, the next is refused. Copying is
// disabled because a copy would decrement without having incremented.
struct nesting_level {
  nesting_level() {
    if (nesting >= max_kernel_nesting) {
      throw read_exception("Composite kernels are nested too deeply (more than " +
                           std::to_string(max_kernel_nesting) + " levels).");
    }
    ++nesting;
  }
  ~nesting_level() { --nesting; }
  nesting_level(const nesting_level&) = delete;
  nesting_level& operator=(const nesting_level&) = delete;
};

}  // namespace

std::unique_ptr<kernel_c> read_sub_kernel(std::istream& in, const std::string& missing_message) {
  if (peek_char(in) != '@') throw read_exception(missing_message);
  // Must stay alive until the definition below is read, since composites inside it come back
  // through this function and add their own levels. A read_exception thrown on the way releases
  // the level as well.
  const nesting_level level;
  read_word(in);  // the line that introduces the sub-kernel; its text is not used
  skip_line(in);
  // An introducing line followed by the end of input or another '@' yields a dot kernel. Only the
  // kernel is passed on; the is_linear flag is dropped with this local container.
  kernel_container_c container;
  in >> container;
  return container.get_kernel();
}

}  // namespace kernel_reading
