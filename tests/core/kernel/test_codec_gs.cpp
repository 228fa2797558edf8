// Streams written by Ghostscript's encode filters decode to the original
// bytes, and what our encoders write decodes in Ghostscript.
#include <gtest/gtest.h>

#include "codec.h"
#include "codec_flate.h"
#include "codec_support.h"

using csup::Bytes;

namespace {

class GsCodec : public ::testing::Test {
 protected:
  // The skip macro returns from SetUp and keeps the test body from running. Clearing the notes
  // lets a test assert that its own decoding left no message.
  void SetUp() override {
    if (!csup::have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    csup::notes().clear();
  }
};

// Runs one decoder over the input in windows of 256 bytes, with a fresh state for each call. A
// name that matches none of the four tests below falls through to Flate, and pred is used there
// alone.
Bytes decode_with(const char *filter, const Bytes &in, const PRED_Params *pred = nullptr) {
  std::string f = filter;
  if (f == "LZW") {
    LZW_State *st = LZWOpen();
    Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); }, in,
                            256, 256);
    LZWClose(st);
    return out;
  }
  if (f == "A85") {
    A85_State st{0, 0};
    return csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return A85_Decode(&st, s, o, r); }, in,
                       256, 256);
  }
  if (f == "AHX") {
    AHX_State st{0};
    return csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return AHX_Decode(&st, s, o, r); }, in,
                       256, 256);
  }
  if (f == "RLE") {
    RLE_State st{0, -1};
    return csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return RLE_Decode(&st, s, o, r); }, in,
                       256, 256);
  }
  FLD_State st;
  // Without pred a null predictor is passed, and the inflated bytes come out as they are.
  EXPECT_EQ(FLD_Open(&st, pred ? PRED_Open(pred) : nullptr), 0);
  Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return FLD_Read(&st, s, o, r); }, in,
                          256, 256);
  FLD_Close(&st);
  return out;
}

TEST_F(GsCodec, GhostscriptStreamsDecode) {
  // clang-format off
  struct Case {
    const char *ours, *gs;
  } cases[] = {
      {"LZW", "/LZWEncode filter"},
      {"A85", "/ASCII85Encode filter"},
      {"AHX", "/ASCIIHexEncode filter"},
      {"RLE", "0 /RunLengthEncode filter"},
      {"Flate", "/FlateEncode filter"},
  };
  // clang-format on
  for (size_t size : {0, 1, 5000, 300000}) {
    Bytes data = csup::sample(size, (uint32_t)size + 7);
    for (const Case &c : cases) {
      Bytes enc = csup::gs_filter(data, c.gs, true);
      // An empty encoding is let through for empty data alone; for the other sizes it would mean
      // that gs gave nothing.
      if (size > 0) {
        ASSERT_FALSE(enc.empty()) << c.gs;
      }
      EXPECT_EQ(decode_with(c.ours, enc), data) << c.gs << " of " << size << " bytes";
    }
  }
  // The streamed text is evaluated on failure alone, so index 0 is read just when there is a
  // message.
  EXPECT_TRUE(csup::notes().empty()) << csup::notes()[0];
}

// Runs (a picture's flat areas) make table strings thousands of bytes
// long, each the one before and a byte: they decode whole, read in any
// pieces.
TEST_F(GsCodec, LZWLongRunsFromGhostscript) {
  // The parts add up to 460000 bytes: one repeated byte, a repeating triple, an alternating pair,
  // noise that breaks the runs, then zeros.
  Bytes data(120000, 0xFF);
  for (int i = 0; i < 60000; i++) data.insert(data.end(), {0x12, 0x34, 0x56});
  for (int i = 0; i < 40000; i++) data.push_back(i % 2 ? 'a' : 'b');
  Bytes noise = csup::sample(30000, 11);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 90000, 0);
  Bytes enc = csup::gs_filter(data, "/LZWEncode filter", true);
  ASSERT_FALSE(enc.empty());
  // Checks the test's own input: packing below 115000 bytes shows that codes stand for long
  // strings.
  EXPECT_LT(enc.size(), data.size() / 4) << "Ghostscript's strings grew long";
  // With room for one byte a string is given out over many calls, so the decoder must remember its
  // place in it. With pieces of one byte every code, being 9 to 12 bits wide, is split between
  // windows.
  for (int32_t room : {1, 7, 65536})
    for (size_t piece : {1, 4096}) {
      LZW_State *st = LZWOpen();
      Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); }, enc,
                              room, piece);
      LZWClose(st);
      ASSERT_EQ(out, data) << "room " << room << ", pieces of " << piece;
    }
  EXPECT_TRUE(csup::notes().empty());
}

