// A training file in LIBSVM's format ("LABEL INDEX:VALUE ...", indices
// from 1 and ascending), read as svm-train reads it, into the arrays the
// engine's datasets are made from (so that they can also be sent to other
// processes as they are).
#ifndef ORVANE_CLI_GRID_DATA_H
#define ORVANE_CLI_GRID_DATA_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <brindle/brindle.h>

struct sparse_rows {
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int32_t> indices;  // from 0
  std::vector<double> values;
  std::vector<double> labels;
  long features = 0;  // the largest index

  long size() const { return static_cast<long>(labels.size()); }
  brindle::dataset data() const;
};

// Reads `in`; on a line that is not LIBSVM's format returns false with
// `problem` set to svm-train's "Wrong input format at line N". Lines that
// hold nothing (or blanks only) are skipped.
bool read_sparse_rows(std::istream& in, sparse_rows& rows, std::string& problem);

#endif
