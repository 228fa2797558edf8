// The screen and printer driver: its record, the device mapping, pages
// on memory, window and printer DCs, print jobs, paths, fills, strokes
// and clips. Device units map to pixels by the integer ratio of the page
// size in pixels to the page size in units, so drawing, LPtoDP and the
// stop points agree.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

// Built with QUARTZ_NO_TOOLKIT it draws on drawing-layer bitmaps only, and
// prints nothing: the page process has no toolkit.
#ifndef QUARTZ_NO_TOOLKIT
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/graphics.h>
#include <wx/cmndata.h>
#include <wx/window.h>
#endif

#include "findel.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz_internal.h"
#include "xrt.h"

// The one state shared by every slot. InitDriver picks the target, BeginPage sets the mapping and
// makes the page context, the drawing calls use that context and EndPage releases it; StartDoc and
// EndDoc bracket pages that go to a print job instead. Stroke, Fill, Clip and SetColor answer 0
// while no page context exists.
_DeviceContext Quartz_Context;
// Read when a page begins and again at each Shading call, so a value set in the middle of a page
// shows only from the next of these.
int Quartz_Antialiasing = 1;

namespace {

// Written by StartDoc, first as the range proposed to the dialog and then as the range chosen;
// GetParam and SetParam reach the same two integers through ParamTab.
int FromPage = 0, ToPage = 0;

PSDriverParam_Struct ParamTab[] = {
    {"Antialiasing", &Quartz_Antialiasing}, {"FromPage", &FromPage}, {"ToPage", &ToPage}, {}};

// Headless answers.
int headless_view(float zoom, QuartzView_Struct *view) {
  view->page = 0;
  // A page 612 points wide at zoom 1.5 gives 612 * 2 * 1.5 = 1836 pixels.
  view->width = (int32_t)lround(PS_PageWidth * 2.0 * zoom);
  view->height = (int32_t)lround(PS_PageHeight * 2.0 * zoom);
  return 1;
}
int headless_display(void) { return 1; }
void headless_zoom(float) {}
int headless_absolute(void) { return 1; }
int32_t headless_pages(void) { return 0; }
int32_t headless_count0(int32_t page) { return page + 1; }
int headless_dialog(QuartzPrint_Struct *) { return 0; }
int headless_font(QuartzFont_Struct *) { return 0; }
int headless_stops(QuartzStops_Struct *) { return 0; }
int headless_image(Image_Dict_Struct *, QuartzImage_Struct *) { return 0; }

// clang-format off
const QuartzHost_Struct Headless = {headless_view,  headless_display, headless_zoom,
                                    headless_absolute, headless_pages, headless_count0,
                                    headless_dialog, headless_font,    headless_stops,
                                    headless_image};
// clang-format on

_DeviceContext &C = Quartz_Context;

// Set_Mode: the page mapping of the current page; 0 when the page size
// in pixels or in units is empty.
int Set_Mode(float zoom) {
  QuartzView_Struct view{};
  if (!Quartz_Host.View(zoom, &view)) return 0;
  C.scale_num_x = view.width;
  C.scale_num_y = view.height;
  C.scale_den_x = (int32_t)(PS_PageWidth * 1000.0 / 72.0);
  C.scale_den_y = (int32_t)(-(double)PS_PageHeight * 1000.0 / 72.0);
  Quartz_Host.SetPaintZoom(1.0f);
  return C.scale_num_x > 0 && C.scale_num_y > 0 && C.scale_den_x > 0 && C.scale_den_y < 0;
}

#ifndef QUARTZ_NO_TOOLKIT
bool is(wxDC *dc, wxClassInfo *info) { return dc && dc->IsKindOf(info); }
#endif

// Builds the path on the context; with `clip` set each marker clips to
// the path built so far. Answers the elements left after the last marker.
int build_path(const PS_PATH *path, int n, bool clip) {
  DrawContext *cg = C.cg_context;
  Draw_NewPath(cg);
  int open = 0;
  for (int i = 0; path && i < n; i++) {
    const PS_PATH &e = path[i];
    switch (e.op) {
      case PATH_MOVETO: Draw_MoveTo(cg, e.x, e.y); break;
      case PATH_LINETO: Draw_LineTo(cg, e.x, e.y); break;
      case PATH_CLOSE: Draw_ClosePath(cg); break;
      case PATH_CLIP_NZ:
      case PATH_CLIP_EO:
        if (clip) Draw_Clip(cg, e.op == PATH_CLIP_EO);
        open = 0;
        continue;
      case PATH_CONTROL:
      case PATH_CURVETO:
        // A curve takes three elements. When fewer remain, the loop stops and they are added to
        // the count, so Clip sees a non-zero answer and reports the path as incomplete.
        if (i + 2 >= n) return open + n - i;  // a cut curve is dropped
        Draw_CurveTo(cg, e.x, e.y, path[i + 1].x, path[i + 1].y, path[i + 2].x, path[i + 2].y);
        open += 2;
        i += 2;
        break;
      default: continue;
    }
    open++;
  }
  return open;
}

// The lowest byte is red: 0x336699 sets red 0x99 (0.6), green 0x66 (0.4) and blue 0x33 (0.2).
void apply_color(unsigned long rgb) {
  Draw_SetColor(C.cg_context, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                ((rgb >> 16) & 0xFF) / 255.0);
}

}  // namespace

