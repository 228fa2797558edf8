// The filter framework: the table of built-in filters, filter sources and
// targets, the chunk buffer behind BufferWrite and BufferRead, and
// ReusableStreamDecode, which reads its source whole and can be re-read.
#include <stdint.h>
#include <string.h>

#include "dict.h"
#include "filekind.h"
#include "filter_int.h"
#include "imagefilter.h"
#include "opstack.h"
#include "vm.h"
#include "xrt.h"

// Filters are file slots whose window is filled from, or flushed to, another slot. PS_fileFilter
// finds a table entry by name id and hands its open function to PS_openFilter, which claims a slot
// and lets that function take its operands from the operand stack. Decoders can do so with
// FILT_PopDict and then FILT_AttachSource, which gives a string or procedure source a slot of its
// own. Ids are filled in by name_ids, so it has to run before a lookup. BufferWrite and BufferRead
// share one chunk list, while a ReusableStreamDecode record owns its own.
PS_Filter_Struct PS_Filters[PS_FILTERCOUNT + 1] = {
    {0, Filter_EncodeBuffer, "BufferWrite"},
    {0, Filter_DecodeBuffer, "BufferRead"},
    {0, Filter_eexecEncode, "eexecEncode"},
    {0, Filter_eexecDecode, "eexecDecode"},
    {0, Filter_PFBDecode, "PFBDecode"},
    {0, Filter_ASCII85Decode, "ASCII85Decode"},
    {0, Filter_ASCIIHexDecode, "ASCIIHexDecode"},
    {0, Filter_LZWDecode, "LZWDecode"},
    {0, Filter_LZWEncode, "LZWEncode"},
    {0, Filter_RLEDecode, "RunLengthDecode"},
    {0, Filter_FlateEncode, "FlateEncode"},
    {0, Filter_FlateDecode, "FlateDecode"},
    {0, Filter_ProcDecode, "ProcDecode"},
    {0, Filter_stringDecode, "stringDecode"},
    {0, Filter_SubFileDecode, "SubFileDecode"},
    {0, Filter_NullEncode, "NullEncode"},
    {0, Filter_ReusableStreamDecode, "ReusableStreamDecode"},
    {0, nullptr, nullptr},
};
int32_t CloseSourceID;
// Oldest and newest chunk of the shared list. Both are null when it is empty, so code that takes
// the last chunk has to clear both.
PS_BufferChunk_Struct *BufferRP, *BufferWP;

const char FILT_StringDecodeName[] = ".StringDecode.";
const char FILT_ProcDecodeName[] = ".ProcDecode.";
const char FILT_StringEncodeName[] = ".StringEncode.";

namespace {

// The first entry's id doubles as the mark that the work is done, which relies on PS_LookUp_Name
// giving it a non-zero id.
void name_ids(void) {
  if (PS_Filters[0].id) return;
  for (PS_Filter_Struct *e = PS_Filters; e->name; e++) e->id = PS_LookUp_Name(e->name, 0);
  CloseSourceID = PS_LookUp_Name("CloseSource", 0);
}

// The source record asked for one byte, which goes back into its window.
int record_more(CODEC_Src *s) {
  PS_FILE_Struct *f = ((FILT_Src *)s->ctx)->f;
  // The codec has moved only its own copy of the pointer, so the record must learn what was
  // consumed before _psgetc looks at its window.
  f->current = (uint8_t *)s->cur;
  if (_psgetc(f) < 0) {
    s->cur = s->end = f->current;
    return -1;
  }
  // _psgetc refills the window but also takes a byte. Stepping back returns it, so the codec finds
  // at least one byte from cur to end.
  f->current--;
  s->cur = f->current;
  s->end = f->end;
  return 0;
}

// The end itself counts as inside, because a window read to its last byte leaves its pointer
// there. Integers are compared since the pointer may belong to another block of memory.
bool inside(const void *p, const void *start, size_t size) {
  uintptr_t a = (uintptr_t)p, s = (uintptr_t)start;
  return a >= s && a <= s + size;
}

}  // namespace

