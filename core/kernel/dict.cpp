// Dictionaries with sorted keys, arrays, the dictionary stack, and the
// store operations that log what a restore must take back.
#include <stdio.h>
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "opstack.h"
#include "psfile.h"
#include "restrict.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

PS_Dict_Struct *PS_Dict_Stack[PS_DICTSTACK_MAX];
int32_t PS_Dict_Stack_Size;
PS_Dict_Struct *PS_systemdict, *PS_filterdict, *PS_userdict, *PS_globaldict, *PS_customdict;
int32_t Dict_Extendable_Mode = 2;
PSOBJ_Struct Show_Proc;
int32_t Defined_Show;
PS_Lookup PS_Lookups[PS_LOOKUPS];
uint32_t PS_LookupEpoch = 1;

namespace {

PSOBJ_Struct EmptyArrayElement;

const int32_t kLookups = PS_LOOKUPS;

inline void forget_lookup(int32_t key) {
  if (key >= 0 && key < kLookups) PS_Lookups[key].epoch = 0;
}

// Binary search; the entry index, or the ones' complement of the insertion
// point.
inline int32_t find(const PS_Dict_Struct *d, int32_t key) {
  const PS_DictEntry_Struct *e = d->entries;
  int32_t low = -1, high = d->count;
  while (high - low > 1) {
    int32_t middle = (low + high) / 2;
    int32_t k = e[middle].key;
    if (k == key) return middle;
    if (k < key)
      low = middle;
    else
      high = middle;
  }
  return ~high;
}

// A key as text for messages: integer keys as their number.
const char *key_text(int32_t key) {
  static char buf[16];
  if (key >= 0) return PS_Name(key);
  snprintf(buf, sizeof buf, "%d", (int32_t)((uint32_t)key << 1) >> 1);
  return buf;
}

inline bool is_global(const PS_Dict_Struct *d) { return d->flags & PSA_GLOBAL; }

// A store of this object into global VM must be undone by a restore.
inline bool needs_global_undo(const PSOBJ_Struct &obj) {
  return !PS_gcheck(obj) || PS_TYPE(obj) == PST_SAVE;
}

inline void set_store_level(PSOBJ_Struct &slot, int level) {
  slot.levels = (uint8_t)((slot.levels & 0x0F) | (level << 4));
}

// Full dictionaries grow under the policy in either VM: font and path
// tables of the start-up code live in global VM and must take as many
// entries as a document brings. A heap dictionary keeps the room it was
// made with, and a freed one none, whatever access it is given.
bool may_grow(const PS_Dict_Struct *d) {
  if (d->flags & (PSD_HEAP | PSD_FIXED)) return false;
  if (d->maxlength > PS_MAXLENGTH - PS_DICT_GROWTH) return false;
  if (Dict_Extendable_Mode < 1) return false;
  if (Dict_Extendable_Mode == 1) return PS_SaveLevel() > 0;
  return true;
}

// Entries the dictionary's block holds: growth reserves beyond maxlength.
inline uint32_t entry_room(const PS_Dict_Struct *d) {
  return (d->flags & PSD_ROOM) && d->room > d->maxlength ? d->room : d->maxlength;
}

// maxlength grows by 64 entries, but a new block reserves as many again as
// the dictionary holds: a block left behind at every 64 entries made a
// dictionary of n entries cost n * n / 5 bytes of VM. The new entries lie
// in the dictionary's own VM, whatever the allocation mode: a global
// dictionary's entries must outlive a restore.
bool grow(PS_Dict_Struct *d, int32_t key) {
  uint32_t want = d->maxlength + PS_DICT_GROWTH;
  int level = PS_SaveLevel();
  bool logs = !is_global(d) && d->save_level < level;
  // Global VM is never restored: its header needs no undo.
  if (logs && Save_Object(UNDO_HEADER, d, 0, nullptr)) return false;
  if (want <= entry_room(d)) {
    // The same block: stores into it keep being logged at the old level.
    d->maxlength = (uint16_t)want;
    message("INFO: dictionary is extended for: ", key_text(key));
    return true;
  }
  uint32_t room = d->maxlength * 2u;
  if (room < want) room = want;
  if (room > PS_MAXLENGTH) room = PS_MAXLENGTH;
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = is_global(d) ? 1 : 0;
  VM_Dict = nullptr;
  PS_DictEntry_Struct *e = (PS_DictEntry_Struct *)VMAlloc(sizeof(PS_DictEntry_Struct), room);
  VM_Global = global;
  VM_Dict = heap;
  if (!e) {
    message("VM-ERROR: Can't extend dictionary for: ", key_text(key));
    return false;
  }
  if (logs) d->save_level = (uint8_t)level;
  if (d->count) memcpy(e, d->entries, sizeof(PS_DictEntry_Struct) * d->count);
  d->entries = e;
  d->maxlength = (uint16_t)want;
  d->room = (uint16_t)room;
  d->flags |= PSD_ROOM;
  message("INFO: dictionary is extended for: ", key_text(key));
  return true;
}

// Growable scratch arrays for the binding walk, on the stack while small.
template <typename T, int N>
struct Scratch {
  T local[N];
  T *v = local;
  int32_t cap = N;
  ~Scratch() {
    if (v != local) _xfree(v, "ZUVADIDE");
  }
  bool reserve(int32_t want) {
    if (want <= cap) return true;
    int32_t ncap = cap;
    while (ncap < want) ncap *= 2;
    T *nv = (T *)_xmalloc(sizeof(T) * ncap, "PSBind");
    if (!nv) return false;
    memcpy(nv, v, sizeof(T) * cap);
    if (v != local) _xfree(v, "ZUVADIDE");
    v = nv;
    cap = ncap;
    return true;
  }
};

struct BindFrame {
  PSOBJ_Struct *e;
  int32_t n, i;
  PSOBJ_Struct *slot;  // the element that refers to this procedure
};

struct ProcKey {
  PSOBJ_Struct *e;
  int32_t n;
};

// Procedures already bound in this walk, keyed by elements and length, so
// a procedure that contains itself (or is shared) is walked once.
struct BindSeen {
  Scratch<ProcKey, 64> t;
  int32_t used = 0;
  BindSeen() { memset(t.v, 0, sizeof(ProcKey) * t.cap); }
  static uint32_t hash(const ProcKey &k, int32_t cap) {
    uint64_t h = (uint64_t)(uintptr_t)k.e * 0x9E3779B97F4A7C15ull ^ (uint32_t)k.n;
    return (uint32_t)(h >> 32) & (uint32_t)(cap - 1);
  }
  static bool probe(ProcKey *v, int32_t cap, ProcKey k) {  // true when newly added
    for (uint32_t i = hash(k, cap);; i = (i + 1) & (uint32_t)(cap - 1)) {
      if (!v[i].e) {
        v[i] = k;
        return true;
      }
      if (v[i].e == k.e && v[i].n == k.n) return false;
    }
  }
  // 1 when added, 0 when seen before, -1 when out of memory.
  int add(ProcKey k) {
    if ((used + 1) * 2 > t.cap) {
      int32_t ncap = t.cap * 2;
      ProcKey *nv = (ProcKey *)_xmalloc(sizeof(ProcKey) * ncap, "PSBind");
      if (!nv) return -1;
      memset(nv, 0, sizeof(ProcKey) * ncap);
      for (int32_t i = 0; i < t.cap; i++)
        if (t.v[i].e) probe(nv, ncap, t.v[i]);
      if (t.v != t.local) _xfree(t.v, "ZUVADIDE");
      t.v = nv;
      t.cap = ncap;
    }
    if (!probe(t.v, t.cap, k)) return 0;
    used++;
    return 1;
  }
};

}  // namespace

