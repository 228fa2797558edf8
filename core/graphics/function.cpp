// Function dictionaries of types 0 (sampled), 2 (exponential) and 3
// (stitching): parsed into records that point at the dictionary's arrays,
// and evaluated without allocating.
#include <math.h>
#include <string.h>

#include "filekind.h"
#include "kernelcase.h"
#include "psfile.h"
#include "shading.h"
#include "vm.h"
#include "xrt.h"

namespace {

// clang-format off
enum {
  // These values index FuncID and start at 1, so their order must match the name list in
  // Init_PSFuncIDs; a key added to one has to be added at the same place in the other.
  F_FunctionType = 1, F_Domain, F_Range, F_Order, F_DataSource, F_BitsPerSample, F_Encode,
  F_Decode, F_Size, F_C0, F_C1, F_N, F_Functions, F_Bounds
};
// clang-format on
int32_t FuncID[15];

// Defaults for a missing C0 and C1, held as number objects so that evaluation reads them like
// arrays from the dictionary.
const PSOBJ_Struct kZero[1] = {PS_MakeInt(0)};
const PSOBJ_Struct kOne[1] = {PS_MakeInt(1)};

PSOBJ_Struct *entry(PS_Dict_Struct *d, int key) { return PS_dictvalue(d, FuncID[key]); }

// Anything but an integer is read as a real, so the arrays must have passed numbers() during
// parsing.
float num(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_INTEGER ? (float)o.value.i : o.value.f; }

// An array of numbers: typecheck for another element, rangecheck for a
// real that is not finite (it would reach index and colour arithmetic).
int numbers(const PSOBJ_Struct *a, int32_t count) {
  if (int e = CheckNumArray(a, count)) return e;
  for (int32_t i = 0; i < count; i++)
    if (PS_TYPE(a[i]) == PST_REAL && !isfinite(a[i].value.f)) return rangecheck;
  return 0;
}

// An optional array of exactly count numbers into *out (left as is when
// the key is absent).
int optional_numbers(PS_Dict_Struct *d, int key, int32_t count, const PSOBJ_Struct **out) {
  // The caller puts its default in *out beforehand, such as the Range for a missing Decode.
  PSOBJ_Struct *v = entry(d, key);
  if (!v) return 0;
  if (!PS_IsArray(*v)) return typecheck;
  if (v->length != count) return rangecheck;
  if (int e = numbers(v->value.a, count)) return e;
  *out = v->value.a;
  return 0;
}

int bits_ok(int32_t b) {
  return b == 1 || b == 2 || b == 4 || b == 8 || b == 12 || b == 16 || b == 24 || b == 32;
}

float clamp_to(float x, const PSOBJ_Struct *range, int i) {
  float lo = num(range[2 * i]), hi = num(range[2 * i + 1]);
  // With a NaN both comparisons are false, so it passes through unchanged.
  if (lo > x) return lo;
  if (x > hi) return hi;
  return x;
}

int parse(PS_Dict_Struct *d, PSFunction_Struct *f, int depth);
void GetSamples(const PSFunction_Struct *f, uint64_t offset, uint32_t *out);

// A small table is decoded once: a shading evaluates its function at
// every piece, and reading packed bits each time was most of its cost.
int decode_table(PSFunction_Struct *f, uint64_t points) {
  uint64_t values = points * (uint64_t)f->n;
  // Larger tables stay undecoded, which is no error: Table remains null and evaluation reads the
  // packed samples instead.
  if (values > PSF_MAXTABLE) return 0;
  float *table = (float *)VMAlloc(sizeof(float), (uint32_t)values);
  if (!table) return VMerror;
  // The largest raw sample, computed as a double because 2 to the power 32 does not fit in 32
  // bits. With 8 bits it is 255.
  double top = ldexp(1.0, f->s.BitsPerSample) - 1.0;
  uint32_t raw[PSF_MAXIO];
  for (uint64_t p = 0; p < points; p++) {
    // Samples are packed without padding between points, so point p starts at bit p * n *
    // BitsPerSample.
    GetSamples(f, p * f->n * f->s.BitsPerSample, raw);
    for (int32_t j = 0; j < f->n; j++) {
      double d0 = num(f->s.Decode[2 * j]), d1 = num(f->s.Decode[2 * j + 1]);
      // Maps 0..top onto the Decode pair: with 8 bits and Decode 0 to 1, a raw 51 becomes 0.2.
      table[p * f->n + j] = (float)(raw[j] * (d1 - d0) / top + d0);
    }
  }
  f->s.Table = table;
  return 0;
}

void quick_numbers(PSFunction_Struct *f) {
  // The short path needs decoded values and at most two inputs. Its bounds are copied out as plain
  // floats here, so evaluation need not test the type of each number object.
  f->s.Quick = f->s.Table && f->m <= 2;
  if (!f->s.Quick) return;
  for (int32_t i = 0; i < f->m; i++) {
    f->s.Dom[2 * i] = num(f->Domain[2 * i]), f->s.Dom[2 * i + 1] = num(f->Domain[2 * i + 1]);
    if (f->s.Encode)
      f->s.Enc[2 * i] = num(f->s.Encode[2 * i]), f->s.Enc[2 * i + 1] = num(f->s.Encode[2 * i + 1]);
    f->s.Sizes[i] = f->s.Size[i].value.i;
    f->s.Tops[i] = (float)(f->s.Sizes[i] - 1);
  }
  for (int32_t j = 0; j < 2 * f->n; j++) f->s.Ranges[j] = num(f->Range[j]);
}

// A required array of an even count of numbers: its elements and half its
// length (at most the evaluator's 16).
int pairs(PS_Dict_Struct *d, int key, const PSOBJ_Struct **out, int32_t *half) {
  // Used for Domain, where half the length is the number of inputs, and for a sampled function's
  // Range, where it is the number of outputs. The limit on that half protects the fixed PSF_MAXIO
  // arrays used in evaluation.
  PSOBJ_Struct *v = entry(d, key);
  if (!v) return undefined;
  if (!PS_IsArray(*v)) return typecheck;
  if (v->length & 1) return rangecheck;
  *half = v->length / 2;
  if (*half > PSF_MAXIO) return limitcheck;
  if (int e = numbers(v->value.a, v->length)) return e;
  *out = v->value.a;
  return 0;
}

int parse_sampled(PS_Dict_Struct *d, PSFunction_Struct *f) {
  // Range is required for this type because nothing else gives the number of outputs, which the
  // table size and Decode checks below depend on.
  if (int e = pairs(d, F_Range, &f->Range, &f->n)) return e;

  PSOBJ_Struct *v = entry(d, F_BitsPerSample);
  if (!v) return undefined;
  if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
  if (!bits_ok(v->value.i)) return rangecheck;
  f->s.BitsPerSample = (uint16_t)v->value.i;

  v = entry(d, F_Size);
  if (!v) return undefined;
  if (!PS_IsArray(*v)) return typecheck;
  if (v->length != f->m) return rangecheck;
  // The table's size in 64 bits: a product of sizes overflows 32 bits long
  // before any sample is read.
  uint64_t points = 1;
  for (int32_t i = 0; i < f->m; i++) {
    const PSOBJ_Struct &s = v->value.a[i];
    if (PS_TYPE(s) != PST_INTEGER) return typecheck;
    if (s.value.i < 1) return rangecheck;
    points *= (uint64_t)s.value.i;
    if (points > ((uint64_t)1 << 40)) return limitcheck;
  }
  f->s.Size = v->value.a;
  // Bits rounded up to whole bytes: 5 points with 3 outputs of 4 bits are 60 bits, so 8 bytes.
  uint64_t need = (points * (uint64_t)f->n * f->s.BitsPerSample + 7) / 8;

  v = entry(d, F_DataSource);
  if (!v) return undefined;
  if (PS_TYPE(*v) == PST_STRING) {
    // A short table would be read past its end.
    if (v->length < need) return rangecheck;
    // The samples are not copied, so the string must stay in place for as long as the packed data
    // is read.
    f->s.Samples = v->value.s;
    f->s.SampleBytes = v->length;
  } else if (PS_TYPE(*v) == PST_FILE) {
    PS_FILE_Struct *file = PS_fileobj(v);
    if (!file) return ioerror;
    // Checked before the allocation and the read, which take 32-bit sizes.
    if (need > PSF_MAXSAMPLEBYTES) return limitcheck;
    // Samples count from the start of the file, so a file already partly read is moved back first.
    if (PS_fileposition(file) != 0) psseek(file, 0);
    uint8_t *block = (uint8_t *)VMAlloc((uint32_t)(need ? need : 1), 1);
    if (!block) return VMerror;
    // Cleared first, so that samples missing from a short file read as zero.
    memset(block, 0, need ? need : 1);
    psread(file, block, (int32_t)need);
    // Whatever follows the samples is read and dropped until the file reports its end.
    while (PS_getbyte(file) >= 0) {
    }
    f->s.Samples = block;
    f->s.SampleBytes = (uint32_t)need;
  } else {
    return typecheck;
  }

  f->s.Order = 1;
  v = entry(d, F_Order);
  if (v) {
    if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
    if (v->value.i != 1 && v->value.i != 3) return rangecheck;
    f->s.Order = (uint16_t)v->value.i;
  }
  // Range is the default Decode and has the same layout, one low and high pair per output.
  f->s.Decode = f->Range;
  if (int e = optional_numbers(d, F_Decode, 2 * f->n, &f->s.Decode)) return e;
  // Null stands for the default encoding, which evaluation takes as 0 to size - 1 for each input.
  f->s.Encode = nullptr;
  if (int e = optional_numbers(d, F_Encode, 2 * f->m, &f->s.Encode)) return e;
  f->s.Table = nullptr;
  // Has to follow the Decode step, as the table stores decoded values; quick_numbers in turn looks
  // at whether a table was made.
  if (int e = decode_table(f, points)) return e;
  quick_numbers(f);
  return 0;
}

int parse_exponential(PS_Dict_Struct *d, PSFunction_Struct *f) {
  PSOBJ_Struct *v = entry(d, F_N);
  if (!v) return undefined;
  if (PS_TYPE(*v) == PST_INTEGER) f->e.N = (float)v->value.i;
  else if (PS_TYPE(*v) == PST_REAL) f->e.N = v->value.f;
  else return typecheck;
  if (!isfinite(f->e.N)) return rangecheck;

  v = entry(d, F_C0);
  if (!v) {
    f->e.C0 = kZero;
    // Without C0 there is a single output, and a C1 that is present must then have exactly one
    // element.
    f->n = 1;
  } else {
    if (!PS_IsArray(*v)) return typecheck;
    f->n = v->length;
    if (f->n > PSF_MAXIO) return limitcheck;
    if (int e = numbers(v->value.a, v->length)) return e;
    f->e.C0 = v->value.a;
  }
  v = entry(d, F_C1);
  if (!v) {
    // The default C1 holds one number, so it can stand in just for a function with one output.
    if (f->n != 1) return rangecheck;
    f->e.C1 = kOne;
  } else {
    if (!PS_IsArray(*v)) return typecheck;
    if (v->length != f->n) return rangecheck;
    if (int e = numbers(v->value.a, v->length)) return e;
    f->e.C1 = v->value.a;
  }
  // Comes last because the expected length depends on n, which C0 has settled by now.
  return optional_numbers(d, F_Range, 2 * f->n, &f->Range);
}

int parse_stitching(PS_Dict_Struct *d, PSFunction_Struct *f, int depth) {
  f->n = 0;
  PSOBJ_Struct *v = entry(d, F_Functions);
  if (!v) return undefined;
  if (!PS_IsArray(*v)) return typecheck;
  int32_t k = v->length;
  // No subfunction leaves nothing to evaluate.
  if (k < 1) return rangecheck;
  const PSOBJ_Struct *items = v->value.a;
  PSFunction_Struct *subs = (PSFunction_Struct *)VMAlloc(sizeof(PSFunction_Struct), (uint32_t)k);
  if (!subs) return VMerror;
  // Nested records start zeroed, as Parse_PSFunc does for the outermost one.
  memset(subs, 0, sizeof(PSFunction_Struct) * (size_t)k);
  f->t.k = k;
  f->t.Functions = subs;
  for (int32_t i = 0; i < k; i++) {
    if (PS_TYPE(items[i]) != PST_DICT) return typecheck;
    // One level deeper on each nesting, which is what lets parse stop a function that contains
    // itself.
    if (int e = parse(items[i].value.d, &subs[i], depth + 1)) return e;
    if (i == 0) {
      // The first subfunction sets the number of outputs, and the others must agree, since
      // whichever one is chosen writes to the same output array.
      f->n = subs[0].n;
    } else if (subs[i].n != f->n) {
      message("ERROR: ", "Inconsistent stitch subfunctions");
      return rangecheck;
    }
  }
  v = entry(d, F_Bounds);
  if (!v) return undefined;
  if (!PS_IsArray(*v)) return typecheck;
  // k pieces have k - 1 inner bounds; the outer limits come from the Domain. A single piece still
  // needs the key, with an empty array.
  if (v->length != k - 1) return rangecheck;
  if (int e = numbers(v->value.a, v->length)) return e;
  f->t.Bounds = v->value.a;
  v = entry(d, F_Encode);
  if (!v) return undefined;
  if (!PS_IsArray(*v)) return typecheck;
  // One low and high pair per piece, giving the input range handed to its subfunction.
  if (v->length != 2 * k) return rangecheck;
  if (int e = numbers(v->value.a, v->length)) return e;
  f->t.Encode = v->value.a;
  return optional_numbers(d, F_Range, 2 * f->n, &f->Range);
}

int parse(PS_Dict_Struct *d, PSFunction_Struct *f, int depth) {
  // A stitching function can hold itself through its dictionaries.
  if (depth > PSF_MAXDEPTH) return limitcheck;
  // A zero in the first slot means the names have not been looked up yet, so the first parse does
  // it.
  if (!FuncID[1]) Init_PSFuncIDs();
  f->dict = d;
  PSOBJ_Struct *v = entry(d, F_FunctionType);
  if (!v) return undefined;
  if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
  f->FunctionType = v->value.i;
  // Read before the type is dispatched because the sampled parser checks Size and Encode against
  // m.
  if (int e = pairs(d, F_Domain, &f->Domain, &f->m)) return e;
  // Null means no clipping of the outputs; the exponential and stitching parsers leave it so when
  // the key is absent.
  f->Range = nullptr;
  switch (f->FunctionType) {
    case 2: return parse_exponential(d, f);
    case 3: return parse_stitching(d, f, depth);
    case 0: return parse_sampled(d, f);
    default: return rangecheck;
  }
}

uint32_t be(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  // Most significant byte first: 0x12 and 0x34 give 0x1234.
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

void GetSamples(const PSFunction_Struct *f, uint64_t offset, uint32_t *out) {
  const uint8_t *s = f->s.Samples;
  // The offset counts bits and must be a multiple of BitsPerSample. That is why 4 and 12 bits meet
  // only shifts 0 and 4, and 16 bits or more start on a byte.
  for (int32_t j = 0; j < f->n; j++, offset += f->s.BitsPerSample) {
    const uint8_t *p = s + offset / 8;
    unsigned shift = (unsigned)(offset % 8);
    switch (f->s.BitsPerSample) {
      case 1: out[j] = (*p >> (7 - shift)) & 1; break;
      case 2: out[j] = (*p >> (6 - shift)) & 3; break;
      case 4: out[j] = shift ? (*p & 15) : (*p >> 4); break;
      case 8: out[j] = *p; break;
      // Two samples share three bytes: AB CD EF holds ABC, then DEF. The first takes the high half
      // of the middle byte, the second its low half.
      case 12: out[j] = shift ? ((*p & 15u) << 8 | p[1]) : ((uint32_t)*p << 4 | p[1] >> 4); break;
      case 16: out[j] = be(p, 2); break;
      case 24: out[j] = be(p, 3); break;
      case 32: out[j] = be(p, 4); break;
      default:
        message("Internal-ERROR: ", "Wrong number of BitsPerSample");
        return;
    }
  }
}

// Multilinear interpolation from the base point over dimensions dim..m-1;
// only the corners the nonzero fractions need are read.
void interpolate(const PSFunction_Struct *f, const float *fraction, const uint64_t *stride,
                 float *out, uint64_t offset, int dim) {
  while (dim < f->m && fraction[dim] == 0.0f) dim++;
  // No dimension is left to move in, so the offset names one stored point. Skipping zero fractions
  // also matters at the upper edge: an input at the last sample has fraction 0, and the neighbour
  // beyond it is never read.
  if (dim == f->m) {
    uint32_t raw[PSF_MAXIO];
    GetSamples(f, offset, raw);
    for (int32_t j = 0; j < f->n; j++) out[j] = (float)raw[j];
    return;
  }
  float lo[PSF_MAXIO], hi[PSF_MAXIO];
  // Solves the remaining dimensions at the lower and the upper neighbour along dim, then blends
  // the two results. The reads double with each dimension whose fraction is not zero.
  interpolate(f, fraction, stride, lo, offset, dim + 1);
  interpolate(f, fraction, stride, hi, offset + stride[dim], dim + 1);
  for (int32_t j = 0; j < f->n; j++) out[j] = lo[j] + (hi[j] - lo[j]) * fraction[dim];
}

// The same over the decoded table, offsets counted in values.
void interpolate_table(const PSFunction_Struct *f, const float *fraction, const uint64_t *stride,
                       float *out, uint64_t offset, int dim) {
  while (dim < f->m && fraction[dim] == 0.0f) dim++;
  if (dim == f->m) {
    for (int32_t j = 0; j < f->n; j++) out[j] = f->s.Table[offset + j];
    return;
  }
  // Looks ahead for another moving dimension; without one, both neighbours can be blended straight
  // from the table with no recursion or buffers.
  int next = dim + 1;
  while (next < f->m && fraction[next] == 0.0f) next++;
  if (next == f->m) {  // the last dimension that moves: its two samples as they lie
    const float *lo = f->s.Table + offset, *hi = lo + stride[dim];
    for (int32_t j = 0; j < f->n; j++) out[j] = lo[j] + (hi[j] - lo[j]) * fraction[dim];
    return;
  }
  float lo[PSF_MAXIO], hi[PSF_MAXIO];
  interpolate_table(f, fraction, stride, lo, offset, next);
  interpolate_table(f, fraction, stride, hi, offset + stride[dim], next);
  for (int32_t j = 0; j < f->n; j++) out[j] = lo[j] + (hi[j] - lo[j]) * fraction[dim];
}

// An input's place in the table: clipped to the Domain, encoded, and
// brought into the table. NaN (a zero-width Domain, a NaN input) and
// anything outside the table are brought into it before they become an
// index.
float table_place(float x, float d0, float d1, float top, float e0, float e1) {
  if (d0 > x) x = d0;
  else if (x > d1) x = d1;
  // Linear map from Domain to Encode: 0.3 in a Domain of 0 to 1 with an Encode of 0 to 4 gives
  // 1.2, which callers split into sample 1 and fraction 0.2.
  float e = (x - d0) * (e1 - e0) / (d1 - d0) + e0;
  // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
  if (!(e >= 0.0f)) e = 0.0f;
  if (e >= top) e = top;
  return e;
}

// The table of one or two inputs: the general path's arithmetic, step for
// step, without its loops, recursion and number objects.
int exec_quick(const PSFunction_Struct *f, const float *in, float *out) {
  float fraction[2] = {0, 0};
  // With one input the second fraction and stride stay 0, so the cases below serve both counts.
  uint64_t stride[2] = {0, 0}, offset = 0, step = (uint64_t)f->n;
  for (int32_t i = 0; i < f->m; i++) {
    float top = f->s.Tops[i];
    float e = f->s.Encode ? table_place(in[i], f->s.Dom[2 * i], f->s.Dom[2 * i + 1], top, f->s.Enc[2 * i],
                                        f->s.Enc[2 * i + 1])
                          : table_place(in[i], f->s.Dom[2 * i], f->s.Dom[2 * i + 1], top, 0, top);
    int32_t k = (int32_t)e;
    fraction[i] = e - (float)k;
    stride[i] = step;
    // The first input varies fastest. With 3 outputs and sizes 4 by 5 the strides are 3 and 12, so
    // places 1.5 and 2 give offset 1 * 3 + 2 * 12 = 27 and fractions 0.5 and 0.
    offset += step * (uint64_t)k;
    step *= (uint64_t)f->s.Sizes[i];
  }
  const float *t = f->s.Table + offset;
  const float *r = f->s.Ranges;
  const int32_t n = f->n;
  // Clips to the Range in the same order as clamp_to, low limit first, so both paths treat NaN
  // alike.
  auto put = [&](int32_t j, float y) { out[j] = r[2 * j] > y ? r[2 * j] : (y > r[2 * j + 1] ? r[2 * j + 1] : y); };
  float f0 = fraction[0], f1 = fraction[1];
  if (f0 == 0.0f && f1 == 0.0f) {
    for (int32_t j = 0; j < n; j++) put(j, t[j]);
  } else if (f0 == 0.0f || f1 == 0.0f) {  // one dimension moves
    const float *hi = t + (f0 == 0.0f ? stride[1] : stride[0]);
    float fr = f0 == 0.0f ? f1 : f0;
    for (int32_t j = 0; j < n; j++) put(j, t[j] + (hi[j] - t[j]) * fr);
  } else {
    // The corners of the cell: t1 is one step along the second input, u one along the first, and
    // u1 one along both.
    const float *t1 = t + stride[1], *u = t + stride[0], *u1 = u + stride[1];
    for (int32_t j = 0; j < n; j++) {
      // Blends along the second input first and the first input last, the order in which the
      // recursion returns, so rounding matches the general path.
      float lo = t[j] + (t1[j] - t[j]) * f1, hi = u[j] + (u1[j] - u[j]) * f1;
      put(j, lo + (hi - lo) * f0);
    }
  }
  return 0;
}

int Exec_SampledFunc(const PSFunction_Struct *f, const float *in, float *out) {
  if (f->s.Quick) return exec_quick(f, in, out);
  float fraction[PSF_MAXIO];
  uint64_t stride[PSF_MAXIO];
  uint64_t offset = 0;
  const bool table = f->s.Table != nullptr;
  // Offsets count values when the decoded table is used and bits when the packed samples are, so
  // the strides built from this step fit just the matching interpolate function.
  uint64_t step = (uint64_t)f->n * (table ? 1 : f->s.BitsPerSample);
  for (int32_t i = 0; i < f->m; i++) {
    float d0 = num(f->Domain[2 * i]), d1 = num(f->Domain[2 * i + 1]);
    float top = (float)(f->s.Size[i].value.i - 1);
    float e = f->s.Encode ? table_place(in[i], d0, d1, top, num(f->s.Encode[2 * i]), num(f->s.Encode[2 * i + 1]))
                          : table_place(in[i], d0, d1, top, 0, top);
    int32_t k = (int32_t)e;
    fraction[i] = e - (float)k;
    stride[i] = step;
    offset += step * (uint64_t)k;
    step *= (uint64_t)f->s.Size[i].value.i;
  }
  float y[PSF_MAXIO];
  if (table) {
    interpolate_table(f, fraction, stride, y, offset, 0);
    for (int32_t j = 0; j < f->n; j++) out[j] = clamp_to(y[j], f->Range, j);
    return 0;
  }
  // Raw samples are interpolated first and decoded afterwards. Decode is linear, so apart from
  // rounding this equals blending decoded values, and each output is decoded once instead of at
  // every corner.
  interpolate(f, fraction, stride, y, offset, 0);
  double top = ldexp(1.0, f->s.BitsPerSample) - 1.0;
  for (int32_t j = 0; j < f->n; j++) {
    float d0 = num(f->s.Decode[2 * j]), d1 = num(f->s.Decode[2 * j + 1]);
    float v = (float)(y[j] * (double)(d1 - d0) / top + d0);
    out[j] = clamp_to(v, f->Range, j);
  }
  return 0;
}

int Exec_ExponentialFunc(const PSFunction_Struct *f, const float *in, float *out) {
  float x = in[0];
  float d0 = num(f->Domain[0]), d1 = num(f->Domain[1]);
  if (d0 > x) x = d0;
  else if (x > d1) x = d1;
  // Computed once for all outputs. With N 2 and x 0.5 it is 0.25, so an output running from 10 to
  // 20 becomes 12.5; N 1 gives a straight line.
  double t = pow((double)x, (double)f->e.N);
  for (int32_t j = 0; j < f->n; j++) {
    float c0 = num(f->e.C0[j]), c1 = num(f->e.C1[j]);
    float v = (float)(c0 + t * (c1 - c0));
    out[j] = f->Range ? clamp_to(v, f->Range, j) : v;
  }
  return 0;
}

int Exec_StitchFunc(const PSFunction_Struct *f, const float *in, float *out) {
  float x = in[0];
  float d0 = num(f->Domain[0]), d1 = num(f->Domain[1]);
  int32_t k = f->t.k, i;
  if (d0 > x) {
    x = d0;
    i = 0;
  } else if (x > d1) {
    x = d1;
    i = k - 1;
  } else {
    // Stops at the first bound not below x; if none is found, i is left at k - 1, the last piece.
    for (i = 0; i < k - 1; i++)
      if (num(f->t.Bounds[i]) >= x) break;
  }
  // The first piece begins and the last one ends at the Domain's limits, since Bounds holds just
  // the inner borders.
  float lo = i == 0 ? d0 : num(f->t.Bounds[i - 1]);
  float hi = i == k - 1 ? d1 : num(f->t.Bounds[i]);
  float e0 = num(f->t.Encode[2 * i]), e1 = num(f->t.Encode[2 * i + 1]);
  // Rescales the place within the piece to its Encode pair. With Domain 0 to 1, one bound at 0.5
  // and Encode 1 to 0 for the second piece, x 0.75 becomes 0.25 * -1 / 0.5 + 1 = 0.5. A pair may
  // run downwards, as here, to play a subfunction backwards.
  float sub = (x - lo) * (e1 - e0) / (hi - lo) + e0;
  return Exec_PSFunc(&f->t.Functions[i], &sub, out);
}

}  // namespace

void Init_PSFuncIDs(void) {
  static const char *const names[] = {"FunctionType", "Domain", "Range", "Order", "DataSource",
                                      "BitsPerSample", "Encode", "Decode", "Size", "C0", "C1",
                                      "N", "Functions", "Bounds"};
  for (int i = 0; i < 14; i++) FuncID[i + 1] = PS_LookUp_Name(names[i], 0);
}

int CheckNumArray(const PSOBJ_Struct *objects, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    int t = PS_TYPE(objects[i]);
    if (t != PST_INTEGER && t != PST_REAL) return typecheck;
  }
  return 0;
}

int Parse_PSFunc(PS_Dict_Struct *dict, PSFunction_Struct *f) {
  // Clearing the record makes pointers that the parser does not reach null. After an error the
  // record may be partly filled and must not be evaluated.
  memset(f, 0, sizeof *f);
  return parse(dict, f, 0);
}

// Expects a record that Parse_PSFunc accepted, m inputs and room for n outputs. Stitching comes
// back through here for its chosen piece, so nested types may be mixed. For an unknown type out
// stays unwritten, though the result is still 0.
int Exec_PSFunc(const PSFunction_Struct *f, const float *in, float *out) {
  switch (f->FunctionType) {
    case 0: return Exec_SampledFunc(f, in, out);
    case 2: return Exec_ExponentialFunc(f, in, out);
    case 3: return Exec_StitchFunc(f, in, out);
    default:
      message("ERROR Unknown function type ...", "");
      return 0;
  }
}
