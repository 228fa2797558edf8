// The graphics operator module: its rows (each operator's name, function
// and reach, its code the row's position), the dispatch with the common
// error path, the start-up hook, the save and restore hooks and the reset
// before a page.
#include <string.h>

#include "colorspace.h"
#include "devcolor.h"
#include "exec.h"
#include "font.h"
#include "graph_internal.h"
#include "graph_seams.h"
#include "optparam.h"
#include "psdriver.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace {

using namespace graph_ops;

// What document code may do with each graphics operator: draw, and change
// the graphics state, which its bracket's restore gives back. Refused are
// the settings that outlive it: the font cache's limit, a font record's
// mapping (read back as a window on it), the page size, the drivers' text
// and transform parameters. loadmetafile reads only where files may be read.
// A row without a function answers unregistered; the start-up code
// defines some of those names anew.
constexpr PS_Row_Struct Rows[] = {
    {"gsave", op_gsave, PS_ALLOWED},
    {"grestore", op_grestore, PS_ALLOWED},
    {"grestoreall", op_grestoreall, PS_ALLOWED},
    {"clipsave", op_clipsave, PS_ALLOWED},
    {"cliprestore", op_cliprestore, PS_ALLOWED},
    {"initgraphics", op_initgraphics, PS_ALLOWED},
    {"setlinewidth", op_setlinewidth, PS_ALLOWED},
    {"currentlinewidth", op_currentlinewidth, PS_ALLOWED},
    {"setlinecap", op_setlinecap, PS_ALLOWED},
    {"currentlinecap", op_currentlinecap, PS_ALLOWED},
    {"setlinejoin", op_setlinejoin, PS_ALLOWED},
    {"currentlinejoin", op_currentlinejoin, PS_ALLOWED},
    {"setmiterlimit", op_setmiterlimit, PS_ALLOWED},
    {"currentmiterlimit", op_currentmiterlimit, PS_ALLOWED},
    {"setdash", op_setdash, PS_ALLOWED},
    {"currentdash", op_currentdash, PS_ALLOWED},
    {"setflat", op_setflat, PS_ALLOWED},
    {"currentflat", op_currentflat, PS_ALLOWED},
    {"setgray", op_setgray, PS_ALLOWED},
    {"currentgray", op_currentgray, PS_ALLOWED},
    {"sethsbcolor", op_sethsbcolor, PS_ALLOWED},
    {"currenthsbcolor", op_currenthsbcolor, PS_ALLOWED},
    {"setrgbcolor", op_setrgbcolor, PS_ALLOWED},
    {"currentrgbcolor", op_currentrgbcolor, PS_ALLOWED},
    {"setcmykcolor", op_setcmykcolor, PS_ALLOWED},
    {"currentcmykcolor", op_currentcmykcolor, PS_ALLOWED},
    {"setblackgeneration", op_setblackgeneration, PS_ALLOWED},
    {"currentblackgeneration", op_currentblackgeneration, PS_ALLOWED},
    {"setundercolorremoval", op_setundercolorremoval, PS_ALLOWED},
    {"currentundercolorremoval", op_currentundercolorremoval, PS_ALLOWED},
    {"gstate", op_gstate, PS_ALLOWED},
    {"setgstate", op_setgstate, PS_ALLOWED},
    {"currentgstate", op_currentgstate, PS_ALLOWED},
    {"settransfer", op_settransfer, PS_ALLOWED},
    {"currenttransfer", op_currenttransfer, PS_ALLOWED},
    {"setcolortransfer", op_setcolortransfer, PS_ALLOWED},
    {"currentcolortransfer", op_currentcolortransfer, PS_ALLOWED},
    {"setcolorrendering", op_setcolorrendering, PS_ALLOWED},
    {"currentcolorrendering", op_currentcolorrendering, PS_ALLOWED},
    {"sethalftone", op_sethalftone, PS_ALLOWED},
    {"currenthalftone", op_currenthalftone, PS_ALLOWED},
    {"matrix", op_matrix, PS_ALLOWED},
    {"initmatrix", op_initmatrix, PS_ALLOWED},
    {"identmatrix", op_identmatrix, PS_ALLOWED},
    {"defaultmatrix", op_defaultmatrix, PS_ALLOWED},
    {"currentmatrix", op_currentmatrix, PS_ALLOWED},
    {"setmatrix", op_setmatrix, PS_ALLOWED},
    {"translate", op_translate, PS_ALLOWED},
    {"scale", op_scale, PS_ALLOWED},
    {"rotate", op_rotate, PS_ALLOWED},
    {"concat", op_concat, PS_ALLOWED},
    {"concatmatrix", op_concatmatrix, PS_ALLOWED},
    {"transform", op_transform, PS_ALLOWED},
    {"dtransform", op_dtransform, PS_ALLOWED},
    {"itransform", op_itransform, PS_ALLOWED},
    {"idtransform", op_idtransform, PS_ALLOWED},
    {"invertmatrix", op_invertmatrix, PS_ALLOWED},
    {"newpath", op_newpath, PS_ALLOWED},
    {"currentpoint", op_currentpoint, PS_ALLOWED},
    {"moveto", op_moveto, PS_ALLOWED},
    {"rmoveto", op_rmoveto, PS_ALLOWED},
    {"lineto", op_lineto, PS_ALLOWED},
    {"rlineto", op_rlineto, PS_ALLOWED},
    {"arc", op_arc, PS_ALLOWED},
    {"arcn", op_arcn, PS_ALLOWED},
    {"arcto", op_arcto, PS_ALLOWED},
    {"arct", op_arct, PS_ALLOWED},
    {"curveto", op_curveto, PS_ALLOWED},
    {"rcurveto", op_rcurveto, PS_ALLOWED},
    {"closepath", op_closepath, PS_ALLOWED},
    {"flattenpath", op_flattenpath, PS_ALLOWED},
    {"reversepath", op_reversepath, PS_ALLOWED},
    {"strokepath", op_strokepath, PS_ALLOWED},
    {"charpath", op_charpath, PS_ALLOWED},
    {"pathbbox", op_pathbbox, PS_ALLOWED},
    {"pathforall", op_pathforall, PS_ALLOWED},
    {"initclip", op_initclip, PS_ALLOWED},
    {"clip", op_clip, PS_ALLOWED},
    {"eoclip", op_eoclip, PS_ALLOWED},
    {"clippath", op_clippath, PS_ALLOWED},
    {"setclipstate", op_setclipstate, PS_ALLOWED},
    {"erasepage", nullptr, PS_ALLOWED},
    {"fill", op_fill, PS_ALLOWED},
    {"eofill", op_eofill, PS_ALLOWED},
    {"stroke", op_stroke, PS_ALLOWED},
    {"showpage", nullptr, PS_ALLOWED},
    {"copypage", nullptr, PS_ALLOWED},
    {"banddevice", nullptr, PS_ALLOWED},
    {"framedevice", nullptr, PS_ALLOWED},
    {"nulldevice", nullptr, PS_ALLOWED},
    {"renderbands", nullptr, PS_ALLOWED},
    {"definefont", op_definefont, PS_ALLOWED},
    {"makefontID", op_makefontID, PS_ALLOWED},
    {"findfont", nullptr, PS_ALLOWED},
    {"scalefont", nullptr, PS_ALLOWED},
    {"makefont", nullptr, PS_ALLOWED},
    {"setfont", op_setfont, PS_ALLOWED},
    {".app.setfont", op_app_setfont, PS_ALLOWED},
    {"currentfont", op_currentfont, PS_ALLOWED},
    {"rootfont", op_rootfont, PS_ALLOWED},
    {"currentfontdict", op_currentfontdict, PS_ALLOWED},
    {"show", op_show, PS_ALLOWED},
    {"glyphshow", op_glyphshow, PS_ALLOWED},
    {"ashow", op_ashow, PS_ALLOWED},
    {"widthshow", op_widthshow, PS_ALLOWED},
    {"awidthshow", op_awidthshow, PS_ALLOWED},
    {"kshow", op_kshow, PS_ALLOWED},
    {"cshow", op_cshow, PS_ALLOWED},
    {"stringwidth", op_stringwidth, PS_ALLOWED},
    {"cachestatus", op_cachestatus, PS_ALLOWED},
    {"setcachedevice", op_setcachedevice, PS_ALLOWED},
    {"setcharwidth", op_setcharwidth, PS_ALLOWED},
    {"setcachelimit", op_setcachelimit, PS_REFUSED},
    {"setfontmapping", op_setfontmapping, PS_REFUSED},
    {"getfontmapping", op_getfontmapping, PS_REFUSED},
    {"sethatchtype", op_sethatchtype, PS_ALLOWED},
    {"currenthatchtype", op_currenthatchtype, PS_ALLOWED},
    {"setpagesize", op_setpagesize, PS_REFUSED},
    {"currentpagesize", op_currentpagesize, PS_ALLOWED},
    {"currentpagedevice", op_currentpagedevice, PS_ALLOWED},
    {"setcolorspace", op_setcolorspace, PS_ALLOWED},
    {"currentcolorspace", op_currentcolorspace, PS_ALLOWED},
    {"setcolor", op_setcolor, PS_ALLOWED},
    {"currentcolor", op_currentcolor, PS_ALLOWED},
    {"colorimage", op_colorimage, PS_ALLOWED},
    {"image", op_image, PS_ALLOWED},
    {"imagemask", op_imagemask, PS_ALLOWED},
    {"/DCTDecode", op_dctdecode, PS_ALLOWED},
    {"/CCITTFaxDecode", op_ccittfaxdecode, PS_ALLOWED},
    {"loadmetafile", op_loadmetafile, PS_CHECKED},
    {"playmetafile", op_playmetafile, PS_ALLOWED},
    {".setbbox", op_setbbox, PS_ALLOWED},
    {".getbbox", op_getbbox, PS_ALLOWED},
    {".addactiverectangle", op_addactiverectangle, PS_ALLOWED},
    {"setstrokeadjust", op_setstrokeadjust, PS_ALLOWED},
    {"currentstrokeadjust", op_currentstrokeadjust, PS_ALLOWED},
    {"setoverprint", op_setoverprint, PS_ALLOWED},
    {"currentoverprint", op_currentoverprint, PS_ALLOWED},
    {"PDFWrite.PageObject", op_pageobject, PS_ALLOWED},
    {"PDFWrite.SaveObject", op_saveobject, PS_ALLOWED},
    {"PDFWrite.RegisterAnnotation", op_registerannotation, PS_ALLOWED},
    {"settextoutmode", op_settextoutmode, PS_REFUSED},
    {"currentworldtransformflags", op_currentworldtransformflags, PS_ALLOWED},
    {"setworldtransformflags", op_setworldtransformflags, PS_REFUSED},
    {"shfill", op_shfill, PS_ALLOWED},
    {"setsmoothness", op_setsmoothness, PS_ALLOWED},
    {"currentsmoothness", op_currentsmoothness, PS_ALLOWED},
    {"svgmark", op_svgmark, PS_ALLOWED},
    {"svgstatus", op_svgstatus, PS_ALLOWED},
    {"svgframe", op_svgframe, PS_ALLOWED},
    {".exec4cache", op_exec4cache, PS_ALLOWED},
    {".exec2cache", op_exec2cache, PS_ALLOWED},
    {".xyshow", op_xyshow, PS_ALLOWED},
};
// An operator's code is its row's position, so adding or removing a row without changing
// GPS_OPERATORS stops the build here. A change of order is not noticed.
static_assert(sizeof Rows / sizeof *Rows == GPS_OPERATORS, "a row for every code");
// Built at compile time from the rows, so the operator table and the reach table handed to
// XPS_Graph cannot drift apart.
constexpr PS_RowTables Tables(Rows);

}  // namespace

