// Buffers, their chunked line index, lines and views.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "edit.h"
#include "edit_internal.h"
#include "edit_shell.h"
#include "xrt.h"

// Keeps text buffers as arrays of line pointers split into 256-entry chunks, so growing a buffer
// adds chunks instead of reallocating one big table. Create_Buffer links a buffer into BufList and
// into the name and live indexes, which must stay in step; DestroyBuffer undoes this after
// detaching the views. Inserted lines start as pointers to the shared NULLine, while real lines
// come from AllocLine or MakeLine and are freed through FreeLine. Views hang on their buffer's
// list and move to Free_Views when detached.
_LINE NULLine = {0, 0, 0, 0};
_LINE CONLine = {0, 0, 0, 1};
_BUFFER *BufList, *Buffer;
_VIEW *View, *View_Src, *Free_Views;
// Create_Buffer reads these by position: dictionary capacity, undo ring size, wrap, then flags.
int32_t Buffer_Defaults[4] = {16, 32, 72, BF_SOFTWRAP | BF_UNDO};
int32_t LinebreakMark = 0xB6, LinewrapMark = 0x85;

// Negative means off. With 2, two allocations succeed, the third fails once, and the counter lands
// on -1, so a retry goes to malloc again.
static int32_t fail_after = -1;

void qmalloc_FailAfter(int32_t after) { fail_after = after; }

// Blocks come from the C heap: a buffer holds one block per line, far more
// than the tracked allocator's table is made to search through.
void *qmalloc(size_t size, const char *description) {
  // Loops until malloc succeeds or the user declines the retry, so null comes back only after a
  // refusal. Callers rely on the block being zeroed.
  for (;;) {
    void *p = nullptr;
    // A request for 0 bytes still asks for one, so a null result can only mean failure.
    if (fail_after != 0) p = malloc(size ? size : 1);
    if (fail_after >= 0) fail_after--;
    if (p) {
      memset(p, 0, size);
      return p;
    }
    if (iMessageBox(description, "Can't Allocate memory for. Do you want retry ?", 1, 0, 1) != 1)
      return nullptr;
  }
}

void qfree(void *block) { free(block); }

_LINE *AllocLine(int32_t n) {
  // Empty lines share one static object and cost no allocation, so the result must not be written
  // to unless it is known to differ from NULLine.
  if (n < 1) return &NULLine;
  if (n > LINE_MAXTEXT) return nullptr;
  // Rounds capacity up to 8k + 2 with k at least 1: n = 10 gives k = 1 and capacity 10, while n =
  // 11 gives k = 2 and capacity 18.
  int32_t k = (n - 2 + 7) / 8;
  if (k < 1) k = 1;
  int32_t capacity = 8 * k + 2;
  _LINE *l = (_LINE *)qmalloc(sizeof(_LINE) + (size_t)capacity, "line body");
  if (l) l->capacity = (uint16_t)capacity;
  return l;
}

void FreeLine(_LINE *line) {
  // The two shared lines are static objects, and passing them to free would corrupt the heap.
  if (line && line != &NULLine && line != &CONLine) qfree(line);
}

_LINE *MakeLine(const uint8_t *bytes, int32_t n) {
  // Drops a single trailing newline; a text of just "\n" therefore becomes NULLine, whose length
  // is left alone.
  if (n > 0 && bytes[n - 1] == '\n') n--;
  _LINE *l = AllocLine(n);
  if (l && n > 0) {
    memcpy(l->text, bytes, (size_t)n);
    l->length = (uint16_t)n;
  }
  return l;
}

static _LINE **slot(_BUFFER *b, int32_t i) { return &b->index[i >> 8][i & 255]; }

static int32_t min3(int32_t a, int32_t b, int32_t c) {
  int32_t m = a < b ? a : b;
  return m < c ? m : c;
}

// Moves n line pointers from index src to index dst, in runs that stay
// within one chunk on both sides.
static void move_lines(_BUFFER *b, int32_t dst, int32_t src, int32_t n) {
  if (n <= 0 || dst == src) return;
  // Moving up copies from the end backwards, so overlapping pointers are read before they are
  // overwritten. With src 0, dst 10, n 300 the runs are 44, 10 and 246 lines.
  if (dst > src) {
    int32_t s = src + n, d = dst + n;
    while (n > 0) {
      int32_t run = min3(n, ((s - 1) & 255) + 1, ((d - 1) & 255) + 1);
      s -= run;
      d -= run;
      memmove(slot(b, d), slot(b, s), (size_t)run * sizeof(_LINE *));
      n -= run;
    }
  } else {
    while (n > 0) {
      int32_t run = min3(n, 256 - (src & 255), 256 - (dst & 255));
      memmove(slot(b, dst), slot(b, src), (size_t)run * sizeof(_LINE *));
      src += run;
      dst += run;
      n -= run;
    }
  }
}

