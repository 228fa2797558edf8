// The TrueType and OpenType reader: whole-font load into builder records,
// the glyph name and metrics maps, and the font information record. Font
// files come from documents, so every offset, count and length read from a
// file is checked against the bytes that are there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "cff.h"
#include "platform.h"
#include "ttf.h"
#include "xrt.h"

// Reads big-endian font tables through bounded streams whose error flag stays set once a read or
// seek runs past the end. These globals, with FontBBox, hold the fixed-table values of the font
// read last, so reading another font overwrites them. Order matters: load_maxp sets numGlyphs,
// which sizes the name arrays and limits the name readers, and load_hhea sets numberOfHMetrics,
// which load_hmtx needs. The glyph map and the information record share the readers for post, cmap
// and CFF; each passes its own callback to store the results.
uint32_t numGlyphs, numberOfHMetrics, unitsPerEm, macStyle;
uint16_t WeightClass, WidthClass, fsType, fsSelection;
uint8_t Panose[10], UnicodeRange[16], CodePageRange[8];

/* ---- Streams -------------------------------------------------------------- */

static uint32_t get_byte(TTFStream *s) {
  if (s->pos < s->length) return s->data[s->pos++];
  s->error = 1;
  return 0xFF;
}

uint16_t get_USHORT(TTFStream *s) {
  // The high byte is read in its own statement because C++ does not fix the order in which the two
  // operands of | are evaluated.
  uint32_t hi = get_byte(s);
  return (uint16_t)((hi << 8) | get_byte(s));
}

int16_t get_SHORT(TTFStream *s) { return (int16_t)get_USHORT(s); }

uint32_t get_ULONG(TTFStream *s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = (v << 8) | get_byte(s);
  return v;
}

void ttf_seek(TTFStream *s, uint32_t offset) {
  // An offset equal to the length is accepted and leaves the stream at its end, where the next
  // read fails.
  if (offset > s->length) {
    s->error = 1;
    s->pos = s->length;
  } else {
    s->pos = offset;
  }
}

/* A stream over one table, which must lie inside the file. */
static TTFStream table_stream(const TTFStream *file, uint32_t offset, uint32_t length) {
  // The stream starts empty with its error flag set, so a table outside the file fails on the
  // first check the caller makes.
  TTFStream t = {file->data, 0, 0, 1};
  // The sum is taken in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10
  // and pass.
  if ((uint64_t)offset + length <= file->length) {
    t.data = file->data + offset;
    t.length = length;
    t.error = 0;
  }
  return t;
}

/* ---- Files ------------------------------------------------------------------ */

int ttf_read_file(const char *path, uint8_t **data, uint32_t *length) {
  *data = nullptr;
  *length = 0;
  // The path is copied so that backslashes can be changed without touching the caller's string; a
  // null path becomes an empty name.
  std::string name(path ? path : "");
  for (char &c : name)
    if (c == '\\') c = '/';
  // Document code may name the file: a FIFO would hold a plain open for ever.
  int fd = plat_open_regular(name.c_str());
  if (fd == PLAT_NOT_REGULAR) message("Not a regular file, not read: ", name.c_str());
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    // fdopen takes over the descriptor only when it succeeds, so a descriptor it did not accept is
    // closed here by hand.
    if (fd >= 0) close(fd);
    return fd == PLAT_NOT_REGULAR ? FONT_INVALIDFONT : FONT_UNDEFINEDFILENAME;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // The upper limit keeps the size within the 32-bit length that is handed back. A failed ftell
  // gives -1 and is caught by the same test.
  if (size < 0 || size > 0x7FFFFFFF || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return FONT_INVALIDFONT;
  }
  // An empty file still gets one byte, so a null result can only mean that memory ran out. On
  // success the buffer belongs to the caller, who releases it with free.
  uint8_t *bytes = (uint8_t *)malloc(size ? (size_t)size : 1);
  if (!bytes) {
    fclose(f);
    return FONT_VMERROR;
  }
  size_t got = fread(bytes, 1, (size_t)size, f);
  fclose(f);
  // A file that shrank after it was measured, or a read error, gives fewer bytes than expected and
  // is refused.
  if (got != (size_t)size) {
    free(bytes);
    return FONT_INVALIDFONT;
  }
  *data = bytes;
  *length = (uint32_t)size;
  return FONT_OK;
}

/* ---- Directory ---------------------------------------------------------------- */

typedef struct DirEntry {
  uint32_t tag, checksum, offset, length;
} DirEntry;

// Packs four characters in file order, so the result compares directly with a tag read by
// get_ULONG: "head" gives 0x68656164.
static uint32_t tag_of(const char *t) {
  return ((uint32_t)(uint8_t)t[0] << 24) | ((uint32_t)(uint8_t)t[1] << 16) |
         ((uint32_t)(uint8_t)t[2] << 8) | (uint8_t)t[3];
}

/* Reads directory entry i; 0 when it is missing or its table lies outside. */
static int dir_entry(TTFStream *s, uint32_t i, DirEntry *e) {
  // The directory follows a 12-byte header and has 16 bytes per entry, so entry 3 starts at byte
  // 60.
  ttf_seek(s, 12 + 16 * i);
  e->tag = get_ULONG(s);
  e->checksum = get_ULONG(s);
  e->offset = get_ULONG(s);
  e->length = get_ULONG(s);
  // Zero has two causes. If s->error is set the directory itself was cut short; if not, the entry
  // was read but its table lies outside the file. locate_tables depends on that difference.
  return !s->error && (uint64_t)e->offset + e->length <= s->length;
}

