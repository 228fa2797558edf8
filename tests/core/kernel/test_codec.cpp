// The byte codecs on their own: the edge cases of each format, window and
// source edges, and what bad data does.
#include <gtest/gtest.h>

#include "codec.h"
#include "codec_flate.h"
#include "codec_support.h"

using csup::Bytes;
using csup::bytes;
using csup::drain;
using csup::text;

namespace {

Bytes ahx(const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  AHX_State st{0};
  return drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return AHX_Decode(&st, s, o, r); }, in,
               room, piece);
}

Bytes a85(const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  A85_State st{0, 0};
  return drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return A85_Decode(&st, s, o, r); }, in,
               room, piece);
}

Bytes rle(const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  RLE_State st{0, -1};
  return drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return RLE_Decode(&st, s, o, r); }, in,
               room, piece);
}

Bytes lzw(const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  LZW_State *st = LZWOpen();
  Bytes out =
      drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); }, in, room, piece);
  LZWClose(st);
  return out;
}

Bytes lzw_encode(const Bytes &in, size_t piece = 1000) {
  LZWE_State st;
  LZWE_Init(&st);
  Bytes out;
  for (size_t i = 0; i < in.size(); i += piece) {
    int32_t n = (int32_t)std::min(piece, in.size() - i);
    Bytes part((size_t)LZWE_BOUND(n));
    part.resize((size_t)LZWE_Encode(&st, in.data() + i, n, part.data()));
    out.insert(out.end(), part.begin(), part.end());
  }
  uint8_t tail[4];
  int32_t k = LZWE_Finish(&st, tail);
  out.insert(out.end(), tail, tail + k);
  return out;
}

Bytes eexec(const Bytes &in, uint16_t key, int32_t room = 256, size_t piece = 4096) {
  EEX_State st{key};
  return drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return EEX_Decode(&st, s, o, r); }, in,
               room, piece);
}

Bytes pfb(const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  PFB_State st;
  PFB_Init(&st);
  return drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return PFB_Decode(&st, s, o, r); }, in,
               room, piece);
}

class Codec : public ::testing::Test {
 protected:
  void SetUp() override { csup::notes().clear(); }
};

TEST_F(Codec, ASCIIHex) {
  // clang-format off
  struct Case {
    const char *in, *out;
    bool warned;
  } cases[] = {
      {"4a 4B4>", "\x4a\x4b\x40", false},
      {"4x", "", true},
      {"41x2", "A", true},
      {"4\n\t 1\f42", "AB", false},   // blanks also inside a pair
      {"\x01 41 > 42", "A", false},   // bytes below 33 before a digit are skipped
      {"414", "A@", false},           // an odd last digit is completed with 0
      {"", "", false},
  };
  // clang-format on
  for (const Case &c : cases) {
    csup::notes().clear();
    for (int32_t room : {1, 2, 256}) {
      EXPECT_EQ(text(ahx(bytes(c.in), room, 1)), c.out) << c.in << " room " << room;
    }
    EXPECT_EQ(csup::noted("ASCIIHeXDecode Warning: ioerror"), c.warned) << c.in;
  }
}

TEST_F(Codec, ASCII85) {
  // clang-format off
  struct Case {
    std::string in, out;
    const char *message;
  } cases[] = {
      {"z~>", std::string(4, '\0'), nullptr},
      {"!!!!!", std::string(4, '\0'), nullptr},
      {"ab~>", std::string(1, (char)0xca), nullptr},  // 2^24 - 1 rounds up
      {"a~>", "", nullptr},
      {"87cURD]j7BEbo7~>", "Hello world", nullptr},
      {"87cUR D]j7\nBEb\r\no7~>", "Hello world", nullptr},  // white space anywhere
      {"FCfN8~>", "test", nullptr},
      {"z!<~>", std::string("\0\0\0\0\x01", 5), nullptr},
      {"FCfN8", "test", nullptr},                          // the source's end is the end
      {"FCfN8Gp", "test", nullptr},                        // ... and drops a partial group
      {"FCfN8{~>", "test", "Invalid data in input streem: {"},
      {"FC z~>", "", "Invalid data in input streem: z"},  // z inside a group
  };
  // clang-format on
  for (const Case &c : cases) {
    for (int32_t room : {4, 5, 256}) {
      csup::notes().clear();
      EXPECT_EQ(text(a85(bytes(c.in), room, 1)), c.out) << c.in << " room " << room;
      if (c.message) EXPECT_TRUE(csup::noted(c.message)) << c.in;
      else EXPECT_TRUE(csup::notes().empty()) << c.in << ": " << csup::notes()[0];
    }
  }
}

