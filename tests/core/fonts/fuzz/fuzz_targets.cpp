/*
 * Drives the two font readers over one buffer of arbitrary bytes and turns a broken promise of
 * theirs into abort(), which a fuzzer or a test sees as a crash. Refusing the data is a normal
 * result, and both functions return 0 for it. Each run releases its results, so that many can
 * follow one another in one process.
 */
#include "fuzz_targets.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cff.h"
#include "ttf.h"

static int null_sink(void *, const uint8_t *, uint32_t) { return 0; }

int fuzz_ttf_one(const uint8_t *data, size_t size) {
  // The readers take 32-bit lengths; without this bound the cast would turn a size of 0x100000001
  // into 1.
  if (size > 0x7FFFFFFF) return 0;
  uint32_t n = (uint32_t)size;
  uint32_t mark = ttf_mem_mark();
  TTFHeader *font;
  if (ttf_load_mem(data, n, &font) == FONT_OK) ttf_write_to(font, null_sink, nullptr);
  ttf_mem_release(mark);

  static const char *page[256];
  page[0x41] = "A";
  page[0x42] = ".notdef";
  static TTFEncoding two = {};
  two.two_level = 1;
  two.page[0] = page;
  static TTFEncoding flat = {};
  flat.flat[0x41] = "A";
  const TTFEncoding *encodings[3] = {nullptr, &two, &flat};
  for (int mode = 0; mode < 2; mode++)
    for (const TTFEncoding *e : encodings) {
      TTFGlyphMap map;
      if (ttf_glyph_map(data, n, e, mode, "fuzz.ttf", &map) == FONT_OK) {
        // Every kept entry has a key, and nothing lies past the room.
        if (map.length > map.room) abort();
        for (uint32_t i = 0; i < map.length; i++)
          if (map.keys[i].kind == TTF_KEY_NAME && !map.keys[i].name) abort();
      }
      ttf_glyph_map_free(&map);
    }
  TTFInfo info;
  ttf_font_info(data, n, &info);
  ttf_info_free(&info);
  return 0;
}

int fuzz_cff_one(const uint8_t *data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  static CFF_Scan_State st;
  if (!CFF_Scan_Init(&st, data, (uint32_t)size)) {
    CFF_Scan_Free(&st);
    return 0;
  }
  for (int32_t f = 0; f < st.nFonts && f < 4; f++) {
    uint32_t glyphs = st.Fonts[f].CharStringsIndex->count;
    for (uint32_t g = 0; g < glyphs; g++) {
      const char *name = CFF_Scan_GlyphName(&st, f, (int32_t)g);
      if (!name) abort();
      CFF_Scan_BBox(&st, f, (int32_t)g);
    }
    if (glyphs) {
      // The trace goes to stdout, which points at /dev/null meanwhile. If that can't be opened the
      // trace is skipped; stdout is put back either way.
      FILE *keep = stdout;
      stdout = fopen("/dev/null", "w");
      if (stdout) {
        CFF_Convert(&st, f, 0);
        fclose(stdout);
      }
      stdout = keep;
    }
    if (CFF_to_T1(&st, f)) {
      for (const T1_Charstring *c = st.T1Glyphs; c; c = c->next)
        if (c->length < 4 || memcmp(c->bytes, "TVX:", 4) != 0) abort();
    }
    CFF_Free_T1Subrs(&st);
  }
  CFF_Scan_Free(&st);
  return 0;
}
