// brindle: the Learn, Predict and Optimize commands without a window.
// Each option stands for one control of the window; a setting the command
// line does not name leaves the input file's. Messages and progress go to
// standard error, a short results summary to standard output.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <brindle/brindle.h>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/run_state.h"
#include "app/window.h"
#include "cli/cli_progress.h"
#include "cli/cli_window.h"
#include "cli/grid.h"
#include "cli/kernel_options.h"
#include "cli/libsvm_commands.h"

namespace fs = std::filesystem;

namespace {

// Sends a command line to LIBSVM's programs, to the grid search, or to the learn, predict and
// optimize commands. For the last three, parse only collects and checks choices in a command_line;
// main then carries them over to a cli_window and to the shared front_end settings, from which the
// commands take them. That state is global, so it must be complete before run_guarded starts the
// command. The window, the progress sink and the redirected standard output point at objects local
// to main and are all detached again before it returns.
const char* const usage_line =
    "usage: brindle learn|predict|optimize INPUT [options]   (brindle --help for the options)";

// Built at run time rather than kept as a constant because the list of kernels comes from
// kernel_names().
std::string help_text() {
  return "usage: brindle learn    INPUT [options]\n"
         "       brindle predict  INPUT [options]        (INPUT: the model, then the sets)\n"
         "       brindle predict  MODEL DATA [OUT] [options]\n"
         "       brindle optimize INPUT --runs N [--pattern|--regression] [--seed N]\n"
         "       brindle svm-train|svm-predict|svm-scale ...  (LIBSVM's programs and options)\n"
         "       brindle --help | --version\n"
         "\n"
         "A setting not named here leaves the input file's: its task, C, epsilon\n"
         "or nu and its @kernel section. Without a parameters section and without\n"
         "options the built-in defaults apply. predict uses the kernel the model\n"
         "records unless one is named here.\n"
         "\n"
         "  --pattern, --regression    task type: classification (the default for a\n"
         "                             file without a parameters section) or regression\n"
         "  --distribution             distribution (one-class) estimation; nu is the\n"
         "                             share of examples outside (--nu, default 0.5)\n"
         "  -C NUMBER, --C NUMBER      C, greater than 0\n"
         "  --epsilon NUMBER           epsilon-SVM with this epsilon (0 or more)\n"
         "  --nu NUMBER                nu-SVM with this nu (above 0, at most 1)\n"
         "  --kernel " + kernel_names() + "\n"
         "  --param NAME=VALUE         a parameter of the kernel (repeatable):\n"
         "                             lin_dot a b, polynomial degree, radial gamma,\n"
         "                             neural a b, anova gamma degree, exponential lambda,\n"
         "                             fourier N, reg_fourier q\n"
         "  --degree, --gamma, --a, --b VALUE   the same as --param degree=VALUE ...\n"
         "  --kernel-file FILE         a kernel definition (any kernel, composite ones too)\n"
         "  --format libsvm            read every example set as LIBSVM's\n"
         "                             'LABEL INDEX:VALUE ...' lines (detected by itself\n"
         "                             when a set's first line looks so)\n"
         "  --scale, --no-scale        standardise the attributes (and a regression's\n"
         "                             target) or not; default: the file's setting, for\n"
         "                             a file without one: LIBSVM's format not scaled,\n"
         "                             ours scaled. Sparse sets stay sparse.\n"
         "  --values                   prediction files carry the decision values too\n"
         "  --probability              learn: fit probability outputs into the model;\n"
         "                             learn, predict: one probability column per class\n"

         "  -o DIR, --output-dir DIR   write output.txt, kernel.txt, the model, the\n"
         "                             predictions and the results into DIR\n"
         "  -q, --quiet                no progress and no closing 'Finished' on standard\n"
         "                             error (warnings and errors still show)\n"
         "  --runs N                   number of Optimize runs\n"
         "  --seed N                   seed of the random generator (default: the clock)\n"
         "  --                         ends the options (for a file name that starts with -)\n"
         "\n"
         "Messages go to output.txt, the kernel to kernel.txt (current folder); the\n"
         "model (INPUT-svm), predictions (INPUT-pred, one file per predicted set:\n"
         "INPUT-pred, INPUT-pred2, ...) and Optimize results (INPUT-opt.csv) are\n"
         "written next to INPUT. Message boxes are printed to standard error as\n"
         "'TITLE: TEXT'; the results summary goes to standard output.\n"
         "Progress (iterations, KKT precision against its aim, time, the fold or\n"
         "step) is shown on one line of standard error when it is a terminal.\n"
         "BRINDLE_THREADS=N sets the number of threads of the trainer (default: the\n"
         "cores this process may use).\n"
         "Exit status: 0 when the command ran to its end, 255 or 1 after a fatal\n"
         "error of the command, 2 for a command line that cannot be understood or\n"
         "an option value that cannot be used.\n";
}

// Does not return, so the code after a failed check may take the value as good. Status 2 keeps a
// wrong command line apart from a command that ran and failed. std::exit does not destroy main's
// local objects; main calls this only before it creates the window and redirects the output.
[[noreturn]] void bad_command_line(const std::string& problem) {
  std::cerr << "brindle: " << problem << "\n" << usage_line << std::endl;
  std::exit(2);
}

// What parse found, not yet applied to anything. The optionals keep "not given" apart from a
// value: without `scale` the input file's setting stands, and without `seed` the clock supplies
// one.
struct command_line {
  std::string command;
  std::vector<std::string> files;
  kernel_choice kernel;
  std::optional<unsigned int> seed;
  std::optional<std::string> output_dir;
  bool quiet = false;
  bool values = false;
  bool libsvm = false;
  bool distribution = false;
  std::optional<bool> scale;
  // The task options given, to refuse two that contradict each other.
  std::vector<std::string> tasks;
  bool probability = false;
  // Radios to select and edits to fill, in the order given.
  std::vector<control> selected;
  std::vector<std::pair<control, std::string>> edits;
};

// The first character must be a digit because strtoul itself would skip leading spaces and accept
// a sign, turning "-1" into a huge number. 4294967295 is the largest seed taken: where unsigned
// long is wider, the comparison refuses 4294967296, and where it is not, errno does.
std::optional<unsigned int> parse_seed(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned int>(value);
}

// The whole text as a finite number written out in full, read as every
// file's numbers are read ("0x10", "inf" or "1,5" are none), or nothing.
std::optional<double> parse_number(const std::string& text) {
  double value;
  if (!plain_number(text, value)) return std::nullopt;
  return value;
}

// Checks a number option: `ok` says whether the value can be used, `needs`
// what it must be.
void check_number(const std::string& option, const std::string& text, bool (*ok)(double),
                  const char* needs) {
  // Only checks. The caller passes the text itself on to the window, so the number is not
  // reformatted on the way.
  const std::optional<double> value = parse_number(text);
  if (!value || !ok(*value)) {
    bad_command_line(option + " needs " + needs + ", not '" + text + "'");
  }
}

// Accepts 0 to 2147483647, the range of a 32-bit int. The order of the tests matters: for an empty
// text `end` is still null, and the first test keeps it from being read. "12x" fails because
// strtol stops at the x, and " 5" or "+5" because the first character is no digit.
void check_whole(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long value = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || value < 0 || value > 2147483647L ||
      !std::isdigit(static_cast<unsigned char>(text[0]))) {
    bad_command_line(option + " needs a whole number, not '" + text + "'");
  }
}

