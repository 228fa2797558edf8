// DVI documents: the document list, preamble, postamble, font definitions,
// global specials and the page index. Every number read from a file is
// checked before it sizes an allocation or points into the file.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appfont.h"
#include "dvi.h"
#include "dvi_format.h"
#include "dvi_scan.h"
#include "pageview.h"
#include "platform.h"
#include "xrt.h"

DVIFile_Struct *dvi_list = nullptr, *dvi = nullptr;
int32_t post_position = 0;
int DVI_FileOnly = 0;
int DVI_FirstPageFirst = 0;
const char *DVI_DocumentFolder = nullptr;

namespace {

// The least offset a page can have: after the shortest preamble.
const int32_t FIRST_PAGE_MIN = 1 + 14;
// Where the last preamble read ends: its comment's end.
int64_t PreambleEnd = FIRST_PAGE_MIN;

int64_t file_size(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  return st.st_size;
}

// Records the identity of the file the document is prepared from.
void record_identity(DVIFile_Struct *d, const struct stat &st) {
  d->file_time = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  d->file_size = (int64_t)st.st_size;
  d->file_inode = (uint64_t)st.st_ino;
}

bool same_identity(const DVIFile_Struct *d, const struct stat &st) {
  return d->file_time == (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec &&
         d->file_size == (int64_t)st.st_size && d->file_inode == (uint64_t)st.st_ino;
}

static_assert(kDVIColorDepth == COLOR_STACK_MAX && kDVIColorText == COLOR_POOL_SIZE - 1,
              "a page starts with the colour stack its reader keeps");

void free_tables(DVIFile_Struct *d) {
  if (d->engine) return;  // the engine owns them
  // A text is shared by the pages after it that start alike.
  for (int32_t i = 0; i < d->pages; i++) {
    if (d->color_stacks && d->color_stacks[i] && (i == 0 || d->color_stacks[i] != d->color_stacks[i - 1]))
      _xfree(d->color_stacks[i], "DVI colour stack");
    if (d->backgrounds && d->backgrounds[i] && (i == 0 || d->backgrounds[i] != d->backgrounds[i - 1]))
      _xfree(d->backgrounds[i], "Page Background Colors");
  }
  if (d->color_stacks) _xfree(d->color_stacks, "DVI colour stacks");
  if (d->backgrounds) _xfree(d->backgrounds, "Page Background Colors");
  d->color_stacks = nullptr;
  d->backgrounds = nullptr;
  if (d->colour_carry) _xfree(d->colour_carry, "DVI colour stack");
  if (d->background_carry) _xfree(d->background_carry, "Page Background Colors");
  d->colour_carry = d->background_carry = nullptr;
  d->colours_known = 0;
}

// The page arrays for the document's page count: 1, or 0 without memory.
int new_index(DVIFile_Struct *d) {
  if (d->page_offsets) _xfree(d->page_offsets, "page directory");
  if (d->page_numbers) _xfree(d->page_numbers, "page numbers");
  size_t n = (size_t)d->pages + 1;
  d->page_offsets = (int32_t *)_xmalloc(n * sizeof(int32_t), "page directory");
  d->page_numbers = (int32_t *)_xmalloc(n * sizeof(int32_t), "page numbers");
  if (!d->page_offsets || !d->page_numbers) return 0;
  memset(d->page_offsets, 0, n * sizeof(int32_t));
  memset(d->page_numbers, 0, n * sizeof(int32_t));
  return 1;
}

void free_fonts(DVIFile_Struct *d) {
  while (d->fonts) {
    DVIFont_Struct *next = d->fonts->next;
    _xfree(d->fonts, "ptfp");
    d->fonts = next;
  }
  if (d->font_index) _xfree(d->font_index, "DVI font index");
  d->font_index = nullptr;
}

void trace_font(const char *head, const DVIFont_Struct *f) {
  if (!(DVI_Trace & 2)) return;
  char line[200];
  snprintf(line, sizeof line, "%d: %s scaled %ld/%ld\n", f->number,
           f->font && f->font->name ? f->font->name : "", (long)f->scaled_size,
           (long)(f->font ? f->font->design_size : 0));
  message(head, line);
}

DVIFont_Struct *add_font(DVIFile_Struct *d, int32_t number, int32_t size, const char *name) {
  return DVI_AddFont(d, number, size, APP_RegisterFont(name));
}

void unlink_font(DVIFile_Struct *d, DVIFont_Struct *f) {
  if (f->prev) f->prev->next = f->next;
  else d->fonts = f->next;
  if (f->next) f->next->prev = f->prev;
  f->next = f->prev = nullptr;
}

void push_font(DVIFile_Struct *d, DVIFont_Struct *f) {
  f->prev = nullptr;
  f->next = d->fonts;
  if (d->fonts) d->fonts->prev = f;
  d->fonts = f;
}

// Builds the document's path by the rules of dvi_open.
bool make_path(const char *name, int in_memory, bool star, std::string *path) {
  std::string n(name);
  for (char &c : n)
    if (c == '\\') c = '/';
  size_t slash = n.rfind('/');
  std::string base = n;
  // A copy of the pages kept outside the document's folder: read where it
  // is, the current folder staying the document's.
  if (DVI_DocumentFolder && *DVI_DocumentFolder && n[0] == '/' && !in_memory) {
    *path = n;
    return true;
  }
  if (slash != std::string::npos) {
    std::string dir = n.substr(0, slash);
    if (dir.empty()) dir = "/";
    if (dir.size() == 2 && dir[1] == ':') dir += "\\";
    if (chdir(dir.c_str()) != 0) {
      message("ERROR: chdir -> ", dir.c_str());
    } else {
      message("chdir -> ", dir.c_str());
    }
    base = n.substr(slash + 1);
  } else if (n.size() >= 2 && n[1] == ':') {
    base = n.substr(2);
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  message("getcwd -> ", cwd);
  *path = cwd;
  if (path->empty() || path->back() != '/') *path += "/";
  if (in_memory && star) *path += "*";
  *path += base;
  if (path->size() >= PATH_MAX) {
    message("ERROR: Path too long: ", base.c_str());
    return false;
  }
  message("Open DVI file: ", path->c_str());
  return true;
}

int take_engine(DVIFile_Struct *d, DVIBUF_Struct *b) {
  d->engine = b;
  d->pages = b->pages > 0 ? b->pages : 0;
  d->page_offsets = b->page_offsets;
  d->page_numbers = b->page_numbers;
  d->color_stacks = b->color_stacks;
  d->backgrounds = b->backgrounds;
  d->num = b->num;
  d->den = b->den;
  d->mag = b->mag;
  d->magnification = (float)(d->mag / 1000.0);
  d->comment = (char *)"Kernset DVI BUFFER";
  d->height_depth = d->width = 10000;
  d->stack_depth = 64;
  d->headers = xstrdup("");
  return 1;
}

}  // namespace

// An open-addressing table of the fonts by number in the document's own
// memory (it goes where the records go); a number has one font.
struct DVIFontIndex {
  int32_t capacity, count;
  DVIFont_Struct *slots[1];
};

namespace {

size_t slot_of(const DVIFontIndex *x, int32_t number) {
  uint32_t h = (uint32_t)number * 2654435761u;
  size_t mask = (size_t)x->capacity - 1, at = h & mask;
  while (x->slots[at] && x->slots[at]->number != number) at = (at + 1) & mask;
  return at;
}

DVIFontIndex *new_index_of(int32_t capacity) {
  size_t bytes = sizeof(DVIFontIndex) + (size_t)(capacity - 1) * sizeof(DVIFont_Struct *);
  DVIFontIndex *x = (DVIFontIndex *)_xmalloc(bytes, "DVI font index");
  if (!x) return nullptr;
  memset(x, 0, bytes);
  x->capacity = capacity;
  return x;
}

void put_index(DVIFontIndex *x, DVIFont_Struct *f) {
  size_t at = slot_of(x, f->number);
  if (!x->slots[at]) x->count++;
  x->slots[at] = f;
}

// The table for the list's fonts with room for `more`, at most half full;
// false without memory. It doubles as it fills: adding stays constant time.
bool index_fonts(DVIFile_Struct *d, int32_t more) {
  DVIFontIndex *old = d->font_index;
  int64_t n = more;
  if (old) n += old->count;
  else
    for (DVIFont_Struct *f = d->fonts; f; f = f->next) n++;
  if (old && 2 * n <= old->capacity) return true;
  int32_t capacity = 64;
  while (capacity < 2 * n) capacity *= 2;
  DVIFontIndex *x = new_index_of(capacity);
  if (!x) return false;
  for (DVIFont_Struct *f = d->fonts; f; f = f->next) put_index(x, f);
  if (old) _xfree(old, "DVI font index");
  d->font_index = x;
  return true;
}

void free_index(DVIFile_Struct *d) {
  if (d->font_index) _xfree(d->font_index, "DVI font index");
  d->font_index = nullptr;
}

}  // namespace

DVIFont_Struct *DVI_FindFont(DVIFile_Struct *d, int32_t number) {
  if (!d || !d->font_index) return nullptr;
  DVIFont_Struct *f = d->font_index->slots[slot_of(d->font_index, number)];
  if (f && f != d->fonts) {
    unlink_font(d, f);
    push_font(d, f);
  }
  return f;
}

// A number defined again takes the place of its older font.
DVIFont_Struct *DVI_AddFont(DVIFile_Struct *d, int32_t number, int32_t scaled_size, AppFont_Struct *font) {
  if (!index_fonts(d, 1)) return nullptr;
  DVIFont_Struct *f = (DVIFont_Struct *)_xmalloc(sizeof(DVIFont_Struct), "TeXFont structure");
  if (!f) return nullptr;
  f->number = number;
  f->scaled_size = scaled_size;
  f->font = font;
  size_t at = slot_of(d->font_index, number);
  if (DVIFont_Struct *old = d->font_index->slots[at]) {
    unlink_font(d, old);
    _xfree(old, "ptfp");
  } else {
    d->font_index->count++;
  }
  d->font_index->slots[at] = f;
  push_font(d, f);
  return f;
}

int DVI_DropFontsFrom(DVIFile_Struct *d, int32_t mark) {
  int dropped = 0;
  for (DVIFont_Struct *f = d->fonts, *next; f; f = next) {
    next = f->next;
    if (f->number < mark) continue;
    unlink_font(d, f);
    _xfree(f, "ptfp");
    dropped = 1;
  }
  if (dropped) {
    free_index(d);
    if (d->fonts && !index_fonts(d, 0)) {
      // Without memory for the table the fonts go too: a page defines again what it needs.
      free_fonts(d);
    }
  }
  return dropped;
}

void DVI_FreePageTables(DVIFile_Struct *document) { free_tables(document); }

void DVI_FreeHeaders(DVIFile_Struct *d) {
  DVI_FreeOutlineMarks(d);
  while (d->literal_headers) {
    DVIHeader_Struct *next = d->literal_headers->next;
    _xfree(d->literal_headers->text, "special");
    _xfree(d->literal_headers, "dviliteralheader");
    d->literal_headers = next;
  }
}

namespace {

void say(const char *head, const char *text) { message(head, text); }

int read_preamble(DVIFile_Struct *d, FILE *f) {
  std::vector<uint8_t> head;
  if (fseek(f, 0, SEEK_SET) != 0 || !DVIF_ReadSpan(f, 0, 1 + DVIF_ParamBytes[DVIF_PRE] + 255, &head))
    head.clear();
  DVIF_Cursor c = DVIF_At(head.data(), head.size(), 0);
  DVIF_Preamble pre;
  int status = DVIF_ReadPreamble(&c, &pre);
  if (status == DVIF_PRE_NOT_DVI) {
    message("ERROR:", "DVI file doesn't start with preamble.");
    return 0;
  }
  if (status == DVIF_PRE_VERSION) {
    message("ERROR:", "Bad version of DVI-file for me.");
    return 0;
  }
  PreambleEnd = FIRST_PAGE_MIN + (int64_t)pre.comment_length;
  d->num = pre.num;
  d->den = pre.den;
  d->mag = pre.mag;
  d->magnification = (float)(d->mag / 1000.0);
  char *comment = (char *)_xmalloc(pre.comment_length + 1, "DVI Preamble comment");
  if (!comment) return 0;
  memcpy(comment, pre.comment, pre.comment_length);
  comment[pre.comment_length] = 0;
  if (d->comment && !d->engine) _xfree(d->comment, "DVI Preamble comment");
  d->comment = comment;
  if (!d->engine) free_tables(d);
  return 1;
}

// The postamble's bytes to the file's end into *post, its fields read into
// the document: the last page's offset, or 0 when there is none to read.
int32_t find_postamble(DVIFile_Struct *d, FILE *f, std::vector<uint8_t> *post, DVIF_Cursor *c) {
  int64_t size = file_size(f);
  if (size <= 0) {
    message("ERROR:", "DVI file corrupted");
    return 0;
  }
  int64_t start = size > DVIF_TRAILER_WINDOW ? size - DVIF_TRAILER_WINDOW : 0;
  size_t n = (size_t)(size - start);
  std::vector<uint8_t> tail;
  if (!DVIF_ReadSpan(f, start, n, &tail) || tail.size() != n) {
    message("ERROR:", "DVI file corrupted");
    return 0;
  }
  int64_t id_at = -1;
  size_t first, after;
  if (DVIF_LastFillers(tail.data(), n, &first, &after)) {
    if (first > 0) {
      id_at = start + (int64_t)first - 1;
    } else {  // the run reaches the window's start: step back in the file
      int64_t at = start - 1;
      std::vector<uint8_t> one;
      while (at >= 0 && DVIF_ReadSpan(f, at, 1, &one) && one.size() == 1 && one[0] == DVIF_FILLER) at--;
      id_at = at;
    }
  }
  if (id_at < 5) {
    message("ERROR:", "DVI file corrupted");
    return 0;
  }
  std::vector<uint8_t> trailer;
  if (!DVIF_ReadSpan(f, id_at - 4, 5, &trailer) || trailer.size() < 4) return 0;
  if (trailer.size() < 5 || trailer[4] != DVIF_ID) message("ERROR:", "Wrong version of DVI output in postamble.");
  DVIF_Cursor at = DVIF_At(trailer.data(), trailer.size(), 0);
  uint32_t q = DVIF_Unsigned(&at, 4);
  if (q < (uint64_t)id_at - 4 && q <= INT32_MAX && !DVIF_ReadSpan(f, q, (size_t)(size - q), post)) post->clear();
  *c = DVIF_At(post->data(), post->size(), 0);
  if (q >= (uint64_t)id_at - 4 || q > INT32_MAX || DVIF_Unsigned(c, 1) != DVIF_POST) {
    message("ERROR:", "Postamble doesn't begin with POST");
    return 0;
  }
  post_position = (int32_t)q;
  DVIF_Postamble fields;
  DVIF_ReadPostamble(c, &fields);
  if (fields.num != d->num || fields.den != d->den || fields.mag != d->mag) {
    message("ERROR:", "Postamble doesn't match preamble");
    return 0;
  }
  d->height_depth = fields.l;
  d->width = fields.u;
  d->stack_depth = fields.s;
  d->pages = fields.t;
  if (fields.last_bop >= post_position) return 0;  // the last bop lies inside the file
  return fields.last_bop;
}

// The postamble's fonts: the opcode after them, 0 when they end the file
// or one cannot be kept.
int read_fonts(DVIFile_Struct *d, DVIF_Cursor *c) {
  free_fonts(d);
  for (;;) {
    int op = (int)DVIF_Unsigned(c, 1);
    if (!c->ok) return 0;
    if (op < DVIF_FNT_DEF1 || op > DVIF_FNT_DEF4) return op;
    DVIF_FontDef def;
    if (!DVIF_ReadFontDef(c, op, &def)) return 0;
    if (def.area + def.length > DVIF_FONT_NAME_MAX) {
      message("ERROR:", "Too long font name");
      return 0;
    }
    char name[DVIF_FONT_NAME_MAX + 1];
    memcpy(name, def.name, def.name_got);
    name[def.name_got] = 0;
    DVIFont_Struct *font = add_font(d, def.number, def.scaled, name);
    if (!font) return 0;
    trace_font("DVI define font: ", font);
  }
}

int load_page_index(DVIFile_Struct *d, DVIF_Cursor *c) {
  if (!new_index(d)) return 0;
  DVIF_ReadPageIndex(c, (uint32_t)d->pages + 1, d->page_numbers, d->page_offsets);
  // An index that points outside the pages, or whose pages cross, is not
  // used: the walk rebuilds it. Pages in file order keep every reading of
  // all pages one pass over the file.
  for (int32_t i = 0; i < d->pages; i++)
    if (d->page_offsets[i] < FIRST_PAGE_MIN || d->page_offsets[i] >= post_position ||
        (i > 0 && d->page_offsets[i] <= d->page_offsets[i - 1])) {
      message("Unusable pageindex", "");
      return 0;
    }
  d->page_offsets[d->pages] = post_position;
  return 1;
}

// The starts of pages, read through a window of the file that a walk back
// over the pages moves down: one read takes the starts of many pages.
struct BackWindow {
  FILE *file;
  std::vector<uint8_t> bytes;
  int64_t start = 0;

  // The n bytes at offset, or null where the file has not got them.
  const uint8_t *at(int64_t offset, size_t n) {
    const int64_t kWindow = 64 * 1024, end = offset + (int64_t)n;
    if (offset >= start && end <= start + (int64_t)bytes.size()) return &bytes[(size_t)(offset - start)];
    int64_t from = end > kWindow ? end - kWindow : 0;
    if (!DVIF_ReadSpan(file, from, (size_t)(end - from), &bytes)) bytes.clear();
    start = from;
    return end <= start + (int64_t)bytes.size() ? &bytes[(size_t)(offset - start)] : nullptr;
  }
};

// The page index from the last page back to the first, counted by the
// pages' back pointers as dvitype counts them: the postamble keeps only
// the count's last 16 bits. The first page's pointer is -1; one that
// leads to no page start is taken as its end where the count agrees with
// the postamble's.
int make_page_index(DVIFile_Struct *d, FILE *f, int32_t offset) {
  message("Collect Page Index by walking pages", "");
  const uint32_t postamble_count = (uint32_t)d->pages & 0xFFFF;
  BackWindow window = {f, {}, 0};
  std::vector<int32_t> offsets, numbers;
  for (;;) {
    const uint8_t *bop = offset >= FIRST_PAGE_MIN && offset < post_position
                             ? window.at(offset, 1 + DVIF_BOP_PARAMS)
                             : nullptr;
    DVIF_Cursor c = DVIF_At(bop, bop ? 1 + DVIF_BOP_PARAMS : 0, 0);
    int op = DVIF_Left(&c) > 0 ? (int)DVIF_Unsigned(&c, 1) : -1;
    if (op != DVIF_BOP && op != DVIF_PACKED_BOP) {
      if (!offsets.empty() && (offsets.size() & 0xFFFF) == postamble_count) break;
      char detail[PATH_MAX + 100];
      snprintf(detail, sizeof detail, "Bad page counters(j=%d) in DVI-file '%s':%d", op, d->path,
               offset);
      message("ERROR:", detail);
      return 0;
    }
    offsets.push_back(offset);
    numbers.push_back(DVIF_Signed(&c, 4));
    if (op == DVIF_BOP) DVIF_Skip(&c, DVIF_BOP_PARAMS - 8);
    int32_t back = DVIF_Signed(&c, 4);
    if (back < FIRST_PAGE_MIN) break;
    // Pages lie in file order: a back pointer must move back.
    if (back >= offset || offsets.size() >= (size_t)INT32_MAX - 1) {
      message("ERROR:", "Bad back pointer in DVI-file");
      return 0;
    }
    offset = back;
  }
  if ((offsets.size() & 0xFFFF) != postamble_count) {
    char detail[96];
    snprintf(detail, sizeof detail, "the postamble counts %u pages, the file holds %zu", postamble_count,
             offsets.size());
    message("WARNING: ", detail);
  }
  d->pages = (int32_t)offsets.size();
  if (!new_index(d)) return 0;
  for (int32_t j = 0; j < d->pages; j++) {
    d->page_offsets[j] = offsets[offsets.size() - 1 - (size_t)j];
    d->page_numbers[j] = numbers[numbers.size() - 1 - (size_t)j];
  }
  d->page_offsets[d->pages] = post_position;
  return 1;
}

// Where the page at `start` ends: after its eop, its commands stepped over
// (a larger window where they run past one); 0 where it does not end
// before the postamble.
int32_t first_page_end(FILE *f, int32_t start) {
  std::vector<uint8_t> bytes;
  for (size_t want = 64 * 1024;; want *= 4) {
    size_t n = (size_t)std::min<int64_t>(post_position - start, (int64_t)want);
    if (!DVIF_ReadSpan(f, start, n, &bytes)) return 0;
    DVIF_Cursor c = DVIF_At(bytes.data(), bytes.size(), 1 + DVIF_BOP_PARAMS);
    bool short_window = false;
    for (;;) {
      int op = DVIF_Left(&c) > 0 ? (int)DVIF_Unsigned(&c, 1) : -1;
      if (op == DVIF_EOP) return start + (int32_t)c.pos;
      if (op < 0 || !DVIF_SkipPageCommand(&c, op)) {
        short_window = op < 0 || !c.ok;
        break;
      }
    }
    // A command that has no place in a page, or no eop before the postamble.
    if (!short_window || n < want) return 0;
  }
}

// The first page alone, found from the preamble on (nothing but nops and
// font definitions stand before it), read up to the postamble at most; the
// count stays the postamble's. False where it is not found there: the
// pages are walked.
bool first_page_index(DVIFile_Struct *d, FILE *f) {
  if (d->pages <= 0 || PreambleEnd >= post_position) return false;
  std::vector<uint8_t> head;
  size_t n = (size_t)std::min<int64_t>(post_position - PreambleEnd, 64 * 1024);
  if (!DVIF_ReadSpan(f, PreambleEnd, n, &head)) return false;
  DVIF_Cursor c = DVIF_At(head.data(), head.size(), 0);
  for (;;) {
    size_t at = c.pos;
    int op = DVIF_Left(&c) > 0 ? (int)DVIF_Unsigned(&c, 1) : -1;
    if (op == DVIF_NOP) continue;
    if (op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4) {
      DVIF_FontDef def;
      if (!DVIF_ReadFontDef(&c, op, &def) || !c.ok) return false;
      continue;
    }
    if (op != DVIF_BOP || DVIF_Left(&c) < (size_t)DVIF_BOP_PARAMS) return false;
    int32_t start = (int32_t)(PreambleEnd + (int64_t)at), end = first_page_end(f, start);
    if (end <= start || !new_index(d)) return false;
    d->page_offsets[0] = start;
    d->page_numbers[0] = DVIF_Signed(&c, 4);
    // Until the walk, the next entry only ends the first page's reading.
    d->page_offsets[1] = end;
    for (int32_t j = 2; j <= d->pages; j++) d->page_offsets[j] = post_position;
    d->index_pending = 1;
    return true;
  }
}

}  // namespace

int DVI_FileChanged(DVIFile_Struct *d, FILE *f) {
  struct stat st;
  if (!d || !f || fstat(fileno(f), &st) != 0) return 0;
  if (same_identity(d, st)) return 0;
  record_identity(d, st);
  return 1;
}

// A DVI file a link names may be anything: only a regular file is read,
// and opening a FIFO never waits for a writer.
FILE *DVI_OpenFile(const char *path) {
  int fd = plat_open_regular(path);
  if (fd == PLAT_NOT_REGULAR) message("Not a regular file, not read: ", path);
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f && fd >= 0) close(fd);
  return f;
}

namespace {
const DVIFile_Struct *Held = nullptr;  // compared, never read: it may be gone
}  // namespace

int DVI_HoldFile(DVIFile_Struct *d, int hold) {
  if (!d || d->engine) return 1;
  if (!hold) {
    if (Held == d && d->file) fclose(d->file);
    if (Held == d) d->file = nullptr;
    Held = nullptr;
    return 1;
  }
  if (Held == d && d->file) return 1;
  if (d->file) return 1;  // a reader's own: the readings open theirs, as without a hold
  d->file = DVI_OpenFile(d->path);
  Held = d->file ? d : nullptr;
  return d->file != nullptr;
}

int DVI_FileHeld(const DVIFile_Struct *d) { return d && Held == d && d->file; }

namespace {

// The page's text: the one before when it is the same (pages share it),
// else a copy; null for none.
char *page_text(char **table, size_t i, const std::string &text, const char *what) {
  if (text.empty()) return nullptr;
  if (i > 0 && table[i - 1] && text == table[i - 1]) return table[i - 1];
  char *copy = (char *)_xmalloc(text.size() + 1, what);
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The colour stack and background each page starts with, carried from
// page to page as dvips's prescan carries them: a colour pushed on one page
// and popped on a later one colours the pages between, and a background
// holds from its page on. The engine's pages come with their own. A page
// costs at most its stack's text, shared with the pages before that start
// alike, and the reading is one pass over the pages.
// Whether the page's bytes may hold a colour or background special: a
// special's text stands in the page as it is, so a page without either
// word (the colour's in any case) has none, and is not parsed. Words set
// as text may say yes; the page is then parsed as before.
// Whether a byte of the eight is b.
bool has_byte(uint64_t word, uint8_t b) {
  const uint64_t ones = 0x0101010101010101ull;
  uint64_t x = word ^ (ones * b);
  return ((x - ones) & ~x & (ones << 7)) != 0;
}

bool may_colour(const std::vector<uint8_t> &page) {
  static const char kColor[] = "color";
  for (size_t i = 0; i + 5 <= page.size(); i++) {
    // Eight bytes at a time where none begins either word: a page is
    // mostly its text's letters.
    while (i + 8 <= page.size()) {
      uint64_t word;
      memcpy(&word, &page[i], 8);
      if (has_byte(word | 0x2020202020202020ull, 'c') || has_byte(word, 'b')) break;
      i += 8;
    }
    if (i + 5 > page.size()) break;
    uint8_t c = page[i] | 0x20;
    if (c == 'c') {
      size_t k = 1;
      while (k < 5 && (page[i + k] | 0x20) == kColor[k]) k++;
      if (k == 5) return true;
    } else if (c == 'b' && page[i] == 'b' && i + 10 <= page.size() && memcmp(&page[i], "background", 10) == 0) {
      return true;
    }
  }
  return false;
}

char *carried(const std::string &text, const char *what) {
  char *copy = (char *)_xmalloc(text.size() + 1, what);
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// The colour stacks and backgrounds of the pages before `pages`, read on
// from those known: a page is drawn once the pages before it are read,
// and no earlier (the first page draws before any other is read).
void DVI_KnowColours(DVIFile_Struct *d, int32_t pages) {
  FILE *f = d->file;
  if (d->engine || !f || d->pages <= 0 || d->colours_known >= std::min(pages, d->pages)) return;
  pages = std::min(pages, d->pages);
  size_t n = (size_t)d->pages;
  if (d->colours_known == 0) {
    if (!d->color_stacks) d->color_stacks = (char **)_xmalloc(n * sizeof(char *), "DVI colour stacks");
    if (d->color_stacks) memset(d->color_stacks, 0, n * sizeof(char *));
    if (!d->backgrounds) d->backgrounds = (char **)_xmalloc(n * sizeof(char *), "Page Background Colors");
    if (d->backgrounds) memset(d->backgrounds, 0, n * sizeof(char *));
    if (!d->color_stacks || !d->backgrounds) return;
  }
  std::vector<std::string> stack =
      d->colour_carry ? DVI_ColorStackOf(d->colour_carry) : std::vector<std::string>(1, "Default");
  std::string background = d->background_carry ? d->background_carry : "";
  std::vector<uint8_t> page;
  for (int32_t i = d->colours_known; i < pages; i++) {
    std::string text = DVI_ColorStackText(stack);
    stack = DVI_ColorStackOf(text);  // what the page's drawing starts with
    d->color_stacks[i] = page_text(d->color_stacks, (size_t)i, text, "DVI colour stack");
    int32_t from = d->page_offsets[i], to = d->page_offsets[i + 1];
    std::vector<std::string> specials;
    if (to > from && DVIF_ReadSpan(f, from, (size_t)(to - from), &page) && may_colour(page))
      DVI_PageSpecials(page.data(), 0, page.size(), &specials);
    DVI_ApplyColors(specials, &stack);
    for (const std::string &text : specials) {
      if (text.compare(0, 10, "background") != 0 || text.size() == 10 || (uint8_t)text[10] > ' ')
        continue;
      size_t at = text.find_first_not_of(" \t\r\n", 10);
      background = at == std::string::npos || text[at] == '"' ? "" : text.substr(at);
    }
    d->backgrounds[i] = page_text(d->backgrounds, (size_t)i, background, "Page Background Colors");
  }
  d->colours_known = pages;
  if (d->colour_carry) _xfree(d->colour_carry, "DVI colour stack");
  if (d->background_carry) _xfree(d->background_carry, "Page Background Colors");
  d->colour_carry = carried(DVI_ColorStackText(stack), "DVI colour stack");
  d->background_carry = carried(background, "Page Background Colors");
}

namespace {

int prepare(DVIFile_Struct *d, FILE *f) {
  d->index_pending = 0;
  if (!read_preamble(d, f)) return 0;
  std::vector<uint8_t> post;
  DVIF_Cursor c;
  int32_t p = find_postamble(d, f, &post, &c);
  if (p <= 0) return 0;
  int op = read_fonts(d, &c);
  bool loaded = false;
  int64_t size = file_size(f);
  while (op >= DVIF_XXX1 && op <= DVIF_XXX4) {
    uint64_t left = DVIF_Unsigned(&c, DVIF_ParamBytes[op]);
    int kind = DVIF_GlobalSpecial(&c, &left, (uint32_t)d->pages, 0, say);
    // Where the special ends, whatever its length says.
    int64_t after = (int64_t)post_position + (int64_t)c.pos + (int64_t)left;
    if (kind == DVIF_GLOBAL_PAGEINDEX) loaded = load_page_index(d, &c);
    if (after > size) {
      op = -1;
      break;
    }
    c.pos = (size_t)(after - post_position);
    op = DVIF_Left(&c) > 0 ? (int)DVIF_Unsigned(&c, 1) : -1;
  }
  if (op != DVIF_POST_POST) {
    message("ERROR: ", "Illegal code when DVI POSTPOST expected");
    return 0;
  }
  if (!loaded && !(DVI_FirstPageFirst && first_page_index(d, f)) && !make_page_index(d, f, p)) return 0;
  if (d->pages > 0 && d->page_offsets[0] != 0) {
    message("Scanning headers on first page of ", d->path);
    FILE *was = d->file;
    d->file = f;
    Scan_DVI(d, 0, SCAN_HEADERS);
    if (!d->index_pending) Scan_DVI(d, d->pages - 1, SCAN_MARKS);
    d->file = was;
  }
  ReLoad_Outline(d);
  return 1;
}

// The rest of a document prepared with its first page alone: the walk
// over its pages, the last page's marks. The colours known stay (the
// first page's, read by its drawing), in tables of the new count.
int complete(DVIFile_Struct *d, FILE *f) {
  std::vector<uint8_t> post;
  DVIF_Cursor c;
  int32_t p = find_postamble(d, f, &post, &c);
  if (p <= 0) return 0;
  int32_t known = std::min(d->colours_known, 1);
  char *stack = d->color_stacks && known ? d->color_stacks[0] : nullptr;
  char *background = d->backgrounds ? d->backgrounds[0] : nullptr;
  if (d->color_stacks) _xfree(d->color_stacks, "DVI colour stacks");
  if (d->backgrounds) _xfree(d->backgrounds, "Page Background Colors");
  d->color_stacks = d->backgrounds = nullptr;
  int32_t first = d->page_offsets ? d->page_offsets[0] : 0;
  if (!make_page_index(d, f, p)) {
    if (stack) _xfree(stack, "DVI colour stack");
    if (background) _xfree(background, "Page Background Colors");
    return 0;
  }
  if (d->page_offsets[0] != first) message("WARNING: ", "the first page is not where the preamble ends");
  size_t n = (size_t)d->pages;
  d->color_stacks = (char **)_xmalloc(n * sizeof(char *), "DVI colour stacks");
  d->backgrounds = (char **)_xmalloc(n * sizeof(char *), "Page Background Colors");
  if (d->color_stacks) memset(d->color_stacks, 0, n * sizeof(char *));
  if (d->backgrounds) memset(d->backgrounds, 0, n * sizeof(char *));
  if (!d->color_stacks || !d->backgrounds || d->page_offsets[0] != first) {
    if (stack) _xfree(stack, "DVI colour stack");
    if (background) _xfree(background, "Page Background Colors");
    stack = background = nullptr;
    known = 0;
  }
  if (d->color_stacks) d->color_stacks[0] = stack;
  if (d->backgrounds) d->backgrounds[0] = background;
  if (!known) {
    if (d->colour_carry) _xfree(d->colour_carry, "DVI colour stack");
    if (d->background_carry) _xfree(d->background_carry, "Page Background Colors");
    d->colour_carry = d->background_carry = nullptr;
  }
  d->colours_known = known;
  FILE *was = d->file;
  d->file = f;
  Scan_DVI(d, d->pages - 1, SCAN_MARKS);
  d->file = was;
  return 1;
}

}  // namespace

int DVI_CompleteIndex(DVIFile_Struct *d) {
  if (!d || !d->index_pending) return d && d->pages > 0;
  d->index_pending = 0;
  FILE *f = d->file ? d->file : DVI_OpenFile(d->path);
  if (!f) {
    message("ERROR: Can't open DVI-file: ", d->path);
    return 0;
  }
  int ok;
  if (DVI_FileChanged(d, f)) {
    int first = DVI_FirstPageFirst;
    DVI_FirstPageFirst = 0;
    ok = Prepare_DVI_File(d, f);
    DVI_FirstPageFirst = first;
  } else {
    // The bookmarks the last page names make the outline: it is made again.
    size_t marks = DVI_OutlineMarkCount(d);
    ok = complete(d, f);
    if (ok && DVI_OutlineMarkCount(d) != marks) ReLoad_Outline(d);
  }
  if (f != d->file) fclose(f);
  if (!ok && d->page_offsets) {
    free_tables(d);
    _xfree(d->page_offsets, "page directory");
    _xfree(d->page_numbers, "page numbers");
    d->page_offsets = d->page_numbers = nullptr;
    d->pages = 0;
  }
  return ok && d->pages > 0;
}

// A file that does not read whole keeps no page index: the page count of
// a postamble read before the failure, over the arrays of the last read,
// would send a page read past their end.
int Prepare_DVI_File(DVIFile_Struct *d, FILE *f) {
  if (prepare(d, f)) return 1;
  if (d->page_offsets) _xfree(d->page_offsets, "page directory");
  if (d->page_numbers) _xfree(d->page_numbers, "page numbers");
  d->page_offsets = d->page_numbers = nullptr;
  d->pages = 0;
  return 0;
}

DVIFile_Struct *dvi_open(const char *name, DVIFile_Struct *current, int in_memory) {
  if (!name) return nullptr;
  if (DVI_FileOnly && (in_memory || name[0] == '*')) return nullptr;
  bool star = false;
  if (!in_memory && name[0] == '*') {
    in_memory = 1;
    star = true;
    name++;
  }
  std::string path;
  if (!make_path(name, in_memory, star, &path)) return nullptr;
  FILE *f = nullptr;
  if (!in_memory) {
    f = DVI_OpenFile(path.c_str());
    if (!f) {
      path += ".dvi";
      f = DVI_OpenFile(path.c_str());
    }
    if (!f) return nullptr;
  }
  // File names are compared as the file system compares them: exactly.
  for (DVIFile_Struct *d = dvi_list; d; d = d->next) {
    if (strcmp(d->path, path.c_str()) != 0) continue;
    if (f ? DVI_FileChanged(d, f) : d->file_time != 0) {
      message("rescan Cached document: ", d->path);
      if (!f) d->file_time = 0;
      d->open_state = 1;
      d->file = f;
      if (f) Prepare_DVI_File(d, f);
      d->file = nullptr;
    } else if (d != current) {
      message("Activate Cached document: ", d->path);
      d->open_state = 2;
      ReLoad_Outline(d);
    } else {
      message("Already opened document: ", d->path);
      d->open_state = 3;
    }
    if (f) fclose(f);
    return d;
  }
  DVIBUF_Struct *engine = nullptr;
  if (in_memory) {
    // Without the engine's buffer there is nothing to read.
    engine = DVIBuf_Ptr();
    if (!engine) return nullptr;
  }
  message("Openning NEW document: ", path.c_str());
  DVIFile_Struct *d = (DVIFile_Struct *)_xmalloc(sizeof(DVIFile_Struct), "dvi file descriptor");
  if (!d) {
    if (f) fclose(f);
    return nullptr;
  }
  memset(d, 0, sizeof *d);
  d->path = xstrdup(path.c_str());
  d->zoom = 1.0f;
  if (in_memory) {
    take_engine(d, engine);
    message("DVIBUFFER file is opened ... ", d->path);
    ReLoad_Outline(d);
  } else {
    d->file = f;
    DVI_FileChanged(d, f);
    int ok = Prepare_DVI_File(d, f);
    fclose(f);
    d->file = nullptr;
    if (!ok) {
      // The record is dropped: its fonts stay registered in the application table.
      free_fonts(d);
      free_tables(d);
      if (d->page_offsets) _xfree(d->page_offsets, "page directory");
      if (d->page_numbers) _xfree(d->page_numbers, "page numbers");
      if (d->comment) _xfree(d->comment, "DVI Preamble comment");
      if (d->headers) _xfree(d->headers, "Headers");
      DVI_FreeHeaders(d);
      _xfree(d->path, "dvi path");
      _xfree(d, "dvi file descriptor");
      return nullptr;
    }
  }
  d->next = dvi_list;
  dvi_list = d;
  return d;
}

int dvi_reload(DVIFile_Struct *document) {
  DVIFile_Struct *d = dvi_list;
  while (d && d != document) d = d->next;
  if (!d || d->engine) return 0;
  FILE *f = DVI_OpenFile(d->path);
  if (!f) {
    message("ERROR: dvi_reload can't open to rescan file: ", d->path);
    return 0;
  }
  if (!DVI_FileChanged(d, f)) {
    fclose(f);
    message("INFO: Already opened document: ", d->path);
    d->open_state = 3;
    return 0;
  }
  message("INFO: Rescan Cached document: ", d->path);
  d->open_state = 1;
  d->file = f;
  Prepare_DVI_File(d, f);
  d->file = nullptr;
  fclose(f);
  return d->open_state == 1;
}

void GetDVICwd(const DVIFile_Struct *document, char *out, int size) {
  if (size <= 0) return;
  std::string dir;
  const char *slash = document && document->path ? strrchr(document->path, '/') : nullptr;
  if (DVI_DocumentFolder && *DVI_DocumentFolder) {
    dir = DVI_DocumentFolder;
  } else if (slash) {
    dir.assign(document->path, (size_t)(slash - document->path));
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) dir = cwd;
  }
  if (dir.empty() || dir.back() != '/') dir += "/";
  snprintf(out, (size_t)size, "%s", dir.c_str());
}

void Set_DVI_Directory(const DVIFile_Struct *document) {
  if (!document) return;
  char dir[PATH_MAX];
  GetDVICwd(document, dir, sizeof dir);
  size_t n = strlen(dir);
  if (n > 1 && dir[n - 1] == '/') dir[n - 1] = 0;
  if (chdir(dir) != 0) message("ERROR: chdir -> ", dir);
}
