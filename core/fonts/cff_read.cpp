// The CFF font-set reader: header, INDEXes, Top and Private DICTs, charsets.
// The data come from documents, so every offset, count and length is checked
// before it is followed; a font set that fails a check is refused whole.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cff.h"
#include "cff_internal.h"
#include "charstring.h"
#include "xrt.h"

// Comparing v with itself is false only for NaN, so NaN must be caught first; it would slip
// through both range tests. Infinities land on plus or minus FLT_MAX, so the matrix and delta sums
// built on this stay finite.
float cff_to_float(double v) {
  if (v != v) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return (float)v;
}

// Values at or beyond the int32_t limits are clamped before the cast, because converting an
// out-of-range double to an integer is undefined in C++. In-range fractions are cut toward zero:
// 3.9 gives 3 and -3.9 gives -3.
int32_t cff_to_int(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return (-2147483647 - 1);
  return (int32_t)v;
}

// Records the error and returns 0, so a reader can end with "return fail(...)". Functions that
// return a pointer call it and then return nullptr themselves. A caller that sees a nested read
// fail just returns 0, since the error is already set.
static int fail(CFF_Scan_State *st, int error, const char *why) {
  fprintf(stderr, "CFF_Scan_Error: %s\n", why);
  st->error = error;
  return 0;
}

/* ---- INDEX -------------------------------------------------------------- */

static void free_index(CFF_Index *index) {
  if (!index) return;
  cff_free(index->offsets);
  cff_free(index);
}

