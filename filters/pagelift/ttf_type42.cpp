// TrueType programs written as Type 42 fonts (or, for the descendant of a
// composite font, CIDFontType 2 fonts): the whole file in sfnts strings,
// with an Encoding and CharStrings built from its cmap and the Encoding
// resources of the prolog. The font is read whole before anything is
// written; data that ends early is an error the run ends with.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec.h"
#include "opstack.h"
#include "pagelift.h"
#include "ttf.h"
#include "xrt.h"

namespace {

constexpr uint32_t kMaxSegments = 4096;
const char kNotdef[] = ".notdef";

struct Table {
  uint32_t offset = 0, length = 0;
};

// Glyph name -> glyph index, in the order the names were first defined.
struct Glyphs {
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::unordered_map<std::string, size_t> at;
  void define(const std::string &name, uint32_t glyph) {
    auto found = at.find(name);
    if (found != at.end()) {
      entries[found->second].second = glyph;
      return;
    }
    at.emplace(name, entries.size());
    entries.emplace_back(name, glyph);
  }
  void clear() {
    entries.clear();
    at.clear();
  }
};

struct Conversion {
  TTFStream s;
  uint32_t numGlyphs = 0;
  Glyphs glyphs;
  std::string encoding[256];
};

// An Encoding resource of the prolog as 256 names (empty where an element
// is no name); for the two-level form, every page as well.
struct Resource {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> pages;
};

std::string element_name(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_NAME ? PS_Name(o.value.i) : "";
}

int Get_Encoding(const char *name, PSOBJ_Struct *out) {
  int32_t base = PS_VSP;
  int32_t id = PS_LookUp_Name(name, 1), encoding = PS_LookUp_Name("Encoding", 1);
  if (id <= 0 || encoding <= 0) return 0;
  PS_VStack[PS_VSP++] = PS_MakeName(id, 0);
  PS_VStack[PS_VSP++] = PS_MakeName(encoding, 0);
  int code = PS_exec_String("findresource");
  int ok = 0;
  if (code != 0) {
    PS_handleerror(code);
  } else if (PS_VSP != base + 1) {
    message("ERROR: Improper resource engine work", nullptr);
  } else if (PS_TYPE(PS_VStack[base]) != PST_ARRAY || PS_VStack[base].length != 256) {
    message("ERROR: Invalid Type of encoding ", name);
  } else {
    *out = PS_VStack[base];
    ok = 1;
  }
  PS_VSP = base;
  return ok;
}

bool load_resource(const char *name, bool two_level, Resource *r) {
  PSOBJ_Struct a;
  if (!Get_Encoding(name, &a)) return false;
  r->names.assign(256, "");
  r->pages.assign(two_level ? 256 : 0, {});
  for (int i = 0; i < 256; i++) {
    const PSOBJ_Struct &e = a.value.a[i];
    r->names[i] = element_name(e);
    if (two_level && PS_TYPE(e) == PST_ARRAY && e.length == 256) {
      r->pages[i].resize(256);
      for (int k = 0; k < 256; k++) r->pages[i][k] = element_name(e.value.a[k]);
    }
  }
  return true;
}

std::string Get_UniName(const Resource &unicode, uint32_t code) {
  const std::vector<std::string> &page = unicode.pages[(code >> 8) & 0xFF];
  if (!page.empty() && !page[code & 0xFF].empty() && page[code & 0xFF] != kNotdef)
    return page[code & 0xFF];
  char buf[16];
  snprintf(buf, sizeof buf, "uni%04X", code & 0xFFFF);
  return buf;
}

uint32_t get_BYTE(TTFStream *s) {
  if (s->pos >= s->length) {
    s->error = 1;
    return 0xFF;
  }
  return s->data[s->pos++];
}

// Positions are sums of offsets from the file: one beyond it is an error.
void seek(TTFStream *s, uint64_t offset) {
  ttf_seek(s, offset > s->length ? s->length + 1u : (uint32_t)offset);
}

// The format of a map, at its offset from the start of the cmap table.
uint32_t subtable(TTFStream *s, uint32_t base, uint32_t offset) {
  seek(s, (uint64_t)base + offset);
  return get_USHORT(s);
}

void report(const char *text, uint32_t number) { message(text, std::to_string(number).c_str()); }

void all_notdef(Conversion &c) {
  for (std::string &e : c.encoding) e = kNotdef;
}

// Codes of a Macintosh map (formats 0 and 6): names from MacRomanEncoding,
// where a glyph whose code has no name there is called cid<code>. The
// names go into a copy: the resource stays as the prolog made it.
void mac_codes(Conversion &c, std::vector<std::string> &mac, uint32_t first, uint32_t count,
               bool bytes) {
  for (uint32_t code = first; code < first + count && code < 256; code++) {
    uint32_t g = bytes ? get_BYTE(&c.s) : get_USHORT(&c.s);
    c.encoding[code] = mac[code].empty() ? kNotdef : mac[code];
    if (g != 0) {
      if (c.encoding[code] == kNotdef) {
        c.encoding[code] = "cid" + std::to_string(code);
        mac[code] = c.encoding[code];
      }
      c.glyphs.define(c.encoding[code], g);
    }
  }
}

// 1 with the map read, 0 when the font can't be used.
int Parse_CMAP_Table(Conversion &c, uint32_t base) {
  TTFStream &s = c.s;
  get_USHORT(&s);
  uint32_t records = get_USHORT(&s);
  uint32_t unicode = 0, mac = 0;
  for (uint32_t i = 0; i < records && !(unicode && mac) && !s.error; i++) {
    uint32_t platform = get_USHORT(&s), encoding = get_USHORT(&s), offset = get_ULONG(&s);
    if (platform == 3 && encoding == 1) unicode = offset;
    if (platform == 1 && encoding == 0) mac = offset;
  }
  if (s.error) return 0;
  if (!unicode && !mac) {
    message("ERROR: There is no acceptable CMAP Table, try use `post'", nullptr);
    return 0;
  }
  if (unicode) {
    uint32_t format = subtable(&s, base, unicode);
    if (s.error) return 0;
    if (format != 4) {
      report("ERROR: There is unsupported Unicode CMAP format ", format);
      return 0;
    }
    Resource names;
    if (!load_resource("UnicodeEncoding", true, &names)) return 0;
    c.glyphs.clear();
    get_USHORT(&s);  // length
    get_USHORT(&s);  // language
    uint32_t segments = get_USHORT(&s) / 2;
    for (int i = 0; i < 3; i++) get_USHORT(&s);
    uint32_t used = segments;
    if (segments > kMaxSegments) {
      char text[48];
      snprintf(text, sizeof text, " %u > %u", segments, kMaxSegments);
      message("WARNING: There are too many segments in CMAP: ", text);
      message("NOTE:    ", "Extra segments will be just ignored.");
      used = kMaxSegments;
    }
    std::vector<uint32_t> end(segments), start(segments), range(segments);
    std::vector<int32_t> delta(segments);
    for (uint32_t i = 0; i < segments; i++) end[i] = get_USHORT(&s);
    get_USHORT(&s);  // reserved pad
    for (uint32_t i = 0; i < segments; i++) start[i] = get_USHORT(&s);
    for (uint32_t i = 0; i < segments; i++) delta[i] = get_SHORT(&s);
    uint32_t ranges = s.pos;
    for (uint32_t i = 0; i < segments; i++) range[i] = get_USHORT(&s);
    if (s.error) return 0;
    // Segments rise: one that starts inside or before the previous one
    // would only redefine names, and hundreds of overlapping full ranges
    // would take the run billions of steps.
    int64_t last_end = -1;
    for (uint32_t i = 0; i < used; i++) {
      if ((int64_t)start[i] <= last_end) continue;
      if (start[i] <= end[i]) last_end = end[i];
      if (range[i]) seek(&s, (uint64_t)ranges + 2 * i + range[i]);
      for (uint32_t k = start[i]; k <= end[i]; k++) {  // 32 bits: 0xFFFF ends
        uint32_t g;
        if (range[i] == 0) {
          g = (uint32_t)(k + delta[i]) & 0xFFFF;
        } else {
          uint32_t v = get_USHORT(&s);
          g = v ? (uint32_t)(v + delta[i]) & 0xFFFF : 0;
        }
        if (s.error) return 0;
        c.glyphs.define(Get_UniName(names, k), g);
      }
    }
    c.glyphs.define(kNotdef, 0);
    all_notdef(c);
    if (mac) {
      uint32_t mformat = subtable(&s, base, mac);
      if (s.error) return 0;
      if (mformat != 0) {
        report("WARNING: There is unsupported Mac CMAP format ", mformat);
        return 1;
      }
      int32_t length = get_USHORT(&s);
      get_USHORT(&s);
      int32_t count = length - 6 < 0 ? 0 : (length - 6 > 256 ? 256 : length - 6);
      std::unordered_map<uint32_t, std::string> first;
      for (auto &e : c.glyphs.entries) first.emplace(e.second, e.first);
      for (int32_t code = 0; code < count; code++) {
        uint32_t g = get_BYTE(&s);
        if (s.error) return 0;
        if (g == 0) continue;
        auto name = first.find(g);
        if (name != first.end()) {
          c.encoding[code] = name->second;
        } else {
          report("WARNING: Assume Notdef instead of unmappable char: ", (uint32_t)code);
        }
      }
    }
    return 1;
  }
  uint32_t format = subtable(&s, base, mac);
  if (s.error) return 0;
  if (format != 6 && format != 0) {
    report("ERROR: There is unsupported Mac CMAP format ", format);
    return 0;
  }
  int32_t length = get_USHORT(&s);
  get_USHORT(&s);  // language
  uint32_t first = 0, count;
  if (format == 6) {
    first = get_USHORT(&s);
    count = get_USHORT(&s);
  } else {
    count = length - 6 < 0 ? 0 : (length - 6 > 256 ? 256 : (uint32_t)(length - 6));
  }
  Resource roman;
  if (!load_resource("MacRomanEncoding", false, &roman)) return 0;
  c.glyphs.clear();
  all_notdef(c);
  mac_codes(c, roman.names, first, count, format == 0);
  if (s.error) return 0;
  c.glyphs.define(kNotdef, 0);
  return 1;
}

// A glyph or font name as a literal: plain text as it is, anything else
// so that reading it gives the name back.
void literal(const std::string &name) { Write_Name_Text(name.c_str(), name.size(), 1); }

uint32_t be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}
void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)v);
}