QuartzHost_Struct Quartz_Host = Headless;

void Quartz_SetHost(const QuartzHost_Struct *host) {
  // Starting from the headless set keeps answers of an earlier host from surviving where the new
  // one leaves a member null. The pointers are copied one by one, so the caller's record need not
  // outlive the call.
  Quartz_Host = Headless;
  if (!host) return;
#define TAKE(f) \
  if (host->f) Quartz_Host.f = host->f
  TAKE(View);
  TAKE(DisplayOutput);
  TAKE(SetPaintZoom);
  TAKE(AbsolutePageNumbers);
  TAKE(PageCount);
  TAKE(Count0);
  TAKE(PrintDialog);
  TAKE(CurrentFont);
  TAKE(StopPoints);
  TAKE(DescribeImage);
#undef TAKE
}

void Quartz_Info(const char *origin, const char *text) { KRVMessage(origin, text, 2); }
void Quartz_Error(const char *origin, const char *text) { KRVMessage(origin, text, 5); }

// Computes value * num / den in integers, dropping fractions toward zero both before and after the
// division. With 1224 pixels over 8500 units, 4251.9 becomes 4251 and then 612. The product of two
// 32-bit numbers fits 64 bits; a quotient too large is clamped, while a value that is not finite
// or is itself out of range gives 0.
int32_t Quartz_Scale(double value, int32_t num, int32_t den) {
  if (den == 0 || !isfinite(value)) return 0;
  double v = trunc(value);
  if (v > 2147483647.0 || v < -2147483648.0) return 0;
  int64_t q = (int64_t)v * num / den;
  return q > INT32_MAX ? INT32_MAX : (q < INT32_MIN ? INT32_MIN : (int32_t)q);
}

QuartzMapping_Struct Quartz_Mapping(void) {
  return {C.scale_num_x, C.scale_num_y, C.scale_den_x, C.scale_den_y, C.cg_context != nullptr,
          C.cg_context && Draw_Antialias(C.cg_context)};
}

namespace {
// The one surface target: its address tells it from a wxDC*.
struct SurfaceTarget {
  DrawContext *bitmap;
} Surface_Target;
}  // namespace

void *Quartz_Surface(DrawContext *bitmap) {
  // The bitmap is taken up when InitDriver gets the returned address, so a later call here changes
  // the driver's target only after another InitDriver.
  Surface_Target.bitmap = bitmap;
  return &Surface_Target;
}

// The address comparison must come first, since the surface target is no toolkit object and may
// not be cast to one. One of dc and surface is cleared each time, so the previous target cannot be
// picked by BeginPage.
static int QUARTZ_InitDriver(void *dc) {
  if (dc == &Surface_Target) {
    C.dc = nullptr;
    C.surface = Surface_Target.bitmap;
  } else {
    C.dc = static_cast<wxDC *>(dc);
    C.surface = nullptr;
  }
  return 1;
}

