// The executor: runs a procedure's objects one after the other. Procedures
// run in nested native activations; errors, stop and exit travel back up
// as result codes.
#include <string.h>
#include <sys/resource.h>

#include "bracket.h"
#include "dict.h"
#include "filekind.h"
#include "kernelcase.h"
#include "psfile.h"
#include "psfilter.h"
#include "restrict.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

PS_KernelCase PS_KernelCases[PS_KERNEL_CODES];
PS_KernelCase PS_ExtendedCases[PS_KERNEL_CODES];

int32_t PS_ExecDepth;
int32_t PS_CallbackStop;
int32_t PS_CallbackUnwind;
uint32_t PS_Runs;
// Far below what the native stack holds, also with the sanitizers' frames.
int32_t PS_ExecDepthMax = 5000;

namespace {

// Room that errordict handlers and handleerror get beyond the limit.
const int32_t kHandlerRoom = 64;

const char *StackBase;
size_t StackBudget;

// The native stack the activations may use: three quarters of the limit,
// at most 64 MiB; measured from the outermost activation.
size_t stack_budget() {
  struct rlimit rl;
  size_t limit = (size_t)8 << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  if (limit > ((size_t)64 << 20)) limit = (size_t)64 << 20;
  return limit / 4 * 3;
}

// The lowest address the activations' native stack may reach (null: none).
const char *StackFloor;

bool too_deep() {
  if (PS_ExecDepth > PS_ExecDepthMax &&
      (!PS_HandlerDepth || PS_ExecDepth > PS_ExecDepthMax + kHandlerRoom))
    return true;
  return (const char *)__builtin_frame_address(0) < StackFloor;
}

// Blocks of VM read by running code: procedures and iterated containers.
const void **Pins;
int32_t PinCount, PinRoom;

struct Activation {
  explicit Activation(const void *elements) : slot(PinCount) {
    PS_Runs++;
    if (PS_ExecDepth++ == 0) {
      StackBase = (const char *)__builtin_frame_address(0);
      if (!StackBudget) StackBudget = stack_budget();
      StackFloor = (uintptr_t)StackBase > StackBudget ? StackBase - StackBudget : nullptr;
    }
    if (PinCount < PinRoom)
      Pins[PinCount++] = elements;
    else
      PS_PinVM(elements);
  }
  ~Activation() {
    if (PinCount > 0) PinCount--;
    if (--PS_ExecDepth == 0) StackBase = StackFloor = nullptr;
  }
  // The elements are read no more: a restore may release them.
  void release() {
    if (slot < PinCount && slot < PinRoom) Pins[slot] = nullptr;
  }
  int32_t slot;
};

}  // namespace

int32_t PS_CallbackEnd(int32_t base, int code, exec_Trace_Struct *trace, const char *owner) {
  if (PS_VSP < base) {
    message("ERROR: a procedure took more operands than it was given in ", owner);
    if (!PS_CallbackStops(code)) {
      code = PS_signalerror(stackunderflow, trace, nullptr);
      if (!code) return 0;  // a handler that returned lets the work go on
    }
  }
  if (!PS_CallbackStops(code) && PS_VSP >= base) return PS_VSP - base;
  PS_CallbackStop = code;
  PS_CallbackUnwind = 1;
  return -1;
}

void PS_PinVM(const void *block) {
  if (PinCount >= PinRoom) {
    int32_t room = PinRoom ? PinRoom * 2 : 1024;
    const void **grown = (const void **)_xmalloc(sizeof(void *) * (size_t)room, "ExecPins");
    if (!grown) {
      PinCount++;  // counted, not recorded: the restore test then refuses
      return;
    }
    if (Pins) {
      memcpy(grown, Pins, sizeof(void *) * (size_t)PinCount);
      _xfree(Pins, "ExecPins");
    }
    Pins = grown;
    PinRoom = room;
  }
  Pins[PinCount++] = block;
}

void PS_UnpinVM(void) {
  if (PinCount > 0) PinCount--;
}

int PS_PinnedAbove(int level) {
  if (level < 0 || level >= VM.save_level) return 0;
  if (PinCount > PinRoom) return 1;
  for (int32_t i = 0; i < PinCount; i++)
    if (Pins[i] && VM_ReleasedBy(Pins[i], level)) return 1;
  return 0;
}

int PS_PinnedWithin(const void *start, size_t size) {
  if (PinCount > PinRoom) return 1;
  for (int32_t i = 0; i < PinCount; i++)
    if (Pins[i] && (uintptr_t)Pins[i] - (uintptr_t)start < size) return 1;
  return 0;
}

namespace {
int run_array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent, bool tail);
}  // namespace

int Execute_PS_Array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent) {
  return run_array(elements, count, parent, false);
}

