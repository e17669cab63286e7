#include "engine/tasks/model_record.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

namespace {

const char* const prefix = "#model ";
// The comment line the writer puts before the record's lines.
const char* const heading = "# model record: the settings that applying this model needs";
const std::size_t alphas_per_line = 6;

// Model files are written at 16 significant digits; the record too.
std::ostringstream precise_stream() {
  std::ostringstream out;
  out.precision(16);
  return out;
}

double number(const std::string& key, const std::string& text) {
  try {
    return string2svmfloat(text);
  } catch (const no_number_exception&) {
    throw read_exception("Invalid value in the model record: " + key + " " + text);
  }
}

// The words of a record line after its key.
std::vector<std::string> words_of(std::istringstream& line) {
  std::vector<std::string> words;
  std::string word;
  while (line >> word) words.push_back(word);
  return words;
}

double one_number(const std::string& key, std::istringstream& line) {
  const std::vector<std::string> words = words_of(line);
  if (words.size() != 1) throw read_exception("Invalid value in the model record: " + key);
  return number(key, words[0]);
}

}  // namespace

model_record make_model_record(const parameters_c& p, const kernel_c& k,
                               const example_set_c* training) {
  model_record r;
  r.present = true;
  r.pattern = p.pattern;
  r.distribution = p.distribution;
  r.nu_given = p.nu_given;
  r.nu = p.nu;
  r.scale = p.scale;
  r.scale_y = p.scale_y;
  if (training != nullptr && training->initialised_scale() &&
      training->get_scale_form() != example_set_c::scale_form::chosen) {
    r.scale_form = training->get_scale_form();
  }
  r.biased = p.biased;
  r.epsilon_pos = p.epsilon_pos;
  r.epsilon_neg = p.epsilon_neg;
  r.Lpos = p.Lpos;
  r.Lneg = p.Lneg;
  r.quadraticLossPos = p.quadraticLossPos;
  r.quadraticLossNeg = p.quadraticLossNeg;
  r.use_min_prediction = p.use_min_prediction;
  r.min_prediction = p.min_prediction;
  if (p.pattern) r.labels = {-1, 1};
  r.kernel_definition = kernel_definition(k);
  return r;
}

void write_model_record(std::ostream& out, const model_record& r) {
  std::ostringstream text = precise_stream();
  text << heading << "\n";
  text << prefix << (r.pattern ? "pattern" : "regression") << "\n";
  if (r.distribution) text << prefix << "distribution\n";
  if (r.nu_given) text << prefix << "nu " << r.nu << "\n";
  text << prefix << (r.scale ? "scale" : "no_scale") << "\n";
  // Only the spread form has a line: a centred model's record reads as
  // it did before the form existed.
  if (r.scale && r.scale_form == example_set_c::scale_form::spread) {
    text << prefix << "scale_form spread\n";
  }
  text << prefix << "scale_y " << r.scale_y << "\n";
  text << prefix << (r.biased ? "biased" : "unbiased") << "\n";
  text << prefix << "epsilon+ " << r.epsilon_pos << "\n";
  text << prefix << "epsilon- " << r.epsilon_neg << "\n";
  text << prefix << "L+ " << r.Lpos << "\n";
  text << prefix << "L- " << r.Lneg << "\n";
  if (r.quadraticLossPos) text << prefix << "quadraticLoss+\n";
  if (r.quadraticLossNeg) text << prefix << "quadraticLoss-\n";
  if (r.use_min_prediction) text << prefix << "min_prediction " << r.min_prediction << "\n";
  if (!r.labels.empty()) {
    text << prefix << "labels";
    for (double label : r.labels) text << " " << label;
    text << "\n";
  }
  for (const pair_machine& machine : r.machines) {
    text << prefix << "machine " << r.labels[static_cast<std::size_t>(machine.negative)] << " "
         << r.labels[static_cast<std::size_t>(machine.positive)] << "\n";
    text << prefix << "  b " << machine.b << "\n";
    // A few multipliers per line, each after the number of its example in
    // the set above (from 1).
    for (std::size_t j = 0; j < machine.alphas.size(); j++) {
      if (j % alphas_per_line == 0) text << prefix << "  alphas";
      text << " " << machine.examples[j] + 1 << ":" << machine.alphas[j];
      if (j % alphas_per_line == alphas_per_line - 1 || j + 1 == machine.alphas.size()) {
        text << "\n";
      }
    }
  }
  // Each sigmoid after the two classes it tells apart, the positive one
  // second: P(positive | f) = 1 / (1 + exp(A f + B)).
  const long k = static_cast<long>(r.labels.size());
  std::size_t s = 0;
  for (long a = 0; a < k && s < r.sigmoids.size(); a++) {
    for (long c = a + 1; c < k && s < r.sigmoids.size(); c++, s++) {
      text << prefix << "sigmoid " << r.labels[static_cast<std::size_t>(a)] << " "
           << r.labels[static_cast<std::size_t>(c)] << " " << r.sigmoids[s].A << " "
           << r.sigmoids[s].B << "\n";
    }
  }
  if (r.laplace_scale > 0) text << prefix << "laplace " << r.laplace_scale << "\n";
  text << prefix << "kernel\n";
  std::istringstream definition(r.kernel_definition);
  std::string line;
  while (std::getline(definition, line)) text << prefix << "  " << line << "\n";
  text << prefix << "end\n";
  out << text.str();
}

