// Two-level glyph masks, kept as rows of bits, painted straight into
// 32-bit pixels in one colour: sixteen pixels a store where the processor
// has AVX-512, eight with AVX2, else the runs of each row found a word at a
// time. A glyph's rows are a few pixels wide, and writing them a run at a
// time was most of a cached glyph's cost.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "draw_internal.h"

namespace {

// Pixels [from, to) of a row in one colour. A glyph's runs are a few
// pixels each: four at a time, the last four overlapping the ones before.
inline void fill_run(uint32_t *out, int from, int to, uint32_t colour) {
#ifdef __SSE2__
  int n = to - from;
  if (n >= 4) {
    const __m128i v = _mm_set1_epi32((int)colour);
    uint32_t *p = out + from;
    for (int i = 0; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 4), v);
    return;
  }
#endif
  for (int i = from; i < to; i++) out[i] = colour;
}

void bits_plain(uint8_t *corner, size_t stride, const DrawBits &m, uint32_t colour) {
  for (int r = 0; r < m.height; r++, corner += stride) {
    uint32_t *out = reinterpret_cast<uint32_t *>(corner);
    Draw_EachRun(m.rows + (size_t)r * m.pitch, m.pitch, 0, m.width,
                 [&](int from, int to) { fill_run(out, from, to, colour); });
  }
}

#ifdef __x86_64__
// One column of a mask's 16-bit words, a word a row, `pitch` bytes apart:
// most glyphs are a word wide. A word is the store's mask as it stands; a
// word of no bits stores nothing.
__attribute__((target("avx512f"))) void column_avx512(uint8_t *corner, size_t stride, const uint8_t *in, int pitch,
                                                      int height, uint32_t colour) {
  const __m512i v = _mm512_set1_epi32((int)colour);
  for (const uint8_t *end = in + (size_t)pitch * height; in < end; in += pitch, corner += stride) {
    uint16_t bits;
    memcpy(&bits, in, 2);
    _mm512_mask_storeu_epi32(corner, (__mmask16)bits, v);
  }
}

// Each word spread over two stores of eight lanes: a lane's top bit, which
// decides its store, is the word's bit shifted up to it.
__attribute__((target("avx2"))) void column_avx2(uint8_t *corner, size_t stride, const uint8_t *in, int pitch,
                                                 int height, uint32_t colour) {
  const __m256i v = _mm256_set1_epi32((int)colour);
  const __m256i low = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
  const __m256i high = _mm256_setr_epi32(23, 22, 21, 20, 19, 18, 17, 16);
  for (const uint8_t *end = in + (size_t)pitch * height; in < end; in += pitch, corner += stride) {
    uint16_t bits;
    memcpy(&bits, in, 2);
    if (!bits) continue;
    const __m256i b = _mm256_set1_epi32(bits);
    int *out = reinterpret_cast<int *>(corner);
    _mm256_maskstore_epi32(out, _mm256_sllv_epi32(b, low), v);
    _mm256_maskstore_epi32(out + 8, _mm256_sllv_epi32(b, high), v);
  }
}

// A row of pixels in one word, a vector a store.
__attribute__((target("avx512f"))) void row_avx512(uint32_t *out, int n, uint32_t pixel) {
  const __m512i v = _mm512_set1_epi32((int)pixel);
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    _mm512_storeu_si512(out + i, v);
    _mm512_storeu_si512(out + i + 16, v);
    _mm512_storeu_si512(out + i + 32, v);
    _mm512_storeu_si512(out + i + 48, v);
  }
  for (; i + 16 <= n; i += 16) _mm512_storeu_si512(out + i, v);
  if (i < n) _mm512_mask_storeu_epi32(out + i, (__mmask16)((1u << (n - i)) - 1), v);
}

__attribute__((target("avx2"))) void row_avx2(uint32_t *out, int n, uint32_t pixel) {
  const __m256i v = _mm256_set1_epi32((int)pixel);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 8), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 24), v);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
  for (; i < n; i++) out[i] = pixel;
}

int widest_vector() {
  __builtin_cpu_init();  // a static's initialiser may run before the library's own
  if (__builtin_cpu_supports("avx512f")) return 16;
  if (__builtin_cpu_supports("avx2")) return 8;
  return 0;
}
#else
int widest_vector() { return 0; }
#endif

}  // namespace

int Draw_BitsVector = widest_vector();

void Draw_BitsRow(uint32_t *out, int x, const uint8_t *row, int pitch, int lo, int hi, uint32_t colour) {
  Draw_EachRun(row, pitch, lo, hi, [&](int from, int to) { fill_run(out, x + from, x + to, colour); });
}

void Draw_FillPixels(uint8_t *corner, size_t stride, int width, int height, uint32_t pixel) {
  for (int r = 0; r < height; r++, corner += stride) {
    uint32_t *out = reinterpret_cast<uint32_t *>(corner);
#ifdef __x86_64__
    if (Draw_BitsVector >= 16) {
      row_avx512(out, width, pixel);
      continue;
    }
    if (Draw_BitsVector >= 8) {
      row_avx2(out, width, pixel);
      continue;
    }
#endif
    if (width >= 4) fill_run(out, 0, width, pixel);
    else std::fill(out, out + width, pixel);
  }
}

void Draw_BitsFill(uint8_t *corner, size_t stride, const DrawBits &m, uint32_t colour) {
#ifdef __x86_64__
  auto column = Draw_BitsVector >= 16 ? column_avx512 : (Draw_BitsVector >= 8 ? column_avx2 : nullptr);
  if (column) {
    for (int k = 0; k < m.pitch / 2; k++) column(corner + 64 * k, stride, m.rows + 2 * k, m.pitch, m.height, colour);
    return;
  }
#endif
  bits_plain(corner, stride, m, colour);
}
