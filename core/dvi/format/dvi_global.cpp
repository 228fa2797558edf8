// The postamble's global specials: each keyword is said, a page index is
// handed back to its reader, the others are only named.
#include <strings.h>

#include "dvi_format.h"

int DVIF_GlobalSpecial(DVIF_Cursor *c, uint64_t *left, uint32_t pages, int flags, DVIF_Say say) {
  char keyword[DVIF_KEYWORD_MAX + 1];
  int n = 0;
  while (*left > 0 && n < DVIF_KEYWORD_MAX) {
    int b = (int)DVIF_Unsigned(c, 1);
    --*left;  // a byte past the data's end counts, as it did where it was read from a file
    if (!c->ok || b <= ' ' || b == '=' || b == ':' || (b >= 128 && (flags & DVIF_KEYWORD_ASCII))) break;
    keyword[n++] = (char)b;
  }
  keyword[n] = 0;
  say("Global special: ", keyword);
  if (strcasecmp(keyword, "pageindex") == 0) {
    if (*left >= ((uint64_t)pages + 1) * 8) {
      say("Loading Page Index from Global Special", "");
      return DVIF_GLOBAL_PAGEINDEX;
    }
    say("Too short pageindex", "");
  } else if (strcasecmp(keyword, "header") == 0) {
    say("Global header", "");
  } else if (strncasecmp(keyword, "papersize", 9) == 0) {
    say("Global papersize", "");
  } else if (strncasecmp(keyword, "landscape", 9) == 0) {
    say("Global landscape", "");
  } else {
    say("Skipped DVI Resource: ", keyword);
  }
  return DVIF_GLOBAL_OTHER;
}

void DVIF_ReadPageIndex(DVIF_Cursor *c, uint32_t n, int32_t *counts, int32_t *offsets) {
  for (uint32_t i = 0; i < n; i++) {
    counts[i] = DVIF_Signed(c, 4);
    offsets[i] = DVIF_Signed(c, 4);
  }
}