// Longest string of the sfnts array: a multiple of four below 65535.
constexpr size_t kMaxSfntsString = 65532;

// The strings of a Type 42 font's sfnts: the font rebuilt with every table
// starting on a multiple of four and padded with zeros, each string ending
// at a table's end or, inside glyf, at a glyph's end, as consumers need.
// A table that lies outside the file is left out.
std::vector<std::vector<uint8_t>> sfnts_strings(const uint8_t *bytes, size_t n) {
  struct Entry {
    uint32_t tag, checksum, offset, length;
  };
  std::vector<Entry> tables;
  uint32_t count = n >= 12 ? (uint32_t)bytes[4] << 8 | bytes[5] : 0;
  const Entry *loca = nullptr, *glyf = nullptr;
  for (uint32_t i = 0; i < count && 12 + 16 * (size_t)(i + 1) <= n; i++) {
    const uint8_t *e = bytes + 12 + 16 * i;
    Entry t{be32(e), be32(e + 4), be32(e + 8), be32(e + 12)};
    if (t.offset > n || t.length > n - t.offset) {
      message("WARNING: TrueType table outside the font left out", nullptr);
      continue;
    }
    tables.push_back(t);
  }
  int long_loca = -1;
  for (const Entry &t : tables) {
    if (t.tag == 0x6C6F6361) loca = &t;         // loca
    if (t.tag == 0x676C7966) glyf = &t;         // glyf
    if (t.tag == 0x68656164 && t.length >= 52)  // head: indexToLocFormat
      long_loca = (bytes[t.offset + 50] << 8 | bytes[t.offset + 51]) != 0;
  }
  std::vector<uint8_t> head;
  put32(head, n >= 4 ? be32(bytes) : 0x10000);
  uint32_t k = (uint32_t)tables.size(), power = 1, log2 = 0;
  while (power * 2 <= k) power *= 2, log2++;
  put16(head, k);
  put16(head, power * 16);
  put16(head, log2);
  put16(head, k * 16 - power * 16);
  uint32_t offset = 12 + 16 * k;
  for (const Entry &t : tables) {
    put32(head, t.tag);
    put32(head, t.checksum);
    put32(head, offset);
    put32(head, t.length);
    offset += (t.length + 3) & ~3u;
  }
  std::vector<std::vector<uint8_t>> strings{head};
  std::vector<uint8_t> current;
  auto flush = [&] {
    if (!current.empty()) strings.push_back(std::move(current));
    current.clear();
  };
  for (const Entry &t : tables) {
    const uint8_t *data = bytes + t.offset;
    size_t padded = (t.length + 3) & ~(size_t)3;
    if (current.size() + padded > kMaxSfntsString) flush();
    // Where a long table may be cut: glyph ends for glyf, else anywhere.
    std::vector<size_t> cuts;
    if (padded > kMaxSfntsString && &t == glyf && loca && long_loca >= 0) {
      size_t step = long_loca ? 4 : 2;
      for (size_t at = 0; at + step <= loca->length; at += step) {
        const uint8_t *l = bytes + loca->offset + at;
        size_t end = long_loca ? be32(l) : (size_t)(l[0] << 8 | l[1]) * 2;
        if (end <= t.length) cuts.push_back(end);
      }
    }
    size_t start = 0;
    while (padded - start > kMaxSfntsString) {
      size_t end = 0;
      for (size_t c : cuts)
        if (c > start && c - start <= kMaxSfntsString && c % 2 == 0) end = c;
      if (!end) end = start + kMaxSfntsString;
      current.assign(data + start, data + std::min(end, (size_t)t.length));
      current.resize(end - start, 0);
      flush();
      start = end;
    }
    size_t from = std::min(start, (size_t)t.length);
    current.insert(current.end(), data + from, data + t.length);
    current.resize(current.size() + (padded - start) - (t.length - from), 0);
  }
  flush();
  return strings;
}

