// The input line and column of every typeset word (sync_lines.h). A word's
// line is the line of the glue that follows it on its typeset line (TeX
// reads a word and its space on one line), checked against the source: the
// paragraph's last word is followed by \parfillskip, made where the
// paragraph ended, so the glue before the word and the lines between are
// tried too. The column is where the word's letters stand in that line.
#include "sync_lines.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "dvi_bytes.h"

namespace {

using namespace dvibytes;

const int32_t kTolerance = 2048;  // scaled points: TeX's and our widths round apart
const size_t kStackMax = 65536;   // as deep as the host reads a page

// "TAG,LINE[,COLUMN]:H,V[:W...]" after the record's kind.
bool parse_record(const char *p, long *tag, long *line, long *column, long *h, long *v, long *w) {
  char *q;
  *tag = strtol(p, &q, 10);
  if (q == p || *q != ',') return false;
  p = q + 1;
  *line = strtol(p, &q, 10);
  if (q == p) return false;
  *column = 0;
  if (*q == ',') {
    p = q + 1;
    *column = strtol(p, &q, 10);
    if (q == p) return false;
  }
  if (*q != ':') return false;
  p = q + 1;
  *h = strtol(p, &q, 10);
  if (q == p || *q != ',') return false;
  p = q + 1;
  *v = strtol(p, &q, 10);
  if (q == p) return false;
  *w = 0;
  if (*q == ':') {
    p = q + 1;
    *w = strtol(p, &q, 10);
  }
  return true;
}

bool fits(long n) { return n >= INT32_MIN && n <= INT32_MAX; }

}  // namespace