void FILT_Note(const char *text, const char *detail) { message(text, detail); }

// Until FILT_EndSrc runs, the codec's cur is the true read position and the record's own may lag
// behind; leaving that call out would make consumed bytes appear again. The ctx field points at s
// itself, so s must stay where it is while in use.
void FILT_BeginSrc(FILT_Src *s, PS_FILE_Struct *source) {
  s->f = source;
  s->src.cur = source->current;
  s->src.end = source->end;
  s->src.more = record_more;
  s->src.ctx = s;
  s->src.note = FILT_Note;
}

void FILT_EndSrc(FILT_Src *s) { s->f->current = (uint8_t *)s->src.cur; }

// Compares the generation noted by FILT_Underlying with the slot's present one, so a slot that has
// since been given to another file is not taken for the old source.
bool FILT_SourceOK(const PS_FILE_Struct *f) {
  return f->underlying && f->underlying->generation == f->underlying_generation;
}

int FILT_WindowSeek(PS_FILE_Struct *f, const uint8_t *start, size_t size, int32_t position) {
  // The count is the position at the window's end, so unread bytes are subtracted: a count of 300
  // with 40 bytes unread gives position 260.
  int64_t p = f->count - (int64_t)(f->end - f->current);
  if (position < 0) return -1;
  if (position <= p) {
    // Back only inside the window the filter owns.
    if (!inside(f->current, start, size) || (uint64_t)(p - position) > (uint64_t)(f->current - start))
      return position == p ? 0 : -1;
    f->current -= p - position;
    return 0;
  }
  // Going forward means reading and dropping bytes. If the data ends first, the loop stops there
  // and the result is still 0.
  while (p < position) {
    if (f->current < f->end) {
      f->current++;
    } else if (_psgetc(f) < 0) {
      break;
    }
    p++;
  }
  return 0;
}

void FILT_Underlying(PS_FILE_Struct *f, int32_t slot) {
  f->underlying = &PS_File[slot];
  f->underlying_generation = PS_File[slot].generation;
}

int Parse_FilterDict(PS_Dict_Struct *dict, int *close_source) {
  name_ids();
  *close_source = 0;
  const PSOBJ_Struct *v = dict ? PS_dictvalue(dict, CloseSourceID) : nullptr;
  if (!v) return 0;
  if (PS_TYPE(*v) != PST_BOOLEAN) return typecheck;
  *close_source = v->value.i != 0;
  return 0;
}

// The dictionary is optional and lies above the source. The source is only checked for here and
// stays on the stack for FILT_AttachSource to pop.
int FILT_PopDict(PS_Dict_Struct **dict, int *close_source) {
  *dict = nullptr;
  *close_source = 0;
  if (PS_VSP < 1) return stackunderflow;
  if (PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_DICT) {
    *dict = PS_VStack[--PS_VSP].value.d;
    if (int r = Parse_FilterDict(*dict, close_source)) return r;
    if (PS_VSP < 1) return stackunderflow;
  }
  return 0;
}

int FILT_AttachSource(PS_FILE_Struct *f, const char *label, int close_source,
                      int (*fill)(PS_FILE_Struct *), int (*close)(PS_FILE_Struct *)) {
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct src = PS_VStack[--PS_VSP];
  int32_t slot = 0;
  uint32_t link = 0;
  if (int r = Prepare_FilterSource(src, &slot, &link, label)) return r;
  // A stale file object may name the slot this filter was just given.
  if (&PS_File[slot] == f) return ioerror;
  // A link is a slot number plus one, so that 0 can mean none: slot 7 is stored as 8. Slots made
  // for strings and procedures are linked regardless of close_source.
  if (PS_TYPE(src) == PST_FILE && close_source) link = (uint32_t)slot + 1;
  f->count = 0;
  f->flags = PSF_NOWRITE;
  f->fill = fill;
  f->flush = nullptr;
  f->close = close;
  f->link = link;
  FILT_Underlying(f, slot);
  return 0;
}

