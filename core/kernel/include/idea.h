/* The IDEA block cipher in ECB mode, as start-up images and the string
 * operators use it. A block is four 16-bit words taken from eight bytes low
 * byte first; the key is eight such words, the first eight subkeys. */
#ifndef IDEA_H
#define IDEA_H

#include <stdint.h>

#define IDEA_KEYS 52

uint16_t inv(uint16_t x);
uint16_t mul(uint16_t a, uint16_t b);
void en_key_idea(const uint16_t key[8], uint16_t Z[IDEA_KEYS]);
void de_key_idea(const uint16_t Z[IDEA_KEYS], uint16_t DK[IDEA_KEYS]);
void cipher_idea(const uint16_t in[4], uint16_t out[4], const uint16_t Z[IDEA_KEYS]);

/* Count words of bytes, low byte first, block by block; a last group of
 * fewer than four words is filled with zero words and written whole, so
 * dst must hold the count rounded up to a multiple of four words. Source
 * and destination may be the same memory. */
void cipher_str(const void *src, void *dst, const uint16_t key[8], int32_t count);
void decipher_str(const void *src, void *dst, const uint16_t key[8], int32_t count);

/* The key of a start-up image, from the image's name without "/". */
void VMImage_Key(const char *name, uint16_t key[8]);

#endif
