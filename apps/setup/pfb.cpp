// Type 1 fonts travel with their private part in plain form; written out,
// they become standard PFB files with the eexec and charstring encryptions.
#include <stdlib.h>
#include <string.h>

#include "setup.h"

static unsigned char *BigBuf;
static size_t bbsize, bbpos;
static int bbfailed;
static uint16_t er, cr;
// Unsigned: the key times c1 passes what an int holds.
static const uint32_t c1 = 52845u, c2 = 22719u;

int bbputc(int byte) {
  if (bbpos == bbsize) {
    // Grows instead of overflowing: a private part has no fixed limit.
    size_t size = bbsize ? bbsize * 2 : 1000000;
    unsigned char *bigger = (unsigned char *)realloc(BigBuf, size);
    if (!bigger) {
      bbfailed = 1;
      return 0;
    }
    BigBuf = bigger;
    bbsize = size;
  }
  BigBuf[bbpos++] = (unsigned char)byte;
  return 1;
}

void bbputs(const char *text) {
  while (*text) bbputc((unsigned char)*text++);
}

void Clear_BBuf(void) {
  bbpos = 0;
  bbfailed = 0;
}

void eexec_byte(int plain) {
  uint8_t x = (uint8_t)(plain ^ (er >> 8));
  er = (uint16_t)((x + er) * c1 + c2);
  bbputc(x);
}

void write_pfb_size(uint32_t length, FILE *out) {
  for (int i = 0; i < 4; i++) putc((int)(length >> (8 * i)) & 0xff, out);
}

void write_pfb_header(FILE *out, uint32_t length, int type) {
  putc(128, out);
  putc(type, out);
  write_pfb_size(length, out);
}

int Dump_BBuf(int type, FILE *out) {
  write_pfb_header(out, (uint32_t)bbpos, type);
  int ok = fwrite(BigBuf, 1, bbpos, out) == bbpos;
  bbpos = 0;
  return ok;
}

/* Skips the rest of a file's data, so the archive's next record is read
 * from its own start after a malformed font. */
static int refuse(XFILE_Struct *x, long rest, const char *why) {
  fputs(why, stderr);
  if (rest > 0) Copy_gz(x, 0, 0, rest, nullptr);
  return 0;
}

/* Encrypts one plain private part into BigBuf; 0 when it is malformed. */
static int encrypt_private(const unsigned char *plain, size_t len) {
  const char *mark = "QQ";
  if (len > 4 && memmem(plain + 4, len - 4, "/-|", 3))
    mark = "-|";
  else if (len > 4 && memmem(plain + 4, len - 4, "/RD", 3))
    mark = "RD";
  er = 55665;
  Clear_BBuf();
  for (size_t i = 0; i < len;) {
    unsigned char b = plain[i++];
    // The four leading bytes are random: an ESC among them starts nothing.
    if (b != 27 || i <= 4) {
      eexec_byte(b);
      continue;
    }
    if (i >= len) return 0;
    size_t n = plain[i++];
    if (n == 255) {
      if (len - i < 2) return 0;
      n = (size_t)plain[i] << 8 | plain[i + 1];
      i += 2;
    }
    if (n > len - i) return 0;
    char text[32];
    snprintf(text, sizeof text, " %d %s ", (int)n, mark);
    for (const char *t = text; *t; t++) eexec_byte((unsigned char)*t);
    cr = 4330;
    for (size_t j = 0; j < n; j++) {
      uint8_t x = (uint8_t)(plain[i + j] ^ (cr >> 8));
      cr = (uint16_t)((x + cr) * c1 + c2);
      eexec_byte(x);
    }
    i += n;
  }
  return !bbfailed && bbpos <= UINT32_MAX;
}

int Encrypt_PFB(XFILE_Struct *x, int, int, long size, FILE *out) {
  if (size < 2) return Copy_gz(x, 0, 0, size, out);
  for (;;) {
    unsigned char head[2];
    if (xread(x, head, 2) != 2) {
      fprintf(stderr, "Prematurely End of Archive file.\n");
      return 0;
    }
    size -= 2;
    if (head[0] != 128) {
      fwrite(head, 1, 2, out);
      return Copy_gz(x, 0, 0, size, out);
    }
    int type = head[1];
    if (type != 1 && type != 2 && type != 4) {
      putc(128, out);
      putc(type, out);
      return Copy_gz(x, 0, 0, size, out);
    }
    if (size < 4) return refuse(x, size, "Prematurely End of Archive file.\n");
    uint32_t length = read_pfb_size(x);
    size -= 4;
    if (length > (uint64_t)size) return refuse(x, size, "Bad segment length in PFB.\n");
    if (type != 4) {
      write_pfb_header(out, length, type);
      if (!Copy_gz(x, 0, 0, (long)length, out)) return 0;
    } else {
      unsigned char *plain = (unsigned char *)malloc(length ? length : 1);
      if (!plain) return refuse(x, size, "Bad read...\n");
      if (xread(x, plain, (int)length) != (int)length) {
        free(plain);
        fprintf(stderr, "Bad read...\n");
        return 0;
      }
      int ok = encrypt_private(plain, length);
      free(plain);
      if (!ok) return refuse(x, size - (long)length, "Bad charstring in PFB private part.\n");
      Dump_BBuf(2, out);
    }
    size -= (long)length;
    if (size < 2) return Copy_gz(x, 0, 0, size, out);
  }
}
