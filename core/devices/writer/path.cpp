// Paths and the clip: strokes and fills as path text (PDF operators or SVG
// path elements), the output's clip kept equal to the graphics state's,
// and the one level of q/Q the clip groups use.
#include <math.h>
#include <string.h>

#include "gstate.h"
#include "pdfw_content.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "xrt.h"

int32_t SVG_ClipID = 0, SVG_ClipDeep = 0;

namespace {

// The line state and colours a clip group's q saved.
struct SaveState {
  float line_width, miter_limit;
  int16_t line_cap, line_join, dash_count;
  float dash_offset, dash_array[PS_DASH_MAX];
  uint32_t fill_color, stroke_color;
} Save;

// Saving copies the writer's line state and colours into Save; else back.
void transfer(bool saving) {
  auto move = [saving](auto &saved, auto &live) {
    if (saving) saved = live;
    else live = saved;
  };
  move(Save.line_width, PDF.line_width);
  move(Save.miter_limit, PDF.miter_limit);
  move(Save.line_cap, PDF.line_cap);
  move(Save.line_join, PDF.line_join);
  move(Save.dash_count, PDF.dash_count);
  move(Save.dash_offset, PDF.dash_offset);
  for (int i = 0; i < PS_DASH_MAX; i++) move(Save.dash_array[i], PDF.dash_array[i]);
  move(Save.fill_color, PDF.fill_color);
  move(Save.stroke_color, PDF.stroke_color);
}

// q written for clip groups and not yet closed (PDF and PostScript).
int32_t OpenGroups = 0;

bool is_point(int op) { return op >= PATH_MOVETO && op <= PATH_CURVETO; }

void device(const PS_PATH &e, float *x, float *y) {
  const float *m = PDF.device_matrix;
  *x = m[0] * e.x + m[2] * e.y + m[4];
  *y = m[1] * e.x + m[3] * e.y + m[5];
}

// The factor 0.072 is 72/1000, from thousandths of an inch to points. Device y is 0 at the top of
// the page and negative below, so the page height is added: with an identity device matrix, (1000,
// -1000) on a 792 high page becomes (72, 720).
void map_pdf(const PS_PATH &e, float *x, float *y) {
  device(e, x, y);
  *x *= 0.072f;
  *y = *y * 0.072f + PS_PageHeight;
}

// SVG counts y downwards from the top, so the sign is turned and no height is added: (1000, -1000)
// becomes (72, 72).
void map_svg(const PS_PATH &e, float *x, float *y) {
  device(e, x, y);
  *x *= 0.072f;
  *y *= -0.072f;
}

void put_point(PS_FILE_Struct *f, float x, float y) {
  psputf(f, x);
  psputs(f, " ");
  psputf(f, y);
  psputs(f, " ");
}

// Last element that ends a clip piece; 0 for none (also one at index 0).
int last_marker(const PS_PATH *e, int count) {
  int last = 0;
  for (int i = 0; i < count; i++)
    if (e[i].op == PATH_CLIP_NZ || e[i].op == PATH_CLIP_EO) last = i;
  return last;
}

// The PDF operator of a moveto, lineto, curve end or closepath: 1 when
// the element was one.
bool construct(PS_FILE_Struct *f, int op) {
  // A control point has no operator of its own. The two controls and the end point are written as
  // bare numbers, and the "c" after the last one takes all three.
  static const char *const names[] = {"m\n", "l\n", nullptr, "c\n", "h\n"};
  if (op < PATH_MOVETO || op > PATH_CLOSE || !names[op]) return false;
  psputs(f, names[op]);
  return true;
}

// The box holds the least x, least y, greatest x and greatest y. The first point sets all four;
// growing from the zeroes the callers start with would pull the origin into the box.
void box_add(float box[4], bool *started, float x, float y) {
  if (!*started) {
    box[0] = box[2] = x;
    box[1] = box[3] = y;
    *started = true;
    return;
  }
  if (x < box[0]) box[0] = x;
  if (y < box[1]) box[1] = y;
  if (x > box[2]) box[2] = x;
  if (y > box[3]) box[3] = y;
}

// Inverse of the linear matrix m (determinant 1 in magnitude, never 0).
void invert2(const float m[4], double inv[4]) {
  double det = (double)m[0] * m[3] - (double)m[2] * m[1];
  inv[0] = m[3] / det;
  inv[1] = -m[1] / det;
  inv[2] = -m[2] / det;
  inv[3] = m[0] / det;
}

void apply_inverse(const double inv[4], float *x, float *y) {
  double px = *x, py = *y;
  *x = (float)(inv[0] * px + inv[2] * py);
  *y = (float)(inv[1] * px + inv[3] * py);
}

bool same_dash(float w) {
  if (PDF.dash_count != GC.dash_count) return false;
  if (fabsf(PDF.dash_offset - GC.dash_offset * w) > 0.0001f) return false;
  for (int i = 0; i < GC.dash_count && i < PS_DASH_MAX; i++)
    if (fabsf(PDF.dash_array[i] - GC.dash_array[i] * w) > 0.0001f) return false;
  return true;
}

int dash_count(void) {
  int n = GC.dash_count;
  return n < 0 ? 0 : (n > PS_DASH_MAX ? PS_DASH_MAX : n);
}

// Writes the operators whose value differs from the one recorded in PDF and then records it, so
// the record must stay equal to what the content stream has set. The factor w turns user units
// into points: width 10 with w 0.072 gives "0.72 w".
void pdf_line_state(PS_FILE_Struct *f, float w) {
  float width = fabsf(GC.line_width) * w;
  if (fabsf(PDF.line_width - width) > 0.0001f) {
    PDF.line_width = width;
    psputf(f, width);
    psputs(f, " w\n");
  }
  if (fabsf(PDF.miter_limit - GC.miter_limit) > 0.0001f) {
    PDF.miter_limit = GC.miter_limit < 1.0f ? 1.0f : GC.miter_limit;
    psputf(f, PDF.miter_limit);
    psputs(f, " M\n");
  }
  if (PDF.line_cap != GC.line_cap) {
    PDF.line_cap = GC.line_cap;
    psputi(f, PDF.line_cap);
    psputs(f, " J\n");
  }
  if (PDF.line_join != GC.line_join) {
    PDF.line_join = GC.line_join;
    psputi(f, PDF.line_join);
    psputs(f, " j\n");
  }
  if (!same_dash(w)) {
    int n = dash_count();
    PDF.dash_count = (int16_t)n;
    PDF.dash_offset = GC.dash_offset * w;
    psputs(f, "[");
    for (int i = 0; i < n; i++) {
      PDF.dash_array[i] = GC.dash_array[i] * w;
      psputfb(f, PDF.dash_array[i]);
    }
    psputs(f, "]");
    psputf(f, PDF.dash_offset);
    psputs(f, " d\n");
  }
}

// Unlike pdf_line_state this leaves the record in PDF unchanged: an attribute counts for its own
// path element only, so the next path must state it again.
void svg_line_state(PS_FILE_Struct *f, float w) {
  static const char *const caps[] = {"butt", "round", "square"};
  static const char *const joins[] = {"miter", "round", "bevel"};
  float width = fabsf(GC.line_width) * w;
  if (fabsf(PDF.line_width - width) > 0.0001f) {
    psputs(f, "stroke-width=\"");
    psputf(f, width);
    psputs(f, "\" ");
  }
  if (GC.line_cap != PDF.line_cap && GC.line_cap < 3) {
    psputs(f, "stroke-linecap=\"");
    psputs(f, caps[GC.line_cap]);
    psputs(f, "\" ");
  }
  if (GC.line_join != PDF.line_join && GC.line_join < 3) {
    psputs(f, "stroke-linejoin=\"");
    psputs(f, joins[GC.line_join]);
    psputs(f, "\" ");
  }
  if (fabsf(PDF.miter_limit - GC.miter_limit) > 0.0001f) {
    psputs(f, "stroke-miterlimit=\"");
    psputf(f, GC.miter_limit < 0 ? 1.0f : GC.miter_limit);
    psputs(f, "\" ");
  }
  if (!same_dash(w)) {
    int n = dash_count();
    psputs(f, "stroke-dasharray=\"");
    for (int i = 0; i < n; i++) {
      if (i) psputs(f, ",");
      psputf(f, GC.dash_array[i] * w);
    }
    // An empty list is not a valid value: none.
    if (!n) psputs(f, "none");
    psputs(f, "\" stroke-dashoffset=\"");
    psputf(f, GC.dash_offset * w);
    psputs(f, "\" ");
  }
}

// Supplies the quote that ends the last open attribute. That is the path data, or for an even-odd
// piece the clip-rule value, which the callers open after closing the data themselves.
void close_definition(PS_FILE_Struct *defs) { psputs(defs, "\"/>\n  </clipPath>\n"); }

void open_definition(PS_FILE_Struct *defs) {
  psputs(defs, "  <clipPath id=\"Clip");
  psputi(defs, SVG_ClipID);
  psputs(defs, "\">\n    <path d=\"");
}

void svg_path_data(PS_FILE_Struct *f, const PS_PATH *e, int from, int count, const double *inv) {
  for (int i = from; i < count; i++) {
    SVG_PathLetter(f, e, count, i);
    if (!is_point(e[i].op)) continue;
    float x, y;
    map_svg(e[i], &x, &y);
    if (inv) apply_inverse(inv, &x, &y);
    put_point(f, x, y);
  }
}

}  // namespace

