// Flate coding through zlib, with the row predictors of image data.
#include <stdlib.h>
#include <string.h>

#include "codec_flate.h"

// Inflates zlib data from a CODEC_Src into a caller's buffer, optionally undoing row prediction,
// and deflates data out to a sink callback. FLD_Read fills the buffer and then passes it through
// Decode_Predictor, which works in place and keeps its row position between calls, so reads may
// split rows anywhere. A successful FLD_Open takes over the PRED_State, and FLD_Close frees it.
// Encoding runs FLE_Open, FLE_Write as often as needed, FLE_Finish for the buffered tail, then
// FLE_End.
PRED_State *PRED_Open(const PRED_Params *params) {
  const PRED_Params &p = *params;
  bool known = p.predictor == 1 || p.predictor == 2 || (p.predictor >= 10 && p.predictor <= 15);
  if (!known || p.columns < 1 || p.colors < 1 || p.colors > 4 ||
      (p.bpc != 1 && p.bpc != 2 && p.bpc != 4 && p.bpc != 8))
    return nullptr;
  // Rows round up to whole bytes, in 64 bits so the product can't overflow before the limit check:
  // 5 columns of 3 colors at 4 bits are 60 bits, so 8 bytes.
  int64_t bpr = ((int64_t)p.bpc * p.colors * p.columns + 7) / 8;
  if (bpr > PRED_MAXROW) return nullptr;
  PRED_State *ps = (PRED_State *)calloc(1, sizeof *ps);
  if (!ps) return nullptr;
  // One zeroed block holds both rows, so the first row sees zeros above it.
  ps->prev = (uint8_t *)calloc(2, (size_t)bpr);
  if (!ps->prev) {
    free(ps);
    return nullptr;
  }
  ps->row = ps->prev + bpr;
  ps->p = p;
  ps->bpr = (int32_t)bpr;
  // At least 1, even when a pixel is narrower than a byte.
  ps->bpp = (p.bpc * p.colors + 7) / 8;
  ps->algo = p.predictor;
  // -1 means that the next input byte is a row's tag, not data.
  ps->pos = p.predictor >= 10 ? -1 : 0;
  return ps;
}

void PRED_Close(PRED_State *ps) {
  if (!ps) return;
  free(ps->prev < ps->row ? ps->prev : ps->row);  // the two rows swap places
  free(ps);
}

namespace {

int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  // Ties prefer a, then b. With a=10, b=20, c=12, p is 18 and the distances are 8, 2 and 6, giving
  // b.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// TIFF differencing of components narrower than a byte: each component
// adds the one of the same colour before it in the row.
uint8_t tiff_small(PRED_State *ps, uint8_t x) {
  const int bpc = ps->p.bpc, per = 8 / bpc, mask = (1 << bpc) - 1;
  const int32_t comps = ps->p.columns * ps->p.colors;
  const int32_t first = ps->pos * per;
  uint8_t *row = ps->row;
  // The row buffer is reused, so old bits must go before the ORs below. A neighbour may also lie
  // in this same byte: 4-bit, one color, 0x35 at the row's start becomes 0x38 (3, then 5+3).
  row[ps->pos] = 0;
  for (int j = 0; j < per; j++) {
    int shift = 8 - bpc * (j + 1);
    int v = (x >> shift) & mask;
    int32_t c = first + j;
    // A row's first pixel has no left neighbour, and padding bits past the last component pass
    // unchanged.
    if (c >= ps->p.colors && c < comps) {
      int32_t l = c - ps->p.colors;
      v += (row[l / per] >> (8 - bpc * (l % per + 1))) & mask;
    }
    row[ps->pos] = (uint8_t)(row[ps->pos] | (v & mask) << shift);
  }
  return row[ps->pos];
}

}  // namespace

// Tag bytes are dropped, so kept never passes i and writing in place can't clobber unread input.
int32_t Decode_Predictor(PRED_State *ps, uint8_t *bytes, int32_t n) {
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    int x = bytes[i];
    if (ps->pos < 0) {
      // The tag picks the row's method whatever predictor was set: tag 2 gives 12, adding the byte
      // above. Tags over 4 reach the default and copy.
      ps->algo = 10 + x;
      ps->pos = 0;
      continue;
    }
    const int32_t pos = ps->pos;
    int left = pos >= ps->bpp ? ps->row[pos - ps->bpp] : 0;
    int up = ps->prev[pos];
    int v;
    switch (ps->algo) {
      case 2:
        v = ps->p.bpc == 8 ? x + left : tiff_small(ps, (uint8_t)x);
        break;
      case 11:
        v = x + left;
        break;
      case 12:
        v = x + up;
        break;
      case 13:
        v = x + (left + up) / 2;
        break;
      case 14:
        v = x + paeth(left, up, pos >= ps->bpp ? ps->prev[pos - ps->bpp] : 0);
        break;
      default:
        v = x;
        break;
    }
    ps->row[pos] = (uint8_t)v;
    bytes[kept++] = (uint8_t)v;
    if (++ps->pos == ps->bpr) {
      // The finished row becomes the one above. Stale bytes in the other are overwritten before
      // being read as left neighbours.
      uint8_t *t = ps->prev;
      ps->prev = ps->row;
      ps->row = t;
      ps->pos = ps->p.predictor >= 10 ? -1 : 0;
    }
  }
  return kept;
}

