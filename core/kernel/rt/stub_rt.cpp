// Placeholder until the runtime utilities land.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "findel.h"
#include "xrt.h"

// Sends message text to the installed handler or, while none is set, to KRVMessage as one joined
// line, and wraps the C library's allocation calls.
static MessageFunc sink;
extern "C" int message(const char *text, const char *detail) {
  if (sink) return sink(text, detail);
  char line[256];
  // A null part adds nothing, and a joined text over 255 bytes is cut.
  snprintf(line, sizeof line, "%s%s", text ? text : "", detail ? detail : "");
  return KRVMessage(nullptr, line, 1);
}
extern "C" void SetMessageFunction(MessageFunc f) { sink = f; }
extern "C" void *_xmalloc(size_t size, const char *) { return malloc(size); }
extern "C" void _xfree(void *p, const char *) { free(p); }
extern "C" char *xstrdup(const char *t) { return strdup(t); }
