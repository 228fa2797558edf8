/* The CFF font writer: a prepared Type 1 font dictionary (its kept glyphs
 * marked, its CharStrings holding Type 2 charstrings under the Type 1
 * cipher) written as one bare CFF font program. */
#ifndef CFF_WRITE_H
#define CFF_WRITE_H

#include <stdint.h>

#include <vector>

#include "dict.h"

struct PS_FILE_Struct;

typedef std::vector<uint8_t> CFF_Buffer;

/* The first user string's SID, and how many user strings one font holds. */
#define CFF_USER_SID 391
#define CFF_USER_MAX 4096

/* The form an OpenType 'CFF ' table takes: the Top DICT carries these
 * names (cut to 127 bytes) and a Weight named after weight, FontMatrix is
 * left out when within 1e-6 of the standard one and FontBBox is box; the Private DICT has ForceBold only when force_bold is set;
 * Dump_CFF keeps the font state the caller set (CharStrings the converted
 * glyphs, no Subrs), lists every glyph, stores each glyph's name ID at its
 * index in names (room for every glyph plus one), and ends with the
 * Private DICT. */
struct CFF_OpenType {
  const uint8_t *version, *full_name, *family;
  int32_t version_len, full_name_len, family_len;
  int32_t weight;
  const int32_t *box; /* xMin, yMin, xMax, yMax */
  int32_t force_bold;
  int32_t *names;
  int32_t glyphs; /* how many names were stored */
};

/* Writes the font: 1, or 0 when it has no FontName (nothing written). */
int Dump_CFF(PS_Dict_Struct *font, PS_FILE_Struct *out, CFF_OpenType *otf = nullptr);

/* The Weight name of a weight class. */
const char *CFF_WeightName(int32_t weight);

/* The SID of a text, adding it to the user strings when new (0 when they
 * are full). The user strings live until the next Dump_CFF. */
int32_t CFF_SID(const char *text);
void CFF_ResetStrings(void);

/* DICT operands appended to the buffer; each answers its length. */
int CFF_AddI(CFF_Buffer &buffer, int32_t v);
int CFF_AddL(CFF_Buffer &buffer, int32_t v);
int CFF_AddF(CFF_Buffer &buffer, float v);

/* The offset size of an INDEX whose data has that length (1 to 4). */
int CFF_OffSize(uint64_t data_length);

/* The Private DICT of the font state's Private dictionary, with the local
 * Subrs following it when the font has any. */
int CFF_Private(CFF_Buffer &buffer, const CFF_OpenType *otf = nullptr);
int CFF_TopDict(CFF_Buffer &buffer, PS_Dict_Struct *font, int32_t charset,
                int32_t charstrings, int32_t private_offset, int32_t private_size,
                const CFF_OpenType *otf = nullptr);

/* Writes a charstring without its lead bytes, deciphered (as it stands
 * when lenIV is below 0). */
void CFF_WriteCS(PS_FILE_Struct *out, const uint8_t *charstring, int32_t length, int32_t lenIV);

#endif
