/* Colour spaces: a parsed colour-space description and the colour
 * setting that turns values in it into a device colour. The record owns
 * nothing: its objects point into VM, and it is copied by assignment. */
#ifndef COLORSPACE_H
#define COLORSPACE_H

#include <stdint.h>

#include "exec.h"
#include "psobj.h"

enum {
  CS_PATTERN = 0,
  CS_INDEXED = 1,
  CS_SEPARATION = 2,
  CS_DEVICEN = 3,
  CS_DEVICEGRAY = 4,
  CS_DEVICERGB = 5,
  CS_DEVICECMYK = 6,
  CS_CIEA = 7,
  CS_CIEABC = 8,
  CS_CIEDEF = 9,
  CS_CIEDEFG = 10
};

#define CS_LEVELS 4
#define CS_MAXCOMPONENTS 32
/* Indexed spaces hold at most this highest index. */
#define CS_MAXHIVAL 4095

struct ColorSpace_Struct {
  PSOBJ_Struct space; /* as given; a bare name as a 1-element array */
  int32_t family[CS_LEVELS];
  int8_t ncomp[CS_LEVELS];
  PS_Dict_Struct *pattern; /* the current pattern, or null */
  float comp[CS_MAXCOMPONENTS];
  int32_t hival;
  PSOBJ_Struct lookup;   /* Indexed */
  PSOBJ_Struct colorant; /* Separation: a name; DeviceN: the names */
  PSOBJ_Struct tint;     /* Separation and DeviceN */
  float RangeLMN[6];
  PSOBJ_Struct DecodeLMN[3];
  float MatrixLMN[9];
  float WhitePoint[3], BlackPoint[3];
  float RangeA[2];
  PSOBJ_Struct DecodeA;
  float MatrixA[3];
  float RangeABC[6];
  PSOBJ_Struct DecodeABC[3];
  float MatrixABC[9];
  float RangeDEF[6];
  PSOBJ_Struct DecodeDEF[3];
  float RangeHIJ[6];
  PSOBJ_Struct Table;
  float RangeDEFG[8];
  PSOBJ_Struct DecodeDEFG[4];
  float RangeHIJK[8];
};

/* The family names and CIE keys (element 0: set), looked up once. */
extern int32_t CSF[30];
extern PSOBJ_Struct CS_DeviceGray, CS_DeviceRGB, CS_DeviceCMYK, CS_Pattern;

void Init_CSFs(void);
int Parse_ColorSpace(const PSOBJ_Struct *space, ColorSpace_Struct *cs, int level);
int PS_setcolor(ColorSpace_Struct *cs, int level, PS_Dict_Struct *pattern, float *values);
int PS_exec_ProcFunc(const PSOBJ_Struct *proc, const char *label, int n, const float *in, int m,
                     float *out);
int GetNumArray(const PSOBJ_Struct *array, int count, float *out);

#endif
