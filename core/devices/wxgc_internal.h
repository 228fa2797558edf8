// What the files of the graphics-context driver share: its context record
// and the image slots.
#ifndef WXGC_INTERNAL_H
#define WXGC_INTERNAL_H

#include <stdint.h>

#include <wx/graphics.h>

#include "psdriver.h"

class wxDC;

struct WXGC_Context {
  wxDC *dc;
  wxGraphicsContext *page_gc;  // between a successful BeginPage and EndPage
  int32_t scale_num_x, scale_num_y;
  int32_t scale_den_x, scale_den_y;
  wxGraphicsMatrix base;  // the context's transform before the page mapping
  int antialias;
};

extern WXGC_Context WXGC_Ctx;
extern wxColour CurColor;  // the colour SetColor gave the brush and the pen

int WXGC_Image_Begin(Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate,
                     uint32_t *palette);
int WXGC_Image_Data(Image_Dict_Struct *image, unsigned char *row, int count);
int WXGC_Image_End(Image_Dict_Struct *image, tagBITMAPINFO *header, int components, void *none,
                   int zero);

#endif
