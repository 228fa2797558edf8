// EPS writer core of the raster filters: header and prolog, TVXImage
// records, row packing, run-length packing, hex and ASCII85 encoding, and
// the error page.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "raxo.h"

// Turns one image's rows into a TVXImage record on outfile. RAXO_Header writes the file prolog for
// the first image, or a frame separator for a later one, then resets the encoder. The row
// functions reduce their samples to plain bytes and pass them to RAXO_ImageData, which run-length
// packs or just buffers them, and outPSRecord encodes the result as binary, hex or ASCII85.
// Pending bytes stay in shared static state between rows, so each image needs RAXO_Header, its
// rows, then RAXO_EndImage, with mode and Compression unchanged throughout.
int mode = 2;
int Compression = 1;
int PSLevel = 2;
const float DEFAULT_RESOLUTION = 300.0f;
float dpi;
float llx, lly, urx, ury;
int Info_Mode;
char *preambole;
const char *filename = "";
FILE *outfile;

char MaskColor[128];
char ExtraOptions[128];

const char *const Modes[3] = {"", "/ASCIIHexDecode", "/ASCII85Decode"};
const char *const Compression_Filter[3] = {"", "/RunLengthDecode", "/DCTDecode"};
// Indexed by component count; counts 0 and 2 have no device colour space.
static const char *const ColorSpace[5] = {nullptr, "/DeviceGray", nullptr, "/DeviceRGB",
                                          "/DeviceCMYK"};

int PageNo;
int Prembole_ShippedOut;

uint64_t RAXO_MaxBytes = (uint64_t)1 << 30;

// Encoder state, reset for every image.
static int PScol;
// Up to three bytes wait here, a85cnt of them, until a fourth completes an ASCII85 group; they
// carry over from one record to the next.
static uint32_t a85word;
static int a85cnt;
// With run-length packing, slot 0 is kept for the record's length byte and data starts at slot 1;
// without it, data fills all 128 slots.
static unsigned char outbuf[128];
static int outcnt;
// Length of the run that ends the pending data. Its byte is stored once, at outbuf[outcnt - 1],
// however long the run is.
static int Count;

// Takes no stream lock, so one thread at a time may write an image.
static inline void put(int c) { putc_unlocked(c, outfile); }

bool RAXO_Size(uint64_t a, uint64_t b, uint64_t c, size_t *bytes) {
  uint64_t ab, abc;
  // Overflow is tested before the limit, since a wrapped product could look small. The limit
  // itself is accepted: 32768 rows of 32768 bytes make exactly 1 << 30. On refusal *bytes is left
  // untouched.
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return false;
  if (abc > RAXO_MaxBytes || abc > (uint64_t)SIZE_MAX) return false;
  *bytes = (size_t)abc;
  return true;
}

// Escapes what would end the string or start an escape; control and 8-bit
// bytes become octal so the output stays 7-bit clean.
void RAXO_PutPSString(FILE *f, const char *text) {
  for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
    if (*p == '(' || *p == ')' || *p == '\\') {
      putc('\\', f);
      putc(*p, f);
    } else if (*p < 32 || *p >= 127) {
      // Three octal digits, so that a digit following in the text isn't taken into the escape:
      // byte 233 becomes \351.
      fprintf(f, "\\%03o", *p);
    } else {
      putc(*p, f);
    }
  }
}

// A line break would end the comment and let the rest run as code.
void RAXO_PutComment(FILE *f, const char *text) {
  for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++)
    putc(*p < 32 || *p == 127 ? '?' : *p, f);
}

bool (*RAXO_FinishOutput)(void);

// The output written out and put in place; false (with errno) when not.
static bool finish_output(void) {
  // Cleared so that a failure which sets no errno is reported by the callers as EIO, not with a
  // stale reason.
  errno = 0;
  if (RAXO_FinishOutput) return RAXO_FinishOutput();
  return !outfile || (fflush(outfile) == 0 && !ferror(outfile));
}

