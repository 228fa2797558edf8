/* The PostScript face of the sfnt module: the writer into an interpreter
 * file, and the glyph, metrics and information dictionaries of a font file
 * built in interpreter memory. */
#ifndef TTF_PS_H
#define TTF_PS_H

#include <stdint.h>

#include "ttf.h"

struct PS_Dict_Struct;
struct PS_FILE_Struct;
struct PSOBJ_Struct;

/* The name ID of ".notdef" (the glyph outlines' own), set by the
 * dictionary builders too. */
extern int32_t NotdefID;

/* Makes the builder take its memory from PostScript virtual memory, so a
 * font goes with the save level it was made in; the operator module calls
 * it once when it starts. */
void ttf_use_vm(void);

/* The PostScript error name of a font module result (0 stays 0). */
int32_t ttf_ps_error(int font_error);

/* 0 written; 1 the head table has no body. */
int ttf_write(TTFHeader *font, PS_FILE_Struct *file);

/* The encoding is a PostScript array of 256 elements or none; mode 0 gives
 * glyph indices, 1 advance widths. None on failure. */
PS_Dict_Struct *ttf_loadMetricsOrGlyphs(const char *path, const PSOBJ_Struct *encoding,
                                        int mode);
PS_Dict_Struct *ttf_loadGlyphs(const char *path, const PSOBJ_Struct *encoding);
PS_Dict_Struct *ttf_loadMetrics(const char *path, const PSOBJ_Struct *encoding);
PS_Dict_Struct *ttf_info(const char *path);

/* The same, answering the PostScript error of a failure (invalidfont,
 * rangecheck, limitcheck, VMerror, undefinedfilename) and the dictionary. */
int32_t ttf_glyphs_dict(const char *path, const PSOBJ_Struct *encoding, int mode,
                        PS_Dict_Struct **dict);
int32_t ttf_info_dict(const char *path, PS_Dict_Struct **dict);

#endif
