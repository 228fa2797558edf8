// The engine's readers of TeX's output under libFuzzer: the DVI
// postamble's page chain and fonts, the whole pages of a file TeX is still
// writing, every page's source specials and the colour stack carried from
// page to page, SyncTeX's records and a TFM's widths read off the same
// bytes, and the rewriting of each page with a mark before every word
// (records, widths and source lines from the input).
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "dvi_scan.h"
#include "sync_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  DVISourceLines lines;
  DVI_ReadSyncTeX(
      text, [](const std::string &name) { return name; }, &lines);
  std::map<int32_t, std::vector<int32_t>> widths;
  widths[0] = DVI_TFMWidths(text, 655360);
  std::vector<std::string> source;
  for (size_t at = 0; at < text.size() && source.size() < 64;) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    source.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  // The same bytes as a file TeX is still writing, read on as it grows.
  DVIScan growing;
  for (size_t cut : {size / 3, size / 2, size})
    if (!DVI_ScanGrowing(data, cut, &growing)) break;
  DVIScan scan;
  if (!DVI_Scan(data, size, &scan)) return 0;
  for (const DVIScanFont &f : scan.fonts) widths[f.number] = widths[0];
  std::shared_ptr<SyncLetters> letters = DVI_NewSyncLetters();
  PageContext context;
  context.inputs = &lines.inputs;
  context.columns = &lines.columns;
  context.widths = &widths;
  context.source = [&source](const std::string &) { return &source; };
  context.letters = letters.get();
  std::vector<std::string> colors;
  for (size_t i = 0; i < scan.pages.size(); i++) {
    size_t to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    std::vector<DVISourceMark> marks;
    DVI_PageSources(data, scan.pages[i], to, &marks);
    std::vector<std::string> specials;
    DVI_PageSpecials(data, scan.pages[i], to, &specials);
    DVI_ApplyColors(specials, &colors);
    std::vector<uint8_t> page;
    DVI_RewriteSources(data, scan.pages[i], to, lines.columns, &page);
    context.sync = lines.pages.empty() ? nullptr : &lines.pages[i % lines.pages.size()];
    page.clear();
    DVI_RewritePage(data, scan.pages[i], to, context, &page);
  }
  return 0;
}
