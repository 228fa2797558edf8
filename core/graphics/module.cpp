// The graphics operator module: its operator table, the dispatch of the
// codes to their cases with the common error path, the start-up hook, the
// save and restore hooks and the reset before a page.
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

const PS_Operator_Struct XPS_GraphOps[GPS_OPERATORS + 1] = {
    {0, "gsave"}, {1, "grestore"}, {2, "grestoreall"}, {3, "clipsave"}, {4, "cliprestore"},
    {5, "initgraphics"}, {6, "setlinewidth"}, {7, "currentlinewidth"}, {8, "setlinecap"},
    {9, "currentlinecap"}, {10, "setlinejoin"}, {11, "currentlinejoin"}, {12, "setmiterlimit"},
    {13, "currentmiterlimit"}, {14, "setdash"}, {15, "currentdash"}, {16, "setflat"},
    {17, "currentflat"}, {18, "setgray"}, {19, "currentgray"}, {20, "sethsbcolor"},
    {21, "currenthsbcolor"}, {22, "setrgbcolor"}, {23, "currentrgbcolor"}, {24, "setcmykcolor"},
    {25, "currentcmykcolor"}, {26, "setblackgeneration"}, {27, "currentblackgeneration"},
    {28, "setundercolorremoval"}, {29, "currentundercolorremoval"}, {30, "gstate"},
    {31, "setgstate"}, {32, "currentgstate"}, {33, "settransfer"}, {34, "currenttransfer"},
    {35, "setcolortransfer"}, {36, "currentcolortransfer"}, {37, "setcolorrendering"},
    {38, "currentcolorrendering"}, {39, "sethalftone"}, {40, "currenthalftone"}, {41, "matrix"},
    {42, "initmatrix"}, {43, "identmatrix"}, {44, "defaultmatrix"}, {45, "currentmatrix"},
    {46, "setmatrix"}, {47, "translate"}, {48, "scale"}, {49, "rotate"}, {50, "concat"},
    {51, "concatmatrix"}, {52, "transform"}, {53, "dtransform"}, {54, "itransform"},
    {55, "idtransform"}, {56, "invertmatrix"}, {57, "newpath"}, {58, "currentpoint"},
    {59, "moveto"}, {60, "rmoveto"}, {61, "lineto"}, {62, "rlineto"}, {63, "arc"}, {64, "arcn"},
    {65, "arcto"}, {66, "arct"}, {67, "curveto"}, {68, "rcurveto"}, {69, "closepath"},
    {70, "flattenpath"}, {71, "reversepath"}, {72, "strokepath"}, {73, "charpath"},
    {74, "pathbbox"}, {75, "pathforall"}, {76, "initclip"}, {77, "clip"}, {78, "eoclip"},
    {79, "clippath"}, {80, "setclipstate"}, {81, "erasepage"}, {82, "fill"}, {83, "eofill"},
    {84, "stroke"}, {85, "showpage"}, {86, "copypage"}, {87, "banddevice"}, {88, "framedevice"},
    {89, "nulldevice"}, {90, "renderbands"}, {91, "definefont"}, {92, "makefontID"},
    {93, "findfont"}, {94, "scalefont"}, {95, "makefont"}, {96, "setfont"}, {97, ".app.setfont"},
    {98, "currentfont"}, {99, "rootfont"}, {100, "currentfontdict"}, {101, "show"},
    {102, "glyphshow"}, {103, "ashow"}, {104, "widthshow"}, {105, "awidthshow"}, {106, "kshow"},
    {107, "cshow"}, {108, "stringwidth"}, {109, "cachestatus"}, {110, "setcachedevice"},
    {111, "setcharwidth"}, {112, "setcachelimit"}, {113, "setfontmapping"},
    {114, "getfontmapping"}, {115, "sethatchtype"}, {116, "currenthatchtype"},
    {117, "setpagesize"}, {118, "currentpagesize"}, {119, "currentpagedevice"},
    {120, "setcolorspace"}, {121, "currentcolorspace"}, {122, "setcolor"}, {123, "currentcolor"},
    {124, "colorimage"}, {125, "image"}, {126, "imagemask"}, {127, "/DCTDecode"},
    {128, "/CCITTFaxDecode"}, {129, "loadmetafile"}, {130, "playmetafile"}, {131, ".setbbox"},
    {132, ".getbbox"}, {133, ".addactiverectangle"}, {134, "setstrokeadjust"},
    {135, "currentstrokeadjust"}, {136, "setoverprint"}, {137, "currentoverprint"},
    {138, "PDFWrite.PageObject"}, {139, "PDFWrite.SaveObject"},
    {140, "PDFWrite.RegisterAnnotation"}, {141, "settextoutmode"},
    {142, "currentworldtransformflags"}, {143, "setworldtransformflags"}, {144, "shfill"},
    {145, "setsmoothness"}, {146, "currentsmoothness"}, {147, "svgmark"}, {148, "svgstatus"},
    {149, "svgframe"}, {150, ".exec4cache"}, {151, ".exec2cache"}, {0, nullptr}};