// Copies each table into a builder record, so the caller may release the data afterwards. *out
// stays null unless every table was loaded.
int ttf_load_mem(const uint8_t *data, uint32_t length, TTFHeader **out) {
  *out = nullptr;
  TTFStream s = {data, length, 0, 0};
  uint32_t version = get_ULONG(&s);
  uint32_t count = get_USHORT(&s);
  if (s.error) return FONT_INVALIDFONT;
  // This limit protects the fixed entries array below.
  if (count > TTF_MAX_TABLES) {
    message("ERROR: ttf_load ", "too many tables");
    return FONT_RANGECHECK;
  }
  DirEntry entries[TTF_MAX_TABLES];
  // All entries are checked before init_ttf runs, so a bad directory is refused before any builder
  // record is made.
  for (uint32_t i = 0; i < count; i++)
    if (!dir_entry(&s, i, &entries[i])) return FONT_INVALIDFONT;
  TTFHeader *font = init_ttf();
  if (!font) return FONT_VMERROR;
  font->version = version;
  for (uint32_t i = 0; i < count; i++) {
    const DirEntry *e = &entries[i];
    // One byte more than the table is requested, so an empty table still asks for a nonzero
    // amount.
    TTFTable *t = ttf_table_room(e->tag, e->length + 1);
    if (!t || !t->body) return FONT_VMERROR;
    memcpy(t->body, data + e->offset, e->length);
    t->length = e->length;
    t->checksum = e->checksum;
    t->offset = e->offset;
    font->list[font->count++] = t;
    TTFTable **slot = nullptr;
    switch (e->tag) {
      case 0x68656164: slot = &font->head; break;  // head
      case 0x6D617870: slot = &font->maxp; break;  // maxp
      case 0x636D6170: slot = &font->cmap; break;  // cmap
      case 0x68686561: slot = &font->hhea; break;  // hhea
      case 0x686D7478: slot = &font->hmtx; break;  // hmtx
      case 0x6C6F6361: slot = &font->loca; break;  // loca
      case 0x6E616D65: slot = &font->name; break;  // name
      case 0x676C7966: slot = &font->glyf; break;  // glyf
      case 0x706F7374: slot = &font->post; break;  // post
      case 0x4F532F32: slot = &font->os2; break;   // OS/2
      case 0x43464620: slot = &font->cff; break;   // 'CFF '
      case 0x63767420: slot = &font->cvt; break;   // 'cvt '
      case 0x70726570: slot = &font->prep; break;  // prep
      case 0x6670676D: slot = &font->fpgm; break;  // fpgm
      case 0x67617370: slot = &font->gasp; break;  // gasp
    }
    // When a tag occurs twice, the first table keeps the named slot and the later one is reachable
    // only through the list.
    if (slot && !*slot) *slot = t;
  }
  *out = font;
  return FONT_OK;
}

// The file bytes are only needed while ttf_load_mem copies the tables, so they are freed whether
// or not it succeeded.
int ttf_load_file(const char *path, TTFHeader **font) {
  uint8_t *data;
  uint32_t length;
  *font = nullptr;
  int r = ttf_read_file(path, &data, &length);
  // Only a name that could not be opened is reported here; other failures reach the caller through
  // the return code alone.
  if (r == FONT_UNDEFINEDFILENAME) message("ERROR: ttf_load Can't open file `", path);
  if (r) return r;
  r = ttf_load_mem(data, length, font);
  free(data);
  return r;
}

// For callers that only need to know whether loading worked: the error code is dropped and null
// stands for every failure.
TTFHeader *ttf_load(const char *path) {
  TTFHeader *font;
  return ttf_load_file(path, &font) == FONT_OK ? font : nullptr;
}

/* The tables that the maps and the information need, by tag. */
enum { T_MAXP,
       T_HHEA,
       T_POST,
       T_CMAP,
       T_HMTX,
       T_HEAD,
       T_CFF,
       T_OS2,
       T_NAME,
       T_COUNT };
static const char *const wanted_tags[T_COUNT] = {"maxp", "hhea", "post", "cmap", "hmtx",
                                                 "head", "CFF ", "OS/2", "name"};

// The offset and length of a table mean something only where present is 1; elsewhere they are zero
// and must not be taken for a real position.
typedef struct Located {
  int32_t present[T_COUNT];
  uint32_t offset[T_COUNT], length[T_COUNT];
} Located;

/* Finds the wanted tables; a table in `needed` (bits by T_ index) that lies
 * outside the file makes the font unusable, any other such table is left
 * out. */
static int locate_tables(TTFStream *s, Located *at, uint32_t needed) {
  memset(at, 0, sizeof *at);
  // The version in the first four bytes is skipped, so any value is accepted there.
  ttf_seek(s, 4);
  uint32_t count = get_USHORT(s);
  if (s->error) return FONT_INVALIDFONT;
  for (uint32_t i = 0; i < count; i++) {
    DirEntry e;
    int inside = dir_entry(s, i, &e);
    // This tests for a directory that ends early, which is fatal. An entry whose table lies
    // outside the file leaves s->error clear and is judged by `needed` below.
    if (s->error) return FONT_INVALIDFONT;
    for (int k = 0; k < T_COUNT; k++) {
      // The first usable entry for a tag wins. An entry left out for lying outside does not set
      // present, so a later entry with the same tag can still be taken.
      if (e.tag != tag_of(wanted_tags[k]) || at->present[k]) continue;
      if (!inside && (needed & (1u << k))) return FONT_INVALIDFONT;
      if (!inside) continue;
      at->present[k] = 1;
      at->offset[k] = e.offset;
      at->length[k] = e.length;
    }
  }
  return FONT_OK;
}

/* ---- Fixed tables ------------------------------------------------------------------ */

