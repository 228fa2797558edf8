// Whole Type 1 fonts into TrueType (quadratic glyf outlines with generated
// hints) or OpenType ('CFF ' outlines) files, with the fixed tables.
#include "ps2ttf.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "dict.h"
#include "findel.h"
#include "kernelcase.h"
#include "psfile.h"
#include "psobj.h"
#include "t1cs.h"
#include "t1ttf.h"
#include "ttf_ps.h"
#include "ttfencode.h"
#include "xrt.h"

// Converts one Type 1 font into a complete sfnt file, started by PS2TTF_Convert. The font's
// dictionaries are examined first, then the glyphs are made, either as TrueType outlines through
// Process_CharString or as a CFF program through Add_CFFTable, and the remaining tables follow.
// That order matters because those tables read FontBBox, profile and CVT, which are reset before
// the glyphs and filled while they are made. MakeOTF, chosen by the output's file name, steers the
// differences between both formats. These globals hold one conversion at a time, while Work owns
// its temporary arrays.
PS2TTF_Struct PS2TTF;

// StandardEncoding codes to Unicode; where the published mapping allows
// two values, the first one it lists.
// clang-format off
extern const uint16_t Standard_to_Unicode_Map[256] = {
#define R8(a) a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2019, R8(0x28),
    R8(0x30), R8(0x38), R8(0x40), R8(0x48), R8(0x50), R8(0x58),
    0x2018, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, R8(0x68), R8(0x70),
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0xA1, 0xA2, 0xA3, 0x2215, 0xA5, 0x192, 0xA7,
    0xA4, 0x27, 0x201C, 0xAB, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0, 0x2013, 0x2020, 0x2021, 0x2219, 0, 0xB6, 0x2022,
    0x201A, 0x201E, 0x201D, 0xBB, 0x2026, 0x2030, 0, 0xBF,
    0, 0x60, 0xB4, 0x2C6, 0x2DC, 0x2C9, 0x2D8, 0x2D9,
    0xA8, 0, 0x2DA, 0xB8, 0, 0x2DD, 0x2DB, 0x2C7,
    0x2014, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0xC6, 0, 0xAA, 0, 0, 0, 0, 0x141, 0xD8, 0x152, 0xBA, 0, 0, 0, 0,
    0, 0xE6, 0, 0, 0, 0x131, 0, 0, 0x142, 0xF8, 0x153, 0xDF, 0, 0, 0, 0,
#undef R8
};
// clang-format on