static int QUARTZ_SetColor(unsigned long rgb) {
  if (!C.cg_context) return 0;
  // Kept beside the context's own colour because Clip returns to a base state that lacks it and
  // has to apply it again.
  C.color = rgb;
  apply_color(rgb);
  return 1;
}

// Ends the page surface and its graphics context, if any.
static void drop_page(void) {
  // The drawing context may be built on the native context that page_gc holds, so it has to go
  // before page_gc is deleted.
  Draw_Destroy(C.cg_context);
  C.cg_context = nullptr;
  C.recording = 0;
#ifndef QUARTZ_NO_TOOLKIT
  delete C.page_gc;
#endif
  C.page_gc = nullptr;
}

static int QUARTZ_BeginPage(int page, float zoom, tagPOINT *origin) {
  Quartz_Info("INFO: QUARTZ_BeginPage - ", Quartz_Host.DisplayOutput() ? "Display" : "PageDevice");
  drop_page();  // a page that was never ended
#ifndef QUARTZ_NO_TOOLKIT
  wxGraphicsContext *gc = nullptr;
#endif
  // `known` tells a target of a supported kind, `mapped` a page with a usable size. They are kept
  // apart so that an unknown target, a page without size and a context that could not be made are
  // each reported as what they are.
  bool known = true, mapped = false;
  if (!isfinite(zoom) || zoom <= 0) zoom = 1;
  // A zero sx stands for "not set": the scale is then taken from the page's pixel size further
  // down. Job pages and printer DCs set their own.
  double sx = 0, sy = 0, ox = 0, oy = 0;
  // Kept in the context as well as in the matrix, because Quartz_ToPixels adds it for the stop
  // points. A job page has no origin.
  C.origin_x = origin && !C.job ? origin->x : 0;
  C.origin_y = origin && !C.job ? origin->y : 0;
#ifndef QUARTZ_NO_TOOLKIT
  // An open job takes precedence over whatever target InitDriver was given, so pages begun between
  // StartDoc and EndDoc are recorded.
  if (C.job) {
    // Recorded at true size: 0.072 points a unit times the zoom.
    Quartz_Info("INFO: QUARTZ_BeginPage ", "PrinterDC");
    mapped = Set_Mode(zoom);
    if (mapped) {
      C.cg_context = Quartz_JobPage(C.job, PS_PageWidth * zoom, PS_PageHeight * zoom);
      C.recording = C.cg_context != nullptr;
      // At zoom 1 this is 0.072 points a unit, so the 8500 units of a page 612 points wide span
      // 612 points again.
      sx = zoom * 72 / 1000.0;
      sy = -sx;
    }
  } else
#endif
      if (C.surface) {
    Quartz_Info("INFO: QUARTZ_BeginPage ", "Surface");
    mapped = Set_Mode(zoom);
    if (mapped) C.cg_context = Draw_CreateShared(C.surface);
#ifndef QUARTZ_NO_TOOLKIT
  } else if (is(C.dc, wxCLASSINFO(wxMemoryDC))) {
    Quartz_Info("INFO: QUARTZ_BeginPage ", "MemoryDC");
    mapped = Set_Mode(zoom);
    if (mapped) gc = wxGraphicsContext::Create(*static_cast<wxMemoryDC *>(C.dc));
  } else if (is(C.dc, wxCLASSINFO(wxWindowDC))) {
    Quartz_Info("INFO: QUARTZ_BeginPage ", "WindowDC");
    mapped = Set_Mode(zoom);
    if (mapped) gc = wxGraphicsContext::Create(*static_cast<wxWindowDC *>(C.dc));
  } else if (is(C.dc, wxCLASSINFO(wxPrinterDC))) {
    Quartz_Info("INFO: QUARTZ_BeginPage ", "PrinterDC");
    wxPrinterDC *pdc = static_cast<wxPrinterDC *>(C.dc);
    pdc->StartPage();
    mapped = Set_Mode(zoom);
    // True size: the printer's own pixels per unit, from the paper's corner.
    wxSize ppi = pdc->GetPPI();
    wxRect paper = pdc->GetPaperRect();
    sx = zoom * ppi.x / 1000.0;
    sy = -zoom * ppi.y / 1000.0;
    ox = -paper.x;
    oy = -paper.y;
    if (mapped) gc = wxGraphicsContext::Create(*pdc);
#endif
  } else {
    known = false;
    KRVMessage("ERROR: QUARTZ_BeginPage ", "Unknown DC Type", 2);
  }
  if (known && !mapped) Quartz_Error("ERROR: QUARTZ_BeginPage ", "the page has no size");
#ifdef QUARTZ_NO_TOOLKIT
  ox = C.origin_x;
  oy = C.origin_y;
#else
  // Stored before the context check below, so that drop_page also deletes it when no drawing
  // context could be made on it.
  C.page_gc = gc;
  if (gc) C.cg_context = Draw_CreateNative(gc->GetNativeContext());
  if (!C.job && !is(C.dc, wxCLASSINFO(wxPrinterDC))) {
    ox = C.origin_x;
    oy = C.origin_y;
  }
#endif
  if (known && mapped && !C.cg_context) {
    Quartz_Error("ERROR: QUARTZ_BeginPage ", "no page surface");
    drop_page();
    return 0;
  }
  if (C.cg_context) {
    if (sx == 0) {
      // A headless page of 612 by 792 points at zoom 1 gives 1224 / 8500 = 0.144 and 1584 / -11000
      // = -0.144, the negative sign turning the upward units into downward pixels.
      sx = (double)C.scale_num_x / C.scale_den_x;
      sy = (double)C.scale_num_y / C.scale_den_y;
    }
    Draw_Concat(C.cg_context, sx, 0, 0, sy, ox, oy);
    Draw_SetAntialias(C.cg_context, Quartz_Antialiasing != 0);
    // Exactly one saved state stays on the stack for the whole page; Clip restores it and saves it
    // again. It must follow the mapping, or a clip would lose the page's scale and origin.
    Draw_Save(C.cg_context);  // the page's base state
    // Comes after Draw_Concat because it reads the current matrix; kept glyph masks are dropped
    // when the scale differs from the last page's.
    Quartz_GlyphPage();
  }
  // Each page starts in black. This also resets the remembered colour, so the first Clip does not
  // bring back one from the page before.
  QUARTZ_SetColor(0);
  return C.cg_context != nullptr;
}

