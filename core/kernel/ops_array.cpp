// Array and dictionary operators, the packing flag and the dictionary
// stack. Every case tests its operands before it changes anything; the
// executor puts the stack depth back when a case fails.
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "restrict.h"
#include "objtext.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

int32_t Trace_Name_ID;

namespace {

const int32_t kMaxElements = 262144;

inline bool is_dictlike(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return t == PST_DICT || t == PST_EXTENDED;
}

inline bool is_arraylike(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return t == PST_ARRAY || t == PST_PACKEDARRAY;
}

inline bool is_stringlike(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return t == PST_STRING || t == PST_UNICODESTRING;
}

// The key of get and put: the dictionary keys, and reals by their text.
int store_key(const PSOBJ_Struct &k, int32_t *key) {
  if (PS_TYPE(k) == PST_REAL) {
    int32_t id = PS_cvn(k, 1);
    if (id < 0) return limitcheck;
    *key = id;
    return 0;
  }
  return PS_dictkey(k, 0, key);
}

// The restricted state's refusal of a store of the key into the dictionary.
bool guarded(const PS_Dict_Struct *d, const PSOBJ_Struct &k) {
  int32_t key;
  if (PS_GuardedDict(d) || PS_DictStoreRule(d) == PS_STORE_REFUSED) return true;
  return PS_dictkey(k, -1, &key) == 0 && PS_GuardedKey(d, key);
}

// A key that is only looked up: an absent string name is found nowhere.
// 1 found-able key, 0 absent name, or an error code (negative).
int lookup_key(const PSOBJ_Struct &k, int32_t *key) {
  int r = PS_dictkey(k, -1, key);
  if (r == 0) return 1;
  if (r == undefined) return 0;
  return -r;
}

// A store of this value into a global container must pass the check.
inline bool global_ok(bool global, const PSOBJ_Struct &v) { return !global || PS_gcheck(v); }

// Definitions under the traced name are reported before they are made.
void trace_define(const PSOBJ_Struct &k, const PSOBJ_Struct &v) {
  if (PS_TYPE(k) != PST_NAME || k.value.i != Trace_Name_ID) return;
  message("define ", PS_Name(k.value.i));
  message("    to ", PS_objtext(v));
}

// The n stack objects from position first become one new array in the
// current VM (no storage for n = 0), which replaces everything from
// position base up.
int make_array(int32_t first, int32_t n, int32_t base, int type, bool stamp) {
  if (VM_Global)
    for (int32_t i = first; i < first + n; i++)
      if (!PS_gcheck(PS_VStack[i])) return invalidaccess;
  if (n > PS_MAXLENGTH) return rangecheck;
  PSOBJ_Struct *e = nullptr;
  if (n > 0) {
    e = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), (uint32_t)n);
    if (!e) return VMerror;
    memcpy(e, PS_VStack + first, sizeof(PSOBJ_Struct) * (size_t)n);
  }
  uint8_t level = (uint8_t)PS_SaveLevel();
  if (stamp)
    for (int32_t i = 0; i < n; i++) e[i].levels = (uint8_t)((e[i].levels & 0xF0) | level);
  PSOBJ_Struct a = PS_MakeObj(type | (VM_Global ? PSA_GLOBAL : 0));
  a.levels = (uint8_t)PS_AllocLevel();
  a.value.a = e;
  a.length = (uint16_t)n;
  PS_VSP = base;
  PS_PushFast(a);
  return 0;
}

}  // namespace

namespace kernel_ops {

int op_array(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &n = PS_TOP(0);
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  if ((uint32_t)n.value.i > (uint32_t)kMaxElements) return rangecheck;
  // The length field holds 16 bits: a longer array could not be used.
  if (n.value.i > PS_MAXLENGTH) return rangecheck;
  PSOBJ_Struct a = PS_array(n.value.i);
  if (n.value.i > 0 && !a.value.a) return VMerror;
  PS_TOP(0) = a;
  return 0;
}

int op_endarray(PS_Frame *) {
  if (PS_VSP == 0) return stackunderflow;
  int32_t at = PS_VSP - 1;
  while (at >= 0 && PS_TYPE(PS_VStack[at]) != PST_MARK) at--;
  if (at < 0) return unmatchedmark;
  return make_array(at + 1, PS_VSP - at - 1, at, PST_ARRAY, true);
}

// Packed arrays keep their elements' levels.
int op_packedarray(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct count = PS_TOP(0);
  if (PS_TYPE(count) != PST_INTEGER) return typecheck;
  int32_t n = count.value.i;
  if (n < 0) return rangecheck;
  if (n > PS_VSP - 1) return stackunderflow;
  int32_t at = PS_VSP - 1 - n;
  return make_array(at, n, at, PST_PACKEDARRAY | PSA_NOWRITE, false);
}

int op_setpacking(PS_Frame *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_BOOLEAN) return typecheck;
  CurrentPacking = PS_TOP(0).value.i ? 1 : 0;
  PS_VSP--;
  return 0;
}

