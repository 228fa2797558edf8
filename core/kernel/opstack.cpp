// The operand stack, the print line behind the print operators, and the
// memory settings.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "findel_config.h"
#include "objtext.h"
#include "bracket.h"
#include "opstack.h"
#include "psfile.h"
#include "vm.h"
#include "xrt.h"

// Keeps the operand stack in an array allocated from VM, with PS_VSP as the index of the next free
// slot, so the top operand sits at PS_VSP - 1. The pushes here test for a full stack before they
// write, and those given host text or units copy them into VM first. A successful pop lowers
// PS_VSP and leaves the slot's contents in place. Printed text gathers in PS_outBuffer until a
// newline, a full line or PS_flush hands it to message. PS_InitStacks must run before the first
// push.
PSOBJ_Struct *PS_VStack;
int32_t PS_VSP;
int32_t pop_errors;

char *PS_outBuffer;
int32_t PS_outBufferSize = 75;
int32_t PS_outBufferPointer;

int PS_InitStacks(void) {
  PS_outBuffer = (char *)VM_Alloc(&VM, 1, PS_OUTBUFFER_SIZE);
  PS_outBufferSize = 75;
  PS_outBufferPointer = 0;
  PS_VStack = (PSOBJ_Struct *)VM_Alloc(&VM, sizeof(PSOBJ_Struct), PS_VSTACK_SIZE);
  PS_VSP = 0;
  PS_File = (PS_FILE_Struct *)VM_Alloc(&VM, sizeof(PS_FILE_Struct), PS_FILESLOTS + 1);
  // One failed allocation fails the whole setup, and PS_File is nulled so that it is not left set
  // beside a missing stack or print buffer.
  if (!PS_outBuffer || !PS_VStack || !PS_File) {
    PS_File = nullptr;
    return 1;
  }
  _PS_initFiles();
  return 0;
}

int PS_clear(void) {
  PS_VSP = 0;
  return 0;
}

// The object is copied into its slot, so callers may pass a local, as PS_Push and PS_PushI do.
int PS_PushObj(const PSOBJ_Struct *obj) {
  if (PS_VSP >= PS_VSTACK_SIZE) {
    message("PS Emulation value stack overflow", nullptr);
    return 1;
  }
  PS_VStack[PS_VSP++] = *obj;
  return 0;
}

int PS_Push(float value) {
  PSOBJ_Struct o = PS_MakeReal(value);
  return PS_PushObj(&o);
}

int PS_PushI(int32_t value) {
  PSOBJ_Struct o = PS_MakeInt(value);
  return PS_PushObj(&o);
}

// Checked like the other pushes: a full stack must not be written past.
int PS_PushBoolean(int32_t value) {
  PSOBJ_Struct o = PS_MakeBool(value);
  return PS_PushObj(&o);
}

int PS_PushString(const char *text, int copy) {
  if (PS_VSP >= PS_VSTACK_SIZE) {
    message("PS-ERROR: ", "operand stack overflow");
    return 1;
  }
  size_t n = strlen(text);
  if (n > PS_MAXLENGTH) return rangecheck;  // the length field would wrap
  // The host's text is never a window on its memory: without a copy asked
  // for, PostScript gets a read-only one.
  PSOBJ_Struct o = PS_MakeObj(PST_STRING | (copy ? 0 : PSA_READONLY));
  uint8_t *s = (uint8_t *)VMAlloc(1, (uint32_t)n + 1);
  if (!s) return VMerror;
  // The NUL is copied too but not counted in the length: "abc" takes 4 bytes and gets length 3.
  memcpy(s, text, n + 1);
  o.type |= VM_Global ? PSA_GLOBAL : 0;
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.s = s;
  o.length = (uint16_t)n;
  PS_VStack[PS_VSP++] = o;
  return 0;
}

namespace {

// Allocates the string object without filling or pushing it; the caller writes the contents and
// then stores the object. PS_VSP is untouched here, so a failure leaves the stack as it was. With
// n of 0 one unit is still allocated.
int push_vm_copy(int type, int32_t unit, int32_t n, PSOBJ_Struct *o) {
  if (PS_VSP >= PS_VSTACK_SIZE) return stackoverflow;
  if (n < 0 || n > PS_MAXLENGTH) return rangecheck;
  *o = PS_MakeObj(type);
  o->value.s = (uint8_t *)VMAlloc(unit, (uint32_t)n + 1);
  if (!o->value.s) return VMerror;
  o->length = (uint16_t)n;
  o->type |= VM_Global ? PSA_GLOBAL : 0;
  o->levels = (uint8_t)PS_AllocLevel();
  return 0;
}

}  // namespace

