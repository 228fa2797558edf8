// The engine's pages for a page process, written again only when the page
// it is to draw changed, and then from the first page that changed, the
// pages after it that did not change copied from the file as they stand:
// typing changes one page, and a whole copy a key would cost as much as
// the whole document. A drawing's copy ends a few pages after its page: a
// key's run leaves the pages after it as they were, and writing them again
// and the page process reading them cost a key on an early page of a long
// document as much as the document's rest.
#include "enginecopy.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "navigation.h"
#include "plat_shell.h"

namespace {

bool make_folder(DVIEngineCopy_Struct *c) {
  const char kName[] = "/pages-XXXXXX";
  char folder[PATH_MAX];
  if (plat_private_dir(folder, sizeof folder, 0) != 0) return false;
  std::string name = std::string(folder) + kName;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return false;
  c->folder = buffer.data();
  c->path = c->folder + "/pages.dvi";
  return true;
}

}  // namespace

std::string DVI_EngineCopyFailure() {
  std::string why = "the document's pages could not be handed to the page process";
  const char *folder = plat_private_dir_problem();
  return folder[0] ? why + ": " + folder : why;
}

namespace {

// The copy holding `page`, and all the engine's pages when `whole`, else
// those up to a few after `page`.
int copy_for(DVIEngineCopy_Struct *c, DVIFile_Struct *d, int32_t page, bool whole) {
  if (!d || !d->engine || !d->page_offsets || page < 0 || page >= d->pages) return 0;
  auto same = [c, d](int32_t p) {
    return p < (int32_t)c->prints.size() && c->prints[(size_t)p] && c->prints[(size_t)p] == DVI_PageFingerprint(d, p);
  };
  // A page the engine only moved (a page before it changed length) stays
  // as it is written; its specials' places in the engine move with it.
  if (!c->path.empty() && same(page) && (!whole || (int32_t)c->prints.size() == d->pages)) {
    int64_t from, to;
    int32_t moved = d->page_offsets[page] - c->offsets[(size_t)page];
    if (moved && DVI_ExportPageSpan(c->state.get(), page, &from, &to)) {
      for (std::pair<int32_t, int32_t> &place : c->places)
        if (place.first >= from && place.first < to) place.second += moved;
      c->offsets[(size_t)page] = d->page_offsets[page];
    }
    if (!moved || c->offsets[(size_t)page] == d->page_offsets[page]) return 1;
  }
  if (c->folder.empty() && !make_folder(c)) return 0;
  auto began = std::chrono::steady_clock::now();
  // Typing changes a page near the end as often as one near the start:
  // the pages before the first that changed stay as they are written, and
  // those after it that did not change are copied from the file.
  int32_t count = whole ? d->pages : std::min(d->pages, page + 1 + DVI_EngineCopyAhead);
  std::vector<uint64_t> prints((size_t)count);
  std::vector<int32_t> unchanged((size_t)count, -1);
  for (int32_t p = 0; p < count; p++) {
    prints[(size_t)p] = DVI_PageFingerprint(d, p);
    if (!c->path.empty() && p < (int32_t)c->prints.size() && c->prints[(size_t)p] &&
        c->prints[(size_t)p] == prints[(size_t)p])
      unchanged[(size_t)p] = c->offsets[(size_t)p];
  }
  int32_t from = 0;
  while (from < count && unchanged[(size_t)from] == d->page_offsets[from]) from++;
  DVIFile_Struct *saved = dvi;
  dvi = d;
  int32_t written = DVI_ExportEngineCopy(c->path.c_str(), from, &c->state, &c->places, &unchanged, count);
  dvi = saved;
  if (written <= 0) {
    c->prints.clear();
    c->offsets.clear();
    return 0;
  }
  c->prints = std::move(prints);
  c->offsets.assign(d->page_offsets, d->page_offsets + count);
  c->generation++;
  static const bool trace = getenv("TILVEX_TRACE") != nullptr;
  if (trace)
    fprintf(stderr, "engine copy: pages %d to %d of %d written again in %.1f ms\n", from + 1, count, d->pages,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  return 1;
}

}  // namespace

int DVI_EngineCopyFor(DVIEngineCopy_Struct *c, DVIFile_Struct *d, int32_t page) { return copy_for(c, d, page, true); }

int DVI_EngineCopyUpTo(DVIEngineCopy_Struct *c, DVIFile_Struct *d, int32_t page) { return copy_for(c, d, page, false); }

void DVI_EngineCopyRemove(DVIEngineCopy_Struct *c) {
  if (!c->path.empty()) unlink(c->path.c_str());
  if (!c->folder.empty()) rmdir(c->folder.c_str());
  *c = DVIEngineCopy_Struct();
}
