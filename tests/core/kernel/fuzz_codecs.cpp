// libFuzzer target for the decode codecs. The first byte picks the codec,
// the second the window size and how the source hands out its bytes; the
// rest is the data. Round trips through our encoders must give the data back.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "codec.h"
#include "codec_flate.h"
#include "fuzz_feed.h"
#include "idea.h"

namespace {

using fuzzfeed::Feed;
using fuzzfeed::feed_more;
using fuzzfeed::quiet;

// No decoder of these inputs gives more than this.
template <typename F>
size_t drain(const uint8_t *data, size_t size, int32_t room, size_t piece, F step) {
  // The shared loop stops as soon as its total passes the limit and returns that total, so a
  // result above 64 MiB means the decoder was still producing and is treated as a runaway. A
  // negative count, or one larger than the window, already aborts inside the loop.
  const size_t limit = (size_t)64 << 20;
  size_t total = fuzzfeed::drain(data, size, room, piece, limit, step);
  if (total > limit) abort();
  return total;
}

// FLE_Write and FLE_Finish both get the same vector as ctx, so their output joins into one stream
// in call order.
int sink(void *ctx, const uint8_t *b, int32_t n) {
  std::vector<uint8_t> *v = (std::vector<uint8_t> *)ctx;
  v->insert(v->end(), b, b + n);
  return 0;
}

// Encodes the input with LZW and then with Flate, decodes each result through a source of tiny
// pieces, and aborts unless the bytes match. Size 0 goes through both as well.
void round_trips(const uint8_t *data, size_t size) {
  LZWE_State le;
  LZWE_Init(&le);
  std::vector<uint8_t> enc((size_t)LZWE_BOUND(size) + 4);
  int32_t n = LZWE_Encode(&le, data, (int32_t)size, enc.data());
  // The finishing bytes go right behind the encoded ones in the same buffer, so n must cover both
  // before it becomes the feed's size.
  n += LZWE_Finish(&le, enc.data() + n);
  LZW_State *st = LZWOpen();
  std::vector<uint8_t> back;
  Feed f{{nullptr, nullptr, feed_more, nullptr, quiet}, enc.data(), (size_t)n, 0, 7};
  // The callback finds its Feed through ctx, which can only be set once f has its address.
  f.src.ctx = &f;
  uint8_t win[256];
  int32_t k;
  while ((k = LZWRead(st, &f.src, win, 256)) > 0) back.insert(back.end(), win, win + k);
  LZWClose(st);
  // The size test keeps memcmp away from the possibly null pointer of an empty vector.
  if (back.size() != size || (size && memcmp(back.data(), data, size))) abort();

  FLE_State fe;
  std::vector<uint8_t> z;
  if (FLE_Open(&fe, 1) != 0) abort();
  FLE_Write(&fe, data, (int32_t)size, sink, &z);
  FLE_Finish(&fe, sink, &z, quiet);
  FLE_End(&fe);
  FLD_State fd;
  FLD_Open(&fd, nullptr);
  back.clear();
  Feed g{{nullptr, nullptr, feed_more, nullptr, quiet}, z.data(), z.size(), 0, 5};
  g.src.ctx = &g;
  while ((k = FLD_Read(&fd, &g.src, win, 256)) > 0) back.insert(back.end(), win, win + k);
  FLD_Close(&fd);
  if (back.size() != size || (size && memcmp(back.data(), data, size))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  if (size < 2) return 0;
  const int which = in[0] % 10;
  // With in[1] = 10, room is 1 + 2 * 37 = 75 and piece is 1 + 1 * 9 = 10.
  const int32_t room = 1 + in[1] % 8 * 37;  // 1 to 260
  const size_t piece = 1 + (size_t)(in[1] >> 3) * 9;
  const uint8_t *data = in + 2;
  size = size - 2;
  switch (which) {
    case 0: {
      // The state lives outside the lambda and is captured by reference, so decoding resumes where
      // the previous window ended.
      AHX_State st{0};
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return AHX_Decode(&st, s, o, r); });
      break;
    }
    case 1: {
      A85_State st{0, 0};
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return A85_Decode(&st, s, o, r); });
      break;
    }
    case 2: {
      RLE_State st{0, -1};
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return RLE_Decode(&st, s, o, r); });
      break;
    }
    case 3: {
      LZW_State *st = LZWOpen();
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); });
      LZWClose(st);
      break;
    }
    case 4:
    case 5: {
      // Predictor parameters from the data's first bytes.
      PRED_State *ps = nullptr;
      // With fewer than four bytes, case 5 runs without a predictor, just as case 4 does.
      if (which == 5 && size >= 4) {
        static const int preds[] = {1, 2, 10, 11, 12, 13, 14, 15};
        static const int bpcs[] = {1, 2, 4, 8};
        // Bytes 3, 9, 2, 3 give {11, 10, 3, 8}; each combination must be accepted by PRED_Open.
        PRED_Params p{preds[data[0] % 8], 1 + data[1] % 64, 1 + data[2] % 4, bpcs[data[3] % 4]};
        ps = PRED_Open(&p);
        if (!ps) abort();
        data += 4;
        size -= 4;
      }
      FLD_State st;
      if (FLD_Open(&st, ps) != 0) abort();
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return FLD_Read(&st, s, o, r); });
      FLD_Close(&st);
      break;
    }
    case 6: {
      EEX_State st{T1_EEXEC_KEY};
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return EEX_Decode(&st, s, o, r); });
      break;
    }
    case 7: {
      PFB_State st;
      PFB_Init(&st);
      drain(data, size, room, piece, [&](CODEC_Src *s, uint8_t *o, int32_t r) { return PFB_Decode(&st, s, o, r); });
      break;
    }
    case 8: {
      // Deciphering whole blocks in place never goes past the rounded count.
      static const uint16_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      std::vector<uint8_t> buf(data, data + size);
      int32_t words = (int32_t)(size / 2);
      // For size 11, words is 5 and the buffer grows to 16 + 1 bytes; adding the odd byte keeps
      // resize from ever cutting the input.
      buf.resize(((size_t)words + 3) / 4 * 8 + (size & 1));
      decipher_str(buf.data(), buf.data(), key, words);
      break;
    }
    default:
      round_trips(data, size);
      break;
  }
  return 0;
}
