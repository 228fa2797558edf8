// libFuzzer target for Type 1 glyphs to quadratic outlines, to the
// OpenType 'CFF ' table and to whole fonts: the input is a plain (lenIV -1)
// font of two glyphs (A a seac part of B) and up to eight Subrs; every
// glyph is converted with two alignment zones and, on odd first bytes, an
// oblique matrix; then the whole font is converted to a TrueType file
// (OpenType when the first byte has bit 1 set) that goes nowhere, and
// becomes a CFF table on its own. Runs in the restricted state, inside a
// save that the run restores.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "dict.h"
#include "exec.h"
#include "kernelcase.h"
#include "ps2ttf.h"
#include "psfile.h"
#include "restrict.h"
#include "t1cs.h"
#include "t1ttf.h"
#include "ttfencode.h"
#include "xrt.h"

// Start-up code straight from the source tree.
extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  found = std::string(FUZZ_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

namespace {

std::string hex_string(const uint8_t *b, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s(1, '<');
  for (size_t i = 0; i < n; i++) s += {digits[b[i] >> 4], digits[b[i] & 15]};
  return s + '>';
}

// A written file whose bytes are dropped.
uint8_t window[PS_FILEBUFSIZE];
PS_FILE_Struct sink;

PS_FILE_Struct *open_sink(const char *name) {
  sink = PS_FILE_Struct{};
  sink.flags = PSF_NOREAD;
  sink.name = name;
  sink.buffer = sink.current = window;
  sink.end = window + sizeof window;
  sink.flush = [](PS_FILE_Struct *f) {
    f->current = f->buffer;
    f->end = f->buffer + sizeof window;
    f->count += sizeof window;
    return 0;
  };
  return &sink;
}

void convert_whole(PS_Dict_Struct *font, bool otf) {
  static const uint8_t family[] = "Fuzz";
  Family = family;
  FamilyLen = 4;
  FontWeight = 700;
  ItalicAngle = 0;
  const PSOBJ_Struct &e = T1CS.StandardEncoding;
  if (PS_TYPE(e) != PST_ARRAY || e.length != 256) return;
  uint32_t mark = ttf_mem_mark();
  PS2TTF_Convert(font, T1CS.StandardEncoding.value.a, open_sink(otf ? "f.otf" : "f.ttf"), 0);
  ttf_mem_release(mark);
}

}  // namespace

// The kernel alone (the conversion links no graphics module), with
// StandardEncoding and the font operators from the graphics start-up code,
// quiet and in the restricted state.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SetMessageFunction([](const char *, const char *) { return 0; });
  static XPS_Module_Struct none[2] = {{}, {}};
  if (!PS_Init("Fuzz", none, 0)) abort();
  PS_exec_String("(" FUZZ_SOURCE_DIR "/data/vm/DIDediz.ps) run");
  PS_EnterRestricted();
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
                        "/FontMatrix [0.001 0 0 0.001 0 0] /FontInfo << /FullName (Fuzz Bold) >> "
                        "/Private << /lenIV -1 /BlueValues [-15 0 450 460] "
                        "/OtherSubrs [{} {} {} {}] /Subrs [" +
                        subrs +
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
    convert_whole(f->value.d, data[0] & 2);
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
