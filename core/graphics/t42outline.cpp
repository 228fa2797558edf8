// Type 42 glyph outlines: the TrueType tables read straight from the
// font's sfnts strings, simple glyphs turned from quadratic into cubic
// pieces, composite glyphs drawn from their components. Every offset and
// length is checked against the data; a glyph that does not read whole is
// drawn as a one-em square.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "outline_internal.h"
#include "xrt.h"

namespace {

// Composite glyphs: components inside components, and components drawn
// for one glyph in all.
const int kCompositeDepth = 8;
// Counted across the whole component tree of one glyph. The depth cap alone would not do, because
// a composite that names several composites multiplies the work at each level.
const int kComponentsMax = 4096;

// One string of the sfnts data. The bytes are borrowed from the font's string, not copied, and
// start is the position of the first byte in the joined stream.
struct Segment {
  const uint8_t *bytes;
  uint32_t start, length;
};

struct Table {
  uint32_t offset, length;  // offset 0: not found
};

// All the state from here to components is rebuilt by each PS_charpath_T42 call, so nothing in it
// may be relied on between calls. Segments lie in stream order without gaps.
std::vector<Segment> sfnts;
uint32_t sfntsLength = 0;
PSOBJ_Struct GlyphDirectory;
Table Maxp, Head, Loca, Glyf, HHea, Hmtx;
uint16_t numGlyphs = 0;
uint16_t UnitsPerEm = 0;
int16_t Long_Loca = 0;
int32_t numberOfHMetrics = 0;
int32_t components = 0;

// The sfnts data as one stream: strings of odd length lose their last byte.
int open_sfnts(const PSOBJ_Struct &obj) {
  sfnts.clear();
  sfntsLength = 0;
  auto add = [](const PSOBJ_Struct &s) {
    // Clearing the lowest bit drops the odd byte: a string of 65535 bytes adds 65534 to the
    // stream. Strings left with no bytes get no segment, so the start values strictly increase,
    // which the search in read_at relies on.
    uint32_t n = s.length & ~1u;
    if (n) sfnts.push_back({s.value.s, sfntsLength, n});
    sfntsLength += n;
  };
  int t = PS_TYPE(obj);
  if (t == PST_STRING) {
    add(obj);
    return 0;
  }
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return 1;
  for (uint16_t i = 0; i < obj.length; i++) {
    if (PS_TYPE(obj.value.a[i]) != PST_STRING) return 1;
    add(obj.value.a[i]);
  }
  return 0;
}

// Copies n bytes at offset; false when they lie outside the data.
bool read_at(uint32_t offset, uint32_t n, uint8_t *out) {
  // Testing offset first keeps the subtraction from wrapping. This also rejects any non-empty read
  // from an empty stream, so the code below never indexes an empty vector.
  if (offset > sfntsLength || n > sfntsLength - offset) return false;
  size_t lo = 0, hi = sfnts.size();
  // Finds the last segment that starts at or before offset. With starts 0, 100 and 250, offset 120
  // ends with lo at 1.
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (sfnts[mid].start <= offset) lo = mid;
    else hi = mid;
  }
  // A read may run over the end of one string into the next. After the first piece, offset equals
  // the next segment's start, so at becomes 0.
  for (size_t k = lo; n > 0; k++) {
    const Segment &s = sfnts[k];
    uint32_t at = offset - s.start;
    uint32_t take = s.length - at < n ? s.length - at : n;
    memcpy(out, s.bytes + at, take);
    out += take;
    offset += take;
    n -= take;
  }
  return true;
}

