// libFuzzer target for the DVI format module alone: the input as a whole
// file (preamble, trailer, postamble with its fonts and global specials,
// the page index they name) and as pages walked command by command.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "dvi_format.h"

namespace {

void quiet(const char *, const char *) {}

// Every command of the bytes from `at`, as the page readers step them.
void walk(const uint8_t *data, size_t size, size_t at) {
  DVIF_Cursor c = DVIF_At(data, size, at);
  while (c.ok && c.pos < c.end) {
    size_t before = c.pos;
    int op = (int)DVIF_Unsigned(&c, 1);
    if (op == DVIF_BOP) DVIF_Skip(&c, DVIF_BOP_PARAMS);
    else if (!DVIF_SkipPageCommand(&c, op)) break;
    if (c.pos <= before || c.pos > c.end) abort();  // every step moves on, within the bytes
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DVIF_Cursor c = DVIF_At(data, size, 0);
  DVIF_Preamble pre;
  if (DVIF_ReadPreamble(&c, &pre) == DVIF_PRE_OK && pre.comment + pre.comment_length > data + size) abort();
  walk(data, size, c.pos);
  size_t first, after;
  if (!DVIF_LastFillers(data, size, &first, &after) || first < 5) return 0;
  DVIF_Cursor q = DVIF_At(data, size, first - 5);
  size_t post = DVIF_Unsigned(&q, 4);
  DVIF_Cursor p = DVIF_At(data, size, post);
  if (DVIF_Unsigned(&p, 1) != DVIF_POST) return 0;
  DVIF_Postamble fields;
  DVIF_ReadPostamble(&p, &fields);
  for (int op = (int)DVIF_Unsigned(&p, 1); p.ok; op = (int)DVIF_Unsigned(&p, 1)) {
    if (op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4) {
      DVIF_FontDef font;
      if (DVIF_ReadFontDef(&p, op, &font) && font.name + font.name_got > data + size) abort();
    } else if (op >= DVIF_XXX1 && op <= DVIF_XXX4) {
      uint64_t left = DVIF_Unsigned(&p, DVIF_ParamBytes[op]);
      size_t end = p.pos + (size_t)left;
      if (DVIF_GlobalSpecial(&p, &left, fields.t, op & 1 ? DVIF_KEYWORD_ASCII : 0, quiet) ==
          DVIF_GLOBAL_PAGEINDEX) {
        std::vector<int32_t> counts(fields.t + 1u), offsets(fields.t + 1u);
        DVIF_ReadPageIndex(&p, fields.t + 1u, counts.data(), offsets.data());
        for (int32_t offset : offsets)
          if (offset >= 0 && (size_t)offset < size) walk(data, size, (size_t)offset);
      }
      if (end > size) break;
      p.pos = end;
    } else {
      break;
    }
  }
  return 0;
}
