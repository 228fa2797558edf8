// libFuzzer target for what the shell reads from outside: zip archives
// (unpacked into a scratch folder) and registry import texts. The first
// byte chooses which; the search library's calls are answered here.
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "findel.h"
#include "quillet.h"
#include "xrt.h"

extern "C" int KRVMessage(const char *, const char *, int32_t) { return 1; }
extern "C" int RegCreateKeyA(HKEY, const char *subkey, HKEY *out) {
  *out = 1;
  // Nonzero means failure in the registry API, so a subkey of more than 200 characters lets an
  // input reach the caller's error path.
  return subkey && strlen(subkey) > 200;
}
extern "C" int RegCloseKey(HKEY) { return 0; }
extern "C" int RegSetValueExA(HKEY, const char *, uint32_t, uint32_t, const unsigned char *data,
                              uint32_t length) {
  // strnlen stops at length, so this returns 0 whatever the data; the call still reads the bytes
  // up to the first zero or length.
  return data && strnlen((const char *)data, length) > length;
}
extern "C" int MkDirs_R(char *path) {
  // Starting at path + 1 keeps a leading slash: "/tmp/a/b" makes "/tmp", "/tmp/a", then the whole
  // path after the loop.
  for (char *p = path + 1; *p; p++)
    if (*p == '/') {
      *p = 0;
      mkdir(path, 0700);
      *p = '/';
    }
  mkdir(path, 0700);
  return 0;
}

static std::string Scratch;

static int remove_one(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static wxInitializer init;
  wxLog::EnableLogging(false);
  char t[] = "/tmp/quillet-fuzz-XXXXXX";
  if (!mkdtemp(t)) abort();
  Scratch = t;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // Bit 0 picks the registry text; otherwise bit 1 sets the last argument of wxUnzip, so 2 passes
  // 1 and 0 passes 0.
  if (data[0] & 1) {
    Apply_Registry_Keys((const char *)data + 1, (int)(size - 1));
    return 0;
  }
  std::string zip = Scratch + "/in.zip", out = Scratch + "/out";
  FILE *f = fopen(zip.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  wxUnzip(zip.c_str(), out.c_str(), data[0] & 2 ? 1 : 0);
  // FTW_DEPTH empties each folder before removing it, and FTW_PHYS removes links without following
  // them.
  nftw(out.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
