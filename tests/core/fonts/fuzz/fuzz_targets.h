// One run of each font reader over untrusted bytes, shared by the libFuzzer
// targets and the mutation test of the ordinary test build.
#ifndef FUZZ_TARGETS_H
#define FUZZ_TARGETS_H

#include <stddef.h>
#include <stdint.h>

// The TrueType/OpenType reader: whole-font load and write back, the glyph
// name and metrics maps with and without an encoding, the information.
int fuzz_ttf_one(const uint8_t *data, size_t size);

// The CFF reader, glyph names, the Type 2 interpreter in box and trace mode
// and the conversion to Type 1.
int fuzz_cff_one(const uint8_t *data, size_t size);

#endif
