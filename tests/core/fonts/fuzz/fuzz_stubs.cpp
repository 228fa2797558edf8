// What the font code needs of the runtime and the search library, for the
// stand-alone fuzz build: diagnostics go nowhere, no settings exist.
#include <stdlib.h>

extern "C" int message(const char *, const char *) { return 0; }
extern "C" void *_xmalloc(size_t size, const char *) { return malloc(size); }
extern "C" void _xfree(void *block, const char *) { free(block); }
extern "C" const char *KRVValue(const char *, const char *) { return nullptr; }
