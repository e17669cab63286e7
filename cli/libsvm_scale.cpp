// brindle svm-scale [options] data_filename
//
// Scales every attribute linearly onto [lower, upper] (and the labels onto
// [y_lower, y_upper] when asked), with the extremes of the file itself or
// of a saved scaling. Attributes an example lacks count as 0, and values
// that scale to 0 are left out, as in the sparse files it writes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/libsvm_problem.h"
#include "cli/libsvm_commands.h"

namespace {

// Reads a whole data file, finds or restores the extremes of its attributes and labels, and prints
// the rescaled rows. A `scaling` carries both the target ranges and the extremes from step to
// step: the command line sets the targets, find_extremes adds the extremes, and read_scaling fills
// a fresh one when a saved scaling is named. scaling_text and read_scaling are the two halves of
// one text format and have to change together. The output loop at the end works from whichever
// scaling was chosen.
const char* const usage =
    "Usage: svm-scale [options] data_filename\n"
    "(brindle's svm-scale: writes the scaled data to standard output)\n"
    "options:\n"
    "-l lower : the smallest value of every attribute after scaling (default -1)\n"
    "-u upper : the largest value of every attribute after scaling (default +1)\n"
    "-y y_lower y_upper : scale the labels onto [y_lower, y_upper] too (default: labels kept)\n"
    "-s save_filename : save the scaling to save_filename\n"
    "-r restore_filename : scale with the scaling saved in restore_filename\n";

// min and max have the same length and are indexed by the attribute index itself, so slot 0 exists
// even when min_index is 1 and the slot is not used. The four y values matter only while scale_y
// is set.
struct scaling {
  double lower = -1, upper = 1;
  bool scale_y = false;
  double y_lower = 0, y_upper = 0, y_min = 0, y_max = 0;
  // Per index: the extremes; an index without them (min > max) is left
  // out of the output.
  std::vector<double> min, max;
  long min_index = 1;