PSOBJ_Struct PS_array(int32_t n) {
  int level = PS_AllocLevel();
  PSOBJ_Struct a = PS_MakeObj(PST_ARRAY | (VM_Global ? PSA_GLOBAL : 0));
  a.levels = (uint8_t)level;
  if (n < 0 || n > PS_MAXLENGTH) return a;  // no value: the caller reports
  if (n == 0) {
    a.value.a = &EmptyArrayElement;
    return a;
  }
  PSOBJ_Struct *e = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), (uint32_t)n);
  if (!e) return a;
  PSOBJ_Struct null = PS_MakeObj(PST_NULL);
  null.levels = (uint8_t)(level << 4 | level);
  for (int32_t i = 0; i < n; i++) e[i] = null;
  a.value.a = e;
  a.length = (uint16_t)n;
  return a;
}

PS_Dict_Struct *PS_dict(int32_t n) {
  if (n < 0 || n > PS_MAXLENGTH) return nullptr;
  PS_Dict_Struct *d = (PS_Dict_Struct *)VMAlloc(sizeof(PS_Dict_Struct), 1);
  if (!d) return nullptr;
  PS_DictEntry_Struct *e = (PS_DictEntry_Struct *)VMAlloc(sizeof(PS_DictEntry_Struct), (uint32_t)n);
  if (!e) return nullptr;
  d->kind = PS_Types[PST_DICT].id;
  d->flags = VM_Global ? PSA_GLOBAL : 0;
  d->save_level = (uint8_t)PS_AllocLevel();
  d->count = 0;
  d->maxlength = (uint16_t)n;
  d->room = (uint16_t)n;
  d->blocks = nullptr;
  d->entries = e;
  return d;
}

