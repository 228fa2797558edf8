// The driver over the toolkit's graphics context alone: pages on memory
// and window DCs, paths, fills, strokes with a pen of whole device units,
// clips made of polygon regions, and text in toolkit fonts chosen by
// family name. Device units map to pixels as the screen driver maps them.
#include "wxgc.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/bitmap.h>
#include <wx/fontenum.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/region.h>

#include "findel.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz_internal.h"
#include "wxgc_internal.h"
#include "xrt.h"

// Draws pages through a wxGraphicsContext by way of a table of driver functions that WXGC_Install
// fills in. BeginPage makes the context from the DC given to InitDriver and sets its scale from
// device units to pixels; paths, clips and text then work in device units until EndPage deletes
// the context. The drawing calls return 0 while no page is open. WXGC_Ctx and CurColor are shared
// with the image functions, which draw on the same context. A font has to be selected before text
// is drawn, and it stays selected across pages.
WXGC_Context WXGC_Ctx;
wxColour CurColor(0, 0, 0);

namespace {

WXGC_Context &C = WXGC_Ctx;
wxFont wxGrFont;
double LastPen = 0;
// Read when a page begins and when a shading call arrives, so a change through WXGC_SetParam does
// not touch a page in progress until then.
int Antialiasing = 1;
const double kTextDPI = 96;

PSDriverParam_Struct ParamTab[] = {{"Antialiasing", &Antialiasing}, {}};

void info(const char *origin, const char *text) { KRVMessage(origin, text, 2); }
void error(const char *origin, const char *text) { KRVMessage(origin, text, 5); }

bool is(wxDC *dc, wxClassInfo *info) { return dc && dc->IsKindOf(info); }

// The page mapping, as the screen driver makes it from the page view.
bool Set_Mode(float zoom) {
  // Device units are thousandths of an inch: a page 612 by 792 points gives denominators 8500 and
  // -11000. The negative one turns y over, so with a view 792 pixels high, y = -5500 lands on
  // pixel row 396.
  QuartzView_Struct view{};
  if (!Quartz_Host.View(zoom, &view)) return false;
  C.scale_num_x = view.width;
  C.scale_num_y = view.height;
  C.scale_den_x = (int32_t)(PS_PageWidth * 1000.0 / 72.0);
  C.scale_den_y = (int32_t)(-(double)PS_PageHeight * 1000.0 / 72.0);
  Quartz_Host.SetPaintZoom(1.0f);
  // A zero or wrongly signed factor would break the divisions by these denominators or mirror the
  // page, so BeginPage makes no context then.
  return C.scale_num_x > 0 && C.scale_num_y > 0 && C.scale_den_x > 0 && C.scale_den_y < 0;
}

// The page context is owned here, unlike the DC, which is only borrowed. Clearing the pointer is
// what makes later drawing calls refuse, and a second call harmless.
void drop_page(void) {
  delete C.page_gc;
  C.page_gc = nullptr;
}

// Turns path entries into a toolkit path in the same units; a null path gives an empty one. A
// curve takes three entries in a row, two control points and the end point, hence the extra step
// of 2.
wxGraphicsPath Build_Path(wxGraphicsContext *gc, const PS_PATH *path, int count) {
  wxGraphicsPath p = gc->CreatePath();
  for (int i = 0; path && i < count; i++) {
    const PS_PATH &e = path[i];
    switch (e.op) {
      case PATH_MOVETO: p.MoveToPoint(e.x, e.y); break;
      case PATH_LINETO: p.AddLineToPoint(e.x, e.y); break;
      case PATH_CLOSE: p.CloseSubpath(); break;
      case PATH_CONTROL:
      case PATH_CURVETO:
        if (i + 2 >= count) return p;  // a cut curve is dropped
        p.AddCurveToPoint(e.x, e.y, path[i + 1].x, path[i + 1].y, path[i + 2].x, path[i + 2].y);
        i += 2;
        break;
      default: break;  // clip markers
    }
  }
  return p;
}

int WXGC_InitDriver(void *dc) {
  // The cast from void* cannot adjust the address, so the caller must have converted a wxDC
  // pointer, not one of a derived class.
  C.dc = static_cast<wxDC *>(dc);
  return 1;
}

int WXGC_StartDoc(char *output, int) {
  info("INFO: WXGC_StartDoc ", output ? output : "");
  return 1;
}
int WXGC_EndDoc(void) {
  info("INFO: WXGC_EndDoc ", "");
  return 1;
}
int WXGC_InitGraphics(void) {
  info("INFO: WXGC_InitGraphics ", "");
  return 1;
}
int WXGC_Emphasize(unsigned long) {
  info("INFO: WXGC_Emphasize ", "");
  return 1;
}
int WXGC_SetIcon(float, float, PSICON *, int, int) {
  info("INFO: WXGC_SetIcon ", "");
  return 1;
}

// Needs an open page: the context is used without a check. The flag is kept for WXGC_State.
void set_antialias(bool on) {
  C.page_gc->SetAntialiasMode(on ? wxANTIALIAS_DEFAULT : wxANTIALIAS_NONE);
  C.antialias = on;
}

int WXGC_BeginPage(int, float zoom, tagPOINT *) {
  drop_page();  // a page that was never ended
  if (!isfinite(zoom) || zoom <= 0) zoom = 1;
  if (C.dc) C.dc->Clear();
  wxGraphicsContext *gc = nullptr;
  // Create is overloaded by DC class, so the class is tested at run time and the pointer cast to
  // match. A null DC fails both tests and ends in the error below.
  if (is(C.dc, wxCLASSINFO(wxMemoryDC))) {
    info("INFO: WXGC_BeginPage ", "MemoryDC");
    if (Set_Mode(zoom)) gc = wxGraphicsContext::Create(*static_cast<wxMemoryDC *>(C.dc));
  } else if (is(C.dc, wxCLASSINFO(wxWindowDC))) {
    info("INFO: WXGC_BeginPage ", "WindowDC");
    if (Set_Mode(zoom)) gc = wxGraphicsContext::Create(*static_cast<wxWindowDC *>(C.dc));
  } else {
    error("ERROR: WXGC_BeginPage ", "Unknown DC Type");
  }
  C.page_gc = gc;
  if (!gc) {
    error("ERROR: WXGC_BeginPage ", "Graphics Context was not created.");
    return 0;
  }
  // Must be taken before the scale is applied: WXGC_Clip returns to this transform to clip in
  // pixels.
  C.base = gc->GetTransform();
  gc->Scale((double)C.scale_num_x / C.scale_den_x, (double)C.scale_num_y / C.scale_den_y);
  gc->SetInterpolationQuality(wxINTERPOLATION_NONE);
  set_antialias(Antialiasing != 0);
  return 1;
}

int WXGC_EndPage(void) {
  info("INFO: WXGC_EndPage ", "");
  if (!C.page_gc) return 0;
  drop_page();
  return 1;
}

int WXGC_SetParam(const char *name, int value) {
  info("INFO: WXGC_SetParam ", name ? name : "");
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v) {
    message("ERROR: WXGC_SetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *v = value;
  return 1;
}

int WXGC_GetParam(const char *name, int *value) {
  info("INFO: WXGC_GetParam ", name ? name : "");
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v || !value) {
    message("ERROR: WXGC_GetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *value = *v;
  return 1;
}

int WXGC_SetColor(unsigned long rgb) {
  if (!C.page_gc) return 0;
  // Red is the lowest byte: 0x0080FF gives red 255, green 128, blue 0. The colour is also kept in
  // CurColor because strokes, text and the image code build their pens and brushes from it.
  CurColor = wxColour(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 255);
  C.page_gc->SetBrush(wxBrush(CurColor));
  C.page_gc->SetPen(wxPen(CurColor, 1));
  return 1;
}

int WXGC_LPtoDP(tagPOINT *points, int n) {
  for (int i = 0; points && i < n; i++) {
    points[i].x = Quartz_Scale(points[i].x, C.scale_num_x, C.scale_den_x);
    points[i].y = Quartz_Scale(points[i].y, C.scale_num_y, C.scale_den_y);
  }
  return 1;
}

int WXGC_Stroke(const PS_PATH *path, int n) {
  if (!C.page_gc) return 0;
  wxGraphicsPath p = Build_Path(C.page_gc, path, n);
  const PS_Matrix &m = GC.ctm;
  // The square root of the CTM's determinant is its mean scale. With a scale of 13.9, a line width
  // of 1 gives a pen of 13 units, and a width of 0.05 gives 0, which is raised to 1 below.
  double w = fabs(trunc(sqrt(fabs((double)m.a * m.d - (double)m.b * m.c)) * GC.line_width));
  if (!(w >= 1)) w = 1;  // NaN too
  if (w > 1e7) w = 1e7;
  LastPen = w;
  C.page_gc->SetPen(C.page_gc->CreatePen(wxGraphicsPenInfo(CurColor).Width(w)));
  C.page_gc->StrokePath(p);
  return 1;
}

int WXGC_Fill(const PS_PATH *path, int n, int rule) {
  if (!C.page_gc) return 0;
  wxGraphicsPath p = Build_Path(C.page_gc, path, n);
  C.page_gc->FillPath(p, rule == PATH_CLIP_EO ? wxODDEVEN_RULE : wxWINDING_RULE);
  return 1;
}

// The context's clip takes regions: each piece is filled with its rule on
// a mask the size of its box (within the page) and becomes the region of
// the mask's painted pixels; the pieces are intersected.
wxRegion piece_region(const PS_PATH *path, int count, int rule) {
  // Gives the region in page pixels, although the path is in device units.
  double sx = (double)C.scale_num_x / C.scale_den_x, sy = (double)C.scale_num_y / C.scale_den_y;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < count; i++) {
    // A close entry adds no point of its own. Curve control points do count: a curve stays within
    // the hull of its points, so the box is sure to hold it.
    if (path[i].op == PATH_CLOSE) continue;
    double x = path[i].x * sx, y = path[i].y * sy;
    x0 = fmin(x0, x), y0 = fmin(y0, y), x1 = fmax(x1, x), y1 = fmax(y1, y);
  }
  // Outside the page nothing is drawn: the mask stays within it.
  int bx = (int)floor(fmax(x0, 0.0)), by = (int)floor(fmax(y0, 0.0));
  // Rounded outwards to whole pixels: from 10.2 to 20.7 becomes 10 to 21, a mask 11 pixels wide.
  int ex = (int)ceil(fmin(x1, (double)C.scale_num_x)), ey = (int)ceil(fmin(y1, (double)C.scale_num_y));
  if (!(ex > bx && ey > by)) return wxRegion();
  wxImage mask(ex - bx, ey - by, true);
  {
    wxGraphicsContext *gc = wxGraphicsContext::Create(mask);
    if (!gc) return wxRegion();
    gc->SetAntialiasMode(wxANTIALIAS_NONE);
    // The transform set last acts first on the points: they are scaled to pixels, then shifted so
    // that the box's corner falls on the mask's origin.
    gc->Translate(-bx, -by);
    gc->Scale(sx, sy);
    gc->SetBrush(*wxWHITE_BRUSH);
    gc->FillPath(Build_Path(gc, path, count), rule == PATH_CLIP_EO ? wxODDEVEN_RULE : wxWINDING_RULE);
    delete gc;  // the image takes the pixels now
  }
  // Black counts as unpainted, which is why the path was filled in white on a mask that starts
  // black.
  wxRegion r(wxBitmap(mask), *wxBLACK);
  r.Offset(bx, by);
  return r;
}

int WXGC_Clip(const PS_PATH *path, int n, int) {
  info("INFO: WXGC_Clip ", "");
  if (!C.page_gc) return 0;
  wxGraphicsContext *gc = C.page_gc;
  // Each call replaces the former clip instead of narrowing it; a call without a path just removes
  // it.
  gc->ResetClip();
  if (n < 1 || !path) return 1;
  wxRegion clip;
  bool any = false;
  int from = 0;
  for (int i = 0; i < n; i++) {
    // A marker closes the piece before it and carries that piece's fill rule. Entries after the
    // last marker belong to no piece: they are reported below and left out.
    if (path[i].op != PATH_CLIP_NZ && path[i].op != PATH_CLIP_EO) continue;
    wxRegion r = piece_region(path + from, i - from, path[i].op);
    // The first region is assigned, since intersecting with the initial empty one would leave
    // nothing.
    if (any) clip.Intersect(r);
    else clip = r;
    any = true;
    from = i + 1;
  }
  if (from < n) error("ERROR: -WXGC_Clip- ", "clippath is incomplete...");
  if (!any) return 1;
  // Regions are pixels: clip under the context's own base transform.
  wxGraphicsMatrix saved = gc->GetTransform();
  gc->SetTransform(C.base);
  // Pieces that share no pixel must hide everything, so an empty result becomes a rectangle of no
  // size.
  if (clip.IsEmpty()) gc->Clip(0, 0, 0, 0);
  else gc->Clip(clip);
  gc->SetTransform(saved);
  return 1;
}

int WXGC_Shading(PSShading_Struct *shading) {
  info("INFO: WXGC_Shading ", "");
  if (!C.page_gc) return 0;
  // Smoothing is off while a shading is given; a call with null brings back the Antialiasing
  // setting.
  set_antialias(!shading && Antialiasing != 0);
  return 0;
}

int WXGC_SelectFont(void) {
  QuartzFont_Struct font{};
  if (!Quartz_Host.CurrentFont(&font)) return 0;
  const char *name = font.name ? font.name : "";
  info("INFO: WXGC_SelectFont ", name);
  std::string family = WXGC_FamilyName(name);
  wxString face = wxString::FromUTF8(family.c_str());
  // The check only chooses the message. The font is made either way, and the toolkit finds a
  // substitute for an unknown face.
  if (wxFontEnumerator::IsValidFacename(face))
    message("WARNING: Valid family name: ", family.c_str());
  else
    message("ERROR: Invalid family name: ", family.c_str());
  // An em of 1000 units. The context's text takes points at pango's 96
  // dots an inch: 1000 points would draw text a third too large.
  wxGrFont = wxFont(wxFontInfo(1000.0 * 72 / kTextDPI).Family(wxFONTFAMILY_DEFAULT).FaceName(face));
  message("INFO: Selected font: ", wxGrFont.GetNativeFontInfoDesc().utf8_str());
  message("INFO: Selected font: ", wxGrFont.GetNativeFontInfoUserDesc().utf8_str());
  return 1;
}

// A transform in double precision for row vectors: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
  double a, b, c, d, tx, ty;
};
Affine affine(const PS_Matrix &m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }
// p -> A -> B.
Affine then(const Affine &A, const Affine &B) {
  // The shift of A passes through B as well: a move by 5 followed by a scale of 2 gives tx = 10.
  return {A.a * B.a + A.b * B.c, A.a * B.b + A.b * B.d,
          A.c * B.a + A.d * B.c, A.c * B.b + A.d * B.d,
          A.tx * B.a + A.ty * B.c + B.tx, A.tx * B.b + A.ty * B.d + B.ty};
}

int WXGC_TextOut(float x, float y, const char *bytes, int count, float, float) {
  if (!C.page_gc || !bytes || count < 1 || !wxGrFont.IsOk()) return 0;
  wxGraphicsContext *gc = C.page_gc;
  // Bytes from 128 up are ISO 8859-1: every byte makes one character.
  wxString text(bytes, wxConvISO8859_1, (size_t)count);
  gc->SetFont(wxGrFont, CurColor);
  wxGraphicsMatrix saved = gc->GetTransform();
  // Text space to device space: y turned over, the font matrix, the CTM.
  const PS_Matrix flip = {1, 0, 0, -1, 0, 0};
  Affine M = then(then(affine(flip), affine(GC.font_matrix)), affine(GC.ctm));
  double det = M.a * M.d - M.b * M.c;
  // A flattened matrix has no inverse and its text no area, so nothing is drawn and the call still
  // succeeds.
  if (!isfinite(det) || det == 0) return 1;
  wxGraphicsMatrix gm = gc->CreateMatrix(M.a, M.b, M.c, M.d, M.tx, M.ty);
  wxGraphicsMatrix inverse = gm;
  inverse.Invert();
  // The point arrives in device units, but drawing happens under the text matrix. Taking it
  // through the inverse first makes the two cancel, so the text starts exactly at the given point.
  double px = x, py = y;
  inverse.TransformPoint(&px, &py);
  gc->ConcatTransform(gm);
  // The toolkit draws from the text's top: the baseline goes through p.
  double w, h, descent, leading;
  gc->GetTextExtent(text, &w, &h, &descent, &leading);
  // In this turned space y grows downwards. With a height of 1150 and a descent of 230, the top
  // lies 920 above the baseline.
  gc->DrawText(text, px, py - (h - descent));
  gc->SetTransform(saved);
  return 1;
}

}  // namespace

