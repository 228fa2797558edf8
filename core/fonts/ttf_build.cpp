// The sfnt table builder: in-memory tables, the fixed tables, the glyph
// writer with generated hinting instructions, and the file writer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "findel_config.h"
#include "ttf.h"
#include "xrt.h"

// Builds a TrueType or OpenType font in memory and writes it as one sfnt file. init_ttf makes the
// header, and the table functions append big-endian fields to tables listed in it. Add_TTF_Glyph
// feeds glyf, loca and hmtx together and gathers maxp counters, the font box and CVT values in
// globals, so tables that report these must be made after the last glyph. ttf_write_to comes last:
// it sorts the tables, computes the checksums and hands the bytes to a sink. Memory comes from a
// pool released by mark, or from a hook.
uint16_t profile[MAXP_COUNT];
// Holds xMin, yMin, xMax, yMax over the glyphs added so far. It starts as zeros, so unless
// Init_BBox is called on it first, the box also takes in the origin.
int32_t FontBBox[4];
// hint_pass adds stem widths here while glyphs are built, so the contents and CVTLen are final
// only after the last glyph.
int32_t CVT[TTF_MAX_CVT];
int32_t CVTLen;
// The stems that the href and vref fields of the points refer to; they must be filled in before
// the glyph is passed to Add_TTF_Glyph.
TTFHHint HHint[TTF_MAX_HINTS];
TTFVHint VHint[TTF_MAX_HINTS];
// Running checksum, kept between calls so that Compute_CS can sum several pieces as one stream.
uint32_t CS;
// Nonzero selects the OpenType forms. init_ttf reads it for the file version and ttf_maxp for the
// table layout, so it must not change between the two.
int32_t MakeOTF = 0;
// Nonzero writes loca offsets as 4 bytes, zero as half the offset in 2 bytes. The indexToLocFormat
// given to ttf_head has to agree, or readers will misread loca.
int32_t IndexLongVersion = 1;
// Zero gives each outline a single ROFF instruction in place of generated hinting.
int32_t Compute_Hints = 1;
// Bit mask: 2 reports tables being added and enlarged, 4 reports the steps of the writer.
int32_t Trace = 0;

/* ---- Memory ------------------------------------------------------------- */

static TTFAllocFunc ttf_alloc_hook;
// Blocks in order of allocation, so that a mark is simply a count and a release frees from the
// end.
static void **pool_blocks;
static uint32_t pool_count, pool_room;

// Blocks from a hook are not recorded in the pool, so ttf_mem_release does not free them; their
// lifetime belongs to the owner of the hook.
void ttf_set_allocator(TTFAllocFunc alloc) { ttf_alloc_hook = alloc; }

// Marks nest: take one before building a font and release to it afterwards, and blocks from before
// the mark survive.
uint32_t ttf_mem_mark(void) { return pool_count; }

// Frees every pool block made since the mark, newest first. Headers, tables and bodies allocated
// after it are dangling from then on. A mark at or above the current count frees nothing.
void ttf_mem_release(uint32_t mark) {
  while (pool_count > mark) free(pool_blocks[--pool_count]);
  // An empty pool also gives back its pointer array, so releasing to mark 0 returns the pool to
  // its initial state.
  if (pool_count == 0) {
    free(pool_blocks);
    pool_blocks = nullptr;
    pool_room = 0;
  }
}

// The list is enlarged before the block is allocated, so a block that malloc returns can be
// recorded and cannot leak for want of a slot. A null result means that memory ran out.
static void *ttf_alloc(size_t size) {
  if (ttf_alloc_hook) return ttf_alloc_hook(size);
  if (pool_count == pool_room) {
    // Room starts at 64 pointers and doubles: 64, 128, 256.
    uint32_t room = pool_room ? pool_room * 2 : 64;
    void **blocks = (void **)realloc(pool_blocks, room * sizeof(void *));
    if (!blocks) return nullptr;
    pool_blocks = blocks;
    pool_room = room;
  }
  // malloc(0) may return null, which callers would take for a failure, so at least one byte is
  // requested.
  void *block = malloc(size ? size : 1);
  if (block) pool_blocks[pool_count++] = block;
  return block;
}

/* ---- Tables ---------------------------------------------------------------- */

static uint32_t pack_tag(const char *tag) {
  // The first character lands in the highest byte, so comparing tags as numbers gives the byte
  // order that the table directory needs.
  uint32_t v = 0;
  int end = 0;
  for (int i = 0; i < 4; i++) {
    // After the end of a short tag the remaining bytes are zero and the string is not read
    // further: "DIR" gives 0x44495200. A tag that ends in a space must therefore be passed with
    // that space.
    if (!end && !tag[i]) end = 1;
    v = (v << 8) | (end ? 0 : (uint8_t)tag[i]);
  }
  return v;
}

// The reverse of pack_tag, for messages; a zero byte in the tag ends the text early.
static void tag_text(uint32_t tag, char out[5]) {
  for (int i = 0; i < 4; i++) out[i] = (char)(tag >> (24 - 8 * i));
  out[4] = 0;
}

TTFHeader *init_ttf(void) {
  TTFHeader *font = (TTFHeader *)ttf_alloc(sizeof(TTFHeader));
  if (!font) {
    message("MakeTTF INTERNAL-ERROR: Can't allocate TTF header.", nullptr);
    return nullptr;
  }
  // Zeroing leaves the table count at 0 and the slots null, which slot_table takes as "not yet
  // created".
  memset(font, 0, sizeof *font);
  font->version = MakeOTF ? 0x4F54544Fu : 0x00010000u;
  return font;
}