TEST_F(GsCodec, FlateWithPredictorsFromGhostscript) {
  // clang-format off
  struct Case {
    int predictor, columns, colors, bpc;
  } cases[] = {
      {2, 37, 3, 8},  {2, 50, 1, 8},  {2, 19, 4, 8},  {2, 33, 1, 4}, {2, 30, 3, 2},  {2, 70, 1, 1},
      {10, 37, 3, 8}, {11, 37, 3, 8}, {12, 37, 3, 8}, {13, 37, 3, 8}, {14, 37, 3, 8}, {15, 37, 3, 8},
      {15, 64, 1, 8}, {15, 21, 4, 8}, {15, 45, 1, 1}, {15, 13, 3, 4}, {14, 9, 2, 8},  {13, 100, 1, 2},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Rows are padded to whole bytes: 45 columns of one bit take (45 + 7) / 8 = 6 bytes, with 3
    // bits of padding. The sample data fills the padding too, and the comparison covers it.
    int bpr = (c.columns * c.colors * c.bpc + 7) / 8;
    Bytes image = csup::sample((size_t)bpr * 40, (uint32_t)(c.predictor * 100 + c.columns));
    std::string params = "<< /Predictor " + std::to_string(c.predictor) + " /Columns " +
                         std::to_string(c.columns) + " /Colors " + std::to_string(c.colors) +
                         " /BitsPerComponent " + std::to_string(c.bpc) + " >> /FlateEncode filter";
    Bytes enc = csup::gs_filter(image, params, true);
    ASSERT_FALSE(enc.empty()) << params;
    // The compressed stream does not carry the predictor's parameters, so the decoder must get the
    // same four values as the encoder's dictionary.
    PRED_Params p{c.predictor, c.columns, c.colors, c.bpc};
    EXPECT_EQ(decode_with("Flate", enc, &p), image) << params;
  }
}

TEST_F(GsCodec, PythonZlibStreamsInflate) {
  if (!csup::have("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  csup::Scratch s;
  Bytes data = csup::sample(200000, 77);
  csup::write_file(s.path("in.bin"), data);
  // Level 0 stores the data uncompressed. A stored block holds at most 65535 bytes, so these
  // 200000 need at least four, and the decoder must go from one to the next.
  for (int level : {0, 1, 6, 9}) {
    std::string out = s.path("z" + std::to_string(level));
    CommandResult r = run_command("/usr/bin/python3 -c \"import zlib,sys; open(sys.argv[2],'wb')"
                                  ".write(zlib.compress(open(sys.argv[1],'rb').read(), " +
                                  std::to_string(level) + "))\" " + shell_quote(s.path("in.bin")) +
                                  " " + shell_quote(out));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(decode_with("Flate", csup::read_file(out)), data) << "level " << level;
  }
}

// The context must point to a live Bytes, which grows by each block the encoder hands over.
int sink(void *ctx, const uint8_t *b, int32_t n) {
  ((Bytes *)ctx)->insert(((Bytes *)ctx)->end(), b, b + n);
  return 0;
}

TEST_F(GsCodec, OurEncodersDecodeInGhostscript) {
  for (size_t size : {1, 252, 253, 5000, 300000}) {
    Bytes data = csup::sample(size, (uint32_t)size + 3);

    LZWE_State le;
    LZWE_Init(&le);
    // The encoder writes through a bare pointer, so the buffer has its full size beforehand.
    // Finish goes on at offset n, and the resize then cuts off what was not written.
    Bytes lzw((size_t)LZWE_BOUND(size) + 4);
    int32_t n = LZWE_Encode(&le, data.data(), (int32_t)size, lzw.data());
    n += LZWE_Finish(&le, lzw.data() + n);
    lzw.resize((size_t)n);
    EXPECT_EQ(csup::gs_filter(lzw, "/LZWDecode filter", false), data) << size;

    FLE_State fe;
    Bytes flate;
    ASSERT_EQ(FLE_Open(&fe, 1), 0);
    // Feeds pieces of 256 bytes and a shorter last one: 5000 bytes make 19 full pieces and one of
    // 136.
    for (size_t i = 0; i < size; i += 256)
      FLE_Write(&fe, data.data() + i, (int32_t)std::min<size_t>(256, size - i), sink, &flate);
    // Finish must come before End and before the comparison, since it writes out what the encoder
    // still holds.
    FLE_Finish(&fe, sink, &flate, csup::note);
    FLE_End(&fe);
    EXPECT_EQ(csup::gs_filter(flate, "/FlateDecode filter", false), data) << size;
  }
}

}  // namespace