void DVI_ReadSyncTeX(const std::string &text, const SyncNamer &namer, DVISourceLines *out, int32_t first_page,
                     std::pair<long, long> *carry) {
  *out = DVISourceLines();
  std::map<long, std::string> plain;  // names without "./", for TeX's own marks' columns
  int32_t shipped = 0;
  SyncPage *page = nullptr;
  // Paragraph starts: TeX makes a paragraph's line boxes (hboxes in a
  // vbox) where the paragraph ends, all with that input line; a new line
  // is a new paragraph, which starts at the least line its first box holds.
  std::vector<char> boxes;  // kinds of the page's open boxes
  std::pair<long, long> paragraph(-1, -1), opened(-1, -1), shipping(-1, -1);
  if (carry) paragraph = opened = *carry;
  long least = 0;  // of the open first line box, 0: none
  std::vector<DVISourceMark> *marks = nullptr;
  auto close_paragraph = [&]() {
    if (least > 0 && marks) {
      long at = least < LONG_MAX ? least : opened.second;
      auto name = out->inputs.find((int32_t)opened.first);
      if (name != out->inputs.end() && fits(at) && at >= 1) marks->push_back({(int32_t)at, name->second});
    }
    least = 0;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const char *line = text.c_str() + at;
    size_t length = end - at;
    at = end + 1;
    if (length == 0) continue;
    if (length > 6 && strncmp(line, "Input:", 6) == 0) {
      char *rest;
      long tag = strtol(line + 6, &rest, 10);
      if (*rest != ':' || !fits(tag) || rest >= line + length) continue;
      std::string raw((const char *)rest + 1, line + length);
      plain[tag] = without_dot(raw);
      std::string name = namer ? namer(raw) : raw;
      out->inputs[(int32_t)tag] = name;
      out->first_use.emplace(name, shipped);
      continue;
    }
    char kind = line[0];
    if (kind == '{') {
      if (out->pages.size() < (1u << 20)) {
        out->pages.emplace_back();
        out->marks.emplace_back();
      }
      page = &out->pages.back();
      marks = &out->marks.back();
      boxes.clear();
      least = 0;
      continue;
    }
    if (kind == '}') {
      close_paragraph();
      shipped++;
      page = nullptr;
      marks = nullptr;
      continue;
    }
    if (page && (kind == ')' || kind == ']')) {
      if (!boxes.empty()) {
        if (boxes.back() == 'L') close_paragraph();
        boxes.pop_back();
      }
      continue;
    }
    if (page && strchr("([hkg$x", kind) && length <= 200) {
      long t = 0, l = 0;
      char *q;
      t = strtol(line + 1, &q, 10);
      if (*q == ',') l = strtol(q + 1, &q, 10);
      if (kind == '(' || kind == '[') {
        // The page's own box and the heads and feet the output routine
        // makes into it carry the line where the page was broken.
        if (boxes.empty()) shipping = std::make_pair(t, l);
        bool line_box = kind == '(' && !boxes.empty() && boxes.back() == '[' &&
                        std::make_pair(t, l) != shipping;
        if (line_box && std::make_pair(t, l) != paragraph) {
          paragraph = std::make_pair(t, l);
          opened = paragraph;
          least = LONG_MAX;
          boxes.push_back('L');
        } else {
          boxes.push_back(line_box ? 'l' : kind);
        }
      } else if (least > 0 && t == opened.first && l >= 1 && l < least) {
        least = l;
      }
      if (boxes.size() > 4096) boxes.clear();  // a file no TeX wrote
    }
    if (page && (int32_t)out->pages.size() <= first_page) continue;  // a page not wanted
    if (!strchr("([hvxkg$", kind) || length > 200) continue;
    // Columns come only from records that carry them.
    if (kind == 'x' || !page) {
      size_t comma = 0;
      for (size_t i = 1; i < length && line[i] != ':'; i++) comma += line[i] == ',';
      if (comma < 2) continue;
    }
    char record[208];  // NUL-terminated for strtol
    memcpy(record, line + 1, length - 1);
    record[length - 1] = 0;
    long tag, number, column, h, v, w;
    if (!parse_record(record, &tag, &number, &column, &h, &v, &w)) continue;
    if (!fits(tag) || !fits(h) || !fits(v) || !fits(w) || number < 1 || number > INT32_MAX) continue;
    auto input = plain.find(tag);
    if (column >= 1 && column <= INT32_MAX && input != plain.end()) {
      auto key = std::make_pair(input->second, (int32_t)number);
      auto known = out->columns.find(key);
      if (known == out->columns.end() || known->second > column) out->columns[key] = (int32_t)column;
    }
    // 'x' records carry the line of the record before them, boxes the line
    // where they were made: neither tells a word's line.
    if (!page || kind == 'x' || kind == '(' || kind == '[' || kind == 'v') continue;
    page->records.push_back({kind, (int32_t)tag, (int32_t)number, (int32_t)h, (int32_t)v, (int32_t)w});
  }
  if (carry) *carry = paragraph;
  for (SyncPage &p : out->pages)
    std::stable_sort(p.records.begin(), p.records.end(), [](const SyncRecord &a, const SyncRecord &b) {
      return a.v != b.v ? a.v < b.v : a.h < b.h;
    });
}

void DVI_SyncTeXColumns(const std::string &synctex, DVISourceColumns *columns) {
  DVISourceLines lines;
  DVI_ReadSyncTeX(synctex, nullptr, &lines);
  *columns = lines.columns;
}

std::vector<int32_t> DVI_TFMWidths(const std::string &tfm, int32_t scaled) {
  std::vector<int32_t> widths;
  const uint8_t *d = (const uint8_t *)tfm.data();
  auto half = [&](size_t i) { return (int32_t)(d[2 * i] << 8 | d[2 * i + 1]); };
  if (tfm.size() < 24 || scaled <= 0) return widths;
  int32_t lf = half(0), lh = half(1), bc = half(2), ec = half(3), nw = half(4);
  if ((size_t)lf * 4 > tfm.size() || lh < 2 || bc > ec + 1 || ec > 255 || nw < 1) return widths;
  size_t info = 24 + (size_t)lh * 4, table = info + (size_t)(ec - bc + 1) * 4;
  if (table + (size_t)nw * 4 > (size_t)lf * 4) return widths;
  // TeX's own scaling of a fix_word, so that positions agree to the unit.
  int32_t z = scaled, alpha = 16;
  while (z >= 0x800000) {
    z /= 2;
    alpha += alpha;
  }
  int32_t beta = 256 / alpha;
  alpha *= z;
  widths.assign((size_t)ec + 1, -1);
  for (int32_t c = bc; c <= ec; c++) {
    const uint8_t *ci = d + info + (size_t)(c - bc) * 4;
    if (ci[0] == 0 || ci[0] >= nw) continue;  // no such character
    const uint8_t *fw = d + table + (size_t)ci[0] * 4;
    int64_t sw = ((((int64_t)fw[3] * z) / 256 + (int64_t)fw[2] * z) / 256 + (int64_t)fw[1] * z) / beta;
    if (fw[0] == 255) sw -= alpha;
    else if (fw[0] != 0) continue;
    widths[(size_t)c] = (int32_t)sw;
  }
  return widths;
}

