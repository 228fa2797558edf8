// The page's fonts: one MakeFont line per font resource, with its encoding
// operands, so the consumer builds or substitutes each font by name. The
// font programs themselves join with the font converters; until then
// Embed_Font writes none and every font is looked up by its cleaned name.
#include <string.h>

#include <string>
#include <vector>

#include "dict.h"
#include "pagelift.h"
#include "xrt.h"

namespace {

bool is_key(const PSOBJ_Struct &o, int key) {
  return PS_TYPE(o) == PST_NAME && o.value.i == ID[key];
}

// A font name as a PostScript literal; a name that is not plain text is
// written so that reading it gives the name back.
void literal(const char *text) {
  int32_t id = PS_LookUp_Name(text, 1);
  if (id > 0)
    Write_Name(id, 1);
  else
    PL_puts("/Unknown");
}

}  // namespace

int Embed_Font(PSOBJ_Struct font, const char *name) { return 0; }

void Embed_Encoding(PSOBJ_Struct font) {
  PSOBJ_Struct encoding, base = PS_MakeObj(PST_NULL), differences;
  if (Dict_get(font, ID[K_Encoding], &encoding)) {
    if (PS_TYPE(encoding) == PST_NAME) {
      base = encoding;
    } else if (PS_TYPE(encoding) == PST_DICT) {
      PSOBJ_Struct b;
      if (Dict_get(encoding, ID[K_BaseEncoding], &b) && PS_TYPE(b) == PST_NAME) base = b;
      if (Dict_get(encoding, ID[K_Differences], &differences) &&
          PS_TYPE(differences) == PST_ARRAY) {
        if (PS_TYPE(base) == PST_NAME)
          Write_Name(base.value.i, 1);
        else
          PL_puts("null");
        PL_puts(" [\n");
        for (int32_t i = 0; i < differences.length; i++) {
          const PSOBJ_Struct &e = differences.value.a[i];
          if (PS_TYPE(e) == PST_INTEGER)
            PL_printf(" %d", e.value.i);
          else if (PS_TYPE(e) == PST_NAME)
            Write_Name(e.value.i, 1);
          else
            message("WARNING: Wrong Type in encoding dict", nullptr);
        }
        PL_puts("\n]\n");
        return;
      }
    }
  }
  if (PS_TYPE(base) == PST_NAME)
    Write_Name(base.value.i, 1);
  else
    PL_puts("null");
  PL_puts(" []");
}

int ShipOut_Fonts(PSOBJ_Struct fonts) {
  PS_Dict_Struct *dict = fonts.value.d;
  std::vector<int32_t> keys;
  for (uint16_t i = 0; i < dict->count; i++) keys.push_back(dict->entries[i].key);
  PL_printf("%zu dict begin\n", keys.size());
  for (int32_t key : keys) {
    const char *k = PS_Name(key);
    PSOBJ_Struct font, subtype;
    if (!Dict_get(fonts, key, &font) || PS_TYPE(font) != PST_DICT) {
      message("WARNING: Can't get font: ", k);
      continue;
    }
    if (!Dict_get(font, ID[K_Subtype], &subtype) || PS_TYPE(subtype) != PST_NAME) {
      message("WARNING: Skip embedding unknown type font: ", k);
      continue;
    }
    if (is_key(subtype, K_Type3)) {
      if (!PS_dictvalue(font.value.d, ID[K_Name])) {
        message("WARNING: Adding font name into T3 font: ", k);
        PSOBJ_Struct n = PS_MakeName(key, 0);
        PS_def(font.value.d, ID[K_Name], &n);
      }
      ShipOut_Object(font, 0);
      PL_puts(" MakeT3Font\n  ");
      Write_Name(key, 1);
      PL_puts(" ");
      Write_Name(key, 1);
      PL_puts(" null [] MakeFont\n");
      continue;
    }
    if (is_key(subtype, K_Type0)) {
      PSOBJ_Struct descendants, base = PS_MakeObj(PST_NULL);
      if (!Dict_get(font, ID[K_DescendantFonts], &descendants) ||
          PS_TYPE(descendants) != PST_ARRAY) {
        message("WARNING: Skip embedding Composite font without Descendants: ", k);
        continue;
      }
      for (int32_t i = 0; i < descendants.length; i++) {
        PSOBJ_Struct d;
        if (!Arr_get(descendants, i, &d) || PS_TYPE(d) != PST_DICT)
          message("WARNING: Skip invalid type descendant font: ", k);
        else if (!Embed_Font(d, "DescendantFont"))
          message("ERROR: Can't embed Descendant font", nullptr);
      }
      std::vector<int32_t> fkeys;
      for (uint16_t i = 0; i < font.value.d->count; i++) fkeys.push_back(font.value.d->entries[i].key);
      PL_printf("%zu dict begin\n", fkeys.size() + 1);
      for (int32_t fk : fkeys) {
        if (fk == ID[K_ToUnicode]) continue;
        Write_Name(fk, 1);
        PL_puts(" ");
        if (fk == ID[K_DescendantFonts]) {
          PL_puts("[ /DescendantFont findfont ] def\n");
          continue;
        }
        PSOBJ_Struct v;
        if (!Dict_get(font, fk, &v)) v = PS_MakeObj(PST_NULL);
        if (fk == ID[K_BaseFont]) base = v;
        ShipOut_Object(v, fk);
        PL_puts(" def\n");
      }
      PL_puts("currentdict end MakeT0Font\n  ");
      Write_Name(key, 1);
      PL_puts(" ");
      if (PS_TYPE(base) == PST_NAME)
        Write_Name(base.value.i, 1);
      else
        PL_puts("/Unknown");
      PL_puts(" null [] MakeFont\n");
      continue;
    }
    PSOBJ_Struct basefont;
    if (!Dict_get(font, ID[K_BaseFont], &basefont) || PS_TYPE(basefont) != PST_NAME) {
      message("WARNING: Missed or invalid type name of font: ", k);
      continue;
    }
    std::string name = PS_Name(basefont.value.i);
    if (!Embed_Font(font, name.c_str())) {
      if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
      size_t comma = name.find(',');
      if (comma != std::string::npos) name[comma] = '-';
    }
    PL_puts("  ");
    Write_Name(key, 1);
    PL_puts(" ");
    literal(name.c_str());
    PL_puts(" ");
    Embed_Encoding(font);
    PL_puts(" MakeFont\n");
  }
  PL_puts(" currentdict end\n");
  return 0;
}