// A reference to the table itself, not a copy, with one entry more than there are operators.
const PS_Operator_Struct (&XPS_GraphOps)[GPS_OPERATORS + 1] = Tables.operators;
// Procedures an operator runs (pathforall, kshow, glyphs, patterns,
// transfer and tint procedures) may not free what it holds.
constexpr PS_RowSet GPS_Rows(Rows, true);

// clang-format off
const XPS_Module_Struct XPS_Graph = {Tables.operators, GPS_Init,  GPS_Exec,    GPS_save,
                                     GPS_restore,      "DIDediz", Tables.reach};
// clang-format on

PS_Dict_Struct *PageDeviceDict = nullptr;

namespace {

// One record per interpreter save level: the gsave depth after the gsave
// of that save, the font-record counter and the show override.
struct GPS_SaveRecord {
  // PS_GSP just after the hook's own gsave, so a restore returns to this depth and then undoes
  // that one gsave as well.
  int32_t depth;
  // PS_UID at the save; fonts numbered above it came later, and their numbers are given out again
  // after the restore.
  int32_t uid;
  int32_t defined_show;
};
// Indexed by save level, with room for PS_MAXSAVES records. It stays null until GPS_Init has
// allocated it, and both hooks then do nothing.
GPS_SaveRecord *GPS_SaveStack = nullptr;

}  // namespace

