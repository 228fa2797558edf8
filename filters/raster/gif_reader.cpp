// Framelift's reader: every image of a GIF file, decoded by our own LZW
// decoder, as indexed records; several images make an animation.
#include <stdlib.h>
#include <string.h>

#include <vector>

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
// The screen's place in the EPS and its points a pixel, per axis.
float screenx, screeny, rx, ry;
// The first damage found; the images are still written, the run fails.
const char *damage;

// A small file can declare a huge image; beyond this many pixels a frame is
// refused instead of taking gigabytes and minutes.
const uint64_t MaxPixels = 100000000;

// Image state.
int width, height;
int Colors;
unsigned char Palette[256 * 3];
int BgColor;

// Where decoded pixels go: one row at a time, written out when full, or the
// whole image when its rows come interlaced.
struct Sink {
  unsigned char *buf;
  size_t fill, room;  // bytes in buf, and its size
  size_t pos, size;   // pixels decoded, and the image's
  int bits;
  bool interlaced;
} sink;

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

void write_row(unsigned char *line, size_t w) {
  switch (sink.bits) {
    case 1: RAXO_ImageRow1(line, w); break;
    case 2: RAXO_ImageRow2(line, w); break;
    case 4: RAXO_ImageRow4(line, w); break;
    default: RAXO_ImageRow8(line, w); break;
  }
}

inline void put_pixel(unsigned char c) {
  if (sink.pos >= sink.size) return;
  sink.pos++;
  sink.buf[sink.fill++] = c;
  if (sink.fill == sink.room && !sink.interlaced) {
    write_row(sink.buf, sink.room);
    sink.fill = 0;
  }
}

// One LZW code; 1 when it does not name a table entry.
int process(int code) {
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
    put_pixel(suffix[code]);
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
  while (stackp > 0) put_pixel(stack[--stackp]);
  return 0;
}

// Decodes the image data into the sink; false when it was damaged.
bool readraster(void) {
  int ds = getc(infile);
  if (ds == EOF) return false;
  if (ds > 11) {
    // Twelve bits and more leave no room in the table for the first code.
    fprintf(stderr, "bad LZW minimum code size %d\n", ds);
    skip_blocks();
    return false;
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
  uint32_t acc = 0;
  int bits = 0, count = 0;
  unsigned char buf[256];
  bool done = false, failed = false;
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
        if (sink.pos >= sink.size) {
          // Every pixel is there: the rest is reported, not held against it.
          fputs("raster full before eoi code\n", stderr);
          done = true;
          break;
        }
        failed = process(code);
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
  if (sink.pos != sink.size) {
    fprintf(stderr, "warning: wrong rastersize: %ld bytes\n", (long)sink.pos);
    fprintf(stderr, "         instead of %ld bytes\n", (long)sink.size);
    fprintf(stderr, "         count=%d\n", count);
    return false;
  }
  return !failed;
}

// Writes the rows not written yet: the interlaced image in display order,
// or what is left of a short image, as index 0.
void finish_rows(void) {
  size_t w = (size_t)width;
  if (sink.interlaced) {
    std::vector<unsigned char *> line((size_t)height);
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    size_t row = 0;
    for (int pass = 0; pass < 4; pass++)
      for (int y = start[pass]; y < height; y += step[pass]) line[(size_t)y] = sink.buf + w * row++;
    for (int y = 0; y < height; y++) write_row(line[(size_t)y], w);
    return;
  }
  if (w == 0) return;
  for (size_t written = sink.pos / w; written < (size_t)height; written++) {
    memset(sink.buf + sink.fill, 0, w - sink.fill);
    write_row(sink.buf, w);
    sink.fill = 0;
  }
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
  llx = screenx + left * rx;
  lly = screeny + (Height - top - height) * ry;
  urx = llx + width * rx;
  ury = lly + height * ry;
  bool local = flags & 0x80, interlaced = flags & 0x40;
  if (!local && !global) return "no colormap present for image";
  size_t size;
  if ((uint64_t)width * (uint64_t)height > MaxPixels) return "image too large (over 100000000 pixels)";
  if (!RAXO_Size((uint64_t)width, (uint64_t)height, 1, &size)) return "not enough memory for image";
  // An interlaced image is held whole; any other one row at a time.
  sink.interlaced = interlaced;
  sink.room = interlaced ? size : (size_t)width;
  sink.buf = (unsigned char *)calloc(sink.room ? sink.room : 1, 1);
  if (!sink.buf) return "not enough memory for image";
  sink.fill = sink.pos = 0;
  sink.size = size;
  if (local) {
    unsigned char map[256 * 3];
    int count = 1 << ((flags & 7) + 1);
    read_table(map, count);
    initcolors(map, count, bgcolor);
  } else {
    initcolors(globalmap, 1 << globalbits, bgcolor);
  }
  if (getenv("TILVEX_TRACE")) fprintf(stderr, "BgColorExt=%d, BgColor=%d\n", BgColorExt, BgColor);
  if (BgColorExt >= 0 && BgColorExt < Colors)
    snprintf(MaskColor, sizeof MaskColor, "%d", BgColorExt);
  else
    MaskColor[0] = 0;
  sink.bits = Colors <= 2 ? 1 : (Colors <= 4 ? 2 : (Colors <= 16 ? 4 : 8));
  RAXO_Header(width, height, sink.bits, 3, Colors, Palette);
  if (!readraster() && !damage) damage = feof(infile) ? "file read error" : "damaged image data";
  finish_rows();
  RAXO_EndImage();
  free(sink.buf);
  sink.buf = nullptr;
  return nullptr;
}

}  // namespace

const char *convert(void) {
  global = false;
  globalbits = 0;
  BgColorExt = -1;
  repeatCount = 1;
  frameCount = 0;
  damage = nullptr;
  unsigned char sig[6];
  if (fread(sig, 1, 6, infile) != 6 || memcmp(sig, "GIF", 3) != 0) return "file is not a GIF file";
  unsigned char s[7];
  if (fread(s, 1, 7, infile) != 7) return "file read error";
  Width = read_u16(s);
  Height = read_u16(s + 2);
  bgcolor = s[5];
  // With a box given, the screen fills it and every frame keeps its place
  // on the screen, scaled alike.
  bool boxed = urx - llx > 0 || ury - lly > 0;
  RAXO_Preambole(Width, Height);
  screenx = llx;
  screeny = lly;
  rx = ry = 72 / dpi;
  if (boxed && Width > 0) rx = (urx - llx) / Width;
  if (boxed && Height > 0) ry = (ury - lly) / Height;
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
      // A file cut short or damaged is written as far as it goes, but the
      // run says it failed.
      if (c == EOF && !damage) damage = "file read error";
      return damage;
    } else {
      fprintf(stderr, "{SKIPPED '%c'(%x)}", c, c);
    }
  }
}
