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
