// Reading the DVI files TeX writes, bounded by the file's size throughout:
// TeX's output is trusted no more than any other file.
#include "dvi_scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dvi_bytes.h"
#include "sync_lines.h"

namespace {

using namespace dvibytes;

// A font definition's fields after its opcode; k is the number's width.
bool read_fontdef(Reader &r, int k, DVIScanFont *font) {
  font->number = k == 4 ? r.sget(4) : (int32_t)r.get(k);
  font->checksum = r.get(4);
  font->scaled = r.sget(4);
  font->design = r.sget(4);
  size_t a = r.get(1), l = r.get(1);
  if (!r.ok || a + l > r.size - r.pos) return false;
  font->name.assign((const char *)r.data + r.pos + a, l);
  r.pos += a + l;
  return true;
}

// Argument bytes of the opcodes that carry fixed-width operands.
int operand_bytes(int op) {
  if (op >= OP_SET1 && op < OP_SET_RULE) return op - OP_SET1 + 1;
  if (op == OP_SET_RULE || op == OP_PUT_RULE) return 8;
  if (op >= OP_PUT1 && op < OP_PUT_RULE) return op - OP_PUT1 + 1;
  if (op >= OP_RIGHT1 && op < OP_W0) return op - OP_RIGHT1 + 1;
  if (op >= OP_W1 && op < OP_X0) return op - OP_W1 + 1;
  if (op >= OP_X1 && op < OP_DOWN1) return op - OP_X1 + 1;
  if (op >= OP_DOWN1 && op < OP_Y0) return op - OP_DOWN1 + 1;
  if (op >= OP_Y1 && op < OP_Z0) return op - OP_Y1 + 1;
  if (op >= OP_Z1 && op < OP_FNT_NUM_0) return op - OP_Z1 + 1;
  if (op >= OP_FNT1 && op < OP_XXX1) return op - OP_FNT1 + 1;
  return 0;
}

// Past a page opcode other than a special; false for one a page cannot hold.
bool skip_operands(Reader &r, int op) {
  if (op >= OP_FNT_DEF1 && op < OP_PRE) {
    DVIScanFont font;
    return read_fontdef(r, op - OP_FNT_DEF1 + 1, &font);
  }
  if (op == OP_BOP || op >= OP_PRE) return false;
  r.skip((size_t)operand_bytes(op));
  return true;
}

// The preamble's units and where it ends; false when the bytes begin no
// DVI file or end inside it (ok false then).
bool read_preamble(Reader &r, DVIScan *out) {
  if (r.get(1) != OP_PRE || r.get(1) != DVI_ID) return false;
  out->num = r.get(4);
  out->den = r.get(4);
  out->mag = r.get(4);
  r.skip(r.get(1));
  if (!r.ok) return false;
  out->preamble_end = r.pos;
  return true;
}

}  // namespace

bool DVI_Scan(const uint8_t *data, size_t size, DVIScan *out) {
  *out = DVIScan();
  Reader r{data, size, 0};
  if (!read_preamble(r, out)) return false;
  // The end: post_post, the postamble's offset, the id and at least four 223s.
  size_t end = size;
  while (end > 0 && data[end - 1] == 223) end--;
  if (size - end < 4 || end < 6 || data[end - 1] != DVI_ID || data[end - 6] != OP_POST_POST)
    return false;
  Reader q{data, size, end - 5};
  size_t post = q.get(4);
  if (post < out->preamble_end || post + 29 > end - 6) return false;
  Reader p{data, size, post};
  if (p.get(1) != OP_POST) return false;
  int64_t bop = p.sget(4);
  p.skip(24);
  out->pages_end = post;
  // The fonts of the postamble.
  for (;;) {
    int op = (int)p.get(1);
    if (!p.ok) return false;
    if (op == OP_POST_POST) break;
    if (op == OP_NOP) continue;
    if (op < OP_FNT_DEF1 || op > OP_FNT_DEF1 + 3) return false;
    DVIScanFont font;
    if (!read_fontdef(p, op - OP_FNT_DEF1 + 1, &font)) return false;
    out->fonts.push_back(font);
  }
  // The pages, from the last back along the chain; each lies below the one after it.
  std::vector<size_t> pages;
  std::vector<int32_t> numbers;
  size_t limit = post;
  while (bop != -1) {
    if (bop < (int64_t)out->preamble_end || (size_t)bop + 45 > limit) return false;
    Reader b{data, size, (size_t)bop};
    if (b.get(1) != OP_BOP) return false;
    pages.push_back((size_t)bop);
    numbers.push_back(b.sget(4));
    b.skip(36);
    limit = (size_t)bop;
    bop = b.sget(4);
    if (pages.size() > size / 45) return false;
  }
  if (!pages.empty() && pages.back() != out->preamble_end) return false;
  out->pages.assign(pages.rbegin(), pages.rend());
  out->count0.assign(numbers.rbegin(), numbers.rend());
  return true;
}

bool DVI_ScanGrowing(const uint8_t *data, size_t size, DVIScan *out) {
  if (out->preamble_end == 0) {
    Reader r{data, size, 0};
    if (!read_preamble(r, out)) return !r.ok;  // bytes that end inside it wait for more
    out->pages_end = out->preamble_end;
  }
  // A page is taken at its eop; fonts are kept once, by number.
  std::vector<DVIScanFont> fonts;
  for (;;) {
    Reader r{data, size, out->pages_end};
    int op = (int)r.get(1);
    if (!r.ok || op == OP_POST) return true;
    if (op == OP_NOP) {
      out->pages_end = r.pos;
      continue;
    }
    fonts.clear();
    if (op >= OP_FNT_DEF1 && op < OP_PRE) {
      DVIScanFont font;
      if (!read_fontdef(r, op - OP_FNT_DEF1 + 1, &font)) return true;
      fonts.push_back(font);
    } else if (op == OP_BOP) {
      int32_t count0 = r.sget(4);
      r.skip(40);
      bool whole = false;
      while (r.ok && !whole) {
        op = (int)r.get(1);
        if (!r.ok) break;
        if (op == OP_EOP) {
          whole = true;
        } else if (op >= OP_XXX1 && op < OP_FNT_DEF1) {
          r.skip(r.get(op - OP_XXX1 + 1));
        } else if (op >= OP_FNT_DEF1 && op < OP_PRE) {
          DVIScanFont font;
          if (!read_fontdef(r, op - OP_FNT_DEF1 + 1, &font)) break;
          fonts.push_back(font);
        } else if (!skip_operands(r, op)) {
          return false;
        }
      }
      if (!whole) return true;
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
  Reader r{data, to, from};
  if (r.get(1) != OP_BOP) return false;
  r.skip(44);
  while (r.ok && r.pos < to) {
    int op = (int)r.get(1);
    if (op == OP_EOP) return true;
    if (op >= OP_XXX1 && op < OP_FNT_DEF1) {
      size_t k = r.get(op - OP_XXX1 + 1);
      if (!r.ok || k > to - r.pos) return false;
      specials->emplace_back((const char *)data + r.pos, k);
      r.pos += k;
    } else if (!skip_operands(r, op)) {
      return false;
    }
  }
  return false;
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
