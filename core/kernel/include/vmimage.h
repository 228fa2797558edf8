/* The form of start-up images ("name.VM"): PostScript, or a token table
 * followed by binary tokens, LZW-compressed and enciphered with IDEA (ECB)
 * under a key made from the image's name (VMImage_Key, idea.h). The image
 * tool writes it; the loader and the scanner read it. */
#ifndef VMIMAGE_H
#define VMIMAGE_H

#include "scanner.h"

/* The token table's byte masks (the scanner's), XORed into its fields:
 *   string-area length (3 bytes): low byte ^ MASK1, then bits 16-23, 8-15;
 *   string area: count (2 bytes) low byte ^ MASK4, then bits 8-15; one
 *     offset per string plus a closing one (3 bytes) low byte ^ MASK2, then
 *     bits 16-23, 8-15, counted from the area's start; string bytes ^ MASK3;
 *   token count (2 bytes): low byte ^ MASK2, then bits 8-15;
 *   each entry: length byte ^ MASK3, then its text bytes ^ MASK4. */
#define VMIMAGE_MASK1 PS_VMMASK1
#define VMIMAGE_MASK2 PS_VMMASK2
#define VMIMAGE_MASK3 PS_VMMASK3
#define VMIMAGE_MASK4 PS_VMMASK4

/* Binary tokens: 252 to 255 stand for [ ] { }; a byte below 224 is an index
 * i, 224 to 251 start a two-byte index (b & 31) * 256 + next byte. With N
 * table entries, i / N = 0 gives entry i % N executable, 1 literal, 2 its
 * value looked up; i >= 3N gives string i - 3N. */
#define VMIMAGE_TWOBYTE 224
#define VMIMAGE_MAXINDEX 7168
#define VMIMAGE_OPENARRAY 252
#define VMIMAGE_CLOSEARRAY 253
#define VMIMAGE_OPENPROC 254
#define VMIMAGE_CLOSEPROC 255

#endif
