/* Application fonts: one entry per TeX font name of the DVI pages, with
 * its widths (and, for a virtual font, its font definitions and character
 * packets) read once from an OVF, VF or TFM file, and the font records that
 * draw it (outlines on the screen, the font file in written documents). Entries and everything they point to live for the process. */
#ifndef APPFONT_H
#define APPFONT_H

#include <stdint.h>

#include "gstate.h"

#define APP_FONTS_MAX 512
#define APP_VF_FONTS 128

struct AppFont_Struct;

struct VFFont_Struct {
  int32_t scaled_size;  /* 16.16 fraction of the virtual font's size */
  AppFont_Struct *font; /* null in an empty slot */
};

struct AppFont_Struct {
  char *name;
  PS_Matrix font_matrix;
  FontID_Struct *font_record;
  /* The font-file form the document writer draws with (findDVItextfont). */
  PS_Matrix text_matrix;
  FontID_Struct *text_record;
  uint32_t checksum;
  int32_t design_size;           /* 2^-16 pt */
  int32_t *widths;               /* 256; 0 absent, 1 zero width, else 16.16 of the size */
  int32_t **width_supervector;   /* 256 slot vectors for codes above 255, or null */
  VFFont_Struct *vf_struct;      /* APP_VF_FONTS slots: set for a virtual font only */
  uint8_t **vf_code;             /* 256 packets: 2 bytes of length, then the DVI bytes */
  uint8_t ***vf_code_superindex; /* 256 packet vectors for codes above 255, or null */
};

extern AppFont_Struct **AppFontList;
extern int32_t AppFonts;
extern int32_t Dummy_Width[256];

void APPFonts_INI(void);
/* Called when the font chosen for a TeX font has no program (the start-up
 * code's TeXFontMissing): the program may have it made. Null: none does. */
extern void (*APP_FontMissing)(AppFont_Struct *entry);
/* The TeX font is chosen again at its next selection (a font made since);
 * outside page brackets only. */
void APP_ForgetFont(AppFont_Struct *entry);
AppFont_Struct *APP_RegisterFont(const char *name);
AppFont_Struct *Get_AppFontEntry(const char *name);
int APP_LoadFontMetric(AppFont_Struct *entry);
/* 1, or 0 after a message; a failed load leaves no vector behind. */
int Load_TFM(AppFont_Struct *entry, const char *path);
int Load_VF(AppFont_Struct *entry, const char *path);
/* Selects the font for drawing at the size (page units). */
/* Selects the TeX font at size (page units). A bitmap font used at grow
 * times its design size is drawn from the bitmaps made for that size when
 * they are there, at the resolution dvips asks for. */
void APP_setfont(AppFont_Struct *entry, double size, double grow = 1);
/* The resolution dvips asks a bitmap font of base dpi for at grow times
 * its design size: rounded, and a magstep's when within one of it. */
int32_t APP_PKResolution(int32_t base, double grow);

#endif
