// Character output: one stop point per typeset character, virtual-font
// characters resolved into their packets, and runs of one font, size and
// baseline shown through the graphics layer in one call. Packets are read
// within their length, local font numbers checked against the virtual
// font's table, and virtual fonts that call each other stop at a depth.
#include <limits.h>
#include <math.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>

#include "appfont.h"
#include "devcolor.h"
#include "dvi.h"
#include "dvi_format.h"
#include "font.h"
#include "gstate.h"
#include "pageview.h"
#include "psdriver.h"
#include "xrt.h"

AppFont_Struct *Cur_font = nullptr, *Last_Font = nullptr, *Word_font = nullptr;
int32_t StrLen = 0, Word_Flag = 0, Delta = 1024;

namespace {

uint8_t StrBuf[STRBUF_MAX];
int32_t Run_Index[STRBUF_MAX];
int32_t Cur_SS = 0, BegX = 0, EndX = 0, CurY = 0, Last_SS = 0, Last_X = 0, Last_Y = 0;
const uint32_t BASE_UNSET = 0xF0F0F0F0u;
// Characters that one character of a virtual font may draw through its
// packets, nested ones included: fonts that call each other fan out.
const int32_t VF_WORK_MAX = 4096;
int32_t VF_Work = 0;
// What a page said about its virtual fonts: a font whose every character
// fails says so once, not once for each.
std::set<std::string> Said;

void say_once(const char *head, const char *detail) {
  if (Said.insert(std::string(head) + '\0' + detail).second) message(head, detail);
}

inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

const char *font_name(const AppFont_Struct *f) { return f && f->name ? f->name : ""; }

int32_t char_width(const AppFont_Struct *f, int high, int code) {
  if (high && f->width_supervector && f->width_supervector[high])
    return f->width_supervector[high][code];
  return f->widths ? f->widths[code] : 0;
}

const uint8_t *packet_of(const AppFont_Struct *f, int high, int code) {
  if (high == 0) return f->vf_code ? f->vf_code[code] : nullptr;
  if (!f->vf_code_superindex || !f->vf_code_superindex[high]) return nullptr;
  return f->vf_code_superindex[high][code];
}

// A window position of a device-space point through the CTM and LPtoDP.
tagPOINT window_point(int32_t h, int32_t v) {
  float x = h / HDivisor, y = v / VDivisor;
  PS_transform(&GC.ctm, &x, &y);
  tagPOINT p = {PS_CoordOK(x) ? (int32_t)x : 0, PS_CoordOK(y) ? (int32_t)y : 0};
  if (GC.driver && GC.driver->LPtoDP) GC.driver->LPtoDP(&p, 1);
  return p;
}

// The characters of a run set in a maths font: maths, whatever the marks say.
bool Run_Math = false;

// TeX's maths fonts (symbols, maths italic, extensions, AMS and the like),
// by the TFM names of Debian's TeX.
bool math_font(const AppFont_Struct *f) {
  static const char *const prefixes[] = {"cmmi", "cmsy", "cmex", "cmbsy", "msam", "msbm", "eufm", "eufb",
                                         "eusm", "eusb", "eurm", "eurb", "rsfs", "lmmi", "lmsy", "lmex",
                                         "lmbsy", "txmi", "txsy", "txex", "pxmi", "pxsy", "pxex", "rtxmi",
                                         "rpxmi", "stmary", "esint", "wasy", "bbm", "bbold", "mathpazo"};
  const char *name = font_name(f);
  for (const char *prefix : prefixes)
    if (strncasecmp(name, prefix, strlen(prefix)) == 0) return true;
  return false;
}

void stop_record(StopPoint_Struct *p, uint16_t code) {
  p->pos.x = p->pos.y = 0;
  p->code = code;
  p->height = 0;
  p->flags = (p->flags & 1u) | ((uint32_t)((SRC_Math | (Run_Math ? 1 : 0)) & 1) << 1) |
             ((uint32_t)(Word_Flag & 1) << 2) | ((uint32_t)SRC_Pos << 3);
  p->file = SRC_File;
  p->line = SRC_Line;
  p->column = SRC_Col;
}

// A move of the packet's scaled to the character's size.
int32_t packet_move(int32_t value, int32_t size) { return LMulDiv(value / 16, size, 65536); }

// One character's packet as it is walked: the font, its size, where the
// character's stop point is, and the packet's own stack.
struct Packet {
  AppFont_Struct *f;
  int32_t size, index, baseline;
  int depth;
  int32_t local = 0;
  DVIF_Registers stack[3];
};

Packet &walked(DVIF_Walk *w) { return *(Packet *)w->hooks->user; }

int unsupported(DVIF_Walk *w, int op) {
  char detail[200];
  snprintf(detail, sizeof detail, "ERROR: Unsupported code %d in char %d of VF font: ", op, 0);
  say_once(detail, font_name(walked(w).f));
  return 0;
}

int packet_char(DVIF_Walk *w, int op, uint32_t code) {
  Packet &k = walked(w);
  if (op > DVIF_SET1 && op != DVIF_PUT1) return unsupported(w, op);
  VFFont_Struct *lf = k.local >= 0 && k.local < APP_VF_FONTS ? &k.f->vf_struct[k.local] : nullptr;
  if (!lf || !lf->font) {
    say_once("ERROR: VF local font is not defined in font: ", font_name(k.f));
    return 0;
  }
  uint8_t c = (uint8_t)code;
  int32_t at = k.index >= 0 && w->r.v == k.baseline ? k.index : -1;
  int32_t after = VF_Show_(lf->font, LMulDiv(k.size, lf->scaled_size, 65536), &c, 1, 0, w->r.h,
                           w->r.v, at, k.baseline, k.depth + 1);
  if (op != DVIF_PUT1) w->r.h = after;
  return 0;
}

int32_t packet_scale(DVIF_Walk *w, int32_t value) { return packet_move(value, walked(w).size); }

int packet_rule(DVIF_Walk *w, int, int32_t a, int32_t b) {
  Packet &k = walked(w);
  if (a > 0 && b > 0) {
    VF_Sync();
    int32_t h = w->r.h, v = w->r.v;
    set_rule(h / HDivisor, v / VDivisor, b / HDivisor, a / VDivisor);
    if (k.index >= 0 && StopPointsList && StopPointsList[k.index].height == 0) {
      say_once("WARNING: Compute Stop Point for syntized char", "");
      StopPointsList[k.index].pos = window_point(h, v);
      StopPoint_Struct &next = StopPointsList[k.index + 1];
      if (next.code == STOP_END && next.height == 0) next.pos = window_point(wrap_add(h, b), v);
    }
  }
  return 0;
}

DVIF_Registers *packet_frame(DVIF_Walk *w, size_t depth) {
  return depth < 3 ? &walked(w).stack[depth] : nullptr;
}

int packet_stack_fault(DVIF_Walk *w, int op) {
  say_once(op == DVIF_PUSH ? "ERROR: VF Stack overflow in Font: "
                           : "ERROR: VF Stack underflow in Font: ",
           font_name(walked(w).f));
  return 0;
}

int packet_font(DVIF_Walk *w, int op, int32_t number) {
  // Checked when a character uses it.
  walked(w).local = op < DVIF_FNT1 || number < APP_VF_FONTS ? number : -1;
  return 0;
}

int packet_fontdef(DVIF_Walk *w, int op, const DVIF_FontDef *) { return unsupported(w, op); }

// A text longer than the packet is cut at its end.
int packet_special(DVIF_Walk *w, int, uint64_t length) {
  size_t got = 0;
  const uint8_t *at = DVIF_WalkText(w, length, &got);
  char head[200];
  snprintf(head, sizeof head, "Font %s special(%u): ", font_name(walked(w).f), (unsigned)got);
  char text[100];
  size_t shown = got < 99 ? got : 99;
  memcpy(text, at, shown);
  text[shown] = 0;
  say_once(("WARNING " + std::string(head)).c_str(), text);
  return 0;
}

int packet_other(DVIF_Walk *w, int op) {
  if (op == DVIF_NOP) return 0;
  if (op > DVIF_POST_POST) return unsupported(w, op);
  say_once("ERROR: invalid BOP/EOP/PRE/POST/POSTPOST in VF: ", font_name(walked(w).f));
  return 0;
}

// clang-format off
const DVIF_Hooks kPacketHooks = {
    nullptr, DVIF_WALK_CUT_TEXTS, nullptr, nullptr,  // user, flags, fill, step
    packet_char, packet_rule, nullptr, packet_scale,  // chars, rule, move, scale
    nullptr, packet_frame, packet_stack_fault,  // level, frame, stack_fault
    packet_font, packet_fontdef, packet_special, packet_other  // font, fontdef, special, other
};
// clang-format on

// One character of a virtual font: its packet with its own registers.
void run_packet(AppFont_Struct *f, int32_t size, const uint8_t *packet, int32_t h, int32_t v,
                int32_t index, int32_t baseline, int depth) {
  Packet k = {f, size, index, baseline, depth, 0, {}};
  DVIF_Hooks hooks = kPacketHooks;
  hooks.user = &k;
  DVIF_Walk w;
  DVIF_WalkMemory(&w, &hooks, packet + 2, usnum(packet, 2), 0);
  w.r.h = h;
  w.r.v = v;
  DVIF_WalkOn(&w);
}

}  // namespace