// Reads n bytes, high byte first; n must be 1 to 4 to fit the result. There is no bounds check
// here, so callers compare the position with the data length beforehand.
static uint32_t read_be(const uint8_t *p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

// Reads the INDEX at st->pos and, on success, moves st->pos just past it, which is how consecutive
// INDEXes are read one after another. On failure the error is set, st->pos stays put and nullptr
// comes back. The caller owns the result, but its base points into the font data, so the data must
// outlive it.
CFF_Index *CFF_Scan_Index(CFF_Scan_State *st, const char *label) {
  (void)label;
  const uint8_t *d = st->data;
  // 64-bit positions keep the sums with 32-bit offsets and lengths below from wrapping past the
  // checks.
  uint64_t pos = st->pos;
  if (pos + 2 > st->length) {
    fail(st, FONT_INVALIDFONT, "INDEX past the end of the data");
    return nullptr;
  }
  uint32_t count = read_be(d + pos, 2);
  pos += 2;
  CFF_Index *index = (CFF_Index *)_xmalloc(sizeof(CFF_Index), "CFF");
  // An INDEX of count objects has count + 1 offsets, since the last one marks the end of the last
  // object. The array therefore has one entry even when count is 0.
  uint32_t *offsets = (uint32_t *)_xmalloc(((size_t)count + 1) * sizeof(uint32_t), "CFF");
  // Either allocation may have succeeded alone, so both are released; cff_free ignores null.
  if (!index || !offsets) {
    cff_free(index);
    cff_free(offsets);
    fail(st, FONT_VMERROR, "no memory for an INDEX");
    return nullptr;
  }
  index->count = count;
  index->offsets = offsets;
  index->base = d;
  offsets[0] = 1;
  // An empty INDEX is only its two count bytes, with no offset size or offsets after them.
  // CFF_Object refuses every i for it, so base is never used.
  if (count == 0) {
    st->pos = (uint32_t)pos;
    return index;
  }
  // At the end of the data size becomes 0, which the next test refuses along with sizes above 4.
  int size = pos < st->length ? d[pos] : 0;
  pos++;
  if (size < 1 || size > 4 || pos + (uint64_t)(count + 1) * size > st->length) {
    free_index(index);
    fail(st, FONT_INVALIDFONT, "INDEX offsets past the end of the data");
    return nullptr;
  }
  for (uint32_t i = 0; i <= count; i++) {
    offsets[i] = read_be(d + pos, size);
    pos += size;
    // Offsets count from 1 and may repeat but not fall. This keeps the subtraction in CFF_Object
    // from wrapping, and with the check of the last offset it keeps each object inside the data.
    if ((i == 0 && offsets[0] != 1) || (i > 0 && offsets[i] < offsets[i - 1])) {
      free_index(index);
      fail(st, FONT_INVALIDFONT, "INDEX offsets out of order");
      return nullptr;
    }
  }
  // Object data start at pos; the last offset, minus one, is their length.
  if (pos + offsets[count] - 1 > st->length) {
    free_index(index);
    fail(st, FONT_INVALIDFONT, "INDEX data past the end of the data");
    return nullptr;
  }
  // Base lies one byte before the object data because offset 1 means its first byte. With count 2,
  // one-byte offsets 1, 4, 6 give objects of 3 and 2 bytes, and the INDEX takes 2 + 1 + 3 + 5 = 11
  // bytes.
  index->base = d + pos - 1;
  st->pos = (uint32_t)(pos + offsets[count] - 1);
  return index;
}

// Returns a pointer into the font data, not a copy and not zero-terminated. When it returns
// nullptr, *length is left unset, so test the pointer first.
const uint8_t *CFF_Object(const CFF_Index *index, uint32_t i, uint32_t *length) {
  if (!index || i >= index->count) return nullptr;
  *length = index->offsets[i + 1] - index->offsets[i];
  return index->base + index->offsets[i];
}

/* ---- DICT ----------------------------------------------------------------- */

static void delta_clear(float *a) { a[0] = CFF_DELTA_END; }

// Runs before a Top or font DICT is read, so an operator missing from the DICT, or given without
// operands, leaves the value set here.
static void top_defaults(CFF_Scan_Font *f) {
  f->version = f->Notice = f->Copyright = f->FullName = f->FamilyName = f->Weight = 0;
  f->isFixedPitch = 0;
  f->ItalicAngle = 0;
  f->UnderlinePosition = -100;
  f->UnderlineThickness = 50;
  f->PaintType = 0;
  f->CharstringType = 2;
  const float matrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  memcpy(f->FontMatrix, matrix, sizeof matrix);
  // Tells a matrix given by the DICT from the default above; read_cid_font needs the difference
  // when it combines two matrices.
  f->FontMatrixSet = 0;
  f->UniqueID = 0;
  memset(f->FontBBox, 0, sizeof f->FontBBox);
  f->StrokeWidth = 0;
  f->charset = f->Encoding = f->CharStrings = 0;
  // With no Private operator both stay 0, and read_private then reads an empty DICT, which yields
  // just the Private defaults.
  f->PrivateOffset = f->PrivateSize = 0;
  f->SyntheticBase = f->PostScript = f->BaseFontName = 0;
  f->ROS = 0;
  f->CIDCount = 8720;
  f->FDArray = f->FDSelect = 0;
}

// The Private counterpart of top_defaults. Subrs at 0 means no local subroutines, and read_private
// then leaves SubrsIndex null.
static void private_defaults(CFF_Scan_Font *f) {
  delta_clear(f->BaseFontBlend);
  delta_clear(f->BlueValues);
  delta_clear(f->OtherBlues);
  delta_clear(f->FamilyBlues);
  delta_clear(f->FamilyOtherBlues);
  f->BlueScale = 0.039625f;
  f->BlueShift = 7;
  f->BlueFuzz = 1;
  f->StdHW = f->StdVW = 0;
  delta_clear(f->StemSnapH);
  delta_clear(f->StemSnapV);
  f->ForceBold = 0;
  f->ForceBoldThreshold = 0;
  f->lenIV = -1;
  f->LanguageGroup = 0;
  f->ExpansionFactor = 0.06f;
  f->initialRandomSeed = 0;
  f->Subrs = 0;
  f->defaultWidthX = f->nominalWidthX = 0;
}

// A real operand of a DICT: nibbles up to the end mark.
static const int kDictReal = 30;

// Each operand is kept in both forms, because only the operator that follows decides which is
// wanted. Offsets and string IDs must use i: a float cannot hold every integer above 16777216.
typedef struct DictOperand {
  int32_t i;
  float r;
} DictOperand;

/* A real operand in nibbles: digits, '.', exponent marks and a minus sign.
 * Parsed by hand, so the reading does not depend on the process locale. */
static uint32_t dict_real(const uint8_t *d, uint32_t pos, uint32_t end, float *out) {
  // Digits gather in mantissa as if there were no point, while fraction counts those after it. The
  // nibbles e 1 2 a 5 f give mantissa 125 and fraction 1, so the scale is -1 and the result -12.5.
  // The nibbles 5 c 3 f give 5 with scale -3, or 0.005.
  double mantissa = 0;
  int negative = 0, exp_negative = 0, in_exp = 0, seen_point = 0;
  int32_t fraction = 0, exponent = 0;
  int done = 0;
  // Data that end without an end mark are not an error; the value read so far stands.
  while (pos < end && !done) {
    uint8_t byte = d[pos++];
    for (int half = 0; half < 2 && !done; half++) {
      int nib = half ? byte & 0xF : byte >> 4;
      if (nib <= 9) {
        if (in_exp) {
          // Stops the exponent at five digits at most, so it cannot overflow; anything that large
          // is decided by the scale limits below.
          if (exponent < 10000) exponent = exponent * 10 + nib;
        } else if (mantissa < 1e300) {
          mantissa = mantissa * 10 + nib;
          if (seen_point) fraction++;
        } else if (!seen_point) {
          fraction--;  // further integer digits only scale the value
        }
      } else if (nib == 0xA) {
        seen_point = 1;
      } else if (nib == 0xB || nib == 0xC) {
        in_exp = 1;
        exp_negative = nib == 0xC;
      } else if (nib == 0xE) {
        negative = 1;
      } else if (nib == 0xF) {
        done = 1;
      }
    }
  }
  int32_t scale = (exp_negative ? -exponent : exponent) - fraction;
  double v = mantissa;
  // Zero must skip the scaling, or a zero with a huge exponent would become HUGE_VAL and then
  // FLT_MAX.
  if (v != 0) {
    if (scale > 400) v = HUGE_VAL;
    else if (scale < -400) v = 0;
    else v *= pow(10.0, scale);
  }
  *out = cff_to_float(negative ? -v : v);
  // The byte holding the end mark is used up whole, even when the mark is in its high half, so the
  // next operand or operator starts on a fresh byte.
  return pos;
}

// Operands are differences from the previous value, so a running sum restores them: 10, 20, -5 is
// stored as 10, 30, 25. The array must have CFF_DELTA_ROOM entries; one is reserved for the end
// mark, which readers need because no count is stored.
static void delta_store(float *array, const DictOperand *ops, int n) {
  float sum = 0;
  int kept = n < CFF_DELTA_ROOM - 1 ? n : CFF_DELTA_ROOM - 1;
  if (kept < n) fprintf(stderr, "CFF_Scan_Warning: delta array of %d values cut to %d\n", n, kept);
  for (int i = 0; i < kept; i++) {
    sum = cff_to_float((double)sum + ops[i].r);
    array[i] = sum;
  }
  array[kept] = CFF_DELTA_END;
}

// Collects operands in ops until an operator takes them. Returns 1, or a FONT_ error code negated;
// it has no scan state, so callers pass -r to fail. The mode picks only which defaults are set
// first, while one switch serves both kinds of DICT.
int CFF_Scan_Dict(const uint8_t *d, uint32_t length, CFF_Scan_Font *f, int mode) {
  if (mode == 0)
    top_defaults(f);
  else
    private_defaults(f);
  DictOperand ops[CFF_STACK];
  int n = 0;
  CHS_Cursor c;
  CHS_Open(&c, d, length, 0, 0);
  for (int b; (b = CHS_Byte(&c)) >= 0;) {
    DictOperand v;
    bool operand = true;
    if (b == kDictReal) {
      // dict_real works on the bytes directly, so the cursor has to be moved to where it stopped.
      c.at = dict_real(d, c.at, length, &v.r);
      v.i = cff_to_int(v.r);
    } else if (CHS_IsNumber(b, CHS_DICT)) {
      CHS_Number number;
      if (!CHS_ReadNumber(&c, b, CHS_DICT, &number)) return -FONT_INVALIDFONT;
      v.i = number.i;
      v.r = (float)v.i;
    } else {
      operand = false;
    }
    if (operand) {
      // A full stack refuses the DICT rather than dropping operands, and keeps the write below
      // inside ops.
      if (n >= CFF_STACK) return -FONT_RANGECHECK;
      ops[n++] = v;
      continue;
    }
    // Two-byte operators are numbered from 100 on.
    int op = b;
    // The escape byte takes a second byte, so a second byte of 7 becomes 107, the FontMatrix case.
    // A DICT that ends right after the escape is refused.
    if (b == CHS_ESCAPE) {
      int e = CHS_Byte(&c);
      if (e < 0) return -FONT_INVALIDFONT;
      op = 100 + e;
    }
    DictOperand last = {0, 0};
    int has = n > 0;
    if (has) last = ops[n - 1];
    switch (op) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 13:
      case 15:
      case 16:
      case 17:
      case 19:
      case 100:
      case 101:
      case 105:
      case 106:
      case 114:
      case 116:
      case 117:
      case 119:
      case 120:
      case 121:
      case 122: {
        // Without an operand the field keeps its default.
        if (!has) break;
        n--;
        int32_t *field = nullptr;
        switch (op) {
          case 0: field = &f->version; break;
          case 1: field = &f->Notice; break;
          case 2: field = &f->FullName; break;
          case 3: field = &f->FamilyName; break;
          case 4: field = &f->Weight; break;
          case 13: field = &f->UniqueID; break;
          case 15: field = &f->charset; break;
          case 16: field = &f->Encoding; break;
          case 17: field = &f->CharStrings; break;
          case 19: field = &f->Subrs; break;
          case 100: field = &f->Copyright; break;
          case 101: field = &f->isFixedPitch; break;
          case 105: field = &f->PaintType; break;
          case 106: field = &f->CharstringType; break;
          case 114: field = &f->ForceBold; break;
          case 116: field = &f->lenIV; break;
          case 117: field = &f->LanguageGroup; break;
          case 119: field = &f->initialRandomSeed; break;
          case 120: field = &f->SyntheticBase; break;
          case 121: field = &f->PostScript; break;
          default: field = &f->BaseFontName; break;
        }
        *field = last.i;
        break;
      }
      case 10:
      case 11:
      case 20:
      case 21:
      case 102:
      case 103:
      case 104:
      case 108:
      case 109:
      case 110:
      case 111:
      case 115:
      case 118: {
        if (!has) break;
        n--;
        float *field;
        switch (op) {
          case 10: field = &f->StdHW; break;
          case 11: field = &f->StdVW; break;
          case 20: field = &f->defaultWidthX; break;
          case 21: field = &f->nominalWidthX; break;
          case 102: field = &f->ItalicAngle; break;
          case 103: field = &f->UnderlinePosition; break;
          case 104: field = &f->UnderlineThickness; break;
          case 108: field = &f->StrokeWidth; break;
          case 109: field = &f->BlueScale; break;
          case 110: field = &f->BlueShift; break;
          case 111: field = &f->BlueFuzz; break;
          case 115: field = &f->ForceBoldThreshold; break;
          default: field = &f->ExpansionFactor; break;
        }
        *field = last.r;
        break;
      }
      case 18:
        // The size is pushed before the offset, so the offset comes off first: operands 50, 1200
        // mean 50 bytes at offset 1200.
        if (n >= 1) f->PrivateOffset = ops[--n].i;
        if (n >= 1) f->PrivateSize = ops[--n].i;
        break;
      case 5:
        // Arrays are read from the bottom of the stack; if operands are short, the remaining
        // entries keep their earlier values.
        for (int i = 0; i < 4 && i < n; i++) f->FontBBox[i] = ops[i].r;
        n = 0;
        break;
      case 14:
        for (int i = 0; i < 4 && i < n; i++) f->XUID[i] = ops[i].i;
        n = 0;
        break;
      case 107:
        for (int i = 0; i < 6 && i < n; i++) f->FontMatrix[i] = ops[i].r;
        f->FontMatrixSet = 1;
        n = 0;
        break;
      case 130:
        // Only the presence of this operator matters here: it marks the font as CID-keyed and
        // makes scan_font_set call read_cid_font.
        f->ROS = 1;
        n = 0;
        break;
      case 134:
      case 136:
      case 137: {
        if (!has) break;
        int32_t *field = op == 134 ? &f->CIDCount : (op == 136 ? &f->FDArray : &f->FDSelect);
        *field = last.i;
        n = 0;
        break;
      }
      case 6:
      case 7:
      case 8:
      case 9:
      case 112:
      case 113:
      case 123: {
        float *array;
        switch (op) {
          case 6: array = f->BlueValues; break;
          case 7: array = f->OtherBlues; break;
          case 8: array = f->FamilyBlues; break;
          case 9: array = f->FamilyOtherBlues; break;
          case 112: array = f->StemSnapH; break;
          case 113: array = f->StemSnapV; break;
          default: array = f->BaseFontBlend; break;
        }
        delta_store(array, ops, n);
        n = 0;
        break;
      }
      // An unknown operator is reported but does not fail the font.
      default:
        if (op >= 130 && op <= 138) {
          n = 0;  // the other CID entries say nothing the glyphs need
        } else {
          char code[16];
          snprintf(code, sizeof code, "%d", op);
          message("CFF_WARNING: unknown dict code: ", code);
        }
        break;
    }
  }
  return 1;
}

