// The standard font of a missing font's kind, as fontconfig judges its
// name: `.substitutefont` (name bold italic -> name | null). The answer is
// always one of the standard text faces; fontconfig only ranks them, so no
// font file it knows of is ever read. Null when fontconfig knows nothing
// of the name (its answer is the one it gives a name nobody has).
#include <fontconfig/fontconfig.h>
#include <string.h>

#include <string>
#include <vector>

#include "kernel_ops.h"
#include "kernelcase.h"
#include "opstack.h"
#include "psobj.h"

namespace {

// The text faces of the standard 35 under their URW names; Symbol and the
// dingbats are no text face to stand in for another.
const char *const kFaces[][2] = {
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Helvetica-Narrow", "NimbusSansNarrow-Regular"},
    {"Helvetica-Narrow-Oblique", "NimbusSansNarrow-Oblique"},
    {"Helvetica-Narrow-Bold", "NimbusSansNarrow-Bold"},
    {"Helvetica-Narrow-BoldOblique", "NimbusSansNarrow-BoldOblique"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Bookman-Light", "URWBookman-Light"},
    {"Bookman-LightItalic", "URWBookman-LightItalic"},
    {"Bookman-Demi", "URWBookman-Demi"},
    {"Bookman-DemiItalic", "URWBookman-DemiItalic"},
    {"AvantGarde-Book", "URWGothic-Book"},
    {"AvantGarde-BookOblique", "URWGothic-BookOblique"},
    {"AvantGarde-Demi", "URWGothic-Demi"},
    {"AvantGarde-DemiOblique", "URWGothic-DemiOblique"},
    {"Palatino-Roman", "P052-Roman"},
    {"Palatino-Italic", "P052-Italic"},
    {"Palatino-Bold", "P052-Bold"},
    {"Palatino-BoldItalic", "P052-BoldItalic"},
    {"NewCenturySchlbk-Roman", "C059-Roman"},
    {"NewCenturySchlbk-Italic", "C059-Italic"},
    {"NewCenturySchlbk-Bold", "C059-Bold"},
    {"NewCenturySchlbk-BoldItalic", "C059-BdIta"},
    {"ZapfChancery-MediumItalic", "Z003-MediumItalic"},
};
const int kFaceCount = (int)(sizeof kFaces / sizeof kFaces[0]);

// fontconfig's description of each standard face present, one pattern a
// face, and the face's index.
struct Candidates {
  FcFontSet *set = nullptr;
  std::vector<int> face;
};

Candidates &candidates() {
  static Candidates c;
  static bool made = false;
  if (made) return c;
  made = true;
  if (!FcInit()) return c;
  c.set = FcFontSetCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING,
                                     FC_POSTSCRIPT_NAME, nullptr);
  for (int i = 0; i < kFaceCount && c.set; i++) {
    FcPattern *p = FcPatternCreate();
    FcPatternAddString(p, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(kFaces[i][1]));
    FcFontSet *found = FcFontList(nullptr, p, os);
    FcPatternDestroy(p);
    if (found && found->nfont > 0 && FcFontSetAdd(c.set, FcPatternDuplicate(found->fonts[0])))
      c.face.push_back(i);
    if (found) FcFontSetDestroy(found);
  }
  FcObjectSetDestroy(os);
  return c;
}

// The index of the standard face fontconfig ranks first for the families,
// or -1.
int rank(const std::vector<std::string> &families, bool bold, bool italic) {
  Candidates &c = candidates();
  if (!c.set || c.set->nfont == 0) return -1;
  FcPattern *p = FcPatternCreate();
  for (const std::string &f : families)
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(f.c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcFontSet *sets[] = {c.set};
  FcPattern *best = FcFontSetMatch(nullptr, sets, 1, p, &result);
  FcPatternDestroy(p);
  int face = -1;
  FcChar8 *ps = nullptr;
  if (best && FcPatternGetString(best, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch)
    for (int i = 0; i < kFaceCount; i++)
      if (!strcmp(reinterpret_cast<const char *>(ps), kFaces[i][1])) face = i;
  if (best) FcPatternDestroy(best);
  return face;
}

// The family a PostScript name gives: the part before its style, as it
// stands and with its words parted ("BookAntiqua-Bold": "BookAntiqua",
// "Book Antiqua").
std::vector<std::string> families(const std::string &name) {
  std::string family = name.substr(0, name.find_first_of("-,"));
  std::vector<std::string> out;
  if (family.empty()) return out;
  out.push_back(family);
  std::string words;
  for (size_t i = 0; i < family.size(); i++) {
    char ch = family[i];
    if (i > 0 && ch >= 'A' && ch <= 'Z' && family[i - 1] >= 'a' && family[i - 1] <= 'z') words += ' ';
    words += ch;
  }
  if (words != family) out.push_back(words);
  return out;
}

}  // namespace

namespace kernel_ops {

int op_substitutefont(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct &key = PS_TOP(2);
  if (PS_TYPE(PS_TOP(0)) != PST_BOOLEAN || PS_TYPE(PS_TOP(1)) != PST_BOOLEAN ||
      PS_TYPE(key) != PST_STRING)
    return typecheck;
  if (key.type & PSA_NOREAD) return invalidaccess;
  bool italic = PS_TOP(0).value.i != 0, bold = PS_TOP(1).value.i != 0;
  std::string name(reinterpret_cast<const char *>(key.value.s), key.length);
  int face = -1;
  std::vector<std::string> fams = families(name.substr(0, 127));
  if (!fams.empty()) {
    face = rank(fams, bold, italic);
    if (face >= 0 && face == rank({"tilvex-no-such-family"}, bold, italic)) face = -1;
  }
  PS_VSP -= 3;
  if (face < 0) {
    PS_PushFast(PS_MakeObj(PST_NULL));
    return 0;
  }
  int32_t id = PS_LookUp_Name(kFaces[face][0], 1);
  if (id < 0) return limitcheck;
  PS_PushFast(PS_MakeName(id, 0));
  return 0;
}

}  // namespace kernel_ops
