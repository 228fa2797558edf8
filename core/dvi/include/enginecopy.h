/* The editor's engine document as a file a page process reads: a DVI of
 * its own in a folder of its own inside the user's private folder (made
 * 0700 and exclusive, never through a link), written again only when the
 * page asked for changed since, removed with its folder. */
#ifndef ENGINECOPY_H
#define ENGINECOPY_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "dvi.h"

struct DVIEngineCopy_Struct {
  std::string folder, path;  /* "" until made */
  uint64_t generation = 0;   /* one more at each writing */
  /* Each copied special's position in the file, then in the engine. */
  std::vector<std::pair<int32_t, int32_t>> places;
  std::vector<uint64_t> prints; /* each page's DVI_PageFingerprint as written */
};

/* Makes the copy hold `page` as the engine has it now, writing it again
 * when needed: 1, or 0 (no private folder, or the export failed). */
int DVI_EngineCopyFor(DVIEngineCopy_Struct *copy, DVIFile_Struct *document, int32_t page);
/* Removes the file and its folder. */
void DVI_EngineCopyRemove(DVIEngineCopy_Struct *copy);

#endif
