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

// Always returns false, so a check can report and leave in one statement; in the functions that
// return int, the false becomes 0, their failure value.
bool fail(const char *prefix, const char *text) {
  message(prefix, text);
  return false;
}

// Has the plain two-string shape that DVIF_GlobalSpecial takes as its reporting callback in
// read_special.
void say(const char *head, const char *text) { message(head, text); }

// Advances the caller's cursor past the preamble, and dvi_read_structure takes the resulting
// position as the lowest offset a page can have. The comment is copied only after in.ok has shown
// that all fields, its length included, were really there.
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
  // The file may be shorter than the window, in which case the whole of it is searched.
  size_t n = (size_t)(size < DVIF_TRAILER_WINDOW ? size : DVIF_TRAILER_WINDOW);
  std::vector<uint8_t> tail;
  if (!DVIF_ReadSpan(file, size - (int64_t)n, n, &tail) || tail.size() != n)
    return fail("ERROR: ", "DVI file corrupted");
  // Five bytes must precede the fillers: four of offset and one of identification. With fillers
  // starting at index 94 of the tail, the identification is byte 93 and the offset is read from
  // bytes 89 to 92.
  size_t start, after;
  if (!DVIF_LastFillers(tail.data(), n, &start, &after) || start < 5)
    return fail("ERROR: ", "DVI file corrupted");
  // A different identification is only reported; reading goes on, and the offset still has to lead
  // to a postamble command in dvi_read_structure.
  if (tail[start - 1] != DVIF_ID) message("ERROR: ", "Wrong version of DVI output in postamble.");
  DVIF_Cursor at = DVIF_At(tail.data(), n, start - 5);
  *q = DVIF_Signed(&at, 4);
  return true;
}

// Reads one definition whose opcode the caller has already consumed; op tells how wide the font
// number is. The name length is tested first so that an overlong name gets its own message.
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
  // Font numbers stay unique in the list: a repeated number replaces the earlier entry in place,
  // keeping its position.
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
  // The last entry is left out of the range test because it must equal the postamble offset
  // exactly. With three pages there are four entries: the first three lie in [first, postamble),
  // the fourth is the postamble. The directory must not be empty, which t + 1 entries ensure.
  for (size_t i = 0; i + 1 < dvi->directory.size(); i++)
    if (dvi->directory[i] < first || dvi->directory[i] >= dvi->postamble) return false;
  return dvi->directory.back() == dvi->postamble;
}

// Fills the tables from the special, then decides whether they can be used. If not, indexed stays
// false and dvi_read_structure has walk_pages overwrite both tables.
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
  // The opcode gives the width of the length field: DVIF_XXX1 has one byte, DVIF_XXX4 four.
  uint64_t k = DVIF_Unsigned(&in, op - DVIF_XXX1 + 1);
  if (!in.ok || k > DVIF_Left(&in)) return fail("ERROR: ", "DVI file corrupted");
  // Computed before the keyword is parsed, since k is handed over by pointer and the cursor moves.
  // Setting the position to end afterwards resumes at the next command however much of the special
  // was read.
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
  // Pages are found last to first, so the tables are filled from index t - 1 down. Lowering limit
  // to each page's own offset forces the next pointer strictly backwards, so a pointer loop is
  // refused. The pointer read from the first page is not followed, as the loop ends there.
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
    // An ordinary bop has nine more counters between \count0 and the back pointer, together 36
    // bytes; in the packed form the pointer is read directly after the first number.
    if (j == DVIF_BOP) DVIF_Skip(&in, DVIF_BOP_PARAMS - 8);
    limit = offset;
    offset = DVIF_Signed(&in, 4);
    if (!in.ok) return fail("ERROR: ", "DVI file corrupted");
  }
  dvi->directory[dvi->t] = dvi->postamble;
  return true;
}

// A page read through a window of the file, read again from the command it
// stands at when less than the longest fixed command is left in it.
struct PageCopy {
  FILE *file = nullptr;
  std::vector<uint8_t> bytes;  // the window
  const DVICopyHooks *hooks = nullptr;
};

const size_t kWindow = 4096;

// The walk's user pointer must be a PageCopy; dvi_copy_ops sets it before walking.
PageCopy &copy_of(DVIF_Walk *w) { return *(PageCopy *)w->hooks->user; }

// Loads up to kWindow bytes from file offset at, fewer near the end: with 10000 bytes and at 8000,
// n is 2000. The base and the cursor must change together with the bytes, because the read can
// move the vector's storage and positions are counted from base.
bool fill_window(DVIF_Walk *w, int64_t at, size_t) {
  PageCopy &c = copy_of(w);
  size_t n = (size_t)std::min<int64_t>((int64_t)kWindow, w->size - at);
  if (!DVIF_ReadSpan(c.file, at, n, &c.bytes)) return false;
  w->base = at;
  w->in = DVIF_At(c.bytes.data(), c.bytes.size(), 0);
  return true;
}

