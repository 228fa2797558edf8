// The IDEA block cipher: eight rounds over 16-bit words mixing XOR,
// addition modulo 65536 and multiplication modulo 65537 (0 stands for 65536).
#include <string.h>

#include "idea.h"

uint16_t mul(uint16_t a, uint16_t b) {
  uint64_t x = a ? a : 65536u, y = b ? b : 65536u;
  uint64_t p = x * y % 65537u;
  return (uint16_t)p;  // 65536 wraps to 0, its stand-in
}

uint16_t inv(uint16_t x) {
  if (x <= 1) return x;  // 0 is 65536, that is -1, its own inverse
  // Extended Euclid over 65537 (prime).
  int64_t t0 = 0, t1 = 1, r0 = 65537, r1 = x;
  while (r1 != 0) {
    int64_t q = r0 / r1, t;
    t = t0 - q * t1;
    t0 = t1;
    t1 = t;
    t = r0 - q * r1;
    r0 = r1;
    r1 = t;
  }
  if (t0 < 0) t0 += 65537;
  return (uint16_t)t0;
}

void en_key_idea(const uint16_t key[8], uint16_t Z[IDEA_KEYS]) {
  uint16_t k[8];
  memcpy(k, key, sizeof k);
  for (int i = 0; i < IDEA_KEYS; i++) {
    if (i > 0 && i % 8 == 0) {  // rotate the 128-bit key left by 25 bits
      uint16_t r[8];
      for (int j = 0; j < 8; j++)
        r[j] = (uint16_t)(k[(j + 1) % 8] << 9 | k[(j + 2) % 8] >> 7);
      memcpy(k, r, sizeof k);
    }
    Z[i] = k[i % 8];
  }
}

void de_key_idea(const uint16_t Z[IDEA_KEYS], uint16_t DK[IDEA_KEYS]) {
  // Decryption round r uses the keys of encryption round 8 - r inverted;
  // the additive pair is swapped in all but the first and the last.
  for (int r = 0; r <= 8; r++) {
    const uint16_t *e = Z + 6 * (8 - r);
    uint16_t *d = DK + 6 * r;
    bool swap = r > 0 && r < 8;
    d[0] = inv(e[0]);
    d[1] = (uint16_t) - (swap ? e[2] : e[1]);
    d[2] = (uint16_t) - (swap ? e[1] : e[2]);
    d[3] = inv(e[3]);
    if (r < 8) {
      d[4] = Z[6 * (7 - r) + 4];
      d[5] = Z[6 * (7 - r) + 5];
    }
  }
}

void cipher_idea(const uint16_t in[4], uint16_t out[4], const uint16_t Z[IDEA_KEYS]) {
  uint16_t x1 = in[0], x2 = in[1], x3 = in[2], x4 = in[3];
  const uint16_t *k = Z;
  for (int round = 0; round < 8; round++, k += 6) {
    x1 = mul(x1, k[0]);
    x2 = (uint16_t)(x2 + k[1]);
    x3 = (uint16_t)(x3 + k[2]);
    x4 = mul(x4, k[3]);
    uint16_t t2 = mul((uint16_t)(x1 ^ x3), k[4]);
    uint16_t t1 = mul((uint16_t)(t2 + (x2 ^ x4)), k[5]);
    t2 = (uint16_t)(t1 + t2);
    x1 ^= t1;
    x4 ^= t2;
    t2 ^= x2;
    x2 = (uint16_t)(x3 ^ t1);
    x3 = t2;
  }
  out[0] = mul(x1, k[0]);
  out[1] = (uint16_t)(x3 + k[1]);
  out[2] = (uint16_t)(x2 + k[2]);
  out[3] = mul(x4, k[3]);
}

namespace {

void run_str(const void *src, void *dst, const uint16_t Z[IDEA_KEYS], int32_t count) {
  const uint8_t *s = (const uint8_t *)src;
  uint8_t *d = (uint8_t *)dst;
  for (int32_t w = 0; w < count; w += 4, s += 8, d += 8) {
    uint16_t in[4], out[4];
    for (int i = 0; i < 4; i++)
      in[i] = w + i < count ? (uint16_t)(s[2 * i] | s[2 * i + 1] << 8) : 0;
    cipher_idea(in, out, Z);
    for (int i = 0; i < 4; i++) {
      d[2 * i] = (uint8_t)out[i];
      d[2 * i + 1] = (uint8_t)(out[i] >> 8);
    }
  }
}

}  // namespace

void cipher_str(const void *src, void *dst, const uint16_t key[8], int32_t count) {
  uint16_t Z[IDEA_KEYS];
  en_key_idea(key, Z);
  run_str(src, dst, Z, count);
}

void decipher_str(const void *src, void *dst, const uint16_t key[8], int32_t count) {
  uint16_t Z[IDEA_KEYS], DK[IDEA_KEYS];
  en_key_idea(key, Z);
  de_key_idea(Z, DK);
  run_str(src, dst, DK, count);
}

void VMImage_Key(const char *name, uint16_t key[8]) {
  int i = 0;
  for (; i < 8 && name && name[i]; i++) key[i] = (uint16_t)((uint8_t)name[i] * 257u);
  for (; i < 8; i++) key[i] = 0;
}
