// Source synchronisation: file names of source specials, the file-name
// rules of the engine glue, and source positions mapped onto the drawn
// page's stop points.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "navigation.h"
#include "page_seams.h"
#include "xrt.h"

// Turns the source specials of a DVI page into file names and lines, and finds the page's stop
// points by source line and column. The text of a special is read into the caller's buffer and cut
// down in place to the bare name, which is then compared with the wanted file, a relative name
// being completed with cwd first. The searches walk StopPointsList and write what they find into
// the caret or Sel; when nothing fits they return 0 and leave the stop indexes as they were.
std::string cwd;

namespace {

// Only ASCII letters are folded, to upper case, so the other bytes of a UTF-8 name must match
// exactly.
int fold(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  return c == '\\' ? '/' : c;
}

// The cast keeps bytes above 127 from turning negative, where char is signed, and passing for
// blanks.
const char *skip_blanks(const char *p) {
  while (*p && (uint8_t)*p < 33) p++;
  return p;
}

void wrong_format(char *text) {
  message("Warning: wrong special format: ", text);
  text[0] = 0;
}

// Whether the special at a position names the file; one lookup per change
// of position.
struct NameCheck {
  // Starts at -1 so that a first question about position 0 still counts as a change and is looked
  // up.
  int32_t position = -1;
  bool names = false;
};

// The answer is cached by position alone, so one NameCheck must serve a single file name; asking
// it about another file would return the old answer.
bool names_file(NameCheck &check, int32_t position, const char *file) {
  if (position != check.position) {
    check.position = position;
    char name[PATH_MAX];
    check.names = Get_Source_File(position, name, sizeof name) && filenamecmp(file, name) == 0;
  }
  return check.names;
}

bool valid_index(int32_t i) { return StopPointsList && i >= 0 && i < StopPointsCount; }

int64_t place(int32_t line, int32_t column) { return (int64_t)line * 65536 + column; }

}  // namespace

// The name runs to the end of the special (TeX writes "src:1 my file.tex"),
// or to the last word when that is the line; quotes around it go.
int DVI_SplitSrc(const char *rest, char *name, int size, int32_t *line) {
  std::string text(skip_blanks(rest));
  while (!text.empty() && (uint8_t)text.back() < 33) text.pop_back();
  // Leading digits are taken as the line: "12 my file.tex" gives 12 and "my file.tex".
  size_t digits = text.find_first_not_of("0123456789");
  if (digits == std::string::npos) digits = text.size();
  std::string file, number;
  if (digits > 0) {
    // TeX joins them when the name does not start with a digit: "3a.tex".
    number = text.substr(0, digits);
    file = skip_blanks(text.c_str() + digits);
  } else {
    size_t blank = text.find_last_of(" \t");
    std::string last = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    // With no leading number the last word is tried: "main.tex 12" gives 12 and "main.tex", while
    // "my file.tex" stays whole and has no line.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) {
      number = last;
      file = text.substr(0, blank);
      while (!file.empty() && (uint8_t)file.back() < 33) file.pop_back();
    } else {
      file = text;
    }
  }
  if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
    file = file.substr(1, file.size() - 2);
  if (size > 0) snprintf(name, (size_t)size, "%s", file.c_str());
  *line = number.empty() ? 0 : (int32_t)strtol(number.c_str(), nullptr, 10);
  // Success needs both parts and a name that fitted with its terminator. On failure the outputs
  // are still filled with what was found, the line being 0 when there is none.
  return !file.empty() && !number.empty() && (int)file.size() < size;
}

