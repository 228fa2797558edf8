// The byte writers: line ends, numbers, names, strings in PDF and SVG
// output, and UTF-16 titles.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <cmath>
#include <random>

#include "writer_env.h"

namespace {

using wenv::Capture;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += (char)b;
  return s;
}

// Runs a string writer against a capture in the given output kind.
template <typename F>
std::string written(int kind, F write) {
  Capture c;
  PDF.output = &c.f;
  PDF.kind = kind;
  PDF.encrypt = 0;
  write();
  PDF.output = nullptr;
  return c.out();
}

TEST(WriterPrim, TextGetsCRBeforeLFAndLastBOLFollowsIt) {
  Capture c;
  psputs(&c.f, "a\nb");
  EXPECT_EQ(c.out(), bytes({97, 13, 10, 98}));
  EXPECT_EQ(LastBOL, 3);
  LFtoCRLF = 0;
  Capture d;
  psputs(&d.f, "x\ny\n");
  LFtoCRLF = 1;
  EXPECT_EQ(d.out(), "x\ny\n");
  EXPECT_EQ(LastBOL, 4);
}

TEST(WriterPrim, Numbers) {
  // clang-format off
  struct Row {
    float v;
    const char *text;
  } rows[] = {
      {0.00001f, "0"},
      {-0.00005f, "0"},
      {0.0001f, "0"},  // the float below 0.0001
      {0.5f, "0.5"},
      {100000, "100000"},
      {123456, "123456"},
      {1234567, "1234567.000000"},
      {-2.25f, "-2.25"},
      {1e-3f, "0.001"},
      {3.14159265f, "3.1416"},
      {1.03125f, "1.0312"},
      {1.09375f, "1.0938"},  // halves to even
      {99999.5f, "99999.5"},
      {9.99996f, "10"},
      {-0.00012345f, "-0.00012345"},
      {12.5f, "12.5"},
      {65536, "65536"},
  };
  // clang-format on
  for (const Row &r : rows) {
    Capture c;
    psputf(&c.f, r.v);
    EXPECT_EQ(c.out(), r.text) << r.v;
  }
  // Every number is written as printf's "%.5g" (else "%g", else "%f")
  // writes it.
  std::mt19937 random(20251217);
  for (int i = 0; i < 200000; i++) {
    // Sign and digits at random, the binade from 2^-17 to 2^32.
    uint32_t bits = (uint32_t)(random() & 0x807FFFFFu) | (uint32_t)(110 + random() % 50) << 23;
    float v;
    memcpy(&v, &bits, sizeof v);
    double d = v;
    char want[400] = "0";
    if (fabs(d) >= 0.0001) {
      snprintf(want, sizeof want, "%.5g", d);
      if (strchr(want, 'e')) snprintf(want, sizeof want, "%g", d);
      if (strchr(want, 'e')) snprintf(want, sizeof want, "%f", d);
    }
    Capture c;
    psputf(&c.f, v);
    ASSERT_EQ(c.out(), want) << std::hexfloat << d;
  }
  for (long v : {0L, 7L, -9L, 10L, LONG_MAX, LONG_MIN}) {
    Capture c;
    psputl(&c.f, v);
    EXPECT_EQ(c.out(), std::to_string(v));
  }
  Capture c;
  psputfb(&c.f, 2);
  psputl(&c.f, -1234567890L);
  psputs(&c.f, " ");
  psputi(&c.f, 42);
  psputh(&c.f, 0x1AB);
  EXPECT_EQ(c.out(), "2 -1234567890 42AB");
}

