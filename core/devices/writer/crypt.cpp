// The standard security handler of encrypted PDF output: MD5 (RFC 1321),
// RC4, the O and U values, the file and object keys, the encrypting
// write filter and the Encrypt dictionary.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "objtext.h"
#include "pdfw_crypt.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "psfilter.h"
#include "xrt.h"

namespace {

// Derives the 40-bit keys of encrypted PDF output and passes document bytes through RC4.
// pdfcrypt_setpar stores passwords and permissions in C; the first pdfcrypt_initkey then has
// pdfcrypt_init compute the file identifier, the O and U values and the file key. Further calls
// select an object's key and restart the shared keystream that pdfcrypt_byte advances. Buffered
// streams go through a write filter with its own copy of that state. PDF.key_ready moves from 0 to
// 1, or to -1 on failure, and then blocks new parameters.
const uint8_t passwordPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Holds one document's secrets and derived values. Passwords are kept up to 63 bytes, although pad
// uses at most 32 of them.
struct Crypt_State {
  uint8_t ownerPassword[64], userPassword[64];
  int32_t owner_length, user_length;
  int32_t pdfcryptpermit;
  uint8_t fileID[16];
  uint8_t ownerKey[32], userKey[32];
  uint8_t fileKey[5];
  // Takes a whole MD5 digest, of which the first 10 bytes serve as the RC4 key.
  uint8_t objKey[16];
  RC4_State strings;
};
Crypt_State C;

// n must lie between 1 and 31, since a shift by 32 is undefined; the table R stays within 4 to 23.
uint32_t rotate_Left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void md5_block(uint32_t h[4], const uint8_t *p) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  // clang-format off
  static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  // clang-format on
  uint32_t w[16];
  // Words are built from bytes, lowest first, so the result does not depend on the host's byte
  // order.
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)p[4 * i] | (uint32_t)p[4 * i + 1] << 8 | (uint32_t)p[4 * i + 2] << 16 |
           (uint32_t)p[4 * i + 3] << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The rounds read the same 16 words in different orders: here i = 16 picks word 1 and i = 17
      // picks word 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d must be saved before the shift, because it becomes the new a.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotate_Left(a + f + K[i] + w[g], R[i]);
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

// text needs 2n + 1 bytes, as snprintf ends each pair with a null that the next pair overwrites;
// 16 bytes need 33.
void to_hex(const uint8_t *bytes, int n, char *text) {
  for (int i = 0; i < n; i++) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
}

// The password cut to 32 bytes and filled up with the padding string.
void pad(const uint8_t *password, int32_t length, uint8_t out[32]) {
  // A 5-byte password is followed by the first 27 padding bytes, and an empty one yields the whole
  // padding string.
  int32_t n = length < 32 ? length : 32;
  memcpy(out, password, (size_t)n);
  memcpy(out + n, passwordPad, (size_t)(32 - n));
}

// The filter's own keystream, so strings can be encrypted meanwhile.
struct CryptFilter {
  RC4_State state;
};

// Encrypts the buffered bytes into the target and empties the buffer. The RC4 state lives in the
// handle, so data spanning several flushes forms one continuous keystream.
int _PDFCryptEncode_Write(PS_FILE_Struct *f) {
  CryptFilter *cf = (CryptFilter *)f->handle;
  PS_FILE_Struct *target = f->underlying;
  // A target whose generation has changed since opening is no longer the same file, so nothing is
  // written to it.
  if (!cf || !target || target->generation != f->underlying_generation || target->save_level < 0) return -1;
  int32_t n = (int32_t)(f->current - f->buffer);
  for (int32_t i = 0; i < n; i++) PS_putbyte(target, rc4DecryptByte(&cf->state, f->buffer[i]));
  f->count += n;
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  return 0;
}

// Wipes the key state before its memory is released. Clearing the handle makes a second close do
// nothing.
int _PDFCryptEncode_Close(PS_FILE_Struct *f) {
  if (f->handle) {
    explicit_bzero(f->handle, sizeof(CryptFilter));
    free(f->handle);
  }
  f->handle = nullptr;
  return 0;
}

// These two carry arguments into open_crypt, whose signature has room for the file alone. They are
// valid only while PDFCrypt_Encode is inside PS_openFilter.
PS_FILE_Struct *OpenTarget;
RC4_State OpenState;

int open_crypt(PS_FILE_Struct *f) {
  CryptFilter *cf = (CryptFilter *)malloc(sizeof(CryptFilter));
  if (!cf) return VMerror;
  cf->state = OpenState;
  f->handle = cf;
  f->underlying = OpenTarget;
  f->underlying_generation = OpenTarget->generation;
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  f->count = PS_FILEBUFSIZE;
  f->flush = _PDFCryptEncode_Write;
  f->close = _PDFCryptEncode_Close;
  f->flags = PSF_NOREAD;
  return 0;
}

}  // namespace