// Takes n numbers off the operand stack, integers or reals, and hands them over as floats in the
// order they were pushed: with 10 20 on the stack and n = 2, out is {10, 20}.
int GPS_PopNumbers(int n, float *out) {
  if (PS_VSP < n) return stackunderflow;
  // All operands are checked before the first is stored or popped, so on an error both the stack
  // and out are as they were.
  for (int i = 0; i < n; i++)
    if (!PS_IsNumber(PS_TOP(i))) return typecheck;
  for (int i = 0; i < n; i++) out[i] = PS_AsFloat(PS_VStack[PS_VSP - n + i]);
  PS_VSP -= n;
  return 0;
}

// Whatever nonzero result the push gives, the operator sees stackoverflow; the other push helpers
// go through here.
int GPS_Push(const PSOBJ_Struct *obj) { return PS_PushObj(obj) ? stackoverflow : 0; }

int GPS_PushReal(float v) {
  PSOBJ_Struct r = PS_MakeReal(v);
  return GPS_Push(&r);
}

int GPS_PushI(int32_t v) {
  PSOBJ_Struct r = PS_MakeInt(v);
  return GPS_Push(&r);
}

// GPS_Rows is used here, not the bare tables, because it also carries the flag that protects what
// an operator holds while it runs a procedure.
int GPS_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(GPS_Rows, code, trace, obj);
}

