// Setting a colour in a parsed colour space: lookups and tint transforms
// run as numeric functions, CIE-based spaces are converted to RGB, and
// the result reaches the device colour calls.
#include <math.h>
#include <string.h>

#include "colorspace.h"
#include "gstate.h"
#include "kernelcase.h"
#include "opstack.h"
#include "save.h"
#include "xrt.h"

namespace {

// NaN fails the first comparison, so it never gets through to a table index or an integer
// conversion.
float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }  // NaN: lo

// Runs a decode procedure unless it is empty.
float decode(const PSOBJ_Struct &proc, const char *label, float v) {
  if (proc.length == 0) return v;
  // The input is the fallback: when the procedure fails before giving a result, the value goes on
  // undecoded.
  float out = v;
  PS_exec_ProcFunc(&proc, label, 1, &v, 1, &out);
  return out;
}

// Last stage of the CIE spaces: clamp and decode L, M and N, take them through the matrix to XYZ
// and on to RGB, then set that as the colour.
void lmn_stage(ColorSpace_Struct *cs, float l, float m, float n) {
  static const char *const kLabels[3] = {"DecodeLMN-L", "DecodeLMN-M", "DecodeLMN-N"};
  float v[3] = {l, m, n};
  for (int i = 0; i < 3; i++)
    v[i] = decode(cs->DecodeLMN[i], kLabels[i], clampf(v[i], cs->RangeLMN[2 * i], cs->RangeLMN[2 * i + 1]));
  const float *q = cs->MatrixLMN;
  // The matrix is stored by input: its first three numbers are what L adds to X, Y and Z.
  double X = v[0] * q[0] + v[1] * q[3] + v[2] * q[6];
  double Y = v[0] * q[1] + v[1] * q[4] + v[2] * q[7];
  double Z = v[0] * q[2] + v[1] * q[5] + v[2] * q[8];
  double rgb[3] = {3.24063 * X - 1.53721 * Y - 0.49863 * Z, -0.96893 * X + 1.87576 * Y + 0.04152 * Z,
                   0.05571 * X - 0.20402 * Y + 1.057 * Z};
  float out[3];
  // The clamp must come before the power, because a negative base with a fractional exponent gives
  // NaN. The exponent brightens the middle tones: 0.5 becomes about 0.73.
  for (int i = 0; i < 3; i++) out[i] = (float)pow(clampf((float)rgb[i], 0, 1), 0.45);
  PS_setrgbcolor(out[0], out[1], out[2]);
}

// Same pattern one stage earlier: the decoded A, B and C times MatrixABC are the L, M and N of the
// next stage.
void abc_stage(ColorSpace_Struct *cs, float a, float b, float c) {
  static const char *const kLabels[3] = {"DecodeABC-A", "DecodeABC-B", "DecodeABC-C"};
  float v[3] = {a, b, c};
  for (int i = 0; i < 3; i++)
    v[i] = decode(cs->DecodeABC[i], kLabels[i], clampf(v[i], cs->RangeABC[2 * i], cs->RangeABC[2 * i + 1]));
  const float *p = cs->MatrixABC;
  lmn_stage(cs, v[0] * p[0] + v[1] * p[3] + v[2] * p[6], v[0] * p[1] + v[1] * p[4] + v[2] * p[7],
            v[0] * p[2] + v[1] * p[5] + v[2] * p[8]);
}

// Table index of a decoded input: a range of zero width gives index 0.
int32_t table_index(float v, const float *range, int32_t m) {
  float lo = range[0], hi = range[1];
  v = clampf(v, lo, hi);
  // Written as a negation so that NaN bounds end here too, and the division below has a positive
  // divisor.
  if (!(hi > lo)) return 0;
  float norm = (v - lo) / (hi - lo);
  // The position is cut down to a whole entry, with no interpolation: 0.6 in a range of 0 to 1
  // with 5 entries gives 2.4, so index 2.
  int32_t i = (int32_t)(clampf(norm, 0, 1) * (float)(m - 1));
  return i < 0 ? 0 : (i > m - 1 ? m - 1 : i);
}

