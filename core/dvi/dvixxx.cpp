// The specials of a drawn page: the prefix table, one handler per family
// found by prefix, the source-position specials, the page background,
// literal PostScript and imported figures. Links are links.cpp, colours
// colors.cpp. Every fixed buffer takes at most its size; a longer text is
// cut with a message.
#include <limits.h>
#include <math.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bracket.h"
#include "dvi.h"
#include "exec.h"
#include "findel.h"
#include "gstate.h"
#include "navigation.h"
#include "devcolor.h"
#include "opstack.h"
#include "pageview.h"
#include "pdfw_svg.h"
#include "psdriver.h"
#include "restrict.h"
#include "xrt.h"

float Special_X = INFINITY, Special_Y = INFINITY;
int32_t PSFrag_Enabled = 1;

namespace {

struct SpecialEntry {
  int32_t id;
  const char *prefix;
};

SpecialEntry SpecialTable[SPECIAL_TABLE_MAX];
int32_t SpecialTableSize = 0;
int32_t SpecialTableIndex[257];

enum {
  SP_UNDEFINED = 0,
  SP_EM = 1,
  SP_IGNORE = 2,
  SP_HTML = 3,
  SP_SVG = 4,
  SP_OM = 5,
  SP_SRC = 6,
  SP_BACKGROUND = 7,
  SP_COLOR = 8,
  SP_PS = 9,
  SP_LITERAL_HEADER = 10,
  SP_QUOTE = 11,
  SP_HEADER = 12,
  SP_PSFILE = 13,
  SP_PAPERSIZE = 14,
  SP_LANDSCAPE = 15,
  SP_FAMILIES  // ids from here on name a procedure bound to a prefix
};

int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c & 255; }