void SVG_PathLetter(PS_FILE_Struct *f, const PS_PATH *e, int count, int i) {
  switch (e[i].op) {
    case PATH_MOVETO:
      psputs(f, "M");
      break;
    case PATH_LINETO:
      psputs(f, "L");
      break;
    case PATH_CLOSE:
      psputs(f, "Z");
      break;
    case PATH_CONTROL:
      // SVG puts the letter before the points. Of two control points in a row the first gets "C";
      // the second, followed by the curve's end, gets none, and neither does the end: control,
      // control, curveto gives "C p1 p2 p3".
      if (i + 1 < count && e[i + 1].op == PATH_CONTROL) psputs(f, "C");
      break;
    default:
      break;
  }
}

void psputSVGMatrix(PS_FILE_Struct *f, const float m[6]) {
  // The numbers go to the current output whatever file is named.
  (void)f;
  PS_FILE_Struct *out = PDF.output;
  psputs(out, "matrix(");
  for (int i = 0; i < 5; i++) psputfb(out, m[i]);
  psputf(out, m[5]);
  psputs(out, ")");
}

// Text is ended first because q may not stand inside a PDF text object. In SVG the group refers to
// the clip ID raised here, and the caller must write the definition for that ID.
void PDFWrite_gsave(void) {
  PDFWrite_EndText();
  if (PDF.kind == PDFW_SVG) {
    SVG_ClipID++;
    psputs(PDF.output, "<g clip-path=\"url(#Clip");
    psputi(PDF.output, SVG_ClipID);
    psputs(PDF.output, ")\">\n");
    SVG_ClipDeep++;
  } else {
    psputs(PDF.output, "q\n");
    OpenGroups++;
  }
  transfer(true);
}