/* ---- Strings and names ------------------------------------------------------ */

const char *CFF_String(CFF_Scan_State *st, int32_t sid) {
  // Strings from the font set share this one buffer, so such a result lasts only until the next
  // call that fills it. Copy it if it must live longer.
  static char text[1024];
  if (sid >= 0 && sid < 391) return CFF_StandardStrings[sid];
  // In 64 bits: a negative string ID from a damaged font must not wrap.
  int64_t k = (int64_t)sid - 391;
  uint32_t count = st->Strings ? st->Strings->count : 0;
  uint32_t length;
  // IDs below 391 are the standard strings, so ID 393 is object 2 of the Strings INDEX. A null
  // Strings also ends in "Unknown", because CFF_Object returns nullptr for it.
  const uint8_t *p = sid >= 391 ? CFF_Object(st->Strings, (uint32_t)k, &length) : nullptr;
  if (!p) {
    fprintf(stderr, "CFF_String(...,%d); overflow: %lld >= %u \n", sid, (long long)k, count);
    return "Unknown";
  }
  // Longer strings are cut to 1023 bytes to leave room for the terminating zero.
  if (length > sizeof text - 1) length = sizeof text - 1;
  memcpy(text, p, length);
  text[length] = 0;
  return text;
}

// Glyphs without a name, marked -1 by read_charset, and numbers out of range give "Unknown", so
// the result is never null for them.
const char *CFF_Scan_GlyphName(CFF_Scan_State *st, int32_t font, int32_t glyph) {
  if (font < 0 || font >= st->nFonts) return "Unknown";
  CFF_Scan_Font *f = &st->Fonts[font];
  if (!f->CharStringsIndex || glyph < 0 || (uint32_t)glyph >= f->CharStringsIndex->count ||
      f->Charset[glyph] < 0)
    return "Unknown";
  return CFF_String(st, f->Charset[glyph]);
}

