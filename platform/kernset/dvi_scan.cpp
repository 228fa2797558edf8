// Reading the DVI files TeX writes, bounded by the file's size throughout:
// TeX's output is trusted no more than any other file.
#include "dvi_scan.h"

#include <stdlib.h>
#include <string.h>

namespace {

enum {
  OP_SET1 = 128, OP_SET_RULE = 132, OP_PUT1 = 133, OP_PUT_RULE = 137, OP_NOP = 138,
  OP_BOP = 139, OP_EOP = 140, OP_PUSH = 141, OP_POP = 142, OP_RIGHT1 = 143, OP_W0 = 147,
  OP_W1 = 148, OP_X0 = 152, OP_X1 = 153, OP_DOWN1 = 157, OP_Y0 = 161, OP_Y1 = 162,
  OP_Z0 = 166, OP_Z1 = 167, OP_FNT_NUM_0 = 171, OP_FNT1 = 235, OP_XXX1 = 239,
  OP_FNT_DEF1 = 243, OP_PRE = 247, OP_POST = 248, OP_POST_POST = 249, DVI_ID = 2
};

struct Reader {
  const uint8_t *data;
  size_t size, pos;
  bool ok = true;
  uint32_t get(int n) {
    if (n < 0 || n > 4 || pos + (size_t)n > size) {
      ok = false;
      pos = size;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | data[pos++];
    return v;
  }
  int32_t sget(int n) {
    uint32_t v = get(n);
    if (n < 4 && n > 0 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
    return (int32_t)v;
  }
  void skip(size_t n) {
    if (n > size - pos) {
      ok = false;
      pos = size;
    } else {
      pos += n;
    }
  }
};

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

}  // namespace

bool DVI_Scan(const uint8_t *data, size_t size, DVIScan *out) {
  *out = DVIScan();
  Reader r{data, size, 0};
  if (r.get(1) != OP_PRE || r.get(1) != DVI_ID) return false;
  out->num = r.get(4);
  out->den = r.get(4);
  out->mag = r.get(4);
  r.skip(r.get(1));
  if (!r.ok) return false;
  out->preamble_end = r.pos;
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
    } else if (op >= OP_FNT_DEF1 && op < OP_PRE) {
      DVIScanFont font;
      if (!read_fontdef(r, op - OP_FNT_DEF1 + 1, &font)) return false;
    } else if (op == OP_BOP || op >= OP_PRE) {
      return false;
    } else {
      r.skip((size_t)operand_bytes(op));
    }
  }
  return false;
}

bool DVI_PageSources(const uint8_t *data, size_t from, size_t to,
                     std::vector<DVISourceMark> *marks) {
  std::vector<std::string> specials;
  bool whole = DVI_PageSpecials(data, from, to, &specials);
  for (const std::string &text : specials) {
    if (text.size() <= 4 || strncasecmp(text.c_str(), "src:", 4) != 0) continue;
    size_t i = 4;
    while (i < text.size() && text[i] == ' ') i++;
    size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    if (digits == i || digits - i > 9) continue;
    DVISourceMark mark;
    mark.line = atoi(text.c_str() + i);
    while (digits < text.size() && text[digits] == ' ') digits++;
    mark.file = text.substr(digits);
    marks->push_back(mark);
  }
  return whole;
}

namespace {

std::string after_blanks(const std::string &text, size_t at) {
  while (at < text.size() && (uint8_t)text[at] <= ' ') at++;
  return text.substr(at);
}

}  // namespace

void DVI_ApplyColors(const std::vector<std::string> &specials, std::vector<std::string> *stack) {
  const size_t kDepth = 256;  // as deep as a page's drawing keeps
  if (stack->empty()) stack->push_back("Default");
  for (const std::string &text : specials) {
    if (text.size() < 5 || strncasecmp(text.c_str(), "color", 5) != 0 || (uint8_t)text[5] > ' ')
      continue;
    std::string rest = after_blanks(text, 5);
    if (strncasecmp(rest.c_str(), "push", 4) == 0) {
      if (stack->size() < kDepth) stack->push_back(after_blanks(rest, 4));
      else stack->back() = after_blanks(rest, 4);
    } else if (strncasecmp(rest.c_str(), "pop", 3) == 0) {
      if (stack->size() > 1) stack->pop_back();
    } else {
      stack->back() = rest;
    }
  }
}