void PDFWrite_grestore(void) {
  PDFWrite_EndText();
  if (PDF.kind == PDFW_SVG) {
    SVGW_CloseGroupLink();
    for (; SVG_ClipDeep > 0; SVG_ClipDeep--) psputs(PDF.output, "</g>\n");
  } else {
    psputs(PDF.output, "Q\n");
    if (OpenGroups > 0) OpenGroups--;
  }
  // Q puts the output back to the line state and colours it had at q, so the record must go back
  // too. If width 2 was set inside the group and the record kept it, the next path of width 2
  // would leave out its operator and be drawn with the old width.
  transfer(false);
}

void PDFW_CloseClip(void) {
  PDFWrite_EndText();
  if (PDF.kind == PDFW_SVG) {
    SVGW_CloseGroupLink();
    for (; SVG_ClipDeep > 0; SVG_ClipDeep--) psputs(PDF.output, "</g>\n");
  } else {
    for (; OpenGroups > 0; OpenGroups--) psputs(PDF.output, "Q\n");
  }
  PDF.clip_group = 0;
  OpenGroups = 0;
}

void PDFW_MapPoint(float x, float y, float *px, float *py) {
  PS_PATH e{PATH_MOVETO, x, y};
  map_pdf(e, px, py);
}

// The clip box is in device units, 1000 to the inch, with y from -h at the bottom to 0 at the top:
// a page of 612 by 792 points is 8500 by 11000. An empty box counts as off the page as well;
// without a clip the answer is 0.
int PDFW_ClippedOffPage(void) {
  if (GC.clip_count <= 0) return 0;
  const float *b = GC.clip_box;
  float w = PS_PageWidth * 1000.0f / 72.0f, h = PS_PageHeight * 1000.0f / 72.0f;
  return b[0] >= b[2] || b[1] >= b[3] || b[2] <= 0 || b[0] >= w || b[3] <= -h || b[1] >= 0;
}

