/* What the stand-in's DVI readers share: the opcodes, a reader that never
 * passes its end, and TeX's own source marks. Internal to the scanner. */
#ifndef KERNSET_DVI_BYTES_H
#define KERNSET_DVI_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "dvi_scan.h"

namespace dvibytes {

enum {
  OP_SET1 = 128, OP_SET_RULE = 132, OP_PUT1 = 133, OP_PUT_RULE = 137, OP_NOP = 138,
  OP_BOP = 139, OP_EOP = 140, OP_PUSH = 141, OP_POP = 142, OP_RIGHT1 = 143, OP_W0 = 147,
  OP_W1 = 148, OP_X0 = 152, OP_X1 = 153, OP_DOWN1 = 157, OP_Y0 = 161, OP_Y1 = 162,
  OP_Z0 = 166, OP_Z1 = 167, OP_FNT_NUM_0 = 171, OP_FNT1 = 235, OP_XXX1 = 239,
  OP_FNT_DEF1 = 243, OP_PRE = 247, OP_POST = 248, OP_POST_POST = 249, DVI_ID = 2
};

/* Big-endian fields; a read past the end sets ok false and reads 0. */
struct Reader {
  const uint8_t *data;
  size_t size, pos;
  bool ok = true;
  uint32_t get(int n) {
    if (n < 0 || n > 4 || pos + (size_t)n > size) {
      ok = false;
      pos = size;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | data[pos++];
    return v;
  }
  int32_t sget(int n) {
    uint32_t v = get(n);
    if (n < 4 && n > 0 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
    return (int32_t)v;
  }
  void skip(size_t n) {
    if (n > size - pos) {
      ok = false;
      pos = size;
    } else {
      pos += n;
    }
  }
};

inline std::string without_dot(const std::string &name) {
  return name.compare(0, 2, "./") == 0 ? name.substr(2) : name;
}

/* A mark of TeX's "src:LINE FILE" form (also "src:LINEFILE"). */
inline bool tex_mark(const std::string &text, DVISourceMark *mark) {
  if (text.size() <= 4 || strncasecmp(text.c_str(), "src:", 4) != 0) return false;
  size_t i = 4;
  while (i < text.size() && text[i] == ' ') i++;
  size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
  if (digits == i || digits - i > 9) return false;
  mark->line = atoi(text.c_str() + i);
  while (digits < text.size() && text[digits] == ' ') digits++;
  mark->file = text.substr(digits);
  return true;
}

}  // namespace dvibytes

#endif