int load_maxp(TTFStream *s, uint32_t offset, uint32_t length) {
  // An unknown version only draws a warning, because the glyph count directly follows the version
  // in both known forms. On failure numGlyphs may hold filler from reads past the end, so the
  // return value must be checked.
  TTFStream t = table_stream(s, offset, length);
  uint32_t version = get_ULONG(&t);
  if (version != 0x00010000u && version != 0x00005000u) {
    char line[64];
    snprintf(line, sizeof line, "wrong version %x of maxp table", version);
    message("WARNING: ", line);
  }
  numGlyphs = get_USHORT(&t);
  return t.error ? 1 : 0;
}

int load_head(TTFStream *s, uint32_t offset, uint32_t length) {
  TTFStream t = table_stream(s, offset, length);
  // A table too short for its version also draws this warning, since the read then yields
  // 0xFFFFFFFF; the return value reports the real failure.
  if (get_ULONG(&t) != 0x00010000u) message("WARNING: wrong version of head table", nullptr);
  ttf_seek(&t, 18);
  unitsPerEm = get_USHORT(&t);
  // The four box values are signed and macStyle follows them directly at byte 44, so no further
  // seek is needed.
  ttf_seek(&t, 36);
  for (int i = 0; i < 4; i++) FontBBox[i] = get_SHORT(&t);
  macStyle = get_USHORT(&t);
  return t.error ? 1 : 0;
}

int load_hhea(TTFStream *s, uint32_t offset, uint32_t length) {
  TTFStream t = table_stream(s, offset, length);
  if (get_ULONG(&t) != 0x00010000u) message("WARNING: Wrong version of 'HHEA' table", nullptr);
  // The number of metrics is the last field of the table, at bytes 34 and 35, so a table shorter
  // than 36 bytes fails here.
  ttf_seek(&t, 34);
  numberOfHMetrics = get_USHORT(&t);
  return t.error ? 1 : 0;
}

// Used before reading, after a failed read and when a font has no OS/2 table, so that values of
// the font read before do not show up in this one.
static void clear_os2(void) {
  WeightClass = WidthClass = fsType = fsSelection = 0;
  memset(Panose, 0, sizeof Panose);
  memset(UnicodeRange, 0, sizeof UnicodeRange);
  memset(CodePageRange, 0, sizeof CodePageRange);
}

int load_os2(TTFStream *s, uint32_t offset, uint32_t length) {
  clear_os2();
  TTFStream t = table_stream(s, offset, length);
  uint32_t version = get_USHORT(&t);
  if (version > 1) {
    char line[64];
    snprintf(line, sizeof line, "%X/len=%u", version, length);
    message("WARNING: wrong version of OS/2 table: ", line);
  }
  // Skips the average character width at byte 2; the three fields that follow are adjacent.
  ttf_seek(&t, 4);
  WeightClass = get_USHORT(&t);
  WidthClass = get_USHORT(&t);
  fsType = get_USHORT(&t);
  // Panose takes bytes 32 to 41 and the Unicode ranges 42 to 57, so the second loop carries on
  // where the first stops.
  ttf_seek(&t, 32);
  for (int i = 0; i < 10; i++) Panose[i] = (uint8_t)get_byte(&t);
  for (int i = 0; i < 16; i++) UnicodeRange[i] = (uint8_t)get_byte(&t);
  ttf_seek(&t, 62);
  fsSelection = get_USHORT(&t);
  // Version 0 of the table ends at byte 78, before the code page ranges. Reading them there would
  // set the error flag and discard an otherwise good table.
  if (version != 0) {
    ttf_seek(&t, 78);
    for (int i = 0; i < 8; i++) CodePageRange[i] = (uint8_t)get_byte(&t);
  }
  // The result is all or nothing: one field past the end clears those already read.
  if (t.error) {
    clear_os2();
    return 1;
  }
  return 0;
}

/* ---- Name pool ---------------------------------------------------------------------- */

struct TTFNamePool {
  TTFNamePool *next;
  // Both count text bytes, which lie directly behind this header in the same allocation; used does
  // not exceed room. Blocks are not moved or resized, so a returned name stays valid until
  // pool_free.
  uint32_t used, room;
};

// Copies n bytes and adds a terminator, so the source need not have one. A name of 5 bytes moves
// `used` on by 6. Returns null when memory runs out, leaving the pool as it was.
static const char *pool_add(TTFNamePool **pool, const char *text, size_t n) {
  TTFNamePool *p = *pool;
  // Only the newest block is tried; space left in older ones stays unused. A name of 5000 bytes
  // gets a block of 5001, anything that fits in 4096 a block of 4096.
  if (!p || p->room - p->used < n + 1) {
    uint32_t room = n + 1 > 4096 ? (uint32_t)n + 1 : 4096;
    TTFNamePool *fresh = (TTFNamePool *)malloc(sizeof(TTFNamePool) + room);
    if (!fresh) return nullptr;
    fresh->next = p;
    fresh->used = 0;
    fresh->room = room;
    *pool = p = fresh;
  }
  char *out = (char *)(p + 1) + p->used;
  memcpy(out, text, n);
  out[n] = 0;
  p->used += (uint32_t)n + 1;
  return out;
}

static void pool_free(TTFNamePool *p) {
  while (p) {
    // The link is saved first because it lies in the block about to be freed.
    TTFNamePool *next = p->next;
    free(p);
    p = next;
  }
}

/* ---- Glyph names from post ------------------------------------------------------------ */

/* Names glyphs from a post table through `name`, which receives the glyph
 * index and the name. Returns 0, or 1 for an unusable table. */
typedef int (*NameSink)(void *context, uint32_t glyph, const char *name, size_t n);

