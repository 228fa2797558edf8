// The page view's operator module XPS_RaDEvor: the colour table, zoom,
// redrawing, the cache budget, layout, margins, magnification, the page
// jobs and page-image links, the focus on click and the measuring unit.
// Every operator tests its operands before it changes anything. Also the
// page and pointer position in the status bar and the anchors run by a
// click.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/image.h>

#include "dvi.h"
#include "dvinfo.h"
#include "exec.h"
#include "findel.h"
#include "gstate.h"
#include "kernelcase.h"
#include "navigation.h"
#include "opstack.h"
#include "optparam.h"
#include "pagecache.h"
#include "pageview.h"
#include "pdfw_svg.h"
#include "window_shell.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "restrict.h"
#include "xrt.h"

// Runs the page view's operators on a shared operand stack. A call comes in through PSView_Exec
// with an operator code, Rows selects the function, and that function reads PS_VStack, then
// changes view globals such as dvinfo or hands the job to RaDEvor_Seams. The result is 0 or an
// error code, and a failed check returns with the operands still in place. PSView_Init gives the
// display lists and the cursors their starting state. PageAtPoint and Execute_Hyper_Command stand
// outside the table: they serve the pointer and work on the drawn pages and on anchor text.
wxCursor *Error_Cursor, *Finger_Cursor, *Info_Cursor, *Text_Tool_Cursor, *Zoom_Tool_Cursor,
    *Hand_Tool_Cursor, *Snap_Tool_Cursor, *Measure_Tool_Cursor;

namespace {

// Operands are counted down from the top: 0 is the one pushed last. Nothing here checks the depth,
// so PS_NEED has to come first in an operator.
inline int type_of(int i) { return PS_TYPE(PS_TOP(i)); }
inline int32_t I(int i) { return PS_TOP(i).value.i; }
bool number(int i) { return PS_IsNumber(PS_TOP(i)); }
// Takes the float member for a real and the integer member for anything else, so the value means
// something only after number(i) has accepted the operand.
double N(int i) { return type_of(i) == PST_REAL ? (double)PS_TOP(i).value.f : (double)I(i); }

// Operands of one type, room for results.
int ints(int n) {
  for (int i = 0; i < n; i++)
    if (type_of(i) != PST_INTEGER) return typecheck;
  return 0;
}
// Returns from the operator that uses it, so it must stand before the first change of state.
#define INTS(n) \
  if (int e_ = ints(n)) return e_
// The count is what the stack grows by in the end. push itself checks nothing, so an operator that
// pushes more than it pops needs this first.
#define ROOM(n) \
  if (PS_VSP + (n) > PS_VSTACK_LIMIT) return stackoverflow

void pop(int n) { PS_VSP -= n; }
void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }

std::string text_of(const PSOBJ_Struct &o) { return std::string((const char *)o.value.s, o.length); }

// A real that becomes 16.16 points: finite and within the 32-bit range.
bool fixed_point(double v, int32_t *out) {
  // The cast drops the fraction, which is why the lower bound is one below the smallest 32-bit
  // value: -2147483648.5 still becomes -2147483648. So 1.5 gives 98304 and -32768 is accepted, but
  // 32768 scales to 2147483648 and is refused. The test must precede the cast, since casting a
  // value out of range is undefined.
  double scaled = v * 65536.0;
  if (!isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0) return false;
  *out = (int32_t)scaled;
  return true;
}

int run_proc(const PSOBJ_Struct &proc) {
  PSOBJ_Struct p = proc;
  return Execute_PS_Array(p.value.a, p.length, nullptr);
}

