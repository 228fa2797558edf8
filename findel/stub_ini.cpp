// Placeholder until the INI and registry emulation lands: answers with the
// defaults and writes nothing.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "findel.h"
#include "platform.h"

// Answers INI and registry calls without storing anything: string reads hand back the caller's
// default, section reads give empty lists, and writes are dropped. The module path and directory
// creation do real work.
extern "C" int GetPrivateProfileString(const char *, const char *, const char *def, char *buffer,
                                       int size, const char *) {
  if (!buffer || size <= 0) return 0;
  snprintf(buffer, (size_t)size, "%s", def ? def : "");
  if (size > 1 && !def) buffer[1] = 0;
  // Measured after the copy, since snprintf reports the untruncated length: "hello" with size 4
  // leaves "hel" and returns 3.
  return (int)strlen(buffer);
}
extern "C" int GetPrivateProfileSection(const char *, char *buffer, int size, const char *) {
  if (buffer && size >= 2) buffer[0] = buffer[1] = 0;
  return 0;
}
extern "C" int GetPrivateProfileSectionNames(char *buffer, int size, const char *) {
  if (buffer && size >= 2) buffer[0] = buffer[1] = 0;
  return 0;
}
extern "C" int WritePrivateProfileString(const char *, const char *, const char *, const char *) {
  return 0;
}
extern "C" int GetProfileString(const char *s, const char *k, const char *d, char *b, int n) {
  return GetPrivateProfileString(s, k, d, b, n, "WIN.INI");
}
extern "C" int WriteProfileString(const char *, const char *, const char *) { return 0; }
extern "C" int RegCreateKeyA(HKEY, const char *, HKEY *) { return 1; }
extern "C" int RegCloseKey(HKEY) { return 1; }
extern "C" int RegSetValue(HKEY, const char *, uint32_t, const char *, uint32_t) { return 0; }
extern "C" int RegSetValueExA(HKEY, const char *, uint32_t, uint32_t, const unsigned char *,
                              uint32_t) {
  return 0;
}
extern "C" int RegQueryValue(HKEY, const char *, char *, int32_t *) { return 1; }
extern "C" int GetModuleFileName(void *, char *buffer, int size) {
  if (!buffer || size <= 0 || plat_executable_path(buffer, (size_t)size) != 0) return 0;
  return (int)strlen(buffer);
}
extern "C" void *GetModuleHandle(const char *) { return nullptr; }
extern "C" void OemToChar(const char *, char *) {}
// Tries the whole path first, then cuts it at the last slash and recurses to make the parents. The
// cut is made in the caller's string, which must be writable, and is undone before returning.
extern "C" int MkDirs(char *path) {
  if (!path || !*path) return 1;
  struct stat st;
  if (stat(path, &st) == 0) return 0;
  if (mkdir(path, 0777) == 0) return 0;
  char *slash = strrchr(path, '/');
  if (!slash || slash == path) return 1;
  *slash = 0;
  int r = MkDirs(path);
  *slash = '/';
  // EEXIST counts as success: for "a/b/" the recursion makes "a/b", so the retry finds it present.
  return r ? 1 : (mkdir(path, 0777) == 0 || errno == EEXIST ? 0 : -1);
}