// Makes a table that is not yet listed in a font. If the body cannot be allocated, the table is
// still returned with capacity 0, and the first byte written makes ttf_grow try again.
TTFTable *ttf_table_room(uint32_t tag, uint32_t capacity) {
  char text[5];
  tag_text(tag, text);
  TTFTable *t = (TTFTable *)ttf_alloc(sizeof(TTFTable));
  if (!t) {
    message("MakeTTF ERROR: Can't allocate header for table ", text);
    return nullptr;
  }
  memset(t, 0, sizeof *t);
  t->tag = tag;
  t->capacity = capacity;
  t->body = (uint8_t *)ttf_alloc(capacity);
  if (!t->body) {
    char line[96];
    snprintf(line, sizeof line, "Can't allocate body %u for `%s' table\n", capacity, text);
    message("ERROR MakeTTF: ", line);
    t->capacity = 0;
  }
  return t;
}

// Starts with 1024 bytes; ttf_grow enlarges the body as it fills.
TTFTable *ttf_table(const char *tag) { return ttf_table_room(pack_tag(tag), 1024); }

// Appends without looking for an existing table of the same tag. Callers that want one table per
// tag go through slot_table.
TTFTable *ttf_addtable(TTFHeader *font, const char *tag) {
  if (Trace & 2) message("MakeTTF: Adding table ", tag);
  if (font->count >= TTF_MAX_TABLES) {
    message("MakeTTF INTERNAL-ERROR: Can't create table ", tag);
    return nullptr;
  }
  TTFTable *t = ttf_table(tag);
  if (!t) {
    message("MakeTTF INTERNAL-ERROR: Can't create table ", tag);
    return nullptr;
  }
  font->list[font->count++] = t;
  return t;
}

// A linear search that works before and after sorting; it returns the first match, or null.
TTFTable *ttf_find(const TTFHeader *font, const char *tag) {
  uint32_t want = pack_tag(tag);
  for (uint32_t i = 0; i < font->count; i++)
    if (font->list[i]->tag == want) return font->list[i];
  return nullptr;
}

/* Bodies grow in small steps while small and in large steps later; a body
 * never passes 2 GB. */
static int ttf_grow(TTFTable *t) {
  // From 1024 the room goes 5120, 9216 and so on up to 33792, and from there to 66560.
  uint32_t room = t->capacity <= 32767 ? t->capacity + 4096 : t->capacity + 32768;
  char tag[5];
  tag_text(t->tag, tag);
  if (Trace & 2) {
    char line[80];
    snprintf(line, sizeof line, "Reallocate table `%s' to %u", tag, t->capacity);
    message("MakeTTF: ", line);
  }
  uint8_t *body = room <= 0x7FFF0000u ? (uint8_t *)ttf_alloc(room) : nullptr;
  if (!body) {
    char line[80];
    snprintf(line, sizeof line, "Can't reallocate table body %u", room);
    message("ERROR MakeTTF: ", line);
    return 0;
  }
  // The contents move to a new block, so pointers into the body are stale after any write that may
  // grow it. The old block is not freed here and stays in the pool until a release.
  if (t->length) memcpy(body, t->body, t->length);
  t->body = body;
  t->capacity = room;
  return 1;
}

// A null table is ignored and a byte that finds no room is dropped, with length unchanged. Callers
// that must know about a failure compare the length before and after.
void ttf_tputc(TTFTable *t, int byte) {
  if (!t) return;
  if (t->length >= t->capacity && !ttf_grow(t)) return;
  t->body[t->length++] = (uint8_t)byte;
}

void put_USHORT(TTFTable *t, uint16_t v) {
  // The fast path needs room for both bytes. Otherwise each byte goes through ttf_tputc, which can
  // grow the body between them.
  if (t && t->length + 2 <= t->capacity) {
    t->body[t->length] = (uint8_t)(v >> 8);
    t->body[t->length + 1] = (uint8_t)v;
    t->length += 2;
    return;
  }
  ttf_tputc(t, v >> 8);
  ttf_tputc(t, v & 0xFF);
}

void put_SHORT(TTFTable *t, int16_t v) { put_USHORT(t, (uint16_t)v); }

void put_ULONG(TTFTable *t, uint32_t v) {
  if (t && t->length + 4 <= t->capacity) {
    uint8_t *p = t->body + t->length;
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
    t->length += 4;
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) ttf_tputc(t, (v >> shift) & 0xFF);
}

void put_LONG(TTFTable *t, int32_t v) { put_ULONG(t, (uint32_t)v); }

void put_Date(TTFTable *t, uint32_t high) {
  put_ULONG(t, high);
  put_ULONG(t, 0xBB636C66u);
}

/* Writes a 16-bit field at an earlier position. */
static void patch_USHORT(TTFTable *t, uint32_t at, uint16_t v) {
  // The write position is moved back for one put and then restored. The field must already have
  // been written, so the put stays inside the body and cannot trigger growth.
  uint32_t keep = t->length;
  t->length = at;
  put_USHORT(t, v);
  t->length = keep;
}

// Appends zeros up to a multiple of 4, so 54 becomes 56.
static void pad4(TTFTable *t) {
  while (t->length & 3) {
    uint32_t before = t->length;
    ttf_tputc(t, 0);
    // No progress means that the body could not grow; without this test the loop would never end.
    if (t->length == before) return;
  }
}

/* ---- Fixed tables ------------------------------------------------------------ */