namespace {

// A character the page sets: where its opcode is and where it stands.
struct Glyph {
  size_t op;
  int32_t h0, h1, v, font;
  uint32_t code;
};

// A special to put before the opcode at `op`, or in place of the special
// TeX wrote there (`replace` bytes).
struct Insert {
  size_t op, replace;
  std::string text;
};

int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// The letters and digits of a source line outside control words and
// comments, lower case, with their byte columns.
struct Letters {
  bool valid = false;
  std::string text;
  std::vector<int32_t> columns;
};

// The line's letters, lower case, without comments and control words; with
// columns, the column of each.
void letters_into(const std::string &line, std::string *text, std::vector<int32_t> *columns) {
  for (size_t i = 0; i < line.size(); i++) {
    unsigned char c = (unsigned char)line[i];
    if (c == '%') break;
    if (c == '\\') {
      if (i + 1 < line.size() && isalpha((unsigned char)line[i + 1])) {
        while (i + 1 < line.size() && isalpha((unsigned char)line[i + 1])) i++;
      } else {
        i++;  // a control symbol, "\\%" included
      }
      continue;
    }
    if (c < 128 && isalnum(c)) {
      *text += (char)tolower(c);
      if (columns) columns->push_back((int32_t)i);
    }
  }
}

Letters letters_of(const std::string &line) {
  Letters l;
  l.valid = true;
  letters_into(line, &l.text, &l.columns);
  return l;
}

// A file's letters line after line, a '\n' (never a letter) after each,
// and where each line's begin.
struct FileLetters {
  std::string text;
  std::vector<size_t> starts;
};

// The letters of the files searched whole, kept from run to run with the
// lines they were made from: a key changes a line or two of a long file,
// and the whole file's letters made again held a key on a 1,000-page
// document for tens of milliseconds. Lines equal to the kept ones keep
// their letters (letters depend on a line's text alone); files over
// kKeptBytes or past kKeptFiles are made afresh each run.
struct KeptFile {
  std::vector<std::string> lines;
  std::shared_ptr<FileLetters> letters;  // changed in place while no run holds them
  uint64_t used = 0;
};
struct KeptFiles {
  std::mutex lock;
  std::map<std::string, KeptFile> files;  // by name
  uint64_t uses = 0;
};
const size_t kKeptFiles = 4, kKeptBytes = 8 << 20;
// Freed only by DVI_DropKeptLetters: a run going on at an exit on another
// thread keeps reading it.
KeptFiles *Kept = new KeptFiles;

void add_letters(const std::vector<std::string> &lines, size_t from, size_t to, FileLetters *file) {
  for (size_t i = from; i < to; i++) {
    file->starts.push_back(file->text.size());
    letters_into(lines[i], &file->text, nullptr);
    file->text += '\n';
  }
}

// The file's letters: the kept lines that begin and end it as before keep
// theirs, the lines between are made (in the kept letters' memory while
// no run holds them).
std::shared_ptr<const FileLetters> file_letters(const std::string &name, const std::vector<std::string> &lines) {
  size_t bytes = 0;
  for (const std::string &line : lines) bytes += line.size() + 1;
  auto made = std::make_shared<FileLetters>();
  if (bytes > kKeptBytes || !Kept) {
    add_letters(lines, 0, lines.size(), made.get());
    return made;
  }
  std::lock_guard<std::mutex> hold(Kept->lock);
  std::map<std::string, KeptFile> &files = Kept->files;
  auto known = files.find(name);
  if (known == files.end()) {
    if (files.size() >= kKeptFiles) {
      auto oldest = std::min_element(files.begin(), files.end(),
                                     [](const auto &a, const auto &b) { return a.second.used < b.second.used; });
      files.erase(oldest);
    }
    known = files.emplace(name, KeptFile()).first;
  }
  KeptFile &kept = known->second;
  kept.used = ++Kept->uses;
  const std::vector<std::string> &was = kept.lines;
  size_t n = lines.size(), m = was.size(), same = 0, tail = 0;
  if (kept.letters) {
    while (same < n && same < m && was[same] == lines[same]) same++;
    while (tail < n - same && tail < m - same && was[m - 1 - tail] == lines[n - 1 - tail]) tail++;
  }
  kept.lines.erase(kept.lines.begin() + (long)same, kept.lines.end() - (long)tail);
  kept.lines.insert(kept.lines.begin() + (long)same, lines.begin() + (long)same, lines.end() - (long)tail);
  if (kept.letters && kept.letters.use_count() == 1) {
    // The lines between, replaced in the letters' own memory: memory newly
    // taken for the whole file's letters cost a key as much as making them.
    FileLetters &file = *kept.letters, between;
    size_t from = same < m ? file.starts[same] : file.text.size();
    size_t to = tail > 0 ? file.starts[m - tail] : file.text.size();
    add_letters(lines, same, n - tail, &between);
    for (size_t &start : between.starts) start += from;
    for (size_t i = m - tail; i < m; i++) file.starts[i] = file.starts[i] - to + from + between.text.size();
    file.text.replace(from, to - from, between.text);
    file.starts.erase(file.starts.begin() + (long)same, file.starts.end() - (long)tail);
    file.starts.insert(file.starts.begin() + (long)same, between.starts.begin(), between.starts.end());
    return kept.letters;
  }
  made->starts.reserve(lines.size());
  if (same > 0) {
    const FileLetters &old = *kept.letters;
    made->text.assign(old.text, 0, same < m ? old.starts[same] : old.text.size());
    made->starts.assign(old.starts.begin(), old.starts.begin() + (long)same);
  }
  add_letters(lines, same, n - tail, made.get());
  if (tail > 0) {
    const FileLetters &old = *kept.letters;
    size_t from = old.starts[m - tail];
    for (size_t i = m - tail; i < m; i++) made->starts.push_back(old.starts[i] - from + made->text.size());
    made->text.append(old.text, from, std::string::npos);
  }
  kept.letters = made;
  return made;
}

// Where the key's letters start in the line's letters, from `from` on: the
// key's letters in order, at most three skipped between two of them
// (ligatures and accents the page shows as one character or none).
long find_key(const std::string &letters, const std::string &key, size_t from, size_t *end) {
  if (key.empty()) return -1;
  for (size_t s = from; s < letters.size(); s++) {
    if (letters[s] != key[0]) continue;
    size_t at = s + 1, k = 1;
    while (k < key.size()) {
      size_t found = letters.find(key[k], at);
      if (found == std::string::npos || found > at + 3) break;
      at = found + 1;
      k++;
    }
    if (k == key.size()) {
      *end = at;
      return (long)s;
    }
  }
  return -1;
}

struct WordPlace {
  int32_t tag = 0, line = 0, column = 0;
  bool known = false;
};

typedef std::pair<int32_t, int32_t> TagLine;

}  // namespace

