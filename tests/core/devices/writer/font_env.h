// What the font-program tests share: crafted Type 1 fonts (plain
// charstrings, lenIV -1) and real ones loaded by the start-up code, the
// used marks, Type 2 conversion of the marked glyphs, and a Type 2
// disassembler for the expected tables.
#ifndef FONT_ENV_H
#define FONT_ENV_H

#include <string>
#include <vector>

#include "../../graphics/outline_env.h"
#include "cff_write.h"
#include "kernelcase.h"
#include "t1cs.h"
#include "writer_env.h"

namespace fenv {

using wenv::messages;

inline PS_Dict_Struct *user_dict(const char *name) {
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name(name, 0));
  return f && PS_TYPE(*f) == PST_DICT ? f->value.d : nullptr;
}

// A crafted font: Subrs and glyphs as charstring text (see
// oenv::charstring), plain (lenIV -1) and with the four standard
// OtherSubrs as empty procedures. Extra is PostScript for the font
// dictionary (key value pairs).
struct Glyph {
  std::string name, text;
};
inline PS_Dict_Struct *crafted(const std::vector<std::string> &subrs,
                               const std::vector<Glyph> &glyphs, const std::string &extra = "",
                               const std::string &priv = "") {
  std::string ps = "/Crafted << /FontName /Crafted /FontType 1 /PaintType 0 "
                   "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [-10 -20 1000 900] "
                   "/Encoding StandardEncoding " +
                   extra +
                   " /Private << /lenIV -1 /OtherSubrs [{} {} {} {}] " + priv + " /Subrs [";
  for (const std::string &s : subrs) ps += oenv::charstring(s) + " ";
  ps += "] >> /CharStrings << ";
  for (const Glyph &g : glyphs)
    ps += (g.name[0] == '(' ? g.name + " cvn " : "/" + g.name + " ") + oenv::charstring(g.text) + " ";
  ps += ">> >> def";
  if (genv::run(ps) != 0) return nullptr;
  return user_dict("Crafted");
}

// Clears the used marks of the glyphs and Subrs (a font read in global
// VM carries the global bit there).
inline void clear_marks(PS_Dict_Struct *font) {
  const char *error = T1CS_SetFont(font);
  if (error) return;
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++)
    T1CS.CharStrings->entries[i].value.type &= (uint8_t)~T1CS_USED;
  for (int32_t i = 0; i < T1CS.MaxSubrs; i++) T1CS.Subrs[i].type &= (uint8_t)~T1CS_USED;
}

// The glyph's entry index; the font state (and the glyphs converted so
// far) stay while the font is the current one.
inline int32_t entry(PS_Dict_Struct *font, const std::string &name) {
  if (T1CS.currentFontDict != font || !T1CS.CharStrings) T1CS_SetFont(font);
  return PS_known(T1CS.CharStrings, PS_LookUp_Name(name.c_str(), 0));
}

inline void mark(PS_Dict_Struct *font, const std::string &name) {
  int32_t i = entry(font, name);
  if (i >= 0) T1CS.CharStrings->entries[i].value.type |= T1CS_USED;
}

// Converts the marked glyphs (all when every is set) and makes the new
// charstrings the font's CharStrings, as the embedder does.
inline void convert(PS_Dict_Struct *font, bool every = false) {
  T1CS_SetFont(font);
  PS_Dict_Struct *cs = T1CS.CharStrings;
  for (int32_t i = 0; i < cs->count; i++) {
    if (every) cs->entries[i].value.type |= T1CS_USED;
    if (!(cs->entries[i].value.type & T1CS_USED)) continue;
    T1CS.sp = 0;
    T1CS.depth = 0;
    RecomputeCharToT2(i);
  }
  if (!T1CS.New_CharStrings) return;
  PSOBJ_Struct d = PS_DictObject(T1CS.New_CharStrings);
  PS_def(font, PS_LookUp_Name("CharStrings", 0), &d);
}

// The font's CFF program.
inline std::string dump(PS_Dict_Struct *font, int *result = nullptr) {
  wenv::Capture c;
  int r = Dump_CFF(font, &c.f);
  if (result) *result = r;
  return c.out();
}

// A plain Type 2 charstring as text: numbers, operator names, and
// hintmask with its mask bytes in hexadecimal.
inline std::string t2_text(const uint8_t *b, size_t n) {
  std::string out;
  int args = 0, stems = 0;
  auto word = [&](const std::string &w) { out += (out.empty() ? "" : " ") + w; };
  for (size_t i = 0; i < n;) {
    int v = b[i++];
    if (v >= 32 || v == 28) {
      long x;
      if (v == 28) {
        if (i + 2 > n) break;
        x = (int16_t)((b[i] << 8) | b[i + 1]);
        i += 2;
      } else if (v <= 246) {
        x = v - 139;
      } else if (i >= n) {
        break;
      } else if (v <= 250) {
        x = (v - 247) * 256 + b[i++] + 108;
      } else if (v <= 254) {
        x = -(v - 251) * 256 - b[i++] - 108;
      } else {
        word("fixed?");
        i += 4;
        continue;
      }
      word(std::to_string(x));
      args++;
      continue;
    }
    // clang-format off
    static const struct {
      int code;
      const char *name;
    } kOps[] = {{1, "hstem"},    {3, "vstem"},      {4, "vmoveto"},   {5, "rlineto"},
                {6, "hlineto"},  {7, "vlineto"},    {8, "rrcurveto"}, {14, "endchar"},
                {18, "hstemhm"}, {21, "rmoveto"},   {22, "hmoveto"},  {23, "vstemhm"},
                {30, "vhcurveto"}, {31, "hvcurveto"}};
    // clang-format on
    if (v == 1 || v == 3 || v == 18 || v == 23) stems += args / 2;
    if (v == 19) {
      std::string mask = "hintmask[";
      for (int k = 0; k < (stems + 7) / 8 && i < n; k++) {
        char h[3];
        snprintf(h, sizeof h, "%02x", b[i++]);
        mask += h;
      }
      word(mask + "]");
    } else if (v == 12 && i < n) {
      int e = b[i++];
      word(e == 35 ? "flex" : "esc" + std::to_string(e));
    } else {
      std::string name = "op" + std::to_string(v);
      for (const auto &o : kOps)
        if (o.code == v) name = o.name;
      word(name);
    }
    args = 0;
  }
  return out;
}

// The converted glyph as text (plain charstrings only).
inline std::string converted(const std::string &name) {
  if (!T1CS.New_CharStrings) return "(none)";
  PSOBJ_Struct *s = PS_dictvalue(T1CS.New_CharStrings, PS_LookUp_Name(name.c_str(), 0));
  if (!s) return "(none)";
  return t2_text(s->value.s, s->length);
}

inline CommandResult cffcheck(const std::string &args) {
  return run_command("/usr/bin/python3 " TILVEX_SOURCE_DIR
                     "/tests/core/devices/writer/cffcheck.py " +
                     args);
}

inline bool have_fonttools() {
  return run_command("/usr/bin/python3 -c 'import fontTools.cffLib'").status == 0;
}

}  // namespace fenv

#endif
