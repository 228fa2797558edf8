// Framelift's reader: every image of a GIF file, decoded by our own LZW
// decoder, as indexed records; several images make an animation.
#include <stdlib.h>
#include <string.h>

#include "raxo.h"

const char FilterName[] = "Framelift";
const char ReaderLine[] = "GIF images are read by the filter's own LZW decoder";

namespace {

// File state.
int Width, Height;
bool global;
int globalbits;
unsigned char globalmap[256 * 3];
int bgcolor;
int BgColorExt;
int repeatCount;
int frameCount;

// Image state.
int width, height;
int Colors;
unsigned char Palette[256 * 3];
int BgColor;

// LZW decoder state.
const int MaxCodes = 4096;
int datasize, clear, eoi, avail, oldcode, codesize, codemask, firstchar;
unsigned short prefix[MaxCodes];
unsigned char suffix[MaxCodes];
unsigned char stack[MaxCodes];
int stackp;

int read_u16(const unsigned char *p) { return p[0] | p[1] << 8; }

// A colour table cut short keeps zeros (black) in the entries not read; the
// end of the file then shows as the trailer.
void read_table(unsigned char *map, int entries) {
  size_t got = fread(map, 3, (size_t)entries, infile);
  memset(map + 3 * got, 0, 3 * ((size_t)entries - got));
}

// Reads one data sub-block; its length, or -1 at the terminator or the end.
int read_block(unsigned char *buf) {
  int count = getc(infile);
  if (count == EOF || count == 0) return -1;
  return (int)fread(buf, 1, (size_t)count, infile);
}

void skip_blocks(void) {
  unsigned char buf[256];
  while (read_block(buf) >= 0) {
  }
}

void readextension(void) {
  int label = getc(infile);
  unsigned char buf[256];
  int n;
  bool looping = false, first = true;
  while ((n = read_block(buf)) >= 0) {
    if (label == 0xF9 && n > 3) {
      int delay = read_u16(buf + 1);
      snprintf(ExtraOptions, sizeof ExtraOptions, "[ /Dur %g /Params svgframe", delay / 100.0);
      BgColorExt = buf[0] & 1 ? buf[3] : 10000;
    } else if (label == 0xFF) {
      if (first)
        looping = n == 11 && (!memcmp(buf, "NETSCAPE2.0", 11) || !memcmp(buf, "ANIMEXTS1.0", 11));
      else if (looping && n > 2 && (buf[0] & 7) == 1) {
        int loops = read_u16(buf + 1);
        repeatCount = loops ? loops + 1 : 0;
      }
    }
    first = false;
  }
}

void initcolors(const unsigned char *map, int count, int bg) {
  Colors = count;
  BgColor = bg;
  memcpy(Palette, map, (size_t)count * 3);
  if (global && bg >= 0 && bg < (1 << globalbits))
    for (int i = 0; i < count; i++)
      if (!memcmp(map + 3 * i, globalmap + 3 * bg, 3)) BgColor = i;
}

// One LZW code; 1 when it does not name a table entry.
int process(int code, unsigned char *raster, size_t size, size_t *pos) {
  if (code == clear) {
    codesize = datasize + 1;
    codemask = (1 << codesize) - 1;
    avail = clear + 2;
    oldcode = -1;
    return 0;
  }
  if (oldcode < 0) {
    if (code >= clear) {
      fprintf(stderr, "code % d to large for %d\n", code, clear);
      return 1;
    }
    if (*pos < size) raster[(*pos)++] = suffix[code];
    oldcode = firstchar = code;
    return 0;
  }
  if (code > avail || code >= MaxCodes) {
    fprintf(stderr, "code % d to large for %d\n", code, avail);
    return 1;
  }
  int incode = code;
  stackp = 0;
  if (code == avail) {
    stack[stackp++] = (unsigned char)firstchar;
    code = oldcode;
  }
  while (code > clear) {
    if (stackp >= MaxCodes - 1) return 1;
    stack[stackp++] = suffix[code];
    code = prefix[code];
  }
  firstchar = suffix[code];
  stack[stackp++] = (unsigned char)firstchar;
  if (avail < MaxCodes) {
    prefix[avail] = (unsigned short)oldcode;
    suffix[avail] = (unsigned char)firstchar;
    avail++;
    if ((avail & codemask) == 0 && avail < MaxCodes) {
      codesize++;
      codemask = 2 * codemask + 1;
    }
  }
  oldcode = incode;
  while (stackp > 0) {
    stackp--;
    if (*pos < size) raster[(*pos)++] = stack[stackp];
  }
  return 0;
}

void readraster(unsigned char *raster, size_t size) {
  int ds = getc(infile);
  if (ds == EOF) return;
  if (ds > 11) {
    // Twelve bits and more leave no room in the table for the first code.
    fprintf(stderr, "bad LZW minimum code size %d\n", ds);
    skip_blocks();
    return;
  }
  datasize = ds;
  clear = 1 << datasize;
  eoi = clear + 1;
  avail = clear + 2;
  oldcode = -1;
  codesize = datasize + 1;
  codemask = (1 << codesize) - 1;
  for (int i = 0; i < clear; i++) {
    prefix[i] = 0;
    suffix[i] = (unsigned char)i;
  }
  size_t pos = 0;
  uint32_t acc = 0;
  int bits = 0, count = 0;
  unsigned char buf[256];
  bool done = false;
  while (!done && (count = read_block(buf)) >= 0) {
    for (int i = 0; i < count && !done; i++) {
      acc |= (uint32_t)buf[i] << bits;
      bits += 8;
      while (bits >= codesize) {
        int code = (int)(acc & (uint32_t)codemask), width = codesize;
        if (code == eoi) {
          done = true;
          break;
        }
        if (pos >= size) {
          fputs("raster full before eoi code\n", stderr);
          done = true;
          break;
        }
        int failed = process(code, raster, size, &pos);
        acc >>= width;
        bits -= width;
        if (failed) {
          fputs("decompression error.\n", stderr);
          done = true;
          break;
        }
      }
    }
  }
  if (done) skip_blocks();
  if (pos != size) {
    fprintf(stderr, "warning: wrong rastersize: %ld bytes\n", (long)pos);
    fprintf(stderr, "         instead of %ld bytes\n", (long)size);
    fprintf(stderr, "         count=%d\n", count);
  }
}

void rasterize(bool interlaced, const unsigned char *raster, size_t size) {
  unsigned char *rows = (unsigned char *)malloc(size ? size : 1);
  if (!rows) {
    fputs("not enough memory for image\n", stderr);
    return;
  }
  size_t w = (size_t)width;
  if (!interlaced) {
    memcpy(rows, raster, size);
  } else {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    int row = 0;
    for (int pass = 0; pass < 4; pass++)
      for (int y = start[pass]; y < height; y += step[pass], row++)
        memcpy(rows + (size_t)y * w, raster + (size_t)row * w, w);
  }
  int bits = Colors <= 2 ? 1 : Colors <= 4 ? 2 : Colors <= 16 ? 4 : 8;
  RAXO_Header(width, height, bits, 3, Colors, Palette);
  for (int y = 0; y < height; y++) {
    unsigned char *line = rows + (size_t)y * w;
    switch (bits) {
      case 1: RAXO_ImageRow1(line, w); break;
      case 2: RAXO_ImageRow2(line, w); break;
      case 4: RAXO_ImageRow4(line, w); break;
      default: RAXO_ImageRow8(line, w); break;
    }
  }
  RAXO_EndImage();
  free(rows);
}

const char *readgifimage(void) {
  // Binary frames hold lines of any length: a line longer than the buffer
  // is read in pieces instead of stopping the interpreter with rangecheck.
  if (++frameCount == 2)
    fputs("svgstatus not {\n"
          "  /svgbuf 1024 string def\n"
          "  {\n"
          "    currentfile svgbuf { readline } stopped { pop pop () true } if\n"
          "    not {pop exit} if\n"
          "    (%EOF) anchorsearch { pop pop exit } if\n"
          "    pop\n"
          "  } loop\n"
          "} if \n",
          outfile);
  unsigned char d[9];
  if (fread(d, 1, 9, infile) != 9) return "file read error";
  int left = read_u16(d), top = read_u16(d + 2);
  width = read_u16(d + 4);
  height = read_u16(d + 6);
  int flags = d[8];
  float r = 72 / dpi;
  llx = left * r;
  lly = (Height - top - height) * r;
  urx = llx + width * r;
  ury = lly + height * r;
  bool local = flags & 0x80, interlaced = flags & 0x40;
  if (!local && !global) return "no colormap present for image";
  size_t size, room;
  if (!RAXO_Size((uint64_t)width, (uint64_t)height, 1, &size) ||
      !RAXO_Size(size + 128, 1, 1, &room))
    return "not enough memory for image";
  unsigned char *raster = (unsigned char *)calloc(room, 1);
  if (!raster) return "not enough memory for image";
  if (local) {
    unsigned char map[256 * 3];
    int count = 1 << ((flags & 7) + 1);
    read_table(map, count);
    initcolors(map, count, bgcolor);
  } else {
    initcolors(globalmap, 1 << globalbits, bgcolor);
  }
  fprintf(stderr, "BgColorExt=%d, BgColor=%d\n", BgColorExt, BgColor);
  if (BgColorExt >= 0 && BgColorExt < Colors)
    snprintf(MaskColor, sizeof MaskColor, "%d", BgColorExt);
  else
    MaskColor[0] = 0;
  readraster(raster, size);
  rasterize(interlaced, raster, size);
  free(raster);
  return nullptr;
}

}  // namespace