model_record read_model_record(std::istream& in) {
  model_record r;
  std::string line;
  bool in_kernel = false;
  bool ended = false;
  // The heading was read: the record's lines follow it.
  bool headed = false;
  std::string kernel_text;
  while (!ended && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 7, prefix) != 0) {
      // The record is one block of lines; a line of anything else after
      // it has begun ends it.
      if (r.present) break;
      headed = headed || line == heading;
      continue;
    }
    r.present = true;
    const std::string body = line.substr(7);
    if (in_kernel) {
      if (body == "end") {
        in_kernel = false;
        ended = true;
      } else {
        // The definition lines are indented by two blanks.
        kernel_text += body.compare(0, 2, "  ") == 0 ? body.substr(2) : body;
        kernel_text += "\n";
      }
      continue;
    }
    std::istringstream fields(body);
    std::string key;
    fields >> key;
    if (key == "pattern") {
      r.pattern = 1;
    } else if (key == "regression") {
      r.pattern = 0;
    } else if (key == "distribution") {
      r.distribution = 1;
    } else if (key == "nu") {
      r.nu = one_number(key, fields);
      r.nu_given = 1;
    } else if (key == "scale") {
      r.scale = 1;
    } else if (key == "no_scale") {
      r.scale = 0;
    } else if (key == "scale_form") {
      const std::vector<std::string> words = words_of(fields);
      if (words.size() == 1 && words[0] == "spread") {
        r.scale_form = example_set_c::scale_form::spread;
      } else if (words.size() == 1 && words[0] == "centred") {
        r.scale_form = example_set_c::scale_form::centred;
      } else {
        throw read_exception("Invalid value in the model record: " + body);
      }
    } else if (key == "scale_y") {
      r.scale_y = one_number(key, fields) != 0;
    } else if (key == "biased") {
      r.biased = 1;
    } else if (key == "unbiased") {
      r.biased = 0;
    } else if (key == "epsilon+") {
      r.epsilon_pos = one_number(key, fields);
    } else if (key == "epsilon-") {
      r.epsilon_neg = one_number(key, fields);
    } else if (key == "L+") {
      r.Lpos = one_number(key, fields);
    } else if (key == "L-") {
      r.Lneg = one_number(key, fields);
    } else if (key == "quadraticLoss+") {
      r.quadraticLossPos = 1;
    } else if (key == "quadraticLoss-") {
      r.quadraticLossNeg = 1;
    } else if (key == "min_prediction") {
      r.min_prediction = one_number(key, fields);
      r.use_min_prediction = 1;
    } else if (key == "labels") {
      r.labels.clear();
      for (const std::string& word : words_of(fields)) r.labels.push_back(number(key, word));
    } else if (key == "machine") {
      const std::vector<std::string> words = words_of(fields);
      if (words.size() != 2) throw read_exception("Invalid machine in the model record: " + body);
      pair_machine machine;
      machine.negative = class_index(r.labels, number(key, words[0]));
      machine.positive = class_index(r.labels, number(key, words[1]));
      if (machine.negative < 0 || machine.positive < 0) {
        throw read_exception("The model record's machine " + words[0] + " " + words[1] +
                             " names a class its labels line does not");
      }
      r.machines.push_back(machine);
    } else if (key == "b" || key == "alphas") {
      if (r.machines.empty()) {
        throw read_exception("The model record gives " + key + " before its first machine");
      }
      pair_machine& machine = r.machines.back();
      if (key == "b") {
        machine.b = one_number(key, fields);
      } else {
        for (const std::string& item : words_of(fields)) {
          const std::size_t colon = item.find(':');
          const double place = colon == std::string::npos ? 0 : number(key, item.substr(0, colon));
          if (!(place >= 1 && place <= 2147483647.0) || place != std::floor(place)) {
            throw read_exception("Invalid value in the model record: alphas " + item);
          }
          machine.examples.push_back(static_cast<long>(place) - 1);
          machine.alphas.push_back(number(key, item.substr(colon + 1)));
        }
      }
    } else if (key == "sigmoid") {
      const std::vector<std::string> words = words_of(fields);
      if (words.size() != 4) throw read_exception("Invalid sigmoid in the model record: " + body);
      // The sigmoids come in the order of the pairs their labels name.
      const long k = static_cast<long>(r.labels.size());
      const long a = class_index(r.labels, number(key, words[0]));
      const long c = class_index(r.labels, number(key, words[1]));
      const long at = static_cast<long>(r.sigmoids.size());
      if (a < 0 || c <= a || a * k - a * (a + 1) / 2 + (c - a - 1) != at) {
        throw read_exception("The model record's sigmoid " + words[0] + " " + words[1] +
                             " is not the next pair of its labels");
      }
      sigmoid_c sigmoid;
      sigmoid.A = number(key, words[2]);
      sigmoid.B = number(key, words[3]);
      r.sigmoids.push_back(sigmoid);
    } else if (key == "laplace") {
      r.laplace_scale = one_number(key, fields);
      if (!(r.laplace_scale > 0)) throw read_exception("Invalid value in the model record: laplace");
    } else if (key == "kernel") {
      in_kernel = true;
    } else if (key == "end") {
      ended = true;
    }
    // Other keys belong to later versions of the record and are passed over.
  }
  // Every record ends with its "end" line: without it the file was cut (or
  // edited) within the record, and what is missing would silently default.
  if ((r.present || headed) && !ended) {
    throw read_exception("The model file is incomplete: its model record has no end line");
  }
  r.kernel_definition = kernel_text;
  return r;
}

