// The training sink is part of the engine's public face; this name stays
// includable for the engine's own files.
#include "brindle/training_sink.h"