// Rewrites the special in place as its file name. The name is always a shorter piece of the same
// text, so no form needs more room than the caller gave.
int Parse_SRC_File(char *text) {
  char *p = (char *)skip_blanks(text);
  size_t n = strlen(p);
  if (*p == ':' || *p == ';') {
    // The name follows the second colon after the leading mark, so ":12:3:main.tex" becomes
    // "main.tex".
    char *a = strchr(p + 1, ':');
    char *b = a ? strchr(a + 1, ':') : nullptr;
    if (!b) {
      wrong_format(text);
      return 0;
    }
    memmove(text, b + 1, strlen(b + 1) + 1);
  } else if (n > 3 && strncasecmp(p, "om:", 3) == 0) {
    const char *k = skip_blanks(p + 3);
    const char *eq = strchr(k, '=');
    if (!eq || eq - k != 5 || strncasecmp(k, "lines", 5) != 0) return text[0] != 0;
    std::string value(eq + 1);
    size_t last = value.rfind(';');
    if (last == std::string::npos) {
      wrong_format(text);
      return 0;
    }
    value.resize(last);
    size_t before = value.rfind(';');
    // The name is the quoted field before the last semicolon: from 1;2;"a.tex";x the tail is cut
    // first, and what follows the remaining last semicolon is "a.tex" in its quotes.
    std::string field = value.substr(before == std::string::npos ? 0 : before + 1);
    size_t close = field.size() > 1 && field[0] == '"' ? field.find('"', 1) : std::string::npos;
    if (close == std::string::npos) {
      wrong_format(text);
      return 0;
    }
    std::string name = field.substr(1, close - 1);
    message("Source File: ", name.c_str());
    memcpy(text, name.c_str(), name.size() + 1);
  } else if (n > 4 && strncasecmp(p, "src:", 4) == 0) {
    // Both forms: TeX's line then file, and file then line.
    std::string name(n + 1, '\0');
    int32_t line;
    // The result is ignored on purpose of the name alone: "src:main.tex" without a line still
    // yields its file.
    DVI_SplitSrc(p + 4, &name[0], (int)name.size(), &line);
    memcpy(text, name.c_str(), strlen(name.c_str()) + 1);
  } else {
    message("WARNING: Unsupported special: ", text);
    text[0] = 0;
  }
  return text[0] != 0;
}

// The buffer first receives the whole special and only then shrinks to the name, so it has to be
// sized for the special. With a positive size, a failed read leaves an empty string.
int Get_Source_File(int32_t position, char *buffer, int size) {
  if (size > 0) buffer[0] = 0;
  if (position == 0 || !dvi || size <= 0) return 0;
  if (!DVI_Special_Text(dvi, nullptr, position, buffer, size)) {
    message("SRC_File=", " [special isn't accesible]");
    buffer[0] = 0;
    return 0;
  }
  return Parse_SRC_File(buffer);
}

