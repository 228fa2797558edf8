// Operators of the page: its size and device, the raster picture
// player, the bounding-box collectors and active rectangles, a few state
// flags, the document writer's hooks, shadings and the figure cache.
#include <math.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "devcolor.h"
#include "graph_internal.h"
#include "page_seams.h"
#include "shading.h"
#include "psdriver.h"
#include "restrict.h"
#include "xrt.h"

namespace graph_ops {

// Checks operands on the PostScript stack, then reads or sets the graphics state, or calls out
// through Page_Seams, the bound driver or the device parameters. Where a handler tests types
// itself, it does so before popping, so a typecheck leaves the operands in place. Small helpers
// pop booleans and integers and push results. op_addactiverectangle also appends to the display
// list and stop points shared through globals, tagging them with the current source position.
static int32_t name_id(const char *text) { return PS_LookUp_Name(text, 0); }

// The explicit length keeps zero bytes inside the string, which op_loadmetafile needs to find and
// reject them.
static std::string text_of(const PSOBJ_Struct &s) {
  return std::string((const char *)s.value.s, s.length);
}

static int pop_bool(uint8_t *field) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_BOOLEAN) return typecheck;
  *field = PS_TOP(0).value.i != 0;
  PS_VSP--;
  return 0;
}

static int push_bool(int32_t b) {
  PSOBJ_Struct o = PS_MakeBool(b != 0);
  return GPS_Push(&o);
}

// Integers from the top down into out, deepest first.
static int pop_ints(int n, int32_t *out) {
  PS_NEED(n);
  for (int i = 0; i < n; i++)
    if (PS_TYPE(PS_TOP(i)) != PST_INTEGER) return typecheck;
  // PS_VSP - n is the slot of the deepest operand: for 3 7 with 7 on top, out becomes {3, 7}.
  for (int i = 0; i < n; i++) out[i] = PS_VStack[PS_VSP - n + i].value.i;
  PS_VSP -= n;
  return 0;
}

int op_setpagesize(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[2] = {0, 0};
  PS_NEED(2);
  if (!PS_IsNumber(PS_TOP(0)) || !PS_IsNumber(PS_TOP(1))) return typecheck;
  // The size reaches the drivers' bitmaps: finite and positive only.
  for (int i = 0; i < 2; i++) {
    float s = PS_AsFloat(PS_TOP(i));
    if (!isfinite(s) || s <= 0) return rangecheck;
  }
  GPS_PopNumbers(2, v);
  PS_PageWidth = PS_PaperWidth = v[0];
  PS_PageHeight = PS_PaperHeight = v[1];
  // Called last, so that the callback finds the new size already in the globals.
  Page_Seams.DVINFO_UpdatePageSize();
  return 0;
}

int op_currentpagesize(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = GPS_PushReal(PS_PageWidth)) return e;
  return GPS_PushReal(PS_PageHeight);
}

int op_currentpagedevice(exec_Trace_Struct *, PSOBJ_Struct *) {
  PSOBJ_Struct o = GC.page_device ? PS_DictObject(GC.page_device) : PS_MakeObj(PST_NULL);
  return GPS_Push(&o);
}

int op_loadmetafile(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_STRING) return typecheck;
  std::string path = text_of(PS_TOP(0));
  // c_str() ends at the first zero byte, so the access check and the loader would see a shorter
  // name than the string holds.
  if (path.find('\0') != std::string::npos) return undefinedfilename;
  if (!PS_ReadAllowed(path.c_str())) return invalidaccess;
  const char *why = Page_Seams.Load_Picture(path.c_str());
  int32_t w = 0, h = 0;
  PS_VSP--;
  // Success leaves width, height and true. A load that gave no reason but has no size still fails,
  // with the fallback text.
  if (!why && Page_Seams.Get_Picture_Size(&w, &h)) {
    if (int e = GPS_PushI(w)) return e;
    if (int e = GPS_PushI(h)) return e;
    return push_bool(1);
  }
  if (int e = PS_PushString(why ? why : "UNKNOWN ERROR", 1)) return e == 1 ? stackoverflow : e;
  return push_bool(0);
}

int op_playmetafile(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  // The size pointers are null because only the presence of a picture matters here; an
  // implementation of this seam must accept that.
  if (!Page_Seams.Get_Picture_Size(nullptr, nullptr)) return rangecheck;
  if (GC.path_count == 0) return nocurrentpoint;
  float v[2] = {0, 0};
  if (int e = GPS_PopNumbers(2, v)) return e;
  // The current point is passed as stored, in device space, while the two operands go over
  // untransformed.
  Page_Seams.Play_Picture(GC.current_point[0], GC.current_point[1], v[0], v[1]);
  return 0;
}

