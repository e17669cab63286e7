#include "cli/grid_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The whole text as a finite number, or nothing.
std::optional<double> number(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> whole(const std::string& text) {
  const std::optional<double> v = number(text);
  if (!v || *v != std::floor(*v) || std::fabs(*v) > 1e9) return std::nullopt;
  return static_cast<int>(*v);
}

std::string needs(const std::string& name, const char* what, const std::string& value) {
  return name + " needs " + what + ", not '" + value + "'";
}

}  // namespace

bool is_svm_train_option(const std::string& name, bool* takes_value) {
  static const char* const with_value[] = {"-s", "-t", "-d", "-g", "-r", "-c", "-n",
                                           "-p", "-m", "-e", "-h"};
  *takes_value = true;
  for (const char* o : with_value) {
    if (name == o) return true;
  }
  // -wi: the label follows the w.
  if (name.size() > 2 && name.compare(0, 2, "-w") == 0) return true;
  *takes_value = false;
  return name == "-q";
}

std::string read_svm_train_option(const std::string& name, const std::string& value,
                                  svm_train_options& o) {
  if (name == "-q") {
    o.quiet = true;
    return std::string();
  }
  if (name == "-s" || name == "-t" || name == "-d" || name == "-h") {
    const std::optional<int> v = whole(value);
    if (!v) return needs(name, "a whole number", value);
    if (name == "-s") o.svm_type = *v;
    if (name == "-t") o.kernel_type = *v;
    if (name == "-d") o.degree = *v;
    if (name == "-h") {
      if (*v != 0 && *v != 1) return "shrinking != 0 and shrinking != 1";
      o.shrinking = *v == 1;
    }
    return std::string();
  }
  const std::optional<double> v = number(value);
  if (name.compare(0, 2, "-w") == 0 && name.size() > 2) {
    const std::optional<double> label = number(name.substr(2));
    if (!label) return "-wi needs a label after -w, not '" + name + "'";
    if (!v) return needs(name, "a number", value);
    o.weights.emplace_back(*label, *v);
    return std::string();
  }
  if (!v) return needs(name, "a number", value);
  if (name == "-g") {
    // svm-train takes a gamma of 0 as none given.
    if (*v == 0) {
      o.gamma.reset();
    } else {
      o.gamma = *v;
    }
  } else if (name == "-r") {
    o.coef0 = *v;
  } else if (name == "-c") {
    o.C = *v;
  } else if (name == "-n") {
    o.nu = *v;
  } else if (name == "-p") {
    o.epsilon = *v;
  } else if (name == "-m") {
    o.cache_mb = *v;
  } else if (name == "-e") {
    o.tolerance = *v;
  } else {
    return "unknown option '" + name + "'";
  }
  return std::string();
}

std::string check_svm_train_options(const svm_train_options& o) {
  // svm-train's own checks, in its words and its order.
  if (o.svm_type < 0 || o.svm_type > 4) return "unknown svm type";
  if (o.kernel_type < 0 || o.kernel_type > 4) return "unknown kernel type";
  if (o.gamma && *o.gamma < 0) return "gamma < 0";
  if (o.kernel_type == 1 && o.degree < 0) return "degree of polynomial kernel < 0";
  if (o.cache_mb <= 0) return "cache_size <= 0";
  if (o.tolerance <= 0) return "eps <= 0";
  if ((o.svm_type == 0 || o.svm_type == 3 || o.svm_type == 4) && o.C <= 0) return "C <= 0";
  if ((o.svm_type == 1 || o.svm_type == 2 || o.svm_type == 4) && (o.nu <= 0 || o.nu > 1)) {
    return "nu <= 0 or nu > 1";
  }
  if (o.svm_type == 3 && o.epsilon < 0) return "p < 0";
  for (const auto& [label, weight] : o.weights) {
    if (weight < 0) return "a class weight (-w" + std::to_string(label) + ") < 0";
  }
  if (o.kernel_type == 4) {
    return "precomputed kernels (-t 4) cannot be gridded: their values come with the data, "
           "and there is no gamma to vary";
  }
  return std::string();
}

double default_gamma(long features) { return features > 0 ? 1.0 / static_cast<double>(features) : 1; }

brindle::settings to_settings(const svm_train_options& o, double C, double gamma, long examples,
                              long features) {
  brindle::settings s;
  switch (o.svm_type) {
    case 1: s.task = brindle::task::nu_classification; break;
    case 2: s.task = brindle::task::distribution; break;
    case 3: s.task = brindle::task::regression; break;
    case 4: s.task = brindle::task::nu_regression; break;
    default: s.task = brindle::task::classification; break;
  }
  // nu-regression's bound is C / n where LIBSVM's is C; the nu
  // classifiers' solutions do not depend on C.
  s.C = o.svm_type == 4 && examples > 0 ? C / static_cast<double>(examples) : C;
  s.nu = o.nu;
  s.epsilon = o.epsilon;
  s.class_weights = o.weights;
  s.tolerance = o.tolerance;
  s.cache_mb = std::max(1, static_cast<int>(std::min(o.cache_mb, 1e6)));
  s.scale = false;
  s.shrinking = o.shrinking;
  // svm-train has no iteration limit worth the name (ten million, or 100
  // per example); neither has the grid.
  s.max_iterations = std::max<long>(10000000L, 100 * examples);

  brindle::kernel_spec& k = s.kernel;
  k.parameters.clear();
  switch (o.kernel_type) {
    case 0:
      k.name = "dot";
      break;
    case 1: {
      // (gamma <x,y> + coef0)^degree: the product of `degree` copies of
      // gamma <x,y> + coef0, each over every attribute.
      k.name = "prod_aggregation";
      const int parts = std::max(1, o.degree);
      for (int i = 0; i < parts; i++) {
        brindle::kernel_spec part;
        part.name = "lin_dot";
        // Degree 0 is the constant 1.
        part.parameters = o.degree == 0
                              ? std::vector<std::pair<std::string, double>>{{"a", 0}, {"b", 1}}
                              : std::vector<std::pair<std::string, double>>{{"a", gamma},
                                                                            {"b", o.coef0}};
        part.first = 1;
        part.last = std::max<long>(features, 1);
        k.parts.push_back(part);
      }
      break;
    }
    case 3:
      k.name = "neural";
      k.parameters = {{"a", gamma}, {"b", o.coef0}};
      break;
    default:
      k.name = "radial";
      k.parameters = {{"gamma", gamma}};
      break;
  }
  return s;
}
