// The screen driver's glyph cache: the pixels of each glyph of an outline
// font, kept by font record, glyph name, matrix and the origin's place within
// its pixel (in quarters), and painted again wherever the glyph recurs on
// the page, so its outline is neither built nor filled again.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "font.h"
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

size_t hash_of(const Key &k) {
  uint32_t h[6];  // font, code and the matrix, as bits
  memcpy(&h[0], &k.font, 4);
  memcpy(&h[1], &k.code, 4);
  memcpy(&h[2], k.m, 16);
  uint64_t v = (1469598103934665603ull ^ (uint64_t)(uintptr_t)k.record) * 1099511628211ull;
  for (uint32_t w : h) v = (v ^ w) * 1099511628211ull;
  v = (v ^ (uint64_t)((k.px * Phases + k.py) * 2 + k.antialias)) * 1099511628211ull;
  v = (v ^ v >> 33) * 0xff51afd7ed558ccdull;  // every bit into the low ones the table takes
  return (size_t)(v ^ v >> 33);
}

struct Entry {
  DrawMask *mask;  // null: the glyph has no pixels
  int dx, dy;      // the mask's top-left from the origin's pixel
  float ax, ay;    // the advance, device space
};

// The glyphs in one open-addressed table (linear probing, a power of two
// of slots, at most half full): each glyph drawn is looked up within one
// block, where a node-based map chased a pointer per glyph. A slot is one
// cache line, so a look-up reads one line from memory; a used slot's font
// is never 0 (usable()).
struct alignas(64) Slot {
  Key key;
  Entry entry;
  bool used() const { return key.font != 0; }
};
static_assert(sizeof(Slot) == 64, "a slot a cache line");
std::vector<Slot> Glyphs;
size_t Used = 0;
size_t Bytes = 0;
int32_t MaxFont = 0;  // the highest local font number kept: a restore below it forgets nothing
// The page mapping, device units to pixels: the masks were made at its scale.
double ScaleX = 0, ScaleY = 0, OriginX = 0, OriginY = 0;

Slot *probe(const Key &k) {
  size_t mask = Glyphs.size() - 1;
  Slot *s = &Glyphs[hash_of(k) & mask];
  while (s->used() && !(s->key == k)) s = &Glyphs[(size_t)(s - Glyphs.data() + 1) & mask];
  return s;
}

Entry *find(const Key &k) {
  if (Glyphs.empty()) return nullptr;
  Slot *s = probe(k);
  return s->used() ? &s->entry : nullptr;
}

void put(const Key &k, const Entry &e);

void grow() {
  std::vector<Slot> old(Glyphs.empty() ? 1024 : 2 * Glyphs.size(), Slot{});
  old.swap(Glyphs);
  Used = 0;
  for (const Slot &s : old)
    if (s.used()) put(s.key, s.entry);
}

// Sets k's entry, made when new.
void put(const Key &k, const Entry &e) {
  if (2 * (Used + 1) > Glyphs.size()) grow();
  Slot *s = probe(k);
  if (!s->used()) Used++;
  *s = Slot{k, e};
}

void forget_all() {
  for (Slot &s : Glyphs)
    if (s.used()) Draw_FreeMask(s.entry.mask);
  std::fill(Glyphs.begin(), Glyphs.end(), Slot{});
  Used = 0;
  Bytes = 0;
  MaxFont = 0;
}

// lround of v in [0, Phases] (v - its whole part is exact there), inline:
// the library's call cost more than the rest of a cached glyph's look-up.
inline int round_phase(double v) {
  int q = (int)v;
  return v - q >= 0.5 ? q + 1 : q;
}

// Glyphs stand on whole pixels, quarters when antialiasing, as
// Ghostscript's character cache places them: without antialiasing a glyph
// is then one bitmap wherever it recurs, its stems as wide on every place
// along a line.
int phases(void) {
  return Quartz_Context.cg_context && Draw_Antialias(Quartz_Context.cg_context) ? Phases : 1;
}

