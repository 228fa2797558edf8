/* The search library's exported functions: every program but the installer
 * links findel and calls these by name. */
#ifndef FINDEL_H
#define FINDEL_H

#include <stdint.h>

#if defined(FINDEL_BUILD)
#define FDL_API __attribute__((visibility("default")))
#else
#define FDL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Shared block, lock and library lifecycle. */
FDL_API int KRVReady(const char *progname);
FDL_API void KRVReset(void);
FDL_API int DllEntryPoint(void *module, int reason);
/* From now on this process's block is a private copy of the shared one,
 * whose mapping and lock it lets go: searches and caches go on in the
 * copy, unseen by other programs; settings writes (KRVSetValue, INI files)
 * are refused. For a process about to run a document's code; call it while
 * no other thread of the process uses the library. 0, or -1 with a message. */
FDL_API int KRVSnapshotBlock(void);
/* While held (hold 1 .. hold 0, one page of a page process), the settings
 * files and the file databases are checked for changes at the first search
 * alone, not again at each: a change made meanwhile is seen at the next
 * hold. Other processes and the time outside a hold check at each search. */
FDL_API void KRVHoldChecks(int hold);

/* Message ring, frame registry, string pool. */
FDL_API int KRVMessage(const char *origin, const char *text, int32_t type);
FDL_API int KRVGetMessages(const char **texts, int max);
FDL_API uint32_t *KRVMsgInfo(void);
FDL_API int KRVAddToPool(const char *text);
FDL_API const char *KRVGetPool(void);
FDL_API int KRVCopyPool(char *buffer, int size);
FDL_API void KRVClearPool(void);
FDL_API void KRVDeinstallPooledFonts(void);
FDL_API int KRVImageCacheIndexPool(void **address, int *size);
FDL_API int RegisterFrame(const char *name, uint32_t handle);
FDL_API int UnRegisterProcessFrames(int pid);
FDL_API uint32_t FindFrame(const char *name);
FDL_API int FrameList(char *buffer, int size);

#ifdef __cplusplus
}
#endif

#include "findel_ini.h"
#include "findel_config.h"
#include "findel_search.h"

#endif
