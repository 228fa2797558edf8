// The drawing layer's fonts: font files read by FreeType, system fonts
// found through fontconfig by their PostScript names, advances at 1000
// units per em, and glyph runs drawn through cairo.
#include <cairo-ft.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "draw.h"
#include "draw_internal.h"

// Turns font bytes into FreeType faces wrapped for cairo, and measures and draws glyphs with them.
// Each loader, whether given memory, a path or a PostScript name, ends in from_memory, which opens
// the face, and wrap, which ties the record to a cairo font face. Two counts govern lifetime: refs
// counts this layer's holders, and when it reaches zero one cairo reference is dropped; the
// record, face and bytes go only when cairo drops its last. Drawing needs Draw_SetFont first, as
// Draw_ShowGlyphs takes font and size from the top of the context's state stack.
struct DrawFont {
  int refs;
  FT_Face face;
  cairo_font_face_t *cairo_face;
  std::string file;
  std::vector<uint8_t> bytes;  // the face reads from here
};

namespace {

FT_Library Library;

// One FreeType library serves all faces, made at first use; every path that needs it comes through
// here first.
bool library() {
  return Library || FT_Init_FreeType(&Library) == 0;
}

// Cairo tells user data apart by the key's address, so only this object's identity matters, not
// its contents.
const cairo_user_data_key_t FaceKey = {};

// Cairo calls this when the font face is destroyed. The FreeType face must go first, since it
// still reads from the bytes that deleting the record frees.
void face_gone(void *data) {
  DrawFont *font = static_cast<DrawFont *>(data);
  FT_Done_Face(font->face);
  delete font;
}

// Wraps a FreeType face; the record lives until cairo lets the face go.
DrawFont *wrap(FT_Face face, std::string file, std::vector<uint8_t> bytes) {
  DrawFont *font = new (std::nothrow) DrawFont{1, face, nullptr, std::move(file), std::move(bytes)};
  if (!font) {
    FT_Done_Face(face);
    return nullptr;
  }
  font->cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Until the user data is attached cairo will not call face_gone, so the failure path frees the
  // face and the record itself.
  if (cairo_font_face_status(font->cairo_face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(font->cairo_face, &FaceKey, font, face_gone) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font->cairo_face);
    FT_Done_Face(face);
    delete font;
    return nullptr;
  }
  return font;
}

// Takes over the bytes, as FreeType reads from the buffer for the face's whole life without
// copying it. Moving the vector on into the record keeps the same buffer, so the face's pointer
// stays good.
DrawFont *from_memory(std::vector<uint8_t> bytes, std::string file, long index) {
  if (!library() || bytes.empty()) return nullptr;
  FT_Face face;
  if (FT_New_Memory_Face(Library, bytes.data(), (FT_Long)bytes.size(), index, &face) != 0)
    return nullptr;
  // Draw_GlyphAdvance divides by units_per_EM, so a face without an em size, such as a bitmap-only
  // one, is refused here, as is one with no glyphs.
  if (!face->units_per_EM || !face->num_glyphs) {
    FT_Done_Face(face);
    return nullptr;
  }
  return wrap(face, std::move(file), std::move(bytes));
}

// Reads a regular file whole: a FIFO or a device would block or never end.
bool read_regular(const char *path, std::vector<uint8_t> *out) {
  // O_NONBLOCK lets the open of a FIFO return at once, so that the check on the open descriptor
  // can refuse it.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= DRAW_MAX_FONT_BYTES;
  if (ok) {
    out->resize((size_t)st.st_size);
    size_t got = 0;
    while (ok && got < out->size()) {
      ssize_t n = read(fd, out->data() + got, out->size() - got);
      // A read may give fewer bytes than asked, hence the loop; an end of file before the measured
      // size counts as failure, so a file cut short meanwhile is not taken.
      if (n <= 0) ok = false;
      else got += (size_t)n;
    }
  }
  close(fd);
  return ok;
}

// Indexed by code - 128: code 128 gives the first entry, 0x00C4. Lower codes are ASCII and need no
// table.
const uint16_t MacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// fontconfig's answer for a pattern: the file and face index.
bool match(FcPattern *pattern, std::string *file, int *index) {
  // FcFontMatch expects both substitutions to have been made on the pattern. It looks for the
  // nearest font, not an exact one, so success here does not mean the family asked for was found.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *found = FcFontMatch(nullptr, pattern, &result);
  FcChar8 *path = nullptr;
  bool ok = found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch;
  if (ok) {
    *file = reinterpret_cast<const char *>(path);
    if (FcPatternGetInteger(found, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  // The path belongs to the found pattern, so it was copied into the string before this.
  if (found) FcPatternDestroy(found);
  return ok;
}

// A font whose PostScript name is exactly the one asked for.
bool exact(const char *name, std::string *file, int *index) {
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name));
  FcObjectSet *os = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  // FcFontList returns only fonts that fit the pattern, where FcFontMatch would settle for a near
  // one; if several fit, the first is taken.
  FcFontSet *set = FcFontList(nullptr, p, os);
  bool ok = false;
  FcChar8 *path = nullptr;
  if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FILE, 0, &path) == FcResultMatch) {
    *file = reinterpret_cast<const char *>(path);
    if (FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    ok = true;
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return ok;
}

}  // namespace

FT_Library Draw_FreeType(void) { return library() ? Library : nullptr; }

// The data is copied, so the caller may free its own at once. Face 0 is opened, the first one if
// the data is a collection.
DrawFont *Draw_LoadFontMemory(const uint8_t *data, size_t size) {
  if (!data || !size || size > DRAW_MAX_FONT_BYTES) return nullptr;
  return from_memory(std::vector<uint8_t>(data, data + size), "", 0);
}

DrawFont *Draw_LoadFont(const char *path) {
  std::vector<uint8_t> bytes;
  if (!path || !read_regular(path, &bytes)) return nullptr;
  return from_memory(std::move(bytes), path, 0);
}

DrawFont *Draw_SystemFont(const char *name) {
  if (!name || !*name || !FcInit()) return nullptr;
  std::string file;
  int index = 0;
  if (!exact(name, &file, &index)) {
    // "Family-Style": the family before the hyphen, the style words after.
    const char *dash = strchr(name, '-');
    std::string family = dash ? std::string(name, dash) : std::string(name);
    const char *style = dash ? dash + 1 : "";
    FcPattern *p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    // "Foo-BoldItalic" gives family "Foo" with both bold weight and italic slant; a name without a
    // hyphen has an empty style and adds neither. Other style words are ignored.
    if (strstr(style, "Bold")) FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (strstr(style, "Italic")) FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ITALIC);
    if (strstr(style, "Oblique")) FcPatternAddInteger(p, FC_SLANT, FC_SLANT_OBLIQUE);
    bool ok = match(p, &file, &index);
    FcPatternDestroy(p);
    if (!ok) return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!read_regular(file.c_str(), &bytes)) return nullptr;
  return from_memory(std::move(bytes), file, index);
}

