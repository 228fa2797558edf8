// The DVI page interpreter: hooks over the format's walker that read one
// page from its bop to its eop, from a file through a window or from the
// engine's memory, and draw it (characters, rules, specials) or scan it.
// Registers wrap as 32-bit integers; the push stack is capped, a page that
// goes deeper ends.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "appfont.h"
#include "bracket.h"
#include "devcolor.h"
#include "dict.h"
#include "dvi.h"
#include "dvi_format.h"
#include "exec.h"
#include "gstate.h"
#include "kernelcase.h"
#include "navigation.h"
#include "opstack.h"
#include "pageview.h"
#include "pdfw_hyper.h"
#include "psdriver.h"
#include "restrict.h"
#include "scanner.h"
#include "xrt.h"

int32_t Paint_Page = -1, Char_Count = 0, PageCharCnt = 0, secondary_special = 0,
        MaxStringChars = 4, Highlight_Math = 1, Special_Count = 0, Rule_Count = 0;
float HDivisor = 1, VDivisor = 1;
int32_t SRC_Type = 0, SRC_Pos = 0, SRC_Math = 0;
char BackGroundColor[32], UsedPageColor[32], Headers[256];

namespace {

const size_t FILE_WINDOW = 4096;
const int RUN_MAX = 128;

// Where a page's bytes come from: a file, read up to the next page at
// most, or the engine's chunks.
struct PageSource {
  FILE *fp = nullptr;
  DVIBUF_Struct *engine = nullptr;
  int64_t offset = 0;       // the page's bop
  int64_t end = INT64_MAX;  // the data's end, where it is known
  size_t stack_limit = 0;   // the deepest push
};

// A page as it is walked: what it is read from and for, the run of
// characters not yet shown, and the registers its pushes keep.
struct PageWalk {
  DVIFile_Struct *d;
  PageSource src;
  int scan_type;
  int32_t h0, v0, hdiv, vdiv;
  uint32_t timeouts;
  std::vector<uint8_t> window;
  std::vector<DVIF_Registers> stack;
  uint8_t run[RUN_MAX];
  int32_t count = 0;
  int64_t held_at = -1;  // where the window's bytes from the file start
  size_t held = 0;       // and how many there are
};

PageWalk &page_of(DVIF_Walk *w) { return *(PageWalk *)w->hooks->user; }

AppFont_Struct *Font = nullptr;  // the page's current font
int32_t Font_Size = 655360;
int32_t Last_Math = -1;
PS_Bracket_Struct Page_Bracket = {-1, 0, 0, {}, 0, 0};
PSOBJ_Struct Rectfill = {};

inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

int32_t div_toward_zero(int32_t a, int32_t d) { return d > 0 ? a / d : a; }

// The page's v in page units.
int32_t page_v(DVIF_Walk *w) { return div_toward_zero(w->r.v, page_of(w).vdiv); }

// Bytes past a page's data read as 255, as they always have: a page cut
// short ends at an unknown opcode, its text specials at the data's end.
const uint8_t *padding() {
  static const std::vector<uint8_t> bytes(1024, 255);
  return bytes.data();
}

// The page's bytes from `at`: at least `need` of them, padded past the
// data's end.
bool fill_page(DVIF_Walk *w, int64_t at, size_t need) {
  PageWalk &p = page_of(w);
  std::vector<uint8_t> &bytes = p.window;
  w->base = at;
  if (at >= p.src.end) {
    w->in = DVIF_At(padding(), 1024, 0);
    return true;
  }
  if (p.src.fp) {
    size_t n = (size_t)std::min<int64_t>((int64_t)std::max(FILE_WINDOW, need), p.src.end - at);
    // Near the page's end the window holds every byte left: each command
    // there would read them again (a seek of the file each).
    if (p.held_at >= 0 && at >= p.held_at && at + (int64_t)n <= p.held_at + (int64_t)p.held) {
      size_t pos = (size_t)(at - p.held_at);
      if (bytes.size() < pos + need) bytes.resize(pos + need, 255);
      w->base = p.held_at;
      w->in = DVIF_At(bytes.data(), bytes.size(), pos);
      return true;
    }
    if (!DVIF_ReadSpan(p.src.fp, at, n, &bytes)) return false;
    if (bytes.size() < n) p.src.end = at + (int64_t)bytes.size();
    p.held_at = at;
    p.held = bytes.size();
  } else {
    bytes.clear();
    for (int64_t more = at; bytes.size() < std::max(need, (size_t)1);) {
      const uint8_t *chunk = nullptr;
      int32_t n = more <= INT32_MAX ? DVIBUF_Get(p.src.engine, (int32_t)more, &chunk) : 0;
      if (n <= 0 || !chunk) {
        p.src.end = more;
        break;
      }
      if (bytes.empty() && (size_t)n >= need) {  // the chunk as it stands
        w->in = DVIF_At(chunk, (size_t)n, 0);
        return true;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
      more += n;
    }
  }
  if (bytes.size() < need) bytes.resize(need, 255);
  w->in = DVIF_At(bytes.data(), bytes.size(), 0);
  return true;
}

// The special's text: at most its length, and only the bytes there are.
char *read_special(DVIF_Walk *w, uint64_t length) {
  PageWalk &p = page_of(w);
  std::string text;
  text.reserve((size_t)(length < 4096 ? length : 4096));
  while (length > 0) {
    int64_t at = DVIF_WalkTell(w);
    if (at >= p.src.end) break;
    size_t there = (size_t)std::min<int64_t>((int64_t)DVIF_Left(&w->in), p.src.end - at);
    if (there == 0) {
      if (!fill_page(w, at, 1)) break;
      continue;
    }
    size_t take = length < there ? (size_t)length : there;
    text.append((const char *)w->in.data + w->in.pos, take);
    w->in.pos += take;
    length -= take;
  }
  char *block = (char *)_xmalloc(text.size() + 1, "special");
  if (!block) return nullptr;
  memcpy(block, text.data(), text.size());
  block[text.size()] = 0;
  return block;
}

void select_font(DVIFile_Struct *d, int32_t number) {
  if (DVIFont_Struct *f = DVI_FindFont(d, number)) {
    Font = f->font;
    Font_Size = f->scaled_size;
    return;
  }
  TeXFontInfo_Struct info;
  if (GetTeXFontInfo(number, &info)) {
    info.name[sizeof info.name - 1] = 0;
    DVIFont_Struct *f = DVI_AddFont(d, number, info.scaled_size, APP_RegisterFont(info.name));
    if (f) {
      Font = f->font;
      Font_Size = f->scaled_size;
      if (DVI_Trace & 2) {
        char line[120];
        snprintf(line, sizeof line, "%d: %s scaled %ld/%ld\n", number, info.name,
                 (long)info.scaled_size, (long)info.design_size);
        message("Kernset have defined font: ", line);
      }
      return;
    }
  }
  char n[16];
  snprintf(n, sizeof n, "%d", number);
  message("ERROR: Unknown font identifier in DVI File: ", n);
  Font = nullptr;
  Font_Size = 655360;
}

// Source specials of the engine: ":" or ";", column[+inc][:line[:file]].
void source_special(const char *text, int32_t position, int scan_type) {
  const char *p = text + 1;
  long col = strtol(p, (char **)&p, 10);
  SRC_Col = (int32_t)(col + 1);
  SRC_Inc = 1;
  if (*p == '+') SRC_Inc = (int32_t)strtol(p + 1, (char **)&p, 10);
  if (*p != ':') return;
  SRC_Line = (int32_t)strtol(p + 1, (char **)&p, 10);
  if (*p != ':') return;
  SRC_File = p[1] ? position : 0;
  (void)scan_type;
}

void header_special(DVIFile_Struct *d, char *text, bool *kept) {
  DVI_OutlineMarkSpecial(d, text);
  if (strncasecmp(text, "header", 6) == 0) {
    const char *name = strlen(text) > 7 ? text + 7 : "";
    size_t used = strlen(Headers);
    // A header list that does not fit is cut at a whole entry.
    if (used + (used ? 1 : 0) + strlen(name) < sizeof Headers) {
      if (used) strcat(Headers, ";");
      strcat(Headers, name);
    } else {
      message("WARNING: Header list too long, skipped: ", name);
    }
  } else if (text[0] == '!' || (text[0] == ' ' && text[1] == '!')) {
    DVIHeader_Struct *h = (DVIHeader_Struct *)_xmalloc(sizeof(DVIHeader_Struct), "dviliteralheader");
    if (!h) return;
    h->size = (int32_t)strlen(text) + 1;
    h->text = text;
    h->next = d->literal_headers;
    d->literal_headers = h;
    *kept = true;
  }
}

void anchor_scan(DVIF_Walk *w, char *text, int32_t position, int scan_type) {
  std::string mark;
  // The targets' pass hands the anchors to the label search too, which
  // keeps them where it may (DVI_ScanTargets).
  if (DVI_MarkDestination(text, &mark)) {
    if (scan_type == SCAN_TARGETS) PDFWrite_RegisterDestination(mark.c_str(), Paint_Page, (float)page_v(w));
    Match_HyperLabel(Paint_Page, position, mark.c_str(), w->r.v);
    return;
  }
  if (strncasecmp(text, "html:<a", 7) != 0) return;
  size_t n = strlen(text);
  if (n && text[n - 1] == '>') text[n - 1] = 0;
  char *rest = text + 7, *key, *value;
  while ((rest = ScanKeyVal(rest, &key, &value))) {
    if (strcasecmp(key, "name") != 0) continue;
    if (!value) break;
    if (scan_type == SCAN_TARGETS) PDFWrite_RegisterDestination(value, Paint_Page, (float)page_v(w));
    Match_HyperLabel(Paint_Page, position, value, w->r.v);
    break;
  }
}

void do_special(DVIF_Walk *w, int32_t position, uint64_t length) {
  PageWalk &p = page_of(w);
  DVIFile_Struct *d = p.d;
  int scan_type = p.scan_type;
  char *text = read_special(w, length);
  if (!text) return;
  Special_Count++;
  bool kept = false;
  if (scan_type == SCAN_DRAW) {
    bool source = text[0] == ':' || text[0] == ';';
    if (source) {
      if (DisplayOutput) {
        SRC_Type = 4;
        SRC_Pos = position;
        SRC_Math = text[0] == ';';
        source_special(text, position, scan_type);
        if (Highlight_Math && SRC_Math != Last_Math) {
          VF_Sync();
          PSDev_EnableColorTransform(SRC_Math);
          Last_Math = SRC_Math;
        }
      }
    } else {
      if (StrLen > 0) VF_Sync();
      Last_Font = nullptr;
      Cur_font = nullptr;
      bool first = Special_Count == 1 && Char_Count == 0 && Rule_Count == 0;
      special(d, position, text, w->r.h, w->r.v, p.hdiv, p.vdiv);
      secondary_special++;
      if (first && (uint8_t)BackGroundColor[0] > 1) {
        message("Fill Background with Color: ", BackGroundColor);
        PS_exec_Special("gsave", PSFrag_Enabled);
        colorcmdout(BackGroundColor);
        PS_exec_Special("fillpage grestore", PSFrag_Enabled);
        memcpy(UsedPageColor, BackGroundColor, sizeof UsedPageColor);
      }
    }
  } else if (scan_type == SCAN_HEADERS) {
    header_special(d, text, &kept);
  } else if (scan_type == SCAN_RETIRED) {
    message("INTERNAL-ERROR: ", "Obsolete code for retrieving special is called");
  } else if (scan_type == SCAN_LABELS || scan_type == SCAN_TARGETS) {
    anchor_scan(w, text, position, scan_type);
  } else if (scan_type == SCAN_SOURCE) {
    SrcInfo_Special(text, position, w->r.v);
  } else if (scan_type == SCAN_PAPER) {
    DVI_PaperSpecial(text);
  } else if (scan_type == SCAN_MARKS) {
    DVI_OutlineMarkFile(d, text);
  }
  if (!kept) _xfree(text, "special");
}

void show_run(DVIF_Walk *w, const uint8_t *codes, int32_t count, int high) {
  int scan_type = page_of(w).scan_type;
  if (scan_type == SCAN_DRAW) {
    w->r.h = VF_Show(Font, Font_Size, codes, count, high, w->r.h, w->r.v);
    Special_X = Special_Y = INFINITY;
  } else if (scan_type == SCAN_TEXT) {
    ScanText(Font, codes, count, w->r.v);
  } else if (scan_type == SCAN_TEXT_UNI) {
    ScanTextUni(Font, codes, count, w->r.v);
  }
  secondary_special = 0;
}

// Rules on a pixel device take whole pixels as dvips gives them: the left
// edge and the baseline at the nearest pixel, the width and height the
// smallest whole number of pixels that holds them (at least one), so one
// rule is as wide wherever it stands. A turned page is left alone.
bool pixel_device() {
  const char *name = GC.driver ? GC.driver->name : nullptr;
  return name && GC.driver->LPtoDP && (strcmp(name, "QUARTZ") == 0 || strcmp(name, "WXGC") == 0);
}

void snap_rule(float *x, float *y, float *width, float *height) {
  const PS_Matrix &m = GC.ctm;
  if (!pixel_device() || m.b != 0 || m.c != 0 || m.a == 0 || m.d == 0) return;
  if (!(*width > 0) || !(*height > 0)) return;
  const double span = 100000;  // device units: the pixel ratio to many digits
  tagPOINT p[2] = {{0, 0}, {(int32_t)span, (int32_t)-span}};
  GC.driver->LPtoDP(p, 2);
  double sx = (p[1].x - p[0].x) / span, sy = (p[1].y - p[0].y) / span;
  if (!(sx > 0) || !(sy > 0)) return;
  // Device x grows with pixels, device y against them.
  double left = p[0].x + (m.a * *x + m.tx) * sx;
  double right = p[0].x + (m.a * (*x + *width) + m.tx) * sx;
  double base = p[0].y - (m.d * *y + m.ty) * sy;
  double top = p[0].y - (m.d * (*y - *height) + m.ty) * sy;
  if (!isfinite(left + right + base + top) || fabs(left) > 1e9 || fabs(base) > 1e9) return;
  double w = ceil(fabs(right - left) - 1e-4), h = ceil(fabs(base - top) - 1e-4);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  double x0 = floor((right > left ? left : right) + 0.5), y1 = floor((base > top ? base : top) + 0.5);
  // A hair inside the pixel edges, so a fill that takes every pixel it
  // touches takes just these.
  const double hair = 1.0 / 256;
  double dx0 = (x0 + hair - p[0].x) / sx, dx1 = (x0 + w - hair - p[0].x) / sx;
  double dy1 = (p[0].y - (y1 - hair)) / sy, dy0 = (p[0].y - (y1 - h + hair)) / sy;
  *x = (float)((dx0 - m.tx) / m.a);
  *width = (float)((dx1 - dx0) / m.a);
  *y = (float)((dy1 - m.ty) / m.d);
  *height = (float)((dy1 - dy0) / m.d);
}

int page_rule(DVIF_Walk *w, int, int32_t a, int32_t b) {
  PageWalk &p = page_of(w);
  int32_t hdiv = p.hdiv, vdiv = p.vdiv;
  if (p.scan_type == SCAN_DRAW) {
    VF_Sync();
    int32_t ra = a <= 1 ? 0 : a, rb = b <= 1 ? 0 : b;
    int32_t width = wrap_add(hdiv, wrap_add(rb, -1)) / hdiv;
    int32_t height = wrap_add(vdiv, wrap_add(ra, -1)) / vdiv;
    // A pixel device rounds the rule's own size, not one rounded before.
    bool exact = pixel_device() && ra > 0 && rb > 0;
    set_rule((float)div_toward_zero(w->r.h, hdiv), (float)page_v(w),
             exact ? (float)((double)rb / hdiv) : (float)width,
             exact ? (float)((double)ra / vdiv) : (float)height);
  }
  secondary_special = 0;
  Rule_Count++;
  Special_X = Special_Y = INFINITY;
  return 0;  // a set_rule then moves h by the width
}

void define_font(DVIFile_Struct *d, const DVIF_FontDef *f) {
  int32_t k = f->number, s = f->scaled;
  char name[65];
  int n = (int)std::min<size_t>(f->name_got, 64);
  memcpy(name, f->name, (size_t)n);
  name[n] = 0;
  if (f->area + f->length > 64) message("WARNING: TeX font name was truncated to ", name);
  if (DVIFont_Struct *font = DVI_FindFont(d, k)) {
    font->scaled_size = s;
    if (!font->font || !font->font->name || strcasecmp(font->font->name, name) != 0) {
      message("WARNING: Reassign font: ", name);
      font->font = APP_RegisterFont(name);
    }
    return;
  }
  if (!DVI_AddFont(d, k, s, APP_RegisterFont(name))) return;
  if (DVI_Trace & 2) {
    char line[160];
    snprintf(line, sizeof line, "%d: %s scaled %ld/%ld\n", k, name, (long)s, (long)f->design);
    message("DVI define font: ", line);
  }
}

}  // namespace

namespace {

// Whether a rule's "rectfill*" is the start-up code's { rectfill }, its
// rectfill and the procedures that runs those of systemdict, which
// document code cannot change: then the rule is drawn as they draw it
// (a tenth of a long document's rules were their procedures). A pattern
// colour's fill runs procedures: those rules take the procedure.
bool stock_rule(void) {
  static int32_t names[4] = {};
  if (!names[0]) {
    const char *texts[4] = {"rectfill*", "rectfill", ".rectpath", ".rect1"};
    for (int i = 0; i < 4; i++) names[i] = PS_LookUp_Name(texts[i], 0);
  }
  if (GC.color_space.family[0] == CS_PATTERN && GC.color_space.pattern) return false;
  PSOBJ_Struct own = PS_MakeName(names[0], 0);
  if (!PS_load(&own) || !PS_IsArray(own) || !(own.type & PSA_EXEC) || own.length != 1 ||
      PS_TYPE(own.value.a[0]) != PST_NAME || own.value.a[0].value.i != names[1])
    return false;
  for (int i = 1; i < 4; i++) {
    PSOBJ_Struct found = PS_MakeName(names[i], 0);
    PSOBJ_Struct *stock = PS_dictvalue(PS_systemdict, names[i]);
    if (!stock || !PS_load(&found) || !PS_IsArray(found) || found.value.a != stock->value.a ||
        found.length != stock->length)
      return false;
  }
  return true;
}

}  // namespace

int set_rule(float x, float y, float width, float height) {
  secondary_special = 0;
  snap_rule(&x, &y, &width, &height);
  if (!Rectfill.type) Rectfill = PS_MakeName(PS_LookUp_Name("rectfill*", 0), 1);
  if (PS_xlevel == 0 && !In_CharPath && stock_rule() && PS_gsave()) {
    // gsave .rectpath fill grestore, .rect1 of x y width -height
    PS_newpath();
    PS_moveto(x, y, 0);
    PS_lineto(width, 0, 1);
    PS_lineto(0, -height, 1);
    PS_lineto(-width, 0, 1);
    PS_closepath();
    PS_fill(PATH_CLIP_NZ, nullptr);  // no procedure runs: no error
    PS_newpath();
    PS_grestore();
    return 1;
  }
  PS_Push(x);
  PS_Push(y);
  PS_Push(width);
  PS_Push(-height);
  if (PS_xlevel == 0) {
    PSOBJ_Struct call = Rectfill;
    int code = Execute_PS_Array(&call, 1, nullptr);
    if (code) PS_handleerror(code);
  } else {
    PS_exec_Special("rectfill*", 1);
  }
  return 1;
}

int dvi_bop(DVIFile_Struct *d, int32_t page, int32_t h, int32_t v, int32_t hdiv, int32_t vdiv) {
  HRefType = 0;
  Hyper_BBoxes = 0;
  bool in_doc = page >= 0 && page < d->pages;
  Color_SetStack(in_doc && d->color_stacks ? d->color_stacks[page] : nullptr);
  const char *background = in_doc && d->backgrounds ? d->backgrounds[page] : nullptr;
  // The host's own procedures run before the page's bracket opens.
  // Documents read DVImag as dvips gives it, the document's own
  // magnification (pgf's pictures undo the figures' scaling with it); the
  // zoom is in dvips's page space already.
  PS_Push(d->magnification > 0 ? d->magnification : 1);
  PS_exec_String("/DVImag exch def");
  DVI_SetOrigin(d, h, v, hdiv, vdiv);
  PS_moveto((float)div_toward_zero(h, hdiv), (float)div_toward_zero(v, vdiv), 0);
  PS_PushI(in_doc && d->page_numbers ? d->page_numbers[page] : 0);
  PS_PushI(page);
  PS_exec_String("bop");
  PSOBJ_Struct *bop = PS_internaldict ? PS_dictvalue(PS_internaldict, PS_LookUp_Name("BOP", 0))
                                      : nullptr;
  if (!bop) {
    // Without the page start there is no page: undefined, and the page is skipped.
    PS_exec_String("/BOP /undefined .error");
    message("ERROR: ", "internaldict has no BOP: the page is skipped");
    return 0;
  }
  PSOBJ_Struct call = *bop;
  bool body = PS_TYPE(call) == PST_ARRAY || PS_TYPE(call) == PST_PACKEDARRAY;
  int code = body ? Execute_PS_Array(call.value.a, call.length, nullptr)
                  : Execute_PS_Array(&call, 1, nullptr);
  if (code) PS_handleerror(code);
  // dvips runs a page inside its TeXDict: the page's code reads its
  // names (Resolution, a), defining into userdict above it.
  int32_t key = PS_LookUp_Name("TeXDict", -1);
  PS_Dict_Struct *where = key > 0 ? PS_where(key) : nullptr;
  PSOBJ_Struct *tex = where ? PS_dictvalue(where, key) : nullptr;
  PS_Dict_Struct *texdict = tex && PS_TYPE(*tex) == PST_DICT ? tex->value.d : nullptr;
  DVI_UseDocument(d, 0);
  if (PS_DocumentDict()) {
    if (PS_BeginPage(&Page_Bracket) != 0) Page_Bracket.save_level = -1;
    else if (texdict && PS_begin(texdict) == 0) PS_begin(PS_userdict);
  }
  if (background && background[0]) {
    message("Set Prescanned Background Color: ", background);
    PS_exec_Special("gsave", PSFrag_Enabled);
    colorcmdout(background);
    PS_exec_Special("fillpage grestore", PSFrag_Enabled);
    BackGroundColor[0] = UsedPageColor[0] = 1;
    BackGroundColor[1] = UsedPageColor[1] = 0;
  } else {
    uint32_t c = iColor(7);
    PS_setrgbcolor((c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, ((c >> 16) & 255) / 255.0f);
    BackGroundColor[0] = UsedPageColor[0] = 0;
  }
  GC.page_color = GC.rgb_packed;
  colorcmdout(ColorStack[csp] ? ColorStack[csp] : "Default");
  return 1;
}

int dvi_eop(DVIFile_Struct *d, int32_t page, int32_t h, int32_t v, int32_t hdiv, int32_t vdiv) {
  if (HRefType) special(d, 0, "html:</A>", h, v, hdiv, vdiv);
  if (!d->engine && (uint8_t)BackGroundColor[0] > 1 && page >= 0 && page < d->pages) {
    if (!d->backgrounds) {
      d->backgrounds = (char **)_xmalloc(sizeof(char *) * (size_t)d->pages, "Page Background Colors");
      if (d->backgrounds) memset(d->backgrounds, 0, sizeof(char *) * (size_t)d->pages);
    }
    if (d->backgrounds) {
      if (d->backgrounds[page]) _xfree(d->backgrounds[page], "Page Background Colors");
      d->backgrounds[page] = xstrdup(BackGroundColor);
      message("Page Background Color: ", BackGroundColor);
    }
  }
  if (Page_Bracket.save_level >= 0) {
    PS_EndBracket(&Page_Bracket);
    Page_Bracket.save_level = -1;
  }
  PS_moveto((float)div_toward_zero(h, hdiv), (float)div_toward_zero(v, vdiv), 0);
  return PS_exec_String("eop");
}

namespace {

// The page text's word spaces, as DVI-to-text tools find them: a move
// right of more than a fifth of the font's size (interword glue, never a
// kern), or down or up by more than four fifths (a new line, never a
// superscript).
void text_gap(int scan_type, int32_t right, int32_t down) {
  if (scan_type != SCAN_TEXT && scan_type != SCAN_TEXT_UNI) return;
  int64_t size = Font_Size > 0 ? Font_Size : 655360;
  int64_t across = (int64_t)down < 0 ? -(int64_t)down : down;
  if ((int64_t)right * 5 > size || across * 5 > size * 4) ScanText_Gap(1);
}

// How a page's walk ends: at once (eop, or a page its bop refused), or
// closing what the page opened.
enum { PAGE_LEAVE = 1,
       PAGE_END = 2 };

void page_message(const char *head, const char *format, int a, int b);

void show_pending(DVIF_Walk *w) {
  PageWalk &p = page_of(w);
  if (p.count == 0) return;
  show_run(w, p.run, p.count, 0);
  Char_Count += p.count;
  p.count = 0;
}

// Before each command: a run of characters ends at any other command and
// is shown; a page whose code ran past its time limit ends where no run is
// pending.
int page_step(DVIF_Walk *w, int op) {
  PageWalk &p = page_of(w);
  if (p.count > 0 && op > DVIF_SET1) {
    show_pending(w);
    return 0;
  }
  if (p.count == 0 && PS_DocumentTimeOuts != p.timeouts) {
    message("ERROR: ", "the page's code ran past its time limit: the page ends");
    VF_Sync();
    return PAGE_END;
  }
  return 0;
}

int page_char(DVIF_Walk *w, int op, uint32_t code) {
  PageWalk &p = page_of(w);
  if (op <= DVIF_SET1) {
    p.run[p.count++] = (uint8_t)code;
    if (p.count == MaxStringChars) {
      show_pending(w);
      VF_Sync();
    }
    return 0;
  }
  uint8_t lo = (uint8_t)code, hi = (uint8_t)(code >> 8);
  int32_t keep = w->r.h;
  if (op == DVIF_SET2) {
    uint8_t two[2] = {hi, lo};
    if (p.scan_type == SCAN_DRAW) {
      show_run(w, two + 1, 1, two[0]);
    } else if (p.scan_type == SCAN_TEXT || p.scan_type == SCAN_TEXT_UNI) {
      show_run(w, two, 2, 0);
    }
  } else if (op == DVIF_PUT1 || op == DVIF_PUT2) {
    show_run(w, &lo, 1, op == DVIF_PUT2 ? hi : 0);
    w->r.h = keep;
  } else {
    page_message("ERROR: ", "Unknown op-code %d, ScanType=%d", op, p.scan_type);
    return PAGE_END;
  }
  Char_Count++;
  return 0;
}

int page_move(DVIF_Walk *w, int op, int32_t m) {
  int scan_type = page_of(w).scan_type;
  if (DVIF_MovesDown(op))
    text_gap(scan_type, 0, m);
  else
    text_gap(scan_type, m, 0);
  return 0;
}

DVIF_Registers *page_frame(DVIF_Walk *w, size_t depth) {
  PageWalk &p = page_of(w);
  if (depth >= p.src.stack_limit) return nullptr;
  if (p.stack.size() <= depth) p.stack.resize(depth + 1);
  return &p.stack[depth];
}

int page_stack_fault(DVIF_Walk *, int op) {
  if (op == DVIF_POP) {
    message("ERROR: ", "More POPs than PUSHes");
    return 0;
  }
  message("ERROR: ", "DVI stack deeper than the document allows: the page ends");
  VF_Sync();
  return PAGE_END;
}

int page_font(DVIF_Walk *w, int, int32_t number) {
  select_font(page_of(w).d, number);
  return 0;
}

int page_fontdef(DVIF_Walk *w, int, const DVIF_FontDef *f) {
  define_font(page_of(w).d, f);
  return 0;
}

int page_special(DVIF_Walk *w, int, uint64_t length) {
  do_special(w, (int32_t)w->at, length);
  return 0;
}

int page_other(DVIF_Walk *w, int op) {
  PageWalk &p = page_of(w);
  switch (op) {
    case DVIF_NOP:
      return 0;
    case DVIF_BOP:
      DVIF_Skip(&w->in, DVIF_BOP_PARAMS);
      w->r = {p.h0, p.v0, 0, 0, 0, 0};
      if (p.scan_type == SCAN_DRAW && !dvi_bop(p.d, Paint_Page, p.h0, p.v0, p.hdiv, p.vdiv))
        return PAGE_LEAVE;
      return 0;
    case DVIF_EOP:
      if (w->depth != 0) message("ERROR: ", "Stack not empty at EOP");
      VF_Sync();
      if (p.scan_type == SCAN_DRAW) dvi_eop(p.d, Paint_Page, w->r.h, w->r.v, p.hdiv, p.vdiv);
      return PAGE_LEAVE;
    case DVIF_PRE:
    case DVIF_POST:
    case DVIF_POST_POST:
    case DVIF_UNDEFINED_1:
    case DVIF_UNDEFINED_2:
      page_message("ERROR: ", "Illegal op-code %d(decimal) inside the page", op, 0);
      return PAGE_END;
    case DVIF_PACKED_BOP:
      message("Compressed DVI file not supported by this version", "");
      return PAGE_END;
    default:
      page_message("ERROR: ", "Unknown op-code %d, ScanType=%d", op, p.scan_type);
      return PAGE_END;
  }
}

// clang-format off
const DVIF_Hooks kPageHooks = {
    nullptr, 0, fill_page, page_step,  // user, flags, fill, step
    page_char, page_rule, page_move, nullptr,  // chars, rule, move, scale
    nullptr, page_frame, page_stack_fault,  // level, frame, stack_fault
    page_font, page_fontdef, page_special, page_other  // font, fontdef, special, other
};
// clang-format on

void page_message(const char *head, const char *format, int a, int b) {
  char detail[120];
  snprintf(detail, sizeof detail, format, a, b);
  message(head, detail);
}

void draw_part(DVIFile_Struct *d, const PageSource &src, int32_t h0, int32_t v0, int32_t hdiv,
               int32_t vdiv, int scan_type) {
  if (hdiv <= 0) hdiv = 1;
  if (vdiv <= 0) vdiv = 1;
  Special_Count = Rule_Count = 0;
  Last_Math = -1;
  PSDev_EnableColorTransform(0);
  PSDev_SetColorTransformColor(iColor(5));
  Char_Count = 0;
  if (scan_type == SCAN_DRAW) PS_xlevel = 0;
  if (MaxStringChars > RUN_MAX) MaxStringChars = RUN_MAX;
  if (MaxStringChars < 1) MaxStringChars = 1;
  VF_ResetPage();
  ScanText_Gap(0);
  secondary_special = 0;
  HDivisor = (float)hdiv;
  VDivisor = (float)vdiv;
  Font = nullptr;
  Font_Size = 655360;
  PageWalk p = {d, src, scan_type, h0, v0, hdiv, vdiv, PS_DocumentTimeOuts, {}, {}, {}, 0};
  DVIF_Hooks hooks = kPageHooks;
  hooks.user = &p;
  DVIF_Walk w;
  w.hooks = &hooks;
  w.size = INT64_MAX;  // the page's data, then padding
  int code = fill_page(&w, src.offset, 0) ? DVIF_WalkOn(&w) : DVIF_WALK_NO_MEMORY;
  if (code == PAGE_LEAVE) return;
  // A page that ends without its eop still closes what it opened.
  show_pending(&w);
  VF_Sync();
  if (Page_Bracket.save_level >= 0) {
    PS_EndBracket(&Page_Bracket);
    Page_Bracket.save_level = -1;
  }
}

struct Saved {
  int32_t page;
  PS_Bracket_Struct bracket;
};

void begin_read(Saved *s, int32_t page) {
  s->page = Paint_Page;
  s->bracket = Page_Bracket;
  Page_Bracket.save_level = -1;
  Paint_Page = page;
}

void end_read(const Saved *s) {
  Paint_Page = s->page;
  Page_Bracket = s->bracket;
}

// Where a page's bytes are: 1, or 0 when the page cannot be reached.
int seek_page(DVIFile_Struct *d, int32_t page, PageSource *src) {
  if (d->index_pending && page != 0) DVI_CompleteIndex(d);
  if (!d->page_offsets || page < 0 || page >= d->pages) return 0;
  int32_t depth = d->engine ? DVI_STACK_LIMIT : d->stack_depth;
  *src = PageSource();
  src->stack_limit = (size_t)(depth > 0 ? depth : 0);
  src->offset = d->page_offsets[page];
  if (d->engine) {
    src->engine = d->engine;
    return 1;
  }
  if (!d->file) return 0;
  src->fp = d->file;
  // A page is read up to the next one at most: a page without its eop
  // never makes a reading of every page read the file again and again.
  src->end = std::max<int64_t>(d->page_offsets[page + 1], src->offset);
  // The reader names its places (DVIF_ReadSpan): the stream's own is not used.
  if (src->offset < 0) {
    message("ERROR: Can't seek correctly: ", strerror(EINVAL));
    return 0;
  }
  return 1;
}

}  // namespace

int64_t DVI_FileTime(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

int Scan_DVI(DVIFile_Struct *d, int32_t page, int scan_type) {
  if (!d) return 0;
  Saved s;
  begin_read(&s, page);
  if (scan_type == SCAN_HEADERS) {
    DVI_FreeHeaders(d);
    Headers[0] = 0;
  }
  PageSource src;
  if (seek_page(d, page, &src)) draw_part(d, src, 0, 0, 32000, 32000, scan_type);
  if (scan_type == SCAN_HEADERS) {
    if (d->headers) _xfree(d->headers, "Headers");
    d->headers = xstrdup(Headers);
  }
  end_read(&s);
  return 1;
}

namespace {

// A digest of bytes fed in any pieces: eight at a time, each step a
// bijection of the state, so one word changed changes the digest.
struct Digest {
  uint64_t h = 14695981039346656037ull;
  uint64_t carry = 0;
  int held = 0;  // bytes in carry
  uint64_t fed = 0;

  void word(uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  void feed(const uint8_t *p, size_t n) {
    fed += n;
    while (n > 0 && held > 0 && held < 8) {
      carry |= (uint64_t)*p++ << (8 * held++);
      n--;
    }
    if (held == 8) {
      word(carry);
      carry = 0;
      held = 0;
    }
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      word(w);
    }
    for (; n > 0; n--) carry |= (uint64_t)*p++ << (8 * held++);
  }
  uint64_t end() {
    word(carry);
    word(fed);
    return h;
  }
};

}  // namespace

uint64_t DVI_PageFingerprint(const DVIFile_Struct *d, int32_t page) {
  if (!d || !d->engine || !d->page_offsets || page < 0 || page >= d->pages) return 0;
  int32_t at = d->page_offsets[page], end = d->page_offsets[page + 1];
  if (at <= 0 || end < at) return 0;
  Digest digest;
  // The bop's pointer to the page before (its bytes 41 to 44) moves with
  // any change before the page and draws nothing.
  const int32_t start = at, skip_from = at + 41, skip_to = at + 45;
  while (at < end) {
    const uint8_t *bytes = nullptr;
    int32_t n = DVIBUF_Get(d->engine, at, &bytes);
    if (n <= 0 || !bytes) return 0;
    if (n > end - at) n = end - at;
    if (at == start && bytes[0] != DVIF_BOP) return 0;
    // The piece's bytes before and after the pointer.
    int32_t before = std::max(0, std::min(n, skip_from - at)), after = std::max(before, std::min(n, skip_to - at));
    digest.feed(bytes, (size_t)before);
    digest.feed(bytes + after, (size_t)(n - after));
    at += n;
  }
  // The strings with their ends: a null one differs from an empty one.
  for (char **list : {d->color_stacks, d->backgrounds}) {
    const char *text = list ? list[page] : nullptr;
    uint8_t mark = text ? 1 : 0;
    digest.feed(&mark, 1);
    if (text) digest.feed((const uint8_t *)text, strlen(text) + 1);
  }
  uint64_t h = digest.end();
  return h ? h : 1;
}

int dvi_draw_page(DVIFile_Struct *d, int32_t page, int32_t h, int32_t v, int32_t hdiv,
                  int32_t vdiv) {
  if (!d) return 1;
  Saved s;
  begin_read(&s, page);
  d->current_page = page;
  uint32_t timeouts = PS_DocumentTimeOuts, skips = DVI_StoppedSkips;
  PageSource src;
  char folder[PATH_MAX];
  GetDVICwd(d, folder, sizeof folder);
  PS_EnterRestrictedFor(folder, nullptr);
  if (!d->engine) {
    bool held = DVI_FileHeld(d);
    FILE *f = held ? d->file : DVI_OpenFile(d->path);
    if (!f) {
      message("ERROR: Can't open DVI-file: ", d->path);
    } else {
      d->file = f;
      if (DVI_FileChanged(d, f)) Prepare_DVI_File(d, f);
      if (d->index_pending && page != 0) DVI_CompleteIndex(d);
      // The colours the page starts with: the pages before it read, no others.
      DVI_KnowColours(d, page + 1);
      // A background set after content is drawn again from the page's table;
      // the second drawing takes it at bop, so two passes settle it.
      // A second drawing replaces what the first one recorded.
      int32_t stops = StopPointsCount, records = CurrDisp;
      int32_t place[5] = {SRC_File, SRC_Line, SRC_Col, SRC_Inc, SRC_Type};
      for (int pass = 0; pass < 3; pass++) {
        StopPointsCount = stops;
        CurrDisp = records;
        SRC_File = place[0], SRC_Line = place[1], SRC_Col = place[2], SRC_Inc = place[3],
        SRC_Type = place[4];
        if (!seek_page(d, page, &src)) break;
        draw_part(d, src, h, v, hdiv, vdiv, SCAN_DRAW);
        if ((uint8_t)BackGroundColor[0] <= 1 || strcmp(BackGroundColor, UsedPageColor) == 0) break;
        message("WARNING: Redraw Page for rescanned Background: ", BackGroundColor);
      }
      if (!held) {
        fclose(f);
        d->file = nullptr;
      }
    }
  } else if (page >= 0 && page < d->pages) {
    if (d->engine->mag != d->mag) {
      d->mag = d->engine->mag;
      d->magnification = (float)(d->mag / 1000.0);
    }
    if (d->engine->header_mark < 1) {
      d->open_state = 1;
      Scan_DVI(d, 0, SCAN_HEADERS);
      d->engine->header_mark = d->engine->pages;
      ReLoad_Outline(d);
    }
    if (seek_page(d, page, &src)) draw_part(d, src, h, v, hdiv, vdiv, SCAN_DRAW);
    if ((uint8_t)BackGroundColor[0] > 1 && strcmp(BackGroundColor, UsedPageColor) != 0)
      message("WARNING: DVIBUF background recovering is unsupported for: ", BackGroundColor);
  }
  PS_LeaveRestricted();
  end_read(&s);
  // What the page drew stays, under the notice that it was stopped.
  if (PS_DocumentTimeOuts != timeouts || DVI_StoppedSkips != skips)
    DVI_PageFault(d, page, PS_MakeName(PS_LookUp_Name("timeout", 0), 0));
  return 1;
}
