// hyperref's DVI driver gives the document's bookmarks and its document
// information as pdfmark specials on the first page ("/OUT" and
// "/DOCINFO"); the bookmark package writes them into a file that a
// "PSfile=" special of the last page names. They are read as data when
// those pages are scanned, never run: titles, destinations and values
// reach the outline store and the writer as texts only.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "dvi.h"
#include "dvinav_seams.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "platform.h"
#include "xrt.h"

namespace {

// As the table of contents is read: at most 4000 entries, titles of 500
// characters, destinations of 255 bytes.
const size_t MARKS_MAX = 4000, MARK_TITLE_MAX = 500, MARK_DEST_MAX = 255, MARK_INFO_MAX = 65535;
// A file of marks is read up to this size, as the table of contents is.
const off_t MARK_FILE_MAX = 1 << 20;

}  // namespace

struct DVIMarks_Struct {
  struct Item {
    int32_t count;
    std::vector<uint16_t> title;
    std::string dest;
  };
  std::vector<Item> outline;
  std::vector<std::pair<std::string, std::string>> info;
};

namespace {

enum MarkTokenKind { MT_LITERAL,
                     MT_EXEC,
                     MT_STRING,
                     MT_NUMBER,
                     MT_MARK,
                     MT_OTHER };

struct MarkToken {
  MarkTokenKind kind;
  std::string text;
};

bool mark_delimiter(char c) { return strchr(" \t\r\n\f()<>[]{}/%", c) != nullptr || c == 0; }

// A string's bytes, at the character after its "(": escapes as
// PostScript reads them. False when it does not close.
bool mark_string(const char *&p, std::string *out) {
  int open = 1;
  for (; *p; p++) {
    char c = *p;
    if (c == '\\') {
      char e = *++p;
      if (!e) return false;
      if (e >= '0' && e <= '7') {
        int v = 0;
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++) v = v * 8 + (*p++ - '0');
        p--;
        *out += (char)(v & 255);
      } else if (e == '\r' || e == '\n') {
        if (e == '\r' && p[1] == '\n') p++;
      } else {
        const char *from = "nrtbf", *to = "\n\r\t\b\f";
        const char *at = strchr(from, e);
        *out += at ? to[at - from] : e;
      }
      continue;
    }
    if (c == '(') open++;
    if (c == ')' && --open == 0) {
      p++;
      return true;
    }
    *out += c;
  }
  return false;
}

int mark_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool mark_hex(const char *&p, std::string *out) {
  int high = -1;
  for (; *p && *p != '>'; p++) {
    int v = mark_hex_digit(*p);
    if (v < 0) {
      if (!strchr(" \t\r\n\f", *p)) return false;
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      *out += (char)(high << 4 | v);
      high = -1;
    }
  }
  if (*p != '>') return false;
  if (high >= 0) *out += (char)(high << 4);
  p++;
  return true;
}

// Passes over a procedure, an array or a dictionary whose opening is at
// p; strings inside are read so their brackets do not count.
bool mark_skip_group(const char *&p) {
  int depth = 0;
  std::string ignored;
  while (*p) {
    if (*p == '(') {
      p++;
      if (!mark_string(p, &ignored)) return false;
      continue;
    }
    if (*p == '%') {
      while (*p && *p != '\n' && *p != '\r') p++;
      continue;
    }
    if (p[0] == '<' && p[1] == '<') depth++, p += 2;
    else if (p[0] == '>' && p[1] == '>') depth--, p += 2;
    else if (*p == '<') {
      p++;
      if (!mark_hex(p, &ignored)) return false;
    } else {
      if (*p == '[' || *p == '{') depth++;
      if (*p == ']' || *p == '}') depth--;
      p++;
    }
    if (depth == 0) return true;
    if (depth < 0) return false;
  }
  return false;
}

