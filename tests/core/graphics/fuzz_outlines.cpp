// libFuzzer target for the glyph outline readers and the TeX metric
// readers. The first byte picks the reader: 0 a Type 1 charstring (with
// subroutines cut from the same bytes), 1 an sfnt drawn as a Type 42 font,
// 2 a TFM and a VF file. Fonts are drawn in the restricted state with the
// recording driver bound.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "appfont.h"
#include "charpath.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"
#include "restrict.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

// Writing the input as a PostScript hex string keeps arbitrary bytes from ending the program text
// around them: bytes 0x29 0x0A become <290A>, and no bytes give <>.
std::string hex(const uint8_t *data, size_t size) {
  std::string h = "<";
  for (size_t i = 0; i < size; i++) {
    h += "0123456789ABCDEF"[data[i] >> 4];
    h += "0123456789ABCDEF"[data[i] & 15];
  }
  return h + ">";
}

// The font program must define F in the current dictionary. F and the code string are then pushed
// for .fuzzcharpath, which swaps them, defines the font as FuzzFont, selects it and calls charpath
// with the string and true.
void draw(const std::string &font_program, const char *codes) {
  std::string program = "/fuzzsave save def " + font_program +
                        " newpath 0 0 moveto F (" + codes + ") .fuzzcharpath "
                                                            "clear fuzzsave restore";
  PS_exec_String(program.c_str());
}

// Subroutines 1 and 2 are overlapping tails of the charstring: for 9 bytes, a holds bytes 4 to 8
// and b bytes 3 to 8. Subroutine 0 is the whole glyph, so a callsubr can recurse. lenIV -1 marks
// the charstrings as unencrypted, and code 3 selects a name that CharStrings lacks.
void type1(const uint8_t *data, size_t size) {
  std::string cs = hex(data, size), a = hex(data + size / 2, size - size / 2),
              b = hex(data + size / 3, size - size / 3);
  draw("/F 9 dict dup begin /FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def "
       "/Encoding [/g /a /b /nope] def /Metrics 1 dict dup /a [1 2] put def "
       "/Private 4 dict dup begin /lenIV -1 def /Subrs [" +
           cs + " " + a + " " + b + "] def "
                                    "/OtherSubrs [{} {} {} {} {pop 1} {(x) 7}] def end def "
                                    "/CharStrings 4 dict dup begin /g " +
           cs + " def /a " + a + " def /b " + b +
           " def end def end def",
       "\\000\\001\\002\\003");
}

// The whole input becomes a single sfnts string. The last code maps to glyph index 65535, the top
// of the 16-bit range.
void type42(const uint8_t *data, size_t size) {
  draw("/F 8 dict dup begin /FontType 42 def /FontMatrix [1 0 0 1 0 0] def "
       "/Encoding [/g0 /g1 /g2 /g3 /g4] def /CharStrings 5 dict dup begin "
       "/g0 0 def /g1 1 def /g2 2 def /g3 3 def /g4 65535 def end def /sfnts [" +
           hex(data, size) + "] def end def",
       "\\000\\001\\002\\003\\004");
}

// Inner tables are freed before the tables that point to them. widths may point to Dummy_Width,
// which must not be freed. Clearing the record at the end lets metrics pass the same struct to the
// next loader without stale pointers.
void release(AppFont_Struct *e) {
  if (e->width_supervector)
    for (int h = 1; h < 256; h++) free(e->width_supervector[h]);
  if (e->vf_code_superindex)
    for (int h = 1; h < 256; h++) {
      if (!e->vf_code_superindex[h]) continue;
      for (int k = 0; k < 256; k++) free(e->vf_code_superindex[h][k]);
      free(e->vf_code_superindex[h]);
    }
  if (e->vf_code)
    for (int k = 0; k < 256; k++) free(e->vf_code[k]);
  free(e->width_supervector);
  free(e->vf_code_superindex);
  free(e->vf_code);
  free(e->vf_struct);
  if (e->widths != Dummy_Width) free(e->widths);
  *e = AppFont_Struct{};
}

void metrics(const uint8_t *data, size_t size) {
  static char path[64];
  // The loaders take a path, so the bytes go through a file. The process id in its name keeps
  // parallel runs in one folder apart.
  if (!path[0]) snprintf(path, sizeof path, "fuzz-metric-%d", (int)getpid());
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
  AppFont_Struct e = {};
  if (Load_TFM(&e, path)) release(&e);
  if (Load_VF(&e, path)) release(&e);
  remove(path);
}

}  // namespace

extern "C" const char *KRVSearch(const char *type, const char *name) {
  // The result points into this static string, so it holds only until the next call.
  static std::string found;
  found = std::string(FUZZ_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return std::string(type) == "VM" && access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Fuzz", modules, 0)) abort();
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  // The outline entry as an operator, so that document code reaches it
  // with the font it built (made current by definefont and setfont).
  PS_exec_String("/.fuzzcharpath { exch /FuzzFont exch definefont setfont true charpath } def");
  // Comes after the definition above, so .fuzzcharpath is set up outside the restricted state
  // while the fonts run inside it.
  PS_EnterRestricted();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  Recorder_Clear();
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  // The selector byte is not passed on: a first byte of 7 picks type42, which gets the remaining
  // size - 1 bytes, possibly none.
  switch (data[0] % 3) {
    case 0: type1(data + 1, size - 1); break;
    case 1: type42(data + 1, size - 1); break;
    default: metrics(data + 1, size - 1); break;
  }
  PS_flush();
  return 0;
}
