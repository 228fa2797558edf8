// The DVI export writer: the engine's in-memory DVI of the current
// document copied opcode by opcode into a file that stands on its own,
// with font definitions before first selections, each page's background
// and colour stack as specials, and a postamble. The file is written
// beside the target and renamed into place only when complete. The page
// process's copy is written again from a page on, the pages before it and
// the unchanged pages after it copied from the file as it was, its page
// index a global special.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvi_format.h"
#include "enginecopy.h"
#include "navigation.h"
#include "xrt.h"

using Places = std::vector<std::pair<int32_t, int32_t>>;

struct DVIExportPage_Struct;

// Per font number: bit 0 selected, bit 1 defined in the output; the
// stream's own definition (opcode to name) when it carried one; the
// definitions made from the engine's description, as written.
struct DVIExportFonts_Struct {
  std::map<uint32_t, uint8_t> flags;
  std::map<uint32_t, std::string> stream_defs, engine_defs;
  bool operator==(const DVIExportFonts_Struct &o) const {
    return flags == o.flags && stream_defs == o.stream_defs && engine_defs == o.engine_defs;
  }
};

namespace {

struct Run;

// A font's definition from the engine's description of its number.
bool engine_definition(uint32_t k, std::string *def) {
  TeXFontInfo_Struct info;
  if (k > 0x7FFFFFFFu || !GetTeXFontInfo((int32_t)k, &info)) {
    message("ERROR: can't retrieve font info...", "");
    return false;
  }
  info.name[sizeof info.name - 1] = 0;
  message("Define Font: ", info.name);
  auto num = [def](uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) *def += (char)((value >> (8 * i)) & 255);
  };
  int width = k <= 255 ? 1 : (k <= 65535 ? 2 : 4);
  def->assign(1, (char)(width == 4 ? DVIF_FNT_DEF4 : DVIF_FNT_DEF1 - 1 + width));
  num(k, width);
  num(0, 4);
  num((uint32_t)info.scaled_size, 4);
  num((uint32_t)info.design_size, 4);
  size_t len = strlen(info.name);
  *def += (char)0;
  *def += (char)len;
  def->append(info.name, len);
  return true;
}

struct Exporter {
  DVIBUF_Struct *engine = nullptr;
  int32_t next = 0, stop = 0;    // engine position where the copy starts, and the end
  int32_t pages = 0;             // the engine's pages up to the end
  int32_t consumed = 0;          // where it ended
  std::vector<uint8_t> scratch;  // a command the engine's chunks split
  SafeSave_Struct save = {};
  FILE *file = nullptr;  // a file of the program's own, written as it is
  std::string out;       // not yet written
  int64_t written = 0;
  bool failed = false;
  DVIExportFonts_Struct fonts;
  // The fonts as at the last page's start, shared by the pages after it
  // until they change.
  std::shared_ptr<const DVIExportFonts_Struct> fonts_kept;
  bool fonts_changed = true;
  // The copy written before, whose pages the engine holds still as they
  // were (`same`: a page's place in the engine as its places say, -1 for
  // a page that changed) are copied from it, not from the engine.
  const DVIExportState_Struct *old = nullptr;
  int old_file = -1;
  const Places *old_places = nullptr;
  const std::vector<int32_t> *same = nullptr;
  const DVIExportFonts_Struct *described = nullptr;  // the fonts last found described alike
  int32_t reused = 0;

  int64_t position() const { return written + (int64_t)out.size(); }
  // Notes where the export stands at a page's start (the bop at the
  // engine's position `engine`, or the postamble).
  void mark(const Run &r, int32_t engine, const Places *places, std::vector<DVIExportPage_Struct> *marks);

