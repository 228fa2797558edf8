// JPEG 2000 images: a JP2 file decoded with OpenJPEG into 8-bit samples for
// the EPS, one byte a pixel (grey) or three (RGB). The size the header
// gives is checked before anything is decoded.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openjpeg.h>

#include "pagelift.h"
#include "xrt.h"

namespace {

// A reading position over the caller's bytes, which it does not own. at stays between 0 and size
// in all three callbacks, and their subtractions rely on that.
struct Memory {
  const uint8_t *data;
  size_t size;
  size_t at;
};

OPJ_SIZE_T read_memory(void *buffer, OPJ_SIZE_T n, void *user) {
  Memory *m = (Memory *)user;
  // OpenJPEG takes -1 as the end of the data. With 2 bytes left a request for 4 returns 2, and the
  // next one gets -1.
  if (m->at >= m->size) return (OPJ_SIZE_T)-1;
  size_t k = m->size - m->at < n ? m->size - m->at : n;
  memcpy(buffer, m->data + m->at, k);
  m->at += k;
  return k;
}

OPJ_OFF_T skip_memory(OPJ_OFF_T n, void *user) {
  Memory *m = (Memory *)user;
  // Both directions are cut at the ends of the data, and the distance really moved is returned:
  // from position 5, a skip of -9 moves by -5.
  if (n < 0) {
    if ((size_t)-n > m->at) n = -(OPJ_OFF_T)m->at;
  } else if ((size_t)n > m->size - m->at) {
    n = (OPJ_OFF_T)(m->size - m->at);
  }
  m->at += n;
  return n;
}

OPJ_BOOL seek_memory(OPJ_OFF_T n, void *user) {
  Memory *m = (Memory *)user;
  // A position equal to size is accepted; the next read then reports the end.
  if (n < 0 || (size_t)n > m->size) return OPJ_FALSE;
  m->at = (size_t)n;
  return OPJ_TRUE;
}

void error_callback(const char *text, void *) { message("ERROR: JPXDecode ", text); }
void warning_callback(const char *text, void *) { message("WARNING: JPXDecode ", text); }
void info_callback(const char *text, void *) { message("INFO: JPXDecode ", text); }

const char *space_name(int cs, char *other) {
  switch (cs) {
    case OPJ_CLRSPC_SRGB: return "sRGB";
    case OPJ_CLRSPC_GRAY: return "GRAY";
    case OPJ_CLRSPC_SYCC: return "SYCC (YUV)";
    case OPJ_CLRSPC_UNKNOWN: return "Unknown";
    // The longest int takes 11 characters, so with brackets and the final zero 14 of the caller's
    // 16 bytes are used.
    default: sprintf(other, "<%d>", cs); return other;
  }
}

// Divides by 2 to the power b, rounding up: 5 with b 1 gives (5 + 2 - 1) >> 1 = 3. The sum is
// 64-bit so that a large size can't overflow it.
int ceildivpow2(int a, int b) { return (int)(((int64_t)a + ((int64_t)1 << b) - 1) >> b); }

uint8_t clamp_byte(float v) {
  // Written as a negation so that NaN also gives 0; converting it to an integer would be
  // undefined.
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return (uint8_t)v;
}

// The samples of the decoded image; 0, or a JPX_ code.
int imagetostr(opj_image_t *image, int64_t capacity, int32_t width, int32_t height,
               PL_JPXImage *out) {
  char text[160], other[16];
  snprintf(text, sizeof text, "x=%d..%d, y=%d..%d, comps=%d, CS=%s", image->x0, image->x1,
           image->y0, image->y1, image->numcomps, space_name(image->color_space, other));
  message("JPX: ", text);
  if (image->numcomps < 1 || !image->comps) return JPX_UNDECODABLE;
  for (OPJ_UINT32 i = 0; i < image->numcomps; i++) {
    opj_image_comp_t &c = image->comps[i];
    snprintf(text, sizeof text, " %d: dx=%d, dy=%d, w=%d, h=%d, bpp=%d, sgnd=%d, p=%d, f=%d, ",
             i, c.dx, c.dy, c.w, c.h, c.prec, c.sgnd, c.prec, c.factor);
    message("JPX: ", text);
    if (!c.data) return JPX_UNDECODABLE;
  }
  opj_image_comp_t *c = image->comps;
  int32_t w = (int32_t)c[0].w, h = (int32_t)c[0].h;
  // w remains the length of a stored row, while wr is the part of it that is used, reduced by the
  // component's factor and never more than w.
  int32_t wr = ceildivpow2(w, c[0].factor), hr = ceildivpow2(h, c[0].factor);
  if (wr > w) wr = w;
  if (hr > h) hr = h;
  // A mismatch only warns. The result has the image's own size, so the caller must go by
  // out->width and out->height.
  if (wr != width || hr != height) {
    snprintf(text, sizeof text, "PS %d x %d, JPX: %d(%d) x %d(%d)", width, height, wr, w, hr, h);
    message("WARNING: JPXImage has not matched size: ", text);
  }
  // Just three components make RGB; with any other number the first component alone is written as
  // grey.
  bool three = image->numcomps == 3;
  bool alike = three && c[1].dx == c[0].dx && c[2].dx == c[0].dx && c[1].dy == c[0].dy &&
               c[2].dy == c[0].dy && c[1].prec == c[0].prec && c[2].prec == c[0].prec;
  // Components of another size are not read past their own samples.
  if (alike)
    for (int k = 1; k < 3; k++)
      if (c[k].w != c[0].w || c[k].h != c[0].h) alike = false;
  int64_t pixels = (int64_t)wr * hr;
  int64_t bytes = pixels * (three ? 3 : 1);
  // Checked again because this size comes from the first component, not from the header's area.
  // Refusing an empty size also keeps the division by wr below from meeting zero.
  if (wr <= 0 || hr <= 0 || bytes > capacity || bytes > PL_MAX_IMAGE_BYTES) return JPX_TOO_LARGE;
  uint8_t *s = (uint8_t *)malloc((size_t)bytes);
  if (!s) return JPX_TOO_LARGE;
  bool sycc = image->color_space == OPJ_CLRSPC_SYCC;
  for (int64_t p = 0; p < pixels; p++) {
    // Steps by stored rows but counts used pixels: with wr 4 and w 5, pixel 6 is row 1, column 2,
    // so sample 7.
    int64_t at = (p / wr) * w + (p % wr);
    if (!three) {
      s[p] = (uint8_t)c[0].data[at];
    } else if (!alike) {
      // The first component is repeated so that the buffer still has the three bytes a pixel that
      // components announces.
      s[3 * p] = s[3 * p + 1] = s[3 * p + 2] = (uint8_t)c[0].data[at];
    } else if (!sycc) {
      s[3 * p] = (uint8_t)c[0].data[at];
      s[3 * p + 1] = (uint8_t)c[1].data[at];
      s[3 * p + 2] = (uint8_t)c[2].data[at];
    } else {
      float Y = (float)c[0].data[at], Cb = (float)c[1].data[at], Cr = (float)c[2].data[at];
      // Video-range luma: Y 16 with both chroma values at 128 gives black, and Y 235 gives 254.9,
      // stored as 254.
      float y = (float)(1.164 * (double)(Y - 16.0f));
      float R = (float)(y + 1.596 * (double)(Cr - 128.0f));
      float G = (float)(y - 0.813 * (double)(Cr - 128.0f) - 0.391 * (double)(Cb - 128.0f));
      float B = (float)(y + 2.018 * (double)(Cb - 128.0f));
      s[3 * p] = clamp_byte(R);
      s[3 * p + 1] = clamp_byte(G);
      s[3 * p + 2] = clamp_byte(B);
    }
  }
  // The buffer passes to the caller here, after the last failure return, so a failed call leaves
  // nothing to free.
  out->samples = s;
  out->size = bytes;
  out->width = wr;
  out->height = hr;
  out->components = three ? 3 : 1;
  return JPX_OK;
}

}  // namespace

