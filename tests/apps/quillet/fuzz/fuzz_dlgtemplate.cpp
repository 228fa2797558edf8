// libFuzzer target for binary dialog templates: the whole check, then the
// header and every item walked as a dialog walks them, their texts in
// both byte forms; the input and every item title also run as button face
// scripts, with the template's captions as their font table. The search
// library's message call is answered here.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "dlgtemplate.h"
#include "facescan.h"

extern "C" int KRVMessage(const char *, const char *, int32_t) { return 1; }

static void texts(const DLG_Text &t) {
  if (strcpyW(t).size() > 2 * strlenW(t)) abort();
  DLG_Utf8(t);
}

struct Captions {
  std::vector<std::pair<int, std::string>> fonts;
  long drawn;
};

// A face of 40 x 30 pixels: every drawing must lie within what int holds.
void face(const std::string &script, Captions *c) {
  FaceScript_Ops ops{};
  ops.ctx = c;
  ops.Colour = [](void *, int r, int g, int b) {
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) abort();
  };
  ops.FontCaption = [](void *ctx, int id, std::string *caption) {
    for (const auto &f : static_cast<Captions *>(ctx)->fonts)
      if (f.first == id) {
        *caption = f.second;
        return 1;
      }
    return 0;
  };
  ops.SelectFont = [](void *, const std::string &name, bool, float) {
    if (name.empty() || name.size() > FACE_FONTNAME_MAX) abort();
  };
  ops.Fill = [](void *ctx, int x, int y, int dx, int dy) {
    static_cast<Captions *>(ctx)->drawn += (long)x + y + dx + dy;
  };
  ops.Show = [](void *, int, int, const char *, int count) {
    if (count < 1 || count > FACE_ARGS_MAX) abort();
  };
  ops.Text = [](void *, const char *, bool) {};
  FaceScript_Run(script.c_str(), 40, 30, ops);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Captions captions{};
  face(std::string((const char *)data, size).c_str(), &captions);
  // A copy of exactly size bytes, so that any read past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t *base = bytes.data();
  int whole = DIALOG_Check(base, size);
  DLG_TEMPLATE t;
  const uint8_t *item = DIALOG_ParseTemplate32(base, size, &t);
  if (!item) {
    if (whole) abort();
    return 0;
  }
  texts(t.caption);
  texts(t.faceName);
  texts(t.menuName);
  texts(t.className);
  unsigned i = 0;
  for (; item && i < t.nbItems; i++) {
    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    if (!item) break;
    if (item > base + size) abort();
    texts(info.className);
    texts(info.windowName);
    std::string title = strcpyW(info.windowName);
    captions.fonts.push_back({(int)info.id, title});
    face(title.c_str(), &captions);
    if (info.data && info.data + info.dataSize > base + size) abort();
  }
  // The check and the walk agree.
  if (whole != (item != nullptr && i == t.nbItems)) abort();
  return 0;
}
