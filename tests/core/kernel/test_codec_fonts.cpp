// PFBDecode and eexecDecode on Type 1 fonts from Debian's packages, against
// t1utils.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "codec.h"
#include "codec_support.h"

using csup::Bytes;

namespace {

const char *fonts[] = {
    "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb",
    "/usr/share/fonts/X11/Type1/StandardSymbolsPS.pfb",
    "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/symbols/msbm7.pfb",
};

std::string pfb_to_pfa(const Bytes &pfb) {
  PFB_State st;
  PFB_Init(&st);
  return csup::text(csup::drain(
      [&](CODEC_Src *s, uint8_t *o, int32_t r) { return PFB_Decode(&st, s, o, r); }, pfb, 256, 256));
}

// Without white space and in one letter case: the hexadecimal part of
// t1ascii's output is broken into lines and in lower case.
std::string folded(const std::string &s) {
  std::string f;
  for (char c : s)
    if (!isspace((unsigned char)c)) f += (char)tolower((unsigned char)c);
  return f;
}

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!csup::have("t1ascii") || !csup::have("t1disasm"))
      GTEST_SKIP() << "t1utils (t1ascii, t1disasm) are not installed";
  }
};

TEST_F(Fonts, PFBDecodeAgreesWithT1ascii) {
  int tried = 0;
  for (const char *font : fonts) {
    Bytes pfb = csup::read_file(font);
    if (pfb.empty()) continue;
    tried++;
    std::string ours = pfb_to_pfa(pfb);
    CommandResult r = run_command("t1ascii " + shell_quote(font), false);
    ASSERT_EQ(r.status, 0);
    // The clear text up to eexec is the same byte for byte.
    size_t cut = ours.find("eexec");
    ASSERT_NE(cut, std::string::npos) << font;
    EXPECT_EQ(ours.substr(0, cut), r.out.substr(0, cut)) << font;
    EXPECT_EQ(folded(ours), folded(r.out)) << font;
  }
  if (!tried) GTEST_SKIP() << "no PFB font of fonts-urw-base35 or texlive-base found";
}

TEST_F(Fonts, EexecDecodeGivesThePrivateDictionary) {
  int tried = 0;
  for (const char *font : fonts) {
    Bytes pfb = csup::read_file(font);
    if (pfb.empty()) continue;
    tried++;
    std::string pfa = pfb_to_pfa(pfb);
    size_t at = pfa.find("eexec");
    ASSERT_NE(at, std::string::npos);
    Bytes hex(pfa.begin() + (long)at + 5, pfa.end());
    EEX_State st{T1_EEXEC_KEY};
    std::string clear = csup::text(csup::drain(
        [&](CODEC_Src *s, uint8_t *o, int32_t r) { return EEX_Decode(&st, s, o, r); }, hex, 256, 100));
    ASSERT_GT(clear.size(), 4u);
    clear.erase(0, 4);  // the four random lead bytes

    // Every clear line that t1disasm shows from /Private up to the first
    // charstring stands in our text as it is.
    CommandResult r = run_command("t1disasm " + shell_quote(font), false);
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out.substr(r.out.find("/Private")));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
      if (line.find("Subrs") != std::string::npos || line.find("CharStrings") != std::string::npos) break;
      EXPECT_NE(clear.find(line), std::string::npos) << font << ": " << line;
      checked++;
    }
    EXPECT_GT(checked, 5) << font;
    EXPECT_EQ(clear.rfind("dup", 0), 0u) << font;  // no lead byte left over
    EXPECT_LT(clear.find("/Private"), 8u) << font;
    EXPECT_NE(clear.find("mark currentfile closefile"), std::string::npos) << font;
  }
  if (!tried) GTEST_SKIP() << "no PFB font of fonts-urw-base35 or texlive-base found";
}

TEST_F(Fonts, BinaryPFAOfUrwBase35PassesThrough) {
  // The .t1 files of fonts-urw-base35 are PFA text with a binary eexec part:
  // no 128 at the start, so they pass unchanged; t1binary's PFB of the same
  // font decodes to t1ascii's text.
  const char *t1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  Bytes raw = csup::read_file(t1);
  if (raw.empty() || !csup::have("t1binary")) GTEST_SKIP() << "fonts-urw-base35 or t1binary missing";
  EXPECT_EQ(pfb_to_pfa(raw), csup::text(raw));
  csup::Scratch s;
  ASSERT_EQ(run_command("t1binary " + shell_quote(t1) + " " + shell_quote(s.path("f.pfb"))).status, 0);
  CommandResult r = run_command("t1ascii " + shell_quote(s.path("f.pfb")), false);
  EXPECT_EQ(folded(pfb_to_pfa(csup::read_file(s.path("f.pfb")))), folded(r.out));
}

TEST_F(Fonts, BinaryEexecOfUrwBase35Decodes) {
  // The binary eexec part of a .t1 file and t1ascii's hexadecimal form of
  // the same font decode to the same clear text.
  const char *t1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  Bytes raw = csup::read_file(t1);
  if (raw.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  CommandResult r = run_command("t1ascii " + shell_quote(t1), false);
  ASSERT_EQ(r.status, 0);
  auto clear = [](const std::string &font) {
    size_t at = font.find("eexec");
    EXPECT_NE(at, std::string::npos);
    Bytes section(font.begin() + (long)at + 5, font.end());
    EEX_State st{T1_EEXEC_KEY};
    return csup::text(csup::drain(
        [&](CODEC_Src *s, uint8_t *o, int32_t n) { return EEX_Decode(&st, s, o, n); }, section, 256, 100));
  };
  std::string binary = clear(csup::text(raw));
  // The clear text ends at closefile; the zeros after it are not cipher.
  size_t end = binary.find("mark currentfile closefile");
  ASSERT_NE(end, std::string::npos) << binary.substr(0, 80);
  EXPECT_EQ(binary.substr(0, end), clear(r.out).substr(0, end));
  EXPECT_NE(binary.find("/Private"), std::string::npos);
}

}  // namespace
