// Axial and nested radial shadings of SVG pages as gradients whose stops
// follow the shading's colour wherever it leaves a straight blend.
#include <math.h>
#include <string.h>

#include "gstate.h"
#include "pdfw_content.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "pdfw_shading.h"
#include "shading.h"

namespace {

// Bounds the halving in SVGWrite_stops: one gradient gets at most 2 to the 7th, or 128, stops from
// it. That step is already under one percent, and offsets are written as whole percents.
const int kMaxDepth = 7;

// The colour goes through the graphics state: it becomes the current colour and is then written,
// so a caller that needs the old one must save it first.
void put_colour(PSShading_Struct *sh, const float *c) {
  PSS_setcolor(sh, c);
  psputSVGColor(PDF.document_output);
}

void colour_at(PSShading_Struct *sh, float t, float *out) {
  float in[1] = {t};
  // Components the function leaves unset read as 0. The caller's array must hold PSS_MAXCOLORS
  // floats whatever the colour space.
  memset(out, 0, sizeof(float) * PSS_MAXCOLORS);
  Compute_Function(sh, in, out);
}

// Shading space to SVG user units.
PS_Matrix base_transform(void) {
  // A later call acts on a point before the earlier ones: first the CTM, then the 0.072 scale,
  // then the flip of y. A CTM result of (1000, 1000) ends at (72, -72).
  PS_Matrix t;
  PS_identmatrix(&t);
  PS_scale(&t, 1, -1);
  PS_scale(&t, 0.072f, 0.072f);
  PS_concatmatrix(&t, &GC.ctm);
  return t;
}

void put_matrix(const PS_Matrix &m) {
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  psputSVGMatrix(PDF.output, v);
}

// A filled quadrilateral from a corner and three relative steps, in the
// current colour, through the path writer.
void fill_band(float x, float y, const float steps[3][2]) {
  PS_PATH p[5];
  float px = x, py = y;
  for (int i = 0; i < 4; i++) {
    // The steps add up in shading space and the CTM is applied to a copy; otherwise the next
    // corner would start from a transformed point.
    if (i) px += steps[i - 1][0], py += steps[i - 1][1];
    float dx = px, dy = py;
    PS_transform(&GC.ctm, &dx, &dy);
    p[i] = {i ? PATH_LINETO : PATH_MOVETO, dx, dy};
  }
  p[4] = {PATH_CLOSE, 0, 0};
  PDFWrite_Path(p, 5, 2, PATH_CLIP_NZ);
}

int axial(PSShading_Struct *sh) {
  float x0 = sh->Coords[0], y0 = sh->Coords[1], x1 = sh->Coords[2], y1 = sh->Coords[3];
  float dx = x1 - x0, dy = y1 - y0;
  float ext[4];
  // Coincident points give no axis: declined, as the painter declines it.
  if (!PSS_AxialExtents(sh, ext)) return 0;
  // u counts axis lengths across the axis, v along it. For an axis from (0,0) to (10,0) with u
  // from -1 to 1, P is (0,10), Q is (0,-10) and W, the full width, is (0,-20); A and B, the
  // corners at the two ends, are (0,10) and (10,10).
  float umin = ext[0], umax = ext[1], vmin = ext[2], vmax = ext[3];
  float P[2] = {dy * umin, -dx * umin}, Q[2] = {dy * umax, -dx * umax};
  float W[2] = {Q[0] - P[0], Q[1] - P[1]};
  float A[2] = {x0 + P[0], y0 + P[1]}, B[2] = {x1 + P[0], y1 + P[1]};
  float c0[PSS_MAXCOLORS], c1[PSS_MAXCOLORS];
  colour_at(sh, sh->Domain[0], c0);
  colour_at(sh, sh->Domain[1], c1);
  // The bands and the gradient's stops change the current colour; the restore at the end brings
  // back the caller's.
  PS_gsave();
  if (sh->Extend[0]) {
    const float steps[3][2] = {{W[0], W[1]}, {dx * vmin, dy * vmin}, {-W[0], -W[1]}};
    PSS_setcolor(sh, c0);
    fill_band(A[0], A[1], steps);
  }
  int32_t id = SVGWrite_RegisterLinearGradient(sh, c0, c1);
  SVGW_OpenPendingLink();
  PS_FILE_Struct *out = PDF.output;
  psputs(out, "<rect fill=\"url(#Sh");
  psputi(out, id);
  psputs(out, ")\" width=\"1\" height=\"1\" transform=\"");
  // Maps the unit square onto the strip between the end points: x runs along the axis from A to B,
  // y across it along W.
  PS_Matrix g = {B[0] - A[0], B[1] - A[1], W[0], W[1], A[0], A[1]};
  PS_Matrix m = base_transform();
  PS_concatmatrix(&m, &g);
  put_matrix(m);
  psputs(out, "\"/>\n");
  if (sh->Extend[1]) {
    // The strip itself covers v from 0 to 1, so this band is vmax - 1 axis lengths long: 5 units
    // for vmax 1.5 on an axis of 10.
    const float steps[3][2] = {{W[0], W[1]}, {dx * vmax - dx, dy * vmax - dy}, {-W[0], -W[1]}};
    PSS_setcolor(sh, c1);
    fill_band(B[0], B[1], steps);
  }
  PS_grestore();
  return 1;
}

int radial(PSShading_Struct *sh) {
  const float *c = sh->Coords;
  double ddx = (double)c[0] - c[3], ddy = (double)c[1] - c[4], dr = (double)c[2] - c[5];
  // One circle must lie inside the other: centres 3 apart with radii 10 and 5 pass (9 against 25),
  // with 10 and 8 they are declined (9 against 4). This also keeps the focus computed below within
  // the outer circle.
  if (ddx * ddx + ddy * ddy > dr * dr) return 0;
  int reversed = c[2] >= c[5];
  const float *outer = reversed ? c : c + 3, *inner = reversed ? c + 3 : c;
  float R = outer[2], r = inner[2];
  if (!(R > 0)) return 0;  // two points: nothing to show
  float fx = inner[0], fy = inner[1];
  // SVG grows its circles from radius 0 at the focus, so the focus is where the shrinking circles
  // would vanish. Outer (0,0) with R 10 and inner (3,0) with r 5 give fx = 3 / 0.5 = 6, and
  // halfway out the circle is again the inner one. Equal radii would divide by zero and keep the
  // inner centre.
  if (r > 0 && r != R) {
    fx = outer[0] + (inner[0] - outer[0]) / (1 - r / R);
    fy = outer[1] + (inner[1] - outer[1]) / (1 - r / R);
  }
  float ci[PSS_MAXCOLORS], co[PSS_MAXCOLORS];
  colour_at(sh, reversed ? sh->Domain[1] : sh->Domain[0], ci);
  colour_at(sh, reversed ? sh->Domain[0] : sh->Domain[1], co);
  int inner_extend = reversed ? sh->Extend[1] : sh->Extend[0];
  int outer_extend = reversed ? sh->Extend[0] : sh->Extend[1];
  int32_t id = SVGWrite_RegisterRadialGradient(sh, outer[0], outer[1], fx, fy, R, r, reversed, ci, co,
                                               inner_extend);
  SVGW_OpenPendingLink();
  PS_FILE_Struct *out = PDF.output;
  PS_Matrix t = base_transform();
  // Past the last stop SVG carries on the last colour, so an unextended shading is cut off by
  // drawing just the outer circle.
  if (!outer_extend) {
    psputs(out, "<circle fill=\"url(#Sh");
    psputi(out, id);
    psputs(out, ")\" cx=\"");
    psputf(out, outer[0]);
    psputs(out, "\" cy=\"");
    psputf(out, outer[1]);
    psputs(out, "\" r=\"");
    psputf(out, R);
    psputs(out, "\" transform=\"");
    put_matrix(t);
    psputs(out, "\"/>\n");
    return 1;
  }
  float corner[4][2];
  PSS_Area(corner);
  psputs(out, "<path fill=\"url(#Sh");
  psputi(out, id);
  psputs(out, ")\" transform=\"");
  put_matrix(t);
  psputs(out, "\" d=\"");
  for (int i = 0; i < 4; i++) {
    // The corners go back through the CTM because the path's transform applies it again, and the
    // gradient's own coordinates are in shading space too.
    PS_itransform(&GC.ctm, &corner[i][0], &corner[i][1]);
    psputs(out, i ? "L" : "M");
    psputf(out, corner[i][0]);
    psputs(out, " ");
    psputf(out, corner[i][1]);
  }
  psputs(out, "Z\"/>\n");
  return 1;
}

}  // namespace

