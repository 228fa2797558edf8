// Characters of virtual fonts: packets with rules, pushes and local fonts,
// each table row a packet and what drawing it must give.
#include "dvi_env.h"

namespace {

using denv::Dvi;

struct Packet {
  const char *why;
  std::string bytes;
  const char *message;  // "" for none expected
  int fills;            // Fill calls at least
};

std::string rule(int32_t a, int32_t b) {
  std::string s(1, (char)132);
  for (int32_t v : {a, b})
    for (int i = 3; i >= 0; i--) s += (char)((v >> (8 * i)) & 255);
  return s;
}

// A virtual font of the application table whose characters are all half
// an em wide; its packets and local fonts are the test's to fill, and the
// test takes them out of the font again at its end. Kept for the whole run.
struct VirtualFont {
  int32_t widths[256];
  uint8_t *packets[256] = {};
  VFFont_Struct locals[APP_VF_FONTS] = {};
  AppFont_Struct *font;
  explicit VirtualFont(const char *name) : font(Get_AppFontEntry(name)) {
    for (int32_t &w : widths) w = 32768;
    font->widths = widths;
    font->vf_code = packets;
    font->vf_struct = locals;
  }
};

TEST_F(Dvi, VirtualCharactersDrawTheirPackets) {
  static VirtualFont v("testvf");
  AppFont_Struct *cmr = APP_RegisterFont("cmr10"), *vf = v.font;
  uint8_t **packets = v.packets;
  v.font->vf_code = v.packets;
  v.font->vf_struct = v.locals;
  v.locals[0] = {65536, cmr};
  v.locals[1] = {65536, vf};
  // clang-format off
  const Packet rows[] = {
      {"a letter of the local font", std::string(1, 'A'), "", 1},
      {"a rule alone places the stop point", rule(16 * 65536 * 4, 16 * 65536 * 8),
       "WARNING: Compute Stop Point for syntized char", 1},
      {"a fourth push", "\x8d\x8d\x8d\x8d\x8e\x8e\x8e\x8e" "A", "ERROR: VF Stack overflow in Font: ", 1},
      {"a pop too many", "\x8e" "A", "ERROR: VF Stack underflow in Font: ", 1},
      {"a local font the font does not have", "\xb5" "A", "VF local font is not defined", 0},
      {"fnt1 beyond the table", "\xeb\xff" "A", "VF local font is not defined", 0},
      {"itself, nested", "\xac" "B", "nested too deep", 0},
      {"a special is not run", "\xef\x05ps: x", "special(5)", 0},
      {"a bop", "\x8b", "invalid BOP/EOP", 0},
      {"a rule cut short", std::string("\x84\x00\x00", 3), "", 0},
  };
  // clang-format on
  std::string page_bytes;
  for (const Packet &row : rows) {
    std::string p;
    p += (char)(row.bytes.size() >> 8);
    p += (char)row.bytes.size();
    p += row.bytes;
    std::vector<uint8_t> keep(p.begin(), p.end());
    packets['A'] = keep.data();
    packets['B'] = keep.data();
    genv::messages().clear();
    Recorder_Clear();
    PageView_ResetLists();
    VF_ResetPage();
    DisplayOutput = 1;
    uint8_t code = 'A';
    int32_t h = VF_Show(vf, 655360, &code, 1, 0, 1000000, 2000000);
    VF_Sync();
    EXPECT_EQ(h, 1000000 + 327680) << row.why;  // the width, whatever the packet did
    if (row.message[0]) {
      EXPECT_TRUE(genv::posted(row.message)) << row.why;
    }
    std::string log = genv::log();
    int fills = 0;
    for (size_t at = log.find("Fill"); at != std::string::npos; at = log.find("Fill", at + 1)) fills++;
    EXPECT_GE(fills, row.fills) << row.why << "\n"
                                << log;
    if (std::string(row.why).find("rule alone") != std::string::npos) {
      EXPECT_NE(StopPointsList[0].pos.x, 0) << row.why;
      EXPECT_NE(StopPointsList[1].pos.x, 0) << row.why;
    }
    packets['A'] = packets['B'] = nullptr;
  }
  vf->vf_struct = nullptr;
  vf->vf_code = nullptr;
}

// A font whose character sets itself two or three times: every page of
// such characters says each refusal once, and the refusals at the depth
// limit count as work, so three calls a level meet the work cap.
TEST_F(Dvi, AFontThatCallsItselfSaysSoOncePerPage) {
  static VirtualFont v("selfvf");
  AppFont_Struct *vf = v.font;
  uint8_t **packets = v.packets;
  v.font->vf_code = v.packets;
  v.font->vf_struct = v.locals;
  v.locals[0] = {65536, vf};
  const std::string text(20, 'A');
  struct Case {
    int calls;
    bool capped;
  } cases[] = {{2, false}, {3, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.calls);
    std::string body(c.calls, 'A');
    std::string p = std::string(1, '\0') + (char)body.size() + body;
    std::vector<uint8_t> keep(p.begin(), p.end());
    packets['A'] = keep.data();
    for (int page = 0; page < 2; page++) {
      genv::messages().clear();
      PageView_ResetLists();
      VF_ResetPage();
      DisplayOutput = 0;
      VF_Show(vf, 655360, (const uint8_t *)text.data(), (int32_t)text.size(), 0, 0, 0);
      VF_Sync();
      EXPECT_EQ(genv::count_posted("nested too deep"), 1) << "page " << page;
      EXPECT_EQ(genv::count_posted("draws too many characters"), c.capped ? 1 : 0) << "page " << page;
    }
  }
  packets['A'] = nullptr;
  vf->vf_struct = nullptr;
  vf->vf_code = nullptr;
}

}  // namespace
