// Path construction in device space: moveto, lineto, curveto, closepath,
// arcs and rounded corners. The functions append to the current path of
// GC and report a full path by returning 0.
#include <math.h>

#include "gstate.h"
#include "opstack.h"

namespace {

// There is no bounds check here, so callers compare path_count with path_capacity first.
void append(int op, float x, float y) { GC.path[GC.path_count++] = {op, x, y}; }

// The current point in user space.
void user_current(double *x, double *y) {
  // PS_itransform works in place, so it gets copies and the stored device point stays as it is.
  float ux = GC.current_point[0], uy = GC.current_point[1];
  PS_itransform(&GC.ctm, &ux, &uy);
  *x = ux;
  *y = uy;
}

// The device point of (x, y), relative to the current point when asked.
void place(float x, float y, int relative) {
  // An offset goes through the matrix without its translation. With a scale of 2 and a translation
  // of 100, a relative 10 adds 20 to the point, while an absolute 10 lands on 120.
  if (relative) {
    PS_dtransform(&GC.ctm, &x, &y);
    GC.current_point[0] += x;
    GC.current_point[1] += y;
  } else {
    PS_transform(&GC.ctm, &x, &y);
    GC.current_point[0] = x;
    GC.current_point[1] = y;
  }
}

}  // namespace

void PS_newpath(void) {
  // GC.path may point at another array, so the base array and its capacity are put back together.
  // The current point keeps its old value.
  GC.path = GC.path_base;
  GC.path_capacity = GC.path_base_capacity;
  GC.path_count = 0;
}

int PS_moveto(float x, float y, int relative) {
  if (GC.path_count >= GC.path_capacity) return 0;
  place(x, y, relative);
  // A moveto right after another replaces it, so a run of movetos leaves one element and no empty
  // subpaths.
  if (GC.path_count > 0 && GC.path[GC.path_count - 1].op == PATH_MOVETO) GC.path_count--;
  append(PATH_MOVETO, GC.current_point[0], GC.current_point[1]);
  return 1;
}

int PS_lineto(float x, float y, int relative) {
  if (GC.path_count >= GC.path_capacity) return 0;
  place(x, y, relative);
  append(PATH_LINETO, GC.current_point[0], GC.current_point[1]);
  return 1;
}

int PS_curveto(float x1, float y1, float x2, float y2, float x3, float y3, int relative) {
  // A curve takes three elements and is stored whole or not at all. With a capacity of 10, a count
  // of 7 still fits and 8 is refused before the current point moves.
  if (GC.path_count >= GC.path_capacity - 2) return 0;
  // All three points are offsets from the same starting point, not from each other, so it is added
  // in user space before any transform.
  if (relative) {
    double cx, cy;
    user_current(&cx, &cy);
    x1 += (float)cx, y1 += (float)cy;
    x2 += (float)cx, y2 += (float)cy;
    x3 += (float)cx, y3 += (float)cy;
  }
  PS_transform(&GC.ctm, &x1, &y1);
  PS_transform(&GC.ctm, &x2, &y2);
  PS_transform(&GC.ctm, &x3, &y3);
  GC.current_point[0] = x3;
  GC.current_point[1] = y3;
  append(PATH_CONTROL, x1, y1);
  append(PATH_CONTROL, x2, y2);
  append(PATH_CURVETO, x3, y3);
  return 1;
}

int PS_closepath(void) {
  if (GC.path_count >= GC.path_capacity) return 0;
  if (GC.path_count == 0 || GC.path[GC.path_count - 1].op == PATH_CLOSE) return 1;
  // The search runs back to the moveto of the last subpath. The current point returns there, and
  // the close element carries the same coordinates.
  for (int32_t i = GC.path_count - 1; i >= 0; i--)
    if (GC.path[i].op == PATH_MOVETO) {
      GC.current_point[0] = GC.path[i].x;
      GC.current_point[1] = GC.path[i].y;
      append(PATH_CLOSE, GC.path[i].x, GC.path[i].y);
      break;
    }
  return 1;
}