[[noreturn]] void RAXO_Exit(void) {
  if (!finish_output()) {
    fprintf(stderr, "%s: can't write output file: %s\n", FilterName, strerror(errno ? errno : EIO));
    exit(1);
  }
  exit(0);
}

static void put_date(FILE *f) {
  time_t now = time(nullptr);
  struct tm tm;
  char text[64];
  if (!localtime_r(&now, &tm) || !strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm))
    text[0] = 0;
  fprintf(f, "%%%%CreationDate: %s\n", text);
}

static void put_creator_title(FILE *f) {
  fprintf(f, "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Tilvex Portable Raster Import Filter %s.\n",
          FilterName);
  fputs("%%Title: ", f);
  RAXO_PutComment(f, filename);
  putc('\n', f);
}

// Runs once per file and settles the bounding box that the image's /BBox also uses. In Info_Mode
// it ends the process and doesn't return.
void RAXO_Preambole(int width, int height) {
  if (Prembole_ShippedOut) return;
  if (!(dpi > 0)) dpi = DEFAULT_RESOLUTION;
  float w = urx - llx, h = ury - lly;
  // With no usable size given, the box follows from the pixels: 600 by 300 at 300 dpi gives 144 by
  // 72 points. With one side given, the other keeps the proportions: a height of 144 for that
  // image gives a width of 288.
  if (w <= 0 && h <= 0) {
    urx = llx + width * 72.0f / dpi;
    ury = lly + height * 72.0f / dpi;
  } else if (w <= 0) {
    if (height > 0) urx = llx + width * (h / height);
  } else if (h <= 0) {
    if (width > 0) ury = lly + height * (w / width);
  }
  // A tiny resolution makes the box infinite, and a box beyond PostScript's
  // integers makes the EPS unreadable: refused before anything is written.
  const float box[4] = {llx, lly, urx, ury};
  for (float v : box) {
    if (!isfinite(v) || floor(v) < -2147483648.0 || ceil(v) > 2147483647.0) {
      fprintf(stderr, "%s: Bounding box out of range: %g %g %g %g\n", FilterName, llx, lly, urx,
              ury);
      exit(1);
    }
  }
  if (Info_Mode) {
    fprintf(outfile, "%%%%BoundingBox: %g %g %g %g\n", llx, lly, urx, ury);
    RAXO_Exit();
  }
  Prembole_ShippedOut = 1;
  put_creator_title(outfile);
  put_date(outfile);
  // Rounded outwards to whole points, so the declared box still covers the exact one.
  fprintf(outfile, "%%%%BoundingBox: %g %g %g %g\n", floor(llx), floor(lly), ceil(urx), ceil(ury));
  fprintf(outfile, "%%%%DocumentData: %s\n", mode == 0 ? "Binary" : "Clean7Bit");
  fprintf(outfile, "%%%%LanguageLevel: %d\n%%%%EndComments\n", PSLevel);
  if (!preambole) return;
  fputs("%%BeginProlog ", outfile);
  RAXO_PutComment(outfile, preambole);
  putc('\n', outfile);
  FILE *pro = fopen(preambole, "rb");
  if (!pro) {
    // A prolog that can't be opened is only reported; the EPS goes on with an empty prolog
    // section.
    fprintf(stderr, "ERROR: Can't open prolog: `%s'\n", preambole);
  } else {
    char buf[8192];
    size_t n, last = '\n';
    while ((n = fread(buf, 1, sizeof buf, pro)) > 0) {
      fwrite(buf, 1, n, outfile);
      last = (unsigned char)buf[n - 1];
    }
    fclose(pro);
    // Keeps %%EndProlog at the start of a line. An empty prolog needs no extra break, which is why
    // last starts as a newline.
    if (last != '\n' && last != '\r') putc('\n', outfile);
  }
  fputs("%%EndProlog\n", outfile);
}

static void put_filter(void) {
  int m = mode >= 0 && mode <= 2 ? mode : 0;
  int c = Compression >= 0 && Compression <= 2 ? Compression : 0;
  // Decoders are named in the order they are applied, the reverse of writing: data packed first
  // and then put in ASCII85 is listed as /ASCII85Decode/RunLengthDecode.
  fprintf(outfile, "/Filter [%s%s]\n", Modes[m], Compression_Filter[c]);
}