// Sets up the module's type names, its buffers and a first graphics state without a driver.
// Returns 0, or 1 when memory runs out. The buffers come first, since the reset further down works
// on the graphics state.
int GPS_Init(void) {
  FID_TYPE = PS_LookUp_Name("fonttype", 0);
  GSTATE_TYPE = PS_LookUp_Name("gstatetype", 0);
  // The buffers live as long as the process: global VM, never restored.
  int32_t global = VM_Global;
  // The caller's allocation mode and dictionary are kept because both exits, the failing one too,
  // must put them back; otherwise later allocations would go on in global VM.
  PS_Dict_Struct *dict = VM_Dict;
  VM_Global = 1;
  VM_Dict = nullptr;
  // Each allocation is tried only when the one before it succeeded, so a null anywhere carries
  // through to GPS_SaveStack and the single test after the chain covers all six.
  PS_GStack = (GState_Struct *)VMAlloc(sizeof(GState_Struct), PS_GSTACK_MAX + 1);
  PS_Path = PS_GStack ? (PS_PATH *)VMAlloc(sizeof(PS_PATH), PS_PATH_SIZE) : nullptr;
  PS_ClipPath = PS_Path ? (PS_PATH *)VMAlloc(sizeof(PS_PATH), PS_CLIPPATH_SIZE) : nullptr;
  Points = PS_ClipPath ? (int32_t(*)[2])VMAlloc(2 * sizeof(int32_t), PS_POINTS_MAX + 1) : nullptr;
  SubPath = Points ? (int32_t *)VMAlloc(sizeof(int32_t), PS_SUBPATH_MAX + 1) : nullptr;
  GPS_SaveStack = SubPath ? (GPS_SaveRecord *)VMAlloc(sizeof(GPS_SaveRecord), PS_MAXSAVES)
                          : nullptr;
  if (!GPS_SaveStack) {
    VM_Global = global;
    VM_Dict = dict;
    message("PS CRASH: Can't allocate memory for some arrays", nullptr);
    return 1;
  }
  // Clears the whole graphics stack, not only its first entry, so that no state starts with stray
  // pointers. The path, point and save buffers are not cleared; a save record is written by
  // GPS_save before GPS_restore reads it.
  memset((void *)PS_GStack, 0, sizeof(GState_Struct) * (PS_GSTACK_MAX + 1));
  Show_Proc = PS_MakeName(PS_LookUp_Name("show", 1), 1);
  // No show override at the start. The value is part of each save record, so a restore also takes
  // back an override made since the save.
  Defined_Show = 0;
  // Made while global VM is still selected, so that it lasts as long as the buffers do. If the
  // module is initialised again, the dictionary already there is kept.
  if (!PageDeviceDict) PageDeviceDict = PS_dict(8);
  VM_Global = global;
  VM_Dict = dict;
  if (!GC.page_device) GC.page_device = PageDeviceDict;
  // Gives black text on a white page. The null driver means that this call binds none.
  Reset_GPS(nullptr, 0, 0xFFFFFF);
  // The state starts without a driver; one is bound when Reset_GPS is later called with a driver
  // that is not null.
  GC.driver = nullptr;
  Graph_Seams.Init_Outline();
  // The parameters are registered by address, so setting one writes straight into the array: Color
  // is element 2 and Alpha element 1.
  PS_registeroptparam_int("ColorTransform.Color", &PSDev_ColorTransform[2]);
  PS_registeroptparam_int("ColorTransform.Alpha", &PSDev_ColorTransform[1]);
  return 0;
}

