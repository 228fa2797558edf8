// Type 42 outlines of DejaVu Sans (made by ttftotype42) against the cubic
// form of FreeType's quadratic outlines, and the sfnt checks on damaged
// fonts.
#include <math.h>
#include <unistd.h>

#include "outline_env.h"
#include "run_command.h"

namespace {

using genv::Graphics;
using oenv::Contours;
using oenv::Pt;

const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The Type 42 file made from the TrueType font, run with the test's
// definefont; the font dictionary or null.
PS_Dict_Struct *load_t42(const char *ttf) {
  if (run_command(std::string("ttftotype42 ") + ttf + " font.t42").status != 0) return nullptr;
  if (genv::run("/definefont { exch pop userdict /T42Font 2 index put } def (font.t42) run") != 0)
    return nullptr;
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name("T42Font", 0));
  return f && PS_TYPE(*f) == PST_DICT ? f->value.d : nullptr;
}

// The cubic form of a quadratic contour: a single off-curve point exactly,
// two in a row as one cubic through the implied midpoint, longer runs as
// exact pieces between the midpoints.
std::vector<Pt> cubic(const std::vector<Pt> &q) {
  std::vector<Pt> seq;
  size_t n = q.size(), first = 0;
  while (first < n && !q[first].on) first++;
  if (first < n) {
    for (size_t k = 0; k < n; k++) seq.push_back(q[(first + k) % n]);
  } else {
    seq.push_back({(q[0].x + q[1 % n].x) / 2, (q[0].y + q[1 % n].y) / 2, true});
    for (size_t k = 1; k <= n; k++) seq.push_back(q[k % n]);
  }
  std::vector<Pt> out = {seq[0]};
  auto mix = [](Pt a, double wa, Pt b, double wb, bool on) {
    return Pt{(wa * a.x + wb * b.x) / (wa + wb), (wa * a.y + wb * b.y) / (wa + wb), on};
  };
  auto quad = [&](Pt p, Pt c, Pt t) {
    out.push_back(mix(p, 1, c, 2, false));
    out.push_back(mix(c, 2, t, 1, false));
    out.push_back(t);
  };
  size_t i = 1;
  while (i < seq.size()) {
    if (seq[i].on) {
      out.push_back(seq[i++]);
      continue;
    }
    size_t j = i;
    while (j < seq.size() && !seq[j].on) j++;
    Pt p = seq[i - 1], t = j < seq.size() ? seq[j] : seq[0];
    if (j - i == 2) {
      Pt a = seq[i], b = seq[i + 1];
      out.push_back({(4 * a.x - p.x) / 3, (4 * a.y - p.y) / 3, false});
      out.push_back({(4 * b.x - t.x) / 3, (4 * b.y - t.y) / 3, false});
      out.push_back(t);
    } else {
      for (size_t k = i; k < j; k++) {
        Pt end = k + 1 < j ? mix(seq[k], 1, seq[k + 1], 1, true) : t;
        quad(p, seq[k], end);
        p = end;
      }
    }
    i = j + 1;
  }
  if (out.size() > 1 && out.back().on && out.back().x == out[0].x && out.back().y == out[0].y)
    out.pop_back();
  return out;
}

