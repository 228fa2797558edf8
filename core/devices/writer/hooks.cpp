// Running the writer's PostScript hooks: the procedures of internaldict
// with the output file pushed, and the writer's procedures of systemdict.
// Both dictionaries refuse a document's stores, so no hook is ever one a
// document defined.
#include <string.h>

#include <string>

#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "pdfw_internal.h"
#include "psfile.h"
#include "xrt.h"

namespace {

int run_object(PSOBJ_Struct obj) {
  int t = PS_TYPE(obj);
  if ((obj.type & PSA_EXEC) && (t == PST_ARRAY || t == PST_PACKEDARRAY))
    return Execute_PS_Array(obj.value.a, obj.length, nullptr);
  return Execute_PS_Array(&obj, 1, nullptr);
}

}  // namespace

void PDFW_RunInternalHook(const char *name) {
  std::string prefix(name);
  PSOBJ_Struct *hook = PS_internaldict ? PS_dictvalue(PS_internaldict, PS_LookUp_Name(name, 0)) : nullptr;
  if (!hook) {
    message("PDFWrite ERROR: ", ("missed " + prefix).c_str());
    return;
  }
  int32_t depth = PS_VSP;
  PSOBJ_Struct file = PS_FileObj(PDF.output_file);
  PS_PushObj(&file);
  int code = run_object(*hook);
  if (code) {
    message((prefix + " ERROR: ").c_str(), "");
    PS_handleerror(code);
  }
  if (PS_VSP > depth) {
    PS_VSP = depth;
    message((prefix + " WARNING: ").c_str(), "Garbage on stack was removed");
  } else if (PS_VSP < depth) {
    message((prefix + " ERROR: ").c_str(), "Operand Stack underfull");
  }
}

int PDFW_RunNamedHook(const char *name) {
  PSOBJ_Struct *hook = PS_dictvalue(PS_systemdict, PS_LookUp_Name(name, 0));
  if (!hook) {
    message("PDFWrite ERROR: missed ", name);
    return undefined;
  }
  PSOBJ_Struct proc = *hook;
  // What the hook began or ended does not outlive it.
  PS_HostLookups lookups;
  int code = run_object(proc);
  if (code) PS_handleerror(code);
  return code;
}

int PDFWrite_LoadHooks(void) {
  const char *found = KRVSearch("VM", "PSWrite");
  if (!found) {
    message("ERROR: Can't locate: <VM>", "PSWrite");
    return undefinedfilename;
  }
  std::string path = found;
  return PS_run(path.c_str());
}