static int bbox_index(const PSOBJ_Struct &o, int32_t *index) {
  if (PS_TYPE(o) != PST_INTEGER) return typecheck;
  *index = o.value.i;
  return 0;
}

// From the bottom the operands are four box numbers, the on/off boolean and the index.
int op_setbbox(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(6);
  int32_t index = 0;
  if (int e = bbox_index(PS_TOP(0), &index)) return e;
  if (PS_TYPE(PS_TOP(1)) != PST_BOOLEAN) return typecheck;
  for (int i = 2; i < 6; i++)
    if (!PS_IsNumber(PS_TOP(i))) return typecheck;
  if (index < 0 || index >= PS_BBOXES) return rangecheck;
  int on = PS_TOP(1).value.i != 0;
  // Index and boolean come off first, so that the four numbers lie on top for GPS_PopNumbers.
  PS_VSP -= 2;
  float b[4] = {0, 0, 0, 0};
  GPS_PopNumbers(4, b);
  PSBBox_Enable(index, on);
  PSBBox_SetValue(index, b[0], b[1], b[2], b[3]);
  return 0;
}

int op_getbbox(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  int32_t index = 0;
  if (int e = bbox_index(PS_TOP(0), &index)) return e;
  if (index < 0 || index >= PS_BBOXES) return rangecheck;
  PS_VSP--;
  for (int i = 0; i < 4; i++)
    if (int e = GPS_PushReal(Collected_BBoxes[index][i])) return e;
  // Each box has one bit in Collect_BBox: with a mask of 5, indexes 0 and 2 read true and index 1
  // false.
  return push_bool((Collect_BBox >> index) & 1);
}

// A device point through the driver's LPtoDP.
static tagPOINT device_point(float x, float y) {
  tagPOINT p = {0, 0};
  PS_transform(&GC.ctm, &x, &y);
  // Converting a float that does not fit int32_t is undefined, so the casts wait for the check; a
  // refused point stays at 0, 0 before LPtoDP.
  if (PS_CoordOK(x) && PS_CoordOK(y)) p = {(int32_t)x, (int32_t)y};
  // GC.driver is used without a test: the caller must have made sure that it is set.
  if (GC.driver->LPtoDP) GC.driver->LPtoDP(&p, 1);
  return p;
}

int op_addactiverectangle(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[4] = {0, 0, 0, 0};
  if (int e = GPS_PopNumbers(4, v)) return e;
  // The clamp to 1e9 either way makes the casts fit int32_t. fminf ignores a NaN operand, so a NaN
  // becomes 1e9.
  int32_t llx = (int32_t)fmaxf(fminf(v[0], 1e9f), -1e9f), lly = (int32_t)fmaxf(fminf(v[1], 1e9f), -1e9f);
  int32_t urx = (int32_t)fmaxf(fminf(v[2], 1e9f), -1e9f), ury = (int32_t)fmaxf(fminf(v[3], 1e9f), -1e9f);
  // The operands are already popped, so without a driver, a display list or a source file the
  // operator consumes them and succeeds.
  if (!GC.driver || !DisplayOutput || !Display || CurrDisp >= DISPLAY_MAX || SRC_File == 0) return 0;
  tagPOINT ll = device_point((float)llx, (float)lly), ur = device_point((float)urx, (float)ury);
  Display[CurrDisp++] = {6, (SRC_Col & 0xFFFF) | (int32_t)((uint32_t)SRC_Line << 16), SRC_File,
                         ll.x, ur.x, ur.y, ll.y, 0};
  // The code below may step over one end entry and then writes two, so it reaches index
  // StopPointsCount + 2 at most; the test keeps that inside the list. The rectangle recorded above
  // stays even when this returns.
  if (!StopPointsList || StopPointsCount < 0 || StopPointsCount + 2 > STOP_POINTS_MAX - 1) return 0;
  PSDev_Color(GC.rgb_packed);
  tagPOINT h[2] = {{0, 0}, {0, 0}};
  // The height is the distance between two transformed points, (0, height) and the origin, so the
  // translation of the matrix cancels out.
  float hx = 0, hy = (float)(ury - lly), zx = 0, zy = 0;
  PS_transform(&GC.ctm, &hx, &hy);
  PS_transform(&GC.ctm, &zx, &zy);
  if (PS_CoordOK(hy) && PS_CoordOK(zy)) h[0].y = (int32_t)hy, h[1].y = (int32_t)zy;
  if (GC.driver->LPtoDP) GC.driver->LPtoDP(h, 2);
  int32_t height = h[0].y > h[1].y ? h[0].y - h[1].y : h[1].y - h[0].y;
  StopPoint_Struct *p = &StopPointsList[StopPointsCount];
  // An end entry at the count is kept and the new pair starts after it. From count 0 on a slot
  // that is no end, the first call fills 0 and 1 and leaves count 1; the next keeps 1, fills 2 and
  // 3 and leaves count 3.
  if (p->code == STOP_END) {
    p++;
    StopPointsCount++;
  }
  p->pos = ll;
  p->height = (uint16_t)height;
  p->code = STOP_ATOMIC;
  // The low three bits survive and the file number sits above them: file 5 with low bits 2 gives
  // 42.
  p->flags = (p->flags & 7u) | ((uint32_t)SRC_File << 3);
  p->file = SRC_File;
  p->line = SRC_Line;
  p->column = SRC_Col;
  // The end entry inherits height, flags, file and line; only its code, position and column are
  // changed below.
  p[1] = p[0];
  StopPointsCount++;
  p[1].code = STOP_END;
  p[1].pos = device_point((float)urx, (float)lly);
  p[1].column += SRC_Inc;
  return 0;
}