// Goes over the arguments twice: first for help and version alone, then in earnest. Checks that
// involve several options or the number of files wait until everything has been read, so they do
// not depend on the order of the arguments.
command_line parse(int argc, char** argv) {
  command_line cl;
  if (argc < 2) bad_command_line("no command given");
  // Finds --help and --version anywhere before a "--", so they work without a valid command and
  // win over mistakes elsewhere in the line. The scan does not know which arguments are values, so
  // a "-h" standing as the value of an option also counts.
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::cout << help_text();
      std::exit(0);
    }
    if (arg == "--version") {
      std::cout << "brindle version " << brindle::version() << std::endl;
      std::exit(0);
    }
  }
  // The command has to be the first argument; options before it are not looked for.
  cl.command = argv[1];
  if (cl.command != "learn" && cl.command != "predict" && cl.command != "optimize") {
    bad_command_line("unknown command '" + cl.command + "'");
  }

  bool options_ended = false;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      // Whatever follows is a file name, even when it starts with "-".
      options_ended = true;
      continue;
    }
    // A lone "-" and an empty argument are taken as file names, not as options.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      cl.files.push_back(arg);
      continue;
    }
    std::optional<std::string> inline_value;
    const std::size_t equals = arg.find('=');
    // Splits at the first "=" only, so "--param=gamma=0.5" becomes --param with the value
    // "gamma=0.5". Options with a single dash are not split: "-C=1" stays whole and ends up as
    // unknown.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      inline_value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    // Without this check "--quiet=1" would have its value silently dropped.
    auto flag = [&]() {
      if (inline_value) bad_command_line("option " + arg + " takes no value");
    };
    // Takes the next argument as it stands, even when it starts with "-", so that "--a -1" works.
    // Advancing i here keeps the main loop from reading the value again as an option or a file.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) bad_command_line("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--pattern" || arg == "--regression") {
      flag();
      // Kept besides the selection so that the check after the loop can tell a contradiction from
      // the same task given twice.
      cl.tasks.push_back(arg);
      cl.selected.push_back(arg == "--pattern" ? control::hwndEditPattern
                                               : control::hwndEditRegression);
    } else if (arg == "--distribution") {
      flag();
      cl.tasks.push_back(arg);
      cl.distribution = true;
    } else if (arg == "--scale" || arg == "--no-scale") {
      flag();
      // Of --scale and --no-scale, the one given last counts.
      cl.scale = arg == "--scale";
    } else if (arg == "--values") {
      flag();
      cl.values = true;
    } else if (arg == "--probability") {
      flag();
      cl.probability = true;
    } else if (arg == "--quiet" || arg == "-q") {
      flag();
      cl.quiet = true;
    } else if (arg == "-C" || arg == "--C") {
      const std::string text = value();
      check_number(arg, text, [](double v) { return v > 0; }, "a number greater than 0");
      cl.edits.emplace_back(control::hwndEditC, text);
    } else if (arg == "--epsilon") {
      const std::string text = value();
      check_number(arg, text, [](double v) { return v >= 0; }, "a number of 0 or more");
      // Naming a value also selects its kind of SVM: the radio is chosen along with filling the
      // edit. --nu does the same with its own pair.
      cl.selected.push_back(control::hwndEditE);
      cl.edits.emplace_back(control::hwndEditE1, text);
    } else if (arg == "--nu") {
      const std::string text = value();
      check_number(arg, text, [](double v) { return v > 0 && v <= 1; },
                   "a number above 0 and at most 1");
      cl.selected.push_back(control::hwndEditNu);
      cl.edits.emplace_back(control::hwndEditNu1, text);
    } else if (arg == "--kernel") {
      cl.kernel.name = value();
    } else if (arg == "--degree" || arg == "--gamma" || arg == "--a" || arg == "--b") {
      // substr(2) drops the dashes, so "--gamma 0.5" is stored with the name "gamma" and the value
      // "0.5", just as "--param gamma=0.5" would be.
      cl.kernel.params.push_back({arg, arg.substr(2), value()});
    } else if (arg == "--param") {
      const std::string text = value();
      const std::size_t eq = text.find('=');
      // Position 0 means that the name is empty, as in "=3". An empty value, as in "degree=",
      // passes this test.
      if (eq == std::string::npos || eq == 0) {
        bad_command_line("--param needs NAME=VALUE, not '" + text + "'");
      }
      cl.kernel.params.push_back({"--param " + text, text.substr(0, eq), text.substr(eq + 1)});
    } else if (arg == "--kernel-file") {
      cl.kernel.file = value();
    } else if (arg == "--format") {
      const std::string text = value();
      if (text != "libsvm") bad_command_line("--format knows only libsvm, not '" + text + "'");
      cl.libsvm = true;
    } else if (arg == "-o" || arg == "--output-dir") {
      cl.output_dir = value();
      if (cl.output_dir->empty()) bad_command_line(arg + " needs a folder");
    } else if (arg == "--runs") {
      const std::string text = value();
      check_whole(arg, text);
      cl.edits.emplace_back(control::hwndEditRuns, text);
    } else if (arg == "--seed") {
      const std::string text = value();
      cl.seed = parse_seed(text);
      if (!cl.seed) bad_command_line("--seed needs a whole number, not '" + text + "'");
    } else {
      bad_command_line("unknown option '" + arg + "'");
    }
  }
  // Comparing each task with the first is enough to find any two that differ; --pattern given
  // twice passes.
  for (const std::string& task : cl.tasks) {
    if (task != cl.tasks.front()) {
      bad_command_line(cl.tasks.front() + " and " + task + " name two tasks; give one");
    }
  }
  if (cl.distribution && cl.command == "optimize") {
    bad_command_line("optimize draws classification or regression runs, not --distribution");
  }
  // predict may name a model, a data file and an output file; the other commands take a single
  // input.
  const std::size_t most = cl.command == "predict" ? 3 : 1;
  if (cl.files.empty()) bad_command_line("no input file given");
  if (cl.files.size() > most) bad_command_line("too many file names: '" + cl.files.back() + "'");
  return cl;
}

