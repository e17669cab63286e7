// brindle svm-train [options] training_set_file [model_file]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/libsvm_model.h"
#include "app/libsvm_problem.h"
#include "app/libsvm_train.h"
#include "cli/libsvm_commands.h"

namespace {

// Trains a model from a data file and saves it, or, when folds are asked for, cross-validates and
// prints the figures instead. parse turns the command line into an `options`, whose parameters
// svm_train_main completes and checks against the loaded problem before any training starts.
// Messages from the training calls go through one libsvm_messages, which is where -q takes effect.
// Errors end the process on the spot, so the code after each check can rely on it having passed.
const char* const usage =
    "Usage: svm-train [options] training_set_file [model_file]\n"
    "(brindle's svm-train: LIBSVM 3.24's options and files, trained by brindle's engine)\n"
    "options:\n"
    "-s type : the task (default 0)\n"
    "\t0 -- C-SVC: classification of two or more classes\n"
    "\t1 -- nu-SVC: classification, nu bounding the share of margin errors\n"
    "\t2 -- one-class SVM: the support of a distribution\n"
    "\t3 -- epsilon-SVR: regression with a tube of width epsilon\n"
    "\t4 -- nu-SVR: regression, nu bounding the share outside the tube\n"
    "-t type : the kernel (default 2)\n"
    "\t0 -- linear: <u,v>\n"
    "\t1 -- polynomial: (gamma <u,v> + coef0)^degree\n"
    "\t2 -- radial basis function: exp(-gamma |u-v|^2)\n"
    "\t3 -- sigmoid: tanh(gamma <u,v> + coef0)\n"
    "\t4 -- precomputed: the file holds the kernel values (0:place, then one per example)\n"
    "-d degree : of the polynomial kernel (default 3)\n"
    "-g gamma : of the kernel (default 1 / the number of features)\n"
    "-r coef0 : of the polynomial and sigmoid kernels (default 0)\n"
    "-c cost : C of C-SVC, epsilon-SVR and nu-SVR (default 1)\n"
    "-n nu : nu of nu-SVC, one-class SVM and nu-SVR (default 0.5)\n"
    "-p epsilon : the tube's width in epsilon-SVR (default 0.1)\n"
    "-m cachesize : kernel cache in MB (default 100)\n"
    "-e epsilon : tolerance of the stopping test (default 0.001)\n"
    "-h shrinking : 1 to shrink the problem while solving, 0 not to (default 1)\n"
    "-b probability_estimates : 1 to fit probability outputs (SVC and SVR), 0 not to (default 0)\n"
    "-wi weight : C of the class of label i is weight times C, for C-SVC (default 1)\n"
    "-v n : n-fold cross-validation instead of a model\n"
    "-q : quiet (nothing on standard output)\n";

// folds = 0 stands for no cross-validation; parse accepts no count below 2 from the command line,
// so the two cannot be confused. parse always fills `model`, also when cross-validation will leave
// it unused.
struct options {
  libsvm_parameters parameters;
  bool quiet = false;
  long folds = 0;
  std::string input;
  std::string model;
};

// Reads options up to the first argument that is not one, then the training file and the optional
// model name. It settles only what the command line alone can tell; checks that need the data are
// left to svm_train_main.
options parse(int argc, char** argv) {
  options o;
  libsvm_parameters& p = o.parameters;
  int i = 1;
  for (; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "-q") {
      o.quiet = true;
      continue;
    }
    if (i + 1 >= argc) exit_with_usage(usage);
    // Everything but -q takes a value, and it is consumed before the option's letter is looked at.
    // An unknown option at the very end therefore gets the usage without the "Unknown option"
    // line.
    const std::string value = argv[++i];
    auto whole = [&]() {
      const std::optional<long> v = whole_option(value);
      if (!v) exit_with_usage(usage);
      return *v;
    };
    auto number = [&]() {
      const std::optional<double> v = number_option(value);
      if (!v) exit_with_usage(usage);
      return *v;
    };
    const char option = arg[1];
    // Only -w carries text behind its letter: "-w1" goes on to the switch, while "-cost" is
    // refused rather than read as -c.
    if (arg.size() > 2 && option != 'w') {
      std::cerr << "Unknown option: " << arg << std::endl;
      exit_with_usage(usage);
    }
    switch (option) {
      case 's': p.svm_type = static_cast<int>(whole()); break;
      case 't': p.kernel_type = static_cast<int>(whole()); break;
      case 'd': p.degree = whole(); break;
      case 'g': p.gamma = number(); break;
      case 'r': p.coef0 = number(); break;
      case 'n': p.nu = number(); break;
      case 'm': p.cache_size = number(); break;
      case 'c': p.C = number(); break;
      case 'e': p.eps = number(); break;
      case 'p': p.p = number(); break;
      case 'h': p.shrinking = static_cast<int>(whole()); break;
      case 'b': p.probability = static_cast<int>(whole()); break;
      case 'v':
        o.folds = whole();
        if (o.folds < 2) {
          std::cerr << "n-fold cross validation: n must >= 2" << std::endl;
          exit_with_usage(usage);
        }
        break;
      case 'w': {
        // The label is part of the option and the weight is its value: "-w1 2.5" stores the pair
        // (1, 2.5). Pairs are appended in the order given, without a check for a label named
        // twice.
        const std::optional<long> label = whole_option(arg.substr(2));
        if (!label) exit_with_usage(usage);
        p.weights.emplace_back(static_cast<double>(*label), number());
        break;
      }
      default:
        std::cerr << "Unknown option: " << arg << std::endl;
        exit_with_usage(usage);
    }
  }
  if (i >= argc) exit_with_usage(usage);
  o.input = argv[i];
  if (i + 1 < argc) {
    o.model = argv[i + 1];
  } else {
    // The model goes to the working folder, named after the training file.
    const std::size_t slash = o.input.find_last_of("/\\");
    // Only the last part of the path is kept: "data/train.txt" gives "train.txt.model". Both kinds
    // of slash are recognised.
    o.model = (slash == std::string::npos ? o.input : o.input.substr(slash + 1)) + ".model";
  }
  return o;
}

