// libFuzzer target for the fax and JPEG decoders. The first byte picks the
// decoder and the fax parameters, the second the window size and how the
// source hands out its bytes; the rest is the data.
#include <stdlib.h>

#include <vector>

#include "codec_dct.h"
#include "codec_fax.h"

namespace {

struct Feed {
  CODEC_Src src;
  const uint8_t *data;
  size_t size, pos, piece;
};

int feed_more(CODEC_Src *s) {
  Feed *f = (Feed *)s->ctx;
  if (f->pos >= f->size) return -1;
  size_t n = f->size - f->pos < f->piece ? f->size - f->pos : f->piece;
  s->cur = f->data + f->pos;
  s->end = s->cur + n;
  f->pos += n;
  return 0;
}

void quiet(const char *, const char *) {}

template <typename F>
void drain(const uint8_t *data, size_t size, int32_t room, size_t piece, F step) {
  Feed f{{nullptr, nullptr, feed_more, nullptr, quiet}, data, size, 0, piece};
  f.src.ctx = &f;
  std::vector<uint8_t> win((size_t)room);
  size_t total = 0;
  for (;;) {
    int32_t n = step(&f.src, win.data(), room);
    if (n < 0 || n > room) abort();
    if (n == 0) break;
    total += (size_t)n;
    if (total > (size_t)16 << 20) break;  // a large image declared by a few bytes: enough seen
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  if (size < 4) return 0;
  const int32_t room = 1 + in[1] % 8 * 37;
  const size_t piece = 1 + (size_t)(in[1] >> 3) * 9;
  if (in[0] & 1) {
    DCT_State *st = DCT_Open();
    drain(in + 2, size - 2, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return DCT_Decode(st, s, o, r); });
    DCT_Close(st);
    return 0;
  }
  static const int32_t ks[] = {-1, 0, 1, 4};
  const int32_t columns = 1 + (in[2] | in[3] << 8) % 2048;
  FAX_State *st = FAX_Open(ks[in[0] >> 1 & 3], columns, in[0] >> 3 & 1, in[0] >> 4 & 1);
  if (!st) abort();
  drain(in + 4, size - 4, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return FAX_Decode(st, s, o, r); });
  FAX_Close(st);
  return 0;
}