namespace {

int made_up_slot(const char *label, int32_t *slot) {
  *slot = Search_Free_File(label);
  if (*slot < 0) return limitcheck;
  // The slot gets a level of its own here because it does not pass through PS_openFilter. A
  // negative level is what a failed open leaves behind.
  PS_File[*slot].save_level = (int16_t)PS_SaveLevel();
  return 0;
}

bool file_slot(const PSOBJ_Struct &obj) {
  return PS_TYPE(obj) == PST_FILE && obj.value.i >= 0 && obj.value.i < PS_FILESLOTS;
}

}  // namespace

int Prepare_FilterSource(PSOBJ_Struct obj, int32_t *slot, uint32_t *link, const char *label) {
  int t = PS_TYPE(obj);
  if (file_slot(obj)) {
    if (!PS_fileobj(&obj)) return ioerror;  // stale: the slot holds another file now
    *slot = obj.value.i;
    *link = 0;
    return 0;
  }
  // An array must carry the executable attribute to serve as a source; a literal one ends in
  // typecheck.
  bool proc = (obj.type & PSA_EXEC) && (t == PST_ARRAY || t == PST_PACKEDARRAY);
  int r = (t == PST_STRING || proc) ? made_up_slot(label, slot) : typecheck;
  if (r) {
    message("Prepare_FilterSource: ", "Wrong source Type");
    return r;
  }
  PS_FILE_Struct *g = &PS_File[*slot];
  g->flags = PSF_NOWRITE;
  g->data = obj;
  if (proc) {
    g->name = FILT_ProcDecodeName;
    g->fill = _ProcDecode_Read;
  } else {
    g->name = FILT_StringDecodeName;
    // The window lies directly on the string's memory, with no copy. Its count starts at the full
    // length because count describes the window's end: 12 bytes, all unread, give position 0.
    g->current = obj.value.s;
    g->end = obj.value.s + obj.length;
    g->count = obj.length;
  }
  *link = (uint32_t)*slot + 1;
  return 0;
}

int Prepare_FilterTarget(PSOBJ_Struct obj, int32_t *slot, uint32_t *link, const char *label) {
  if (file_slot(obj)) {
    if (!PS_fileobj(&obj)) return ioerror;
    *slot = obj.value.i;
    *link = 0;
    return 0;
  }
  if (PS_TYPE(obj) != PST_STRING) {
    message("Prepare_FilterTarget: ", "Wrong source Type");
    return typecheck;
  }
  // Tested before a slot is claimed, so a refused string leaves no slot to give back.
  if (!PS_Writable(obj)) return invalidaccess;
  if (int r = made_up_slot(label, slot)) return r;
  PS_FILE_Struct *g = &PS_File[*slot];
  g->flags = PSF_NOREAD;
  g->data = obj;
  g->name = FILT_StringEncodeName;
  g->current = obj.value.s;
  g->end = obj.value.s + obj.length;  // bytes beyond the string are dropped
  g->count = obj.length;
  *link = (uint32_t)*slot + 1;
  return 0;
}

int PS_fileFilter(int32_t id, int32_t *slot) {
  name_ids();
  const char *name = PS_Name(id);
  const PS_Filter_Struct *e = PS_Filters;
  while (e->name && e->id != id) e++;
  if (!e->name) {
    // A missing free slot is the error to report first.
    if (Search_Free_File(name ? name : "filter") < 0) {
      message("ERROR: Not enought free file handlers for: ", name);
      return limitcheck;
    }
    message("Call unknown Filter: ", name);
    return undefinedfiltername;
  }
  return PS_openFilter(e->open, e->name, slot);
}

