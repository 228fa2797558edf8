/* Smooth shading: function dictionaries (types 0, 2 and 3), shading
 * dictionaries (types 1 to 7) parsed into a fixed record, the painters that
 * approximate a shading by fills, and PS_shfill, the one way to paint one.
 * The records point into VM; PS_shfill brackets their whole use with a save
 * and a restore. */
#ifndef SHADING_H
#define SHADING_H

#include <stdint.h>

#include "colorspace.h"
#include "gstate.h"
#include "psdriver.h"

/* The evaluator's fixed arrays: more inputs or outputs are a limitcheck. */
#define PSF_MAXIO 16
/* A stitching function nested deeper than this is a limitcheck. */
#define PSF_MAXDEPTH 8
/* Samples a file DataSource may bring into VM. */
#define PSF_MAXSAMPLEBYTES (16u << 20)
/* Sample tables up to this many values are decoded once into floats. */
#define PSF_MAXTABLE (1u << 16)

struct PSFunction_Struct {
  PS_Dict_Struct *dict;
  int32_t FunctionType;
  int32_t m;
  const PSOBJ_Struct *Domain; /* 2m numbers */
  int32_t n;
  const PSOBJ_Struct *Range; /* 2n numbers, or null */
  union {
    struct {
      uint16_t Order, BitsPerSample;
      const uint8_t *Samples;
      uint32_t SampleBytes;
      const PSOBJ_Struct *Encode; /* 2m numbers, or null */
      const PSOBJ_Struct *Decode; /* 2n numbers */
      const PSOBJ_Struct *Size;   /* m integers */
      const float *Table;         /* the samples decoded, in VM, or null */
      /* A table of one or two inputs with the dictionary's numbers read
       * once (Quick is 0 otherwise): a shading evaluates it per piece. */
      int32_t Quick, Sizes[2];
      float Dom[4], Enc[4], Tops[2], Ranges[2 * PSF_MAXIO];
    } s;
    struct {
      const PSOBJ_Struct *C0, *C1; /* n numbers each */
      float N;
    } e;
    struct {
      int32_t k;
      PSFunction_Struct *Functions; /* k records in VM */
      const PSOBJ_Struct *Bounds;   /* k - 1 numbers */
      const PSOBJ_Struct *Encode;   /* 2k numbers */
    } t;
  };
};

/* A shading's colour components: the record is sized for four. */
#define PSS_MAXCOLORS 4

struct PSShading_Struct {
  PS_Dict_Struct *dict;
  uint8_t ShadingType;
  uint8_t BitsPerCoordinate, BitsPerComponent, BitsPerFlag;
  ColorSpace_Struct ColorSpace;
  int32_t HasBBox;
  float BBox[4];
  float Background[PSS_MAXCOLORS]; /* [0] is -1 without a Background */
  int32_t NFunctions;
  PSFunction_Struct Function[PSS_MAXCOLORS];
  float Domain[4];
  PS_Matrix Matrix;
  float Coords[6];
  int32_t Extend[2];
  PSOBJ_Struct DataSource; /* null object when there is none */
  int32_t VerticesPerRow;
  float Decode[2 * PSS_MAXCOLORS + 4];
};

/* Functions. */
void Init_PSFuncIDs(void);
int CheckNumArray(const PSOBJ_Struct *objects, int32_t count);
int Parse_PSFunc(PS_Dict_Struct *dict, PSFunction_Struct *f);
int Exec_PSFunc(const PSFunction_Struct *f, const float *in, float *out);

/* Shading dictionaries. */
void Init_PSShadingIDs(void);
int Parse_ShadingDict(PS_Dict_Struct *dict, PSShading_Struct *sh);
int Compute_Function(const PSShading_Struct *sh, const float *in, float *out);
int PSS_setcolor(PSShading_Struct *sh, const float *components);

/* Painters: each returns 0. */
int Paint_FunctionShading(PSShading_Struct *sh);
int Paint_AxialShading(PSShading_Struct *sh);
int Paint_RadialShading(PSShading_Struct *sh);
int Paint_FreeTriangleMeshes(PSShading_Struct *sh);
int Paint_LatticeTriangleMeshes(PSShading_Struct *sh);
int Paint_CoonsPatchMeshes(PSShading_Struct *sh);
int Paint_TensorProductPatchMeshes(PSShading_Struct *sh);
int Paint_Shading(PSShading_Struct *sh);
void PS_pagerect(void);
/* The area a shading covers, in device space: the clip box, else the page
 * (corners in drawing order). */
void PSS_Area(float corner[4][2]);
/* The extents of that area across (0, 1) and along (2, 3) an axial
 * shading's axis, in units of the axis: 0 when its points coincide. */
int PSS_AxialExtents(const PSShading_Struct *sh, float ext[4]);

/* Fills one shading may make before its painting stops with a warning
 * (1,000,000): a mesh at smoothness 0 would otherwise make up to 4^10 per
 * triangle. */
extern int32_t PSS_MaxFills;
/* The fill budget of the shading being painted: 0 when it is spent (the
 * painters then stop), else 1 after counting one more fill. */
int PSS_CountFill(void);
/* 1 while fills are left, else 0 (after the warning), also once document
 * code is past its time limit: subdivision, path building and reading stop
 * there too. */
int PSS_FillsLeft(void);
/* Fills the current path in the shading's colour (rule PATH_CLIP_NZ or
 * PATH_CLIP_EO) and empties it: 1, or 0 when the fill budget is spent. */
int PSS_FillPath(PSShading_Struct *sh, const float *components, int rule);
/* Fills the box (x0, y0)-(x1, y1) of user space as PSS_FillPath fills it
 * as a path: 1, or 0 when the fill budget is spent. */
int PSS_FillBox(PSShading_Struct *sh, const float *components, float x0, float y0, float x1,
                float y1);
/* The colour a piece in these components reaches the driver in. */
uint32_t PSS_PieceColour(PSShading_Struct *sh, const float *components);
/* 1 when the driver may paint the axial or radial shading being painted
 * from its colours along its parameter (PSS_OfferRamp); 0: fills. */
int PSS_RampWanted(void);
/* Offers the ramp to the driver: 1 when it painted it. */
int PSS_OfferRamp(PSRamp_Struct *ramp);
/* Pieces that are boxes on the device axes wait, in order, to reach the
 * driver together; whatever else paints during a shading sends them
 * first. */
void PSS_FlushBoxes(void);

/* Paints the shading dictionary: 0 or the error of its parse. */
int PS_shfill(PS_Dict_Struct *shading);

#endif
