/* Fonts on the page: the font record that makefontID builds from a font
 * dictionary, the selection of fonts into the graphics state and the one
 * showing engine behind show and its variants, stringwidth and the DVI
 * runs. */
#ifndef FONT_H
#define FONT_H

#include <stdint.h>

#include "dict.h"
#include "exec.h"
#include "psobj.h"

struct PS_Matrix;
struct StopPoint_Struct;

enum { FONT_COMPOSITE = 0,
       FONT_OUTLINE = 1,
       FONT_DRIVER = 2,
       FONT_PROCEDURE = 3 };

/* The font record, an extended object of kind "fonttype" in VM. */
struct FontID_Struct {
  PS_Dict_Struct header; /* kind FID_TYPE, flags 0x80 in global VM, save level */
  int32_t uid;           /* PS_UID at the making; a global record's from PS_GLOBAL_UIDS on */
  PS_Dict_Struct *font_dict;
  int16_t kind;
  float units;            /* one font unit in text space (kind 1 and 2) */
  float stroke_width;     /* -1 for a filled font */
  int32_t *widths;        /* 256 widths x units x 65536, or null */
  PSOBJ_Struct font_file; /* kind 2: FontInfo's TTFFile, else null */
  union {
    struct {
      int32_t fmap_type, esc_char, shift_in, shift_out; /* -1: not looked up yet */
      PSOBJ_Struct encoding, fdep_vector, subs_vector;  /* subs_vector: null until needed */
    } composite;
    struct {
      PSOBJ_Struct encoding, charstrings;
    } outline;
    int32_t params[8]; /* kind 2: the drivers' font selection */
    struct {
      PSOBJ_Struct build_char, build_glyph;
    } procedure;
  } u;
  uint8_t *map8;         /* setfontmapping: 256 bytes, or null */
  uint8_t *map16;        /* 256 16-bit values (bytes in VM order), or null */
  int16_t map16_unicode; /* map16 holds the units of a unicode string */
  char *face_name;       /* kind 2: the face name, a copy in VM */
  /* Kind 1 made by makefont: the record of the font it scales (which
   * lives at least as long), whose glyphs it shares while the entries that
   * shape them stay the same objects; else null. */
  FontID_Struct *base;
};

/* Text state. A local record's number is given out again after a restore
 * takes the record back; a global record lives on (global VM is never
 * taken back), and so does its number, counted apart. */
extern int32_t PS_UID;
const int32_t PS_GLOBAL_UIDS = 1 << 30;
extern int32_t PS_GlobalUID;
extern float FUnit;
extern float Font_CharWidth_X, Font_CharWidth_Y;
extern int32_t In_StringWidth;
/* Depth of glyph procedures (BuildChar, BuildGlyph) drawing a glyph. */
extern int32_t In_GlyphProcedure;
/* The glyph the innermost glyph procedure draws: its font record, its
 * code, the linear part of the font matrix times the CTM and its origin in
 * device space (font null outside one). */
struct PSProcGlyph_Struct {
  FontID_Struct *font;
  int32_t code;
  float m[4];
  float x, y;
};
extern PSProcGlyph_Struct Procedure_Glyph;
extern StopPoint_Struct *SP_List;
extern int32_t *SP_Index;

/* The record of an extended object, or null when it is none. */
FontID_Struct *PS_FontRecord(const PSOBJ_Struct &obj);

int PS_setfont(PS_Dict_Struct *font);
PS_Dict_Struct *PS_currentfont(void);
void _PS_APPsetfont(FontID_Struct *font, const PS_Matrix *m);
void PS_APPsetfont(FontID_Struct *font, const PS_Matrix *m);
const char *PS_getfontname(PS_Dict_Struct *font);

/* With a string, shows (paint 1) or measures (paint 0) its characters;
 * with a null string, `length_or_name` is the name ID of one glyph. wx and
 * wy, both given, receive the user-space advance. extra > 0 is the whole
 * run's advance of a driver-drawn font. */
int PS_show(const uint8_t *string, int32_t length_or_name, int paint, float *wx, float *wy,
            float extra, exec_Trace_Struct *trace);
int PS_awidthshow(const uint8_t *string, int32_t length, int32_t ch, float cx, float cy,
                  float ax, float ay, exec_Trace_Struct *trace);
/* A DVI run at (x, y) in user space: 1, or 0 when the path is full. */
int PS_AppShow(float x, float y, const uint8_t *string, int32_t length, float extra,
               StopPoint_Struct *stop_points, int32_t *index);
/* Decodes one character of a composite font's string: the new position
 * (the length ends the string). */
int32_t Next_Comp_Glyph(FontID_Struct *font, const uint8_t *string, int32_t length,
                        int32_t position, int32_t *font_index, int32_t *code);

#endif