namespace {

// Working data of one conversion, freed however it ends.
struct Work {
  int32_t *names = nullptr;  // name ID per glyph index
  int32_t room = 0;
  // Glyph index by character code, one page per high byte, allocated at first use. An entry of 0
  // stands for glyph 0, which is also what an unmapped code gets.
  uint32_t *pages[256] = {};
  // Set only after the file is written, so the early returns free everything without the closing
  // messages.
  bool written = false;
  ~Work() {
    if (written) message("MakeTTF: ", "free GlyfName");
    free(names);
    if (written) message("MakeTTF: ", "free UniMap's");
    for (uint32_t *&p : pages) free(p);
    if (written) message("MakeTTF: ", "The End");
  }
  // Returns null when memory runs out, so callers test it before storing.
  uint32_t *page(int p) {
    if (!pages[p]) pages[p] = (uint32_t *)calloc(256, sizeof(uint32_t));
    return pages[p];
  }
};

// The values the font gives the tables, besides PS2TTF's.
struct Font {
  PS_Dict_Struct *dict;
  PSOBJ_Struct *matrix;
  // Points to a static buffer in examine, which the next conversion overwrites.
  const char *font_name;
  char unique[64 + 128];
  const uint8_t *notice;
  int32_t notice_len;
  int32_t units;
};

PSOBJ_Struct *entry(PS_Dict_Struct *d, const char *key) {
  return d ? PS_dictvalue(d, PS_LookUp_Name(key, 0)) : nullptr;
}

bool is_array(const PSOBJ_Struct *o) { return o && PS_IsArray(*o); }

// The leading decimal digits of a setting; the default without one.
int32_t setting(const char *key, int32_t fallback) {
  // The fallback serves only a missing key. A value such as "12x" gives 12, and one without
  // leading digits gives 0.
  const char *v = KRVValue("PS2TTF", key);
  if (!v) return fallback;
  int32_t n = 0;
  // Digits stop counting once n is above 100000000, so the largest result is 1000000009, which
  // still fits an int32_t.
  for (; *v >= '0' && *v <= '9'; v++) n = n > 100000000 ? n : n * 10 + (*v - '0');
  return n;
}

int32_t inconsistent(const char *reason) {
  message("Convert to TTF ERROR: Inconsistent font: ", reason);
  return invalidfont;
}

// Hands out a pointer into the font's own string, not a copy, so the length has to travel with it.
// On false both outputs are left as they were.
bool text_of(const PSOBJ_Struct *o, const uint8_t **text, int32_t *len) {
  if (!o || PS_TYPE(*o) != PST_STRING) return false;
  *text = o->value.s;
  *len = o->length;
  return true;
}

// Step by step through the font's dictionaries; the first fault ends it.
int32_t examine(Font *f) {
  // This comes first because the steps below read T1CS.PrivateDict, which belongs to the font set
  // here.
  const char *fault = T1CS_SetFont(f->dict);
  if (fault) return inconsistent(fault);
  f->matrix = entry(f->dict, "FontMatrix");
  if (!f->matrix) return inconsistent("No FontMatrix");
  PSOBJ_Struct *m = f->matrix->value.a;
  if (!is_array(f->matrix) || f->matrix->length != 6) return inconsistent("Invalid FontMatrix");
  for (int i = 0; i < 6; i++)
    if (!PS_IsNumber(m[i])) return inconsistent("Invalid FontMatrix");
  // The em must be a size an sfnt font can have.
  float scale = PS_AsFloat(m[0]);
  // The added 0.1 makes up for float rounding before the cast truncates: 0.001 stored as a float
  // has an inverse just below 1000, which becomes about 1000.1 and then 1000, not 999.
  double units = scale > 0 ? 1.0 / scale + 0.1 : 0;
  // Written as a negated range so that NaN is refused too. A zero or negative scale arrives here
  // as 0 and fails as well.
  if (!(units >= 16 && units <= 16384)) return inconsistent("Invalid FontMatrix");
  f->units = (int32_t)units;
  // The slant as a ratio of x to y: a matrix with 0.001 and 0.000212 gives 0.212. AddPoint shifts
  // each point by this times its height.
  T1TTF.Skewing = PS_AsFloat(m[2]) == 0 ? 0 : PS_AsFloat(m[2]) / scale;
  if (!entry(T1CS.PrivateDict, "Subrs")) return inconsistent("No Subrs");
  PSOBJ_Struct *name = entry(f->dict, "FontName");
  if (!name) return inconsistent("No FontName");
  // Static because f->font_name goes on pointing to it after the return. A longer name is cut to
  // 127 bytes.
  static char name_text[128];
  if (PS_TYPE(*name) == PST_NAME && PS_Name(name->value.i)) {
    snprintf(name_text, sizeof name_text, "%s", PS_Name(name->value.i));
  } else if (PS_TYPE(*name) == PST_STRING) {
    snprintf(name_text, sizeof name_text, "%.*s", (int)name->length, (const char *)name->value.s);
  } else {
    return inconsistent("No FontName");
  }
  f->font_name = name_text;
  PSOBJ_Struct *uid = entry(T1CS.PrivateDict, "UniqueID");
  if (uid && PS_TYPE(*uid) == PST_INTEGER)
    snprintf(f->unique, sizeof f->unique, "%ld", (long)uid->value.i);
  else
    snprintf(f->unique, sizeof f->unique, "Tilvex:%s", f->font_name);
  PSOBJ_Struct *info = entry(f->dict, "FontInfo");
  if (!info || PS_TYPE(*info) != PST_DICT) return inconsistent("No FontInfo");
  PS2TTF.FontInfo = info->value.d;
  // Notice and version have substitutes, but a missing FullName ends the conversion, since
  // style_names derives the style from it.
  if (!text_of(entry(PS2TTF.FontInfo, "Notice"), &f->notice, &f->notice_len)) {
    f->notice = (const uint8_t *)"Unknown";
    f->notice_len = 7;
  }
  if (!text_of(entry(PS2TTF.FontInfo, "FullName"), &PS2TTF.FullName, &PS2TTF.FullNameLen))
    return inconsistent("No FontInfo/FullName");
  if (!text_of(entry(PS2TTF.FontInfo, "version"), &PS2TTF.Version, &PS2TTF.VersionLen)) {
    PS2TTF.Version = (const uint8_t *)"0.00";
    PS2TTF.VersionLen = 4;
  }
  return 0;
}

void set_text(const char *text, const uint8_t **to, int32_t *len) {
  *to = (const uint8_t *)text;
  *len = (int32_t)strlen(text);
}

// Finds the subfamily name. If FullName starts with the family name, the rest is the style: "Foo
// Light" in family "Foo" gives "Light", and plain "Foo" gives "Regular". Otherwise the style comes
// from weight and angle, and FullName is replaced by family plus style.
void style_names() {
  const uint8_t *full = PS2TTF.FullName;
  int32_t n = PS2TTF.FullNameLen;
  if (n >= FamilyLen && memcmp(full, Family, (size_t)FamilyLen) == 0) {
    int32_t at = FamilyLen;
    while (at < n && full[at] < '!') at++;
    if (at < n) {
      // This points into FullName, so it isn't terminated and is valid only together with its
      // length.
      PS2TTF.SubFamily = full + at;
      PS2TTF.SubFamilyLen = n - at;
    } else {
      set_text("Regular", &PS2TTF.SubFamily, &PS2TTF.SubFamilyLen);
    }
    return;
  }
  bool bold = FontWeight >= 500, italic = ItalicAngle != 0;
  const char *style = bold ? (italic ? "Bold Italic" : "Bold") : (italic ? "Italic" : "Regular");
  set_text(style, &PS2TTF.SubFamily, &PS2TTF.SubFamilyLen);
  std::string composed((const char *)Family, (size_t)FamilyLen);
  if (bold || italic) composed += std::string(" ") + style;
  if (composed.size() > sizeof PS2TTF.buf - 1) {
    message("WARNING: full name cut to 127 bytes: ", composed.c_str());
    composed.resize(sizeof PS2TTF.buf - 1);
  }
  // The text moves to the global buffer because FullName is still read when the name table is
  // made, long after the local string is gone. The extra byte is the terminator.
  memcpy(PS2TTF.buf, composed.c_str(), composed.size() + 1);
  set_text(PS2TTF.buf, &PS2TTF.FullName, &PS2TTF.FullNameLen);
  message("FullName=", PS2TTF.buf);
}

// Pairs of BlueValues or OtherBlues as zones; 0, or invalidfont.
int32_t read_zones(const char *key, bool first_bottom_only) {
  PSOBJ_Struct *v = entry(T1CS.PrivateDict, key);
  // Both arrays may be absent, which simply adds no zones.
  if (!v) return 0;
  std::string what = std::string("Invalid ") + key;
  if (!is_array(v)) return inconsistent((what + " type").c_str());
  for (int32_t i = 0; i < v->length; i++)
    if (!PS_IsNumber(v->value.a[i]))
      return inconsistent(("Invalid type in " + std::string(key) + " array").c_str());
  // An odd last value has no partner and is ignored.
  for (int32_t i = 0; i + 1 < v->length; i += 2) {
    if (T1TTF.Zones >= T1TTF_ZONES) {
      message("WARNING: more than 64 alignment zones, the rest are dropped: ", key);
      break;
    }
    T1TTF_Zone &z = T1TTF.Zone[T1TTF.Zones];
    z.lower = iround(PS_AsFloat(v->value.a[i]));
    z.upper = iround(PS_AsFloat(v->value.a[i + 1]));
    // The first pair of BlueValues is the baseline zone, matched by bottom edges, and its later
    // pairs are matched by top edges. With [-15 0 700 715], -15 to 0 is a bottom zone and 700 to
    // 715 a top zone. OtherBlues gives bottom zones only.
    z.top = first_bottom_only && i > 0 ? 1 : 0;
    T1TTF.Zones++;
  }
  return 0;
}

// Resets the zones left by the previous font, which T1TTF_ClearGlyph doesn't touch. BlueValues go
// in before OtherBlues, and since align_to_zone takes the first match, they win where zones
// overlap.
int32_t zones() {
  T1TTF.Zones = 0;
  T1TTF.BlueFuzz = 1;
  if (int32_t e = read_zones("BlueValues", true)) return e;
  if (int32_t e = read_zones("OtherBlues", false)) return e;
  PSOBJ_Struct *fuzz = entry(T1CS.PrivateDict, "BlueFuzz");
  if (fuzz) {
    if (PS_TYPE(*fuzz) == PST_INTEGER)
      T1TTF.BlueFuzz = fuzz->value.i;
    else
      message("WARNING: Invalid BlueFuzz type in the font", "");
  }
  return 0;
}

// StandardEncoding is looked up once; later fonts use the same array.
void standard_encoding() {
  static PSOBJ_Struct kept;
  static bool have = false;
  if (!have && is_array(&T1CS.StandardEncoding) && T1CS.StandardEncoding.length == 256) {
    kept = T1CS.StandardEncoding;
    have = true;
  }
  if (have) T1CS.StandardEncoding = kept;
  // Null without a usable array; opentype_maps then leaves out the codes it would find through it.
  PS2TTF.StandardEncoding = have ? kept.value.a : nullptr;
}

// An encoding counts as Unicode as soon as one of its 256 slots holds an array. The slot number is
// then the high byte of the code and the place in the array the low byte.
bool unicode_encoding(const PSOBJ_Struct *encoding) {
  for (int i = 0; i < 256; i++)
    if (is_array(&encoding[i])) return true;
  return false;
}

bool real_name(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_NAME && o.value.i != T1CS.NotdefID && o.value.i >= 0;
}

// An upper limit for the glyphs the encoding can ask for: repeated names count each time, and so
// do names past the 256th of a page.
int32_t count_names(const PSOBJ_Struct *encoding) {
  int32_t n = 0;
  for (int i = 0; i < 256; i++) {
    if (real_name(encoding[i])) n++;
    if (!is_array(&encoding[i])) continue;
    for (int32_t k = 0; k < encoding[i].length; k++) n += real_name(encoding[i].value.a[k]);
  }
  return n;
}

// The names of one page: at most 256, more are reported and left out.
int32_t page_names(const PSOBJ_Struct &element, int p, const PSOBJ_Struct **names) {
  *names = element.value.a;
  if (element.length <= 256) return element.length;
  char text[64];
  snprintf(text, sizeof text, "Invalid size = %d of slot %d", (int)element.length, p);
  message("ERROR-PFB-OTF: ", text);
  return 256;
}

// Records the name under the new glyph's index. On failure it returns 0, so the code being mapped
// falls back to glyph 0.
int32_t add_glyph(TTFHeader *font, int32_t contours, int32_t *ends, TTFPoint *points,
                  int32_t advance, int32_t name, Work *w) {
  int32_t index = Add_TTF_Glyph(font, contours, ends, points, (uint32_t)advance);
  if (index < 0 || index >= w->room) return 0;
  w->names[index] = name;
  return index;
}

// Glyph 0 is a plain box, never the font's own .notdef.
void notdef_glyph(TTFHeader *font, Work *w) {
  // The box spans 100 to 600 in an advance of 700, leaving 100 on either side. A first value of 1
  // marks a contour's start, and -1 means the point refers to no stem.
  TTFPoint box[4] = {
      {1, 100, 100, -1, -1}, {1, 100, 600, -1, -1}, {1, 600, 600, -1, -1}, {1, 600, 100, -1, -1}};
  // One contour ending at point 3; the entry after the last contour holds the point count, as in
  // convert_glyph below.
  int32_t ends[2] = {3, 4};
  add_glyph(font, 1, ends, box, 700, T1CS.NotdefID, w);
}

int32_t convert_glyph(TTFHeader *font, int32_t code, int32_t name, Work *w) {
  PSOBJ_Struct *cs = PS_dictvalue(T1CS.CharStrings, name);
  // A name without a charstring isn't an error: its code maps to glyph 0.
  if (!cs || PS_TYPE(*cs) != PST_STRING) return 0;
  if (Trace & 1) {
    char text[48];
    snprintf(text, sizeof text, "MakeTTF: Add code %d /", (int)code);
    message(text, PS_Name(name));
  }
  // The outline, stems and operand stack are global, so the previous glyph would otherwise run
  // into this one.
  T1TTF_ClearGlyph();
  int32_t width = Process_CharString(cs->value.s, cs->length);
  // Points after the last contour end (no closepath or endchar) close
  // one more contour, so the point count always matches the contours.
  int32_t &n = T1TTF.SubPathes;
  // For example, 7 points with one contour ended at point 3 get a second end at 6, and the entry
  // after it becomes 7.
  if (T1TTF.PathLen > 0 && (n == 0 || T1TTF.EndPoints[n - 1] != T1TTF.PathLen - 1))
    T1TTF.EndPoints[n++] = T1TTF.PathLen - 1;
  T1TTF.EndPoints[n] = T1TTF.PathLen;
  return add_glyph(font, n, T1TTF.EndPoints, T1TTF.Path, width, name, w);
}

// One table of codes (the 8-bit encoding, or one page of a Unicode one).
void glyph_table(TTFHeader *font, const PSOBJ_Struct *names, int32_t count, int p, Work *w) {
  uint32_t *page = w->page(p);
  if (!page) {
    message("ERROR: PFB-OTF: ", "Can't allocate memory for UniMap...");
    return;
  }
  for (int32_t c = 0; c < count; c++) {
    if (!real_name(names[c])) continue;
    int32_t earlier = 0;
    // Looks for the same name earlier in this table, so that a name used for several codes is
    // converted once and its glyph shared. The type is tested first because value.i means a name
    // only in a name object. The search doesn't reach into other pages, where the name is
    // converted again.
    while (earlier < c &&
           !(PS_TYPE(names[earlier]) == PST_NAME && names[earlier].value.i == names[c].value.i))
      earlier++;
    page[c] = earlier < c ? page[earlier]
                          : (uint32_t)convert_glyph(font, p * 256 + c, names[c].value.i, w);
  }
}

void truetype_glyphs(TTFHeader *font, const PSOBJ_Struct *encoding, bool unicode, Work *w) {
  // This has to come first, since glyph 0 is what every failed lookup falls back to.
  notdef_glyph(font, w);
  if (!unicode) {
    glyph_table(font, encoding, 256, 0, w);
  } else {
    for (int p = 0; p < 256; p++) {
      if (!is_array(&encoding[p])) continue;
      const PSOBJ_Struct *names;
      int32_t n = page_names(encoding[p], p, &names);
      glyph_table(font, names, n, p, w);
    }
  }
  // loca needs one offset more than there are glyphs: the end of the last outline. It is written
  // as a long because TrueType output sets IndexLongVersion to 1.
  if (font->loca && font->glyf) put_ULONG(font->loca, font->glyf->length);
}

int32_t first_glyph(const Work &w, int32_t name) {
  for (int32_t g = 0; g < profile[MAXP_numGlyphs] && g < w.room; g++)
    if (w.names[g] == name) return g;
  return 0;
}

// The high byte picks the page and the low byte the entry: code 0xFB01 goes to page 0xFB, entry 1.
void map_code(Work *w, uint32_t code, uint32_t glyph) {
  uint32_t *page = w->page((int)(code >> 8));
  if (page)
    page[code & 255] = glyph;
  else
    message("ERROR: PFB-OTF: ", "Can't allocate memory for UniMap...");
}

// Maps codes to the glyphs Add_CFFTable has made, so it must run after it. A Unicode encoding is
// followed code by code. With an 8-bit one, only codes 0 to 31 come from the font's encoding; the
// others are found by comparing glyph names with StandardEncoding and taking the Unicode value
// from Standard_to_Unicode_Map.
void opentype_maps(const PSOBJ_Struct *encoding, bool unicode, Work *w) {
  message("PFB-OTF: ", "Make Encoding vector");
  if (unicode) {
    for (int p = 0; p < 256; p++) {
      if (!is_array(&encoding[p])) continue;
      const PSOBJ_Struct *names;
      int32_t n = page_names(encoding[p], p, &names);
      for (int32_t c = 0; c < n; c++)
        if (real_name(names[c]))
          map_code(w, (uint32_t)(p * 256 + c), (uint32_t)first_glyph(*w, names[c].value.i));
    }
    return;
  }
  for (int c = 0; c < 32; c++)
    if (real_name(encoding[c]))
      map_code(w, (uint32_t)c, (uint32_t)first_glyph(*w, encoding[c].value.i));
  const PSOBJ_Struct *standard = PS2TTF.StandardEncoding;
  if (!standard) return;
  // Starts at 1 because .notdef gets no code. The map's nonzero values begin at 0x20, so the
  // entries made above for 0 to 31 aren't overwritten.
  for (int32_t g = 1; g < profile[MAXP_numGlyphs] && g < w->room; g++)
    for (int c = 0; c < 256; c++)
      if (Standard_to_Unicode_Map[c] && PS_TYPE(standard[c]) == PST_NAME &&
          standard[c].value.i == w->names[g])
        map_code(w, Standard_to_Unicode_Map[c], (uint32_t)g);
}

void step(const char *text) { message("Convert_to_TTF:", text); }

void put_text(TTFTable *t, const char *text, int n) {
  for (int i = 0; i < n; i++) ttf_tputc(t, (uint8_t)text[i]);
}

void names_table(TTFHeader *font, const Font &f) {
  step(" Fabricate names");
  // clang-format off
  struct {
    // Each text's place in the array is its name ID, so the order is fixed by the name table's
    // format. Lengths are kept because texts from the font aren't terminated.
    const void *text;
    int32_t len;
  } n[8] = {{f.notice, f.notice_len},
            {Family, FamilyLen},
            {PS2TTF.SubFamily, PS2TTF.SubFamilyLen},
            {f.unique, (int32_t)strlen(f.unique)},
            {PS2TTF.FullName, PS2TTF.FullNameLen},
            {PS2TTF.Version, PS2TTF.VersionLen},
            {f.font_name, (int32_t)strlen(f.font_name)},
            {"Unknown", 7}};
  // clang-format on
  for (int platform : {1, 3})
    for (int id = 0; id < 8; id++)
      ttf_addname(font, platform, platform == 3 ? 1 : 0, platform == 3 ? 0x409 : 0, id,
                  (const char *)n[id].text, n[id].len);
}

// Writes the fields strictly in the order of the OS/2 format: nothing marks a field but its
// position, so leaving one out or moving it shifts all that follow.
void os2_table(TTFHeader *font, int symbol) {
  step(" Make OS/2");
  TTFTable *t = font->os2 = ttf_addtable(font, "OS/2");
  if (!t) return;
  bool bold = FontWeight >= 500, italic = ItalicAngle != 0;
  put_USHORT(t, MakeOTF ? 2 : 1);
  put_SHORT(t, 500);
  put_USHORT(t, (uint16_t)FontWeight);
  put_USHORT(t, 5);
  put_USHORT(t, 0);
  for (int i = 0; i < 8; i++) put_SHORT(t, 500);
  put_SHORT(t, 35);
  put_SHORT(t, 350);
  put_SHORT(t, 0);
  static const uint8_t panose[10] = {2, 11, 5, 1, 1, 1, 1, 1, 1, 1};
  for (uint8_t b : panose) ttf_tputc(t, b);
  put_ULONG(t, 0);
  put_ULONG(t, 0x10000000u);
  put_ULONG(t, 0);
  put_ULONG(t, 0);
  put_text(t, "TVX ", 4);
  // Bit 0 is italic, bit 5 bold, and bit 6 regular, which may stand only without the other two. A
  // bold italic font gives 0x21. The limit of 500 agrees with macStyle in the head table.
  put_USHORT(t, (uint16_t)((italic ? 1 : 0) | (bold ? 0x20 : 0) | (!italic && !bold ? 0x40 : 0)));
  uint16_t first = 0, last = 0xFF;
  if (symbol) {
    first = MakeOTF ? 0xF000 : 0xF020;
    last = MakeOTF ? 0xF0FF : 0xF11F;
  }
  put_USHORT(t, first);
  put_USHORT(t, last);
  put_SHORT(t, (int16_t)FontBBox[3]);
  put_SHORT(t, (int16_t)FontBBox[1]);
  put_SHORT(t, 0);
  put_USHORT(t, (uint16_t)FontBBox[3]);
  // This descent is a distance below the baseline, so its sign is turned: -250 gives 250, and a
  // box that stays above the baseline gives 0.
  put_USHORT(t, (uint16_t)(FontBBox[1] < 0 ? -FontBBox[1] : 0));
  put_ULONG(t, symbol ? 0x80000000u : 1);
  put_ULONG(t, 0);
  // Version 1 ends here; the five fields below belong to version 2, which only OpenType output
  // declares.
  if (!MakeOTF) return;
  put_SHORT(t, 500);
  put_SHORT(t, 700);
  put_USHORT(t, 0);
  put_USHORT(t, 0xF020);
  put_USHORT(t, 0);
}

void post_table(TTFHeader *font, const Work &w) {
  step(" Make post");
  TTFTable *t = font->post = ttf_addtable(font, "post");
  if (!t) return;
  // Version 3 carries no glyph names, so OpenType output stops after the fixed fields. Version 2
  // goes on with an index and a name for each glyph.
  put_ULONG(t, MakeOTF ? 0x00030000u : 0x00020000u);
  put_LONG(t, ItalicAngle);
  put_SHORT(t, -25);
  put_SHORT(t, 10);
  for (int i = 0; i < 5; i++) put_ULONG(t, 0);
  if (MakeOTF) return;
  uint16_t n = profile[MAXP_numGlyphs];
  put_USHORT(t, n);
  // Indices below 258 stand for the standard Macintosh names. Each glyph gets its own string
  // instead: glyph 3 has index 261, the fourth string below.
  for (uint32_t i = 0; i < n; i++) put_USHORT(t, (uint16_t)(258 + i));
  for (uint32_t i = 0; i < n; i++) {
    const char *name = (int32_t)i < w.room && w.names[i] >= 0 ? PS_Name(w.names[i]) : nullptr;
    if (!name) name = ".notdef";
    size_t len = strlen(name);
    // Each name is preceded by a single length byte, which can't say more than 255.
    if (len > 255) {
      message("WARNING: glyph name cut to 255 bytes: ", name);
      len = 255;
    }
    ttf_tputc(t, (int)len);
    put_text(t, name, (int)len);
  }
}

void hinting_tables(TTFHeader *font) {
  static const uint8_t prep[12] = {0xB8, 0x03, 0xFF, 0x85, 0xB8, 0x00,
                                   0x04, 0x8D, 0xB0, 0x01, 0x16, 0x18};
  if ((font->prep = ttf_addtable(font, "prep")))
    for (uint8_t b : prep) ttf_tputc(font->prep, b);
  // An empty cvt is a table font checkers refuse: none then.
  if (CVTLen > 0 && (font->cvt = ttf_addtable(font, "cvt ")))
    for (int32_t i = 0; i < CVTLen; i++) put_SHORT(font->cvt, (int16_t)CVT[i]);
  if (ttf_gasp(font)) {
    font->gasp = ttf_find(font, "gasp");
  } else if ((font->init = ttf_addtable(font, "init"))) {
    put_ULONG(font->init, 0);
  }
  // No fpgm: an empty one is a table font checkers refuse, and the
  // glyph programs call no functions.
}

// The letter case of the ending doesn't matter. An output without a name or without a dot gives
// TrueType.
bool otf_name(const PS_FILE_Struct *output) {
  const char *dot = output->name ? strrchr(output->name, '.') : nullptr;
  return dot && strcasecmp(dot + 1, "otf") == 0;
}

}  // namespace

