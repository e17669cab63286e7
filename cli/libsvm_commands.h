// LIBSVM's three programs as brindle commands: `brindle svm-train`,
// `brindle svm-predict` and `brindle svm-scale` (also installed as
// brindle-svm-train, brindle-svm-predict and brindle-svm-scale), with
// LIBSVM 3.24's options, defaults, files, printed lines and exit statuses,
// so that the scripts written for them run unchanged.
#ifndef ORVANE_CLI_LIBSVM_COMMANDS_H
#define ORVANE_CLI_LIBSVM_COMMANDS_H

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

// When the command line asks for one of the three (by the program's name
// or by the first argument), runs it and returns its exit status;
// otherwise nothing.
std::optional<int> run_libsvm_command(int argc, char** argv);

// The programs; argv[0] is the command's name, the options follow.
int svm_train_main(int argc, char** argv);
int svm_predict_main(int argc, char** argv);
int svm_scale_main(int argc, char** argv);

// An option value as LIBSVM's programs take it: a whole number, or any
// number. Nothing for a text that is not one.
std::optional<long> whole_option(const std::string& text);
std::optional<double> number_option(const std::string& text);

// Ends a LIBSVM command as its programs do: the usage on standard output,
// or a message on standard error; exit status 1 either way.
[[noreturn]] void exit_with_usage(const char* usage);
[[noreturn]] void exit_with_message(const std::string& message);

// printf's "%.*g" of `v`, the notation LIBSVM's programs print.
std::string g_text(double v, int digits = 6);

// The figures LIBSVM reports of predictions against labels: the share of
// equal ones, the mean squared error and the squared correlation.
struct prediction_figures {
  void add(double predicted, double label);
  double accuracy_percent() const;
  double mean_squared_error() const;
  double squared_correlation() const;
  long count = 0;
  long correct = 0;

 private:
  double error = 0, sv = 0, sy = 0, svv = 0, syy = 0, svy = 0;
};

// Writes an output file whole or not at all (through a temporary file
// beside it); a target that is no regular file (/dev/null, a pipe) is
// written straight, never replaced. False when it cannot be written.
bool write_output_file(const std::string& name, const std::function<void(std::ostream&)>& write);

#endif