// What document code may do with each graphics operator: draw, and change
// the graphics state, which its bracket's restore gives back. Refused are
// the settings that outlive it: the font cache's limit, a font record's
// mapping (read back as a window on it), the page size, the drivers' text
// and transform parameters. loadmetafile reads only where files may be read.
const PS_Reach_Struct XPS_GraphReach[] = {
    {"gsave", PS_ALLOWED}, {"grestore", PS_ALLOWED}, {"grestoreall", PS_ALLOWED},
    {"clipsave", PS_ALLOWED}, {"cliprestore", PS_ALLOWED}, {"initgraphics", PS_ALLOWED},
    {"setlinewidth", PS_ALLOWED}, {"currentlinewidth", PS_ALLOWED}, {"setlinecap", PS_ALLOWED},
    {"currentlinecap", PS_ALLOWED}, {"setlinejoin", PS_ALLOWED}, {"currentlinejoin", PS_ALLOWED},
    {"setmiterlimit", PS_ALLOWED}, {"currentmiterlimit", PS_ALLOWED}, {"setdash", PS_ALLOWED},
    {"currentdash", PS_ALLOWED}, {"setflat", PS_ALLOWED}, {"currentflat", PS_ALLOWED},
    {"setgray", PS_ALLOWED}, {"currentgray", PS_ALLOWED}, {"sethsbcolor", PS_ALLOWED},
    {"currenthsbcolor", PS_ALLOWED}, {"setrgbcolor", PS_ALLOWED}, {"currentrgbcolor", PS_ALLOWED},
    {"setcmykcolor", PS_ALLOWED}, {"currentcmykcolor", PS_ALLOWED},
    {"setblackgeneration", PS_ALLOWED}, {"currentblackgeneration", PS_ALLOWED},
    {"setundercolorremoval", PS_ALLOWED}, {"currentundercolorremoval", PS_ALLOWED},
    {"gstate", PS_ALLOWED}, {"setgstate", PS_ALLOWED}, {"currentgstate", PS_ALLOWED},
    {"settransfer", PS_ALLOWED}, {"currenttransfer", PS_ALLOWED}, {"setcolortransfer", PS_ALLOWED},
    {"currentcolortransfer", PS_ALLOWED}, {"setcolorrendering", PS_ALLOWED},
    {"currentcolorrendering", PS_ALLOWED}, {"sethalftone", PS_ALLOWED},
    {"currenthalftone", PS_ALLOWED}, {"matrix", PS_ALLOWED}, {"initmatrix", PS_ALLOWED},
    {"identmatrix", PS_ALLOWED}, {"defaultmatrix", PS_ALLOWED}, {"currentmatrix", PS_ALLOWED},
    {"setmatrix", PS_ALLOWED}, {"translate", PS_ALLOWED}, {"scale", PS_ALLOWED},
    {"rotate", PS_ALLOWED}, {"concat", PS_ALLOWED}, {"concatmatrix", PS_ALLOWED},
    {"transform", PS_ALLOWED}, {"dtransform", PS_ALLOWED}, {"itransform", PS_ALLOWED},
    {"idtransform", PS_ALLOWED}, {"invertmatrix", PS_ALLOWED}, {"newpath", PS_ALLOWED},
    {"currentpoint", PS_ALLOWED}, {"moveto", PS_ALLOWED}, {"rmoveto", PS_ALLOWED},
    {"lineto", PS_ALLOWED}, {"rlineto", PS_ALLOWED}, {"arc", PS_ALLOWED}, {"arcn", PS_ALLOWED},
    {"arcto", PS_ALLOWED}, {"arct", PS_ALLOWED}, {"curveto", PS_ALLOWED}, {"rcurveto", PS_ALLOWED},
    {"closepath", PS_ALLOWED}, {"flattenpath", PS_ALLOWED}, {"reversepath", PS_ALLOWED},
    {"strokepath", PS_ALLOWED}, {"charpath", PS_ALLOWED}, {"pathbbox", PS_ALLOWED},
    {"pathforall", PS_ALLOWED}, {"initclip", PS_ALLOWED}, {"clip", PS_ALLOWED},
    {"eoclip", PS_ALLOWED}, {"clippath", PS_ALLOWED}, {"setclipstate", PS_ALLOWED},
    {"erasepage", PS_ALLOWED}, {"fill", PS_ALLOWED}, {"eofill", PS_ALLOWED}, {"stroke", PS_ALLOWED},
    {"showpage", PS_ALLOWED}, {"copypage", PS_ALLOWED}, {"banddevice", PS_ALLOWED},
    {"framedevice", PS_ALLOWED}, {"nulldevice", PS_ALLOWED}, {"renderbands", PS_ALLOWED},
    {"definefont", PS_ALLOWED}, {"makefontID", PS_ALLOWED}, {"findfont", PS_ALLOWED},
    {"scalefont", PS_ALLOWED}, {"makefont", PS_ALLOWED}, {"setfont", PS_ALLOWED},
    {".app.setfont", PS_ALLOWED}, {"currentfont", PS_ALLOWED}, {"rootfont", PS_ALLOWED},
    {"currentfontdict", PS_ALLOWED}, {"show", PS_ALLOWED}, {"glyphshow", PS_ALLOWED},
    {"ashow", PS_ALLOWED}, {"widthshow", PS_ALLOWED}, {"awidthshow", PS_ALLOWED},
    {"kshow", PS_ALLOWED}, {"cshow", PS_ALLOWED}, {"stringwidth", PS_ALLOWED},
    {"cachestatus", PS_ALLOWED}, {"setcachedevice", PS_ALLOWED}, {"setcharwidth", PS_ALLOWED},
    {"setcachelimit", PS_REFUSED}, {"setfontmapping", PS_REFUSED}, {"getfontmapping", PS_REFUSED},
    {"sethatchtype", PS_ALLOWED}, {"currenthatchtype", PS_ALLOWED}, {"setpagesize", PS_REFUSED},
    {"currentpagesize", PS_ALLOWED}, {"currentpagedevice", PS_ALLOWED},
    {"setcolorspace", PS_ALLOWED}, {"currentcolorspace", PS_ALLOWED}, {"setcolor", PS_ALLOWED},
    {"currentcolor", PS_ALLOWED}, {"colorimage", PS_ALLOWED}, {"image", PS_ALLOWED},
    {"imagemask", PS_ALLOWED}, {"/DCTDecode", PS_ALLOWED}, {"/CCITTFaxDecode", PS_ALLOWED},
    {"loadmetafile", PS_CHECKED}, {"playmetafile", PS_ALLOWED}, {".setbbox", PS_ALLOWED},
    {".getbbox", PS_ALLOWED}, {".addactiverectangle", PS_ALLOWED}, {"setstrokeadjust", PS_ALLOWED},
    {"currentstrokeadjust", PS_ALLOWED}, {"setoverprint", PS_ALLOWED},
    {"currentoverprint", PS_ALLOWED}, {"PDFWrite.PageObject", PS_ALLOWED},
    {"PDFWrite.SaveObject", PS_ALLOWED}, {"PDFWrite.RegisterAnnotation", PS_ALLOWED},
    {"settextoutmode", PS_REFUSED}, {"currentworldtransformflags", PS_ALLOWED},
    {"setworldtransformflags", PS_REFUSED}, {"shfill", PS_ALLOWED}, {"setsmoothness", PS_ALLOWED},
    {"currentsmoothness", PS_ALLOWED}, {"svgmark", PS_ALLOWED}, {"svgstatus", PS_ALLOWED},
    {"svgframe", PS_ALLOWED}, {".exec4cache", PS_ALLOWED}, {".exec2cache", PS_ALLOWED}, {nullptr, 0}};