static TTFTable *slot_table(TTFHeader *font, TTFTable **slot, const char *tag) {
  // A slot is filled once and then reused, so later calls append to the same body. On failure the
  // slot stays null and the next call tries again.
  if (!*slot) *slot = ttf_addtable(font, tag);
  return *slot;
}

// Appends the 54 bytes of a head table. The field order is fixed by the format, and the writer
// relies on checkSumAdjustment being at bytes 8 to 11.
int ttf_head(TTFHeader *font, const TTFHeadValues *v, uint32_t date) {
  TTFTable *t = slot_table(font, &font->head, "head");
  if (!t) return FONT_VMERROR;
  put_ULONG(t, 0x00010000u);
  put_ULONG(t, v->fontRevision);
  put_ULONG(t, 0);  // checkSumAdjustment, set by the writer
  put_ULONG(t, 0x5F0F3CF5u);
  put_USHORT(t, v->flags);
  put_USHORT(t, v->unitsPerEm);
  put_Date(t, date);
  put_Date(t, date);
  put_SHORT(t, v->xMin);
  put_SHORT(t, v->yMin);
  put_SHORT(t, v->xMax);
  put_SHORT(t, v->yMax);
  put_USHORT(t, v->macStyle);
  put_USHORT(t, v->lowestRecPPEM);
  put_SHORT(t, v->fontDirectionHint);
  put_SHORT(t, v->indexToLocFormat);
  put_SHORT(t, 0);
  return 0;
}

int ttf_hhea(TTFHeader *font, const TTFHheaValues *v) {
  TTFTable *t = slot_table(font, &font->hhea, "hhea");
  if (!t) return FONT_VMERROR;
  put_ULONG(t, 0x00010000u);
  put_SHORT(t, v->ascender);
  put_SHORT(t, v->descender);
  put_SHORT(t, v->lineGap);
  put_USHORT(t, v->advanceWidthMax);
  put_SHORT(t, v->minLeftSideBearing);
  put_SHORT(t, v->minRightSideBearing);
  put_SHORT(t, v->xMaxExtent);
  put_SHORT(t, v->caretSlopeRise);
  put_SHORT(t, v->caretSlopeRun);
  // caretOffset, four reserved words and metricDataFormat, all zero.
  for (int i = 0; i < 6; i++) put_SHORT(t, 0);
  put_USHORT(t, v->numberOfHMetrics);
  return 0;
}

int ttf_maxp(TTFHeader *font, const uint16_t counters[MAXP_COUNT]) {
  TTFTable *t = slot_table(font, &font->maxp, "maxp");
  if (!t) return FONT_VMERROR;
  if (MakeOTF) {
    // Version 0.5, the form for CFF outlines, carries just the glyph count.
    put_ULONG(t, 0x00005000u);
    put_USHORT(t, counters[MAXP_numGlyphs]);
  } else {
    put_ULONG(t, 0x00010000u);
    // The counters are written in index order, so the MAXP indices must follow the field order of
    // maxp version 1.0.
    for (int i = 0; i < MAXP_COUNT; i++) put_USHORT(t, counters[i]);
  }
  return 0;
}

enum { NAME_RECORDS = 16,
       // Strings start after a 6-byte header and 16 records of 12 bytes, at 198. Reserving all the
       // records at once keeps the string offset constant as names are added.
       NAME_STORAGE = 6 + 12 * NAME_RECORDS };

// Fills the next reserved record and appends the text behind the strings already stored. Returns 1
// when the name was added and 0 otherwise. Until the font is written, final_length counts the
// string bytes stored so far; the writer overwrites it, so names have to be added before that.
int ttf_addname(TTFHeader *font, int platformID, int encodingID, int languageID, int nameID,
                const char *text, int length) {
  int fresh = !font->name;
  TTFTable *t = slot_table(font, &font->name, "name");
  if (!t) return 0;
  if (fresh) {
    put_USHORT(t, 0);
    put_USHORT(t, 0);
    put_USHORT(t, NAME_STORAGE);
    for (int i = 0; i < 12 * NAME_RECORDS; i++) ttf_tputc(t, 0);
    t->final_length = 0;
  }
  // The header and the reserved records did not all find room, so there is no place for a record.
  if (t->length < NAME_STORAGE) return 0;
  // The count is read back from the table itself, bytes 2 and 3, so no separate counter is needed.
  uint32_t count = ((uint32_t)t->body[2] << 8) | t->body[3];
  int wide = platformID == 3 && encodingID == 1;
  // Platform 3 with encoding 1 takes two bytes per character, so a name of 5 characters stores 10
  // bytes and the next string starts 10 further on.
  uint32_t stored = length < 0 ? 0 : (uint32_t)length * (wide ? 2 : 1);
  if (count >= NAME_RECORDS || stored > 0xFFFF || t->final_length > 0xFFFF) {
    message("ERROR MakeTTF: ", "name table full");
    return 0;
  }
  uint32_t keep = t->length;
  // Moves back to the free record: with two names present the third goes to 6 + 12 * 2 = 30. The
  // length is restored before the text is appended.
  t->length = 6 + 12 * count;
  put_USHORT(t, (uint16_t)platformID);
  put_USHORT(t, (uint16_t)encodingID);
  put_USHORT(t, (uint16_t)languageID);
  put_USHORT(t, (uint16_t)nameID);
  put_USHORT(t, (uint16_t)stored);
  put_USHORT(t, (uint16_t)t->final_length);
  t->length = 2;
  put_USHORT(t, (uint16_t)(count + 1));
  t->length = keep;
  for (int i = 0; i < length; i++) {
    // A zero high byte widens each input byte to a 16-bit unit, so 0x41 becomes 00 41.
    if (wide) ttf_tputc(t, 0);
    ttf_tputc(t, (uint8_t)text[i]);
  }
  t->final_length += stored;
  return 1;
}