// The tokens of a special's PostScript: the first "[" after a pdfmark (or
// the start) as the mark, later groups as one token each. False on text
// that does not read.
bool mark_tokens(const char *p, std::vector<MarkToken> *out) {
  bool marked = false;
  while (*p) {
    char c = *p;
    if (strchr(" \t\r\n\f", c)) {
      p++;
    } else if (c == '%') {
      while (*p && *p != '\n' && *p != '\r') p++;
    } else if (c == '(') {
      std::string s;
      p++;
      if (!mark_string(p, &s)) return false;
      out->push_back({MT_STRING, s});
    } else if (c == '<' && p[1] != '<') {
      std::string s;
      p++;
      if (!mark_hex(p, &s)) return false;
      out->push_back({MT_STRING, s});
    } else if (c == '[' && !marked) {
      marked = true;
      p++;
      out->push_back({MT_MARK, ""});
    } else if (c == '[' || c == '{' || (c == '<' && p[1] == '<')) {
      if (!mark_skip_group(p)) return false;
      out->push_back({MT_OTHER, ""});
    } else if (c == ']' || c == '}' || c == '>' || c == ')') {
      return false;
    } else {
      bool literal = c == '/';
      if (literal) p++;
      const char *start = p;
      while (!mark_delimiter(*p)) p++;
      std::string word(start, (size_t)(p - start));
      char *end = nullptr;
      bool number = !literal && !word.empty() && (strtod(word.c_str(), &end), *end == 0);
      out->push_back({literal ? MT_LITERAL : (number ? MT_NUMBER : MT_EXEC),
                      word});
      if (out->back().kind == MT_EXEC && word == "pdfmark") marked = false;
    }
  }
  return true;
}

// A title as UTF-16 units: UTF-16BE after its byte-order mark, else
// PDFDocEncoding; characters without a meaning are dropped.
std::vector<uint16_t> mark_title(const std::string &bytes) {
  std::vector<uint16_t> units;
  const uint8_t *b = (const uint8_t *)bytes.data();
  size_t n = bytes.size();
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    for (size_t i = 2; i + 1 < n; i += 2) units.push_back((uint16_t)(b[i] << 8 | b[i + 1]));
  } else {
    for (size_t i = 0; i < n; i++) {
      uint16_t u = PDFDoc2Uni[b[i]];
      if (u) units.push_back(u);
      else if (b[i] == '\t' || b[i] == '\n' || b[i] == '\r') units.push_back(' ');
    }
  }
  for (uint16_t &u : units)
    if (u < 32) u = ' ';
  if (units.size() > MARK_TITLE_MAX) units.resize(MARK_TITLE_MAX);
  return units;
}

// The value of a key: a string or a name ("(x) cvn" is a name too), a
// number; false when the key is not there or has another kind of value.
bool mark_value_of(const std::vector<MarkToken> &t, const char *key, MarkToken *out) {
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    if (t[i].text != key) continue;
    *out = t[i + 1];
    return out->kind == MT_STRING || out->kind == MT_LITERAL || out->kind == MT_NUMBER;
  }
  return false;
}

// The mark_pairs between the mark and the kind, with "cvn" taken out: an odd
// count or a key that is no name is no mark.
bool mark_pairs(const std::vector<MarkToken> &in, size_t mark, size_t kind, std::vector<MarkToken> *out) {
  for (size_t i = mark + 1; i < kind; i++) {
    if (in[i].kind == MT_EXEC && in[i].text == "cvn" && !out->empty() && out->back().kind == MT_STRING) {
      out->back().kind = MT_LITERAL;
      continue;
    }
    out->push_back(in[i]);
  }
  if (out->size() % 2) return false;
  for (size_t i = 0; i < out->size(); i += 2)
    if ((*out)[i].kind != MT_LITERAL) return false;
  return true;
}

void read_outline_mark(const std::vector<MarkToken> &kv, DVIMarks_Struct *m) {
  if (m->outline.size() >= MARKS_MAX) return;
  MarkToken title, dest, count, page;
  DVIMarks_Struct::Item mark{0, {}, ""};
  if (mark_value_of(kv, "Title", &title)) mark.title = mark_title(title.text);
  if (mark_value_of(kv, "Count", &count) && count.kind == MT_NUMBER) {
    long c = strtol(count.text.c_str(), nullptr, 10);
    if (c > (long)MARKS_MAX) c = (long)MARKS_MAX;
    if (c < -(long)MARKS_MAX) c = -(long)MARKS_MAX;
    mark.count = (int32_t)c;
  }
  if (mark_value_of(kv, "Dest", &dest) && dest.kind != MT_NUMBER) {
    mark.dest = dest.text;
  } else if (mark_value_of(kv, "Page", &page) && page.kind == MT_NUMBER) {
    // A page by its place in the document, counted from 1.
    long n = strtol(page.text.c_str(), nullptr, 10);
    if (n >= 1 && n <= 1000000) mark.dest = "page=" + std::to_string(n - 1);
  }
  if (mark.dest.find('\0') != std::string::npos || mark.dest.size() > MARK_DEST_MAX) mark.dest.clear();
  m->outline.push_back(std::move(mark));
}