/* ---- Font set ---------------------------------------------------------------- */

static int read_charset(CFF_Scan_State *st, CFF_Scan_Font *f) {
  uint32_t glyphs = f->CharStringsIndex->count;
  f->Charset = (int32_t *)_xmalloc(glyphs * sizeof(int32_t), "CFF");
  if (!f->Charset) return fail(st, FONT_VMERROR, "no memory for a charset");
  const uint16_t *fixed = nullptr;
  uint32_t fixed_count = 0;
  // The values 0, 1 and 2 name predefined charsets; anything else is an offset from the start of
  // the data.
  if (f->charset == 0) {
    fixed = CFF_ISOAdobeCharset;
    fixed_count = 229;
  } else if (f->charset == 1) {
    fixed = CFF_ExpertCharset;
    fixed_count = 166;
  } else if (f->charset == 2) {
    fixed = CFF_ExpertSubsetCharset;
    fixed_count = 87;
  } else if (f->charset < 0 || (uint32_t)f->charset >= st->length) {
    return fail(st, FONT_INVALIDFONT, "charset offset outside the data");
  } else {
    const uint8_t *d = st->data;
    uint64_t pos = (uint32_t)f->charset;
    int format = d[pos++];
    // An unknown format does not refuse the font; it falls back to the table used for charset 0.
    if (format > 2) {
      fprintf(stderr, "CFF_Scan_Error: Unknown Charset format %d\n", format);
      fixed = CFF_ISOAdobeCharset;
      fixed_count = 229;
    } else {
      // The data hold no entry for glyph 0, so reading starts at glyph 1 and format 0 needs only
      // glyphs - 1 entries.
      f->Charset[0] = 0;
      uint32_t g = 1;
      if (format == 0) {
        if (pos + 2 * (uint64_t)(glyphs - 1) > st->length)
          return fail(st, FONT_INVALIDFONT, "charset past the end of the data");
        for (; g < glyphs; g++, pos += 2) f->Charset[g] = (int32_t)read_be(d + pos, 2);
      } else {
        int wide = format == 2;
        while (g < glyphs) {
          if (pos + 3 + wide > st->length)
            return fail(st, FONT_INVALIDFONT, "charset past the end of the data");
          // A range is a first ID and the number of glyphs after it, one byte wide in format 1 and
          // two in format 2. In format 1 the bytes 00 22 03 give the next four glyphs the IDs 34
          // to 37.
          uint32_t sid = read_be(d + pos, 2);
          uint32_t left = read_be(d + pos + 2, 1 + wide);
          pos += 3 + wide;
          // A range may run past the last glyph. The surplus is not stored, but g still counts it
          // for the warning below. Each range advances g by at least one, so the outer loop ends.
          for (uint32_t j = 0; j <= left; j++, g++)
            if (g < glyphs) f->Charset[g] = (int32_t)(sid + j);
        }
        if (g > glyphs) fprintf(stderr, "WARNING: CharSet fill: %u/%u\n", g, glyphs);
      }
      return 1;
    }
  }
  // Glyphs beyond the predefined table get -1: with the 229-entry table, glyph 229 is the first
  // without a name.
  for (uint32_t g = 0; g < glyphs; g++) f->Charset[g] = g < fixed_count ? fixed[g] : -1;
  return 1;
}