// The 14-byte start of a format 4 subtable. The last field is rangeShift, twice the segment count
// less searchRange: for 3 segments 6 - 4 = 2.
static void cmap4_head(TTFTable *t, uint16_t length, uint16_t segX2, uint16_t range,
                       uint16_t selector) {
  put_USHORT(t, 4);
  put_USHORT(t, length);
  put_USHORT(t, 0);
  put_USHORT(t, segX2);
  put_USHORT(t, range);
  put_USHORT(t, selector);
  put_USHORT(t, (uint16_t)(segX2 - range));
}

// Writes two subtables for 256 codes: format 0 for platform 1 and format 4 for platform 3. Their
// offsets are first written as 0 and filled in when each position is known: 20 after the header
// and two records, then 20 + 262 = 282.
int ttf_cmap(TTFHeader *font, const int32_t glyphs[256], int symbol) {
  TTFTable *t = slot_table(font, &font->cmap, "cmap");
  if (!t) return FONT_VMERROR;
  uint32_t base = t->length;
  put_USHORT(t, 0);
  put_USHORT(t, 2);
  put_USHORT(t, 1);
  put_USHORT(t, 0);
  uint32_t first = t->length;
  put_ULONG(t, 0);
  put_USHORT(t, 3);
  put_USHORT(t, symbol ? 0 : 1);  // symbol fonts are (3,0) in OpenType
  uint32_t second = t->length;
  put_ULONG(t, 0);

  uint32_t keep = t->length;
  t->length = first;
  put_ULONG(t, keep - base);
  t->length = keep;
  put_USHORT(t, 0);
  put_USHORT(t, 262);
  put_USHORT(t, 0);
  // Format 0 has one byte per code, so just the low byte of a glyph index is kept; the format 4
  // subtable holds 16 bits.
  for (int c = 0; c < 256; c++) ttf_tputc(t, glyphs[c] & 0xFF);

  keep = t->length;
  t->length = second;
  put_ULONG(t, keep - base);
  t->length = keep;
  if (symbol) {
    // Two segments, 0xF000 to 0xF0FF and the closing 0xFFFF. The length is 14 + 18 + 512 = 544.
    cmap4_head(t, 544, 4, 4, 1);
    put_USHORT(t, 0xF0FF);
    put_USHORT(t, 0xFFFF);
    put_USHORT(t, 0);
    put_USHORT(t, 0xF000);
    put_USHORT(t, 0xFFFF);
    put_USHORT(t, 0);
    put_USHORT(t, 1);
    // An idRangeOffset counts from its own position: 4 steps over the two offset words to the
    // glyph array.
    put_USHORT(t, 4);
    put_USHORT(t, 0);
  } else {
    // Three segments: 0 to 0xFF, the single code 0x2219 and the closing 0xFFFF. The length is 14 +
    // 26 + 514 = 554.
    cmap4_head(t, 554, 6, 4, 1);
    put_USHORT(t, 0x00FF);
    put_USHORT(t, 0x2219);
    put_USHORT(t, 0xFFFF);
    put_USHORT(t, 0);
    put_USHORT(t, 0x0000);
    put_USHORT(t, 0x2219);
    put_USHORT(t, 0xFFFF);
    put_USHORT(t, 0);
    put_USHORT(t, 0);
    put_USHORT(t, 1);
    put_USHORT(t, 6);
    // From the second offset word, 516 bytes lead over the remaining 4 bytes of offsets and 512
    // bytes of glyphs to entry 256, the extra one written last.
    put_USHORT(t, 516);
    put_USHORT(t, 0);
  }
  for (int c = 0; c < 256; c++) put_USHORT(t, (uint16_t)glyphs[c]);
  // Entry 256 gives 0x2219 the same glyph as code 183.
  if (!symbol) put_USHORT(t, (uint16_t)glyphs[183]);
  return 0;
}

/* Finds the next segment of a page from code `from`: mapped codes, joined
 * across gaps of at most three unmapped codes. Returns 0 when none is left. */
static int next_segment(const uint32_t *page, int from, int *start, int *end) {
  int c = from;
  while (c < 256 && !page[c]) c++;
  if (c >= 256) return 0;
  *start = c;
  int last = c;
  for (c = last + 1; c < 256; c++) {
    if (!page[c]) continue;
    // A separate segment costs 8 bytes over the four arrays, while an unmapped code costs 2 in the
    // glyph array, so up to three are bridged. Codes 65, 66 and 70 form one segment, 65 to 70; 65,
    // 66 and 71 form two. Bridged codes get glyph 0.
    if (c - last - 1 > 3) break;
    last = c;
  }
  *end = last;
  return 1;
}

