// The engine's pages for a page process, written again only when the page
// it is to draw changed: typing changes one page, and a copy a key would
// cost as much as the whole document.
#include "enginecopy.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "navigation.h"
#include "plat_shell.h"

namespace {

bool make_folder(DVIEngineCopy_Struct *c) {
  const char kName[] = "/pages-XXXXXX";
  char folder[PATH_MAX];
  if (plat_private_dir(folder, sizeof folder, sizeof kName + 8) != 0) return false;
  std::string name = std::string(folder) + kName;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return false;
  c->folder = buffer.data();
  c->path = c->folder + "/pages.dvi";
  return true;
}

}  // namespace

int DVI_EngineCopyFor(DVIEngineCopy_Struct *c, DVIFile_Struct *d, int32_t page) {
  if (!d || !d->engine || page < 0 || page >= d->pages) return 0;
  uint64_t print = DVI_PageFingerprint(d, page);
  if (!c->path.empty() && page < (int32_t)c->prints.size() && print && c->prints[(size_t)page] == print) return 1;
  if (c->folder.empty() && !make_folder(c)) return 0;
  DVIFile_Struct *saved = dvi;
  dvi = d;
  int32_t written = Export_DVI(c->path.c_str(), &c->places);
  dvi = saved;
  c->prints.clear();
  if (written <= 0) return 0;
  for (int32_t p = 0; p < d->pages; p++) c->prints.push_back(DVI_PageFingerprint(d, p));
  c->generation++;
  return 1;
}

void DVI_EngineCopyRemove(DVIEngineCopy_Struct *c) {
  if (!c->path.empty()) unlink(c->path.c_str());
  if (!c->folder.empty()) rmdir(c->folder.c_str());
  *c = DVIEngineCopy_Struct();
}