int PS_PushBytesCopy(const uint8_t *bytes, int32_t n) {
  PSOBJ_Struct o;
  if (int code = push_vm_copy(PST_STRING, 1, n, &o)) return code;
  if (n) memcpy(o.value.s, bytes, (size_t)n);
  PS_VStack[PS_VSP++] = o;
  return 0;
}

int PS_PushUnitsCopy(const uint16_t *units, int32_t n) {
  PSOBJ_Struct o;
  if (int code = push_vm_copy(PST_UNICODESTRING, 2, n, &o)) return code;
  for (int32_t i = 0; i < n; i++) PS_SetUnit(o, i, units[i]);
  PS_VStack[PS_VSP++] = o;
  return 0;
}

// Text over PS_MAXLENGTH is cut, not refused as in PS_PushString, and null text gives an empty
// string. A failed allocation returns a null object, so callers must test the type before using
// the result.
PSOBJ_Struct PS_HostCopy(const char *text, size_t n) {
  if (!text) n = 0;
  if (n > PS_MAXLENGTH) n = PS_MAXLENGTH;
  PSOBJ_Struct o = PS_MakeObj(PST_STRING | PSA_READONLY | (VM_Global ? PSA_GLOBAL : 0));
  uint8_t *copy = (uint8_t *)VMAlloc(1, (uint32_t)n + 1);
  if (!copy) return PS_MakeObj(PST_NULL);
  if (n) memcpy(copy, text, n);
  copy[n] = 0;
  o.value.s = copy;
  o.length = (uint16_t)n;
  o.levels = (uint8_t)PS_AllocLevel();
  return o;
}

PSOBJ_Struct PS_HostObject(const PSOBJ_Struct &o, bool global) {
  int t = PS_TYPE(o);
  // Only a non-empty string outside VM needs copying; other objects go back unchanged.
  if ((t != PST_STRING && t != PST_UNICODESTRING) || o.length == 0 || PS_InVM(o.value.s)) return o;
  int32_t was = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  // The allocation mode is switched just for this copy. No return may be added before both
  // variables are restored below.
  VM_Global = global;
  VM_Dict = nullptr;
  // The length counts units, so a Unicode string of 5 units needs 10 bytes.
  uint32_t bytes = (uint32_t)o.length * (t == PST_STRING ? 1 : 2);
  uint8_t *copy = (uint8_t *)VMAlloc(1, bytes);
  PSOBJ_Struct r = PS_MakeObj(PST_NULL);
  if (copy) {
    memcpy(copy, o.value.s, bytes);
    r = PS_MakeObj(t | PSA_READONLY | (o.type & PSA_EXEC) | (global ? PSA_GLOBAL : 0));
    r.value.s = copy;
    r.length = o.length;
    r.levels = (uint8_t)PS_AllocLevel();
  }
  VM_Global = was;
  VM_Dict = heap;
  return r;
}

// An operand of another type is consumed and read as false; pop_errors is not raised, unlike in
// PS_Pop.
int32_t PS_PopBoolean(void) {
  if (PS_VSP <= 0) return 0;
  const PSOBJ_Struct &o = PS_VStack[--PS_VSP];
  if (PS_TYPE(o) != PST_BOOLEAN) {
    message("Internal error: ", "Not a boolean when axpected");
    return 0;
  }
  return o.value.i;
}

float PS_Pop(const char *opname) {
  if (PS_VSP <= 0) {
    message("PS Emulation arithmetic stack underflow", opname);
    pop_errors++;
    return 0.1234567f;
  }
  // The operand is only looked at here and removed once its type is known, so a non-number stays
  // on the stack. The numbers returned on failure are ordinary floats; a caller detects the
  // failure by a rise in pop_errors.
  const PSOBJ_Struct &o = PS_VStack[PS_VSP - 1];
  if (PS_TYPE(o) == PST_REAL) {
    PS_VSP--;
    return o.value.f;
  }
  if (PS_TYPE(o) == PST_INTEGER) {
    PS_VSP--;
    return (float)o.value.i;
  }
  char text[96];
  snprintf(text, sizeof text, "Non float value: %s for operator: ", PS_Types[PS_TYPE(o)].name);
  message(text, opname);
  Print_Stack();
  pop_errors++;
  return 0.12345f;
}

