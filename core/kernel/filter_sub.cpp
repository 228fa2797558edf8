// Filters that cut, copy or redirect data: SubFileDecode, NullEncode,
// ProcDecode and stringDecode, and the opening of ReusableStreamDecode with
// its chain of filters.
#include <stdlib.h>
#include <string.h>

#include "dict.h"
#include "filekind.h"
#include "exec.h"
#include "filter_int.h"
#include "opstack.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace {

// SubFileDecode: the marker with its failure table, the match so far, and
// bytes held back by a failed partial match still to deliver.
struct SubFile {
  int32_t count;   /* bytes left (Read), occurrences left (Scan) */
  uint32_t len;    /* of the marker */
  uint32_t m;      /* bytes of the marker matched */
  int32_t pending; /* a byte to deliver after the replay, -1 none */
  uint32_t ri, rj; /* marker bytes [ri, rj) still to deliver */
  uint8_t *marker;
  uint32_t *fail; /* fail[i]: longest proper border of marker[0..i] */
};

SubFile *subfile_state(const PSOBJ_Struct &marker, int32_t count) {
  SubFile *s = (SubFile *)_xmalloc(sizeof(SubFile), "SubFileDecode");
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->count = count;
  s->len = marker.length;
  s->pending = -1;
  if (s->len) {
    s->marker = (uint8_t *)_xmalloc(s->len, "SubFileDecode");
    s->fail = (uint32_t *)_xmalloc(sizeof(uint32_t) * s->len, "SubFileDecode");
    if (!s->marker || !s->fail) {
      if (s->marker) _xfree(s->marker, "SubFileDecode");
      if (s->fail) _xfree(s->fail, "SubFileDecode");
      _xfree(s, "SubFileDecode");
      return nullptr;
    }
    memcpy(s->marker, marker.value.s, s->len);
    s->fail[0] = 0;
    for (uint32_t i = 1, k = 0; i < s->len; i++) {
      while (k > 0 && s->marker[i] != s->marker[k]) k = s->fail[k - 1];
      if (s->marker[i] == s->marker[k]) k++;
      s->fail[i] = k;
    }
  }
  return s;
}

// After a byte c that breaks a match of m bytes: the longest border k of
// the matched bytes with marker[k] == c gives the new match k + 1 (0 when
// there is none); *keep is how long that new match's head is.
uint32_t fall_back(const SubFile *s, uint32_t m, int c) {
  uint32_t k = m;
  while (k > 0) {
    k = s->fail[k - 1];
    if (s->marker[k] == c) return k + 1;
  }
  return 0;
}

bool sub_start(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  return FILT_SourceOK(f) && !f->eod;
}

int _SubFileDecode_Ident(PS_FILE_Struct *f) {
  if (!sub_start(f)) return FILT_SourceOK(f) ? 0 : -1;
  int32_t n = psread(f->underlying, f->buffer, PS_FILEBUFSIZE);
  if (n < PS_FILEBUFSIZE) f->eod = 1;
  f->end = f->buffer + n;
  f->count += n;
  return 0;
}

int _SubFileDecode_Read(PS_FILE_Struct *f) {
  if (!sub_start(f)) return FILT_SourceOK(f) ? 0 : -1;
  SubFile *s = (SubFile *)f->handle;
  int32_t want = s->count < PS_FILEBUFSIZE ? s->count : PS_FILEBUFSIZE;
  int32_t n = psread(f->underlying, f->buffer, want);
  s->count -= n;
  if (n < want || s->count == 0) f->eod = 1;
  f->end = f->buffer + n;
  f->count += n;
  return 0;
}

