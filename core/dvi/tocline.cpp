// A line of a .toc file as an outline entry: its brace groups found and
// its title made plain text. The prolog read these with string operators,
// a character at a time, and a table of a megabyte then took seconds.
#include "tocline.h"

#include <string.h>

#include "xrt.h"

namespace {

const char *const Kinds[] = {"part", "chapter", "section", "subsection", "subsubsection", "paragraph", "subparagraph"};
const size_t kTitleIn = 2000, kTitleOut = 500;

// The brace that closes the one at i, npos when none does; escaped braces
// do not count.
size_t group_end(const std::string &s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '{') depth++;
    if (c == '}' && --depth == 0) return i;
    i++;
  }
  return std::string::npos;
}

// A brace group at the start of *rest (after spaces): its inside, and
// *rest what follows it.
bool take_group(std::string *rest, std::string *group) {
  const std::string &s = *rest;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  if (i >= s.size() || s[i] != '{') return false;
  size_t j = group_end(s, i);
  if (j == std::string::npos) return false;
  *group = s.substr(i + 1, j - i - 1);
  *rest = s.substr(j + 1);
  return true;
}

bool is_letter(unsigned char c) { return (c >= '@' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Spaces run together, none first; no more than the room there is.
struct Plain {
  std::string out;
  size_t room;
  void emit(unsigned char c) {
    if (out.size() >= room) return;
    if (c == ' ' && (out.empty() || out.back() == ' ')) return;
    out += (char)c;
  }
};

// A title as plain text: braces, maths shifts and control words dropped,
// escaped specials as their characters, a space after the number, and
// the argument of \hspace and \texorpdfstring's first left out.
std::string plain_title(const std::string &g) {
  Plain p{std::string(), g.size() + 2};
  int depth = 0, number_at = -1;
  bool skip = false;
  size_t t = 0;
  while (t < g.size()) {
    unsigned char c = (unsigned char)g[t];
    if (c == '\\') {
      c = t + 1 < g.size() ? (unsigned char)g[t + 1] : ' ';
      if (is_letter(c)) {
        size_t w = ++t;
        while (t < g.size() && is_letter((unsigned char)g[t])) t++;
        std::string word = g.substr(w, t - w);
        while (t < g.size() && g[t] == ' ') t++;
        if (word == "numberline") number_at = depth;
        if (word == "hspace" || word == "texorpdfstring") skip = true;
        if (word == "hspace" || word == "quad" || word == "qquad" || word == "hskip") p.emit(' ');
      } else {
        if (c && strchr("&%_#${}", c)) p.emit(c);
        else if (c == ' ' || c == '\\') p.emit(' ');
        t += 2;
      }
      continue;
    }
    if (c == '{') {
      if (skip) {
        skip = false;
        size_t e = group_end(g, t);
        t = e == std::string::npos ? g.size() : e;
      } else {
        depth++;
      }
    } else if (c == '}') {
      if (--depth == number_at) {
        p.emit(' ');
        number_at = -1;
      }
    } else if (c == '~') {
      p.emit(' ');
    } else if (c != '$') {
      p.emit(c);
      skip = false;
    }
    t++;
  }
  if (!p.out.empty() && p.out.back() == ' ') p.out.pop_back();
  return p.out;
}

}  // namespace

bool DVI_TocLine(const uint8_t *line, size_t length, DVITocLine_Struct *out) {
  static const char kPrefix[] = "\\contentsline";
  const size_t prefix = sizeof kPrefix - 1;
  if (length < prefix || memcmp(line, kPrefix, prefix) != 0) return false;
  std::string rest((const char *)line + prefix, length - prefix), kind, title;
  if (!take_group(&rest, &kind) || !take_group(&rest, &title) || !take_group(&rest, &out->page)) return false;
  if (!take_group(&rest, &out->anchor)) out->anchor.clear();
  out->kind = -1;
  for (int32_t r = 0; r < (int32_t)(sizeof Kinds / sizeof Kinds[0]); r++)
    if (kind == Kinds[r]) out->kind = r;
  if (out->kind < 0) return false;
  if (title.size() > kTitleIn) title.resize(kTitleIn);
  out->title = plain_title(title);
  if (out->title.size() > kTitleOut) {
    // A UTF-8 title is cut between characters; one in another encoding
    // has a character a byte.
    size_t cut = kTitleOut;
    if (UTF8_Prefix(out->title.data(), out->title.size()) > cut)
      while (cut > 0 && ((uint8_t)out->title[cut] & 0xC0) == 0x80) cut--;
    out->title.resize(cut);
  }
  return true;
}
