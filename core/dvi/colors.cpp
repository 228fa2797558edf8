// The colour stack of "color" specials and the colour values they name. The
// stack's entries live in one 512-byte pool: an entry that does not fit
// is refused with a message, never written past the pool.
#include <string.h>
#include <strings.h>

#include <string>

#include "dvi.h"
#include "exec.h"
#include "opstack.h"
#include "pageview.h"
#include "xrt.h"

char *ColorStack[COLOR_STACK_MAX];
int32_t csp = 0;

namespace {

char ColorPool[COLOR_POOL_SIZE];

const char *skip_blanks(const char *p) {
  while (*p && (uint8_t)*p <= ' ') p++;
  return p;
}

int run(const char *text) { return PS_exec_Special(text, PSFrag_Enabled); }

// Stores the colour text at the entry: 1, or 0 when it does not fit.
int put_entry(int32_t at, char *place, const char *colour) {
  size_t n = strlen(colour);
  if (place + n + 1 > ColorPool + COLOR_POOL_SIZE) {
    message("WARNING: ", "Color Stack Overflow");
    return 0;
  }
  memcpy(place, colour, n + 1);
  ColorStack[at] = place;
  return 1;
}

}  // namespace

void Color_SetStack(const char *stack) {
  csp = 0;
  ColorStack[0] = ColorPool;
  strcpy(ColorPool, "Default");
  if (!stack || !stack[0]) return;
  size_t n = strlen(stack);
  if (n >= COLOR_POOL_SIZE) n = COLOR_POOL_SIZE - 1;  // a longer table keeps its bottom
  memcpy(ColorPool, stack, n);
  ColorPool[n] = 0;
  char *p = ColorPool;
  ColorStack[0] = p;
  while ((p = strchr(p, ':')) && csp < COLOR_STACK_MAX - 1) {
    *p++ = 0;
    ColorStack[++csp] = p;
  }
  if (p) *p = 0;  // entries beyond the stack's depth are dropped
}

void Color_GetStack(char *out, int size) {
  std::string s;
  for (int32_t i = 0; i <= csp; i++) {
    if (i) s += ":";
    s += ColorStack[i] ? ColorStack[i] : "";
  }
  snprintf(out, (size_t)size, "%s", s.c_str());
}

void Color_Special(const char *text) {
  if (!ColorStack[0]) Color_SetStack(nullptr);
  const char *p = skip_blanks(text);
  if (strncasecmp(p, "push", 4) == 0) {
    const char *colour = skip_blanks(p + 4);
    char *place = ColorStack[csp] + strlen(ColorStack[csp]) + 1;
    if (csp < COLOR_STACK_MAX - 1 && place < ColorPool + COLOR_POOL_SIZE - 3) {
      if (!put_entry(csp + 1, place, colour)) return;
      csp++;
    } else {
      message("WARNING: ", "Color Stack Overflow");
      if (!put_entry(csp, ColorStack[csp], colour)) return;
    }
    colorcmdout(ColorStack[csp]);
  } else if (strncasecmp(p, "pop", 3) == 0) {
    if (csp == 0) {
      message("WARNING: ", "Color Stack Underflow");
      return;
    }
    csp--;
    colorcmdout(ColorStack[csp]);
  } else {
    if (!put_entry(csp, ColorStack[csp], p)) return;
    colorcmdout(ColorStack[csp]);
  }
}

int colorcmdout(const char *colour) {
  const char *p = skip_blanks(colour ? colour : "");
  if (strncmp(p, "Default", 7) == 0 && (uint8_t)p[7] <= ' ') {
    uint32_t c = iColor(1);
    PS_Push((c & 255) / 255.0f);
    PS_Push(((c >> 8) & 255) / 255.0f);
    PS_Push(((c >> 16) & 255) / 255.0f);
    return run("setrgbcolor");
  }
  if (*p == '"') return run(p + 1);
  const char *word_end = p;
  while (*word_end && (uint8_t)*word_end > ' ') word_end++;
  const char *values = skip_blanks(word_end);
  if (!*values) return run(p);  // a named colour
  std::string word(p, (size_t)(word_end - p));
  // The model word joins a name: only letters make one.
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      message("WARNING: Bad colour model in: ", p);
      return 0;
    }
  int code = run(values);
  if (code) return code;
  return run(("TeXcolor" + word).c_str());
}
