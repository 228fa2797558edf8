// The CFF font writer: header, Name, Top DICT, String and Global Subr
// INDEXes, charset, CharStrings, Private DICT and local Subrs of one font
// made from a prepared Type 1 font dictionary. INDEX offset sizes follow
// the data, so large fonts keep sound offsets.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "cff_strings.h"
#include "cff_write.h"
#include "charstring.h"
#include "psfile.h"
#include "t1cs.h"
#include "xrt.h"

namespace {

// Strings outside the standard set, in the order they were first asked for: the position plus
// CFF_USER_SID is the string's SID. Removing or reordering entries in the middle of a font would
// change what SIDs already written into a DICT or charset mean.
std::vector<std::string> UserStrings;

// clang-format off
enum {
  OP_BLUEVALUES = 6, OP_OTHERBLUES = 7, OP_FAMILYBLUES = 8, OP_FAMILYOTHERBLUES = 9,
  OP_STDHW = 10, OP_STDVW = 11, OP_FONTBBOX = 5, OP_CHARSET = 15,
  OP_CHARSTRINGS = 17, OP_PRIVATE = 18, OP_SUBRS = 19
};
// clang-format on
// Two-byte operators: CHS_ESC and the byte after the escape.
const int kFontMatrix = 7, kStemSnapH = 12, kStemSnapV = 13;

void put_op(CFF_Buffer &b, int op) {
  uint8_t bytes[2];
  b.insert(b.end(), bytes, bytes + CHS_PutOp(bytes, op));
}

// Leaves *v untouched when the object is neither integer nor real, so a caller must have set it
// beforehand or handle the false result.
bool number(const PSOBJ_Struct &o, float *v) {
  if (PS_TYPE(o) == PST_INTEGER) *v = (float)o.value.i;
  else if (PS_TYPE(o) == PST_REAL) *v = o.value.f;
  else return false;
  return true;
}

int add_number(CFF_Buffer &b, float v) {
  // 2147483520 is the largest float below 2^31, so the cast to int32_t cannot overflow. Fractions
  // and larger values go out as reals.
  if (v == floorf(v) && fabsf(v) < 2147483520.0f) return CFF_AddI(b, (int32_t)v);
  return CFF_AddF(b, v);
}

bool is_array(const PSOBJ_Struct *v) {
  return v && (PS_TYPE(*v) == PST_ARRAY || PS_TYPE(*v) == PST_PACKEDARRAY);
}

// Writes an array as differences between neighbours, the delta form these operators take: [-20 0
// 700 720] becomes -20 20 700 20. A missing or empty array writes neither operands nor operator,
// which leaves the reader its default.
void private_delta(CFF_Buffer &b, const char *key, int op) {
  PSOBJ_Struct *v = PS_dictvalue(T1CS.PrivateDict, PS_LookUp_Name(key, 0));
  if (!v) return;
  if (!is_array(v)) {
    message("CFF_Private ERROR: Bad Type of: ", key);
    return;
  }
  if (v->length == 0) return;
  float previous = 0, value = 0;
  for (int32_t i = 0; i < v->length; i++) {
    // A bad element leaves `value` as it was, so it is written as a difference of 0 and the number
    // of operands stays the same.
    if (!number(v->value.a[i], &value)) message("CFF_Private ERROR: Bad component type of: ", key);
    add_number(b, value - previous);
    previous = value;
  }
  put_op(b, op);
}

void private_value(CFF_Buffer &b, const char *key, int op) {
  PSOBJ_Struct *v = PS_dictvalue(T1CS.PrivateDict, PS_LookUp_Name(key, 0));
  if (!v) return;
  // An array gives its first element only, as for StdHW and StdVW, which Type 1 fonts hold as
  // one-element arrays.
  if (is_array(v)) {
    if (v->length == 0) return;
    v = &v->value.a[0];
  }
  switch (PS_TYPE(*v)) {
    case PST_INTEGER:
      CFF_AddI(b, v->value.i);
      break;
    case PST_REAL:
      CFF_AddF(b, v->value.f);
      break;
    case PST_BOOLEAN:
      CFF_AddI(b, v->value.i ? 1 : 0);
      break;
    default:
      message("CFF_Private ERROR: Bad component type of: ", key);
      // Returning here keeps an operator from being written without its operand.
      return;
  }
  put_op(b, op);
}

// A charstring's bytes after its lead bytes.
int32_t data_length(const PSOBJ_Struct &cs) {
  // The result must equal the number of bytes CFF_WriteCS puts out for the same string, because
  // INDEX offsets are written from it before the data. With lenIV 4, a string of 10 bytes counts
  // 6, and one of 3 bytes counts 0.
  if (PS_TYPE(cs) != PST_STRING) return 0;
  // A negative lenIV means plain charstrings with no lead bytes, so the whole length counts.
  if (T1CS.lenIV < 0) return cs.length;
  return cs.length > T1CS.lenIV ? cs.length - T1CS.lenIV : 0;
}

void put_bytes(PS_FILE_Struct *f, uint64_t v, int size) {
  // High byte first, as CFF wants: 0x1234 in size 2 gives 12 34.
  for (int k = size - 1; k >= 0; k--) PS_putbyte(f, (int)((v >> (8 * k)) & 0xFF));
}

// count, offset size and offsets of an INDEX whose objects have these lengths.
void put_index_head(PS_FILE_Struct *f, const std::vector<uint32_t> &lengths) {
  // Offsets count from the byte before the data, so the first is 1 and the last is the total plus
  // 1. Lengths 3 and 5 give count 2, offset size 1 and offsets 1, 4, 9. An empty INDEX is a bare
  // zero count, which callers write themselves instead of calling this.
  uint64_t total = 0;
  for (uint32_t n : lengths) total += n;
  int size = CFF_OffSize(total);
  put_bytes(f, lengths.size(), 2);
  put_bytes(f, (uint64_t)size, 1);
  uint64_t offset = 1;
  put_bytes(f, offset, size);
  for (uint32_t n : lengths) put_bytes(f, offset += n, size);
}

// Must agree with put_index_head plus the data, since file offsets are computed from it before
// anything is written. Lengths 3 and 5 give 3 bytes of count and offset size, 3 offsets of one
// byte and 8 bytes of data: 14.
uint64_t index_size(const std::vector<uint32_t> &lengths) {
  if (lengths.empty()) return 2;
  uint64_t total = 0;
  for (uint32_t n : lengths) total += n;
  return 3 + (lengths.size() + 1) * (uint64_t)CFF_OffSize(total) + total;
}

// .notdef as glyph 0 when the font has none: an empty glyph, "0 endchar".
const uint8_t kEmptyGlyph[] = {CHS_SMALL_BIAS, CHS_ENDCHAR};

}  // namespace

