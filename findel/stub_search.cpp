// Placeholder until the file search lands.
#include "findel.h"

// Finds nothing: lookups return null or an empty string, actions return 0, and the notifier is
// ignored.
extern "C" const char *KRVSearch(const char *, const char *) { return nullptr; }
extern "C" int KRVRecycle(const char *, const char *) { return 0; }
extern "C" int KRVNewFile(const char *) { return 0; }
extern "C" void KRVSetStateNotifier(KRVStateNotifier) {}
extern "C" const char *KRVFind(const char *) { return ""; }