// Where the files named on the command line are, seen from `folder`.
std::string seen_from(const fs::path& folder, const std::string& name) {
  // Resolves the name against the current working folder, so it has to be called before that
  // changes. With /work as the current folder, "a.txt" seen from /work/out becomes "../a.txt".
  // When the path cannot be worked out, the name as given or its absolute form is returned.
  std::error_code error;
  const fs::path absolute = fs::absolute(name, error);
  if (error) return name;
  const fs::path relative = fs::proximate(absolute, folder, error);
  return error ? absolute.string() : relative.string();
}

// Discards what is written to it (standard output under --quiet).
class null_buffer : public std::streambuf {
 protected:
  // No buffer is set up, so each character arrives here. Anything but end-of-file tells the stream
  // that the character was taken; returning end-of-file would put std::cout into a failed state.
  int overflow(int c) override { return traits_type::not_eof(c); }
};

}  // namespace

int main(int argc, char** argv) {
  // Asked first because the program's name alone can select one of these, and their options would
  // mean something else to parse.
  if (const std::optional<int> status = run_libsvm_command(argc, argv)) return *status;
  // svm-grid's command line is a dialect of its own.
  if (argc >= 2 && std::string(argv[1]) == "grid") return grid_main(argc, argv);
  command_line cl = parse(argc, argv);

  std::optional<std::vector<std::string>> kernel_definition;
  std::string problem;
  // Done before the move into the output folder, since that step rewrites only cl.files and not
  // the name in cl.kernel.file.
  if (!kernel_lines(cl.kernel, kernel_definition, problem)) bad_command_line(problem);

  if (cl.output_dir) {
    // The commands write output.txt and kernel.txt into the working folder,
    // so the run moves there; the files named keep pointing where they did.
    std::error_code error;
    // A failure here need not end the run by itself: fs::absolute resets the error code when it
    // succeeds, and is_directory then decides whether there is a folder to work in.
    fs::create_directories(*cl.output_dir, error);
    const fs::path folder = fs::absolute(*cl.output_dir, error);
    if (error || !fs::is_directory(folder)) {
      bad_command_line("-o: cannot use '" + *cl.output_dir + "' as the output folder");
    }
    // Must precede the change of folder, because seen_from resolves each name against the folder
    // the program was started in.
    for (std::string& file : cl.files) file = seen_from(folder, file);
    fs::current_path(folder, error);
    if (error) bad_command_line("-o: cannot work in '" + *cl.output_dir + "'");
    front_end.files_in_working_folder = true;
  }
  // The commands receive only their state objects, or file names, as arguments, so the remaining
  // choices travel through the shared front_end. All of it has to be set before the command runs.
  front_end.names_only = true;
  front_end.kernel_lines = kernel_definition;
  front_end.decision_values = cl.values;
  front_end.libsvm_format = cl.libsvm;
  front_end.distribution = cl.distribution;
  front_end.scale = cl.scale;
  front_end.probability = cl.probability;

  cli_window w(std::cerr, cl.quiet);
  // Selections and edits are applied in the order of the command line, so an option given twice
  // has its later value filled in last.
  for (control c : cl.selected) w.select(c);
  for (const auto& [c, text] : cl.edits) w.set_edit(c, text);

  // The clock counts whole seconds here, so two runs started within the same second without --seed
  // get the same seed.
  seed_commands(cl.seed ? *cl.seed : static_cast<unsigned int>(std::time(nullptr)));
  InputFilename = cl.files[0];
  w.set_text(control::hwndEditInputFilename, InputFilename);
  // Hands out the address of a local object; it is withdrawn after the run, before w is destroyed.
  set_window(&w);
  // A long run on a terminal shows where it is on one line that it
  // rewrites; piped or quiet, standard error gets the messages alone.
  std::unique_ptr<cli_progress> progress;
  // `progress` stays null otherwise, and the clean-up after the run tests for that.
  if (!cl.quiet && standard_error_is_terminal()) {
    progress = std::make_unique<cli_progress>(std::cerr, [] {
      // Only Learn and Optimize train.
      return learn_state.parameters ? learn_state.parameters->convergence_epsilon : 0.0;
    });
    // Wipes the progress line first, so that a message does not land in the middle of it.
    w.before_message = [&progress] { progress->clear(); };
    set_sink(progress.get());
  }

  // Standard output is the summary's: what the engine and the commands
  // print there while they run is progress, and goes to standard error.
  std::streambuf* const standard_output = std::cout.rdbuf();
  null_buffer discard;
  // Changes the buffer of std::cout, not the code that prints, so whatever writes to std::cout
  // during the run is caught. `discard` must outlive this, which is why the old buffer is put back
  // before main ends.
  std::cout.rdbuf(cl.quiet ? static_cast<std::streambuf*>(&discard) : std::cerr.rdbuf());
  const int status = run_guarded([&cl] {
    if (cl.command == "learn") {
      learn(learn_state);
    } else if (cl.command == "optimize") {
      optimize(learn_state);
    } else if (cl.files.size() == 1) {
      predict(predict_state);
    } else {
      predict_model_data(predict_state, cl.files[0], cl.files[1],
                         cl.files.size() > 2 ? cl.files[2] : "");
    }
  });
  if (progress) {
    // Clears the line before the summary appears, then detaches the sink, which would otherwise be
    // left pointing at a destroyed object.
    progress->clear();
    set_sink(nullptr);
  }
  set_window(nullptr);
  // Flushes into the redirected buffer while it is still attached. After the next line std::cout
  // writes to the real standard output again, as it must by the end of the program, when the
  // library flushes it once more.
  std::cout.flush();
  std::cout.rdbuf(standard_output);
  // The summary of a command that ended early would tell half a story.
  const std::vector<std::string> summary = summary_take();
  if (status == 0) {
    for (const std::string& line : summary) std::cout << line << "\n";
    if (cl.output_dir) std::cout << "Files written to " << *cl.output_dir << "\n";
  }
  std::cout.flush();
  // Keeps the low eight bits, all that a Unix exit status carries: -1 becomes 255, the value the
  // help text names for a fatal error.
  return status & 0xff;
}