int PS_openFilter(int (*open)(PS_FILE_Struct *f), const char *name, int32_t *slot) {
  name_ids();
  int32_t s = Search_Free_File(name);
  if (s < 0) {
    message("ERROR: Not enought free file handlers for: ", name);
    return limitcheck;
  }
  PS_FILE_Struct *f = &PS_File[s];
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = 0;
  // Open functions and codec steps keep their state in these fields, so values left by the slot's
  // previous user must go before open runs.
  f->handle = f->kind_word = nullptr;
  f->kind_short = 0;
  f->kind_long = 0;
  f->data = PS_MakeObj(PST_NULL);
  // The record is put back into a closed state, but handle is not freed here. An open function
  // that fails must release its own allocations first.
  if (int r = open(f)) {
    f->save_level = -1;
    f->flags = PSF_CLOSED;
    f->current = f->end = f->buffer;
    f->fill = f->flush = f->close = nullptr;
    f->seek = nullptr;
    f->link = 0;
    return r;
  }
  // The pointer is stored, not the text, so the name has to outlive the slot. This also replaces
  // any name that open has set.
  f->name = name;
  *slot = s;
  return 0;
}

// BufferWrite and BufferRead: one first-in first-out list of chunks for
// the whole interpreter.

namespace {

// Chunks are allocated as this header plus the bytes they really hold, so a chunk must not be
// copied or cleared by sizeof.
const size_t kChunkHead = offsetof(PS_BufferChunk_Struct, bytes);

PS_BufferChunk_Struct *new_chunk(const uint8_t *bytes, uint32_t n, const char *tag) {
  // An empty chunk still gets one byte of room. ReusableStreamDecode depends on such chunks when
  // its source is empty.
  PS_BufferChunk_Struct *c = (PS_BufferChunk_Struct *)_xmalloc(kChunkHead + (n ? n : 1), tag);
  if (!c) return nullptr;
  c->count = n;
  c->next = nullptr;
  if (n) memcpy(c->bytes, bytes, n);
  return c;
}

int _EncodeBuffer_Write(PS_FILE_Struct *f) {
  // This is zero when the flush is called with an empty window; then no chunk is added and the
  // window is merely opened.
  uint32_t n = (uint32_t)(f->current - f->buffer);
  if (n) {
    PS_BufferChunk_Struct *c = new_chunk(f->buffer, n, "BufferChunk");
    if (!c) {
      message("ERROR: ", "no memory for a buffer chunk");
      return -1;
    }
    if (BufferWP) BufferWP->next = c;
    else BufferRP = c;
    BufferWP = c;
  }
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  // The coming window is counted in advance, so that count minus the free space is the write
  // position. After the first flush both are PS_FILEBUFSIZE, which gives 0.
  f->count += PS_FILEBUFSIZE;
  return 0;
}

int _DecodeBuffer_Read(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  PS_BufferChunk_Struct *c = BufferRP;
  if (!c) return 0;
  uint32_t n = c->count < PS_FILEBUFSIZE ? c->count : PS_FILEBUFSIZE;  // chunks never hold more
  memcpy(f->buffer, c->bytes, n);
  f->end = f->buffer + n;
  f->count += (int32_t)n;
  BufferRP = c->next;
  // Without this the next write would link its chunk to the one freed below.
  if (!BufferRP) BufferWP = nullptr;
  _xfree(c, "BufferChunk");
  return 0;
}

}  // namespace

int Filter_EncodeBuffer(PS_FILE_Struct *f) {
  f->flags = PSF_NOREAD;
  f->flush = _EncodeBuffer_Write;
  f->count = 0;
  return 0;
}

int Filter_DecodeBuffer(PS_FILE_Struct *f) {
  f->flags = PSF_NOWRITE;
  f->fill = _DecodeBuffer_Read;
  f->count = 0;
  return 0;
}

