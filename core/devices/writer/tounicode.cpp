// ToUnicode maps of written PDF documents (one CMap stream per encoding
// whose glyphs lie outside the standard character set) and the character
// references of SVG text, from the glyph-name table that the start-up
// code's PDF.LoadToUnicodeMap supplies.
#include <stdio.h>
#include <string.h>

#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "save.h"
#include "xrt.h"

PS_Dict_Struct *ToUnicodeDict = nullptr, *StandardCharSet = nullptr;

namespace {

// SVG text: the private use area holds what has no character of its own.
const uint32_t kPrivateUse = 0xE000;

bool is_notdef(int32_t name) { return name == PS_LookUp_Name(".notdef", 0); }

PSOBJ_Struct *entry(int32_t name) { return ToUnicodeDict ? PS_dictvalue(ToUnicodeDict, name) : nullptr; }

bool standard(int32_t name) { return StandardCharSet && PS_known(StandardCharSet, name) >= 0; }

std::string xml_char(uint32_t u) {
  if (u == '&') return "&amp;";
  if (u == '<') return "&lt;";
  if (u == '>') return "&gt;";
  if (u >= 32 && u <= 126) return std::string(1, (char)u);
  char b[24];
  snprintf(b, sizeof b, "&#x%x;", (unsigned)u);
  return b;
}

// The codes a map names: those the encoding's fonts showed.
void write_map(Encoding_Struct *e) {
  bool used[256];
  PDFW_UsedCodes(e, used);
  PS_FILE_Struct *f = PDF.output;
  psputs(f, "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
            "<< /Registry (Tilvex)\n/Ordering (Zavize)\n/Supplement 0\n>> def\n/CMapName /CMap");
  psputi(f, e->object);
  psputs(f, " def\n/CMapType 2 def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n");
  int count = 0;
  for (int c = 0; c < 256; c++) {
    int32_t name = e->names[c];
    if (is_notdef(name) || !used[c]) continue;
    PSOBJ_Struct *u = entry(name);
    if (u) {
      if (PS_TYPE(*u) == PST_INTEGER || PS_TYPE(*u) == PST_STRING) count++;
    } else if (IsUnicodeName(PS_Name(name))) {
      count++;
    } else {
      message("ToUnicode CMAP: not mapped glyph: ", PS_Name(name));
    }
  }
  psputi(f, count);
  psputs(f, " beginbfchar\n");
  char b[32];
  for (int c = 0; c < 256; c++) {
    int32_t name = e->names[c];
    if (is_notdef(name) || !used[c]) continue;
    PSOBJ_Struct *u = entry(name);
    int32_t code = u ? 0 : IsUnicodeName(PS_Name(name));
    if (u && PS_TYPE(*u) == PST_INTEGER) {
      snprintf(b, sizeof b, "<%02x> <%04x>\n", c, (unsigned)u->value.i);
      psputs(f, b);
    } else if (u && PS_TYPE(*u) == PST_STRING) {
      snprintf(b, sizeof b, "<%02x> <", c);
      psputs(f, b);
      for (int32_t i = 0; i < u->length; i++) {
        snprintf(b, sizeof b, "%02x", u->value.s[i]);
        psputs(f, b);
      }
      psputs(f, ">\n");
    } else if (u) {
      message("WARNING: Unsupported type in Map dictionary", "");
    } else if (code) {
      snprintf(b, sizeof b, "<%02x> <%04x>\n", c, (unsigned)code);
      psputs(f, b);
    }
  }
  psputs(f, "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

// An encoding whose names reach past the standard set has a map (of the
// codes shown), as every font of a TeX document does.
bool needs_map(const Encoding_Struct *e) {
  for (int c = 0; c < 256; c++) {
    int32_t name = e->names[c];
    if (is_notdef(name) || standard(name)) continue;
    if (entry(name) || IsUnicodeName(PS_Name(name))) return true;
  }
  return false;
}

}  // namespace

int PDFWrite_Load_UnicodeMaps(void) {
  ToUnicodeDict = StandardCharSet = nullptr;
  int32_t depth = PS_VSP;
  PDFW_RunNamedHook("PDF.LoadToUnicodeMap");
  if (PS_VSP != depth + 2) {
    message("ERROR: `PDF.LoadToUnicodeMap' returns wrong number of arguments",
            " - Can't generate ToUnicode CMAP.");
    if (PS_VSP > depth) PS_VSP = depth;
    return 0;
  }
  PSOBJ_Struct map = PS_VStack[depth], set = PS_VStack[depth + 1];
  PS_VSP = depth;
  if (PS_TYPE(map) != PST_DICT || PS_TYPE(set) != PST_DICT) {
    message("ERROR: `PDF.LoadToUnicodeMap' returns wrong argument type",
            " - Can't generate ToUnicode CMAP.");
    return 0;
  }
  ToUnicodeDict = map.value.d;
  StandardCharSet = set.value.d;
  return 1;
}

int32_t IsUnicodeName(const char *name) {
  if (!name || strlen(name) != 7 || strncmp(name, "uni", 3) != 0) return 0;
  int32_t code = 0;
  for (int i = 3; i < 7; i++) {
    char c = name[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return 0;
    code = code * 16 + d;
  }
  return code;
}

int32_t PDFW_WriteUnicodeMap(Encoding_Struct *e) {
  bool flate = PDF_Compression != 0;
  if (!PDFW_BeginStream(flate)) return 0;
  write_map(e);
  return PDFW_EndStreamObject(flate);
}

int PDFWrite_GenerateCMaps(void) {
  if (PDF.kind == PDFW_SVG) return 1;
  int level = PS_save();
  if (level < 0) return 0;
  int done = PDFWrite_Load_UnicodeMaps();
  for (Encoding_Struct *e = (Encoding_Struct *)PDF.encodings; done && e; e = e->next) {
    if (e->tounicode || !needs_map(e)) continue;
    if (!(e->tounicode = PDFW_WriteUnicodeMap(e))) break;
  }
  // Bitmap fonts have no glyph names of their own: theirs always.
  if (done) PDFW_GlyphFontMaps();
  ToUnicodeDict = StandardCharSet = nullptr;
  PS_restore(level, 1);
  return done;
}

std::string SVGUnicode(int32_t name, PDFFont_Struct *record, bool quiet) {
  if (is_notdef(name)) return "";
  const char *text = PS_Name(name);
  if (!text) text = "";
  if (PSOBJ_Struct *u = entry(name)) {
    if (PS_TYPE(*u) == PST_INTEGER) {
      uint32_t v = (uint32_t)u->value.i;
      if (v >= 0xD800 && (v < 0xE000 || v > 0x10FFFF)) v = 0xFFFD;
      return xml_char(v < 32 ? v + kPrivateUse : v);
    }
    if (PS_TYPE(*u) == PST_STRING) {
      // Surrogate pairs become one character and control units move to
      // the private use area: XML allows neither as a reference.
      std::string out;
      const uint8_t *b = u->value.s;
      for (int32_t i = 0; i + 1 < u->length; i += 2) {
        uint32_t unit = (uint32_t)(b[i] << 8 | b[i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < u->length) {
          uint32_t low = (uint32_t)(b[i + 2] << 8 | b[i + 3]);
          if (low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        if (unit < 32) unit += kPrivateUse;
        else if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
        out += xml_char(unit);
      }
      return out;
    }
    message("WARNING: Unsupported type in Map dictionary", "");
    return "";
  }
  if (int32_t code = IsUnicodeName(text)) return xml_char((uint32_t)code);
  Encoding_Struct *e = record ? record->encoding : nullptr;
  for (int c = 255; e && c >= 0; c--) {
    if (e->names[c] != name) continue;
    char b[24];
    snprintf(b, sizeof b, "&#x%X;", (unsigned)(c + kPrivateUse));
    message("SVG-WARNING: Not mappable glyph: ", (std::string(text) + " -> " + b).c_str());
    return b;
  }
  // No code of this font shows the glyph: nothing to refer to.
  if (!quiet) message("SVG-ERROR: Not mappable glyph name: ", text);
  return "";
}