TEST(WriterPrim, NamesEscapeDelimitersBlanksAndControls) {
  // clang-format off
  struct Row {
    std::string name, text;
  } rows[] = {
      {"A B/C#", "/A#20B#2FC#23"},
      {"", "/"},
      {"Plain-Name_1.x", "/Plain-Name_1.x"},
      {"%()<>[]", "/#25#28#29#3C#3E#5B#5D"},
      {bytes({1, 127, 200}), "/#01#7F#C8"},
  };
  // clang-format on
  for (const Row &r : rows) {
    Capture c;
    psputn(&c.f, r.name.c_str());
    EXPECT_EQ(c.out(), r.text) << r.name;
  }
}

TEST(WriterPrim, LiteralStringsInPDFAndCharacterDataInSVG) {
  std::string b = bytes({0, 40, 200});
  EXPECT_EQ(written(PDFW_PDF, [&] { PDFWrite_CString((const uint8_t *)b.data(), 3); }),
            "(\\000\\(\\310)");
  std::string all = "a)\\\n~" + bytes({127});
  EXPECT_EQ(written(PDFW_PS, [&] { PDFWrite_CString((const uint8_t *)all.data(), (int)all.size()); }),
            "(a\\)\\\\\\012~\\177)");
  std::string s = bytes({60, 97, 38, 7, 62, 255});
  EXPECT_EQ(written(PDFW_SVG, [&] { PDFWrite_CString((const uint8_t *)s.data(), (int)s.size()); }),
            "&lt;a&amp;&#xe0007;&gt;&#xff;");
  Capture c;
  psputCS(&c.f, '(');
  psputCS(&c.f, 10);
  EXPECT_EQ(c.out(), "\\(\\012");
}

TEST(WriterPrim, UTF16TitlesInPDFDocEncodingOrHex) {
  // clang-format off
  struct Row {
    std::string title, text;
  } rows[] = {
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0x22}), "(A\\200)"},
      {bytes({0xFF, 0xFE, 0x41, 0x00, 0x22, 0x20}), "(A\\200)"},
      {bytes({0xFE, 0xFF, 0x04, 0x10}), "<FEFF0410>"},
      {bytes({0xFE, 0xFF, 0x22, 0x15}), "(\\207)"},   // U+2215 is code 135
      {bytes({0xFE, 0xFF, 0x00, 0xAD}), "<FEFF00AD>"},  // 173 has no character
      {"Plain (title)", "(Plain \\(title\\))"},
  };
  // clang-format on
  for (const Row &r : rows)
    EXPECT_EQ(written(PDFW_PDF, [&] { PDFWrite_UniString((const uint8_t *)r.title.data(), (int)r.title.size()); }),
              r.text);
}

TEST(WriterPrim, UTF16TitlesForHTML) {
  std::string t = bytes({0xFE, 0xFF, 0x00, 0x41, 0x04, 0x10});
  EXPECT_EQ(written(PDFW_SVG, [&] { SVGWrite_UniString((const uint8_t *)t.data(), 6); }), "A&#x410;");
  std::string plain = "a<b";
  EXPECT_EQ(written(PDFW_SVG, [&] { SVGWrite_UniString((const uint8_t *)plain.data(), 3); }), "a<b");
}

// This binary sets no option: these are the values a document without
// flags is written with.
TEST(WriterPrim, OptionDefaults) {
  EXPECT_EQ(PDF_Compression, 9);
  EXPECT_EQ(Embed_Fonts, 1);
  EXPECT_EQ(PDF_CompressFonts | Always_RecomputeCS | Generate_Cmaps | PDF_EmbedStdFonts, 0);
  // Mirrored, inverted and CMYK output only when asked for.
  EXPECT_EQ(PDF_MirrorImage | PDF_NegativeImage | PDF_CMYKOutput, 0);
}

TEST(WriterPrim, OffsetsCountAcrossFlushes) {
  Capture c;
  std::string line(300, 'x');
  psputs(&c.f, line.c_str());
  psputs(&c.f, "\n");
  EXPECT_EQ(PDF_Offset(&c.f), 302);
  EXPECT_EQ(LastBOL, 302);
  EXPECT_EQ(c.out().size(), 302u);
}

}  // namespace