// Calls the procedure once for each link of the page image whose text can be found, with the text
// and six integers on the stack. The caller's buffer holds the text, so a procedure that wants to
// keep it must copy it before the next round.
int image_links_for_all() {
  PS_NEED(2);
  PSOBJ_Struct proc = PS_TOP(1), buffer = PS_TOP(0);
  if (!PS_IsProcedure(proc) || type_of(0) != PST_STRING) return typecheck;
  if (!PS_Writable(buffer)) return invalidaccess;
  // Both operands leave before the first call, so the procedure finds the caller's own stack
  // beneath its seven values. With no page image they are consumed and nothing runs.
  pop(2);
  if (!Bitmap_Display) return 0;
  // The procedure may make a new page image: the loop reads a copy.
  std::vector<Display_Struct> links(Bitmap_Display, Bitmap_Display + Bitmap_CurrDisp);
  int code = 0;
  // The loop writes through this pointer in each round while the procedure runs arbitrary code in
  // between. Errors leave the loop by break, not return, so that PS_UnpinVM is reached.
  PS_PinVM(buffer.value.s);
  for (const Display_Struct &r : links) {
    // One byte more than the buffer, for the closing zero. The string pushed later has no zero and
    // carries its length instead.
    std::vector<char> text((size_t)buffer.length + 1);
    if (!DVI_Special_Text(dvi, nullptr, r.id, text.data(), (int)text.size())) {
      message("ERROR: ", "Can't locate bitmap special.");
      continue;
    }
    // Shares the buffer's bytes and shortens only the length: with a buffer of 100 and a text of
    // 12 characters, the procedure gets a string of length 12.
    PSOBJ_Struct s = buffer;
    s.length = (uint16_t)strnlen(text.data(), buffer.length);
    memcpy(s.value.s, text.data(), s.length);
    // Seven values: the string and six integers. The test is repeated in each round because the
    // procedure may leave results on the stack.
    if (PS_VSP + 7 > PS_VSTACK_LIMIT) {
      code = stackoverflow;
      break;
    }
    push(s);
    // Pushed in this order, so y1 ends on top and the string lies deepest.
    for (int32_t v : {r.kind, r.word1, r.x0, r.y0, r.x1, r.y1}) push(PS_MakeInt(v));
    code = run_proc(proc);
    if (code) break;
  }
  PS_UnpinVM();
  // An exit inside the procedure ends the loop early and counts as success.
  if (code == invalidexit) return 0;
  if (code) PS_Signalled = 1;
  return code;
}

// The page shown keeps its place in the window: in two pages, an even
// page stands in the right column. A layout of one row at a time keeps
// the row in the window: a place taken from the continuous layout (the
// gap between two pages, after a zoom) would show nothing but grey.
int set_page_layout(int32_t flags) {
  // The flags are bits: 1 continuous, 2 two pages side by side, 8 Show_Compat. So 3 means two
  // pages in a continuous layout.
  DVINFO &d = dvinfo;
  // Reads dvinfo afresh at each call: the first call must come before the flags change, the second
  // after DVINFO_UpdatePageSize.
  auto column = [&] { return d.extra_pages && d.page % 2 == 0 ? (int64_t)d.page_width + d.page_gap : 0; };
  // The offset inside the page's own column. With page 4, width 600, gap 10 and slide_x 630 in two
  // pages this is 630 - 610 = 20; going to a single page gives slide_x 20, and going back gives
  // 630.
  int64_t within = (int64_t)d.slide_x - column();
  d.continuous = flags & 1;
  d.extra_pages = (flags >> 1) & 1;
  Show_Compat = (flags >> 3) & 1;
  if (Show_Compat) Clear_PageCache("dvi.setpagelayout(Compat)", 0);
  DVINFO_UpdatePageSize();
  int64_t x = within + column();
  // The sum is made in 64 bits and cut to the 32-bit range, so a far offset stops at the limit
  // instead of wrapping round.
  d.slide_x = x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : (int32_t)x);
  New_Page("dvi.setpagelayout");
  SetScrollRanges(nullptr);
  DVIRefreshRect(&dvinfo, 0, 0, 0, 0);
  return 0;
}

// The operators, in code order.
int op_copyselectedtext(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;
  KRVMessage("ERROR: ", "'RaDEvor::Copy_SelectedText_To_Clipboard' is untexted function.", 5);
  RaDEvor_Seams.Copy_SelectedText_To_Clipboard();
  return 0;
}

// The table index is on top; the three colour values below it are handed on deepest first.
int op_setdvicolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(4);
  INTS(4);
  if (I(0) < 0 || I(0) >= DVI_COLORS) return rangecheck;
  Set_DVIColor(I(0), I(3), I(2), I(1));
  pop(4);
  return 0;
}

