// Glyph outlines of an SVG page: one path definition per marked glyph of
// a font, in the font's own units, which the page's text draws with <use>
// (renderers no longer draw SVG fonts). Ids are made from the font and
// glyph names with every other byte in hex, so any name keeps the page
// well-formed.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "charpath.h"
#include "gstate.h"
#include "pdfw_content.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "svgfont.h"
#include "t1cs.h"
#include "xrt.h"

namespace {

bool has_dict(PS_Dict_Struct *d, const char *key) {
  PSOBJ_Struct *v = PS_dictvalue(d, PS_LookUp_Name(key, 0));
  return v && PS_TYPE(*v) == PST_DICT;
}

bool has_array(PS_Dict_Struct *d, const char *key) {
  PSOBJ_Struct *v = d ? PS_dictvalue(d, PS_LookUp_Name(key, 0)) : nullptr;
  return v && (PS_TYPE(*v) == PST_ARRAY || PS_TYPE(*v) == PST_PACKEDARRAY);
}

const char *missing_part(PS_Dict_Struct *font) {
  if (!has_dict(font, "CharStrings")) return "No CharStrings";
  if (!PS_dictvalue(font, PS_LookUp_Name("Encoding", 0))) return "No Encoding";
  if (!has_dict(font, "Private")) return "No Private";
  PS_Dict_Struct *priv = PS_dictvalue(font, PS_LookUp_Name("Private", 0))->value.d;
  if (!has_array(priv, "Subrs")) return "No Subrs";
  return nullptr;
}

// Bytes that may stand in an XML id and a CSS class as themselves; any
// other is written as "_" and two hex digits, so every name gives an id.
void put_id_part(std::string &out, const char *text) {
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (isalnum(*p) || *p == '-') {
      out += (char)*p;
    } else {
      char b[4];
      snprintf(b, sizeof b, "_%02X", *p);
      out += b;
    }
  }
}

void write_glyph(PS_Dict_Struct *font, const SVGFontFace_Struct *face, int32_t glyph,
                 PS_FILE_Struct *f) {
  psputs(f, "  <path id=\"");
  psputs(f, SVG_GlyphID(face->name, PS_Name(glyph)).c_str());
  psputs(f, "\" ");
  PS_identmatrix(&GC.ctm);
  PS_newpath();
  PS_moveto(0, 0, 0);
  const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
  PS_charpath(font, &unit, nullptr, glyph);
  int32_t count = GC.path_count;
  if (count > 1 && GC.path[count - 1].op == PATH_MOVETO) count--;
  SVGWrite_Glyph(GC.path, count, f);
  psputs(f, "/>\n");
}

}  // namespace

int SVGWrite_Glyph(const PS_PATH *path, int32_t count, PS_FILE_Struct *f) {
  psputs(f, "d=\"");
  for (int32_t i = 0; i < count; i++) {
    SVG_PathLetter(f, path, count, i);
    if (path[i].op == PATH_CLOSE) continue;
    psputfb(f, path[i].x);
    psputfb(f, path[i].y);
  }
  psputs(f, "\"");
  return 1;
}

std::string SVG_GlyphID(const char *font, const char *glyph) {
  std::string id = "g";
  put_id_part(id, font ? font : "");
  id += '.';
  put_id_part(id, glyph ? glyph : "");
  return id;
}

std::string SVG_FontClass(const char *font) {
  std::string name = "f";
  put_id_part(name, font ? font : "");
  return name;
}

int32_t SVG_GlyphsWritten = 0;

int Dump_SVGFont(PS_Dict_Struct *font, const SVGFontFace_Struct *face, PS_FILE_Struct *f) {
  message("SVGWrite: Dump font: ", face->name ? face->name : "");
  if (const char *missing = missing_part(font)) {
    message("SVG-WARNING: Inconsistent font: ", missing);
    return 0;
  }
  PS_Dict_Struct *converted = T1CS.New_CharStrings;
  T1CS_SetFont(font);
  T1CS.New_CharStrings = converted;
  PS_gsave();
  PS_FILE_Struct *saved = PDF.output;
  PDF.output = f;
  PS_Dict_Struct *cs = T1CS.CharStrings;
  for (int32_t i = cs->count - 1; i >= 0; i--) {
    // The entries stay where they are: charpath only reads the font.
    const PS_DictEntry_Struct &e = cs->entries[i];
    if ((e.value.type & T1CS_USED) && e.key >= 0) {
      write_glyph(font, face, e.key, f);
      SVG_GlyphsWritten++;
    }
  }
  PDF.output = saved;
  PS_grestore();
  return 0;
}
