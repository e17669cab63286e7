// The kinds of file the windows' choosers offer, the same on both.
#ifndef ORVANE_UI_FILE_FILTERS_H
#define ORVANE_UI_FILE_FILTERS_H

#include <string>
#include <vector>

// One entry of a chooser's list of file types: its name and the names it
// shows, one pattern or several ("*.txt", "*-svm*"; "*" for all files).
struct file_filter {
  std::string description;
  std::vector<std::string> patterns;
};

// The input file's chooser: our files and LIBSVM's (data and models),
// then each kind alone, then all files. A name typed without an extension
// gets ".txt", the first pattern's.
std::vector<file_filter> input_file_filters();
// The model chooser of Predict: model files as Learn and LIBSVM name
// them, then all files.
std::vector<file_filter> model_file_filters();

// `name` as the chooser's user meant it: a name typed without an
// extension gets the one of the filters' first pattern ("*.txt": .txt),
// unless it names an existing file that has no such twin (a file picked
// from the list is taken as it is).
std::string with_default_extension(const std::string& name, const std::vector<file_filter>& filters);

#endif
