// JPEG decoding with libjpeg. Errors of the library jump back to the call
// that reached it, through the decoder's own recovery point.
#include "codec_dct.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "codec_rows.h"

namespace {

const size_t kInput = 4096;
// What the library may allocate for one image (progressive coefficients).
const long kMaxMemory = 512L << 20;

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf recover;
  CODEC_Src *src;
};

struct SourceMgr {
  jpeg_source_mgr pub;
  CODEC_Src *src;
  int started;  // bytes have been read
  JOCTET buf[kInput];
};

}  // namespace

struct DCT_State {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  SourceMgr in;
  int created, begun, ended;
  uint8_t *row;
  int32_t row_len, row_pos;
};

namespace {

void post(j_common_ptr cinfo, const char *text) {
  char msg[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, msg);
  CODEC_Post(((ErrorMgr *)cinfo->err)->src, text, msg);
}

void error_exit(j_common_ptr cinfo) {
  post(cinfo, "ERROR-DCTDecode: ");
  longjmp(((ErrorMgr *)cinfo->err)->recover, 1);
}

void output_message(j_common_ptr cinfo) { post(cinfo, "WARNING-DCTDecode: "); }

void init_source(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr cinfo) {
  SourceMgr *m = (SourceMgr *)cinfo->src;
  size_t n = 0;
  while (n < kInput) {
    int c = CODEC_Get(m->src);
    if (c < 0) break;
    m->buf[n++] = (JOCTET)c;
    size_t k = (size_t)(m->src->end - m->src->cur);
    if (k > kInput - n) k = kInput - n;
    memcpy(m->buf + n, m->src->cur, k);
    m->src->cur += k;
    n += k;
  }
  if (n == 0) {
    if (!m->started) {
      CODEC_Post(m->src, "ERROR-DCTDecode: ", "Empty JPEG input");
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    m->buf[0] = 0xFF;  // an end-of-image marker in place of the missing data
    m->buf[1] = JPEG_EOI;
    n = 2;
  }
  m->started = 1;
  m->pub.next_input_byte = m->buf;
  m->pub.bytes_in_buffer = n;
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long n) {
  jpeg_source_mgr *s = cinfo->src;
  if (n <= 0) return;
  while ((size_t)n > s->bytes_in_buffer) {
    n -= (long)s->bytes_in_buffer;
    s->bytes_in_buffer = 0;
    fill_input(cinfo);
  }
  s->next_input_byte += n;
  s->bytes_in_buffer -= (size_t)n;
}

void term_source(j_decompress_ptr) {}

void fail(DCT_State *st, const char *what) {
  CODEC_Post(st->err.src, what, "some error");
  if (st->created) jpeg_destroy_decompress(&st->cinfo);
  st->created = 0;
  st->ended = 1;
}

// Creates the decoder and reads the header; 0, or -1 after reporting.
int begin(DCT_State *st) {
  st->begun = 1;
  st->cinfo.err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = error_exit;
  st->err.pub.output_message = output_message;
  if (setjmp(st->err.recover)) {
    fail(st, "DCTDecode ERROR: ");
    CODEC_Post(st->err.src, "ERROR: Can't initialize JPEG filter.", "");
    return -1;
  }
  jpeg_create_decompress(&st->cinfo);
  st->created = 1;
  st->cinfo.mem->max_memory_to_use = kMaxMemory;
  st->in.pub.init_source = init_source;
  st->in.pub.fill_input_buffer = fill_input;
  st->in.pub.skip_input_data = skip_input;
  st->in.pub.resync_to_restart = jpeg_resync_to_restart;
  st->in.pub.term_source = term_source;
  st->in.pub.bytes_in_buffer = 0;
  st->in.pub.next_input_byte = nullptr;
  st->cinfo.src = &st->in.pub;
  jpeg_read_header(&st->cinfo, TRUE);
  jpeg_calc_output_dimensions(&st->cinfo);
  int64_t row = (int64_t)st->cinfo.output_width * st->cinfo.out_color_components;
  int64_t pixels = (int64_t)st->cinfo.image_width * st->cinfo.image_height;
  if (row > DCT_MAXROW || pixels > DCT_MAXPIXELS) {
    char text[96];
    snprintf(text, sizeof text, "image of %u x %u is too large", st->cinfo.image_width, st->cinfo.image_height);
    CODEC_Post(st->err.src, "ERROR-DCTDecode: ", text);
    jpeg_destroy_decompress(&st->cinfo);
    st->created = 0;
    st->ended = 1;
    return -1;
  }
  jpeg_start_decompress(&st->cinfo);
  st->row_len = (int32_t)st->cinfo.output_width * st->cinfo.output_components;
  st->row_pos = st->row_len;
  st->row = (uint8_t *)malloc((size_t)st->row_len);
  if (!st->row) ERREXIT(&st->cinfo, JERR_OUT_OF_MEMORY);
  return 0;
}

// The next row into the row buffer; false at the end or on failure.
bool next_row(DCT_State *st) {
  if (setjmp(st->err.recover)) {
    fail(st, "DCTDecode_Read ERROR: ");
    return false;
  }
  if (st->cinfo.output_scanline >= st->cinfo.output_height) {
    st->ended = 1;
    return false;
  }
  JSAMPROW rows[1] = {st->row};
  JDIMENSION before = st->cinfo.output_scanline;
  jpeg_read_scanlines(&st->cinfo, rows, 1);
  if (st->cinfo.output_scanline == before) {
    char text[48];
    snprintf(text, sizeof text, "%u/%u", st->cinfo.output_scanline, st->cinfo.output_height);
    CODEC_Post(st->err.src, "WARNING-DCTDecodeRead: no progress reading at ", text);
    st->ended = 1;
    return false;
  }
  st->row_pos = 0;
  return true;
}

}  // namespace

DCT_State *DCT_Open(void) { return (DCT_State *)calloc(1, sizeof(DCT_State)); }

void DCT_Close(DCT_State *st) {
  if (!st) return;
  // Destroying needs no input, unlike finishing, whose source is gone by now.
  if (st->created) jpeg_destroy_decompress(&st->cinfo);
  free(st->row);
  free(st);
}

int DCT_Ended(const DCT_State *st) { return st->ended && st->row_pos >= st->row_len; }

int32_t DCT_Decode(DCT_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  st->err.src = src;
  st->in.src = src;
  if (!st->begun && begin(st) != 0) return 0;
  int32_t n = 0;
  while (n < room) {
    if (st->row_pos < st->row_len) {
      n += CODEC_RowOut(st->row, st->row_len, &st->row_pos, out + n, room - n);
      continue;
    }
    if (st->ended || !next_row(st)) break;
  }
  return n;
}
