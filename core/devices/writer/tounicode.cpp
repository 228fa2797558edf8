// ToUnicode maps of written PDF documents (one CMap stream per encoding
// whose glyphs lie outside the standard character set) and the character
// references of SVG text, from the glyph-name table that the start-up
// code's PDF.LoadToUnicodeMap supplies.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bracket.h"
#include "dict.h"
#include "kernelcase.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "save.h"
#include "vm.h"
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

// The codes a map names: those the encoding's fonts showed, else those
// given.
void write_map(Encoding_Struct *e, const bool *shown) {
  bool used[256];
  if (shown) memcpy(used, shown, sizeof used);
  else PDFW_UsedCodes(e, used);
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

// The glyph lists of the TeX tree, whose names the start-up code's map
// starts from.
const char *const kGlyphLists[] = {"/usr/share/texlive/texmf-dist/fonts/map/glyphlist/glyphlist.txt",
                                   "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/texglyphlist.txt"};

// Hexadecimal digits as the scanner reads a radix number: 0 for anything else.
uint32_t hex(const std::string &text) {
  if (text.empty() || text.size() > 8) return 0;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1));
    if (d < 0) return 0;
    v = v << 4 | (uint32_t)d;
  }
  return v;
}

std::vector<std::string> split(const std::string &text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1) parts.push_back(text.substr(from, to - from));
  parts.push_back(text.substr(from));
  return parts;
}

// A code readers show as a character: none of the private use area or
// beyond the basic plane.
bool plain(const std::string &codes) {
  for (const std::string &c : split(codes, ' ')) {
    uint32_t v = hex(c);
    if (v >= 0xE000 && (v <= 0xF8FF || v > 0xFFFF)) return false;
  }
  return true;
}

// One line's value: of its alternatives the first readers show as a
// character (angbracketleft is U+27E8, prime U+2032, as dvipdfmx maps
// them), else the last; one code is an integer, more their UTF-16 units.
bool line_value(const std::string &codes, PSOBJ_Struct *value) {
  std::vector<std::string> alternatives = split(codes, ',');
  std::string chosen = alternatives.back();
  for (size_t i = 0; i + 1 < alternatives.size(); i++)
    if (plain(alternatives[i])) {
      chosen = alternatives[i];
      break;
    }
  if (chosen.find(' ') == std::string::npos) {
    *value = PS_MakeInt((int32_t)hex(chosen));
    return true;
  }
  std::vector<uint32_t> units;
  for (const std::string &c : split(chosen, ' '))
    if (!c.empty()) units.push_back(hex(c));
  if (units.size() == 1) {
    *value = PS_MakeInt((int32_t)units[0]);
    return true;
  }
  uint8_t *bytes = (uint8_t *)VMAlloc(1, units.empty() ? 1 : (uint32_t)units.size() * 2);
  if (!bytes) return false;
  for (size_t i = 0; i < units.size(); i++) {
    bytes[2 * i] = (uint8_t)(units[i] >> 8);
    bytes[2 * i + 1] = (uint8_t)units[i];
  }
  *value = PS_MakeObj(PST_STRING | PSA_GLOBAL);
  value->levels = (uint8_t)PS_AllocLevel();
  value->value.s = bytes;
  value->length = (uint16_t)(units.size() * 2);
  return true;
}

// The glyph lists' names and codes, a later list's lines over an earlier's:
// null when memory runs out. A list that is not there adds nothing.
PS_Dict_Struct *read_glyph_lists(const char *const *paths, size_t count) {
  PS_Dict_Struct *map = PS_dynamicaldict(5001, 0);
  if (!map) return nullptr;
  char line[256];
  for (size_t i = 0; i < count; i++) {
    FILE *f = fopen(paths[i], "re");
    if (!f) continue;
    while (fgets(line, sizeof line, f)) {
      size_t n = strlen(line);
      // Longer lines than any list holds are left out whole.
      if (n == sizeof line - 1 && line[n - 1] != '\n') {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
        continue;
      }
      while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
      if (n == 0 || line[0] == '#') continue;
      const char *semicolon = (const char *)memchr(line, ';', n);
      if (!semicolon) continue;
      std::string name(line, (size_t)(semicolon - line));
      PSOBJ_Struct value;
      int32_t key = PS_LookUp_Name(name.c_str(), 1);
      if (key < 0 || !line_value(std::string(semicolon + 1, (size_t)(line + n - semicolon - 1)), &value) ||
          !PS_def(map, key, &value)) {
        fclose(f);
        return nullptr;
      }
    }
    fclose(f);
  }
  return map;
}

// The lists read natively, left where the start-up code's map is made
// from them (its cache's /lists) while that map is not yet made: reading
// them in PostScript took a sixth of a one-page export.
void offer_glyph_lists(void) {
  // The writer's own store, as its hook's would be (also at a document's
  // end inside its bracket).
  PS_HostLookups lookups;
  PSOBJ_Struct *cache = PS_dictvalue(PS_systemdict, PS_LookUp_Name("PDF.UnicodeCache", 0));
  if (!cache || PS_TYPE(*cache) != PST_DICT) return;
  int32_t maps = PS_LookUp_Name("maps", 0), lists = PS_LookUp_Name("lists", 0);
  if (PS_known(cache->value.d, maps) >= 0 || PS_known(cache->value.d, lists) >= 0) return;
  int32_t global = VM_Global;
  VM_Global = 1;
  PS_Dict_Struct *map = read_glyph_lists(kGlyphLists, sizeof kGlyphLists / sizeof *kGlyphLists);
  VM_Global = global;
  if (!map) return;
  PSOBJ_Struct object = PS_DictObject(map);
  PS_def(cache->value.d, lists, &object);
}

}  // namespace

int PDFWrite_Load_UnicodeMaps(void) {
  ToUnicodeDict = StandardCharSet = nullptr;
  offer_glyph_lists();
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
    int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
    if (d < 0) return 0;
    code = code * 16 + d;
  }
  return code;
}

int32_t PDFW_WriteUnicodeMap(Encoding_Struct *e, const bool *used) {
  bool flate = PDF_Compression != 0;
  if (!PDFW_BeginStream(flate)) return 0;
  write_map(e, used);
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
  // The document's own Type 3 fonts have no glyph names of their own: theirs always.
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