TEST_F(Codec, ASCII85BadEndMarker) {
  // Read inside a window, and looked at behind a full one.
  EXPECT_EQ(text(a85(bytes("FCfN8~x"), 256)), "test");
  EXPECT_TRUE(csup::noted("ASCII85Decode ERROR: Invalid end of data"));
  csup::notes().clear();
  EXPECT_EQ(text(a85(bytes("FCfN8~x"), 4)), "test");
  EXPECT_TRUE(csup::noted("ASCII85Decode ERROR: Invalid EOD"));
}

TEST_F(Codec, ASCII85EndMarkerBehindAFullWindow) {
  // Eight bytes exactly fill a window of 8: the marker right behind them is
  // read in the same call, and nothing after it is touched.
  Bytes in = bytes("FCfN8FCfN8~>rest");
  A85_State st{0, 0};
  CODEC_Src src;
  CODEC_MemSrc(&src, in.data(), in.size(), csup::note);
  uint8_t out[8];
  EXPECT_EQ(A85_Decode(&st, &src, out, 8), 8);
  EXPECT_EQ(st.digits, -1);
  EXPECT_EQ(std::string((const char *)src.cur, 4), "rest");
  EXPECT_EQ(A85_Decode(&st, &src, out, 8), 0);
  // Any other byte there is left for the next call.
  Bytes in2 = bytes("FCfN8FCfN8FCfN8~>");
  A85_State st2{0, 0};
  CODEC_MemSrc(&src, in2.data(), in2.size(), csup::note);
  EXPECT_EQ(A85_Decode(&st2, &src, out, 8), 8);
  EXPECT_EQ(A85_Decode(&st2, &src, out, 8), 4);
  EXPECT_EQ(std::string((const char *)out, 4), "test");
  EXPECT_TRUE(csup::notes().empty());
}

TEST_F(Codec, RunLength) {
  const Bytes in = {2, 65, 66, 67, 254, 90, 128, 0, 88};
  for (int32_t room : {1, 2, 3, 256})
    for (size_t piece : {1, 2, 100}) EXPECT_EQ(text(rle(in, room, piece)), "ABCZZZ");
  EXPECT_EQ(text(rle({129, 'x'})), std::string(128, 'x'));
  EXPECT_EQ(text(rle({127})), "");           // a literal run cut by the end
  EXPECT_EQ(text(rle({0, 'a', 200})), "a");  // a repeat run without its byte
  EXPECT_EQ(text(rle({})), "");
}

// A reader that takes just the decoded bytes (an image does) finds the
// end marker taken too when the last run fills the window: the source
// stands behind it, at what follows the data.
TEST_F(Codec, RunLengthTakesItsEndWithTheLastRun) {
  const Bytes in = {1, 'a', 'b', 254, 'c', 128, 'N'};
  for (int32_t room : {1, 2, 5})
    for (size_t piece : {1, 2, 100}) {
      csup::PieceSrc p;
      csup::piece_src(&p, in, piece);
      RLE_State st{0, -1};
      uint8_t out[8];
      int32_t n = 0;
      while (n < 5) {
        int32_t got = RLE_Decode(&st, &p.src, out + n, std::min<int32_t>(room, 5 - n));
        ASSERT_GT(got, 0) << room << " " << piece;
        n += got;
      }
      EXPECT_EQ(std::string((const char *)out, 5), "abccc");
      EXPECT_EQ(st.owed, -1) << room << " " << piece;
      ASSERT_EQ(CODEC_Get(&p.src), 'N') << room << " " << piece;
    }
}

