// Hyperlinks and anchors of "html:" specials and of pdfmark: link boxes
// per baseline, display records for the page view (never beyond its 1024
// records), and the writer's link annotations and destinations.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <string>

#include "devcolor.h"
#include "dvi.h"
#include "exec.h"
#include "gstate.h"
#include "opstack.h"
#include "pageview.h"
#include "pdfw_hyper.h"
#include "xrt.h"
#include "psdriver.h"
#include "save.h"

// Turns link and anchor specials into display records for the page view and into annotations and
// destinations for the writer. Link_Special opens a link: it sets the HRef state and starts
// bounding boxes that fill while the material between the tags is drawn. The next closing tag, or
// another opening one, runs close_link, which turns the boxes into output and clears HRefType.
// DVI_PdfMark instead reads one complete mark from the operand stack and needs no closing call. As
// such a special holds no html text, its target is kept in MarkLinks under Special_Position, where
// DVI_MarkLink and DVI_MarkTarget find it.
int32_t HRefType = 0, HRefLoc = 0, Hyper_BBoxes = 0, Hyper_CurBBox = 0;
// Indexed by box number, which must therefore stay below 8; BASE_UNSET stands in an entry whose
// box has no baseline yet.
int32_t Hyper_BBox_Base[8];
// Values of any length: a target is never cut.
std::string HRefBuf, HRefPDF;
// Red in the low byte, then green and blue; 0 means no border, so a black border cannot be
// expressed and BORDER_DEFAULT takes its place.
uint32_t HRefBorderColor = 0;

