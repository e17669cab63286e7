// The three commands behind the window's buttons and the brindle command line.
#ifndef ORVANE_APP_COMMANDS_H
#define ORVANE_APP_COMMANDS_H

#include <string>

// The chosen input file, "input.txt" at start; the open dialog changes it.
extern std::string InputFilename;

void learn();
void predict();
// Predict with the model in the file `model` for every example set of the
// file `data`; the first set's predictions go to `out` (empty: the data
// file's name with "-pred" inserted).
void predict_model_data(const std::string& model, const std::string& data,
                        const std::string& out);
void optimize();

#endif
