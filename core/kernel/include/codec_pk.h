/* TeX PK glyphs: one character packet of a PK file, unpacked into a
 * bitmap of height rows of (width + 7) / 8 bytes, most significant bit
 * first, 1 for black, the bits past the width 0. */
#ifndef CODEC_PK_H
#define CODEC_PK_H

#include <stddef.h>
#include <stdint.h>

#include "codec.h"

/* Bitmaps larger than this are refused: 16-bit sizes could ask for 512 MB. */
#define PK_MAXBITMAP ((size_t)16 << 20)

struct PK_Glyph {
  int32_t code, width, height;
  uint8_t *bits; /* malloc'd, `size` bytes; null for an empty bitmap */
  size_t size;
};

/* Skips the commands before a packet, then reads and unpacks it, leaving
 * the source behind the packet. 0; -1 at the postamble or the end of the
 * data; -2 for a bitmap over PK_MAXBITMAP (the packet is skipped). A
 * malformed packet posts its message and gives the bitmap as decoded. */
int PK_Decode(CODEC_Src *src, PK_Glyph *g);
void PK_Free(PK_Glyph *g);

#endif
