// The DVI document set: the editor's table and operators over documents
// read from their files, with the five that need the engine or the editor
// refused and no math state (no caret ever sits in typeset maths here).
#include "exec.h"
#include "kernelcase.h"
#include "navigation.h"
#include "vistrel.h"

namespace {

enum { OP_ATOMICREGION = 8, OP_MISSPELLED = 9, OP_HYPERLINK = 10, OP_EXPORT = 24,
       OP_INMATH = 26, OP_WITHCATCODES = 27 };

}  // namespace

int Vistrel_View_Gen_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  switch (code) {
    case OP_ATOMICREGION:
    case OP_MISSPELLED:
    case OP_HYPERLINK:
    case OP_EXPORT:
    case OP_WITHCATCODES: return PS_signalerror(unregistered, trace, obj);
    case OP_INMATH:
      if (PS_VSP >= PS_VSTACK_LIMIT) return PS_signalerror(stackoverflow, trace, obj);
      PS_VStack[PS_VSP++] = PS_MakeBool(false);
      return 0;
    default: return XPS_View_Gen.exec(code, trace, obj);
  }
}
