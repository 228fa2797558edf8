/* The output-driver record and the registry of drivers. A record is one
 * table of operations; a null slot is an operation the driver does not
 * offer and is never called. Paths reach a driver in device space
 * (1/1000 inch, origin at the page's top-left corner, page points y <= 0)
 * as input only: a driver neither keeps nor changes the caller's elements. */
#ifndef PSDRIVER_H
#define PSDRIVER_H

#include <stdint.h>

struct PS_PATH;
struct PSShading_Struct;
struct Image_Dict_Struct;
struct PS_FILE_Struct;
struct tagBITMAPINFO;
struct PSICON;

struct tagPOINT {
  int32_t x, y;
};

struct PSDriver_Struct {
  const char *name;           /* "QUARTZ", "WXGC", "PDFWrite", ... */
  const char *device;         /* current device: an entry of devices */
  const char *const *devices; /* null-terminated */
  int (*InitDriver)(void *dc);
  int (*StartDoc)(char *output, int pages);
  int (*EndDoc)(void);
  int (*InitGraphics)(void);
  int (*BeginPage)(int page, float zoom, tagPOINT *origin);
  int (*EndPage)(void);
  int (*SetParam)(const char *name, int value);
  int (*GetParam)(const char *name, int *value);
  int (*SelectFont)(void);
  int (*SetColor)(unsigned long rgb);
  int (*TextOut)(float x, float y, const char *bytes, int count, float dx, float dy);
  int (*LPtoDP)(tagPOINT *points, int count);
  int (*Stroke)(const PS_PATH *path, int count);
  int (*Fill)(const PS_PATH *path, int count, int rule);
  int (*Shading)(PSShading_Struct *shading);
  int (*Clip)(const PS_PATH *clip, int count, int rule);
  int (*Image_Begin)(Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate,
                     uint32_t *palette);
  int (*Image_Data)(Image_Dict_Struct *image, unsigned char *row, int count);
  int (*Image_End)(Image_Dict_Struct *image, tagBITMAPINFO *header, int components, void *none,
                   int zero);
  int (*Emphasize)(unsigned long rgb);
  int (*SetIcon)(float x, float y, PSICON *icon, int width, int height);
  void *(*GetCacheImage)(int x, int y, int width, int height);
  int (*PutCacheImage)(void *image, int x, int y, int width, int height);
  int (*FreeCacheImage)(void *image);
  void *context; /* the driver's own state */
  /* Boxes on the device axes, (x0, y0, x1, y1) each, filled in turn in
   * their colours (as SetColor takes them) as Fill fills such a path with
   * either rule, the current colour kept: 1, or 0 when none was painted. */
  int (*FillBoxes)(const float *boxes, const uint32_t *colours, int count);
  /* An axial or radial shading painted by the device itself, its colours
   * along its parameter given: 1, or 0 to have it painted as fills. */
  int (*FillRamp)(const struct PSRamp_Struct *ramp);
};

/* An axial (radial 0: x0 y0 x1 y1) or radial (x0 y0 r0 x1 y1 r1) shading
 * in user space under `ctm` (a b c d tx ty). Its parameter s runs from 0
 * to 1 between the two; s in [k / count, (k + 1) / count) takes
 * colours[k] (as SetColor takes them), and past an extended end that
 * end's colour. */
struct PSRamp_Struct {
  int radial;
  float coords[6];
  float ctm[6];
  int extend[2];
  const uint32_t *colours;
  int count;
  uint32_t before, after;
};

/* A driver's parameter table: rows ended by a null name. */
struct PSDriverParam_Struct {
  const char *name;
  int *variable;
};

/* 1 while the fill a driver receives outlines glyphs (text of an outline
 * font): without antialiasing glyphs take the pixels their shape covers at
 * the centre, as font rasterisers draw them, figures every pixel they touch. */
extern int PSDriver_GlyphFill;

/* A glyph of an outline font as show draws it: the font record and its
 * number (0: not to be kept; a restore gives numbers out again while
 * records in global VM live on, so the two tell fonts apart), -1 - the
 * glyph's name, the linear part of the font matrix times the CTM, the
 * origin and the advance in device space, and the glyph's name again
 * (-1: none), which a glyph that is not kept has too: a writer's text
 * reads back by it. */
struct PSGlyph_Struct {
  const void *record;
  int32_t font;
  int32_t code;
  float m[4];
  float x, y;
  float dx, dy;
  int32_t name;
};

/* A glyph cache a driver offers (null: none), used while `driver` is the
 * bound one. Draw draws the glyph from the cache at its origin and fills
 * in its advance (1), or answers 0; then a glyph fill (PSDriver_GlyphFill)
 * of PSDriver_Glyph, advance known, may be kept, and Blank keeps a glyph
 * that has no outline. Forget drops the glyphs of the font records
 * numbered above `uid`, whose numbers a restore gives out again. */
struct PSGlyphCache_Struct {
  PSDriver_Struct *driver;
  int (*Draw)(PSGlyph_Struct *glyph);
  void (*Blank)(const PSGlyph_Struct *glyph); /* a glyph of no outline: its advance */
  void (*Forget)(int32_t uid);
  /* Places of a procedure glyph's origin within a pixel, each way, when
   * its glyph procedure asks for caching (null: drawn where it falls). */
  int (*Phases)(void);
};
extern PSGlyphCache_Struct *PSDriver_GlyphCache;
extern PSGlyph_Struct PSDriver_Glyph;

/* The registered drivers in search order, null-terminated. */
extern PSDriver_Struct QUARTZ_Driver, WXGC_Driver, PDFWrite_Driver;
extern PSDriver_Struct *Driver_List[4];

PSDriver_Struct *FindDriver(const char *device, int *index);
const char *DriverName(const PSDriver_Struct *driver);
PSDriver_Struct *FindDevice(const char *device);
PSDriver_Struct *FindDisplayDevice(void *dc);
int PS_setdevparam(const char *device, const char *key, int value);
int PS_getdevparam(const char *device, const char *key, int *value);

/* Looks a parameter up case-insensitively in a table: its variable, or null. */
int *PSDriver_FindParam(const PSDriverParam_Struct *table, const char *name);

#endif