uint32_t get_USHORT(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
int32_t get_SHORT(const uint8_t *p) { return (int16_t)get_USHORT(p); }
uint32_t get_ULONG(const uint8_t *p) { return get_USHORT(p) << 16 | get_USHORT(p + 2); }

// A signed 16-bit number with 14 fraction bits: 0x4000 gives 1.0 and 0xC000 gives -1.0.
double f2dot14(const uint8_t *p) { return get_SHORT(p) / 16384.0; }

// A field of a table, when the table holds it.
bool field(const Table &t, uint32_t at, uint32_t n, uint8_t *out) {
  // Limits the read to the table as well as to the stream, so a short table cannot hand out its
  // neighbour's bytes. A table that was not found fails here too, and callers need no separate
  // test.
  return t.offset && at <= t.length && n <= t.length - at && read_at(t.offset + at, n, out);
}

void warn_hex(const char *text, uint32_t v) {
  char n[16];
  snprintf(n, sizeof n, "%x", (unsigned)v);
  message(text, n);
}

void warn_dec(const char *text, int32_t v) {
  char n[16];
  snprintf(n, sizeof n, "%d", (int)v);
  message(text, n);
}

// Needs open_sfnts to have run. Only maxp and head are required here; loca and glyf are checked
// when a glyph is fetched, since GlyphDirectory may supply the glyphs instead.
int T42_Prepare_sfnts() {
  Maxp = Head = Loca = Glyf = HHea = Hmtx = Table{0, 0};
  numGlyphs = 0;
  UnitsPerEm = 0;
  Long_Loca = 0;
  numberOfHMetrics = 0;
  uint8_t dir[12];
  if (!read_at(0, 12, dir)) return Outline_BadFont("Invalid sfnts");
  uint32_t version = get_ULONG(dir);
  if (version != 0x00010000) warn_hex("Unknown TTF version: ", version);
  int32_t numTables = get_SHORT(dir + 4);
  for (int32_t k = 0; k < numTables; k++) {
    uint8_t e[16];
    if (!read_at(12 + 16 * (uint32_t)k, 16, e)) return Outline_BadFont("Invalid sfnts");
    Table t = {get_ULONG(e + 8), get_ULONG(e + 12)};
    // A table reaching outside the data is treated as not found. That fails the font for maxp or
    // head, but for hmtx it only makes widths zero.
    if (t.offset > sfntsLength || t.length > sfntsLength - t.offset) continue;
    if (!memcmp(e, "loca", 4)) Loca = t;
    else if (!memcmp(e, "glyf", 4)) Glyf = t;
    else if (!memcmp(e, "hmtx", 4)) Hmtx = t;
    else if (!memcmp(e, "hhea", 4)) HHea = t;
    else if (!memcmp(e, "head", 4)) Head = t;
    else if (!memcmp(e, "maxp", 4)) Maxp = t;
  }
  uint8_t maxp[6], head[54];
  if (!field(Maxp, 0, 6, maxp) || !field(Head, 0, 54, head))
    return Outline_BadFont("Invalid sfnts");
  numGlyphs = (uint16_t)get_USHORT(maxp + 4);
  if (get_ULONG(head) != 0x00010000)
    warn_hex("T42-WARNING: Strange version of Head table - ", get_ULONG(head));
  if (get_ULONG(head + 12) != 0x5F0F3CF5)
    warn_hex("T42-WARNING: Strange Magic number = ", get_ULONG(head + 12));
  UnitsPerEm = (uint16_t)get_USHORT(head + 18);
  Long_Loca = (int16_t)get_SHORT(head + 50);
  if (Long_Loca != 0 && Long_Loca != 1) warn_dec("T42-WARNING: Strange Loca Format  = ", Long_Loca);
  // PS_charpath_T42 divides by UnitsPerEm, so zero has to be refused here.
  if (UnitsPerEm == 0) return Outline_BadFont("Invalid sfnts");
  uint8_t hhea[36];
  if (field(HHea, 0, 36, hhea)) {
    if (get_ULONG(hhea) != 0x00010000)
      warn_hex("T42-WARNING: Strange version of Hhea table - ", get_ULONG(hhea));
    numberOfHMetrics = (int32_t)get_USHORT(hhea + 34);
  }
  // Only a warning: T42_GetCharWidth returns 0 when the count is zero, and field checks each read
  // of hmtx.
  if (numberOfHMetrics <= 0 || numberOfHMetrics > numGlyphs)
    warn_dec("T42-WARNING: Strange numberOfHMetrics = ", numberOfHMetrics);
  return 0;
}

int32_t T42_GetCharWidth(uint32_t glyph) {
  if (numberOfHMetrics <= 0) return 0;
  // Glyphs past the last full record share its width. With 3 records, glyph 10 reads record 2, at
  // byte 8, since each record is 4 bytes with the width in the first two.
  uint32_t index = glyph < (uint32_t)numberOfHMetrics ? glyph : (uint32_t)numberOfHMetrics - 1;
  uint8_t w[2];
  return field(Hmtx, 4 * index, 2, w) ? (int32_t)get_USHORT(w) : 0;
}

// Where glyph coordinates go: x' = a x + c y + dx, y' = b x + d y + dy.
struct Place {
  double a, b, c, d, dx, dy;
  // Nested placements are combined in double before they get here, so a point is truncated to
  // whole units once, however deep its component lies.
  void apply(int32_t x, int32_t y, int32_t *px, int32_t *py) const {
    *px = (int32_t)trunc(dx + a * x + c * y);
    *py = (int32_t)trunc(dy + b * x + d * y);
  }
};

// Only the origin goes through the placement; the sides are relative lines of one em, so a scaled
// or rotated component still gets a full-size upright square. The em is also returned as the
// width.
int32_t T42_invalidchar(const Place &t) {
  int32_t x, y;
  t.apply(0, 0, &x, &y);
  float u = (float)UnitsPerEm;
  PS_moveto((float)x, (float)y, 0);
  PS_lineto(0, u, 1);
  PS_lineto(u, 0, 1);
  PS_lineto(0, -u, 1);
  PS_closepath();
  return UnitsPerEm;
}

struct Point {
  int32_t x, y;
  bool on;
};

void curve(Point c1, Point c2, Point to) {
  PS_curveto((float)c1.x, (float)c1.y, (float)c2.x, (float)c2.y, (float)to.x, (float)to.y, 0);
}

// A run of off-curve points q[0..n-1] from the on-curve point p to the
// target, as cubic pieces (divisions truncate toward zero).
void off_run(Point p, const Point *q, int n, Point t) {
  // The sums are made in 64 bits, so multiplying coordinates by up to 5 cannot overflow before the
  // division brings them back down.
  auto pt = [](int64_t x, int64_t y) { return Point{(int32_t)x, (int32_t)y, true}; };
  // A single quadratic is raised to a cubic exactly, apart from truncation: each control point
  // lies two thirds of the way from an end to q. For x values 0, 30, 60 the controls are 20 and
  // 40.
  if (n == 1) {
    curve(pt((p.x + 2ll * q[0].x) / 3, (p.y + 2ll * q[0].y) / 3),
          pt((2ll * q[0].x + t.x) / 3, (2ll * q[0].y + t.y) / 3), t);
    return;
  }
  // Two off-curve points become one cubic instead of two. It keeps the end tangents and passes
  // through the implied midpoint: for y values 0, 30, 30, 0 both controls are 40, and the cubic's
  // middle is 3 * (40 + 40) / 8 = 30.
  if (n == 2) {
    curve(pt((4ll * q[0].x - p.x) / 3, (4ll * q[0].y - p.y) / 3),
          pt((4ll * q[1].x - t.x) / 3, (4ll * q[1].y - t.y) / 3), t);
    return;
  }
  // With three or more, each neighbouring pair has an implied on-curve point halfway between. The
  // first piece ends at the first such midpoint, the loop goes from midpoint to midpoint, and the
  // last piece ends at t. The 5 and 1 weights come from putting the midpoint into the two-thirds
  // rule.
  curve(pt((p.x + 2ll * q[0].x) / 3, (p.y + 2ll * q[0].y) / 3),
        pt((5ll * q[0].x + q[1].x) / 6, (5ll * q[0].y + q[1].y) / 6),
        pt((q[0].x + (int64_t)q[1].x) / 2, (q[0].y + (int64_t)q[1].y) / 2));
  for (int r = 1; r < n - 1; r++)
    curve(pt((q[r - 1].x + 5ll * q[r].x) / 6, (q[r - 1].y + 5ll * q[r].y) / 6),
          pt((5ll * q[r].x + q[r + 1].x) / 6, (5ll * q[r].y + q[r + 1].y) / 6),
          pt((q[r].x + (int64_t)q[r + 1].x) / 2, (q[r].y + (int64_t)q[r + 1].y) / 2));
  int s = n - 1;
  curve(pt((q[s - 1].x + 5ll * q[s].x) / 6, (q[s - 1].y + 5ll * q[s].y) / 6),
        pt((2ll * q[s].x + t.x) / 3, (2ll * q[s].y + t.y) / 3), t);
}

// One contour: it starts at its first on-curve point, or between its
// first two points when none is on the curve.
void contour(const Point *p, int32_t n, std::vector<Point> &seq) {
  seq.clear();
  int32_t first = 0;
  while (first < n && !p[first].on) first++;
  if (first < n) {
    // Rotated so that an on-curve point comes first, which gives every off-curve run a known point
    // before it.
    for (int32_t k = 0; k < n; k++) seq.push_back(p[(first + k) % n]);
  } else {
    // With all points off the curve, the midpoint of p[0] and p[1] is the start, and p[0] moves to
    // the end. Four points give mid, p1, p2, p3, p0, and the final run closes back to mid. A lone
    // point is paired with itself.
    Point mid = {(int32_t)(((int64_t)p[0].x + p[n > 1 ? 1 : 0].x) / 2),
                 (int32_t)(((int64_t)p[0].y + p[n > 1 ? 1 : 0].y) / 2), true};
    seq.push_back(mid);
    for (int32_t k = 1; k <= n; k++) seq.push_back(p[k % n]);
  }
  const Point start = seq[0];
  PS_moveto((float)start.x, (float)start.y, 0);
  size_t len = seq.size(), i = 1;
  while (i < len) {
    if (seq[i].on) {
      PS_lineto((float)seq[i].x, (float)seq[i].y, 0);
      i++;
      continue;
    }
    size_t j = i;
    while (j < len && !seq[j].on) j++;
    // seq[i - 1] is on the curve whenever a run begins. A run reaching the end of the list has the
    // start point as its target.
    off_run(seq[i - 1], &seq[i], (int)(j - i), j < len ? seq[j] : start);
    // Skips the on-curve target as well, because off_run has already drawn to it.
    i = j + 1;
  }
  PS_closepath();
}

// A simple glyph; false when its data does not read whole.
bool T42_ProcessCS(const uint8_t *g, uint32_t length, const Place &t) {
  // The caller passes only data of at least 10 bytes with a positive contour count, so ends[n - 1]
  // below exists.
  int32_t n = get_SHORT(g);
  uint32_t at = 10;
  if (length < at + 2u * n + 2) return false;
  std::vector<int32_t> ends((size_t)n);
  for (int32_t k = 0; k < n; k++) {
    ends[k] = (int32_t)get_USHORT(g + at + 2 * k);
    // Strictly rising ends give every contour at least one point and make the last end the highest
    // point index.
    if (k > 0 && ends[k] <= ends[k - 1]) return false;
  }
  at += 2u * n;
  int32_t points = ends[n - 1] + 1;
  uint32_t instructions = get_USHORT(g + at);
  at += 2 + instructions;
  if (at > length) return false;
  std::vector<uint8_t> flags((size_t)points);
  for (int32_t k = 0; k < points;) {
    if (at >= length) return false;
    uint8_t f = g[at++];
    flags[k++] = f;
    // Bit 8 means a count byte follows: a count of 3 stores the flag four times in all. The count
    // is checked against the points still missing before anything is written.
    if (f & 8) {
      if (at >= length) return false;
      uint32_t repeat = g[at++];
      if (repeat > (uint32_t)(points - k)) return false;
      while (repeat--) flags[k++] = f;
    }
  }
  std::vector<Point> p((size_t)points);
  // All x deltas come before all y deltas. With the short bit set, a delta is one byte and the
  // same bit gives its sign, set for plus. Otherwise a set same bit means no change, with no bytes
  // stored, and a clear one means a signed 16-bit delta.
  for (int axis = 0; axis < 2; axis++) {
    uint8_t short_bit = axis ? 4 : 2, same_bit = axis ? 32 : 16;
    int32_t v = 0;
    for (int32_t k = 0; k < points; k++) {
      uint8_t f = flags[k];
      if (f & short_bit) {
        if (at >= length) return false;
        v += (f & same_bit) ? g[at] : -(int32_t)g[at];
        at++;
      } else if (!(f & same_bit)) {
        if (length - at < 2) return false;
        v += get_SHORT(g + at);
        at += 2;
      }
      v = (int16_t)v;
      (axis ? p[k].y : p[k].x) = v;
    }
  }
  // Placement waits until both axes are summed, because the stored values are deltas in the
  // glyph's own space.
  for (int32_t k = 0; k < points; k++) {
    p[k].on = flags[k] & 1;
    t.apply(p[k].x, p[k].y, &p[k].x, &p[k].y);
  }
  // Drawing starts only after the last failure return, so the square drawn by the caller never
  // lands on top of half a glyph.
  std::vector<Point> seq;
  int32_t begin = 0;
  for (int32_t k = 0; k < n; k++) {
    contour(&p[begin], ends[k] + 1 - begin, seq);
    begin = ends[k] + 1;
  }
  return true;
}

// GlyphDirectory, when it is a dictionary or array, takes the place of loca and glyf. The bytes
// are copied, since a glyph in the stream may span two sfnts strings.
bool glyph_data(uint32_t glyph, std::vector<uint8_t> &data) {
  int t = PS_TYPE(GlyphDirectory);
  PSOBJ_Struct s = PS_MakeObj(PST_NULL);
  if (t == PST_DICT) {
    PSOBJ_Struct *v = PS_dictvalue(GlyphDirectory.value.d, PS_INTKEY(glyph));
    if (!v) return message("WARNING: ", "No glyph in GlyphDirectory"), false;
    s = *v;
  } else if (t == PST_ARRAY || t == PST_PACKEDARRAY) {
    if (glyph >= GlyphDirectory.length)
      return message("WARNING: ", "No glyph in GlyphDirectory"), false;
    s = GlyphDirectory.value.a[glyph];
  }
  if (t == PST_DICT || t == PST_ARRAY || t == PST_PACKEDARRAY) {
    if (PS_TYPE(s) != PST_STRING)
      return message("WARNING: ", "Not a string in GlyphDirectory"), false;
    data.assign(s.value.s, s.value.s + s.length);
    return true;
  }
  if (t != PST_NULL) message("WARNING: ", "Invalid type of GlyphDirectory");
  if (!Loca.offset || !Glyf.offset)
    return message("WARNING: ", "There is no loca or glyf table"), false;
  uint32_t from, to;
  if (Long_Loca == 0) {
    uint8_t e[4];
    if (!field(Loca, 2 * glyph, 4, e)) return message("WARNING: ", "Glyph outside loca"), false;
    // The short format stores half the offset: an entry of 16 means byte 32.
    from = 2 * get_USHORT(e);
    to = 2 * get_USHORT(e + 2);
  } else {
    uint8_t e[8];
    if (!field(Loca, 4 * glyph, 8, e)) return message("WARNING: ", "Glyph outside loca"), false;
    from = get_ULONG(e);
    to = get_ULONG(e + 4);
  }
  data.clear();
  // Equal offsets mark a glyph without an outline. It succeeds with no data, so T42_ProcessChar
  // draws nothing but still returns its width.
  if (to <= from) return true;
  if (from > Glyf.length || to - from > Glyf.length - from)
    return message("WARNING: ", "Glyph outside glyf"), false;
  data.resize(to - from);
  return read_at(Glyf.offset + from, to - from, data.data());
}

int32_t T42_ProcessChar(uint32_t glyph, const Place &t, int depth) {
  if (glyph >= numGlyphs) return T42_invalidchar(t);
  std::vector<uint8_t> g;
  if (!glyph_data(glyph, g)) return T42_invalidchar(t);
  int32_t width = T42_GetCharWidth(glyph);
  if (g.size() < 2) return width;
  int32_t contours = get_SHORT(g.data());
  if (contours > 0) {
    if (g.size() < 10 || !T42_ProcessCS(g.data(), (uint32_t)g.size(), t)) {
      message("WARNING: ", "Invalid glyph data");
      T42_invalidchar(t);
    }
    return width;
  }
  if (contours == 0) return width;
  // Component records follow the 10-byte header. A record cut short ends the loop, and the
  // components already drawn stay.
  uint32_t at = 10, n = (uint32_t)g.size();
  uint16_t flags;
  do {
    if (n < at + 4) break;
    flags = (uint16_t)get_USHORT(&g[at]);
    uint32_t component = get_USHORT(&g[at + 2]);
    at += 4;
    int32_t arg1, arg2;
    if (flags & 1) {
      if (n < at + 4) break;
      arg1 = get_SHORT(&g[at]);
      arg2 = get_SHORT(&g[at + 2]);
      at += 4;
    } else {
      if (n < at + 2) break;
      arg1 = (int8_t)g[at];
      arg2 = (int8_t)g[at + 1];
      at += 2;
    }
    // Identity unless a flag supplies one scale, separate x and y scales, or all four numbers.
    double a = 1, b = 0, c = 0, d = 1;
    if (flags & 8) {
      if (n < at + 2) break;
      a = d = f2dot14(&g[at]);
      at += 2;
    } else if (flags & 64) {
      if (n < at + 4) break;
      a = f2dot14(&g[at]);
      d = f2dot14(&g[at + 2]);
      at += 4;
    } else if (flags & 128) {
      if (n < at + 8) break;
      a = f2dot14(&g[at]);
      b = f2dot14(&g[at + 2]);
      c = f2dot14(&g[at + 4]);
      d = f2dot14(&g[at + 6]);
      at += 8;
    }
    double dx = arg1, dy = arg2;
    // The offset is scaled by the larger entry of each matrix pair, doubled when the compared
    // entries are nearly equal in size, and cut to whole units. With a = d = 0.5 and b = c = 0, an
    // argument of 101 becomes 50.
    if (flags & 2) {
      const double tiny = 33.0 / 65536;
      double m = fmax(fabs(a), fabs(b)), k = fmax(fabs(c), fabs(d));
      if (fabs(fabs(a) - fabs(c)) <= tiny) m *= 2;
      if (fabs(fabs(c) - fabs(d)) <= tiny) k *= 2;
      dx = (int16_t)trunc(m * arg1);
      dy = (int16_t)trunc(k * arg2);
    }
    // This also stops a composite that contains itself. Once the total is used up, the counter
    // stays above the cap, so the enclosing levels stop at their next component too.
    if (depth >= kCompositeDepth || ++components > kComponentsMax) {
      message("WARNING: ", "Composite glyph nests too deep");
      break;
    }
    // The component's own placement, then the enclosing one.
    // clang-format off
    Place inner = {t.a * a + t.c * b, t.b * a + t.d * b, t.a * c + t.c * d, t.b * c + t.d * d,
                   t.dx + t.a * dx + t.c * dy, t.dy + t.b * dx + t.d * dy};
    // clang-format on
    T42_ProcessChar(component, inner, depth + 1);
  } while (flags & 32);
  // The composite's own width; those returned by its components are dropped.
  return width;
}

}  // namespace