int SVGWrite_Shading(PSShading_Struct *sh) {
  if (sh->ShadingType != 2 && sh->ShadingType != 3) return 0;
  PDFWrite_EndText();
  PDFWrite_CheckClipPath();
  return sh->ShadingType == 2 ? axial(sh) : radial(sh);
}

// Writes the stops after s0 up to and including s1 and returns their number. The stop at s0 is the
// caller's to write, so neighbouring halves do not repeat their common point.
int32_t SVGWrite_stops(PSShading_Struct *sh, float s0, const float *a, float s1, const float *b, int depth,
                       int reversed, float base) {
  int nc = sh->ColorSpace.ncomp[0];
  if (nc > PSS_MAXCOLORS) nc = PSS_MAXCOLORS;
  if (depth < kMaxDepth) {
    float sm = (s0 + s1) / 2;
    float t0 = sh->Domain[0], t1 = sh->Domain[1];
    // s runs from the first stop outwards, so a reversed shading walks its domain backwards: for
    // the domain 0 to 1, sm 0.25 becomes t 0.75.
    float t = reversed ? t1 + sm * (t0 - t1) : t0 + sm * (t1 - t0);
    float e[PSS_MAXCOLORS];
    colour_at(sh, t, e);
    bool split = false;
    for (int i = 0; i < nc && !split; i++) split = fabsf(e[i] - (a[i] + b[i]) / 2) > GC.smoothness;
    if (split)
      return SVGWrite_stops(sh, s0, a, sm, e, depth + 1, reversed, base) +
             SVGWrite_stops(sh, sm, e, s1, b, depth + 1, reversed, base);
  }
  PS_FILE_Struct *f = PDF.document_output;
  psputs(f, "    <stop offset=\"");
  // Squeezes s into the part from base to 1: with base 0.5, s1 0.5 gives 75%.
  psputi(f, (int)floor(100.0 * (base + (1.0 - base) * s1) + 0.5));
  psputs(f, "%\" stop-color=\"");
  put_colour(sh, b);
  psputs(f, "\"/>\n");
  return 1;
}

