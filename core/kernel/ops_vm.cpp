// VM and miscellaneous operators: save and restore, the global-allocation
// switch, heap dictionaries, bind, and the operator through which an error
// procedure records an error and unwinds.
#include <stdio.h>
#include <time.h>

#include <unordered_set>
#include <vector>

#include "dict.h"
#include "exec.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "psfile.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace {

const int32_t kMaxEntries = 262144;

// What a freed heap dictionary's header points to from then on.
PS_DictEntry_Struct NoEntries;

inline bool is_heapdict(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return (t == PST_DICT || t == PST_EXTENDED) && o.value.d && (o.value.d->flags & PSD_HEAP);
}

}  // namespace

namespace kernel_ops {

int op_save(PS_Frame *) {
  int level = PS_save();
  if (level < 0) return limitcheck;
  PSOBJ_Struct o = PS_MakeObj(PST_SAVE);
  o.length = (uint16_t)level;
  PS_PushFast(o);
  return 0;
}

int op_restore(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(s) != PST_SAVE) return typecheck;
  PS_VSP--;
  // A procedure (or a container being walked) that is still running must
  // not lose its VM under its feet.
  if (PS_PinnedAbove(s.length)) {
    message("ERROR: PS_restore: running code was made after the save", nullptr);
    return invalidrestore;
  }
  // Procedure operators keep their procedure's level: one made after the
  // save would point into released VM.
  if (s.length < PS_SaveLevel())
    for (int32_t i = 0; i < PS_VSP; i++) {
      const PSOBJ_Struct &o = PS_VStack[i];
      if (PS_TYPE(o) == PST_OPERATOR && o.length && PS_ALLOCLEVEL(o) > s.length &&
          !(o.type & PSA_GLOBAL)) {
        char detail[16];
        snprintf(detail, sizeof detail, "[%d]", i);
        message("ERROR: PS_restore: invalid operand ", detail);
        return invalidrestore;
      }
    }
  return PS_restore(s.length, 0);
}

int op_vmstatus(PS_Frame *) {
  PS_PushFast(PS_MakeInt(PS_SaveLevel()));
  PS_PushFast(PS_MakeInt((int32_t)(VM_Used(&VM) + VM_Used(&VMGlobal))));
  PS_PushFast(PS_MakeInt((int32_t)VM_Maximum()));
  return 0;
}

static inline bool is_bracket_heapdict(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_DICT && o.value.d && (o.value.d->flags & PSD_INVM);
}

int op_setglobal(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  if (PS_TYPE(o) == PST_BOOLEAN) {
    VM_Global = o.value.i;
    VM_Dict = nullptr;
  } else if (is_bracket_heapdict(o)) {
    // What a document allocates "in" it is local VM, which the bracket's
    // restore takes back and whose limit holds.
    VM_Global = 0;
    VM_Dict = nullptr;
  } else if (is_heapdict(o)) {
    // Heap memory lies outside VM: no limit holds it and no restore frees it.
    if (PS_StoreGuard) return invalidaccess;
    VM_Global = 1;
    VM_Dict = o.value.d;
  } else {
    return typecheck;
  }
  PS_VSP--;
  return 0;
}

int op_currentglobal(PS_Frame *) {
  PS_PushFast(PS_MakeBool(VM_Global > 0));
  return 0;
}

int op_dynamicaldict(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &n = PS_TOP(0);
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  if ((uint32_t)n.value.i > (uint32_t)kMaxEntries) return rangecheck;
  // The header's room is a 16-bit field.
  if (n.value.i + 1 > PS_MAXLENGTH) return rangecheck;
  PS_Dict_Struct *d;
  if (PS_StoreGuard) {
    // Document code gets one in local VM: bounded by VM's limit and
    // released with its bracket; a heap one would outlive every restore.
    int32_t global = VM_Global;
    PS_Dict_Struct *heap = VM_Dict;
    VM_Global = 0;
    VM_Dict = nullptr;
    d = PS_dict(n.value.i + 1);
    VM_Global = global;
    VM_Dict = heap;
    if (d) d->flags |= PSD_FIXED | PSD_INVM;
  } else {
    d = PS_dynamicaldict(n.value.i + 1, 0);
  }
  if (!d) return VMerror;
  PS_TOP(0) = PS_DictObject(d);
  return 0;
}

// True when the pointer lies in one of the heap blocks of the dictionary.
static bool in_blocks(const PS_Dict_Struct *d, const void *p) {
  for (const PS_DictBlock_Struct *b = d->blocks; b; b = b->next)
    if ((uintptr_t)p - (uintptr_t)b < sizeof *b + b->size) return true;
  return false;
}

namespace {
// Walks everything reachable from the roots (the stacks, the permanent
// dictionaries, the undo records of the save levels, open files) without
// entering the dictionary itself, and notes any reference into its blocks.
class Reach {
 public:
  explicit Reach(const PS_Dict_Struct *d) : d_(d) {}
  bool found() const { return found_; }
  void pointer(const void *p) {
    if (p && in_blocks(d_, p)) found_ = true;
  }
  void object(const PSOBJ_Struct &o) { todo_.push_back(o); }
  void dict(const PS_Dict_Struct *d) {
    PSOBJ_Struct o = PS_MakeObj(PST_DICT);
    o.value.d = const_cast<PS_Dict_Struct *>(d);
    object(o);
  }
  void walk() {
    while (!todo_.empty() && !found_) {
      PSOBJ_Struct o = todo_.back();
      todo_.pop_back();
      visit(o);
    }
  }

