// What the screen driver's files share: its context record, the host's
// answers and the message helpers.
#ifndef QUARTZ_INTERNAL_H
#define QUARTZ_INTERNAL_H

#include <stdint.h>

#include "draw.h"
#include "psdriver.h"
#include "quartz.h"

class wxDC;
class wxGraphicsContext;

struct QuartzJob;

struct _DeviceContext {
  wxDC *dc;
  DrawContext *surface;        // a drawing-layer bitmap target instead of dc
  int32_t origin_x, origin_y;  // pixels of the page's top-left corner on the target
  wxGraphicsContext *page_gc;  // between a successful BeginPage and EndPage
  int32_t scale_num_x, scale_num_y;
  int32_t scale_den_x, scale_den_y;
  DrawContext *cg_context;  // our layer over page_gc's cairo context, or a job's page recording
  unsigned long color;      // the last colour sent, put back after a clip
  QuartzJob *job;           // the print job between StartDoc and EndDoc
  int recording;            // cg_context records a page of the job
};

extern _DeviceContext Quartz_Context;
extern QuartzHost_Struct Quartz_Host;
extern int Quartz_Antialiasing;

// INFO lines at level 2, ERROR lines at level 5.
void Quartz_Info(const char *origin, const char *text);
void Quartz_Error(const char *origin, const char *text);

// x * num / den in 64 bits, truncated toward zero, kept in 32 bits.
int32_t Quartz_Scale(double value, int32_t num, int32_t den);

// A device-space point in pixels of the target, the page's origin added.
tagPOINT Quartz_ToPixels(double x, double y);

// Text: the selected font set again on the context (after a clip).
void Quartz_ReapplyFont(void);

// The glyph cache (PSDriver_GlyphCache): offered for each page begun, at
// the page context's mapping to pixels; its masks are dropped when the
// mapping's scale changes. Quartz_FillGlyph fills the
// outline of PSDriver_Glyph, built by `build`, and keeps its pixels: false
// when the glyph cannot be kept (the caller fills it plainly).
void Quartz_GlyphPage(void);
bool Quartz_FillGlyph(const PS_PATH *path, int n, int even_odd,
                      void (*build)(const PS_PATH *path, int n));

// The print job: pages recorded at true size (points from the paper's
// top-left corner), printed through the toolkit's print run at the end.
// Null when the output file cannot be named.
QuartzJob *Quartz_JobBegin(const QuartzPrint_Struct &answer, const char *title);
DrawContext *Quartz_JobPage(QuartzJob *job, double width, double height);
// Ends the recording context (always): 1 when the page joined the job.
int Quartz_JobEndPage(QuartzJob *job, DrawContext *page);
// Prints the pages and frees the job: 1, or 0 when printing failed.
int Quartz_JobPrint(QuartzJob *job);
// The job's pages come from `source` instead (it outlives the job).
void Quartz_JobSource(QuartzJob *job, const QuartzPrintSource_Struct *source);
void Quartz_JobCancel(QuartzJob *job);
// The system's print dialog.
int Quartz_ToolkitDialog(QuartzPrint_Struct *choice);
// The system's page set-up dialog; the paper and orientation chosen stay
// for the print dialogs and runs that follow. 0 without a window system.
int Quartz_PageSetupDialog(void);

int QUARTZ_SelectFont(void);
int QUARTZ_TextOut(float x, float y, const char *bytes, int count, float dx, float dy);
int QUARTZ_Image_Begin(Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate,
                       uint32_t *palette);
int QUARTZ_Image_Data(Image_Dict_Struct *image, unsigned char *row, int count);
int QUARTZ_Image_End(Image_Dict_Struct *image, tagBITMAPINFO *header, int components, void *none,
                     int zero);

#endif