struct SyncLetters {
  std::map<TagLine, Letters> lines;
  std::map<std::pair<int32_t, std::string>, int32_t> unique;    // tag and key -> line, 0 none
  std::map<int32_t, std::shared_ptr<const FileLetters>> files;  // by tag, for the search of a key's one line
};

std::shared_ptr<SyncLetters> DVI_NewSyncLetters(void) { return std::make_shared<SyncLetters>(); }

void DVI_DropKeptLetters(void) {
  delete Kept;
  Kept = nullptr;
}

namespace {

class PageLines {
 public:
  explicit PageLines(const PageContext &c) : context(c), memory(c.letters ? *c.letters : own) {}

  // The input line and column of the word made of glyphs [first, last].
  WordPlace place(const std::vector<Glyph> &glyphs, size_t first, size_t last) {
    WordPlace place;
    if (!context.sync) return place;
    const std::vector<SyncRecord> &records = context.sync->records;
    int32_t v = glyphs[first].v, h0 = glyphs[first].h0, h1 = glyphs[last].h1;
    auto r = std::lower_bound(records.begin(), records.end(), v,
                              [](const SyncRecord &rec, int32_t value) { return rec.v < value; });
    const SyncRecord *before = nullptr, *after = nullptr;
    int32_t before_end = 0, after_start = 0;
    for (; r != records.end() && r->v == v; ++r) {
      int32_t start = r->kind == 'k' ? r->h - std::max(r->w, 0) : r->h;
      int32_t end = r->kind == 'h' ? wrap_add(r->h, r->w) : r->h;
      if (end <= h0 + kTolerance && (!before || end >= before_end)) {
        before = &*r;
        before_end = end;
      }
      if (start >= h1 - kTolerance && (!after || start < after_start)) {
        after = &*r;
        after_start = start;
      }
    }
    if (!after && !before) return place;
    std::string key;
    for (size_t g = first; g <= last; g++) {
      uint32_t c = glyphs[g].code;
      if (c < 128 && isalnum((int)c)) key += (char)tolower((int)c);
    }
    // The lines to try, nearest first: the glue after, the glue before,
    // and what lies between them in one file.
    std::vector<TagLine> tries;
    if (after) tries.emplace_back(after->tag, after->line);
    if (before) tries.emplace_back(before->tag, before->line);
    if (after && before && after->tag == before->tag)
      for (int32_t l = before->line + 1; l < after->line && tries.size() < 12; l++)
        tries.emplace_back(after->tag, l);
    // A paragraph's last word alone on its line: \parfillskip was made at
    // the paragraph's end, a line or more below it.
    if (after && !before)
      for (int32_t l = after->line - 1; l > 0 && l >= after->line - 3; l--) tries.emplace_back(after->tag, l);
    for (const TagLine &t : tries) {
      const Letters &letters = letters_at(t);
      if (!letters.valid) continue;
      size_t &cursor = cursors[t];
      size_t end = 0;
      long at = find_key(letters.text, key, cursor, &end);
      if (at < 0) at = find_key(letters.text, key, 0, &end);
      if (at < 0) continue;
      cursor = end;
      place = {t.first, t.second, letters.columns[(size_t)at], true};
      return place;
    }
    // Text a macro kept and set elsewhere (a title, an author): the one
    // line of the file where the word stands, when there is one.
    const SyncRecord *glue = after ? after : before;
    if (key.size() >= 3) {
      int32_t only = unique_line(glue->tag, key);
      if (only > 0) {
        TagLine t(glue->tag, only);
        size_t end = 0;
        long at = find_key(letters_at(t).text, key, 0, &end);
        if (at >= 0) {
          place = {t.first, t.second, letters_at(t).columns[(size_t)at], true};
          return place;
        }
      }
    }
    // Not in the text (made by a macro, or no letters): the glue's line,
    // after the last word found there.
    TagLine t(glue->tag, glue->line);
    const Letters &letters = letters_at(t);
    size_t cursor = cursors[t];
    int32_t column = 0;
    if (letters.valid && cursor > 0 && cursor <= letters.columns.size()) column = letters.columns[cursor - 1] + 1;
    place = {t.first, t.second, column, true};
    return place;
  }