// Returns 0 once the file is written, else an error code. The font is examined before init_ttf, so
// an inconsistent one is refused before a table exists.
int32_t PS2TTF_Convert(PS_Dict_Struct *dict, const PSOBJ_Struct *encoding, PS_FILE_Struct *output,
                       int symbol) {
  MakeOTF = otf_name(output) ? 1 : 0;
  IndexLongVersion = MakeOTF ? 0 : 1;
  if (MakeOTF) message("Convert_to_TTF:", " Generating OpenType (OTF) font file.");
  Work w;
  Compute_Hints = setting("ProcessHints", 1);
  PS2TTF.Disable_ForceBold = setting("DisableForceBold", 1) != 0;
  int32_t lowest = setting("lowestRecPPEM", 3);

  Font f{};
  f.dict = dict;
  if (int32_t e = examine(&f)) return e;
  style_names();
  standard_encoding();
  if (int32_t e = zones()) return e;

  TTFHeader *font = init_ttf();
  if (!font) return VMerror;
  static const uint16_t kProfile[MAXP_COUNT] = {0, 0, 0, 0, 0, 1, 0, 101, 102, 3, 104, 3, 1, 1};
  // The counts start from this template each time, since profile still holds the previous font's
  // values.
  memcpy(profile, kProfile, sizeof profile);
  Init_BBox(FontBBox);
  CVTLen = 0;

  bool unicode = unicode_encoding(encoding);
  // Room for each glyph that could be made, plus .notdef and one spare. The count has to be taken
  // before Add_CFFTable, which replaces T1CS.CharStrings.
  w.room = (MakeOTF ? T1CS.CharStrings->count : count_names(encoding)) + 2;
  w.names = (int32_t *)malloc((size_t)w.room * sizeof(int32_t));
  if (!w.names) return VMerror;
  // -1 marks a glyph index without a name, which post_table writes as .notdef.
  for (int32_t i = 0; i < w.room; i++) w.names[i] = -1;

  if (!MakeOTF) {
    truetype_glyphs(font, encoding, unicode, &w);
  } else {
    // Without its outlines the file would be no font: nothing is written.
    if (int32_t e = Add_CFFTable(font, dict, w.names)) return e;
    opentype_maps(encoding, unicode, &w);
  }

  step(" Write out header");
  TTFHeadValues head{};
  head.fontRevision = 0x00010000u;
  head.flags = 3;
  head.unitsPerEm = (uint16_t)f.units;
  head.xMin = (int16_t)FontBBox[0];
  head.yMin = (int16_t)FontBBox[1];
  head.xMax = (int16_t)FontBBox[2];
  head.yMax = (int16_t)FontBBox[3];
  // Bit 0 is bold and bit 1 italic: weight 700 with a slant gives 3.
  head.macStyle = (uint16_t)((FontWeight > 499 ? 1 : 0) | (ItalicAngle != 0 ? 2 : 0));
  head.lowestRecPPEM = (uint16_t)lowest;
  head.fontDirectionHint = 2;
  head.indexToLocFormat = (int16_t)IndexLongVersion;
  ttf_head(font, &head, 0);

  step(" Well, hhea");
  TTFHheaValues hhea{};
  // The line from the font's box, as the OS/2 table has it: fixed values
  // would give every font a line of two ems and clip its descenders.
  hhea.ascender = (int16_t)FontBBox[3];
  hhea.descender = (int16_t)FontBBox[1];
  hhea.lineGap = 0;
  hhea.advanceWidthMax = 1029;
  hhea.minLeftSideBearing = -44;
  hhea.minRightSideBearing = -55;
  hhea.xMaxExtent = 1009;
  hhea.caretSlopeRise = 1;
  // Equal to the glyph count, so each glyph has its own full hmtx record and no trailing ones
  // share a width.
  hhea.numberOfHMetrics = profile[MAXP_numGlyphs];
  names_table(font, f);
  step(" Make hhea");
  ttf_hhea(font, &hhea);
  step(" Make maxp");
  ttf_maxp(font, profile);
  step(" Make cmap");
  // Only an 8-bit TrueType font is mapped by its own 256 codes. OpenType output takes the other
  // branch even with an 8-bit encoding, as opentype_maps has already spread its codes over Unicode
  // pages.
  if (!MakeOTF && !unicode) {
    int32_t glyphs[256] = {};
    if (w.pages[0])
      for (int c = 0; c < 256; c++) glyphs[c] = (int32_t)w.pages[0][c];
    ttf_cmap(font, glyphs, symbol);
  } else {
    ttf_cmap_Uni(font, w.pages);
  }
  os2_table(font, symbol);
  post_table(font, w);
  if (!MakeOTF) hinting_tables(font);
  if (ttf_write(font, output)) return invalidfont;
  w.written = true;
  return 0;
}

// Sets the hook through which the conversion is called.
void PS2TTF_Install(void) { Convert_to_TTF = PS2TTF_Convert; }
