// libFuzzer target for the fax, JPEG and PK glyph decoders. The first byte
// picks the decoder and the fax parameters, the second the window size and how the
// source hands out its bytes; the rest is the data.
#include <stdlib.h>

#include "codec_dct.h"
#include "codec_fax.h"
#include "codec_pk.h"
#include "fuzz_feed.h"

namespace {

// A large image declared by a few bytes: this much of it is enough.
const size_t kLimit = (size_t)16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  if (size < 4) return 0;
  const int32_t room = 1 + in[1] % 8 * 37;
  const size_t piece = 1 + (size_t)(in[1] >> 3) * 9;
  if (in[0] & 0x80) {
    CODEC_Src src;
    CODEC_MemSrc(&src, in + 1, size - 1, fuzzfeed::quiet);
    PK_Glyph g;
    for (int r; (r = PK_Decode(&src, &g)) != -1; PK_Free(&g))
      if (r == 0 && g.size != (size_t)((g.width + 7) / 8) * (size_t)g.height) abort();
    return 0;
  }
  if (in[0] & 1) {
    DCT_State *st = DCT_Open();
    fuzzfeed::drain(in + 2, size - 2, room, piece, kLimit, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return DCT_Decode(st, s, o, r); });
    DCT_Close(st);
    return 0;
  }
  static const int32_t ks[] = {-1, 0, 1, 4};
  const int32_t columns = 1 + (in[2] | in[3] << 8) % 2048;
  FAX_State *st = FAX_Open(ks[in[0] >> 1 & 3], columns, in[0] >> 3 & 1, in[0] >> 4 & 1);
  if (!st) abort();
  fuzzfeed::drain(in + 4, size - 4, room, piece, kLimit, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return FAX_Decode(st, s, o, r); });
  FAX_Close(st);
  return 0;
}