// The origin in pixels: its pixel and its place there in quarters (the
// outline is moved onto that place before it is filled).
void place(const PSGlyph_Struct &g, double *x, double *y, int *ix, int *iy, int8_t *px, int8_t *py) {
  *x = g.x * ScaleX + OriginX;
  *y = g.y * ScaleY + OriginY;
  double fx = floor(*x), fy = floor(*y);
  int n = phases();
  int qx = round_phase((*x - fx) * n), qy = round_phase((*y - fy) * n);
  *ix = (int)fx + qx / n;
  *iy = (int)fy + qy / n;
  *px = (int8_t)(qx % n * (Phases / n));
  *py = (int8_t)(qy % n * (Phases / n));
}

// A glyph on a page of pixels, at a place the mapping reaches.
bool placeable(const PSGlyph_Struct &g) {
  return Quartz_Context.cg_context && !Quartz_Context.recording && ScaleX != 0 && ScaleY != 0 &&
         isfinite(g.x) && isfinite(g.y) && fabs(g.x) < 1e8 && fabs(g.y) < 1e8;
}

bool usable(const PSGlyph_Struct &g) { return g.font > 0 && placeable(g); }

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
  if (k.font > MaxFont && k.font < PS_GLOBAL_UIDS) MaxFont = k.font;
  if (Entry *old = find(k)) {
    if (old->mask) Bytes -= Draw_MaskBytes(old->mask);
    Draw_FreeMask(old->mask);
  }
  put(k, {mask, mx - ix, my - iy, g.dx, g.dy});
}

int cache_draw(PSGlyph_Struct *g) {
  if (!usable(*g)) return 0;
  double x, y;
  int ix, iy;
  int8_t px, py;
  place(*g, &x, &y, &ix, &iy, &px, &py);
  const Entry *found = find(key_of(*g, px, py));
  if (!found) return 0;
  const Entry &e = *found;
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

// A restore gives the local records' numbers above uid out again; global
// records keep theirs (PS_GLOBAL_UIDS on), and their glyphs stay.
void cache_forget(int32_t uid) {
  if (uid >= MaxFont) return;
  MaxFont = 0;
  std::vector<Slot> kept;
  for (Slot &s : Glyphs) {
    if (!s.used()) continue;
    if (s.key.font <= uid || s.key.font >= PS_GLOBAL_UIDS) {
      if (s.key.font < PS_GLOBAL_UIDS) MaxFont = std::max(MaxFont, s.key.font);
      kept.push_back(s);
    } else {
      if (s.entry.mask) Bytes -= Draw_MaskBytes(s.entry.mask);
      Draw_FreeMask(s.entry.mask);
    }
    s = Slot{};
  }
  Used = 0;
  for (const Slot &s : kept) put(s.key, s.entry);
}

// Cached procedure glyphs (bitmap fonts) are placed as outline glyphs are.
int cache_phases(void) { return phases(); }

PSGlyphCache_Struct Cache = {&QUARTZ_Driver, cache_draw, cache_blank, cache_forget, cache_phases};

// Glyphs of fonts made outside any save live to the end: their masks go
// before the table does, so a leak checker sees none.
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
  // A glyph not kept still stands where a kept one would, without
  // antialiasing: the page looks the same with the cache or without it.
  bool kept = usable(g);
  if (!kept && !(placeable(g) && phases() == 1)) return false;
  double x, y;
  int ix, iy;
  int8_t px, py;
  place(g, &x, &y, &ix, &iy, &px, &py);
  // The outline moved onto the origin's place, in device space.
  double shift_x = (ix + px / (double)Phases - x) / ScaleX, shift_y = (iy + py / (double)Phases - y) / ScaleY;
  Draw_Save(cg);
  Draw_Concat(cg, 1, 0, 0, 1, shift_x, shift_y);
  build(path, n);
  if (!kept) {
    Draw_FillGlyph(cg, even_odd);
    Draw_Restore(cg);
    return true;
  }
  DrawMask *mask = Draw_FillGlyphMask(cg, even_odd);
  Draw_Restore(cg);
  if (mask) keep(key_of(g, px, py), mask, ix, iy, g);
  return true;
}
