// Page text, label and source searches: the page interpreter's scanning
// modes over a document's pages without drawing. A document the engine is
// still typesetting is typeset further while the pages so far do not
// answer and the engine adds pages.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "dvi_format.h"
#include "edit_shell.h"
#include "navigation.h"
#include "page_seams.h"
#include "pdfw_seams.h"
#include "xrt.h"

DVIFind_Struct FoundText = {}, FoundLabel = {};
char FoundLabelBuf[64];
uint8_t Comp[256];
SrcInfo_Struct SrcInfo = {};
int32_t Match_Approx = 0, Match_LineNo = -1, Match_LineDiff = 32000;
float Match_ClosestDist = 0;

namespace {

DVIFind_Struct *Find = nullptr;
int32_t FindPointer = 0, FindStart = 0;
const uint16_t *UniComp = nullptr;
const char *const UniLigatures[7] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
// Page character index of each pattern character matched so far.
std::vector<int32_t> Matched;

// The folder of the DVI being searched for a source, and the wanted source
// as the DVI's records resolve names: relative to that folder.
std::string SrcFolder, SrcWanted;

std::string resolved_source(const char *name) {
  std::string path = name[0] == '/' || SrcFolder.empty() ? name : SrcFolder + "/" + name;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (!part.empty() && part != ".")
      parts.push_back(part);
    at = end + 1;
  }
  std::string out = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) out += (i ? "/" : "") + parts[i];
  return out;
}

// A name a source special records names the wanted source, whichever form
// the caller gave it in.
bool same_source(const char *recorded) {
  return !SrcWanted.empty() && strcasecmp(resolved_source(recorded).c_str(), SrcWanted.c_str()) == 0;
}

uint32_t pattern_at(int32_t k) {
  if (UniComp) return ((const uint16_t *)Find->pattern)[k];
  return Comp[((const uint8_t *)Find->pattern)[k]];
}

// One page character against the pattern; true on a complete hit. A
// mismatch backs off to the longest matched tail that is a pattern prefix.
bool match_char(uint32_t c, int32_t index, int32_t v) {
  if ((int32_t)Matched.size() < Find->length) Matched.resize((size_t)Find->length);
  if (pattern_at(FindPointer) == c) {
    if (FindPointer == 0) FindStart = index;
    Matched[(size_t)FindPointer++] = index;
  } else if (FindPointer > 0) {
    int32_t k = FindPointer - 1;
    for (; k >= 0; k--) {
      if (pattern_at(k) != c) continue;
      bool tail = true;
      for (int32_t j = 0; j < k && tail; j++) tail = pattern_at(j) == pattern_at(FindPointer - k + j);
      if (tail) break;
    }
    if (k < 0) {
      FindPointer = 0;
    } else {
      memmove(Matched.data(), Matched.data() + (FindPointer - k), sizeof(int32_t) * (size_t)k);
      Matched[(size_t)k] = index;
      FindStart = Matched[0];
      FindPointer = k + 1;
    }
  }
  if (FindPointer < Find->length) return false;
  Find->end = index + 1;
  Find->start = FindStart;
  Find->x = 0;
  Find->y = v / 65536;
  FindPointer = 0;
  return true;
}

// A word space of the page (wide glue or a new line) before the next
// character. It is no page character: a blank of the pattern matches it,
// else it is passed over as hyphens are.
bool Gap = false;

bool match_gap(int32_t index, int32_t v) {
  if (!Gap) return false;
  Gap = false;
  if (pattern_at(FindPointer) != ' ' || !match_char(' ', index, v)) return false;
  Find->end = index;  // the hit ends before this character
  return true;
}

void scan_text(const uint8_t *codes, int32_t count, int32_t v) {
  int32_t first = PageCharCnt;
  PageCharCnt += count;
  if (!Find || Find->end >= 0 || Find->length <= 0 || Find->start >= PageCharCnt) {
    Gap = false;
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t index = first + i;
    if (index < Find->start || codes[i] == '-') continue;
    if (match_gap(index, v) || match_char(Comp[codes[i]], index, v)) return;
  }
}

