// Reading the DVI files TeX writes, bounded by the file's size throughout:
// TeX's output is trusted no more than any other file.
#include "dvi_scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dvi_bytes.h"
#include "sync_lines.h"

namespace {

using dvibytes::tex_mark;
using dvibytes::without_dot;

// A font definition's fields after its opcode op.
bool read_fontdef(DVIF_Cursor &r, int op, DVIScanFont *font) {
  DVIF_FontDef def;
  if (!DVIF_ReadFontDef(&r, op, &def) || !r.ok) return false;
  font->number = def.number;
  font->checksum = def.checksum;
  font->scaled = def.scaled;
  font->design = def.design;
  font->name.assign((const char *)def.name + def.area, def.length);
  return true;
}

bool is_fontdef(int op) { return op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4; }

// A page's font definitions, for the fonts a growing file has shown.
int keep_fontdef(DVIF_Walk *w, int, const DVIF_FontDef *def) {
  auto *fonts = (std::vector<DVIScanFont> *)w->hooks->user;
  fonts->push_back({def->number, def->checksum, def->scaled, def->design,
                    std::string((const char *)def->name + def->area, def->length)});
  return 0;
}

int keep_special(DVIF_Walk *w, int, uint64_t length) {
  size_t got = 0;
  const uint8_t *text = DVIF_WalkText(w, length, &got);
  ((std::vector<std::string> *)w->hooks->user)->emplace_back((const char *)text, got);
  return 0;
}

// The preamble's units and where it ends; false when the bytes begin no
// DVI file or end inside it (ok false then).
bool read_preamble(DVIF_Cursor &r, DVIScan *out) {
  DVIF_Preamble pre;
  if (DVIF_ReadPreamble(&r, &pre) != DVIF_PRE_OK) return false;
  out->num = pre.num;
  out->den = pre.den;
  out->mag = pre.mag;
  if (!r.ok) return false;
  out->preamble_end = r.pos;
  return true;
}

}  // namespace

bool DVI_Scan(const uint8_t *data, size_t size, DVIScan *out) {
  *out = DVIScan();
  DVIF_Cursor r = DVIF_At(data, size, 0);
  if (!read_preamble(r, out)) return false;
  // The end: post_post, the postamble's offset, the id and at least four
  // fillers, the last bytes of the file.
  size_t end, after;
  if (!DVIF_LastFillers(data, size, &end, &after) || after != size || end < 6 ||
      data[end - 1] != DVIF_ID || data[end - 6] != DVIF_POST_POST)
    return false;
  DVIF_Cursor q = DVIF_At(data, size, end - 5);
  size_t post = DVIF_Unsigned(&q, 4);
  if (post < out->preamble_end || post + 1 + DVIF_POST_PARAMS > end - 6) return false;
  DVIF_Cursor p = DVIF_At(data, size, post);
  if (DVIF_Unsigned(&p, 1) != DVIF_POST) return false;
  DVIF_Postamble fields;
  DVIF_ReadPostamble(&p, &fields);
  int64_t bop = fields.last_bop;
  out->pages_end = post;
  // The fonts of the postamble.
  for (;;) {
    int op = (int)DVIF_Unsigned(&p, 1);
    if (!p.ok) return false;
    if (op == DVIF_POST_POST) break;
    if (op == DVIF_NOP) continue;
    if (!is_fontdef(op)) return false;
    DVIScanFont font;
    if (!read_fontdef(p, op, &font)) return false;
    out->fonts.push_back(font);
  }
  // The pages, from the last back along the chain; each lies below the one after it.
  const size_t kBopBytes = 1 + DVIF_BOP_PARAMS;
  std::vector<size_t> pages;
  std::vector<int32_t> numbers;
  size_t limit = post;
  while (bop != -1) {
    if (bop < (int64_t)out->preamble_end || (size_t)bop + kBopBytes > limit) return false;
    DVIF_Cursor b = DVIF_At(data, size, (size_t)bop);
    if (DVIF_Unsigned(&b, 1) != DVIF_BOP) return false;
    pages.push_back((size_t)bop);
    numbers.push_back(DVIF_Signed(&b, 4));
    DVIF_Skip(&b, DVIF_BOP_PARAMS - 8);
    limit = (size_t)bop;
    bop = DVIF_Signed(&b, 4);
    if (pages.size() > size / kBopBytes) return false;
  }
  if (!pages.empty() && pages.back() != out->preamble_end) return false;
  out->pages.assign(pages.rbegin(), pages.rend());
  out->count0.assign(numbers.rbegin(), numbers.rend());
  return true;
}

