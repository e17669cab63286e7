// Kept under its old name for includes written against it; the file lives in
// the folder of its area.
#include "engine/solver/smo.h"