// Drops a prefix held between two underscores: "_12_Arial" gives "Arial". With a single leading
// underscore the name stays whole, and null gives an empty string.
std::string WXGC_FamilyName(const char *name) {
  if (!name) return "";
  if (name[0] == '_') {
    const char *second = strchr(name + 1, '_');
    if (second) return second + 1;
  }
  return name;
}

// The pen width is that of the last stroke, after its limits, and it outlives the page.
WXGCState_Struct WXGC_State(void) { return {LastPen, C.page_gc != nullptr, C.antialias}; }

void WXGC_Install(void) {
  PSDriver_Struct &d = WXGC_Driver;
  d.InitDriver = WXGC_InitDriver;
  d.StartDoc = WXGC_StartDoc;
  d.EndDoc = WXGC_EndDoc;
  d.InitGraphics = WXGC_InitGraphics;
  d.BeginPage = WXGC_BeginPage;
  d.EndPage = WXGC_EndPage;
  d.SetParam = WXGC_SetParam;
  d.GetParam = WXGC_GetParam;
  d.SelectFont = WXGC_SelectFont;
  d.SetColor = WXGC_SetColor;
  d.TextOut = WXGC_TextOut;
  d.LPtoDP = WXGC_LPtoDP;
  d.Stroke = WXGC_Stroke;
  d.Fill = WXGC_Fill;
  d.Shading = WXGC_Shading;
  d.Clip = WXGC_Clip;
  d.Image_Begin = WXGC_Image_Begin;
  d.Image_Data = WXGC_Image_Data;
  d.Image_End = WXGC_Image_End;
  d.Emphasize = WXGC_Emphasize;
  d.SetIcon = WXGC_SetIcon;
  d.GetCacheImage = nullptr;
  d.PutCacheImage = nullptr;
  d.FreeCacheImage = nullptr;
  d.context = &WXGC_Ctx;
}
