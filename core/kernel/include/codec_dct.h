/* JPEG decoding over libjpeg, as a codec over a CODEC_Src: decoded rows,
 * output width x components bytes each. Every decoder has its own error
 * and source managers, so decoders read in turn never mix their sources
 * or their recovery points. */
#ifndef CODEC_DCT_H
#define CODEC_DCT_H

#include <stdint.h>

#include "codec.h"

/* Rows longer than this end the data: the filter window length is 16-bit. */
#define DCT_MAXROW 65535
/* Images with more pixels than this are refused before decoding starts. */
#define DCT_MAXPIXELS ((int64_t)1 << 28)

struct DCT_State;

DCT_State *DCT_Open(void);
void DCT_Close(DCT_State *st);
/* The decoder starts on the first call. 0 once the data has ended or the
 * stream failed, which it reports through the source's note function. */
int32_t DCT_Decode(DCT_State *st, CODEC_Src *src, uint8_t *out, int32_t room);
int DCT_Ended(const DCT_State *st);

#endif