// The commands a page copy writes as they stand: characters up to set2 and
// put1, rules, push and pop, and the moves.
int copy_command(DVIF_Walk *w) {
  size_t n;
  const uint8_t *bytes = DVIF_WalkCommand(w, &n);
  copy_of(w).hooks->copy(copy_of(w).hooks->context, bytes, (int)n);
  return 0;
}

int unknown(int op) {
  char text[80];
  snprintf(text, sizeof text, "Unknown op-code %d", op);
  message("ERROR: ", text);
  return -1;
}

int copy_char(DVIF_Walk *w, int op, uint32_t) {
  // Character commands beyond two-byte codes, and put commands other than put1, stop the copy.
  if (op > DVIF_SET2 && op != DVIF_PUT1) return unknown(op);
  return copy_command(w);
}

int copy_rule(DVIF_Walk *w, int, int32_t, int32_t) { return copy_command(w); }

int copy_move(DVIF_Walk *w, int, int32_t) { return copy_command(w); }

int copy_level(DVIF_Walk *w, int op) {
  const DVICopyHooks *hooks = copy_of(w).hooks;
  hooks->level(hooks->context, op == DVIF_PUSH ? 1 : -1);
  return copy_command(w);
}

// The command's own bytes are not copied, since k numbers a font of the source file; the hook
// decides what is written instead.
int copy_font(DVIF_Walk *w, int, int32_t k) {
  const DVICopyHooks *hooks = copy_of(w).hooks;
  hooks->font(hooks->context, k);
  return 0;
}

// The hook reads the text from the file itself.
int copy_special(DVIF_Walk *w, int, uint64_t length) {
  PageCopy &c = copy_of(w);
  // The window has usually read ahead of the walk, so the file position must be set to the
  // special's text before the hook reads.
  if (fseeko(c.file, DVIF_WalkTell(w), SEEK_SET) != 0) return -1;
  return c.hooks->special(c.hooks->context, c.file, (uint32_t)length);
}

// Neither nop, bop nor eop reaches the output. The bop's parameters are skipped to arrive at the
// page's first command, and eop ends the walk normally.
int copy_other(DVIF_Walk *w, int op) {
  if (op == DVIF_NOP) return 0;
  if (op == DVIF_BOP) return DVIF_Skip(&w->in, DVIF_BOP_PARAMS) ? 0 : DVIF_WALK_CUT;
  if (op == DVIF_EOP) return DVIF_WALK_END;
  if (op >= DVIF_PRE && op <= DVIF_UNDEFINED_2) {
    char text[80];
    snprintf(text, sizeof text, "Illegal op-code %d(decimal) inside page", op);
    message("ERROR: ", text);
    return -1;
  }
  if (op == DVIF_PACKED_BOP) {
    message("Compressed DVI file not supported by this version", "");
    return -1;
  }
  return unknown(op);
}

// clang-format off
const DVIF_Hooks kCopyHooks = {
    nullptr, 0, fill_window, nullptr,  // user, flags, fill, step
    copy_char, copy_rule, copy_move, nullptr,  // chars, rule, move, scale
    copy_level, nullptr, nullptr,  // level, frame, stack_fault
    copy_font, nullptr, copy_special, copy_other  // font, fontdef, special, other
};
// clang-format on

int cut_page() {
  message("ERROR: ", "DVI file ends inside a page");
  return -1;
}

}  // namespace

// Asks the system for the size, so the file position is left alone.
int64_t dvi_file_size(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  return (int64_t)st.st_size;
}

// The preamble comes first because it yields the lower bound for offsets and the units the
// postamble must repeat. Everything from the postamble to the end of the file is then held in
// memory and parsed in order.
int dvi_read_structure(FILE *file, DVIStructure *dvi, const char *name) {
  int64_t size = dvi_file_size(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return fail("ERROR: ", "DVI file corrupted");
  *dvi = DVIStructure();
  std::vector<uint8_t> head;
  // The opcode, the fixed parameters and the longest comment, whose one-byte length allows 255.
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
  // The range tests come first: for an offset outside the file nothing was loaded, and the opcode
  // is not looked at.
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
  // Font definitions must all precede the specials; one that follows a special ends up at the
  // POSTPOST test and fails there.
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
  PageCopy c;
  c.file = file;
  c.hooks = hooks;
  // A copy of the shared table, so that each call can carry its own user pointer.
  DVIF_Hooks walk = kCopyHooks;
  walk.user = &c;
  DVIF_Walk w;
  w.hooks = &walk;
  w.size = dvi_file_size(file);
  if (offset < 0 || offset > w.size || fseeko(file, offset, SEEK_SET) != 0) {
    message("ERROR: ", "Page pointer out of the DVI file");
    return -1;
  }
  if (!fill_window(&w, offset, 0)) return cut_page();
  int code = DVIF_WalkOn(&w);
  if (code == DVIF_WALK_END) return 0;
  if (code == DVIF_WALK_CUT || code == DVIF_WALK_NO_MEMORY) return cut_page();
  // Here the code comes from a special hook or from a handler that has already reported its error,
  // so no message is added.
  return code;
}
