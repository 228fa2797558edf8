/* sfnt fonts (TrueType and OpenType): the in-memory table builder with its
 * writer, and the reader that loads font files into the same records.
 * One font is built or read at a time; the module state below serves it. */
#ifndef TTF_H
#define TTF_H

#include <stddef.h>
#include <stdint.h>

#include "fonterr.h"

/* ---- Records ---------------------------------------------------------- */

typedef struct TTFTable {
  uint32_t final_length; /* unpadded length, set by the writer; the name
                             table's string storage size while it is built */
  uint32_t capacity;     /* bytes of body */
  uint32_t tag;          /* four characters, first in the high byte */
  uint32_t checksum;     /* of the padded body */
  uint32_t offset;       /* file offset (reader only) */
  uint32_t length;       /* bytes written so far, also the write position */
  uint8_t *body;
} TTFTable;

/* The table list is larger than a converted font ever needs, so that font
 * files with many tables still load. */
#define TTF_MAX_TABLES 64

typedef struct TTFHeader {
  uint32_t version; /* 0x00010000, or 'OTTO' */
  uint32_t count;   /* tables in the list */
  /* Standard tables, empty until created. */
  TTFTable *head, *maxp, *cmap, *hhea, *hmtx, *loca, *name, *glyf;
  /* Slots for the converter's own tables. */
  TTFTable *post, *os2, *cff, *cvt, *prep, *fpgm, *gasp, *init;
  TTFTable *list[TTF_MAX_TABLES]; /* creation (or directory) order */
} TTFHeader;

/* Values of the head table that the caller gathers. */
typedef struct TTFHeadValues {
  uint32_t fontRevision;
  uint16_t flags, unitsPerEm;
  int16_t xMin, yMin, xMax, yMax;
  uint16_t macStyle, lowestRecPPEM;
  int16_t fontDirectionHint, indexToLocFormat;
} TTFHeadValues;

typedef struct TTFHheaValues {
  int16_t ascender, descender, lineGap;
  uint16_t advanceWidthMax;
  int16_t minLeftSideBearing, minRightSideBearing, xMaxExtent;
  int16_t caretSlopeRise, caretSlopeRun;
  int16_t unused;
  uint16_t numberOfHMetrics;
} TTFHheaValues;

/* One outline point for the glyph writer. A hint reference is -1 (none), a
 * hint index 0..511 (first edge of that stem) or 512 + index (second edge). */
typedef struct TTFPoint {
  int32_t on; /* non-zero: on the curve */
  int32_t x, y;
  int32_t href, vref;
} TTFPoint;

typedef struct TTFHHint {
  int32_t pos, width, cvt; /* cvt: control value index, or -1 */
} TTFHHint;

typedef struct TTFVHint {
  int32_t pos, width;
} TTFVHint;

/* ---- Module state ------------------------------------------------------ */

// clang-format off
enum {
  MAXP_numGlyphs, MAXP_maxPoints, MAXP_maxContours, MAXP_maxCompositePoints,
  MAXP_maxCompositeContours, MAXP_maxZones, MAXP_maxTwilightPoints, MAXP_maxStorage,
  MAXP_maxFunctionDefs, MAXP_maxInstructionDefs, MAXP_maxStackElements,
  MAXP_maxSizeOfInstructions, MAXP_maxComponentElements, MAXP_maxComponentDepth,
  MAXP_COUNT
};
// clang-format on

#define TTF_MAX_CVT 4096
#define TTF_MAX_HINTS 512

extern uint16_t profile[MAXP_COUNT];
extern int32_t FontBBox[4]; /* xMin, yMin, xMax, yMax */
extern int32_t CVT[TTF_MAX_CVT];
extern int32_t CVTLen;
extern TTFHHint HHint[TTF_MAX_HINTS];
extern TTFVHint VHint[TTF_MAX_HINTS];
extern uint32_t CS;
extern int32_t MakeOTF, IndexLongVersion, Compute_Hints;
/* Trace bits: 2 table creation and growth, 4 the writer's steps. */
extern int32_t Trace;

/* Values of the font last read by the reader. */
extern uint32_t numGlyphs, numberOfHMetrics, unitsPerEm, macStyle;
extern uint16_t WeightClass, WidthClass, fsType, fsSelection;
extern uint8_t Panose[10], UnicodeRange[16], CodePageRange[8];

/* ---- Memory ------------------------------------------------------------- */

/* Fonts are never freed piece by piece. By default their memory comes from
 * the builder's own pool, released back to a mark; an allocator installed
 * here (such as the interpreter's virtual memory) replaces the pool. */
typedef void *(*TTFAllocFunc)(size_t size);
void ttf_set_allocator(TTFAllocFunc alloc);
uint32_t ttf_mem_mark(void);
void ttf_mem_release(uint32_t mark);

/* ---- Builder -------------------------------------------------------------- */

TTFHeader *init_ttf(void);
TTFTable *ttf_table(const char *tag);
/* A table with a body of `capacity` bytes (the reader's form). */
TTFTable *ttf_table_room(uint32_t tag, uint32_t capacity);
TTFTable *ttf_addtable(TTFHeader *font, const char *tag);
TTFTable *ttf_find(const TTFHeader *font, const char *tag);

void ttf_tputc(TTFTable *t, int byte);
void put_USHORT(TTFTable *t, uint16_t v);
void put_SHORT(TTFTable *t, int16_t v);
void put_ULONG(TTFTable *t, uint32_t v);
void put_LONG(TTFTable *t, int32_t v);
void put_Date(TTFTable *t, uint32_t high);

