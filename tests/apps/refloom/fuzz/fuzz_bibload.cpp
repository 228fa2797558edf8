// libFuzzer target for the whole load of a .bib file: the scan, btparse
// with our screening in front of it, the model, the save and the load of
// what was saved. Every input is a fresh file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "refloom_bib.h"
#include "refloom_cp.h"
#include "refloom_log.h"

namespace {

std::string Folder;

bool write_all(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Refloom_InitMessages();
  InitEncoding();
  Initialize_BibLoader();
  Bib_TraceOutput = 0;
  // In memory where there is such a folder: the save syncs every file.
  char tmpl[] = "/dev/shm/fuzz-bibload-XXXXXX", other[] = "/tmp/fuzz-bibload-XXXXXX";
  const char *made = mkdtemp(tmpl);
  if (!made) made = mkdtemp(other);
  if (!made) abort();
  Folder = made;
  atexit([] {
    for (const char *name : {"/in.bib", "/out.bib"}) unlink((Folder + name).c_str());
    rmdir(Folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = Folder + "/in.bib", saved = Folder + "/out.bib";
  if (!write_all(path, data, size)) abort();
  BibFile_Struct *file = Load_BibFile(path.c_str());
  if (!file) return 0;
  // Whatever was read is saved, also from a reading with errors: the saver
  // must take every model the loader makes.
  free(file->Path);
  file->Path = strdup(saved.c_str());
  file->ReadOnly = 0;
  file->BackupDone = 1;
  // The file at its new name as it is now: the last input's save is
  // replaced, not refused as another program's.
  Bib_Note_Disk(file);
  if (Save_BibFile(file) != 1) abort();
  BibFile_Struct *again = Load_BibFile(saved.c_str());
  Free_BibFile(again);
  Free_BibFile(file);
  return 0;
}