// Hashes the whole 64-byte blocks in place, then a zero-filled tail holding the remaining bytes,
// the 0x80 mark and the length in bits.
void md5(const uint8_t *bytes, size_t length, uint8_t digest[16]) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  size_t whole = length & ~(size_t)63;
  for (size_t at = 0; at < whole; at += 64) md5_block(h, bytes + at);
  uint8_t tail[128] = {0};
  size_t rest = length - whole;
  memcpy(tail, bytes + whole, rest);
  tail[rest] = 0x80;
  // The mark and the 8 length bytes need 9 bytes: a rest of 55 just fills one block, while 56
  // needs a second.
  size_t blocks = rest < 56 ? 1 : 2;
  uint64_t bits = (uint64_t)length * 8;
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 8 + i] = (uint8_t)(bits >> (8 * i));
  for (size_t b = 0; b < blocks; b++) md5_block(h, tail + 64 * b);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) digest[4 * i + k] = (uint8_t)(h[i] >> (8 * k));
  explicit_bzero(tail, sizeof tail);
}

// length must be positive, because key bytes are repeated by taking the index modulo it.
void rc4InitKey(RC4_State *state, const uint8_t *key, int length) {
  for (int i = 0; i < 256; i++) state->s[i] = (uint8_t)i;
  uint8_t j = 0;
  for (int i = 0; i < 256; i++) {
    j = (uint8_t)(j + state->s[i] + key[i % length]);
    uint8_t t = state->s[i];
    state->s[i] = state->s[j];
    state->s[j] = t;
  }
  state->i = state->j = 0;
}

// Encrypts as well as decrypts, since the keystream byte is XORed in. Every call advances the
// state, so bytes must come once and in stream order.
uint8_t rc4DecryptByte(RC4_State *state, uint8_t byte) {
  state->i = (uint8_t)(state->i + 1);
  state->j = (uint8_t)(state->j + state->s[state->i]);
  uint8_t t = state->s[state->i];
  state->s[state->i] = state->s[state->j];
  state->s[state->j] = t;
  return byte ^ state->s[(uint8_t)(state->s[state->i] + state->s[state->j])];
}

// Must come before the first key is made; after that it returns 0 and changes nothing.
int pdfcrypt_setpar(const uint8_t *owner, int32_t owner_length, const uint8_t *user, int32_t user_length,
                    int32_t permissions) {
  if (PDF.key_ready) return 0;
  PDF.encrypt = 1;
  owner_length = owner && owner_length > 0 ? (owner_length > 63 ? 63 : owner_length) : 0;
  user_length = user && user_length > 0 ? (user_length > 63 ? 63 : user_length) : 0;
  explicit_bzero(&C, sizeof C);
  if (owner_length) memcpy(C.ownerPassword, owner, (size_t)owner_length);
  if (user_length) memcpy(C.userPassword, user, (size_t)user_length);
  C.owner_length = owner_length;
  C.user_length = user_length;
  C.pdfcryptpermit = permissions;
  return 1;
}

// The order matters: the file key hashes the O value, and the U value is encrypted with the file
// key. Returns 0 if no random identifier can be had.
int pdfcrypt_init(void) {
  if (getrandom(C.fileID, sizeof C.fileID, 0) != (ssize_t)sizeof C.fileID) {
    message("PDFWrite ERROR: ", "no random file identifier");
    return 0;
  }
  to_hex(C.fileID, 16, PDF.file_id[0]);
  to_hex(C.fileID, 16, PDF.file_id[1]);
  const uint8_t *owner = C.ownerPassword;
  int32_t owner_length = C.owner_length;
  // Without an owner password, the user password takes its place in the O value.
  if (owner_length == 0) {
    owner = C.userPassword;
    owner_length = C.user_length;
  }
  uint8_t padded[32], digest[16], user_padded[32];
  pad(owner, owner_length, padded);
  md5(padded, 32, digest);
  RC4_State rc4;
  rc4InitKey(&rc4, digest, 5);
  pad(C.userPassword, C.user_length, user_padded);
  for (int i = 0; i < 32; i++) C.ownerKey[i] = rc4DecryptByte(&rc4, user_padded[i]);
  to_hex(C.ownerKey, 32, PDF.owner_hex);
  uint8_t input[84];
  memcpy(input, user_padded, 32);
  memcpy(input + 32, C.ownerKey, 32);
  uint32_t p = (uint32_t)C.pdfcryptpermit;
  // Permissions go in lowest byte first: -4 becomes FC FF FF FF. The 84 input bytes are 32 + 32 +
  // 4 + 16.
  for (int i = 0; i < 4; i++) input[64 + i] = (uint8_t)(p >> (8 * i));
  memcpy(input + 68, C.fileID, 16);
  md5(input, sizeof input, digest);
  memcpy(C.fileKey, digest, 5);
  rc4InitKey(&rc4, C.fileKey, 5);
  for (int i = 0; i < 32; i++) C.userKey[i] = rc4DecryptByte(&rc4, passwordPad[i]);
  to_hex(C.userKey, 32, PDF.user_hex);
  explicit_bzero(padded, sizeof padded);
  explicit_bzero(user_padded, sizeof user_padded);
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(input, sizeof input);
  explicit_bzero(&rc4, sizeof rc4);
  return 1;
}

