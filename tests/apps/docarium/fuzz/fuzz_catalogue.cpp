// The organizer's catalogue: the input is its settings file "Docarium.ini"
// (the [DOC] rows, Setup's Trace and Root), the file the keyword files of
// its documents are read from too. Start-up reads it, the catalogue is
// collected and the document tree built through the headless shell; then
// a few topics are selected.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "docarium.h"
#include "docarium_shell.h"
#include "findel.h"
#include "xrt.h"

namespace {
std::string Dir, Ini;
}  // namespace

#include "runtime_stubs.h"

// The settings file is found, and every document (and its keyword file)
// is that same file; there is no word index.
extern "C" {
const char *KRVSearch(const char *, const char *name) {
  return strcmp(name, "command.Index") ? Ini.c_str() : nullptr;
}
const char *KRVINIFile(int which) { return which == 1 ? Ini.c_str() : nullptr; }
}
// Downloads and the word entry's search are not the catalogue's.
void DocServer_Forget(void) {}
void OnSearch(void) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (Dir.empty()) {
    char tmpl[] = "/tmp/fuzz-catalogue-XXXXXX";
    Dir = mkdtemp(tmpl);
    Ini = Dir + "/Docarium.ini";
  }
  // A new file each time: the INI cache tells files apart by inode.
  std::string tmp = Ini + ".new";
  if (FILE *f = fopen(tmp.c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
    rename(tmp.c_str(), Ini.c_str());
  }
  Docarium_Init();
  Collect_Documents();
  Fill_Tree(0);
  Select_Topic(Ini.c_str());
  Select_Topic("a.pdf#x");
  for (int32_t i = 0; i < Documents && i < 4; i++) Load_Document_Index(i, 1);
  Find_Keyword("word");
  Docarium_Reset();
  return 0;
}