// Needs one prediction per example, in the order of the problem's labels, since the two are paired
// by position. Regressions get two figures; every other type, one-class included, gets the
// accuracy.
void report_cross_validation(const libsvm_problem& problem, const libsvm_parameters& p,
                             const std::vector<double>& predicted) {
  prediction_figures figures;
  for (long i = 0; i < problem.size(); i++) {
    figures.add(predicted[static_cast<std::size_t>(i)], problem.y[static_cast<std::size_t>(i)]);
  }
  if (p.svm_type == libsvm_type::epsilon_svr || p.svm_type == libsvm_type::nu_svr) {
    std::cout << "Cross Validation Mean squared error = " << g_text(figures.mean_squared_error())
              << "\n";
    std::cout << "Cross Validation Squared correlation coefficient = "
              << g_text(figures.squared_correlation()) << "\n";
  } else {
    std::cout << "Cross Validation Accuracy = " << g_text(figures.accuracy_percent()) << "%\n";
  }
}

}  // namespace

int svm_train_main(int argc, char** argv) {
  options o = parse(argc, argv);
  libsvm_problem problem;
  {
    std::ifstream in(o.input, std::ios::binary);
    if (!in) exit_with_message("can't open input file " + o.input);
    try {
      problem = read_libsvm_problem(in);
    } catch (const libsvm_format_error& e) {
      exit_with_message("Wrong input format at line " + std::to_string(e.line));
    }
  }
  libsvm_parameters& p = o.parameters;
  // The default gamma depends on the number of features, so it can be settled only once the file
  // is read, and it has to be settled before the parameters are checked and used. p refers into
  // `o`, so the change stays there.
  resolve_gamma(p, problem);
  if (p.kernel_type == libsvm_kernel_kind::precomputed) {
    // The check answers with a text: empty means that the problem can be used, anything else is
    // the message to end with. libsvm_parameter_problem below follows the same convention.
    const std::string places = precomputed_problem(problem);
    if (!places.empty()) exit_with_message(places);
  }
  const std::string problem_text = libsvm_parameter_problem(problem, p);
  if (!problem_text.empty()) exit_with_message("ERROR: " + problem_text);

  // Every run of the same command gives the same model.
  begin_libsvm_run();
  libsvm_messages messages;
  // -q silences the information only; warnings still reach standard error.
  messages.info = o.quiet ? nullptr : &std::cout;
  messages.warnings = &std::cerr;
  // Has to come before the folds are cut down to the number of examples, which would otherwise
  // become 0.
  if (problem.size() == 0) exit_with_message("ERROR: the training set holds no example");
  if (o.folds > 0) {
    if (o.folds > problem.size()) {
      std::cerr << "WARNING: # folds > # data. Will use # folds = # data instead (i.e., "
                   "leave-one-out cross validation)"
                << std::endl;
      // 10 folds over 4 examples become 4, each leaving out one example.
      o.folds = problem.size();
    }
    const std::vector<double> predicted = libsvm_cross_validation(problem, p, o.folds, messages);
    report_cross_validation(problem, p, predicted);
    std::cout.flush();
    // Cross-validation ends here: no model is trained on the whole set and no model file is
    // written.
    return 0;
  }
  // Only a notice, and training goes on. It is sent as information, not as a warning, so -q hides
  // it.
  if ((p.svm_type == libsvm_type::c_svc || p.svm_type == libsvm_type::nu_svc) &&
      libsvm_labels(problem).size() < 2 && messages.info) {
    *messages.info << "WARNING: training data in only one class.\n";
  }
  libsvm_trained trained;
  try {
    trained = libsvm_train(problem, p, messages);
  } catch (const libsvm_failure& e) {
    exit_with_message(std::string("ERROR: ") + e.what());
  }
  // Reached only after training succeeded, so a failed run leaves an existing model file as it
  // was.
  const bool written = write_output_file(
      o.model, [&](std::ostream& out) { write_libsvm_model(out, trained.model); });
  if (!written) exit_with_message("can't save model to file " + o.model);
  std::cout.flush();
  return 0;
}
