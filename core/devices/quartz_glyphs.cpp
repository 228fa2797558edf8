// The screen driver's glyph cache: the pixels of each glyph of an outline
// font, kept by font record, glyph name, matrix and the origin's place within
// its pixel (in quarters), and painted again wherever the glyph recurs on
// the page, so its outline is neither built nor filled again.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "gstate.h"
#include "quartz_internal.h"

namespace {

const int Phases = 4;                      // places of an origin within its pixel, each way
const size_t MaxBytes = (size_t)32 << 20;  // the masks kept, at most

struct Key {
  const void *record;
  int32_t font, code;
  float m[4];
  int8_t px, py;  // the origin's place within its pixel
  int8_t antialias;
  bool operator==(const Key &k) const {
    return record == k.record && font == k.font && code == k.code && px == k.px && py == k.py && antialias == k.antialias &&
           memcmp(m, k.m, sizeof m) == 0;
  }
};

struct KeyHash {
  size_t operator()(const Key &k) const {
    uint32_t h[6];  // font, code and the matrix, as bits
    memcpy(&h[0], &k.font, 4);
    memcpy(&h[1], &k.code, 4);
    memcpy(&h[2], k.m, 16);
    size_t v = (1469598103934665603ull ^ (size_t)(uintptr_t)k.record) * 1099511628211ull;
    for (uint32_t w : h) v = (v ^ w) * 1099511628211ull;
    return (v ^ (size_t)((k.px * Phases + k.py) * 2 + k.antialias)) * 1099511628211ull;
  }
};

struct Entry {
  DrawMask *mask;  // null: the glyph has no pixels
  int dx, dy;      // the mask's top-left from the origin's pixel
  float ax, ay;    // the advance, device space
};

std::unordered_map<Key, Entry, KeyHash> Glyphs;
size_t Bytes = 0;
int32_t MaxFont = 0;  // the highest font number kept: a restore below it forgets nothing
// The page mapping, device units to pixels: the masks were made at its scale.
double ScaleX = 0, ScaleY = 0, OriginX = 0, OriginY = 0;

void forget_all() {
  for (auto &g : Glyphs) Draw_FreeMask(g.second.mask);
  Glyphs.clear();
  Bytes = 0;
  MaxFont = 0;
}

// The origin in pixels: its pixel and its place there, rounded to eighths
// (the outline is moved onto that place before it is filled).
void place(const PSGlyph_Struct &g, double *x, double *y, int *ix, int *iy, int8_t *px, int8_t *py) {
  *x = g.x * ScaleX + OriginX;
  *y = g.y * ScaleY + OriginY;
  double fx = floor(*x), fy = floor(*y);
  int qx = (int)lround((*x - fx) * Phases), qy = (int)lround((*y - fy) * Phases);
  *ix = (int)fx + qx / Phases;
  *iy = (int)fy + qy / Phases;
  *px = (int8_t)(qx % Phases);
  *py = (int8_t)(qy % Phases);
}

bool usable(const PSGlyph_Struct &g) {
  return g.font > 0 && Quartz_Context.cg_context && !Quartz_Context.recording && ScaleX != 0 && ScaleY != 0 &&
         isfinite(g.x) && isfinite(g.y) && fabs(g.x) < 1e8 && fabs(g.y) < 1e8;
}

Key key_of(const PSGlyph_Struct &g, int8_t px, int8_t py) {
  int8_t aa = (int8_t)Draw_Antialias(Quartz_Context.cg_context);
  return Key{g.record, g.font, g.code, {g.m[0], g.m[1], g.m[2], g.m[3]}, px, py, aa};
}

void keep(const Key &k, DrawMask *mask, int ix, int iy, const PSGlyph_Struct &g) {
  int mx = 0, my = 0;
  if (mask) {
    Draw_MaskPlace(mask, &mx, &my);
    Bytes += Draw_MaskBytes(mask);
  }
  if (Bytes > MaxBytes) {
    Draw_FreeMask(mask);
    forget_all();
    return;
  }
  if (k.font > MaxFont) MaxFont = k.font;
  Entry &e = Glyphs[k];
  if (e.mask) Bytes -= Draw_MaskBytes(e.mask);
  Draw_FreeMask(e.mask);
  e = {mask, mx - ix, my - iy, g.dx, g.dy};
}

int cache_draw(PSGlyph_Struct *g) {
  if (!usable(*g)) return 0;
  double x, y;
  int ix, iy;
  int8_t px, py;
  place(*g, &x, &y, &ix, &iy, &px, &py);
  auto it = Glyphs.find(key_of(*g, px, py));
  if (it == Glyphs.end()) return 0;
  const Entry &e = it->second;
  if (e.mask) Draw_PaintMask(Quartz_Context.cg_context, e.mask, ix + e.dx, iy + e.dy);
  g->dx = e.ax;
  g->dy = e.ay;
  return 1;
}

void cache_blank(const PSGlyph_Struct *g) {
  if (!usable(*g)) return;
  double x, y;
  int ix, iy;
  int8_t px, py;
  place(*g, &x, &y, &ix, &iy, &px, &py);
  keep(key_of(*g, px, py), nullptr, ix, iy, *g);
}

void cache_forget(int32_t uid) {
  if (uid >= MaxFont) return;
  MaxFont = 0;
  for (auto it = Glyphs.begin(); it != Glyphs.end();) {
    if (it->first.font <= uid) MaxFont = std::max(MaxFont, it->first.font);
    if (it->first.font > uid) {
      if (it->second.mask) Bytes -= Draw_MaskBytes(it->second.mask);
      Draw_FreeMask(it->second.mask);
      it = Glyphs.erase(it);
    } else {
      ++it;
    }
  }
}

PSGlyphCache_Struct Cache = {&QUARTZ_Driver, cache_draw, cache_blank, cache_forget};

// Glyphs of fonts made outside any save live to the end: their masks go
// before the map does, so a leak checker sees none.
struct FreeAtExit {
  ~FreeAtExit() { forget_all(); }
} Free_At_Exit;

}  // namespace

void Quartz_GlyphPage(void) {
  double m[6];
  Draw_CurrentMatrix(Quartz_Context.cg_context, m);
  // A turned mapping: no glyph is kept on this page.
  if (m[1] != 0 || m[2] != 0 || !isfinite(m[0] + m[3] + m[4] + m[5])) m[0] = m[3] = 0;
  if (m[0] != ScaleX || m[3] != ScaleY) forget_all();
  ScaleX = m[0], ScaleY = m[3], OriginX = m[4], OriginY = m[5];
  PSDriver_GlyphCache = &Cache;
}

bool Quartz_FillGlyph(const PS_PATH *path, int n, int even_odd,
                      void (*build)(const PS_PATH *path, int n)) {
  const PSGlyph_Struct &g = PSDriver_Glyph;
  DrawContext *cg = Quartz_Context.cg_context;
  if (!usable(g)) return false;
  double x, y;
  int ix, iy;
  int8_t px, py;
  place(g, &x, &y, &ix, &iy, &px, &py);
  // The outline moved onto the origin's place, in device space.
  double shift_x = (ix + px / (double)Phases - x) / ScaleX, shift_y = (iy + py / (double)Phases - y) / ScaleY;
  Draw_Save(cg);
  Draw_Concat(cg, 1, 0, 0, 1, shift_x, shift_y);
  build(path, n);
  DrawMask *mask = Draw_FillGlyphMask(cg, even_odd);
  Draw_Restore(cg);
  if (mask) keep(key_of(g, px, py), mask, ix, iy, g);
  return true;
}