TEST_F(Graphics, DejaVuGlyphsEqualFreeTypeInCubicForm) {
  if (access(kDejaVu, R_OK) != 0) GTEST_SKIP() << kDejaVu << " is not installed";
  if (run_command("command -v ttftotype42").status != 0) GTEST_SKIP() << "ttftotype42 is missing";
  PS_Dict_Struct *font = load_t42(kDejaVu);
  ASSERT_NE(font, nullptr);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kDejaVu, 0, &face), 0);
  const float upem = face->units_per_EM;
  const PS_Matrix units = {upem, 0, 0, upem, 0, 0};
  int composites = 0;
  for (FT_Long g = 0; g < face->num_glyphs; g++) {
    char name[64];
    ASSERT_EQ(FT_Get_Glyph_Name(face, (FT_UInt)g, name, sizeof name), 0);
    PSOBJ_Struct *cs = PS_dictvalue(PS_dictvalue(font, PS_LookUp_Name("CharStrings", 0))->value.d,
                                    PS_LookUp_Name(name, 0));
    if (!cs || cs->value.i != g) continue;  // a name given twice
    ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
    if (face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE) composites++;
    ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE), 0) << name;
    oenv::origin();
    ASSERT_EQ(PS_charpath(font, &units, nullptr, PS_LookUp_Name(name, 0)), 0) << name;
    Contours ours = oenv::path_contours(), theirs;
    for (const auto &c : oenv::ft_contours(face->glyph->outline)) theirs.push_back(cubic(c));
    // FreeType moves a glyph whose xMin differs from its hmtx side bearing
    // onto the side bearing; the outline itself is the same.
    double shift = ours.empty() || theirs.empty() ? 0 : theirs[0][0].x - ours[0][0].x;
    if (shift != 0 && shift == floor(shift))
      for (auto &c : theirs)
        for (Pt &p : c) p.x -= shift;
    EXPECT_EQ(oenv::compare(ours, theirs, 1.0), "") << name;
    EXPECT_NEAR(GC.current_point[0], face->glyph->metrics.horiAdvance, 0.01) << name;
  }
  EXPECT_GT(composites, 100);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace

