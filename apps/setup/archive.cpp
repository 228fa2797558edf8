// Package archives: one LZMA "alone" stream read sequentially through a 64 KiB
// input and a 64 KiB output buffer, and the records of its content.
#include <errno.h>
#include <lzma/LzmaDec.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "setup.h"
#include "xrt.h"

// Decodes a package archive as a forward-only stream and splits the result into records. An open
// call builds the handle, reads the LZMA header and prepares the decoder; xread then serves
// decoded bytes, refilling both buffers as they run dry. Read_Archive_Record and Copy_gz take
// turns on that one stream, so the data behind a header must be consumed in full before the next
// header is read. A decoding error is remembered in the handle and fails later reads too.
enum { LZ_HEADER = 13,
       LZ_BUF = 65536 };

// compressed_left counts bytes not yet read from the file, uncompressed_left bytes not yet
// decoded; what waits in the two buffers is in neither.
struct LZMA_State {
  CLzmaDec decoder;
  FILE *in;
  long compressed_left;
  int in_pos, in_fill;
  Byte in_buf[LZ_BUF];
  int uncompressed_left;
  int out_pos, out_fill;
  Byte out_buf[LZ_BUF];
  int failed;
};

struct XFILE_Struct {
  int compressed;
  // Null when the caller passed the file in; only a file named here is closed with the handle.
  FILE *own;
  LZMA_State lz;
};

static void *MyAlloc(size_t size) { return malloc(size); }
static void MyFree(void *block) { free(block); }
static void *SzAlloc(void *, size_t size) { return size ? MyAlloc(size) : nullptr; }
static void SzFree(void *, void *block) { MyFree(block); }
static ISzAlloc g_Alloc = {SzAlloc, SzFree};

static int lzinit(LZMA_State *s, FILE *in, long size) {
  Byte header[LZ_HEADER];
  size_t got = fread(header, 1, LZ_HEADER, in);
  s->in = in;
  s->compressed_left = size - (long)got;
  if (got < LZ_HEADER) {
    Log_Printf("ERROR: LZMA header is incomplete.\n");
    return 0;
  }
  // The size follows the property byte and four dictionary bytes, lowest byte first: A0 86 01 and
  // five zeros give 100000.
  uint64_t stated = 0;
  for (int i = 0; i < 8; i++) stated |= (uint64_t)header[5 + i] << (8 * i);
  // Streams that end with a marker instead of a stated size are not ours;
  // taking their all-ones size as a count would read them as empty.
  if (stated == UINT64_MAX) {
    Log_Printf("ERROR: LZMA stream of unknown size is not supported.\n");
    return 0;
  }
  if (stated >= 0x80000000u) {
    Log_Printf("ERROR: Impossible size in LZMA header: %llu\n", (unsigned long long)stated);
    return 0;
  }
  s->uncompressed_left = (int)stated;
  s->in_pos = s->in_fill = s->out_pos = s->out_fill = 0;
  s->failed = 0;
  LzmaDec_Construct(&s->decoder);
  // A dictionary larger than the whole output is never used: asking for it
  // would let a hostile header reserve gigabytes.
  uint32_t dict = (uint32_t)header[1] | (uint32_t)header[2] << 8 | (uint32_t)header[3] << 16 |
                  (uint32_t)header[4] << 24;
  // 4096 is the smallest LZMA dictionary. A header asking for 64 MiB with 100000 bytes of output
  // is rewritten to ask for 100000, because the allocation below takes the size from the header.
  uint32_t need = stated < 4096 ? 4096 : (uint32_t)stated;
  if (dict > need)
    for (int i = 0; i < 4; i++) header[1 + i] = (Byte)(need >> (8 * i));
  if (LzmaDec_Allocate(&s->decoder, header, LZMA_PROPS_SIZE, &g_Alloc) != SZ_OK) {
    Log_Printf("ERROR: LzmaDec_Allocate error.\n");
    return 0;
  }
  LzmaDec_Init(&s->decoder);
  return 1;
}

static int lzfail(LZMA_State *s) {
  s->failed = 1;
  Log_Printf("ERROR: LZMA decompression error.\n");
  return -1;
}