int32_t LMulDiv(int32_t a, int32_t b, int32_t c) {
  if (b == c) return a;
  if (c == 0) return 0;
  double r = (double)a * (double)b / (double)c;
  if (r >= 2147483647.0) return INT_MAX;
  if (r <= -2147483648.0) return INT_MIN;
  return (int32_t)r;
}

uint32_t usnum(const uint8_t *bytes, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | bytes[i];
  return v;
}

int32_t ssnum(const uint8_t *bytes, int n) {
  uint32_t v = usnum(bytes, n);
  if (n > 0 && n < 4 && (v >> (8 * n - 1)) & 1) v |= ~0u << (8 * n);
  return (int32_t)v;
}

void VF_ResetPage(void) {
  Said.clear();
  PageCharCnt = 0;
  Last_Font = Cur_font = Word_font = nullptr;
  StrLen = 0;
  Word_Flag = 0;
  Last_X = Last_Y = 0;
  BegX = EndX = CurY = 0;
}

int32_t VF_Show(AppFont_Struct *font, int32_t size, const uint8_t *codes, int32_t count, int high,
                int32_t h, int32_t v) {
  if (!DisplayOutput || !StopPointsList || StopPointsCount < 0 || count <= 0)
    return VF_Show_(font, size, codes, count, high, h, v, -1, v, 0);
  Word_font = font;
  Run_Math = math_font(font);
  int32_t n = StopPointsCount;
  // A word ends where the page text has a word space: interword glue (a
  // move right of more than a fifth of the font's size, never a kern) or a
  // new line, unless the line before ends in a hyphen (the word may go on:
  // the spelling tells by its source column).
  if (PageCharCnt + StrLen > 0) {
    int64_t size64 = size > 0 ? size : 655360;
    int64_t right = wrap_sub(h, Last_X), across = wrap_sub(v, Last_Y);
    if (across < 0) across = -across;
    bool line = across * 5 > size64 * 4;
    bool hyphen = line && n > 0 && StopPointsList[n].code == STOP_END && StopPointsList[n - 1].code == 45;
    if ((right * 5 > size64 || line) && !hyphen) Word_Flag ^= 1;
  }
  bool separate = false;
  if (PageCharCnt + StrLen > 0 && n > 0 && StopPointsList[n].code == STOP_END) {
    const StopPoint_Struct &prev = StopPointsList[n - 1];
    int32_t gap = wrap_sub(h, Last_X);
    bool near = v == Last_Y && gap <= 65536;
    if (SRC_Type == 4) {
      if (!(prev.column == SRC_Col && prev.line == SRC_Line && prev.file == SRC_File)) separate = true;
    } else if (SRC_Type < 3) {
      if (!near) {
        separate = true;
        if (SRC_Type == 2) SRC_Col++;
      }
    } else {
      const StopPoint_Struct &m = StopPointsList[n];
      separate = !(m.line == SRC_Line && m.column == SRC_Col);
    }
  }
  // The limit counts the separator and the end marker, so both always fit.
  if (n + (separate ? 1 : 0) + count >= STOP_POINTS_MAX)
    return VF_Show_(font, size, codes, count, high, h, v, -1, v, 0);
  if (separate) n++;
  StopPointsCount = n;
  for (int32_t i = 0; i < count; i++) {
    StopPoint_Struct &p = StopPointsList[n + i];
    p.flags = 0;
    stop_record(&p, (uint16_t)(codes[i] | (high << 8)));
    if (SRC_Col >= 0) SRC_Col = wrap_add(SRC_Col, SRC_Inc);
  }
  StopPoint_Struct &end = StopPointsList[n + count];
  end.flags = 0;
  stop_record(&end, STOP_END);
  Last_Y = v;
  h = VF_Show_(font, size, codes, count, high, h, v, n, v, 0);
  Last_X = h;
  StopPointsCount = n + count;
  return h;
}

