// What the fuzz targets share: a source over the input that hands out its
// bytes in pieces, and a loop that calls a decoder until it gives nothing.
#ifndef FUZZ_FEED_H
#define FUZZ_FEED_H

#include <stdlib.h>

#include <vector>

#include "codec.h"

namespace fuzzfeed {

struct Feed {
  CODEC_Src src;
  const uint8_t *data;
  size_t size, pos, piece;
};

inline int feed_more(CODEC_Src *s) {
  Feed *f = (Feed *)s->ctx;
  if (f->pos >= f->size) return -1;
  size_t n = f->size - f->pos < f->piece ? f->size - f->pos : f->piece;
  s->cur = f->data + f->pos;
  s->end = s->cur + n;
  f->pos += n;
  return 0;
}

inline void quiet(const char *, const char *) {}

// Decodes with windows of `room` until the decoder gives nothing or more
// than `limit` bytes have come out; returns how many did.
template <typename F>
size_t drain(const uint8_t *data, size_t size, int32_t room, size_t piece, size_t limit, F step) {
  Feed f{{nullptr, nullptr, feed_more, nullptr, quiet}, data, size, 0, piece};
  f.src.ctx = &f;
  std::vector<uint8_t> win((size_t)room);
  size_t total = 0;
  for (;;) {
    int32_t n = step(&f.src, win.data(), room);
    if (n < 0 || n > room) abort();
    if (n == 0) break;
    total += (size_t)n;
    if (total > limit) break;
  }
  return total;
}

}  // namespace fuzzfeed

#endif
