// libFuzzer target for the charstring passes of embedding: the input is a
// plain (lenIV -1) font of up to six length-prefixed Subrs and two glyphs;
// each run marks the glyphs, re-encodes them as Type 1 and writes the
// Type 1 program, then converts them to Type 2 and writes the font as CFF,
// both into a sink. Runs in the restricted state, inside a save
// that the run restores.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "../../graphics/fuzz_start.h"
#include "cff_write.h"
#include "dict.h"
#include "kernelcase.h"
#include "pdfw_fonts.h"
#include "psfile.h"
#include "t1cs.h"

namespace {

uint8_t Window[PS_FILEBUFSIZE];

int discard(PS_FILE_Struct *f) {
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  f->count += PS_FILEBUFSIZE;
  return 0;
}

std::string hex(const uint8_t *b, size_t n) {
  std::string s = "<";
  for (size_t i = 0; i < n; i++) {
    s += "0123456789ABCDEF"[b[i] >> 4];
    s += "0123456789ABCDEF"[b[i] & 15];
  }
  return s + ">";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4000) return 0;
  std::string subrs;
  size_t at = 1;
  for (int i = 0; i < data[0] % 7 && at < size; i++) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    subrs += hex(data + at, n) + " ";
    at += n;
  }
  size_t half = at + (size - at) / 2;
  std::string program =
      "/fuzzsave save def /Fuzz << /FontName /Fuzz /FontBBox [0 0 1 1] /Encoding StandardEncoding "
      "/Private << /lenIV -1 /OtherSubrs [{} {} {} {}] /Subrs [" +
      subrs +
      "] >> /CharStrings << /.notdef <8B0E> /A " + hex(data + at, half - at) + " /B " +
      hex(data + half, size - half) + " >> >> def";
  PS_exec_String(program.c_str());
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name("Fuzz", 0));
  PS_FILE_Struct out{};
  out.flags = PSF_NOREAD;
  out.buffer = out.current = out.end = Window;
  out.flush = discard;
  if (f && PS_TYPE(*f) == PST_DICT && !T1CS_SetFont(f->value.d)) {
    New_Subrs_Start();
    for (int32_t i = 0; i < T1CS.CharStrings->count; i++) {
      T1CS.CharStrings->entries[i].value.type |= T1CS_USED;
      T1CS.depth = 0;
      RecomputeCharToT1(i);
    }
    Dump_Font(f->value.d, &out);
  }
  if (f && PS_TYPE(*f) == PST_DICT && !T1CS_SetFont(f->value.d)) {
    PS_Dict_Struct *cs = T1CS.CharStrings;
    for (int32_t i = 0; i < cs->count; i++) {
      PSOBJ_Struct &g = cs->entries[i].value;
      g.type |= T1CS_USED;
      T1CS.sp = 0;
      T1CS.depth = 0;
      T1CS.calls = 0;
      ProcessCharString(g.value.s, g.length, 0);
      T1CS.sp = 0;
      RecomputeCharToT2(i);
    }
    if (T1CS.New_CharStrings) {
      PSOBJ_Struct d = PS_DictObject(T1CS.New_CharStrings);
      PS_def(f->value.d, PS_LookUp_Name("CharStrings", 0), &d);
    }
    Dump_CFF(f->value.d, &out);
  }
  T1CS.New_Subrs = nullptr;  // in the VM the restore releases
  T1CS.New_nSubrs = T1CS.New_Subrs_Room = 0;
  PS_exec_String("clear fuzzsave restore");
  PS_flush();
  return 0;
}
