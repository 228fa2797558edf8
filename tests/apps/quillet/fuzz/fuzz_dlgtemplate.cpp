// libFuzzer target for binary dialog templates: the whole check, then the
// header and every item walked as a dialog walks them, their texts in
// both byte forms. The search library's message call is answered here.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "dlgtemplate.h"

extern "C" int KRVMessage(const char *, const char *, int32_t) { return 1; }

static void texts(const DLG_Text &t) {
  if (strcpyW(t).size() > 2 * strlenW(t)) abort();
  DLG_Utf8(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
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
    if (info.data && info.data + info.dataSize > base + size) abort();
  }
  // The check and the walk agree.
  if (whole != (item != nullptr && i == t.nbItems)) abort();
  return 0;
}