int op_currentpacking(PS_Frame *) {
  PS_PushFast(PS_MakeBool(CurrentPacking != 0));
  return 0;
}

int op_length(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int32_t n;
  switch (PS_TYPE(o)) {
    case PST_DICT:
      // Read unsigned: a dictionary grown past 32767 entries stays counted.
      n = o.value.d ? o.value.d->count : 0;
      break;
    case PST_ARRAY:
    case PST_PACKEDARRAY:
    case PST_STRING:
    case PST_UNICODESTRING:
      n = o.length;
      break;
    case PST_NAME:
      n = (int32_t)strlen(PS_Name(o.value.i));
      break;
    case PST_INTEGER:
    case PST_REAL:
      if (!o.length) return typecheck;
      n = o.length;
      break;
    default:
      return typecheck;
  }
  o = PS_MakeInt(n);
  return 0;
}

int op_get(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct c = PS_TOP(1), k = PS_TOP(0);
  if (is_dictlike(c)) {
    int32_t key;
    if (int r = store_key(k, &key)) return r;
    PSOBJ_Struct *v = PS_dictvalue(c.value.d, key);
    if (!v) return undefined;
    PS_VSP--;
    PS_TOP(0) = *v;
    return 0;
  }
  if (PS_TYPE(k) != PST_INTEGER) return typecheck;
  int32_t i = k.value.i;
  PSOBJ_Struct r;
  switch (PS_TYPE(c)) {
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      if (i < 0 || i >= c.length) return rangecheck;
      r = c.value.a[i];
      break;
    case PST_STRING:
      if (i < 0 || i >= c.length) return rangecheck;
      r = PS_MakeInt(c.value.s[i]);
      break;
    case PST_UNICODESTRING:
      if (i < 0 || i >= c.length) return rangecheck;
      r = PS_MakeInt(PS_GetUnit(c, i));
      break;
    case PST_INTEGER:
    case PST_REAL: {
      if (!c.length) return typecheck;
      if (i < 0 || i >= c.length) return rangecheck;
      const uint8_t *at = (const uint8_t *)c.value.p + 4 * (size_t)i;
      if (PS_TYPE(c) == PST_INTEGER) {
        int32_t v;
        memcpy(&v, at, sizeof v);
        r = PS_MakeInt(v);
      } else {
        float v;
        memcpy(&v, at, sizeof v);
        r = PS_MakeReal(v);
      }
      break;
    }
    default:
      return typecheck;
  }
  PS_VSP--;
  PS_TOP(0) = r;
  return 0;
}

// put and .forceput; the latter skips the access and global-store tests
// of dictionaries and arrays.
static int put(bool force) {
  PS_NEED(3);
  PSOBJ_Struct c = PS_TOP(2), k = PS_TOP(1), v = PS_TOP(0);
  // Document code must not plant what runs later with the host's rights.
  if (force && PS_Restricted()) return invalidaccess;
  if (is_dictlike(c)) {
    PS_Dict_Struct *d = c.value.d;
    if (!force && (d->flags & PSA_NOWRITE)) return invalidaccess;
    if (guarded(d, k)) return invalidaccess;
    if (!force && !global_ok(d->flags & PSA_GLOBAL, v)) return invalidaccess;
    PS_VSP -= 3;
    int32_t key;
    if (int r = store_key(k, &key)) return r;
    trace_define(k, v);
    return PS_define(d, key, &v);
  }
  int t = PS_TYPE(c);
  if (t == PST_ARRAY && PS_TYPE(k) == PST_INTEGER) {
    if (!force && !PS_Writable(c)) return invalidaccess;
    if (!force && !global_ok(c.type & PSA_GLOBAL, v)) return invalidaccess;
    PS_VSP -= 3;
    return PS_put(&c, k.value.i, &v);
  }
  if (is_stringlike(c) && PS_TYPE(k) == PST_INTEGER && PS_TYPE(v) == PST_INTEGER) {
    // Read-only strings may lie outside VM (the host's texts): never forced.
    if (!PS_Writable(c)) return invalidaccess;
    PS_VSP -= 3;
    int32_t i = k.value.i;
    if (i < 0 || i >= c.length) return rangecheck;
    if (t == PST_STRING)
      c.value.s[i] = (uint8_t)v.value.i;
    else
      PS_SetUnit(c, i, (uint16_t)v.value.i);
    return 0;
  }
  return typecheck;
}

