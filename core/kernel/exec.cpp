// The executor: runs a procedure's objects one after the other. Procedures
// run in nested native activations; errors, stop and exit travel back up
// as result codes.
#include <string.h>
#include <sys/resource.h>

#include <utility>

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
#include "sanitize.h"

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
// A handler gets room below it as it gets kHandlerRoom beyond the count:
// which of the two limits a runaway recursion meets first depends on the
// compiler's frame sizes and on the stack limit, and the handler runs the
// same either way.
const char *StackFloor, *HandlerFloor;

bool too_deep() {
  if (PS_ExecDepth > PS_ExecDepthMax &&
      (!PS_HandlerDepth || PS_ExecDepth > PS_ExecDepthMax + kHandlerRoom))
    return true;
  return (const char *)__builtin_frame_address(0) < (PS_HandlerDepth ? HandlerFloor : StackFloor);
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
      size_t reach = StackBudget + StackBudget / 16;
      StackFloor = (uintptr_t)StackBase > StackBudget ? StackBase - StackBudget : nullptr;
      HandlerFloor = (uintptr_t)StackBase > reach ? StackBase - reach : nullptr;
    }
    if (PinCount < PinRoom)
      Pins[PinCount++] = elements;
    else
      PS_PinVM(elements);
  }
  ~Activation() {
    if (PinCount > 0) PinCount--;
    if (--PS_ExecDepth == 0) StackBase = StackFloor = HandlerFloor = nullptr;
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
int run_array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent, bool tail,
              PS_LoopPasses *loop = nullptr);
int call_procedure(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent);

// True when the loop makes another pass; a for's control value is pushed.
inline bool next_pass(PS_LoopPasses *loop) {
  switch (loop->kind) {
    case PS_LoopPasses::FOREVER:
      return true;
    case PS_LoopPasses::REPEAT:
      if (loop->count <= 0) return false;
      loop->count--;
      return true;
    case PS_LoopPasses::INTEGER_FOR: {
      int32_t i = loop->index;
      if (!(loop->increment > 0 ? i <= loop->limit : i >= loop->limit)) return false;
      if (PS_PushChecked(PS_MakeInt(i))) {
        loop->refused = 1;
        return false;
      }
      loop->index = (int32_t)((uint32_t)i + (uint32_t)loop->increment);
      return true;
    }
  }
  return false;
}

// Kernel codes the executor runs itself in their common case.
// clang-format off
enum : uint32_t {
  kPop = 1, kExch = 2, kDup = 3, kAdd = 12, kMul = 16, kSub = 17,
  kEq = 73, kNe = 74, kGe = 75, kGt = 76, kLe = 77, kLt = 78, kIf = 87, kIfelse = 88
};
// clang-format on

enum { kFastDone = 1,
       kFastRun = 2 };

// The inline operators numbered densely, so that their dispatch is one
// table jump.
// clang-format off
enum FastKind : uint8_t {
  kSlow, kFastPop, kFastExch, kFastDup, kFastAdd, kFastSub, kFastMul, kFastEq, kFastNe,
  kFastGe, kFastGt, kFastLe, kFastLt, kFastIf, kFastIfelse
};
// clang-format on
struct FastKinds {
  uint8_t of[kIfelse + 1];
  constexpr FastKinds() : of() {
    // clang-format off
    const uint32_t codes[] = {kPop, kExch, kDup, kAdd, kSub, kMul, kEq,
                              kNe,  kGe,   kGt,  kLe,  kLt,  kIf, kIfelse};
    // clang-format on
    for (uint32_t i = 0; i < sizeof codes / sizeof codes[0]; i++) of[codes[i]] = (uint8_t)(i + 1);
  }
};
constexpr FastKinds kFastKinds;

inline bool two_integers(const PSOBJ_Struct *stack, int32_t sp) {
  return sp >= 2 && ((stack[sp - 1].type | stack[sp - 2].type << 8) & 0x0F0F) ==
                        (PST_INTEGER | PST_INTEGER << 8);
}