void scan_text_uni(const uint8_t *codes, int32_t count, int32_t v) {
  int32_t first = PageCharCnt;
  PageCharCnt += count;
  if (!Find || !UniComp || Find->end >= 0 || Find->length <= 0 || Find->start >= PageCharCnt) {
    Gap = false;
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t index = first + i;
    if (index < Find->start) continue;
    uint16_t u = UniComp[codes[i]];
    if (u != '-' && match_gap(index, v)) return;
    if (u >= 0xFB00 && u <= 0xFB06) {
      for (const char *l = UniLigatures[u - 0xFB00]; *l; l++)
        if (match_char((uint8_t)*l, index, v)) return;
    } else if (u != '-' && match_char(u, index, v)) {
      return;
    }
  }
}

}  // namespace

void ScanText_Gap(int on) { Gap = on != 0; }

namespace {

void scan_text_hook(AppFont_Struct *, const uint8_t *codes, int32_t count, int32_t v) {
  scan_text(codes, count, v);
}

void scan_text_uni_hook(AppFont_Struct *, const uint8_t *codes, int32_t count, int32_t v) {
  scan_text_uni(codes, count, v);
}

void match_label_hook(int32_t page, int32_t position, const char *name, int32_t v);
void collect_label(int32_t page, int32_t position, const char *name, int32_t v);

void reload_outline_hook(DVIFile_Struct *document) { Nav_ReLoad_Outline(document); }

int collect_labels_hook(void) { return DVI_Collect_Labels(dvi); }

// A file document is read through its file while scanned (the one an
// export holds, else its own); 0 when it cannot be opened.
int open_scan(DVIFile_Struct *d) {
  if (d->engine) return 1;
  if (DVI_FileHeld(d)) {
    if (DVI_FileChanged(d, d->file)) Prepare_DVI_File(d, d->file);
    return 1;
  }
  FILE *f = DVI_OpenFile(d->path);
  if (!f) {
    message("ERROR: Can't open DVI-file: ", d->path);
    return 0;
  }
  d->file = f;
  if (DVI_FileChanged(d, f)) Prepare_DVI_File(d, f);
  return 1;
}

void close_scan(DVIFile_Struct *d) {
  if (d->engine || !d->file || DVI_FileHeld(d)) return;
  fclose(d->file);
  d->file = nullptr;
}

// Asks the engine for more pages: true only when it added some.
bool more_pages(DVIFile_Struct *d, bool label_states) {
  if (!d->engine) return false;
  int32_t state = DVINav_EngineState();
  if (label_states ? (state < 1 || state > 9) : state == 0) return false;
  int32_t before = d->pages;
  DVINav_ContinueTeX(d);
  return d->pages > before;
}

int32_t text_to_int(const char *p) { return (int32_t)strtol(p, nullptr, 10); }

}  // namespace

int32_t DVINav_EngineState(void) {
  DVISeams_Struct s = DVI_GetSeams();
  return s.TeX_RunState ? s.TeX_RunState() : 0;
}

int DVINav_ContinueTeX(DVIFile_Struct *document) {
  DVISeams_Struct s = DVI_GetSeams();
  if (!s.ContinueTeX) return 0;
  int32_t pause[5] = {-1, -1, -1, document ? document->pages : 0, -1000000};
  int32_t result = s.ContinueTeX(pause);
  if (Edit_Shell.Sync_DVI) Edit_Shell.Sync_DVI(0);
  return result;
}

void DVINav_InstallHooks(void) {
  DVISeams_Struct s = DVI_GetSeams();
  s.ScanText = scan_text_hook;
  s.ScanTextUni = scan_text_uni_hook;
  s.Match_HyperLabel = match_label_hook;
  s.ReLoad_Outline = reload_outline_hook;
  DVI_SetSeams(&s);
  // The writer resolves bookmarks to page labels ("page.3") and learns the
  // anchors of an SVG document's pages through the current document.
  WriterSeams_Struct w = PDFWrite_Seams;
  w.DVI_Collect_Labels_Ex = collect_labels_hook;
  w.HyperLabel_Page = HyperLabel_Page;
  w.Labels_Hold = DVI_HoldLabels;
  PDFWrite_SetSeams(&w);
}

