/* SVG pages beyond PDF: animation frames, the navigation bar, "svg:"
 * specials and svgmark elements. Results of the frame calls: 0 no SVG
 * document, 1 no animation being collected, 2 done (StartFrames: 1). */
#ifndef PDFW_SVG_H
#define PDFW_SVG_H

#include <stdint.h>

#include "exec.h"
#include "psobj.h"

struct PS_FILE_Struct;
struct PS_PATH;

/* Frames listed in one animation; later frames are still written. */
#define SVG_MAX_FRAMES 127

/* Navigation bar: bit 0 right edge, bit 1 bottom, bit 2 drawn at all;
 * height in points; margins in points; RGB colours. */
extern int32_t SVG_NavBar, SVG_NBSize, SVG_xmargin, SVG_ymargin, SVG_PanelColor, SVG_ButtonColor;

int SVGWrite_StartFrames(void);
int SVGWrite_FrameParams(int32_t key, const PSOBJ_Struct *value);
int SVGWrite_NextFrame(void);
int SVGWrite_EndFrames(void);
void SVGWrite_NBPath(int x, int y, const char *data, int colour, int filter);
void SVGWrite_NavBar(void);
/* Path data of the elements: letters to the file, points to the output. */
void psput_SVGPath(PS_FILE_Struct *file, const PS_PATH *elements, int32_t count);
void SVGWrite_Special(const char *text);
/* A point of the device in the SVG page's units. */
void SVGW_Point(float x, float y, float *sx, float *sy);
void SVGWrite_svgcurrentpoint(float *x, float *y);
int SVGWrite_Mark(int32_t name, PSOBJ_Struct *objects, int32_t count, int mode, exec_Trace_Struct *trace);

#endif