PS_Dict_Struct *PS_dynamicaldict(int32_t n, int32_t extra) {
  if (n > PS_MAXLENGTH || extra < 0) return nullptr;
  PS_Dict_Struct *d = (PS_Dict_Struct *)_xmalloc(sizeof(PS_Dict_Struct) + (size_t)extra, "dynaDict");
  if (!d) return nullptr;
  memset(d, 0, sizeof(PS_Dict_Struct) + (size_t)extra);
  if (n >= 1) {
    d->entries = (PS_DictEntry_Struct *)_xmalloc(sizeof(PS_DictEntry_Struct) * n, "dynaDictEntry");
    if (!d->entries) {
      _xfree(d, "ZUVADIDE");
      return nullptr;
    }
    d->maxlength = (uint16_t)n;
  }
  d->kind = PS_Types[PST_DICT].id;
  d->flags = PSA_GLOBAL | PSD_HEAP;
  return d;
}

int PS_freedict(PS_Dict_Struct *d) {
  if (!d) return 0;
  PS_ForgetLookups();
  Save_Forget(d);
  for (PS_DictBlock_Struct *b = d->blocks; b;) {
    PS_DictBlock_Struct *next = b->next;
    _xfree(b, "ZUVADIDE");
    b = next;
  }
  d->blocks = nullptr;
  if (d->flags & PSD_HEAP) {
    _xfree(d->entries, "ZUVADIDE");
    _xfree(d, "ZUVADIDE");
  }
  return 0;
}

// A dictionary that can be searched; the two faults are reported.
static bool searchable(const PS_Dict_Struct *d) {
  if (!d) {
    message("PS_known: NULL dictionary address", nullptr);
    return false;
  }
  if (!d->entries) {
    message("PS_known: NULL dictionary entries", nullptr);
    return false;
  }
  return true;
}

int32_t PS_known(const PS_Dict_Struct *d, int32_t key) { return searchable(d) ? find(d, key) : -1; }

int32_t PS_searchkey(const PS_Dict_Struct *d, PSOBJ_Struct obj) {
  if (!searchable(d)) return -1;
  int t = PS_TYPE(obj);
  for (int32_t i = 0; i < d->count; i++) {
    const PSOBJ_Struct &v = d->entries[i].value;
    if (PS_TYPE(v) != t) continue;
    switch (t) {
      case PST_NULL:
      case PST_MARK:
        return i;
      case PST_DELETE:
        continue;
      case PST_BOOLEAN:
      case PST_INTEGER:
      case PST_REAL:
      case PST_NAME:
      case PST_SAVE:
        if (v.value.u == obj.value.u) return i;
        continue;
      case PST_FILE:
        if (v.value.u == obj.value.u && v.length == obj.length) return i;
        continue;
      case PST_DICT:
      case PST_EXTENDED:
        if (v.value.p == obj.value.p) return i;
        continue;
      case PST_OPERATOR:
        if (v.length != obj.length) continue;
        if (obj.length ? v.value.p == obj.value.p : v.value.u == obj.value.u) return i;
        continue;
      default:  // string, array, packed array, unicode string
        if (v.value.p == obj.value.p && v.length == obj.length) return i;
        continue;
    }
  }
  return -1;
}

PS_Dict_Struct *PS_where(int32_t key) {
  for (int32_t i = PS_Dict_Stack_Size - 1; i >= 0; i--)
    if (find(PS_Dict_Stack[i], key) >= 0) return PS_Dict_Stack[i];
  return nullptr;
}

int32_t MAKEBOOLEANNAME(int flag) {
  static int32_t ids[2];
  int f = flag ? 1 : 0;
  if (ids[f] <= 0) ids[f] = PS_LookUp_Name(f ? "booleantype\ttrue" : "booleantype\tfalse", 0);
  return ids[f];
}