// Gives -1 for an empty buffer, so loops starting at the result plus one begin at chunk 0; 256
// lines give 0 and 257 give 1.
static int32_t last_chunk(int32_t lines) { return lines > 0 ? (lines - 1) / BUF_CHUNKLINES : -1; }

int32_t buf_InsertLines(_BUFFER *b, int32_t at, int32_t count) {
  if (!b || count <= 0 || at < 0 || at > b->lines) return 0;
  int32_t old = b->lines;
  // Summed in 64 bits so that a huge count cannot overflow before the limit is tested.
  int64_t total = (int64_t)old + count;
  if ((total - 1) / BUF_CHUNKLINES > BUF_USABLECHUNKS - 1) {
    message("Error: You try insert too many lines in file, limit = 256 K lines", "");
    iMessageBox(
        "You try create too large file.\nCurrent version of editor is limited to edit 256 K "
        "lines files.\nYour current insertion will be trucated.",
        "Vazoda Zuda Editor limitaation", 0, 0, 1);
    return 0;
  }
  int32_t oldlast = last_chunk(old), newlast = last_chunk((int32_t)total);
  // All new chunks are obtained before any line moves; if one fails, the earlier ones are released
  // and the buffer's lines are as they were.
  for (int32_t c = oldlast + 1; c <= newlast; c++) {
    b->index[c] = (_LINE **)qmalloc(BUF_CHUNKLINES * sizeof(_LINE *), "Buffer Index Chunk");
    if (!b->index[c]) {
      for (int32_t d = oldlast + 1; d < c; d++) {
        qfree(b->index[d]);
        b->index[d] = nullptr;
      }
      return 0;
    }
  }
  if (at < old) {
    if (count % BUF_CHUNKLINES == 0) {
      // Whole chunks: the chunk pointers move, the new chunks take their
      // place, and the lines before `at` in the first moved chunk follow.
      int32_t k = count / BUF_CHUNKLINES, c0 = at / BUF_CHUNKLINES;
      _LINE **fresh[BUF_CHUNKS];
      for (int32_t j = 0; j < k; j++) fresh[j] = b->index[oldlast + 1 + j];
      memmove(&b->index[c0 + k], &b->index[c0], (size_t)(oldlast - c0 + 1) * sizeof(_LINE **));
      for (int32_t j = 0; j < k; j++) b->index[c0 + j] = fresh[j];
      memcpy(b->index[c0], b->index[c0 + k], (size_t)(at % BUF_CHUNKLINES) * sizeof(_LINE *));
    } else {
      move_lines(b, at + count, at, old - at);
    }
  }
  b->lines = (int32_t)total;
  // Overwrites the stale pointers left in the gap; otherwise the same line would sit in two slots
  // and be freed twice.
  for (int32_t i = at; i < at + count; i++) *slot(b, i) = &NULLine;
  return count;
}

// Returns the number of lines left, not the number removed. A count past the end is clipped, and
// an out-of-range start changes nothing.
int32_t buf_DeleteLines(_BUFFER *b, int32_t at, int32_t count) {
  if (!b) return 0;
  if (at < 0 || at >= b->lines || count <= 0) return b->lines;
  if (count > b->lines - at) count = b->lines - at;
  // Must run before the move, which overwrites these pointers and would leak the lines.
  for (int32_t i = at; i < at + count; i++) FreeLine(*slot(b, i));
  move_lines(b, at, at + count, b->lines - at - count);
  int32_t oldlast = last_chunk(b->lines);
  b->lines -= count;
  // Releases chunks that no longer hold a line; when the last line goes, this starts at chunk 0.
  for (int32_t c = last_chunk(b->lines) + 1; c <= oldlast; c++) {
    qfree(b->index[c]);
    b->index[c] = nullptr;
  }
  return b->lines;
}

int edit_namecmp(const char *a, const char *b) {
  for (;; a++, b++) {
    int x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x - y;
    if (!x) return 0;
  }
}