int FLD_Open(FLD_State *st, PRED_State *pred) {
  memset(st, 0, sizeof *st);
  if (inflateInit(&st->z) != Z_OK) return -1;
  st->pred = pred;
  return 0;
}

void FLD_Close(FLD_State *st) {
  inflateEnd(&st->z);
  PRED_Close(st->pred);
  st->pred = nullptr;
}

int32_t FLD_Read(FLD_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  if (st->ended) return 0;
  st->z.next_out = out;
  st->z.avail_out = (uInt)room;
  while (st->z.avail_out > 0) {
    // Input that runs out before the stream's end finishes quietly, keeping what was decoded.
    if (src->cur >= src->end && (!src->more || src->more(src) < 0 || src->cur >= src->end)) {
      st->ended = 1;
      break;
    }
    st->z.next_in = (Bytef *)src->cur;
    st->z.avail_in = (uInt)(src->end - src->cur);
    int r = inflate(&st->z, Z_NO_FLUSH);
    // Hands unused input back, so after the stream's end the source stands just behind it.
    src->cur = st->z.next_in;
    if (r == Z_OK) continue;
    st->ended = 1;
    if (r == Z_STREAM_END) break;
    const char *what = r == Z_BUF_ERROR ? "not enought buffer room" : (r == Z_MEM_ERROR ? "out of memory" : (r == Z_DATA_ERROR ? "input data corrupted" : (r == Z_STREAM_ERROR ? "inconsistent stream structure" : (r == Z_NEED_DICT ? "dict request is unsupported" : "unknown ZLIB error code"))));
    CODEC_Post(src, "ERROR: FlateDecode_Read ", what);
    break;
  }
  int32_t n = room - (int32_t)st->z.avail_out;
  return st->pred ? Decode_Predictor(st->pred, out, n) : n;
}

int FLE_Open(FLE_State *st, int level) {
  memset(st, 0, sizeof *st);
  if (deflateInit(&st->z, level) != Z_OK) return -1;
  // Output points into the state itself, so the state must stay where it is once opened.
  st->z.next_out = st->out;
  st->z.avail_out = FLE_OUTSIZE;
  return 0;
}

void FLE_End(FLE_State *st) { deflateEnd(&st->z); }

namespace {

// Runs deflate over what it has been given; a full output buffer goes out
// whole. Answers deflate's last result, or -100 when the sink refused.
int run(FLE_State *st, int flush, CODEC_SinkFunc sink, void *ctx) {
  for (;;) {
    int r = deflate(&st->z, flush);
    if (st->z.avail_out == 0) {
      if (sink(ctx, st->out, FLE_OUTSIZE) < 0) return -100;
      st->z.next_out = st->out;
      st->z.avail_out = FLE_OUTSIZE;
      // A full buffer may hide pending output, so deflate runs again; Z_BUF_ERROR with space left
      // then just means nothing remained.
      if (r == Z_OK || r == Z_BUF_ERROR) continue;
    }
    if (flush == Z_FINISH && r == Z_OK) continue;
    return r;
  }
}

}  // namespace

int FLE_Write(FLE_State *st, const uint8_t *in, int32_t n, CODEC_SinkFunc sink, void *ctx) {
  if (n <= 0) return 0;
  st->any = 1;
  st->z.next_in = (Bytef *)in;
  st->z.avail_in = (uInt)n;
  int r = run(st, Z_NO_FLUSH, sink, ctx);
  // The caller's bytes are consumed by now, so no pointer to them is kept.
  st->z.next_in = nullptr;
  st->z.avail_in = 0;
  return r == -100 ? -1 : 0;
}

int FLE_Finish(FLE_State *st, CODEC_SinkFunc sink, void *ctx, CODEC_NoteFunc note) {
  // With no bytes written the sink gets nothing, not even a zlib header.
  if (!st->any) {
    if (note) note("WARNING: Closing null filled FlateEncode filter", "");
    return 0;
  }
  int r = run(st, Z_FINISH, sink, ctx);
  if (r == -100) return -1;
  if (r != Z_STREAM_END && note) note("ERROR:", "Error in deflate algorithm");
  int32_t used = FLE_OUTSIZE - (int32_t)st->z.avail_out;
  st->z.next_out = st->out;
  st->z.avail_out = FLE_OUTSIZE;
  // used is 0 when run has just sent a full buffer, which avoids an empty sink call.
  if (used > 0 && sink(ctx, st->out, used) < 0) return -1;
  return 0;
}
