// brindle svm-predict [options] test_file model_file output_file
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/libsvm_model.h"
#include "app/libsvm_predict.h"
#include "app/libsvm_problem.h"
#include "cli/libsvm_commands.h"

namespace {

// Applies a saved model to a test file, writing one output line per example and, unless quiet,
// printing how well the predictions match the file's labels. svm_predict_main settles the options
// and checks the files first, then loads the model, then parses the examples. One loop predicts
// each row, adds its line to a text held in memory and feeds the running figures. The output file
// gets that text only after the last row, and the figures are printed after that.
const char* const usage =
    "Usage: svm-predict [options] test_file model_file output_file\n"
    "(brindle's svm-predict: applies LIBSVM's model files, and brindle svm-train's)\n"
    "options:\n"
    "-b probability_estimates : 1 to write the probability of every class (or the Laplace\n"
    "   scale of a regression), 0 not to (default 0); one-class models have none\n"
    "-q : quiet (nothing on standard output)\n";

}  // namespace

int svm_predict_main(int argc, char** argv) {
  int probability = 0;
  bool quiet = false;
  int i = 1;
  // Stops at the first argument that is not an option (a lone "-" counts as a file name), which
  // leaves i at test_file. For "svm-predict -b 1 t m o" the loop ends with i = 3, and 3 + 3 equals
  // argc, 6, so exactly three names remain.
  for (; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "-q") {
      quiet = true;
      continue;
    }
    if (arg == "-b") {
      if (i + 1 >= argc) exit_with_usage(usage);
      const std::optional<long> v = whole_option(argv[++i]);
      if (!v) exit_with_usage(usage);
      probability = static_cast<int>(*v);
      continue;
    }
    std::cerr << "Unknown option: " << arg << std::endl;
    exit_with_usage(usage);
  }
  if (i + 3 != argc) exit_with_usage(usage);
  const std::string test_name = argv[i], model_name = argv[i + 1], output_name = argv[i + 2];
  // Null under -q; each report below tests it before printing.
  std::ostream* info = quiet ? nullptr : &std::cout;

  libsvm_problem test;
  {
    std::ifstream in(test_name, std::ios::binary);
    if (!in) exit_with_message("can't open input file " + test_name);
    // The output file must be writable before any work is done.
    {
      // Opened to append, so that an existing file is not cut short; one
      // that was not there before goes again until the predictions are in.
      const bool existed = static_cast<bool>(std::ifstream(output_name));
      if (!std::ofstream(output_name, std::ios::app)) exit_with_message("can't open output file " + output_name);
      if (!existed) std::remove(output_name.c_str());
    }
    libsvm_model model;
    {
      std::ifstream model_in(model_name, std::ios::binary);
      if (!model_in) exit_with_message("can't open model file " + model_name);
      try {
        model = read_libsvm_model(model_in);
      } catch (const libsvm_failure& e) {
        exit_with_message("can't open model file " + model_name + "\n" + e.what());
      }
    }
    // Only the value 1 asks for probabilities. Another whole number, such as 2, predicts as 0 does
    // but without the notice below.
    if (probability == 1 && !model.has_probability()) {
      exit_with_message("Model does not support probabiliy estimates");
    }
    if (probability == 0 && model.has_probability() && info) {
      *info << "Model supports probability estimates, but disabled in prediction.\n";
    }
    // The test file was opened before the model, so a missing one is reported first, but its lines
    // are parsed only once the model has been accepted.
    try {
      test = read_libsvm_problem(in);
    } catch (const libsvm_format_error& e) {
      exit_with_message("Wrong input format at line " + std::to_string(e.line));
    }

    const libsvm_predictor predictor(model);
    const bool regression =
        model.svm_type == libsvm_type::epsilon_svr || model.svm_type == libsvm_type::nu_svr;
    std::string text;
    if (probability == 1 && model.classification()) {
      text += "labels";
      for (double label : model.labels) text += " " + g_text(label, 17);
      text += "\n";
    }
    if (probability == 1 && regression && info) {
      *info << "Prob. model for test data: target value = predicted value + z,\n"
               "z: Laplace distribution e^(-|z|/sigma)/(2sigma),sigma="
            << g_text(model.probA[0], 6) << "\n";
    }
    prediction_figures figures;
    std::vector<double> probabilities;
    for (long r = 0; r < test.size(); r++) {
      const svm_example x = test.example(r);
      const double y = test.y[static_cast<std::size_t>(r)];
      double v;
      // Beside probabilities the label is printed with 6 digits, otherwise the value gets 17,
      // enough to read back the same double: 0.1 appears as 0.1 in the first form and as
      // 0.10000000000000001 in the second. A regression takes the second form even with -b 1.
      if (probability == 1 && model.classification()) {
        v = predictor.predict_probability(x, probabilities);
        text += g_text(v, 6);
        for (double q : probabilities) text += " " + g_text(q, 6);
        text += "\n";
      } else {
        v = predictor.predict(x);
        text += g_text(v, 17) + "\n";
      }
      figures.add(v, y);
    }
    if (!write_output_file(output_name, [&](std::ostream& out) { out << text; })) {
      exit_with_message("can't open output file " + output_name);
    }
    if (info) {
      // Whatever is not a regression, one-class models included, is reported as a share of equal
      // labels.
      if (regression) {
        *info << "Mean squared error = " << g_text(figures.mean_squared_error()) << " (regression)\n";
        *info << "Squared correlation coefficient = " << g_text(figures.squared_correlation())
              << " (regression)\n";
      } else {
        *info << "Accuracy = " << g_text(figures.accuracy_percent()) << "% (" << figures.correct
              << "/" << figures.count << ") (classification)\n";
      }
    }
  }
  std::cout.flush();
  return 0;
}