int _SubFileDecode_Search(PS_FILE_Struct *f) {
  if (!sub_start(f)) return FILT_SourceOK(f) ? 0 : -1;
  SubFile *s = (SubFile *)f->handle;
  uint8_t *out = f->buffer;
  int32_t n = 0;
  while (n < PS_FILEBUFSIZE) {
    if (s->ri < s->rj) {
      out[n++] = s->marker[s->ri++];
      continue;
    }
    if (s->pending >= 0) {
      out[n++] = (uint8_t)s->pending;
      s->pending = -1;
      continue;
    }
    int c = PS_getbyte(f->underlying);
    if (c < 0) {
      if (s->m > 0) {  // a partial marker at the very end is data
        s->ri = 0;
        s->rj = s->m;
        s->m = 0;
        continue;
      }
      f->eod = 1;
      break;
    }
    if (c == s->marker[s->m]) {
      if (++s->m == s->len) {
        f->eod = 1;
        break;
      }
      continue;
    }
    if (s->m == 0) {
      out[n++] = (uint8_t)c;
      continue;
    }
    uint32_t k = fall_back(s, s->m, c);
    s->ri = 0;
    if (k > 0) {
      s->rj = s->m - (k - 1);
    } else {
      s->rj = s->m;
      s->pending = c;
    }
    s->m = k;
  }
  f->end = out + n;
  f->count += n;
  return 0;
}

int _SubFileDecode_Scan(PS_FILE_Struct *f) {
  if (!sub_start(f)) return FILT_SourceOK(f) ? 0 : -1;
  SubFile *s = (SubFile *)f->handle;
  int32_t n = 0;
  while (n < PS_FILEBUFSIZE) {
    int c = PS_getbyte(f->underlying);
    if (c < 0) {
      f->eod = 1;
      break;
    }
    f->buffer[n++] = (uint8_t)c;
    if (c == s->marker[s->m]) {
      if (++s->m == s->len) {
        s->m = 0;
        if (--s->count == 0) {
          f->eod = 1;
          break;
        }
      }
    } else if (s->m > 0) {
      s->m = fall_back(s, s->m, c);
    }
  }
  f->end = f->buffer + n;
  f->count += n;
  return 0;
}

int _SubFileDecode_Close(PS_FILE_Struct *f) {
  SubFile *s = (SubFile *)f->handle;
  if (s) {
    if (s->marker) _xfree(s->marker, "SubFileDecode");
    if (s->fail) _xfree(s->fail, "SubFileDecode");
    _xfree(s, "SubFileDecode");
  }
  f->handle = nullptr;
  return 0;
}

// A dictionary's EODCount and EODString: 0, typecheck, rangecheck or
// undefined.
int subfile_dict(PS_Dict_Struct *dict, int32_t *count, PSOBJ_Struct *marker) {
  const PSOBJ_Struct *c = PS_dictvalue(dict, PS_LookUp_Name("EODCount", 0));
  const PSOBJ_Struct *m = PS_dictvalue(dict, PS_LookUp_Name("EODString", 0));
  if (!c || !m) return undefined;
  if (PS_TYPE(*m) != PST_STRING || PS_TYPE(*c) != PST_INTEGER) return typecheck;
  if (c->value.i < 0) return rangecheck;
  *count = c->value.i;
  *marker = *m;
  return 0;
}

int string_seek(PS_FILE_Struct *f, int32_t position) {
  int32_t n = f->data.length;
  position = position < 0 ? 0 : (position > n ? n : position);
  f->current = f->data.value.s + position;
  f->end = f->data.value.s + n;
  f->count = n;
  return 0;
}

}  // namespace