int op_currentdvicolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  INTS(1);
  if (I(0) < 0 || I(0) >= DVI_COLORS) return rangecheck;
  // One operand goes and three results come, so the stack grows by two.
  ROOM(2);
  const DVIColor_Struct &c = DVI_ColorTab[I(0)];
  // An entry that was not set answers 0 0 0, which a caller cannot tell from an entry set to those
  // values.
  bool set = c.valid;
  pop(1);
  for (int v : {c.red, c.green, c.blue}) push(PS_MakeInt(set ? v : 0));
  return 0;
}

int op_currentzoomfactor(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push(PS_MakeReal(dvinfo.zoom));
  return 0;
}

int op_setzoomfactor(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (!number(0)) return typecheck;
  if (!isfinite(N(0))) return rangecheck;
  DVI_setzoomfactor((float)N(0));
  pop(1);
  DVIRefreshRect(&dvinfo, 0, 0, 0, 0);
  return 0;
}

int op_fitzoomfactor(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  INTS(2);
  Recompute_Zoom(I(0), I(1));
  pop(2);
  return 0;
}

int op_redrawpreview(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Refused with a message but without an error, so the calling code carries on. The operator
  // takes no operands, so the stack is the same either way.
  if (In_Display_Paint > 0) {
    message("INFO: redrawpreview rejected because it is in WM_PAINT", "");
    return 0;
  }
  // The cache goes first, so that the repaint cannot be served from old page images.
  Clear_PageCache("redrawpreview", 0);
  DVIRefreshRect(&dvinfo, 0, 0, 0, 0);
  return 0;
}

int op_setmaxpagecache(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  INTS(1);
  // Stored before the call, because PageView_UpdateBudget takes no argument.
  Display_Bitmap_MaxSize = I(0);
  PageView_UpdateBudget();
  pop(1);
  return 0;
}

int op_currentmaxpagecache(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push(PS_MakeInt(Display_Bitmap_MaxSize));
  return 0;
}

int op_setpagelayout(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  INTS(1);
  int32_t flags = I(0);
  pop(1);
  return set_page_layout(flags);
}

int op_setmargins(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (!number(0) || !number(1)) return typecheck;
  int32_t left, top_margin;
  // Both values are converted before either is stored, so a bad one leaves both margins as they
  // were. The left margin lies below the top one; 72 is stored as 4718592.
  if (!fixed_point(N(0), &top_margin) || !fixed_point(N(1), &left)) return rangecheck;
  TopMarging = top_margin;
  LeftMarging = left;
  pop(2);
  return 0;
}

int op_currentmargins(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(2);
  // Left first, then top: the order dvi.setmargins takes, so the pair can be saved and put back.
  push(PS_MakeReal((float)(LeftMarging / 65536.0)));
  push(PS_MakeReal((float)(TopMarging / 65536.0)));
  return 0;
}

int op_setmagfactor(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (!number(0)) return typecheck;
  if (!isfinite(N(0)) || N(0) <= 0 || N(0) > 1e6) return rangecheck;
  Current_Mag = (float)N(0);
  pop(1);
  return 0;
}

int op_currentmagfactor(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push(PS_MakeReal(Current_Mag));
  return 0;
}

int op_generatepdf(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(5);
  if (type_of(0) != PST_STRING || type_of(1) != PST_STRING || type_of(2) != PST_INTEGER ||
      type_of(3) != PST_INTEGER || type_of(4) != PST_INTEGER)
    return typecheck;
  if (PS_Restricted()) return invalidaccess;
  // Copied before the pop: stack strings have a length but no closing zero, and the job wants C
  // strings. The operands from the bottom are from, to, flags, font directory and file.
  std::string file = text_of(PS_TOP(0)), fontdir = text_of(PS_TOP(1));
  int32_t flags = I(2), to = I(3), from = I(4);
  pop(5);
  // The job's success or failure comes back as a boolean, not as an error code. Five operands have
  // gone, so there is room for it.
  push(PS_MakeBool(RaDEvor_Seams.Generate_PDF(from, to, flags, fontdir.c_str(), file.c_str())));
  return 0;
}