int ttf_head(TTFHeader *font, const TTFHeadValues *v, uint32_t date);
int ttf_hhea(TTFHeader *font, const TTFHheaValues *v);
int ttf_maxp(TTFHeader *font, const uint16_t counters[MAXP_COUNT]);
int ttf_addname(TTFHeader *font, int platformID, int encodingID, int languageID, int nameID,
                const char *text, int length);
int ttf_cmap(TTFHeader *font, const int32_t glyphs[256], int symbol);
int ttf_cmap_Uni(TTFHeader *font, uint32_t *const pages[256]);
int ttf_gasp(TTFHeader *font);
/* The gasp table from a setting text such as "8,2,65535,3"; none: no table. */
int ttf_gasp_from(TTFHeader *font, const char *setting);

int LookUpCvt(int32_t value);
void Init_BBox(int32_t box[4]);
void Add_BBox(int32_t box[4], int32_t x, int32_t y);
void TTPUSH(TTFHeader *font, uint32_t value);
/* Appends one glyph; returns its index, or -1 when the glyph does not fit
 * the format (coordinates, point count, glyph count). */
int32_t Add_TTF_Glyph(TTFHeader *font, int32_t contours, int32_t *ends, TTFPoint *points,
                      uint32_t advance);

/* Where the writer sends the file; returns 0 on success. */
typedef int (*TTFWriteFunc)(void *context, const uint8_t *bytes, uint32_t n);
/* 0 written; 1 the head table has no body or the sink failed. */
int ttf_write_to(TTFHeader *font, TTFWriteFunc sink, void *context);
uint32_t Compute_CS(const uint8_t *data, uint32_t length, int reset);

/* ---- Reader ---------------------------------------------------------------- */

/* A bounded big-endian reader over bytes held in memory. Reading past the
 * end sets `error` and yields the missing bytes as 0xFF. */
typedef struct TTFStream {
  const uint8_t *data;
  uint32_t length;
  uint32_t pos;
  int32_t error;
} TTFStream;

uint16_t get_USHORT(TTFStream *s);
int16_t get_SHORT(TTFStream *s);
uint32_t get_ULONG(TTFStream *s);
/* Moves to an offset; an offset past the end sets the error. */
void ttf_seek(TTFStream *s, uint32_t offset);

/* Whole-font load into builder records. */
int ttf_load_mem(const uint8_t *data, uint32_t length, TTFHeader **font);
int ttf_load_file(const char *path, TTFHeader **font);
TTFHeader *ttf_load(const char *path);

/* Reads a whole file; the caller frees the bytes with free(). */
int ttf_read_file(const char *path, uint8_t **data, uint32_t *length);

/* Glyph keys of the name and metrics maps. */
enum { TTF_KEY_NONE = 0,
       TTF_KEY_NAME = 1,
       TTF_KEY_CODE = 2 };
typedef struct TTFKey {
  int32_t kind;
  uint32_t code;    /* TTF_KEY_CODE */
  const char *name; /* TTF_KEY_NAME */
} TTFKey;

/* An encoding given to the cmap naming: either flat (256 names, none where
 * the element is not a name) or two-level (pages of 256 names, none where
 * the element is not such an array). */
typedef struct TTFEncoding {
  int32_t two_level;
  const char *flat[256];
  const char *const *page[256];
} TTFEncoding;

typedef struct TTFNamePool TTFNamePool;

/* Glyph name map: entry i stands for glyph i until the entries without key
 * are removed; values are glyph indices or advance widths. */
typedef struct TTFGlyphMap {
  uint32_t room;   /* numGlyphs */
  uint32_t length; /* entries in use */
  TTFKey *keys;
  int32_t *values;
  int32_t from_post; /* names came from the post table */
  int32_t unmapped;  /* entries removed for want of a key */
  TTFNamePool *pool;
} TTFGlyphMap;

enum { TTF_MAP_GLYPHS = 0,
       TTF_MAP_METRICS = 1 };

/* Names every glyph (post, else CFF charset, else the Unicode cmap) and
 * gives it its index (glyph mode) or advance width (metrics mode). */
int ttf_glyph_map(const uint8_t *data, uint32_t length, const TTFEncoding *encoding, int mode,
                  const char *file_name, TTFGlyphMap *map);
void ttf_glyph_map_free(TTFGlyphMap *map);

/* Font information: names 0..7 of platform 3 (UTF-16BE bytes as stored),
 * the Unicode cmap in pages, the post glyph names. */
typedef struct TTFInfo {
  struct {
    uint8_t *bytes;
    uint32_t length;
    int32_t present;
  } names[8];
  uint16_t *cmap[256]; /* 256 glyph indices per page, none for an empty page */
  const char **post;   /* post_count names, none without glyph names */
  uint32_t post_count;
  TTFNamePool *pool;
} TTFInfo;

int ttf_font_info(const uint8_t *data, uint32_t length, TTFInfo *info);
void ttf_info_free(TTFInfo *info);

extern const char *const mac_glyph_names[258];
extern const char *const NameKeys[8];

/* Table loaders over a stream; each returns 0, or 1 on failure. */
int load_maxp(TTFStream *s, uint32_t offset, uint32_t length);
int load_head(TTFStream *s, uint32_t offset, uint32_t length);
int load_hhea(TTFStream *s, uint32_t offset, uint32_t length);
int load_os2(TTFStream *s, uint32_t offset, uint32_t length);
int load_hmtx(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length);
int load_post(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length);
int load_cmap(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length,
              const TTFEncoding *encoding);
int cff_load_post(TTFGlyphMap *map, TTFStream *s, uint32_t offset, uint32_t length);
int load_name(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info);
int load_cmap_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info);
int load_post_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info);
int cff_load_post_to_ps(TTFStream *s, uint32_t offset, uint32_t length, TTFInfo *info);
int metrics_def(TTFGlyphMap *map, uint32_t glyph, const TTFEncoding *encoding, uint32_t code);

#endif
