// What the outline tests share: fonts loaded into the interpreter, glyph
// outlines taken from the path in font units, and FreeType's unscaled
// outlines of the same glyphs to compare them with.
#ifndef OUTLINE_ENV_H
#define OUTLINE_ENV_H

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>
#include <vector>

#include "charpath.h"
#include "graph_env.h"

namespace oenv {

struct Pt {
  double x, y;
  bool on;
};
typedef std::vector<std::vector<Pt>> Contours;

// A Type 1 font file (PFA, PFB or the .t1 form) loaded by the start-up
// code; its dictionary, or null. definefont is the test's own (the font
// records of the show operators are not needed for outlines).
inline PS_Dict_Struct *load_font(const std::string &path, const std::string &as = "TestFont") {
  std::string program = "true setglobal /definefont { exch pop } def false setglobal (" + path +
                        ") .loadfontfile /" + as +
                        " exch def";
  if (genv::run(program) != 0) return nullptr;
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name(as.c_str(), 0));
  return f && PS_TYPE(*f) == PST_DICT ? f->value.d : nullptr;
}

// The contours of the current path (device space = font units under an
// identity CTM). Lone moves vanish; a closing line back to the start is
// left out, as FreeType leaves it.
inline Contours path_contours() {
  Contours out;
  std::vector<Pt> c;
  auto flush = [&]() {
    if (c.size() > 1 && c.back().on && c.back().x == c[0].x && c.back().y == c[0].y) c.pop_back();
    if (c.size() > 1) out.push_back(c);
    c.clear();
  };
  for (int32_t i = 0; i < GC.path_count; i++) {
    const PS_PATH &e = GC.path[i];
    switch (e.op) {
      case PATH_MOVETO:
        flush();
        c.push_back({e.x, e.y, true});
        break;
      case PATH_LINETO:
      case PATH_CURVETO:
        c.push_back({e.x, e.y, true});
        break;
      case PATH_CONTROL:
        c.push_back({e.x, e.y, false});
        break;
      default:
        flush();
        break;
    }
  }
  flush();
  return out;
}

inline Contours ft_contours(const FT_Outline &o) {
  Contours out;
  int first = 0;
  for (int k = 0; k < o.n_contours; k++) {
    std::vector<Pt> c;
    for (int i = first; i <= o.contours[k]; i++)
      c.push_back({(double)o.points[i].x, (double)o.points[i].y,
                   FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON});
    if (c.size() > 1 && c[0].on && c.back().on && c.back().x == c[0].x && c.back().y == c[0].y)
      c.pop_back();
    if (c.size() > 1) out.push_back(c);
    first = o.contours[k] + 1;
  }
  return out;
}

// An empty path at the origin under an identity CTM.
inline void origin() {
  PS_newpath();
  PS_identmatrix(&GC.ctm);
  GC.current_point[0] = GC.current_point[1] = 0;
}

// The glyph's outline and advance (the current point's x afterwards).
inline int glyph(PS_Dict_Struct *font, const char *name, Contours *c, double *advance) {
  origin();
  const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
  int e = PS_charpath(font, &unit, nullptr, PS_LookUp_Name(name, 0));
  *c = path_contours();
  *advance = GC.current_point[0];
  return e;
}

// Differences beyond the tolerance, as text (empty when they agree).
inline std::string compare(const Contours &ours, const Contours &theirs, double tolerance) {
  if (ours.size() != theirs.size())
    return "contours " + std::to_string(ours.size()) + " != " + std::to_string(theirs.size());
  for (size_t k = 0; k < ours.size(); k++) {
    if (ours[k].size() != theirs[k].size())
      return "contour " + std::to_string(k) + ": points " + std::to_string(ours[k].size()) +
             " != " + std::to_string(theirs[k].size());
    for (size_t i = 0; i < ours[k].size(); i++) {
      const Pt &a = ours[k][i], &b = theirs[k][i];
      if (a.on != b.on || std::abs(a.x - b.x) > tolerance || std::abs(a.y - b.y) > tolerance)
        return "contour " + std::to_string(k) + " point " + std::to_string(i) + ": (" +
               std::to_string(a.x) + "," + std::to_string(a.y) + ") != (" + std::to_string(b.x) +
               "," + std::to_string(b.y) + ")";
    }
  }
  return "";
}

}  // namespace oenv

#endif

namespace oenv {

// Charstring text ("0 100 hsbw 10 20 rlineto ...") as plain bytes (for
// lenIV -1) in hexadecimal, for a PostScript string.
inline std::string charstring(const std::string &text) {
  // clang-format off
  static const struct {
    const char *name;
    int code, escape;
  } kCommands[] = {{"hstem", 1, -1},      {"vstem", 3, -1},          {"vmoveto", 4, -1},
                   {"rlineto", 5, -1},    {"hlineto", 6, -1},        {"vlineto", 7, -1},
                   {"rrcurveto", 8, -1},  {"closepath", 9, -1},      {"callsubr", 10, -1},
                   {"return", 11, -1},    {"hsbw", 13, -1},          {"endchar", 14, -1},
                   {"rmoveto", 21, -1},   {"hmoveto", 22, -1},       {"vhcurveto", 30, -1},
                   {"hvcurveto", 31, -1}, {"seac", 12, 6},           {"sbw", 12, 7},
                   {"div", 12, 12},       {"callothersubr", 12, 16}, {"pop", 12, 17},
                   {"setcurrentpoint", 12, 33}, {"bad", 2, -1},      {"badesc", 12, 99}};
  // clang-format on
  std::string bytes;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string t = text.substr(at, end - at);
    at = end + 1;
    if (t.empty()) continue;
    bool found = false;
    for (const auto &c : kCommands)
      if (t == c.name) {
        bytes += (char)c.code;
        if (c.escape >= 0) bytes += (char)c.escape;
        found = true;
      }
    if (found) continue;
    long v = std::stol(t);
    if (v >= -107 && v <= 107) {
      bytes += (char)(v + 139);
    } else if (v >= 108 && v <= 1131) {
      bytes += (char)((v - 108) / 256 + 247);
      bytes += (char)((v - 108) % 256);
    } else if (v <= -108 && v >= -1131) {
      bytes += (char)((-v - 108) / 256 + 251);
      bytes += (char)((-v - 108) % 256);
    } else {
      bytes += (char)255;
      for (int k = 3; k >= 0; k--) bytes += (char)((uint32_t)v >> (8 * k));
    }
  }
  std::string hex = "<";
  for (unsigned char c : bytes) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  return hex + ">";
}

}  // namespace oenv