// Readies the keystream for object n and returns 0 if the document has no key. A failed start is
// remembered as -1, so it is not tried again.
int pdfcrypt_initkey(int32_t n) {
  if (!PDF.key_ready) {
    PDF.key_ready = 1;
    if (!pdfcrypt_init()) {
      PDF.key_ready = -1;
      PDF.failed = 1;
    }
  }
  if (PDF.key_ready < 0) return 0;
  // key_object starts at 0, so object 0 is always recomputed rather than taken for a key already
  // made.
  if (PDF.key_object != n || n == 0) {
    PDF.key_object = n;
    uint8_t input[10];
    memcpy(input, C.fileKey, 5);
    // The object number adds its low three bytes, then two zero bytes for generation 0: object 300
    // adds 2C 01 00 00 00.
    input[5] = (uint8_t)n;
    input[6] = (uint8_t)(n >> 8);
    input[7] = (uint8_t)(n >> 16);
    input[8] = input[9] = 0;
    md5(input, sizeof input, C.objKey);
    explicit_bzero(input, sizeof input);
  }
  // Restarted even for an unchanged object, because a reader decrypts each string from the start
  // of the keystream. The key is 5 file-key bytes plus 5.
  rc4InitKey(&C.strings, C.objKey, 10);
  return 1;
}

int pdfcrypt_byte(int byte) { return rc4DecryptByte(&C.strings, (uint8_t)byte); }

void pdfcrypt_string(int32_t n, uint8_t *bytes, int32_t length) {
  if (!PDF.encrypt || length < 1) return;
  pdfcrypt_initkey(n);
  for (int32_t i = 0; i < length; i++) bytes[i] = (uint8_t)pdfcrypt_byte(bytes[i]);
}

int PDFCrypt_Encode(PS_FILE_Struct *target, int32_t n, int32_t *slot) {
  if (!target || !pdfcrypt_initkey(n)) return limitcheck;
  OpenTarget = target;
  // The filter copies this state, so strings encrypted while it is open do not disturb its
  // keystream.
  OpenState = C.strings;
  int code = PS_openFilter(open_crypt, "PDFCryptEncode", slot);
  explicit_bzero(&OpenState, sizeof OpenState);
  OpenTarget = nullptr;
  return code;
}

int Copy_Crypted_Buffer(int32_t n, PS_FILE_Struct *target) {
  if (!PDF.encrypt) return CopyBuffer(target);
  int32_t slot = -1;
  if (int code = PDFCrypt_Encode(target, n, &slot)) {
    // Nothing goes out unencrypted: the document is refused at its end.
    message("ERROR-PS_image Crypt: ", "Can't access Encryption filter");
    PDF.failed = 1;
    return code;
  }
  CopyBuffer(PS_fileptr(slot));
  return PS_closefile(slot);
}

// Has to run before PDFW_WipeCrypt clears the hex values. They go out as they are, because a
// reader needs them to derive the key. Returns the dictionary's object number.
int32_t PDFW_WriteEncryptDict(void) {
  if (!PDF.key_ready) pdfcrypt_initkey(0);  // a document with no strings or streams
  int32_t n = PDF.next_object++;
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(n);
  psputs(out, "<<\n/Filter /Standard\n/R 2\n/O <");
  psputs(out, PDF.owner_hex);
  psputs(out, ">\n/U <");
  psputs(out, PDF.user_hex);
  psputs(out, ">\n/P ");
  psputl(out, C.pdfcryptpermit);
  psputs(out, "\n/V 1\n/Length 40\n>>\nendobj\n");
  return n;
}

void PDFW_WipeCrypt(void) {
  explicit_bzero(&C, sizeof C);
  explicit_bzero(PDF.owner_hex, sizeof PDF.owner_hex);
  explicit_bzero(PDF.user_hex, sizeof PDF.user_hex);
}
