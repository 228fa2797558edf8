// The graphics set: the editor's rows without the picture, document-writer
// and SVG operators and .xyshow (the codes after each close up), over the
// editor's module, with the two operators that need no page view.
#include <string.h>

#include "codrel.h"
#include "exec.h"
#include "graph.h"
#include "kernelcase.h"
#include "module_variant.h"
#include "opstack.h"
#include "psdriver.h"
#include "xrt.h"

namespace {

bool number(const PSOBJ_Struct &o) { return PS_IsNumber(o); }

// Four numbers are taken and dropped: there is no page to record them on.
int op_addactiverectangle(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 4) return stackunderflow;
  for (int i = 0; i < 4; i++)
    if (!number(PS_TOP(i))) return typecheck;
  PS_VSP -= 4;
  return 0;
}

// No figure cache: the procedure always runs, once; its error is raised
// inside it.
int op_exec2cache(exec_Trace_Struct *trace, PSOBJ_Struct *) {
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
  PS_Signalled = 1;
  int rc = Execute_PS_Array(operands[10].value.a, operands[10].length, trace);
  // The procedure's error leaves the operands as they were, not what the
  // procedure left in their places.
  if (rc) {
    PS_VSP = base + 11;
    memcpy(&PS_VStack[base], operands, sizeof operands);
  }
  return rc;
}

const PS_RowChange Changes[] = {
    {"loadmetafile", PS_ABSENT, nullptr},
    {"playmetafile", PS_ABSENT, nullptr},
    {".addactiverectangle", PS_OWN, op_addactiverectangle},
    {"PDFWrite.PageObject", PS_ABSENT, nullptr},
    {"PDFWrite.SaveObject", PS_ABSENT, nullptr},
    {"PDFWrite.RegisterAnnotation", PS_ABSENT, nullptr},
    {"svgmark", PS_ABSENT, nullptr},
    {"svgstatus", PS_ABSENT, nullptr},
    {"svgframe", PS_ABSENT, nullptr},
    {".exec2cache", PS_OWN, op_exec2cache},
    {".xyshow", PS_ABSENT, nullptr},
};

}  // namespace

const PS_RowVariant &Codrel_Graph_Set(void) {
  static const PS_RowVariant set(XPS_Graph, GPS_Rows, Changes, PS_VariantExec<Codrel_Graph_Set>);
  return set;
}

const XPS_Module_Struct &Codrel_Graph = Codrel_Graph_Set().module;

void Codrel_Use_Drivers(void) {
  Driver_List[0] = &QUARTZ_Driver;
  Driver_List[1] = nullptr;
}
