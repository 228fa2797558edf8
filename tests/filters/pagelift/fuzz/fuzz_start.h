// Start-up shared by the Pagelift fuzz targets.
#pragma once

// Starts the interpreter with Pagelift's prolog in the restricted state and
// sends standard output to /dev/null; aborts when that fails.
void Fuzz_StartPagelift();