// The signs are tested before the casts, and the sum is taken in 64 bits so that it cannot wrap. A
// size of 0 passes, even at the very end of the data.
static int in_data(CFF_Scan_State *st, int32_t offset, int32_t size) {
  return offset >= 0 && size >= 0 && (uint64_t)offset + (uint32_t)size <= st->length;
}

// A Private DICT and its local Subrs, for a font or a font DICT.
static int read_private(CFF_Scan_State *st, CFF_Scan_Font *f) {
  if (!in_data(st, f->PrivateOffset, f->PrivateSize))
    return fail(st, FONT_INVALIDFONT, "Private DICT outside the data");
  int r = CFF_Scan_Dict(st->data + f->PrivateOffset, (uint32_t)f->PrivateSize, f, 1);
  if (r != 1) return fail(st, -r, "unreadable Private DICT");
  if (f->Subrs != 0) {
    // Subrs counts from the start of the Private DICT, not of the data: a DICT at 1200 with Subrs
    // 50 has its INDEX at 1250.
    int64_t at = (int64_t)f->PrivateOffset + f->Subrs;
    if (at <= 0 || at >= st->length) return fail(st, FONT_INVALIDFONT, "Subrs outside the data");
    // This moves st->pos away from the sequential part of the font set, so the INDEXes that follow
    // each other must all be read before this function runs.
    st->pos = (uint32_t)at;
    if (!(f->SubrsIndex = CFF_Scan_Index(st, "Subrs"))) return 0;
  }
  return 1;
}