int32_t VF_Show_(AppFont_Struct *font, int32_t size, const uint8_t *codes, int32_t count, int high,
                 int32_t h, int32_t v, int32_t first, int32_t baseline, int depth) {
  if (!font) {
    message("ERROR: There is no current DVI font", "");
    return h;
  }
  if (DVI_Trace & 2) {
    char text[128];
    int32_t n = count < 127 ? count : 127;
    memcpy(text, codes, (size_t)n);
    text[n] = 0;
    message(("Fonts: " + std::string(font_name(font)) + " -> ").c_str(), text);
  }
  if (font->vf_struct) {
    if (depth >= VF_DEPTH_MAX) {
      // A refusal is work too: a font that calls itself fans out to here.
      VF_Work++;
      say_once("ERROR: Virtual fonts nested too deep in font: ", font_name(font));
      return h;
    }
    for (int32_t i = 0; i < count; i++) {
      if (depth == 0) VF_Work = 0;
      if (++VF_Work > VF_WORK_MAX) {
        say_once("ERROR: Virtual font character draws too many characters in font: ",
                 font_name(font));
        return h;
      }
      const uint8_t *packet = packet_of(font, high, codes[i]);
      if (!packet) continue;
      int32_t advance = LMulDiv(char_width(font, high, codes[i]), size, 65536);
      run_packet(font, size, packet, h, v, first >= 0 ? first + i : -1, baseline, depth);
      h = wrap_add(h, advance);
    }
    return h;
  }
  int32_t gap = wrap_sub(h, EndX);
  if (StrLen > 0 && (font != Cur_font || size != Cur_SS || v != CurY || gap > Delta || gap < -Delta)) {
    if ((DVI_Trace & 2) && gap) {
      char n[32];
      snprintf(n, sizeof n, "%d", gap);
      message("Split Char String At X Delta =", n);
    }
    VF_Sync();
  }
  if (StrLen == 0) {
    Cur_font = font;
    Cur_SS = size;
    BegX = EndX = h;
    CurY = v;
    gap = 0;
  }
  EndX = wrap_add(EndX, gap);
  int64_t sum = 0;
  for (int32_t i = 0; i < count; i++) {
    if (StrLen == STRBUF_MAX) {  // the run buffer is full: show it and go on
      EndX = wrap_add(EndX, LMulDiv((int32_t)sum, size, 65536));
      sum = 0;
      VF_Sync();
      Cur_font = font;
      Cur_SS = size;
      BegX = EndX;
      CurY = v;
    }
    Run_Index[StrLen] = first >= 0 ? first + i : -1;
    StrBuf[StrLen++] = codes[i];
    int32_t w = char_width(font, high, codes[i]);
    sum += w;
    if (w == 0 || w == 1) {
      if (DVI_Trace & 2)
        message("WARNING: Split glyph stream after ZERO width character in font: ", font_name(font));
      EndX = wrap_add(EndX, LMulDiv((int32_t)sum, size, 65536));
      VF_Sync();
      Cur_font = font;
      Cur_SS = size;
      BegX = EndX;
      CurY = v;
      sum = 0;
    }
  }
  EndX = wrap_add(EndX, LMulDiv((int32_t)(sum > INT_MAX ? INT_MAX : sum), size, 65536));
  return EndX;
}

