// OpenType glyphs: every Type 1 glyph converted to a Type 2 charstring, the
// font's box widened over them, and the CFF program streamed into the
// 'CFF ' table through a file whose flushes land in the table.
#include <stdio.h>
#include <string.h>

#include "cff_write.h"
#include "opstack.h"
#include "ps2ttf.h"
#include "psfile.h"
#include "psobj.h"
#include "t1cs.h"
#include "ttfencode.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Builds the 'CFF ' and 'hmtx' tables of an OpenType font from the Type 1 font that T1CS already
// describes. Add_CFFTable converts the entries of T1CS.CharStrings one by one, .notdef first, then
// lets Dump_CFF write the program into a file whose flush function appends to the table. The steps
// share T1CS, FontBBox and the glyph count in profile, and each counted glyph has exactly one hmtx
// record. Afterwards T1CS.CharStrings is the converted dictionary, so whatever needs the Type 1
// charstrings has to run before.
const char kFilterName[] = "TTFTableEncode";

int32_t truncate_number(const PSOBJ_Struct &o) {
  if (PS_TYPE(o) == PST_INTEGER) return o.value.i;
  // NaN is the one value that differs from itself, so it gives 0 here, as does an object that is
  // no number.
  if (PS_TYPE(o) != PST_REAL || !(o.value.f == o.value.f)) return 0;
  float f = o.value.f;
  // 2147483520 is the largest float below 2^31, so the cast further down stays within int32_t. It
  // drops the fraction: 10.9 gives 10 and -10.9 gives -10.
  if (f >= 2147483520.0f) return 2147483520;
  if (f <= -2147483520.0f) return -2147483520;
  return (int32_t)f;
}

void box_from_font(PS_Dict_Struct *fontdict) {
  PSOBJ_Struct *box = PS_dictvalue(fontdict, PS_LookUp_Name("FontBBox", 0));
  if (!box || (PS_TYPE(*box) != PST_ARRAY && PS_TYPE(*box) != PST_PACKEDARRAY) || box->length != 4)
    return;
  for (int i = 0; i < 4; i++) FontBBox[i] = truncate_number(box->value.a[i]);
}