// The product of two font matrices, a then b.
static void matrix_concat(const float a[6], const float b[6], float out[6]) {
  // The result is built in a local array because out may be one of the inputs; read_cid_font
  // passes the same matrix as b and out. Moving by 10 and then scaling by 0.001 gives an m[4] of
  // 0.01.
  float m[6];
  m[0] = cff_to_float((double)a[0] * b[0] + (double)a[1] * b[2]);
  m[1] = cff_to_float((double)a[0] * b[1] + (double)a[1] * b[3]);
  m[2] = cff_to_float((double)a[2] * b[0] + (double)a[3] * b[2]);
  m[3] = cff_to_float((double)a[2] * b[1] + (double)a[3] * b[3]);
  m[4] = cff_to_float((double)a[4] * b[0] + (double)a[5] * b[2] + b[4]);
  m[5] = cff_to_float((double)a[4] * b[1] + (double)a[5] * b[3] + b[5]);
  memcpy(out, m, sizeof m);
}

// A CID-keyed font's FDArray (at most 256 font DICTs, each with its Private
// DICT) and FDSelect, which must give every glyph one of them.
static int read_cid_font(CFF_Scan_State *st, CFF_Scan_Font *f) {
  const uint8_t *d = st->data;
  if (f->FDArray <= 0 || (uint32_t)f->FDArray >= st->length || f->FDSelect <= 0 ||
      (uint32_t)f->FDSelect >= st->length)
    return fail(st, FONT_INVALIDFONT, "FDArray or FDSelect outside the data");
  st->pos = (uint32_t)f->FDArray;
  CFF_Index *array = CFF_Scan_Index(st, "FDArray");
  if (!array) return 0;
  if (array->count < 1 || array->count > 256) {
    free_index(array);
    return fail(st, FONT_INVALIDFONT, "FDArray of no or more than 256 font DICTs");
  }
  f->FDs = (CFF_Scan_Font *)_xmalloc(array->count * sizeof(CFF_Scan_Font), "CFF");
  if (!f->FDs) {
    free_index(array);
    return fail(st, FONT_VMERROR, "no memory for the font DICTs");
  }
  // Zeroing makes each SubrsIndex null, so CFF_Scan_Free can walk all nFDs entries even if reading
  // stops partway through.
  memset(f->FDs, 0, array->count * sizeof(CFF_Scan_Font));
  f->nFDs = (int32_t)array->count;
  for (int32_t i = 0; i < f->nFDs; i++) {
    uint32_t length;
    const uint8_t *dict = CFF_Object(array, (uint32_t)i, &length);
    CFF_Scan_Font *fd = &f->FDs[i];
    // A font DICT is read in Top DICT mode, since it carries its own matrix and Private offset.
    int r = CFF_Scan_Dict(dict, length, fd, 0);
    if (r != 1) {
      free_index(array);
      return fail(st, -r, "unreadable font DICT");
    }
    if (!read_private(st, fd)) {
      free_index(array);
      return 0;
    }
  }
  // Only the offsets array goes away here; the DICT values were already stored in FDs.
  free_index(array);
  // The glyphs are drawn with one matrix: the first font DICT's, after the
  // Top DICT's when both give one.
  const CFF_Scan_Font *first = &f->FDs[0];
  // The flags keep the default out of the product: a font DICT matrix of 0.001 times a merely
  // default Top matrix of 0.001 would shrink glyphs a thousandfold. If the font DICT gives none,
  // the Top matrix stays, given or default.
  if (first->FontMatrixSet && f->FontMatrixSet)
    matrix_concat(first->FontMatrix, f->FontMatrix, f->FontMatrix);
  else if (first->FontMatrixSet)
    memcpy(f->FontMatrix, first->FontMatrix, sizeof f->FontMatrix);

  uint32_t glyphs = f->CharStringsIndex->count;
  // One byte per glyph is enough, because at most 256 font DICTs leave indexes 0 to 255.
  f->FDIndex = (uint8_t *)_xmalloc(glyphs, "CFF");
  if (!f->FDIndex) return fail(st, FONT_VMERROR, "no memory for FDSelect");
  uint64_t pos = (uint32_t)f->FDSelect;
  int format = d[pos++];
  if (format == 0) {
    if (pos + glyphs > st->length)
      return fail(st, FONT_INVALIDFONT, "FDSelect past the end of the data");
    memcpy(f->FDIndex, d + pos, glyphs);
    for (uint32_t g = 0; g < glyphs; g++)
      if (f->FDIndex[g] >= f->nFDs)
        return fail(st, FONT_INVALIDFONT, "FDSelect names no font DICT");
    return 1;
  }
  if (format != 3) return fail(st, FONT_INVALIDFONT, "unknown FDSelect format");
  if (pos + 2 > st->length) return fail(st, FONT_INVALIDFONT, "FDSelect past the end of the data");
  uint32_t ranges = read_be(d + pos, 2);
  pos += 2;
  // Each range runs from its first glyph to the next range's (the sentinel
  // after the last); they must cover the glyphs from 0 in order.
  if (ranges < 1 || pos + 3 * (uint64_t)ranges + 2 > st->length)
    return fail(st, FONT_INVALIDFONT, "FDSelect past the end of the data");
  uint32_t g = 0;
  for (uint32_t r = 0; r < ranges; r++, pos += 3) {
    // The next start is read from the following entry, or from the sentinel after the last range,
    // which the length check above includes. Starts 0 and 100 with sentinel 150 give glyphs 0 to
    // 99 the first range's font DICT and 100 to 149 the second's.
    uint32_t first = read_be(d + pos, 2), fd = d[pos + 2], next = read_be(d + pos + 3, 2);
    if (first != g || next <= first)
      return fail(st, FONT_INVALIDFONT, "FDSelect ranges out of order");
    if (fd >= (uint32_t)f->nFDs) return fail(st, FONT_INVALIDFONT, "FDSelect names no font DICT");
    // The sentinel may exceed the glyph count, so the fill stops at whichever comes first.
    for (; g < next && g < glyphs; g++) f->FDIndex[g] = (uint8_t)fd;
  }
  if (g < glyphs) return fail(st, FONT_INVALIDFONT, "FDSelect leaves glyphs without a font DICT");
  return 1;
}

