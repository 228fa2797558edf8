// The operators of filters and ciphers: filter, bytesavailable, the Type 1
// string ciphers with the charstring walk, and the IDEA string ciphers.
#include <string.h>

#include "charstring.h"
#include "codec.h"
#include "dict.h"
#include "exec.h"
#include "hostops.h"
#include "idea.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "psfilter.h"

namespace {

inline PSOBJ_Struct file_object(int32_t slot) { return PS_FileObj(slot); }

}  // namespace

namespace kernel_ops {

int op_bytesavailable(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_FILE) return typecheck;
  PS_FILE_Struct *f = PS_fileobj(&o);
  if (!f) return ioerror;
  o = PS_MakeInt(PS_bytesavailable(f));
  return 0;
}

int op_filter(PS_Frame *frame) {
  PS_NEED(1);
  PSOBJ_Struct name = PS_TOP(0);
  if (PS_TYPE(name) != PST_NAME) return typecheck;
  // A failed filter (or a failed chain of them) leaves the operands as
  // they were, whatever the open function popped or pushed.
  PS_KeptOperands kept(PS_VSP < 6 ? PS_VSP : 6);
  PS_VSP--;
  if (const PSOBJ_Struct *v = PS_dictvalue(PS_filterdict, name.value.i)) {
    *frame->work = *v;
    return PS_CASE_EXEC;
  }
  int32_t slot;
  if (int r = PS_fileFilter(name.value.i, &slot)) return kept.fail(r);
  PS_PushFast(file_object(slot));
  return 0;
}

static int op_type1cipher(bool decrypt) {
  PS_NEED(2);
  PSOBJ_Struct &s = PS_TOP(1), &key = PS_TOP(0);
  if (PS_TYPE(s) != PST_STRING || PS_TYPE(key) != PST_INTEGER) return typecheck;
  if (!PS_Writable(s)) return invalidaccess;
  uint16_t r = (uint16_t)key.value.i;
  r = decrypt ? cdecrypt(s.value.s, s.length, r) : cencrypt(s.value.s, s.length, r);
  PS_SetInt(key, r);
  return 0;
}

int op_type1decrypt(PS_Frame *) { return op_type1cipher(true); }
int op_type1encrypt(PS_Frame *) { return op_type1cipher(false); }

static int enumerate(const uint8_t *cs, int32_t length, int32_t leniv, PSOBJ_Struct handler,
                     bool *own);

// Errors of the walk itself leave the operands as they were; errors of the
// handlers' code were signalled where they arose.
int op_type1forall(PS_Frame *frame) {
  PS_NEED(3);
  PSOBJ_Struct cs = PS_TOP(2), leniv = PS_TOP(1), handler = PS_TOP(0);
  int ht = PS_TYPE(handler);
  if (PS_TYPE(cs) != PST_STRING || PS_TYPE(leniv) != PST_INTEGER || (ht != PST_ARRAY && ht != PST_DICT))
    return typecheck;
  PS_KeptOperands kept(3);
  PS_VSP -= 3;
  // A restore inside a handler must not release the charstring being read.
  PS_PinVM(cs.value.s);
  bool own = false;
  int r = enumerate(cs.value.s, cs.length, leniv.value.i, handler, &own);
  PS_UnpinVM();
  if (r == 0 || r == invalidexit) return 0;
  if (own) return kept.fail(r);
  return PS_EndFrame(frame, r);
}

// Whole 8-byte blocks only: a source of another length would have its
// last block written past the destination's length.
static int op_idea(bool decipher) {
  PS_NEED(3);
  PSOBJ_Struct &dst = PS_TOP(2), src = PS_TOP(1), key = PS_TOP(0);
  if (PS_TYPE(dst) != PST_STRING || PS_TYPE(src) != PST_STRING || PS_TYPE(key) != PST_UNICODESTRING)
    return typecheck;
  if (key.length != 8 || dst.length < src.length || src.length % 8 != 0) return rangecheck;
  if (!PS_Writable(dst)) return invalidaccess;
  uint16_t k[8];
  memcpy(k, key.value.us, sizeof k);
  if (decipher) decipher_str(src.value.s, dst.value.s, k, src.length / 2);
  else cipher_str(src.value.s, dst.value.s, k, src.length / 2);
  dst.length = src.length;
  PS_VSP -= 2;
  return 0;
}

int op_idecrypt(PS_Frame *) { return op_idea(true); }
int op_iencrypt(PS_Frame *) { return op_idea(false); }

// A charstring command to its handler: a procedure gets the code on the
// stack; a dictionary gives the procedure under the code, or under
// "Default" with the code on the stack.
static int run_handler(const PSOBJ_Struct &handler, int32_t command, bool *own) {
  *own = true;
  int t = PS_TYPE(handler);
  const PSOBJ_Struct *proc = &handler;
  bool push = true;
  if (t == PST_DICT) {
    proc = PS_dictvalue(handler.value.d, PS_INTKEY(command));
    push = proc == nullptr;
    if (!proc && !(proc = PS_dictvalue(handler.value.d, PS_LookUp_Name("Default", 0)))) return undefined;
  } else if (!(handler.type & PSA_EXEC) || (t != PST_ARRAY && t != PST_PACKEDARRAY)) {
    return typecheck;
  }
  if (push) {
    if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
    PS_PushFast(PS_MakeInt(command));
  }
  if (PS_TYPE(*proc) != PST_ARRAY && PS_TYPE(*proc) != PST_PACKEDARRAY) return typecheck;
  PSOBJ_Struct p = *proc;
  *own = false;
  return Execute_PS_Array(p.value.a, p.length, nullptr);
}

namespace {
// The walk: numbers go on the operand stack, commands to the handler;
// own tells an error of the walk itself from one of a handler.
struct Walk {
  PSOBJ_Struct handler;
  bool own;
};
}  // namespace

static int push_number(void *, CHS_Number n) {
  if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
  PS_PushFast(PS_MakeInt(n.i));
  return 0;
}

static int run_command(void *user, int op, CHS_Cursor *) {
  Walk *w = (Walk *)user;
  return run_handler(w->handler, op, &w->own);
}

static int enumerate(const uint8_t *cs, int32_t length, int32_t leniv, PSOBJ_Struct handler,
                     bool *own) {
  Walk w = {handler, true};
  CHS_Cursor c;
  CHS_Open(&c, cs, length > 0 ? (uint32_t)length : 0, leniv, 1);
  const CHS_Walk walk = {CHS_TYPE1, push_number, run_command, &w};
  int r = CHS_Run(&c, &walk);
  *own = w.own;
  return r;
}

}  // namespace kernel_ops

int Enumerate_CS(const uint8_t *cs, int32_t length, int32_t leniv, PSOBJ_Struct handler) {
  bool own;
  return kernel_ops::enumerate(cs, length, leniv, handler, &own);
}