void CFF_ResetStrings(void) { UserStrings.clear(); }

// Looks in the standard strings first, then in UserStrings, and appends only a text found in
// neither. Asking again for the same text therefore returns the same SID and does not lengthen the
// String INDEX.
int32_t CFF_SID(const char *text) {
  for (int32_t i = 0; i < CFF_USER_SID; i++)
    if (!strcmp(CFF_StandardStrings[i], text)) return i;
  for (size_t i = 0; i < UserStrings.size(); i++)
    if (UserStrings[i] == text) return CFF_USER_SID + (int32_t)i;
  if (UserStrings.size() >= CFF_USER_MAX) {
    message("CFF_SID ERROR: Overflow when come string ", text);
    // With the table full the caller gets SID 0, which is .notdef in the standard strings.
    return 0;
  }
  UserStrings.push_back(text);
  return CFF_USER_SID + (int32_t)UserStrings.size() - 1;
}

// Returns the number of bytes added, which varies with the value. CFF_Private relies on that count
// to size its Subrs operand.
int CFF_AddI(CFF_Buffer &b, int32_t v) {
  uint8_t bytes[CHS_NUMBER_ROOM];
  int n = CHS_PutNumber(bytes, v, CHS_DICT);
  b.insert(b.end(), bytes, bytes + n);
  return n;
}

// Takes five bytes whatever the value. The cast to unsigned makes the shifts well defined for
// negative numbers.
int CFF_AddL(CFF_Buffer &b, int32_t v) {
  b.push_back(CHS_LONGINT);
  for (int k = 3; k >= 0; k--) b.push_back((uint8_t)((uint32_t)v >> (8 * k)));
  return 5;
}