int Filter_SubFileDecode(PS_FILE_Struct *f) {
  if (PS_VSP < 2) return stackunderflow;
  int32_t count = 0;
  PSOBJ_Struct marker = PS_MakeObj(PST_NULL);
  int close_source = 0;
  PSOBJ_Struct top = PS_VStack[PS_VSP - 1];
  if (PS_TYPE(top) == PST_DICT) {
    PS_VSP--;
    if (int r = subfile_dict(top.value.d, &count, &marker)) return r;
    if (int r = Parse_FilterDict(top.value.d, &close_source)) return r;
  } else {
    if (PS_VSP < 3) return stackunderflow;
    if (PS_TYPE(top) != PST_STRING) return typecheck;
    marker = PS_VStack[--PS_VSP];
    PSOBJ_Struct c = PS_VStack[PS_VSP - 1];
    if (PS_TYPE(c) != PST_INTEGER) return typecheck;
    if (c.value.i < 0) return rangecheck;
    count = c.value.i;
    PS_VSP--;
    if (PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_DICT) {
      if (PS_VSP < 2) return stackunderflow;
      if (int r = Parse_FilterDict(PS_VStack[--PS_VSP].value.d, &close_source)) return r;
    }
  }
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct src = PS_VStack[PS_VSP - 1];
  f->flags = PSF_NOWRITE;
  if (PS_TYPE(src) == PST_STRING && marker.length == 0) {
    // Read in place: the window is the string, or its first EODCount bytes.
    PS_VSP--;
    int32_t n = count > 0 && count < src.length ? count : src.length;
    f->current = src.value.s;
    f->end = src.value.s + n;
    f->count = n;
    f->data = src;
    return 0;
  }
  SubFile *s = subfile_state(marker, count);
  if (!s) return VMerror;
  int (*fill)(PS_FILE_Struct *) = marker.length == 0 ? (count == 0 ? _SubFileDecode_Ident : _SubFileDecode_Read)
                                                     : (count == 0 ? _SubFileDecode_Search : _SubFileDecode_Scan);
  f->handle = s;
  int r = FILT_AttachSource(f, "SubFileDecode", close_source, fill, _SubFileDecode_Close);
  if (r) _SubFileDecode_Close(f);
  return r;
}

namespace {

// A file's procedure runs in the middle of whatever operator reads or
// writes the file. It holds that operator's save level; and when it takes
// more operands than it was given (none), the operator's own come back
// from a copy (deeper ones as nulls, never stale slots) and stackunderflow
// is signalled for the operator.
struct FileProcedure {
  static const int32_t kKept = 16;
  int32_t base, kept;
  PSOBJ_Struct copy[kKept];
  FileProcedure() : base(PS_VSP), kept(PS_VSP < kKept ? PS_VSP : kKept) {
    memcpy(copy, PS_VStack + base - kept, sizeof(PSOBJ_Struct) * (size_t)kept);
    PS_HoldLevel();
  }
  ~FileProcedure() { PS_ReleaseLevel(); }
  FileProcedure(const FileProcedure &) = delete;
  FileProcedure &operator=(const FileProcedure &) = delete;
  // The objects the procedure left, or -1 when the operator stops (the
  // error in PS_CallbackStop).
  int32_t end(int code) {
    if (PS_VSP < base) {
      message("ERROR: a file's procedure took more operands than it was given", "");
      for (int32_t i = PS_VSP; i < base - kept; i++) PS_VStack[i] = PS_MakeObj(PST_NULL);
      memcpy(PS_VStack + base - kept, copy, sizeof(PSOBJ_Struct) * (size_t)kept);
      PS_VSP = base;
      if (!PS_CallbackStops(code)) code = PS_signalerror(stackunderflow, nullptr, nullptr);
      if (!code) return 0;  // a handler that returned lets the work go on
    } else if (!PS_CallbackStops(code)) {
      return PS_VSP - base;
    }
    PS_CallbackStop = code;
    PS_CallbackUnwind = 1;
    return -1;
  }
};

int _NullEncode_Write(PS_FILE_Struct *f) {
  int32_t n = (int32_t)(f->current - f->buffer);
  f->count += n;
  if (FILT_SourceOK(f) && f->underlying->save_level >= 0) pswrite(f->underlying, f->buffer, n);
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  return 0;
}

// The procedure target: called with the bytes written since its last call
// and true; the string it returns is where writing goes on.
int _ProcEncode_Write(PS_FILE_Struct *f) {
  if (PS_VSP + 2 > PS_VSTACK_LIMIT || PS_CallbacksHalted()) return -1;
  FileProcedure call;
  PSOBJ_Struct s = PS_MakeObj(PST_STRING);
  s.value.s = (uint8_t *)f->kind_word;
  s.length = (uint16_t)(f->current - (uint8_t *)f->kind_word);
  s.levels = (uint8_t)(f->save_level & 0x0F);
  // The first bytes lie in the file's own buffer: the procedure gets them
  // as a read-only copy, never a window it could keep past the file.
  if (f->kind_word == f->buffer) {
    s = PS_HostCopy((const char *)f->buffer, s.length);
    if (PS_TYPE(s) != PST_STRING) return VMerror;
  }
  PS_VStack[PS_VSP++] = s;
  PS_VStack[PS_VSP++] = PS_MakeBool(1);
  PSOBJ_Struct proc = f->data;
  int r = Execute_PS_Array(proc.value.a, proc.length, nullptr);
  int32_t left = call.end(r);
  if (left < 0) return PS_CallbackStop;
  if (r) return r;
  // Only a result of the procedure's own, never an object below it.
  if (left < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING) return typecheck;
  if (!PS_Writable(PS_VStack[PS_VSP - 1])) return invalidaccess;
  PSOBJ_Struct next = PS_VStack[--PS_VSP];
  f->kind_word = next.value.s;
  f->current = next.value.s;
  f->end = next.value.s + next.length;
  f->count += next.length;
  return 0;
}

}  // namespace