  // Only ever lengthens the vectors; grow(3) on an empty scaling gives slots 0 to 3. The reversed
  // infinities let the first std::min and std::max take whatever value comes, and a slot that no
  // value reaches keeps min > max.
  void grow(long index) {
    if (index >= static_cast<long>(min.size())) {
      min.resize(static_cast<std::size_t>(index) + 1, std::numeric_limits<double>::infinity());
      max.resize(static_cast<std::size_t>(index) + 1, -std::numeric_limits<double>::infinity());
    }
  }
  // -1 while nothing has been grown, so a loop up to it does not run.
  long max_index() const { return static_cast<long>(min.size()) - 1; }
};

// The ends are returned exactly, free of rounding. The first test also covers labels that are all
// equal, where low == high would divide by zero. 5 in [0, 10] onto [-1, 1] gives -1 + 2 * 5 / 10 =
// 0; a value outside the extremes, possible with a restored scaling, lands outside the target: 15
// gives 2.
double scaled(double value, double low, double high, double lower, double upper) {
  if (value == low) return lower;
  if (value == high) return upper;
  return lower + (upper - lower) * (value - low) / (high - low);
}

// The extremes of every attribute over the file (a missing attribute is a
// 0) and of the labels.
void find_extremes(const libsvm_problem& data, scaling& s) {
  // Looking at the first pair alone is enough because the pairs of a row are in ascending index
  // order.
  long smallest = data.max_index + 1;
  for (const auto& pairs : data.x) {
    if (!pairs.empty()) smallest = std::min<long>(smallest, pairs.front().index);
  }
  // Counting starts at 1 even when the lowest index in the file is higher, so that the absent ones
  // before it are taken as zeros.
  s.min_index = smallest == 0 ? 0 : 1;
  s.grow(data.max_index);
  s.y_min = std::numeric_limits<double>::infinity();
  s.y_max = -std::numeric_limits<double>::infinity();
  for (long r = 0; r < data.size(); r++) {
    s.y_min = std::min(s.y_min, data.y[static_cast<std::size_t>(r)]);
    s.y_max = std::max(s.y_max, data.y[static_cast<std::size_t>(r)]);
    long next = s.min_index;
    // Folds a 0 into each index from `next` up to, but not including, `end`. For the row "2:5 4:1"
    // with max_index 5, the zeros go to 1 before the first pair, to 3 before the second, and to 5
    // through the call after the loop.
    auto zero_up_to = [&](long end) {
      for (; next < end; next++) {
        s.min[static_cast<std::size_t>(next)] = std::min(s.min[static_cast<std::size_t>(next)], 0.0);
        s.max[static_cast<std::size_t>(next)] = std::max(s.max[static_cast<std::size_t>(next)], 0.0);
      }
    };
    for (const attribute_pair& pair : data.x[static_cast<std::size_t>(r)]) {
      zero_up_to(pair.index);
      const double v = pair.value;
      s.min[static_cast<std::size_t>(pair.index)] = std::min(s.min[static_cast<std::size_t>(pair.index)], v);
      s.max[static_cast<std::size_t>(pair.index)] = std::max(s.max[static_cast<std::size_t>(pair.index)], v);
      next = pair.index + 1;
    }
    zero_up_to(data.max_index + 1);
  }
}

// Reads a saved scaling; false when the file is not one.
bool read_scaling(std::istream& in, scaling& s) {
  std::string word;
  if (!(in >> word)) return false;
  // Takes one word at a time, so line breaks in the file count as any other space. On failure v
  // keeps what it had.
  auto number = [&](double& v) {
    std::string text;
    if (!(in >> text)) return false;
    const std::optional<double> n = number_option(text);
    if (!n) return false;
    v = *n;
    return true;
  };
  // The label part is optional and comes first: target range, then extremes, the order in which
  // scaling_text writes them.
  if (word == "y") {
    s.scale_y = true;
    if (!number(s.y_lower) || !number(s.y_upper) || !number(s.y_min) || !number(s.y_max)) return false;
    if (!(in >> word)) return false;
  }
  if (word != "x") return false;
  if (!number(s.lower) || !number(s.upper)) return false;
  std::string index_text;
  s.min_index = 1;
  // Indices may come in any order, since grow extends the vectors as needed, and a repeated one
  // takes its last extremes. An index that is skipped keeps the reversed infinities and so is left
  // out of the output.
  while (in >> index_text) {
    const std::optional<long> index = whole_option(index_text);
    double low, high;
    if (!index || *index < 0 || !number(low) || !number(high)) return false;
    s.grow(*index);
    if (*index == 0) s.min_index = 0;
    s.min[static_cast<std::size_t>(*index)] = low;
    s.max[static_cast<std::size_t>(*index)] = high;
  }
  return true;
}

// Uses 17 digits so that the restored doubles equal the saved ones and a second file is scaled
// exactly as the first.
std::string scaling_text(const scaling& s) {
  std::string text;
  if (s.scale_y) {
    text += "y\n" + g_text(s.y_lower, 17) + " " + g_text(s.y_upper, 17) + "\n" +
            g_text(s.y_min, 17) + " " + g_text(s.y_max, 17) + "\n";
  }
  text += "x\n" + g_text(s.lower, 17) + " " + g_text(s.upper, 17) + "\n";
  for (long i = s.min_index; i <= s.max_index(); i++) {
    const double low = s.min[static_cast<std::size_t>(i)], high = s.max[static_cast<std::size_t>(i)];
    // An attribute without a spread gets no line. After restoring, its slot has min > max, or does
    // not exist, and the output loop leaves it out just as it did in the run that saved it.
    if (low == high || low > high) continue;
    text += std::to_string(i) + " " + g_text(low, 17) + " " + g_text(high, 17) + "\n";
  }
  return text;
}

}  // namespace

