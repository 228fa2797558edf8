// A stand-in for the typesetting engine: its in-memory DVI is the bytes of
// a tex-made file up to the postamble, served in small chunks, with the
// fonts of the postamble and a run state the test sets. ContinueTeX shows
// one more page of the file while any are held back.
#ifndef FAKE_ENGINE_H
#define FAKE_ENGINE_H

#include <map>
#include <string>
#include <vector>

#include "dvi.h"
#include "edit_shell.h"

namespace fake {

struct Engine {
  std::string bytes;
  std::vector<int32_t> offsets, numbers;
  std::vector<char *> stacks, backgrounds;
  std::map<int32_t, TeXFontInfo_Struct> fonts;
  DVIBUF_Struct buffer = {};
  int32_t all_pages = 0;
  int32_t state = 0;
  int continues = 0;
  int32_t chunk = 100;
};

inline Engine &engine() {
  static Engine e;
  return e;
}

inline uint32_t be(const std::string &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | (uint8_t)b[at + (size_t)i];
  return v;
}

inline DVIBUF_Struct *buf_ptr() { return &engine().buffer; }

inline int32_t buf_get(DVIBUF_Struct *, int32_t position, const uint8_t **at) {
  Engine &e = engine();
  int32_t end = e.offsets.empty() ? 0 : e.offsets[(size_t)e.buffer.pages];
  if (position < 0 || position >= end) return 0;
  *at = (const uint8_t *)e.bytes.data() + position;
  return end - position < e.chunk ? end - position : e.chunk;
}

inline int font_info(int32_t number, TeXFontInfo_Struct *info) {
  auto it = engine().fonts.find(number);
  if (it == engine().fonts.end()) return 0;
  *info = it->second;
  return 1;
}

inline int32_t run_state() { return engine().state; }

inline void sync(int32_t) {
  if (dvi && dvi->engine == &engine().buffer) {
    dvi->pages = engine().buffer.pages;
    dvi->page_offsets = engine().buffer.page_offsets;
  }
}

inline int32_t continue_tex(const int32_t pause[5]) {
  Engine &e = engine();
  e.continues++;
  if (e.buffer.pages < e.all_pages) e.buffer.pages++;
  return 1;
}

// Loads a DVI file as the engine's output, showing the first `shown`
// pages (all when negative), and installs the engine's seams.
inline bool load(const std::string &path, int32_t shown = -1) {
  Engine &e = engine();
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  e = Engine();
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) e.bytes.append(block, n);
  fclose(f);
  size_t end = e.bytes.size();
  while (end > 0 && (uint8_t)e.bytes[end - 1] == 223) end--;
  if (end < 6) return false;
  uint32_t post = be(e.bytes, end - 5, 4);
  std::vector<int32_t> bops;
  for (int32_t p = (int32_t)be(e.bytes, post + 1, 4); p >= 0; p = (int32_t)be(e.bytes, (size_t)p + 41, 4))
    bops.insert(bops.begin(), p);
  e.all_pages = (int32_t)bops.size();
  e.offsets = bops;
  e.offsets.push_back((int32_t)post);
  for (int32_t b : bops) e.numbers.push_back((int32_t)be(e.bytes, (size_t)b + 1, 4));
  e.numbers.push_back(0);
  e.stacks.assign(bops.size(), nullptr);
  e.backgrounds.assign(bops.size(), nullptr);
  for (size_t at = post + 29; (uint8_t)e.bytes[at] == 243;) {
    TeXFontInfo_Struct info = {};
    int32_t k = (int32_t)be(e.bytes, at + 1, 1);
    info.scaled_size = (int32_t)be(e.bytes, at + 6, 4);
    info.design_size = (int32_t)be(e.bytes, at + 10, 4);
    size_t a = (uint8_t)e.bytes[at + 14], l = (uint8_t)e.bytes[at + 15];
    snprintf(info.name, sizeof info.name, "%s", e.bytes.substr(at + 16 + a, l).c_str());
    e.fonts[k] = info;
    at += 16 + a + l;
  }
  e.buffer.pages = shown < 0 || shown > e.all_pages ? e.all_pages : shown;
  e.buffer.page_offsets = e.offsets.data();
  e.buffer.page_numbers = e.numbers.data();
  e.buffer.color_stacks = e.stacks.data();
  e.buffer.backgrounds = e.backgrounds.data();
  e.buffer.num = be(e.bytes, 2, 4);
  e.buffer.den = be(e.bytes, 6, 4);
  e.buffer.mag = be(e.bytes, 10, 4);
  e.buffer.header_mark = 1;
  DVISeams_Struct s = DVI_GetSeams();
  s.DVIBuf_Ptr = buf_ptr;
  s.DVIBUF_Get = buf_get;
  s.GetTeXFontInfo = font_info;
  s.TeX_RunState = run_state;
  s.ContinueTeX = continue_tex;
  DVI_SetSeams(&s);
  Edit_Shell.Sync_DVI = sync;
  return true;
}

}  // namespace fake

#endif
