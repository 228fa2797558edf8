// Joins the page view to a program: the window the frame docks, the edit
// shell's, the navigation's and the widget operators' calls into it, the
// page-size hook and the screen driver with its answers.
#include <wx/aui/aui.h>

#include "dvi.h"
#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit_shell.h"
#include "figcache.h"
#include "pagecache.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "quartz.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_seams.h"

namespace {

wxWindow *make_view(wxWindow *parent, wxAuiManager *manager) {
  return new RaDEvor(parent, 1, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), manager);
}

void clear_cache(const char *reason, int32_t first) { Clear_PageCache(reason, first); }
void refresh(int32_t x, int32_t y, int32_t w, int32_t h) { DVIRefreshRect(&dvinfo, x, y, w, h); }
void jump(int32_t page, int32_t, int32_t y) { Jump_To(page, y); }
void offset(int32_t *x, int32_t *y) {
  *x += Display_Offset[0];
  *y += Display_Offset[1];
}
void scroll_ranges(void) { SetScrollRanges(nullptr); }
void scroll(int orient, int step, int amount) {
  if (RaDEvor *v = RaDEvor_View()) v->Scroll(orient == wxHORIZONTAL, step, amount);
}
void set_mode(int flag) {
  if (RaDEvor *v = RaDEvor_View()) v->edit_mode = flag;
}
int get_mode(void) {
  RaDEvor *v = RaDEvor_View();
  return v ? v->edit_mode : 0;
}

// What the screen driver reads of the page view and the open document.
int view(float zoom, QuartzView_Struct *v) {
  tagPOINT size = {dvinfo.page_width, dvinfo.page_height};
  if (zoom != dvinfo.zoom) PageBitmapSize(dvinfo.page, zoom, &size);
  *v = {dvinfo.page, size.x, size.y};
  return 1;
}
int display_output(void) { return DisplayOutput; }
void paint_zoom(float zoom) { Paint_Zoom = zoom; }
int absolute_pages(void) { return Absolute_PageNumbers; }
int32_t page_count(void) { return dvi ? dvi->pages : 0; }
int32_t count0(int32_t page) {
  return dvi && dvi->page_numbers && page >= 0 && page < dvi->pages ? dvi->page_numbers[page]
                                                                    : page + 1;
}

}  // namespace

void RaDEvor_Install(void) {
  QuilletUI_Seams ui = QuilletUI;
  ui.RaDEvor = make_view;
  QuilletUI_SetSeams(ui);
  QuilletDoc_Seams doc = QuilletDoc;
  doc.Scroll = scroll;
  doc.SetEditingMode = set_mode;
  doc.EditingMode = get_mode;
  QuilletDoc_SetSeams(doc);
  Edit_Shell.Clear_PageCache = clear_cache;
  Edit_Shell.DVIRefreshRect = refresh;
  DVINavSeams_Struct nav = DVINav_GetSeams();
  nav.Jump_To = jump;
  nav.Display_Offset = offset;
  nav.SetScrollRanges = scroll_ranges;
  nav.DVIUpdate = DVIUpdate;
  DVINav_SetSeams(&nav);
  DVINFO_InstallSeam();
  QUARTZ_Install();
  Figcache_Install();
  QuartzHost_Struct host{};
  host.View = view;
  host.DisplayOutput = display_output;
  host.SetPaintZoom = paint_zoom;
  host.AbsolutePageNumbers = absolute_pages;
  host.PageCount = page_count;
  host.Count0 = count0;
  Quartz_KernelAnswers(&host);
  Quartz_SetHost(&host);
}
