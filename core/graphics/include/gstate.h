/* The graphics state: matrices, path elements, the state record, the one
 * current state GC, the gsave stack and the shared path and clip arrays.
 * Every coordinate kept here is device space: 1/1000 inch, origin at the
 * page's top-left corner, page points at y <= 0. */
#ifndef GSTATE_H
#define GSTATE_H

#include <stdint.h>

#include "colorspace.h"
#include "dict.h"
#include "psobj.h"

struct PSDriver_Struct;
struct FontID_Struct;

/* x' = a x + c y + tx, y' = b x + d y + ty. */
struct PS_Matrix {
  float a, b, c, d, tx, ty;
};

enum {
  PATH_MOVETO = 0,
  PATH_LINETO = 1,
  PATH_CONTROL = 2, /* two in a row, then PATH_CURVETO */
  PATH_CURVETO = 3,
  PATH_CLOSE = 4,
  PATH_CLIP_NZ = 5, /* end of a clip piece, nonzero rule */
  PATH_CLIP_EO = 6  /* end of a clip piece, even-odd rule */
};

struct PS_PATH {
  int32_t op;
  float x, y;
};
static_assert(sizeof(PS_PATH) == 12, "a path element is 12 bytes");

#define PS_GSTACK_MAX 32
#define PS_PATH_SIZE 262144
#define PS_CLIPPATH_SIZE 32768
#define PS_CLIPSAVE_MAX 32
#define PS_DASH_MAX 11

struct PS_ClipSave_Struct {
  PS_PATH *clip;
  int32_t clip_count, clip_capacity;
  PS_PATH *clip_base;
  int32_t clip_base_capacity;
  float clip_box[4];
};

struct GState_Struct {
  /* Laid out as a dictionary header: kind (GSTATE_TYPE), flags,
   * save_level; the other header fields stay zero. */
  PS_Dict_Struct header;
  PS_Matrix ctm;
  PSDriver_Struct *driver;
  PS_Dict_Struct *page_device;
  PS_Dict_Struct *font_dict;
  FontID_Struct *font_id;
  PS_Matrix font_matrix;
  PS_Dict_Struct *root_font;
  uint16_t hatch_type;
  /* A gstate object: the save level at which currentgstate last logged
   * the whole record for a restore. */
  uint8_t logged_level;
  PSOBJ_Struct transfer[4]; /* red, green, blue, gray */
  PSOBJ_Struct black_generation, undercolor_removal;
  ColorSpace_Struct color_space;
  uint32_t rgb_packed, page_color;
  float rgb[3];
  float current_point[2];
  float line_width, miter_limit, flatness, smoothness;
  uint8_t line_cap, line_join, stroke_adjust, overprint;
  int16_t dash_count;
  float dash_offset;
  float dash_array[PS_DASH_MAX];
  PS_PATH *path;
  int32_t path_count, path_capacity;
  PS_PATH *path_base;
  int32_t path_base_capacity;
  PS_PATH *clip;
  int32_t clip_count, clip_capacity;
  PS_PATH *clip_base;
  int32_t clip_base_capacity;
  float clip_box[4];
  int32_t clipsave_top;
  PS_ClipSave_Struct clipsave[PS_CLIPSAVE_MAX];
  PS_Dict_Struct *color_rendering;
  PS_Dict_Struct *halftone;
};

extern GState_Struct GC;
extern GState_Struct *PS_GStack; /* PS_GSTACK_MAX + 1 records */
extern int32_t PS_GSP;
extern PS_PATH *PS_Path, *PS_ClipPath;
extern int32_t GSTATE_TYPE, FID_TYPE;
extern int32_t PS_Font_Changed, In_CharPath;
extern float PS_PageWidth, PS_PageHeight; /* points */
/* The program's default paper (setpagesize): the size of a DVI page
 * whose document names none. */
extern float PS_PaperWidth, PS_PaperHeight;
extern uint32_t PS_Default_TextColor;

/* gsave stack, clip-save stack, gstate objects, initgraphics. */
int PS_gsave(void);
int PS_grestore(void);
int PS_clipsave(void);
int PS_cliprestore(void);
GState_Struct *PS_gstate(void);
int PS_currentgstate(GState_Struct *record);
int PS_setgstate(GState_Struct *record);
void PS_initgraphics(void);

/* Matrices (in place). */
void PS_identmatrix(PS_Matrix *m);
void PS_defaultmatrix(PS_Matrix *m);
void PS_initmatrix(void);
void PS_translate(PS_Matrix *m, float tx, float ty);
PS_Matrix *PS_scale(PS_Matrix *m, float sx, float sy);
void PS_rotate(PS_Matrix *m, float degrees);
void PS_concatmatrix(PS_Matrix *m, const PS_Matrix *n);
void PS_transform(const PS_Matrix *m, float *x, float *y);
void PS_dtransform(const PS_Matrix *m, float *x, float *y);
void PS_itransform(const PS_Matrix *m, float *x, float *y);
void PS_idtransform(const PS_Matrix *m, float *x, float *y);
void PS_invertmatrix(PS_Matrix *m);
int PS_invertmatrix_(PS_Matrix *m);
int PS_loadmatrix(const PSOBJ_Struct *obj, PS_Matrix *m);
int PS_PopMatrix(PS_Matrix *m);
int PS_storematrix(const PSOBJ_Struct *obj, const PS_Matrix *m);

/* Path construction: 1, or 0 when the path is full. */
void PS_newpath(void);
int PS_moveto(float x, float y, int relative);
int PS_lineto(float x, float y, int relative);
int PS_curveto(float x1, float y1, float x2, float y2, float x3, float y3, int relative);
int PS_closepath(void);
int PS_arc(float x, float y, float r, float angle1, float angle2, int negative);
int PS_arcto(float *x1, float *y1, float *x2, float *y2, float r);
int PS_flattenpath(void);
void PS_reversepath(void);
/* 1 when some element had a point; box untouched otherwise. */
int PS_pathbbox(const PS_PATH *path, int32_t count, const PS_Matrix *m, float box[4]);

/* Flattening buffers. */
extern int32_t (*Points)[2];
extern int32_t nPoints;
extern int32_t *SubPath;
extern int32_t nSubPath;
extern float Flat_Precision;
#define PS_POINTS_MAX 4096
#define PS_SUBPATH_MAX 750
/* Deepest curve subdivision: 2^16 pieces per curve at most. */
#define PS_FLATTEN_DEPTH 16
void Fill_Bezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

/* Painting and clipping. */
int PS_stroke(void);
int PS_fill(int rule, exec_Trace_Struct *trace);
int PS_clip(int rule);
void PS_initclip(void);
int PS_clippath(void);

/* Device colour. */
void PS_setrgbcolor(float r, float g, float b);
void PS_setRGBcolor(uint32_t packed);
void PS_getrgbcolor(float *r, float *g, float *b);
void PS_setgray(float gray);
void PS_sethsbcolor(float h, float s, float b);
void PS_gethsbcolor(float *h, float *s, float *b);
void PS_setcmykcolor(float c, float m, float y, float k);
void PS_getcmykcolor(float *c, float *m, float *y, float *k);
uint32_t Transfer_Color(const float rgb[3], exec_Trace_Struct *trace);

/* Device-space coordinates must fit 32-bit integers (flattening); larger
 * ones are refused with rangecheck. */
#define PS_COORD_LIMIT 2147483520.0f
static inline bool PS_CoordOK(float v) { return v == v && v <= PS_COORD_LIMIT && v >= -PS_COORD_LIMIT; }

#endif
