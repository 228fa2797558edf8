// Relational, boolean and control operators. Loops and stopped run their
// procedures in nested activations and look at the codes they return.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "filekind.h"
#include "kernel_ops.h"
#include "kernelcase.h"

namespace {

// A boolean result written into the deeper operand's slot.
inline void set_bool(PSOBJ_Struct &slot, bool v) { PS_SetInt(slot, v ? 1 : 0); }

// The zero-length test comes first because an empty string may carry no storage, and memcmp must
// not be handed a null pointer.
bool bytes_equal(const uint8_t *a, const uint8_t *b, uint16_t n) {
  return n == 0 || a == b || memcmp(a, b, n) == 0;
}

// Decides eq and ne without ever raising an error. Pairs that may match across types (numbers, or
// a name against a string) are settled first; after that, differing types are simply unequal.
bool equal(const PSOBJ_Struct &a, const PSOBJ_Struct &b) {
  int ta = PS_TYPE(a), tb = PS_TYPE(b);
  if (ta == PST_STRING && tb == PST_STRING)
    return a.length == b.length && bytes_equal(a.value.s, b.value.s, a.length);
  // Integers are compared exactly before the float test below can see them: as floats, 16777216
  // and 16777217 would be the same number.
  if (ta == PST_INTEGER && tb == PST_INTEGER) return a.value.i == b.value.i;
  if (PS_IsNumber(a) && PS_IsNumber(b)) {
    float d = PS_AsFloat(b) - PS_AsFloat(a);
    // The tolerance is absolute, so 1.0 and 1.000005 count as equal. A NaN on either side makes
    // the comparison false.
    return fabs((double)d) < 1e-5;
  }
  // Swaps the operands so that the next branch handles both orders; the recursion goes one level
  // deep.
  if (ta == PST_NAME && tb == PST_STRING) return equal(b, a);
  if (ta == PST_STRING && tb == PST_NAME) {
    const char *text = PS_Name(b.value.i);
    // The length test also keeps a string with an embedded NUL from matching: a three-byte string
    // "ab" plus NUL differs from the two-byte name.
    return strlen(text) == a.length && bytes_equal(a.value.s, (const uint8_t *)text, a.length);
  }
  // From here on both objects have the same type, so each case may read the same union member of
  // both.
  if (ta != tb) return false;
  switch (ta) {
    case PST_BOOLEAN:
      return (a.value.i != 0) == (b.value.i != 0);
    case PST_OPERATOR:
      if (a.length != b.length) return false;
      return a.length ? a.value.p == b.value.p : a.value.u == b.value.u;
    case PST_NAME:
    case PST_FILE:
      return a.value.i == b.value.i && a.length == b.length;
    case PST_DICT:
    case PST_EXTENDED:
      // Identity, not contents: two dictionaries with the same entries are unequal.
      return a.value.d == b.value.d;
    case PST_SAVE:
      return a.length == b.length;
    // Packed arrays compare as arrays, unicode strings as strings: an
    // object is always equal to itself.
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      // Arrays are equal when they share storage and length; the elements are not looked at. Two
      // empty arrays from op_endarray both hold a null pointer and so compare equal.
      return a.value.a == b.value.a && a.length == b.length;
    case PST_UNICODESTRING:
      return a.length == b.length &&
             (a.value.us == b.value.us ||
              memcmp(a.value.us, b.value.us, sizeof(uint16_t) * a.length) == 0);
    case PST_MARK:
    case PST_NULL:
      return true;
    default:
      return false;
  }
}

// Two operands in, the boolean out in the deeper one's slot.
inline void two_to_bool(bool r) {
  // The caller has already worked out r from both operands, so the deeper slot may be overwritten
  // before the pop makes it the top.
  PS_TOP(1) = PS_MakeBool(r);
  PS_VSP--;
}

}  // namespace