// The bucket's bisection: the index of the equal entry, else -(place + 1).
int32_t find(const char *text, bool whole) {
  int c = fold((uint8_t)text[0]);
  int32_t lo = SpecialTableIndex[c], hi = SpecialTableIndex[c + 1] - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int cmp = strcasecmp(SpecialTable[mid].prefix, text);
    if (cmp == 0) return mid;
    if (cmp < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  (void)whole;
  return -(lo + 1);
}

int run(const char *text) {
  return PSFrag_Enabled ? PS_exec_Special(text, PSFrag_Enabled) : PS_exec_String(text);
}

void move_to(float x, float y) {
  if (PSFrag_Enabled) {
    PS_Push(x);
    PS_Push(y);
    run("moveto");
  } else {
    PS_moveto(x, y, 0);
  }
}

const char *skip_blanks(const char *p) {
  while (*p && (uint8_t)*p <= ' ') p++;
  return p;
}

void om_special(const char *text, int32_t position) {
  if (!DisplayOutput) return;
  const char *p = skip_blanks(text + 3);
  const char *eq = strchr(p, '=');
  std::string key(p, eq ? (size_t)(eq - p) : strlen(p));
  const char *value = eq ? eq + 1 : "";
  if (strcasecmp(key.c_str(), "lines") == 0) {
    SRC_Pos = position;
    const char *semi = strrchr(value, ';');
    const char *comma = nullptr;
    if (semi)
      for (const char *q = value; q < semi; q++)
        if (*q == ',') comma = q;
    if (semi && comma && comma[1] >= '0' && comma[1] <= '9') {
      SRC_Line = (int32_t)strtol(comma + 1, nullptr, 10);
      SRC_File = position;
    } else {
      message("Warning: wrong special format: ", text);
    }
  } else if (strcasecmp(key.c_str(), "col") == 0) {
    SRC_Pos = position;
    long col = strtol(value, nullptr, 10);
    if (col == 0) {
      SRC_Type = 2;
    } else {
      SRC_Col = (int32_t)col;
      SRC_Type = 3;
    }
  } else {
    message("Warning: Ignored special: ", text);
  }
}

// "src:" names the line then the file, as TeX writes it ("src:3 a.tex"),
// or the file then the line; a first word of digits is the line.
void src_special(const char *text, int32_t position, float x, float y) {
  if (!Show_SrcInfo || !DisplayOutput || !Display || CurrDisp >= DISPLAY_MAX) return;
  if (SRC_Type < 2) {
    SRC_Type = 1;
    SRC_Pos = SRC_File = position;
    char name[PATH_MAX];
    int32_t line = 0;
    if (!DVI_SplitSrc(text + 4, name, sizeof name, &line)) line = 0;
    SRC_Line = line;
    SRC_Col = 0;
  }
  PS_moveto(x, y, 0);
  tagPOINT at = {PS_CoordOK(GC.current_point[0]) ? (int32_t)GC.current_point[0] : 0,
                 PS_CoordOK(GC.current_point[1]) ? (int32_t)GC.current_point[1] : 0};
  if (GC.driver && GC.driver->LPtoDP) GC.driver->LPtoDP(&at, 1);
  if (GC.driver && GC.driver->SetIcon) GC.driver->SetIcon((float)at.x, (float)at.y, nullptr, 10, 21);
  int32_t slot = CurrDisp;
  // The open link's record stays the one being filled.
  if (HRefType && CurrDisp + 1 < DISPLAY_MAX) Display[CurrDisp + 1] = Display[CurrDisp];
  // The mark's rectangle lies in window pixels, where its icon is.
  Display[slot] = {5, 0, position, at.x - 10, at.x + 11, at.y - 10, at.y + 11, 0};
  CurrDisp++;
}

void background_special(const char *text) {
  if (BackGroundColor[0] == 1) return;
  const char *colour = skip_blanks(text + 10);
  if (!*colour) {
    message("WARNING: missing color specification in special: ", text);
    return;
  }
  DVI_CopyCut(BackGroundColor, sizeof BackGroundColor, colour, "WARNING: Colour cut to 31 bytes: ");
}

// dvips runs "ps:" code in its page space: units of 1/Resolution inch
// (DVIPS_RESOLUTION, the prolog's "Resolution"), y down, origin at the
// DVI origin. The code runs with that space put onto the page's own and
// taken off after, so what it leaves (a rotation, a gsave) holds for the
// page as it would in dvips.
const double DVIPS_RESOLUTION = 600;
int DvipsSpaceDepth = 0;
PS_Matrix DvipsSpace = {1, 0, 0, 1, 0, 0}, DvipsSpaceInverse = {1, 0, 0, 1, 0, 0};

void enter_dvips_space(void) {
  PS_concatmatrix(&GC.ctm, &DvipsSpace);
  DvipsSpaceDepth++;
}

void leave_dvips_space(void) {
  DvipsSpaceDepth--;
  PS_concatmatrix(&GC.ctm, &DvipsSpaceInverse);
}

void dvips_code(const char *code, bool special) {
  enter_dvips_space();
  if (special) run(code);
  else PS_exec_String(code);
  leave_dvips_space();
}

void ps_special(const char *text, float x, float y) {
  if (text[3] != ':') {
    if (PSFrag_Enabled) {
      move_to(x, y);
      dvips_code(text + 3, true);
      move_to(x, y);
      Special_X = x;
      Special_Y = y;
    } else {
      PS_moveto(x, y, 0);
      dvips_code(text + 3, false);
      PS_moveto(x, y, 0);
    }
    return;
  }
  const char *rest = text + 4;
  if (strncmp(rest, "[begin]", 7) == 0) {
    PS_moveto(x, y, 0);
    dvips_code(rest + 7, false);
  } else if (strncmp(rest, "[end]", 5) == 0) {
    dvips_code(rest + 5, false);
  } else {
    dvips_code(rest, false);
  }
}

// A figure's environment is made in dvips's page space, as the code of
// "ps:" specials makes it (pgf's pictures open one there); it draws the
// figure at the document's magnification (DVImag), as dvips does.
void begin_figure(void) {
  enter_dvips_space();
  run("@beginspecial");
}

void end_figure(void) {
  run("@endspecial");
  leave_dvips_space();
}

void quote_special(const char *text, float x, float y) {
  bool same = secondary_special > 1 && x == Special_X && y == Special_Y;
  if (PSFrag_Enabled) {
    if (!same) move_to(x, y);
  } else {
    PS_moveto(x, y, 0);
  }
  begin_figure();
  run("@setspecial");
  run(text + 1);
  end_figure();
  Special_X = x;
  Special_Y = y;
}

// A figure named without a folder is the document's, else one that dvips
// finds on the figure path (graphicx's figures of the TeX tree). The name
// is only looked up; the figure is read by the restricted `file`.
std::string figure_path(const DVIFile_Struct *d, const std::string &name) {
  if (name.empty() || name[0] == '/') return name;
  char folder[PATH_MAX];
  GetDVICwd(d, folder, sizeof folder);
  std::string own = folder + name;
  struct stat st;
  if (stat(own.c_str(), &st) == 0) return own;
  const char *found = KRVSearch("graphic/figure", name.c_str());
  // The library answers some failures with a bracketed message, never a path.
  if (found && found[0] == '/' && stat(found, &st) == 0 && S_ISREG(st.st_mode)) return found;
  return name;
}

void psfile_special(const DVIFile_Struct *d, const char *text, float x, float y) {
  move_to(x, y);
  begin_figure();
  std::string copy(text);
  std::string file;
  Parse_KeyVal_String(&copy[0], &file);
  file = figure_path(d, file);
  run("@setspecial");
  if (PS_PushString(file.c_str(), 1) == 0) run("ImportPSFile");
  else message("A figure name longer than a string holds is not read", "");
  end_figure();
}

}  // namespace

