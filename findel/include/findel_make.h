/* The automatic make, for programs whose window must not wait for it. */
#ifndef FINDEL_MAKE_H
#define FINDEL_MAKE_H

#ifndef FDL_API
#define FDL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* KRVMakeBegin (the searching thread) takes the file type's make command
 * and notifies it; null when the type has none or the name is refused.
 * KRVMakeRun (any thread) waits for the user's other makes and runs it.
 * KRVMakeEnd (the thread of KRVMakeBegin) posts its output, enters the
 * file it made (KRVNewFile), notifies null and frees the record; 1 when a
 * file was made. */
typedef struct KRVMake_Struct KRVMake_Struct;
FDL_API KRVMake_Struct *KRVMakeBegin(const char *filetype, const char *filename);
FDL_API void KRVMakeRun(KRVMake_Struct *make);
FDL_API int KRVMakeEnd(KRVMake_Struct *make);

#ifdef __cplusplus
}
#endif

#endif
