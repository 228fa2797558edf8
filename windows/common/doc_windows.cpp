// The document windows a program links; zero-initialised, never dynamically.
#include "doc_windows.h"

DocWindows_Struct DocWindows;
