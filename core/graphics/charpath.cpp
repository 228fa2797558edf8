// Until the outline interpreters land, glyph outlines come from the seam.
#include "charpath.h"

#include "graph_internal.h"
#include "graph_seams.h"

int PS_charpath(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                int32_t count_or_name) {
  if (!codes) return invalidfont;
  PS_Matrix own;
  if (!m) {
    PSOBJ_Struct *fm = PS_dictvalue(font, PS_LookUp_Name("FontMatrix", 0));
    if (!fm || PS_loadmatrix(fm, &own)) return invalidfont;
    m = &own;
  }
  return Graph_Seams.PS_charpath(font, m, codes, count_or_name);
}