int op_put(PS_Frame *) { return put(false); }
int op_forceput(PS_Frame *) { return put(true); }

int op_getinterval(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct &c = PS_TOP(2);
  PSOBJ_Struct index = PS_TOP(1), count = PS_TOP(0);
  if (PS_TYPE(index) != PST_INTEGER || PS_TYPE(count) != PST_INTEGER) return typecheck;
  int t = PS_TYPE(c);
  if (!is_stringlike(c) && !is_arraylike(c)) return typecheck;
  int64_t i = index.value.i, n = count.value.i;
  if (i < 0 || n < 0 || i + n > c.length) return rangecheck;
  if (i) {
    if (t == PST_STRING)
      c.value.s += i;
    else if (t == PST_UNICODESTRING)
      c.value.s += 2 * i;
    else
      c.value.a += i;
  }
  c.length = (uint16_t)n;
  PS_VSP -= 2;
  return 0;
}

int op_putinterval(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct dst = PS_TOP(2), index = PS_TOP(1), src = PS_TOP(0);
  int t = PS_TYPE(dst);
  if (PS_TYPE(index) != PST_INTEGER || PS_TYPE(src) != t) return typecheck;
  if (!PS_Writable(dst)) return invalidaccess;
  if (!is_stringlike(dst) && t != PST_ARRAY) return typecheck;
  int64_t at = index.value.i;
  if (at < 0 || at + src.length > dst.length) return rangecheck;
  int32_t n = src.length;
  if (t == PST_ARRAY) {
    // Stored like put: a restore takes the elements back, and a global
    // array takes no local object, so none can outlive its VM.
    if (dst.type & PSA_GLOBAL)
      for (int32_t i = 0; i < n; i++)
        if (!PS_gcheck(src.value.a[i])) return invalidaccess;
    PS_VSP -= 3;
    // An interval of the destination itself is read before it is overwritten.
    bool backward = (uintptr_t)src.value.a < (uintptr_t)(dst.value.a + at);
    for (int32_t j = 0; j < n; j++) {
      int32_t i = backward ? n - 1 - j : j;
      PSOBJ_Struct v = src.value.a[i];
      if (int r = PS_put(&dst, (int32_t)at + i, &v)) return r;
    }
    return 0;
  }
  PS_VSP -= 3;
  if (n) {
    size_t unit = t == PST_STRING ? 1 : 2;
    memmove(dst.value.s + unit * (size_t)at, src.value.s, unit * (size_t)n);
  }
  return 0;
}

int op_aload(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct a = PS_TOP(0);
  if (!is_arraylike(a)) return typecheck;
  int32_t base = PS_VSP - 1;
  if (base + a.length + 1 > PS_VSTACK_SIZE - 1) return stackoverflow;
  if (a.length) memmove(PS_VStack + base, a.value.a, sizeof(PSOBJ_Struct) * a.length);
  PS_VSP = base + a.length;
  PS_PushFast(a);
  return 0;
}

int op_astore(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct a = PS_TOP(0);
  if (PS_TYPE(a) != PST_ARRAY) return typecheck;
  if (PS_VSP < a.length + 1) return stackunderflow;
  if (!PS_Writable(a)) return invalidaccess;
  int32_t base = PS_VSP - 1 - a.length;
  if (a.type & PSA_GLOBAL)
    for (int32_t i = 0; i < a.length; i++)
      if (!PS_gcheck(PS_VStack[base + i])) return invalidaccess;
  for (int32_t i = 0; i < a.length; i++)
    if (int r = PS_put(&a, i, &PS_VStack[base + i])) return r;
  PS_VSP = base;
  PS_PushFast(a);
  return 0;
}

