// Read-only files over a caller's block of any length, and the clipboard
// file that turns 16-bit units into bytes on the way; both fill the slot's
// window straight from the block, so a paste needs no copy of its text.
#include <string.h>

#include "edit.h"
#include "vm.h"
#include "xrt.h"

uint16_t FromClipboard[258];

// The position reached in the block is the record's count, the block's
// length its kind_long and the block itself its handle.

int _PSHUGE_Read(PS_FILE_Struct *f) {
  const uint8_t *block = (const uint8_t *)f->handle;
  if (!block) return -1;
  f->current = f->end = f->buffer;
  int32_t pos = f->count, limit = f->kind_long;
  if (pos >= limit) return -1;
  int32_t n = limit - pos < PS_FILEBUFSIZE ? limit - pos : PS_FILEBUFSIZE;
  const uint8_t *zero = (const uint8_t *)memchr(block + pos, 0, (size_t)n);
  if (zero) {
    n = (int32_t)(zero - (block + pos));
    f->kind_long = pos + n;
  }
  memcpy(f->buffer, block + pos, (size_t)n);
  f->end += n;
  f->count += n;
  return n;
}

static uint16_t unit_at(const uint8_t *p) {
  uint16_t u;
  memcpy(&u, p, 2);
  return u;
}

// The byte of each 16-bit code under the clipboard map, "?" for codes that
// no byte maps to; made again when the map changes.
static const uint8_t *reverse_map() {
  static uint8_t reverse[65536];
  static uint16_t made_from[256];
  static bool made = false;
  if (!made || memcmp(made_from, FromClipboard, sizeof made_from) != 0) {
    memset(reverse, '?', sizeof reverse);
    for (int b = 0; b < 256; b++) reverse[FromClipboard[b]] = (uint8_t)b;
    memcpy(made_from, FromClipboard, sizeof made_from);
    made = true;
  }
  return reverse;
}

int _PSClipboard_Read(PS_FILE_Struct *f) {
  const uint8_t *block = (const uint8_t *)f->handle;
  int32_t pos = f->count, limit = f->kind_long;
  if (!block || pos >= limit) return -1;
  f->current = f->end = f->buffer;
  uint8_t *out = f->buffer;
  int32_t n = 0, taken = 0, avail = (limit - pos) / 2;
  if (FromClipboard[256] == 2) {
    while (taken < avail && n < PS_FILEBUFSIZE - 4) {
      uint16_t u = unit_at(block + pos + 2 * taken);
      if (u == 0) {
        f->kind_long = pos + 2 * taken;
        break;
      }
      uint32_t c = u;
      if (u >= 0xD800 && u <= 0xDBFF && taken + 1 < avail) {
        // A surrogate pair is one character beyond 16 bits, written whole.
        uint16_t low = unit_at(block + pos + 2 * (taken + 1));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((uint32_t)(u - 0xD800) << 10) + (low - 0xDC00);
          taken++;
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // half a pair is no text
      if (c < 0x80) {
        out[n++] = (uint8_t)c;
      } else if (c < 0x800) {
        out[n++] = (uint8_t)(0xC0 | (c >> 6));
        out[n++] = (uint8_t)(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out[n++] = (uint8_t)(0xE0 | (c >> 12));
        out[n++] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        out[n++] = (uint8_t)(0x80 | (c & 0x3F));
      } else {
        out[n++] = (uint8_t)(0xF0 | (c >> 18));
        out[n++] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
        out[n++] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        out[n++] = (uint8_t)(0x80 | (c & 0x3F));
      }
      taken++;
    }
  } else {
    const uint8_t *reverse = reverse_map();
    if (avail > PS_FILEBUFSIZE) avail = PS_FILEBUFSIZE;
    while (taken < avail) {
      uint16_t u = unit_at(block + pos + 2 * taken);
      if (u == 0) {
        f->kind_long = pos + 2 * taken;
        break;
      }
      out[n++] = reverse[u];
      taken++;
    }
  }
  f->count = pos + 2 * taken;
  f->end += n;
  return n;
}

int PS_hugestringfile(const void *block, int32_t length, int32_t *slot) {
  int s = Search_Free_File("HugeStringFile");
  if (s < 0) return limitcheck;
  PS_FILE_Struct *f = PS_fileptr(s);
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOWRITE;
  f->current = f->end = f->buffer;
  f->count = 0;
  f->fill = _PSHUGE_Read;
  f->flush = nullptr;
  f->close = nullptr;
  f->kind_long = length > 0 ? length : 0;
  f->handle = const_cast<void *>(block);
  f->name = "HugeStringFile";
  if (slot) *slot = s;
  return 0;
}

int buf_insertEx(_BUFFER *b, int32_t line, int32_t col, const uint16_t *text, int32_t bytes,
                 int32_t *eline, int32_t *ecol) {
  int32_t slot;
  if (PS_hugestringfile(text, bytes, &slot) != 0) return 0;
  PS_FILE_Struct *f = PS_fileptr(slot);
  f->fill = _PSClipboard_Read;
  int err = buf_insertFile(b, line, col, f, eline, ecol);
  PS_closefile(slot);
  return err;
}