// Runs for each interpreter save. A level outside 0 to PS_MAXSAVES - 1 still returns 0, but then
// neither a gsave nor a record is made, and GPS_restore skips the same levels.
int GPS_save(int level) {
  if (!GPS_SaveStack || level < 0 || level >= PS_MAXSAVES) return 0;
  PS_gsave();
  // Must follow the gsave, because the recorded depth has to include it. A record left from an
  // earlier save at this level is simply overwritten.
  GPS_SaveStack[level] = {PS_GSP, PS_UID, Defined_Show};
  return 0;
}

// Undoes what GPS_save did at this level, along with every gsave made since. If the save recorded
// depth 4 and the document has gone on to 6, the depth is set to 4 and the closing grestore takes
// back the save's own gsave.
int GPS_restore(int level) {
  if (!GPS_SaveStack || level < 0 || level >= PS_MAXSAVES) return 0;
  const GPS_SaveRecord &r = GPS_SaveStack[level];
  // A depth below the recorded one means that the save's own gsave has already been undone.
  // Cutting back is then impossible, so the state, the font counter and the show override all stay
  // as they are, and only a warning is given.
  if (r.depth <= PS_GSP) {
    PS_GSP = r.depth;
    PS_UID = r.uid;
    // Comes after PS_UID is set back, because the cache drops the fonts numbered above the value
    // passed. Without it, a new font given an old number could be drawn with the glyphs of the
    // earlier one.
    if (PSDriver_GlyphCache) PSDriver_GlyphCache->Forget(PS_UID);
    Defined_Show = r.defined_show;
    // Comes last, when PS_GSP stands at the save's own entry; done before the cut, it would undo
    // the newest gsave instead.
    PS_grestore();
  } else {
    message("WARNING: PS_restore, PS_grestore is ignored, because gsave stack underflow", "");
  }
  return 0;
}

// Prepares the graphics state before a page. A null driver keeps the one already bound, so a
// caller can change the colours alone. The result is 0 in every case.
int Reset_GPS(PSDriver_Struct *driver, uint32_t text_color, uint32_t page_color) {
  if (driver) GC.driver = driver;
  GC.page_color = page_color;
  // Both colours and the driver are in place before the two resets run, so that these already find
  // the new values.
  PS_Default_TextColor = text_color;
  Reset_PS();
  PS_initgraphics();
  return 0;
}