// Glyph numbers given to the sink are below numGlyphs, and the sinks index their arrays on the
// strength of that, so load_maxp must have run for this font. A failure can come after some names
// were delivered, so callers discard partial results. `named` is the number of leading glyphs
// covered and stays zero on failure.
static int read_post(TTFStream *s, uint32_t offset, uint32_t length, const char *who,
                     NameSink sink, void *context, uint32_t *named) {
  TTFStream t = table_stream(s, offset, length);
  uint32_t version = get_ULONG(&t);
  ttf_seek(&t, 32);
  *named = 0;
  if (t.error) return 1;
  if (version == 0x00010000u) {
    // Version 1 carries no indices: glyph g simply has standard name g. With 300 glyphs the last
    // 42 get no name from this table.
    uint32_t n = numGlyphs < 258 ? numGlyphs : 258;
    for (uint32_t g = 0; g < n; g++)
      if (sink(context, g, mac_glyph_names[g], strlen(mac_glyph_names[g]))) return 1;
    *named = n;
    return 0;
  }
  if (version == 0x00020000u) {
    uint32_t count = get_USHORT(&t);
    if (count != numGlyphs) message("WARNING: post table includes wrong number of glyphs", nullptr);
    if (count > numGlyphs) count = numGlyphs;
    uint32_t indices_at = t.pos, custom = 0;
    for (uint32_t g = 0; g < count; g++) {
      uint32_t index = get_USHORT(&t);
      // Indices below 258 are standard names, and 258 is the first string stored in the table.
      // This finds how many strings are needed: a highest index of 260 calls for three.
      if (index >= 258 && index - 257 > custom) custom = index - 257;
    }
    if (t.error) return 1;
    // Where each custom string starts; a string area cut short leaves the
    // glyphs past it without their own names.
    uint32_t *starts = (uint32_t *)malloc((custom ? custom : 1) * sizeof(uint32_t));
    if (!starts) {
      message("load_post: ", "Can't allocate Pool memory");
      return 1;
    }
    uint32_t present = 0;
    while (present < custom && t.pos < t.length) {
      // Each string is a length byte followed by that many characters. A string of 3 at position p
      // puts the next one at p + 4. The strings can only be found by walking them in order, hence
      // the table of starts.
      uint32_t n = t.data[t.pos];
      if (t.pos + 1 + n > t.length) break;
      starts[present++] = t.pos;
      t.pos += 1 + n;
    }
    // Goes back over the same indices, now that the strings are located. The first pass has shown
    // that all of them lie inside the table.
    t.pos = indices_at;
    int failed = 0;
    for (uint32_t g = 0; g < count && !failed; g++) {
      uint32_t index = get_USHORT(&t);
      if (index < 258) {
        failed = sink(context, g, mac_glyph_names[index], strlen(mac_glyph_names[index]));
      } else if (index - 258 < present) {
        const uint8_t *p = t.data + starts[index - 258];
        failed = sink(context, g, (const char *)p + 1, p[0]);
      } else {
        // The index refers to a string that was not found, so a name is made from the index
        // itself, such as _300. Several glyphs sharing that index share the name.
        char name[16];
        snprintf(name, sizeof name, "_%u", index);
        message("WARNING: A glyph has no postscript name, use ", name);
        failed = sink(context, g, name, strlen(name));
      }
    }
    free(starts);
    *named = count;
    return failed;
  }
  if (version == 0x00028000u) {
    uint32_t count = get_USHORT(&t);
    if (count > numGlyphs) count = numGlyphs;
    for (uint32_t g = 0; g < count; g++) {
      // The byte is a signed distance from the glyph's own number: glyph 40 with byte 0xFE means
      // -2 and so standard name 38. A glyph whose result falls outside the 258 names is passed
      // over, yet still counted in `named`.
      int32_t index = (int32_t)g + (int8_t)get_byte(&t);
      if (t.error) return 1;
      if (index >= 0 && index < 258 &&
          sink(context, g, mac_glyph_names[index], strlen(mac_glyph_names[index])))
        return 1;
    }
    *named = count;
    return 0;
  }
  if (version == 0x00030000u) {
    // This version holds no names. Returning 1 lets the caller turn to another table.
    message("WARNING: Unsupported format of post table.", who);
    return 1;
  }
  message("ERROR: wrong format of post table.", nullptr);
  return 1;
}

static int map_name_sink(void *context, uint32_t glyph, const char *name, size_t n) {
  TTFGlyphMap *map = (TTFGlyphMap *)context;
  // The name is copied because read_post may pass a pointer into the font data or into a local
  // buffer.
  const char *kept = pool_add(&map->pool, name, n);
  if (!kept) return 1;
  map->keys[glyph].kind = TTF_KEY_NAME;
  map->keys[glyph].name = kept;
  return 0;
}

int load_post(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length) {
  uint32_t named;
  if (read_post(s, offset, length, "3.0 - load_post", map_name_sink, map, &named)) return 1;
  // Glyphs past this count have no entry in the map, even when the font has more.
  map->length = named;
  return 0;
}

/* ---- Glyph names from the character map ---------------------------------------------- */

/* Calls `visit` for every code of the Unicode (3,1), else (3,0), format 4
 * subtable with its glyph. Returns 0, or 1 without a usable subtable. */
typedef void (*CodeVisit)(void *context, uint32_t code, uint32_t glyph);

