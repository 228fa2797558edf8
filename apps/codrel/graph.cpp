// The graphics set: the editor's table without the picture, document-writer
// and SVG operators (the codes after each close up), over the editor's
// module, with the three operators that need no page view.
#include <string.h>

#include "codrel.h"
#include "exec.h"
#include "graph.h"
#include "kernelcase.h"
#include "opstack.h"
#include "psdriver.h"
#include "xrt.h"

PS_Operator_Struct Codrel_GraphOps[145];

namespace {

const char *const Absent[] = {"loadmetafile",     "playmetafile", "PDFWrite.PageObject",
                              "PDFWrite.SaveObject", "PDFWrite.RegisterAnnotation",
                              "svgmark",          "svgstatus",    "svgframe"};

const int kAddActiveRectangle = 131, kExec2Cache = 143;
int EditorCode[144];

bool absent(const char *name) {
  for (const char *a : Absent)
    if (strcmp(a, name) == 0) return true;
  return false;
}

// Built once, before the interpreter reads the table.
struct TableMaker {
  TableMaker() {
    int n = 0;
    for (const PS_Operator_Struct *op = XPS_GraphOps; op->name && n < 144; op++) {
      if (absent(op->name)) continue;
      Codrel_GraphOps[n] = {(uint16_t)n, op->name};
      EditorCode[n] = op->code;
      n++;
    }
    Codrel_GraphOps[n] = {0, nullptr};
  }
} Maker;

bool number(const PSOBJ_Struct &o) { return PS_IsNumber(o); }

// Four numbers are taken and dropped: there is no page to record them on.
int add_active_rectangle() {
  if (PS_VSP < 4) return stackunderflow;
  for (int i = 0; i < 4; i++)
    if (!number(PS_TOP(i))) return typecheck;
  PS_VSP -= 4;
  return 0;
}

// No figure cache: the procedure always runs, once.
int exec2cache(exec_Trace_Struct *trace, bool *ran) {
  if (PS_VSP < 11) return stackunderflow;
  if (!PS_IsProcedure(PS_TOP(0)) || PS_TYPE(PS_TOP(1)) != PST_STRING ||
      PS_TYPE(PS_TOP(2)) != PST_STRING)
    return typecheck;
  for (int i = 3; i < 11; i++)
    if (!number(PS_TOP(i))) return typecheck;
  PSOBJ_Struct operands[11];
  int32_t base = PS_VSP - 11;
  memcpy(operands, &PS_VStack[base], sizeof operands);
  PS_VSP = base;
  *ran = true;
  int rc = Execute_PS_Array(operands[10].value.a, operands[10].length, trace);
  // The procedure's error leaves the operands as they were, not what the
  // procedure left in their places.
  if (rc) {
    PS_VSP = base + 11;
    memcpy(&PS_VStack[base], operands, sizeof operands);
  }
  return rc;
}

}  // namespace

int Codrel_Graph_Code(int code) { return code >= 0 && code < 144 ? EditorCode[code] : -1; }

static int GPS_Exec_Codrel(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  int error;
  if (code == kExec2Cache) {
    bool ran = false;
    error = exec2cache(trace, &ran);
    // The procedure's error was raised inside it already.
    if (ran) return error;
  } else if (code == kAddActiveRectangle) {
    error = add_active_rectangle();
  } else if (code >= 0 && code < 144) {
    return GPS_Exec(EditorCode[code], trace, obj);
  } else {
    error = unregistered;
  }
  if (!error) return 0;
  PS_VSP = depth;
  return PS_signalerror(error, trace, obj);
}

const XPS_Module_Struct Codrel_Graph = {Codrel_GraphOps, GPS_Init, GPS_Exec_Codrel,
                                        GPS_save,        GPS_restore, "DIDediz",
                                        XPS_GraphReach};

void Codrel_Use_Drivers(void) {
  Driver_List[0] = &QUARTZ_Driver;
  Driver_List[1] = nullptr;
}
