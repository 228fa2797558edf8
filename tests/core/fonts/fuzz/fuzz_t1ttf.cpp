// libFuzzer target for Type 1 glyphs to quadratic outlines and to the
// OpenType 'CFF ' table: the input is a plain (lenIV -1) font of two
// glyphs (A a seac part of B) and up to eight Subrs; every glyph is
// converted with two alignment zones and, on odd first bytes, an oblique
// matrix; then the whole font becomes a CFF table. Runs in the restricted
// state, inside a save that the run restores.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../graphics/fuzz_start.h"
#include "dict.h"
#include "kernelcase.h"
#include "ps2ttf.h"
#include "t1cs.h"
#include "t1ttf.h"

namespace {

std::string hex_string(const uint8_t *b, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s(1, '<');
  for (size_t i = 0; i < n; i++) s += {digits[b[i] >> 4], digits[b[i] & 15]};
  return s + '>';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4000) return 0;
  // After the flag byte: pieces of one length byte and their bytes; the
  // first two are the glyphs A and B, up to eight more the Subrs.
  std::vector<std::string> pieces;
  for (size_t at = 1; at < size && pieces.size() < 10;) {
    size_t n = std::min<size_t>(data[at], size - at - 1);
    pieces.push_back(hex_string(data + at + 1, n));
    at += 1 + n;
  }
  pieces.resize(std::max<size_t>(pieces.size(), 2), "<>");
  std::string subrs;
  for (size_t i = 2; i < pieces.size(); i++) subrs += pieces[i] + " ";
  std::string program = "/fuzzsave save def /Fuzz << /FontName /Fuzz /Encoding StandardEncoding "
                        "/Private << /lenIV -1 /OtherSubrs [{} {} {} {}] /Subrs [" + subrs +
                        "] >> /CharStrings << /.notdef <8B0E> /A " + pieces[0] + " /B " +
                        pieces[1] + " >> >> def";
  PS_exec_String(program.c_str());
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name("Fuzz", 0));
  T1TTF.Skewing = data[0] & 1 ? 0.2f : 0.0f;
  T1TTF.Zone[0] = {0, -15, 0};
  T1TTF.Zone[1] = {460, 450, 1};
  T1TTF.Zones = 2;
  T1TTF.BlueFuzz = 1;
  CVTLen = 0;
  if (f && PS_TYPE(*f) == PST_DICT && !T1CS_SetFont(f->value.d)) {
    PS_Dict_Struct *cs = T1CS.CharStrings;
    for (int32_t i = 0; i < cs->count; i++) {
      PSOBJ_Struct &g = cs->entries[i].value;
      if (PS_TYPE(g) != PST_STRING) continue;
      T1TTF_ClearGlyph();
      Process_CharString(g.value.s, g.length);
      if (T1TTF.PathLen > T1TTF_POINTS - 2 || T1TTF.SubPathes > T1TTF.PathLen ||
          T1TTF.HHints > T1TTF_HINTS || T1TTF.VHints > T1TTF_HINTS)
        abort();
    }
  }
  if (f && PS_TYPE(*f) == PST_DICT && !T1CS_SetFont(f->value.d)) {
    uint32_t mark = ttf_mem_mark();
    MakeOTF = 1;
    TTFHeader *font = init_ttf();
    memset(profile, 0, sizeof profile);
    Init_BBox(FontBBox);
    PS2TTF.Disable_ForceBold = data[0] & 2 ? 0 : 1;
    int32_t entries = T1CS.CharStrings->count;
    std::vector<int32_t> names(entries + 2);
    if (font && Add_CFFTable(font, f->value.d, names.data()) == 0) {
      // Every glyph has its metrics and the program is there.
      if (!font->cff || !font->hmtx || font->hmtx->length != 4u * profile[MAXP_numGlyphs] ||
          profile[MAXP_numGlyphs] > entries + 1)
        abort();
    }
    ttf_mem_release(mark);
  }
  PS_exec_String("clear fuzzsave restore");
  PS_flush();
  return 0;
}