// With a palette, components describes a palette entry, not a pixel: an RGB palette passes 3 while
// each pixel is a single index of the given bits.
void RAXO_Header(int width, int height, int bits, int components, int palsize,
                 const unsigned char *palette) {
  if (PageNo == 0)
    RAXO_Preambole(width, height);
  else
    fputs("\n[ /Next svgframe\n", outfile);
  if (++PageNo == 1) fputs("%%Page: 1 1\n", outfile);
  PScol = 1;
  a85word = 0;
  a85cnt = 0;
  outcnt = 0;
  Count = 0;
  if (ExtraOptions[0]) fprintf(outfile, "%s\n", ExtraOptions);
  const char *space =
      components >= 0 && components <= 4 && ColorSpace[components] ? ColorSpace[components] : "";
  fputs("[\n", outfile);
  bool indexed = palette && palsize > 0;
  if (indexed && MaskColor[0]) fprintf(outfile, "/MaskColor [%s]\n", MaskColor);
  fputs("/Name (", outfile);
  RAXO_PutPSString(outfile, filename);
  fputs(")\n", outfile);
  fprintf(outfile, "/BBox [%g %g %g %g]\n/Width %d\n/Height %d\n/BitsPerComponent %d\n", llx, lly,
          urx, ury, width, height, bits);
  if (indexed) {
    // Maps a sample to the palette index of the same value: 8 bits give [0 255], 4 bits give [0
    // 15].
    fprintf(outfile, "/Decode [0 %d]\n", bits > 0 && bits < 31 ? (1 << bits) - 1 : 0);
    put_filter();
    PScol = fprintf(outfile, "/ColorSpace [/Indexed %s %d <", space, palsize - 1) + 1;
    size_t n = (size_t)palsize * (size_t)(components > 0 ? components : 0);
    for (size_t i = 0; i < n; i++) {
      fprintf(outfile, "%02x", palette[i]);
      PScol += 2;
      if (PScol >= 70) {
        put('\n');
        PScol = 0;
      }
    }
    fputs(">]\n", outfile);
    PScol = 1;
  } else {
    fputs("/Decode ", outfile);
    for (int i = 0; i < components; i++) fprintf(outfile, "%c0 1", i ? ' ' : '[');
    fputs("]\n", outfile);
    put_filter();
    fprintf(outfile, "/ColorSpace %s\n", space);
  }
  fputs("TVXImage\n", outfile);
}

// Over a white page: an opaque pixel keeps its colour, a clear one is white.
static inline unsigned over_white(uint64_t c, uint64_t alpha, uint64_t max) {
  // Adding max / 2 rounds to the nearest value: black at alpha 128 of 255 gives 32512 / 255, so
  // 127.
  return (unsigned)((c * alpha + max * (max - alpha) + max / 2) / max);
}

// Works in place and overwrites the caller's row. Output never overtakes input because each pixel
// shrinks by its alpha byte, and alpha is read before the pixel's colours are written. An
// incomplete last pixel is dropped.
void RAXO_ImageRow8Alpha(unsigned char *row, size_t count, int components) {
  if (components < 1 || components > 4) return;
  size_t step = (size_t)components + 1, pixels = count / step, out = 0;
  for (size_t i = 0; i < pixels; i++) {
    const unsigned char *px = row + i * step;
    unsigned alpha = px[components];
    for (int k = 0; k < components; k++) row[out++] = (unsigned char)over_white(px[k], alpha, 255);
  }
  RAXO_ImageRow8(row, out);
}

// Same in-place folding for two-byte samples, read and written high byte first.
void RAXO_ImageRow16Alpha(unsigned char *row, size_t count, int components) {
  if (components < 1 || components > 4) return;
  size_t step = 2 * ((size_t)components + 1), pixels = count / step, out = 0;
  for (size_t i = 0; i < pixels; i++) {
    const unsigned char *px = row + i * step;
    unsigned alpha = px[2 * components] << 8 | px[2 * components + 1];
    for (int k = 0; k < components; k++) {
      unsigned v = over_white(px[2 * k] << 8 | px[2 * k + 1], alpha, 65535);
      row[out++] = (unsigned char)(v >> 8);
      row[out++] = (unsigned char)v;
    }
  }
  RAXO_ImageRow8(row, out);
}

