// Error signalling ($error, errordict and handleerror) and the host's ways
// into the interpreter: files, texts, texts with customdict, specials and
// texts run in the middle of a scan.
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "filekind.h"
#include "findel.h"
#include "kernelcase.h"
#include "opstack.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

PS_Dict_Struct *PS_statusdict, *PS_internaldict, *PS_errordict, *PS_Error;
int32_t PS_currentfile = PS_FILESLOTS;
int32_t PS_HandlerDepth;

namespace {

int32_t key(const char *text) { return PS_LookUp_Name(text, 0); }

void define(PS_Dict_Struct *d, const char *name, const PSOBJ_Struct &value) {
  PS_def(d, key(name), &value);
}

// A new array (current VM) holding n objects.
PSOBJ_Struct array_of(const PSOBJ_Struct *objects, int32_t n) {
  PSOBJ_Struct a = PS_array(n);
  if (n > 0 && a.value.a) memcpy(a.value.a, objects, sizeof(PSOBJ_Struct) * (size_t)n);
  return a;
}

// Drops up to n objects from the operand stack.
void drop(int32_t n) { PS_VSP = PS_VSP > n ? PS_VSP - n : 0; }

// A string file over host text: the text outlives every restore, so the
// file does too.
int host_stringfile(const char *text, size_t n, int32_t *slot) {
  if (n > INT32_MAX) return limitcheck;
  int code = PS_stringfile((const uint8_t *)text, (int32_t)n, slot);
  if (!code) PS_fileptr(*slot)->save_level = 0;
  return code;
}

int run_string(const char *text, int reset) {
  if (PS_ExecDepth == 0) PS_CallbackStop = PS_CallbackUnwind = 0;  // the host starts afresh
  size_t n = strlen(text);
  int32_t slot = -1;
  int code = host_stringfile(text, n, &slot);
  if (code) return PS_handleerror(code);
  exec_Trace_Struct rec;
  rec.parent = nullptr;
  rec.object = PS_MakeObj(PST_STRING);
  rec.object.value.s = (uint8_t *)text;
  rec.object.length = (uint16_t)(n > PS_MAXLENGTH ? PS_MAXLENGTH : n);
  code = PS_exec_File(slot, &rec, reset);
  PS_closefile(slot);
  return code ? PS_handleerror(code) : 0;
}

}  // namespace

int PS_errorhandler(int32_t code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (!PS_Error) return code;
  define(PS_Error, "newerror", PS_MakeBool(1));
  define(PS_Error, "errorname", PS_MakeName(code, 0));
  define(PS_Error, "command", obj ? PS_HostObject(*obj, VM_Global != 0) : PS_MakeObj(PST_NULL));
  define(PS_Error, "ostack", array_of(PS_VStack, PS_VSP));
  PSOBJ_Struct dstack = PS_array(PS_Dict_Stack_Size);
  for (int32_t i = 0; dstack.value.a && i < PS_Dict_Stack_Size; i++)
    dstack.value.a[i] = PS_DictObject(PS_Dict_Stack[i]);
  define(PS_Error, "dstack", dstack);
  int32_t n = 0;
  for (exec_Trace_Struct *t = trace; t; t = t->parent) n++;
  if (n > PS_MAXLENGTH) n = PS_MAXLENGTH;
  PSOBJ_Struct estack = PS_array(n);
  int32_t i = 0;
  // The texts of snippets the host runs are copies: their bytes are the host's.
  for (exec_Trace_Struct *t = trace; t && estack.value.a && i < n; t = t->parent)
    estack.value.a[i++] = PS_HostObject(t->object, VM_Global != 0);
  define(PS_Error, "estack", estack);
  return code;
}

int PS_signalerror(int32_t code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  PSOBJ_Struct object = obj ? *obj : PS_MakeObj(PST_NULL);
  PSOBJ_Struct *entry = PS_errordict ? PS_dictvalue(PS_errordict, code) : nullptr;
  if (!entry) return PS_errorhandler(code, trace, &object);
  if (!PS_IsProcedure(*entry)) {
    message("ERROR: ignore invalid type error handler for ", PS_Name(code));
    return PS_errorhandler(code, trace, &object);
  }
  if (PS_HandlerDepth > 0) {
    message("ERROR: ignore recursive calling error handler for ", PS_Name(code));
    return PS_errorhandler(code, trace, &object);
  }
  PSOBJ_Struct handler = *entry;
  PS_PushObj(&object);
  PS_HandlerDepth++;
  int r = Execute_PS_Array(handler.value.a, handler.length, trace);
  PS_HandlerDepth--;
  return r;
}

