// Path queries and rewrites: flattening curves into whole-unit device
// points, reversing subpaths and the bounding box of a path.
#include <string.h>

#include "gstate.h"
#include "xrt.h"

// Turns curves into runs of straight lines, reverses the direction of subpaths and measures a
// path's extent. Flattening collects truncated points in Points and the start index of each
// subpath in SubPath, then empties the current path and rebuilds it from them. Both buffers and
// their counters are shared state, which PS_flattenpath resets at its start, and both buffers must
// exist before points are added.
int32_t (*Points)[2] = nullptr;
int32_t nPoints = 0;
int32_t *SubPath = nullptr;
int32_t nSubPath = 0;
float Flat_Precision = 100.0f;

namespace {

void add_point(float x, float y) {
  // The conversion cuts toward zero, so 3.7 becomes 3 and -3.7 becomes -3. PS_flattenpath checks
  // the coordinates first, as a float outside the integer range has no defined conversion.
  Points[nPoints][0] = (int32_t)x;
  Points[nPoints][1] = (int32_t)y;
  // The count stops at PS_POINTS_MAX, after which further points overwrite that last slot; the
  // buffer therefore needs PS_POINTS_MAX + 1 entries.
  if (nPoints <= PS_POINTS_MAX - 1) nPoints++;
}

void bezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
            int depth) {
  float dx = x3 - x0, dy = y3 - y0, L = dx * dx + dy * dy;
  if (L <= 0) return;
  // Cross products of the chord with each control point. Squared and divided by L they give the
  // squared distance from the chord, so no root is needed: for a chord (0,0)-(10,0) and a control
  // point at height 2, e1 is 20 and 400 / 100 = 4, which passes at flatness 2 but not at 1.
  float e1 = dx * (y1 - y0) - (x1 - x0) * dy, e2 = dx * (y2 - y0) - (x2 - x0) * dy;
  // The depth bound ends the split of a curve that never gets flat
  // enough (flatness 0, or points far apart).
  if ((e1 * e1 / L <= Flat_Precision && e2 * e2 / L <= Flat_Precision) || depth >= PS_FLATTEN_DEPTH) {
    // Just the end point is added; the start was added by the element or piece before it.
    add_point(x3, y3);
    return;
  }
  // Halving before adding keeps the sum of two large coordinates from overflowing.
  float x01 = x0 / 2 + x1 / 2, y01 = y0 / 2 + y1 / 2;
  float x12 = x1 / 2 + x2 / 2, y12 = y1 / 2 + y2 / 2;
  float x23 = x2 / 2 + x3 / 2, y23 = y2 / 2 + y3 / 2;
  float x012 = x01 / 2 + x12 / 2, y012 = y01 / 2 + y12 / 2;
  float x123 = x12 / 2 + x23 / 2, y123 = y12 / 2 + y23 / 2;
  float mx = x012 / 2 + x123 / 2, my = y012 / 2 + y123 / 2;
  // Both halves share the midpoint, and the first half goes first so that points come out in path
  // order.
  bezier(x0, y0, x01, y01, x012, y012, mx, my, depth + 1);
  bezier(mx, my, x123, y123, x23, y23, x3, y3, depth + 1);
}

void start_subpath() {
  SubPath[nSubPath] = nPoints;
  // As with the points, the count stops at its limit, so SubPath needs one entry more than
  // PS_SUBPATH_MAX.
  if (nSubPath < PS_SUBPATH_MAX) nSubPath++;
}

}  // namespace

void Fill_Bezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  bezier(x0, y0, x1, y1, x2, y2, x3, y3, 0);
}