// Returns count, fewer bytes at the end of the stream, 0 once it is used up, or -1 on an error,
// even if part of the buffer was already filled.
static int lzread(LZMA_State *s, Byte *buffer, int count) {
  if (s->failed) return -1;
  int done = 0;
  for (;;) {
    int n = s->out_fill - s->out_pos;
    if (n > count - done) n = count - done;
    memcpy(buffer + done, s->out_buf + s->out_pos, (size_t)n);
    s->out_pos += n;
    done += n;
    if (done == count) return done;
    s->out_pos = s->out_fill = 0;
    if (s->uncompressed_left < 1) return done;
    for (;;) {
      if (s->in_pos >= s->in_fill) {
        long want = s->compressed_left < (long)LZ_BUF ? s->compressed_left : (long)LZ_BUF;
        size_t got = want > 0 ? fread(s->in_buf, 1, (size_t)want, s->in) : 0;
        s->compressed_left -= (long)got;
        s->in_pos = 0;
        s->in_fill = (int)got;
      }
      SizeT in_len = (SizeT)(s->in_fill - s->in_pos), out_len = LZ_BUF;
      ELzmaFinishMode finish = LZMA_FINISH_ANY;
      // Once the rest fits the buffer, the request is cut to it so that decoding can't pass the
      // stated size: of 100000 bytes, 34464 are left after a full first buffer.
      if (s->uncompressed_left < LZ_BUF) {
        out_len = (SizeT)s->uncompressed_left;
        finish = LZMA_FINISH_END;
      }
      ELzmaStatus status;
      SRes res = LzmaDec_DecodeToBuf(&s->decoder, s->out_buf, &out_len, s->in_buf + s->in_pos,
                                     &in_len, finish, &status);
      s->in_pos += (int)in_len;
      s->out_fill = (int)out_len;
      s->uncompressed_left -= (int)out_len;
      // Bytes behind the stated size are ignored, so a complaint about them
      // is not an error; a complaint before that point is.
      if (res != SZ_OK && s->uncompressed_left > 0) return lzfail(s);
      // Input consumed without output just needs another round. Neither of the two means that the
      // data ended early, and without the next test the loop would never end.
      if (out_len) break;
      if (!in_len) return lzfail(s);
    }
  }
}

static void lzfinish(LZMA_State *s) { LzmaDec_Free(&s->decoder, &g_Alloc); }

// On failure the file in own is closed here, so xopen must not close it again; a file given to
// xfopen stays open for its caller.
static XFILE_Struct *start(FILE *file, FILE *own, long size, int compressed) {
  if (!compressed) {
    Log_Printf("INTERNAL ERROR: This build of SETUP don't support GZIP compression.\n");
    Log_Flush();
    if (own) fclose(own);
    return nullptr;
  }
  // Zeroed memory lets lzfinish run even when lzinit gave up before constructing the decoder.
  XFILE_Struct *x = (XFILE_Struct *)calloc(1, sizeof *x);
  if (!x) {
    if (own) fclose(own);
    return nullptr;
  }
  x->compressed = 1;
  x->own = own;
  if (!lzinit(&x->lz, file, size)) {
    lzfinish(&x->lz);
    if (own) fclose(own);
    free(x);
    return nullptr;
  }
  return x;
}

XFILE_Struct *xopen(const char *path, int compressed) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    Log_Printf("ERROR: Archive is not a regular file: '%s'\n", path);
    fclose(f);
    return nullptr;
  }
  XFILE_Struct *x = start(f, f, (long)st.st_size, compressed);
  if (!x && compressed) Log_Printf("ERROR: Can't read archive '%s'\n", path);
  return x;
}

XFILE_Struct *xfopen(FILE *file, long size, int compressed) {
  return file ? start(file, nullptr, size, compressed) : nullptr;
}

int xread(XFILE_Struct *x, void *buffer, int count) {
  if (!x) return -1;
  if (!x->compressed) return 0;
  if (count < 1) return 0;
  return lzread(&x->lz, (Byte *)buffer, count);
}

int xclose(XFILE_Struct *x) {
  if (!x || !x->compressed) return 0;
  lzfinish(&x->lz);
  if (x->own) fclose(x->own);
  free(x);
  return 1;
}