int Filter_NullEncode(PS_FILE_Struct *f) {
  if (PS_VSP >= 2 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_DICT) PS_VSP--;
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct target = PS_VStack[PS_VSP - 1];
  int t = PS_TYPE(target);
  if (t == PST_FILE && target.value.i >= 0 && target.value.i < PS_FILESLOTS) {
    if (&PS_File[target.value.i] == f || !PS_fileobj(&target)) return ioerror;  // stale
    f->count = PS_FILEBUFSIZE;
    f->flush = _NullEncode_Write;
    FILT_Underlying(f, target.value.i);
  } else if (t == PST_STRING) {
    if (!PS_Writable(target)) return invalidaccess;
    f->current = target.value.s;
    f->end = target.value.s + target.length;  // bytes past the string are dropped
    f->count = target.length;
    f->data = target;
  } else if (t == PST_ARRAY) {
    f->count = 0;
    f->data = target;
    f->kind_word = f->buffer;
    f->flush = _ProcEncode_Write;
  } else {
    return typecheck;
  }
  PS_VSP--;
  f->flags = PSF_NOREAD;
  return 0;
}

int _ProcDecode_Read(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  if (f->eod) return 0;
  if (PS_CallbacksHalted()) {
    f->eod = 1;
    return -1;
  }
  PSOBJ_Struct proc = f->data;
  FileProcedure call;
  int r = Execute_PS_Array(proc.value.a, proc.length, nullptr);
  int32_t left = call.end(r);
  if (left < 0) {
    f->eod = 1;
    return -1;
  }
  if (r) {
    message("ProcDecode_Read ERROR: ", "Execution Error");
    PS_handleerror(r);
    f->eod = 1;
    return -1;
  }
  // Only a result of the procedure's own, never an object below it.
  if (left < 1) {
    message("ProcDecode_Read ERROR: ", "No return");
    return -1;
  }
  PSOBJ_Struct s = PS_VStack[--PS_VSP];
  if (PS_TYPE(s) != PST_STRING) {
    message("ProcDecode_Read ERROR: ", "Wrong Type");
    PS_handleerror(typecheck);
    f->eod = 1;
    return 0;
  }
  if (s.length == 0) {
    f->eod = 1;
    return 0;
  }
  f->current = s.value.s;
  f->end = s.value.s + s.length;
  f->count += s.length;
  return 0;
}

int Filter_ProcDecode(PS_FILE_Struct *f) {
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct proc = PS_VStack[PS_VSP - 1];
  int t = PS_TYPE(proc);
  if (!(proc.type & PSA_EXEC) || (t != PST_ARRAY && t != PST_PACKEDARRAY)) return typecheck;
  PS_VSP--;
  f->flags = PSF_NOWRITE;
  f->count = 0;
  f->fill = _ProcDecode_Read;
  f->data = proc;
  return 0;
}