namespace kernel_ops {

int op_eq(PS_Frame *) {
  PS_NEED(2);
  two_to_bool(equal(PS_TOP(1), PS_TOP(0)));
  return 0;
}

int op_ne(PS_Frame *) {
  PS_NEED(2);
  two_to_bool(!equal(PS_TOP(1), PS_TOP(0)));
  return 0;
}

// -1, 0 or 1 for a < b, a = b, a > b; 2 when unordered (a NaN); -2 typecheck.
static int order(const PSOBJ_Struct &a, const PSOBJ_Struct &b) {
  // Unlike equal, there is no tolerance here: 1.0 and 1.000005 satisfy both eq and lt. Only an
  // integer pair avoids the conversion to float.
  int ta = PS_TYPE(a), tb = PS_TYPE(b);
  if (ta == PST_INTEGER && tb == PST_INTEGER)
    return a.value.i < b.value.i ? -1 : a.value.i > b.value.i;
  if (PS_IsNumber(a) && PS_IsNumber(b)) {
    float x = PS_AsFloat(a), y = PS_AsFloat(b);
    if (isnan(x) || isnan(y)) return 2;
    return x < y ? -1 : x > y;
  }
  if (ta == PST_STRING && tb == PST_STRING) {
    // The common prefix decides first, as unsigned bytes, then the length: "ab" against "abc"
    // compares two equal bytes and gives -1.
    uint16_t n = a.length < b.length ? a.length : b.length;
    int c = n ? memcmp(a.value.s, b.value.s, n) : 0;
    if (c) return c < 0 ? -1 : 1;
    return a.length < b.length ? -1 : a.length > b.length;
  }
  return -2;
}

// Shared body of the four relational operators. The test sees only -1, 0 or 1: a type error
// returns with both operands still in place, and an unordered pair yields false for every
// operator, ge and le included.
template <typename Test>
static inline int compare(Test test) {
  PS_NEED(2);
  int c = order(PS_TOP(1), PS_TOP(0));
  if (c == -2) return typecheck;
  two_to_bool(c != 2 && test(c));
  return 0;
}

int op_ge(PS_Frame *) {
  return compare([](int c) { return c >= 0; });
}
int op_gt(PS_Frame *) {
  return compare([](int c) { return c > 0; });
}
int op_le(PS_Frame *) {
  return compare([](int c) { return c <= 0; });
}
int op_lt(PS_Frame *) {
  return compare([](int c) { return c < 0; });
}

// and, or, xor: booleans by truth, integers bitwise, in place.
static int logic(bool (*b)(bool, bool), uint32_t (*i)(uint32_t, uint32_t)) {
  PS_NEED(2);
  PSOBJ_Struct &x = PS_TOP(1), &y = PS_TOP(0);
  // Both operands must have the same type; a boolean paired with an integer is a typecheck.
  // Comparing with 0 first makes any nonzero boolean value count as true.
  if (PS_TYPE(x) == PST_BOOLEAN && PS_TYPE(y) == PST_BOOLEAN)
    set_bool(x, b(x.value.i != 0, y.value.i != 0));
  else if (PS_TYPE(x) == PST_INTEGER && PS_TYPE(y) == PST_INTEGER)
    PS_SetInt(x, (int32_t)i((uint32_t)x.value.i, (uint32_t)y.value.i));
  else
    return typecheck;
  PS_VSP--;
  return 0;
}

int op_and(PS_Frame *) {
  return logic([](bool a, bool b) { return a && b; }, [](uint32_t a, uint32_t b) { return a & b; });
}
int op_or(PS_Frame *) {
  return logic([](bool a, bool b) { return a || b; }, [](uint32_t a, uint32_t b) { return a | b; });
}
int op_xor(PS_Frame *) {
  return logic([](bool a, bool b) { return a != b; }, [](uint32_t a, uint32_t b) { return a ^ b; });
}

// Inverts the top object in place: a boolean by truth, an integer by bits, so 5 becomes -6.
int op_not(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &x = PS_TOP(0);
  if (PS_TYPE(x) == PST_BOOLEAN)
    set_bool(x, x.value.i == 0);
  else if (PS_TYPE(x) == PST_INTEGER)
    PS_SetInt(x, (int32_t) ~(uint32_t)x.value.i);
  else
    return typecheck;
  return 0;
}

int op_true(PS_Frame *) {
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_false(PS_Frame *) {
  PS_PushFast(PS_MakeBool(0));
  return 0;
}

int op_bitshift(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &x = PS_TOP(1), &s = PS_TOP(0);
  if (PS_TYPE(x) != PST_INTEGER || PS_TYPE(s) != PST_INTEGER) return typecheck;
  // Held in 64 bits so that the most negative count can be negated below without overflow.
  int64_t shift = s.value.i;
  uint32_t v = (uint32_t)x.value.i;
  if (shift > 0) {
    // C++ leaves a shift by the full width undefined, so counts are taken modulo 32: 33 shifts by
    // 1, and 32 leaves the value unchanged.
    v <<= shift % 32;
  } else if (shift < 0) {
    // Negative values are complemented, shifted and complemented back, which fills with ones: -8
    // shifted by -1 goes to 7, then 3, then -4.
    int n = (int)((-shift) % 32);
    // An arithmetic shift: the sign bit is copied in.
    v = x.value.i >= 0 ? v >> n : ~(~v >> n);
  }
  PS_SetInt(x, (int32_t)v);
  PS_VSP--;
  return 0;
}

// Runs an executable file or string found by exec; other objects go back
// to the type dispatch.
int op_exec(PS_Frame *frame) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  // A literal object is its own result, so it stays on the stack.
  if (!(o.type & PSA_EXEC)) return 0;
  if (PS_TYPE(o) == PST_FILE) {
    if (!PS_fileptr(o.value.i)) return typecheck;
    // A stale object's slot belongs to another file now: nothing to run.
    if (!PS_fileobj(&o)) {
      PS_VSP--;
      return 0;
    }
    // Popped before the run, so that the file's code finds the operands beneath it on top.
    PS_VSP--;
    int r = PS_exec_File(o.value.i, frame->trace, 1);
    // An exit code is passed on here, not absorbed as loop_end does, so exit inside an executed
    // file can end a loop around exec.
    return r ? PS_EndFrame(frame, r) : 0;
  }
  if (PS_TYPE(o) == PST_STRING) {
    int32_t slot;
    if (int r = PS_objectstringfile(o, &slot)) return r;
    PS_VSP--;
    int r = PS_exec_File(slot, frame->trace, 1);
    // Closed before r is examined, so the temporary file's slot is released on errors and exits
    // too.
    PS_closefile(slot);
    return r ? PS_EndFrame(frame, r) : 0;
  }
  PS_VSP--;
  *frame->work = o;
  return PS_CASE_EXEC;
}

int op_if(PS_Frame *frame) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(1)) != PST_BOOLEAN) return typecheck;
  // Both operands are copied before the pop, since PS_TOP counts from the current stack pointer.
  bool yes = PS_TOP(1).value.i != 0;
  PSOBJ_Struct proc = PS_TOP(0);
  PS_VSP -= 2;
  if (!yes) return 0;
  *frame->work = proc;
  return PS_CASE_EXEC;
}