namespace {

struct P {
  int x, y;
  bool on;
};

void be16(std::string &s, int v) {
  s += (char)(v >> 8);
  s += (char)v;
}
void be32(std::string &s, uint32_t v) {
  be16(s, (int)(v >> 16));
  be16(s, (int)(v & 0xFFFF));
}

// A simple glyph with 16-bit coordinates, one flag a point.
std::string simple(const std::vector<std::vector<P>> &contours) {
  std::string g;
  be16(g, (int)contours.size());
  g += std::string(8, '\0');
  int end = -1;
  std::vector<P> all;
  for (const auto &c : contours) {
    end += (int)c.size();
    be16(g, end);
    all.insert(all.end(), c.begin(), c.end());
  }
  be16(g, 0);
  for (const P &p : all) g += (char)(p.on ? 1 : 0);
  int last = 0;
  for (const P &p : all) be16(g, p.x - last), last = p.x;
  last = 0;
  for (const P &p : all) be16(g, p.y - last), last = p.y;
  return g;
}

// A composite of one component with word arguments as x/y offsets and an
// optional scale.
std::string composite(int glyph, int dx, int dy, double scale) {
  std::string g;
  be16(g, -1);
  g += std::string(8, '\0');
  be16(g, 1 | 2 | (scale != 1 ? 8 : 0));
  be16(g, glyph);
  be16(g, dx);
  be16(g, dy);
  if (scale != 1) be16(g, (int)(scale * 16384));
  return g;
}

// An sfnt of the glyphs (long loca); glyph k has the advance 500 + k.
std::string sfnt(const std::vector<std::string> &glyphs, bool loca_past_glyf = false) {
  std::string head(54, '\0'), hhea(36, '\0'), maxp, hmtx, loca, glyf;
  head[1] = 1;                              // version 1.0
  head.replace(12, 4, "\x5F\x0F\x3C\xF5");  // magic
  head[18] = 1000 >> 8, head[19] = (char)(1000 & 255);
  head[51] = 1;  // long loca
  hhea[1] = 1;
  hhea[34] = 0, hhea[35] = (char)glyphs.size();
  be32(maxp, 0x00005000);
  be16(maxp, (int)glyphs.size());
  for (size_t k = 0; k < glyphs.size(); k++) {
    be16(hmtx, 500 + (int)k);
    be16(hmtx, 0);
    be32(loca, (uint32_t)glyf.size());
    glyf += glyphs[k];
    if (glyf.size() % 2) glyf += '\0';
  }
  be32(loca, (uint32_t)glyf.size() + (loca_past_glyf ? 4 : 0));
  const std::pair<const char *, std::string *> tables[] = {
      {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  std::string out;
  be32(out, 0x00010000);
  be16(out, 6);
  out += std::string(6, '\0');
  uint32_t offset = 12 + 16 * 6;
  std::string data;
  for (const auto &t : tables) {
    out += t.first;
    be32(out, 0);
    be32(out, offset + (uint32_t)data.size());
    be32(out, (uint32_t)t.second->size());
    data += *t.second;
    while (data.size() % 4) data += '\0';
  }
  return out + data;
}

std::string hex(const std::string &bytes) {
  std::string h = "<";
  for (unsigned char c : bytes) {
    h += "0123456789ABCDEF"[c >> 4];
    h += "0123456789ABCDEF"[c & 15];
  }
  return h + ">";
}

// A Type 42 font over the sfnts text, glyph gK naming index K.
PS_Dict_Struct *t42_font(const std::string &sfnts, const std::string &extra = "") {
  std::string program =
      "/F 8 dict dup begin /FontType 42 def /FontMatrix [1000 0 0 1000 0 0] def "
      "/Encoding [/g0 /g1] def /CharStrings 12 dict dup begin "
      "/g0 0 def /g1 1 def /g2 2 def /g3 3 def /g4 4 def /g5 5 def /g6 6 def /g7 7 def "
      "/g8 8 def /g9 9 def /g10 10 def end def /sfnts " +
      sfnts + " def " + extra + " end def";
  if (genv::run(program) != 0) return nullptr;
  return PS_dictvalue(PS_userdict, PS_LookUp_Name("F", 0))->value.d;
}

std::string draw42(PS_Dict_Struct *font, const char *glyph) {
  oenv::origin();
  EXPECT_EQ(PS_charpath(font, nullptr, nullptr, PS_LookUp_Name(glyph, 0)), 0) << glyph;
  return genv::path_ops();
}

const std::vector<P> kTriangle = {{0, 0, true}, {100, 0, true}, {50, 100, true}};

std::vector<std::string> test_glyphs() {
  std::string decreasing = simple({kTriangle, kTriangle});
  decreasing[11] = 5;  // the first contour ends after the second
  std::string repeats = simple({kTriangle});
  repeats[14] = 1 | 8;  // a repeat of the first flag...
  repeats[15] = 9;      // ...beyond the last point
  return {"",
          simple({kTriangle}),
          simple({{{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}}}),
          simple({{{0, 0, false}, {100, 0, true}, {100, 100, true}}}),
          composite(4, 0, 0, 1),
          composite(1, 10, 20, 0.5),
          decreasing,
          repeats,
          simple({kTriangle})};
}

TEST_F(Graphics, Type42GlyphTables) {
  PS_Dict_Struct *font = t42_font(hex(sfnt(test_glyphs(), true)));
  ASSERT_NE(font, nullptr);
  const char *const square = "011140";
  // clang-format off
  struct Case {
    const char *glyph, *ops;
    float x0, y0;  // the first point
    const char *message;
  } cases[] = {
      {"g0", "0", 0, 0, ""},  // empty: the advance alone
      {"g1", "01140", 0, 0, ""},
      {"g2", "02232232232234" "0", 50, 0, ""},  // no point on the curve: from a midpoint
      {"g3", "0122340", 100, 0, ""},             // from the first point on the curve
      {"g4", "0", 0, 0, "Composite glyph nests too deep"},
      {"g5", "01140", 5, 10, ""},  // half size, offsets halved
      {"g6", square, 0, 0, "Invalid glyph data"},
      {"g7", square, 0, 0, "Invalid glyph data"},
      {"g8", square, 0, 0, "Glyph outside glyf"},
      {"g9", square, 0, 0, ""},  // index numGlyphs
  };
  // clang-format on
  for (const Case &c : cases) {
    genv::messages().clear();
    EXPECT_EQ(draw42(font, c.glyph), c.ops) << c.glyph;
    if (GC.path_count > 1) {
      EXPECT_NEAR(GC.path[0].x, c.x0, 1e-3) << c.glyph;
      EXPECT_NEAR(GC.path[0].y, c.y0, 1e-3) << c.glyph;
    }
    if (*c.message) {
      EXPECT_TRUE(genv::posted(c.message)) << c.glyph;
    }
  }
  EXPECT_NEAR(GC.current_point[0], 1000, 1e-3);  // the square's advance: one em
  draw42(font, "g5");
  EXPECT_NEAR(GC.path[2].x, 30, 1e-3);
  EXPECT_NEAR(GC.path[2].y, 60, 1e-3);
  EXPECT_NEAR(GC.current_point[0], 505, 1e-3);
}

// Glyph data from GlyphDirectory, as an array or a dictionary of integers.
TEST_F(Graphics, Type42GlyphDirectory) {
  std::vector<std::string> glyphs = test_glyphs();
  std::string tri = hex(glyphs[1]);
  // clang-format off
  struct Case {
    std::string directory;
    const char *glyph, *ops, *message;
  } cases[] = {
      {"[<> " + tri + " 5]", "g1", "01140", ""},
      {"[<> " + tri + " 5]", "g2", "011140", "Not a string in GlyphDirectory"},
      {"[<> " + tri + "]", "g3", "011140", "No glyph in GlyphDirectory"},
      {"2 dict dup 1 " + tri + " put dup 2 (x) put", "g1", "01140", ""},
      {"2 dict dup 1 " + tri + " put", "g3", "011140", "No glyph in GlyphDirectory"},
      {"2 dict dup 2 5 put", "g2", "011140", "Not a string in GlyphDirectory"},
  };
  // clang-format on
  for (const Case &c : cases) {
    PS_Dict_Struct *font = t42_font(hex(sfnt(glyphs)), "/GlyphDirectory " + c.directory + " def");
    ASSERT_NE(font, nullptr) << c.directory;
    genv::messages().clear();
    EXPECT_EQ(draw42(font, c.glyph), c.ops) << c.directory << " " << c.glyph;
    if (*c.message) {
      EXPECT_TRUE(genv::posted(std::string("WARNING: ") + c.message)) << c.directory;
    }
  }
}

// The strings of an sfnts array lose their odd last byte.
TEST_F(Graphics, Type42OddStringsAndBadFonts) {
  std::string data = sfnt(test_glyphs());
  PS_Dict_Struct *font = t42_font("[" + hex(data.substr(0, 200) + "X") + " " + hex(data.substr(200)) + "]");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(draw42(font, "g1"), "01140");
  EXPECT_NEAR(GC.current_point[0], 501, 1e-3);
  // clang-format off
  struct Case {
    std::string sfnts, message;
  } cases[] = {
      {"5", "Invalid type of sfnts"},
      {"[(ab) 5]", "Invalid type of sfnts"},
      {"(short)", "Invalid sfnts"},
      {hex(data.substr(0, 60)), "Invalid sfnts"},  // tables outside the data
  };
  // clang-format on
  for (const Case &c : cases) {
    font = t42_font(c.sfnts);
    ASSERT_NE(font, nullptr);
    genv::messages().clear();
    oenv::origin();
    EXPECT_EQ(PS_charpath(font, nullptr, nullptr, PS_LookUp_Name("g1", 0)), invalidfont) << c.sfnts;
    EXPECT_TRUE(genv::posted("charpath WARNING: Inconsistent font: " + c.message)) << c.sfnts;
  }
  font = t42_font(hex(data), "currentdict /sfnts undef");
  oenv::origin();
  EXPECT_EQ(PS_charpath(font, nullptr, nullptr, PS_LookUp_Name("g1", 0)), invalidfont);
}

}  // namespace