static int QUARTZ_EndPage(void) {
  Quartz_Info("INFO: QUARTZ_EndPage ", "");
  if (!C.cg_context) return 0;
#ifndef QUARTZ_NO_TOOLKIT
  if (C.recording) {
    Quartz_Info("INFO: QUARTZ_EndPage ", "PrinterDC");
    DrawContext *page = C.cg_context;
    // The recorded page is handed to the job, so the driver lets go of it first and a later
    // drop_page cannot destroy it.
    C.cg_context = nullptr;
    C.recording = 0;
    if (!Quartz_JobEndPage(C.job, page)) {
      Quartz_Error("ERROR: QUARTZ_EndPage ", "the page could not be kept for printing");
      return 0;
    }
    return 1;
  }
  drop_page();
  // A surface target has no toolkit DC whose mapping needs resetting.
  if (!C.dc) return 1;
  C.dc->SetMapMode(wxMM_TEXT);
  C.dc->SetDeviceOrigin(0, 0);
  C.dc->SetUserScale(1.0, 1.0);
  if (is(C.dc, wxCLASSINFO(wxPrinterDC))) {
    Quartz_Info("INFO: QUARTZ_EndPage ", "PrinterDC");
    C.dc->EndPage();
  }
#else
  drop_page();
#endif
  return 1;
}