uint8_t *Init_ScanText(void) {
  for (int c = 0; c < 256; c++) Comp[c] = (uint8_t)c;
  for (int c = 'a'; c <= 'z'; c++) Comp[c] = (uint8_t)(c - 32);
  for (int c = 192; c <= 223; c++) Comp[c] = (uint8_t)(c + 32);
  Comp[168] = 184;
  return Comp;
}

int DVI_Search_Text(DVIFile_Struct *d, DVIFind_Struct *record, const uint16_t *table) {
  Init_ScanText();
  UniComp = table;
  Find = record;
  record->document = d;
  if (record->end >= 0) record->start = record->end;
  if (record->start < 0) record->start = 0;
  record->end = -1;
  FindPointer = 0;
  int type = table ? SCAN_TEXT_UNI : SCAN_TEXT;
  int result = 0;
  if (d && open_scan(d)) {
    if (d->pages > 0) {
      int32_t from = record->page < 0 || record->page >= d->pages ? 0 : record->page;
      int32_t first_start = record->start;
      // From the start page to the last (more from the engine), then from
      // the first page round to the start page's part before the start.
      bool wrapped = false;
      for (int32_t p = from;;) {
        FindPointer = 0;
        Scan_DVI(d, p, type);
        if (record->end >= 0) {
          record->page = p;
          break;
        }
        record->start = 0;
        if (wrapped && p == from) break;
        if (++p == from && wrapped && first_start == 0) break;
        if (p >= d->pages && !more_pages(d, false)) {
          if (wrapped || (from == 0 && first_start == 0)) break;
          wrapped = true;
          p = 0;
        }
      }
    }
    close_scan(d);
    result = record->end >= 0;
  } else {
    result = d ? -1 : 0;
  }
  FoundText = *record;
  Find = nullptr;
  UniComp = nullptr;
  return result;
}

