// Reading DVI files for the runner's DVI operators. Every length and
// offset a file gives is checked against the bytes it holds before it is
// followed or allocated.
#include "dviscan.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "dvi_format.h"
#include "xrt.h"

namespace {

bool fail(const char *prefix, const char *text) {
  message(prefix, text);
  return false;
}

void say(const char *head, const char *text) { message(head, text); }

bool read_preamble(DVIF_Cursor &in, DVIStructure *dvi) {
  DVIF_Preamble pre;
  int status = DVIF_ReadPreamble(&in, &pre);
  if (status == DVIF_PRE_NOT_DVI) return fail("ERROR: ", "DVI file doesn't start with preambole.");
  if (status == DVIF_PRE_VERSION) return fail("ERROR: ", "Bad version of DVI-file for me.");
  dvi->num = pre.num;
  dvi->den = pre.den;
  dvi->mag = pre.mag;
  if (!in.ok) return fail("ERROR: ", "DVI file corrupted");
  dvi->comment.assign((const char *)pre.comment, pre.comment_length);
  return true;
}

// The postamble's offset from the file's tail: the byte before the last
// run of at least four fillers is the identification, the four before it
// the offset.
bool find_postamble(FILE *file, int64_t size, int64_t *q) {
  size_t n = (size_t)(size < DVIF_TRAILER_WINDOW ? size : DVIF_TRAILER_WINDOW);
  std::vector<uint8_t> tail;
  if (!DVIF_ReadSpan(file, size - (int64_t)n, n, &tail) || tail.size() != n)
    return fail("ERROR: ", "DVI file corrupted");
  size_t start, after;
  if (!DVIF_LastFillers(tail.data(), n, &start, &after) || start < 5)
    return fail("ERROR: ", "DVI file corrupted");
  if (tail[start - 1] != DVIF_ID) message("ERROR: ", "Wrong version of DVI output in postamble.");
  DVIF_Cursor at = DVIF_At(tail.data(), n, start - 5);
  *q = DVIF_Signed(&at, 4);
  return true;
}

bool read_font_def(DVIF_Cursor &in, int op, DVIStructure *dvi) {
  DVIF_FontDef def;
  bool fields = DVIF_ReadFontDef(&in, op, &def);
  if (def.area + def.length > DVIF_FONT_NAME_MAX) return fail("ERROR:", "Too long font name");
  if (!fields || !in.ok) return fail("ERROR: ", "DVI file corrupted");
  DVIFontDef font;
  font.number = def.number;
  font.checksum = def.checksum;
  font.scaled = def.scaled;
  font.design = def.design;
  font.name.assign((const char *)def.name, def.name_got);
  for (DVIFontDef &f : dvi->fonts)
    if (f.number == font.number) {
      f = font;
      return true;
    }
  dvi->fonts.push_back(font);
  return true;
}

// Offsets of a page index lie between the preamble and the postamble.
bool index_sane(const DVIStructure *dvi, int64_t first) {
  for (size_t i = 0; i + 1 < dvi->directory.size(); i++)
    if (dvi->directory[i] < first || dvi->directory[i] >= dvi->postamble) return false;
  return dvi->directory.back() == dvi->postamble;
}

void load_page_index(DVIF_Cursor &in, DVIStructure *dvi, int64_t first) {
  std::vector<int32_t> numbers(dvi->t + 1u), offsets(dvi->t + 1u);
  DVIF_ReadPageIndex(&in, dvi->t + 1u, numbers.data(), offsets.data());
  dvi->directory.assign(offsets.begin(), offsets.end());
  std::swap(dvi->numbers, numbers);
  dvi->indexed = in.ok && index_sane(dvi, first);
  if (!dvi->indexed) message("ERROR: ", "Page index special out of the file, walking the pages");
}

// Reads one global special: its keyword is reported and only a page index
// is used.
bool read_special(DVIF_Cursor &in, int op, DVIStructure *dvi, int64_t first) {
  uint64_t k = DVIF_Unsigned(&in, op - DVIF_XXX1 + 1);
  if (!in.ok || k > DVIF_Left(&in)) return fail("ERROR: ", "DVI file corrupted");
  size_t end = in.pos + (size_t)k;
  if (DVIF_GlobalSpecial(&in, &k, dvi->t, DVIF_KEYWORD_ASCII, say) == DVIF_GLOBAL_PAGEINDEX)
    load_page_index(in, dvi, first);
  in.pos = end;
  return true;
}

// The index by walking the back pointers from the last page; each must
// lie between the preamble and the one after it.
bool walk_pages(FILE *file, DVIStructure *dvi, int64_t p, int64_t first, const char *name) {
  message("Collect Page Index by walking pages", "");
  dvi->directory.assign(dvi->t + 1u, 0);
  dvi->numbers.assign(dvi->t + 1u, 0);
  int64_t offset = p, limit = dvi->postamble;
  std::vector<uint8_t> bop;
  for (int i = (int)dvi->t - 1; i >= 0; i--) {
    if (offset < first || offset >= limit) return fail("ERROR: ", "Page pointer out of the DVI file");
    if (!DVIF_ReadSpan(file, offset, 1 + DVIF_BOP_PARAMS, &bop)) return fail("ERROR: ", "Out of memory.");
    DVIF_Cursor in = DVIF_At(bop.data(), bop.size(), 0);
    int j = (int)DVIF_Unsigned(&in, 1);
    if (j != DVIF_BOP && j != DVIF_PACKED_BOP) {
      char text[4200];
      snprintf(text, sizeof text, "Bad page counters(j=%d) in DVI-file '%s'", j, name);
      return fail("ERROR:", text);
    }
    dvi->directory[i] = offset;
    dvi->numbers[i] = DVIF_Signed(&in, 4);
    if (j == DVIF_BOP) DVIF_Skip(&in, DVIF_BOP_PARAMS - 8);
    limit = offset;
    offset = DVIF_Signed(&in, 4);
    if (!in.ok) return fail("ERROR: ", "DVI file corrupted");
  }
  dvi->directory[dvi->t] = dvi->postamble;
  return true;
}

// The commands a page copy writes as they stand: characters up to set2 and
// put1, rules, push and pop, and the moves.
bool copied_as_is(int op) {
  return op <= DVIF_SET2 || op == DVIF_SET_RULE || op == DVIF_PUT1 || op == DVIF_PUT_RULE ||
         (op >= DVIF_PUSH && op < DVIF_FNT_NUM_0);
}

// A page read through a window of the file, read again from the command it
// stands at when less than the longest fixed command is left in it.
struct PageWindow {
  FILE *file = nullptr;
  int64_t size = -1;           // the file's, as it was when the copy began
  int64_t base = 0;            // the window's offset in the file
  std::vector<uint8_t> bytes;
  bool filled = false;
};

const size_t kWindow = 4096, kLongest = 1 + DVIF_BOP_PARAMS;

// The cursor at the file's offset `at`; false without memory for it.
bool window_at(PageWindow &w, int64_t at, DVIF_Cursor *c) {
  int64_t held = w.base + (int64_t)w.bytes.size();
  if (!w.filled || at < w.base || (at + (int64_t)kLongest > held && held < w.size)) {
    size_t n = (size_t)std::min<int64_t>((int64_t)kWindow, w.size - at);
    if (!DVIF_ReadSpan(w.file, at, n, &w.bytes)) return false;
    w.base = at;
    w.filled = true;
  }
  *c = DVIF_At(w.bytes.data(), w.bytes.size(), (size_t)(at - w.base));
  return true;
}

int cut_page() {
  message("ERROR: ", "DVI file ends inside a page");
  return -1;
}

}  // namespace

