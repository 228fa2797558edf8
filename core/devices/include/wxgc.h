/* The driver over the toolkit's portable graphics context alone
 * (WXGC_Driver, "Display" and "Printer"): pages on memory and window DCs,
 * toolkit paths, clips made of regions, toolkit fonts chosen by family
 * name, no printing and no figure cache. It reads the page view, the
 * current font and the image record through the screen driver's host
 * answers (quartz.h). */
#ifndef WXGC_H
#define WXGC_H

#include <string>

/* Fills WXGC_Driver's slots and context; idempotent. */
void WXGC_Install(void);

/* The family name a font name selects: the text after a second
 * underscore when the name starts with one ("_ABCDEF_Times" selects
 * "Times"), else the whole name. */
std::string WXGC_FamilyName(const char *name);

/* The driver's state, for tests: the pen width of the last stroke (device
 * units) and whether the page context smooths edges. */
struct WXGCState_Struct {
  double pen_width;
  int page_ready;
  int antialias;
};
WXGCState_Struct WXGC_State(void);

#endif