int PS_handleerror(int32_t code) {
  PS_CallbackStop = PS_CallbackUnwind = 0;  // the report is the error's end
  // A code that reached the entry point without being recorded (an exit
  // outside any loop) is recorded now, so that the report can name it; a
  // stop ends the job quietly.
  PSOBJ_Struct *newerror = PS_Error ? PS_dictvalue(PS_Error, PS_LookUp_Name("newerror", 0)) : nullptr;
  bool recorded = newerror && PS_TYPE(*newerror) == PST_BOOLEAN && newerror->value.i;
  if (!recorded && code != PS_Stopping) PS_errorhandler(code, nullptr, nullptr);
  PSOBJ_Struct name = PS_MakeName(PS_LookUp_Name("handleerror", 1), 1);
  PS_DocumentHold++;  // the report of a time-out runs past the limit
  Execute_PS_Array(&name, 1, nullptr);
  PS_DocumentHold--;
  return code;
}

int PS_exec_File(int32_t slot, exec_Trace_Struct *parent, int reset) {
  PS_FILE_Struct *f = PS_fileptr(slot);
  if (!f) return typecheck;
  exec_Trace_Struct rec;
  rec.parent = parent;
  rec.object = PS_FileObj(slot);
  int32_t saved = PS_currentfile;
  PS_currentfile = slot;
  // A slot closed and handed out again while its tokens run is another
  // file now: its run ends there.
  uint16_t generation = f->generation;
  int code;
  for (;;) {
    PSOBJ_Struct token;
    code = f->generation == generation ? PS_token(f, &token, reset) : endoffile;
    // A scanner error is not signalled, but it is recorded for the report.
    if (code && code != endoffile) PS_errorhandler(code, &rec, &rec.object);
    if (code) break;
    code = Execute_PS_Array(&token, 1, &rec);
    if (code) break;
  }
  PS_currentfile = saved;
  if (code == endoffile || code == exitserver) code = 0;
  if (code == stackoverflow) drop(5);
  return code;
}

int PS_run(const char *path) {
  if (PS_ExecDepth == 0) PS_CallbackStop = PS_CallbackUnwind = 0;
  int32_t slot;
  int code = PS_file(path, "rb", &slot);
  if (code) return PS_handleerror(code);
  code = PS_exec_File(slot, nullptr, 1);
  PS_closefile(slot);
  return code ? PS_handleerror(code) : 0;
}

int PS_exec_String(const char *text) { return run_string(text, 1); }

int PS_exec_Special(const char *text, int keep) { return run_string(text, !keep); }

int PS_exec_Custom(const char *text) {
  if (PS_Dict_Stack_Size < 2) return PS_exec_String(text);
  PS_Dict_Struct *old = PS_Dict_Stack[1];
  PS_Dict_Stack[1] = PS_customdict;
  PS_ForgetLookups();
  int code = PS_exec_String(text);
  PS_Dict_Stack[1] = old;
  PS_ForgetLookups();
  return code;
}

int PS_exec_Intrinsic(const char *text) {
  size_t n = strlen(text);
  int32_t slot = -1;
  int code = host_stringfile(text, n, &slot);
  if (code) return PS_handleerror(code);
  int32_t level = PS_xlevel, stack[PS_XSTACK_MAX], depth = PS_VSP;
  bool nested = level != 0;
  if (nested) {
    memcpy(stack, PS_xstack, sizeof stack);
    PS_xlevel = 0;
  }
  exec_Trace_Struct rec;
  rec.parent = nullptr;
  rec.object = PS_MakeObj(PST_STRING);
  rec.object.value.s = (uint8_t *)text;
  rec.object.length = (uint16_t)(n > PS_MAXLENGTH ? PS_MAXLENGTH : n);
  code = PS_exec_File(slot, &rec, 1);
  PS_closefile(slot);
  if (nested) {
    PS_xlevel = level;
    memcpy(PS_xstack, stack, sizeof stack);
    if (PS_VSP < depth) {
      message("ERROR: Stack underflow in exec of: ", text);
      while (PS_VSP < depth) PS_VStack[PS_VSP++] = PS_MakeInt(0);
    } else if (PS_VSP > depth) {
      message("WARNING: Stack overflow in exec of: ", text);
      PS_VSP = depth;
    }
  }
  return code ? PS_handleerror(code) : 0;
}

int32_t PS_GetCustomInt(const char *name) {
  PSOBJ_Struct o = PS_MakeName(PS_LookUp_Name(name, 1), 0);
  PSOBJ_Struct *value = nullptr;
  if (PS_load(&o))
    value = &o;
  else if (PS_customdict)
    value = PS_dictvalue(PS_customdict, o.value.i);
  if (!value) {
    KRVMessage("ERROR: No customdict key: ", name, 4);
    return 0;
  }
  if (PS_TYPE(*value) != PST_INTEGER) {
    KRVMessage("ERROR: Non Integer type of customdict.", name, 4);
    return 0;
  }
  return value->value.i;
}
