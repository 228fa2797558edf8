/* Reading DVI files for the runner's DVI operators: the file's structure
 * (preamble, postamble, fonts, global specials, page index) and the
 * commands of one page, op by op. Every count and offset read from the
 * file is checked against the bytes the file holds. */
#ifndef INKRUN_DVISCAN_H
#define INKRUN_DVISCAN_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct DVIFontDef {
  int32_t number;
  std::string name; /* area and name, at most 63 bytes */
  uint32_t checksum;
  int32_t scaled, design;
};

struct DVIStructure {
  uint32_t num, den, mag;
  std::string comment;
  int32_t l, u;
  uint16_t s, t;
  int64_t postamble;
  std::vector<DVIFontDef> fonts;  /* in file order */
  std::vector<int64_t> directory; /* t + 1: each page's bop, last the postamble */
  std::vector<int32_t> numbers;   /* t + 1 \count0 values */
  bool indexed;                   /* the index came from a PageIndex special */
};

/* Reads the structure of a DVI file (name for messages); 1, or 0 after a
 * message. */
int dvi_read_structure(FILE *file, DVIStructure *dvi, const char *name);

/* What a page copy does with the commands it reads. */
struct DVICopyHooks {
  void *context;
  /* Bytes copied to the output as they stand. */
  void (*copy)(void *context, const uint8_t *bytes, int n);
  /* push (+1) and pop (-1). */
  void (*level)(void *context, int change);
  /* Selection of the source's font k. */
  void (*font)(void *context, int32_t k);
  /* A special's bytes (length, then read with `read`); nonzero stops the
   * copy with that code. */
  int (*special)(void *context, FILE *file, uint32_t length);
};

/* Copies the page whose bop lies at offset, op by op up to its eop.
 * 0, a special hook's code, or -1 when the page ended in error (said). */
int dvi_copy_ops(FILE *file, int64_t offset, const DVICopyHooks *hooks);

/* The size of an open file; -1 when it cannot be told. */
int64_t dvi_file_size(FILE *file);

#endif
