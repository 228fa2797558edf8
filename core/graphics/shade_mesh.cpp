// Mesh shadings (types 4 to 7): vertices and patches read from the
// DataSource as one bit stream (or as plain numbers from an array),
// triangles split until their colour is nearly constant, patches filled
// whole in their mean colour.
#include <math.h>
#include <string.h>

#include "filekind.h"
#include "psfile.h"
#include "shading.h"
#include "vm.h"
#include "xrt.h"

namespace {

const int kMaxDepth = 10;
// One above the highest flag, 3, so a caller's test for a flag above 3 catches both the end of the
// data and a bad flag.
const int kEnd = 4;  // no value left

struct Reader {
  int64_t position;  // next byte of a string, next element of an array
  int bits;          // unread bits of byte
  int byte;
  PS_FILE_Struct *file;
};
Reader Data;

// The stream restarts at its first bit, but a file is not rewound here: parse_mesh has already
// sought it to its start.
void reset(PSShading_Struct *sh) {
  Data.position = 0;
  Data.bits = 0;
  Data.byte = 0;
  Data.file = PS_TYPE(sh->DataSource) == PST_FILE ? PS_fileobj(&sh->DataSource) : nullptr;
}

int next_byte(PSShading_Struct *sh) {
  const PSOBJ_Struct &d = sh->DataSource;
  if (PS_TYPE(d) == PST_STRING) return Data.position < d.length ? d.value.s[Data.position++] : -1;
  return Data.file ? PS_getbyte(Data.file) : -1;
}

// An index of -1 means the edge flag, 0 and 1 mean x and y, and 2 upwards mean the colour values.
int width_of(const PSShading_Struct *sh, int index) {
  if (index < 0) return sh->BitsPerFlag;
  return index < 2 ? sh->BitsPerCoordinate : sh->BitsPerComponent;
}

// The next value: kEnd when none is left; 0 with out, else the raw value
// (edge flags).
int Get_DataValue(PSShading_Struct *sh, int index, float *out) {
  const PSOBJ_Struct &d = sh->DataSource;
  int t = PS_TYPE(d);
  if (t == PST_ARRAY || t == PST_PACKEDARRAY) {
    if (Data.position >= d.length) return kEnd;
    const PSOBJ_Struct &e = d.value.a[Data.position++];
    float v;
    if (PS_TYPE(e) == PST_INTEGER) v = (float)e.value.i;
    else if (PS_TYPE(e) == PST_REAL) v = e.value.f;
    else return kEnd;
    if (out) {
      *out = v;
      return 0;
    }
    // A flag that is no small count ends the mesh like any flag above 3.
    return v >= 0 && v < 256 ? (int)v : kEnd;
  }
  if (t != PST_STRING && t != PST_FILE) {
    message("ERROR: Shading Dictionary (shfill): ", "Strange type of DataSource");
    return kEnd;
  }
  int w = width_of(sh, index);
  uint64_t value = 0;
  // Bits are taken from the high end of each byte, and what is left over waits for the next call.
  // With w = 12 and bytes AB CD (hex), the first turn takes all of AB and the second the C, giving
  // ABC; the D stays unread.
  for (int need = w; need > 0;) {
    if (Data.bits == 0) {
      int b = next_byte(sh);
      if (b < 0) return kEnd;
      Data.byte = b;
      Data.bits = 8;
    }
    int take = need < Data.bits ? need : Data.bits;
    value = value << take | ((unsigned)Data.byte >> (Data.bits - take) & ((1u << take) - 1));
    Data.bits -= take;
    need -= take;
  }
  if (!out) return (int)(value & 0x7FFFFFFF);
  if (index < 0) {
    *out = (float)value;
    return 0;
  }
  // The raw value is scaled onto the Decode range: with 8 bits and Decode 0 to 100, 255 gives 100
  // and 51 gives 20.
  double top = w == 32 ? 4294967296.0 : ldexp(1.0, w) - 1.0;
  float d0 = sh->Decode[2 * index], d1 = sh->Decode[2 * index + 1];
  *out = (float)(d0 + (d1 - d0) * ((double)value / top));
  return 0;
}

int Get_Color(PSShading_Struct *sh, float *out) {
  int nc = sh->ColorSpace.ncomp[0];
  // With functions the data holds one parameter per vertex in place of the components. It becomes
  // a colour here, so splitting a triangle later averages colours, not parameters.
  if (sh->NFunctions) {
    float t;
    if (Get_DataValue(sh, 2, &t) == kEnd) return kEnd;
    Compute_Function(sh, &t, out);
    return 0;
  }
  for (int i = 0; i < nc && i < PSS_MAXCOLORS; i++)
    if (Get_DataValue(sh, 2 + i, &out[i]) == kEnd) return kEnd;
  return 0;
}

// One vertex (x, y, four components): its edge flag, or above 3 at the end.
int Get_Vertex(PSShading_Struct *sh, float *v) {
  int flag = 0;
  if (sh->ShadingType == 4) {
    flag = Get_DataValue(sh, -1, nullptr);
    if (flag > 3) return flag;
  }
  // Components the colour space lacks stay zero, as midpoints and copies take in all six floats.
  memset(v + 2, 0, sizeof(float) * PSS_MAXCOLORS);
  if (Get_DataValue(sh, 0, &v[0]) == kEnd || Get_DataValue(sh, 1, &v[1]) == kEnd ||
      Get_Color(sh, v + 2) == kEnd)
    return kEnd;
  return flag;
}

typedef float Vertex[6];

bool near(const PSShading_Struct *sh, const float *a, const float *b) {
  int nc = sh->ColorSpace.ncomp[0];
  for (int i = 0; i < nc && i < PSS_MAXCOLORS; i++)
    if (fabsf(a[2 + i] - b[2 + i]) > GC.smoothness) return false;
  return true;
}

int Shade_Triangle(PSShading_Struct *sh, const float *v0, const float *v1, const float *v2,
                   int depth) {
  // Pieces past the fill budget would never be painted: none is made.
  if (!PSS_FillsLeft()) return 0;
  if (depth < kMaxDepth && !(near(sh, v0, v1) && near(sh, v1, v2) && near(sh, v2, v0))) {
    Vertex m01, m12, m20;
    // Position and colour are averaged alike. Two triangles sharing an edge get the same midpoint
    // on it, whichever way round they hold its ends.
    for (int i = 0; i < 6; i++) {
      m01[i] = (v0[i] + v1[i]) / 2;
      m12[i] = (v1[i] + v2[i]) / 2;
      m20[i] = (v2[i] + v0[i]) / 2;
    }
    return Shade_Triangle(sh, v0, m01, m20, depth + 1) + Shade_Triangle(sh, v1, m01, m12, depth + 1) +
           Shade_Triangle(sh, v2, m12, m20, depth + 1) + Shade_Triangle(sh, m01, m12, m20, depth + 1);
  }
  PS_newpath();
  PS_moveto(v0[0], v0[1], 0);
  PS_lineto(v1[0], v1[1], 0);
  PS_lineto(v2[0], v2[1], 0);
  PS_closepath();
  // The first vertex's colour serves the whole piece: the other two are within GC.smoothness of
  // it, unless the depth limit ended the splitting.
  return PSS_FillPath(sh, v0 + 2, PATH_CLIP_NZ);
}

void copy(float *to, const float *from) { memcpy(to, from, sizeof(Vertex)); }

// Twelve boundary points in order round the patch and four corner colours; colour c[k] belongs to
// the corner p[3 * k].
struct Patch {
  float p[12][2];
  float c[4][PSS_MAXCOLORS];
};

int Shade_Patch(PSShading_Struct *sh, const Patch &pa) {
  const float(*p)[2] = pa.p;
  PS_newpath();
  PS_moveto(p[0][0], p[0][1], 0);
  // Curve k runs from p[3k] to p[3k + 3]; the last one, over points 9, 10 and 11, closes on p[0],
  // as there is no p[12].
  for (int k = 0; k < 4; k++) {
    const float *end = k == 3 ? p[0] : p[3 * k + 3];
    PS_curveto(p[3 * k + 1][0], p[3 * k + 1][1], p[3 * k + 2][0], p[3 * k + 2][1], end[0], end[1], 0);
  }
  PS_closepath();
  float mean[PSS_MAXCOLORS];
  for (int i = 0; i < PSS_MAXCOLORS; i++) mean[i] = (pa.c[0][i] + pa.c[1][i] + pa.c[2][i] + pa.c[3][i]) / 4;
  PSS_FillPath(sh, mean, PATH_CLIP_NZ);
  return 1;
}

bool read_point(PSShading_Struct *sh, float *p) {
  return Get_DataValue(sh, 0, &p[0]) != kEnd && Get_DataValue(sh, 1, &p[1]) != kEnd;
}

int paint_patches(PSShading_Struct *sh) {
  reset(sh);
  Patch pa, prev;
  memset(&pa, 0, sizeof pa);
  bool first = true;
  // Points and colours a flag takes over from the previous patch.
  static const int kSharedPoints[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
  static const int kSharedColors[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
  for (;;) {
    int flag = Get_DataValue(sh, -1, nullptr);
    if (flag > 3) break;
    // Shared points of a first patch would come from no patch at all.
    if (first && flag != 0) break;
    int from = 0;
    if (flag != 0) {
      // The source is prev, not pa, which is overwritten as the loop runs: flag 3 takes points 9,
      // 10, 11 and 0, and by its last step pa.p[0] already holds point 9. Flag 2 makes old points
      // 6 to 9 the new 0 to 3, and old colours 2 and 3 the new 0 and 1.
      for (int i = 0; i < 4; i++) memcpy(pa.p[i], prev.p[kSharedPoints[flag][i]], sizeof pa.p[i]);
      for (int i = 0; i < 2; i++) memcpy(pa.c[i], prev.c[kSharedColors[flag][i]], sizeof pa.c[i]);
      from = 4;
    }
    bool whole = true;
    for (int i = from; i < 12 && whole; i++) whole = read_point(sh, pa.p[i]);
    // Type 7 patches carry four inner points after the boundary. The outline fill has no use for
    // them, but they must be read to reach the colours.
    for (int i = 0; i < 4 && whole && sh->ShadingType == 7; i++) {
      float inner[2];
      whole = read_point(sh, inner);
    }
    for (int i = from ? 2 : 0; i < 4 && whole; i++) whole = Get_Color(sh, pa.c[i]) != kEnd;
    // A patch cut short is not painted with stale values.
    if (!whole || !PSS_FillsLeft()) break;
    Shade_Patch(sh, pa);
    prev = pa;
    first = false;
  }
  return 0;
}

}  // namespace

int Paint_FreeTriangleMeshes(PSShading_Struct *sh) {
  reset(sh);
  Vertex held[3], v;
  int count = 0;
  for (;;) {
    if (!PSS_FillsLeft()) break;
    int flag = Get_Vertex(sh, v);
    if (flag > 2) break;
    if (count < 3) {
      copy(held[count++], v);
      if (count == 3) Shade_Triangle(sh, held[0], held[1], held[2], 0);
      continue;
    }
    if (flag == 0) {
      copy(held[0], v);
      count = 1;
      continue;
    }
    // With a, b, c held and v new, flag 1 leaves b, c, v (sharing edge bc) and flag 2 leaves a, c,
    // v (sharing edge ac). The copies run in this order so that no vertex is overwritten before it
    // has moved.
    if (flag == 1) copy(held[0], held[1]);
    copy(held[1], held[2]);
    copy(held[2], v);
    Shade_Triangle(sh, held[0], held[1], held[2], 0);
  }
  return 0;
}

int Paint_LatticeTriangleMeshes(PSShading_Struct *sh) {
  reset(sh);
  int32_t n = sh->VerticesPerRow;
  float(*row)[6] = (float(*)[6])VMAlloc(sizeof(Vertex), (uint32_t)n);
  if (!row) return 0;
  for (int32_t i = 0; i < n; i++)
    if (Get_Vertex(sh, row[i]) > 3) return 0;
  // One buffer serves two rows: at column i, entries from i - 1 on still hold the row above, those
  // before it the new row, and prev is the new row's vertex i - 1. row[i - 1] is replaced only
  // after the last triangle that needs its old value.
  for (;;) {
    Vertex prev, cur;
    if (!PSS_FillsLeft() || Get_Vertex(sh, prev) > 3) return 0;
    for (int32_t i = 1; i < n; i++) {
      Shade_Triangle(sh, prev, row[i - 1], row[i], 0);
      copy(row[i - 1], prev);
      if (!PSS_FillsLeft() || Get_Vertex(sh, cur) > 3) return 0;
      Shade_Triangle(sh, prev, cur, row[i], 0);
      copy(prev, cur);
    }
    copy(row[n - 1], prev);
  }
}

int Paint_CoonsPatchMeshes(PSShading_Struct *sh) { return paint_patches(sh); }

int Paint_TensorProductPatchMeshes(PSShading_Struct *sh) { return paint_patches(sh); }