// An integer key carries bit 31; forall gives back its low 31 bits.
static inline int32_t int_key_value(int32_t key) {
  uint32_t low = (uint32_t)key & 0x7FFFFFFFu;
  return (int32_t)(low & 0x40000000u ? low | 0x80000000u : low);
}

int op_forall(PS_Frame *frame) {
  PS_NEED(2);
  PSOBJ_Struct c = PS_TOP(1), proc = PS_TOP(0);
  if (!PS_IsProcedure(proc)) return typecheck;
  int t = PS_TYPE(c);
  if (!is_dictlike(c) && !is_arraylike(c) && !is_stringlike(c)) return typecheck;
  if (is_dictlike(c) && !c.value.d) return typecheck;
  PS_VSP -= 2;
  int32_t n = t == PST_DICT ? c.value.d->count : c.length;
  PS_PinVM(c.value.p);
  int r = 0;
  bool overflow = false;
  for (int32_t i = 0; i < n && !r; i++) {
    // The pushes below are not tested one by one.
    if (PS_VSP > PS_VSTACK_LIMIT) {
      overflow = true;
      break;
    }
    switch (t) {
      case PST_ARRAY:
      case PST_PACKEDARRAY:
        PS_PushFast(c.value.a[i]);
        break;
      case PST_STRING:
        PS_PushFast(PS_MakeInt(c.value.s[i]));
        break;
      case PST_UNICODESTRING:
        PS_PushFast(PS_MakeInt(PS_GetUnit(c, i)));
        break;
      default: {
        // The entries are read anew each time; the procedure (or a restore)
        // may have removed some, and no entry beyond the count is read.
        const PS_Dict_Struct *d = c.value.d;
        if (i >= d->count) {
          n = 0;
          continue;
        }
        const PS_DictEntry_Struct &e = d->entries[i];
        int32_t key = e.key;
        PS_PushFast(key < 0 ? PS_MakeInt(int_key_value(key)) : PS_MakeName(key, 0));
        PS_PushFast(e.value);
        break;
      }
    }
    r = Execute_PS_Array(proc.value.a, proc.length, frame->trace);
  }
  PS_UnpinVM();
  if (overflow) return stackoverflow;
  return r == 0 || r == invalidexit ? 0 : PS_EndFrame(frame, r);
}

int op_dict(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &n = PS_TOP(0);
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  if ((uint32_t)n.value.i > (uint32_t)kMaxElements) return rangecheck;
  // The header's room is a 16-bit field.
  if (n.value.i + 1 > PS_MAXLENGTH) return rangecheck;
  PS_Dict_Struct *d = PS_dict(n.value.i + 1);
  if (!d) return VMerror;
  PS_TOP(0) = PS_DictObject(d);
  return 0;
}

int op_maxlength(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &d = PS_TOP(0);
  if (PS_TYPE(d) != PST_DICT) return typecheck;
  d = PS_MakeInt(d.value.d ? d.value.d->maxlength : 0);
  return 0;
}

int op_begin(PS_Frame *) {
  PS_NEED(1);
  if (!is_dictlike(PS_TOP(0)) || !PS_TOP(0).value.d) return typecheck;
  if (int r = PS_begin(PS_TOP(0).value.d)) return r;
  PS_VSP--;
  return 0;
}

int op_end(PS_Frame *) {
  if (PS_Dict_Stack_Size <= 3) return dictstackunderflow;
  return PS_end();
}

int op_def(PS_Frame *) {
  PS_NEED(2);
  PS_Dict_Struct *d = PS_Dict_Stack[PS_Dict_Stack_Size - 1];
  PSOBJ_Struct k = PS_TOP(1), v = PS_TOP(0);
  if ((d->flags & PSA_NOWRITE) || guarded(d, k)) return invalidaccess;
  if (!global_ok(d->flags & PSA_GLOBAL, v)) return invalidaccess;
  int32_t key;
  if (int r = PS_dictkey(k, 0, &key)) return r;
  trace_define(k, v);
  if (int r = PS_define(d, key, &v)) return r;
  PS_VSP -= 2;
  return 0;
}

