// Function-based, axial and radial shadings painted as fills: each piece
// is split until its colour is nearly constant (or ten times), then filled
// with the colour at its middle.
#include <math.h>

#include "opstack.h"
#include "shading.h"

namespace {

const int kMaxDepth = 10;

struct Color {
  float c[PSS_MAXCOLORS];
};

Color colour_at(const PSShading_Struct *sh, float x, float y = 0) {
  Color out = {{0, 0, 0, 0}};
  float in[2] = {x, y};
  Compute_Function(sh, in, out.c);
  return out;
}

// Whether every test colour lies within the tolerance of the middle one.
bool flat(const PSShading_Struct *sh, const Color &m, const Color *tests, int count,
          float tolerance = GC.smoothness) {
  int nc = sh->ColorSpace.ncomp[0];
  for (int t = 0; t < count; t++)
    for (int i = 0; i < nc && i < PSS_MAXCOLORS; i++)
      if (fabsf(tests[t].c[i] - m.c[i]) > tolerance) return false;
  return true;
}

// Colours reach every device as 8 bits a component: a piece whose colours
// stay within half a step of its middle shows no finer colour when split.
// At smoothness 0 a page-wide function shading would otherwise split into
// four to the tenth pieces, past the fill budget.
const float kColourStep = 0.5f / 255;

int fill_with(PSShading_Struct *sh, const Color &c, int rule) { return PSS_FillPath(sh, c.c, rule); }

// The corners of the area to cover, in device space.
}  // namespace

void PSS_Area(float corner[4][2]) {
  float x0, y0, x1, y1;
  if (GC.clip_count > 0) {
    x0 = GC.clip_box[0], y0 = GC.clip_box[1], x1 = GC.clip_box[2], y1 = GC.clip_box[3];
  } else {
    x0 = 0, y0 = 0, x1 = PS_PageWidth * 1000.0f / 72.0f, y1 = -PS_PageHeight * 1000.0f / 72.0f;
  }
  const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; i++) corner[i][0] = c[i][0], corner[i][1] = c[i][1];
}

int PSS_AxialExtents(const PSShading_Struct *sh, float ext[4]) {
  float x0 = sh->Coords[0], y0 = sh->Coords[1], x1 = sh->Coords[2], y1 = sh->Coords[3];
  float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
  if (!(l2 > 0) || !isfinite(l2)) return 0;
  float corner[4][2];
  PSS_Area(corner);
  ext[0] = ext[2] = INFINITY, ext[1] = ext[3] = -INFINITY;
  for (auto &p : corner) {
    PS_itransform(&GC.ctm, &p[0], &p[1]);
    float px = p[0] - x0, py = p[1] - y0;
    float u = (px * dy - py * dx) / l2, v = (py * dy + px * dx) / l2;
    ext[0] = fminf(ext[0], u), ext[1] = fmaxf(ext[1], u);
    ext[2] = fminf(ext[2], v), ext[3] = fmaxf(ext[3], v);
  }
  return 1;
}

