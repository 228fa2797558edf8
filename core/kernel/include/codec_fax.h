/* CCITT Group 3 and Group 4 fax decoding (T.4 one- and two-dimensional,
 * T.6), as a codec over a CODEC_Src: one row is decoded whole into a row
 * buffer, which then goes out in windows. */
#ifndef CODEC_FAX_H
#define CODEC_FAX_H

#include <stdint.h>

#include "codec.h"

/* Rows are held as 16-bit changing positions with two closing entries. */
#define FAX_MAXCOLUMNS 65533

struct FAX_State;

/* K < 0 Group 4, 0 one-dimensional, > 0 mixed. Null for columns outside
 * 1..FAX_MAXCOLUMNS or when memory is short. */
FAX_State *FAX_Open(int32_t k, int32_t columns, int byte_align, int black_is_1);
void FAX_Close(FAX_State *st);
/* Bytes of decoded rows, each row (columns + 7) / 8 bytes, 1 for white
 * unless black_is_1; 0 once the data has ended or stopped on bad codes. */
int32_t FAX_Decode(FAX_State *st, CODEC_Src *src, uint8_t *out, int32_t room);
int FAX_Ended(const FAX_State *st);

#endif
