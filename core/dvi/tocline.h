// One line of the table of contents latex writes beside a document, read
// as data for the outline (the prolog's DVI.toc keeps the nesting).
#ifndef TOCLINE_H
#define TOCLINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct DVITocLine_Struct {
  int32_t kind = -1;   // part 0, chapter 1, ... subparagraph 6
  std::string title;   // plain text, at most 500 bytes
  std::string page;    // as written
  std::string anchor;  // hyperref's, "" when the line has none
};

// Whether the line is "\contentsline {kind}{title}{page}[{anchor}]" of a
// known kind; its fields into *out.
bool DVI_TocLine(const uint8_t *line, size_t length, DVITocLine_Struct *out);

#endif