 private:
  void elements(const PSOBJ_Struct *a, int32_t n) {
    pointer(a);
    if (!a || found_ || !seen_.insert(a).second) return;
    for (int32_t i = 0; i < n; i++) todo_.push_back(a[i]);
  }
  void visit(const PSOBJ_Struct &o) {
    switch (PS_TYPE(o)) {
      case PST_STRING:
      case PST_UNICODESTRING:
        if (o.length) pointer(o.value.s);
        break;
      case PST_ARRAY:
      case PST_PACKEDARRAY:
        if (o.length) elements(o.value.a, o.length);
        break;
      case PST_OPERATOR:
        if (o.length) elements(o.value.a, o.length);
        break;
      case PST_DICT:
      case PST_EXTENDED: {
        const PS_Dict_Struct *x = o.value.d;
        if (!x || x == d_) break;
        pointer(x);
        if (found_ || !seen_.insert(x).second) break;
        pointer(x->entries);
        for (int32_t i = 0; i < x->count && x->entries; i++) todo_.push_back(x->entries[i].value);
        break;
      }
      case PST_FILE: {
        const PS_FILE_Struct *f = PS_fileptr(o.value.i);
        if (f && f->save_level >= 0) file(*f);
        break;
      }
      default:
        break;
    }
  }

 public:
  void file(const PS_FILE_Struct &f) {
    pointer(f.kind_word);
    if (f.current < f.end) pointer(f.current);
    object(f.data);
  }

 private:
  const PS_Dict_Struct *d_;
  bool found_ = false;
  std::unordered_set<const void *> seen_;
  std::vector<PSOBJ_Struct> todo_;
};
}  // namespace

static bool reachable(const PS_Dict_Struct *d) {
  Reach r(d);
  for (int32_t i = 0; i < PS_VSP; i++) r.object(PS_VStack[i]);
  for (int32_t i = 0; i < PS_Dict_Stack_Size; i++) r.dict(PS_Dict_Stack[i]);
  for (const PS_Dict_Struct *root : {PS_systemdict, PS_globaldict, PS_userdict, PS_customdict,
                                     PS_filterdict, PS_errordict, PS_statusdict, PS_internaldict,
                                     PS_Error})
    if (root) r.dict(root);
  r.object(Show_Proc);
  for (int32_t L = 0; L <= VM.save_level; L++)
    for (const PS_Undo_Struct *u = VM.levels[L].undo; u; u = u->next)
      if (u->kind) r.object(u->saved);  // records inside the dictionary are dropped with it
  if (PS_File)
    for (int32_t slot = 0; slot < PS_FILESLOTS; slot++)
      if (PS_File[slot].save_level >= 0) r.file(PS_File[slot]);
  r.walk();
  return r.found();
}

// True when anything still reads the dictionary's memory: the stacks, the
// current or a saved dynamic dictionary (a restore would select it
// again), running code, an open file over bytes of its blocks, or any
// object reachable from the roots.
static bool in_use(const PS_Dict_Struct *d) {
  for (int32_t i = 0; i < PS_VSP; i++)
    if (PS_TYPE(PS_VStack[i]) == PST_DICT && PS_VStack[i].value.d == d) return true;
  for (int32_t i = 0; i < PS_Dict_Stack_Size; i++)
    if (PS_Dict_Stack[i] == d) return true;
  if (VM_Dict == d) return true;
  for (int32_t L = 0; L < VM.save_level; L++)
    if (VM.levels[L].dict == d) return true;
  if (PS_PinnedWithin(d, sizeof *d)) return true;
  for (const PS_DictBlock_Struct *b = d->blocks; b; b = b->next)
    if (PS_PinnedWithin(b, sizeof *b + b->size)) return true;
  if (PS_File)
    for (int32_t slot = 0; slot < PS_FILESLOTS; slot++) {
      const PS_FILE_Struct &f = PS_File[slot];
      if (f.save_level < 0) continue;
      if (in_blocks(d, f.kind_word) || (f.current < f.end && in_blocks(d, f.current)))
        return true;
    }
  return reachable(d);
}

// Frees the dictionary's memory but keeps its header as a tombstone, so an
// object that still refers to it can never reach freed memory: no access,
// no entries, no room, no heap flag (it cannot be selected or freed
// again), and marked so that it never grows, whatever access it is given.
static void bury(PS_Dict_Struct *d) {
  d->flags = (uint8_t)(d->flags & ~PSD_HEAP);
  PS_freedict(d);  // now frees the blocks only
  if (d->entries) _xfree(d->entries, "ZUVADIDE");
  d->entries = &NoEntries;
  d->count = 0;
  d->maxlength = d->room = 0;
  d->flags = PSA_GLOBAL | PSA_NOACCESS | PSD_FIXED;
}

int op_freedict(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  if (!is_heapdict(o)) return typecheck;
  PS_VSP--;
  if (in_use(o.value.d)) return invalidaccess;
  bury(o.value.d);
  return 0;
}

int op_bind(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &p = PS_TOP(0);
  int t = PS_TYPE(p);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  PS_bind(p.value.a, p.length);
  return 0;
}

int op_null(PS_Frame *) {
  PS_PushFast(PS_MakeObj(PST_NULL));
  return 0;
}

int op_usertime(PS_Frame *) {
  PS_PushFast(PS_MakeInt((int32_t)(uint32_t)(unsigned long)clock()));
  return 0;
}

int op_errorhandler(PS_Frame *frame) {
  PS_NEED(2);
  PSOBJ_Struct name = PS_TOP(0), any = PS_TOP(1);
  if (PS_TYPE(name) != PST_NAME) return typecheck;
  PS_VSP -= 2;
  PS_errorhandler(name.value.i, frame->trace->parent, &any);
  return PS_EndFrame(frame, name.value.i);
}

}  // namespace kernel_ops
