/*
 * Searches a grid of C and gamma by cross-validation, shared among MPI ranks, and writes the rates
 * as text, CSV and a plot. Every rank parses the same command line; rank 0 reads the data and any
 * results to resume, then broadcasts the data and a mask of the cells left, from which each rank
 * builds the same task list. A task is one fold of one gamma, and each outcome it emits is added
 * to a shared table of cells. Cells are reported in a fixed order, whatever order they finish in,
 * and the files are written after the run.
 */
#include "cli/grid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <brindle/brindle.h>

#include "app/run.h"
#include "cli/grid_cells.h"
#include "cli/grid_data.h"
#include "cli/grid_options.h"
#include "cli/grid_plot.h"
#include "cli/grid_share.h"
#include "cli/grid_text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

const char* const usage =
    "usage: brindle grid [grid options] [svm-train options] FILE\n"
    "\n"
    "grid options (svm-grid's):\n"
    "  -log2c {begin,end,step | null}  the range of log2 C (default -5,15,2);\n"
    "                                  null: C is svm-train's -c (default 1)\n"
    "  -log2g {begin,end,step | null}  the range of log2 gamma (default 3,-15,-2);\n"
    "                                  null: gamma is svm-train's -g\n"
    "                                  (default 1 / number of features)\n"
    "  -v n                            n-fold cross-validation (default 5)\n"
    "  -out {pathname | null}          the results, a line per cell (default FILE.out)\n"
    "  -png pathname                   the contour plot (default FILE.grid.png;\n"
    "                                  null, or -gnuplot null: none)\n"
    "  -csv {pathname | null}          every cell as CSV (default FILE.grid.csv)\n"
    "  -resume [pathname]              take the cells of an existing results file\n"
    "                                  (default FILE.out) and add the others to it\n"
    "  -svmtrain, -gnuplot pathname    accepted and not needed (brindle trains and\n"
    "                                  draws by itself)\n"
    "  --cold                          train every cell from zero (no warm starts)\n"
    "\n"
    "svm-train options: -s 0-4 -t 0-3 -d -g -r -c -n -p -m -e -h -wi -q, as svm-train\n"
    "takes them (RBF, C 1, gamma 1/features, no scaling). -q: no progress.\n"
    "Files are written in the current folder, named from FILE without its folder.\n"
    "Under mpirun or srun the ranks share the cells; rank 0 writes the files.\n";

// Under MPI every rank reads the command line; rank 0 alone tells.
bool tells = true;

// Ends the process with status 2. Each rank checks the same arguments and reaches this exit by
// itself, so only the message has to be limited to one rank.
[[noreturn]] void bad(const std::string& problem) {
  if (tells) std::cerr << "brindle grid: " << problem << "\n" << usage;
  std::exit(2);
}

// A range of log2 values: svm-grid's begin,end,step, or null.
struct axis {
  bool null = false;
  std::vector<double> values;
  // svm-grid's own ranges print as whole numbers ("5"), ranges given on the
  // command line as floats ("5.0").
  bool whole_text = false;

  // The spelling matters for output only: a resumed file is matched by number, so "5" and "5.0"
  // name the same cell.
  std::string text(double v) const {
    if (whole_text) return std::to_string(static_cast<long>(v));
    return python_float(v);
  }
};

// Both ends are included, and the comparison turns round for a falling range: -5,15,2 gives 11
// values and 3,-15,-2 gives 10. The step must not be 0.
axis default_axis(long begin, long end, long step) {
  axis a;
  a.whole_text = true;
  for (long v = begin; step > 0 ? v <= end : v >= end; v += step) a.values.push_back(static_cast<double>(v));
  return a;
}

