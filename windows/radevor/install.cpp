// Joins the page view to a program: the window the frame docks, the edit
// shell's, the navigation's and the widget operators' calls into it, the
// page-size hook and the screen driver with its answers.
#include <algorithm>

#include <wx/aui/aui.h>

#include "doc_windows.h"
#include "dvi.h"
#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit_shell.h"
#include "figcache.h"
#include "navigation.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "quartz.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "tools.h"

namespace {

// Connects the page view to its callers by filling their tables of function pointers. The small
// functions here adapt each table's signature to the view's own calls or globals. Those that act
// on the window ask RaDEvor_View() at each call, so the tables can be filled before a view exists
// and hold no pointer to one. RaDEvor_Install then stores them all and finally starts the page
// process.
wxWindow *make_view(wxWindow *parent, wxAuiManager *manager) {
  return new RaDEvor(parent, 1, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), manager);
}

void clear_cache(const char *reason, int32_t first) { Clear_PageCache(reason, first); }
void refresh(int32_t x, int32_t y, int32_t w, int32_t h) { DVIRefreshRect(&dvinfo, x, y, w, h); }
void jump(int32_t page, int32_t, int32_t y) { Jump_To(page, y); }
// Adds to the caller's values instead of replacing them, so both must be set beforehand: x = 10
// with an offset of 5 becomes 15.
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
  // The size kept in dvinfo holds only at dvinfo's own zoom; for a different one it is computed
  // anew, leaving dvinfo untouched.
  if (zoom != dvinfo.zoom) PageBitmapSize(dvinfo.page, zoom, &size);
  *v = {dvinfo.page, size.x, size.y};
  return 1;
}
// The navigation's calls into the page view's marks and caret.
void draw_selection(int32_t a, int32_t b, int) {
  // A selection dragged backwards has a > b, while Refresh_Stop_Points takes first and last in
  // order: 9 and 4 become 4..9.
  if (RaDEvor_View()) Refresh_Stop_Points(std::min(a, b), std::max(a, b));
}
void sp_caret(int32_t, int32_t scroll) {
  if (RaDEvor *v = RaDEvor_View()) SetSPCaret(v, scroll);
}
void page_cursor(int32_t index, int32_t *page, int32_t *count) {
  Caret_Struct c = {};
  // Only the stop index goes in; SPoint2PCursor supplies the page and the index within it. Either
  // result pointer may be null.
  c.stop = index;
  SPoint2PCursor(&c);
  if (page) *page = c.page;
  if (count) *count = c.index;
}
void print(int) { App_Print(); }
void print_setup(void) { App_PrintSetup(); }
// The seam calls its third argument links, but it arrives as crop: non-zero trims the image to
// what differs from the background and shifts the link records to match.
int save_page(int32_t page, float zoom, int crop, const char *file) {
  return App_SavePage(page, zoom, crop, file);
}

int display_output(void) { return DisplayOutput; }
void paint_zoom(float zoom) { Paint_Zoom = zoom; }
int absolute_pages(void) { return Absolute_PageNumbers; }
int32_t page_count(void) { return dvi ? dvi->pages : 0; }
// Takes a page index from 0. Without a number table, or outside the document, the answer is the
// index plus one, so index 4 gives 5.
int32_t count0(int32_t page) {
  return dvi && dvi->page_numbers && page >= 0 && page < dvi->pages ? dvi->page_numbers[page]
                                                                    : page + 1;
}

}  // namespace

// The tool table is replaced whole, its null member leaving Add_Virtual_Stop_Points headless.
void RaDEvor_Install(void) {
  DocWindows.Page = make_view;
  DocWindows.Scroll = scroll;
  DocWindows.SetEditingMode = set_mode;
  DocWindows.EditingMode = get_mode;
  DocWindows.App_Print = print;
  DocWindows.App_PrintSetup = print_setup;
  Edit_Shell.Clear_PageCache = clear_cache;
  Edit_Shell.Recheck_PageCache = Recheck_PageCache;
  Edit_Shell.DVIRefreshRect = refresh;
  Edit_Shell.WordCache_Reset = WordCache_Reset;
  // clang-format off
  RaDEvorSeams_Struct tools = {RaDEvor_Mouse,  Mark_Stop_Points, Spell_StopPoints,
                               WordCache_GC,   nullptr,          Copy_SelectedText_To_Clipboard,
                               Generate_PDF,   Generate_SVG,     save_page};
  // clang-format on
  RaDEvor_SetSeams(&tools);
  // Starts from the answers already installed, so that members not assigned here survive the set
  // call; the navigation's table below is handled likewise.
  PageSeams_Struct page = Page_Seams;
  page.Load_Picture = Load_Picture;
  page.Get_Picture_Size = Get_Picture_Size;
  page.Play_Picture = Play_Picture;
  Page_SetSeams(&page);
  DVINavSeams_Struct nav = DVINav_GetSeams();
  nav.Jump_To = jump;
  nav.Display_Offset = offset;
  nav.SetScrollRanges = scroll_ranges;
  nav.DVIUpdate = DVIUpdate;
  nav.Draw_Selection = draw_selection;
  nav.Set_SP_Caret = sp_caret;
  nav.SPoint2PCursor = page_cursor;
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
  PDFWrite_Install();
  // A spare page process, loading while the program starts.
  RaDEvor_StartPages();
}