int op_setstrokeadjust(exec_Trace_Struct *, PSOBJ_Struct *) { return pop_bool(&GC.stroke_adjust); }
int op_currentstrokeadjust(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_bool(GC.stroke_adjust);
}
int op_setoverprint(exec_Trace_Struct *, PSOBJ_Struct *) { return pop_bool(&GC.overprint); }
int op_currentoverprint(exec_Trace_Struct *, PSOBJ_Struct *) { return push_bool(GC.overprint); }

// The writer's operators leave their operand in place when the writer
// refuses it.
int op_pageobject(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  int32_t n = 0;
  if (int e = Page_Seams.PDF_RegisterPage(PS_TOP(0).value.i, &n)) return e;
  PS_TOP(0) = PS_MakeInt(n);
  return 0;
}

int op_saveobject(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  int32_t n = 0;
  if (int e = Page_Seams.PDFWrite_SaveObject(&o, &n)) return e;
  PS_TOP(0) = PS_MakeInt(n);
  return 0;
}

int op_registerannotation(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  int32_t n = 0;
  // The number returned in n is not pushed: the operand is consumed and nothing replaces it.
  if (int e = Page_Seams.PDFWrite_RegisterAnnotation(PS_TOP(0).value.i, 0, &n)) return e;
  PS_VSP--;
  return 0;
}

int op_settextoutmode(exec_Trace_Struct *, PSOBJ_Struct *) {
  int32_t v[2] = {0, 0};
  if (int e = pop_ints(2, v)) return e;
  if (GC.driver && GC.driver->SetParam) {
    // The top operand is TextOutMode and the one below it MaxChars. Both are consumed even when no
    // driver takes parameters.
    GC.driver->SetParam("TextOutMode", v[1]);
    GC.driver->SetParam("MaxChars", v[0]);
  }
  return 0;
}

int op_currentworldtransformflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  // A parameter that no driver offers reads as 0.
  int warn = 0, nt = 0;
  PS_getdevparam("Display", "Graph_Warn", &warn);
  PS_getdevparam("Display", "Graph_NT", &nt);
  if (int e = GPS_PushI(warn)) return e;
  return GPS_PushI(nt);
}

int op_setworldtransformflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  int32_t v[2] = {0, 0};
  if (int e = pop_ints(2, v)) return e;
  PS_setdevparam("Display", "Graph_Warn", v[1]);
  PS_setdevparam("Display", "Graph_NT", v[0]);
  return 0;
}

int op_shfill(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_DICT) return typecheck;
  // The dictionary stays on the stack while the shading is painted, and remains there on an error.
  if (int e = PS_shfill(PS_TOP(0).value.d)) return e;
  PS_VSP--;
  return 0;
}

int op_setsmoothness(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v = 0;
  if (int e = GPS_PopNumbers(1, &v)) return e;
  // Values are clamped to 0..1; a NaN fails both comparisons and becomes 0.
  GC.smoothness = v > 1 ? 1.0f : (v >= 0 ? v : 0.0f);
  return 0;
}

int op_currentsmoothness(exec_Trace_Struct *, PSOBJ_Struct *) {
  return GPS_PushReal(GC.smoothness);
}

// The depth of the nearest mark below the top n operands, or -1.
static int32_t mark_below(int32_t n) {
  for (int32_t i = PS_VSP - 1 - n; i >= 0; i--)
    if (PS_TYPE(PS_VStack[i]) == PST_MARK) return i;
  return -1;
}