namespace {

// A tail procedure is one nothing runs again once it ends (reached through
// a name, if, ifelse or exec): from its last element on it no longer holds
// its VM, so "{restore} if" may restore the save its procedure was made
// after. Loops run their procedure again and keep it.
int run_array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent, bool tail) {
  exec_Trace_Struct rec;
  rec.parent = parent;
  rec.object = count > 0 ? elements[0] : PS_MakeObj(PST_NULL);
  Activation activation(elements);
  PSOBJ_Struct work;
  PS_Frame frame;
  frame.trace = &rec;
  frame.work = &work;
  if (too_deep()) {
    work = rec.object;
    Error_Code = execstackoverflow;
    return Error_Code = PS_signalerror(execstackoverflow, &rec, &work);
  }
  // Document code past its time limit: an empty loop body still ends here.
  if (PS_DocumentTimeUp()) {
    work = rec.object;
    Error_Code = timeout;
    return Error_Code = PS_signalerror(timeout, &rec, &work);
  }
  const int32_t last = tail ? count - 1 : -1;
  for (int32_t i = 0; i < count; i++) {
    rec.object = work = elements[i];
    if (i == last) activation.release();
    bool indirect = false;
    int32_t depth;
    uint32_t runs;
    int code;
    if (PS_VSP > PS_VSTACK_LIMIT) {
      code = stackoverflow;
      goto signal;  // nothing ran: the stack stays as it is
    }
    // Literals are most of what a procedure holds: pushed at once.
    if (!(work.type & PSA_EXEC) && (work.type & 0x1F) != PST_DELETE) {
      PS_VStack[PS_VSP++] = work;
      continue;
    }
  dispatch:
    depth = PS_VSP;
    runs = PS_Runs;
    if (PS_DocumentTimeUp()) {
      code = timeout;
      goto fail;
    }
    // Operators and names first, each with one test: most executable
    // elements are one or the other.
    if ((work.type & 0x1F) == (PST_OPERATOR | PSA_EXEC)) goto run_operator;
    if ((work.type & 0x1F) == (PST_NAME | PSA_EXEC)) goto load_name;
    switch (work.type & 0x1F) {
      case PST_NAME | PSA_EXEC:
      load_name:
        if (!PS_LoadRemembered(&work) && !PS_load(&work)) {
          code = undefined;
          goto fail;
        }
        indirect = true;
        goto dispatch;
      case PST_OPERATOR | PSA_EXEC:
      run_operator: {
        if (work.length) {
          if (int r = Execute_PS_Array(work.value.a, work.length, &rec)) return r;
          break;
        }
        pop_errors = 0;
        uint32_t value = work.value.u;
        if (PS_RestrictedDepth && PS_OperatorRefused(value)) {
          code = invalidaccess;
          goto fail;
        }
        PS_KernelCase kcase = value < PS_KERNEL_CODES ? PS_KernelCases[value] : nullptr;
        if (kcase) {
          // A procedure the operator ran (a file's source or target) that
          // stopped it: the operator ends with that error, signalled.
          int32_t outer = PS_CallbackStop;
          PS_CallbackStop = 0;
          int r = kcase(&frame);
          int32_t stop = PS_CallbackStop;
          PS_CallbackStop = outer;
          if (stop) return stop;
          if (r == 0) break;
          if (r == PS_CASE_EXEC) {
            // if, ifelse and exec mostly run a procedure: called at once.
            if (PS_IsProcedure(work)) {
              if (PS_DocumentTimeUp()) {
                code = timeout;
                goto signal;
              }
              if (int e = run_array(work.value.a, work.length, &rec, true)) return e;
              break;
            }
            indirect = true;
            goto dispatch;
          }
          if (r == PS_CASE_END) {
            if (frame.result) return frame.result;
            break;
          }
          code = r;
          goto fail;
        }
        uint32_t module = value >> 8;
        if (module >= (uint32_t)XModuleCnt || !XModules[module].exec) {
          code = unregistered;
          goto fail;
        }
        int32_t outer = PS_CallbackStop;
        PS_CallbackStop = 0;
        int r = XModules[module].exec((int)(value & 255), &rec, &work);
        int32_t stop = PS_CallbackStop;
        PS_CallbackStop = outer;
        if (stop) return stop;
        if (r) return r;
        break;
      }
      case PST_STRING | PSA_EXEC: {
        int32_t slot;
        code = PS_objectstringfile(work, &slot);
        if (code) goto fail;
        int r = PS_exec_File(slot, &rec, 1);
        PS_closefile(slot);
        if (r) return r;
        break;
      }
      case PST_ARRAY | PSA_EXEC:
      case PST_PACKEDARRAY | PSA_EXEC:
        if (!indirect) {
          PS_VStack[PS_VSP++] = work;
          break;
        }
        if (int r = run_array(work.value.a, work.length, &rec, true)) return r;
        break;
      case PST_DELETE:
      case PST_DELETE | PSA_EXEC:
        message("Strange object type", "");
        code = unregistered;
        goto fail;
      default:
        PS_VStack[PS_VSP++] = work;
        break;
    }
    continue;
  fail:
    PS_ResetDepth(depth, runs);
  signal:
    Error_Code = code;
    Error_Code = PS_signalerror(code, &rec, &work);
    if (Error_Code == stackoverflow) PS_VSP = PS_VSP > 5 ? PS_VSP - 5 : 0;
    if (Error_Code) return Error_Code;
  }
  return 0;
}

}  // namespace

int PS_Extended_Operators(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  PS_Frame frame;
  frame.trace = trace;
  frame.work = obj;
  frame.result = 0;
  uint32_t index = (uint32_t)code;
  PS_KernelCase xcase = index >= 150 && index <= 203 ? PS_ExtendedCases[index] : nullptr;
  int r = xcase ? xcase(&frame) : unregistered;
  if (r == 0) return 0;
  if (r == PS_CASE_END) return frame.result;
  PS_ResetDepth(depth, runs);
  Error_Code = r;
  return PS_signalerror(r, trace, obj);
}

void PS_InitKernelCases(void) {
  static bool done = false;
  if (done) return;
  PS_InstallStackCases();
  PS_InstallControlCases();
  PS_InstallArrayCases();
  PS_InstallStringCases();
  PS_InstallTypeCases();
  PS_InstallFileCases();
  PS_InstallVMCases();
  PS_InstallResourceCases();
  PS_InstallExtendedCases();
  PS_InstallFontKindCases();
  PS_InstallSettingsCases();
  PS_InstallOptParamCases();
  PS_InstallFilterCases();
  done = true;
}
