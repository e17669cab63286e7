#include "app/commands.h"
#include "engine/globals.h"

void optimize() { output_stream << "*** Brindle version 2.1.4 ***" << std::endl; }