int op_generatesvg(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(5);
  if (type_of(0) != PST_STRING) return typecheck;
  for (int i = 1; i < 5; i++)
    if (type_of(i) != PST_INTEGER) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  std::string file = text_of(PS_TOP(0));
  int32_t flags = I(2), to = I(3), from = I(4);
  pop(5);
  push(PS_MakeBool(RaDEvor_Seams.Generate_SVG(from, to, flags, file.c_str())));
  return 0;
}

// The array follows the order of pushing: the deepest operand, I(5), goes to SVG_NavBar and the
// top one, I(0), to SVG_ButtonColor.
int op_setsvgbarprops(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(6);
  INTS(6);
  // clang-format off
  int32_t *to[] = {&SVG_NavBar,     &SVG_xmargin,     &SVG_ymargin,
                   &SVG_NBSize,     &SVG_PanelColor,  &SVG_ButtonColor};
  // clang-format on
  for (int i = 0; i < 6; i++) *to[i] = I(5 - i);
  pop(6);
  return 0;
}

int op_savepageimage(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(4);
  if (type_of(0) != PST_STRING || type_of(1) != PST_BOOLEAN || type_of(2) != PST_REAL ||
      type_of(3) != PST_INTEGER)
    return typecheck;
  if (!isfinite(PS_TOP(2).value.f) || !(PS_TOP(2).value.f > 0)) return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  std::string file = text_of(PS_TOP(0));
  int links = I(1);
  float zoom = PS_TOP(2).value.f;
  int32_t page = I(3);
  // A negative answer: the image would be too large; the operands stay.
  if (RaDEvor_Seams.App_SavePage(page, zoom, links, file.c_str()) < 0) return rangecheck;
  pop(4);
  return 0;
}

int op_pageimagelinksforall(exec_Trace_Struct *, PSOBJ_Struct *) { return image_links_for_all(); }

int op_setchangefocusbyclick(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (type_of(0) != PST_BOOLEAN) return typecheck;
  Change_Focus_On_Click = I(0) != 0;
  pop(1);
  return 0;
}

int op_setdvimeasureunit(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (!number(0) || type_of(1) != PST_STRING) return typecheck;
  // The length must be below the array size, so at least one zero from the memset stays behind the
  // name. Clearing the whole array also removes the tail of a longer earlier name.
  if (PS_TOP(1).length >= sizeof MeasureUnit.name || !isfinite(N(0))) return rangecheck;
  memset(MeasureUnit.name, 0, sizeof MeasureUnit.name);
  memcpy(MeasureUnit.name, PS_TOP(1).value.s, PS_TOP(1).length);
  MeasureUnit.per_inch = (float)N(0);
  pop(2);
  return 0;
}

// Document code may read the view's state; every setting of it outlives
// the bracket (colours, zoom, cache, layout, margins, magnification, the
// SVG bar, focus, units; several are saved at exit), and copies, repaints
// and generated files act beyond it.
constexpr PS_Row_Struct Rows[] = {
    {"copyselectedtext", op_copyselectedtext, PS_REFUSED},
    {"setdvicolor", op_setdvicolor, PS_REFUSED},
    {"currentdvicolor", op_currentdvicolor, PS_ALLOWED},
    {"currentzoomfactor", op_currentzoomfactor, PS_ALLOWED},
    {"setzoomfactor", op_setzoomfactor, PS_REFUSED},
    {"fitzoomfactor", op_fitzoomfactor, PS_REFUSED},
    {"redrawpreview", op_redrawpreview, PS_REFUSED},
    {"setmaxpagecache", op_setmaxpagecache, PS_REFUSED},
    {"currentmaxpagecache", op_currentmaxpagecache, PS_ALLOWED},
    {"dvi.setpagelayout", op_setpagelayout, PS_REFUSED},
    {"dvi.setmargins", op_setmargins, PS_REFUSED},
    {"dvi.currentmargins", op_currentmargins, PS_ALLOWED},
    {"dvi.setmagfactor", op_setmagfactor, PS_REFUSED},
    {"dvi.currentmagfactor", op_currentmagfactor, PS_ALLOWED},
    {"GeneratePDF", op_generatepdf, PS_REFUSED},
    {"GenerateSVG", op_generatesvg, PS_REFUSED},
    {"setsvgbarprops", op_setsvgbarprops, PS_REFUSED},
    {"SavePageImage", op_savepageimage, PS_REFUSED},
    {"PageImageLinksForAll", op_pageimagelinksforall, PS_ALLOWED},
    {"setchangefocusbyclick", op_setchangefocusbyclick, PS_REFUSED},
    {"setdvimeasureunit", op_setdvimeasureunit, PS_REFUSED},
};
// Built from the same Rows that PSView_Exec dispatches on, so the module's operator table and the
// calls stay in step when a row is added.
constexpr PS_RowTables Tables(Rows);