std::string unrecorded_model_problem(const std::string& text, long examples, bool alphas) {
  if (examples == 0) return "The model file holds no examples";
  // A data file (a LIBSVM file, an example set without multipliers) given
  // in the model's place, or a model of more than two classes (whose
  // multipliers are all in the record) cut before its record.
  if (!alphas) {
    return "The file is no model (or one cut before its model record): its examples carry no "
           "multipliers (alphas) and it has no model record";
  }
  // The writer ends every line. A last line without its end was cut: it
  // may read as a shorter number, an example without its label, or the
  // first characters of the record's heading.
  const std::size_t last_end = text.find_last_of('\n');
  const std::size_t last_start = last_end == std::string::npos ? 0 : last_end + 1;
  if (text.find_first_not_of(" \t\r\f", last_start) != std::string::npos) {
    return "The model file is incomplete: its last line is cut short";
  }
  return "";
}

void apply_model_record(const model_record& r, parameters_c& p) {
  p.pattern = r.pattern;
  p.distribution = r.distribution;
  p.nu_given = r.nu_given;
  p.nu = r.nu;
  p.scale = r.scale;
  p.scale_y = r.scale_y;
  p.biased = r.biased;
  p.epsilon_pos = r.epsilon_pos;
  p.epsilon_neg = r.epsilon_neg;
  p.Lpos = r.Lpos;
  p.Lneg = r.Lneg;
  p.quadraticLossPos = r.quadraticLossPos;
  p.quadraticLossNeg = r.quadraticLossNeg;
  p.use_min_prediction = r.use_min_prediction;
  p.min_prediction = r.min_prediction;
}

std::unique_ptr<kernel_c> record_kernel(const model_record& r) {
  if (r.kernel_definition.empty()) throw read_exception("The model record names no kernel");
  std::istringstream definition(r.kernel_definition);
  kernel_container_c container;
  definition >> container;
  return container.get_kernel();
}

std::string kernel_definition(const kernel_c& k) {
  std::ostringstream text = precise_stream();
  text << k;
  // Composite kernels write a comment line where their reader expects the
  // "@" line that introduces a sub-kernel; the definition must read back.
  std::istringstream written(text.str());
  std::string definition;
  std::string line;
  auto ends_with = [&line](const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  while (std::getline(written, line)) {
    if (line.rfind("# ", 0) == 0 && ends_with(". part of aggregation kernel")) {
      line = "@part";
    } else if (line == "# subkernel of lintransform kernel") {
      line = "@subkernel";
    } else if (line == "# inner kernel of regularized kernel") {
      line = "@inner";
    }
    definition += line + "\n";
  }
  return definition;
}

std::string kernel_summary(const std::string& definition) {
  std::istringstream lines(definition);
  std::string line;
  std::string summary;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (!summary.empty()) summary += ", ";
    summary += line;
  }
  return summary;
}
