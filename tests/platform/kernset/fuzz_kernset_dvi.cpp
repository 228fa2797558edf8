// The stand-in engine's reader of TeX's DVI output under libFuzzer: the
// postamble's page chain and fonts, every page's source specials and the
// colour stack carried from page to page, and the rewriting of source
// marks with columns from SyncTeX text read off the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "dvi_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DVISourceColumns columns;
  DVI_SyncTeXColumns(std::string((const char *)data, size), &columns);
  DVIScan scan;
  if (!DVI_Scan(data, size, &scan)) return 0;
  std::vector<std::string> colors;
  for (size_t i = 0; i < scan.pages.size(); i++) {
    size_t to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    std::vector<DVISourceMark> marks;
    DVI_PageSources(data, scan.pages[i], to, &marks);
    std::vector<std::string> specials;
    DVI_PageSpecials(data, scan.pages[i], to, &specials);
    DVI_ApplyColors(specials, &colors);
    std::vector<uint8_t> page;
    DVI_RewriteSources(data, scan.pages[i], to, columns, &page);
  }
  return 0;
}
