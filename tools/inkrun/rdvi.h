/* The runner's DVI reading operator: dviopen presents a DVI file as a
 * read-only dictionary (FileName, Comment, Mag, Fonts, Pages, PageIndex).
 * Descriptors, their tables and dictionaries live outside the VM for the
 * life of the process. */
#ifndef INKRUN_RDVI_H
#define INKRUN_RDVI_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "dict.h"
#include "module.h"

#define DVI_Dict_Size 10

/* One opened DVI file; the dictionary header comes first, so the
 * descriptor is the dictionary that dviopen pushes. */
struct DVIDesc_Struct {
  PS_Dict_Struct dict;
  PS_DictEntry_Struct entries[DVI_Dict_Size];
  DVIDesc_Struct *next;
  char *name;
  char *comment;
  struct timespec mtime;
  int64_t size;
  uint32_t num, den, mag;
  uint16_t t, s;
  int32_t l, u;
  int64_t *directory; /* t + 1 offsets: each page's bop, last the postamble */
  int32_t *numbers;   /* t + 1 \count0 values */
  PS_Dict_Struct *fonts;
};

extern const XPS_Module_Struct XPS_RDVI;
extern DVIDesc_Struct *dvi_list;

int PSRDVI_Init(void);
int PSRDVI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* Opens (or finds in the cache, reading it again when it changed) a DVI
 * file, trying name + ".dvi" too; none when it cannot be read. */
DVIDesc_Struct *dvi_open(const char *name);
/* Reads the structure of an open DVI file into the descriptor; 1 read,
 * 0 failed (reported), the descriptor then keeps what it held. */
int Prepare_DVI_File(DVIDesc_Struct *dvi, FILE *file);
/* The descriptor whose dictionary this is, or none. */
DVIDesc_Struct *dvi_descriptor(const PS_Dict_Struct *dict);

#endif
