// A large, varied bibliography for round trips and timing: macros that use
// macros, preambles, cross-references, 8-bit text, text outside entries.
#ifndef REFLOOM_BIBGEN_H
#define REFLOOM_BIBGEN_H

#include <string>

std::string Bib_GenerateLarge(int entries);

#endif