  void flush() {
    if (!failed && !out.empty()) {
      if (file) failed = fwrite(out.data(), 1, out.size(), file) != out.size();
      else failed = SafeSave_Write(&save, out.data(), out.size()) != 0;
    }
    written += (int64_t)out.size();
    out.clear();
  }
  void byte(int b) {
    out += (char)b;
    if (out.size() >= 65536) flush();
  }
  void outnum(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) byte((int)((value >> (8 * i)) & 255));
  }

  void special(const std::string &text) {
    message("xxspecial: ", text.c_str());
    size_t n = text.size();
    int width = n <= 255 ? 1 : (n <= 65535 ? 2 : 4);
    byte(width == 4 ? DVIF_XXX4 : DVIF_XXX1 - 1 + width);
    outnum((uint32_t)n, width);
    for (char c : text) byte((uint8_t)c);
  }

  // A font definition: the stream's own, else the engine's description.
  bool define_font(uint32_t k) {
    auto own = fonts.stream_defs.find(k);
    std::string def;
    if (own != fonts.stream_defs.end()) def = own->second;
    else if (!engine_definition(k, &def)) return false;
    else if (fonts.engine_defs[k] != def) fonts.engine_defs[k] = def, fonts_changed = true;
    for (char c : def) byte((uint8_t)c);
    return true;
  }

  bool select_font(uint32_t k) {
    uint8_t &f = fonts.flags[k];
    uint8_t was = f;
    if (!(f & 2)) {
      if (!define_font(k)) return false;
      f |= 2;
    }
    f |= 1;
    fonts_changed |= f != was;
    return true;
  }

  const char *page_entry(char **table, int32_t page) const {
    if (!table || page < 0 || page >= engine->pages) return nullptr;
    return table[page];
  }
};

void split_stack(const char *stack, std::string *first, std::vector<std::string> *rest) {
  std::string s(stack);
  size_t at = 0;
  bool head = true;
  while (at <= s.size()) {
    size_t colon = s.find(':', at);
    if (colon == std::string::npos) colon = s.size();
    std::string entry = s.substr(at, colon - at);
    if (head) *first = entry;
    else rest->push_back(entry);
    head = false;
    at = colon + 1;
  }
}

// Where the copy stands as it goes: the bop before, the pages and the
// stack's depth so far.
struct Run {
  int64_t previous_bop = -1, last_bop = -1;
  int32_t page = 0, bops = 0, depth = 0, max_depth = 0, page_depth = 0;
  bool broken = false;  // a font selected without a definition
};

}  // namespace

// Where an export stood at a page's start (or at the postamble).
struct DVIExportPage_Struct {
  int64_t file;    // the bop's position in the file
  int32_t engine;  // the bop's position in the engine
  int64_t previous_bop;
  int32_t max_depth;
  size_t places;   // specials before it
  int32_t count0;  // the page's first count (0 for the postamble)
  std::shared_ptr<const DVIExportFonts_Struct> fonts;
  int32_t deepest = 0;  // the page's own deepest push
};

struct DVIExportState_Struct {
  std::vector<DVIExportPage_Struct> pages;  // each page's start, then the postamble's
  // The file as written: another one there is written whole.
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = -1;
  uint32_t num = 0, den = 0, mag = 0;  // the engine's scale it was written at
  std::string preamble;                // and its preamble, TeX's time in its comment
};