int op_svgmark(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(2);
  int mode = 0, skip = 0;
  if (PS_TYPE(PS_TOP(0)) == PST_BOOLEAN) {
    // Three states: 1 for true, -1 for false, and 0 when no boolean was given, so the seam can
    // tell false from absent.
    mode = PS_TOP(0).value.i ? 1 : -1;
    skip = 1;
  }
  if (PS_VSP < skip + 1) return stackunderflow;
  if (PS_TYPE(PS_TOP(skip)) != PST_NAME) return typecheck;
  int32_t name = PS_TOP(skip).value.i;
  int32_t mark = mark_below(skip + 1);
  if (mark < 0) return unmatchedmark;
  // Counts what lies between the mark and the name. With the mark at 2, three operands, a name and
  // a boolean, PS_VSP is 8 and the count is 8 - 1 - 1 - 3 = 3.
  int32_t count = PS_VSP - 1 - skip - (mark + 1);
  if (int e = Page_Seams.SVGWrite_Mark(name, &PS_VStack[mark + 1], count, mode, trace)) return e;
  // Procedures among the operands ran: the stack may lie lower now.
  if (PS_VSP > mark) PS_VSP = mark;
  return 0;
}

int op_svgstatus(exec_Trace_Struct *, PSOBJ_Struct *) {
  const PSDriver_Struct *d = GC.driver;
  return push_bool(d && d->name && d->device && strcasecmp(d->name, "PDFWrite") == 0 &&
                   strcasecmp(d->device, "SVG") == 0);
}

int op_svgframe(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(0)) != PST_NAME) return typecheck;
  int32_t mark = mark_below(1);
  if (mark < 0) return unmatchedmark;
  int32_t name = PS_TOP(0).value.i;
  if (name == name_id("Start")) {
    Page_Seams.SVGWrite_StartFrames();
  } else if (name == name_id("End")) {
    Page_Seams.SVGWrite_EndFrames();
  } else if (name == name_id("Next")) {
    Page_Seams.SVGWrite_NextFrame();
  } else if (name == name_id("Params")) {
    int32_t dur = name_id("Dur"), repeat = name_id("repeatCount"), base = name_id("Base");
    // Pairs run from above the mark to below the name on top. A key without a value is ignored:
    // for mark, key, value, key, name, PS_VSP is 5, so i = 1 passes (2 < 4) and i = 3 stops (4 <
    // 4).
    for (int32_t i = mark + 1; i + 1 < PS_VSP - 1; i += 2) {
      const PSOBJ_Struct &key = PS_VStack[i];
      if (PS_TYPE(key) != PST_NAME) {
        message("ERROR: Invalid key in svgframe operator", "");
        continue;
      }
      if (key.value.i == dur || key.value.i == repeat || key.value.i == base)
        Page_Seams.SVGWrite_FrameParams(key.value.i, &PS_VStack[i + 1]);
    }
  }
  // Everything down to and including the mark goes, even when the name matched none of the four.
  PS_VSP = mark;
  return 0;
}

int op_exec4cache(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(6);
  if (!PS_IsProcedure(PS_TOP(0)) || PS_TYPE(PS_TOP(1)) != PST_STRING) return typecheck;
  for (int i = 2; i < 6; i++)
    if (!PS_IsNumber(PS_TOP(i))) return typecheck;
  // Copied before the pop, since the procedure's own pushes may reuse its slot. The string and the
  // four numbers are only checked, not used.
  PSOBJ_Struct proc = PS_TOP(0);
  PS_VSP -= 6;
  // The operands are gone by now, so an error from the procedure is flagged as already signalled
  // and goes back as it is.
  PS_Signalled = 1;
  return Execute_PS_Array(proc.value.a, proc.length, trace);
}

int op_exec2cache(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(11);
  if (!PS_IsProcedure(PS_TOP(0)) || PS_TYPE(PS_TOP(1)) != PST_STRING ||
      PS_TYPE(PS_TOP(2)) != PST_STRING)
    return typecheck;
  for (int i = 3; i < 11; i++)
    if (!PS_IsNumber(PS_TOP(i))) return typecheck;
  PSOBJ_Struct proc = PS_TOP(0);
  // Both strings are copied, so the names passed to the seam stay valid whatever the procedure
  // does to the originals.
  std::string file = text_of(PS_TOP(1)), key = text_of(PS_TOP(2));
  float corners[8];
  // corners[0] is the deepest of the eleven operands; the two strings and the procedure lie above
  // the eight numbers.
  for (int i = 0; i < 8; i++) corners[i] = PS_AsFloat(PS_VStack[PS_VSP - 11 + i]);
  PS_VSP -= 11;
  PS_Signalled = 1;
  return Page_Seams.PS_exec2cache(file.c_str(), key.c_str(), corners, &proc, trace);
}

}  // namespace graph_ops