// Packs the decimal text two nibbles to a byte after the lead byte 30: digits as themselves, 10
// for the point, 11 for E, 12 for E- and 14 for minus. %g keeps six significant digits.
int CFF_AddF(CFF_Buffer &b, float v) {
  char text[64];
  snprintf(text, sizeof text, "%g", (double)v);
  size_t start = b.size();
  b.push_back(30);
  int nibbles = 0;
  auto nibble = [&](int n) {
    // An even count starts a new byte with the high nibble; an odd one fills the low half of the
    // last byte.
    if (nibbles % 2 == 0) b.push_back((uint8_t)(n << 4));
    else b.back() |= (uint8_t)n;
    nibbles++;
  };
  for (const char *p = text; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      nibble(*p - '0');
    } else if (*p == '.') {
      nibble(10);
    } else if ((*p == 'e' || *p == 'E') && p[1] == '-') {
      nibble(12);
      p++;
    } else if (*p == 'e' || *p == 'E') {
      nibble(11);
    } else if (*p == '-') {
      nibble(14);
    } else {
      nibble(0);
      fprintf(stderr, "CFF_AddF: Invalid float '%s'\n", text);
    }
  }
  // Nibble 15 ends the number and must also fill the last byte. 0.001 has five nibbles and becomes
  // 30, 0x0A, 0x00, 0x1F; 0.25 has four and needs a whole 0xFF after 0x0A, 0x25.
  if (nibbles % 2) nibble(15);
  else b.push_back(0xFF);
  return (int)(b.size() - start);
}

int CFF_OffSize(uint64_t data_length) {
  // The largest offset stored is one past the data, as offsets begin at 1: 254 bytes still fit
  // one-byte offsets, 255 bytes need two.
  uint64_t last = data_length + 1;
  if (last <= 0xFF) return 1;
  if (last <= 0xFFFF) return 2;
  if (last <= 0xFFFFFF) return 3;
  return 4;
}

// Appends the Private DICT to b and returns its length, 0 without a PrivateDict. The same T1CS
// state gives the same bytes, so Dump_CFF can call it once for the size and again for the data.
int CFF_Private(CFF_Buffer &b, const CFF_OpenType *otf) {
  size_t start = b.size();
  if (!T1CS.PrivateDict) return 0;
  private_delta(b, "BlueValues", OP_BLUEVALUES);
  private_delta(b, "OtherBlues", OP_OTHERBLUES);
  private_delta(b, "FamilyBlues", OP_FAMILYBLUES);
  private_delta(b, "FamilyOtherBlues", OP_FAMILYOTHERBLUES);
  private_delta(b, "StemSnapH", CHS_ESC + kStemSnapH);
  private_delta(b, "StemSnapV", CHS_ESC + kStemSnapV);
  // clang-format off
  static const struct {
    const char *key;
    int op;
  } kValues[] = {{"BlueScale", CHS_ESC + 9},        {"BlueShift", CHS_ESC + 10},
                 {"BlueFuzz", CHS_ESC + 11},        {"StdHW", OP_STDHW},
                 {"StdVW", OP_STDVW},          {"ForceBold", CHS_ESC + 14},
                 {"ForceBoldThreshold", CHS_ESC + 15}, {"LanguageGroup", CHS_ESC + 17},
                 {"ExpansionFactor", CHS_ESC + 18}, {"initialRandomSeed", CHS_ESC + 19}};
  // clang-format on
  // OpenType fonts carry ForceBold first, and only when asked.
  // clang-format off
  static const struct {
    const char *key;
    int op;
  } kOpenTypeValues[] = {{"ForceBold", CHS_ESC + 14},     {"ForceBoldThreshold", CHS_ESC + 15},
                         {"BlueScale", CHS_ESC + 9},      {"BlueShift", CHS_ESC + 10},
                         {"BlueFuzz", CHS_ESC + 11},      {"StdHW", OP_STDHW},
                         {"StdVW", OP_STDVW},        {"LanguageGroup", CHS_ESC + 17},
                         {"ExpansionFactor", CHS_ESC + 18}, {"initialRandomSeed", CHS_ESC + 19}};
  // clang-format on
  if (!otf) {
    for (const auto &v : kValues) private_value(b, v.key, v.op);
  } else {
    const size_t count = sizeof kOpenTypeValues / sizeof kOpenTypeValues[0];
    // The first two entries are ForceBold and ForceBoldThreshold; starting at 2 skips both.
    for (size_t i = otf->force_bold ? 0 : 2; i < count; i++)
      private_value(b, kOpenTypeValues[i].key, kOpenTypeValues[i].op);
  }
  if (T1CS.Subrs && T1CS.MaxSubrs >= 1) {
    message("CFF has subrs", "");
    // The operand is the DICT's own length, which includes the operand.
    int32_t length = (int32_t)(b.size() - start);
    // Tries each operand size until the value encodes in just that many bytes; the 1 is the
    // operator byte. After 106 bytes, size 1 would mean 108, which takes two bytes, so size 2 is
    // chosen and 109 is written.
    for (int size = 1; size <= 5; size++) {
      CFF_Buffer probe;
      if (CFF_AddI(probe, length + size + 1) == size) {
        CFF_AddI(b, length + size + 1);
        break;
      }
    }
    put_op(b, OP_SUBRS);
  }
  return (int)(b.size() - start);
}

