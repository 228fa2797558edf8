// The editor's message sink: a message says first which DVI document and
// page it concerns, once a change of either.
#include <stdio.h>

#include "dvi.h"
#include "engine.h"

namespace {
const DVIFile_Struct *Message_dvi;
int32_t Message_page = -1;
}  // namespace

int VISTREL_message(const char *text, const char *detail) {
  if (dvi != Message_dvi || Paint_Page != Message_page) {
    if (!dvi) {
      p_message("Out of any DVI file context", "");
    } else if (Paint_Page >= 0 && Paint_Page < dvi->pages) {
      char where[64];
      long count0 = dvi->page_numbers ? (long)dvi->page_numbers[Paint_Page] : Paint_Page + 1L;
      snprintf(where, sizeof where, " %ld/%d of %d", count0, Paint_Page + 1, dvi->pages);
      p_message(dvi->path ? dvi->path : "", where);
    } else {
      p_message(dvi->path ? dvi->path : "", "");
    }
    Message_dvi = dvi;
    Message_page = Paint_Page;
  }
  return p_message(text, detail);
}
