/* Whole Type 1 fonts into TrueType or OpenType files. The font being
 * converted is the embedder's T1CS state (T1CS_SetFont), its zones are
 * T1TTF's, the builder's font-wide values are ttf.h's; what else both
 * flavours need of one conversion lives here. */
#ifndef PS2TTF_H
#define PS2TTF_H

#include <stdint.h>

#include "ttf.h"

struct PS_Dict_Struct;
struct PS_FILE_Struct;
struct PSOBJ_Struct;

/* Font-wide values of the conversion, kept until the next one. The texts
 * point into the font's strings or at fixed texts. */
struct PS2TTF_Struct {
  int32_t Disable_ForceBold;
  PS_Dict_Struct *FontInfo;
  const uint8_t *FullName, *SubFamily, *Version;
  int32_t FullNameLen, SubFamilyLen, VersionLen;
  char buf[128]; /* a composed full name */
  /* converttoTTF's family and weight, for the OpenType Top DICT. */
  const uint8_t *Family;
  int32_t FamilyLen, FontWeight;
};

extern PS2TTF_Struct PS2TTF;

/* The conversion converttoTTF calls: font dictionary, its 256 encoding
 * elements, the output file (its name picks the flavour), symbol font 1
 * or 0; 0, or invalidfont. */
int32_t PS2TTF_Convert(PS_Dict_Struct *font, const PSOBJ_Struct *encoding, PS_FILE_Struct *output,
                       int symbol);

/* OpenType glyphs: writes the 'CFF ' and hmtx tables of the T1CS font
 * into the sfnt font and stores each glyph's name ID at its index in
 * names (room for every CharStrings entry plus two); 0, or the error of
 * TTF_Table_File. */
int32_t Add_CFFTable(TTFHeader *font, PS_Dict_Struct *fontdict, int32_t *names);

/* A table with the tag added to the font and a write file appending to
 * it; the file's slot through slot; 0, or limitcheck. */
int32_t TTF_Table_File(TTFHeader *font, const char *tag, int32_t *slot);

#endif