void RAXO_ImageRow8(unsigned char *row, size_t count) { RAXO_ImageData(row, count); }

// Packs samples held one a byte into bits-wide fields, first sample highest.
static void pack_row(unsigned char *row, size_t count, int bits) {
  int per = 8 / bits;
  unsigned mask = (1u << bits) - 1;
  size_t out = 0;
  for (size_t i = 0; i < count; i += per) {
    unsigned byte = 0;
    for (int k = 0; k < per; k++) {
      unsigned s = i + k < count ? row[i + k] & mask : 0;
      byte |= s << (8 - bits * (k + 1));
    }
    row[out++] = (unsigned char)byte;
  }
  RAXO_ImageRow8(row, out);
}

void RAXO_ImageRow4(unsigned char *row, size_t count) { pack_row(row, count, 4); }
void RAXO_ImageRow2(unsigned char *row, size_t count) { pack_row(row, count, 2); }
void RAXO_ImageRow1(unsigned char *row, size_t count) { pack_row(row, count, 1); }

// Sends the pending run-length records: the literal bytes, then a repeat
// record when the last byte ran three times or more.
static void flush_records(void) {
  // Slot 0 counts in outcnt, so 1 or less means nothing is pending. For A B B B B, outcnt is 3 and
  // Count 4: the literal record 00 A goes out, then the run record FD B, 253 being 257 - 4.
  if (outcnt > 1) {
    if (Count > 2) {
      if (outcnt > 2) {
        outbuf[0] = (unsigned char)(outcnt - 3);
        outPSRecord(outbuf, outcnt - 1);
      }
      unsigned char run[2] = {(unsigned char)(257 - Count), outbuf[outcnt - 1]};
      outPSRecord(run, 2);
    } else {
      if (Count == 2) {
        outbuf[outcnt] = outbuf[outcnt - 1];
        outcnt++;
      }
      outbuf[0] = (unsigned char)(outcnt - 2);
      outPSRecord(outbuf, outcnt);
    }
  }
  outcnt = 1;
  Count = 0;
}

static inline void start_pending(unsigned char b) {
  outbuf[1] = b;
  outcnt = 2;
  Count = 1;
}

void RAXO_ImageData(const unsigned char *bytes, size_t count) {
  if (Compression != 1) {
    for (size_t i = 0; i < count; i++) {
      if (outcnt >= 128) {
        outPSRecord(outbuf, outcnt);
        outcnt = 0;
      }
      outbuf[outcnt++] = bytes[i];
    }
    return;
  }
  for (size_t i = 0; i < count; i++) {
    unsigned char b = bytes[i];
    // Capping a run at 128 keeps its length byte at 129 or more, clear of 128, which marks the end
    // of the data.
    if (outcnt > 127 || Count > 127) flush_records();
    if (outcnt <= 1) {
      start_pending(b);
    } else if (b == outbuf[outcnt - 1]) {
      Count++;
    } else if (Count > 2 || outcnt > 120) {
      flush_records();
      start_pending(b);
    } else {
      // A pair is cheaper kept among the literals than as its own record, so its second copy is
      // stored now: A A B ends up as 02 A A B.
      if (Count == 2) {
        outbuf[outcnt] = outbuf[outcnt - 1];
        outcnt++;
      }
      outbuf[outcnt++] = b;
      Count = 1;
    }
  }
}

// Empties the pending bytes; the end mark is written only for run-length data and a nonzero final.
void FlushImage(int final) {
  if (Compression != 1) {
    if (outcnt > 0) outPSRecord(outbuf, outcnt);
    outcnt = 0;
    return;
  }
  flush_records();
  if (final) {
    unsigned char eod = 128;
    outPSRecord(&eod, 1);
  }
}