uint32_t DVI_StoppedSkips;

void DVI_SetOrigin(const DVIFile_Struct *d, int32_t h, int32_t v, int32_t hdiv, int32_t vdiv) {
  // A pixel of dvips's is 1/Resolution inch of the magnified page; page
  // units (scaled points over the divisor) count the magnification in.
  double mag = d && d->magnification > 0 ? d->magnification : 1;
  double sp = 4736286.72 / DVIPS_RESOLUTION;
  if (hdiv <= 0) hdiv = 1;
  if (vdiv <= 0) vdiv = 1;
  DvipsSpace = {(float)(sp / (hdiv * mag)), 0, 0, (float)(sp / (vdiv * mag)), (float)(h / hdiv),
                (float)(v / vdiv)};
  DvipsSpaceInverse = DvipsSpace;
  PS_invertmatrix(&DvipsSpaceInverse);
}

void DVI_PageMatrix(PS_Matrix *m) {
  *m = GC.ctm;
  if (DvipsSpaceDepth > 0) PS_concatmatrix(m, &DvipsSpaceInverse);
}

namespace {

// The texts of this document's code that ran past the time limit, with
// that limit: drawn again under it, each would hold the window for the
// whole limit once more. A longer limit (an export, a print) runs it again.
std::map<std::string, int32_t> &stopped_code() {
  static std::map<std::string, int32_t> texts;
  return texts;
}

bool stopped_under(int32_t stopped, int32_t limit) { return limit > 0 && limit <= stopped; }

// Runs one special's document code unless the same text was stopped
// before under this limit or a longer one; a text stopped now is kept.
template <typename Run>
void run_code(const char *text, Run code) {
  auto known = stopped_code().find(text);
  if (known != stopped_code().end() && stopped_under(known->second, PS_DocumentTimeLimit)) {
    message("Code that ran past its time limit is not run again: ", text);
    DVI_StoppedSkips++;
    return;
  }
  uint32_t timeouts = PS_DocumentTimeOuts;
  code();
  if (PS_DocumentTimeOuts != timeouts) stopped_code()[text] = PS_DocumentTimeLimit;
}

}  // namespace

void DVI_CopyCut(char *to, size_t size, const char *from, const char *warning) {
  size_t n = strlen(from);
  if (n >= size) {
    message(warning, from);
    n = size - 1;
  }
  memcpy(to, from, n);
  to[n] = 0;
}

namespace {

// What document code bound, to be undone when its document ends: the
// prefix, the binding it replaced, and whether the entry is new.
struct SpecialUndo {
  std::string prefix;
  int32_t id;
  bool added;
};
std::vector<SpecialUndo> &document_bindings() {
  static std::vector<SpecialUndo> undo;
  return undo;
}

}  // namespace

int Define_Special(const char *prefix, int32_t id, int copy) {
  if (!prefix || !prefix[0]) return 0;
  if (SpecialTableSize < 1) memset(SpecialTableIndex, 0, sizeof SpecialTableIndex);
  int32_t at = find(prefix, true);
  bool document = PS_Restricted() != 0;
  if (at >= 0) {
    if (document) document_bindings().push_back({prefix, SpecialTable[at].id, false});
    SpecialTable[at].id = id;
    return id;
  }
  if (SpecialTableSize >= SPECIAL_TABLE_MAX) {
    message("ERROR: Special Table Exceeded on: ", prefix);
    return 0;
  }
  at = -at - 1;
  const char *text = copy ? xstrdup(prefix) : prefix;
  if (!text) return 0;
  memmove(&SpecialTable[at + 1], &SpecialTable[at], sizeof SpecialTable[0] * (size_t)(SpecialTableSize - at));
  SpecialTable[at] = {id, text};
  SpecialTableSize++;
  for (int c = fold((uint8_t)prefix[0]) + 1; c <= 256; c++) SpecialTableIndex[c]++;
  if (document) document_bindings().push_back({prefix, 0, true});
  return id;
}