// Writes one format 4 subtable in two passes over the pages: the first counts segments and codes,
// the second writes glyph indices and fills in the segment arrays. Pages go in rising order and a
// segment never crosses a page, so the end codes come out sorted, as lookup requires.
int ttf_cmap_Uni(TTFHeader *font, uint32_t *const pages[256]) {
  message("Convert_to_TTF:", "Make Unicode cmap");
  uint32_t segs = 0, codes = 0;
  for (int p = 0; p < 256; p++) {
    if (!pages[p]) continue;
    int s, e, from = 0;
    while (next_segment(pages[p], from, &s, &e)) {
      segs++;
      codes += (uint32_t)(e - s + 1);
      from = e + 1;
    }
  }
  // One more for the closing segment at 0xFFFF, which format 4 demands.
  uint32_t segCount = segs + 1;
  // Every idRangeOffset must reach its glyph indices within 16 bits.
  if (2 * segCount + 2 * codes > 0xFFFF) {
    message("ERROR MakeTTF: ", "Unicode cmap too large for one subtable");
    return FONT_RANGECHECK;
  }
  TTFTable *t = slot_table(font, &font->cmap, "cmap");
  if (!t) return FONT_VMERROR;
  put_USHORT(t, 0);
  put_USHORT(t, 1);
  put_USHORT(t, 3);
  put_USHORT(t, 1);
  // The subtable follows a 4-byte header and one 8-byte record, so this expects the cmap table to
  // be empty on entry.
  put_ULONG(t, 12);
  uint32_t sub = t->length;
  uint16_t selector = 0;
  while ((2u << selector) <= segCount) selector++;
  // searchRange is twice the largest power of two not above segCount. For 5 segments the selector
  // is 2, the range 8 and the shift 10 - 8 = 2.
  uint16_t range = (uint16_t)(2u << selector);
  cmap4_head(t, 0, (uint16_t)(2 * segCount), range, selector);
  uint32_t ends = t->length;
  for (uint32_t i = 0; i + 1 < segCount; i++) put_USHORT(t, 0);
  put_USHORT(t, 0xFFFF);
  put_USHORT(t, 0);
  uint32_t starts = t->length;
  for (uint32_t i = 0; i + 1 < segCount; i++) put_USHORT(t, 0);
  put_USHORT(t, 0xFFFF);
  // The final segment maps 0xFFFF to glyph 0 (delta 1), not to glyph 65535.
  for (uint32_t i = 0; i < segCount; i++) put_USHORT(t, i + 1 == segCount ? 1 : 0);
  uint32_t offsets = t->length;
  for (uint32_t i = 0; i < segCount; i++) put_USHORT(t, 0);

  uint32_t n = 0;
  for (int p = 0; p < 256; p++) {
    if (!pages[p]) continue;
    int s, e, from = 0;
    while (next_segment(pages[p], from, &s, &e)) {
      // Leaves the closing segment's entries untouched even if this pass should find more segments
      // than the first.
      if (n + 1 < segCount) {
        uint32_t glyphs = t->length;
        for (int c = s; c <= e; c++) put_USHORT(t, (uint16_t)(pages[p][c] & 0xFFFF));
        patch_USHORT(t, starts + 2 * n, (uint16_t)(p * 256 + s));
        patch_USHORT(t, ends + 2 * n, (uint16_t)(p * 256 + e));
        // Measured from this segment's own offset word. With one mapped segment, the offsets start
        // at 40 and the glyphs at 44, which gives 4.
        patch_USHORT(t, offsets + 2 * n, (uint16_t)(glyphs - (offsets + 2 * n)));
      }
      n++;
      from = e + 1;
    }
  }
  if (n + 1 != segCount)
    message("INTERNAL-ERROR: ", "ttf_cmap_Uni has missmatched number of segments");
  patch_USHORT(t, sub + 2, (uint16_t)(t->length - sub));
  return 0;
}

/* A leading decimal integer, as atoi reads it, kept within 32 bits. */
static int32_t leading_int(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  int neg = 0;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Once the value reaches the limit, further digits are skipped rather than added, so v cannot
    // overflow 64 bits; it is then clamped, and larger magnitudes end at 2147483647 or its
    // negative.
    if (v < 0x7FFFFFFF) v = v * 10 + (*p - '0');
    p++;
  }
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return (int32_t)(neg ? -v : v);
}

// Reads comma-separated pairs of size limit and behaviour flags: "8,2,16,1" makes two ranges. At
// most 32 numbers are taken, and an odd last one is dropped. Without a setting no table is made
// and the result is 0.
int ttf_gasp_from(TTFHeader *font, const char *setting) {
  if (!setting) return 0;
  message("Process gasp=", setting);
  int32_t values[32];
  int n = 0;
  for (const char *p = setting; p && n < 32;) {
    values[n++] = leading_int(p);
    p = strchr(p, ',');
    if (p) p++;
  }
  TTFTable *t = ttf_addtable(font, "gasp");
  if (!t) return 0;
  font->gasp = t;
  put_USHORT(t, 0);
  put_USHORT(t, (uint16_t)(n / 2));
  for (int i = 0; i + 1 < n; i += 2) {
    put_USHORT(t, (uint16_t)values[i]);
    put_USHORT(t, (uint16_t)values[i + 1]);
  }
  return 1;
}

// Takes the setting from the configuration, section PS2TTF, key gasp.
int ttf_gasp(TTFHeader *font) { return ttf_gasp_from(font, KRVValue("PS2TTF", "gasp")); }

/* ---- Glyphs ------------------------------------------------------------------ */

int LookUpCvt(int32_t value) {
  for (int i = 0; i < CVTLen; i++)
    if (CVT[i] == value) return i;
  if (CVTLen >= TTF_MAX_CVT) {
    message("TTEncode-ERROR ", "CVT table overfull");
    return 1;
  }
  // A new value takes the next index, and equal values share one. When the table is full, the
  // function reports it and returns index 1.
  CVT[CVTLen] = value;
  return CVTLen++;
}

