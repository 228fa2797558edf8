// Array and dictionary operators and the dictionary stack: the cases that
// the executor, the error records and the start-up code rely on.
#include <string.h>

#include "dict.h"
#include "kernelcase.h"
#include "save.h"
#include "vm.h"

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

// A key that is only looked up: an absent string name is found nowhere.
// 1 found-able key, 0 absent name, or an error code (negative).
int lookup_key(const PSOBJ_Struct &k, int32_t *key) {
  int r = PS_dictkey(k, -1, key);
  if (r == 0) return 1;
  if (r == undefined) return 0;
  return -r;
}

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
  int32_t n = PS_VSP - at - 1;
  if (VM_Global)
    for (int32_t i = at + 1; i < PS_VSP; i++)
      if (!PS_gcheck(PS_VStack[i])) return invalidaccess;
  PSOBJ_Struct a = PS_MakeObj(PST_ARRAY | (VM_Global ? PSA_GLOBAL : 0));
  a.levels = (uint8_t)PS_AllocLevel();
  if (n > 0) {
    if (n > PS_MAXLENGTH) return limitcheck;
    PSOBJ_Struct *e = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), (uint32_t)n);
    if (!e) return VMerror;
    uint8_t level = (uint8_t)PS_SaveLevel();
    for (int32_t i = 0; i < n; i++) {
      e[i] = PS_VStack[at + 1 + i];
      e[i].levels = (uint8_t)((e[i].levels & 0xF0) | level);
    }
    a.value.a = e;
    a.length = (uint16_t)n;
  }
  PS_VSP = at;
  PS_PushFast(a);
  return 0;
}

int op_length(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int32_t n;
  switch (PS_TYPE(o)) {
    case PST_DICT:
      n = (int16_t)o.value.d->count;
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
      r = PS_MakeInt(c.value.us[i]);
      break;
    case PST_INTEGER:
    case PST_REAL:
      if (!c.length) return typecheck;
      if (i < 0 || i >= c.length) return rangecheck;
      r = PS_TYPE(c) == PST_INTEGER ? PS_MakeInt(((const int32_t *)c.value.p)[i])
                                    : PS_MakeReal(((const float *)c.value.p)[i]);
      break;
    default:
      return typecheck;
  }
  PS_VSP--;
  PS_TOP(0) = r;
  return 0;
}

// A store of this value into a global container must pass the check.
inline bool global_ok(bool global, const PSOBJ_Struct &v) { return !global || PS_gcheck(v); }

int op_put(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct c = PS_TOP(2), k = PS_TOP(1), v = PS_TOP(0);
  if (is_dictlike(c)) {
    PS_Dict_Struct *d = c.value.d;
    if (d->flags & PSA_NOWRITE) return invalidaccess;
    if (!global_ok(d->flags & PSA_GLOBAL, v)) return invalidaccess;
    PS_VSP -= 3;
    int32_t key;
    if (int r = store_key(k, &key)) return r;
    if (!PS_def(d, key, &v)) return dictfull;
    return 0;
  }
  int t = PS_TYPE(c);
  if (t == PST_ARRAY && PS_TYPE(k) == PST_INTEGER) {
    if (c.type & PSA_NOWRITE) return invalidaccess;
    if (!global_ok(c.type & PSA_GLOBAL, v)) return invalidaccess;
    PS_VSP -= 3;
    return PS_put(&c, k.value.i, &v);
  }
  if ((t == PST_STRING || t == PST_UNICODESTRING) && PS_TYPE(k) == PST_INTEGER &&
      PS_TYPE(v) == PST_INTEGER) {
    if (c.type & PSA_NOWRITE) return invalidaccess;
    PS_VSP -= 3;
    int32_t i = k.value.i;
    if (i < 0 || i >= c.length) return rangecheck;
    if (t == PST_STRING)
      c.value.s[i] = (uint8_t)v.value.i;
    else
      c.value.us[i] = (uint16_t)v.value.i;
    return 0;
  }
  return typecheck;
}

