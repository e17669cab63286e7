// Small helpers for the example set tests: build sets, read text, and turn
// a set into plain values that compare with ==.
#ifndef ORVANE_TESTS_EXAMPLE_SET_HELPERS_H
#define ORVANE_TESTS_EXAMPLE_SET_HELPERS_H

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/example_set.h"

struct plain_example {
  std::vector<std::pair<int, double>> pairs;  // 0-based index, value
  double y = 0;
  double alpha = 0;
  bool operator==(const plain_example& o) const {
    return pairs == o.pairs && y == o.y && alpha == o.alpha;
  }
};

inline std::ostream& operator<<(std::ostream& out, const plain_example& e) {
  out << "{";
  for (const auto& p : e.pairs) out << p.first << ":" << p.second << " ";
  return out << "y " << e.y << " a " << e.alpha << "}";
}

inline plain_example plain(const svm_example& e) {
  plain_example p;
  for (long k = 0; k < e.length; k++) p.pairs.emplace_back(e.pairs[k].index, e.pairs[k].value);
  p.y = e.y;
  p.alpha = e.alpha;
  return p;
}

// The examples of a compact set, in slot order.
inline std::vector<plain_example> examples_of(const example_set_c& set) {
  std::vector<plain_example> all;
  for (long i = 0; i < set.size(); i++) all.push_back(plain(set.get_example(i)));
  return all;
}

// True when both values agree to a few units in the last place. Text is
// read digit by digit, so a value written with 17 digits reads back within
// a few ulps rather than exactly.
inline bool close_to(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-14 * std::max(std::fabs(a), std::fabs(b));
}

inline bool close_examples(const std::vector<plain_example>& a, const std::vector<plain_example>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].pairs.size() != b[i].pairs.size()) return false;
    for (size_t k = 0; k < a[i].pairs.size(); k++) {
      if (a[i].pairs[k].first != b[i].pairs[k].first) return false;
      if (!close_to(a[i].pairs[k].second, b[i].pairs[k].second)) return false;
    }
    if (!close_to(a[i].y, b[i].y) || !close_to(a[i].alpha, b[i].alpha)) return false;
  }
  return true;
}

// Reads `text` into `set`; returns the error message, or "" when none.
inline std::string read_into(example_set_c& set, const std::string& text) {
  std::istringstream in(text);
  try {
    in >> set;
  } catch (const general_exception& e) {
    return e.error_msg.empty() ? std::string("<empty message>") : e.error_msg;
  }
  return "";
}

inline std::string written(example_set_c& set) {
  std::ostringstream out;
  out << set;
  return out.str();
}

// Appends an example with the given dense attribute values.
inline void append(example_set_c& set, std::vector<double> values, double y, double alpha = 0) {
  values.resize(set.get_dim());
  values.push_back(y);
  values.push_back(alpha);
  set.put_example(values.data());
}

#endif