namespace {

// Whether colours a and b lie within the tolerance of each other.
bool close(const PSShading_Struct *sh, const Color &a, const Color &b, float tolerance) {
  return flat(sh, a, &b, 1, tolerance);
}

// A piece's colours at its middle and at the middles of its sides (left,
// right, top, bottom: `known` holds those a neighbour already has, else
// null): a side a piece shares with its neighbour is evaluated once.
int Shade_Function(PSShading_Struct *sh, const Color corner[4], float xa, float xb, float ya,
                   float yb, int depth, const Color *const known[4]) {
  float xm = (xa + xb) / 2, ym = (ya + yb) / 2;
  Color m = colour_at(sh, xm, ym);
  Color l = known[0] ? *known[0] : colour_at(sh, xa, ym), r = known[1] ? *known[1] : colour_at(sh, xb, ym);
  Color t = known[2] ? *known[2] : colour_at(sh, xm, ya), b = known[3] ? *known[3] : colour_at(sh, xm, yb);
  const Color tests[8] = {corner[0], corner[1], corner[2], corner[3], l, r, t, b};
  float tolerance = fmaxf(GC.smoothness, kColourStep);
  if (depth < kMaxDepth && !flat(sh, m, tests, 8, tolerance)) {
    // Corners in the order (xa,ya), (xa,yb), (xb,ya), (xb,yb). A colour
    // that changes one way only is cut that way only: strips, not cells.
    bool along_x = !close(sh, l, m, tolerance) || !close(sh, r, m, tolerance) ||
                   !close(sh, corner[0], t, tolerance) || !close(sh, corner[2], t, tolerance) ||
                   !close(sh, corner[1], b, tolerance) || !close(sh, corner[3], b, tolerance);
    bool along_y = !close(sh, t, m, tolerance) || !close(sh, b, m, tolerance) ||
                   !close(sh, corner[0], l, tolerance) || !close(sh, corner[1], l, tolerance) ||
                   !close(sh, corner[2], r, tolerance) || !close(sh, corner[3], r, tolerance);
    if (along_x && !along_y) {
      const Color left[4] = {corner[0], corner[1], t, b}, right[4] = {t, b, corner[2], corner[3]};
      const Color *const left_known[4] = {&l, &m, nullptr, nullptr}, *const right_known[4] = {&m, &r, nullptr, nullptr};
      return Shade_Function(sh, left, xa, xm, ya, yb, depth + 1, left_known) +
             Shade_Function(sh, right, xm, xb, ya, yb, depth + 1, right_known);
    }
    if (along_y && !along_x) {
      const Color low[4] = {corner[0], l, corner[2], r}, high[4] = {l, corner[1], r, corner[3]};
      const Color *const low_known[4] = {nullptr, nullptr, &t, &m}, *const high_known[4] = {nullptr, nullptr, &m, &b};
      return Shade_Function(sh, low, xa, xb, ya, ym, depth + 1, low_known) +
             Shade_Function(sh, high, xa, xb, ym, yb, depth + 1, high_known);
    }
    // The four sides the quarters share, as each quarter would place them.
    Color v1 = colour_at(sh, xm, (ya + ym) / 2), v2 = colour_at(sh, xm, (ym + yb) / 2);
    Color h1 = colour_at(sh, (xa + xm) / 2, ym), h3 = colour_at(sh, (xm + xb) / 2, ym);
    const Color q1[4] = {corner[0], l, t, m}, q2[4] = {l, corner[1], m, b};
    const Color q3[4] = {t, m, corner[2], r}, q4[4] = {m, b, r, corner[3]};
    const Color *const k1[4] = {nullptr, &v1, nullptr, &h1}, *const k2[4] = {nullptr, &v2, &h1, nullptr};
    const Color *const k3[4] = {&v1, nullptr, nullptr, &h3}, *const k4[4] = {&v2, nullptr, &h3, nullptr};
    return Shade_Function(sh, q1, xa, xm, ya, ym, depth + 1, k1) +
           Shade_Function(sh, q2, xa, xm, ym, yb, depth + 1, k2) +
           Shade_Function(sh, q3, xm, xb, ya, ym, depth + 1, k3) +
           Shade_Function(sh, q4, xm, xb, ym, yb, depth + 1, k4);
  }
  return PSS_FillBox(sh, m.c, xa, ya, xb, yb);
}

float PMin[2], PMax[2];

int Shade_Axial(PSShading_Struct *sh, float xa, float ya, float ta, const Color &ca, float xb,
                float yb, float tb, const Color &cb, int depth) {
  float xm = (xa + xb) / 2, ym = (ya + yb) / 2, tm = (ta + tb) / 2;
  Color m = colour_at(sh, tm);
  const Color tests[2] = {ca, cb};
  if (depth < kMaxDepth && !flat(sh, m, tests, 2)) {
    int n = Shade_Axial(sh, xa, ya, ta, ca, xm, ym, tm, m, depth + 1);
    return n + Shade_Axial(sh, xm, ym, tm, m, xb, yb, tb, cb, depth + 1);
  }
  PS_moveto(xa, ya, 0);
  PS_lineto(PMin[0], PMin[1], 1);
  PS_lineto(xb - xa, yb - ya, 1);
  PS_lineto(PMax[0] - PMin[0], PMax[1] - PMin[1], 1);
  PS_lineto(xa - xb, ya - yb, 1);
  PS_closepath();
  return fill_with(sh, m, PATH_CLIP_NZ);
}

// A full circle, counter-clockwise from the angle.
void circle(float x, float y, float r, float from) { PS_arc(x, y, r, from, from + 360, 0); }

// The region before circle a (x, y, r) as the shading runs on to circle
// b, filled with colour c.
void extend(PSShading_Struct *sh, float xa, float ya, float ra, float xb, float yb, float rb,
            const Color &c) {
  if (ra < rb && (xa - xb) * (xa - xb) + (ya - yb) * (ya - yb) <= (ra - rb) * (ra - rb)) {
    circle(xa, ya, ra, 0);
    PS_closepath();
    fill_with(sh, c, PATH_CLIP_NZ);
  } else if (ra < rb) {
    float k = ra / (rb - ra);
    float apex_x = xa + k * (xa - xb), apex_y = ya + k * (ya - yb);
    float dist = hypotf(apex_x - xa, apex_y - ya);
    // A circle of radius 0 at the apex makes an empty cone.
    if (!(dist > 0) || !(ra > 0)) return;
    float s = ra / dist;
    if (s > 1) s = 1;
    float beta = Atan2(s, sqrtf(1 - s * s));
    float alpha = Atan2(apex_y - ya, apex_x - xa) + 90;
    PS_moveto(apex_x, apex_y, 0);
    PS_arc(xa, ya, ra, alpha - beta, alpha + 180 + beta, 0);
    PS_closepath();
    fill_with(sh, c, PATH_CLIP_NZ);
  } else if ((xa - xb) * (xa - xb) + (ya - yb) * (ya - yb) <= (ra - rb) * (ra - rb)) {
    PS_pagerect();
    PS_closepath();
    circle(xa, ya, ra, 0);
    PS_closepath();
    fill_with(sh, c, PATH_CLIP_EO);
  } else {
    // Growing circles that move faster than they grow sweep a cone (a
    // strip when they keep their size) opening past circle a: its two
    // sides from their tangent points on a out past the area, and a's
    // side towards b.
    float d = hypotf(xa - xb, ya - yb);
    float s = (ra - rb) / d;
    float beta = Atan2(s, sqrtf(1 - s * s)), along = Atan2(ya - yb, xa - xb);
    float corner[4][2], far = 0;
    PSS_Area(corner);
    for (auto &p : corner) {
      PS_itransform(&GC.ctm, &p[0], &p[1]);
      far = fmaxf(far, hypotf(p[0] - xa, p[1] - ya));
    }
    far = 2 * (far + ra);
    if (!isfinite(far)) return;
    auto at = [](float angle, float r, float *x, float *y) {
      *x = r * cosf(angle * (float)M_PI / 180), *y = r * sinf(angle * (float)M_PI / 180);
    };
    float up = along + 90 + beta, down = along - 90 - beta, tx, ty, fx, fy;
    at(up, ra, &tx, &ty);
    at(along + beta, far, &fx, &fy);
    PS_moveto(xa + tx, ya + ty, 0);
    PS_lineto(xa + tx + fx, ya + ty + fy, 0);
    at(down, ra, &tx, &ty);
    at(along - beta, far, &fx, &fy);
    PS_lineto(xa + tx + fx, ya + ty + fy, 0);
    PS_lineto(xa + tx, ya + ty, 0);
    PS_arc(xa, ya, ra, down, up, 1);
    PS_closepath();
    fill_with(sh, c, PATH_CLIP_NZ);
  }
}

int Shade_Radial(PSShading_Struct *sh, float xa, float ya, float ra, float ta, const Color &ca,
                 float xb, float yb, float rb, float tb, const Color &cb, int depth) {
  float xm = (xa + xb) / 2, ym = (ya + yb) / 2, rm = (ra + rb) / 2, tm = (ta + tb) / 2;
  Color m = colour_at(sh, tm);
  const Color tests[2] = {ca, cb};
  if (depth < kMaxDepth && !flat(sh, m, tests, 2)) {
    int n = Shade_Radial(sh, xa, ya, ra, ta, ca, xm, ym, rm, tm, m, depth + 1);
    return n + Shade_Radial(sh, xm, ym, rm, tm, m, xb, yb, rb, tb, cb, depth + 1);
  }
  float dx = xb - xa, dy = yb - ya, dr = rb - ra;
  if (dr * dr >= dx * dx + dy * dy) {
    PS_arc(xa, ya, ra, 0, 360, 0);
    PS_arc(xb, yb, rb, 360, 0, 1);
    PS_closepath();
    return fill_with(sh, m, PATH_CLIP_NZ);
  }
  float d = sqrtf(dx * dx + dy * dy), s = dr / d;
  float beta = Atan2(s, sqrtf(1 - s * s)), alpha = Atan2(dy, dx);
  float start = 90 + alpha + beta, end = alpha - 90 - beta;
  PS_arc(xa, ya, ra, start, end, 0);
  PS_arc(xb, yb, rb, end, start, 0);
  PS_closepath();
  if ((ra + rb) * (ra + rb) <= dx * dx + dy * dy) return fill_with(sh, m, PATH_CLIP_NZ);
  // Overlapping circles: the part common to both is left to the
  // neighbouring bands.
  if (!PSS_CountFill()) {
    PS_newpath();
    return 0;
  }
  PSS_FlushBoxes();
  PSS_setcolor(sh, m.c);
  PS_gsave();
  circle(xa, ya, ra, start);
  PS_closepath();
  PS_fill(PATH_CLIP_EO, nullptr);
  PS_grestore();
  PS_gsave();
  circle(xb, yb, rb, end);
  PS_closepath();
  PS_fill(PATH_CLIP_EO, nullptr);
  PS_grestore();
  PS_newpath();
  return 1;
}

// The bands Shade_Axial and Shade_Radial paint, as the slots of a ramp
// (2^kMaxDepth of them) that each band covers, in the band's colour.
void ramp_bands(PSShading_Struct *sh, float ta, const Color &ca, float tb, const Color &cb,
                int depth, uint32_t *slots, int count) {
  float tm = (ta + tb) / 2;
  Color m = colour_at(sh, tm);
  const Color tests[2] = {ca, cb};
  if (depth < kMaxDepth && !flat(sh, m, tests, 2)) {
    ramp_bands(sh, ta, ca, tm, m, depth + 1, slots, count / 2);
    ramp_bands(sh, tm, m, tb, cb, depth + 1, slots + count / 2, count / 2);
    return;
  }
  uint32_t colour = PSS_PieceColour(sh, m.c);
  for (int i = 0; i < count; i++) slots[i] = colour;
}

// The shading handed to the driver whole, when it paints such ramps: 1
// when it did.
int offer_ramp(PSShading_Struct *sh, int radial, const Color &c0, const Color &c1) {
  if (!PSS_RampWanted() || !PSS_FillsLeft()) return 0;
  const int count = 1 << kMaxDepth;
  uint32_t slots[1 << kMaxDepth];
  ramp_bands(sh, sh->Domain[0], c0, sh->Domain[1], c1, 0, slots, count);
  PSRamp_Struct ramp = {};
  ramp.radial = radial;
  for (int i = 0; i < (radial ? 6 : 4); i++) ramp.coords[i] = sh->Coords[i];
  ramp.extend[0] = sh->Extend[0], ramp.extend[1] = sh->Extend[1];
  ramp.colours = slots;
  ramp.count = count;
  ramp.before = PSS_PieceColour(sh, c0.c);
  ramp.after = PSS_PieceColour(sh, c1.c);
  if (!PSS_OfferRamp(&ramp)) return 0;
  PSS_CountFill();
  return 1;
}

}  // namespace