// The buffers by name, ASCII case folded and '\\' read as '/' (the
// loosest comparison of a name that callers make), and the live ones: a
// document may have the engine write thousands of outputs, each found
// without a walk through every buffer.
namespace {
std::string folded_name(const char *name) {
  std::string key(name);
  for (char &c : key) c = c >= 'A' && c <= 'Z' ? (char)(c + 32) : (c == '\\' ? '/' : c);
  return key;
}
// A multimap, because names differing only in what the key folds, such as a/b and a\b, can both
// exist. The map is allocated once and never destroyed, so it stays usable during program exit.
std::unordered_multimap<std::string, _BUFFER *> &by_name() {
  static auto *index = new std::unordered_multimap<std::string, _BUFFER *>;
  return *index;
}
std::unordered_set<const _BUFFER *> &live() {
  static auto *buffers = new std::unordered_set<const _BUFFER *>;
  return *buffers;
}
}  // namespace

void edit_index_add(_BUFFER *b) {
  live().insert(b);
  if (b->name) by_name().emplace(folded_name(b->name), b);
}

// The key is recomputed from b->name, so the name must be unchanged since edit_index_add and not
// yet freed.
void edit_index_remove(_BUFFER *b) {
  live().erase(b);
  if (!b->name) return;
  auto range = by_name().equal_range(folded_name(b->name));
  for (auto at = range.first; at != range.second; ++at)
    if (at->second == b) {
      by_name().erase(at);
      return;
    }
}

// Compares the pointer without reading through it, so it can be asked about a buffer already
// destroyed.
int Buffer_IsLive(const _BUFFER *b) { return b && live().count(b) ? 1 : 0; }

// Only names with the same folded key are offered to the callback, so a comparison looser than
// that folding would miss buffers.
_BUFFER *Find_Buffer_By(const char *name, int (*same)(const char *buffer_name, const char *name)) {
  if (!name) return nullptr;
  auto range = by_name().equal_range(folded_name(name));
  _BUFFER *found = nullptr;
  int matches = 0;
  // Keeps the first match but counts them all, since the map's order says nothing about list order
  // when several match.
  for (auto at = range.first; at != range.second; ++at)
    if (same(at->second->name, name) == 0 && !matches++) found = at->second;
  if (matches < 2) return found;
  // Names that differ only by what the index folds: the first in the list.
  for (_BUFFER *b = BufList; b; b = b->next)
    if (b->name && same(b->name, name) == 0) return b;
  return nullptr;
}

_BUFFER *Find_Buffer(const char *name) { return Find_Buffer_By(name, edit_namecmp); }

char *edit_strdup(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = (char *)qmalloc(n, "Buffer Header");
  if (copy) memcpy(copy, text, n);
  return copy;
}

// A capacity out of range or a failed allocation leaves a dictionary with no entries and maxlength
// 0.
static PS_DictEntry_Struct *dict_storage(PS_Dict_Struct *d, int32_t capacity) {
  PS_DictEntry_Struct *store = nullptr;
  if (capacity > 0 && capacity <= PS_MAXLENGTH)
    store = (PS_DictEntry_Struct *)qmalloc((size_t)capacity * sizeof(PS_DictEntry_Struct),
                                           "Dictionary");
  d->count = 0;
  d->maxlength = store ? (uint16_t)capacity : 0;
  d->entries = store;
  return store;
}

_BUFFER *Create_Buffer(const char *name) {
  if (!name) return nullptr;
  // An existing buffer whose name matches regardless of ASCII case is returned instead of a
  // duplicate.
  _BUFFER *b = Find_Buffer(name);
  if (b) return b;
  b = (_BUFFER *)qmalloc(sizeof(_BUFFER), "Buffer Header");
  if (!b) return nullptr;
  b->name = edit_strdup(name);
  if (!b->name) {
    qfree(b);
    return nullptr;
  }
  b->dictstore = dict_storage(&b->dict, Buffer_Defaults[0]);
  // New buffers start with undo off even when the defaults ask for it, and are marked BF_NOSAVE.
  b->flags = ((uint32_t)Buffer_Defaults[3] & ~(uint32_t)BF_UNDO) | BF_NOSAVE;
  b->wrap = Buffer_Defaults[2];
  b->ringcap = Buffer_Defaults[1];
  if (b->ringcap < 1) {
    b->flags &= ~(uint32_t)BF_UNDO;
    b->ringcap = 1;
  }
  b->ring = (_UNDO **)qmalloc((size_t)b->ringcap * sizeof(_UNDO *), "UNDO Stack");
  b->next = BufList;
  BufList = b;
  edit_index_add(b);
  return b;
}

static void unlink_buffer(_BUFFER *b) {
  for (_BUFFER **p = &BufList; *p; p = &(*p)->next)
    if (*p == b) {
      *p = b->next;
      return;
    }
}