int PS_dictkey(PSOBJ_Struct obj, int mode, int32_t *key) {
  int32_t id;
  switch (PS_TYPE(obj)) {
    case PST_NAME:
      *key = obj.value.i;
      return 0;
    case PST_INTEGER:
      *key = PS_INTKEY(obj.value.i);
      return 0;
    case PST_BOOLEAN:
      id = MAKEBOOLEANNAME(obj.value.i);
      break;
    case PST_STRING:
      id = PS_cvn(obj, mode);
      if (id < 0 && mode < 0) return undefined;
      break;
    default:
      return typecheck;
  }
  if (id < 0) return limitcheck;
  *key = id;
  return 0;
}

void PS_ForgetLookups(void) {
  if (++PS_LookupEpoch == 0) {
    memset(PS_Lookups, 0, sizeof PS_Lookups);
    PS_LookupEpoch = 1;
  }
}

int32_t PS_load(PSOBJ_Struct *obj) {
  int32_t key;
  if (PS_TYPE(*obj) == PST_NAME) {
    key = obj->value.i;
    if (PS_LoadRemembered(obj)) return key;
  } else if (int r = PS_dictkey(*obj, -1, &key)) {
    if (r == typecheck) message("INTERNAL ERROR ", "PS_load has Inavlid operand type");
    return 0;
  }
  for (int32_t i = PS_Dict_Stack_Size - 1; i >= 0; i--) {
    const PS_Dict_Struct *d = PS_Dict_Stack[i];
    int32_t at = find(d, key);
    if (at >= 0) {
      *obj = d->entries[at].value;
      if (key >= 0 && key < kLookups) PS_Lookups[key] = {PS_LookupEpoch, i, at, d};
      return key;
    }
  }
  return 0;
}

int PS_define(PS_Dict_Struct *d, int32_t key, const PSOBJ_Struct *value) {
  const PSOBJ_Struct copy = *value, *obj = &copy;  // the value may lie in d's entries
  if (PS_TYPE(Show_Proc) == PST_NAME && key == Show_Proc.value.i) Defined_Show = 1;
  forget_lookup(key);
  int32_t at = PS_known(d, key);
  if (!d) return typecheck;
  int rule = PS_DictStoreRule(d);
  if (rule == PS_STORE_REFUSED) return invalidaccess;
  bool logged = rule == PS_STORE_LOG;
  int level = PS_SaveLevel();
  if (at >= 0) {
    PSOBJ_Struct &slot = d->entries[at].value;
    bool undo = logged || (is_global(d) ? needs_global_undo(*obj)
                                        : d->save_level < level && PS_STORELEVEL(slot) < level);
    if (undo && Save_Object(UNDO_ENTRY, d, key, &slot)) return VMerror;
    slot = *obj;
    set_store_level(slot, level);
    return 0;
  }
  if (d->count >= d->maxlength) {
    if (!may_grow(d)) {
      message("ERROR: Dictionary overflow when define: ", key_text(key));
      return dictfull;
    }
    if (!grow(d, key)) return VMerror;
  }
  bool undo = logged || (is_global(d) ? needs_global_undo(*obj) : d->save_level < level);
  if (undo && Save_Object(UNDO_ENTRY, d, key, nullptr)) return VMerror;
  int32_t ins = ~at;
  PS_DictEntry_Struct *e = d->entries;
  memmove(&e[ins + 1], &e[ins], sizeof(PS_DictEntry_Struct) * (size_t)(d->count - ins));
  e[ins].key = key;
  e[ins].value = *obj;
  set_store_level(e[ins].value, level);
  d->count++;
  if (d == PS_globaldict && PS_StoreGuard) PS_GlobalDictDefined(key);
  return 0;
}

int PS_def(PS_Dict_Struct *d, int32_t key, const PSOBJ_Struct *value) { return PS_define(d, key, value) == 0; }

int PS_undef(PS_Dict_Struct *d, int32_t key) {
  forget_lookup(key);
  int32_t at = PS_known(d, key);
  if (at < 0) return undefined;
  int rule = PS_DictStoreRule(d);
  if (rule == PS_STORE_REFUSED) return invalidaccess;
  int level = PS_SaveLevel();
  PS_DictEntry_Struct *e = d->entries;
  bool undo = rule == PS_STORE_LOG ||
              (!is_global(d) && d->save_level < level && PS_STORELEVEL(e[at].value) < level);
  if (undo && Save_Object(UNDO_ENTRY, d, key, &e[at].value)) return VMerror;
  memmove(&e[at], &e[at + 1], sizeof(PS_DictEntry_Struct) * (size_t)(d->count - at - 1));
  d->count--;
  return 0;
}