static int walk_cmap(TTFStream *s, uint32_t offset, uint32_t length, const char *missing,
                     CodeVisit visit, void *context) {
  TTFStream t = table_stream(s, offset, length);
  get_USHORT(&t);
  uint32_t records = get_USHORT(&t);
  // Wider than the 32-bit offsets in the file, so -1 cannot be confused with one of them.
  int64_t chosen = -1;
  for (uint32_t i = 0; i < records && !t.error; i++) {
    uint32_t platform = get_USHORT(&t), encoding = get_USHORT(&t), at = get_ULONG(&t);
    if (t.error) break;
    if (platform == 3 && encoding == 1) {
      chosen = at;
      break;
    }
    // A symbol subtable is only remembered, and the search goes on, because a Unicode one further
    // along is preferred.
    if (platform == 3 && encoding == 0) chosen = at;
  }
  if (chosen < 0) {
    message("ERROR: There is no CMAP Table for ", missing);
    return 1;
  }
  ttf_seek(&t, (uint32_t)chosen);
  uint32_t sub = t.pos;
  if (get_USHORT(&t) != 4 || t.error) {
    message("ERROR: There is unsupported CMAP format.", nullptr);
    return 1;
  }
  // Skips the format, length and language. The next field is twice the segment count, which is
  // also the size in bytes of each of the four arrays.
  ttf_seek(&t, sub + 6);
  uint32_t segX2 = get_USHORT(&t);
  uint32_t segCount = segX2 / 2;
  if (t.error) return 1;
  uint32_t used = segCount;
  if (segCount > 4096) {
    char line[48];
    snprintf(line, sizeof line, " %u > %d", segCount, 4096);
    message("WARNING: There are too many segments in CMAP: ", line);
    message("NOTE:    ", "Extra segments will be just ignored.");
    used = 4096;
  }
  // The arrays lie one after another, with two padding bytes behind the first. With sub at 0 and
  // four segments, segX2 is 8: ends at 14, starts at 24, deltas at 32, ranges at 40.
  uint32_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
           ranges = deltas + segX2;
  // One test covers all four arrays, since ranges is the last. It uses the full segment count even
  // when only 4096 are walked.
  if ((uint64_t)ranges + segX2 > t.length) {
    message("ERROR: ", "CMAP segments lie outside the table.");
    return 1;
  }
  int64_t previous_end = -1;
  for (uint32_t i = 0; i < used; i++) {
    ttf_seek(&t, ends + 2 * i);
    uint32_t end = get_USHORT(&t);
    ttf_seek(&t, starts + 2 * i);
    uint32_t start = get_USHORT(&t);
    ttf_seek(&t, deltas + 2 * i);
    uint32_t delta = get_USHORT(&t);
    // Kept because a nonzero range value is a distance measured from its own place in the table.
    uint32_t range_at = ranges + 2 * i;
    ttf_seek(&t, range_at);
    uint32_t range = get_USHORT(&t);
    // Segments rise and do not overlap; one that does is skipped, which
    // also bounds the work to one pass over the 65536 codes.
    if (start > end || (int64_t)start <= previous_end) continue;
    previous_end = end;
    // The counter has 32 bits; with 16 bits a segment ending at 0xFFFF would wrap to 0 and loop
    // for ever.
    for (uint32_t code = start; code <= end; code++) {
      uint32_t glyph;
      if (range == 0) {
        // The delta is added modulo 65536, which lets it act as a negative number: code 65 with
        // delta 65507 gives 65572, which is reduced to glyph 36.
        glyph = (code + delta) & 0xFFFF;
      } else {
        // With range_at 40 and range 8, the fourth code of the segment finds its glyph at 40 + 8 +
        // 6 = 54. A code whose place falls outside the table is skipped and not visited.
        uint64_t at = (uint64_t)range_at + range + 2 * (code - start);
        if (at + 2 > t.length) continue;
        glyph = ((uint32_t)t.data[at] << 8) | t.data[at + 1];
        // Zero here means that no glyph is mapped, so the delta must not turn it into one. The
        // visitor still receives it, and may also receive numbers beyond the glyph count.
        if (glyph) glyph = (glyph + delta) & 0xFFFF;
      }
      visit(context, code, glyph);
    }
  }
  return 0;
}

// The first key a glyph receives stays; a later one only causes a message. Returns 0 when the
// glyph lies beyond the map, otherwise 1.
static int set_key(TTFGlyphMap *map, uint32_t glyph, const TTFKey *key) {
  if (glyph >= map->room) return 0;
  if (glyph >= map->length) {
    // Entries between the old end and this glyph are marked empty. With length 5 and glyph 9,
    // entries 5 to 8 become empty and the length becomes 10.
    for (uint32_t g = map->length; g < glyph; g++) map->keys[g].kind = TTF_KEY_NONE;
    map->keys[glyph].kind = TTF_KEY_NONE;
    map->length = glyph + 1;
  }
  TTFKey *old = &map->keys[glyph];
  if (old->kind == TTF_KEY_NONE) {
    *old = *key;
    if (key->kind == TTF_KEY_NAME) {
      // The caller's name may sit in a stack buffer, as in metrics_def, so the map keeps its own
      // copy. If that fails the glyph goes back to having no key.
      old->name = pool_add(&map->pool, key->name, strlen(key->name));
      if (!old->name) old->kind = TTF_KEY_NONE;
    }
  } else if (key->kind != TTF_KEY_NONE) {
    char before[32], after[32], line[200];
    if (old->kind == TTF_KEY_CODE) snprintf(before, sizeof before, "%u", old->code);
    if (key->kind == TTF_KEY_CODE) snprintf(after, sizeof after, "%u", key->code);
    // Names are cut to 80 characters so that two of them and the fixed text fit in the line.
    snprintf(line, sizeof line, "%.80s[%u] -> needs %.80s",
             old->kind == TTF_KEY_NAME ? old->name : before, glyph,
             key->kind == TTF_KEY_NAME ? key->name : after);
    message("Already assigned glyph ", line);
  }
  return 1;
}