int Paint_FunctionShading(PSShading_Struct *sh) {
  float x0 = sh->Domain[0], x1 = sh->Domain[1], y0 = sh->Domain[2], y1 = sh->Domain[3];
  const Color corner[4] = {colour_at(sh, x0, y0), colour_at(sh, x0, y1), colour_at(sh, x1, y0),
                           colour_at(sh, x1, y1)};
  PS_concatmatrix(&GC.ctm, &sh->Matrix);
  PS_newpath();
  const Color *const none[4] = {nullptr, nullptr, nullptr, nullptr};
  Shade_Function(sh, corner, x0, x1, y0, y1, 0, none);
  return 0;
}

int Paint_AxialShading(PSShading_Struct *sh) {
  float x0 = sh->Coords[0], y0 = sh->Coords[1], x1 = sh->Coords[2], y1 = sh->Coords[3];
  float dx = x1 - x0, dy = y1 - y0;
  float ext[4];
  // Two equal points give no axis: nothing to paint.
  if (!PSS_AxialExtents(sh, ext)) return 0;
  Color c0 = colour_at(sh, sh->Domain[0]), c1 = colour_at(sh, sh->Domain[1]);
  if (offer_ramp(sh, 0, c0, c1)) return 0;
  float umin = ext[0], umax = ext[1], vmin = ext[2], vmax = ext[3];
  PMin[0] = dy * umin, PMin[1] = -dx * umin;
  PMax[0] = dy * umax, PMax[1] = -dx * umax;
  PS_newpath();
  if (sh->Extend[0]) {
    PS_moveto(x0, y0, 0);
    PS_lineto(PMin[0], PMin[1], 1);
    PS_lineto(dx * vmin, dy * vmin, 1);
    PS_lineto(PMax[0] - PMin[0], PMax[1] - PMin[1], 1);
    PS_lineto(-dx * vmin, -dy * vmin, 1);
    PS_closepath();
    fill_with(sh, c0, PATH_CLIP_NZ);
  }
  Shade_Axial(sh, x0, y0, sh->Domain[0], c0, x1, y1, sh->Domain[1], c1, 0);
  if (sh->Extend[1]) {
    PS_moveto(x1, y1, 0);
    PS_lineto(PMin[0], PMin[1], 1);
    PS_lineto(dx * vmax - dx, dy * vmax - dy, 1);
    PS_lineto(PMax[0] - PMin[0], PMax[1] - PMin[1], 1);
    PS_lineto(dx - dx * vmax, dy - dy * vmax, 1);
    PS_closepath();
    fill_with(sh, c1, PATH_CLIP_NZ);
  }
  return 0;
}

int Paint_RadialShading(PSShading_Struct *sh) {
  const float *c = sh->Coords;
  Color c0 = colour_at(sh, sh->Domain[0]), c1 = colour_at(sh, sh->Domain[1]);
  if (offer_ramp(sh, 1, c0, c1)) return 0;
  PS_newpath();
  if (sh->Extend[0]) extend(sh, c[0], c[1], c[2], c[3], c[4], c[5], c0);
  Shade_Radial(sh, c[0], c[1], c[2], sh->Domain[0], c0, c[3], c[4], c[5], sh->Domain[1], c1, 0);
  if (sh->Extend[1]) extend(sh, c[3], c[4], c[5], c[0], c[1], c[2], c1);
  return 0;
}
