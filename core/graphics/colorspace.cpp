// Colour spaces: parsing a colour-space name or array into the record,
// and setting a colour in it. Special spaces run their lookup and tint
// procedures, CIE-based spaces convert to RGB; the result always goes
// through the device colour calls.
#include <math.h>
#include <string.h>

#include "colorspace.h"
#include "dict.h"
#include "gstate.h"
#include "kernelcase.h"
#include "opstack.h"
#include "xrt.h"

// Turns a colour space, given as a name or an array, into a ColorSpace_Struct. Parse_ColorSpace
// calls itself for the space nested in a Pattern, Indexed, Separation or DeviceN space and stores
// family and component count per level, while CIE entries, lookup and tint have one place in the
// record. Names are compared by ID through CSF, which Init_CSFs fills on the first parse. An error
// can leave the record partly filled, so it is usable only after a result of 0.
int32_t CSF[30];
// Static name objects that a space given as a bare name points to as its single array element.
PSOBJ_Struct CS_DeviceGray, CS_DeviceRGB, CS_DeviceCMYK, CS_Pattern;

namespace {

// clang-format off
const char *const kNames[29] = {
    "Pattern",    "Indexed",   "Separation", "DeviceN",    "DeviceGray", "DeviceRGB",
    "DeviceCMYK", "CIEBasedA", "CIEBasedABC", "CIEBasedDEF", "CIEBasedDEFG", "RangeLMN",
    "DecodeLMN",  "MatrixLMN", "WhitePoint", "BlackPoint", "RangeA",     "DecodeA",
    "MatrixA",    "RangeABC",  "DecodeABC",  "MatrixABC",  "RangeDEF",   "DecodeDEF",
    "RangeHIJ",   "Table",     "RangeDEFG",  "DecodeDEFG", "RangeHIJK"};
// clang-format on

// clang-format off
enum Key {
  // Indexes into CSF, one more than the position in kNames: RangeLMN is kNames[11] and so 12. The
  // order here must follow kNames exactly, or entries are looked up under the wrong name.
  K_RangeLMN = 12, K_DecodeLMN, K_MatrixLMN, K_WhitePoint, K_BlackPoint, K_RangeA, K_DecodeA,
  K_MatrixA, K_RangeABC, K_DecodeABC, K_MatrixABC, K_RangeDEF, K_DecodeDEF, K_RangeHIJ, K_Table,
  K_RangeDEFG, K_DecodeDEFG, K_RangeHIJK
};
// clang-format on

const int kCounts[11] = {0, 1, 1, 0, 1, 3, 4, 1, 3, 3, 4};

// The family code of a name ID, or -1.
int family_of(int32_t id) {
  // The family codes follow the first eleven names of kNames, and CSF is shifted by one because
  // its slot 0 is a flag. The IDs must have been filled in by Init_CSFs.
  for (int f = 0; f <= CS_CIEDEFG; f++)
    if (CSF[f + 1] == id) return f;
  return -1;
}

// Gives every optional CIE entry its default: ranges from 0 to 1, identity matrices, a black point
// of zeros and empty arrays for the procedures. WhitePoint is left out because parse_cie demands
// it. Must run before the dictionary is read, since the readers leave absent entries untouched.
void set_defaults(ColorSpace_Struct *cs) {
  PSOBJ_Struct empty = PS_MakeObj(PST_ARRAY);
  const float unit[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The size of the target decides how many pairs are copied: unit holds four, and a range for
  // three components takes the first three.
  memcpy(cs->RangeLMN, unit, sizeof cs->RangeLMN);
  memcpy(cs->MatrixLMN, ident, sizeof cs->MatrixLMN);
  memset(cs->BlackPoint, 0, sizeof cs->BlackPoint);
  memcpy(cs->RangeA, unit, sizeof cs->RangeA);
  cs->MatrixA[0] = cs->MatrixA[1] = cs->MatrixA[2] = 1;
  memcpy(cs->RangeABC, unit, sizeof cs->RangeABC);
  memcpy(cs->MatrixABC, ident, sizeof cs->MatrixABC);
  memcpy(cs->RangeDEF, unit, sizeof cs->RangeDEF);
  memcpy(cs->RangeHIJ, unit, sizeof cs->RangeHIJ);
  memcpy(cs->RangeDEFG, unit, sizeof cs->RangeDEFG);
  memcpy(cs->RangeHIJK, unit, sizeof cs->RangeHIJK);
  for (PSOBJ_Struct &d : cs->DecodeLMN) d = empty;
  cs->DecodeA = empty;
  for (PSOBJ_Struct &d : cs->DecodeABC) d = empty;
  for (PSOBJ_Struct &d : cs->DecodeDEF) d = empty;
  for (PSOBJ_Struct &d : cs->DecodeDEFG) d = empty;
  cs->Table = empty;
}

// An optional number array of the dictionary.
int read_numbers(PS_Dict_Struct *d, int key, int count, float *out) {
  PSOBJ_Struct *v = PS_dictvalue(d, CSF[key]);
  // An absent key is no error and leaves the default in out.
  return v ? GetNumArray(v, count, out) : 0;
}

// An optional array of count procedures.
int read_procs(PS_Dict_Struct *d, int key, int count, PSOBJ_Struct *out) {
  PSOBJ_Struct *v = PS_dictvalue(d, CSF[key]);
  if (!v) return 0;
  if (!PS_IsArray(*v)) return typecheck;
  if (v->length != count) return rangecheck;
  // All elements are checked before the first is copied, so a bad array does not replace some of
  // the defaults.
  for (int i = 0; i < count; i++)
    if (!PS_IsArray(v->value.a[i])) return typecheck;
  for (int i = 0; i < count; i++) out[i] = v->value.a[i];
  return 0;
}

// The Table of a CIEBasedDEF (k 3) or CIEBasedDEFG (k 4) space: its
// dimensions into m, the sample arrays checked at the end.
int read_table_head(PS_Dict_Struct *d, int k, ColorSpace_Struct *cs, int64_t m[4]) {
  PSOBJ_Struct *t = PS_dictvalue(d, CSF[K_Table]);
  if (!t) return undefined;
  if (!PS_IsArray(*t)) return typecheck;
  // The array holds k dimensions followed by the samples, so 4 elements for CIEBasedDEF and 5 for
  // CIEBasedDEFG.
  if (t->length != k + 1) return rangecheck;
  for (int i = 0; i < k; i++) {
    const PSOBJ_Struct &e = t->value.a[i];
    if (PS_TYPE(e) != PST_INTEGER) return typecheck;
    if (e.value.i < 2) return rangecheck;
    m[i] = e.value.i;
  }
  const PSOBJ_Struct &samples = t->value.a[k];
  if (!PS_IsArray(samples)) return typecheck;
  // The first dimension is the number of sample entries; the remaining ones are returned in m for
  // the caller to check the strings.
  if (samples.length != m[0]) return rangecheck;
  cs->Table = *t;
  return 0;
}

// Every element must be a string of exactly the given length, neither shorter nor longer.
int check_strings(const PSOBJ_Struct &list, int64_t length) {
  for (int i = 0; i < list.length; i++) {
    const PSOBJ_Struct &s = list.value.a[i];
    if (PS_TYPE(s) != PST_STRING) return typecheck;
    if ((int64_t)s.length != length) return rangecheck;
  }
  return 0;
}

// Reads the dictionary in stages: entries common to all CIE families, then those of CIEBasedA, or
// those of ABC, which DEF and DEFG need as well, then the table families' own.
int parse_cie(const PSOBJ_Struct *space, ColorSpace_Struct *cs, int family) {
  if (space->length != 2) return rangecheck;
  const PSOBJ_Struct &dict = space->value.a[1];
  if (PS_TYPE(dict) != PST_DICT) return typecheck;
  PS_Dict_Struct *d = dict.value.d;
  set_defaults(cs);
  PSOBJ_Struct *white = PS_dictvalue(d, CSF[K_WhitePoint]);
  if (!white) return undefined;
  // In this chain the first error stops all later reads and is the one returned.
  int e = GetNumArray(white, 3, cs->WhitePoint);
  if (!e) e = read_numbers(d, K_BlackPoint, 3, cs->BlackPoint);
  if (!e) e = read_numbers(d, K_RangeLMN, 6, cs->RangeLMN);
  if (!e) e = read_numbers(d, K_MatrixLMN, 9, cs->MatrixLMN);
  if (!e) e = read_procs(d, K_DecodeLMN, 3, cs->DecodeLMN);
  if (e) return e;
  if (family == CS_CIEA) {
    e = read_numbers(d, K_RangeA, 2, cs->RangeA);
    if (!e) {
      PSOBJ_Struct *v = PS_dictvalue(d, CSF[K_DecodeA]);
      // DecodeA is itself one procedure, unlike the other Decode entries, which are arrays of
      // procedures.
      if (v && !PS_IsArray(*v)) return typecheck;
      if (v) cs->DecodeA = *v;
    }
    return e ? e : read_numbers(d, K_MatrixA, 3, cs->MatrixA);
  }
  e = read_numbers(d, K_RangeABC, 6, cs->RangeABC);
  if (!e) e = read_procs(d, K_DecodeABC, 3, cs->DecodeABC);
  if (!e) e = read_numbers(d, K_MatrixABC, 9, cs->MatrixABC);
  // CIEBasedABC is complete here; the two table families go on with their own entries.
  if (e || family == CS_CIEABC) return e;
  int64_t m[4] = {0, 0, 0, 0};
  if (family == CS_CIEDEF) {
    e = read_table_head(d, 3, cs, m);
    if (!e) e = read_numbers(d, K_RangeDEF, 6, cs->RangeDEF);
    if (!e) e = read_procs(d, K_DecodeDEF, 3, cs->DecodeDEF);
    if (!e) e = read_numbers(d, K_RangeHIJ, 6, cs->RangeHIJ);
    // The strings are examined only when everything before succeeded, since the Table is still the
    // empty default otherwise. With dimensions 9, 10 and 11 there are 9 strings of 3 * 10 * 11 =
    // 330 bytes.
    return e ? e : check_strings(cs->Table.value.a[3], 3 * m[1] * m[2]);
  }
  e = read_table_head(d, 4, cs, m);
  if (!e) e = read_numbers(d, K_RangeDEFG, 8, cs->RangeDEFG);
  if (!e) e = read_procs(d, K_DecodeDEFG, 4, cs->DecodeDEFG);
  if (!e) e = read_numbers(d, K_RangeHIJK, 8, cs->RangeHIJK);
  if (e) return e;
  // One nesting more than CIEBasedDEF: m[0] arrays, each with m[1] strings of 3 * m[2] * m[3]
  // bytes.
  const PSOBJ_Struct &planes = cs->Table.value.a[4];
  for (int i = 0; i < planes.length; i++) {
    const PSOBJ_Struct &p = planes.value.a[i];
    if (!PS_IsArray(p)) return typecheck;
    if (p.length != m[1]) return rangecheck;
    if (int s = check_strings(p, 3 * m[2] * m[3])) return s;
  }
  return 0;
}

// Separation and DeviceN stand only inside Pattern and Indexed spaces.
bool nests_below_special(const ColorSpace_Struct *cs, int level) {
  // The outermost level has no enclosing space and passes. Deeper down, the family of the level
  // above decides, so callers must store it before they recurse.
  if (level == 0) return true;
  int outer = cs->family[level - 1];
  return outer == CS_PATTERN || outer == CS_INDEXED;
}

}  // namespace

void Init_CSFs(void) {
  // Slot 0 marks the table as filled, so repeated calls cost one test; it is set after all the
  // names are in.
  if (CSF[0]) return;
  for (int i = 0; i < 29; i++) CSF[i + 1] = PS_LookUp_Name(kNames[i], 0);
  CSF[0] = 1;
  CS_DeviceGray = PS_MakeName(CSF[1 + CS_DEVICEGRAY], 0);
  CS_DeviceRGB = PS_MakeName(CSF[1 + CS_DEVICERGB], 0);
  CS_DeviceCMYK = PS_MakeName(CSF[1 + CS_DEVICECMYK], 0);
  CS_Pattern = PS_MakeName(CSF[1 + CS_PATTERN], 0);
}

int GetNumArray(const PSOBJ_Struct *array, int count, float *out) {
  if (!PS_IsArray(*array)) return typecheck;
  // Types are checked before the length, so an array with both faults gives typecheck. The output
  // is written only when everything fits.
  for (int i = 0; i < array->length; i++)
    if (!PS_IsNumber(array->value.a[i])) return typecheck;
  if (array->length != count) return rangecheck;
  for (int i = 0; i < count; i++) out[i] = PS_AsFloat(array->value.a[i]);
  return 0;
}

int Parse_ColorSpace(const PSOBJ_Struct *space, ColorSpace_Struct *cs, int level) {
  Init_CSFs();
  // The record holds four levels; a deeper nesting writes nothing.
  if (level >= CS_LEVELS) return limitcheck;
  // Only the outermost call records the space; the nested ones work on elements of it.
  if (level == 0) {
    cs->space = *space;
    cs->pattern = nullptr;
  }
  if (PS_TYPE(*space) == PST_NAME) {
    int f = family_of(space->value.i);
    // Only families without parameters may be given by name alone. The test also excludes -1 for
    // an unknown name, so f is a valid index below.
    if (f != CS_DEVICEGRAY && f != CS_DEVICERGB && f != CS_DEVICECMYK && f != CS_PATTERN)
      return undefined;
    cs->family[level] = f;
    cs->ncomp[level] = (int8_t)kCounts[f];
    // A bare name is recorded as a read-only array of one element, so /DeviceRGB is kept as
    // [/DeviceRGB].
    if (level == 0) {
      // Indexed by family code; the null slots belong to families already refused above.
      static PSOBJ_Struct *const kStatic[] = {&CS_Pattern, nullptr, nullptr, nullptr,
                                              &CS_DeviceGray, &CS_DeviceRGB, &CS_DeviceCMYK};
      cs->space = PS_MakeObj(PST_ARRAY | PSA_READONLY | PSA_GLOBAL);
      cs->space.length = 1;
      cs->space.value.a = kStatic[f];
    }
    return 0;
  }
  if (!PS_IsArray(*space)) {
    message("Parse_ColorSpace ERROR: ", "unsupported type of color space");
    return typecheck;
  }
  if (space->length == 0) return rangecheck;
  const PSOBJ_Struct *e = space->value.a;
  if (PS_TYPE(e[0]) != PST_NAME) return typecheck;
  int f = family_of(e[0].value.i);
  switch (f) {
    case CS_DEVICEGRAY:
    case CS_DEVICERGB:
    case CS_DEVICECMYK:
      cs->family[level] = f;
      cs->ncomp[level] = (int8_t)kCounts[f];
      return 0;
    case CS_CIEA:
    case CS_CIEABC:
    case CS_CIEDEF:
    case CS_CIEDEFG:
      // Family and count are stored only after the dictionary has been read without error.
      if (int r = parse_cie(space, cs, f)) return r;
      cs->family[level] = f;
      cs->ncomp[level] = (int8_t)kCounts[f];
      return 0;
    case CS_SEPARATION:
    case CS_DEVICEN: {
      // An alternative space may not be a Separation or DeviceN array again, so the single
      // colorant and tint fields are enough for the whole nesting.
      if (!nests_below_special(cs, level)) return undefined;
      if (space->length != 4) return rangecheck;
      int n = 1;
      if (f == CS_SEPARATION) {
        PSOBJ_Struct colorant = e[1];
        // A colorant given as a string is converted, so the record holds a name in either case.
        if (PS_TYPE(colorant) == PST_STRING) {
          int32_t id = PS_cvn(colorant, 0);
          if (id < 0) return limitcheck;
          colorant = PS_MakeName(id, 0);
        } else if (PS_TYPE(colorant) != PST_NAME) {
          return typecheck;
        }
        cs->colorant = colorant;
      } else {
        if (!PS_IsArray(e[1])) return typecheck;
        if (e[1].length > CS_MAXCOMPONENTS) return limitcheck;
        cs->colorant = e[1];
        // One component for each colorant: an array of five names makes a space with five
        // components.
        n = e[1].length;
      }
      if (!PS_IsArray(e[3])) return typecheck;
      cs->tint = e[3];
      cs->family[level] = f;
      cs->ncomp[level] = (int8_t)n;
      // The alternative space goes into the next level; family and count of this one were stored
      // first because the nested call looks at them.
      return Parse_ColorSpace(&e[2], cs, level + 1);
    }
    case CS_INDEXED: {
      // With the next test this allows an Indexed space only at the outermost level or directly
      // inside a Pattern.
      if (level > 0 && !nests_below_special(cs, level)) return undefined;
      if (level > 0 && cs->family[level - 1] == CS_INDEXED) return undefined;
      if (space->length != 4) return rangecheck;
      if (PS_TYPE(e[2]) != PST_INTEGER) return typecheck;
      if (e[2].value.i < 0 || e[2].value.i > CS_MAXHIVAL) return rangecheck;
      cs->hival = e[2].value.i;
      cs->family[level] = CS_INDEXED;
      cs->ncomp[level] = 1;
      if (int r = Parse_ColorSpace(&e[1], cs, level + 1)) return r;
      // A bare Pattern name is accepted at any level by the name branch, so it has to be refused
      // as a base here.
      if (level + 1 < CS_LEVELS && cs->family[level + 1] == CS_PATTERN) return undefined;
      const PSOBJ_Struct &lookup = e[3];
      if (PS_TYPE(lookup) == PST_STRING) {
        // Each index from 0 to hival needs one byte per base component: a DeviceRGB base with
        // hival 255 needs 768 bytes. Surplus bytes are accepted.
        int64_t need = (int64_t)cs->ncomp[level + 1] * ((int64_t)cs->hival + 1);
        if ((int64_t)lookup.length < need) {
          message("Parse_ColorSpace ERROR: ", "Too short lookup string in colorspace");
          return rangecheck;
        }
      } else if (!PS_IsArray(lookup)) {
        // Whatever is not a string must be an array, which is kept as the lookup procedure.
        return typecheck;
      }
      cs->lookup = lookup;
      return 0;
    }
    case CS_PATTERN:
      if (level > 0) return undefined;
      // A Pattern without an underlying space takes no colour components.
      if (space->length == 1) {
        cs->family[0] = CS_PATTERN;
        cs->ncomp[0] = 0;
        return 0;
      }
      if (space->length != 2) return rangecheck;
      cs->family[0] = CS_PATTERN;
      if (int r = Parse_ColorSpace(&e[1], cs, 1)) return r;
      // With an underlying space the colour components are those of that space: [/Pattern
      // /DeviceCMYK] takes 4.
      cs->ncomp[0] = cs->ncomp[1];
      return 0;
    default:
      if (level > 0 && cs->family[level - 1] == CS_INDEXED) return undefined;
      return undefined;
  }
}
