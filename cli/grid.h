// brindle grid [grid options] [svm-train options] FILE: cross-validated
// accuracy (or mean squared error) over a grid of C and gamma, as svm-grid
// runs it, with its options, its FILE.out lines and its last line "C GAMMA
// RATE" on standard output; beside them FILE.grid.csv (every cell) and
// FILE.grid.png (the contour of the rates with the best cell marked).
#ifndef ORVANE_CLI_GRID_H
#define ORVANE_CLI_GRID_H

// Runs the command; argv[1] is "grid". Returns the exit status.
int grid_main(int argc, char** argv);

#endif