// The box starts inverted, so the first point inside the range sets all four sides.
void Init_BBox(int32_t box[4]) {
  box[0] = box[1] = 32000;
  box[2] = box[3] = -32000;
}

void Add_BBox(int32_t box[4], int32_t x, int32_t y) {
  if (x < box[0]) box[0] = x;
  if (y < box[1]) box[1] = y;
  if (x > box[2]) box[2] = x;
  if (y > box[3]) box[3] = y;
}

void TTPUSH(TTFHeader *font, uint32_t value) {
  // PUSHB[0] takes one byte, PUSHW[0] a 16-bit word: 200 gives B0 C8 and 300 gives B8 01 2C. PUSHW
  // is signed, so values from 32768 up arrive on the stack as negative numbers.
  if (value < 256) {
    ttf_tputc(font->glyf, 0xB0);
    ttf_tputc(font->glyf, (int)value);
  } else {
    ttf_tputc(font->glyf, 0xB8);
    put_USHORT(font->glyf, (uint16_t)value);
  }
}

static int fits16(int64_t v) { return v >= -32768 && v <= 32767; }

/* A point's reference to one side of a hint: 0 none, 1 first edge, 2 second. */
static int hint_side(int32_t ref, int32_t *index) {
  if (ref >= 0 && ref < TTF_MAX_HINTS) {
    *index = ref;
    return 1;
  }
  if (ref >= TTF_MAX_HINTS && ref < 2 * TTF_MAX_HINTS) {
    *index = ref - TTF_MAX_HINTS;
    return 2;
  }
  // Outside both ranges, such as the -1 that marks a point as done, the index is not set, so
  // callers must test the result before using it.
  return 0;
}

// Returns the address of the reference, so that hint_pass can also clear it.
static int32_t *point_ref(TTFPoint *p, int vertical) { return vertical ? &p->vref : &p->href; }

// Compares the stems themselves rather than their indices, so a stem listed twice is handled as
// one.
static int same_hint(int vertical, int32_t a, int32_t b) {
  if (vertical) return VHint[a].pos == VHint[b].pos && VHint[a].width == VHint[b].width;
  return HHint[a].pos == HHint[b].pos && HHint[a].width == HHint[b].width;
}

/* One pass of instructions over the points: align the stems of one
 * direction to the grid, each edge pair at its rounded width. */
static void hint_pass(TTFHeader *font, TTFPoint *pts, int32_t n, int vertical) {
  // The axis instruction is emitted with the first stem found, so a direction without hints adds
  // no bytes.
  int started = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t h;
    // Just a point on the first edge opens a stem. Points handled earlier were set to -1 and are
    // passed over here.
    if (hint_side(*point_ref(&pts[i], vertical), &h) != 1) continue;
    if (!started) {
      ttf_tputc(font->glyf, vertical ? 0x01 : 0x00);  // SVTCA[x] or SVTCA[y]
      started = 1;
    }
    // Without a CVT position the point is rounded where it stands; otherwise it moves to the
    // rounded CVT position. Both make it the reference point for what follows.
    if (vertical || HHint[h].cvt < 0) {
      TTPUSH(font, (uint32_t)i);
      ttf_tputc(font->glyf, 0x2F);  // MDAP[rnd]
    } else {
      TTPUSH(font, (uint32_t)i);
      // MIAP pops the CVT index first, so the index is pushed after the point.
      TTPUSH(font, (uint32_t)HHint[h].cvt);
      ttf_tputc(font->glyf, 0x3F);  // MIAP[rnd]
    }
    // Other points on the first edge are aligned with point i. Starting at i + 1 is enough, since
    // matching earlier ones are already cleared.
    for (int32_t j = i + 1; j < n; j++) {
      int32_t k;
      int32_t *ref = point_ref(&pts[j], vertical);
      if (hint_side(*ref, &k) == 1 && same_hint(vertical, k, h)) {
        TTPUSH(font, (uint32_t)j);
        ttf_tputc(font->glyf, 0x3C);  // ALIGNRP
        *ref = -1;
      }
    }
    int found = 0;
    // The second edge may start before point i in the outline, so this search covers all points.
    for (int32_t j = 0; j < n; j++) {
      int32_t k;
      int32_t *ref = point_ref(&pts[j], vertical);
      if (hint_side(*ref, &k) != 2 || !same_hint(vertical, k, h)) continue;
      TTPUSH(font, (uint32_t)j);
      // The first point found is placed at the stem width from point i and becomes the new
      // reference; the rest of the second edge is then aligned with it, not with point i.
      if (!found) {
        int32_t width = vertical ? VHint[h].width : HHint[h].width;
        TTPUSH(font, (uint32_t)LookUpCvt(width));
        ttf_tputc(font->glyf, 0xFD);  // MIRP[rp0, min, rnd, black]
        found = 1;
      } else {
        ttf_tputc(font->glyf, 0x3C);
      }
      *ref = -1;
    }
    *point_ref(&pts[i], vertical) = -1;
  }
}

/* A glyph must have strictly rising contour ends that cover its points, and
 * coordinates and deltas that fit 16 bits. */
