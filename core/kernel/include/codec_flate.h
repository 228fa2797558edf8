/* Flate coding through zlib, and the TIFF and PNG predictors that undo the
 * differencing of image rows after inflating. */
#ifndef CODEC_FLATE_H
#define CODEC_FLATE_H

#include <zlib.h>

#include "codec.h"

struct PRED_Params {
  int32_t predictor; /* 1 none, 2 TIFF, 10..15 PNG (a tag byte starts each row) */
  int32_t columns;
  int32_t colors; /* 1..4 */
  int32_t bpc;    /* 1, 2, 4 or 8 */
};

/* Rows longer than this are refused rather than allocated. */
#define PRED_MAXROW (1 << 24)

struct PRED_State {
  PRED_Params p;
  int32_t bpr;   /* bytes per row, without the tag */
  int32_t bpp;   /* bytes per pixel, at least 1 */
  int32_t algo;  /* of the current row */
  int32_t pos;   /* in the row; -1 while the tag byte is due */
  uint8_t *prev; /* the previous row, zero at the start */
  uint8_t *row;  /* the current row so far */
};

/* Null for parameters out of range or a row that does not fit. */
PRED_State *PRED_Open(const PRED_Params *params);
/* Undoes the prediction in place; answers the bytes kept (tags go). */
int32_t Decode_Predictor(PRED_State *ps, uint8_t *bytes, int32_t n);
void PRED_Close(PRED_State *ps);

struct FLD_State {
  z_stream z;
  int32_t ended;
  PRED_State *pred; /* null without a predictor */
};
/* 0, or -1 when zlib cannot start; the predictor state is handed over. */
int FLD_Open(FLD_State *st, PRED_State *pred);
int32_t FLD_Read(FLD_State *st, CODEC_Src *src, uint8_t *out, int32_t room);
void FLD_Close(FLD_State *st);

#define FLE_OUTSIZE 256
struct FLE_State {
  z_stream z;
  int32_t any; /* a byte was ever written */
  uint8_t out[FLE_OUTSIZE];
};
int FLE_Open(FLE_State *st, int level);
/* 0, or -1 when the sink refused the output. */
int FLE_Write(FLE_State *st, const uint8_t *in, int32_t n, CODEC_SinkFunc sink, void *ctx);
/* Ends the stream; a stream that never got a byte writes nothing at all. */
int FLE_Finish(FLE_State *st, CODEC_SinkFunc sink, void *ctx, CODEC_NoteFunc note);
void FLE_End(FLE_State *st);

#endif
