/*
 * Gives font tests their surroundings: captured messages and streams, files and commands, small
 * fonts made in memory, and glyph rasters to compare. The captures change state of the whole
 * process in their constructors and reset it in their destructors, so their scope decides what is
 * caught. Small fonts are filled table by table through the builder, which then hands its output
 * in chunks to a sink that gathers them in a vector.
 */
#include "font_test_util.h"

#include FT_OUTLINE_H
#include FT_BITMAP_H
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_command.h"
#include "xrt.h"

// The message callback carries no context, so it finds the living Capture through this pointer.
// There is room for one: a second Capture takes over the messages, and the end of either stops the
// capturing.
static Capture *active;

static int capture_sink(const char *text, const char *detail) {
  if (active) active->lines.push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 0;
}

Capture::Capture() {
  active = this;
  SetMessageFunction(capture_sink);
}

Capture::~Capture() {
  active = nullptr;
  SetMessageFunction(nullptr);
}

int Capture::count(const std::string &text) const {
  int n = 0;
  for (const auto &l : lines)
    if (l.find(text) != std::string::npos) n++;
  return n;
}

// Flushing first sends text that is still buffered to the old target, so it does not count as
// captured. The file is made in the current directory, and saved keeps the original stream open
// for the destructor.
StreamCapture::StreamCapture(int which) : fd(which) {
  fflush(nullptr);
  char name[] = "captureXXXXXX";
  int out = mkstemp(name);
  path = name;
  saved = dup(fd);
  dup2(out, fd);
  close(out);
}

StreamCapture::~StreamCapture() {
  // Must come before the descriptor is switched back, or buffered text would land in the restored
  // stream.
  fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  unlink(path.c_str());
}

