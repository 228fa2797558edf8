// The name a program defines for its messages; the engine's tests are the
// editor's.
#include "engine.h"

const char *szAppName = "Quillet";