int metrics_def(TTFGlyphMap *map, uint32_t glyph, const TTFEncoding *encoding, uint32_t code) {
  TTFKey key = {TTF_KEY_NONE, 0, nullptr};
  char uni[16];
  // Without an encoding the character code itself becomes the key.
  if (!encoding) {
    key.kind = TTF_KEY_CODE;
    key.code = code;
  } else if (encoding->two_level) {
    // The high byte picks a page and the low byte the name: 0x20AC is entry 0xAC of page 0x20.
    // Without a usable name there, the key is the text uni20AC.
    const char *const *page = encoding->page[(code >> 8) & 0xFF];
    const char *name = page ? page[code & 0xFF] : nullptr;
    if (name && strcmp(name, ".notdef") != 0) {
      key.name = name;
    } else {
      snprintf(uni, sizeof uni, "uni%04X", code & 0xFFFF);
      key.name = uni;
    }
    // A flat encoding names only codes 0xF000 to 0xF0FF, by their low byte: 0xF041 uses entry
    // 0x41. For any other code the key stays empty and the glyph may end up unmapped.
    key.kind = TTF_KEY_NAME;
  } else if (code >= 0xF000 && code <= 0xF0FF && encoding->flat[code & 0xFF]) {
    key.kind = TTF_KEY_NAME;
    key.name = encoding->flat[code & 0xFF];
  }
  return set_key(map, glyph, &key);
}

typedef struct CmapNaming {
  TTFGlyphMap *map;
  const TTFEncoding *encoding;
} CmapNaming;

static void name_from_code(void *context, uint32_t code, uint32_t glyph) {
  // Codes arrive in rising order and set_key keeps the first key, so a glyph reached from both
  // 0x20 and 0xA0 is named after 0x20.
  CmapNaming *n = (CmapNaming *)context;
  // Glyph 0 is where unmapped codes go; it keeps the name .notdef.
  if (glyph != 0 && glyph < n->map->room) metrics_def(n->map, glyph, n->encoding, code);
}

int load_cmap(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length,
              const TTFEncoding *encoding) {
  CmapNaming naming = {map, encoding};
  if (walk_cmap(s, offset, length, "PaltformID =3, EncodingID = 1", name_from_code, &naming))
    return 1;
  static const char *const fixed[2] = {".notdef", ".null"};
  for (uint32_t g = 0; g < 2 && g < map->room; g++) {
    // The first two glyphs get fixed names only if the character map gave them none. Testing here
    // avoids the message set_key writes for a glyph that already has a key.
    if (g < map->length && map->keys[g].kind != TTF_KEY_NONE) continue;
    TTFKey key = {TTF_KEY_NAME, 0, fixed[g]};
    set_key(map, g, &key);
  }
  return 0;
}

/* ---- Glyph names from CFF ---------------------------------------------------------------- */

/* Runs `sink` with the CFF charset name of every glyph of the first font. */
static int cff_names(TTFStream *s, uint32_t offset, uint32_t length, NameSink sink,
                     void *context) {
  message("WARNING: Loading post info from CFF table ... ", nullptr);
  TTFStream t = table_stream(s, offset, length);
  if (t.error) return 1;
  CFF_Scan_State *st = (CFF_Scan_State *)malloc(sizeof(CFF_Scan_State));
  if (!st) return 1;
  // When the scan cannot start, the loop is skipped but the state is still released below.
  int failed = !CFF_Scan_Init(st, t.data, t.length);
  // The count comes from maxp, so load_maxp must have run. The sinks copy each name, so nothing
  // they keep depends on the scan state freed afterwards.
  for (uint32_t g = 0; g < numGlyphs && !failed; g++) {
    const char *name = CFF_Scan_GlyphName(st, 0, (int32_t)g);
    failed = sink(context, g, name, strlen(name));
  }
  CFF_Scan_Free(st);
  free(st);
  return failed;
}

int cff_load_post(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length) {
  if (cff_names(s, offset, length, map_name_sink, map)) return 1;
  // cff_names stops at the first failure, so success means that every glyph has a name.
  map->length = map->room;
  return 0;
}

/* ---- Metrics --------------------------------------------------------------------------------- */

int load_hmtx(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length) {
  TTFStream t = table_stream(s, offset, length);
  // With no metrics there would be no width to repeat for the remaining glyphs. load_hhea must
  // have set this count for the same font.
  if (numberOfHMetrics == 0) return 1;
  int32_t width = 0;
  for (uint32_t g = 0; g < map->room; g++) {
    // Each entry is a width and a side bearing, of which the bearing is dropped. Glyphs past the
    // last entry repeat its width: with widths 500, 600 and 700, glyph 3 and those after it get
    // 700.
    if (g < numberOfHMetrics) {
      width = get_USHORT(&t);
      get_SHORT(&t);
      if (t.error) return 1;
    }
    map->values[g] = width;
  }
  return 0;
}

/* ---- The glyph map -------------------------------------------------------------------------- */

void ttf_glyph_map_free(TTFGlyphMap *map) {
  free(map->keys);
  free(map->values);
  pool_free(map->pool);
  // Clearing the record leaves null pointers, so freeing the same map again does nothing.
  memset(map, 0, sizeof *map);
}