static int glyph_fits(int32_t contours, const int32_t *ends, const TTFPoint *points) {
  if (contours < 0 || contours > 0x7FFF) return 0;
  // For an empty glyph ends[0] is the point count, which may be 0.
  if (contours == 0) return ends[0] >= 0 && ends[0] < 0xFFFF;
  // ends holds one entry beyond the contours, the total point count. With contours ending at
  // points 3 and 7, ends is {3, 7, 8}.
  int32_t n = ends[contours];
  if (n <= 0 || n >= 0xFFFF || ends[contours - 1] != n - 1) return 0;
  for (int32_t c = 0; c < contours; c++)
    if (ends[c] < 0 || (c > 0 && ends[c] <= ends[c - 1])) return 0;
  for (int32_t i = 0; i < n; i++) {
    if (!fits16(points[i].x) || !fits16(points[i].y)) return 0;
    // Two valid coordinates can still lie too far apart: from -20000 to 20000 the delta is 40000,
    // which 16 bits cannot hold.
    if (i > 0 && (!fits16((int64_t)points[i].x - points[i - 1].x) ||
                  !fits16((int64_t)points[i].y - points[i - 1].y)))
      return 0;
  }
  return 1;
}

// Appends one glyph and returns its index, or -1. The points are used up: their coordinates become
// deltas and their handled hint references -1, so the array must not be passed in a second time.
int32_t Add_TTF_Glyph(TTFHeader *font, int32_t contours, int32_t *ends, TTFPoint *points,
                      uint32_t advance) {
  if (!glyph_fits(contours, ends, points) || profile[MAXP_numGlyphs] >= 0xFFFF) {
    message("ERROR MakeTTF: ", "glyph outline does not fit the TrueType format");
    return -1;
  }
  int32_t n = ends[contours];
  int32_t box[4] = {0, 0, 0, 0};
  if (contours > 0) {
    Init_BBox(box);
    for (int32_t i = 0; i < n; i++) Add_BBox(box, points[i].x, points[i].y);
    Add_BBox(FontBBox, box[0], box[1]);
    Add_BBox(FontBBox, box[2], box[3]);
  }
  if (contours > profile[MAXP_maxContours]) profile[MAXP_maxContours] = (uint16_t)contours;
  if (n + 1 > profile[MAXP_maxPoints]) profile[MAXP_maxPoints] = (uint16_t)(n + 1);
  int32_t index = profile[MAXP_numGlyphs];

  if (!slot_table(font, &font->loca, "loca") || !slot_table(font, &font->glyf, "glyf") ||
      !slot_table(font, &font->hmtx, "hmtx"))
    return -1;
  put_USHORT(font->hmtx, (uint16_t)advance);
  put_SHORT(font->hmtx, (int16_t)box[0]);
  TTFTable *g = font->glyf;
  // The start is aligned before its offset is recorded, so it is a multiple of 4 and halving it
  // for short loca loses nothing.
  pad4(g);
  if (IndexLongVersion)
    put_ULONG(font->loca, g->length);
  else
    put_USHORT(font->loca, (uint16_t)(g->length / 2));
  profile[MAXP_numGlyphs]++;
  // An empty glyph has its metrics and a loca entry but no bytes in glyf. The next glyph starts at
  // the same offset, which marks this one as having no outline.
  if (contours == 0) return index;

  put_SHORT(g, (int16_t)contours);
  for (int i = 0; i < 4; i++) put_SHORT(g, (int16_t)box[i]);
  for (int32_t c = 0; c < contours; c++) put_USHORT(g, (uint16_t)ends[c]);

  if (!Compute_Hints) {
    put_USHORT(g, 1);
    ttf_tputc(g, 0x7A);  // ROFF
  } else {
    uint32_t at = g->length;
    // Placeholder for the instruction length, filled in once both passes are written.
    put_USHORT(g, 0);
    hint_pass(font, points, n, 0);
    hint_pass(font, points, n, 1);
    // Points that no stem touched are now moved along with the touched ones. This must come after
    // both passes, which decide what is touched.
    ttf_tputc(g, 0x30);  // IUP[y]
    ttf_tputc(g, 0x31);  // IUP[x]
    uint32_t size = g->length - at - 2;
    if (size > 0xFFFF) {  // more than the length field holds: no hinting
      g->length = at;
      put_USHORT(g, 1);
      ttf_tputc(g, 0x7A);
    } else {
      patch_USHORT(g, at, (uint16_t)size);
      if (size > profile[MAXP_maxSizeOfInstructions])
        profile[MAXP_maxSizeOfInstructions] = (uint16_t)size;
    }
  }

  // Goes from the end so that points[i - 1] is still absolute when it is subtracted: 10, 15, 12
  // becomes 10, 5, -3. The first point stays relative to 0.
  for (int32_t i = n - 1; i >= 1; i--) {
    points[i].x -= points[i - 1].x;
    points[i].y -= points[i - 1].y;
  }
  // With just the on-curve bit used, the flags say that each delta is a full 16-bit word. The
  // three arrays are written one after another as glyf requires.
  for (int32_t i = 0; i < n; i++) ttf_tputc(g, points[i].on ? 1 : 0);
  for (int32_t i = 0; i < n; i++) put_SHORT(g, (int16_t)points[i].x);
  for (int32_t i = 0; i < n; i++) put_SHORT(g, (int16_t)points[i].y);
  return index;
}

/* ---- Writer ------------------------------------------------------------------ */

uint32_t Compute_CS(const uint8_t *data, uint32_t length, int reset) {
  if (reset) CS = 0;
  while (length >= 4) {
    CS += ((uint32_t)data[0] << 24) | ((uint32_t)data[1] << 16) | ((uint32_t)data[2] << 8) |
          data[3];
    data += 4;
    length -= 4;
  }
  if (length) {
    // A tail of one to three bytes counts as if padded with zeros: 01 02 03 adds 0x01020300.
    uint8_t last[4] = {0, 0, 0, 0};
    memcpy(last, data, length);
    CS += ((uint32_t)last[0] << 24) | ((uint32_t)last[1] << 16) | ((uint32_t)last[2] << 8);
  }
  return CS;
}