namespace {

const uint32_t BASE_UNSET = 0xF0F0F0F0u;
const uint32_t BORDER_DEFAULT = 0x10000;
int32_t HRefStartPos[2];
// The colour in force before the link's own colour was set; close_link puts it back.
uint32_t PlainColor = 0;

// Starts a box inside out, with its minimum above its maximum, so that the first point added sets
// all four edges and empty_box can tell that nothing was drawn.
void start_box(int32_t box) {
  Hyper_BBox_Base[box] = (int32_t)BASE_UNSET;
  PSBBox_Enable(box, 1);
  PSBBox_SetValue(box, 1e32f, 1e32f, -1e32f, -1e32f);
}

// A box edge as the writer's integer unit; a page's boxes never come near
// the limits, a hostile one is held inside them.
int32_t link_unit(float v) {
  // Written as a negated comparison so that NaN lands here too and becomes 0; converting NaN or an
  // out-of-range float to an integer is undefined.
  if (!(v > -2e9f)) return v != v ? 0 : -2000000000;
  return v < 2e9f ? (int32_t)v : 2000000000;
}

bool empty_box(int32_t i) { return Collected_BBoxes[i][0] > Collected_BBoxes[i][2]; }

// Tells whether box i lies within another box of the range, so that one area is not output twice.
// Of equal boxes the first stays: with boxes 1 and 2 alike, 2 is contained because 1 comes before
// it, while 1 is not.
bool contained(int32_t i, int32_t first, int32_t last) {
  for (int32_t j = first; j < last; j++) {
    if (j == i || empty_box(j)) continue;
    const float *a = Collected_BBoxes[i], *b = Collected_BBoxes[j];
    if (b[0] <= a[0] && b[1] <= a[1] && b[2] >= a[2] && b[3] >= a[3] &&
        (j < i || b[0] != a[0] || b[1] != a[1] || b[2] != a[2] || b[3] != a[3]))
      return true;
  }
  return false;
}

// Device coordinates to window pixels. A coordinate that PS_CoordOK refuses becomes 0 before the
// integer conversion, and without a driver mapping the truncated values are returned as they are.
tagPOINT window(float x, float y) {
  tagPOINT p = {PS_CoordOK(x) ? (int32_t)x : 0, PS_CoordOK(y) ? (int32_t)y : 0};
  if (GC.driver && GC.driver->LPtoDP) GC.driver->LPtoDP(&p, 1);
  return p;
}

void add_record(const Display_Struct &rec) {
  if (!Display || CurrDisp >= DISPLAY_MAX) return;
  Display[CurrDisp++] = rec;
}

// Ends the open link at (x, y) in page user space: restores the colour, stops the boxes, then
// writes annotations and display records from them. HRefType and HRefLoc must still be those of
// the opening tag, so the state is cleared last.
void close_link(DVIFile_Struct *d, int32_t position, float x, float y) {
  if (Show_HyperColors) PS_setRGBcolor(PlainColor);
  // Box 0 counts only when it is the sole box; with more, the boxes from 1 on are used instead.
  // With no box at all the range is still box 0, so the loops below have something to test.
  int32_t first = Hyper_BBoxes > 1 ? 1 : 0, last = Hyper_BBoxes > 0 ? Hyper_BBoxes : 1;
  bool any = false;
  for (int32_t i = first; i < last; i++) any = any || !empty_box(i);
  // A link around nothing that was drawn still gets a clickable area, from its start to x and one
  // font size high. A size of 655360 gives 655360 / 4096 = 160 units; the same size is assumed
  // when the document has no font.
  if (HRefType == 4 && !any) {
    int32_t s = d && d->fonts ? d->fonts->scaled_size : 655360;
    PS_gsave();
    PS_newpath();
    PS_moveto((float)HRefStartPos[0], (float)HRefStartPos[1], 0);
    PS_lineto(x, (float)HRefStartPos[1] - s / 4096.0f, 0);
    float box[4];
    if (PS_pathbbox(GC.path, GC.path_count, nullptr, box)) {
      // Collection is cleared while the two corners are added so that they go to this one box, and
      // the former state is put back afterwards.
      uint32_t keep = Collect_BBox;
      Collect_BBox = 0;
      PSBBox_Enable(first, 1);
      PSBBox_Add(box[0], box[1]);
      PSBBox_Add(box[2], box[3]);
      Collect_BBox = keep;
    }
    PS_grestore();
  }
  PSBBox_Enable(0, 0);
  // Without a real position in the document the boxes after the first line's are dropped; `last`
  // has to shrink along with the count.
  if (position < 1 && Hyper_BBoxes > 2) Hyper_BBoxes = 2, last = 2;
  for (int32_t i = first; i < last; i++) PSBBox_Enable(i, 0);
  any = false;
  for (int32_t i = first; i < last; i++) any = any || !empty_box(i);
  if (Writer_Kind() && HRefType == 4) {
    for (int32_t i = first; i < last; i++) {
      if (empty_box(i) || contained(i, first, last)) continue;
      const float *b = Collected_BBoxes[i];
      PDFWrite_HyperLink(link_unit(b[0]), link_unit(b[1]), link_unit(b[2]), link_unit(b[3]),
                         HRefBuf.c_str(), HRefPDF.c_str());
    }
    SVGWrite_EndLink();
  }
  // An end tag with no anchor open leaves no record of no kind.
  if (DisplayOutput && Display && CurrDisp < DISPLAY_MAX && HRefType) {
    if (!any) {
      // Rectangles in window pixels, as the links' boxes are: (x, y) is a
      // point of page user space.
      float u = x, v = y;
      PS_transform(&GC.ctm, &u, &v);
      tagPOINT p = window(u, v);
      if (DisplayOutput == 1 && Show_InvisibleAnchors) {
        if (GC.driver && GC.driver->SetIcon) GC.driver->SetIcon(x, y, nullptr, 19, 22);
        // The rectangle matches the 19 by 22 icon: for p = (100, 200) it spans x 96 to 115 and y
        // 183 to 205. The icon itself is placed in user space, the record in window pixels.
        Display_Struct rec = {HRefType, 0, HRefLoc, p.x - 4, p.x + 15, p.y - 17, p.y + 5, 0};
        add_record(rec);
      } else if (DisplayOutput >= 2 && HRefType == 3) {
        // A one-pixel record keeps the position of an anchor that has no visible extent.
        Display_Struct rec = {HRefType, 0, HRefLoc, p.x, p.x + 1, p.y, p.y + 1, 0};
        add_record(rec);
      }
    } else {
      for (int32_t i = first; i < last; i++) {
        if (empty_box(i) || contained(i, first, last)) continue;
        const float *b = Collected_BBoxes[i];
        tagPOINT p0 = window(b[0], b[1]), p1 = window(b[2], b[3]);
        Display_Struct rec = {HRefType, 0, HRefLoc, p0.x, p1.x, p0.y, p1.y, HRefBorderColor};
        add_record(rec);
      }
    }
  }
  HRefType = 0;
  Hyper_BBoxes = 0;
}

uint32_t color_of(int32_t index) {
  uint32_t c = iColor(index);
  return c;
}

// The "pdf" key's /Border and /C, run inside save and restore.
void pdf_border(const char *value) {
  int32_t depth = PS_VSP;
  // The value runs as PostScript and may define or allocate things; the save lets the restore
  // below undo that. The results must be read from the stack before the restore.
  int32_t level = PS_save();
  int code = PS_exec_String(value);
  bool border = false, colored = false;
  uint32_t rgb = 0;
  if (!code) {
    // Reads what the text left above the former stack depth as key and value pairs; an odd last
    // object is ignored, and a key that is no name ends the reading.
    for (int32_t i = depth; i + 1 < PS_VSP; i += 2) {
      const PSOBJ_Struct &k = PS_VStack[i], &v = PS_VStack[i + 1];
      if (PS_TYPE(k) != PST_NAME) {
        message("ERROR: Invalid pdf-keys: ", value);
        break;
      }
      const char *name = PS_Name(k.value.i);
      bool is_border = name && strcmp(name, "Border") == 0, is_c = name && strcmp(name, "C") == 0;
      if (!is_border && !is_c) continue;
      if ((PS_TYPE(v) != PST_ARRAY && PS_TYPE(v) != PST_PACKEDARRAY) || v.length != 3 ||
          PS_TYPE(v) == PST_PACKEDARRAY) {
        message(is_border ? "ERROR: Invalid type of Border: " : "ERROR: Invalid type of 'C': ", value);
        continue;
      }
      float f[3];
      bool ok = true;
      for (int j = 0; j < 3; j++) {
        const PSOBJ_Struct &e = v.value.a[j];
        if (PS_TYPE(e) == PST_INTEGER) f[j] = (float)e.value.i;
        else if (PS_TYPE(e) == PST_REAL) f[j] = e.value.f;
        else ok = false;
      }
      if (!ok) {
        message(is_border ? "ERROR: Invalid number type of Border width: "
                          : "ERROR: Invalid number type of Color component: ",
                value);
        continue;
      }
      if (is_border) {
        // The third number is the line width; a width of 0 or less means no border.
        border = f[2] > 0;
      } else {
        colored = true;
        uint32_t c[3];
        for (int j = 0; j < 3; j++) {
          float x = f[j] * 255;
          // Clamped, then truncated: /C [1 0.5 0] gives 255, 127 and 0, packed as 0x007FFF.
          c[j] = x <= 0 ? 0 : (x >= 255 ? 255 : (uint32_t)x);
        }
        rgb = c[0] | (c[1] << 8) | (c[2] << 16);
      }
    }
  }
  // Never raised: the text may have taken more than it left.
  if (PS_CallbackEnd(depth, code, nullptr, "pdf link keys") > 0) PS_VSP = depth;
  if (level >= 0) PS_restore(level, 1);
  // A colour without a border shows nothing, and black would read as "no border", so it is
  // replaced by the default.
  HRefBorderColor = !border ? 0 : (colored && rgb ? rgb : BORDER_DEFAULT);
}

}  // namespace

