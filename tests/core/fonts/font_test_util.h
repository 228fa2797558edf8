// Helpers shared by the font tests: captured diagnostics, files, the
// fontTools oracle, and the real fonts of Debian's font packages.
#ifndef FONT_TEST_UTIL_H
#define FONT_TEST_UTIL_H

#include <stdint.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ttf.h"

// Diagnostics posted through `message` while a Capture lives.
struct Capture {
  Capture();
  ~Capture();
  int count(const std::string &text) const;  // lines that contain the text
  std::vector<std::string> lines;
};

// Standard error (and standard output) of this process while a capture lives.
struct StreamCapture {
  explicit StreamCapture(int fd = 2);
  ~StreamCapture();
  std::string text();  // what was written so far
  int count(const std::string &piece);
  int fd, saved;
  std::string path;
};

std::vector<uint8_t> read_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
bool file_exists(const std::string &path);

// Runs a command; returns its exit status and fills its standard output.
int run_command(const std::string &command, std::string *out);

// The fontTools helper script with arguments; "" when python or fontTools is
// absent (the caller skips).
bool have_fonttools();
int fonttools(const std::string &args, std::string *out);

// The builder's output as bytes.
std::vector<uint8_t> write_font(TTFHeader *font);

// Big-endian reads for checking written tables.
uint32_t be16(const uint8_t *p);
uint32_t be32(const uint8_t *p);

// The first file of a package's folder that matches a pattern (glob).
std::vector<std::string> font_files(const std::string &pattern);

std::vector<std::string> split_lines(const std::string &text);

// An outline drawn at px pixels per em into a 2px square, the origin at
// its middle; ink counts pixels over half coverage.
struct Raster {
  std::vector<uint8_t> gray;
  int ink = 0;
};
Raster draw_outline(FT_Library lib, FT_Outline *outline, int px);
// Pixels whose coverage differs by more than half. Glyph comparisons
// allow 1% of the reference's ink plus 2: a flex drawn as its chord is a
// few font units off, under half a pixel even at 60 px.
int raster_difference(const Raster &a, const Raster &b);
inline int raster_tolerance(const Raster &reference) { return 2 + reference.ink / 100; }

// Small complete fonts made with the builder, for the reader's rules.
struct Tiny {
  uint16_t glyphs = 5;
  uint16_t hmetrics = 5;
  std::vector<uint8_t> post;          // empty: none
  std::map<uint32_t, uint32_t> cmap;  // code -> glyph, as a Unicode cmap
  bool cff = false;                   // add a 'CFF ' table that is no font set
  struct Name {
    int platform, language, id;
    std::string text;
  };
  std::vector<Name> names;  // empty: a few fixed ones
};
std::vector<uint8_t> post_v3();
std::vector<uint8_t> post_v2(const std::vector<uint16_t> &indices,
                             const std::vector<std::string> &strings);
std::vector<uint8_t> tiny_font(const Tiny &shape);

#endif