const char *convert(void) {
  global = false;
  globalbits = 0;
  BgColorExt = -1;
  repeatCount = 1;
  frameCount = 0;
  unsigned char sig[6];
  if (fread(sig, 1, 6, infile) != 6 || memcmp(sig, "GIF", 3) != 0) return "file is not a GIF file";
  unsigned char s[7];
  if (fread(s, 1, 7, infile) != 7) return "file read error";
  Width = read_u16(s);
  Height = read_u16(s + 2);
  bgcolor = s[5];
  RAXO_Preambole(Width, Height);
  memset(globalmap, 0, sizeof globalmap);
  if (s[4] & 0x80) {
    global = true;
    globalbits = (s[4] & 7) + 1;
    read_table(globalmap, 1 << globalbits);
  }
  for (;;) {
    int c = getc(infile);
    if (c == 0x21) {
      readextension();
    } else if (c == 0x2C) {
      const char *error = readgifimage();
      if (error) return error;
    } else if (c == 0x00) {
      continue;
    } else if (c == 0x3B || c == EOF) {
      if (frameCount > 1 && repeatCount > 0)
        fprintf(outfile, "[ /repeatCount %d /Params svgframe\n", repeatCount);
      fputs("%EOF\n", outfile);
      return nullptr;
    } else {
      fprintf(stderr, "{SKIPPED '%c'(%x)}", c, c);
    }
  }
}