const char *xerror(XFILE_Struct *x) {
  if (x && x->compressed) return "UNKNOWN ERROR LZMA DECODING ERROR";
  return "GZIP compression isn't supported by this build of SETUP.";
}

FILE *xfile(XFILE_Struct *x) { return x && x->compressed ? x->lz.in : nullptr; }

// Position in the compressed file, which runs ahead of the decoded data by whatever waits in the
// input buffer.
long xtell(XFILE_Struct *x) { return x && x->compressed ? ftell(x->lz.in) : 0; }

// Lowest byte first, unlike the record header: 10 02 00 00 gives 528. A short read also gives 0,
// so the result alone doesn't tell a zero size from an early end.
uint32_t read_pfb_size(XFILE_Struct *x) {
  Byte b[4];
  if (xread(x, b, 4) != 4) {
    fprintf(stderr, "Prematurely end of archive\n");
    return 0;
  }
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Bytes other than octal digits are skipped and don't end the number: "0000644 " gives 420.
long otol(const char *text, int length) {
  long value = 0;
  for (int i = 0; i < length; i++)
    if (text[i] >= '0' && text[i] <= '7') value = (value << 3) + (text[i] - '0');
  return value;
}

// Gives 1 with a record, 0 at the end and -1 on damage. After a 1 the stream stands at the
// member's first data byte.
int Read_Archive_Record(XFILE_Struct *x, Archive_Record_Struct *r) {
  Byte head[9];
  int got = xread(x, head, sizeof head);
  if (got == 0) return 0;
  if (got < 0) {
    Log_Printf("ERROR: Decompression error: '%s'\n", xerror(x));
    return -1;
  }
  if (got < (int)sizeof head) {
    Log_Printf("ERROR: Prematurely End of Archive file.\n");
    return -1;
  }
  // Time and size are stored highest byte first: 00 00 10 00 is 4096.
  r->time = (uint32_t)head[0] << 24 | (uint32_t)head[1] << 16 | (uint32_t)head[2] << 8 | head[3];
  r->size = (uint32_t)head[4] << 24 | (uint32_t)head[5] << 16 | (uint32_t)head[6] << 8 | head[7];
  // One byte holds the length, so r->name needs room for 255 characters and the terminator. A
  // length of 0 marks the end of the archive.
  int n = head[8];
  r->name[0] = 0;
  if (n == 0) return 0;
  // No file of a package is that large: such a header is damage, not an end.
  if (r->size >= 0x80000000u) {
    Log_Printf("ERROR: Impossible size %lu of an archive member.\n", (unsigned long)r->size);
    return -1;
  }
  got = xread(x, r->name, n);
  if (got != n) {
    if (got < 0)
      Log_Printf("ERROR: Decompression error: '%s'\n", xerror(x));
    else
      Log_Printf("ERROR: Prematurely End of Archive file.\n");
    return -1;
  }
  r->name[n] = 0;
  if (!Check_Dst_File(r->name, n)) {
    Log_Printf("ERROR: Invalid Destination File: `%s'\n", r->name);
    return -1;
  }
  return 1;
}

// With a null out the data is still read and dropped, which leaves the stream behind the member.
int Copy_gz(XFILE_Struct *x, int, int, long size, FILE *out) {
  char buffer[4096];
  while (size > 0) {
    int want = size < (long)sizeof buffer ? (int)size : (int)sizeof buffer;
    int got = xread(x, buffer, want);
    if (got <= 0) {
      // The end of the stream inside a file's data is as fatal as bad data.
      char text[300];
      snprintf(text, sizeof text, "Decompression error: '%s'",
               got < 0 ? xerror(x) : "Prematurely End of Archive file.");
      Log_Printf("ERROR: %s\n", text);
      Setup_Box(text, "Kwrohz IzE INSTALLATION Error", 0, 0, BOX_ERROR);
      return 0;
    }
    if (out && fwrite(buffer, 1, (size_t)got, out) != (size_t)got) {
      // The reason is copied first because showing the box may change errno.
      std::string reason = strerror(errno);
      Setup_Box("Error in writing file", "Kwrohz IzE INSTALLATION Error", 0, 0, BOX_ERROR);
      Setup_Say("Error in writing file: %s", reason.c_str());
      return 0;
    }
    size -= got;
  }
  return 1;
}