void write_sfnts(const uint8_t *bytes, size_t n) {
  PL_puts("/sfnts [<\n");
  bool first = true;
  for (const std::vector<uint8_t> &s : sfnts_strings(bytes, n)) {
    if (!first) PL_puts(">\n<");
    first = false;
    for (size_t i = 0; i < s.size(); i += 32) {
      if (i > 0) PL_putc('\n');
      PL_hex(s.data() + i, std::min<size_t>(32, s.size() - i));
    }
  }
  PL_puts(">] def\n");
}

void write_font(Conversion &c, const char *name, int cid, const double box[4]) {
  const uint8_t *bytes = c.s.data;
  uint32_t n = c.s.length;
  PL_puts("SaveStacks\n15 dict begin \n/FontType 42 def\n/FontName ");
  literal(name);
  PL_printf(" def\n/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [%g %g %g %g] def\n/PaintType 0 def\n",
            box[0], box[1], box[2], box[3]);
  bool plain = true;
  for (const std::string &e : c.encoding) plain = plain && e == kNotdef;
  if (plain) {
    PL_puts("/Encoding StandardEncoding def\n");
  } else {
    PL_puts("/Encoding [");
    size_t column = 11;
    for (const std::string &e : c.encoding) {
      column += e.size() + 1;
      if (column > 72) {
        PL_putc('\n');
        column = e.size() + 1;
      }
      literal(e);
    }
    if (column + 6 > 72) PL_putc('\n');
    PL_puts("] def\n");
  }
  if (!c.glyphs.entries.empty()) {
    PL_printf("/CharStrings %zu dict begin\n", c.glyphs.entries.size());
    size_t column = 0;
    for (auto &e : c.glyphs.entries) {
      std::string number = " " + std::to_string(e.second) + " def";
      size_t length = 1 + e.first.size() + number.size();
      if (length + column > 72) {
        PL_putc('\n');
        column = 0;
      }
      column += length;
      literal(e.first);
      PL_puts(number.c_str());
    }
  } else {
    PL_puts("/CharStrings 1 dict begin\n/.notdef 0 def");
  }
  PL_puts("\ncurrentdict end def\n");
  if (cid) {
    PL_puts("/CIDFontType 2 def\n/CIDSystemInfo<</Supplement 0/Ordering(Identity)/Registry(Adobe)>> "
            "def\n/CIDFontName ");
    literal(name);
    PL_printf(" def\n/CIDCount %u def\n/GDBytes %d def\n/CIDMap [<\n", c.numGlyphs, 2);
    for (uint32_t g = 0; g < c.numGlyphs; g++) {
      if (g > 0 && g % 8192 == 0)
        PL_puts(">\n<");
      else if (g > 0 && g % 16 == 0)
        PL_putc('\n');
      PL_printf("%04X", g);
    }
    PL_puts(">] def\n");
  }
  write_sfnts(bytes, n);
  // A font the consumer refuses costs its text, not the page.
  PL_puts("currentdict end\n{ dup /FontName get exch definefont pop } stopped pop\nRestoreStacks\n");
}

