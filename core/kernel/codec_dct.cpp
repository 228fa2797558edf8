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

// What the library may allocate for one image (progressive coefficients).
const long kMaxMemory = 512L << 20;

// The end-of-image marker that stands in for data that ended early.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf recover;
  CODEC_Src *src;
};

// The library reads the source's own window, so that the source advances
// only by the bytes it used: the data after the image stays for whoever
// reads the source next, and a copy of the source gets the image's bytes.
struct SourceMgr {
  jpeg_source_mgr pub;
  CODEC_Src *src;
  int started;  // bytes have been read
  int ended;    // the library reads kEndOfImage, not the source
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

// The library's position and the source's agree on entry and on return of
// every call into the decoder.
void take_source(SourceMgr *m) {
  if (m->ended) return;
  m->pub.next_input_byte = m->src->cur;
  m->pub.bytes_in_buffer = (size_t)(m->src->end - m->src->cur);
  if (m->pub.bytes_in_buffer > 0) m->started = 1;
}

void give_back_source(SourceMgr *m) {
  if (!m->ended) m->src->cur = m->pub.next_input_byte;
}

boolean fill_input(j_decompress_ptr cinfo) {
  SourceMgr *m = (SourceMgr *)cinfo->src;
  CODEC_Src *src = m->src;
  bool more = false;
  if (!m->ended) {
    src->cur = src->end;  // the library has used the whole window
    more = src->more && src->more(src) == 0 && src->cur < src->end;
  }
  if (!more) {
    if (!m->started) {
      CODEC_Post(src, "ERROR-DCTDecode: ", "Empty JPEG input");
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    m->ended = 1;
    m->pub.next_input_byte = kEndOfImage;
    m->pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  m->started = 1;
  take_source(m);
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long n) {
  jpeg_source_mgr *s = cinfo->src;
  if (n <= 0) return;
  while ((size_t)n > s->bytes_in_buffer) {
    n -= (long)s->bytes_in_buffer;
    s->next_input_byte += s->bytes_in_buffer;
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
  // After the last row the decoder reads on to the end-of-image marker,
  // so that the marker is not left to whoever reads the source next.
  if (st->cinfo.output_scanline >= st->cinfo.output_height) {
    jpeg_finish_decompress(&st->cinfo);
    st->ended = 1;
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
  take_source(&st->in);
  int32_t n = 0;
  if (st->begun || begin(st) == 0) {
    while (n < room) {
      if (st->row_pos < st->row_len) {
        n += CODEC_RowOut(st->row, st->row_len, &st->row_pos, out + n, room - n);
        continue;
      }
      if (st->ended || !next_row(st)) break;
    }
  }
  give_back_source(&st->in);
  return n;
}
