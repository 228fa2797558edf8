// The fuzz targets of the font readers over damaged copies of real fonts,
// in the ordinary sanitizer build: a short, repeatable stand-in for the
// libFuzzer runs of fuzz/run-fuzz.sh.
#include <gtest/gtest.h>
#include <string.h>

#include "font_test_util.h"
#include "fuzz/fuzz_targets.h"

namespace {

struct Rng {
  uint64_t s;
  // The state must not be zero, since the shifts and XORs would then yield zero for good.
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)(s >> 11);
  }
  // A zero n gives 0 instead of a division by zero, so an empty range is allowed.
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

struct Range {
  uint32_t start, length;
};

// The parts a reader reads (directory and the tables it parses), where
// damage matters most.
std::vector<Range> read_parts(const std::vector<uint8_t> &f) {
  std::vector<Range> parts;
  // The directory is read without a size check, so this needs an undamaged font.
  uint32_t n = be16(&f[4]);
  parts.push_back({0, 12 + 16 * n});
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t *e = &f[12 + 16 * i];
    static const char *const tags[] = {"maxp", "head", "hhea", "hmtx", "post",
                                       "cmap", "name", "OS/2", "CFF "};
    // The cap of 4096 bytes keeps edits near the start of long tables.
    for (const char *t : tags)
      if (memcmp(e, t, 4) == 0) parts.push_back({be32(e + 8), std::min(be32(e + 12), 4096u)});
  }
  return parts;
}

void damage(std::vector<uint8_t> &f, Rng &rng, const std::vector<Range> &parts) {
  static const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
  int edits = 1 + rng.below(6);
  for (int k = 0; k < edits && !f.empty(); k++) {
    // Of ten choices, 0 to 7 edit a listed part, 8 edits a byte anywhere and 9 cuts the file
    // anywhere.
    uint32_t choice = rng.below(10);
    uint32_t at;
    if (choice < 8 && !parts.empty()) {
      const Range &r = parts[rng.below(parts.size())];
      at = r.start + rng.below(r.length);
    } else {
      at = rng.below(f.size());
    }
    // An earlier cut can leave a part beyond the end; that edit is dropped.
    if (at >= f.size()) continue;
    if (choice == 9) {
      f.resize(at);
    } else {
      // Half of the edits write an extreme value such as 0xFF or 0x80, the rest a random byte.
      f[at] = rng.below(2) ? values[rng.below(sizeof values)] : (uint8_t)rng.next();
    }
  }
}

TEST(FontFuzzSmoke, TrueTypeReaderSurvivesDamage) {
  const char *seeds[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                         "/usr/share/texmf/fonts/opentype/public/lm/lmmono10-regular.otf"};
  // The fixed seed repeats the same damage in each run. One generator serves all copies, so
  // changing a loop count or a seed font alters the cases after it.
  Rng rng{0x2545F4914F6CDD1DULL};
  Capture quiet;
  for (const char *path : seeds) {
    auto good = read_bytes(path);
    if (good.empty()) GTEST_SKIP() << path << " is not installed";
    // The parts come from the intact font, so damage to a copy's directory does not move them.
    auto parts = read_parts(good);
    for (int i = 0; i < 120; i++) {
      auto f = good;
      damage(f, rng, parts);
      StreamCapture err;
      fuzz_ttf_one(f.data(), f.size());
    }
  }
}

TEST(FontFuzzSmoke, CffReaderSurvivesDamage) {
  const char *seeds[] = {"/usr/share/texmf/fonts/opentype/public/lm/lmroman10-italic.otf",
                         "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf"};
  Rng rng{0x9E3779B97F4A7C15ULL};
  Capture quiet;
  for (const char *path : seeds) {
    auto file = read_bytes(path);
    if (file.empty()) GTEST_SKIP() << path << " is not installed";
    std::vector<uint8_t> good;
    uint32_t n = be16(&file[4]);
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t *e = &file[12 + 16 * i];
      if (memcmp(e, "CFF ", 4) == 0)
        good.assign(file.begin() + be32(e + 8), file.begin() + be32(e + 8) + be32(e + 12));
    }
    ASSERT_FALSE(good.empty());
    // A bare CFF table has no font directory for read_parts, so its first 4096 bytes serve as the
    // single part.
    std::vector<Range> parts = {{0, 4096}};
    for (int i = 0; i < 60; i++) {
      // Each round starts from a fresh copy, so damage does not pile up.
      auto f = good;
      damage(f, rng, parts);
      StreamCapture err;
      fuzz_cff_one(f.data(), f.size());
    }
  }
}

}  // namespace
