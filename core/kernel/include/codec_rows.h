/* For decoders that decode a row whole and hand it out in windows. */
#ifndef CODEC_ROWS_H
#define CODEC_ROWS_H

#include <stdint.h>
#include <string.h>

/* Copies what is left of the row from *pos, at most `room` bytes, to out;
 * returns how many. */
static inline int32_t CODEC_RowOut(const uint8_t *row, int32_t len, int32_t *pos, uint8_t *out, int32_t room) {
  int32_t k = len - *pos;
  if (k > room) k = room;
  if (k <= 0) return 0;
  memcpy(out, row + *pos, (size_t)k);
  *pos += k;
  return k;
}

#endif
