/* The editor's engine document as a file a page process reads: a DVI of
 * its own in a folder of its own inside the user's private folder (made
 * 0700 and exclusive, never through a link), written again only when the
 * page asked for changed since, from the first page that changed on (for
 * a drawing, up to a few pages after the page), and removed with its
 * folder. */
#ifndef ENGINECOPY_H
#define ENGINECOPY_H

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dvi.h"

/* Where an export of the engine's pages stood at each page's start. */
struct DVIExportState_Struct;

struct DVIEngineCopy_Struct {
  std::string folder, path; /* "" until made */
  uint64_t generation = 0;  /* one more at each writing */
  /* Each copied special's position in the file, then in the engine. */
  std::vector<std::pair<int32_t, int32_t>> places;
  std::vector<uint64_t> prints; /* each page's DVI_PageFingerprint as written */
  std::vector<int32_t> offsets; /* each page's place in the engine, as its places say */
  std::shared_ptr<DVIExportState_Struct> state;
};

/* Makes the copy hold `page` as the engine has it now, and all the
 * engine's pages, writing it again when needed: 1, or 0 (no private
 * folder, or the export failed). */
int DVI_EngineCopyFor(DVIEngineCopy_Struct *copy, DVIFile_Struct *document, int32_t page);
/* The same for drawing `page`: the copy holds the pages up to it and a
 * few after it (DVI_EngineCopyAhead), those after them once asked for. */
int DVI_EngineCopyUpTo(DVIEngineCopy_Struct *copy, DVIFile_Struct *document, int32_t page);
constexpr int32_t DVI_EngineCopyAhead = 8;

/* What the user reads when DVI_EngineCopyFor failed: what failed, and why
 * when the private folder was refused. */
std::string DVI_EngineCopyFailure();
/* Removes the file and its folder. */
void DVI_EngineCopyRemove(DVIEngineCopy_Struct *copy);

/* The engine's first `pages` pages (all when < 0) of the current document
 * (`dvi`) into `name`, a file the program makes for itself (replaced,
 * never followed through a link; not synced): from page `from` on when *state holds the marks of the
 * export that wrote the file there and the engine's pages before `from`
 * are byte for byte those it copied, colour stacks and backgrounds too;
 * else whole. Pages after it that `same` gives a place (page by page: the
 * engine position the page's places refer to where the engine holds the
 * page as that export copied it, else -1) are copied from that file.
 * *state and `places` (as Export_DVI's) become this export's.
 * The engine bytes read, 0 on failure. */
int32_t DVI_ExportEngineCopy(const char *name, int32_t from, std::shared_ptr<DVIExportState_Struct> *state,
                             std::vector<std::pair<int32_t, int32_t>> *places,
                             const std::vector<int32_t> *same = nullptr, int32_t pages = -1);

/* The file positions page `page` of the export spans, from its bop to the
 * next page's (or the postamble): 1, or 0 when the export has no such page. */
int DVI_ExportPageSpan(const DVIExportState_Struct *state, int32_t page, int64_t *from, int64_t *to);

#endif