axis read_axis(const std::string& option, const std::string& text) {
  axis a;
  if (text == "null") {
    a.null = true;
    return a;
  }
  double parts[3];
  std::size_t at = 0;
  for (int k = 0; k < 3; k++) {
    // The first two fields end at a comma and the third takes the rest, so "1,2,3,4" leaves "3,4"
    // as the last piece; strtod stops at its comma and the range is refused.
    const std::size_t comma = k < 2 ? text.find(',', at) : text.size();
    if (comma == std::string::npos) bad(option + " needs begin,end,step or null, not '" + text + "'");
    const std::string piece = text.substr(at, comma - at);
    char* end = nullptr;
    parts[k] = std::strtod(piece.c_str(), &end);
    // strtod consumes "inf", "nan" and an overflowing "1e999" whole, so the end pointer alone
    // would let them through.
    if (piece.empty() || *end != '\0' || !std::isfinite(parts[k])) {
      bad(option + " needs begin,end,step or null, not '" + text + "'");
    }
    at = comma + 1;
  }
  const double begin = parts[0], end = parts[1], step = parts[2];
  if (step == 0) bad(option + ": a step of 0 never reaches the end of '" + text + "'");
  // Each value the one before plus the step, as svm-grid adds them.
  for (double v = begin; step > 0 ? v <= end : v >= end; v += step) {
    a.values.push_back(v);
    // Besides bounding memory, this ends a loop whose step is too small to move v: with
    // 1e20,2e20,1 the sum stays 1e20 for ever.
    if (a.values.size() > 100000) bad(option + ": '" + text + "' holds too many values");
  }
  // A step that points away from the end, as in 1,5,-1, fails the loop's first test and lands
  // here.
  if (a.values.empty()) bad(option + ": the range '" + text + "' holds no value");
  return a;
}

// The file names stay unset until an option gives them, because their defaults are built from the
// data file's name after parsing. The text "null" for out, png or csv means that the file is not
// written.
struct grid_command {
  axis c = default_axis(-5, 15, 2);
  axis g = default_axis(3, -15, -2);
  int folds = 5;
  std::string file;
  std::optional<std::string> out, png, csv, resume;
  bool resuming = false;
  bool warm = true;
  svm_train_options train;
};

std::string title_of(const std::string& file) {
  return std::filesystem::path(file).filename().string();
}

// The last word is the data file and the options lie between index 2 and it. Help is looked for in
// a pass of its own, so that it is printed even when another option is wrong.
grid_command parse(int argc, char** argv) {
  grid_command cl;
  if (argc < 3) bad("no data file given");
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-help")) {
      std::cout << usage;
      std::exit(0);
    }
  }
  cl.file = argv[argc - 1];
  if (cl.file.size() > 1 && cl.file[0] == '-') bad("the last argument must be the data file");
  // Takes the next word and moves the caller's i onto it. The data file never serves as a value:
  // "brindle grid -log2c data" is refused for want of one.
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc - 1) bad(std::string("option ") + argv[i] + " needs a value");
    return argv[++i];
  };
  for (int i = 2; i < argc - 1; i++) {
    const std::string arg = argv[i];
    bool takes_value = false;
    if (arg == "-log2c") {
      cl.c = read_axis(arg, value(i));
    } else if (arg == "-log2g") {
      cl.g = read_axis(arg, value(i));
    } else if (arg == "-v") {
      const std::string text = value(i);
      char* end = nullptr;
      const long v = std::strtol(text.c_str(), &end, 10);
      // strtol returns the largest long on overflow, which the upper limit refuses too, so the
      // cast to int below always fits.
      if (text.empty() || *end != '\0' || v < 2 || v > 1000000) {
        bad("-v needs a number of folds of 2 or more, not '" + text + "'");
      }
      cl.folds = static_cast<int>(v);
    } else if (arg == "-out") {
      cl.out = value(i);
    } else if (arg == "-png") {
      cl.png = value(i);
    } else if (arg == "-csv") {
      cl.csv = value(i);
    } else if (arg == "-resume") {
      cl.resuming = true;
      // The path is optional: the next word, unless it is an option or the
      // data file.
      if (i + 1 < argc - 1 && argv[i + 1][0] != '-') cl.resume = argv[++i];
    } else if (arg == "-svmtrain") {
      // Read only to step over the path; otherwise the loop would take it for an option.
      value(i);
    } else if (arg == "-gnuplot") {
      // This overrides an earlier -png, and a later -png overrides it in turn. Any other path is
      // dropped.
      if (value(i) == "null") cl.png = "null";
    } else if (arg == "--cold") {
      cl.warm = false;
    } else if (arg == "-v" || arg == "-b") {
      bad("svm-train's " + arg + " has no meaning in a grid");
    } else if (is_svm_train_option(arg, &takes_value)) {
      // value moves i, so it is called only for an option that takes a value; otherwise the next
      // option would be swallowed.
      const std::string problem =
          read_svm_train_option(arg, takes_value ? value(i) : std::string(), cl.train);
      if (!problem.empty()) bad(problem);
    } else {
      bad("unknown option '" + arg + "'");
    }
  }
  // With both null no range is left to search, and a line of results would have no coordinate to
  // name its cell by.
  if (cl.c.null && cl.g.null) bad("-log2c and -log2g should not be null simultaneously");
  const std::string problem = check_svm_train_options(cl.train);
  if (!problem.empty()) bad(problem);
  return cl;
}