static void trace_step(const char *text) {
  if (Trace & 4) message("MakeTTF: ", text);
}

static uint32_t padded_length(const TTFTable *t) { return (t->length + 3) & ~3u; }

// The list is searched first; the slot is a fallback for a head table that is not listed.
static TTFTable *head_table(TTFHeader *font) {
  TTFTable *head = ttf_find(font, "head");
  return head ? head : font->head;
}

// Writes directory and tables through the sink, which stops the writing by returning nonzero.
// Returns 0 on success and 1 on failure. The font is changed on the way: the list is sorted, and
// final_length, checksum and the adjustment in head are set.
int ttf_write_to(TTFHeader *font, TTFWriteFunc sink, void *context) {
  uint32_t n = font->count;
  trace_step("Sort table list.");
  // The directory must rise by tag so that readers can search it by halves. Bodies follow in the
  // same order.
  for (uint32_t i = 0; i + 1 < n; i++) {
    uint32_t low = i;
    for (uint32_t j = i + 1; j < n; j++)
      if (font->list[j]->tag < font->list[low]->tag) low = j;
    TTFTable *t = font->list[i];
    font->list[i] = font->list[low];
    font->list[low] = t;
  }
  TTFTable *head = head_table(font);
  if (head && !head->body) {
    message("ERROR MakeTTF: Bodyless table ", "head");
    message("MakeTTF: ", "Bodyless `head' table.");
    return 1;
  }

  trace_step("Align all tables on 4 bytes and calculate CheckSum's");
  // The head checksum is taken with checkSumAdjustment 0, also for a font
  // read from a file that carries its old adjustment.
  if (head && head->length >= 12) memset(head->body + 8, 0, 4);
  // The zero padding goes into the body, but the length stays unpadded, so
  // writing a font twice gives the same file.
  for (uint32_t i = 0; i < n; i++) {
    TTFTable *t = font->list[i];
    t->final_length = t->length;
    pad4(t);
    uint32_t padded = t->length;
    t->length = t->final_length;
    // Padding that failed leaves an odd length; going on would checksum bytes beyond the body.
    if (padded & 3) {
      message("ERROR MakeTTF: ", "Can't pad table");
      return 1;
    }
    t->checksum = Compute_CS(t->body, padded, 1);
  }

  trace_step("Create virtual table for directory");
  // Sized for TTF_MAX_TABLES entries, the limit ttf_addtable enforces, so the writes below fit
  // without growing this stack buffer.
  uint8_t dir_body[12 + 16 * TTF_MAX_TABLES];
  TTFTable dir;
  memset(&dir, 0, sizeof dir);
  dir.tag = pack_tag("DIR");
  dir.capacity = sizeof dir_body;
  dir.body = dir_body;
  uint32_t power = 1, selector = 0;
  // Finds the largest power of two not above n. Ten tables give power 8, selector 3, range 128 and
  // shift 160 - 128 = 32.
  while (power * 2 <= n) {
    power *= 2;
    selector++;
  }
  uint32_t range = n ? 16 * power : 0;
  put_ULONG(&dir, font->version);
  put_USHORT(&dir, (uint16_t)n);
  put_USHORT(&dir, (uint16_t)range);
  put_USHORT(&dir, (uint16_t)(n ? selector : 0));
  put_USHORT(&dir, (uint16_t)(16 * n - range));

  trace_step("Dump Table directory now, I will Sort it.");
  // Bodies start right behind the directory, at 172 for ten tables. The directory lists unpadded
  // lengths, but the offsets advance by padded ones, so a 54-byte head takes 56.
  uint32_t offset = 12 + 16 * n;
  for (uint32_t i = 0; i < n; i++) {
    TTFTable *t = font->list[i];
    put_ULONG(&dir, t->tag);
    put_ULONG(&dir, t->checksum);
    put_ULONG(&dir, offset);
    put_ULONG(&dir, t->final_length);
    offset += padded_length(t);
  }

  trace_step("Calculate Accumulative CheckSum\n");
  if (head && head->length >= 12) {
    // The sum covers the whole file, so the directory must be complete first. Adding the
    // adjustment then brings the file's sum to 0xB1B0AFBA. The directory keeps the head checksum
    // taken with the field at zero.
    Compute_CS(dir.body, dir.length, 1);
    for (uint32_t i = 0; i < n; i++) Compute_CS(font->list[i]->body, padded_length(font->list[i]), 0);
    uint32_t adjust = 0xB1B0AFBAu - CS;
    uint8_t *p = head->body + 8;
    p[0] = (uint8_t)(adjust >> 24);
    p[1] = (uint8_t)(adjust >> 16);
    p[2] = (uint8_t)(adjust >> 8);
    p[3] = (uint8_t)adjust;
  } else {
    message("TTF-WARNING: ", "There is no `head' table");
  }

  trace_step("Dump ALL Tables into file.");
  int failed = sink(context, dir.body, dir.length);
  for (uint32_t i = 0; i < n && !failed; i++)
    if (font->list[i]->length)
      failed = sink(context, font->list[i]->body, padded_length(font->list[i]));
  trace_step("End of Dump.");
  return failed ? 1 : 0;
}