int JPXDecode(const uint8_t *data, size_t n, int64_t capacity, int32_t width, int32_t height,
              PL_JPXImage *out) {
  // Cleared first, so samples is null whenever the result is not JPX_OK.
  memset(out, 0, sizeof *out);
  Memory m = {data, n, 0};
  opj_stream_t *stream = opj_stream_create(4096, OPJ_TRUE);
  opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_image_t *image = nullptr;
  // Stays in force when any step before the size check fails; all paths meet at the cleanup below.
  int result = JPX_UNDECODABLE;
  if (stream && codec) {
    // No release function is given, because m lives on this function's stack. The stream must
    // therefore be destroyed before returning.
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_user_data_length(stream, n);
    opj_stream_set_read_function(stream, read_memory);
    opj_stream_set_skip_function(stream, skip_memory);
    opj_stream_set_seek_function(stream, seek_memory);
    opj_set_error_handler(codec, error_callback, nullptr);
    opj_set_warning_handler(codec, warning_callback, nullptr);
    opj_set_info_handler(codec, info_callback, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image)) {
      // The size the header gives, checked before any sample is decoded.
      int64_t w = (int64_t)image->x1 - image->x0, h = (int64_t)image->y1 - image->y0;
      // Counts bytes a pixel as imagetostr does: 1000 by 500 with three components needs 1500000.
      int64_t need = w * h * (image->numcomps == 3 ? 3 : 1);
      if (w <= 0 || h <= 0 || need > capacity || need > PL_MAX_IMAGE_BYTES ||
          image->numcomps < 1) {
        message("WARNING: JPXImage too large or empty", nullptr);
        result = JPX_TOO_LARGE;
      } else if (opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) {
        result = imagetostr(image, capacity, width, height, out);
      }
    }
  }
  if (result == JPX_UNDECODABLE) fprintf(stderr, "ERROR -> j2k_to_image: failed to decode image!\n");
  // The header call can set image even if decoding fails later. Its component data goes with it,
  // which is why imagetostr copies the samples.
  if (image) opj_image_destroy(image);
  if (codec) opj_destroy_codec(codec);
  if (stream) opj_stream_destroy(stream);
  return result;
}
