/* What the engine's DVI readers share beside the format: the page
 * rewriter's names for it, and TeX's own source marks. Internal to the
 * scanner. */
#ifndef KERNSET_DVI_BYTES_H
#define KERNSET_DVI_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "dvi_format.h"
#include "dvi_scan.h"

namespace dvibytes {

// The format's opcodes under the names the page rewriter reads them by.
// clang-format off
enum {
  OP_SET1 = DVIF_SET1, OP_SET_RULE = DVIF_SET_RULE, OP_PUT1 = DVIF_PUT1,
  OP_PUT_RULE = DVIF_PUT_RULE, OP_NOP = DVIF_NOP, OP_BOP = DVIF_BOP, OP_EOP = DVIF_EOP,
  OP_PUSH = DVIF_PUSH, OP_POP = DVIF_POP, OP_RIGHT1 = DVIF_RIGHT1, OP_W0 = DVIF_W0,
  OP_W1 = DVIF_W1, OP_X0 = DVIF_X0, OP_X1 = DVIF_X1, OP_DOWN1 = DVIF_DOWN1, OP_Y0 = DVIF_Y0,
  OP_Y1 = DVIF_Y1, OP_Z0 = DVIF_Z0, OP_Z1 = DVIF_Z1, OP_FNT_NUM_0 = DVIF_FNT_NUM_0,
  OP_FNT1 = DVIF_FNT1, OP_XXX1 = DVIF_XXX1, OP_FNT_DEF1 = DVIF_FNT_DEF1, OP_PRE = DVIF_PRE
};
// clang-format on

/* The format's cursor with the rewriter's calls: big-endian fields, a read
 * past the end sets ok false. */
struct Reader : DVIF_Cursor {
  uint32_t get(int n) { return DVIF_Unsigned(this, n); }
  int32_t sget(int n) { return DVIF_Signed(this, n); }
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
