// The paint of the whole page view: the visible pages in one of four
// layouts, the background around them, link outlines, the label target
// and the source-position marks, and the caret and selection carried over
// from the last paint's stop points to this one's.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "findel.h"
#include "gstate.h"
#include "navigation.h"
#include "pagedraw.h"
#include "pageview.h"
#include "window_shell.h"
#include "radevor_seams.h"
#include "xrt.h"

// Repaints the window in one pass: page positions of the caret and selection are saved, the
// per-paint lists are emptied, the visible pages are drawn, and then background, outlines and
// selection go on top. Stop points and link records live in global arrays that belong to one
// paint, so an index into them means nothing in the next. The caret and selection therefore travel
// as page and index, taken before the reset and turned back into stops after the layout.
int32_t In_Display_Paint = 0, Lost_Paints = 0;

namespace {

// The background: a neutral grey near the toolkits' button face.
const uint32_t ButtonFace = 0xEFEFEF;

// Red is the lowest byte and blue the third, so 0xFF0000 is pure blue here, not red.
void set_rgb(DrawContext *ctx, uint32_t rgb) {
  Draw_SetColor(ctx, (rgb & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb >> 16 & 255) / 255.0);
}

void rect_path(DrawContext *ctx, double x0, double y0, double x1, double y1) {
  Draw_NewPath(ctx);
  Draw_MoveTo(ctx, x0, y0);
  Draw_LineTo(ctx, x1, y0);
  Draw_LineTo(ctx, x1, y1);
  Draw_LineTo(ctx, x0, y1);
  Draw_ClosePath(ctx);
}

// A one-pixel outline of the rectangle, its corners included.
void outline(DrawContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  set_rgb(ctx, rgb);
  // The half-pixel inset centres the one-wide line on pixels: x from 10 to 20 strokes columns 10
  // to 19, so the far edge stays inside.
  rect_path(ctx, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5);
  Draw_Stroke(ctx);
}

// Page p at (x, y) of the slide.
int draw(PageTarget &t, int32_t p, int32_t x, int32_t y, tagPOINT origin) {
  tagPOINT at = {origin.x + x, origin.y + y};
  return wx_Draw_Page(t, dvinfo.page_width, dvinfo.page_height, p, at);
}

// Pairs start at odd page indices: 3 and 4 both give 3. Page 0 gives -1, so callers test s >= 0
// and draw page 0 alone in the right-hand place.
int32_t pair_start(int32_t p) { return p % 2 ? p : p - 1; }

void layout(PageTarget &t, tagPOINT origin) {
  DVINFO &d = dvinfo;
  int32_t m = d.margin, g = d.page_gap, W = d.page_width;
  if (!dvi) return;
  if (!d.continuous && !d.extra_pages) {
    draw(t, d.page, m, m, origin);
  } else if (!d.continuous) {
    int32_t s = pair_start(d.page);
    if (s >= dvi->pages) return;
    if (s >= 0) draw(t, s, m, m, origin);
    if (s + 1 < dvi->pages) draw(t, s + 1, m + W + g, m, origin);
  } else if (!d.extra_pages) {
    if (origin.y >= d.window_height) return;
    for (int32_t p = d.page, y = 0;; p++, y += d.slide_height) {
      if (!draw(t, p, m, m + y, origin)) break;
      // Stops once the next row would start below the window. With origin.y -300, slide height
      // 1000 and window height 1500, the rows end at 700 and 1700, so two are drawn.
      if (origin.y + y + d.slide_height >= d.window_height) break;
    }
  } else {
    if (origin.y >= d.window_height) return;
    for (int32_t s = pair_start(d.page), y = 0; s < dvi->pages; s += 2, y += d.slide_height) {
      if (s >= 0) draw(t, s, m, m + y, origin);
      if (s + 1 < dvi->pages) draw(t, s + 1, m + W + g, m + y, origin);
      if (origin.y + y + d.slide_height >= d.window_height) break;
    }
  }
}

// Has to follow the layout: it fills whatever BackgroundRgn still holds, and would cover a page
// whose area had stayed in it.
void paint_background(DrawContext *ctx) {
  set_rgb(ctx, ButtonFace);
  for (wxRegionIterator it(BackgroundRgn); it; ++it) {
    wxRect r = it.GetRect();
    rect_path(ctx, r.x, r.y, r.x + r.width, r.y + r.height);
    Draw_Fill(ctx, 0);
  }
}

void paint_marks(DrawContext *ctx) {
  if (Show_HyperBorder)
    for (int32_t i = 0; Display && i < CurrDisp; i++)
      if (Display[i].color) outline(ctx, Display[i].x0, Display[i].y0, Display[i].x1, Display[i].y1, Display[i].color);
  if (dvi && FoundLabel.document == dvi && FoundLabel.page >= 0 && CurrDisp > 0) {
    for (int32_t i = 0; i < CurrDisp; i++) {
      const Display_Struct &r = Display[i];
      if (r.kind != 3 || r.id != FoundLabel.start) continue;
      // The corners may come in either order, so min and max are taken before widening by 4
      // pixels; otherwise a reversed box would shrink.
      outline(ctx, std::min(r.x0, r.x1) - 4, std::min(r.y0, r.y1) - 4, std::max(r.x0, r.x1) + 4,
              std::max(r.y0, r.y1) + 4, iColor(6));
      break;
    }
  }
}

// The source-position marks numbered SrcInfo_Pre and SrcInfo_Post.
void paint_source_marks(DrawContext *ctx) {
  if (!Show_SrcInfo || (SrcInfo_Pre < 0 && SrcInfo_Post < 0)) return;
  const Display_Struct *pre = nullptr, *post = nullptr;
  // Here n counts only records of kind 5. The search ends at post, so a pre that comes later is
  // not found and post is outlined alone; a negative number matches nothing.
  for (int32_t i = 0, n = 0; Display && i < CurrDisp && !post; i++) {
    if (Display[i].kind != 5) continue;
    if (n == SrcInfo_Pre) pre = &Display[i];
    if (n == SrcInfo_Post) post = &Display[i];
    n++;
  }
  const uint32_t blue = 0xFF0000;
  if (post && (!pre || pre == post)) {
    outline(ctx, post->x0, post->y0, post->x1, post->y1, blue);
  } else if (post && pre) {
    // Two marks become two bars, both from the upper mark's top to the lower one's bottom, each
    // over the outer half of its mark. With the upper at x 100 to 140 and the lower at 200 to 260,
    // the bars span 100 to 120 and 230 to 260.
    const Display_Struct *u = pre->y0 <= post->y0 ? pre : post, *l = u == pre ? post : pre;
    int32_t top = u->y0, bottom = l->y1;
    int32_t uw = (u->x1 - u->x0) / 2, lw = (l->x1 - l->x0) / 2;
    if (u->x0 < l->x0) {
      outline(ctx, u->x0, top, u->x0 + uw, bottom, blue);
      outline(ctx, l->x0 + lw, top, l->x1, bottom, blue);
    } else {
      outline(ctx, u->x0 + uw, top, u->x1, bottom, blue);
      outline(ctx, l->x0, top, l->x0 + lw, bottom, blue);
    }
  }
}

// The caret and selection back from page positions to stop points.
void caret_and_selection() {
  if (Cur.stop < -1) {
    message("WARNING: ", "DVI_Move_Forward( 0 );");
    Cur.stop = -1;
    DVI_Move_Forward(0);
  } else {
    PCursor2SPoint(&Cur);
  }
  if (Sel.active) {
    if (PCursor2SPoint(&Sel.start) && PCursor2SPoint(&Sel.end)) {
      auto matches = [](const Caret_Struct &c) {
        return c.stop >= 0 && c.stop < StopPointsCount && StopPointsList[c.stop].line == c.line &&
               StopPointsList[c.stop].column == c.column;
      };
      if (RaDEvor_Variant.source_selection && (!matches(Sel.start) || !matches(Sel.end))) {
        message("INFO: SPIndex of Selection is mismatched ...", "");
        Search_StopPoint_Selection(nullptr);
      }
    } else {
      // An end whose page was not drawn this time has no stop point, so the whole selection is
      // dropped.
      Sel.active = 0;
      Selection_Changed("disabled due to losted page at Display_Paint");
    }
  }
  // The order matters when nothing was drawn: a count of 0 first gives -1, which the next line
  // raises to 0.
  if (Cur.stop >= StopPointsCount) Cur.stop = StopPointsCount - 1;
  if (Cur.stop < 0) Cur.stop = 0;
  if (StopPointsCount > 0 && Search_StopPoint(&Cur, nullptr) && RaDEvor_Variant.math_bar)
    caret_in_math = (StopPointsList[Cur.stop].flags >> 1) & 1;
}

}  // namespace