void Draw_RetainFont(DrawFont *font) { font->refs++; }

// Expects a font, not null; Draw_FreeFont is the form that accepts null. Cairo contexts may still
// hold the face after the last release, and the record then outlives it.
void Draw_ReleaseFont(DrawFont *font) {
  if (--font->refs == 0) cairo_font_face_destroy(font->cairo_face);  // face_gone frees the record
}

void Draw_FreeFont(DrawFont *font) {
  if (font) Draw_ReleaseFont(font);
}

const char *Draw_FontFile(const DrawFont *font) { return font ? font->file.c_str() : ""; }

int Draw_FontGlyphCount(const DrawFont *font) { return font ? (int)font->face->num_glyphs : 0; }

uint32_t Draw_MacRomanGlyph(DrawFont *font, uint8_t code) {
  if (!font) return 0;
  FT_ULong u = code < 128 ? code : MacRomanHigh[code - 128];
  // Table values are Unicode, so the face's Unicode charmap must be the selected one; a font
  // without one gives 0, the missing glyph.
  if (FT_Select_Charmap(font->face, FT_ENCODING_UNICODE) != 0) return 0;
  return FT_Get_Char_Index(font->face, u);
}

// FT_LOAD_NO_SCALE gives the advance in font units, independent of any size set on the face: 1024
// in an em of 2048 becomes 500. An unknown glyph or a failure gives 0.
double Draw_GlyphAdvance(DrawFont *font, uint32_t glyph) {
  if (!font || glyph >= (uint32_t)font->face->num_glyphs) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(font->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return (double)advance * 1000.0 / font->face->units_per_EM;
}

void Draw_ApplyFontOptions(DrawContext *ctx) {
  cairo_font_options_t *o = cairo_font_options_create();
  // Outlines as drawn, unhinted, so glyphs sit where their advances say.
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  // The context's antialiasing is read at this moment, so a later change to it reaches text only
  // when this is called again.
  cairo_font_options_set_antialias(
      o, cairo_get_antialias(ctx->cr) == CAIRO_ANTIALIAS_NONE ? CAIRO_ANTIALIAS_NONE
                                                              : CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(ctx->cr, o);
  cairo_font_options_destroy(o);
}

void Draw_SetFont(DrawContext *ctx, DrawFont *font, double size) {
  DrawState &top = ctx->stack.back();
  // Retained before the old font is released: setting the same font again would otherwise drop its
  // last reference and free it while in use.
  if (font) Draw_RetainFont(font);
  if (top.font) Draw_ReleaseFont(top.font);
  top.font = font;
  top.size = isfinite(size) ? size : 0;
  if (!font) return;
  cairo_set_font_face(ctx->cr, font->cairo_face);
  // cairo's glyph space grows downward: turned over, glyphs stand upright
  // in a space whose y grows upward.
  cairo_matrix_t m;
  cairo_matrix_init(&m, top.size, 0, 0, -top.size, 0, 0);
  if (top.size != 0) cairo_set_font_matrix(ctx->cr, &m);
}

// Returns 0, drawing nothing, without a font, a size, glyphs or a finite origin.
int Draw_ShowGlyphs(DrawContext *ctx, const uint32_t *glyphs, int count, double x, double y) {
  const DrawState &top = ctx->stack.back();
  if (!top.font || top.size == 0 || !glyphs || count < 1 || !isfinite(x) || !isfinite(y)) return 0;
  std::vector<cairo_glyph_t> run((size_t)count);
  for (int i = 0; i < count; i++) {
    run[i].index = glyphs[i];
    run[i].x = x;
    run[i].y = y;
    // Cairo wants a position for each glyph, so the pen is moved here: an advance of 500 at size
    // 12 moves x by 6. Kerning is not applied, and y stays the same for the run.
    x += Draw_GlyphAdvance(top.font, glyphs[i]) * top.size / 1000.0;
  }
  Draw_TouchAll(ctx);
  cairo_show_glyphs(ctx->cr, run.data(), count);
  return 1;
}
