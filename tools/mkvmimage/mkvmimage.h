// The start-up image writer's steps: PostScript text to a token table with
// binary tokens, LZW compression, and the enciphered image.
#ifndef MKVMIMAGE_H
#define MKVMIMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The token table and binary tokens of a PostScript text. False with a
// message (and the line) when the text cannot be put in that form.
bool VMI_Tokenize(const std::string &source, Bytes *out, std::string *error);

// LZW with a growing table (9 to 12 bits, one code early), a clear code at
// the start and whenever the table is full, and the end-of-data code.
Bytes VMI_Compress(const Bytes &data);

// The whole image: optional tokens, LZW, zero bytes up to whole 8-byte
// blocks, IDEA under the key of the image's name.
bool VMI_Build(const std::string &source, const std::string &name, bool tokens, Bytes *image,
               std::string *error);

#endif