int PS_put(const PSOBJ_Struct *array, int32_t index, const PSOBJ_Struct *obj) {
  int t = PS_TYPE(*array);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  if (index < 0 || index >= array->length) return rangecheck;
  int rule = PS_ArrayStoreRule(*array);
  if (rule == PS_STORE_REFUSED) return invalidaccess;
  PSOBJ_Struct &slot = array->value.a[index];
  int level = PS_SaveLevel();
  // A local object in a global array is logged whatever the slot's store
  // level, or an earlier unlogged store at this level would hide it from
  // the restore and leave the array pointing into released VM.
  bool undo = rule == PS_STORE_LOG ||
              ((array->type & PSA_GLOBAL) ? needs_global_undo(*obj)
                                          : PS_ALLOCLEVEL(*array) < level && PS_STORELEVEL(slot) < level);
  if (undo && Save_Object(UNDO_ELEMENT, array->value.a, index, &slot)) return VMerror;
  slot = *obj;
  set_store_level(slot, level);
  return 0;
}

int PS_gcheck(PSOBJ_Struct obj) {
  switch (PS_TYPE(obj)) {
    case PST_OPERATOR:
      return obj.length == 0 || (obj.type & PSA_GLOBAL);
    case PST_DICT:
    case PST_EXTENDED:
      return !obj.value.d || (obj.value.d->flags & PSA_GLOBAL);
    case PST_FILE: {
      PS_FILE_Struct *f = PS_fileobj(&obj);
      return !f || f->save_level == 0;
    }
    case PST_STRING:
    case PST_ARRAY:
    case PST_PACKEDARRAY:
    case PST_UNICODESTRING:
    case PST_DELETE:
      return (obj.type & PSA_GLOBAL) != 0;
    default:
      return 1;
  }
}

int32_t PS_bind(PSOBJ_Struct *elements, int32_t n) {
  Scratch<BindFrame, 32> stack;
  BindSeen seen;
  int32_t replaced = 0, depth = 0;
  if (n <= 0) return 0;
  // In a bracket only what the bracket made is bound: bind changes
  // elements in place, unlogged.
  if (!PS_BracketOwns(elements)) return 0;
  seen.add(ProcKey{elements, n});
  stack.v[depth++] = BindFrame{elements, n, 0, nullptr};
  while (depth) {
    BindFrame &f = stack.v[depth - 1];
    if (f.i >= f.n) {
      if (f.slot) f.slot->type |= PSA_NOWRITE;
      depth--;
      continue;
    }
    PSOBJ_Struct &el = f.e[f.i++];
    if (el.type == (PST_NAME | PSA_EXEC)) {
      PSOBJ_Struct v = el;
      if (PS_load(&v) && PS_TYPE(v) == PST_OPERATOR) {
        v.levels = el.levels;
        el = v;
        replaced++;
      }
      continue;
    }
    int t = el.type & 0x1F;
    if (t != (PST_ARRAY | PSA_EXEC) && t != (PST_PACKEDARRAY | PSA_EXEC)) continue;
    if (el.length && !PS_BracketOwns(el.value.a)) continue;
    int fresh = el.length ? seen.add(ProcKey{el.value.a, el.length}) : 0;
    if (fresh > 0 && stack.reserve(depth + 1)) {
      stack.v[depth++] = BindFrame{el.value.a, el.length, 0, &el};
    } else {
      el.type |= PSA_NOWRITE;  // bound already (or no room to walk it)
    }
  }
  return replaced;
}

int PS_begin(PS_Dict_Struct *d) {
  if (PS_Dict_Stack_Size >= PS_DICTSTACK_MAX) return dictstackoverflow;
  PS_Dict_Stack[PS_Dict_Stack_Size++] = d;
  PS_ForgetLookups();
  return 0;
}

int PS_end(void) {
  if (PS_Dict_Stack_Size <= 0) return dictstackunderflow;
  PS_Dict_Stack_Size--;
  PS_ForgetLookups();
  return 0;
}

void Reset_PS(void) {
  PS_clear();
  PS_Dict_Stack[0] = PS_systemdict;
  PS_Dict_Stack[1] = PS_globaldict;
  PS_Dict_Stack[2] = PS_userdict;
  PS_Dict_Stack_Size = 3;
  PS_ForgetLookups();
}

void Reset_PSX(void) {
  Reset_PS();
  PS_Dict_Stack[1] = PS_customdict;
  PS_ForgetLookups();
}