// Handles one "html:" special at (h, v). The text is changed in place, so the caller must pass a
// writable buffer, and hdiv and vdiv must not be 0. Links do not nest: an opening tag first closes
// the link that is still open.
void Link_Special(DVIFile_Struct *d, int32_t position, char *text, int32_t h, int32_t v,
                  int32_t hdiv, int32_t vdiv) {
  float x = (float)(h / hdiv), y = (float)(v / vdiv);
  // In "html:</a>" the slash is the character at index 6.
  bool closing = strlen(text) > 6 && text[6] == '/';
  if (closing || HRefType) close_link(d, position, x, y);
  if (closing) return;
  if (strncasecmp(text, "html:<a", 7) != 0) return;
  HRefType = 0;
  HRefPDF = "/Border[0 0 0]";
  HRefBorderColor = Show_HyperBorder_Always ? (color_of(9) ? color_of(9) : BORDER_DEFAULT) : 0;
  HRefStartPos[0] = (int32_t)x;
  HRefStartPos[1] = (int32_t)y;
  size_t n = strlen(text);
  if (n && text[n - 1] == '>') text[n - 1] = 0;
  int writing = Writer_Kind();
  if ((DisplayOutput || writing) && Show_HyperAnchors) {
    PlainColor = GC.rgb_packed;
    char *rest = text + 7, *key, *value;
    // Keys are taken from left to right, and "do" and "pdf" end the reading. An href must
    // therefore stand before "pdf", or HRefType stays 0 and no link is opened.
    while ((rest = ScanKeyVal(rest, &key, &value))) {
      if (!value) {
        message("Loss address/name for hyperkey:", key);
        break;
      }
      if (strcasecmp(key, "href") == 0) {
        HRefType = 4;
        if (writing) {
          HRefBuf = value;
          // Paired with SVGWrite_EndLink in close_link, which runs for type 4 while a writer is
          // active.
          SVGWrite_BeginLink(HRefBuf.c_str());
        }
        if (Show_HyperColors) PS_setRGBcolor(color_of(3));
      } else if (strcasecmp(key, "name") == 0) {
        HRefType = 3;
        if (Show_HyperColors) PS_setRGBcolor(color_of(2));
        // Names containing "@line." are not registered as destinations in the written file.
        if (writing && !strstr(value, "@line.")) PDFWrite_RegisterDestination(value, Paint_Page, y);
      } else if (strcasecmp(key, "do") == 0) {
        HRefType = 2;
        if (Show_HyperColors) PS_setRGBcolor(color_of(4));
        break;
      } else if (strcasecmp(key, "pdf") == 0) {
        HRefPDF = value;
        if (DisplayOutput && !Show_HyperBorder_Always && Show_HyperBorder) pdf_border(value);
        if (writing) {
          if (Show_HyperBorder_Always) {
            uint32_t c = color_of(9);
            char keys[96];
            // The writer wants components from 0 to 1, so 0x0000FF becomes /C[1 0 0].
            snprintf(keys, sizeof keys, "/Border[0 0 1] /C[%g %g %g]", (c & 255) / 255.0,
                     ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0);
            HRefPDF = keys;
          } else if (!Show_HyperBorder) {
            HRefPDF = "/Border[0 0 0]";
          }
        }
        break;
      } else {
        message("Unknown Anchor key: ", key);
        break;
      }
    }
  }
  if (!HRefType) return;
  start_box(0);
  Hyper_CurBBox = 0;
  Hyper_BBoxes = 1;
  // A named anchor makes do with box 0; the other kinds also start box 1 and make it the current
  // one.
  if (HRefType != 3) {
    start_box(1);
    Hyper_CurBBox = 1;
    Hyper_BBoxes = 2;
  }
  if (DisplayOutput && Display && CurrDisp < DISPLAY_MAX) {
    // A provisional record in the next free slot; CurrDisp is not advanced, so the first record
    // close_link adds overwrites it.
    Display[CurrDisp] = {HRefType, 0, position, 0, 0, 0, 0, 0};
    HRefLoc = position;
  }
}