void Special_EndDocument(void) {
  stopped_code().clear();
  std::vector<SpecialUndo> &undo = document_bindings();
  for (size_t i = undo.size(); i-- > 0;) {
    const SpecialUndo &u = undo[i];
    int32_t at = find(u.prefix.c_str(), true);
    if (at < 0) continue;
    if (!u.added) {
      SpecialTable[at].id = u.id;
      continue;
    }
    // Document code binds only through setspecial, which copies its prefix.
    _xfree((void *)SpecialTable[at].prefix, "special prefix");
    memmove(&SpecialTable[at], &SpecialTable[at + 1], sizeof SpecialTable[0] * (size_t)(SpecialTableSize - at - 1));
    SpecialTableSize--;
    for (int c = fold((uint8_t)u.prefix[0]) + 1; c <= 256; c++) SpecialTableIndex[c]--;
  }
  undo.clear();
}

int32_t Get_SpecialID(const char *name) {
  if (!name || !name[0] || SpecialTableSize < 1) return 0;
  int32_t at = find(name, true);
  return at >= 0 ? SpecialTable[at].id : 0;
}

namespace {

// A special as its family's handler gets it.
struct SpecialCall {
  DVIFile_Struct *d;
  int32_t position;
  std::string *copy;  // the text without its leading blanks
  const char *t;      // copy's text
  int32_t h, v, hdiv, vdiv;
  float x, y;
};

// Each family's handler: true when the special is done, false when it
// changed the text, which is looked up again.
typedef bool (*SpecialHandler)(SpecialCall &c);

bool undefined_special(SpecialCall &c) {
  message("Undefined special: ", c.t);
  return true;
}
bool em_special(SpecialCall &c) {
  c.copy->erase(3, 1);  // "em: x" is "em:x"
  return false;
}
bool ignored_special(SpecialCall &) { return true; }
bool html_special(SpecialCall &c) {
  Link_Special(c.d, c.position, &(*c.copy)[0], c.h, c.v, c.hdiv, c.vdiv);
  return true;
}
bool svg_special(SpecialCall &c) {
  if (Writer_Kind() == 2) SVGWrite_Special(c.t + 4);
  return true;
}
bool om_family(SpecialCall &c) {
  om_special(c.t, c.position);
  return true;
}
bool src_family(SpecialCall &c) {
  src_special(c.t, c.position, c.x, c.y);
  return true;
}
bool background_family(SpecialCall &c) {
  background_special(c.t);
  return true;
}
bool color_family(SpecialCall &c) {
  Color_Special(c.t + 5);
  return true;
}
bool ps_family(SpecialCall &c) {
  run_code(c.t, [&] { ps_special(c.t, c.x, c.y); });
  return true;
}
bool quote_family(SpecialCall &c) {
  run_code(c.t, [&] { quote_special(c.t, c.x, c.y); });
  return true;
}
bool header_family(SpecialCall &c) {
  if (Paint_Page != 0) message("Speacial must be appeared on the first page of document:", c.t);
  return true;
}
bool psfile_family(SpecialCall &c) {
  run_code(c.t, [&] { psfile_special(c.d, c.t, c.x, c.y); });
  return true;
}

// The families a drawn page knows, each with the prefix it starts with
// and its handler; a literal header, the paper and landscape are the
// scans' and pass over a drawing.
struct SpecialFamily {
  int32_t id;
  const char *prefix;
  SpecialHandler run;
};
const SpecialFamily kFamilies[] = {{SP_UNDEFINED, nullptr, undefined_special},
                                   {SP_EM, "em: ", em_special},
                                   {SP_IGNORE, "ignore:", ignored_special},
                                   {SP_HTML, "html:", html_special},
                                   {SP_SVG, "svg:", svg_special},
                                   {SP_OM, "om:", om_family},
                                   {SP_SRC, "src:", src_family},
                                   {SP_BACKGROUND, "background", background_family},
                                   {SP_COLOR, "color", color_family},
                                   {SP_PS, "ps:", ps_family},
                                   {SP_LITERAL_HEADER, "!", ignored_special},
                                   {SP_QUOTE, "\"", quote_family},
                                   {SP_HEADER, "header", header_family},
                                   {SP_PSFILE, "psfile", psfile_family},
                                   {SP_PAPERSIZE, "papersize", ignored_special},
                                   {SP_LANDSCAPE, "landscape", ignored_special}};
static_assert(sizeof kFamilies / sizeof kFamilies[0] == SP_FAMILIES, "a row for every family");

const SpecialFamily *family_of(int32_t id) {
  for (const SpecialFamily &f : kFamilies)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace

void Initialize_SpecialTable(void) {
  if (SpecialTableSize > 0) return;
  for (const SpecialFamily &f : kFamilies)
    if (f.prefix) Define_Special(f.prefix, f.id, 0);
  Color_SetStack(nullptr);
}

int special(DVIFile_Struct *d, int32_t position, const char *text, int32_t h, int32_t v,
            int32_t hdiv, int32_t vdiv) {
  if (SpecialTableSize < 1) Initialize_SpecialTable();
  Special_Position = position;
  secondary_special++;
  if (GC.driver) PSDev_Color(GC.rgb_packed);
  if (hdiv <= 0) hdiv = 1;
  if (vdiv <= 0) vdiv = 1;
  float x = (float)(h / hdiv), y = (float)(v / vdiv);
  if (DVI_Trace & 1) {
    char head[64];
    snprintf(head, sizeof head, "Special(%d,%d):", (int)x, (int)y);
    PS_print(head, (int32_t)strlen(head));
    PS_print(text, (int32_t)strlen(text));
    PS_print("\n", 1);
    PS_flush();
  }
  std::string copy(skip_blanks(text));
  for (int again = 0; again < 2; again++) {
    const char *t = copy.c_str();
    if (!*t) {
      message("Unknown special: ", text);
      return 0;
    }
    int32_t at = find(t, false);
    if (at < 0) {
      at = -at - 2;
      int c = fold((uint8_t)t[0]);
      if (at < SpecialTableIndex[c] || at >= SpecialTableIndex[c + 1] ||
          strncasecmp(t, SpecialTable[at].prefix, strlen(SpecialTable[at].prefix)) != 0) {
        message("Unknown special: ", t);
        message("Table=", at >= 0 && at < SpecialTableSize ? SpecialTable[at].prefix : "");
        return 0;
      }
    }
    int32_t id = SpecialTable[at].id;
    if (const SpecialFamily *f = family_of(id)) {
      SpecialCall call = {d, position, &copy, t, h, v, hdiv, vdiv, x, y};
      if (f->run(call)) return 1;
      continue;
    }
    if (id < SP_FAMILIES) return 1;  // no family and no procedure
    // A prefix bound to a procedure: the text after it, then the point.
    PS_PushString(t + strlen(SpecialTable[at].prefix), 1);
    PS_Push(x);
    PS_Push(y);
    PSOBJ_Struct call = PS_MakeName(id, 1);
    run_code(t, [&] {
      int code = Execute_PS_Array(&call, 1, nullptr);
      if (code) PS_handleerror(code);
    });
    return 1;
  }
  return 1;
}

char *ScanKeyVal(char *text, char **key, char **value) {
  *key = *value = nullptr;
  if (!text) return nullptr;
  while (*text && (uint8_t)*text <= ' ') text++;
  if (!*text || *text == '>') return nullptr;
  *key = text;
  while (*text && (uint8_t)*text > ' ' && *text != '=') text++;
  char *after_key = text;
  while (*text && (uint8_t)*text <= ' ') text++;
  if (*text != '=') {
    char *rest = text;
    if (*after_key) {
      if (rest == after_key) rest++;
      *after_key = 0;
    }
    return rest;
  }
  *after_key = 0;
  text++;
  while (*text && (uint8_t)*text <= ' ') text++;
  if (*text == '\'' || *text == '"') {
    char quote = *text++;
    *value = text;
    while (*text && *text != quote) text++;
  } else {
    *value = text;
    while (*text && (uint8_t)*text > ' ') text++;
  }
  if (*text) *text++ = 0;
  return text;
}