TEST_F(Codec, LZWRoundTripThroughTheFramingEncoder) {
  for (size_t size : {0, 1, 251, 252, 253, 504, 505, 70000}) {
    Bytes data = csup::sample(size, (uint32_t)size);
    Bytes enc = lzw_encode(data);
    // Nine bits a byte and a clear code every 252: about 9/8 of the input.
    EXPECT_LE(enc.size(), size * 9 / 8 + size / 200 + 4) << size;
    for (int32_t room : {1, 7, 256})
      for (size_t piece : {1, 3, 4096}) ASSERT_EQ(lzw(enc, room, piece), data) << size;
  }
  EXPECT_TRUE(csup::notes().empty());
}

TEST_F(Codec, LZWWithoutLeadingClearLosesItsFirstByte) {
  // Codes 'a' 'b' 'c' EOD, nine bits each, without the clear code.
  Bytes data = bytes("abc");
  Bytes enc = lzw_encode(data);  // clear a b c eod
  // Codes of nine bits each, packed without a clear.
  auto bare = [](std::vector<uint32_t> codes) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t c : codes) {
      acc = acc << 9 | c;
      bits += 9;
      while (bits >= 8) out.push_back((uint8_t)(acc >> (bits -= 8)));
    }
    if (bits) out.push_back((uint8_t)(acc << (8 - bits)));
    return out;
  };
  EXPECT_EQ(text(lzw(enc)), "abc");
  EXPECT_EQ(text(lzw(bare({'a', 'b', 'c', LZW_EOD}))), "bc");
  // The lost code still heads the first entry ("ab", 258); "bb" (259) is
  // the code entered by its own use.
  EXPECT_EQ(text(lzw(bare({'a', 'b', 259, 258, 259, LZW_EOD}))), "bbbabbb");
}

TEST_F(Codec, LZWBadCodesStopWithTheirMessage) {
  // clang-format off
  struct Case {
    std::vector<uint32_t> codes;
    const char *out, *message;
  } cases[] = {
      {{256, 'a', 300}, "a", "Suffix code=300, out of table=258."},
      {{256, 258}, "", "Suffix code=258, out of table=258."},
      {{500, 'a'}, "", "Prefix code=500, out of table=258."},
      {{256, 'a', 259, 'b'}, "a", "Codes: Cur=259, Old=97, Next=258"},
  };
  // clang-format on
  for (const Case &c : cases) {
    csup::notes().clear();
    Bytes in;
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t code : c.codes) {
      acc = acc << 9 | code;
      bits += 9;
      while (bits >= 8) in.push_back((uint8_t)(acc >> (bits -= 8)));
      acc &= (1u << bits) - 1;
    }
    if (bits) in.push_back((uint8_t)(acc << (8 - bits)));
    EXPECT_EQ(text(lzw(in)), c.out);
    EXPECT_TRUE(csup::noted(c.message)) << c.message;
    EXPECT_TRUE(csup::noted("LZWDecode ERROR:  Codes: Cur="));
  }
}

TEST_F(Codec, LZWTableOverfullStops) {
  // After a clear, every code repeats the newest entry: the table fills up
  // and the width grows to 12 bits on the way; the 4096th entry is refused.
  Bytes in;
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code, int width) {
    acc = acc << width | code;
    bits += width;
    while (bits >= 8) in.push_back((uint8_t)(acc >> (bits -= 8)));
    acc &= (1ull << bits) - 1;
  };
  put(256, 9);
  put('x', 9);
  int width = 9;
  for (uint32_t next = 258; next < 4096; next++) {
    put(next, width);
    if (next + 1 >= (1u << width) - 1 && width < 12) width++;
  }
  put('x', 12);
  put(0, 8 - bits);
  Bytes out = lzw(in);
  EXPECT_TRUE(csup::noted("string table overfull."));
  // x, then strings of 2, 3, ... bytes of x for codes 258 to 4095.
  size_t expect = 1;
  for (size_t len = 2; len <= 4096 - 258 + 1; len++) expect += len;
  EXPECT_EQ(out.size(), expect);
}

