#include "cli/grid_data.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine/core/globals.h"

brindle::dataset sparse_rows::data() const {
  return brindle::dataset::csr(indptr.data(), indices.data(), values.data(), size(), features,
                               labels.data());
}

namespace {

// A number of example text, through the engine's own grammar.
bool read_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  try {
    value = string2svmfloat(text);
  } catch (const general_exception&) {
    return false;
  }
  return value == value && value - value == 0;
}

}  // namespace

bool read_sparse_rows(std::istream& in, sparse_rows& rows, std::string& problem) {
  std::string line;
  long number = 0;
  auto wrong = [&]() {
    problem = "Wrong input format at line " + std::to_string(number);
    return false;
  };
  while (std::getline(in, line)) {
    number++;
    std::size_t at = 0;
    auto skip_blanks = [&]() {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) at++;
    };
    auto token = [&]() {
      skip_blanks();
      const std::size_t start = at;
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') at++;
      return line.substr(start, at - start);
    };
    const std::string label = token();
    if (label.empty()) continue;
    double y = 0;
    if (!read_number(label, y)) return wrong();
    long previous = 0;
    for (std::string item = token(); !item.empty(); item = token()) {
      const std::size_t colon = item.find(':');
      if (colon == std::string::npos || colon == 0) return wrong();
      const std::string index_text = item.substr(0, colon);
      for (char c : index_text) {
        if (c < '0' || c > '9') return wrong();
      }
      errno = 0;
      const long index = std::strtol(index_text.c_str(), nullptr, 10);
      // Indices ascend from 1, as svm-train requires.
      if (errno != 0 || index <= previous || index > std::numeric_limits<std::int32_t>::max()) {
        return wrong();
      }
      double value = 0;
      if (!read_number(item.substr(colon + 1), value)) return wrong();
      previous = index;
      if (index > rows.features) rows.features = index;
      if (value == 0) continue;
      rows.indices.push_back(static_cast<std::int32_t>(index - 1));
      rows.values.push_back(value);
    }
    rows.labels.push_back(y);
    rows.indptr.push_back(static_cast<std::int64_t>(rows.indices.size()));
  }
  return true;
}