// Moves to a table and reads its version; false when the font has none.
bool open_table(TTFStream *s, const Table &t, const char *missing, const char *version) {
  if (!t.offset) {
    fputs(missing, stderr);
    return false;
  }
  ttf_seek(s, t.offset);
  if (get_ULONG(s) != 0x10000) message(version, nullptr);
  return true;
}

}  // namespace

int TTF_to_T42(const uint8_t *bytes, size_t n, const char *name, int cid) {
  if (n > 0xFFFFFFFFu) return 0;
  Conversion c;
  c.s = TTFStream{bytes, (uint32_t)n, 0, 0};
  TTFStream &s = c.s;
  Table maxp, head, cmap;
  get_ULONG(&s);
  uint32_t ntabs = get_USHORT(&s);
  ttf_seek(&s, 12);
  for (uint32_t i = 0; i < ntabs && !s.error; i++) {
    uint32_t tag = get_ULONG(&s);
    get_ULONG(&s);
    Table t;
    t.offset = get_ULONG(&s);
    t.length = get_ULONG(&s);
    if (tag == 0x6D617870) maxp = t;       // maxp
    else if (tag == 0x68656164) head = t;  // head
    else if (tag == 0x636D6170) cmap = t;  // cmap
  }
  double box[4] = {0, 0, 0, 0};
  if (!s.error) {
    if (!open_table(&s, maxp, "TTF_to_T42: there is no MAXP table\n",
                    "WARNING: wrong version of maxp table")) return 0;
    c.numGlyphs = get_USHORT(&s);
  }
  if (!s.error) {
    if (!open_table(&s, head, "TTF_to_T42: there is no HEAD table\n",
                    "WARNING: wrong version of head table")) return 0;
    for (int i = 0; i < 3; i++) get_ULONG(&s);  // fontRevision, checkSumAdjustment, magicNumber
    get_USHORT(&s);                             // flags
    uint32_t units = get_USHORT(&s);
    for (int i = 0; i < 4; i++) get_ULONG(&s);  // the two dates
    for (double &v : box) v = get_SHORT(&s);
    for (int i = 0; i < 5; i++) get_USHORT(&s);
    // The box is divided by it: a font outside the usual range is refused.
    if (!s.error && (units < 16 || units > 16384)) {
      report("WARNING: TrueType unitsPerEm outside 16..16384, font not embedded: ", units);
      return 0;
    }
    for (double &v : box) v /= units;
  }
  if (!s.error) {
    if (cmap.offset) {
      ttf_seek(&s, cmap.offset);
      if (!Parse_CMAP_Table(c, cmap.offset) && !s.error) return 0;
    } else {
      all_notdef(c);
      for (uint32_t g = 0; g < c.numGlyphs && g < 256; g++) {
        std::string glyph = g == 0 ? kNotdef : "cid" + std::to_string(g);
        c.glyphs.define(glyph, g);
        c.encoding[g] = glyph;
      }
    }
  }
  if (s.error) {
    message("TTF-Load-ERROR: ", "Unexpected EOF");
    PL_Fatal = "TrueType font program ends early";
    return -1;
  }
  write_font(c, name, cid, box);
  return 1;
}