int PSView_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

}  // namespace

// clang-format off
const XPS_Module_Struct XPS_RaDEvor = {Tables.operators, PSView_Init, PSView_Exec, nullptr,
                                       nullptr,          nullptr,     Tables.reach};
// clang-format on

int PSView_Init(void) {
  DVINFO_Init();
  StopPointsList = Display_StopPoints;
  StopPointsCount = 0;
  PageView_UpdateBudget();
  // While this is null, PageImageLinksForAll returns without calling its procedure.
  Bitmap_Display = nullptr;
  Bitmap_CurrDisp = 0;
  Display = Online_Display;
  CurrDisp = 0;
  // The program added its handlers already: each is added once.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
  // Stock cursors need the toolkit's windows running (the viewer's
  // windowless mode has only its base).
  if (Toolkit_Windows() && !Error_Cursor) {
    // Error_Cursor stands for all eight: they are made together, so a second start does not make
    // them again. Without the toolkit's windows they stay null, and users of these pointers must
    // allow for that.
    Error_Cursor = new wxCursor(wxCURSOR_WATCH);
    Text_Tool_Cursor = new wxCursor(wxCURSOR_IBEAM);
    Zoom_Tool_Cursor = new wxCursor(wxCURSOR_MAGNIFIER);
    Snap_Tool_Cursor = new wxCursor(wxCURSOR_CROSS);
    Measure_Tool_Cursor = new wxCursor(wxCURSOR_BLANK);
    Finger_Cursor = new wxCursor(wxCURSOR_PENCIL);
    Info_Cursor = new wxCursor(wxCURSOR_QUESTION_ARROW);
    Hand_Tool_Cursor = new wxCursor(wxCURSOR_HAND);
  }
  // Hands over the variable's address, not its value.
  PS_registeroptparam_int("Highlight.Math", &Highlight_Math);
  return 0;
}

// Returns the index of the drawn page under the point, or -1 after emptying both status fields.
// Edges count as inside, so where two rectangles touch the earlier one wins. The point is read
// through the pointers and not changed.
int32_t RaDEvor::PageAtPoint(int32_t *x, int32_t *y, int relative) {
  int32_t k = 0;
  while (k < DrawnPageCount && !(DrawnPage[k].x0 <= *x && *x <= DrawnPage[k].x1 &&
                                 DrawnPage[k].y0 <= *y && *y <= DrawnPage[k].y1))
    k++;
  if (k >= DrawnPageCount || !dvi) {
    WindowShell.SetBarText(1000, 306, (const uint8_t *)"", 0, 0);
    WindowShell.SetBarText(1000, 307, (const uint8_t *)"", 0, 0);
    return -1;
  }
  const DrawnPage_Struct &d = DrawnPage[k];
  int32_t p = d.page, n = dvi->pages;
  // The document's own number for the page, or the place counted from 1 when there is none. For p
  // = 4 in 20 pages with own number 1, the text is "1(5) / 20"; with own number 5 it is "5 / 20".
  int32_t count0 = p < n && dvi->page_numbers ? dvi->page_numbers[p] : p + 1;
  char text[64];
  if (p < n && count0 != p + 1)
    snprintf(text, sizeof text, "%d(%d) / %d", (int)count0, (int)p + 1, (int)n);
  else
    snprintf(text, sizeof text, "%d / %d", (int)p + 1, (int)n);
  if (dvi->engine && DVINav_EngineState() != 0) strcat(text, "+");
  WindowShell.SetBarText(1000, 306, (const uint8_t *)text, (int)strlen(text), 0);
  // A relative position is measured from mouse_x and mouse_y, otherwise from the page's left edge
  // and its top, or its bottom when the vertical axis is inverted.
  int32_t ox = relative ? mouse_x : d.x0;
  int32_t oy = relative ? mouse_y : (Show_MousePosInverted ? d.y1 : d.y0);
  // A rectangle without width or height counts as 1, which avoids a division by zero.
  double w = d.x1 - d.x0 ? d.x1 - d.x0 : 1, h = d.y1 - d.y0 ? d.y1 - d.y0 : 1;
  // Window distance scaled to page units: 200 across a page of width 612 drawn 1224 wide is 100,
  // times 1.00375 gives 100.375.
  double px = (*x - ox) * d.width / w * 1.00375, py = (*y - oy) * d.height / h * 1.00375;
  // Window y grows downwards, so the sign is turned to make positions above the origin positive.
  if (Show_MousePosInverted) py = -py;
  // Page units for each window unit. The smaller it is, the more decimals are worth showing: 612 /
  // 1224 = 0.5 gives one decimal.
  double r = d.width / w;
  const char *format = r <= 0.05 ? "%4.2f,%4.2f pt" : (r <= 0.5 ? "%4.1f,%4.1f pt" : "%4.0f,%4.0f pt");
  snprintf(text, sizeof text, format, px, py);
  WindowShell.SetBarText(1000, 307, (const uint8_t *)text, (int)strlen(text), 0);
  return p;
}