static void newline_at(int width) {
  if (PScol >= width) {
    put('\n');
    PScol = 0;
  }
}

static void put_a85(uint32_t word, int chars) {
  char digits[5];
  for (int i = 4; i >= 0; i--) {
    digits[i] = (char)(word % 85 + 33);
    word /= 85;
  }
  // The leading digits are enough for a partial group. Four zero bytes come out as five
  // exclamation marks; the short form z isn't used.
  for (int i = 0; i < chars; i++) put(digits[i]);
}

// A negative count ends the data, and bytes may then be null. Binary mode writes no end mark.
void outPSRecord(const unsigned char *bytes, int count) {
  static const char hex[] = "0123456789ABCDEF";
  switch (mode) {
    case 0:
      if (count > 0) fwrite(bytes, 1, (size_t)count, outfile);
      return;
    case 1:
      if (count < 0) {
        put('>');
        return;
      }
      for (int i = 0; i < count; i++) {
        put(hex[bytes[i] >> 4]);
        put(hex[bytes[i] & 15]);
        PScol += 2;
        newline_at(70);
      }
      return;
    case 2:
      if (count < 0) {
        // One to three leftover bytes are moved to the top of the word and give one character more
        // than their number: a lone 0xFF becomes rr.
        if (a85cnt > 0) put_a85(a85word << (8 * (4 - a85cnt)), a85cnt + 1);
        a85word = 0;
        a85cnt = 0;
        put('~');
        put('>');
        return;
      }
      for (int i = 0; i < count; i++) {
        a85word = a85word << 8 | bytes[i];
        if (++a85cnt == 4) {
          put_a85(a85word, 5);
          a85word = 0;
          a85cnt = 0;
          PScol += 5;
          newline_at(70);
        }
      }
      return;
    default:
      fputs("UNKNOWN ENCODING MODE\n", stderr);
      exit(1);
  }
}

// The order matters: packed bytes and their end mark must pass through the encoder before it is
// closed.
void RAXO_EndImage(void) {
  FlushImage(1);
  outPSRecord(nullptr, -1);
  fputs("\n%EndTVXImage\n", outfile);
}

// Reports on stderr and writes a complete EPS page showing the message. The page is finished like
// a normal output, so it can take the output file's place, but the exit status is 1.
[[noreturn]] void RAXO_Error(const char *message) {
  fprintf(stderr, "%s: %s - %s.\n", FilterName, filename ? filename : "", message);
  if (outfile) {
    FILE *f = outfile;
    put_creator_title(f);
    fputs("%%Error: ", f);
    RAXO_PutComment(f, message);
    putc('\n', f);
    put_date(f);
    fprintf(f,
            "%%%%BoundingBox: %g %g %g %g\n%%%%DocumentData: Clean7Bit\n%%%%LanguageLevel: %d\n"
            "%%%%EndComments\n\n%%%%Page: 1 1\nnewpath\n"
            "%g %g moveto %g %g lineto %g %g lineto %g %g lineto closepath\n"
            "1 0 0 setrgbcolor stroke\n/Times-Roman findfont 10 scalefont setfont\n"
            "%g %g  moveto gsave (%s) show 20 0 rmoveto (",
            llx, lly, urx, ury, PSLevel, llx, lly, llx, ury, urx, ury, urx, lly, llx,
            (lly + ury) / 2, FilterName);
    RAXO_PutPSString(f, filename);
    fputs(") show grestore\n0 -10 rmoveto (ERROR:) show 20 0 rmoveto (", f);
    RAXO_PutPSString(f, message);
    fprintf(f, ") show\n%%%%EndPage\n(\\n%s Error: ", FilterName);
    RAXO_PutPSString(f, filename);
    fputs(" - ", f);
    RAXO_PutPSString(f, message);
    fputs("\\n) print flush\n%%EndDocument\n", f);
    if (!finish_output())
      fprintf(stderr, "%s: can't write output file: %s\n", FilterName,
              strerror(errno ? errno : EIO));
  }
  exit(1);
}
