// The three commands behind the window's buttons and the brindle command line.
#ifndef ORVANE_APP_COMMANDS_H
#define ORVANE_APP_COMMANDS_H

#include <string>

// The chosen input file, "input.txt" at start; the open dialog changes it.
extern std::string InputFilename;

void learn();
void predict();
void optimize();

#endif