// Two integers in, the result of op in the deeper one's slot.
template <typename Op>
inline int integer_pair(PSOBJ_Struct *stack, int32_t &sp, Op op) {
  if (!two_integers(stack, sp)) return 0;
  PSOBJ_Struct &a = stack[sp - 2];
  op(a, a.value.i, stack[sp - 1].value.i);
  sp--;
  return kFastDone;
}
inline void set_integer(PSOBJ_Struct &slot, uint32_t v) { PS_SetInt(slot, (int32_t)v); }
inline void set_boolean(PSOBJ_Struct &slot, bool v) { slot = PS_MakeBool(v); }

// The commonest operators on their commonest operands, on the operand
// stack at stack with sp objects (sp kept in a register by the callers):
// kFastDone when done, kFastRun when *work is the object if or ifelse
// chose to run, 0 when the operator's own case must run (other operands,
// every error; nothing has changed then).
// Under the address sanitizer it keeps its own frame, out of the
// executor's, whose size sets how deep procedures nest.
#if defined(TILVEX_ASAN)
__attribute__((noinline))
#else
__attribute__((always_inline)) inline
#endif
int
fast_operator(uint32_t value, PSOBJ_Struct *work, PSOBJ_Struct *stack, int32_t &sp) {
  if (value > kIfelse) return 0;
  switch (kFastKinds.of[value]) {
    case kFastPop:
      if (sp < 1) return 0;
      sp--;
      return kFastDone;
    case kFastExch:
      if (sp < 2) return 0;
      std::swap(stack[sp - 1], stack[sp - 2]);
      return kFastDone;
    case kFastDup:
      if (sp < 1) return 0;
      stack[sp] = stack[sp - 1];
      sp++;
      return kFastDone;
    case kFastAdd:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, uint32_t x, uint32_t y) { set_integer(r, x + y); });
    case kFastSub:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, uint32_t x, uint32_t y) { set_integer(r, x - y); });
    case kFastMul:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, uint32_t x, uint32_t y) { set_integer(r, x * y); });
    case kFastEq:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x == y); });
    case kFastNe:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x != y); });
    case kFastGe:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x >= y); });
    case kFastGt:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x > y); });
    case kFastLe:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x <= y); });
    case kFastLt:
      return integer_pair(stack, sp, [](PSOBJ_Struct &r, int32_t x, int32_t y) { set_boolean(r, x < y); });
    case kFastIf:
    case kFastIfelse: {
      int32_t n = value == kIf ? 2 : 3;
      if (sp < n) return 0;
      const PSOBJ_Struct &test = stack[sp - n];
      if (PS_TYPE(test) != PST_BOOLEAN) return 0;
      bool yes = test.value.i != 0;
      if (n == 2 && !yes) {
        sp -= 2;
        return kFastDone;
      }
      *work = yes ? stack[sp - n + 1] : stack[sp - 1];
      sp -= n;
      return kFastRun;
    }
    default:
      return 0;
  }
}

}  // namespace

int Execute_PS_Array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent) {
  return run_array(elements, count, parent, false);
}

int PS_RunLoop(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent,
               PS_LoopPasses *loop) {
  loop->refused = 0;
  if (!next_pass(loop)) return 0;
  return run_array(elements, count, parent, false, loop);
}

