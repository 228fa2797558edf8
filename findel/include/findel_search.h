/* File search, request language. */
#ifndef FINDEL_SEARCH_H
#define FINDEL_SEARCH_H

#ifndef FDL_API
#define FDL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KRVStateNotifier)(const char *state);

FDL_API const char *KRVSearch(const char *filetype, const char *filename);
FDL_API int KRVRecycle(const char *filetype, const char *filename);
FDL_API int KRVNewFile(const char *path);
FDL_API void KRVSetStateNotifier(KRVStateNotifier notifier);
FDL_API const char *KRVFind(const char *request);
/* KRVFind for code that must not start processes or change the shared
 * cache: no automatic make, no download, and no recycling ("*" requests);
 * expansions ("?") take variables from the settings only, never from the
 * environment. */
FDL_API const char *KRVFindConfined(const char *request);

#ifdef __cplusplus
}
#endif

#endif