 private:
  const Letters &letters_at(const TagLine &t) {
    auto known = memory.lines.find(t);
    if (known != memory.lines.end()) return known->second;
    Letters &l = memory.lines[t];
    if (!context.inputs || !context.source) return l;
    auto name = context.inputs->find(t.first);
    if (name == context.inputs->end()) return l;
    const std::vector<std::string> *lines = context.source(name->second);
    if (!lines || t.second < 1 || (size_t)t.second > lines->size()) return l;
    l = letters_of((*lines)[(size_t)t.second - 1]);
    return l;
  }

  // The line of the file whose letters hold the key, when only one does.
  int32_t unique_line(int32_t tag, const std::string &key) {
    auto memo = memory.unique.find(std::make_pair(tag, key));
    if (memo != memory.unique.end()) return memo->second;
    int32_t &line = memory.unique[std::make_pair(tag, key)];
    line = search_unique(tag, key);
    return line;
  }

  int32_t search_unique(int32_t tag, const std::string &key) {
    if (!context.inputs || !context.source) return 0;
    auto name = context.inputs->find(tag);
    if (name == context.inputs->end()) return 0;
    const std::vector<std::string> *lines = context.source(name->second);
    if (!lines || lines->size() > 20000) return 0;
    // The whole file's letters are searched at once, taken once a run: the
    // letters of each line, made one by one for each key (a page number,
    // a section's), held a key on the last page of a long document for
    // milliseconds. A line holds the key when its letters hold it whole
    // (find_key then finds it too).
    std::shared_ptr<const FileLetters> &taken = memory.files[tag];
    if (!taken) taken = file_letters(name->second, *lines);
    const FileLetters &file = *taken;
    int32_t found = 0;
    for (size_t at = file.text.find(key); at != std::string::npos;) {
      size_t l = (size_t)(std::upper_bound(file.starts.begin(), file.starts.end(), at) - file.starts.begin()) - 1;
      if (found) return 0;
      found = (int32_t)l + 1;
      at = l + 1 < file.starts.size() ? file.text.find(key, file.starts[l + 1]) : std::string::npos;
    }
    return found;
  }

