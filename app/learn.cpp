#include "app/commands.h"
#include "engine/globals.h"

std::string InputFilename = "input.txt";

void learn() { output_stream << "*** Brindle version 2.1.4 ***" << std::endl; }