// The three bytes of a table entry scaled into RangeABC; false when the
// table no longer has the entry (its arrays were changed since parsing).
bool table_abc(ColorSpace_Struct *cs, const PSOBJ_Struct &s, int64_t offset, float abc[3]) {
  // The offset is 64 bits wide so that the product of table sizes can't wrap before this test.
  if (PS_TYPE(s) != PST_STRING || offset < 0 || offset + 3 > (int64_t)s.length) return false;
  for (int i = 0; i < 3; i++) {
    // A byte of 51 is 0.2 of the range, so in a range from 0 to 2 it becomes 0.4.
    float lo = cs->RangeABC[2 * i], hi = cs->RangeABC[2 * i + 1];
    abc[i] = s.value.s[offset + i] / 255.0f * (hi - lo) + lo;
  }
  return true;
}

// k is the number of inputs, 3 or 4, and selects the set of ranges and decoders. Where the table
// doesn't fit, the function returns early and the current colour stays.
void cie_table(ColorSpace_Struct *cs, const float *values, int k) {
  static const char *const kDEF[3] = {"DecodeDEF-D", "DecodeDEF-E", "DecodeDEF-F"};
  static const char *const kDEFG[4] = {"DecodeDEFG-D", "DecodeDEFG-E", "DecodeDEFG-F", "DecodeDEFG-G"};
  const float *range = k == 3 ? cs->RangeDEF : cs->RangeDEFG;
  const float *hij = k == 3 ? cs->RangeHIJ : cs->RangeHIJK;
  const PSOBJ_Struct *decoders = k == 3 ? cs->DecodeDEF : cs->DecodeDEFG;
  const PSOBJ_Struct *t = cs->Table.value.a;
  // The table holds k sizes followed by the samples.
  if (cs->Table.length != k + 1) return;
  int32_t m[4], idx[4];
  for (int i = 0; i < k; i++) {
    m[i] = PS_TYPE(t[i]) == PST_INTEGER ? t[i].value.i : 2;
    float v = clampf(values[i], range[2 * i], range[2 * i + 1]);
    v = decode(decoders[i], k == 3 ? kDEF[i] : kDEFG[i], v);
    idx[i] = table_index(v, hij + 2 * i, m[i]);
  }
  const PSOBJ_Struct &samples = t[k];
  if (idx[0] >= samples.length) return;
  const PSOBJ_Struct &first = samples.value.a[idx[0]];
  float abc[3];
  // With three inputs the first index picks a string and the other two a place in it: a last size
  // of 4 with indices 2 and 1 gives entry 9, byte 27. With four inputs there is one more array
  // level before the string.
  if (k == 3) {
    if (!table_abc(cs, first, ((int64_t)m[2] * idx[1] + idx[2]) * 3, abc)) return;
  } else {
    if (PS_TYPE(first) != PST_ARRAY && PS_TYPE(first) != PST_PACKEDARRAY) return;
    if (idx[1] >= first.length) return;
    if (!table_abc(cs, first.value.a[idx[1]], ((int64_t)m[3] * idx[2] + idx[3]) * 3, abc)) return;
  }
  abc_stage(cs, abc[0], abc[1], abc[2]);
}

}  // namespace

int PS_exec_ProcFunc(const PSOBJ_Struct *proc, const char *label, int n, const float *in, int m,
                     float *out) {
  // Once a procedure of the running operator stopped it, no more run.
  if (PS_CallbacksHalted()) return PS_CallbackStop ? PS_CallbackStop : limitcheck;
  PS_LevelHold hold;
  // Everything above this depth belongs to the call. The exits below cut the stack back to it, so
  // leftovers of a procedure don't reach the caller's operands.
  int32_t depth = PS_VSP;
  for (int i = 0; i < n; i++)
    if (PS_Push(in[i])) {
      PS_VSP = depth;
      return stackoverflow;
    }
  int code = Execute_PS_Array(proc->value.a, proc->length, nullptr);
  // Gives the number of results above depth, or a negative number when the run was stopped.
  int32_t left = PS_CallbackEnd(depth, code, nullptr, label);
  if (left < 0) return PS_CallbackStop;
  if (code) {
    PS_handleerror(code);
    if (PS_VSP > depth) PS_VSP = depth;
    return code;
  }
  // A wrong count leaves out untouched, so callers keep the values they had put there.
  if (left != m) {
    message("ERROR: invalid number of components in ", label);
    PS_VSP = depth;
    return rangecheck;
  }
  for (int i = 0; i < m; i++) {
    // Results are read from the bottom up, so the last value pushed lands in the last slot of out.
    const PSOBJ_Struct &r = PS_VStack[depth + i];
    if (PS_IsNumber(r)) {
      out[i] = PS_AsFloat(r);
    } else {
      message("ERROR: Invalid type of result in ", label);
      out[i] = 0;
    }
  }
  PS_VSP = depth;
  return 0;
}