static const char *base_name(const char *path) {
  const char *b = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// Takes names from post if it can, else from CFF, else from cmap, and pairs each with a glyph
// number or a width according to mode. On success the caller releases the map with
// ttf_glyph_map_free; on failure it is left empty.
int ttf_glyph_map(const uint8_t *data, uint32_t length, const TTFEncoding *encoding, int mode,
                  const char *file_name, TTFGlyphMap *map) {
  memset(map, 0, sizeof *map);
  TTFStream s = {data, length, 0, 0};
  Located at;
  // These bits refuse a table that is listed but lies outside the file. Tables that are not listed
  // at all are dealt with by the next test.
  uint32_t needed = 1u << T_MAXP | 1u << T_HEAD | 1u << T_HHEA | 1u << T_POST | 1u << T_CMAP |
                    1u << T_CFF | (mode == TTF_MAP_METRICS ? 1u << T_HMTX : 0);
  if (locate_tables(&s, &at, needed)) return FONT_INVALIDFONT;
  if (!at.present[T_MAXP] || !at.present[T_HEAD] ||
      (mode == TTF_MAP_METRICS && (!at.present[T_HHEA] || !at.present[T_HMTX]))) {
    message("ERROR: ttf_loadmetrics ", "a required table is missing");
    return FONT_INVALIDFONT;
  }
  if (load_maxp(&s, at.offset[T_MAXP], at.length[T_MAXP]) ||
      load_head(&s, at.offset[T_HEAD], at.length[T_HEAD]))
    return FONT_INVALIDFONT;
  if (at.present[T_HHEA] && load_hhea(&s, at.offset[T_HHEA], at.length[T_HHEA]))
    return FONT_INVALIDFONT;

  map->room = numGlyphs;
  map->keys = (TTFKey *)calloc(numGlyphs ? numGlyphs : 1, sizeof(TTFKey));
  map->values = (int32_t *)calloc(numGlyphs ? numGlyphs : 1, sizeof(int32_t));
  if (!map->keys || !map->values) {
    message("ERROR: can't allocate dictionary", nullptr);
    ttf_glyph_map_free(map);
    return FONT_VMERROR;
  }

  // Starts as failed so that a font without a post table goes straight to the other sources.
  int failed = 1;
  if (at.present[T_POST]) {
    failed = load_post(map, &s, at.offset[T_POST], at.length[T_POST]);
    map->from_post = !failed;
  }
  if (failed) {
    // Drops names that a failing post table delivered before it broke off; their text stays in the
    // pool until the map is freed.
    memset(map->keys, 0, map->room * sizeof(TTFKey));
    map->length = 0;
    // CFF comes before cmap, and cmap is not tried when a CFF table is present but fails.
    if (at.present[T_CFF])
      failed = cff_load_post(map, &s, at.offset[T_CFF], at.length[T_CFF]);
    else if (at.present[T_CMAP])
      failed = load_cmap(map, &s, at.offset[T_CMAP], at.length[T_CMAP], encoding);
  }
  if (!failed) {
    if (mode == TTF_MAP_GLYPHS) {
      // In this mode the value is the glyph number, which keeps the link to the glyph once empty
      // entries are squeezed out below.
      for (uint32_t g = 0; g < map->room; g++) map->values[g] = (int32_t)g;
    } else {
      failed = load_hmtx(map, &s, at.offset[T_HMTX], at.length[T_HMTX]);
    }
  }
  if (failed) {
    ttf_glyph_map_free(map);
    return FONT_INVALIDFONT;
  }
  // Removes entries without a key, moving key and value together, so values must be filled before
  // this. Keys A, empty, B with values 0, 1, 2 become A, B with 0, 2, and one glyph counts as
  // unmapped. Afterwards the position in the map no longer equals the glyph number. A map from
  // post is left in glyph order.
  if (!map->from_post) {
    uint32_t kept = 0;
    for (uint32_t g = 0; g < map->length; g++) {
      if (map->keys[g].kind == TTF_KEY_NONE) continue;
      map->keys[kept] = map->keys[g];
      map->values[kept] = map->values[g];
      kept++;
    }
    map->unmapped = (int32_t)(map->length - kept);
    map->length = kept;
    if (map->unmapped) {
      char line[300];
      snprintf(line, sizeof line, "(...%.200s) unmapped %d glyphs.",
               base_name(file_name ? file_name : ""), map->unmapped);
      message("WARNING: ttf_loadmetrics", line);
    }
  }
  return FONT_OK;
}

/* ---- Information ---------------------------------------------------------------------------- */

// Records come sorted by language, so the first of an ID may be any
// language: US English wins, else the lowest language code.
static bool better_language(uint32_t candidate, uint32_t chosen) {
  if (chosen == 0x0409) return false;
  // With 0x0407 chosen, 0x0409 replaces it and 0x040C does not. An equal code does not win either,
  // so the first of two equal records stays.
  return candidate == 0x0409 || candidate < chosen;
}

int load_name(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info) {
  TTFStream t = table_stream(s, offset, length);
  get_USHORT(&t);
  uint32_t count = get_USHORT(&t);
  uint32_t storage = get_USHORT(&t);
  if (t.error) return 1;
  uint32_t language_of[8] = {0};
  // Marks the names stored by this call. A name that was already in `info` beforehand is not
  // replaced, whatever its language.
  bool ours[8] = {false};
  for (uint32_t i = 0; i < count; i++) {
    ttf_seek(&t, 6 + 12 * i);
    uint32_t platform = get_USHORT(&t);
    get_USHORT(&t);
    uint32_t language = get_USHORT(&t);
    uint32_t id = get_USHORT(&t);
    uint32_t n = get_USHORT(&t);
    // The string offset counts from the storage area, which itself counts from the start of the
    // table.
    uint32_t at = storage + get_USHORT(&t);
    if (t.error) return 1;
    if (platform != 3 || id > 7) continue;
    if (info->names[id].present && (!ours[id] || !better_language(language, language_of[id])))
      continue;
    // Tested after the language but before anything is replaced, so a better language with a bad
    // string leaves the earlier choice in place.
    if ((uint64_t)at + n > t.length) continue;  // a string outside the table
    // The bytes are kept as they stand in the file, without a terminator, so readers must use the
    // stored length. The old string is freed only once the new one exists.
    uint8_t *bytes = (uint8_t *)malloc(n ? n : 1);
    if (!bytes) return 1;
    memcpy(bytes, t.data + at, n);
    free(info->names[id].bytes);
    info->names[id].bytes = bytes;
    info->names[id].length = n;
    info->names[id].present = 1;
    language_of[id] = language;
    ours[id] = true;
  }
  return 0;
}

typedef struct CmapPages {
  TTFInfo *info;
  // The visitor returns nothing, so a failed allocation is carried out of the walk in this field.
  int failed;
} CmapPages;

static void page_from_code(void *context, uint32_t code, uint32_t glyph) {
  CmapPages *c = (CmapPages *)context;
  // A page of 256 glyph numbers is made when its first code arrives, so a null page means that no
  // code with that high byte was visited. Code 0x20AC goes to entry 0xAC of page 0x20.
  uint16_t **page = &c->info->cmap[(code >> 8) & 0xFF];
  if (!*page) {
    *page = (uint16_t *)calloc(256, sizeof(uint16_t));
    if (!*page) {
      c->failed = 1;
      return;
    }
  }
  (*page)[code & 0xFF] = (uint16_t)glyph;
}

int load_cmap_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info) {
  CmapPages pages = {info, 0};
  if (walk_cmap(s, offset, length, "PaltformID =3, EncodingID = 1/0", page_from_code, &pages))
    return 1;
  // Pages made before a failure still belong to `info` and are released by ttf_info_free.
  return pages.failed;
}