// Empties the shared list into f, freeing chunks as they go. Bytes still waiting in a BufferWrite
// window are not on the list and stay where they are.
int CopyBuffer(PS_FILE_Struct *f) {
  while (PS_BufferChunk_Struct *c = BufferRP) {
    pswrite(f, c->bytes, (int32_t)c->count);
    BufferRP = c->next;
    _xfree(c, "BufferChunk");
  }
  BufferWP = nullptr;
  return 0;
}

int CopyBufferFromPos(PS_FILE_Struct *f, int32_t position, PS_FILE_Struct *target) {
  int64_t total = 0;
  PS_BufferChunk_Struct *before = nullptr, *c = BufferRP;
  // Skips chunks that lie wholly before the cut. With chunks of 100, 100 and 50 bytes and position
  // 130, it stops at the second with total 100, and d below becomes 30. If it runs off the list,
  // the cut lies in f's window.
  while (c && total + c->count <= position) {
    total += c->count;
    before = c;
    c = c->next;
  }
  if (c) {
    message("PS: ", "Copy partial chunk");
    uint32_t d = (uint32_t)(position - total);
    PS_BufferChunk_Struct *kept = nullptr;
    // A cut on a chunk boundary gives d = 0, and the whole chunk is left to the loop below.
    // Otherwise its first d bytes must be kept for the window.
    if (d >= 1) {
      message("PS: ", "Write chunk tail.");
      pswrite(target, c->bytes + d, (int32_t)(c->count - d));
      message("PS: ", "Step Chunk.");
      kept = c;
      c = c->next;
    }
    message("PS: ", "Copy other trailing chunks.");
    while (c) {
      PS_BufferChunk_Struct *next = c->next;
      pswrite(target, c->bytes, (int32_t)c->count);
      _xfree(c, "BufferChunk");
      c = next;
    }
    message("PS: ", "Copy part from psf buffer ...");
    // The window holds the newest bytes, so it follows the chunks, and it must go out before the
    // kept bytes overwrite it. In the example, 30 bytes return to the window and the position is
    // 130 again.
    pswrite(target, f->buffer, (int32_t)(f->current - f->buffer));
    message("PS: ", "Refill file buffer to continue writing ...");
    // The window starts where the cut is, so positions go on from there.
    f->current = f->buffer;
    f->end = f->buffer + PS_FILEBUFSIZE;
    f->count = total + PS_FILEBUFSIZE;
    if (kept) {
      memcpy(f->buffer, kept->bytes, d);
      f->current += d;
      _xfree(kept, "BufferChunk");
    }
    // The list now ends at the last chunk wholly before the cut; the later ones have been freed.
    if (before) before->next = nullptr;
    else BufferRP = nullptr;
    BufferWP = before;
    message("PS: ", "End of copying.");
    return 0;
  }
  int64_t p = f->count - (int64_t)(f->end - f->current);
  int64_t t = p - position;
  if (t < 0) {
    message("CopyBuffer-Error: ", "buffer is shorter then reqired Pos");
  } else if (t > f->current - f->buffer) {
    message("CopyBuffer-Error: ", "Too long required tail");
  } else {
    // Taking the tail off the window is just a step back: with the write position at 520 and a cut
    // at 500, the last 20 bytes are sent and will be overwritten.
    f->current -= t;
    pswrite(target, f->current, (int32_t)t);
  }
  return 0;
}

// ReusableStreamDecode: the source read whole into chunks, which become
// the window in turn. Chunk list in kind_word, next chunk in handle, total
// in kind_long.

