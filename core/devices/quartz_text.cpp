// The screen driver's text: fonts drawn from their font files, the list
// of files loaded once each, the default font, and the character
// positions fed back to the stop points.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "findel.h"
#include "gstate.h"
#include "quartz_internal.h"

namespace {

// One loaded font file; entries are never removed, so a file that failed
// is not tried again.
struct CacheEntry {
  CacheEntry *next;
  DrawFont *font;  // null when loading failed
  std::string path;
};

CacheEntry *Cache = nullptr;
DrawFont *DefaultFont = nullptr;
DrawFont *Selected = nullptr;    // the font TextOut draws with
bool SelectedMacRoman = false;   // the default font takes Mac Roman codes
const double TextSize = 1000.0;  // text units per em

// The font-file string as a path: backslashes become slashes.
bool font_path(const QuartzFont_Struct &f, std::string *path) {
  if (!f.file || f.file_length < 0) return false;
  path->assign(f.file, (size_t)f.file_length);
  for (char &c : *path)
    if (c == '\\') c = '/';
  return true;
}

// Exact comparison: two files whose names differ in case are two files.
CacheEntry *lookup(const std::string &path) {
  CacheEntry **link = &Cache;
  for (CacheEntry *e = Cache; e; link = &e->next, e = e->next)
    if (e->path == path) {
      *link = e->next;  // to the front
      e->next = Cache;
      Cache = e;
      return e;
    }
  return nullptr;
}

bool readable_file(const std::string &path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

CacheEntry *load(const std::string &path) {
  CacheEntry *e = new CacheEntry{Cache, nullptr, path};
  Cache = e;
  Quartz_Info("INFO: QUARTZ_SelectFont loading ", path.c_str());
  if (!readable_file(path)) {
    Quartz_Error("ERROR: QUARTZ Can't access font file: ", path.c_str());
  } else if (!(e->font = Draw_LoadFont(path.c_str()))) {
    Quartz_Error("ERROR: QUARTZ Can't load font file: ", path.c_str());
  }
  return e;
}

void select(DrawFont *font, bool mac_roman) {
  Selected = font;
  SelectedMacRoman = mac_roman;
  Quartz_ReapplyFont();
}

// M = font matrix, then CTM: text space to device space.
PS_Matrix text_matrix() {
  const PS_Matrix &f = GC.font_matrix, &c = GC.ctm;
  return {f.a * c.a + f.b * c.c, f.a * c.b + f.b * c.d, f.c * c.a + f.d * c.c,
          f.c * c.b + f.d * c.d, f.tx * c.a + f.ty * c.c + c.tx, f.tx * c.b + f.ty * c.d + c.ty};
}

// The pixel position of a text-space point.
void stop_at(StopPoint_Struct *sp, const PS_Matrix &m, double x, double y, uint16_t height) {
  double px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
  sp->pos = Quartz_ToPixels(px, py);
  sp->height = height;
}

void stop_points(const QuartzFont_Struct &f, const PS_Matrix &m, const uint8_t *bytes,
                 const uint32_t *glyphs, int n, double tx, double ty) {
  QuartzStops_Struct s{};
  if (!Quartz_Host.StopPoints(&s) || !s.list || !s.index || s.index_count < 1 || s.index[0] < 0)
    return;
  const _DeviceContext &c = Quartz_Context;
  double h = c.scale_den_y ? fabs(trunc(c.scale_num_y * (TextSize * m.d) / c.scale_den_y)) : 0;
  uint16_t height = h > 65535 ? 65535 : (uint16_t)h;
  double x = tx;
  for (int i = 0; i < n && i < s.index_count; i++) {
    double advance = f.widths ? f.widths[bytes[i]] * TextSize / 65536.0 : (Selected ? Draw_GlyphAdvance(Selected, glyphs[i]) : TextSize / 2);
    int32_t k = s.index[i];
    bool in_range = k >= 0 && k < s.count;
    if (in_range) stop_at(&s.list[k], m, x, ty, height);
    x += advance;
    if (in_range && k + 1 < s.count && s.list[k + 1].code == STOP_END)
      stop_at(&s.list[k + 1], m, x, ty, height);
  }
}

}  // namespace

void Quartz_ReapplyFont(void) {
  if (Quartz_Context.cg_context && Selected) Draw_SetFont(Quartz_Context.cg_context, Selected, TextSize);
}

int QUARTZ_SelectFont(void) {
  QuartzFont_Struct f{};
  if (!Quartz_Host.CurrentFont(&f)) return 0;
  std::string path;
  char text[32];
  if (f.kind != 2) {
    snprintf(text, sizeof text, "%d", f.kind);
    Quartz_Error("ERROR: Unsupported font type ", text);
  } else if (!font_path(f, &path)) {
    Quartz_Error("ERROR: Undefined font file of font ", f.name ? f.name : "");
  } else {
    CacheEntry *e = lookup(path);
    if (!e) e = load(path);
    if (e->font) {
      select(e->font, false);
      return 1;
    }
  }
  Quartz_Error("ERROR: Using Default font ", "Times-Roman");
  if (!DefaultFont) DefaultFont = Draw_SystemFont("Times-Roman");
  select(DefaultFont, true);
  return 1;
}

int QUARTZ_TextOut(float x, float y, const char *bytes, int n, float, float) {
  QuartzFont_Struct f{};
  DrawContext *cg = Quartz_Context.cg_context;
  if (!cg || !Quartz_Host.CurrentFont(&f)) return 0;
  if (!bytes || n < 1) return 1;
  PS_Matrix m = text_matrix();
  double det = (double)m.a * m.d - (double)m.b * m.c;
  if (!isfinite(det) || det == 0) return 0;
  double rx = x - m.tx, ry = y - m.ty;  // the start point in text space
  double tx = (m.d * rx - m.c * ry) / det, ty = (m.a * ry - m.b * rx) / det;
  const uint8_t *codes = reinterpret_cast<const uint8_t *>(bytes);
  std::vector<uint32_t> glyphs((size_t)n);
  for (int i = 0; i < n; i++) {
    uint8_t b = codes[i];
    glyphs[i] = f.map16 ? f.map16[b] : (f.map8 ? f.map8[b] : (SelectedMacRoman ? Draw_MacRomanGlyph(Selected, b) : b));
  }
  Draw_Save(cg);
  if (Draw_Concat(cg, m.a, m.b, m.c, m.d, m.tx, m.ty)) {
    Quartz_ReapplyFont();
    Draw_ShowGlyphs(cg, glyphs.data(), n, tx, ty);
  }
  Draw_Restore(cg);
  stop_points(f, m, codes, glyphs.data(), n, tx, ty);
  return 1;
}