TEST_F(Codec, Type1Ciphers) {
  Bytes plain = csup::sample(1000, 3);
  Bytes b = plain;
  uint16_t r = T1_Encrypt(b.data(), (int32_t)b.size(), T1_EEXEC_KEY);
  Bytes c = plain;
  EXPECT_EQ(cencrypt(c.data(), (int32_t)c.size(), T1_EEXEC_KEY), r & 0xFF);
  EXPECT_EQ(c, b);
  EXPECT_EQ(cdecrypt(c.data(), (int32_t)c.size(), T1_EEXEC_KEY), r);
  EXPECT_EQ(c, plain);
  uint16_t key = T1_EEXEC_KEY;
  Bytes one(plain.begin(), plain.begin() + 1);
  uint16_t r1 = T1_Encrypt(one.data(), 1, T1_EEXEC_KEY);
  EXPECT_EQ(bdecrypt(b[0], &key), plain[0]);  // one step, and the key moves on
  EXPECT_EQ(key, r1);

  // Four digits or white space after the leading white space make the
  // section hexadecimal text; then whatever is not a digit is skipped, also
  // between the two digits of a pair.
  std::string hex = "\r\n ";
  const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < b.size(); i++) {
    hex += digits[b[i] >> 4];
    if (i % 7 == 0) hex += "\r\n";
    hex += digits[b[i] & 15];
    if (i % 5 == 0) hex += " \t";
  }
  for (int32_t room : {1, 256})
    for (size_t piece : {1, 4096}) EXPECT_EQ(eexec(bytes(hex), T1_EEXEC_KEY, room, piece), plain);
  EXPECT_EQ(eexec(bytes(hex + "7"), T1_EEXEC_KEY), plain);  // a lone last digit is dropped
  std::string cut;                                          // white space in the lead bytes cuts the second pair
  for (uint8_t c : b) cut += std::string(1, digits[c >> 4]) + digits[c & 15];
  cut.insert(3, " ");
  for (int32_t room : {1, 256}) EXPECT_EQ(eexec(bytes(cut), T1_EEXEC_KEY, room, 1), plain);

  // Anything else is binary cipher, every byte of it (white space and digits
  // too) after the leading white space.
  Bytes cipher = {'\r', '\n'};
  Bytes lead = {'A', 'b', '1', 'x', '\n', '9', 0xFF, '\t'};
  Bytes clear = lead;
  cdecrypt(clear.data(), (int32_t)clear.size(), T1_EEXEC_KEY);
  clear.insert(clear.end(), plain.begin(), plain.end());
  Bytes enc = clear;
  T1_Encrypt(enc.data(), (int32_t)enc.size(), T1_EEXEC_KEY);
  ASSERT_EQ(Bytes(enc.begin(), enc.begin() + 8), lead);
  cipher.insert(cipher.end(), enc.begin(), enc.end());
  for (int32_t room : {1, 3, 256})
    for (size_t piece : {1, 4096}) EXPECT_EQ(eexec(cipher, T1_EEXEC_KEY, room, piece), clear);
  // Sections shorter than the four lead bytes.
  EXPECT_EQ(eexec(bytes(" 4"), T1_EEXEC_KEY), Bytes());
  Bytes two = {0xFF, 'x'}, two_clear = two;
  cdecrypt(two_clear.data(), 2, T1_EEXEC_KEY);
  EXPECT_EQ(eexec(two, T1_EEXEC_KEY), two_clear);
  EXPECT_EQ(eexec(Bytes(), T1_EEXEC_KEY), Bytes());
}

