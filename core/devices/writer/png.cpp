// Bitmaps (a 40-byte header, a palette of 4-byte entries, padded rows) to
// PNG files through libpng: palette or RGB as they are, or RGBA with a
// range of indexes or colours made transparent.
#include <png.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "pdfw_content.h"

namespace {

// Turns a bitmap in memory into a PNG on a descriptor. Both entry points have the header checked
// and turned into a Bitmap, open a libpng writer on a stream, set a jump target for libpng's
// errors, write header, rows and end, and leave through one closing step. The result is 0, or 1
// for a malformed header, 2 for an unsupported depth, 3 when no stream opens, 4 for a size or
// memory limit, 5 when libpng cannot start and 6 for a failed write. One writer hands libpng the
// caller's rows; the other expands each row to RGBA first.
int32_t word(const uint8_t *h, int at) {
  return (int32_t)((uint32_t)h[at] | (uint32_t)h[at + 1] << 8 | (uint32_t)h[at + 2] << 16 |
                   (uint32_t)h[at + 3] << 24);
}

int half(const uint8_t *h, int at) { return h[at] | h[at + 1] << 8; }

struct Bitmap {
  int64_t width, height, row_bytes;
  int bits;
  bool top_down;
  int colours;
  const uint8_t *palette;
  std::vector<const uint8_t *> rows;
};

// Steps 1 and 2 of both writers: 0, or the result code.
int read_header(const uint8_t *header, const uint8_t *pixels, Bitmap *b) {
  int32_t height = word(header, 8);
  if (half(header, 12) != 1 || word(header, 16) != 0 || height == 0) return 1;
  b->bits = half(header, 14);
  if (b->bits != 1 && b->bits != 4 && b->bits != 8 && b->bits != 24) return 2;
  b->width = word(header, 4);
  if (b->width <= 0) return 1;
  b->top_down = height < 0;
  b->height = height < 0 ? -(int64_t)height : height;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives
  // 4 words, so 16 bytes. The 64-bit width keeps the product from overflowing before the size
  // limit below is tested.
  b->row_bytes = ((b->bits * b->width + 31) / 32) * 4;
  if (b->width > 0x7FFFFFF || b->height > 0x7FFFFFF) return 4;
  int32_t used = word(header, 32);
  int max = b->bits <= 8 ? 1 << b->bits : 0;
  // A count of 0, a negative one or one too large for the depth means the full palette, 256
  // entries for 8 bits. For 24 bits the result is 0.
  b->colours = used <= 0 || used > max ? max : used;
  b->palette = header + 40;
  try {
    b->rows.resize((size_t)b->height);
  } catch (...) {
    return 4;
  }
  for (int64_t r = 0; r < b->height; r++) {
    // The pointers run from the top of the picture down, as PNG wants them: of three bottom-up
    // rows, output row 0 is memory row 2. They point into the caller's pixels, which must stay in
    // place until the writer returns.
    int64_t memory_row = b->top_down ? r : b->height - 1 - r;
    b->rows[(size_t)r] = pixels + memory_row * b->row_bytes;
  }
  return 0;
}

struct Writer {
  FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// The stream is over a copy of the descriptor, which stays the caller's.
int open_writer(Writer *w, int fd) {
  // The copy shares its file offset with fd, so the caller's position moves on with the written
  // PNG.
  int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  w->file = copy >= 0 ? fdopen(copy, "wb") : nullptr;
  if (!w->file) {
    if (copy >= 0) close(copy);
    return 3;
  }
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w->png) w->info = png_create_info_struct(w->png);
  if (!w->png || !w->info) {
    png_destroy_write_struct(w->png ? &w->png : nullptr, nullptr);
    fclose(w->file);
    return 5;
  }
  return 0;
}

int finish(Writer *w, int result) {
  png_destroy_write_struct(&w->png, &w->info);
  // Buffered bytes are flushed here, so a failed write may show only now. An earlier error code is
  // kept.
  if (fclose(w->file) != 0 && result == 0) result = 6;
  return result;
}

}  // namespace