int op_getinterval(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct &c = PS_TOP(2);
  PSOBJ_Struct index = PS_TOP(1), count = PS_TOP(0);
  if (PS_TYPE(index) != PST_INTEGER || PS_TYPE(count) != PST_INTEGER) return typecheck;
  int t = PS_TYPE(c);
  if (t != PST_STRING && t != PST_UNICODESTRING && !is_arraylike(c)) return typecheck;
  int64_t i = index.value.i, n = count.value.i;
  if (i < 0 || n < 0 || i + n > c.length) return rangecheck;
  if (t == PST_STRING)
    c.value.s += i;
  else if (t == PST_UNICODESTRING)
    c.value.us += i;
  else
    c.value.a += i;
  c.length = (uint16_t)n;
  PS_VSP -= 2;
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
inline int32_t int_key_value(int32_t key) {
  uint32_t low = (uint32_t)key & 0x7FFFFFFFu;
  return (int32_t)(low & 0x40000000u ? low | 0x80000000u : low);
}

int op_forall(PS_Frame *frame) {
  PS_NEED(2);
  PSOBJ_Struct c = PS_TOP(1), proc = PS_TOP(0);
  if (!PS_IsProcedure(proc)) return typecheck;
  int t = PS_TYPE(c);
  if (!is_dictlike(c) && !is_arraylike(c) && t != PST_STRING && t != PST_UNICODESTRING)
    return typecheck;
  PS_VSP -= 2;
  int32_t n = PS_TYPE(c) == PST_DICT ? c.value.d->count : c.length;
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
        PS_PushFast(PS_MakeInt(c.value.us[i]));
        break;
      default: {
        const PS_DictEntry_Struct &e = c.value.d->entries[i];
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
  // maxlength reads the 16-bit room as a signed number: larger rooms are
  // refused rather than misreported.
  if (n.value.i + 1 > 32767) return rangecheck;
  PS_Dict_Struct *d = PS_dict(n.value.i + 1);
  if (!d) return VMerror;
  PS_TOP(0) = PS_DictObject(d);
  return 0;
}

int op_maxlength(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &d = PS_TOP(0);
  if (PS_TYPE(d) != PST_DICT) return typecheck;
  d = PS_MakeInt((int16_t)d.value.d->maxlength);
  return 0;
}

int op_begin(PS_Frame *) {
  PS_NEED(1);
  if (!is_dictlike(PS_TOP(0))) return typecheck;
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
  if (d->flags & PSA_NOWRITE) return invalidaccess;
  if (!global_ok(d->flags & PSA_GLOBAL, v)) return invalidaccess;
  int32_t key;
  if (int r = PS_dictkey(k, 0, &key)) return r;
  if (!PS_def(d, key, &v)) return dictfull;
  PS_VSP -= 2;
  return 0;
}

int op_undef(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct d = PS_TOP(1), k = PS_TOP(0);
  if (PS_TYPE(d) != PST_DICT) return typecheck;
  if (d.value.d->flags & PSA_NOWRITE) return invalidaccess;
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
  if (!is_dictlike(d)) return typecheck;
  int32_t key;
  int found = lookup_key(PS_TOP(0), &key);
  if (found < 0) return -found;
  bool r = found && PS_known(d.value.d, key) >= 0;
  PS_VSP -= 2;
  PS_PushBoolean(r);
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

int push_dict(PS_Dict_Struct *d) {
  PS_PushFast(PS_DictObject(d));
  return 0;
}

int op_errordict(PS_Frame *) { return push_dict(PS_errordict); }
int op_systemdict(PS_Frame *) { return push_dict(PS_systemdict); }
int op_globaldict(PS_Frame *) { return push_dict(PS_globaldict); }
int op_userdict(PS_Frame *) { return push_dict(PS_userdict); }
int op_customdict(PS_Frame *) { return push_dict(PS_customdict); }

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
  return 0;
}

}  // namespace

void PS_InstallArrayCases(void) {
  PS_KernelCases[34] = op_array;
  PS_KernelCases[35] = op_endarray;
  PS_KernelCases[36] = op_length;
  PS_KernelCases[37] = op_get;
  PS_KernelCases[39] = op_put;
  PS_KernelCases[40] = op_getinterval;
  PS_KernelCases[42] = op_aload;
  PS_KernelCases[43] = op_astore;
  PS_KernelCases[44] = op_forall;
  PS_KernelCases[48] = op_dict;
  PS_KernelCases[49] = op_maxlength;
  PS_KernelCases[50] = op_begin;
  PS_KernelCases[51] = op_end;
  PS_KernelCases[52] = op_def;
  PS_KernelCases[53] = op_undef;
  PS_KernelCases[54] = op_load;
  PS_KernelCases[56] = op_known;
  PS_KernelCases[57] = op_where;
  PS_KernelCases[58] = op_errordict;
  PS_KernelCases[59] = op_systemdict;
  PS_KernelCases[60] = op_globaldict;
  PS_KernelCases[61] = op_userdict;
  PS_KernelCases[62] = op_customdict;
  PS_KernelCases[63] = op_currentdict;
  PS_KernelCases[64] = op_countdictstack;
  PS_KernelCases[65] = op_cleardictstack;
}
