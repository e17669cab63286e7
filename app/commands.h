// The three commands behind the window's buttons and the brindle command
// line, each on the run state it is handed: the front ends give Learn and
// Optimize learn_state, Predict predict_state (app/run_state.h).
#ifndef ORVANE_APP_COMMANDS_H
#define ORVANE_APP_COMMANDS_H

#include <functional>
#include <string>

#include "app/window.h"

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

// The seed of every random draw of the commands that follow (the command
// line's --seed, or the clock).
void seed_commands(unsigned int seed);

// Runs `command` so that nothing escapes it as a crash: a fatal error of a
// command shows its box and gives its status; any other error shows its
// text in a box under `title` with `icon` and gives -1. 0 when the command
// ran to its end. The output file is closed either way.
int run_guarded(const std::function<void()>& command,
                const std::string& title = "*** Program ended because of an error",
                box_icon icon = box_icon::information);

#endif