// Call this before drawing and outside path construction, as it can write q, Q and clip operators.
// The result is 0 in every case, so it tells the caller nothing.
int PDFWrite_CheckClipPath(void) {
  if (!PDF.next_object || !PDF.clip_path) return 0;
  if (GC.clip_count > 0) {
    // The output keeps at most its clip array's worth; longer clips are
    // compared by their start only and always written anew.
    int count = GC.clip_count < PS_CLIPPATH_SIZE ? GC.clip_count : PS_CLIPPATH_SIZE;
    if (PDF.clip_group > 0) {
      if (PDF.clip_group == GC.clip_count &&
          memcmp(PDF.clip_path, GC.clip, sizeof(PS_PATH) * (size_t)count) == 0)
        return 0;
      // A clip can only be narrowed inside its group, not widened, so the old group has to be
      // closed before a different clip is set.
      PDFWrite_grestore();
      PDF.clip_group = 0;
    }
    memcpy(PDF.clip_path, GC.clip, sizeof(PS_PATH) * (size_t)count);
    PDF.clip_group = count;
    PDFWrite_gsave();
    PS_FILE_Struct *f = PDF.output;
    const PS_PATH *e = PDF.clip_path;
    bool svg = PDF.kind == PDFW_SVG;
    PS_FILE_Struct *defs = PDF.document_output;
    if (svg) open_definition(defs);
    int segments = 0;
    for (int i = 0; i < count; i++) {
      int op = e[i].op;
      if (svg) {
        SVG_PathLetter(defs, e, count, i);
        if (op == PATH_CLIP_NZ || op == PATH_CLIP_EO) {
          if (op == PATH_CLIP_EO) psputs(defs, "\" clip-rule=\"evenodd");
          if (i + 1 < count) {
            close_definition(defs);
            // Another piece follows, and the pieces must intersect, so a further group is nested
            // under a new ID. The repeated save copies the same values, since no line state or
            // colour changes between the pieces.
            PDFWrite_gsave();
            open_definition(defs);
          }
          continue;
        }
        if (is_point(op)) {
          float x, y;
          map_svg(e[i], &x, &y);
          put_point(defs, x, y);
        }
        continue;
      }
      if (is_point(op)) {
        float x, y;
        map_pdf(e[i], &x, &y);
        put_point(f, x, y);
      }
      if (construct(f, op)) {
        if (op != PATH_CLOSE) segments++;
        continue;
      }
      switch (op) {
        case PATH_CLIP_NZ:
        case PATH_CLIP_EO:
          // W needs a path to act on. A piece without segments gets a lone moveto, which encloses
          // nothing, so what is drawn after it is clipped away instead of the piece being lost.
          if (!segments) psputs(f, "0 0 m ");
          psputs(f, op == PATH_CLIP_NZ ? "W n\n" : "W* n\n");
          segments = 0;
          break;
        default:
          break;
      }
    }
    if (svg) close_definition(defs);
  } else if (PDF.clip_group > 0) {
    PDFWrite_grestore();
    PDF.clip_group = 0;
  }
  return 0;
}