int Filter_stringDecode(PS_FILE_Struct *f) {
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct s = PS_VStack[PS_VSP - 1];
  if (PS_TYPE(s) != PST_STRING) return typecheck;
  PS_VSP--;
  f->flags = PSF_NOWRITE;
  f->current = s.value.s;
  f->end = s.value.s + s.length;
  f->count = s.length;
  f->data = s;
  f->seek = string_seek;
  return 0;
}

namespace {

// Opens one filter of a ReusableStreamDecode chain through the `filter`
// operator as the program sees it; its slot, or an error.
int chain_filter(int32_t source, PSOBJ_Struct name, const PSOBJ_Struct *parms, int32_t *slot) {
  if (PS_VSP + 3 > PS_VSTACK_LIMIT) return stackoverflow;
  PSOBJ_Struct file = PS_FileObj(source);
  PS_VStack[PS_VSP++] = file;
  if (parms) PS_VStack[PS_VSP++] = *parms;
  name.type = PST_NAME;
  PS_VStack[PS_VSP++] = name;
  PSOBJ_Struct op = PS_MakeName(PS_LookUp_Name("filter", 0), 1);
  if (int r = Execute_PS_Array(&op, 1, nullptr)) return r;
  if (PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_FILE) return unregistered;
  *slot = PS_VStack[--PS_VSP].value.i;
  return *slot >= 0 && *slot < PS_FILESLOTS ? 0 : unregistered;
}

}  // namespace

int Filter_ReusableStreamDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  const PSOBJ_Struct *names = dict ? PS_dictvalue(dict, PS_LookUp_Name("Filter", 0)) : nullptr;
  const PSOBJ_Struct *parms = dict ? PS_dictvalue(dict, PS_LookUp_Name("DecodeParms", 0)) : nullptr;
  PSOBJ_Struct src = PS_VStack[--PS_VSP];
  int32_t slot = 0;
  uint32_t link = 0;
  if (int r = Prepare_FilterSource(src, &slot, &link, "ReusableStreamDecode")) return r;
  if (&PS_File[slot] == f) return ioerror;  // a stale object naming this slot
  const int32_t first = slot;
  const bool made_up = link != 0;
  if (!made_up && close_source) link = (uint32_t)slot + 1;

  // The chain: each filter reads the one before and takes over its link,
  // so closing this file closes them all.
  int32_t made[PS_FILESLOTS];
  int made_count = 0, r = 0;
  PSOBJ_Struct list = names ? *names : PS_MakeObj(PST_NULL);
  int32_t n = PS_TYPE(list) == PST_NAME ? 1 : (PS_TYPE(list) == PST_ARRAY ? list.length : 0);
  for (int32_t i = 0; i < n && !r; i++) {
    PSOBJ_Struct name = PS_TYPE(list) == PST_NAME ? list : list.value.a[i];
    if (PS_TYPE(name) != PST_NAME) continue;
    const PSOBJ_Struct *p = nullptr;
    if (parms && PS_TYPE(list) == PST_NAME && PS_TYPE(*parms) == PST_DICT) p = parms;
    if (parms && PS_TYPE(list) == PST_ARRAY && PS_TYPE(*parms) == PST_ARRAY && i < parms->length &&
        PS_TYPE(parms->value.a[i]) == PST_DICT)
      p = &parms->value.a[i];
    int32_t next = -1;
    r = chain_filter(slot, name, p, &next);
    if (r) break;
    PS_File[next].link = link;
    link = (uint32_t)next + 1;
    slot = next;
    made[made_count++] = next;
  }
  if (!r) r = PS_ReusableStreamDecode(f, &PS_File[slot]);
  if (r) {
    // Nothing made here outlives the failure; the program's own source stays open.
    while (made_count > 0) {
      int32_t s = made[--made_count];
      PS_File[s].link = 0;
      PS_closefile(s);
    }
    if (made_up) PS_closefile(first);
    return r;
  }
  f->link = link;
  return 0;
}