  const PageContext &context;
  SyncLetters own;
  SyncLetters &memory;
  std::map<TagLine, size_t> cursors;
};

void put_special(const std::string &text, std::vector<uint8_t> *page) {
  bool small = text.size() < 256;
  page->push_back((uint8_t)(small ? OP_XXX1 : OP_XXX1 + 3));
  for (int b = small ? 0 : 24; b >= 0; b -= 8) page->push_back((uint8_t)(text.size() >> b));
  page->insert(page->end(), text.begin(), text.end());
}

}  // namespace

namespace {

// The first pass over a page: its glyphs where the widths tell them, and
// TeX's marks to rewrite.
struct PageScan {
  const PageContext *context;
  int32_t font = -1;
  const std::vector<int32_t> *widths = nullptr;
  bool positions = false;  // glyph positions hold while widths are known
  std::vector<Glyph> glyphs;
  std::vector<Insert> inserts;
  std::vector<DVIF_Registers> stack;
};

PageScan &scan_of(DVIF_Walk *w) { return *(PageScan *)w->hooks->user; }

int scan_char(DVIF_Walk *w, int op, uint32_t c) {
  PageScan &s = scan_of(w);
  int32_t wd = s.widths && c < s.widths->size() && (*s.widths)[c] >= 0 ? (*s.widths)[c] : -1;
  if (wd < 0) s.positions = false;
  if (s.positions)
    s.glyphs.push_back({(size_t)w->at, w->r.h, wrap_add(w->r.h, wd), w->r.v, s.font, c});
  if (op < OP_PUT1 && wd >= 0) w->r.h = wrap_add(w->r.h, wd);
  return 0;
}

int scan_font(DVIF_Walk *w, int, int32_t number) {
  PageScan &s = scan_of(w);
  s.font = number;
  s.widths = nullptr;
  if (s.context->widths) {
    auto known = s.context->widths->find(number);
    if (known != s.context->widths->end()) s.widths = &known->second;
  }
  return 0;
}

int scan_special(DVIF_Walk *w, int, uint64_t length) {
  PageScan &s = scan_of(w);
  size_t got = 0;
  const uint8_t *bytes = DVIF_WalkText(w, length, &got);
  std::string text((const char *)bytes, got);
  DVISourceMark mark;
  if (!tex_mark(text, &mark)) return 0;
  // The host joins a relative name to the document's folder: "./" would spoil it.
  std::string file = without_dot(mark.file);
  int32_t column = 0;
  if (s.context->columns) {
    auto known = s.context->columns->find(std::make_pair(file, mark.line));
    if (known != s.context->columns->end()) column = known->second - 1;
  }
  if (s.context->namer) file = s.context->namer(mark.file);
  s.inserts.push_back(
      {(size_t)w->at, (size_t)DVIF_WalkTell(w) + got - (size_t)w->at,
       ":" + std::to_string(column) + ":" + std::to_string(mark.line) + ":" + file});
  return 0;
}

DVIF_Registers *scan_frame(DVIF_Walk *w, size_t depth) {
  std::vector<DVIF_Registers> &stack = scan_of(w).stack;
  if (depth >= kStackMax) return nullptr;
  if (stack.size() <= depth) stack.resize(depth + 1);
  return &stack[depth];
}

}  // namespace