// The elements up to the last marker are clip pieces. They become nested groups around a rectangle
// as large as the box of their points, so the fill appears where all pieces overlap; elements
// behind the marker are filled as a path of their own. The groups opened here are closed here and
// are not counted in SVG_ClipDeep.
int SVGWrite_clipfill(const PS_PATH *e, int count, int rule) {
  int last = last_marker(e, count);
  PS_FILE_Struct *f = PDF.output, *defs = PDF.document_output;
  SVGW_OpenPendingLink();
  if (last) {
    int groups = 1;
    SVG_ClipID++;
    psputs(f, "<g clip-path=\"url(#Clip");
    psputi(f, SVG_ClipID);
    psputs(f, ")\">");
    open_definition(defs);
    float box[4] = {0, 0, 0, 0};
    bool started = false;
    for (int i = 0; i <= last; i++) {
      int op = e[i].op;
      SVG_PathLetter(defs, e, count, i);
      if (op == PATH_CLIP_NZ || op == PATH_CLIP_EO) {
        if (op == PATH_CLIP_EO) psputs(defs, "\" clip-rule=\"evenodd");
        if (i < last) {
          close_definition(defs);
          SVG_ClipID++;
          psputs(f, "<g clip-path=\"url(#Clip");
          psputi(f, SVG_ClipID);
          psputs(f, ")\">");
          groups++;
          open_definition(defs);
        }
        continue;
      }
      if (!is_point(op)) continue;
      float x, y;
      map_svg(e[i], &x, &y);
      put_point(defs, x, y);
      box_add(box, &started, x, y);
    }
    close_definition(defs);
    psputs(f, "\n   <rect fill=\"");
    psputSVGColor(f);
    psputs(f, "\" x=\"");
    psputf(f, box[0]);
    psputs(f, "\" y=\"");
    psputf(f, box[1]);
    psputs(f, "\" width=\"");
    psputf(f, box[2] - box[0]);
    psputs(f, "\" height=\"");
    psputf(f, box[3] - box[1]);
    psputs(f, "\"/>\n");
    for (; groups > 0; groups--) psputs(f, "</g>");
    psputs(f, "\n");
  }
  if (last + 1 >= count) return 0;
  SVGW_OpenPendingLink();
  psputs(f, "<path fill=\"");
  psputSVGColor(f);
  psputs(f, "\" ");
  if (rule == 6) psputs(f, "fill-rule=\"evenodd\" ");
  psputs(f, "d=\"");
  svg_path_data(f, e, last + 1, count, nullptr);
  psputs(f, "\"/>\n");
  return 0;
}

