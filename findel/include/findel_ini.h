/* INI file and registry emulation. */
#ifndef FINDEL_INI_H
#define FINDEL_INI_H

#include <stdint.h>

#ifndef FDL_API
#define FDL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Holds either a root below, told by its high bit, or a handle from RegCreateKeyA. */
typedef uint32_t HKEY;
#define HKEY_CLASSES_ROOT ((HKEY)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)0x80000002u)
#define HKEY_USERS ((HKEY)0x80000003u)

/* A null section lists the section names and a null key the section's keys, each zero-terminated;
   a value is cut to size - 1 bytes. */
FDL_API int GetPrivateProfileString(const char *section, const char *key, const char *def,
                                    char *buffer, int size, const char *file);
FDL_API int GetPrivateProfileSection(const char *section, char *buffer, int size, const char *file);
FDL_API int GetPrivateProfileSectionNames(char *buffer, int size, const char *file);
/* A null value removes the key; an empty one blanks an existing key but adds no new one, which
   returns 0. */
FDL_API int WritePrivateProfileString(const char *section, const char *key, const char *value,
                                      const char *file);
FDL_API int GetProfileString(const char *section, const char *key, const char *def, char *buffer,
                             int size);
FDL_API int WriteProfileString(const char *section, const char *key, const char *value);
/* Two slots exist, giving handles 16 and 17; with both taken it returns 1 until RegCloseKey frees
   one. */
FDL_API int RegCreateKeyA(HKEY root, const char *subkey, HKEY *out);
FDL_API int RegCloseKey(HKEY key);
FDL_API int RegSetValue(HKEY key, const char *subkey, uint32_t type, const char *data, uint32_t length);
FDL_API int RegSetValueExA(HKEY key, const char *name, uint32_t reserved, uint32_t type,
                           const unsigned char *data, uint32_t length);
/* *length is the buffer size going in and the text length coming out; an empty value returns 1,
   like a missing one. */
FDL_API int RegQueryValue(HKEY key, const char *subkey, char *buffer, int32_t *length);
FDL_API int GetModuleFileName(void *module, char *buffer, int size);
FDL_API void *GetModuleHandle(const char *name);
FDL_API void OemToChar(const char *source, char *destination);
/* Edits path in place while it works, so a string literal must not be passed. */
FDL_API int MkDirs(char *path);

#ifdef __cplusplus
}
#endif

#endif
