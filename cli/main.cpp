// brindle: the Learn, Predict and Optimize commands without a window.
// Each option stands for one control of the window; the others are as
// the window starts.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "engine/version.h"
#include "app/commands.h"
#include "app/window.h"
#include "cli/cli_window.h"
#include "engine/globals.h"

namespace {

const char* const usage_line =
    "usage: brindle learn|predict|optimize INPUT [options]   (brindle --help for the options)";

const char* const help_text =
    "usage: brindle learn    INPUT [options]\n"
    "       brindle predict  INPUT [options]\n"
    "       brindle optimize INPUT --runs N [--pattern|--regression] [--seed N]\n"
    "       brindle --help | --version\n"
    "\n"
    "Each option sets one control of the Orvane window; a control not named\n"
    "is as the window starts (Regression, epsilon, dot kernel, empty fields).\n"
    "\n"
    "  --pattern, --regression    task type\n"
    "  -C TEXT, --C TEXT          C\n"
    "  --epsilon TEXT             select epsilon and set it\n"
    "  --nu TEXT                  select nu and set it\n"
    "  --kernel dot|polynomial|radial|neural|anova\n"
    "  --degree TEXT              polynomial degree (anova degree with --kernel anova)\n"
    "  --gamma TEXT               radial gamma (anova gamma with --kernel anova)\n"
    "  --a TEXT, --b TEXT         neural kernel a and b\n"
    "  --runs TEXT                number of Optimize runs\n"
    "  --seed N                   seed of the random generator (default: the clock)\n"
    "  --                         ends the options (for an INPUT that starts with -)\n"
    "\n"
    "Messages go to output.txt, the kernel to kernel.txt (current folder); the\n"
    "model (INPUT-svm), predictions (INPUT-pred) and Optimize results\n"
    "(INPUT-opt.csv) are written next to INPUT. Message boxes are printed to\n"
    "standard error as 'TITLE: TEXT'.\n"
    "Exit status: 0 when the command ran to its end, 255 or 1 after a fatal\n"
    "error of the command, 2 for a command line that cannot be understood.\n";

[[noreturn]] void bad_command_line(const std::string& problem) {
  std::cerr << "brindle: " << problem << "\n" << usage_line << std::endl;
  std::exit(2);
}

struct command_line {
  void (*command)() = nullptr;
  std::string input;
  bool have_input = false;
  std::string kernel = "dot";
  std::optional<std::string> degree, gamma;
  std::optional<unsigned int> seed;
};

std::optional<unsigned int> parse_seed(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  cli_window w(std::cerr);
  command_line cl;
  if (argc < 2) bad_command_line("no command given");
  const std::string command = argv[1];
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << help_text;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "brindle version " BRINDLE_VERSION << std::endl;
      return 0;
    }
  }
  if (command == "learn") {
    cl.command = learn;
  } else if (command == "predict") {
    cl.command = predict;
  } else if (command == "optimize") {
    cl.command = optimize;
  } else {
    bad_command_line("unknown command '" + command + "'");
  }

  bool options_ended = false;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      // Whatever follows is the input file, even when it starts with "-".
      options_ended = true;
      continue;
    }
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (cl.have_input) bad_command_line("more than one input file: '" + arg + "'");
      cl.input = arg;
      cl.have_input = true;
      continue;
    }
    std::optional<std::string> inline_value;
    const std::size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      inline_value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    if (arg == "--pattern" || arg == "--regression") {
      if (inline_value) bad_command_line("option " + arg + " takes no value");
      w.select(arg == "--pattern" ? control::hwndEditPattern : control::hwndEditRegression);
      continue;
    }
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) bad_command_line("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-C" || arg == "--C") {
      w.set_edit(control::hwndEditC, value());
    } else if (arg == "--epsilon") {
      w.select(control::hwndEditE);
      w.set_edit(control::hwndEditE1, value());
    } else if (arg == "--nu") {
      w.select(control::hwndEditNu);
      w.set_edit(control::hwndEditNu1, value());
    } else if (arg == "--kernel") {
      cl.kernel = value();
      if (cl.kernel != "dot" && cl.kernel != "polynomial" && cl.kernel != "radial" &&
          cl.kernel != "neural" && cl.kernel != "anova") {
        bad_command_line("unknown kernel '" + cl.kernel + "'");
      }
    } else if (arg == "--degree") {
      cl.degree = value();
    } else if (arg == "--gamma") {
      cl.gamma = value();
    } else if (arg == "--a") {
      w.set_edit(control::hwndEditN1, value());
    } else if (arg == "--b") {
      w.set_edit(control::hwndEditN2, value());
    } else if (arg == "--runs") {
      w.set_edit(control::hwndEditRuns, value());
    } else if (arg == "--seed") {
      const std::string text = value();
      cl.seed = parse_seed(text);
      if (!cl.seed) bad_command_line("--seed needs a whole number, not '" + text + "'");
    } else {
      bad_command_line("unknown option '" + arg + "'");
    }
  }
  if (!cl.have_input) bad_command_line("no input file given");

  // The degree and gamma fields belong to the kernel finally chosen.
  const bool anova = cl.kernel == "anova";
  if (cl.kernel == "dot") w.select(control::hwndEditD);
  if (cl.kernel == "polynomial") w.select(control::hwndEditP);
  if (cl.kernel == "radial") w.select(control::hwndEditR);
  if (cl.kernel == "neural") w.select(control::hwndEditN);
  if (anova) w.select(control::hwndEditA);
  if (cl.degree) w.set_edit(anova ? control::hwndEditA2 : control::hwndEditP1, *cl.degree);
  if (cl.gamma) w.set_edit(anova ? control::hwndEditA1 : control::hwndEditR1, *cl.gamma);

  svm_seed_random(cl.seed ? *cl.seed : static_cast<unsigned int>(std::time(nullptr)));
  InputFilename = cl.input;
  w.set_text(control::hwndEditInputFilename, InputFilename);
  set_window(&w);
  int status = 0;
  try {
    cl.command();
  } catch (const fatal_error& e) {
    show_fatal_box(e);
    status = e.status;
  } catch (const general_exception& e) {
    // Nothing may escape as a crash: what the command did not handle ends
    // the run with a box, as its own fatal errors do.
    w.message_box(e.error_msg.empty() ? "Error" : e.error_msg,
                  "*** Program ended because of an error", box_icon::information);
    status = -1;
  } catch (const std::exception& e) {
    w.message_box(e.what(), "*** Program ended because of an error", box_icon::information);
    status = -1;
  }
  close_output_stream();
  set_window(nullptr);
  std::cout.flush();
  return status & 0xff;
}
