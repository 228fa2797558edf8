// Save and restore: a save marks a level of local VM; a restore replays the
// undo records of the levels it leaves, releases their VM, closes their
// files and lets every module undo its own state.
#include <stdio.h>
#include <string.h>

#include <set>
#include <utility>
#include <vector>

#include "dict.h"
#include "exec.h"
#include "psobj.h"
#include "module.h"
#include "opstack.h"
#include "psfile.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

int32_t CurrentPacking;

namespace {

// The levels running operators hold, innermost last. An inner hold is
// never below an outer one: nothing restores below the outer while it runs.
std::vector<uint8_t> Held;

// The strings (start, bytes) whose bytes each level logged already.
std::set<std::pair<const void *, uint32_t>> StringsLogged[VM_MAXLEVELS + 1];

void run_save_hooks(int level) {
  for (int32_t i = 0; i < XModuleCnt; i++)
    if (XModules[i].save) XModules[i].save(level);
}

void run_restore_hooks(int level) {
  for (int32_t i = XModuleCnt - 1; i >= 0; i--)
    if (XModules[i].restore) XModules[i].restore(level);
}

// The level a dictionary was made at. Growth raises a header's save level,
// but an undo record of the header then remembers the level before; a
// dictionary older than the levels left must not block (or be cut by) the
// restore.
int dict_level(const PS_Dict_Struct *d, int level) {
  int lv = d->save_level;
  if (lv <= level) return lv;
  for (int L = VM.save_level; L > level && lv > level; L--)
    for (const PS_Undo_Struct *u = VM.levels[L].undo; u; u = u->next)
      if (u->kind == UNDO_HEADER && u->target == d && u->saved.value.d->save_level < lv)
        lv = u->saved.value.d->save_level;
  return lv;
}

// True when the object refers to something made above the level.
bool newer(const PSOBJ_Struct &o, int level) {
  switch (PS_TYPE(o)) {
    case PST_STRING:
    case PST_ARRAY:
    case PST_PACKEDARRAY:
    case PST_UNICODESTRING:
      return PS_ALLOCLEVEL(o) > level;
    case PST_DICT:
    case PST_EXTENDED:
      return o.value.d && dict_level(o.value.d, level) > level;
    case PST_FILE: {
      PS_FILE_Struct *f = PS_fileobj(&o);
      return f && f->save_level > level;
    }
    default:
      return false;
  }
}

void replay(const PS_Undo_Struct *u) {
  switch (u->kind) {
    case UNDO_ELEMENT:
      ((PSOBJ_Struct *)u->target)[u->key] = u->saved;
      break;
    case UNDO_HEADER:
      memcpy(u->target, u->saved.value.d, sizeof(PS_Dict_Struct));
      break;
    case UNDO_BYTES:
      memcpy(u->target, u->saved.value.p, (size_t)u->key);
      break;
    case UNDO_ENTRY: {
      PS_Dict_Struct *d = (PS_Dict_Struct *)u->target;
      int32_t at = PS_known(d, u->key);
      bool gone = PS_TYPE(u->saved) == PST_DELETE;
      if (at >= 0) {
        if (gone) {
          memmove(&d->entries[at], &d->entries[at + 1],
                  sizeof(PS_DictEntry_Struct) * (size_t)(d->count - at - 1));
          d->count--;
        } else {
          d->entries[at].value = u->saved;
        }
      } else if (!gone) {
        if (d->count >= d->maxlength) {
          message("PS_restore ERROR: ", "Too smalldictionary for undef UNDO");
          break;
        }
        int32_t ins = ~at;
        memmove(&d->entries[ins + 1], &d->entries[ins],
                sizeof(PS_DictEntry_Struct) * (size_t)(d->count - ins));
        d->entries[ins].key = u->key;
        d->entries[ins].value = u->saved;
        d->count++;
      }
      break;
    }
    default:  // forgotten (its dictionary was freed)
      break;
  }
}

// A file older than the save may read or write through a window in VM made
// after it (a procedure source's result string): the window is dropped
// before that VM goes, and the next read or write starts a fresh one.
void detach_window(PS_FILE_Struct *f, int level) {
  if (f->save_level < 0) return;
  bool released = VM_ReleasedBy(f->current, level) ||
                  (f->end > f->current && VM_ReleasedBy(f->end - 1, level));
  if (released) f->current = f->end = f->buffer;
  if (f->kind_word && VM_ReleasedBy(f->kind_word, level)) {
    // A procedure target starts its next string afresh; a reader over
    // those bytes has nothing left to read.
    if (f->flags & PSF_NOREAD) {
      f->kind_word = f->buffer;
      f->current = f->end = f->buffer;
    } else {
      PS_closefile((int32_t)(f - PS_File));
    }
  }
  if (PS_TYPE(f->data) == PST_STRING && VM_ReleasedBy(f->data.value.s, level)) f->data.length = 0;
}

}  // namespace

int PS_save(void) {
  int level = VM.save_level;
  // The last level is a depth limit: work that nests callbacks ends.
  if (level >= VM_MAXLEVELS - 1) PS_CallbackUnwind = 1;
  run_save_hooks(level);
  VM_Level_Struct &lr = VM.levels[level];
  lr.packing = CurrentPacking;
  lr.global = VM_Global;
  lr.dict = VM_Dict;
  if (VM_save(&VM) < 0) {
    run_restore_hooks(level);
    return -1;
  }
  VM.levels[VM.save_level].undo = nullptr;
  StringsLogged[VM.save_level].clear();
  return level;
}