void read_info_mark(const std::vector<MarkToken> &kv, DVIMarks_Struct *m) {
  for (const char *key : {"Title", "Author", "Subject", "Keywords"}) {
    MarkToken v;
    if (!mark_value_of(kv, key, &v) || v.kind != MT_STRING || v.text.size() > MARK_INFO_MAX) continue;
    // A later mark's value replaces an earlier one.
    auto at = m->info.begin();
    while (at != m->info.end() && at->first != key) ++at;
    if (at != m->info.end()) at->second = v.text;
    else m->info.emplace_back(key, v.text);
  }
}

}  // namespace

namespace {

void read_marks(DVIFile_Struct *d, const char *text) {
  bool outline = strstr(text, "/OUT") != nullptr, info = strstr(text, "/DOCINFO") != nullptr;
  if (!strstr(text, "pdfmark") || (!outline && !info)) return;
  std::vector<MarkToken> t;
  if (!mark_tokens(text, &t)) return;
  // Each "[ ... /KIND pdfmark" of the special or file.
  for (size_t i = 0; i + 1 < t.size(); i++) {
    if (t[i + 1].kind != MT_EXEC || t[i + 1].text != "pdfmark" || t[i].kind != MT_LITERAL) continue;
    size_t mark = i;
    while (mark > 0 && t[mark].kind != MT_MARK) mark--;
    std::vector<MarkToken> kv;
    if (t[mark].kind != MT_MARK || !mark_pairs(t, mark, i, &kv)) continue;
    if (!d->marks) d->marks = new DVIMarks_Struct;
    if (t[i].text == "OUT") read_outline_mark(kv, d->marks);
    else if (t[i].text == "DOCINFO") read_info_mark(kv, d->marks);
  }
}

// The file's text, up to a NUL byte; empty when it is no regular file
// or larger than a file of marks may be.
std::string read_mark_file(const std::string &path) {
  int fd = plat_open_regular(path.c_str());
  if (fd < 0) return "";
  std::string text;
  off_t size = lseek(fd, 0, SEEK_END);
  if (size > MARK_FILE_MAX) {
    message("WARNING: A file of bookmarks too large, not read: ", path.c_str());
  } else if (size > 0 && lseek(fd, 0, SEEK_SET) == 0) {
    text.resize((size_t)size);
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, &text[got], text.size() - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    text.resize(got);
  }
  close(fd);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

void DVI_OutlineMarkSpecial(DVIFile_Struct *d, const char *text) {
  if (d && strncasecmp(text, "ps:", 3) == 0) read_marks(d, text + 3);
}

void DVI_OutlineMarkFile(DVIFile_Struct *d, const char *text) {
  if (!d || !d->path || strncasecmp(text, "PSfile=", 7) != 0) return;
  // The name up to its first blank, quotes taken off; only a name within
  // the document's folder, as the file search takes names.
  std::string name = text + 7;
  size_t end = name[0] == '"' ? name.find('"', 1) : name.find_first_of(" \t");
  name = name[0] == '"' ? name.substr(1, end == std::string::npos ? std::string::npos : end - 1) : name.substr(0, end);
  if (name.size() < 7 || name.compare(name.size() - 7, 7, ".out.ps") != 0 || name[0] == '/' ||
      ("/" + name + "/").find("/../") != std::string::npos)
    return;
  std::string folder = d->path;
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  if (folder.size() + name.size() + 1 >= PATH_MAX) return;
  std::string marks = read_mark_file(folder + "/" + name);
  if (!marks.empty()) read_marks(d, marks.c_str());
}

void DVI_FreeOutlineMarks(DVIFile_Struct *d) {
  if (!d) return;
  delete d->marks;
  d->marks = nullptr;
}

size_t DVI_OutlineMarkCount(const DVIFile_Struct *d) {
  return d && d->marks ? d->marks->outline.size() + d->marks->info.size() : 0;
}

int DVI_OutlineFromMarks(const DVIFile_Struct *d) {
  if (!d || !d->marks || d->marks->outline.empty()) return 0;
  DVINavSeams_Struct s = DVINav_GetSeams();
  for (const DVIMarks_Struct::Item &m : d->marks->outline) {
    bool wide = false;
    for (uint16_t u : m.title) wide |= u > 127;
    s.Add_Outline(m.count, m.title.data(), (int32_t)m.title.size(), wide, m.dest.c_str(), 1);
  }
  return 1;
}

void DVI_DocumentInfo(const DVIFile_Struct *d) {
  PDFWrite_ClearDocInfo();
  if (!d || !d->marks) return;
  for (const auto &entry : d->marks->info)
    PDFWrite_SetDocInfo(entry.first.c_str(), (const uint8_t *)entry.second.data(), (uint32_t)entry.second.size());
}