int64_t dvi_file_size(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  return (int64_t)st.st_size;
}

int dvi_read_structure(FILE *file, DVIStructure *dvi, const char *name) {
  int64_t size = dvi_file_size(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return fail("ERROR: ", "DVI file corrupted");
  *dvi = DVIStructure();
  std::vector<uint8_t> head;
  const size_t kPreambleMost = 1 + DVIF_ParamBytes[DVIF_PRE] + 255;
  if (!DVIF_ReadSpan(file, 0, (size_t)std::min<int64_t>(size, kPreambleMost), &head))
    return fail("ERROR: ", "Out of memory.");
  DVIF_Cursor pre = DVIF_At(head.data(), head.size(), 0);
  if (!read_preamble(pre, dvi)) return 0;
  int64_t first = (int64_t)pre.pos;
  int64_t q;
  if (!find_postamble(file, size, &q)) return 0;
  std::vector<uint8_t> tail;
  if (q >= first && q <= size && !DVIF_ReadSpan(file, q, (size_t)(size - q), &tail))
    return fail("ERROR: ", "Out of memory.");
  DVIF_Cursor in = DVIF_At(tail.data(), tail.size(), 0);
  if (q < first || q > size || DVIF_Unsigned(&in, 1) != DVIF_POST)
    return fail("ERROR:", "Postamble doesn't begin with POST");
  dvi->postamble = q;
  DVIF_Postamble post;
  DVIF_ReadPostamble(&in, &post);
  int64_t p = post.last_bop;
  if (post.num != dvi->num || post.den != dvi->den || post.mag != dvi->mag)
    return fail("ERROR:", "Postamble doesn't match preamble");
  dvi->l = post.l;
  dvi->u = post.u;
  dvi->s = post.s;
  dvi->t = post.t;
  if (!in.ok) return fail("ERROR: ", "DVI file corrupted");
  if (p <= 0 || p >= q) return fail("ERROR: ", "DVI file without pages");
  int op = (int)DVIF_Unsigned(&in, 1);
  while (op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4 && in.ok) {
    if (!read_font_def(in, op, dvi)) return 0;
    op = (int)DVIF_Unsigned(&in, 1);
  }
  while (op >= DVIF_XXX1 && op <= DVIF_XXX4 && in.ok) {
    if (!read_special(in, op, dvi, first)) return fail("ERROR: ", "DVI file corrupted");
    op = (int)DVIF_Unsigned(&in, 1);
  }
  if (!in.ok || op != DVIF_POST_POST) return fail("ERROR: ", "Illegal code when DVI POSTPOST expected");
  if (!dvi->indexed && !walk_pages(file, dvi, p, first, name)) return 0;
  return 1;
}

int dvi_copy_ops(FILE *file, int64_t offset, const DVICopyHooks *hooks) {
  PageWindow w;
  w.file = file;
  w.size = dvi_file_size(file);
  if (offset < 0 || offset > w.size || fseeko(file, offset, SEEK_SET) != 0) {
    message("ERROR: ", "Page pointer out of the DVI file");
    return -1;
  }
  uint8_t buf[16];
  char text[80];
  for (int64_t at = offset;;) {
    DVIF_Cursor in;
    if (!window_at(w, at, &in)) return cut_page();
    int op = (int)DVIF_Unsigned(&in, 1);
    if (!in.ok) return cut_page();
    if (copied_as_is(op)) {
      size_t params = (size_t)DVIF_ParamBytes[op], got;
      buf[0] = (uint8_t)op;
      const uint8_t *bytes = DVIF_Bytes(&in, params, &got);
      memcpy(buf + 1, bytes, got);
      if (!in.ok) return cut_page();
      if (op == DVIF_PUSH) hooks->level(hooks->context, 1);
      if (op == DVIF_POP) hooks->level(hooks->context, -1);
      hooks->copy(hooks->context, buf, (int)params + 1);
    } else if (op == DVIF_NOP) {
    } else if (op == DVIF_BOP) {
      if (!DVIF_Skip(&in, DVIF_BOP_PARAMS)) return cut_page();
    } else if (op == DVIF_EOP) {
      return 0;
    } else if (op >= DVIF_FNT_NUM_0 && op < DVIF_FNT1) {
      hooks->font(hooks->context, op - DVIF_FNT_NUM_0);
    } else if (op >= DVIF_FNT1 && op <= DVIF_FNT4) {
      int n = DVIF_ParamBytes[op];
      int32_t k = n == 4 ? DVIF_Signed(&in, 4) : (int32_t)DVIF_Unsigned(&in, n);
      if (!in.ok) return cut_page();
      hooks->font(hooks->context, k);
    } else if (op >= DVIF_XXX1 && op <= DVIF_XXX4) {
      uint32_t k = DVIF_Unsigned(&in, DVIF_ParamBytes[op]);
      int64_t text_at = w.base + (int64_t)in.pos;
      if (!in.ok || k > (uint64_t)(w.size - text_at)) return cut_page();
      // The hook reads the text from the file itself.
      if (fseeko(file, text_at, SEEK_SET) != 0) return -1;
      if (int code = hooks->special(hooks->context, file, k)) return code;
      at = text_at + k;
      continue;
    } else if (op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4) {
      DVIF_Skip(&in, (size_t)(op - DVIF_FNT_DEF1 + 1 + 12));
      size_t a = DVIF_Unsigned(&in, 1), l = DVIF_Unsigned(&in, 1);
      int64_t name_at = w.base + (int64_t)in.pos;
      if (!in.ok || (int64_t)(a + l) > w.size - name_at) return cut_page();
      at = name_at + (int64_t)(a + l);
      continue;
    } else if (op >= DVIF_PRE && op <= DVIF_UNDEFINED_2) {
      snprintf(text, sizeof text, "Illegal op-code %d(decimal) inside page", op);
      message("ERROR: ", text);
      return -1;
    } else if (op == DVIF_PACKED_BOP) {
      message("Compressed DVI file not supported by this version", "");
      return -1;
    } else {
      snprintf(text, sizeof text, "Unknown op-code %d", op);
      message("ERROR: ", text);
      return -1;
    }
    at = w.base + (int64_t)in.pos;
  }
}