// A walk, which stops at a buffer made lately (the list's front): the
// list, not the index, says which buffers are there.
static bool in_buflist(const _BUFFER *b) {
  for (const _BUFFER *p = BufList; p; p = p->next)
    if (p == b) return true;
  return false;
}

// Changes list order only; the name index is untouched, but a tie in Find_Buffer_By may now
// resolve to this buffer.
void edit_move_to_front(_BUFFER *b) {
  unlink_buffer(b);
  b->next = BufList;
  BufList = b;
}

void Free_UndoList(_UNDO *chain) {
  while (chain) {
    _UNDO *next = chain->next;
    qfree(chain);
    chain = next;
  }
}

// Empties the undo, redo and ring chains but keeps the ring array itself, so the buffer can go on
// being used.
void edit_free_undo(_BUFFER *b) {
  Free_UndoList(b->undo);
  Free_UndoList(b->redo);
  b->undo = b->redo = nullptr;
  if (b->ring)
    for (int32_t i = 0; i < b->ringcap; i++) {
      Free_UndoList(b->ring[i]);
      b->ring[i] = nullptr;
    }
  b->ringidx = 0;
}

static void free_dict(PS_Dict_Struct *d, PS_DictEntry_Struct *store, const char *complaint) {
  d->count = 0;
  d->maxlength = 0;
  // Frees the block recorded at creation and complains if entries no longer points to it.
  if (d->entries != store) message(complaint, nullptr);
  qfree(store);
  d->entries = nullptr;
}

int DestroyBuffer(_BUFFER *b) {
  if (!b) return 2;
  message("INFO: Kill ", b->name);
  // The head is read afresh on each pass because closing the window may itself detach the view.
  while (b->views) {
    _VIEW *v = b->views;
    message("INFO: Kill View of Buffer ", b->name);
    if (v->window) Edit_Shell.DetachWindowEx(v);
    // A window that could not be closed keeps no hold on the buffer.
    if (b->views == v) DetachView(v);
  }
  if (!b->autosave_kept) Clean_AutoSave_File(b);
  if (!in_buflist(b)) return 2;
  // Has to precede freeing the name, from which the index key is built.
  edit_index_remove(b);
  unlink_buffer(b);
  if (b == Buffer) Buffer = nullptr;
  buf_DeleteLines(b, 0, b->lines);
  free_dict(&b->dict, b->dictstore, "ERROR: BUFFER Dictionary body has been reallocated ...");
  edit_free_undo(b);
  qfree(b->ring);
  qfree(b->name);
  qfree(b);
  return 0;
}

_VIEW *AttachView(_BUFFER *b, int32_t ignored, int32_t capacity) {
  if (!b) return nullptr;
  // A recycled view still holds its old contents, unlike a zeroed new one, so the fields are reset
  // explicitly below.
  _VIEW *v = Free_Views;
  if (v) {
    Free_Views = v->next;
  } else {
    v = (_VIEW *)qmalloc(sizeof(_VIEW), "Viewport Structure");
    if (!v) return nullptr;
  }
  memset(&v->dict, 0, sizeof v->dict);
  v->dict.save_level = 0x80;
  v->dictstore = dict_storage(&v->dict, capacity);
  v->buffer = b;
  v->cursor = v->scroll = v->rstart = v->rend = v->xstart = v->xend = _POS{0, 0};
  v->vislines = 0;
  v->viscols = 0;
  v->window = nullptr;
  v->next = b->views;
  b->views = v;
  return v;
}

// Returns 1 for a null or already detached view, 2 if its buffer's list lacks it, and 0 on
// success. The memory is kept for reuse by AttachView, not freed.
int DetachView(_VIEW *v) {
  if (!v || !v->buffer) return 1;
  _VIEW **p = &v->buffer->views;
  while (*p && *p != v) p = &(*p)->next;
  if (!*p) return 2;
  *p = v->next;
  free_dict(&v->dict, v->dictstore, "ERROR: VIEW Dictionary body has been reallocated ...");
  v->dictstore = nullptr;
  // Clears the global view pointers so they don't keep naming a view that may soon serve another
  // buffer.
  if (v == View) View = nullptr;
  if (v == View_Src) View_Src = nullptr;
  v->buffer = nullptr;
  v->window = nullptr;
  // The next field now links the free list, so the view must already be out of the buffer's list.
  v->next = Free_Views;
  Free_Views = v;
  return 0;
}

int IsViewAttached(const _VIEW *v) {
  if (!v || !v->buffer) return 0;
  for (const _VIEW *p = v->buffer->views; p; p = p->next)
    if (p == v) return 1;
  return 0;
}