int op_ifelse(PS_Frame *frame) {
  PS_NEED(3);
  if (PS_TYPE(PS_TOP(2)) != PST_BOOLEAN) return typecheck;
  *frame->work = PS_TOP(2).value.i ? PS_TOP(1) : PS_TOP(0);
  PS_VSP -= 3;
  return PS_CASE_EXEC;
}

// The end of a loop: exit ends it normally, any other code ends the
// activation (it was signalled where it arose).
static inline int loop_end(PS_Frame *frame, int r) {
  return r == 0 || r == invalidexit ? 0 : PS_EndFrame(frame, r);
}

static inline int run(const PSOBJ_Struct &proc, PS_Frame *frame) {
  return Execute_PS_Array(proc.value.a, proc.length, frame->trace);
}

// Expects the procedure already popped, leaving initial, increment and limit, the first two known
// to be integers.
static int int_for(PS_Frame *frame, const PSOBJ_Struct &proc) {
  int32_t limit;
  PSOBJ_Struct &l = PS_TOP(0);
  if (PS_TYPE(l) == PST_INTEGER) {
    limit = l.value.i;
    PS_VSP--;
  } else {
    float f = PS_Pop("for.Limit");
    if (pop_errors) return typecheck;
    double t = trunc((double)f);
    // A real limit loses its fraction, so 1 1 3.9 runs for 1, 2 and 3. Converting a NaN or an
    // out-of-range value to int32_t would be undefined, hence the test before the cast.
    limit = (isnan(t) || t < -2147483648.0 || t > 2147483647.0) ? INT32_MIN : (int32_t)t;
  }
  int32_t increment = PS_TOP(0).value.i, i = PS_TOP(1).value.i;
  PS_VSP -= 2;
  // A zero step would never move the index towards the limit.
  if (increment == 0) return rangecheck;
  PS_LoopPasses passes = {PS_LoopPasses::INTEGER_FOR, 0, i, increment, limit, 0};
  int r = PS_RunLoop(proc.value.a, proc.length, frame->trace, &passes);
  // Must come before loop_end, which would take the zero code for a normal end.
  if (!r && passes.refused) return stackoverflow;
  return loop_end(frame, r);
}

static int real_for(PS_Frame *frame, const PSOBJ_Struct &proc) {
  float limit = PS_Pop("for.Limit");
  float increment = PS_Pop("for.Increment");
  float index = PS_Pop("for.Index");
  if (pop_errors) return typecheck;
  // Written with two negated comparisons so that a NaN is refused along with zero.
  if (!(increment > 0.0f) && !(increment < 0.0f)) return rangecheck;
  int r = 0;
  // The sign of the increment picks the bound, and the limit itself is included: 0 0.5 1 makes
  // three passes.
  while (increment > 0.0f ? index <= limit : index >= limit) {
    // Tested on each pass because the procedure may leave objects behind and fill the stack
    // gradually.
    if (PS_PushChecked(PS_MakeReal(index))) return stackoverflow;
    if ((r = run(proc, frame))) break;
    // Rounding accumulates in the float index, so a step such as 0.1 may pass the limit slightly
    // early and miss the final value.
    index = index + increment;
  }
  return loop_end(frame, r);
}