int svm_scale_main(int argc, char** argv) {
  scaling s;
  std::string save_name, restore_name;
  int i = 1;
  for (; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    // Each option here is one letter with a value, so this one test covers the argument that -s
    // and -r take below. The second number of -y is checked inside `number`.
    if (arg.size() != 2 || i + 1 >= argc) exit_with_usage(usage);
    auto number = [&]() {
      if (i + 1 >= argc) exit_with_usage(usage);
      const std::optional<double> v = number_option(argv[++i]);
      if (!v) exit_with_usage(usage);
      return *v;
    };
    switch (arg[1]) {
      case 'l': s.lower = number(); break;
      case 'u': s.upper = number(); break;
      case 'y':
        // Each call moves i forward, so these must stay separate statements in this order: the
        // first reads y_lower, the second y_upper.
        s.y_lower = number();
        s.y_upper = number();
        s.scale_y = true;
        break;
      case 's': save_name = argv[++i]; break;
      case 'r': restore_name = argv[++i]; break;
      default:
        std::cerr << "unknown option" << std::endl;
        exit_with_usage(usage);
    }
  }
  if (i + 1 != argc) exit_with_usage(usage);
  // Written as a negated "greater than" so that equal limits, and a NaN, are refused as well.
  if (!(s.upper > s.lower) || (s.scale_y && !(s.y_upper > s.y_lower))) {
    exit_with_message("inconsistent lower/upper limits: the lower one must be below the upper one");
  }
  if (!save_name.empty() && !restore_name.empty()) exit_with_message("cannot use -r and -s simultaneously");
  const std::string data_name = argv[i];

  libsvm_problem data;
  {
    std::ifstream in(data_name, std::ios::binary);
    if (!in) exit_with_message("can't open file " + data_name);
    try {
      data = read_libsvm_problem(in);
    } catch (const libsvm_format_error& e) {
      exit_with_message("Wrong input format at line " + std::to_string(e.line));
    }
  }

  // A copy, holding the command line's targets plus this file's extremes. With -r it is dropped
  // whole: the saved limits then replace -l, -u and -y too.
  scaling own = s;
  find_extremes(data, own);
  if (!restore_name.empty()) {
    std::ifstream in(restore_name, std::ios::binary);
    if (!in) exit_with_message("can't open file " + restore_name);
    scaling restored;
    if (!read_scaling(in, restored)) exit_with_message("Wrong scaling file format in " + restore_name);
    if (restored.max_index() < data.max_index) {
      // Attributes the saved scaling does not know are left out.
      std::vector<bool> seen(static_cast<std::size_t>(data.max_index) + 1, false);
      for (const auto& pairs : data.x) {
        for (const attribute_pair& pair : pairs) seen[static_cast<std::size_t>(pair.index)] = true;
      }
      for (long index = restored.max_index() + 1; index <= data.max_index; index++) {
        // Only indices that occur in the data are worth a warning; a mere gap in the numbering is
        // passed over.
        if (!seen[static_cast<std::size_t>(index)]) continue;
        std::cerr << "WARNING: feature index " << index << " appeared in file " << data_name
                  << " was not seen in the scaling factor file " << restore_name
                  << ". The feature is scaled to 0." << std::endl;
      }
      // The added slots have min > max, which makes the output loop skip them.
      restored.grow(data.max_index);
    }
    s = restored;
  } else {
    s = own;
  }
  if (s.min_index == 0 && restore_name.empty()) {
    std::cerr << "WARNING: minimal feature index is 0, but indices should start from 1" << std::endl;
  }
  if (!save_name.empty()) {
    if (!write_output_file(save_name, [&](std::ostream& out) { out << scaling_text(s); })) {
      exit_with_message("can't open file " + save_name);
    }
  }

  // Pairs read against pairs written, compared for the warning at the end.
  long before = 0, after = 0;
  std::string text;
  for (long r = 0; r < data.size(); r++) {
    double y = data.y[static_cast<std::size_t>(r)];
    if (s.scale_y) y = scaled(y, s.y_min, s.y_max, s.y_lower, s.y_upper);
    text += g_text(y, 17) + " ";
    const std::vector<attribute_pair>& pairs = data.x[static_cast<std::size_t>(r)];
    before += static_cast<long>(pairs.size());
    std::size_t next = 0;
    for (long index = s.min_index; index <= s.max_index(); index++) {
      double v = 0;
      // Walks the sparse row alongside the index, which relies on ascending pairs: `next` moves on
      // only when its pair is reached, and an index without a pair keeps v = 0.
      if (next < pairs.size() && pairs[next].index == index) v = pairs[next++].value;
      const double low = s.min[static_cast<std::size_t>(index)], high = s.max[static_cast<std::size_t>(index)];
      // Attributes without a spread, and those the scaling never saw, are
      // left out.
      if (!(low < high)) continue;
      const double out = scaled(v, low, high, s.lower, s.upper);
      if (out == 0) continue;
      text += std::to_string(index) + ":" + g_text(out, 6) + " ";
      after++;
    }
    text += "\n";
    // Passes the text on once it exceeds 65536 characters, so that the output of a large file is
    // not all held in memory.
    if (text.size() > (1u << 16)) {
      std::cout << text;
      text.clear();
    }
  }
  std::cout << text;
  std::cout.flush();
  // Happens when zeros stop being zeros: with the default limits, an absent attribute with
  // extremes 0 and 4 scales to -1 and has to be written.
  if (after > before) {
    std::cerr << "WARNING: original #nonzeros " << before << "\n"
              << "       > new      #nonzeros " << after << "\n"
              << "If feature values are non-negative and sparse, use -l 0 rather than the default -l -1"
              << std::endl;
  }
  return 0;
}