// With no vector or units given, SVG runs the gradient from left to right over the filled object's
// box, which is the unit rectangle that axial stretches along the axis.
int32_t SVGWrite_RegisterLinearGradient(PSShading_Struct *sh, const float *c0, const float *c1) {
  int32_t id = ++PDF.shadings;
  PS_FILE_Struct *f = PDF.document_output;
  psputs(f, "  <linearGradient id=\"Sh");
  psputi(f, id);
  psputs(f, "\">\n    <stop offset=\"0%\" stop-color=\"");
  put_colour(sh, c0);
  psputs(f, "\"/>\n");
  SVGWrite_stops(sh, 0, c0, 1, c1, 0, 0, 0);
  psputs(f, "  </linearGradient>\n");
  return id;
}

int32_t SVGWrite_RegisterRadialGradient(PSShading_Struct *sh, float cx, float cy, float fx, float fy, float R,
                                        float r, int reversed, const float *inner, const float *outer,
                                        int inner_extended) {
  int32_t id = ++PDF.shadings;
  PS_FILE_Struct *f = PDF.document_output;
  psputs(f, "  <radialGradient id=\"Sh");
  psputi(f, id);
  psputs(f, "\" gradientUnits=\"userSpaceOnUse\" cx=\"");
  psputf(f, cx);
  psputs(f, "\" cy=\"");
  psputf(f, cy);
  psputs(f, "\" r=\"");
  psputf(f, R);
  psputs(f, "\" fx=\"");
  psputf(f, fx);
  psputs(f, "\" fy=\"");
  psputf(f, fy);
  psputs(f, "\">\n");
  float base = r / R;
  // An unextended inner circle stays see-through: with r 4 and R 10, transparent stops at 0% and
  // 40% meet the first colour at 40%, a hard edge. Otherwise that first colour also fills
  // everything inside it.
  bool hole = r > 0 && !inner_extended;
  if (hole) {
    psputs(f, "    <stop offset=\"0%\" stop-opacity=\"0\"/>\n    <stop offset=\"");
    psputf(f, 100 * base);
    psputs(f, "%\" stop-opacity=\"0\"/>\n");
  }
  psputs(f, "    <stop offset=\"");
  psputf(f, 100 * base);
  psputs(f, "%\" stop-color=\"");
  put_colour(sh, inner);
  psputs(f, hole ? "\" stop-opacity=\"1\"/>\n" : "\"/>\n");
  SVGWrite_stops(sh, 0, inner, 1, outer, 0, reversed, base);
  psputs(f, "  </radialGradient>\n");
  return id;
}
