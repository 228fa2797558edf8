/* The PDF standard security handler, revision 2: RC4 with a 40-bit file
 * key made with MD5. Strings and streams are encrypted with a key for the
 * object that holds them. Main thread only, one document at a time. */
#ifndef PDFW_CRYPT_H
#define PDFW_CRYPT_H

#include <stddef.h>
#include <stdint.h>

struct PS_FILE_Struct;

void md5(const uint8_t *bytes, size_t length, uint8_t digest[16]);
/* The RC4 key schedule into a 256-byte state with its two indexes. */
struct RC4_State {
  uint8_t s[256];
  uint8_t i, j;
};
void rc4InitKey(RC4_State *state, const uint8_t *key, int length);
uint8_t rc4DecryptByte(RC4_State *state, uint8_t byte);

/* Arms encryption for the document being started (1). */
int pdfcrypt_setpar(const uint8_t *owner, int32_t owner_length, const uint8_t *user, int32_t user_length,
                    int32_t permissions);
/* Identifier, O, file key and U: 1, or 0 when no random identifier could
 * be had. Run by the first pdfcrypt_initkey. */
int pdfcrypt_init(void);
/* Sets the key of object n and restarts the keystream: 1, or 0. */
int pdfcrypt_initkey(int32_t n);
int pdfcrypt_byte(int byte);
void pdfcrypt_string(int32_t n, uint8_t *bytes, int32_t length);
/* An encrypting write filter over the target for object n: 0 with the
 * slot, or limitcheck. */
int PDFCrypt_Encode(PS_FILE_Struct *target, int32_t n, int32_t *slot);
/* Writes the memory buffer (BufferWrite) to the target, encrypted for
 * object n when encryption is on: 0, or the filter's error (the document
 * is then refused). */
int Copy_Crypted_Buffer(int32_t n, PS_FILE_Struct *target);
/* Writes the Encrypt dictionary under a new object number: that number. */
int32_t PDFW_WriteEncryptDict(void);
/* Wipes passwords and keys. */
void PDFW_WipeCrypt(void);

#endif