bool DVI_ScanGrowing(const uint8_t *data, size_t size, DVIScan *out) {
  if (out->preamble_end == 0) {
    DVIF_Cursor r = DVIF_At(data, size, 0);
    if (!read_preamble(r, out)) return !r.ok;  // bytes that end inside it wait for more
    out->pages_end = out->preamble_end;
  }
  // A page is taken at its eop; fonts are kept once, by number.
  std::vector<DVIScanFont> fonts;
  for (;;) {
    DVIF_Cursor r = DVIF_At(data, size, out->pages_end);
    int op = (int)DVIF_Unsigned(&r, 1);
    if (!r.ok || op == DVIF_POST) return true;
    if (op == DVIF_NOP) {
      out->pages_end = r.pos;
      continue;
    }
    fonts.clear();
    if (is_fontdef(op)) {
      DVIScanFont font;
      if (!read_fontdef(r, op, &font)) return true;
      fonts.push_back(font);
    } else if (op == DVIF_BOP) {
      int32_t count0 = DVIF_Signed(&r, 4);
      DVIF_Skip(&r, DVIF_BOP_PARAMS - 4);
      if (!r.ok) return true;
      DVIF_Hooks hooks = {};
      hooks.user = &fonts;
      hooks.fontdef = keep_fontdef;
      DVIF_Walk w;
      DVIF_WalkMemory(&w, &hooks, data, size, r.pos);
      int code = DVIF_WalkOn(&w);
      if (code == DVIF_WALK_CUT) return true;  // a page the bytes end in waits
      if (code != DVIF_WALK_END) return false;
      r.pos = w.in.pos;
      out->pages.push_back(out->pages_end);
      out->count0.push_back(count0);
    } else {
      return false;
    }
    for (const DVIScanFont &font : fonts) {
      bool known = false;
      for (const DVIScanFont &f : out->fonts) known = known || f.number == font.number;
      if (!known) out->fonts.push_back(font);
    }
    out->pages_end = r.pos;
  }
}

bool DVI_PageSpecials(const uint8_t *data, size_t from, size_t to,
                      std::vector<std::string> *specials) {
  DVIF_Cursor r = DVIF_At(data, to, from);
  if (DVIF_Unsigned(&r, 1) != DVIF_BOP) return false;
  if (!DVIF_Skip(&r, DVIF_BOP_PARAMS)) return false;
  DVIF_Hooks hooks = {};
  hooks.user = specials;
  hooks.special = keep_special;
  DVIF_Walk w;
  DVIF_WalkMemory(&w, &hooks, data, to, r.pos);
  return DVIF_WalkOn(&w) == DVIF_WALK_END;
}

namespace {

// A mark of either form; false for any other special. The engine's form
// without a file (":COLUMN:LINE") keeps the file of the mark before it.
bool source_mark(const std::string &text, DVISourceMark *mark) {
  if (!text.empty() && text[0] == ':') {
    size_t a = text.find(':', 1), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (a == std::string::npos) return false;
    if (b == std::string::npos) b = text.size();
    if (b == a + 1 || b - a > 10) return false;
    if (text.find_first_not_of("0123456789", a + 1) < b) return false;
    mark->line = atoi(text.c_str() + a + 1);
    if (b < text.size()) mark->file = text.substr(b + 1);
    return true;
  }
  return tex_mark(text, mark);
}

}  // namespace

bool DVI_PageSources(const uint8_t *data, size_t from, size_t to,
                     std::vector<DVISourceMark> *marks) {
  std::vector<std::string> specials;
  bool whole = DVI_PageSpecials(data, from, to, &specials);
  DVISourceMark mark;
  for (const std::string &text : specials)
    if (source_mark(text, &mark)) marks->push_back(mark);
  return whole;
}

std::string DVI_SourceSpecial(const DVISourceMark &mark, const DVISourceColumns &columns) {
  // The host joins a relative name to the document's folder: "./" would spoil it.
  std::string file = without_dot(mark.file);
  auto known = columns.find(std::make_pair(file, mark.line));
  int32_t column = known == columns.end() ? 0 : known->second - 1;
  return ":" + std::to_string(column) + ":" + std::to_string(mark.line) + ":" + file;
}

bool DVI_RewriteSources(const uint8_t *data, size_t from, size_t to,
                        const DVISourceColumns &columns, std::vector<uint8_t> *page) {
  PageContext context;
  context.columns = &columns;
  return DVI_RewritePage(data, from, to, context, page);
}

namespace {

std::string after_blanks(const std::string &text, size_t at) {
  while (at < text.size() && (uint8_t)text[at] <= ' ') at++;
  return text.substr(at);
}

}  // namespace

void DVI_ApplyColors(const std::vector<std::string> &specials, std::vector<std::string> *stack) {
  if (stack->empty()) stack->push_back("Default");
  for (const std::string &text : specials) {
    if (text.size() < 5 || strncasecmp(text.c_str(), "color", 5) != 0 || (uint8_t)text[5] > ' ')
      continue;
    std::string rest = after_blanks(text, 5);
    if (strncasecmp(rest.c_str(), "push", 4) == 0) {
      // A full stack takes the colour in place of its top, as the drawing does.
      if (stack->size() < kDVIColorDepth) stack->push_back(after_blanks(rest, 4));
      else stack->back() = after_blanks(rest, 4);
    } else if (strncasecmp(rest.c_str(), "pop", 3) == 0) {
      if (stack->size() > 1) stack->pop_back();
    } else {
      stack->back() = rest;
    }
  }
}

std::string DVI_ColorStackText(const std::vector<std::string> &stack) {
  if (stack.empty() || (stack.size() == 1 && stack[0] == "Default")) return "";
  std::string text;
  for (size_t i = 0; i < stack.size() && text.size() < kDVIColorText; i++) {
    if (i) text += ':';
    text.append(stack[i], 0, kDVIColorText);
  }
  if (text.size() > kDVIColorText) text.resize(kDVIColorText);
  return text;
}

std::vector<std::string> DVI_ColorStackOf(const std::string &text) {
  std::vector<std::string> stack;
  if (text.empty()) return {"Default"};
  for (size_t at = 0; stack.size() < kDVIColorDepth;) {
    size_t colon = text.find(':', at);
    stack.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return stack;
}