const char *CFF_WeightName(int32_t weight) {
  // Upper bounds are inclusive: 350 is Light, 351 is Regular.
  if (weight <= 350) return "Light";
  if (weight <= 450) return "Regular";
  if (weight <= 550) return "Medium";
  if (weight <= 650) return "Semibold";
  if (weight <= 750) return "Bold";
  return "Black";
}

// Offsets and sizes are encoded in as few bytes as they need, so the DICT's length depends on the
// values passed in. Dump_CFF calls this repeatedly for that reason; the repeats find their strings
// already in UserStrings.
int CFF_TopDict(CFF_Buffer &b, PS_Dict_Struct *font, int32_t charset, int32_t charstrings,
                int32_t private_offset, int32_t private_size, const CFF_OpenType *otf) {
  size_t start = b.size();
  if (otf) {
    // clang-format off
    const struct {
      const uint8_t *text;
      int32_t length;
    } names[] = {{otf->version, otf->version_len},
                 {(const uint8_t *)"Removed", 7},
                 {otf->full_name, otf->full_name_len},
                 {otf->family, otf->family_len},
                 {(const uint8_t *)CFF_WeightName(otf->weight), -1}};
    // clang-format on
    for (int op = 0; op < 5; op++) {
      char text[128];
      // A length of -1 means the text ends in a zero byte; a null text counts as empty. Anything
      // past 127 bytes is cut to fit the buffer.
      size_t n = names[op].length < 0 ? strlen((const char *)names[op].text) : (names[op].text ? (size_t)names[op].length : 0);
      if (n > sizeof text - 1) n = sizeof text - 1;
      if (n) memcpy(text, names[op].text, n);
      text[n] = 0;
      CFF_AddI(b, CFF_SID(text));
      put_op(b, op);
    }
  }
  PSOBJ_Struct *m = PS_dictvalue(font, PS_LookUp_Name("FontMatrix", 0));
  if (is_array(m) && m->length == 6) {
    float v[6];
    for (int i = 0; i < 6; i++)
      if (!number(m->value.a[i], &v[i])) v[i] = 0;
    // The embedder compares the zeros exactly; OpenType fonts allow for
    // rounding in all six.
    const float tolerance = 0.000001f;
    auto zero = [&](float x) { return otf ? fabsf(x) <= tolerance : x == 0; };
    bool standard = fabsf(v[0] - 0.001f) <= tolerance && fabsf(v[3] - 0.001f) <= tolerance &&
                    zero(v[1]) && zero(v[2]) && zero(v[4]) && zero(v[5]);
    // The matrix 0.001 0 0 0.001 0 0 is the format's default and may be left out.
    if (!standard) {
      for (int i = 0; i < 6; i++) {
        // An integer zero takes one byte, a real one two.
        if (v[i] == 0) CFF_AddI(b, 0);
        else CFF_AddF(b, v[i]);
      }
      put_op(b, CHS_ESC + kFontMatrix);
    }
  }
  for (int i = 0; i < 4; i++) CFF_AddF(b, otf ? (float)otf->box[i] : T1CS.FontBBox[i]);
  put_op(b, OP_FONTBBOX);
  CFF_AddI(b, charset);
  put_op(b, OP_CHARSET);
  CFF_AddI(b, charstrings);
  put_op(b, OP_CHARSTRINGS);
  // The Private operator takes size first, then offset.
  CFF_AddI(b, private_size);
  CFF_AddI(b, private_offset);
  put_op(b, OP_PRIVATE);
  return (int)(b.size() - start);
}