int Save_Object(int kind, void *target, int32_t key, const PSOBJ_Struct *old) {
  int level = VM.save_level;
  if (level == 0) return 0;  // nothing restores below level 0
  int32_t global = VM_Global;
  VM_Global = 0;
  PSOBJ_Struct saved = PS_MakeObj(PST_DELETE);
  if (kind == UNDO_HEADER) {
    message("Save UNDO for header of extended dictionary", "");
    PS_Dict_Struct *copy = (PS_Dict_Struct *)VMAlloc(sizeof(PS_Dict_Struct), 1);
    if (!copy) {
      VM_Global = global;
      return VMerror;
    }
    memcpy(copy, target, sizeof(PS_Dict_Struct));
    saved = PS_MakeObj(PST_DICT);
    saved.value.d = copy;
  } else if (old) {
    saved = *old;
  }
  PS_Undo_Struct *u = (PS_Undo_Struct *)VMAlloc(sizeof(PS_Undo_Struct), 1);
  VM_Global = global;
  if (!u) return VMerror;
  u->next = VM.levels[level].undo;
  u->kind = (uint8_t)kind;
  u->level = (uint8_t)level;
  u->key = key;
  u->target = target;
  u->saved = saved;
  VM.levels[level].undo = u;
  return 0;
}

int Save_Bytes(void *target, uint32_t size) {
  int level = VM.save_level;
  if (level == 0) return 0;
  int32_t global = VM_Global;
  VM_Global = 0;
  void *copy = VMAlloc(size, 1);
  PS_Undo_Struct *u = copy ? (PS_Undo_Struct *)VMAlloc(sizeof(PS_Undo_Struct), 1) : nullptr;
  VM_Global = global;
  if (!u) return VMerror;
  memcpy(copy, target, size);
  u->next = VM.levels[level].undo;
  u->kind = UNDO_BYTES;
  u->level = (uint8_t)level;
  u->key = (int32_t)size;
  u->target = target;
  u->saved = PS_MakeObj(PST_NULL);
  u->saved.value.p = copy;
  VM.levels[level].undo = u;
  return 0;
}

int Save_StringOnce(void *target, uint32_t size) {
  int level = VM.save_level;
  if (level == 0 || size == 0) return 0;
  auto key = std::make_pair((const void *)target, size);
  if (StringsLogged[level].count(key)) return 0;
  if (int r = Save_Bytes(target, size)) return r;
  StringsLogged[level].insert(key);
  return 0;
}

void PS_HoldLevel(void) { Held.push_back((uint8_t)VM.save_level); }

void PS_ReleaseLevel(void) {
  if (!Held.empty()) Held.pop_back();
}

int PS_HeldLevel(void) { return Held.empty() ? 0 : Held.back(); }

void Save_Forget(const PS_Dict_Struct *d) {
  for (int L = 1; L <= VM.save_level; L++) {
    for (PS_Undo_Struct *u = VM.levels[L].undo; u; u = u->next) {
      bool inside = u->target == d;
      for (const PS_DictBlock_Struct *b = d->blocks; b && !inside; b = b->next) {
        const uint8_t *start = (const uint8_t *)(b + 1), *t = (const uint8_t *)u->target;
        inside = t >= start && t < start + b->size;
      }
      if (inside) u->kind = 0;
    }
  }
}

int PS_restore(int level, int force) {
  char detail[48];
  // A save object of a level already left would restore stale records.
  if (level < 0 || level >= VM.save_level) {
    snprintf(detail, sizeof detail, "%d", level);
    message("ERROR: PS_restore: invalid save level ", detail);
    return invalidrestore;
  }
  // A running operator holds what it was given at its level.
  if (level < PS_HeldLevel()) {
    snprintf(detail, sizeof detail, "%d", PS_HeldLevel());
    message("ERROR: PS_restore: a running operator holds level ", detail);
    if (!force) return invalidrestore;
    level = PS_HeldLevel();
    if (level >= VM.save_level) return 0;
  }
  for (int32_t i = 0; i < PS_VSP; i++) {
    if (!newer(PS_VStack[i], level)) continue;
    if (!force) {
      snprintf(detail, sizeof detail, "[%d]", i);
      message("ERROR: PS_restore: invalid operand ", detail);
      return invalidrestore;
    }
    snprintf(detail, sizeof detail, "[%d], discard %d items", i, PS_VSP - i);
    message("ERROR: PS_restore: invalid operand ", detail);
    PS_VSP = i;
    break;
  }
  // A forced restore cuts the dictionary stack below the first dictionary
  // it frees, as it cuts the operand stack.
  for (int32_t i = 0; i < PS_Dict_Stack_Size; i++) {
    if (dict_level(PS_Dict_Stack[i], level) <= level) continue;
    snprintf(detail, sizeof detail, "[%d]", i);
    message("ERROR: PS_restore: invalid dictionary ", detail);
    if (!force) return invalidrestore;
    PS_Dict_Stack_Size = i;
    break;
  }
  if (PS_File)
    for (int32_t slot = 0; slot < PS_FILESLOTS; slot++)
      if (PS_File[slot].save_level > level) PS_closefile(slot);
  if (PS_File)
    for (int32_t slot = 0; slot < PS_FILESLOTS; slot++) detach_window(&PS_File[slot], level);
  PS_ForgetLookups();
  for (int L = VM.save_level; L > level; L--) {
    for (const PS_Undo_Struct *u = VM.levels[L].undo; u; u = u->next) replay(u);
    VM.levels[L].undo = nullptr;
    StringsLogged[L].clear();
    VM_restore(&VM, L - 1);
  }
  const VM_Level_Struct &lr = VM.levels[level];
  VM_Global = lr.global;
  VM_Dict = lr.dict;
  CurrentPacking = lr.packing;
  run_restore_hooks(level);
  return 0;
}
