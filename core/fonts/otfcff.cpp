// OpenType glyphs: the 'CFF ' table of a converted font.
#include "ps2ttf.h"

#include "psobj.h"
#include "xrt.h"

// Not built yet: the conversion reports it and writes no CFF table.
int32_t Add_CFFTable(TTFHeader *, PS_Dict_Struct *, int32_t *) {
  message("ERROR: ", "Can't create TTF Table creation filter");
  return unregistered;
}

int32_t TTF_Table_File(TTFHeader *, const char *, int32_t *) { return limitcheck; }