// Works through the space level by level: Pattern, Indexed, Separation and DeviceN turn their
// values into those of the next level and call this function again, until a device or CIE space
// sets the colour.
int PS_setcolor(ColorSpace_Struct *cs, int level, PS_Dict_Struct *pattern, float *values) {
  if (level < 0 || level >= CS_LEVELS) return rangecheck;
  int n = cs->ncomp[level];
  float base[CS_MAXCOMPONENTS];
  // Zeros stand in for components that a failed transform or a short lookup string doesn't supply.
  memset(base, 0, sizeof base);
  int nbase = level + 1 < CS_LEVELS ? cs->ncomp[level + 1] : 0;
  if (nbase < 0 || nbase > CS_MAXCOMPONENTS) nbase = 0;
  switch (cs->family[level]) {
    case CS_PATTERN:
      if (!pattern) return typecheck;
      cs->pattern = pattern;
      // No components means that the pattern brings its own colours. Otherwise the values are a
      // colour in the underlying space.
      if (n == 0) return 0;
      PS_setcolor(cs, level + 1, nullptr, values);
      break;
    case CS_INDEXED: {
      // The index is clamped as a float: NaN and huge values never reach
      // the integer conversion.
      float f = clampf(values[0], 0, (float)cs->hival);
      int32_t index = (int32_t)f;
      if (PS_TYPE(cs->lookup) == PST_STRING) {
        int64_t length = cs->lookup.length, c = nbase;
        if (c > 0) {
          // An index past the string moves to the last whole entry: 10 bytes of 3 components hold
          // entries 0 to 2, so 5 becomes 2. A string shorter than one entry gives -1, which the
          // next line lifts to 0.
          if ((index + 1) * c > length) index = (int32_t)(length / c - 1);
          if (index < 0) index = 0;
          for (int64_t i = 0; i < c && index * c + i < length; i++)
            base[i] = cs->lookup.value.s[index * c + i] / 255.0f;
        }
      } else {
        float in = (float)index;
        PS_exec_ProcFunc(&cs->lookup, "Index Lookup", 1, &in, nbase, base);
      }
      PS_setcolor(cs, level + 1, nullptr, base);
      // The clamped whole index is kept, not the value passed in: 3.7 is stored as 3.
      if (level == 0) cs->comp[0] = (float)index;
      return 0;
    }
    case CS_SEPARATION: {
      float tint = clampf(values[0], 0, 1);
      PS_exec_ProcFunc(&cs->tint, "Separation Transform", 1, &tint, nbase, base);
      PS_setcolor(cs, level + 1, nullptr, base);
      if (level == 0) cs->comp[0] = tint;
      return 0;
    }
    case CS_DEVICEN:
      // Clamped in the caller's array, so the values stored in comp at the end are the clamped
      // ones.
      for (int i = 0; i < n; i++) values[i] = clampf(values[i], 0, 1);
      PS_exec_ProcFunc(&cs->tint, "DeviceN Transform", n, values, nbase, base);
      PS_setcolor(cs, level + 1, nullptr, base);
      break;
    case CS_DEVICEGRAY:
      PS_setgray(values[0]);
      break;
    case CS_DEVICERGB:
      PS_setrgbcolor(values[0], values[1], values[2]);
      break;
    case CS_DEVICECMYK:
      PS_setcmykcolor(values[0], values[1], values[2], values[3]);
      break;
    case CS_CIEA: {
      // A single input is spread over L, M and N by the three numbers of MatrixA.
      float a = decode(cs->DecodeA, "CIEBasedA-DecodeA", clampf(values[0], cs->RangeA[0], cs->RangeA[1]));
      lmn_stage(cs, a * cs->MatrixA[0], a * cs->MatrixA[1], a * cs->MatrixA[2]);
      return 0;
    }
    case CS_CIEABC:
      abc_stage(cs, values[0], values[1], values[2]);
      return 0;
    case CS_CIEDEF:
      cie_table(cs, values, 3);
      return 0;
    case CS_CIEDEFG:
      cie_table(cs, values, 4);
      return 0;
    default:
      return rangecheck;
  }
  // Only the outermost level stores its values. Inner calls carry converted components, which
  // would overwrite the colour as it was given.
  if (level == 0)
    for (int i = 0; i < n && i < CS_MAXCOMPONENTS; i++) cs->comp[i] = values[i];
  return 0;
}