static int QUARTZ_StartDoc(char *output, int pages) {
  Quartz_Info("INFO: QUARTZ_StartDoc ", output ? output : "");
#ifdef QUARTZ_NO_TOOLKIT
  (void)pages;
  return 0;
#else
  QuartzView_Struct view{};
  Quartz_Host.View(1.0f, &view);
  int32_t pmin = 1, pmax = 1;
  int32_t count = Quartz_Host.PageCount();
  if (Quartz_Host.AbsolutePageNumbers()) {
    FromPage = ToPage = view.page + 1;
    pmax = count > 0 ? count : 1;
  } else {
    int32_t c = Quartz_Host.Count0(view.page);
    // Page numbers are compared by magnitude: a current page numbered -3 proposes the range 3 to
    // 3, and pages numbered 5, -3 and 9 report a minimum of 3 and a maximum of 9.
    FromPage = ToPage = c < 0 ? -c : c;  // |INT32_MIN| wraps: keep it as it comes
    for (int32_t p = 0; p < count; p++) {
      int32_t v = Quartz_Host.Count0(p);
      v = v < 0 ? -v : v;
      if (p == 0 || v < pmin) pmin = v;
      if (p == 0 || v > pmax) pmax = v;
    }
  }
  char text[160];
  snprintf(text, sizeof text, "pMin=%d, pMax=%d, FromPage=%d, ToPage=%d, ...", pmin, pmax, FromPage,
           ToPage);
  Quartz_Info("INFO: In Ranges: ", text);
  QuartzPrint_Struct choice{FromPage, ToPage, -2000000000, 2000000000, 0, nullptr, nullptr};
  // An installed dialog is preferred. The toolkit's own is shown only when none is installed and
  // an application object exists; otherwise the answer counts as cancelled.
  int ok = Quartz_Host.PrintDialog != headless_dialog ? Quartz_Host.PrintDialog(&choice) : (wxTheApp ? Quartz_ToolkitDialog(&choice) : 0);
  wxPrintData *data = static_cast<wxPrintData *>(choice.print_data);
  if (!ok) {
    // The settings belong to the driver once the dialog returns, so they are deleted on this path
    // as well as after the job has begun.
    delete data;
    return 0;
  }
  if (choice.all_pages) {
    FromPage = -32000;
    ToPage = 32000;
  } else {
    FromPage = choice.from_page;
    ToPage = choice.to_page;
  }
  snprintf(text, sizeof text, "FromPage=%d, ToPage=%d, ...", FromPage, ToPage);
  Quartz_Info("INFO: Out Ranges: ", text);
  if (C.job) {  // a job never ended
    // A page still being recorded belongs to the old job and is dropped before that job is
    // cancelled.
    if (C.recording) drop_page();
    Quartz_JobCancel(C.job);
  }
  C.job = Quartz_JobBegin(choice, output);
  delete data;
  return C.job != nullptr;
#endif
}

static int QUARTZ_EndDoc(void) {
  Quartz_Info("INFO: QUARTZ_EndDoc ", "");
  if (!C.job) return 1;
#ifdef QUARTZ_NO_TOOLKIT
  return 0;
#else
  if (C.recording) drop_page();  // a page that was never ended is not printed
  QuartzJob *job = C.job;
  // Cleared before the print run, so a page begun from then on goes to the ordinary target and a
  // second EndDoc finds no job and answers 1.
  C.job = nullptr;
  return Quartz_JobPrint(job);
#endif
}

int Quartz_PrintPages(const QuartzPrintSource_Struct *source) {
#ifdef QUARTZ_NO_TOOLKIT
  (void)source;
  return 0;
#else
  if (!C.job || !source || !source->page) return 0;
  if (C.recording) drop_page();
  QuartzJob *job = C.job;
  C.job = nullptr;
  // The source has to be attached before the run starts, since the run asks it for the pages.
  Quartz_JobSource(job, source);
  return Quartz_JobPrint(job);
#endif
}

static int QUARTZ_InitGraphics(void) {
  Quartz_Info("INFO: QUARTZ_InitGraphics ", "");
  return 1;
}

static int QUARTZ_Emphasize(unsigned long) {
  Quartz_Info("INFO: QUARTZ_Emphasize ", "");
  return 1;
}

static int QUARTZ_SetIcon(float, float, PSICON *, int, int) {
  Quartz_Info("INFO: QUARTZ_SetIcon ", "");
  return 1;
}

