// The texts of the grid's results as svm-grid writes them: numbers as
// Python prints its floats, the lines of FILE.out and of standard output,
// and the CSV of every cell.
#ifndef ORVANE_CLI_GRID_TEXT_H
#define ORVANE_CLI_GRID_TEXT_H

#include <string>

// A float as Python's repr() writes it: the shortest digits that read back
// as the same number, in positional notation from 1e-4 up to 1e16 (with
// ".0" when whole), in exponent notation otherwise ("3.0517578125e-05").
std::string python_float(double v);

// A rate as the grid reports it: the figure svm-train prints ("%g"), read
// back as Python reads it, written as Python writes it ("97.5", "95.0").
double printed_rate(double v);
std::string rate_text(double v);

#endif
