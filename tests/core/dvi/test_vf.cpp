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

TEST_F(Dvi, VirtualCharactersDrawTheirPackets) {
  static int32_t widths[256];
  static uint8_t *packets[256];
  static VFFont_Struct locals[APP_VF_FONTS];
  AppFont_Struct *cmr = APP_RegisterFont("cmr10");
  AppFont_Struct *vf = Get_AppFontEntry("testvf");
  for (int32_t &w : widths) w = 32768;
  vf->widths = widths;
  vf->vf_code = packets;
  vf->vf_struct = locals;
  locals[0] = {65536, cmr};
  locals[1] = {65536, vf};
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
    EXPECT_GE(fills, row.fills) << row.why << "\n" << log;
    if (std::string(row.why).find("rule alone") != std::string::npos) {
      EXPECT_NE(StopPointsList[0].pos.x, 0) << row.why;
      EXPECT_NE(StopPointsList[1].pos.x, 0) << row.why;
    }
    packets['A'] = packets['B'] = nullptr;
  }
  vf->vf_struct = nullptr;
  vf->vf_code = nullptr;
}

}  // namespace