int PS_charpath_T42(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                    int32_t count_or_name) {
  PS_Dict_Struct *charstrings;
  PSOBJ_Struct encoding;
  if (int e = Outline_Start(font, &charstrings, &encoding)) return e;
  PS_Matrix own;
  if (int e = Outline_Matrix(font, &m, &own)) return e;
  PSOBJ_Struct *data = PS_dictvalue(font, PS_LookUp_Name("sfnts", 0));
  if (!data) return Outline_BadFont("No sfnts");
  if (open_sfnts(*data)) return Outline_BadFont("Invalid type of sfnts");
  PSOBJ_Struct *gd = PS_dictvalue(font, PS_LookUp_Name("GlyphDirectory", 0));
  GlyphDirectory = gd ? *gd : PS_MakeObj(PST_NULL);
  if (int e = T42_Prepare_sfnts()) return e;

  // Every error return comes before this point, so the changed matrix is restored on the only way
  // out below.
  PS_Matrix saved_ctm = GC.ctm;
  PS_concatmatrix(&GC.ctm, m);
  // Puts the origin on the current point and scales by the em, so glyph coordinates can be drawn
  // as absolute points. Each glyph then moves the origin on by its width.
  float x = GC.current_point[0], y = GC.current_point[1];
  PS_itransform(&GC.ctm, &x, &y);
  PS_translate(&GC.ctm, x, y);
  float unit = 1.0f / UnitsPerEm;
  PS_scale(&GC.ctm, unit, unit);
  int32_t count = codes ? count_or_name : 1;
  for (int32_t k = 0; k < count; k++) {
    int32_t glyph = codes ? Outline_GlyphName(encoding, codes[k]) : count_or_name;
    PSOBJ_Struct *index = PS_dictvalue(charstrings, glyph);
    if (!index) continue;
    // An entry that is not a non-negative integer draws glyph 0. A name missing from CharStrings
    // was skipped above, without any advance.
    uint32_t g = PS_TYPE(*index) == PST_INTEGER && index->value.i >= 0 ? (uint32_t)index->value.i : 0;
    components = 0;
    const Place identity = {1, 0, 0, 1, 0, 0};
    float width = (float)T42_ProcessChar(g, identity, 0);
    // GetMetricsWidth is given the width as a fraction of the em, and its result is turned back
    // into glyph units: 500 in a 1000-unit em goes in as 0.5.
    if (Metrics) width = GetMetricsWidth(glyph, width * unit) / unit;
    PS_translate(&GC.ctm, width, 0);
  }
  // Must come before the matrix is restored: the origin now lies after the last glyph, and this
  // leaves the current point there.
  PS_moveto(0, 0, 0);
  GC.ctm = saved_ctm;
  return 0;
}