const XPS_Module_Struct XPS_Graph = {XPS_GraphOps, GPS_Init, GPS_Exec, GPS_save, GPS_restore,
                                     "DIDediz",    XPS_GraphReach};

GPS_Case GPS_Cases[GPS_OPERATORS];
PS_Dict_Struct *PageDeviceDict = nullptr;

namespace {

// One record per interpreter save level: the gsave depth after the gsave
// of that save, the font-record counter and the show override.
struct GPS_SaveRecord {
  int32_t depth;
  int32_t uid;
  int32_t defined_show;
};
GPS_SaveRecord *GPS_SaveStack = nullptr;

// definefont needs two operands before it is refused.
int refuse_definefont(GPS_Call *) { return PS_VSP < 2 ? stackunderflow : unregistered; }

void install_cases() {
  static bool done = false;
  if (done) return;
  GPS_InstallStateCases();
  GPS_InstallColorCases();
  GPS_InstallMatrixCases();
  GPS_InstallPathCases();
  GPS_InstallPaintCases();
  GPS_InstallColorSpaceCases();
  GPS_InstallImageCases();
  GPS_InstallFontCases();
  GPS_InstallTextCases();
  GPS_InstallPageCases();
  GPS_Cases[91] = refuse_definefont;
  done = true;
}

}  // namespace

