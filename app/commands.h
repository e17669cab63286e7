// The three commands behind the window's buttons and the brindle command
// line, each on the run state it is handed: the front ends give Learn and
// Optimize learn_state, Predict predict_state (app/run_state.h).
#ifndef ORVANE_APP_COMMANDS_H
#define ORVANE_APP_COMMANDS_H

#include <string>

struct run_state;

// The chosen input file, "input.txt" at start; the open dialog changes it.
extern std::string InputFilename;

void learn(run_state& s);
void predict(run_state& s);
// Predict with the model in the file `model` for every example set of the
// file `data`; the first set's predictions go to `out` (empty: the data
// file's name with "-pred" inserted).
void predict_model_data(run_state& s, const std::string& model, const std::string& data,
                        const std::string& out);
void optimize(run_state& s);

#endif