TEST_F(Codec, PFBSegmentsBecomePFAText) {
  Bytes in = {128, 1, 8, 0, 0, 0};
  for (char ch : std::string("abc\r\ndef")) in.push_back((uint8_t)ch);
  in.insert(in.end(), {128, 2, 0, 0, 0, 0});  // an empty segment does not end the data
  in.insert(in.end(), {128, 2, 3, 0, 0, 0, 0x00, 0xAB, 0xFF});
  in.insert(in.end(), {128, 1, 2, 0, 0, 0, '\r', 'x', 128, 3});
  in.insert(in.end(), {'t', 'a', 'i', 'l'});
  for (int32_t room : {2, 3, 256})
    for (size_t piece : {1, 4096}) EXPECT_EQ(text(pfb(in, room, piece)), "abc\n\ndef00ABFF\nx");
  EXPECT_EQ(text(pfb(bytes("%!PS-AdobeFont\r\nplain"))), "%!PS-AdobeFont\r\nplain");

  // A window never crosses a segment boundary.
  PFB_State st;
  PFB_Init(&st);
  CODEC_Src src;
  CODEC_MemSrc(&src, in.data(), in.size(), csup::note);
  uint8_t out[256];
  EXPECT_EQ(PFB_Decode(&st, &src, out, 256), 8);
  EXPECT_EQ(PFB_Decode(&st, &src, out, 256), 6);

  // A header that is not one switches to plain mode; an unknown type gives
  // nothing for that call.
  csup::notes().clear();
  Bytes odd = {128, 1, 1, 0, 0, 0, 'a', 'z', 'b'};
  EXPECT_EQ(text(pfb(odd)), "azb");
  EXPECT_TRUE(csup::noted("Strange PFb record ..."));
  csup::notes().clear();
  Bytes strange = {128, 1, 1, 0, 0, 0, 'a', 128, 9, 'b'};
  EXPECT_EQ(text(pfb(strange)), "a");
  EXPECT_TRUE(csup::noted("Strange PFB/PFA record type 9"));
  Bytes cut = {128, 2, 10, 0, 0, 0, 1, 2};  // a segment cut by the end of the file
  EXPECT_EQ(text(pfb(cut)), "0102");
}

// Rows of an image with a predictor applied, and what the decoder gives back.
Bytes predict(const Bytes &in, PRED_Params p, int32_t piece) {
  PRED_State *ps = PRED_Open(&p);
  EXPECT_NE(ps, nullptr);
  if (!ps) return {};
  Bytes out;
  for (size_t i = 0; i < in.size(); i += (size_t)piece) {
    Bytes w(in.begin() + (long)i, in.begin() + (long)std::min(in.size(), i + (size_t)piece));
    int32_t k = Decode_Predictor(ps, w.data(), (int32_t)w.size());
    out.insert(out.end(), w.begin(), w.begin() + k);
  }
  PRED_Close(ps);
  return out;
}

TEST_F(Codec, TIFFPredictorUndoesDifferencingPerColour) {
  // Two RGB rows of three pixels.
  const Bytes image = {10, 20, 30, 11, 22, 33, 9, 18, 40, 100, 0, 255, 101, 1, 0, 99, 255, 1};
  Bytes diff = image;
  for (size_t row = 0; row < 2; row++)
    for (size_t i = 8; i >= 3; i--) diff[row * 9 + i] = (uint8_t)(image[row * 9 + i] - image[row * 9 + i - 3]);
  for (int32_t piece : {1, 4, 18}) EXPECT_EQ(predict(diff, {2, 3, 3, 8}, piece), image);

  // Four-bit grey: the components of one byte depend on each other.
  const Bytes grey = {0x12, 0x34, 0x5F};  // components 1 2 3 4 5 F in one row of 6
  Bytes gdiff = {0x11, 0x11, 0x1A};
  EXPECT_EQ(predict(gdiff, {2, 6, 1, 4}, 1), grey);
}