int PS_flattenpath(void) {
  for (int32_t i = 0; i < GC.path_count; i++) {
    const PS_PATH &e = GC.path[i];
    // All coordinates are checked before anything changes, so a rangecheck leaves the path intact.
    if (e.op <= PATH_CLOSE && (!PS_CoordOK(e.x) || !PS_CoordOK(e.y))) return rangecheck;
  }
  // Squared once here because bezier compares squared distances.
  Flat_Precision = GC.flatness * GC.flatness;
  nPoints = 0;
  nSubPath = 0;
  float px = 0, py = 0;
  for (int32_t i = 0; i < GC.path_count; i++) {
    const PS_PATH &e = GC.path[i];
    switch (e.op) {
      case PATH_MOVETO:
        start_subpath();
        add_point(e.x, e.y);
        break;
      case PATH_LINETO:
      case PATH_CLOSE:
        add_point(e.x, e.y);
        break;
      case PATH_CONTROL:
        // A curve takes three elements: two control points and its end. The index skips the other
        // two, and a curve cut short at the path's end adds nothing.
        if (i + 2 < GC.path_count) {
          const PS_PATH &c2 = GC.path[i + 1], &end = GC.path[i + 2];
          Fill_Bezier(px, py, e.x, e.y, c2.x, c2.y, end.x, end.y);
          px = end.x, py = end.y;
          i += 2;
        }
        continue;
      default:
        continue;
    }
    px = e.x, py = e.y;
  }
  // Closing entry: the loop below reads SubPath[s + 1] as the end of subpath s, the last one
  // included.
  SubPath[nSubPath] = nPoints;
  PS_newpath();
  if (GC.path_capacity <= nPoints) message("WARNING: Too long path in: ", "flattenpath");
  if (nSubPath > PS_SUBPATH_MAX - 1) message("WARNING: Too many Sub Pathes in ", "flattenpath");
  for (int32_t s = 0; s < nSubPath; s++) {
    for (int32_t p = SubPath[s]; p < SubPath[s + 1]; p++) {
      if (GC.path_count >= GC.path_capacity) break;
      GC.path[GC.path_count++] = {p == SubPath[s] ? PATH_MOVETO : PATH_LINETO, (float)Points[p][0],
                                  (float)Points[p][1]};
    }
  }
  return 0;
}

void PS_reversepath(void) {
  int32_t n = GC.path_count;
  if (n == 0) return;
  PS_PATH *copy = (PS_PATH *)_xmalloc(sizeof(PS_PATH) * (size_t)n, "DIDEDIZ");
  if (!copy) return;  // the path stays as it was
  memcpy(copy, GC.path, sizeof(PS_PATH) * (size_t)n);
  PS_newpath();
  int32_t i = 0;
  while (i < n) {
    if (copy[i].op != PATH_MOVETO) {
      i++;
      continue;
    }
    // The subpath runs from its moveto up to the first element that is not a line or curve part.
    // For a, b, c and a close, the result is moveto c, lineto b, lineto a and a close.
    int32_t start = i, end = i + 1;
    while (end < n && copy[end].op >= PATH_LINETO && copy[end].op <= PATH_CURVETO) end++;
    bool closed = end < n && copy[end].op == PATH_CLOSE;
    // Elements start .. end-1 are the subpath; written backwards.
    bool fits = GC.path_count < GC.path_capacity;
    if (fits) GC.path[GC.path_count++] = {PATH_MOVETO, copy[end - 1].x, copy[end - 1].y};
    for (int32_t k = end - 1; k > start && fits; k--) {
      const PS_PATH &e = copy[k];
      const PS_PATH &before = copy[k - 1];
      if (GC.path_count >= GC.path_capacity) break;
      if (e.op == PATH_CURVETO) {
        if (GC.path_count + 3 > GC.path_capacity || k < start + 3) break;
        // A curve ending at k has its control points at k-2 and k-1 and starts at k-3. Going
        // backwards swaps the control points and ends at the old start; k then drops by three in
        // all, two here and one in the loop.
        GC.path[GC.path_count++] = {PATH_CONTROL, copy[k - 1].x, copy[k - 1].y};
        GC.path[GC.path_count++] = {PATH_CONTROL, copy[k - 2].x, copy[k - 2].y};
        GC.path[GC.path_count++] = {PATH_CURVETO, copy[k - 3].x, copy[k - 3].y};
        k -= 2;
      } else {
        GC.path[GC.path_count++] = {PATH_LINETO, before.x, before.y};
      }
    }
    if (closed && GC.path_count > 0) PS_closepath();
    i = closed ? end + 1 : end;
  }
  _xfree(copy, "DIDEDIZ");
}

// With a matrix, points are taken back through its inverse before measuring; without one they are
// measured as stored. Control points count too, so the box can be larger than the curve. If no
// element counts, box stays unwritten and the result is 0.
int PS_pathbbox(const PS_PATH *path, int32_t count, const PS_Matrix *m, float box[4]) {
  PS_Matrix inverse;
  if (m) {
    inverse = *m;
    PS_invertmatrix(&inverse);
  }
  bool any = false;
  float b[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < count; i++) {
    if (path[i].op > PATH_CURVETO) continue;
    float x = path[i].x, y = path[i].y;
    if (m) PS_transform(&inverse, &x, &y);
    if (!any) {
      b[0] = b[2] = x;
      b[1] = b[3] = y;
      any = true;
      continue;
    }
    if (x < b[0]) b[0] = x;
    if (x > b[2]) b[2] = x;
    if (y < b[1]) b[1] = y;
    if (y > b[3]) b[3] = y;
  }
  if (any) memcpy(box, b, sizeof b);
  return any ? 1 : 0;
}