// The data as bytes, to hand to the other ranks.
std::vector<char> to_bytes(const sparse_rows& rows) {
  std::vector<char> bytes;
  auto put = [&bytes](const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    bytes.insert(bytes.end(), c, c + n);
  };
  // The four counts go first so that the reader can size its vectors before it copies. The values
  // need no count, as there are as many as indices. Numbers go out in the machine's own byte
  // order, so the ranks must agree on that.
  const std::uint64_t sizes[4] = {rows.indptr.size(), rows.indices.size(), rows.labels.size(),
                                  static_cast<std::uint64_t>(rows.features)};
  put(sizes, sizeof sizes);
  put(rows.indptr.data(), rows.indptr.size() * sizeof(std::int64_t));
  put(rows.indices.data(), rows.indices.size() * sizeof(std::int32_t));
  put(rows.values.data(), rows.values.size() * sizeof(double));
  put(rows.labels.data(), rows.labels.size() * sizeof(double));
  return bytes;
}

// Reads the parts in the order to_bytes wrote them, so the two must change together. Each vector
// is resized before its copy because get writes into elements that already exist.
sparse_rows from_bytes(const std::vector<char>& bytes) {
  sparse_rows rows;
  std::size_t at = 0;
  auto get = [&](void* p, std::size_t n) {
    std::memcpy(p, bytes.data() + at, n);
    at += n;
  };
  std::uint64_t sizes[4];
  get(sizes, sizeof sizes);
  rows.indptr.resize(sizes[0]);
  rows.indices.resize(sizes[1]);
  rows.values.resize(sizes[1]);
  rows.labels.resize(sizes[2]);
  rows.features = static_cast<long>(sizes[3]);
  get(rows.indptr.data(), rows.indptr.size() * sizeof(std::int64_t));
  get(rows.indices.data(), rows.indices.size() * sizeof(std::int32_t));
  get(rows.values.data(), rows.values.size() * sizeof(double));
  get(rows.labels.data(), rows.labels.size() * sizeof(double));
  return rows;
}

// One cell's rate and where it stands.
struct cell {
  // Percent of examples right, or the mean squared error in regression; it means something only
  // once known is set.
  double rate = 0;
  bool known = false;
  bool resumed = false;
  // Folds received so far; the cell becomes known when this reaches the number of folds.
  int folds_in = 0;
  double correct = 0;
};

// The best cell as svm-grid keeps it: a higher accuracy (a lower error),
// or the same with the same gamma and a smaller C.
struct best_cell {
  bool any = false;
  double rate = 0;
  double log2c = 0, log2g = 0;