int IsAbsoluteFileName(const char *name) {
  if (!name) return 0;
  // Setting bit 32 lowers the letter, so "C:" and "c:" both count as a drive.
  if (((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z') && name[1] == ':') return 1;
  return name[0] == '/' || (name[0] == '\\' && name[1] == '\\');
}

// Shortens a name under cwd to its relative part. The result points into the argument and lives
// only as long as it does.
const char *optimalfilename(const char *name) {
  size_t n = cwd.size();
  if (!n || strlen(name) <= n) return name;
  for (size_t i = 0; i < n; i++)
    if (fold((uint8_t)name[i]) != fold((uint8_t)cwd[i])) return name;
  const char *rest = name + n;
  // The prefix must end at a separator: with cwd "/doc", "/doc/a.tex" gives "a.tex" but
  // "/docs/a.tex" is returned whole.
  if (fold((uint8_t)cwd[n - 1]) != '/') {
    if (fold((uint8_t)*rest) != '/') return name;
    rest++;
  }
  return *rest ? rest : name;
}

// Only the second name is completed with cwd; the first is compared as given. Names starting with
// '*' are left alone.
int filenamecmp(const char *name, const char *other) {
  std::string full(other ? other : "");
  if (!full.empty() && full[0] != '*' && !IsAbsoluteFileName(full.c_str()) && !cwd.empty()) {
    int last = fold((uint8_t)cwd.back());
    full = cwd + (last == '/' ? "" : "/") + full;
  }
  const char *a = name ? name : "", *b = full.c_str();
  for (; *a && *b; a++, b++)
    if (fold((uint8_t)*a) != fold((uint8_t)*b)) return 1;
  // One name being the beginning of the other gives -1, a differing character gives 1; callers
  // here test only for 0.
  return *a || *b ? -1 : 0;
}

// A caret without a source line has no place to be found by: on a page
// without source specials every point would match it, and the caret
// would fall back to the page's first point.
int Search_StopPoint(Caret_Struct *caret, const char *file) {
  if (!StopPointsList || StopPointsCount <= 0 || caret->line < 1) return 0;
  int32_t count = StopPointsCount;
  int32_t start = valid_index(caret->stop) ? caret->stop : 0;
  int32_t n = start > count - start ? start : count - start;
  // A point on the caret's line counts only when its column is less than 20 away.
  int32_t best = -1, best_d = 20;
  // The search spreads out from the old stop in both directions, and each side has its own cache
  // because the two may run through different files.
  NameCheck forward, backward;
  for (int32_t i = 0; i < n && best_d > 0; i++) {
    for (int dir = 0; dir < 2 && best_d > 0; dir++) {
      int32_t at = dir ? start - i : start + i;
      if (at < 0 || at >= count) continue;
      const StopPoint_Struct &p = StopPointsList[at];
      if (file && !names_file(dir ? backward : forward, p.file, file)) continue;
      if (p.line != caret->line) continue;
      int32_t d = abs(p.column - caret->column);
      if (d < best_d) {
        best = at;
        best_d = d;
      }
    }
  }
  if (best < 0) return 0;
  // Several points can share one source position; the caret goes to the first of such a run.
  while (best > 0 && StopPointsList[best - 1].line == StopPointsList[best].line &&
         StopPointsList[best - 1].column == StopPointsList[best].column)
    best--;
  caret->stop = best;
  return 1;
}

int Search_StopPoint_Selection(const char *file) {
  if (file) snprintf(Sel.file, sizeof Sel.file, "%s", file);
  const char *name = Sel.file[0] ? Sel.file : nullptr;
  message("INFO: Search_Selection file: ", name ? name : "(undefined source)");
  if (!StopPointsList || StopPointsCount <= 0) return 0;
  // When both stops still carry exactly the positions in Sel, they are kept and the scan is
  // spared.
  if (valid_index(Sel.start.stop) && valid_index(Sel.end.stop)) {
    const StopPoint_Struct &a = StopPointsList[Sel.start.stop], &b = StopPointsList[Sel.end.stop];
    if (a.file == Sel.start.file && a.line == Sel.start.line && a.column == Sel.start.column &&
        b.file == Sel.end.file && b.line == Sel.end.line && b.column == Sel.end.column)
      return 1;
  }
  // Both ends are inclusive. The first and last points inside the range become the stops, whatever
  // lies between them.
  int64_t from = place(Sel.start.line, Sel.start.column), to = place(Sel.end.line, Sel.end.column);
  int32_t first = -1, last = -1;
  NameCheck check;
  for (int32_t i = 0; i < StopPointsCount; i++) {
    const StopPoint_Struct &p = StopPointsList[i];
    int64_t at = place(p.line, p.column);
    if (at < from || at > to) continue;
    if (name && !names_file(check, p.file, name)) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return 0;
  Sel.start.stop = first;
  Sel.end.stop = last;
  return 1;
}

int Search_StopPoints_Range(Caret_Struct *caret, int32_t *before, int32_t *after) {
  // This is 1024 lines of 65536, so a neighbour 1023 lines away is accepted and one 1024 lines
  // away is not.
  const int64_t FAR = 67108864;
  int64_t best_before = FAR, best_after = FAR;
  int32_t pre = -1, post = -1;
  for (int32_t i = 0; StopPointsList && i < StopPointsCount; i++) {
    const StopPoint_Struct &p = StopPointsList[i];
    if (p.line == caret->line && p.column == caret->column) {
      // An exact hit serves as both neighbours, which makes the midpoint below the point itself.
      pre = post = i;
      best_before = best_after = 0;
      break;
    }
    int64_t d;
    bool is_before;
    if (p.line != caret->line) {
      is_before = p.line < caret->line;
      d = (int64_t)abs(p.line - caret->line) * 65536;
    } else {
      is_before = p.column < caret->column;
      d = abs(p.column - caret->column);
    }
    if (is_before && d < best_before) {
      best_before = d;
      pre = i;
    } else if (!is_before && d < best_after) {
      best_after = d;
      post = i;
    }
  }
  // Both sides are required; a caret before the first point or after the last one fails, and the
  // outputs stay untouched.
  if (pre < 0 || post < 0) {
    char detail[160];
    snprintf(detail, sizeof detail, "Pre=%d(%d.%d), Post=%d(%d.%d)", (int)pre,
             (int)(best_before / 65536), (int)(best_before % 65536), (int)post,
             (int)(best_after / 65536), (int)(best_after % 65536));
    message("WARNING: One of matchers is not found: ", detail);
    return 0;
  }
  *before = pre;
  *after = post;
  caret->stop = (pre + post) / 2;
  return 1;
}