// Bit 1 of op strokes and bit 2 fills, so 3 does both; rule 6 selects even-odd. Returns 0 while
// next_object is 0, else 1, also for a path skipped because its clip lies off the page. Clip,
// colour and line state are settled before the first path element, since PDF permits no such
// operators inside a path.
int PDFWrite_Path(const PS_PATH *e, int count, int op, int rule) {
  if (!PDF.next_object) return 0;
  if (op && PDFW_ClippedOffPage()) return 1;
  PDFWrite_EndText();
  PDFWrite_CheckClipPath();
  PDFWrite_SetColor(op);
  const PS_Matrix &ctm = GC.ctm;
  float a = ctm.a, b = ctm.b, c = ctm.c, d = ctm.d;
  double det = fabs((double)a * d - (double)c * b);
  bool pen = false;
  if (op & 1) {
    // A round pen stays round only under uniform scaling, with or without rotation or reflection.
    // Scales 2 and 2 pass; 2 and 1 make an ellipse and need a pen matrix.
    bool conformal = (a == d && b == -c) || (a == -d && b == c);
    if (!conformal) {
      if (det == 0) message("PDFWrite_Path WARNING: ", "Elliptical Pen rounded because of rudimental matrix");
      else pen = true;
    }
  }
  int last = last_marker(e, count);
  bool svg = PDF.kind == PDFW_SVG;
  float s = (float)sqrt(det);
  float P[6] = {0, 0, 0, 0, 0, 0};
  double inv[4] = {1, 0, 0, 1};
  if (pen) {
    // Dividing by s leaves a matrix of determinant 1 or -1, with the size carried by w. Scales 4
    // and 1 give s = 2 and P = [2 0 0 0.5]; a width of 10 becomes 1.44, which the matrix stretches
    // to 2.88 and 0.72, the true widths in points.
    P[0] = a / s;
    P[1] = b / s;
    P[2] = c / s;
    P[3] = d / s;
    if (svg) {
      P[1] = -P[1];
      P[3] = -P[3];
    }
    // Path points are written through this inverse, so that the matrix, needed for the pen alone,
    // brings them back to their true places.
    invert2(P, inv);
    // Points far out in pen space lose their precision in the output.
    float lin[4] = {a / s, b / s, c / s, d / s};
    double test[4];
    invert2(lin, test);
    // Example: scales 100 and 0.01 give s = 1, and a point with y at 700 lands at 70000 in pen
    // space, so the path falls back to the round pen of width w.
    for (int i = 0; i < count && pen; i++) {
      if (!is_point(e[i].op)) continue;
      float x, y;
      device(e[i], &x, &y);
      x *= 0.072f;
      y *= 0.072f;
      apply_inverse(test, &x, &y);
      if (x < -31000 || x > 31000 || y < -31000 || y > 31000) {
        message("PDFWrite_Path WARNING: ", "Elliptical Pen rounded because of matrix underflow");
        pen = false;
      }
    }
  }
  float w = 0.072f * s;
  PS_FILE_Struct *f = PDF.output;

  if (svg) {
    if (last && (op & 2)) {
      message("SVGwrite-Warning: ", "Complex Path is unsupported yet");
      SVGWrite_clipfill(e, count, rule);
      op &= ~2;
      if (!op) return 1;
    }
    SVGW_OpenPendingLink();
    psputs(f, "<path ");
    if (op & 1) {
      psputs(f, "stroke=\"");
      psputSVGColor(f);
      psputs(f, "\" ");
      svg_line_state(f, w);
    } else {
      psputs(f, "stroke=\"none\" ");
    }
    if (op & 2) {
      psputs(f, "fill=\"");
      psputSVGColor(f);
      psputs(f, "\" ");
      if (rule == 6) psputs(f, "fill-rule=\"evenodd\" ");
    } else {
      psputs(f, "fill=\"none\" ");
    }
    if (pen) {
      psputs(f, "transform=\"");
      psputSVGMatrix(f, P);
      psputs(f, "\" ");
    }
    psputs(f, "d=\"");
    svg_path_data(f, e, 0, count, pen ? inv : nullptr);
    psputs(f, "\"/>\n");
    return 1;
  }

  // This stands outside the q below. Inside it, the matching Q would undo the settings while the
  // record in PDF still held them.
  if (op & 1) pdf_line_state(f, w);
  bool clip_fill = op == 2 && last;
  if (clip_fill || pen) psputs(f, "q\n");
  if (pen) {
    for (int i = 0; i < 6; i++) psputfb(f, P[i]);
    psputs(f, "cm\n");
  }
  int segments = 0;
  float box[4] = {0, 0, 0, 0};
  bool started = false;
  for (int i = 0; i < count; i++) {
    int o = e[i].op;
    if (is_point(o)) {
      float x, y;
      map_pdf(e[i], &x, &y);
      if (pen) apply_inverse(inv, &x, &y);
      put_point(f, x, y);
      if (last) box_add(box, &started, x, y);
    }
    if (construct(f, o)) {
      segments++;
      continue;
    }
    switch (o) {
      case PATH_CLIP_NZ:
      case PATH_CLIP_EO:
        if (!(op == 2 && last)) break;
        psputs(f, o == PATH_CLIP_NZ ? "W n\n" : "W* n\n");
        // With the count back at 0, no final paint operator is written unless more elements follow
        // the marker.
        segments = 0;
        if (i == last) {
          psputf(f, box[0]);
          psputs(f, " ");
          psputf(f, box[1]);
          psputs(f, " m ");
          psputf(f, box[2]);
          psputs(f, " ");
          psputf(f, box[1]);
          psputs(f, " l ");
          psputf(f, box[2]);
          psputs(f, " ");
          psputf(f, box[3]);
          psputs(f, " l ");
          psputf(f, box[0]);
          psputs(f, " ");
          psputf(f, box[3]);
          psputs(f, " l h f\nQ\n");
          last = 0;
        }
        break;
      default:
        break;
    }
  }
  if (segments > 0) {
    switch (op) {
      case 2:
        psputs(f, rule == 6 ? "f*\n" : "f\n");
        break;
      case 1:
        psputs(f, "S\n");
        break;
      case 3:
        psputs(f, rule == 6 ? "B*\n" : "B\n");
        break;
      case 4:
        psputs(f, rule == 6 ? "W*\n" : "W\n");
        break;
      default:
        message("PDFWrite_Path ERROR: ", "improper operation code");
        break;
    }
  }
  // Must come after S: PDF shapes the pen with the matrix in force when the path is stroked.
  if (pen) psputs(f, "Q\n");
  return 1;
}
