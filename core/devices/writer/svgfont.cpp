// SVG fonts: one font element per font of an SVG page, with a glyph
// element for every marked glyph whose outline the charpath interpreter
// draws in the font's own units. Names and families are XML-escaped, so
// any glyph name keeps the page well-formed.
#include <string.h>

#include "charpath.h"
#include "gstate.h"
#include "pdfw_content.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "svgfont.h"
#include "t1cs.h"
#include "xrt.h"

namespace {

void put_escaped(PS_FILE_Struct *f, const char *text, bool quote_only) {
  for (const char *p = text; *p; p++) {
    char one[2] = {*p, 0};
    switch (*p) {
      case '"':
        psputs(f, "&#34;");
        break;
      case '&':
        psputs(f, quote_only ? "&" : "&amp;");
        break;
      case '<':
        psputs(f, "&lt;");  // never legal in an attribute
        break;
      case '>':
        psputs(f, quote_only ? ">" : "&gt;");
        break;
      default:
        psputs(f, one);
        break;
    }
  }
}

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

void write_glyph(PS_Dict_Struct *font, const SVGFontFace_Struct *face, int32_t glyph,
                 PS_FILE_Struct *f) {
  psputs(f, "    <glyph ");
  const char *unicode = face->unicode ? face->unicode(glyph, face->record) : nullptr;
  if (unicode && *unicode) {
    psputs(f, "unicode=\"");
    put_escaped(f, unicode, true);
  } else {
    psputs(f, "name=\"");
    put_escaped(f, PS_Name(glyph), false);
  }
  psputs(f, "\" ");
  PS_identmatrix(&GC.ctm);
  PS_newpath();
  PS_moveto(0, 0, 0);
  const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
  PS_charpath(font, &unit, nullptr, glyph);
  psputs(f, "horiz-adv-x=\"");
  psputf(f, GC.current_point[0]);
  psputs(f, "\" ");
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

int Dump_SVGFont(PS_Dict_Struct *font, const SVGFontFace_Struct *face, PS_FILE_Struct *f) {
  message("SVGWrite: Dump font: ", face->name ? face->name : "");
  if (const char *missing = missing_part(font)) {
    message("SVG-WARNING: Inconsistent font: ", missing);
    return 0;
  }
  PS_Dict_Struct *converted = T1CS.New_CharStrings;
  T1CS_SetFont(font);
  T1CS.New_CharStrings = converted;
  const char *family = face->family ? face->family : "";
  if (family[0] == '_' && family[1] && family[2] == '_') family += 3;
  psputs(f, "  <font horiz-adv-x=\"1000\">\n    <font-face font-family=\"");
  put_escaped(f, family, false);
  psputs(f, "\" font-weight=\"");
  put_escaped(f, face->weight ? face->weight : "normal", false);
  psputs(f, "\" font-style=\"");
  psputs(f, face->italic ? "italic" : "normal");
  psputs(f, "\"\n      units-per-em=\"");
  psputf(f, face->scale);
  psputs(f, "\">\n    </font-face>\n");

  PS_gsave();
  PS_FILE_Struct *saved = PDF.output;
  PDF.output = f;
  PS_Dict_Struct *cs = T1CS.CharStrings;
  for (int32_t i = cs->count - 1; i >= 0; i--) {
    // The entries stay where they are: charpath only reads the font.
    const PS_DictEntry_Struct &e = cs->entries[i];
    if ((e.value.type & T1CS_USED) && e.key >= 0) write_glyph(font, face, e.key, f);
  }
  PDF.output = saved;
  PS_grestore();
  psputs(f, "    <glyph unicode=\" \" d=\"M0,0\"/>\n"
            "    <missing-glyph><path d=\"M0,0h200v200h-200z\"/></missing-glyph>\n"
            "  </font>\n");
  return 0;
}