namespace {

void Exporter::mark(const Run &r, int32_t engine, const Places *places, std::vector<DVIExportPage_Struct> *marks) {
  if (fonts_changed || !fonts_kept) {
    fonts_kept = std::make_shared<const DVIExportFonts_Struct>(fonts);
    fonts_changed = false;
  }
  marks->push_back({position(), engine, r.previous_bop, r.max_depth, places ? places->size() : 0, 0, fonts_kept});
}

// Whether the fonts defined from the engine's description are described
// so still.
bool described_alike(const DVIExportFonts_Struct &fonts) {
  for (const auto &f : fonts.engine_defs) {
    std::string def;
    if (!engine_definition(f.first, &def) || def != f.second) return false;
  }
  return true;
}

// A page the engine holds as the copy before has it, copied from that
// copy's file: its bytes do not change with the pages before it but for
// the bop's pointer back. Taken where the export stands with the fonts as
// that copy stood at the page's start, the page's end closing the colours
// the next page (the same too) opens, and the fonts the page defines from
// the engine's description described alike still: then the page's bytes
// are those the engine's would be copied to. The pages after it that are
// so too come along, read in one piece. Called at a page's bop (at `bop`
// in the engine): the engine's position after them, or -1, nothing done,
// where the engine's page is copied.
int32_t reuse_pages(Exporter &x, Run &r, int32_t bop, Places *places, std::vector<DVIExportPage_Struct> *marks) {
  const DVIExportState_Struct *old = x.old;
  int32_t p = r.page;
  if (!old || x.old_file < 0 || !x.same || p < 0 || p >= x.pages ||
      bop != x.engine->page_offsets[p] || (size_t)p >= old->pages.size() || !old->pages[(size_t)p].fonts ||
      (x.fonts_kept != old->pages[(size_t)p].fonts && !(x.fonts == *old->pages[(size_t)p].fonts)))
    return -1;
  auto unchanged = [&x](int32_t k) { return (size_t)k < x.same->size() && (*x.same)[(size_t)k] >= 0; };
  int32_t q = p;  // the run's end
  for (; q < x.pages && (size_t)q + 1 < old->pages.size() && unchanged(q) &&
         (q + 1 == x.engine->pages || unchanged(q + 1));
       q++) {
    const DVIExportPage_Struct &at = old->pages[(size_t)q], &next = old->pages[(size_t)q + 1];
    if (!next.fonts || next.places < at.places || next.places > x.old_places->size() ||
        next.file - at.file < DVIF_BOP_PARAMS + 2)
      break;
    if (x.described != next.fonts.get()) {
      if (!described_alike(*next.fonts)) break;
      x.described = next.fonts.get();
    }
  }
  if (q == p) return -1;
  int64_t start = old->pages[(size_t)p].file, length = old->pages[(size_t)q].file - start;
  if (length > INT32_MAX) return -1;
  std::string bytes((size_t)length, '\0');
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = pread(x.old_file, &bytes[done], bytes.size() - done, start + (int64_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  for (int32_t k = p; k < q; k++)
    if ((uint8_t)bytes[(size_t)(old->pages[(size_t)k].file - start)] != DVIF_BOP) return -1;
  int64_t base = x.position();
  for (int32_t k = p; k < q; k++) {
    const DVIExportPage_Struct &at = old->pages[(size_t)k], &next = old->pages[(size_t)k + 1];
    x.mark(r, x.engine->page_offsets[k], places, marks);
    marks->back().file = base + (at.file - start);
    marks->back().count0 = at.count0;
    marks->back().deepest = at.deepest;
    r.last_bop = marks->back().file;
    char *pointer = &bytes[(size_t)(at.file - start) + DVIF_BOP_PARAMS - 3];
    for (int i = 0; i < 4; i++) pointer[i] = (char)((uint64_t)r.previous_bop >> (8 * (3 - i)));
    r.previous_bop = r.last_bop;
    r.bops++;
    int32_t moved = x.engine->page_offsets[k] - (*x.same)[(size_t)k];
    for (size_t i = at.places; i < next.places; i++) {
      int64_t file = (*x.old_places)[i].first - start + base;
      if (file <= INT32_MAX) places->push_back({(int32_t)file, (*x.old_places)[i].second + moved});
    }
    if (at.deepest > r.max_depth) r.max_depth = at.deepest;
    x.fonts_kept = next.fonts;
  }
  x.out += bytes;
  if (x.out.size() >= 65536) x.flush();
  r.page = q;
  r.depth = 0;
  x.fonts = *x.fonts_kept;
  x.fonts_changed = false;
  x.reused += q - p;
  return x.engine->page_offsets[q];
}

// A copy as it walks the engine's opcodes.
struct Copy {
  Exporter *x;
  Run *r;
  Places *places;
  std::vector<DVIExportPage_Struct> *marks;
};

Copy &copy_of(DVIF_Walk *w) { return *(Copy *)w->hooks->user; }

// The engine's chunk at `at`, or `need` bytes gathered from the chunks
// when it holds fewer. Where the engine has no more, the whole ends.
bool fill_engine(DVIF_Walk *w, int64_t at, size_t need) {
  Exporter &x = *copy_of(w).x;
  const uint8_t *p = nullptr;
  int32_t n = at < w->size ? DVIBUF_Get(x.engine, (int32_t)at, &p) : 0;
  w->base = at;
  if (n <= 0 || !p) {
    w->size = at;
    w->in = DVIF_At(nullptr, 0, 0);
    return true;
  }
  if (n > w->size - at) n = (int32_t)(w->size - at);
  if ((size_t)n >= need || at + n >= w->size) {
    w->in = DVIF_At(p, (size_t)n, 0);
    return true;
  }
  x.scratch.assign(p, p + n);
  for (int64_t more = at + n; x.scratch.size() < need && more < w->size; more += n) {
    n = DVIBUF_Get(x.engine, (int32_t)more, &p);
    if (n <= 0 || !p) {
      w->size = more;
      break;
    }
    if (n > w->size - more) n = (int32_t)(w->size - more);
    x.scratch.insert(x.scratch.end(), p, p + n);
  }
  w->in = DVIF_At(x.scratch.data(), x.scratch.size(), 0);
  return true;
}

// Characters up to set2 and put2, rules, nop and the moves, as they stand.
int copy_as_is(DVIF_Walk *w) {
  size_t n;
  const uint8_t *bytes = DVIF_WalkCommand(w, &n);
  Exporter &x = *copy_of(w).x;
  for (size_t i = 0; i < n; i++) x.byte(bytes[i]);
  return 0;
}

int export_unknown(DVIF_Walk *w, int op) {
  char text[64];
  snprintf(text, sizeof text, "Unknown DVI code: %d(%x)", op, op);
  message("ERROR: ", text);
  copy_of(w).x->byte(op);
  return 0;
}

int export_char(DVIF_Walk *w, int op, uint32_t) {
  Exporter &x = *copy_of(w).x;
  if (op <= 127) {
    // A word's letters in one go: most of a page's bytes.
    DVIF_Cursor &in = w->in;
    size_t first = in.pos - 1;
    while (in.pos < in.end && in.data[in.pos] <= 127) in.pos++;
    x.out.append((const char *)in.data + first, in.pos - first);
    if (x.out.size() >= 65536) x.flush();
    return 0;
  }
  if (op <= DVIF_SET2 || op == DVIF_PUT1 || op == DVIF_PUT2) return copy_as_is(w);
  // Wider codes are no copy's: the opcode alone, its bytes read as commands.
  w->in.pos = (size_t)(w->at - w->base) + 1;
  return export_unknown(w, op);
}

int export_rule(DVIF_Walk *w, int, int32_t, int32_t) { return copy_as_is(w); }

int export_move(DVIF_Walk *w, int, int32_t) { return copy_as_is(w); }

int export_level(DVIF_Walk *w, int op) {
  Run &r = *copy_of(w).r;
  r.depth += op == DVIF_PUSH ? 1 : -1;
  if (r.depth > r.max_depth) r.max_depth = r.depth;
  if (r.depth > r.page_depth) r.page_depth = r.depth;
  copy_of(w).x->byte(op);
  return 0;
}

int export_font(DVIF_Walk *w, int op, int32_t number) {
  Copy &c = copy_of(w);
  c.r->broken = !c.x->select_font((uint32_t)number);
  c.x->byte(op);
  if (op >= DVIF_FNT1) c.x->outnum((uint32_t)number, DVIF_ParamBytes[op]);
  return c.r->broken ? 1 : 0;
}

int export_special(DVIF_Walk *w, int op, uint64_t length) {
  Copy &c = copy_of(w);
  Exporter &x = *c.x;
  if (c.places && x.position() <= INT32_MAX)
    c.places->push_back({(int32_t)x.position(), (int32_t)w->at});
  size_t got = 0;
  const uint8_t *text = DVIF_WalkText(w, length, &got);
  if (!text) return DVIF_WALK_CUT;
  x.byte(op);
  x.outnum((uint32_t)length, DVIF_ParamBytes[op]);
  x.out.append((const char *)text, got);
  if (x.out.size() >= 65536) x.flush();
  return 0;
}

int export_fontdef(DVIF_Walk *w, int op, const DVIF_FontDef *f) {
  Exporter &x = *copy_of(w).x;
  int n = op - DVIF_FNT_DEF1 + 1;
  std::string def(1, (char)op);
  // clang-format off
  const std::pair<uint32_t, int> fields[] = {{(uint32_t)f->number, n}, {f->checksum, 4},
                                             {(uint32_t)f->scaled, 4}, {(uint32_t)f->design, 4},
                                             {(uint32_t)f->area, 1},   {(uint32_t)f->length, 1}};
  // clang-format on
  for (const auto &field : fields)
    for (int i = field.second - 1; i >= 0; i--) def += (char)((field.first >> (8 * i)) & 255);
  def.append((const char *)f->name, f->name_got);
  uint32_t k = (uint32_t)f->number;
  x.fonts.stream_defs[k] = def;
  x.fonts.flags[k] |= 2;
  x.fonts_changed = true;
  for (char c : def) x.byte((uint8_t)c);
  return 0;
}

int export_other(DVIF_Walk *w, int op) {
  Copy &c = copy_of(w);
  Exporter &x = *c.x;
  Run &r = *c.r;
  char text[64];
  if (op == DVIF_NOP) return copy_as_is(w);
  if (op == DVIF_BOP) {
    if (c.marks) {
      int32_t after = reuse_pages(x, r, (int32_t)w->at, c.places, c.marks);
      if (after >= 0) return fill_engine(w, after, 0) ? 0 : DVIF_WALK_NO_MEMORY;
      x.mark(r, (int32_t)w->at, c.places, c.marks);
    }
    r.page_depth = 0;
    r.last_bop = x.position();
    x.byte(op);
    uint32_t count0 = DVIF_Unsigned(&w->in, 4);
    x.outnum(count0, 4);
    if (c.marks) c.marks->back().count0 = (int32_t)count0;
    for (int i = 0; i < DVIF_BOP_PARAMS - 8; i++) x.byte((int)DVIF_Unsigned(&w->in, 1));
    DVIF_Unsigned(&w->in, 4);
    // The first page's back pointer is -1, as the format says.
    x.outnum((uint32_t)(int32_t)r.previous_bop, 4);
    r.previous_bop = r.last_bop;
    r.bops++;
    if (const char *bg = x.page_entry(x.engine->backgrounds, r.page))
      x.special(std::string("background ") + bg);
    if (const char *stack = x.page_entry(x.engine->color_stacks, r.page)) {
      message("Load Color Stack: ", stack);
      std::string first;
      std::vector<std::string> rest;
      split_stack(stack, &first, &rest);
      if (strcasecmp(first.c_str(), "Default") != 0) x.special("color " + first);
      for (const std::string &e : rest) x.special("color push " + e);
    }
  } else if (op == DVIF_EOP) {
    r.page++;
    if (const char *stack = x.page_entry(x.engine->color_stacks, r.page)) {
      message("Wrap Color Stack: ", stack);
      std::string first;
      std::vector<std::string> rest;
      split_stack(stack, &first, &rest);
      for (size_t i = 0; i < rest.size(); i++) x.special("color pop");
    }
    x.byte(op);
    if (c.marks && !c.marks->empty()) c.marks->back().deepest = r.page_depth;
    r.depth = 0;
  } else if (op == DVIF_PRE) {
    x.byte(op);
    for (int i = 0; i < DVIF_ParamBytes[DVIF_PRE] - 1; i++) x.byte((int)DVIF_Unsigned(&w->in, 1));
    uint32_t k = DVIF_Unsigned(&w->in, 1);
    x.byte((int)k);
    size_t got = 0;
    const uint8_t *comment = w->in.ok ? DVIF_WalkText(w, k, &got) : nullptr;
    if (!comment) return DVIF_WALK_CUT;
    x.out.append((const char *)comment, got);
    w->in.pos += got;
  } else if (op == DVIF_POST || op == DVIF_POST_POST) {
    snprintf(text, sizeof text, "Missplaced DVI code: %d(%x)", op, op);
    message("ERROR: ", text);
  } else if (op == DVIF_UNDEFINED_1 || op == DVIF_UNDEFINED_2) {
    snprintf(text, sizeof text, "Unsupported DVI code: %d(%x)", op, op);
    message("ERROR: ", text);
    x.byte(op);
  } else {
    return export_unknown(w, op);
  }
  return 0;
}

// clang-format off
const DVIF_Hooks kExportHooks = {
    nullptr, 0, fill_engine, nullptr,  // user, flags, fill, step
    export_char, export_rule, export_move, nullptr,  // chars, rule, move, scale
    export_level, nullptr, nullptr,  // level, frame, stack_fault
    export_font, export_fontdef, export_special, export_other  // font, fontdef, special, other
};
// clang-format on

// The engine's opcodes from x.next to its end, copied; with `marks`, each
// page's start noted.
void copy_ops(Exporter &x, Run &r, Places *places, std::vector<DVIExportPage_Struct> *marks) {
  Copy c = {&x, &r, places, marks};
  DVIF_Hooks hooks = kExportHooks;
  hooks.user = &c;
  DVIF_Walk w;
  w.hooks = &hooks;
  w.size = x.stop;
  fill_engine(&w, x.next, 0);
  DVIF_WalkOn(&w);
  x.consumed = (int32_t)DVIF_WalkTell(&w);
}

// The postamble after the pages, with the page index as a global special
// when `index` (the pages' marks, then the postamble's) is given: false
// when a font it names has no definition.
bool postamble(Exporter &x, Run &r, const std::vector<DVIExportPage_Struct> *index = nullptr) {
  int64_t post = x.position();
  x.byte(DVIF_POST);
  x.outnum((uint32_t)(int32_t)r.last_bop, 4);
  x.outnum(x.engine->num, 4);
  x.outnum(x.engine->den, 4);
  x.outnum(x.engine->mag, 4);
  x.outnum(65536, 4);
  x.outnum(65536, 4);
  x.outnum((uint32_t)(r.max_depth > 1024 ? r.max_depth : 1024), 2);
  x.outnum((uint32_t)r.bops, 2);
  for (auto &f : x.fonts.flags)
    if (f.second && !x.define_font(f.first)) r.broken = true;
  // Its reader then walks no page: count and bop of each page, then the
  // postamble's.
  if (index && index->size() == (size_t)r.bops + 1) {
    std::string text = "pageindex ";
    for (const DVIExportPage_Struct &p : *index)
      for (int64_t v : {(int64_t)p.count0, p.file})
        for (int i = 3; i >= 0; i--) text += (char)((v >> (8 * i)) & 255);
    x.byte(DVIF_XXX4);
    x.outnum((uint32_t)text.size(), 4);
    for (char c : text) x.byte((uint8_t)c);
  }
  x.byte(DVIF_POST_POST);
  x.outnum((uint32_t)post, 4);
  x.byte(DVIF_ID);
  for (int i = 0; i < 4 || x.position() % 4; i++) x.byte(DVIF_FILLER);
  return !r.broken;
}

}  // namespace

int32_t DVI_EnginePlace(const Places &places, int32_t file_position) {
  auto at = std::lower_bound(places.begin(), places.end(), std::make_pair(file_position, INT32_MIN));
  return at != places.end() && at->first == file_position ? at->second : -1;
}

int32_t Export_DVI(const char *name, Places *places) {
  if (places) places->clear();
  if (!dvi || !dvi->engine) {
    message("ERROR: ", "There is no DVI Buffer");
    return 0;
  }
  Exporter x;
  x.engine = dvi->engine;
  if (!name || SafeSave_Open(&x.save, name) != 0) {
    message("ERROR: Can't create DVI file: ", name ? name : "");
    return 0;
  }
  x.stop = x.engine->page_offsets && x.engine->pages >= 0 ? x.engine->page_offsets[x.engine->pages]
                                                          : 0;
  message("Exporting DVI File: ", name);
  Run r;
  copy_ops(x, r, places, nullptr);
  if (r.broken) {
    message("ERROR: ", "A font selected in the DVI buffer has no definition: nothing exported");
    SafeSave_Abort(&x.save);
    return 0;
  }
  bool whole = postamble(x, r);
  x.flush();
  if (!whole || x.failed || SafeSave_Close(&x.save) != 0 || SafeSave_Commit(&x.save) != 0) {
    message("ERROR: Can't write DVI file: ", name);
    SafeSave_Abort(&x.save);
    return 0;
  }
  return x.consumed > 0 ? x.consumed : 1;
}

namespace {

// The file as the export `state` wrote it, open to read, or -1 when
// another file stands there.
int open_written(const char *name, const DVIExportState_Struct &state) {
  int in = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == state.dev && st.st_ino == state.ino &&
      st.st_size == state.size)
    return in;
  close(in);
  return -1;
}

// The first `bytes` of the file at `from` into `to`, those the kernel
// did not copy into *rest: false when it is not the file the marks were
// taken of.
bool copy_prefix(const char *from, const DVIExportState_Struct &state, int to, int64_t bytes, std::string *rest) {
  int in = open_written(from, state);
  if (in < 0) return false;
  bool same = bytes <= state.size;
  int64_t done = 0;
  while (same && done < bytes) {
    ssize_t n = copy_file_range(in, nullptr, to, nullptr, (size_t)(bytes - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  rest->assign(same ? (size_t)(bytes - done) : 0, '\0');
  for (size_t at = 0; at < rest->size();) {
    ssize_t n = pread(in, &(*rest)[at], rest->size() - at, done + (int64_t)at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) same = false;
    if (n <= 0) break;
    at += (size_t)n;
  }
  close(in);
  return same;
}

// The engine's preamble as it stands, or "" when it has none whole.
std::string engine_preamble(DVIBUF_Struct *engine) {
  std::string pre;
  size_t want = 15;
  while (pre.size() < want) {
    const uint8_t *bytes = nullptr;
    int32_t n = DVIBUF_Get(engine, (int32_t)pre.size(), &bytes);
    if (n <= 0 || !bytes) return std::string();
    pre.append((const char *)bytes, std::min((size_t)n, want - pre.size()));
    if (want == 15 && pre.size() == 15) want += (uint8_t)pre[14];
  }
  return pre;
}

}  // namespace

int32_t DVI_ExportEngineCopy(const char *name, int32_t from, std::shared_ptr<DVIExportState_Struct> *state,
                             Places *places, const std::vector<int32_t> *same, int32_t pages) {
  DVIBUF_Struct *engine = dvi && dvi->engine ? dvi->engine : nullptr;
  if (!engine || !name || !engine->page_offsets || engine->pages < 0) {
    message("ERROR: ", "There is no DVI Buffer");
    return 0;
  }
  if (pages < 0 || pages > engine->pages) pages = engine->pages;
  std::shared_ptr<DVIExportState_Struct> old = *state;
  state->reset();
  // Taken up at the page before the first that changed: its end closes the
  // colours the next page opens. The pages kept are an export's of this
  // file, where the engine has them still, the engine's scale as it was,
  // the fonts they define from the engine's description described alike.
  // A run in another minute has another preamble: the pages kept would
  // keep the last one's.
  int32_t at = from - 1;
  const DVIExportPage_Struct *m = nullptr;
  std::string preamble = engine_preamble(engine);
  if (old && at > 0 && at < (int32_t)old->pages.size() && at < pages && old->num == engine->num &&
      old->den == engine->den && old->mag == engine->mag && old->preamble == preamble &&
      old->pages[(size_t)at].places <= places->size()) {
    m = &old->pages[(size_t)at];
    for (int32_t p = 0; p <= at; p++)
      if (old->pages[(size_t)p].engine != engine->page_offsets[p]) m = nullptr;
    if (m && !described_alike(*m->fonts)) m = nullptr;
  }
  std::string temp = std::string(name) + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    message("ERROR: Can't create DVI file: ", name);
    return 0;
  }
  // Not the file the marks are of: written whole.
  std::string rest;
  if (m && !copy_prefix(name, *old, fd, m->file, &rest)) {
    m = nullptr;
    rest.clear();
  }
  FILE *file = (!m && ftruncate(fd, 0) != 0) || lseek(fd, m ? m->file - (int64_t)rest.size() : 0, SEEK_SET) < 0
                   ? nullptr
                   : fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    message("ERROR: Can't create DVI file: ", name);
    return 0;
  }
  Exporter x;
  x.engine = engine;
  x.file = file;
  x.pages = pages;
  x.stop = engine->page_offsets[pages];
  // The pages after those that changed, copied from the file as it was.
  Places old_places;
  int old_file = -1;
  if (old && same && old->num == engine->num && old->den == engine->den && old->mag == engine->mag &&
      (old_file = open_written(name, *old)) >= 0) {
    old_places = *places;
    x.old = old.get();
    x.old_file = old_file;
    x.old_places = &old_places;
    x.same = same;
  }
  Run r;
  auto fresh = std::make_shared<DVIExportState_Struct>();
  if (m) {
    fresh->pages.assign(old->pages.begin(), old->pages.begin() + at);
    places->resize(m->places);
    x.out = rest;
    x.written = m->file - (int64_t)rest.size();
    x.next = m->engine;
    x.fonts = *m->fonts;
    x.fonts_kept = m->fonts;
    x.fonts_changed = false;
    r.previous_bop = r.last_bop = m->previous_bop;
    r.page = r.bops = at;
    r.max_depth = m->max_depth;
  } else {
    places->clear();
  }
  message(m ? "Exporting DVI File from a page on: " : "Exporting DVI File: ", name);
  copy_ops(x, r, places, &fresh->pages);
  x.mark(r, x.stop, places, &fresh->pages);
  bool whole = !r.broken && postamble(x, r, &fresh->pages);
  x.flush();
  if (old_file >= 0) close(old_file);
  if (x.reused) message("Pages copied as written: ", std::to_string(x.reused).c_str());
  struct stat st;
  bool written = whole && !x.failed && fflush(file) == 0 && fstat(fd, &st) == 0;
  if (fclose(file) != 0) written = false;
  if (!written || rename(temp.c_str(), name) != 0) {
    message("ERROR: Can't write DVI file: ", name);
    unlink(temp.c_str());
    places->clear();
    return 0;
  }
  fresh->dev = st.st_dev, fresh->ino = st.st_ino, fresh->size = st.st_size;
  fresh->num = engine->num, fresh->den = engine->den, fresh->mag = engine->mag;
  fresh->preamble = preamble;
  *state = fresh;
  return x.consumed > 0 ? x.consumed : 1;
}

int DVI_ExportPageSpan(const DVIExportState_Struct *state, int32_t page, int64_t *from, int64_t *to) {
  if (!state || page < 0 || (size_t)page + 1 >= state->pages.size()) return 0;
  *from = state->pages[(size_t)page].file;
  *to = state->pages[(size_t)page + 1].file;
  return 1;
}
