// IDEA against the published test vectors, with the word order of the
// start-up images (words taken from bytes low byte first).
#include <gtest/gtest.h>
#include <string.h>

#include "idea.h"

namespace {

struct Vector {
  uint16_t key[8], plain[4], cipher[4];
};

// The vector of the cipher's original description, and one of the NESSIE set.
const Vector vectors[] = {
    {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3}, {0x11FB, 0xED2B, 0x0198, 0x6DE5}},
    {{0x2BD6, 0x459F, 0x82C5, 0xB300, 0x952C, 0x4910, 0x4881, 0xFF48},
     {0xF129, 0xA660, 0x1EF6, 0x2A47},
     {0xEA02, 0x4714, 0xAD5C, 0x4D84}},
};

TEST(Idea, ArithmeticEdges) {
  EXPECT_EQ(inv(1), 1);
  EXPECT_EQ(inv(0), 0);
  EXPECT_EQ(mul(0, 0), 1);  // 65536 * 65536 mod 65537
  EXPECT_EQ(mul(0, 2), 65535);
  for (uint32_t x = 2; x < 65536; x += 97) EXPECT_EQ(mul((uint16_t)x, inv((uint16_t)x)), 1) << x;
}

TEST(Idea, PublishedVectors) {
  for (const Vector &v : vectors) {
    uint16_t Z[IDEA_KEYS], DK[IDEA_KEYS], out[4], back[4];
    en_key_idea(v.key, Z);
    EXPECT_EQ(memcmp(Z, v.key, sizeof v.key), 0);  // the key words are the first subkeys
    cipher_idea(v.plain, out, Z);
    EXPECT_EQ(memcmp(out, v.cipher, sizeof out), 0) << std::hex << out[0] << " " << out[1];
    de_key_idea(Z, DK);
    cipher_idea(out, back, DK);
    EXPECT_EQ(memcmp(back, v.plain, sizeof back), 0);
  }
}

TEST(Idea, WordStringsTakeBytesLowFirst) {
  const Vector &v = vectors[0];
  uint8_t bytes[8], expect[8];
  for (int i = 0; i < 4; i++) {
    bytes[2 * i] = (uint8_t)v.plain[i];
    bytes[2 * i + 1] = (uint8_t)(v.plain[i] >> 8);
    expect[2 * i] = (uint8_t)v.cipher[i];
    expect[2 * i + 1] = (uint8_t)(v.cipher[i] >> 8);
  }
  uint8_t out[8];
  cipher_str(bytes, out, v.key, 4);
  EXPECT_EQ(memcmp(out, expect, 8), 0);
  decipher_str(out, out, v.key, 4);  // in place
  EXPECT_EQ(memcmp(out, bytes, 8), 0);
}

TEST(Idea, LastGroupIsZeroFilledAndWrittenWhole) {
  const uint16_t key[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  uint8_t src[24], buf[24 + 8];
  for (int i = 0; i < 24; i++) src[i] = (uint8_t)(i * 37 + 1);
  // Ten words: two blocks and a half; the destination gets twelve words.
  memset(buf, 0xEE, sizeof buf);
  cipher_str(src, buf, key, 10);
  for (int i = 24; i < 32; i++) EXPECT_EQ(buf[i], 0xEE) << i;  // nothing past the last block
  decipher_str(buf, buf, key, 12);
  EXPECT_EQ(memcmp(buf, src, 20), 0);
  for (int i = 20; i < 24; i++) EXPECT_EQ(buf[i], 0) << i;
}

}  // namespace
