/* Sampled images: the image record that image, imagemask and colorimage
 * fill and the output drivers receive, the drawing of one image through
 * the driver's image slots, and the decode tables and palettes. */
#ifndef IMAGE_H
#define IMAGE_H

#include <stdint.h>

#include "colorspace.h"
#include "exec.h"
#include "gstate.h"
#include "psfile.h"

#define IMAGE_MAXSOURCES 4
/* Bits of the driver image flags that Image_Begin may set. */
enum { IMAGE_CMYK_AS_RGB = 2,
       IMAGE_BGR = 4 };
/* The most bytes one row may hold: a few operand bytes can declare
 * rows of gigabytes. */
#define IMAGE_MAXROW ((int64_t)64 << 20)

struct Image_Dict_Struct {
  int32_t ImageType;      /* 1 or 4; 0 for every imagemask */
  int32_t InterleaveType; /* ImageType 3 only: 3 */
  uint32_t mask;          /* a stencil mask */
  uint32_t polarity;      /* mask: paint where the sample is 1 */
  int32_t Width, Height, BitsPerComponent;
  int32_t sources; /* 1, or one per component */
  int32_t source[IMAGE_MAXSOURCES];
  uint32_t close[IMAGE_MAXSOURCES]; /* slot + 1 of a source the image code opened */
  PS_Matrix ImageMatrix;
  ColorSpace_Struct color_space;
  PSOBJ_Struct MaskColor;
  PS_FILE_Struct *first;
  uint32_t driver_flags;
  float Decode[IMAGE_MAXSOURCES][2];
};

/* The palette block: a header a driver's Image_End may fill, then 256
 * entries of {R, G, B, 0}. */
#define IMAGE_PALETTE_HEADER 40
#define IMAGE_PALETTE_BYTES (IMAGE_PALETTE_HEADER + 256 * 4)

/* The decoding parameters of a CCITTFaxDecode source for a driver that
 * takes the encoded stream ("/K -1/Columns 1728" ...). */
extern char DCT_DecodeParams[160];

int PS_image(Image_Dict_Struct *image, exec_Trace_Struct *trace);
/* Fills the record from an image dictionary; sources it opened are
 * closed again when it fails. */
int Parse_PSImage(PS_Dict_Struct *dict, Image_Dict_Struct *image);
void Close_ImageSources(Image_Dict_Struct *image);

/* Decode tables hold 256 entries; palettes 256 entries of 4 bytes. */
void Generate_DecodeTable(float d0, float d1, int bits, uint8_t table[256]);
void Decode_Palette(float d0, float d1, int bits, uint8_t *palette);
void Decode_Indexed_Palette(float d0, float d1, int bits, uint8_t *palette);
/* Writes at most min(count, 256, 2^bits) entries; the others are 0. */
void Generate_Indexed_Palette(int base_count, int32_t count, int bits, const PSOBJ_Struct *lookup,
                              uint8_t *palette);
void Generate_Gray_Palette(int levels, uint8_t *palette, exec_Trace_Struct *trace);
void Generate_Mask_Palette(int index, uint8_t *palette);

#endif