uint16_t clamp_u16(int32_t v) { return (uint16_t)(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
int16_t clamp_s16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Converts one CharStrings entry and gives it its hmtx record: whether it
// became a glyph. Operands a broken glyph leaves on the interpreter's
// stack are dropped.
bool convert_glyph(TTFTable *hmtx, int32_t entry) {
  const PS_DictEntry_Struct &e = T1CS.CharStrings->entries[entry];
  const char *name = e.key >= 0 ? PS_Name(e.key) : nullptr;
  if (!name) return false;  // the program lists named glyphs only
  if (PS_TYPE(e.value) != PST_STRING) {
    message("WARNING: PFB-OTF: glyph is no charstring: ", name);
    return false;
  }
  // Key and stack depth are noted before the conversion: the key finds the result afterwards, the
  // depth shows what the glyph left behind.
  int32_t key = e.key;
  int32_t depth = PS_VSP;
  T1CS.sp = T1CS.depth = T1CS.calls = 0;
  RecomputeCharToT2(entry);
  if (PS_VSP > depth) PS_VSP = depth;
  // Success is judged by the result: only a key present in New_CharStrings gets metrics and a
  // glyph number, so hmtx and the glyph count can't drift apart.
  if (!T1CS.New_CharStrings || !PS_dictvalue(T1CS.New_CharStrings, key)) return false;
  put_USHORT(hmtx, clamp_u16(T1CS.Char_Width));
  put_SHORT(hmtx, clamp_s16(T1CS.Char_LSB));
  profile[MAXP_numGlyphs]++;
  return true;
}

// Appends the buffer to the table and returns the number of bytes moved, or -1 once _CFF_Close has
// cleared the handle. The file is opened with current and end both at the buffer's start, so a
// flush at that point moves 0 bytes and gives the buffer its full room.
int _CFF_Flush(PS_FILE_Struct *f) {
  TTFTable *t = (TTFTable *)f->handle;
  if (!t) return -1;
  uint32_t n = (uint32_t)(f->current - f->buffer);
  if (t->length + n <= t->capacity) {
    memcpy(t->body + t->length, f->buffer, n);
    t->length += n;
  } else {
    for (uint32_t i = 0; i < n; i++) ttf_tputc(t, f->buffer[i]);
  }
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  f->count += n;
  return (int)n;
}

int _CFF_Close(PS_FILE_Struct *f) {
  f->handle = nullptr;
  return 0;
}

}  // namespace

int32_t TTF_Table_File(TTFHeader *font, const char *tag, int32_t *slot) {
  int32_t s = Search_Free_File(kFilterName);
  if (s < 0) return limitcheck;
  TTFTable *t = ttf_addtable(font, tag);
  if (!t) return limitcheck;  // the slot stays free
  PS_FILE_Struct *f = PS_fileptr(s);
  f->current = f->end = f->buffer;
  f->count = 0;
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOREAD;
  f->flush = _CFF_Flush;
  f->close = _CFF_Close;
  f->name = tag;
  f->handle = t;
  *slot = s;
  return 0;
}

int32_t Add_CFFTable(TTFHeader *font, PS_Dict_Struct *fontdict, int32_t *names) {
  message("PFB-OTF: ", "Add_CFFTable begin");
  box_from_font(fontdict);
  int32_t old_box[4];
  memcpy(old_box, FontBBox, sizeof old_box);
  int32_t slot;
  int32_t error = TTF_Table_File(font, "CFF ", &slot);
  if (error) {
    message("ERROR: ", "Can't create TTF Table creation filter");
    return error;
  }
  // The table is taken from the handle now because closing the file clears it.
  font->cff = (TTFTable *)PS_fileptr(slot)->handle;
  font->hmtx = ttf_addtable(font, "hmtx");
  if (!T1CS.CharStrings) {
    PS_closefile(slot);
    return invalidfont;
  }
  T1CS.OpenType = 1;
  // The conversion widens FontBBox itself through this pointer; old_box keeps the font's own
  // values for the comparison below.
  T1CS.WidenBox = FontBBox;
  T1CS.Trace = Trace;
  T1CS.New_CharStrings = nullptr;
  int32_t notdef = PS_known(T1CS.CharStrings, T1CS.NotdefID);
  // Glyph 0 has to be .notdef wherever it stands in the dictionary, so it is converted ahead of
  // the loop, which then skips it.
  if (notdef < 0 || !convert_glyph(font->hmtx, notdef)) {
    message("WARNING: ", "There is no `.notdef' glyph");
    // The program then starts with an empty .notdef; its metrics keep
    // the tables in step.
    put_USHORT(font->hmtx, 0);
    put_SHORT(font->hmtx, 0);
    profile[MAXP_numGlyphs]++;
  }
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++) {
    if (i == notdef) continue;
    // The count is a uint16_t, so one more glyph after 65535 would wrap it to 0.
    if (profile[MAXP_numGlyphs] == 0xFFFF) {
      message("WARNING: PFB-OTF: ", "more glyphs than a font holds, the rest left out");
      break;
    }
    convert_glyph(font->hmtx, i);
  }
  T1CS.OpenType = 0;
  T1CS.WidenBox = nullptr;
  // Subroutine calls were expanded in place.
  static const uint8_t kEmpty[] = "";
  // Without a converted glyph the program holds the empty .notdef alone.
  if (!T1CS.New_CharStrings) T1CS.New_CharStrings = PS_dict(1);
  T1CS.CharStrings = T1CS.New_CharStrings;
  T1CS.MaxSubrs = 0;
  if (memcmp(old_box, FontBBox, sizeof old_box)) {
    char text[128];
    snprintf(text, sizeof text, "[%d %d %d %d] -> [%d %d %d %d]", (int)old_box[0],
             (int)old_box[1], (int)old_box[2], (int)old_box[3], (int)FontBBox[0],
             (int)FontBBox[1], (int)FontBBox[2], (int)FontBBox[3]);
    message("WARNING: Fixed FontBBox: ", text);
  }
  CFF_OpenType otf = {};
  otf.version = PS2TTF.Version ? PS2TTF.Version : kEmpty;
  otf.version_len = PS2TTF.Version ? PS2TTF.VersionLen : 0;
  otf.full_name = PS2TTF.FullName ? PS2TTF.FullName : kEmpty;
  otf.full_name_len = PS2TTF.FullName ? PS2TTF.FullNameLen : 0;
  otf.family = Family ? Family : kEmpty;
  otf.family_len = Family ? FamilyLen : 0;
  otf.weight = FontWeight;
  otf.box = FontBBox;
  otf.force_bold = !PS2TTF.Disable_ForceBold;
  // PS2TTF_Convert passes its array here, set to -1 throughout, and searches it by name once this
  // function has returned.
  otf.names = names;
  if (T1CS.CharStrings) Dump_CFF(fontdict, PS_fileptr(slot), &otf);
  PS_closefile(slot);
  message("PFB-OTF: ", "Add_CFFTable End");
  return 0;
}