// The pointer refers to the slot just freed, so the next push overwrites it. Copy the object
// before pushing.
PSOBJ_Struct *PS_PopObj(const char *opname) {
  if (PS_VSP <= 0) {
    message("PS Emulation arithmetic stack underflow", opname);
    pop_errors++;
    return nullptr;
  }
  return &PS_VStack[--PS_VSP];
}

// The result is a heap block from _xmalloc that the caller must release. An empty stack or another
// type gives null and leaves the stack alone.
char *PS_PopString(void) {
  if (PS_VSP <= 0 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING) return nullptr;
  const PSOBJ_Struct &o = PS_VStack[--PS_VSP];
  char *copy = (char *)_xmalloc((size_t)o.length + 1, "PopString");
  if (!copy) return nullptr;
  if (o.length) memcpy(copy, o.value.s, o.length);
  copy[o.length] = 0;
  return copy;
}

// Nested arrays are opened while depth is above 0, and deeper ones are printed through PS_objtext.
// Print_Stack passes 1, so an array on the stack shows its elements, but an array inside that one
// is not opened.
void Print_PS_Array(const PSOBJ_Struct *e, int32_t n, int depth, int executable) {
  PS_print(executable ? "{" : "[", 1);
  for (int32_t i = 0; i < n; i++) {
    if (i) PS_print(" ", 1);
    if (PS_TYPE(e[i]) == PST_ARRAY && depth > 0) {
      Print_PS_Array(e[i].value.a, e[i].length, depth - 1, e[i].type & PSA_EXEC);
    } else {
      const char *t = PS_objtext(e[i]);
      PS_print(t, (int32_t)strlen(t));
    }
  }
  PS_print(executable ? "}" : "]", 1);
}

void Print_Stack(void) {
  PS_print("Operand stack: ", 15);
  Print_PS_Array(PS_VStack, PS_VSP, 1, 0);
  PS_flush();
}

void PS_print(const char *bytes, int32_t n) {
  if (!PS_outBuffer) return;
  for (int32_t i = 0; i < n; i++) {
    char c = bytes[i];
    if (c == '\n') {
      PS_flush();
      continue;
    }
    if (PS_outBufferPointer >= PS_outBufferSize) {
      // Break the line at its last blank; a word longer than the line is
      // cut at the column limit.
      int32_t blank = PS_outBufferPointer - 1;
      while (blank >= 0 && PS_outBuffer[blank] != ' ') blank--;
      if (blank >= 0) {
        // With 75 columns filled and the last blank at index 70, 70 characters are sent, the blank
        // is dropped and 75 - 70 - 1 = 4 characters start the next line.
        int32_t keep = PS_outBufferPointer - blank - 1;
        PS_outBufferPointer = blank;
        PS_flush();
        memmove(PS_outBuffer, PS_outBuffer + blank + 1, (size_t)keep);
        PS_outBufferPointer = keep;
      } else {
        PS_flush();
      }
    }
    PS_outBuffer[PS_outBufferPointer++] = c;
  }
}

void PS_flush(void) {
  if (!PS_outBuffer || PS_outBufferPointer <= 0) return;
  // The NUL goes one past the text, at index 75 for a full line, so the buffer must be larger than
  // the column limit. An empty line sends no message.
  PS_outBuffer[PS_outBufferPointer] = 0;
  message(": ", PS_outBuffer);
  PS_outBufferPointer = 0;
}

// The default serves only for a missing or empty setting. Text without a leading number gives 0,
// and "12k" gives 12.
int32_t PS_sysparam(const char *key, int32_t def) {
  const char *v = KRVValue("memory", key);
  if (!v || !*v) return def;
  errno = 0;
  long n = strtol(v, nullptr, 10);
  // Values that do not fit are clamped by sign: 3000000000 becomes INT32_MAX.
  if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) return n < 0 ? INT32_MIN : INT32_MAX;
  return (int32_t)n;
}

float Sqrt(float x) { return x < 0 ? 0.0f : (float)sqrt((double)x); }

// The angle is in degrees from -180 to 180: y = 1, x = -1 gives 135, and y = -1, x = 0 gives -90.
float Atan2(float y, float x) { return (float)(atan2((double)y, (double)x) * 180.0 / M_PI); }