  // A tie at another gamma changes nothing, so the result depends on the order of the offers: with
  // gamma equal, 85 at log2c 3 replaces 85 at log2c 5, but 85 at a different gamma does not.
  // Callers must therefore offer cells in a fixed order.
  void offer(double rate_, double c, double g, bool lower_is_better) {
    const bool better = lower_is_better ? rate_ < rate : rate_ > rate;
    // The first offer is taken whatever its rate; without that no squared error could get below
    // the initial 0.
    if (!any || better || (rate_ == rate && g == log2g && c < log2c)) {
      any = true;
      rate = rate_;
      log2c = c;
      log2g = g;
    }
  }
};

// Progress on standard error: the cells done, the time gone and left.
class grid_progress {
 public:
  grid_progress(long cells, bool shown)
      : cells_(cells), shown_(shown), terminal_(shown && standard_error_is_terminal()),
        start_(std::chrono::steady_clock::now()) {}

  void cells_done(long done) {
    if (!shown_ || cells_ == 0) return;
    const double gone = seconds();
    // On a terminal a line rewritten at most ten times a second; elsewhere
    // a line at every tenth of the grid.
    if (terminal_) {
      // The last call, with done equal to cells_, gets past both limits, so the final count is
      // shown.
      if (done < cells_ && gone - drawn_ < 0.1) return;
    } else if (done * 10 / cells_ == shown_tenths_ && done < cells_) {
      return;
    }
    drawn_ = gone;
    // With 110 cells this changes at 11, 22 and so on: 10 * 10 / 110 is 0 and 11 * 10 / 110 is 1.
    shown_tenths_ = done * 10 / cells_;
    std::ostringstream line;
    line << "grid: " << done << " of " << cells_ << " cells, " << whole(gone) << " s";
    if (done > 0 && done < cells_) {
      // Takes the mean time per cell so far for the rest: 20 of 110 cells in 40 s leave about 180
      // s.
      line << ", about " << whole(gone * static_cast<double>(cells_ - done) / static_cast<double>(done))
           << " s left";
    }
    if (terminal_) {
      std::cerr << "\r" << line.str() << "\033[K" << std::flush;
      drawn_line_ = true;
    } else {
      std::cerr << line.str() << std::endl;
    }
  }
  // The flag is set on a terminal only, so redirected output gets no escape codes from here.
  void clear() {
    if (drawn_line_) std::cerr << "\r\033[K" << std::flush;
    drawn_line_ = false;
  }

 private:
  static long whole(double s) { return static_cast<long>(std::lround(s)); }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  long cells_;
  bool shown_, terminal_;
  std::chrono::steady_clock::time_point start_;
  // Starting at -1 puts the first call a full second past the last drawing, so it is not held
  // back.
  double drawn_ = -1;
  long shown_tenths_ = -1;
  bool drawn_line_ = false;
};

// The lines of a results file svm-grid wrote: log2c=X log2g=Y rate=Z (one
// of the first two when its range was null).
struct resumed_line {
  std::optional<double> c, g;
  double rate = 0;
};

// Words without "=" and unknown keys are passed over, and a line counts when it has a rate and at
// least one coordinate. If a key stands twice in a line, the later value wins.
std::vector<resumed_line> read_resumed(const std::string& text) {
  std::vector<resumed_line> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    resumed_line r;
    bool rate = false;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq);
      char* end = nullptr;
      const double v = std::strtod(word.c_str() + eq + 1, &end);
      // Trailing characters, as in "rate=85x", drop the word, and a line left without a rate drops
      // out with it.
      if (*end != '\0') continue;
      if (key == "log2c") r.c = v;
      if (key == "log2g") r.g = v;
      if (key == "rate") {
        r.rate = v;
        rate = true;
      }
    }
    if (rate && (r.c || r.g)) lines.push_back(r);
  }
  return lines;
}