// Reads the parts in the order their positions demand: Names, Top DICTs, Strings and GSubrs lie
// back to back and pass st->pos along, while everything later is reached through offsets from the
// DICTs. It leaves partial results in st on failure; CFF_Scan_Init does the cleanup.
static int scan_font_set(CFF_Scan_State *st) {
  const uint8_t *d = st->data;
  if (st->length < 4) return fail(st, FONT_INVALIDFONT, "no CFF header");
  st->major = d[0];
  st->minor = d[1];
  st->hdrSize = d[2];
  st->offSize = d[3];
  if (st->major != 1 || st->hdrSize < 4 || (uint32_t)st->hdrSize > st->length)
    return fail(st, FONT_INVALIDFONT, "not a CFF version 1 header");
  st->pos = (uint32_t)st->hdrSize;

  if (!(st->Names = CFF_Scan_Index(st, "Names"))) return 0;
  if (st->Names->count == 0) return fail(st, FONT_INVALIDFONT, "font set without fonts");
  st->nFonts = (int32_t)st->Names->count;
  st->Fonts = (CFF_Scan_Font *)_xmalloc(st->nFonts * sizeof(CFF_Scan_Font), "CFF");
  if (!st->Fonts) {
    // CFF_Scan_Free loops over nFonts, so the count must not stay positive while Fonts is null.
    st->nFonts = 0;
    return fail(st, FONT_VMERROR, "no memory for the fonts");
  }
  // Pointers not reached yet must be null for CFF_Scan_Free to work on a half-read font set.
  memset(st->Fonts, 0, st->nFonts * sizeof(CFF_Scan_Font));
  for (int32_t i = 0; i < st->nFonts; i++) {
    uint32_t length;
    const uint8_t *name = CFF_Object(st->Names, i, &length);
    // The name in the data has no terminating zero, so it is copied with one byte more.
    char *copy = (char *)_xmalloc(length + 1, "CFF");
    if (!copy) return fail(st, FONT_VMERROR, "no memory for a font name");
    memcpy(copy, name, length);
    copy[length] = 0;
    st->Fonts[i].FontName = copy;
  }

  if (!(st->TopDicts = CFF_Scan_Index(st, "TopDicts"))) return 0;
  // Surplus Top DICTs are accepted and ignored, as the loop below reads one per name.
  if (st->TopDicts->count < (uint32_t)st->nFonts)
    return fail(st, FONT_INVALIDFONT, "fewer Top DICTs than fonts");
  for (int32_t i = 0; i < st->nFonts; i++) {
    uint32_t length;
    const uint8_t *dict = CFF_Object(st->TopDicts, i, &length);
    int r = CFF_Scan_Dict(dict, length, &st->Fonts[i], 0);
    if (r != 1) return fail(st, -r, "unreadable Top DICT");
  }
  if (!(st->Strings = CFF_Scan_Index(st, "Strings"))) return 0;
  if (!(st->GSubrs = CFF_Scan_Index(st, "GSubrs"))) return 0;

  // Runs for CID-keyed fonts too, whose font DICTs get their own Private data later in
  // read_cid_font.
  for (int32_t i = 0; i < st->nFonts; i++)
    if (!read_private(st, &st->Fonts[i])) return 0;

  for (int32_t i = 0; i < st->nFonts; i++) {
    CFF_Scan_Font *f = &st->Fonts[i];
    // An offset of 0 is the default for a missing CharStrings operator, so it is refused too.
    if (f->CharStrings <= 0 || (uint32_t)f->CharStrings >= st->length)
      return fail(st, FONT_INVALIDFONT, "CharStrings outside the data");
    st->pos = (uint32_t)f->CharStrings;
    if (!(f->CharStringsIndex = CFF_Scan_Index(st, "CharStrings"))) return 0;
    // read_charset and read_cid_font both rely on there being at least one glyph.
    if (f->CharStringsIndex->count == 0) return fail(st, FONT_INVALIDFONT, "font without glyphs");
    if (!read_charset(st, f)) return 0;
    if (f->ROS && !read_cid_font(st, f)) return 0;
  }
  return 1;
}