// ---- pdfmark ----
int32_t Special_Position = -1;
// hyperref's DVI driver marks links and anchors with pdfmark. The marks
// are read as the objects they are, never copied: a link goes to a named
// destination or a web address, with the look keys the link specials
// allow; anchors register destinations. Other kinds and keys do nothing.
namespace {

struct MarkLink {
  const DVIFile_Struct *document;
  std::string text, target;
};
// Keyed by the special's position and held for one document at a time: set_mark_link empties the
// map when another document's link arrives. The document pointer is compared, never followed.
std::map<int32_t, MarkLink> MarkLinks;

// The link as the view reads an html link's; false for a target no quote
// can hold.
bool set_mark_link(const DVIFile_Struct *d, int32_t position, const std::string &target) {
  bool quote = target.find('"') == std::string::npos;
  if (!quote && target.find('\'') != std::string::npos) return false;
  // A target containing a double quote is wrapped in single quotes; one with both kinds cannot be
  // written as an attribute and is refused above.
  std::string q = quote ? "\"" : "'";
  if (!MarkLinks.empty() && MarkLinks.begin()->second.document != d) MarkLinks.clear();
  MarkLinks[position] = {d, "html:<a href=" + q + target + q + ">", target};
  return true;
}

// Looks through the pairs in stack slots first to last - 1 and returns the first match. The
// pointer leads into the operand stack, so it holds only until the stack changes.
const PSOBJ_Struct *mark_value(int32_t first, int32_t last, const char *key) {
  for (int32_t i = first; i + 1 < last; i += 2) {
    const PSOBJ_Struct &k = PS_VStack[i];
    const char *name = PS_TYPE(k) == PST_NAME ? PS_Name((int32_t)k.value.i) : nullptr;
    if (name && strcmp(name, key) == 0) return &PS_VStack[i + 1];
  }
  return nullptr;
}

// A name's or a string's text, or false.
bool text_of(const PSOBJ_Struct *o, std::string *out) {
  if (!o) return false;
  if (PS_TYPE(*o) == PST_NAME) {
    const char *n = PS_Name((int32_t)o->value.i);
    if (!n) return false;
    *out = n;
    return true;
  }
  if (PS_TYPE(*o) != PST_STRING) return false;
  out->assign((const char *)o->value.s, o->length);
  // The texts are handed on as C strings, so one with a zero byte inside would be cut short; it is
  // refused. `out` has been overwritten even then.
  return out->find('\0') == std::string::npos;
}

bool number_of(const PSOBJ_Struct &o, float *v) {
  if (PS_TYPE(o) == PST_INTEGER) *v = (float)o.value.i;
  else if (PS_TYPE(o) == PST_REAL) *v = o.value.f;
  else return false;
  return PS_CoordOK(*v);
}

// An array of n numbers as PDF text ("[a b c]"), or false.
bool numbers_text(const PSOBJ_Struct *o, int n, std::string *out, float *values = nullptr) {
  if (!o || PS_TYPE(*o) != PST_ARRAY || o->length != n) return false;
  *out = "[";
  for (int i = 0; i < n; i++) {
    float v;
    if (!number_of(o->value.a[i], &v)) return false;
    if (values) values[i] = v;
    char b[32];
    snprintf(b, sizeof b, i ? " %g" : "%g", (double)v);
    *out += b;
  }
  *out += "]";
  return true;
}

// The value of key in a dictionary, or null.
const PSOBJ_Struct *dict_value(const PSOBJ_Struct *d, const char *key) {
  if (!d || PS_TYPE(*d) != PST_DICT) return nullptr;
  return PS_dictvalue(d->value.d, PS_LookUp_Name(key, 0));
}

// Where a link annotation goes: "#name", a web address, or false.
bool link_target(int32_t first, int32_t last, std::string *target) {
  std::string dest;
  if (text_of(mark_value(first, last, "Dest"), &dest)) {
    *target = "#" + dest;
    return true;
  }
  const PSOBJ_Struct *action = mark_value(first, last, "Action");
  if (!action) action = mark_value(first, last, "A");
  std::string kind;
  if (!text_of(dict_value(action, "Subtype"), &kind) && !text_of(dict_value(action, "S"), &kind)) return false;
  if (kind == "URI") return text_of(dict_value(action, "URI"), target) && !target->empty();
  if (kind == "GoTo" && text_of(dict_value(action, "D"), &dest)) {
    *target = "#" + dest;
    return true;
  }
  return false;
}

void mark_link(int32_t first, int32_t last) {
  std::string subtype, target, keys, text;
  if (!text_of(mark_value(first, last, "Subtype"), &subtype) || subtype != "Link") return;
  float r[4];
  if (!numbers_text(mark_value(first, last, "Rect"), 4, &text, r)) return;
  if (!link_target(first, last, &target)) {
    message("pdfmark: link without a destination or web address left out", "");
    return;
  }
  if (numbers_text(mark_value(first, last, "Border"), 3, &text)) keys += "/Border " + text;
  const PSOBJ_Struct *color = mark_value(first, last, "Color");
  if (numbers_text(color ? color : mark_value(first, last, "C"), 3, &text)) keys += " /C " + text;
  std::string h;
  if (text_of(mark_value(first, last, "H"), &h) && (h == "I" || h == "N" || h == "O" || h == "P")) keys += " /H /" + h;
  // The rectangle is in user space at the mark, as pdfmark has it.
  float x[4] = {r[0], r[2], r[0], r[2]}, y[4] = {r[1], r[1], r[3], r[3]};
  float box[4] = {1e32f, 1e32f, -1e32f, -1e32f};
  // All four corners are needed under rotation: a 10 by 10 square turned by 45 degrees spans about
  // -7.07 to 7.07 across, while its lower left and upper right corners alone would give a width of
  // 0.
  for (int i = 0; i < 4; i++) {
    PS_transform(&GC.ctm, &x[i], &y[i]);
    box[0] = std::min(box[0], x[i]);
    box[1] = std::min(box[1], y[i]);
    box[2] = std::max(box[2], x[i]);
    box[3] = std::max(box[3], y[i]);
  }
  if (Writer_Kind() == 1) {
    PDFWrite_HyperLink(link_unit(box[0]), link_unit(box[1]), link_unit(box[2]), link_unit(box[3]),
                       target.c_str(), keys.c_str());
    return;
  }
  // The page view: a link record whose target the view reads as an html
  // link's (the special's own text is PostScript).
  if (Writer_Kind() || !DisplayOutput || !Display || CurrDisp >= DISPLAY_MAX || !Show_HyperAnchors) return;
  // The target is stored before the record is added, since the record carries just the position
  // under which the view looks it up.
  if (!set_mark_link(dvi, Special_Position, target)) return;
  tagPOINT p0 = window(box[0], box[1]), p1 = window(box[2], box[3]);
  add_record({4, 0, Special_Position, p0.x, p1.x, p0.y, p1.y, 0});
}

void mark_destination(int32_t first, int32_t last) {
  std::string name;
  if (!text_of(mark_value(first, last, "Dest"), &name) || name.empty()) return;
  float x = GC.current_point[0], y = GC.current_point[1];
  // The current point is in device space; the inverse page matrix brings it back to page user
  // space, the same space as the y that Link_Special registers.
  PS_Matrix page;
  DVI_PageMatrix(&page);
  PS_itransform(&page, &x, &y);
  PDFWrite_RegisterDestination(name.c_str(), Paint_Page, PS_CoordOK(y) ? y : 0);
}

}  // namespace

