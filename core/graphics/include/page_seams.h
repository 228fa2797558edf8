/* What the page, metafile and writer operators ask of code that lands with
 * later work: the document writer, the figure cache, shadings, the DVI page
 * view and the picture player of the document windows. Without an
 * installed answer each call is headless: no document open, nothing
 * written, figures run plainly, shadings paint nothing, no picture loaded.
 * The page view's lists are plain data that the page view sets; null
 * lists and SRC_File 0 record nothing. */
#ifndef PAGE_SEAMS_H
#define PAGE_SEAMS_H

#include <stdint.h>

#include "exec.h"
#include "psdriver.h"

/* A stop point of a typeset page. */
struct StopPoint_Struct {
  tagPOINT pos;  /* device space, then pixels through LPtoDP */
  uint16_t code; /* STOP_END ends a run, STOP_ATOMIC marks an atomic region */
  uint16_t height;
  uint32_t flags; /* bits 3..31: the source-file reference */
  int32_t file, line, column;
};
#define STOP_END 65535
#define STOP_ATOMIC 65534
#define STOP_POINTS_MAX 16384
#define DISPLAY_MAX 1024

/* A display record of a drawn page: a link (kinds 2 "do", 4 href, 6 an
 * active rectangle), a label target (3) or a source-position mark (5),
 * with the special's DVI position or the label's number as its id and its
 * rectangle in pixels; colour 0x00BBGGRR of its outline, 0 none. */
struct Display_Struct {
  int32_t kind;
  int32_t word1;
  int32_t id;
  int32_t x0, x1, y0, y1;
  uint32_t color;
};
static_assert(sizeof(Display_Struct) == 32, "a display record is eight 32-bit words");

extern StopPoint_Struct *StopPointsList;
extern int32_t StopPointsCount;
extern Display_Struct *Display;
extern int32_t CurrDisp, DisplayOutput;
extern int32_t SRC_File, SRC_Line, SRC_Col, SRC_Inc;

struct PageSeams_Struct {
  /* The document writer: a page's object number; a new object for the
   * value; an annotation of the current page. Each gives 0 or the
   * operator's error, the number in *number (0: no document open). */
  int (*PDF_RegisterPage)(int32_t page, int32_t *number);
  int (*PDFWrite_SaveObject)(const PSOBJ_Struct *obj, int32_t *number);
  int (*PDFWrite_RegisterAnnotation)(int32_t objnum, int32_t second, int32_t *number);
  /* SVG marks and animation frames: an error code, or 0. */
  int (*SVGWrite_Mark)(int32_t name, PSOBJ_Struct *objects, int32_t count, int mode,
                       exec_Trace_Struct *trace);
  int (*SVGWrite_StartFrames)(void);
  int (*SVGWrite_NextFrame)(void);
  int (*SVGWrite_EndFrames)(void);
  int (*SVGWrite_FrameParams)(int32_t key, const PSOBJ_Struct *value);
  /* Restores a figure from the cache (0) or runs the procedure (its result). */
  int (*PS_exec2cache)(const char *file, const char *key, const float corners[8],
                       const PSOBJ_Struct *proc, exec_Trace_Struct *trace);
  void (*DVINFO_UpdatePageSize)(void);
  /* The picture player: null when loaded, else a message. */
  const char *(*Load_Picture)(const char *path);
  int (*Get_Picture_Size)(int32_t *width, int32_t *height);
  void (*Play_Picture)(float x, float y, float width, float height);
};

/* Installs the answers; null, or a null member, is headless. */
void Page_SetSeams(const PageSeams_Struct *seams);
extern PageSeams_Struct Page_Seams;

#endif