// On failure text is left as it was. The caller relies on this for an old results file that may
// not exist yet.
bool read_file(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

// Each rank has to reach the two broadcasts and the shared run in the same order, so an early
// return or a new step between them must be taken by all ranks alike. Only rank 0 goes on past the
// run to write files.
int grid_main(int argc, char** argv) {
  // This gets the addresses of argc and argv, so it comes before parse reads them. It also tells
  // which rank is the coordinator, which bad needs to know before the first option is checked.
  task_share share(&argc, &argv);
  tells = share.coordinator();
  grid_command cl = parse(argc, argv);
  const std::string title = title_of(cl.file);
  const std::string out_name = cl.out.value_or(title + ".out");
  const std::string png_name = cl.png.value_or(title + ".grid.png");
  const std::string csv_name = cl.csv.value_or(title + ".grid.csv");
  const std::string resume_name = cl.resume.value_or(out_name);

  // Rank 0 alone holds the folder, reads the data and the file to resume,
  // and writes the results; the other ranks get what they need from it.
  std::unique_ptr<run_folder_lock> lock;
  std::vector<char> bytes;
  std::string failure;
  std::string resumed_text, old_out;
  if (share.coordinator()) {
    // Held until the function returns, so it spans both the reading of old results and the writing
    // of new ones.
    lock = std::make_unique<run_folder_lock>();
    std::ifstream in(cl.file, std::ios::binary);
    sparse_rows rows;
    if (!in) {
      failure = "can't open input file " + cl.file;
    } else if (!read_sparse_rows(in, rows, failure)) {
      failure += " (" + cl.file + ")";
    } else if (rows.size() < 2) {
      failure = "the data file " + cl.file + " holds fewer than two examples";
    } else if (cl.resuming && !read_file(resume_name, resumed_text)) {
      failure = "-resume: cannot read " + resume_name;
    }
    // The results file is later written as a whole, so its old text has to be kept to go in front
    // of the new lines. It comes from the output file even when -resume names another, and a
    // missing file leaves it empty.
    if (cl.resuming && cl.out != std::string("null")) read_file(out_name, old_out);
    // An empty buffer is how the other ranks learn of a failure. Good data cannot be mistaken for
    // one, since the header alone takes 32 bytes.
    if (failure.empty()) bytes = to_bytes(rows);
  }
  share.broadcast(bytes);
  if (bytes.empty()) {
    if (share.coordinator()) std::cerr << failure << std::endl;
    return 1;
  }
  // Rank 0 unpacks the buffer as well, so every rank works on rows built the same way.
  const sparse_rows rows = from_bytes(bytes);
  bytes.clear();
  const brindle::dataset data = rows.data();
  const long n = rows.size();
  // This has to wait for the number of examples. By now every rank knows it, so all of them leave
  // here together.
  if (cl.folds > n) bad("-v " + std::to_string(cl.folds) + ": more folds than examples");

  const svm_train_options& o = cl.train;
  grid_work work;
  work.train = o;
  work.folds = cl.folds;
  work.warm = cl.warm;
  if (cl.c.null) {
    // A null range keeps the plain value of -c, not a power of 2.
    work.Cs = {o.C};
  } else {
    for (double v : cl.c.values) work.Cs.push_back(std::pow(2.0, v));
  }
  const double fixed_gamma = o.gamma.value_or(default_gamma(rows.features));
  std::vector<double> gammas;
  if (cl.g.null) {
    gammas = {fixed_gamma};
  } else {
    for (double v : cl.g.values) gammas.push_back(std::pow(2.0, v));
  }
  // A kernel without gamma gives every gamma the same rates: one column is
  // computed for all.
  work.gammas = o.has_gamma() ? gammas : std::vector<double>{fixed_gamma};
  const long nc = static_cast<long>(work.Cs.size());
  // Counts the columns of the grid, not those computed: for a kernel without gamma it can be 10
  // while work.gammas holds one.
  const long ng = static_cast<long>(gammas.size());
  const bool regression = o.regression();
  // Tasks of one cell may run on different ranks, so each rank builds the split from the same
  // labels, fold count and seed.
  const std::vector<std::vector<long>> folds =
      grid_folds(rows.labels, cl.folds, !regression, work.seed);

  // The cells, indexed [c * ng + g].
  std::vector<cell> cells(static_cast<std::size_t>(nc * ng));
  // The 0 for a null range is never printed; it keeps the coordinate equal in all cells, so that
  // best_cell's rule for ties still works.
  auto log2c_of = [&](long ci) { return cl.c.null ? 0.0 : cl.c.values[static_cast<std::size_t>(ci)]; };
  auto log2g_of = [&](long gi) { return cl.g.null ? 0.0 : cl.g.values[static_cast<std::size_t>(gi)]; };
  const std::vector<std::pair<long, long>> jobs = job_order(nc, ng);

  best_cell best;
  std::ostringstream new_out;
  // Shows the best at the moment of the call, so a cell must be offered before its line is made.
  auto cell_text = [&](long ci, long gi, double rate, const char* who) {
    std::ostringstream line;
    line << "[" << who << "] ";
    if (!cl.c.null) line << cl.c.text(log2c_of(ci)) << " ";
    if (!cl.g.null) line << cl.g.text(log2g_of(gi)) << " ";
    line << python_float(rate) << " (best ";
    if (!cl.c.null) line << "c=" << python_float(std::pow(2.0, best.log2c)) << ", ";
    if (!cl.g.null) line << "g=" << python_float(std::pow(2.0, best.log2g)) << ", ";
    line << "rate=" << python_float(best.rate) << ")";
    return line.str();
  };
  // Writes the form read_resumed takes in, so that a later run can resume from it.
  auto out_line = [&](long ci, long gi, double rate) {
    std::ostringstream line;
    if (!cl.c.null) line << "log2c=" << cl.c.text(log2c_of(ci)) << " ";
    if (!cl.g.null) line << "log2g=" << cl.g.text(log2g_of(gi)) << " ";
    line << "rate=" << python_float(rate) << "\n";
    return line.str();
  };

  // The cells of the file to resume, in its order; lines of cells outside
  // this grid stay in the file and are not counted.
  if (share.coordinator()) {
    for (const resumed_line& r : read_resumed(resumed_text)) {
      // A line must have just the coordinates this grid varies. Where C's range is null, a line
      // with log2c makes both sides true and is passed over; where it is not, a line without log2c
      // makes both false.
      if (r.c.has_value() == cl.c.null || r.g.has_value() == cl.g.null) continue;
      long ci = 0, gi = 0;
      if (r.c) {
        // The match is exact. A value that is not in the range gives the index nc, which is turned
        // away below.
        ci = static_cast<long>(std::find(cl.c.values.begin(), cl.c.values.end(), *r.c) - cl.c.values.begin());
      }
      if (r.g) {
        gi = static_cast<long>(std::find(cl.g.values.begin(), cl.g.values.end(), *r.g) - cl.g.values.begin());
      }
      if (ci >= nc || gi >= ng) continue;
      cell& x = cells[static_cast<std::size_t>(ci * ng + gi)];
      // The first line for a cell counts and later ones are ignored.
      if (x.known) continue;
      x.known = x.resumed = true;
      x.rate = r.rate;
      best.offer(x.rate, log2c_of(ci), log2g_of(gi), regression);
      std::cout << cell_text(ci, gi, x.rate, "resumed") << std::endl;
    }
  }
  long known = 0;
  for (const cell& x : cells) known += x.known;
  // Every rank must agree on what is left: the resumed cells are rank 0's.
  std::vector<char> left_bytes(static_cast<std::size_t>(nc * ng));
  // The other ranks have no resumed cells and mark everything as left; the broadcast replaces that
  // with rank 0's marks.
  for (std::size_t k = 0; k < cells.size(); k++) left_bytes[k] = cells[k].known ? 0 : 1;
  share.broadcast(left_bytes);
  // A gamma's tasks run when any of its cells is left.
  std::vector<long> task_of;
  for (long t = 0; t < grid_tasks(work); t++) {
    // Tasks run through the folds of one gamma before the next: with 5 folds, task 13 is gamma 2,
    // fold 3.
    const long gi = t / work.folds;
    bool left = false;
    for (long ci = 0; ci < nc; ci++) {
      for (long g2 = 0; g2 < ng; g2++) {
        // Without gamma the single computed column serves the whole row, so any cell left keeps
        // every task.
        if ((o.has_gamma() ? g2 == gi : true) && left_bytes[static_cast<std::size_t>(ci * ng + g2)]) {
          left = true;
        }
      }
    }
    if (left) task_of.push_back(t);
  }

  grid_progress progress(nc * ng, !o.quiet && share.coordinator());
  progress.cells_done(known);
  std::size_t cursor = 0;
  // Reports the cells whose every fold is in, in svm-grid's order.
  auto report_ready = [&]() {
    for (; cursor < jobs.size(); cursor++) {
      const auto [ci, gi] = jobs[cursor];
      cell& x = cells[static_cast<std::size_t>(ci * ng + gi)];
      // Already printed and offered when the file was read.
      if (x.resumed) continue;
      // Later cells that are done wait behind the first unfinished one. This keeps the printed
      // order, and with it the outcome of ties, independent of which task ends first.
      if (!x.known) break;
      best.offer(x.rate, log2c_of(ci), log2g_of(gi), regression);
      progress.clear();
      std::cout << cell_text(ci, gi, x.rate, "local") << std::endl;
      new_out << out_line(ci, gi, x.rate);
    }
  };
  // The squared errors of each cell's folds, summed in fold order so that
  // the sum is the same in whatever order the folds arrive.
  std::vector<double> squared(static_cast<std::size_t>(nc * ng * work.folds), 0.0);
  // Adds one fold's outcome for one C to its cell, or to all cells of that C when the kernel has
  // no gamma. The indices travel as doubles, which hold whole numbers exactly up to 2^53.
  auto received = [&](const std::vector<double>& v) {
    // task, place of C, held-out examples right, their squared error
    const long task = static_cast<long>(v[0]);
    const long ci = static_cast<long>(v[1]);
    const long f = task % work.folds;
    for (long gi = 0; gi < ng; gi++) {
      if (o.has_gamma() && gi != task / work.folds) continue;
      cell& x = cells[static_cast<std::size_t>(ci * ng + gi)];
      // run_grid_task is not told which cells are left, so a task kept for one C can bring
      // outcomes for a resumed cell; the rate from the file stands.
      if (x.known) continue;
      // One slot per fold: with 10 gammas and 5 folds, C 2, gamma 3, fold 4 goes to (2 * 10 + 3) *
      // 5 + 4 = 119.
      squared[static_cast<std::size_t>((ci * ng + gi) * work.folds + f)] = v[3];
      // Counts of examples add up exactly in any order, so they need no slot per fold.
      x.correct += v[2];
      if (++x.folds_in < work.folds) continue;
      if (regression) {
        double sum = 0;
        for (long k = 0; k < work.folds; k++) {
          sum += squared[static_cast<std::size_t>((ci * ng + gi) * work.folds + k)];
        }
        x.rate = printed_rate(sum / static_cast<double>(n));
      } else {
        // The folds are pooled before dividing, so folds of unequal size need no weights: 120
        // right of 150 gives 80.
        x.rate = printed_rate(100.0 * x.correct / static_cast<double>(n));
      }
      x.known = true;
      known++;
    }
    report_ready();
    progress.cells_done(known);
  };
  try {
    share.run(
        static_cast<long>(task_of.size()),
        [&](long i, const task_share::emit_function& emit) {
          // The run counts only the tasks kept, so i is turned back into the task's own number,
          // from which received works out gamma and fold.
          const long task = task_of[static_cast<std::size_t>(i)];
          run_grid_task(data, rows.labels, folds, work, task,
                        [&](long ci, const fold_outcome& outcome) {
                          emit({static_cast<double>(task), static_cast<double>(ci),
                                outcome.correct, outcome.squared});
                        });
        },
        received);
  } catch (const std::exception& e) {
    progress.clear();
    std::cerr << "brindle grid: " << e.what() << "; no file written" << std::endl;
    // A rank that fails alone cannot simply return, since the others may still be waiting for its
    // results.
    share.abort(1);
  }
  progress.clear();
  if (!share.coordinator()) return 0;
  report_ready();

  // The best cell's C and gamma as svm-train reads them.
  std::ostringstream last;
  // Turned back from the log2 values: log2c 3 prints a C of 8.
  if (!cl.c.null) last << python_float(std::pow(2.0, best.log2c)) << " ";
  if (!cl.g.null) last << python_float(std::pow(2.0, best.log2g)) << " ";
  last << python_float(best.rate);

  bool written = true;
  std::vector<std::string> unwritten;
  // Failures are collected, not acted on at once, so that one file that cannot be written does not
  // cost the others.
  auto write = [&](const std::string& name, const std::function<void(std::ostream&)>& body) {
    if (name == "null") return;
    if (!write_file_atomically(name, body)) unwritten.push_back(name);
  };
  // Old lines come first, then the new cells in the order reported. Without -resume old_out is
  // empty and an existing file is replaced.
  write(out_name, [&](std::ostream& f) { f << old_out << new_out.str(); });
  write(csv_name, [&](std::ostream& f) {
    f << "log2c,log2g,C,gamma," << (regression ? "mse" : "accuracy") << ",source\n";
    for (long ci = 0; ci < nc; ci++) {
      for (long gi = 0; gi < ng; gi++) {
        const cell& x = cells[static_cast<std::size_t>(ci * ng + gi)];
        // A null range leaves its log2 field empty, while the C or gamma column still holds the
        // fixed value.
        f << (cl.c.null ? "" : cl.c.text(log2c_of(ci))) << ","
          << (cl.g.null ? "" : cl.g.text(log2g_of(gi))) << ","
          << python_float(work.Cs[static_cast<std::size_t>(ci)]) << ","
          << python_float(gammas[static_cast<std::size_t>(gi)]) << "," << python_float(x.rate)
          << "," << (x.resumed ? "resumed" : "computed") << "\n";
      }
    }
  });
  // The plot needs both axes, so a grid with a null range gets none.
  if (png_name != "null" && !cl.c.null && !cl.g.null) {
    grid_picture picture;
    picture.title = title;
    picture.x = cl.c.values;
    picture.y = cl.g.values;
    picture.lower_is_better = regression;
    for (long ci = 0; ci < nc; ci++) {
      for (long gi = 0; gi < ng; gi++) {
        // Same layout as cells, with gamma running fastest.
        picture.rates.push_back(cells[static_cast<std::size_t>(ci * ng + gi)].rate);
      }
    }
    picture.best_x = best.log2c;
    picture.best_y = best.log2g;
    picture.best_rate = best.rate;
    std::string png;
    std::string problem;
    if (!draw_grid_png(picture, png, problem)) {
      // A plot that cannot be drawn is reported but leaves the exit status at 0, unlike a file
      // that cannot be written.
      std::cerr << "brindle grid: no plot: " << problem << std::endl;
    } else {
      write(png_name, [&](std::ostream& f) { f.write(png.data(), static_cast<std::streamsize>(png.size())); });
    }
  }
  for (const std::string& name : unwritten) {
    std::cerr << "brindle grid: Failed to write file " << name << std::endl;
    written = false;
  }
  // Printed even when a file failed, so a caller that reads the last line of standard output still
  // gets the best cell.
  std::cout << last.str() << std::endl;
  return written ? 0 : 1;
}
