// Drawing one sampled image: its rows are read from the sources, folded
// through the decode tables, and handed to the driver's image slots with
// a palette for one-component images. Everything per image is computed
// before the first row; one row buffer is reused for every row.
#include "image.h"

#include <stdio.h>
#include <string.h>

#include "devcolor.h"
#include "filekind.h"
#include "findel.h"
#include "imagefilter.h"
#include "kernelcase.h"
#include "opstack.h"
#include "psdriver.h"
#include "save.h"
#include "xrt.h"

char DCT_DecodeParams[160];

namespace {

void set_entry(uint8_t *palette, int i, uint32_t packed) {
  uint8_t *e = palette + 4 * i;
  e[0] = (uint8_t)packed;
  e[1] = (uint8_t)(packed >> 8);
  e[2] = (uint8_t)(packed >> 16);
  e[3] = 0;
}

// round(v) held to 0..max; NaN as 0.
int clamp_index(double v, int max) {
  v += 0.5;
  if (!(v >= 0)) return 0;
  if (v >= max) return max;
  return (int)v;
}

int max_sample(int bits) { return (1 << bits) - 1; }

// Entry i becomes the old entry round(i × slope + offset), held to 0..max.
void remap_palette(uint8_t *palette, int max, double slope, double offset) {
  uint8_t old[256 * 4];
  memcpy(old, palette, sizeof old);
  for (int i = 0; i <= max; i++) memcpy(palette + 4 * i, old + 4 * clamp_index(i * slope + offset, max), 4);
}

bool valid_bits(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// The byte trunc(255 × v) of a lookup result; out of range held.
uint8_t lookup_byte(float v) {
  double x = 255.0 * v;
  if (!(x > 0)) return 0;
  return x >= 255 ? 255 : (uint8_t)x;
}

void base_to_entry(uint8_t *palette, int i, int c, const uint8_t *v) {
  if (c == 1) {
    set_entry(palette, i, v[0] * 0x010101u);
  } else if (c == 3) {
    set_entry(palette, i, v[0] | v[1] << 8 | v[2] << 16);
  } else if (c == 4) {
    int r = 255 - v[0] - v[3], g = 255 - v[1] - v[3], b = 255 - v[2] - v[3];
    set_entry(palette, i, (r > 0 ? r : 0) | (g > 0 ? g : 0) << 8 | (b > 0 ? b : 0) << 16);
  }
}

// One-component spaces that are neither gray nor indexed (Separation,
// DeviceN of one colorant, CIEBasedA): each level through the space's
// own colour setting, with the driver unbound so that nothing is drawn.
void Generate_Tint_Palette(const ColorSpace_Struct &space, int levels, uint8_t *palette) {
  PSDriver_Struct *driver = GC.driver;
  ColorSpace_Struct keep = GC.color_space;
  float rgb[3] = {GC.rgb[0], GC.rgb[1], GC.rgb[2]};
  uint32_t packed = GC.rgb_packed;
  GC.driver = nullptr;
  for (int i = 0; i < levels && i < 256; i++) {
    ColorSpace_Struct cs = space;
    float value[CS_MAXCOMPONENTS] = {levels > 1 ? (float)i / (float)(levels - 1) : 0.0f};
    PS_setcolor(&cs, 0, nullptr, value);
    set_entry(palette, i, GC.rgb_packed);
  }
  GC.color_space = keep;
  memcpy(GC.rgb, rgb, sizeof rgb);
  GC.rgb_packed = packed;
  GC.driver = driver;
}

// The image's device corners; false when ImageMatrix has no inverse.
bool device_corners(const Image_Dict_Struct *image, float corners[4][2]) {
  PS_Matrix inverse = image->ImageMatrix;
  if (PS_invertmatrix_(&inverse)) return false;
  const float w = (float)image->Width, h = (float)image->Height;
  const float image_space[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  for (int i = 0; i < 4; i++) {
    float x = image_space[i][0], y = image_space[i][1];
    PS_transform(&inverse, &x, &y);
    PS_transform(&GC.ctm, &x, &y);
    corners[i][0] = x;
    corners[i][1] = y;
  }
  return true;
}

bool visible(const float corners[4][2]) {
  if (GC.clip_count == 0) return true;
  const float *b = GC.clip_box;
  if (b[0] >= b[2] || b[1] >= b[3]) return false;
  bool right = false, left = false, above = false, below = false;
  for (int i = 0; i < 4; i++) {
    right |= corners[i][0] >= b[0];
    left |= corners[i][0] <= b[2];
    above |= corners[i][1] >= b[1];
    below |= corners[i][1] <= b[3];
  }
  return right && left && above && below;
}

// Kind 2 needs its parameters in DCT_DecodeParams.
int pass_through_kind(const Image_Dict_Struct *image) {
  DCT_DecodeParams[0] = 0;
  const PS_FILE_Struct *f = image->first;
  if (!f || !f->name) return 0;
  if (strcmp(f->name, "DCTDecode") == 0) return 1;
  Fax_Params p;
  if (strcmp(f->name, "CCITTFaxDecode") != 0 || !Filter_FaxParams(f, &p)) return 0;
  char *out = DCT_DecodeParams;
  size_t room = sizeof DCT_DecodeParams;
  int n = 0;
  if (p.k) n += snprintf(out + n, room - n, "/K %d", (int)p.k);
  if (p.byte_align) n += snprintf(out + n, room - n, "/EncodedByteAlign true");
  n += snprintf(out + n, room - n, "/Columns %d", (int)p.columns);
  if (p.rows) n += snprintf(out + n, room - n, "/Rows %d", (int)p.rows);
  if ((p.black_is_1 != 0) != (image->polarity != 0)) snprintf(out + n, room - n, "/BlackIs1 true");
  return 2;
}

// Each sample through its component's table; tables that change nothing
// (a Decode of [0 1]) are passed over.
void map_row(uint8_t *row, int64_t samples, int n, uint8_t tables[4][256], bool identity) {
  if (identity) return;
  int64_t i = 0;
  for (; i + n <= samples; i += n)
    for (int c = 0; c < n; c++) row[i + c] = tables[c][row[i + c]];
  for (int c = 0; i < samples; i++, c++) row[i] = tables[c][row[i]];
}

bool identity_tables(int n, uint8_t tables[4][256]) {
  for (int c = 0; c < n; c++)
    for (int v = 0; v < 256; v++)
      if (tables[c][v] != v) return false;
  return true;
}

// CMYK pixels (each through its table) to RGB in place; the new length.
int64_t cmyk_to_rgb(uint8_t *row, int64_t length, bool bgr, uint8_t tables[4][256]) {
  int64_t out = 0;
  for (int64_t i = 0; i + 3 < length; i += 4) {
    int c = tables[0][row[i]], m = tables[1][row[i + 1]], y = tables[2][row[i + 2]], k = tables[3][row[i + 3]];
    int r = 255 - c - k, g = 255 - m - k, b = 255 - y - k;
    uint8_t px[3] = {(uint8_t)(r > 0 ? r : 0), (uint8_t)(g > 0 ? g : 0), (uint8_t)(b > 0 ? b : 0)};
    row[out++] = bgr ? px[2] : px[0];
    row[out++] = px[1];
    row[out++] = bgr ? px[0] : px[2];
  }
  return length * 3 / 4;
}

// The image ends where its data ends, as in PostScript: rows after it are
// neither read nor sent (a cut source of 2^31 rows costs nothing more).
struct Reader {
  Image_Dict_Struct *image;
  PS_FILE_Struct *files[IMAGE_MAXSOURCES];
  bool early_end = false;  // the row read is the last, however short
  bool stopped = false;    // no row was read: the rows end at once
};

void read_row(Reader &r, int32_t row, uint8_t *buffer, int64_t length) {
  Image_Dict_Struct *image = r.image;
  char detail[96];
  if (image->sources == 1) {
    int32_t got = r.files[0] ? psread(r.files[0], buffer, (int32_t)length) : 0;
    if (got < length) {
      memset(buffer + got, 0, (size_t)(length - got));
      snprintf(detail, sizeof detail, "[%d] Row %d/%d", (int)image->source[0], (int)row, (int)image->Height);
      message("PS_image: Prematurely EOF at ", detail);
      r.early_end = true;
      r.stopped = got <= 0;
    }
    return;
  }
  const int k = image->sources;
  if (image->BitsPerComponent == 8) {
    for (int32_t x = 0; x < image->Width; x++)
      for (int s = 0; s < k; s++) {
        int c = r.files[s] ? PS_getbyte(r.files[s]) : -1;
        if (c < 0) {
          snprintf(detail, sizeof detail, "Row %d/%d, Col=%d(%d)/%d", (int)row, (int)image->Height, (int)x, s,
                   (int)image->Width);
          message("PS_image: Prematurely EOF at ", detail);
          r.stopped = true;
          return;
        }
        buffer[(int64_t)x * k + s] = (uint8_t)c;
      }
    return;
  }
  message("PS_image WARNING: ", "Unsupported BitsPerComponent with Multiple Sources");
  const int64_t part = ((int64_t)image->BitsPerComponent * image->Width + 7) / 8;
  for (int s = 0; s < k; s++) {
    int32_t got = r.files[s] ? psread(r.files[s], buffer + part * s, (int32_t)part) : 0;
    if (got < part) {
      message("image: ", "EOF");
      return;
    }
  }
}

// A last LZW code may stand behind the image's data.
// Samples of 12 or 16 bits become 8: their high bits, which the Decode
// range maps as the full samples would.
void narrow(const uint8_t *from, int64_t samples, int bits, uint8_t *to, int step) {
  for (int64_t i = 0; i < samples; i++) {
    uint8_t v;
    if (bits == 16) {
      v = from[2 * i];
    } else {
      const uint8_t *p = from + (i / 2) * 3;
      v = i % 2 ? (uint8_t)((p[1] << 4) | (p[2] >> 4)) : p[0];
    }
    to[i * step] = v;
  }
}

// A row of wide samples: read whole from each source, then narrowed (and
// interleaved) into the row of 8-bit samples.
void read_wide_row(Reader &r, int32_t row, int bits, uint8_t *wide, uint8_t *buffer, int n) {
  Image_Dict_Struct *image = r.image;
  const int k = image->sources;
  const int per = k == 1 ? n : 1;  // components in each source's part
  const int64_t samples = (int64_t)image->Width * per;
  const int64_t part = (samples * bits + 7) / 8;
  for (int s = 0; s < k; s++) {
    int32_t got = r.files[s] ? psread(r.files[s], wide, (int32_t)part) : 0;
    if (got < part) {
      memset(wide + got, 0, (size_t)(part - got));
      char detail[96];
      snprintf(detail, sizeof detail, "[%d] Row %d/%d", (int)image->source[s], (int)row, (int)image->Height);
      message("PS_image: Prematurely EOF at ", detail);
      r.early_end = true;
      r.stopped = got <= 0;
      if (r.stopped) return;
    }
    narrow(wide, samples, bits, buffer + s, k);
  }
}

void check_lzw_end(PS_FILE_Struct *f) {
  if (!f || !f->name || strcmp(f->name, "LZWDecode") != 0) return;
  int c = PS_getbyte(f);
  if (c >= 0) {
    f->current--;
    KRVMessage("WARNING: PS_IMage: ", "Some extra data at end of reading image source", 4);
  } else {
    KRVMessage("INFO: PS_Image: ", "There is EOF in image source at end of reading image", 2);
  }
}

}  // namespace

void Generate_DecodeTable(float d0, float d1, int bits, uint8_t table[256]) {
  memset(table, 0, 256);
  if (!valid_bits(bits)) return;
  const int max = max_sample(bits);
  for (int i = 0; i <= max; i++) {
    double v = (double)i * d1 + (double)(max - i) * d0;
    table[i] = !(v > 0) ? 0 : (v >= 255 ? 255 : (uint8_t)v);
  }
}

void Decode_Palette(float d0, float d1, int bits, uint8_t *palette) {
  if (!valid_bits(bits)) return;
  const int max = max_sample(bits);
  remap_palette(palette, max, (double)d1 - d0, (double)max * d0);
}

void Decode_Indexed_Palette(float d0, float d1, int bits, uint8_t *palette) {
  if (!valid_bits(bits)) return;
  const int max = max_sample(bits);
  remap_palette(palette, max, ((double)d1 - d0) / max, d0);
}

void Generate_Indexed_Palette(int c, int32_t count, int bits, const PSOBJ_Struct *lookup, uint8_t *palette) {
  memset(palette, 0, 256 * 4);
  if (c != 1 && c != 3 && c != 4) return;
  // hival may reach 4095, the palette holds 256 and the samples reach 2^bits.
  int32_t entries = count < 256 ? count : 256;
  if (valid_bits(bits) && entries > (1 << bits)) entries = 1 << bits;
  if (PS_TYPE(*lookup) == PST_STRING) {
    for (int32_t i = 0; i < entries && (int64_t)(i + 1) * c <= lookup->length; i++)
      base_to_entry(palette, i, c, lookup->value.s + (int64_t)i * c);
    return;
  }
  if (PS_TYPE(*lookup) != PST_ARRAY && PS_TYPE(*lookup) != PST_PACKEDARRAY) return;
  PS_LevelHold hold;
  for (int32_t i = 0; i < entries && !PS_CallbacksHalted(); i++) {
    const int32_t depth = PS_VSP;
    if (PS_PushI(i)) break;
    int code = Execute_PS_Array(lookup->value.a, lookup->length, nullptr);
    int32_t results = PS_CallbackEnd(depth, code, nullptr, "lookup procedure");
    if (results < 0) break;
    if (code) PS_handleerror(code);
    results = PS_VSP > depth ? PS_VSP - depth : 0;
    if (results != c) message("image-ERROR: ", "invalid number returned by lookup procedure");
    uint8_t v[4] = {0, 0, 0, 0};
    const int32_t first = results >= c ? depth + results - c : depth;
    for (int k = 0; k < c && k < results; k++) {
      const PSOBJ_Struct &o = PS_VStack[first + k];
      if (PS_IsNumber(o)) {
        v[k] = lookup_byte(PS_AsFloat(o));
      } else {
        message("image-ERROR: ", "invalid type returned by lookup procedure");
      }
    }
    if (PS_VSP > depth) PS_VSP = depth;
    base_to_entry(palette, i, c, v);
  }
}

void Generate_Gray_Palette(int levels, uint8_t *palette, exec_Trace_Struct *trace) {
  for (int i = 0; i < levels && i < 256; i++) {
    float g = levels > 1 ? (float)i / (float)(levels - 1) : 0.0f;
    const float rgb[3] = {g, g, g};
    set_entry(palette, i, Transfer_Color(rgb, trace));
  }
}

void Generate_Mask_Palette(int index, uint8_t *palette) {
  (void)index;
  set_entry(palette, 0, GC.rgb_packed);
  set_entry(palette, 1, 0);
}

namespace {

// An image drawn from a procedure of another (its data or lookup) would
// begin in the middle of the other's data: refused.
bool Drawing = false;

struct Drawn {
  Drawn() { Drawing = true; }
  ~Drawn() { Drawing = false; }
};

}  // namespace

int PS_image(Image_Dict_Struct *image, exec_Trace_Struct *trace) {
  if (Drawing) {
    message("PS_image ERROR: ", "an image drawn while another image reads its data");
    return limitcheck;
  }
  Drawn drawn;
  ColorSpace_Struct &cs = image->color_space;
  if (cs.family[0] == CS_PATTERN) return undefinedresult;
  int n = cs.ncomp[0];
  const bool indexed = cs.family[0] == CS_INDEXED;
  if (image->mask) image->BitsPerComponent = 1;
  // Wide samples are drawn (and written) as 8-bit ones; an Indexed space
  // of more than 256 entries is not drawn.
  const int wide_bits = image->BitsPerComponent > 8 ? image->BitsPerComponent : 0;
  if (wide_bits) {
    if (wide_bits != 12 && wide_bits != 16) return rangecheck;
    if (indexed) return limitcheck;
    image->BitsPerComponent = 8;
  }
  const int bits = image->BitsPerComponent;
  if (n < 1 || n > IMAGE_MAXSOURCES || !valid_bits(bits)) return rangecheck;
  if (image->Width < 0 || image->Height < 0) return rangecheck;
  if (image->sources < 1 || image->sources > IMAGE_MAXSOURCES) return rangecheck;

  uint8_t tables[4][256];
  Generate_DecodeTable(image->Decode[0][0], image->Decode[0][1], bits, tables[0]);
  for (int i = 1; i < 4; i++) {
    if (i < n) Generate_DecodeTable(image->Decode[i][0], image->Decode[i][1], bits, tables[i]);
    else memcpy(tables[i], tables[0], 256);
  }
  const bool identity = bits == 8 && identity_tables(n < 4 ? n : 4, tables);
  const int64_t length = ((int64_t)bits * image->Width * n + 7) / 8;
  if (length > IMAGE_MAXROW) return limitcheck;
  const int64_t wide_length = wide_bits ? ((int64_t)wide_bits * image->Width * n + 7) / 8 : 0;
  if (wide_length > IMAGE_MAXROW) return limitcheck;

  float corners[4][2];
  const bool shown = device_corners(image, corners) && visible(corners);
  if (shown && Collect_BBox)
    for (auto &c : corners) PSBBox_Add(c[0], c[1]);

  uint8_t *block = (uint8_t *)_xmalloc(IMAGE_PALETTE_BYTES, "DIDEDIZ");
  if (!block) return limitcheck;
  memset(block, 0, IMAGE_PALETTE_BYTES);
  uint8_t *palette = block + IMAGE_PALETTE_HEADER;
  if (n == 1) {
    if (image->mask) {
      Generate_Mask_Palette(0, palette);
    } else if (indexed) {
      Generate_Indexed_Palette(cs.ncomp[1], cs.hival + 1, bits, &cs.lookup, palette);
      Decode_Indexed_Palette(image->Decode[0][0], image->Decode[0][1], bits, palette);
    } else {
      if (cs.family[0] == CS_DEVICEGRAY) Generate_Gray_Palette(1 << bits, palette, trace);
      else Generate_Tint_Palette(cs, 1 << bits, palette);
      Decode_Palette(image->Decode[0][0], image->Decode[0][1], bits, palette);
    }
  }

  int kind = pass_through_kind(image);
  image->driver_flags = 0;
  PSDriver_Struct *driver = shown ? GC.driver : nullptr;
  if (driver && driver->Image_Begin)
    kind = driver->Image_Begin(image, kind, &Duplicate_Source, (uint32_t *)(void *)palette);
  else
    kind = 0;

  // Several sources of fewer bits are read one after the other: room for
  // each part's rounding.
  const int64_t room = length + 4 + IMAGE_MAXSOURCES;
  uint8_t *row = (uint8_t *)_xmalloc((size_t)room, "DIDEDIZ");
  uint8_t *wide = wide_bits && row ? (uint8_t *)_xmalloc((size_t)wide_length + 4, "DIDEDIZ") : nullptr;
  if (wide_bits && !wide && row) {
    _xfree(row, "DIDEDIZ");
    row = nullptr;
  }
  if (!row) {
    if (kind) Duplicate_Source = nullptr;
    _xfree(block, "DIDEDIZ");
    return limitcheck;
  }
  Reader reader;
  reader.image = image;
  for (int s = 0; s < IMAGE_MAXSOURCES; s++)
    reader.files[s] = s < image->sources ? PS_fileptr(image->source[s]) : nullptr;
  for (int32_t y = 0; y < image->Height && !reader.stopped; y++) {
    // One source's read fills the row up to its length (zeros after a
    // short read) and writes nothing past it.
    if (y == 0 || image->sources != 1 || wide_bits) memset(row, 0, (size_t)room);
    if (wide_bits) read_wide_row(reader, y, wide_bits, wide, row, n);
    else read_row(reader, y, row, length);
    if (reader.stopped) break;
    if (!shown) continue;
    if (image->mask && image->polarity)
      for (int64_t i = 0; i < length; i++) row[i] ^= 0xFF;
    int64_t send = length;
    if (image->driver_flags && n != 1) {
      if (n == 3 && bits == 8) {
        map_row(row, (int64_t)image->Width * 3, 3, tables, identity);
      } else if (n == 3) {
        message("image: ", "ERROR - unsupport color image deep");
      } else if (n == 4 && (image->driver_flags & IMAGE_CMYK_AS_RGB) && bits == 8) {
        send = cmyk_to_rgb(row, length, image->driver_flags & IMAGE_BGR, tables);
      } else if (n == 4 && bits == 8) {
        map_row(row, (int64_t)image->Width * 4, 4, tables, identity);
      } else if (n != 4) {
        message("ERROR: ", "strange number of color components");
      }
    }
    if (driver && kind == 0 && driver->Image_Data) driver->Image_Data(image, row, (int)send);
    if (reader.early_end) break;
  }
  _xfree(row, "DIDEDIZ");
  if (wide) _xfree(wide, "DIDEDIZ");
  if (kind) Duplicate_Source = nullptr;
  if (image->sources == 1 && !reader.early_end) check_lzw_end(reader.files[0]);
  if (driver && driver->Image_End) driver->Image_End(image, (tagBITMAPINFO *)(void *)block, n, nullptr, 0);
  _xfree(block, "DIDEDIZ");
  return 0;
}