void VF_Sync(void) {
  if (StrLen > 0 && Cur_font) {
    if (Cur_font != Last_Font || Cur_SS != Last_SS) {
      APP_setfont(Cur_font, Cur_SS / VDivisor,
                  Cur_font->design_size > 0 ? (double)Cur_SS / Cur_font->design_size : 1);
      Last_Font = Cur_font;
      Last_SS = Cur_SS;
    }
    PageCharCnt += StrLen;
    uint32_t collect = Collect_BBox;
    bool boxed = false;
    if (Hyper_BBoxes > 1) {
      int32_t cur = Hyper_CurBBox;
      if ((uint32_t)Hyper_BBox_Base[cur] == BASE_UNSET) Hyper_BBox_Base[cur] = CurY;
      if (Hyper_BBox_Base[cur] != CurY) {
        int32_t found = -1;
        for (int32_t i = 1; i < Hyper_BBoxes; i++)
          if (Hyper_BBox_Base[i] == CurY) found = i;
        if (found < 0 && Hyper_BBoxes < 8) {
          found = Hyper_BBoxes++;
          Hyper_BBox_Base[found] = CurY;
          PSBBox_SetValue(found, 1e32f, 1e32f, -1e32f, -1e32f);
        }
        if (found >= 0) Hyper_CurBBox = found;
      }
      Collect_BBox = 0;
      PSBBox_Enable(Hyper_CurBBox, 1);
      boxed = true;
    }
    bool stops = StopPointsList != nullptr;
    PS_AppShow(BegX / HDivisor, CurY / VDivisor, StrBuf, StrLen,
               (float)wrap_sub(EndX, BegX) / HDivisor, stops ? StopPointsList : nullptr,
               stops ? Run_Index : nullptr);
    if (boxed) Collect_BBox = collect;
    if (DVI_Trace & 4) {
      char text[STRBUF_MAX + 1];
      memcpy(text, StrBuf, (size_t)StrLen);
      text[StrLen] = 0;
      message("String: ", text);
    }
  }
  StrLen = 0;
  Cur_font = nullptr;
}