namespace {

// Procedures a procedure run goes on into at its end (if, ifelse or a
// name as its last element) before it needs an activation.
const int kInlineLevels = 4;

// Runs a procedure reached through a name, if, ifelse or exec (a tail
// procedure). Most such procedures are short and hold only literals,
// operators the executor runs itself and calls of other such procedures:
// those run here, without an activation. The first other element (or any
// error) starts the activation the procedure would have had, from that
// element on, at the depth it would have had and under the same records,
// so what execstack, errors and restore see is the same. A call in the
// middle of the procedure keeps its elements pinned while the callee runs,
// as the activation would; one at its end goes on into the callee here,
// since nothing reads the ending procedure again.
__attribute__((noinline)) int call_procedure(PSOBJ_Struct *elements, int32_t count,
                                             exec_Trace_Struct *parent) {
  exec_Trace_Struct recs[kInlineLevels];
  int level = 0;
  int32_t k = 0;
  // Object stores may alias any global: the stack's depth stays here and
  // is written back before anything else reads it.
  PSOBJ_Struct *const stack = PS_VStack;
  int32_t sp = PS_VSP;
  // Each level's activation would be one deeper than the one before.
  if (PS_ExecDepth >= PS_ExecDepthMax) goto activation;
  PS_Runs++;
next_level:
  k = 0;
  if (PS_DocumentTimeUp()) goto activation;
  for (; k < count; k++) {
    const PSOBJ_Struct &e = elements[k];
    if (sp > PS_VSTACK_LIMIT) goto activation;
    unsigned t = e.type & 0x1F;
    if (t < PSA_EXEC) {
      if (t == PST_DELETE) goto activation;
      stack[sp++] = e;
      continue;
    }
    if (PS_DocumentTimeUp()) goto activation;
    PSOBJ_Struct work = e;
    if (t == (PST_NAME | PSA_EXEC)) {
      if (!PS_LoadRemembered(&work)) goto activation;
      t = work.type & 0x1F;
      if (t < PSA_EXEC) {
        if (t == PST_DELETE) goto activation;
        stack[sp++] = work;
        continue;
      }
      if (PS_IsProcedure(work)) {
        if (PS_ExecDepth + level + 1 >= PS_ExecDepthMax) goto activation;
        if (k == count - 1) {
          if (level + 1 >= kInlineLevels) goto activation;
          goto tail_call;
        }
        if ((const char *)__builtin_frame_address(0) < StackFloor) goto activation;
        recs[level].parent = level ? &recs[level - 1] : parent;
        recs[level].object = e;
        PS_VSP = sp;
        if (PinCount < PinRoom)
          Pins[PinCount++] = elements;
        else
          PS_PinVM(elements);
        PS_ExecDepth += level + 1;
        int r = call_procedure(work.value.a, work.length, &recs[level]);
        PS_ExecDepth -= level + 1;
        if (PinCount > 0) PinCount--;
        if (r) return r;
        sp = PS_VSP;
        continue;
      }
      if (t != (PST_OPERATOR | PSA_EXEC)) goto activation;
    } else if (t != (PST_OPERATOR | PSA_EXEC)) {
      if (t == (PST_STRING | PSA_EXEC) || t == (PST_DELETE | PSA_EXEC)) goto activation;
      stack[sp++] = e;  // procedures and other executable objects are data here
      continue;
    }
    {
      uint32_t value = work.value.u;
      if (work.length || (PS_RestrictedDepth && PS_OperatorRefused(value))) goto activation;
      int32_t depth = sp;
      int fast = fast_operator(value, &work, stack, sp);
      if (!fast) goto activation;
      pop_errors = 0;
      if (fast == kFastDone) continue;
      // if or ifelse chose an object to run: here only a procedure at the
      // end of this one.
      if (!PS_IsProcedure(work) || k != count - 1 || level + 1 >= kInlineLevels ||
          PS_ExecDepth + level + 1 >= PS_ExecDepthMax) {
        sp = depth;
        goto activation;
      }
    }
  tail_call:
    recs[level].parent = level ? &recs[level - 1] : parent;
    recs[level].object = e;
    level++;
    PS_Runs++;
    elements = work.value.a;
    count = work.length;
    goto next_level;
  }
  PS_VSP = sp;
  return 0;
activation:
  PS_VSP = sp;
  if (!level) return run_array(elements + k, count - k, parent, true);
  PS_ExecDepth += level;
  int r = run_array(elements + k, count - k, &recs[level - 1], true);
  PS_ExecDepth -= level;
  return r;
}

// An activation that ends before its first element runs: the record
// shows that element. Kept out of the executor's own frame.
__attribute__((noinline, cold)) int refuse_activation(int code, const PSOBJ_Struct *elements,
                                                      int32_t count, exec_Trace_Struct *rec,
                                                      PSOBJ_Struct *work) {
  *work = rec->object = count > 0 ? elements[0] : PS_MakeObj(PST_NULL);
  Error_Code = code;
  return Error_Code = PS_signalerror(code, rec, work);
}

// A tail procedure is one nothing runs again once it ends (reached through
// a name, if, ifelse or exec): from its last element on it no longer holds
// its VM, so "{restore} if" may restore the save its procedure was made
// after. Loops run their procedure again and keep it.
int run_array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent, bool tail,
              PS_LoopPasses *loop) {
  exec_Trace_Struct rec;
  rec.parent = parent;
  Activation activation(elements);
  PSOBJ_Struct work;
  PS_Frame frame;
  frame.trace = &rec;
  frame.work = &work;
  // The record shows an element only while it runs: nobody reads it while
  // a literal is pushed.
  if (too_deep()) return refuse_activation(execstackoverflow, elements, count, &rec, &work);
pass:
  // Document code past its time limit: an empty loop body still ends here.
  if (PS_DocumentTimeUp()) return refuse_activation(timeout, elements, count, &rec, &work);
  const int32_t last = tail ? count - 1 : -1;
  for (int32_t i = 0; i < count; i++) {
    work = elements[i];
    if (i == last) activation.release();
    bool indirect = false;
    int32_t depth;
    uint32_t runs;
    int code;
    if (PS_VSP > PS_VSTACK_LIMIT) {
      rec.object = work;
      code = stackoverflow;
      goto signal;  // nothing ran: the stack stays as it is
    }
    // Literals are most of what a procedure holds: pushed at once.
    if (!(work.type & PSA_EXEC) && (work.type & 0x1F) != PST_DELETE) {
      PS_VStack[PS_VSP++] = work;
      continue;
    }
    rec.object = work;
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
        // The element's clock tick is taken: a name's operator, literal
        // or procedure is taken on at once, not through the dispatch again.
        if ((work.type & 0x1F) == (PST_OPERATOR | PSA_EXEC)) goto run_operator;
        if (!(work.type & PSA_EXEC) && (work.type & 0x1F) != PST_DELETE) {
          PS_VStack[PS_VSP++] = work;
          continue;
        }
        if (PS_IsProcedure(work)) {
          if (int r = call_procedure(work.value.a, work.length, &rec)) return r;
          continue;
        }
        indirect = true;
        goto dispatch;
      case PST_OPERATOR | PSA_EXEC:
      run_operator : {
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
        // The commonest operators on their commonest operands, without a
        // call; any other case (and every error) is the operator's own.
        int32_t sp = PS_VSP;
        int fast = fast_operator(value, &work, PS_VStack, sp);
        PS_VSP = sp;
        if (fast) {
          if (fast == kFastDone) continue;
          if (!PS_IsProcedure(work)) {
            indirect = true;
            goto dispatch;
          }
          if (PS_DocumentTimeUp()) {
            code = timeout;
            goto signal;
          }
          if (int e = call_procedure(work.value.a, work.length, &rec)) return e;
          continue;
        }
        PS_KernelCase kcase = value < PS_KERNEL_CODES ? PS_Kernel.executor[value] : nullptr;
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
              if (int e = call_procedure(work.value.a, work.length, &rec)) return e;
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
        if (int r = call_procedure(work.value.a, work.length, &rec)) return r;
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
  if (loop && next_pass(loop)) {
    PS_Runs++;  // each pass counts as a run of its own
    goto pass;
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
  PS_KernelCase xcase = index < PS_KERNEL_CODES ? PS_Kernel.extended[index] : nullptr;
  int r = xcase ? xcase(&frame) : unregistered;
  if (r == 0) return 0;
  if (r == PS_CASE_END) return frame.result;
  PS_ResetDepth(depth, runs);
  Error_Code = r;
  return PS_signalerror(r, trace, obj);
}
