// libFuzzer target for the drawing layer's reader of outside input: font
// files, which documents name. The bytes are loaded as a font and every
// glyph the font has (up to 64) is measured and drawn on a small bitmap.
#include <stddef.h>
#include <stdint.h>

#include "draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DrawFont *font = Draw_LoadFontMemory(data, size);
  if (!font) return 0;
  static DrawContext *page = Draw_CreateBitmap(64, 64);
  Draw_Save(page);
  Draw_Concat(page, 0.05, 0, 0, -0.05, 8, 56);
  Draw_SetFont(page, font, 1000);
  uint32_t glyphs[64];
  int n = Draw_FontGlyphCount(font);
  if (n > 64) n = 64;
  double advance = 0;
  for (int i = 0; i < n; i++) {
    glyphs[i] = (uint32_t)i;
    advance += Draw_GlyphAdvance(font, glyphs[i]);
  }
  if (n > 0) Draw_ShowGlyphs(page, glyphs, n, 0, advance > 0 ? 0 : 1);
  uint32_t text[8];  // a run through the font's Unicode map
  for (int i = 0; i < 8; i++) text[i] = Draw_MacRomanGlyph(font, (uint8_t)(0x41 + 23 * i));
  Draw_ShowGlyphs(page, text, 8, 0, 0);
  Draw_Restore(page);
  Draw_FreeFont(font);
  return 0;
}