// Takes the operands from the topmost mark up, with the kind as the last one. For "mark /Dest /x
// /DEST" at the stack's bottom, the mark is slot 0, the pairs are slots 1 and 2 and the kind is
// slot 3. On an error the stack is left as it was; otherwise the mark and all above it are popped,
// even for a kind that is ignored.
int DVI_PdfMark(void) {
  int32_t at = PS_VSP - 1;
  while (at >= 0 && PS_TYPE(PS_VStack[at]) != PST_MARK) at--;
  if (at < 0) return unmatchedmark;
  if (PS_VSP - 1 <= at || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_NAME) return typecheck;
  const char *kind = PS_Name((int32_t)PS_VStack[PS_VSP - 1].value.i);
  // Links reach the PDF export and the page view; destinations the export
  // (the view finds them by scanning, DVI_MarkDestination).
  if (kind && strcmp(kind, "ANN") == 0) mark_link(at + 1, PS_VSP - 1);
  else if (kind && strcmp(kind, "DEST") == 0 && Writer_Kind() == 1) mark_destination(at + 1, PS_VSP - 1);
  PS_VSP = at;
  return 0;
}

// Null when the position has no link or belongs to another document. The text stays valid until
// that entry is replaced or the map is cleared.
const char *DVI_MarkLink(const DVIFile_Struct *d, int32_t position) {
  auto it = MarkLinks.find(position);
  return it != MarkLinks.end() && it->second.document == d ? it->second.text.c_str() : nullptr;
}