void Display_Paint(PageTarget &t, PageCaret_Struct *caret, void (*refresh)(void)) {
  if (Clock_Show) message("Display_Paint ", GC.driver ? "GC.Dev != NULL " : "GC.Dev == NULL");
  // A paint started inside another would reset the lists the outer one is filling, so it is only
  // counted, and made up for at the end.
  if (In_Display_Paint > 0) {
    message("ERROR: Suspended nested WM_PAINT ...", "");
    Lost_Paints++;
    return;
  }
  In_Display_Paint++;
  Lost_Paints = 0;
  Display_Offset[0] = Display_Offset[1] = 0;
  Display = Online_Display;
  CurrDisp = 0;
  // Must come before DrawnPageCount is cleared, since the lookup reads the last paint's table. If
  // that page began at stop 250, stop 260 is kept as index 10; should the page now begin at 0, it
  // comes back as stop 10.
  SPoint2PCursor(&Cur);
  if (Sel.active) {
    SPoint2PCursor(&Sel.start);
    SPoint2PCursor(&Sel.end);
  }
  DrawnPageCount = 0;
  DrawnPage[0].first = 0;
  StopPointsCount = 0;
  StopPointsList = Display_StopPoints;
  memset(&Display_StopPoints[0], 0, sizeof Display_StopPoints[0]);
  int32_t start = iclock();
  DisplayOutput = 1;
  Missed_Paints = 0;
  BackgroundRgn = wxRegion(0, 0, dvinfo.window_width, dvinfo.window_height);
  DVINFO_AdjustSlide();
  QuickDraw = 1;
  layout(t, {-dvinfo.slide_x, -dvinfo.slide_y});
  if (RaDEvor_Variant.spelling) RaDEvor_Seams.WordCache_GC();
  // Without a context only the drawing is skipped; the layout and the caret's stop are still
  // worked out.
  if (t.ctx) {
    Draw_Save(t.ctx);
    Draw_SetAntialias(t.ctx, 0);
    Draw_SetLineWidth(t.ctx, 1);
    paint_background(t.ctx);
    paint_marks(t.ctx);
  }
  caret_and_selection();
  // Uses the stops just recomputed, and Sel.active may have been cleared by that same step.
  if (Sel.active && t.ctx) RaDEvor_Seams.Mark_Stop_Points(t.ctx, Sel.start.stop, Sel.end.stop);
  if (t.ctx) {
    paint_source_marks(t.ctx);
    Draw_Restore(t.ctx);
  }
  DisplayOutput = 0;
  if (caret && StopPointsCount > 0 && Cur.stop > 0 && Cur.stop < StopPointsCount) {
    const StopPoint_Struct &p = StopPointsList[Cur.stop];
    caret->x = p.pos.x;
    // The caret starts one height above the stop point and reaches a third below it: height 12
    // gives a caret of 16, from y - 12 to y + 4.
    caret->y = p.pos.y - p.height;
    caret->height = p.height * 4 / 3;
  }
  int32_t ms = (int32_t)iclock_ms(iclock() - start);
  if (ms > 0) {
    char text[32];
    snprintf(text, sizeof text, "in %d ms", (int)ms);
    message("WM_PAINT: ", text);
  }
  if (RaDEvor_Variant.math_bar) WindowShell.Show_Math_Toolbar(caret_in_math);
  // Lowered before refresh is called, so a paint that refresh runs at once is not refused as
  // nested. One refresh serves however many paints were lost.
  In_Display_Paint--;
  if (Lost_Paints) {
    message("WARNING: Recover suspended WM_PAINT's ...", "");
    if (refresh) refresh();
    message("WARNING: Recover suspended WM_PAINT's - ", "After Refresh()");
    Lost_Paints = 0;
  }
}