namespace {

const int32_t kReusableChunk = 65536;

int _ReusableStreamDecode_Read(PS_FILE_Struct *f) {
  PS_BufferChunk_Struct *c = (PS_BufferChunk_Struct *)f->handle;
  f->current = f->end = f->buffer;
  if (!c) return 0;
  // The window is the chunk itself, so chunks have to live until the close function runs. This
  // also makes going back cheap.
  f->current = c->bytes;
  f->end = c->bytes + c->count;
  f->count += (int32_t)c->count;
  f->handle = c->next;
  return 0;
}

int _ReusableStreamDecode_Seek(PS_FILE_Struct *f, int32_t position) {
  PS_BufferChunk_Struct *first = (PS_BufferChunk_Struct *)f->kind_word;
  if (position <= 0) {
    f->count = 0;
    f->current = f->end = f->buffer;
    f->handle = first;
    return 0;
  }
  int64_t total = 0;
  for (PS_BufferChunk_Struct *c = first; c; c = c->next) {
    total += c->count;
    // A position exactly at a chunk's end gives an empty window with the next chunk lined up. With
    // chunks of 65536 and 1000 bytes, position 66000 stops at total 66536 and lands 464 bytes into
    // the second.
    if (total >= position) {
      f->current = c->bytes + c->count - (total - position);
      f->end = c->bytes + c->count;
      f->count = total;
      f->handle = c->next;
      return 0;
    }
  }
  return 0;  // beyond the end: nothing moves
}

void free_chunks(PS_BufferChunk_Struct *c) {
  bool first = true;
  while (c) {
    PS_BufferChunk_Struct *next = c->next;
    // The tags repeat those used at allocation, where the first chunk has its own, so the list
    // must be passed from its head.
    _xfree(c, first ? "BufferChunk_2" : "BufferChunk_3");
    first = false;
    c = next;
  }
}

int _ReusableStreamDecode_Close(PS_FILE_Struct *f) {
  free_chunks((PS_BufferChunk_Struct *)f->kind_word);
  f->kind_word = f->handle = nullptr;
  f->kind_long = 0;
  // The window may still point into a chunk that has just been freed.
  f->current = f->end = f->buffer;
  return 0;
}

}  // namespace

// Reads the final source to its end and makes the record re-readable.
int PS_ReusableStreamDecode(PS_FILE_Struct *f, PS_FILE_Struct *source) {
  PS_BufferChunk_Struct *first = nullptr, *last = nullptr;
  int64_t total = 0;
  static uint8_t bytes[kReusableChunk];  // the source may run PostScript, never this again
  for (;;) {
    int32_t n = psread(source, bytes, kReusableChunk);
    // A total over the limit also yields null, without allocating; the test below then tells
    // limitcheck from VMerror.
    PS_BufferChunk_Struct *c = total + n <= PS_REUSABLE_MAX
                                   ? new_chunk(bytes, (uint32_t)n, first ? "BufferChunk_3" : "BufferChunk_2")
                                   : nullptr;
    if (!c) {
      free_chunks(first);
      return total + n > PS_REUSABLE_MAX ? limitcheck : VMerror;
    }
    if (last) last->next = c;
    else first = c;
    last = c;
    total += n;
    // A short read marks the end. A source of exactly 65536 bytes therefore takes a second read
    // and gets an empty last chunk, which reads as end of data.
    if (n < kReusableChunk) break;
  }
  f->flags = PSF_NOWRITE;
  f->fill = _ReusableStreamDecode_Read;
  f->seek = _ReusableStreamDecode_Seek;
  f->close = _ReusableStreamDecode_Close;
  f->flush = nullptr;
  f->underlying = source;
  f->underlying_generation = source->generation;
  f->name = "ReusableStreamDecode";
  f->count = 0;
  f->current = f->end = f->buffer;
  // The first pointer owns the list and stays at its head for seeking and freeing, while handle
  // moves along it.
  f->kind_word = f->handle = first;
  f->kind_long = (int32_t)total;
  return 0;
}

int32_t PS_bytesavailable(PS_FILE_Struct *f) {
  // The fill function identifies the kind of record; others answer -1. For a stream of 1000 bytes
  // read up to 400, the result is 600.
  if (f->fill != _ReusableStreamDecode_Read) return -1;
  int64_t left = f->kind_long - PS_fileposition(f);
  return left < INT32_MIN ? INT32_MIN : (left > INT32_MAX ? INT32_MAX : (int32_t)left);
}