// Returns 1 with st filled, or 0 with only the error, data and length kept. The data are not
// copied and must stay in place while st is in use. Old contents of st are overwritten without
// being freed, so release an earlier font set first.
int CFF_Scan_Init(CFF_Scan_State *st, const uint8_t *data, uint32_t length) {
  memset(st, 0, sizeof *st);
  st->data = data;
  st->length = data ? length : 0;
  if (scan_font_set(st)) return 1;
  // CFF_Scan_Free clears the whole state, so the error is saved around it for the caller.
  int error = st->error;
  CFF_Scan_Free(st);
  st->error = error;
  return 0;
}

void CFF_Scan_Free(CFF_Scan_State *st) {
  CFF_Free_T1Subrs(st);
  for (int32_t i = 0; i < st->nFonts; i++) {
    CFF_Scan_Font *f = &st->Fonts[i];
    cff_free(f->FontName);
    free_index(f->CharStringsIndex);
    free_index(f->SubrsIndex);
    cff_free(f->Charset);
    // The local Subrs are the only block a font DICT owns; the rest of its fields are plain values
    // inside FDs, so this must come before FDs is freed.
    for (int32_t k = 0; k < f->nFDs; k++) free_index(f->FDs[k].SubrsIndex);
    cff_free(f->FDs);
    cff_free(f->FDIndex);
  }
  cff_free(st->Fonts);
  free_index(st->Names);
  free_index(st->TopDicts);
  free_index(st->Strings);
  free_index(st->GSubrs);
  // Everything but the data pointer and length is cleared, so no freed pointer remains and a
  // repeated call finds no fonts or INDEXes to release.
  const uint8_t *data = st->data;
  uint32_t length = st->length;
  memset(st, 0, sizeof *st);
  st->data = data;
  st->length = length;
}