TEST_F(Codec, PNGPredictorsPerRowTag) {
  // Rows of two 2-byte pixels, one row per PNG filter type, encoded here.
  const int bpp = 2, bpr = 4;
  const Bytes image = {1, 2, 3, 4, 10, 20, 30, 40, 200, 100, 50, 25, 7, 7, 255, 0, 9, 8, 7, 6};
  Bytes enc;
  Bytes prev(bpr, 0);
  for (int row = 0; row < 5; row++) {
    int type = row;
    enc.push_back((uint8_t)type);
    const uint8_t *cur = &image[(size_t)row * bpr];
    for (int i = 0; i < bpr; i++) {
      int a = i >= bpp ? cur[i - bpp] : 0, b = prev[(size_t)i], c = i >= bpp ? prev[(size_t)i - bpp] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      if (type == 4) {
        int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      enc.push_back((uint8_t)(cur[i] - pred));
    }
    prev.assign(cur, cur + bpr);
  }
  for (int predictor : {10, 12, 15})
    for (int32_t piece : {1, 3, 256}) EXPECT_EQ(predict(enc, {predictor, 2, 2, 8}, piece), image);
}

TEST_F(Codec, PredictorParametersOutOfRangeAreRefused) {
  // clang-format off
  const PRED_Params bad[] = {{3, 1, 1, 8},  {16, 1, 1, 8},        {2, 0, 1, 8},
                             {2, 1, 5, 8},  {2, 1, 1, 3},         {2, 1, 1, 16},
                             {12, 1 << 30, 4, 8}};
  // clang-format on
  for (const PRED_Params &p : bad) EXPECT_EQ(PRED_Open(&p), nullptr) << p.predictor;
}

TEST_F(Codec, FlateRoundTripAndErrors) {
  Bytes data = csup::sample(100000, 9);
  Bytes enc;
  FLE_State fe;
  ASSERT_EQ(FLE_Open(&fe, 1), 0);
  auto sink = [](void *ctx, const uint8_t *b, int32_t n) {
    ((Bytes *)ctx)->insert(((Bytes *)ctx)->end(), b, b + n);
    return 0;
  };
  for (size_t i = 0; i < data.size(); i += 256)
    ASSERT_EQ(FLE_Write(&fe, data.data() + i, (int32_t)std::min<size_t>(256, data.size() - i), sink, &enc), 0);
  ASSERT_EQ(FLE_Finish(&fe, sink, &enc, csup::note), 0);
  FLE_End(&fe);
  EXPECT_LT(enc.size(), data.size() / 2);

  auto inflate_all = [](const Bytes &in, int32_t room, size_t piece) {
    FLD_State st;
    EXPECT_EQ(FLD_Open(&st, nullptr), 0);
    Bytes out = drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return FLD_Read(&st, s, o, r); },
                      in, room, piece);
    FLD_Close(&st);
    return out;
  };
  for (int32_t room : {1, 256})
    for (size_t piece : {7, 4096}) EXPECT_EQ(inflate_all(enc, room, piece), data);

  Bytes corrupt = enc;
  corrupt[100] ^= 0x55;
  corrupt[101] ^= 0xAA;
  Bytes got = inflate_all(corrupt, 256, 4096);
  EXPECT_LT(got.size(), data.size());
  EXPECT_TRUE(csup::noted("ERROR: FlateDecode_Read input data corrupted"));
  EXPECT_TRUE(inflate_all(Bytes(enc.begin(), enc.begin() + 50), 256, 4096).size() < data.size());

  // Closing an encoder that never got a byte writes nothing at all.
  Bytes none;
  csup::notes().clear();
  ASSERT_EQ(FLE_Open(&fe, 1), 0);
  EXPECT_EQ(FLE_Finish(&fe, sink, &none, csup::note), 0);
  FLE_End(&fe);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(csup::noted("WARNING: Closing null filled FlateEncode filter"));
}

}  // namespace