// Runs the link in an anchor such as html:<a href="#sec1">. It returns 0 whether the anchor was
// run, refused or not understood, so the result tells a caller nothing.
int Execute_Hyper_Command(const char *anchor) {
  // At least six characters keep anchor + 6 within the string, at worst on its closing zero, which
  // the empty test below catches. The sixth character is skipped unchecked.
  if (!anchor || strncasecmp(anchor, "html:", 5) != 0 || strlen(anchor) < 6) return 0;
  std::string copy(anchor + 6);
  if (copy.empty() || (copy[0] != 'a' && copy[0] != 'A')) return 0;
  if (copy.back() == '>') copy.pop_back();
  // A writable copy for ScanKeyVal, so the caller's anchor stays as it is. It has to live until
  // the target has been used.
  std::vector<char> text(copy.begin(), copy.end());
  text.push_back(0);
  int kind = 0;
  const char *target = nullptr, *last = "";
  char *at = text.data() + 1;
  // An href or do ends the search at once, while a name is only remembered and the scan goes on.
  // So an anchor with name first and href second follows the href and defines no bookmark. Another
  // key stops the scan but keeps a name already found.
  for (;;) {
    char *key, *value;
    at = ScanKeyVal(at, &key, &value);
    if (!key) break;
    last = key;
    if (strcasecmp(key, "href") == 0 || strcasecmp(key, "do") == 0) {
      kind = strcasecmp(key, "href") == 0 ? 4 : 2;
      target = value;
      break;
    }
    if (strcasecmp(key, "name") != 0) break;
    kind = 3;
    target = value;
    if (!at) break;
  }
  // Reached when the first key is none of the three, when there is no key, or when the key has no
  // value; the message shows the last key read.
  if (!target) {
    message("Loss address/name for hyperkey:", last);
    return 0;
  }
  if (kind == 3) {
    // The string must be on the stack before the host command runs, since the command is given
    // only by its name. The same holds for HyperShell and CallEditor.
    PS_PushString(target, 1);
    DVINav_RunHost("$DefineBookMark");
  } else if (kind == 4) {
    if (target[0] == '#') {
      // A target starting with # is a label in this document and is passed without the sign; other
      // targets go whole to HyperShell.
      Goto_Label(target + 1);
    } else {
      PS_PushString(target, 1);
      DVINav_RunHost("HyperShell");
    }
  } else if (target[0] == '-') {
    // A command line for the editor: only from a click, never while a page
    // is drawn.
    if (In_Display_Paint > 0 || GC.driver) {
      message("WARNING: command link refused while a page is drawn: ", target);
      return 0;
    }
    WindowShell.Parse_Command_Line(target);
  } else {
    message("Send Commands to Editor: ", target);
    PS_PushString(target, 1);
    DVINav_RunHost("CallEditor");
  }
  return 0;
}