bool DVI_RewritePage(const uint8_t *data, size_t from, size_t to, const PageContext &context,
                     std::vector<uint8_t> *page) {
  // One pass to find the glyphs and TeX's marks, then one to write.
  Reader r{data, to, from};
  if (r.get(1) != OP_BOP) return false;
  r.pos += 44;
  if (r.pos > to) return false;
  size_t body = r.pos;
  PageScan scan;
  scan.context = &context;
  scan.positions = context.sync != nullptr;
  DVIF_Hooks hooks = {};
  hooks.user = &scan;
  hooks.chars = scan_char;
  hooks.font = scan_font;
  hooks.special = scan_special;
  hooks.frame = scan_frame;
  DVIF_Walk w;
  DVIF_WalkMemory(&w, &hooks, data, to, body);
  if (DVIF_WalkOn(&w) != DVIF_WALK_END || w.in.pos != to) return false;
  std::vector<Glyph> &glyphs = scan.glyphs;
  std::vector<Insert> &inserts = scan.inserts;
  bool positions = scan.positions;

  // Words: glyphs on one baseline with no more than a small gap between them.
  if (positions && !glyphs.empty()) {
    PageLines lines(context);
    std::string file;  // the file the reader takes from the last mark, in page order
    size_t mark = 0;   // TeX's marks passed
    auto name_of = [&](int32_t tag) {
      if (!context.inputs) return std::string();
      auto n = context.inputs->find(tag);
      return n != context.inputs->end() ? n->second : std::string();
    };
    std::vector<Insert> words;
    for (size_t first = 0; first < glyphs.size();) {
      size_t last = first;
      while (last + 1 < glyphs.size()) {
        const Glyph &a = glyphs[last], &b = glyphs[last + 1];
        int32_t gap = b.h0 - a.h1;
        if (b.v != a.v || gap > 65536 || gap < -65536 * 12) break;
        last++;
      }
      while (mark < inserts.size() && inserts[mark].op < glyphs[first].op) {
        file = inserts[mark].text.substr(inserts[mark].text.find(':', inserts[mark].text.find(':', 1) + 1) + 1);
        mark++;
      }
      WordPlace place = lines.place(glyphs, first, last);
      if (place.known) {
        std::string name = name_of(place.tag);
        std::string text = ":" + std::to_string(place.column) + ":" + std::to_string(place.line);
        if (!name.empty() && name != file) {
          text += ":" + name;
          file = name;
        }
        words.push_back({glyphs[first].op, 0, text});
      }
      first = last + 1;
    }
    std::vector<Insert> all;
    std::merge(inserts.begin(), inserts.end(), words.begin(), words.end(), std::back_inserter(all),
               [](const Insert &a, const Insert &b) { return a.op < b.op; });
    inserts.swap(all);
  }

  page->insert(page->end(), data + from, data + body);
  size_t copied = body;
  for (const Insert &in : inserts) {
    page->insert(page->end(), data + copied, data + in.op);
    put_special(in.text, page);
    copied = in.op + in.replace;
  }
  page->insert(page->end(), data + copied, data + to);
  return true;
}