const char *DVI_MarkTarget(const DVIFile_Struct *d, int32_t position) {
  auto it = MarkLinks.find(position);
  return it != MarkLinks.end() && it->second.document == d ? it->second.target.c_str() : nullptr;
}

// Stores a link target without running its pdfmark; 0 for a null document, a target with a zero
// byte or one that no quote can hold.
int DVI_SetMarkLink(const DVIFile_Struct *d, int32_t position, const std::string &target) {
  return d && target.find('\0') == std::string::npos && set_mark_link(d, position, target);
}

// Finds a destination's name by scanning the special's text, without running it. The search is
// case-sensitive, so "/Dest" does not match the "/DEST" before pdfmark. `name` may hold a partial
// text when the result is false.
bool DVI_MarkDestination(const char *text, std::string *name) {
  if (strncasecmp(text, "ps:", 3) != 0 || !strstr(text, "/DEST pdfmark")) return false;
  const char *at = strstr(text, "/Dest");
  if (!at) return false;
  at += 5;
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') at++;
  name->clear();
  if (*at == '/') {
    for (at++; *at && !strchr(" \t\r\n()<>[]{}/%", *at); at++) *name += *at;
  } else if (*at == '(') {
    // Counts nested parentheses, so "(a(b)c)" yields a(b)c. A backslash is dropped and the
    // character after it is kept without counting; a string that never closes is refused.
    int open = 1;
    for (at++; *at; at++) {
      if (*at == '\\' && at[1]) {
        *name += *++at;
        continue;
      }
      if (*at == '(') open++;
      if (*at == ')' && --open == 0) break;
      *name += *at;
    }
    if (open) return false;
  } else {
    return false;
  }
  return !name->empty();
}
