// Planelift's reader: one PCX image (1, 4 and 8 bits indexed, 24 bits RGB)
// as one record.
#include <stdlib.h>
#include <string.h>

#include "raxo.h"

// Turns one run-length coded PCX image into header, row and end calls of the RAXO output. convert
// checks the 128-byte header, gets a palette for anything but 24-bit colour, then works row by
// row: PCXreadline fills one buffer per plane, and a comb function merges the planes where there
// are several. Looking for the palette can move the file position, so convert seeks back to byte
// 128 before it decodes pixels. Errors come back as a string, success as null.
const char FilterName[] = "Planelift";
const char ReaderLine[] = "PCX images are read by the filter's own decoder";

namespace {

struct PCXHeader {
  int manufacturer, version, encoding, bitsPerPixel;
  int xmin, ymin, xmax, ymax, hres, vres;
  unsigned char palette[48];
  int reserved, planes, bytesPerLine, paletteInfo;
};

// clang-format off
const unsigned char BuiltinPalette[16 * 3] = {
    0,   0,   0,   0,   0,   128, 0,   128, 0,   0,   128, 128, 128, 0,   0,   128,
    0,   128, 128, 128, 0,   128, 128, 128, 192, 192, 192, 0,   0,   255, 0,   255,
    0,   0,   255, 255, 255, 0,   0,   255, 0,   255, 255, 255, 0,   255, 255, 255};
// clang-format on

int readUns16(const unsigned char *p) { return p[0] | p[1] << 8; }

// Leaves the file just past the header. Two-byte fields are put together low byte first, so 0x80
// 0x02 reads as 640.
bool PCXreadhead(FILE *file, PCXHeader *h) {
  unsigned char b[128];
  if (fread(b, 1, sizeof b, file) != sizeof b) return false;
  h->manufacturer = b[0];
  h->version = b[1];
  h->encoding = b[2];
  h->bitsPerPixel = b[3];
  h->xmin = readUns16(b + 4);
  h->ymin = readUns16(b + 6);
  h->xmax = readUns16(b + 8);
  h->ymax = readUns16(b + 10);
  h->hres = readUns16(b + 12);
  h->vres = readUns16(b + 14);
  memcpy(h->palette, b + 16, 48);
  h->reserved = b[64];
  h->planes = b[65];
  h->bytesPerLine = readUns16(b + 66);
  h->paletteInfo = readUns16(b + 68);
  return h->manufacturer == 10 && h->encoding == 1 && h->bytesPerLine != 0;
}

// False when the palette should have come from the end of the file and
// was not there.
bool PCXgetpalette(FILE *file, const PCXHeader *h, unsigned char *palette) {
  memset(palette, 0, 768);
  switch (h->version) {
    case 0:
    case 2:
      memcpy(palette, h->palette, 48);
      return true;
    case 3:
      if (h->planes == 1)
        memset(palette + 3, 255, 3);
      else
        memcpy(palette, BuiltinPalette, 48);
      return true;
    default:
      // The palette at the end is a marker byte of 12 and 256 RGB triples, 769 bytes in all.
      // Failing that, a partial read is wiped and the header's 16 colours are used, with entries
      // 16 to 255 black.
      if (fseek(file, -769, SEEK_END) == 0 && getc(file) == 12 &&
          fread(palette, 1, 768, file) == 768)
        return true;
      memset(palette, 0, 768);
      memcpy(palette, h->palette, 48);
      return false;
  }
}

// Fills exactly count bytes or fails at the end of the file. A byte of 192 or more is a run length
// plus 192, and the next byte is its value: 197, 7 gives five 7s. A literal of 192 or above
// therefore has to be coded as a run.
bool PCXreadline(FILE *file, unsigned char *buffer, int count) {
  int at = 0;
  while (at < count) {
    int b = getc(file);
    if (b == EOF) return false;
    if (b >= 192) {
      int r = b - 192;
      // A run reaching past the line is cut to stay inside the buffer; the excess is dropped, not
      // carried into the next plane.
      if (r > count - at) r = count - at;
      int c = getc(file);
      if (c == EOF) return false;
      memset(buffer + at, c, (size_t)r);
      at += r;
    } else {
      buffer[at++] = (unsigned char)b;
    }
  }
  return true;
}

void comb3to1(unsigned char *out, const unsigned char *r, const unsigned char *g,
              const unsigned char *b, int count) {
  for (int i = 0; i < count; i++) {
    out[3 * i] = r[i];
    out[3 * i + 1] = g[i];
    out[3 * i + 2] = b[i];
  }
}

// Packs two 4-bit pixels per byte, the left one in the high half, and writes 4 * count bytes.
// Plane k supplies bit k: if only planes 0 and 2 have the top bit of byte 0 set, the first pixel
// is 1 + 4 = 5.
void comb4to1(unsigned char *out, unsigned char *const planes[4], int count) {
  for (int i = 0; i < count; i++) {
    for (int j = 0; j < 4; j++) {
      unsigned byte = 0;
      for (int half = 0; half < 2; half++) {
        int p = 2 * j + half;
        unsigned v = 0;
        for (int k = 0; k < 4; k++) v |= ((planes[k][i] >> (7 - p)) & 1u) << k;
        byte |= v << (half ? 0 : 4);
      }
      out[4 * i + j] = (unsigned char)byte;
    }
  }
}

}  // namespace

