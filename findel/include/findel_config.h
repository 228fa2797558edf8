/* Configuration values and variables. */
#ifndef FINDEL_CONFIG_H
#define FINDEL_CONFIG_H

#ifndef FDL_API
#define FDL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

FDL_API const char *KRVValue(const char *section, const char *key);
/* 0, or -1 when the user's INI file could not take the value. */
FDL_API int KRVSetValue(const char *section, const char *key, const char *value);
FDL_API const char *KRVVar(const char *name);
FDL_API const char *KRVINIFile(int which);
FDL_API const char *GetSystemFolder(int folder);

#ifdef __cplusplus
}
#endif

#endif