static int info_name_sink(void *context, uint32_t glyph, const char *name, size_t n) {
  TTFInfo *info = (TTFInfo *)context;
  const char *kept = pool_add(&info->pool, name, n);
  if (!kept) return 1;
  // No range check is made here: start_post has sized the array to numGlyphs, and the readers stay
  // below that.
  info->post[glyph] = kept;
  return 0;
}

static int start_post(TTFInfo *info) {
  free(info->post);
  info->post_count = numGlyphs;
  info->post = (const char **)malloc((numGlyphs ? numGlyphs : 1) * sizeof(char *));
  if (!info->post) return 1;
  // Every glyph starts with a constant name, so those the table does not cover still have a valid
  // string. The array owns none of its strings; they are constants or lie in the pool.
  for (uint32_t g = 0; g < numGlyphs; g++) info->post[g] = ".notdef";
  return 0;
}

// Frees the array only. Names already copied stay in the pool until ttf_info_free.
static void drop_post(TTFInfo *info) {
  free(info->post);
  info->post = nullptr;
  info->post_count = 0;
}

int load_post_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info) {
  uint32_t named;
  if (start_post(info)) return 1;
  // `named` is not needed here, because glyphs without a name keep the .notdef set by start_post.
  if (read_post(s, offset, length, "3.0 load_post_to_ps", info_name_sink, info, &named)) {
    drop_post(info);
    return 1;
  }
  return 0;
}

int cff_load_post_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info) {
  if (start_post(info)) return 1;
  if (cff_names(s, offset, length, info_name_sink, info)) {
    drop_post(info);
    return 1;
  }
  return 0;
}

void ttf_info_free(TTFInfo *info) {
  for (int i = 0; i < 8; i++) free(info->names[i].bytes);
  for (int p = 0; p < 256; p++) free(info->cmap[p]);
  free(info->post);
  // The post array points into the pool, so both go together and no name taken from the record may
  // be used after this.
  pool_free(info->pool);
  memset(info, 0, sizeof *info);
}

int ttf_font_info(const uint8_t *data, uint32_t length, TTFInfo *info) {
  memset(info, 0, sizeof *info);
  TTFStream s = {data, length, 0, 0};
  Located at;
  uint32_t needed = 1u << T_MAXP | 1u << T_HEAD | 1u << T_OS2 | 1u << T_NAME | 1u << T_CMAP |
                    1u << T_POST | 1u << T_CFF;
  if (locate_tables(&s, &at, needed)) return FONT_INVALIDFONT;
  if (!at.present[T_MAXP] || !at.present[T_HEAD] || !at.present[T_NAME] || !at.present[T_CMAP]) {
    message("ERROR: ttfinfo ", "a required table is missing");
    return FONT_INVALIDFONT;
  }
  if (load_maxp(&s, at.offset[T_MAXP], at.length[T_MAXP]) ||
      load_head(&s, at.offset[T_HEAD], at.length[T_HEAD]))
    return FONT_INVALIDFONT;
  // OS/2 is optional and its result is not tested: load_os2 clears its values when it fails, the
  // same state as for a font without the table.
  if (at.present[T_OS2])
    load_os2(&s, at.offset[T_OS2], at.length[T_OS2]);
  else
    clear_os2();
  if (load_name(&s, at.offset[T_NAME], at.length[T_NAME], info) ||
      load_cmap_to_ps(&s, at.offset[T_CMAP], at.length[T_CMAP], info)) {
    // Either reader may have stored part of its data before failing, so the whole record is
    // released.
    ttf_info_free(info);
    return FONT_INVALIDFONT;
  }
  // Glyph names are optional: if no source works, post is null and post_count zero, and the call
  // still succeeds. CFF is tried only when a post table is present but could not be used.
  if (at.present[T_POST] && load_post_to_ps(&s, at.offset[T_POST], at.length[T_POST], info) &&
      at.present[T_CFF])
    cff_load_post_to_ps(&s, at.offset[T_CFF], at.length[T_CFF], info);
  return FONT_OK;
}