// Emits the charstring without its lead bytes. The count must match data_length, or every later
// object in the INDEX would be found at the wrong place.
void CFF_WriteCS(PS_FILE_Struct *out, const uint8_t *charstring, int32_t length, int32_t lenIV) {
  if (lenIV < 0) {
    for (int32_t i = 0; i < length; i++) PS_putbyte(out, charstring[i]);
    return;
  }
  CHS_Cursor c;
  CHS_Open(&c, charstring, length > 0 ? (uint32_t)length : 0, lenIV, 1);
  for (int b; (b = CHS_Byte(&c)) >= 0;) PS_putbyte(out, b);
}

// Returns 1 once the font is written and 0 when it has no usable name or charstrings; those checks
// come before the first byte goes out. With otf set, T1CS must already hold the font, as only the
// other path loads it.
int Dump_CFF(PS_Dict_Struct *font, PS_FILE_Struct *out, CFF_OpenType *otf) {
  PSOBJ_Struct *name = PS_dictvalue(font, PS_LookUp_Name("FontName", 0));
  std::string font_name;
  if (name && PS_TYPE(*name) == PST_NAME) font_name = PS_Name(name->value.i);
  else if (name && PS_TYPE(*name) == PST_STRING) font_name.assign((const char *)name->value.s, name->length);
  if (font_name.empty()) {
    message("WARNING: Inconsistent font: ", "No FontName");
    return 0;
  }
  if (!otf) {
    // The embedder's new charstrings outlive the font state read here.
    PS_Dict_Struct *converted = T1CS.New_CharStrings;
    const char *fault = T1CS_SetFont(font);
    // Put back before the fault is looked at, so it survives a failed load too.
    T1CS.New_CharStrings = converted;
    if (fault) {
      message("WARNING: Inconsistent font: ", fault);
      return 0;
    }
  } else if (!T1CS.CharStrings) {
    message("WARNING: Inconsistent font: ", "No CharStrings");
    return 0;
  }
  // Must come before the first CFF_SID of this font, or strings of the previous one would enter
  // its String INDEX.
  CFF_ResetStrings();
  CFF_Buffer priv;
  // Only the size is needed now, for the Top DICT; the bytes are built again when their turn
  // comes.
  int32_t private_size = CFF_Private(priv, otf);

  // Glyph 0 is .notdef, then the marked glyphs in storage order.
  std::vector<const PSOBJ_Struct *> glyphs;
  std::vector<uint16_t> charset;
  PSOBJ_Struct *notdef = PS_dictvalue(T1CS.CharStrings, T1CS.NotdefID);
  // A null entry stands for the synthetic empty glyph, both in the lengths and when the data is
  // written.
  glyphs.push_back(notdef && PS_TYPE(*notdef) == PST_STRING ? notdef : nullptr);
  // Runs parallel to `glyphs`. `charset` is one shorter, because the format implies glyph 0 and
  // does not list it.
  std::vector<int32_t> keys(1, T1CS.NotdefID);
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++) {
    const PS_DictEntry_Struct &e = T1CS.CharStrings->entries[i];
    if (e.key == T1CS.NotdefID || !(e.value.type & T1CS_USED) || PS_TYPE(e.value) != PST_STRING)
      continue;
    const char *glyph = e.key >= 0 ? PS_Name(e.key) : nullptr;
    if (!glyph) continue;
    glyphs.push_back(&e.value);
    charset.push_back((uint16_t)CFF_SID(glyph));
    keys.push_back(e.key);
  }
  if (glyphs.size() > 0xFFFF) {  // a synthetic .notdef beside 65535 glyphs
    glyphs.pop_back();
    charset.pop_back();
    keys.pop_back();
  }
  if (otf) {
    // names[i] becomes the key of glyph i; the caller's array must have room for every glyph, up
    // to 65535.
    for (size_t i = 0; i < keys.size(); i++) otf->names[i] = keys[i];
    otf->glyphs = (int32_t)keys.size();
  }
  std::vector<uint32_t> cs_lengths;
  for (const PSOBJ_Struct *g : glyphs)
    cs_lengths.push_back(g ? (uint32_t)data_length(*g) : (uint32_t)sizeof kEmptyGlyph);
  // One format byte and a two-byte SID per glyph after .notdef: four glyphs in all take 7 bytes.
  uint64_t charset_size = 1 + 2 * charset.size();
  uint64_t charstrings_size = index_size(cs_lengths);
  // Count, offset size, two offsets and the name: a three-letter name takes 2 + 1 + 2 + 3 = 8
  // bytes, which puts `head` at 12.
  uint64_t name_size = 2 + 1 + 2 * (uint64_t)CFF_OffSize(font_name.size()) + font_name.size();
  uint64_t head = 4 + name_size;

  // The first Top DICT adds its own strings.
  CFF_Buffer top;
  // The offsets here are provisional. The call has to precede the string lengths, since it may add
  // the last user strings, and its size is the first guess for the loop below.
  CFF_TopDict(top, font, 100, (int32_t)(100 + charset_size),
              (int32_t)(100 + charset_size + charstrings_size), private_size, otf);
  std::vector<uint32_t> string_lengths;
  for (const std::string &s : UserStrings) string_lengths.push_back((uint32_t)s.size());
  uint64_t strings_size = index_size(string_lengths);
  bool settled = false;
  // Offsets depend on the Top DICT's size, and its size on how many bytes the offsets take. Each
  // round computes offsets from the last size; when the new DICT has that same size, its offsets
  // are true. If 40 bytes grow to 44, the next round assumes 44 and settles if it gets 44 again.
  for (int round = 0; round < 5 && !settled; round++) {
    uint64_t top_size = 2 + 1 + 2 * (uint64_t)CFF_OffSize(top.size()) + top.size();
    // The last 2 is the empty Global Subr INDEX between the strings and the charset.
    uint64_t charset_offset = head + top_size + strings_size + 2;
    uint64_t private_offset = charset_offset + charset_size + charstrings_size;
    CFF_Buffer again;
    CFF_TopDict(again, font, (int32_t)charset_offset, (int32_t)(charset_offset + charset_size),
                (int32_t)private_offset, private_size, otf);
    settled = again.size() == top.size();
    top.swap(again);
  }
  if (!settled) message("CFF_Write ERROR: Can't choose well offsets", "");

  // Header, then the Name, Top DICT, String and Global Subr INDEXes.
  static const uint8_t kHeader[] = {1, 0, 4, 3};
  for (uint8_t b : kHeader) PS_putbyte(out, b);
  put_index_head(out, {(uint32_t)font_name.size()});
  for (char c : font_name) PS_putbyte(out, (uint8_t)c);
  put_index_head(out, {(uint32_t)top.size()});
  for (uint8_t b : top) PS_putbyte(out, b);
  // An empty INDEX is only its count, the 2 bytes index_size allowed for it.
  if (UserStrings.empty()) {
    put_bytes(out, 0, 2);
  } else {
    put_index_head(out, string_lengths);
    for (const std::string &s : UserStrings)
      for (char c : s) PS_putbyte(out, (uint8_t)c);
  }
  put_bytes(out, 0, 2);

  // Charset format 0: a plain list of SIDs in glyph order.
  PS_putbyte(out, 0);
  for (uint16_t sid : charset) put_bytes(out, sid, 2);

  put_index_head(out, cs_lengths);
  for (const PSOBJ_Struct *g : glyphs) {
    if (g)
      CFF_WriteCS(out, g->value.s, g->length, T1CS.lenIV);
    else
      for (uint8_t b : kEmptyGlyph) PS_putbyte(out, b);
  }

  // Lands at private_offset and must have the private_size already recorded in the Top DICT.
  priv.clear();
  CFF_Private(priv, otf);
  for (uint8_t b : priv) PS_putbyte(out, b);
  if (otf) return 1;

  if (T1CS.Subrs && T1CS.MaxSubrs >= 1) {
    message("CFF_Write: ", "Dump Subrs");
    std::vector<uint32_t> lengths;
    for (int32_t i = 0; i < T1CS.MaxSubrs; i++) {
      const PSOBJ_Struct &s = T1CS.Subrs[i];
      // Unused entries stay as empty objects, so the others keep the numbers by which charstrings
      // call them.
      lengths.push_back((s.type & T1CS_USED) ? (uint32_t)data_length(s) : 0);
    }
    put_index_head(out, lengths);
    for (int32_t i = 0; i < T1CS.MaxSubrs; i++) {
      const PSOBJ_Struct &s = T1CS.Subrs[i];
      if ((s.type & T1CS_USED) && PS_TYPE(s) == PST_STRING)
        CFF_WriteCS(out, s.value.s, s.length, T1CS.lenIV);
    }
  }
  // These three bytes follow the last INDEX; no offset in the font refers to them.
  static const char kEnd[] = "END";
  for (int i = 0; i < 3; i++) PS_putbyte(out, kEnd[i]);
  return 1;
}