static int QUARTZ_SetParam(const char *name, int value) {
  Quartz_Info("INFO: QUARTZ_SetParam ", name ? name : "");
#ifndef QUARTZ_NO_TOOLKIT
  // A command rather than a stored value: it opens the page setup dialog, ignores `value` and is
  // matched in any letter case before the table is searched.
  if (name && !strcasecmp(name, "PrintSetup")) return wxTheApp ? Quartz_PageSetupDialog() : 0;
#endif
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v) {
    message("WARNING: QUARTZ_SetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *v = value;
  return 1;
}

static int QUARTZ_GetParam(const char *name, int *value) {
  Quartz_Info("INFO: QUARTZ_GetParam ", name ? name : "");
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v || !value) {
    message("WARNING: QUARTZ_GetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *value = *v;
  return 1;
}

// Adds the page origin in 64 bits and clamps, so a scaled value at the edge of the range cannot
// wrap. With an origin of 10 and 1224 pixels over 8500 units, x = 4250 gives 612 + 10 = 622.
tagPOINT Quartz_ToPixels(double x, double y) {
  int64_t px = (int64_t)Quartz_Scale(x, C.scale_num_x, C.scale_den_x) + C.origin_x;
  int64_t py = (int64_t)Quartz_Scale(y, C.scale_num_y, C.scale_den_y) + C.origin_y;
  return {px > INT32_MAX ? INT32_MAX : (px < INT32_MIN ? INT32_MIN : (int32_t)px),
          py > INT32_MAX ? INT32_MAX : (py < INT32_MIN ? INT32_MIN : (int32_t)py)};
}

// Converts in place; a null array or a count below one changes nothing and still answers 1.
static int QUARTZ_LPtoDP(tagPOINT *points, int n) {
  for (int i = 0; points && i < n; i++) points[i] = Quartz_ToPixels(points[i].x, points[i].y);
  return 1;
}

static int QUARTZ_Stroke(const PS_PATH *path, int n) {
  if (!C.cg_context) return 0;
  DrawContext *cg = C.cg_context;
  // The path is in device units and is built before the user matrix is added below; built after
  // it, its points would be transformed twice.
  build_path(path, n, false);
  Draw_SetLineCap(cg, GC.line_cap % 3);
  Draw_SetLineJoin(cg, GC.line_join % 3);
  Draw_SetMiterLimit(cg, GC.miter_limit);
  double dash[PS_DASH_MAX];
  // Bounds the count to the local array, whatever the graphics state holds.
  int count = GC.dash_count < 0 ? 0 : (GC.dash_count > PS_DASH_MAX ? PS_DASH_MAX : GC.dash_count);
  for (int i = 0; i < count; i++) dash[i] = GC.dash_array[i];
  Draw_SetDash(cg, dash, count, GC.dash_offset);
  Draw_Save(cg);
  // Width and dashes are lengths of user space.
  const PS_Matrix &m = GC.ctm;
  Draw_Concat(cg, m.a, m.b, m.c, m.d, m.tx, m.ty);
  Draw_SetLineWidth(cg, fabs(GC.line_width));
  Draw_Stroke(cg);
  // Removes the user matrix again, so that the next path is placed by the page mapping alone.
  Draw_Restore(cg);
  Draw_NewPath(cg);
  return 1;
}

// Handed to the glyph cache as a callback, because the cache shifts the matrix first and the
// outline has to be built under that shift.
static void build_fill_path(const PS_PATH *path, int n) { build_path(path, n, false); }

static int QUARTZ_Fill(const PS_PATH *path, int n, int rule) {
  if (!C.cg_context) return 0;
  bool even_odd = rule == PATH_CLIP_EO;
  if (!PSDriver_GlyphFill) {
    build_path(path, n, false);
    Draw_Fill(C.cg_context, even_odd);
  } else if (!Quartz_FillGlyph(path, n, even_odd, build_fill_path)) {
    build_path(path, n, false);
    Draw_FillGlyph(C.cg_context, even_odd);
  }
  Draw_NewPath(C.cg_context);
  return 1;
}

static int QUARTZ_Clip(const PS_PATH *path, int n, int) {
  if (!C.cg_context) return 0;
  DrawContext *cg = C.cg_context;
  // A clip can only shrink, so a wider one is reached by going back to the page's base state and
  // applying the whole path anew. With n below 1 this leaves the page unclipped. The fill rule
  // comes from the markers in the path, hence the unnamed parameter.
  Draw_Restore(cg);
  Draw_Save(cg);
  // The base state knows neither the colour nor the font of the page.
  apply_color(C.color);
  Quartz_ReapplyFont();
  if (n >= 1 && build_path(path, n, true) > 0)
    Quartz_Error("ERROR: -QUARTZ_Clip- ", "clippath is incomplete...");
  Draw_NewPath(cg);
  return 1;
}

static int QUARTZ_FillBoxes(const float *boxes, const uint32_t *colours, int n) {
  if (!C.cg_context || n < 1) return 0;
  uint32_t rgb[1024];  // SetColor's 0x00BBGGRR as the drawing layer's 0xRRGGBB
  // Works in blocks that fit the local array: 2500 boxes go out as 1024, 1024 and 452. A box takes
  // four floats, so block two starts at float 4096.
  for (int done = 0; done < n; done += 1024) {
    int k = n - done < 1024 ? n - done : 1024;
    for (int i = 0; i < k; i++) {
      uint32_t c = colours[done + i];
      rgb[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    Draw_FillBoxes(C.cg_context, boxes + 4 * done, rgb, k);
  }
  return 1;
}

static int QUARTZ_FillRamp(const PSRamp_Struct *ramp) {
  // The upper limit is the size of the local colour table below; a longer ramp is refused, not
  // cut.
  if (!C.cg_context || !ramp || ramp->count < 1 || ramp->count > 4096) return 0;
  auto rgb = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
  uint32_t colours[4096];
  for (int i = 0; i < ramp->count; i++) colours[i] = rgb(ramp->colours[i]);
  DrawRamp r = {};
  r.kind = ramp->radial ? DRAW_RAMP_RADIAL : DRAW_RAMP_AXIAL;
  for (int i = 0; i < 6; i++) r.coords[i] = ramp->coords[i], r.matrix[i] = ramp->ctm[i];
  r.extend[0] = ramp->extend[0], r.extend[1] = ramp->extend[1];
  // Points at the local table, so the ramp record is valid only until this function returns.
  r.colours = colours;
  r.count = ramp->count;
  r.before = rgb(ramp->before), r.after = rgb(ramp->after);
  return Draw_FillRamp(C.cg_context, &r);
}

static int QUARTZ_Shading(PSShading_Struct *shading) {
  // Smoothing is off while a shading is given and returns to the Antialiasing setting when the
  // call comes with null.
  if (C.cg_context) Draw_SetAntialias(C.cg_context, !shading && Quartz_Antialiasing != 0);
  return 0;
}

void QUARTZ_Install(void) {
  PSDriver_Struct &d = QUARTZ_Driver;
  d.InitDriver = QUARTZ_InitDriver;
  d.StartDoc = QUARTZ_StartDoc;
  d.EndDoc = QUARTZ_EndDoc;
  d.InitGraphics = QUARTZ_InitGraphics;
  d.BeginPage = QUARTZ_BeginPage;
  d.EndPage = QUARTZ_EndPage;
  d.SetParam = QUARTZ_SetParam;
  d.GetParam = QUARTZ_GetParam;
  d.SelectFont = QUARTZ_SelectFont;
  d.SetColor = QUARTZ_SetColor;
  d.TextOut = QUARTZ_TextOut;
  d.LPtoDP = QUARTZ_LPtoDP;
  d.Stroke = QUARTZ_Stroke;
  d.Fill = QUARTZ_Fill;
  d.Shading = QUARTZ_Shading;
  d.FillBoxes = QUARTZ_FillBoxes;
  d.FillRamp = QUARTZ_FillRamp;
  d.Clip = QUARTZ_Clip;
  d.Image_Begin = QUARTZ_Image_Begin;
  d.Image_Data = QUARTZ_Image_Data;
  d.Image_End = QUARTZ_Image_End;
  d.Emphasize = QUARTZ_Emphasize;
  d.SetIcon = QUARTZ_SetIcon;
  d.context = &Quartz_Context;
}