int GPS_PopNumbers(int n, float *out) {
  if (PS_VSP < n) return stackunderflow;
  for (int i = 0; i < n; i++)
    if (!PS_IsNumber(PS_TOP(i))) return typecheck;
  for (int i = 0; i < n; i++) out[i] = PS_AsFloat(PS_VStack[PS_VSP - n + i]);
  PS_VSP -= n;
  return 0;
}

int GPS_Push(const PSOBJ_Struct *obj) { return PS_PushObj(obj) ? stackoverflow : 0; }

int GPS_PushReal(float v) {
  PSOBJ_Struct r = PS_MakeReal(v);
  return GPS_Push(&r);
}

int GPS_PushI(int32_t v) {
  PSOBJ_Struct r = PS_MakeInt(v);
  return GPS_Push(&r);
}

int GPS_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  GPS_Call call = {trace, obj, 0};
  int error = unregistered;
  if (code >= 0 && code < GPS_OPERATORS && GPS_Cases[code]) {
    // Procedures an operator runs (pathforall, kshow, glyphs, patterns,
    // transfer and tint procedures) may not free what it holds.
    PS_LevelHold hold;
    error = GPS_Cases[code](&call);
  }
  // A callback that stopped the operator (PS_CallbackStop) leaves it to
  // the executor, which returns that error.
  if (!error || call.direct || PS_CallbackStop) return error;
  PS_ResetDepth(depth, runs);
  Error_Code = error;
  return PS_signalerror(error, trace, obj);
}

int GPS_Init(void) {
  install_cases();
  FID_TYPE = PS_LookUp_Name("fonttype", 0);
  GSTATE_TYPE = PS_LookUp_Name("gstatetype", 0);
  // The buffers live as long as the process: global VM, never restored.
  int32_t global = VM_Global;
  PS_Dict_Struct *dict = VM_Dict;
  VM_Global = 1;
  VM_Dict = nullptr;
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
  memset((void *)PS_GStack, 0, sizeof(GState_Struct) * (PS_GSTACK_MAX + 1));
  Show_Proc = PS_MakeName(PS_LookUp_Name("show", 1), 1);
  Defined_Show = 0;
  if (!PageDeviceDict) PageDeviceDict = PS_dict(8);
  VM_Global = global;
  VM_Dict = dict;
  if (!GC.page_device) GC.page_device = PageDeviceDict;
  Reset_GPS(nullptr, 0, 0xFFFFFF);
  GC.driver = nullptr;
  Graph_Seams.Init_Outline();
  PS_registeroptparam_int("ColorTransform.Color", &PSDev_ColorTransform[2]);
  PS_registeroptparam_int("ColorTransform.Alpha", &PSDev_ColorTransform[1]);
  return 0;
}

int GPS_save(int level) {
  if (!GPS_SaveStack || level < 0 || level >= PS_MAXSAVES) return 0;
  PS_gsave();
  GPS_SaveStack[level] = {PS_GSP, PS_UID, Defined_Show};
  return 0;
}

int GPS_restore(int level) {
  if (!GPS_SaveStack || level < 0 || level >= PS_MAXSAVES) return 0;
  const GPS_SaveRecord &r = GPS_SaveStack[level];
  if (r.depth <= PS_GSP) {
    PS_GSP = r.depth;
    PS_UID = r.uid;
    if (PSDriver_GlyphCache) PSDriver_GlyphCache->Forget(PS_UID);
    Defined_Show = r.defined_show;
    PS_grestore();
  } else {
    message("WARNING: PS_restore, PS_grestore is ignored, because gsave stack underflow", "");
  }
  return 0;
}

int Reset_GPS(PSDriver_Struct *driver, uint32_t text_color, uint32_t page_color) {
  if (driver) GC.driver = driver;
  GC.page_color = page_color;
  PS_Default_TextColor = text_color;
  Reset_PS();
  PS_initgraphics();
  return 0;
}
