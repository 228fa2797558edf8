/* The screen and printer driver ("Display" and "Printer"): the record
 * QUARTZ_Driver drawn through our drawing layer on a toolkit DC (a wxDC*:
 * memory, window or printer DC). What it reads of the page view, the
 * open document, the print dialog, the current font, the stop points and
 * the image record comes through QuartzHost_Struct; without an installed
 * answer each is headless: a page of two pixels a point times the zoom,
 * no document, the system's print dialog (cancelled without a toolkit
 * application), no current font, no stop points, no image. */
#ifndef QUARTZ_H
#define QUARTZ_H

#include <stdint.h>

#include "gstate.h"
#include "page_seams.h"

struct Image_Dict_Struct;

/* The page-view geometry: current page index, page size in pixels at
 * the zoom asked. */
struct QuartzView_Struct {
  int32_t page;
  int32_t width, height;
};

/* The print dialog's exchange: the proposed range in, the answer out:
 * the range, the printer with its settings (a wxPrintData*, null for the
 * default printer; the driver owns it from then on) and, to print to a
 * file instead, its path (written as PDF). */
struct QuartzPrint_Struct {
  int32_t from_page, to_page, min_page, max_page;
  int32_t all_pages;
  void *print_data;
  const char *file;
};

/* Pages a print job gets drawn as the print run asks for each: `page`
 * draws the job's page `index` (0 to count - 1) at about `dpi` pixels an
 * inch and fills *out, or answers 0 to stop the job. The pixels are the
 * caller's, 0x00RRGGBB rows top down, covering the page's paper from its
 * top-left corner; they stay valid until its next call. */
struct QuartzPrintPage_Struct {
  float paper_width, paper_height; /* points */
  int32_t width, height;
  uint32_t *pixels;
};
struct QuartzPrintSource_Struct {
  int32_t count;
  int (*page)(void *data, int32_t index, double dpi, QuartzPrintPage_Struct *out);
  void *data;
};

/* The current font as the driver reads it. `file` is the font-file
 * string (not zero-terminated; null when the font has none). */
struct QuartzFont_Struct {
  int32_t kind;
  const char *file;
  int32_t file_length;
  const char *name;
  const int32_t *widths; /* 256 widths in 1/65536 em, or null */
  const uint8_t *map8;   /* 256 entries, or null */
  const uint16_t *map16; /* 256 entries, or null */
};

/* The stop points of the run being shown: `index[i]` is the entry of
 * character i (< 0: none) for the first `index_count` characters;
 * entries run from 0 to count - 1. The driver writes an entry's pixel
 * position and height and reads its code (STOP_END ends a run). */
struct QuartzStops_Struct {
  StopPoint_Struct *list;
  const int32_t *index;
  int32_t index_count;
  int32_t count;
};

/* What the driver reads of an image record. `mask_index` is the palette
 * index that stays transparent in a stencil mask; `request` points at
 * the record's conversion request word. */
struct QuartzImage_Struct {
  int32_t type, mask, mask_index;
  int32_t width, height, bits, components;
  PS_Matrix matrix;
  int32_t mask_color[8];
  int32_t mask_color_count;
  uint32_t *request;
};

struct QuartzHost_Struct {
  int (*View)(float zoom, QuartzView_Struct *view);
  int (*DisplayOutput)(void);
  void (*SetPaintZoom)(float zoom);
  int (*AbsolutePageNumbers)(void);
  int32_t (*PageCount)(void);
  int32_t (*Count0)(int32_t page);
  /* 1 when the dialog ended with OK, 0 when it was cancelled. */
  int (*PrintDialog)(QuartzPrint_Struct *choice);
  /* 1 and *font filled, or 0 without a current font. */
  int (*CurrentFont)(QuartzFont_Struct *font);
  /* 1 while a run with stop points is being shown. */
  int (*StopPoints)(QuartzStops_Struct *stops);
  int (*DescribeImage)(Image_Dict_Struct *image, QuartzImage_Struct *info);
};

/* Installs the answers; null, or a null member, is headless. */
void Quartz_SetHost(const QuartzHost_Struct *host);

/* Sets the image, current-font and stop-point answers to read the
 * interpreter's image record, the graphics state's font record and the
 * stop points the show operator publishes for a DVI run. */
void Quartz_KernelAnswers(QuartzHost_Struct *host);

/* Fills QUARTZ_Driver's slots and context; idempotent. */
void QUARTZ_Install(void);

/* A drawing-layer bitmap (the page view's cached pages) as the driver's
 * target: what Quartz_Surface answers goes to FindDisplayDevice or
 * InitDriver in place of a wxDC*. One surface target at a time; the
 * bitmap must outlive the page drawn on it. A page that BeginPage gets an
 * origin for is drawn with its top-left corner there (window and surface
 * targets), its stop points and links in those pixels too. */
struct DrawContext;
void *Quartz_Surface(DrawContext *bitmap);

/* Prints the job the "Printer" device's StartDoc began with the pages
 * `source` draws, in place of pages begun on the device, and ends the
 * job: 1 when printed; 0 when no job was begun, the print run failed or a
 * page stopped it (a file printed to is then removed). */
int Quartz_PrintPages(const QuartzPrintSource_Struct *source);

/* Images larger than this many pixels are refused. */
#define QUARTZ_MAX_IMAGE_PIXELS 50000000LL

/* The driver's state, for tests: the device mapping of the current page. */
struct QuartzMapping_Struct {
  int32_t scale_num_x, scale_num_y, scale_den_x, scale_den_y;
  int page_ready;
  int antialias; /* edge smoothing of the page context */
};
QuartzMapping_Struct Quartz_Mapping(void);

#endif
