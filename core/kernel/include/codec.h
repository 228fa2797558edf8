/* The byte codecs behind the kernel's filters, as plain functions over byte
 * buffers with their state records. They know nothing of the interpreter:
 * the filters feed them from file windows, tools and tests from memory.
 * A decoder produces at most `room` bytes per call and returns how many; a
 * call that produces none means the data has ended (or stopped on an
 * error, which it reports through the source's note function). */
#ifndef CODEC_H
#define CODEC_H

#include <stddef.h>
#include <stdint.h>

typedef void (*CODEC_NoteFunc)(const char *text, const char *detail);

/* Where a decoder reads: the bytes from cur to end, then whatever `more`
 * brings (it makes cur < end and returns 0, or returns -1 at the end of
 * the data). One byte just read may be given back with CODEC_Unget. */
struct CODEC_Src {
  const uint8_t *cur;
  const uint8_t *end;
  int (*more)(CODEC_Src *src);
  void *ctx;
  CODEC_NoteFunc note; /* diagnostics; null keeps them quiet */
};

static inline int CODEC_Get(CODEC_Src *s) {
  if (s->cur < s->end || (s->more && s->more(s) == 0 && s->cur < s->end)) return *s->cur++;
  return -1;
}
static inline void CODEC_Unget(CODEC_Src *s) { s->cur--; }

/* 0..15 for a hexadecimal digit of either case, else -1. */
static inline int CODEC_HexVal(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* A source over memory: no more bytes after them. */
void CODEC_MemSrc(CODEC_Src *src, const void *bytes, size_t n, CODEC_NoteFunc note);
void CODEC_Post(const CODEC_Src *src, const char *text, const char *detail);

/* Where an encoder writes; 0, or -1 when the bytes could not go out. */
typedef int (*CODEC_SinkFunc)(void *ctx, const uint8_t *bytes, int32_t n);

/* ASCIIHexDecode. */
struct AHX_State {
  int32_t ended;
};
int32_t AHX_Decode(AHX_State *st, CODEC_Src *src, uint8_t *out, int32_t room);

/* ASCII85Decode: whole groups go out, so a window of room r gets at most
 * r rounded down to 4 bytes (plus a last partial group). */
struct A85_State {
  int32_t digits; /* of the current group, -1 once ended */
  uint32_t value;
};
int32_t A85_Decode(A85_State *st, CODEC_Src *src, uint8_t *out, int32_t room);

/* RunLengthDecode. */
struct RLE_State {
  int32_t owed; /* bytes still due from a run cut by a full window; -1 once ended */
  int32_t byte; /* the byte of a repeat run, -1 for a literal run */
};
int32_t RLE_Decode(RLE_State *st, CODEC_Src *src, uint8_t *out, int32_t room);

/* LZWDecode: codes most significant bit first, 9 to 12 bits wide, the width
 * growing one code early; 256 clears the table, 257 ends the data. Each
 * code's string is copied onto the end of one pool as it is given out, so a
 * new table string is the previous code's copy and the byte after it, kept
 * where it stands: a long run costs its length once, not once a code. */
#define LZW_CLEAR 256
#define LZW_EOD 257
#define LZW_FIRST 258
#define LZW_TABLESIZE 4096

struct LZW_Entry {
  uint32_t offset; /* into the pool */
  uint32_t length;
};

struct LZW_State {
  int32_t width;
  int32_t bits; /* bits of `byte` not yet used */
  uint32_t byte;
  int32_t prev; /* previous code, -1 before the first */
  int32_t next; /* next free code */
  int32_t ended;
  uint32_t out_pos; /* the current output string, as pool offsets */
  uint32_t out_end;
  uint8_t *pool; /* bytes 0..255, then the strings given out since the clear */
  uint32_t pool_used;
  uint32_t prev_at; /* where the previous code's string was given out, 0: nowhere */
  uint32_t pool_size;
  LZW_Entry table[LZW_TABLESIZE];
};

LZW_State *LZWOpen(void);
int32_t LZWRead(LZW_State *st, CODEC_Src *src, uint8_t *out, int32_t room);
void LZWClose(LZW_State *st);

/* LZWEncode: a framing of bytes in 9-bit codes without compression; a
 * clear code starts the stream and follows every 252 codes, so a decoder's
 * table never grows past 9 bits. */
#define LZWE_RUN 252
struct LZWE_State {
  int32_t since_clear; /* codes since the last clear, -1 before the first */
  uint32_t acc;        /* pending bits, right-aligned */
  int32_t nbits;
};
/* Room LZWE_Encode needs for n input bytes. */
#define LZWE_BOUND(n) ((((int64_t)(n) + (n) / LZWE_RUN + 2) * 9 + 7) / 8 + 2)
void LZWE_Init(LZWE_State *st);
int32_t LZWE_Encode(LZWE_State *st, const uint8_t *in, int32_t n, uint8_t *out);
/* The end-of-data code and the last partial byte: at most 3 bytes. */
int32_t LZWE_Finish(LZWE_State *st, uint8_t *out);

/* The Type 1 font encryption. */
#define T1_C1 52845u
#define T1_C2 22719u
#define T1_EEXEC_KEY 55665u
#define T1_CHARSTRING_KEY 4330u

/* In place; each returns the final key. */
uint16_t cdecrypt(uint8_t *bytes, int32_t n, uint16_t r);
uint16_t T1_Encrypt(uint8_t *bytes, int32_t n, uint16_t r);
/* T1_Encrypt, answering only the low 8 bits of the final key. */
uint16_t cencrypt(uint8_t *bytes, int32_t n, uint16_t r);
uint8_t bdecrypt(uint8_t cipher, uint16_t *key);

/* eexecDecode: after leading white space, four bytes that are hexadecimal
 * digits (or white space) make the section hexadecimal text, anything else
 * binary cipher. Decoded bytes the caller had no room for wait in held,
 * lowest byte first; a digit of a pair cut by the lead bytes in nibble. */
enum { EEX_UNDECIDED = 0,
       EEX_HEX = 1,
       EEX_BINARY = 2 };
struct EEX_State {
  uint16_t r;
  uint8_t mode = EEX_UNDECIDED;
  uint8_t pending = 0;
  int8_t nibble = -1;
  uint32_t held = 0;
};
int32_t EEX_Decode(EEX_State *st, CODEC_Src *src, uint8_t *out, int32_t room);

/* PFBDecode: PFB segments to PFA text; a source that does not start with
 * 128 passes through. */
enum { PFB_PLAIN = 0,
       PFB_TEXT = 1,
       PFB_BINARY = 2,
       PFB_END = 3 };
struct PFB_State {
  int32_t type;  /* -1 before the first byte */
  uint32_t left; /* bytes left in the current segment */
};
void PFB_Init(PFB_State *st);
int32_t PFB_Decode(PFB_State *st, CODEC_Src *src, uint8_t *out, int32_t room);

#endif