int WriteDIBtoPNG(const uint8_t *header, const uint8_t *pixels, int fd) {
  Bitmap b;
  if (int r = read_header(header, pixels, &b)) return r;
  Writer w;
  if (int r = open_writer(&w, fd)) return r;
  png_color palette[256];
  // libpng reports an error by jumping back here. The writer is complete before this point and
  // must not be changed after it, because finish relies on its fields after the jump.
  if (setjmp(png_jmpbuf(w.png))) return finish(&w, 6);
  png_init_io(w.png, w.file);
  bool indexed = b.bits <= 8;
  png_set_IHDR(w.png, w.info, (png_uint_32)b.width, (png_uint_32)b.height, indexed ? b.bits : 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    for (int i = 0; i < b.colours; i++) {
      // Palette bytes are taken red first. The 24-bit pixels are blue first, which png_set_bgr
      // below handles; it does not touch palette rows.
      palette[i].red = b.palette[4 * i];
      palette[i].green = b.palette[4 * i + 1];
      palette[i].blue = b.palette[4 * i + 2];
    }
    png_set_PLTE(w.png, w.info, palette, b.colours);
  }
  png_write_info(w.png, w.info);
  png_set_bgr(w.png);
  png_write_image(w.png, (png_bytepp)(void *)b.rows.data());
  png_write_end(w.png, w.info);
  return finish(&w, 0);
}

int WriteDIBtoPNGAlpha(const uint8_t *header, const uint8_t *pixels, int32_t low, int32_t high, int fd) {
  Bitmap b;
  if (int r = read_header(header, pixels, &b)) return r;
  std::vector<uint8_t> rgba;
  try {
    // The row buffer is sized before the stream is opened, so a lack of memory can return with
    // nothing to close.
    rgba.resize((size_t)b.width * 4);
  } catch (...) {
    return 4;
  }
  Writer w;
  if (int r = open_writer(&w, fd)) return r;
  if (setjmp(png_jmpbuf(w.png))) return finish(&w, 6);
  png_init_io(w.png, w.file);
  png_set_IHDR(w.png, w.info, (png_uint_32)b.width, (png_uint_32)b.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  const uint32_t lo = (uint32_t)low, hi = (uint32_t)high;
  for (int64_t r = 0; r < b.height; r++) {
    const uint8_t *row = b.rows[(size_t)r];
    uint8_t *out = rgba.data();
    for (int64_t x = 0; x < b.width; x++, out += 4) {
      if (b.bits == 24) {
        const uint8_t *p = row + 3 * x;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        // Each channel is tested against its own byte of the limits, red lowest. With low 0x0000F0
        // and high 0x0A0AFF, red 240 to 255 with green and blue 0 to 10 becomes transparent.
        bool key = out[0] >= (lo & 0xFF) && out[0] <= (hi & 0xFF) && out[1] >= ((lo >> 8) & 0xFF) &&
                   out[1] <= ((hi >> 8) & 0xFF) && out[2] >= ((lo >> 16) & 0xFF) && out[2] <= ((hi >> 16) & 0xFF);
        out[3] = key ? 0 : 255;
        continue;
      }
      int index;
      // The leftmost pixel sits in the highest bits: for x = 10 at 1 bit, byte 1 is shifted right
      // by 5. The index itself, not its colour, is later compared with low and high.
      if (b.bits == 1) index = (row[x >> 3] >> (7 - (x & 7))) & 1;
      else if (b.bits == 4) index = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
      else index = row[x];
      // Indexes past the palette's colours read entry 0's bytes' neighbours
      // in the 256-entry block, which is always there.
      const uint8_t *e = b.palette + 4 * index;
      out[0] = e[0];
      out[1] = e[1];
      out[2] = e[2];
      out[3] = (index >= low && index <= high) ? 0 : 255;
    }
    png_write_row(w.png, rgba.data());
  }
  png_write_end(w.png, w.info);
  return finish(&w, 0);
}
