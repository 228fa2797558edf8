/* Reading the DVI files TeX writes: the preamble, the pages found through
 * the postamble's chain of page beginnings, the fonts, and the "src:"
 * specials of a page. Every offset is checked against the file's size. */
#ifndef KERNSET_DVI_SCAN_H
#define KERNSET_DVI_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct DVIScanFont {
  int32_t number;
  uint32_t checksum;
  int32_t scaled, design;
  std::string name;
  bool operator==(const DVIScanFont &o) const {
    return number == o.number && checksum == o.checksum && scaled == o.scaled &&
           design == o.design && name == o.name;
  }
};

struct DVIScan {
  uint32_t num = 0, den = 0, mag = 0;
  size_t preamble_end = 0;   /* the first page's offset */
  size_t pages_end = 0;      /* the postamble's offset */
  std::vector<size_t> pages; /* offsets of each bop */
  std::vector<int32_t> count0;
  std::vector<DVIScanFont> fonts; /* from the postamble */
};

struct DVISourceMark {
  int32_t line;
  std::string file;
};

/* Known columns (from 1) of source lines: (file without "./", line) -> the
 * least column a record names. */
typedef std::map<std::pair<std::string, int32_t>, int32_t> DVISourceColumns;

/* The columns SyncTeX's uncompressed text records (Input: names and
 * "tag,line,column:" records); lines without a column are left out. */
void DVI_SyncTeXColumns(const std::string &synctex, DVISourceColumns *columns);

/* A source mark in the reader's form ":COLUMN:LINE:FILE", the column
 * counted from 0 (0 when unknown), the file without a leading "./". */
std::string DVI_SourceSpecial(const DVISourceMark &mark, const DVISourceColumns &columns);

/* The page from..to with TeX's "src:LINE FILE" specials in the reader's
 * form; false (and page left partly written) when the page is malformed. */
bool DVI_RewriteSources(const uint8_t *data, size_t from, size_t to,
                        const DVISourceColumns &columns, std::vector<uint8_t> *page);

/* True when data holds a whole DVI file (preamble, pages, postamble). */
bool DVI_Scan(const uint8_t *data, size_t size, DVIScan *out);

/* The whole pages at the start of a DVI file TeX is still writing, read on
 * from the last page `out` holds (an empty scan: from the preamble): their
 * offsets and count0, pages_end after the last, the fonts they define. A
 * page the bytes end in is left for a later call. False when the bytes
 * are no DVI TeX writes; the pages found before stay. */
bool DVI_ScanGrowing(const uint8_t *data, size_t size, DVIScan *out);

/* The source marks of the page from..to, in order: TeX's "src:LINE FILE"
 * and the rewritten ":COLUMN:LINE:FILE". False
 * when an opcode runs past the page or is undefined. */
bool DVI_PageSources(const uint8_t *data, size_t from, size_t to,
                     std::vector<DVISourceMark> *marks);

/* The texts of every special of the page from..to, in order. */
bool DVI_PageSpecials(const uint8_t *data, size_t from, size_t to,
                      std::vector<std::string> *specials);

/* A page starts with the colour stack the drawing keeps: at most
 * kDVIColorDepth entries whose text, joined with ':', is at most
 * kDVIColorText bytes (the page reader's stack and pool). */
const size_t kDVIColorDepth = 32, kDVIColorText = 511;

/* Applies the page's "color" specials to a stack whose bottom is
 * "Default" (push, pop, or a colour that replaces the top). */
void DVI_ApplyColors(const std::vector<std::string> &specials, std::vector<std::string> *stack);

/* The text a page starts with for the stack ("" for "Default" alone), cut
 * as the drawing cuts it; and the stack such a text stands for. A reading
 * of every page carries its stack on through the text, so that no page's
 * costs more than the text: pages × depth never adds up. */
std::string DVI_ColorStackText(const std::vector<std::string> &stack);
std::vector<std::string> DVI_ColorStackOf(const std::string &text);

#endif