int op_undef(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct d = PS_TOP(1), k = PS_TOP(0);
  if (PS_TYPE(d) != PST_DICT || !d.value.d) return typecheck;
  if ((d.value.d->flags & PSA_NOWRITE) || guarded(d.value.d, k)) return invalidaccess;
  int32_t key;
  if (int r = PS_dictkey(k, 0, &key)) return r;
  int r = PS_undef(d.value.d, key);
  if (r && r != undefined) return r;
  PS_VSP -= 2;
  return 0;
}

int op_load(PS_Frame *) {
  PS_NEED(1);
  int32_t key;
  int found = lookup_key(PS_TOP(0), &key);
  if (found < 0) return -found;
  if (!found) return undefined;
  PS_Dict_Struct *d = PS_where(key);
  if (!d) return undefined;
  PS_TOP(0) = *PS_dictvalue(d, key);
  return 0;
}

int op_known(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct d = PS_TOP(1);
  if (!is_dictlike(d) || !d.value.d) return typecheck;
  int32_t key;
  int found = lookup_key(PS_TOP(0), &key);
  // A key of a type no entry can have is simply not there (PDF readers in
  // PostScript ask with arrays).
  if (found == -typecheck && PS_TYPE(PS_TOP(0)) != PST_NULL) found = 0;
  if (found < 0) return -found;
  PS_TOP(1) = PS_MakeBool(found && PS_known(d.value.d, key) >= 0);
  PS_VSP--;
  return 0;
}

int op_where(PS_Frame *) {
  PS_NEED(1);
  int32_t key;
  int found = lookup_key(PS_TOP(0), &key);
  if (found < 0) return -found;
  PS_Dict_Struct *d = found ? PS_where(key) : nullptr;
  PS_VSP--;
  if (d) PS_PushFast(PS_DictObject(d));
  PS_PushBoolean(d != nullptr);
  return 0;
}

static int push_dict(PS_Dict_Struct *d) {
  PS_PushFast(PS_DictObject(d));
  return 0;
}

int op_errordict(PS_Frame *) { return push_dict(PS_errordict); }
int op_systemdict(PS_Frame *) { return push_dict(PS_systemdict); }
int op_globaldict(PS_Frame *) { return push_dict(PS_globaldict); }
int op_userdict(PS_Frame *) { return push_dict(PS_userdict); }
int op_customdict(PS_Frame *) { return push_dict(PS_customdict); }

// Font programs reach their private procedures through it with the key the
// Type 1 format publishes; any other key is refused.
int op_internaldict(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &key = PS_TOP(0);
  if (PS_TYPE(key) != PST_INTEGER) return typecheck;
  if (key.value.i != 1183615869) return invalidaccess;
  key = PS_DictObject(PS_internaldict);
  return 0;
}

int op_currentdict(PS_Frame *) {
  PS_Dict_Struct *d = PS_Dict_Stack[PS_Dict_Stack_Size - 1];
  PSOBJ_Struct o = PS_DictObject(d);
  if (d->kind != PS_Types[PST_DICT].id) o.type = PST_EXTENDED;
  PS_PushFast(o);
  return 0;
}

int op_countdictstack(PS_Frame *) {
  PS_PushFast(PS_MakeInt(PS_Dict_Stack_Size));
  return 0;
}

int op_cleardictstack(PS_Frame *) {
  if (PS_Dict_Stack_Size > 3) PS_Dict_Stack_Size = 3;
  PS_ForgetLookups();
  return 0;
}

int op_dictstack(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (PS_TYPE(a) != PST_ARRAY) return typecheck;
  if (a.length < PS_Dict_Stack_Size) return rangecheck;
  if (!PS_Writable(a)) return invalidaccess;
  // Stored with undo logging: a restore must not leave an older array
  // holding a dictionary it frees.
  for (int32_t i = 0; i < PS_Dict_Stack_Size; i++) {
    PSOBJ_Struct d = PS_DictObject(PS_Dict_Stack[i]);
    if (int r = PS_put(&a, i, &d)) return r;
  }
  a.length = (uint16_t)PS_Dict_Stack_Size;
  return 0;
}

}  // namespace kernel_ops