int PS_arc(float cx, float cy, float r, float angle1, float angle2, int negative) {
  if (fabsf(r) <= 0.0001f) {
    if (GC.path_count == 0)
      PS_moveto(cx, cy, 0);
    else
      PS_lineto(cx, cy, 0);
    return 1;
  }
  // Full turns are added until the sweep runs the requested way: 90 to 0 counterclockwise becomes
  // 90 to 360.
  if (negative)
    while (angle2 > angle1) angle2 -= 360;
  else
    while (angle2 < angle1) angle2 += 360;
  const float limit = negative ? -90.0f : 90.0f;
  // Each curve spans at most 90 degrees, so a sweep of 200 is drawn as 90, 90 and 20.
  auto step = [&](float from) {
    float rest = angle2 - from;
    return negative ? (rest < limit ? limit : rest) : (rest > limit ? limit : rest);
  };
  float a0 = angle1, a1 = a0 + step(a0);
  bool first = true;
  while (fabsf(angle2 - a0) > 0.0001f) {
    const double rad = M_PI / 180.0;
    double theta = fabs((double)a1 - a0) * rad;
    double p0x = r * cos(a0 * rad), p0y = r * sin(a0 * rad);
    double p3x = r * cos(a1 * rad), p3y = r * sin(a1 * rad);
    // The control points are k * m plus and minus t * d, with m the middle of the chord and d half
    // of it. This k puts the middle of the curve at distance r from the centre.
    double k = (4.0 / cos(theta / 2) - 1.0) / 3.0;
    double mx = (p0x + p3x) / 2, my = (p0y + p3y) / 2;
    double dx = (p0x - p3x) / 2, dy = (p0y - p3y) / 2;
    // This t makes the line from p0 to the first control point perpendicular to the radius, so
    // neighbouring curves join smoothly.
    double t = ((p0x * p0x + p0y * p0y) - k * (mx * p0x + my * p0y)) / (dx * p0x + dy * p0y);
    double c1x = k * mx + t * dx, c1y = k * my + t * dy;
    double c2x = k * mx - t * dx, c2y = k * my - t * dy;
    if (first) {
      if (GC.path_count == 0)
        PS_moveto((float)(cx + p0x), (float)(cy + p0y), 0);
      else
        PS_lineto((float)(cx + p0x), (float)(cy + p0y), 0);
      first = false;
    }
    PS_curveto((float)(cx + c1x), (float)(cy + c1y), (float)(cx + c2x), (float)(cy + c2y),
               (float)(cx + p3x), (float)(cy + p3y), 0);
    a0 = a1;
    a1 = a0 + step(a0);
  }
  return 1;
}

int PS_arcto(float *x1, float *y1, float *x2, float *y2, float r) {
  if (GC.path_count == 0) return 0;
  double x0, y0;
  user_current(&x0, &y0);
  double px = *x1, py = *y1;
  double ax = x0 - px, ay = y0 - py, bx = *x2 - px, by = *y2 - py;
  auto corner = [&]() {
    PS_lineto((float)px, (float)py, 0);
    *x2 = *x1;
    *y2 = *y1;
    return 1;
  };
  if (fabsf(r) <= 0.0001f) return corner();
  double la = Sqrt((float)(ax * ax + ay * ay)), lb = Sqrt((float)(bx * bx + by * by));
  // For a right angle with sides of 100, den and the size of cross are both 10000, so d equals the
  // radius.
  double den = la * lb - (ax * bx + ay * by);
  double cross = ay * bx - by * ax;
  // Zero means both sides point the same way or one has no length. Leaving here also keeps la and
  // lb from dividing by zero below.
  if (den == 0) return corner();
  double d = fabs(r * cross / den);
  double da = d / la, db = d / lb;
  // A negative radius puts the tangent points on the far side of the corner.
  if (r < 0) da = -da, db = -db;
  double t1x = px + ax * da, t1y = py + ay * da;
  double t2x = px + bx * db, t2y = py + by * db;
  if (GC.path[GC.path_count - 1].op == PATH_CLOSE)
    PS_moveto((float)t1x, (float)t1y, 0);
  else
    PS_lineto((float)t1x, (float)t1y, 0);
  PS_curveto((float)((t1x + px) / 2), (float)((t1y + py) / 2), (float)((px + t2x) / 2),
             (float)((py + t2y) / 2), (float)t2x, (float)t2y, 0);
  *x1 = (float)t1x;
  *y1 = (float)t1y;
  *x2 = (float)t2x;
  *y2 = (float)t2y;
  return 1;
}