const char *convert(void) {
  PCXHeader h;
  if (!PCXreadhead(infile, &h)) return "BAD PCX FILE";
  int n = h.bitsPerPixel * h.planes;
  bool layout = (h.bitsPerPixel == 1 && (h.planes == 1 || h.planes == 4)) ||
                (h.bitsPerPixel == 8 && (h.planes == 1 || h.planes == 3));
  // A window that ends before it starts, or lines too short for its width.
  if (!layout || h.xmax < h.xmin || h.ymax < h.ymin) return "BAD PCX FILE";
  int width = h.xmax - h.xmin + 1, height = h.ymax - h.ymin + 1;
  size_t rowbytes, image, planebuf, combbuf;
  // Each plane's line must cover the full width, so that the rowbytes sent later all come from
  // decoded data.
  if ((uint64_t)h.bytesPerLine * 8 < (uint64_t)width * (uint64_t)h.bitsPerPixel ||
      !RAXO_Size((uint64_t)width, (uint64_t)n, 1, &rowbytes) ||
      !RAXO_Size((rowbytes + 7) / 8, (uint64_t)height, 1, &image) ||
      !RAXO_Size((uint64_t)h.bytesPerLine, 4, 1, &combbuf) ||
      !RAXO_Size((uint64_t)h.bytesPerLine, (uint64_t)h.planes, 1, &planebuf))
    return "BAD PCX FILE";
  // Bits until here, whole bytes from now on: 13 pixels of 4 bits are 52 bits and take 7 bytes.
  rowbytes = (rowbytes + 7) / 8;

  unsigned char palette[768];
  bool palette_found = true;
  if (n != 24) {
    palette_found = PCXgetpalette(infile, &h, palette);
    RAXO_Header(width, height, n, 3, 1 << n, palette);
  } else {
    RAXO_Header(width, height, 8, 3, 0, nullptr);
  }

  unsigned char *lines = (unsigned char *)malloc(planebuf);
  unsigned char *comb = (unsigned char *)malloc(combbuf);
  if (!lines || !comb) {
    free(lines);
    free(comb);
    return "Out of Memory";
  }
  unsigned char *plane[4] = {lines, nullptr, nullptr, nullptr};
  for (int k = 1; k < h.planes; k++) plane[k] = lines + (size_t)k * h.bytesPerLine;
  if (getenv("TILVEX_TRACE"))
    fprintf(stderr, "PCX planes=%d, bpl = %d, bitperpix=%d. n=%d\n", h.planes, h.bytesPerLine,
            h.bitsPerPixel, n);

  const char *result = nullptr;
  if (fseek(infile, 128, SEEK_SET) != 0) result = "BAD PCX DATA";
  for (int y = 0; y < height && !result; y++) {
    for (int k = 0; k < h.planes && !result; k++)
      if (!PCXreadline(infile, plane[k], h.bytesPerLine)) result = "BAD PCX DATA";
    if (result) break;
    if (h.planes == 1) {
      // The row is already packed, so it is passed as bytes at any depth; padding beyond rowbytes
      // is left out.
      RAXO_ImageRow8(plane[0], rowbytes);
    } else if (h.planes == 4) {
      comb4to1(comb, plane, h.bytesPerLine);
      RAXO_ImageRow8(comb, rowbytes);
    } else {
      comb3to1(comb, plane[0], plane[1], plane[2], h.bytesPerLine);
      RAXO_ImageRow8(comb, rowbytes);
    }
  }
  free(lines);
  free(comb);
  if (result) return result;
  RAXO_EndImage();
  // Only 8-bit images keep their palette at the end; without it most
  // colours are drawn black, so the run fails after the image.
  if (n == 8 && !palette_found) return "BAD PCX PALETTE";
  return nullptr;
}