std::string StreamCapture::text() {
  // Buffered output has to reach the file before it is read. Reading goes through a separate open,
  // so writing continues where it was and each call returns everything from the start.
  fflush(nullptr);
  auto bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

int StreamCapture::count(const std::string &piece) {
  std::string all = text();
  int n = 0;
  // The search resumes one byte further on, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) n++;
  return n;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int run_command(const std::string &command, std::string *out) {
  CommandResult r = run_shell(command);
  if (out) *out = r.out;
  return r.status == 128 ? -1 : r.status;
}

bool have_fonttools() {
  // -1 means not tried yet; the answer is kept so that Python is started for this check only once
  // per process.
  static int known = -1;
  if (known < 0)
    known = run_command("/usr/bin/python3 -c 'import fontTools' 2>/dev/null", nullptr) == 0;
  return known == 1;
}

int fonttools(const std::string &args, std::string *out) {
  std::string script = std::string(TILVEX_SOURCE_DIR) + "/tests/core/fonts/ftcheck.py";
  return run_command("/usr/bin/python3 " + script + " " + args, out);
}

static int vector_sink(void *context, const uint8_t *bytes, uint32_t n) {
  auto *v = static_cast<std::vector<uint8_t> *>(context);
  v->insert(v->end(), bytes, bytes + n);
  return 0;
}

std::vector<uint8_t> write_font(TTFHeader *font) {
  std::vector<uint8_t> out;
  // A failed write may have delivered some bytes already; they are dropped, so an empty result
  // means failure.
  if (ttf_write_to(font, vector_sink, &out) != 0) out.clear();
  return out;
}

uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

// Returns all matches in glob's sorted order, and an empty list when nothing matches.
std::vector<std::string> font_files(const std::string &pattern) {
  std::vector<std::string> out;
  glob_t g;
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; i++) out.push_back(g.gl_pathv[i]);
    globfree(&g);
  }
  return out;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<uint8_t> post_v3() {
  std::vector<uint8_t> p(32, 0);
  // The version is a 16.16 number in the first four bytes, so a 3 in the second byte makes 3.0.
  p[1] = 3;
  return p;
}

std::vector<uint8_t> post_v2(const std::vector<uint16_t> &indices,
                             const std::vector<std::string> &strings) {
  std::vector<uint8_t> p(32, 0);
  p[1] = 2;
  p.push_back(indices.size() >> 8);
  p.push_back(indices.size() & 0xFF);
  for (uint16_t i : indices) {
    p.push_back(i >> 8);
    p.push_back(i & 0xFF);
  }
  for (const auto &s : strings) {
    p.push_back((uint8_t)s.size());
    p.insert(p.end(), s.begin(), s.end());
  }
  return p;
}

std::vector<uint8_t> tiny_font(const Tiny &shape) {
  TTFHeader *font = init_ttf();
  TTFHeadValues head = {0x00010000, 3, 2048, -10, -20, 900, 800, 1, 3, 2, 1};
  ttf_head(font, &head, 0);
  TTFHheaValues hhea = {800, -200, 0, 700, 0, 0, 600, 1, 0, 0, shape.hmetrics};
  ttf_hhea(font, &hhea);
  uint16_t counters[MAXP_COUNT] = {shape.glyphs};
  ttf_maxp(font, counters);
  TTFTable *hmtx = ttf_addtable(font, "hmtx");
  for (int g = 0; g < shape.hmetrics; g++) {
    // Each advance differs, 100 for glyph 0 up to 500 for glyph 4, so a width tells which entry
    // was read.
    put_USHORT(hmtx, (uint16_t)(100 * (g + 1)));
    put_SHORT(hmtx, 0);
  }
  std::vector<Tiny::Name> names = shape.names;
  if (names.empty()) names = {{3, 0x409, 1, "Tiny"}, {3, 0x409, 4, "Tiny Full"}, {1, 0, 6, "Mac"}};
  for (const auto &n : names)
    ttf_addname(font, n.platform, n.platform == 3 ? 1 : 0, n.language, n.id, n.text.data(),
                (int)n.text.size());
  static uint32_t pages[256][256];
  // The pages are static and keep the last font's mappings unless cleared.
  memset(pages, 0, sizeof pages);
  uint32_t *page_list[256] = {};
  for (auto [code, glyph] : shape.cmap) {
    // The high byte picks the page and the low byte the slot: 0x20AC goes to page 0x20, slot 0xAC.
    // Codes must stay below 0x10000, and pages without a code stay null in the list.
    pages[code >> 8][code & 0xFF] = glyph;
    page_list[code >> 8] = pages[code >> 8];
  }
  ttf_cmap_Uni(font, page_list);
  if (!shape.post.empty()) {
    TTFTable *t = ttf_addtable(font, "post");
    for (uint8_t b : shape.post) ttf_tputc(t, b);
  }
  if (shape.cff) ttf_tputc(ttf_addtable(font, "CFF "), 0);
  return write_font(font);
}

Raster draw_outline(FT_Library lib, FT_Outline *outline, int px) {
  Raster r;
  int w = px * 2, h = px * 2;
  r.gray.assign((size_t)w * h, 0);
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = h;
  bm.width = w;
  bm.pitch = w;
  bm.buffer = r.gray.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  // Outline units are 1/64 pixel, so this shifts by half an em: at 60 px, 30 pixels right and up
  // in a square of 120. Parts below the baseline or left of the origin thus stay in view.
  FT_Outline_Translate(outline, px * 32, px * 32);
  FT_Outline_Get_Bitmap(lib, outline, &bm);
  // Moves the caller's outline back, so it can be drawn or measured again.
  FT_Outline_Translate(outline, -px * 32, -px * 32);
  for (uint8_t g : r.gray) r.ink += g > 127;
  return r;
}

int raster_difference(const Raster &a, const Raster &b) {
  int differ = 0;
  // Pixels are paired by index, so both rasters should be drawn at the same px; any excess in the
  // longer one is ignored.
  for (size_t i = 0; i < a.gray.size() && i < b.gray.size(); i++)
    differ += abs(a.gray[i] - b.gray[i]) > 127;
  return differ;
}