namespace {

// The anchor names of a page against the label being searched.
void match_label_hook(int32_t page, int32_t position, const char *raw, int32_t v) {
  collect_label(page, position, raw, v);
  if (!Find || !Find->pattern) return;
  std::string name;
  for (const char *p = raw; *p; p++)
    if ((uint8_t)*p > 32) name += *p;
  const char *label = (const char *)Find->pattern;
  bool match = false;
  if (Match_LineNo >= 1) {
    if (strncasecmp(name.c_str(), label, (size_t)Find->length) != 0) return;
    int32_t d = abs(text_to_int(name.c_str() + Find->length) - Match_LineNo);
    if (d >= Match_LineDiff) return;
    Match_LineDiff = d;
    if (d == 0) Match_Approx = 0;
    match = true;
  } else if (strcasecmp(name.c_str(), label) == 0) {
    Match_Approx = 0;
    match = true;
  } else if (Match_Approx) {
    float score = 0, weight = 1;
    for (size_t i = 0; label[i] && i < name.size(); i++, weight /= 2)
      if (label[i] == name[i]) score += weight;
    if (score > Match_ClosestDist) {
      Match_ClosestDist = score;
      match = true;
    }
  }
  if (!match) return;
  Find->page = page;
  Find->start = position;
  Find->x = 0;
  Find->y = v / 65536;
  char detail[200];
  snprintf(detail, sizeof detail, "(%.120s) -> %d + %d/%d", name.c_str(), (int)page,
           (int)Find->y, (int)v);
  message("Matched ", detail);
}

// The anchors of a document's pages as exact searches find them, gathered
// while pages are scanned in order: a table of contents asks for one label
// per entry, and a pass over the pages per entry cost entries x pages. A
// file's are kept while the file is the one they were read from; an
// engine's, whose pages change under edits, only while the writer holds
// them.
struct LabelIndex {
  struct Hit {
    int32_t page, position, v;
  };
  const DVIFile_Struct *document = nullptr;  // compared, never read: it may be gone
  bool engine = false;
  int64_t time = 0, size = 0;
  uint64_t inode = 0;
  int32_t total = 0;    // the document's pages when read
  int32_t scanned = 0;  // pages 0 .. scanned-1 are in hits
  std::unordered_map<std::string, Hit> hits;
  bool collecting = false;
};

LabelIndex Labels;
int LabelsHeld = 0;

std::string label_key(const char *name) {
  std::string key;
  for (const char *p = name; *p; p++)
    if ((uint8_t)*p > 32) key += (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
  return key;
}

void collect_label(int32_t page, int32_t position, const char *name, int32_t v) {
  if (!Labels.collecting) return;
  // The first page with the name wins; on that page its last anchor, as
  // a search stops after the page it matched on.
  auto at = Labels.hits.emplace(label_key(name), LabelIndex::Hit{page, position, v});
  if (!at.second && at.first->second.page == page) at.first->second = {page, position, v};
}

// The index for the document, emptied when it was read from something
// else; null where none may be kept.
LabelIndex *labels_for(DVIFile_Struct *d) {
  if (d->engine && !LabelsHeld) return nullptr;
  if (Labels.document != d || Labels.time != d->file_time || Labels.size != d->file_size ||
      Labels.inode != d->file_inode || Labels.total > d->pages || (!d->engine && Labels.total != d->pages)) {
    Labels.hits.clear();
    Labels.document = d;
    Labels.engine = d->engine != nullptr;
    Labels.time = d->file_time;
    Labels.size = d->file_size;
    Labels.inode = d->file_inode;
    Labels.scanned = 0;
  }
  Labels.total = d->pages;
  return &Labels;
}

}  // namespace

void DVI_HoldLabels(int hold) {
  LabelsHeld += hold ? 1 : -1;
  if (LabelsHeld < 0) LabelsHeld = 0;
  if (!LabelsHeld && Labels.engine) Labels = LabelIndex();
}

void DVI_ScanTargets(DVIFile_Struct *d, const int32_t *pages, size_t count) {
  if (!d) return;
  bool opened = !d->engine && !d->file;
  if (opened && !open_scan(d)) return;
  LabelIndex *index = labels_for(d);
  for (size_t i = 0; i < count; i++) {
    Labels.collecting = index && pages[i] == index->scanned;
    Scan_DVI(d, pages[i], SCAN_TARGETS);
    if (Labels.collecting) index->scanned = pages[i] + 1;
    Labels.collecting = false;
  }
  if (opened) close_scan(d);
}

int DVI_Search_Label(DVIFile_Struct *d, DVIFind_Struct *record, int approximate) {
  if (!d || !record || !record->pattern) return 0;
  const char *label = (const char *)record->pattern;
  Find = record;
  record->document = d;
  record->length = (int32_t)strlen(label);
  record->page = -1;
  record->start = 0;
  record->x = record->y = 0;
  Match_Approx = approximate ? 1 : 0;
  Match_LineNo = -1;
  if (const char *at = strstr(label, "@line.")) {
    Match_LineNo = text_to_int(at + 6);
    Match_LineDiff = 32000;
    record->length = (int32_t)(at + 6 - label);
    Match_Approx = 1;
  }
  Match_ClosestDist = 0;
  std::string head = std::string("Scanning DVI file: ") + (d->path ? d->path : "") +
                     " to search label: ";
  message(head.c_str(), label);
  if (open_scan(d)) {
    LabelIndex *index = Match_Approx ? nullptr : labels_for(d);
    int32_t p = 0;
    if (index) {
      auto hit = index->hits.find(label_key(label));
      if (hit != index->hits.end() && strcasecmp(hit->first.c_str(), label) == 0) {
        record->page = hit->second.page;
        record->start = hit->second.position;
        record->y = hit->second.v / 65536;
      }
      p = index->scanned;
    }
    for (; record->page < 0 || Match_Approx; p++) {
      if (p >= d->pages && (!more_pages(d, true) || p >= d->pages)) break;
      Labels.collecting = index != nullptr;
      Scan_DVI(d, p, SCAN_LABELS);
      Labels.collecting = false;
      if (index) index->scanned = p + 1;
      if (!Match_Approx && record->page >= 0) break;
    }
    close_scan(d);
  }
  Find = nullptr;
  if (record->page < 0) {
    if (strncmp(label, "page=", 5) == 0) {
      message("Check range of Absolute Page Specification: ", label);
      int32_t n = text_to_int(label + 5);
      if (n >= 0 && n < d->pages) record->page = n;
    } else if (strncmp(label, "page.", 5) == 0) {
      message("Scanning DVI Page Index to search logical page: ", label);
      int32_t n = text_to_int(label + 5);
      for (int32_t p = 0; p < d->pages && d->page_numbers; p++)
        if (d->page_numbers[p] == n) {
          record->page = p;
          break;
        }
    }
  }
  Match_LineNo = -1;
  if (record->page < 0) return 0;
  FoundLabel = *record;
  snprintf(FoundLabelBuf, sizeof FoundLabelBuf, "%s", label);
  FoundLabel.pattern = FoundLabelBuf;
  if (FoundLabel.length > 63) FoundLabel.length = 63;
  return 1;
}

void SrcInfo_Special(const char *text, int32_t position, int32_t v) {
  SrcInfo_Struct &s = SrcInfo;
  bool source = text[0] == ':' || text[0] == ';';
  bool om = strncasecmp(text, "om:", 3) == 0, src = strncasecmp(text, "src:", 4) == 0;
  if (!source && !om && !src) return;
  if (s.page == -2) s.page = -1;
  int64_t d = 0;
  bool run = false;
  if (source) {
    SRC_Type = 4;
    const char *p = text + 1;
    SRC_Col = (int32_t)strtol(p, (char **)&p, 10) + 1;
    SRC_Inc = 1;
    if (*p == '+') SRC_Inc = (int32_t)strtol(p + 1, (char **)&p, 10);
    if (*p == ':') {
      SRC_Line = (int32_t)strtol(p + 1, (char **)&p, 10);
      if (*p == ':') SRC_File = s.file && same_source(p + 1) ? position : 0;
    }
    run = SRC_File != 0;
  } else if (om && SRC_Type < 4) {
    SRC_Type = 3;
    const char *p = text + 3;
    while (*p && (uint8_t)*p <= 32) p++;
    const char *eq = strchr(p, '=');
    std::string key(p, eq ? (size_t)(eq - p) : strlen(p));
    std::string value = eq ? eq + 1 : "";
    if (strcasecmp(key.c_str(), "lines") == 0) {
      size_t last = value.rfind(';');
      if (last == std::string::npos) {
        message("Warning: wrong special format: ", "");
      } else {
        value.resize(last);
        size_t before = value.rfind(';');
        std::string entry = value.substr(before == std::string::npos ? 0 : before + 1);
        size_t close = entry.size() > 1 && entry[0] == '"' ? entry.find('"', 1) : std::string::npos;
        if (close == std::string::npos) {
          message("Warning: wrong special format: ", entry.c_str());
        } else {
          std::string name = entry.substr(1, close - 1);
          SRC_File = s.file && same_source(name.c_str()) ? position : 0;
          if (entry[close + 1] == ',') SRC_Line = text_to_int(entry.c_str() + close + 2);
        }
      }
    } else if (strcasecmp(key.c_str(), "col") == 0) {
      SRC_Col = text_to_int(value.c_str());
      run = SRC_File != 0;
    }
  } else if (src && SRC_Type < 2) {
    SRC_Type = 1;
    char name[256];
    int32_t line = 0;
    if (!DVI_SplitSrc(text + 4, name, sizeof name, &line)) {
      message("WARNING: Strange source info special: ", text);
    } else if (s.file && same_source(name)) {
      SRC_File = position;
      d = ((int64_t)line - s.line) * 65536;
      run = true;
    }
  }
  if (run) {
    if (source || om) d = ((int64_t)SRC_Line * 65536 + SRC_Col) - ((int64_t)s.line * 65536 + s.column);
    if (d < INT_MIN) d = INT_MIN;
    if (d > INT_MAX) d = INT_MAX;
    if (d <= 0) {
      if (d > s.best_before) {
        s.best_before = (int32_t)d;
        s.file_special = SRC_File;
        s.page = Paint_Page;
        s.counter_before = s.counter;
      }
      s.x = 0;
      s.y = v / 65536;
    }
    if (d >= 0 && d < s.best_after) {
      s.best_after = (int32_t)d;
      s.file_special = SRC_File;
      s.page = Paint_Page;
      s.counter_after = s.counter;
    }
  }
  s.counter++;
}

SrcInfo_Struct *Search_SourceInfo_Page(DVIFile_Struct *d, const char *file, int32_t line,
                                       int32_t column) {
  if (!d) return nullptr;
  char detail[600];
  snprintf(detail, sizeof detail, "%.260s for srcinfo %.260s(line=%d,col=%d)", d->path ? d->path : "",
           file ? file : "", (int)line, (int)column);
  message("Scanning DVI file: ", detail);
  if (!open_scan(d)) return nullptr;
  SrcFolder = d->path ? d->path : "";
  size_t slash = SrcFolder.rfind('/');
  SrcFolder.resize(slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
  if (SrcFolder.empty() || SrcFolder[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here)) SrcFolder = SrcFolder.empty() ? here : std::string(here) + "/" + SrcFolder;
  }
  SrcWanted = file && *file ? resolved_source(file) : "";
  SrcInfo = SrcInfo_Struct{file, line, column, 0, -2097152000, 2097152000, 0, 0, 0, -2, 0, 0};
  for (int32_t p = 0;; p++) {
    if (p >= d->pages) {
      if (!more_pages(d, true)) break;
      char n[16];
      snprintf(n, sizeof n, "%d", (int)d->pages);
      message("INFO: Search_SourceInfo_Page ContinueTeX returns: ", n);
      if (p >= d->pages) break;
    }
    SRC_Type = 0, SRC_Pos = 0, SRC_File = 0, SRC_Col = -1, SRC_Line = -1, SRC_Inc = 1;
    SrcInfo.counter = 0;
    Scan_DVI(d, p, SCAN_SOURCE);
    if (SrcInfo.best_before == 0 || SrcInfo.best_after == 0) break;
  }
  close_scan(d);
  return &SrcInfo;
}

int DVI_Collect_Labels(DVIFile_Struct *d) {
  if (!d) return 0;
  message("Collect targets in DVI file: ", d->path ? d->path : "");
  if (!open_scan(d)) return -1;
  std::vector<int32_t> pages((size_t)std::max<int32_t>(d->pages, 0));
  for (size_t p = 0; p < pages.size(); p++) pages[p] = (int32_t)p;
  DVI_ScanTargets(d, pages.data(), pages.size());
  close_scan(d);
  return 1;
}

int DVI_Special_Text(DVIFile_Struct *d, void *, int32_t position, char *out, int size) {
  if (size > 0) out[0] = 0;
  if (!d || position < 0 || size <= 0) return 0;
  std::string bytes;  // the opcode, its length and as much text as fits
  if (d->engine) {
    for (int32_t at = position; (int32_t)bytes.size() < 5 + size;) {
      const uint8_t *p = nullptr;
      int32_t n = DVIBUF_Get(d->engine, at, &p);
      if (n <= 0 || !p) break;
      bytes.append((const char *)p, (size_t)n);
      at += n;
    }
  } else {
    // A position into another file than the one prepared means nothing.
    if (!d->path) return 0;
    FILE *f = DVI_OpenFile(d->path);
    if (!f) return 0;
    if (!DVI_FileChanged(d, f) && fseek(f, position, SEEK_SET) == 0) {
      bytes.resize((size_t)size + 5);
      bytes.resize(fread(&bytes[0], 1, bytes.size(), f));
    } else {
      d->file = f;
      Prepare_DVI_File(d, f);
      d->file = nullptr;
    }
    fclose(f);
  }
  if (bytes.empty()) return 0;
  DVIF_Cursor c = DVIF_At((const uint8_t *)bytes.data(), bytes.size(), 0);
  int op = (int)DVIF_Unsigned(&c, 1);
  if (op < DVIF_XXX1 || op > DVIF_XXX4) return 0;
  size_t width = (size_t)DVIF_ParamBytes[op];
  uint32_t raw = DVIF_Unsigned(&c, (int)width);
  if (!c.ok) return 0;
  // xxx4's length is signed: a negative one, or one that runs past the
  // data, is a damaged special and gives no text.
  if (width == 4 && (int32_t)raw < 0) return 0;
  size_t length = raw;
  size_t have = bytes.size() - 1 - width;
  bool ended = bytes.size() < (size_t)size + 5;
  if (ended && length > have) return 0;
  size_t n = (size_t)size - 1;
  if (length < n) n = (size_t)length;
  if (have < n) n = have;
  memcpy(out, bytes.data() + 1 + width, n);
  out[n] = 0;
  return 1;
}
