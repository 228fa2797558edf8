/* The writer's byte writers: text with the line-feed rule, numbers, PDF
 * names and strings, XML character data and title strings. They append
 * to an interpreter file record (the output file or the page buffer);
 * nothing is allocated per call. */
#ifndef PDFW_PRIM_H
#define PDFW_PRIM_H

#include <stdint.h>

#include "psfile.h"

/* Nonzero: psputs writes CR before every LF. */
extern int32_t LFtoCRLF;
/* Output offset just after the last LF psputs wrote. */
extern int64_t LastBOL;
/* Unicode of each PDFDocEncoding code (0: none). */
extern const uint16_t PDFDoc2Uni[256];

/* The current output offset of a file record. */
static inline int64_t PDF_Offset(const PS_FILE_Struct *f) {
  return f->count - (int64_t)(f->end - f->current);
}

void psputs(PS_FILE_Struct *f, const char *text);
void psputh(PS_FILE_Struct *f, int byte);
void psputCS(PS_FILE_Struct *f, int c);
void psputn(PS_FILE_Struct *f, const char *name);
void psputf(PS_FILE_Struct *f, float v);
void psputfb(PS_FILE_Struct *f, float v);
void psputl(PS_FILE_Struct *f, long v);
void psputi(PS_FILE_Struct *f, int v);

/* String writers: they write to the writer's current output. */
void PDFWrite_CString(const uint8_t *bytes, int32_t length);
void PDFWrite_String(const uint8_t *bytes, int32_t length);
void PDFWrite_UniString(const uint8_t *bytes, int32_t length);
void SVGWrite_UniString(const uint8_t *bytes, int32_t length);

#endif
