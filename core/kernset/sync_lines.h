/* The input line of every typeset word: SyncTeX's records of a run give
 * the lines of the glue and kerns around the words of each typeset line,
 * the TFM widths give where TeX set each character, and the source text
 * gives the column. A rewritten page carries a source mark before every
 * word. Everything read here is bounded; nothing trusts the files. */
#ifndef KERNSET_SYNC_LINES_H
#define KERNSET_SYNC_LINES_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvi_scan.h"

/* A SyncTeX record that names an input line: glue ('g', at its start),
 * kern ('k', at its end, width w), math ('$') or a box ('(' '[' with its
 * width in w). h and v are DVI coordinates. */
struct SyncRecord {
  char kind;
  int32_t tag, line;
  int32_t h, v, w;
};

struct SyncPage {
  std::vector<SyncRecord> records;  // sorted by v, then h
};

/* What one run's SyncTeX file says: input names by tag (as the caller's
 * namer gives them), the records of each shipped page, and for each input
 * how many pages were shipped before it was first opened. */
typedef std::function<std::string(const std::string &)> SyncNamer;

struct DVISourceLines {
  std::map<int32_t, std::string> inputs;
  std::vector<SyncPage> pages;
  std::map<std::string, int32_t> first_use;
  DVISourceColumns columns;  // TeX's own marks: the least recorded column
  /* Per shipped page, in order: where each paragraph that starts there
   * starts (its first line's least input line; a paragraph a page break
   * splits starts on the first page only). Input names as `inputs`. */
  std::vector<std::vector<DVISourceMark>> marks;
};

/* Reads SyncTeX's uncompressed text; input names go through namer. The
 * records of pages before first_page (from 0) are left out. A text read
 * in parts carries the paragraph the part before ended in (tag and line,
 * in and out), so that a paragraph a page break splits starts once. */
void DVI_ReadSyncTeX(const std::string &text, const SyncNamer &namer, DVISourceLines *out,
                     int32_t first_page = 0, std::pair<long, long> *carry = nullptr);

/* Character widths of a TFM file in scaled points for a font at `scaled`;
 * empty when the file is not a well-formed TFM. widths[c] for c in [bc, ec],
 * -1 where the font has no character. */
std::vector<int32_t> DVI_TFMWidths(const std::string &tfm, int32_t scaled);

/* The source lines' letters as the pages of one run look them up; made
 * once per run and handed to each page's context. */
struct SyncLetters;
std::shared_ptr<SyncLetters> DVI_NewSyncLetters(void);

/* Frees the letters of the files searched whole, which are kept from run
 * to run; later searches make them afresh. Only while no page is being
 * rewritten (the library's unloading). */
void DVI_DropKeptLetters(void);

/* What rewriting a page needs beyond its bytes. */
struct PageContext {
  const SyncPage *sync = nullptr;  // the page's records, or none
  const std::map<int32_t, std::string> *inputs = nullptr;
  const DVISourceColumns *columns = nullptr;
  const std::map<int32_t, std::vector<int32_t>> *widths = nullptr;              // by font number
  std::function<const std::vector<std::string> *(const std::string &)> source;  // lines by name
  SyncNamer namer;                                                              // the name a mark of TeX's gives its file, or as TeX wrote it
  SyncLetters *letters = nullptr;                                               // shared by a run's pages, or each page its own
};

/* The page from..to with TeX's "src:LINE FILE" specials in the reader's form
 * ":COLUMN:LINE:FILE" and, where SyncTeX and the widths allow, a mark
 * ":COLUMN:LINE" (with ":FILE" when the file changes) before every word.
 * False (page partly written) when the page is malformed. */
bool DVI_RewritePage(const uint8_t *data, size_t from, size_t to, const PageContext &context,
                     std::vector<uint8_t> *page);

#endif