int op_for(PS_Frame *frame) {
  PS_NEED(4);
  PSOBJ_Struct proc = PS_TOP(0);
  if (!PS_IsProcedure(proc)) return typecheck;
  PS_VSP--;
  // With the procedure gone, depth 2 is the initial value and depth 1 the increment. A real limit
  // alone still gives an integer index.
  if (PS_TYPE(PS_TOP(2)) == PST_INTEGER && PS_TYPE(PS_TOP(1)) == PST_INTEGER)
    return int_for(frame, proc);
  return real_for(frame, proc);
}

int op_repeat(PS_Frame *frame) {
  PS_NEED(2);
  PSOBJ_Struct proc = PS_TOP(0);
  if (PS_TYPE(PS_TOP(1)) != PST_INTEGER || !PS_IsProcedure(proc)) return typecheck;
  int32_t count = PS_TOP(1).value.i;
  PS_VSP -= 2;
  PS_LoopPasses passes = {PS_LoopPasses::REPEAT, count, 0, 0, 0, 0};
  return loop_end(frame, PS_RunLoop(proc.value.a, proc.length, frame->trace, &passes));
}

int op_loop(PS_Frame *frame) {
  PS_NEED(1);
  PSOBJ_Struct proc = PS_TOP(0);
  if (!PS_IsProcedure(proc)) return typecheck;
  PS_VSP--;
  PS_LoopPasses passes = {PS_LoopPasses::FOREVER, 0, 0, 0, 0, 0};
  return loop_end(frame, PS_RunLoop(proc.value.a, proc.length, frame->trace, &passes));
}

// The code travels outwards through the nested activations until loop_end turns it into success;
// op_stop's code passes loop_end unchanged and is caught by op_stopped.
int op_exit(PS_Frame *frame) { return PS_EndFrame(frame, invalidexit); }
int op_stop(PS_Frame *frame) { return PS_EndFrame(frame, PS_Stopping); }

int op_stopped(PS_Frame *frame) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  int r;
  if (PS_IsProcedure(o)) {
    PS_VSP--;
    r = run(o, frame);
  } else if (o.type == (PST_OPERATOR | PSA_EXEC)) {
    PS_VSP--;
    // A bare executable operator runs as a one-element array made of the local copy, which stays
    // valid after the pop.
    r = Execute_PS_Array(&o, 1, frame->trace);
  } else {
    return typecheck;
  }
  PS_CallbackUnwind = 0;  // the error is taken here
  // Any nonzero code gives true, an exit that met no loop inside included. The push is checked
  // because the procedure may have left the stack full.
  if (PS_PushBoolean(r)) return stackoverflow;
  return 0;
}

static int32_t trace_depth(const exec_Trace_Struct *t) {
  int32_t n = 0;
  for (; t; t = t->parent) n++;
  return n;
}

int op_countexecstack(PS_Frame *frame) {
  PS_PushFast(PS_MakeInt(trace_depth(frame->trace)));
  return 0;
}

int op_execstack(PS_Frame *frame) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (PS_TYPE(a) != PST_ARRAY) return typecheck;
  int32_t n = trace_depth(frame->trace);
  // The whole depth must fit before the first element is stored.
  if (a.length < n) return rangecheck;
  if (!PS_Writable(a)) return invalidaccess;
  // Stored like put: a restore takes the elements back. The texts of
  // snippets the host runs are copies: their bytes are the host's.
  int32_t i = 0;
  for (const exec_Trace_Struct *t = frame->trace; t; t = t->parent) {
    PSOBJ_Struct o = PS_HostObject(t->object, (a.type & PSA_GLOBAL) != 0);
    // A null from PS_HostObject means failure only if the traced object was not null itself.
    if (PS_TYPE(o) == PST_NULL && PS_TYPE(t->object) != PST_NULL) return VMerror;
    if (int r = PS_put(&a, i++, &o)) return r;
  }
  // Shortens only the operand on the stack: a 10-element array at depth 4 comes back as its first
  // 4 elements.
  a.length = (uint16_t)n;
  return 0;
}

// Ends the whole process with status 0, running the C library's exit handlers; control does not
// return to the executor.
int op_quit(PS_Frame *) { exit(0); }

}  // namespace kernel_ops
