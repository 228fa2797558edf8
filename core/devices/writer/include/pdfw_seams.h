/* What the document writer asks of the DVI document: its labels. Each
 * member left null answers headless: no labels. */
#ifndef PDFW_SEAMS_H
#define PDFW_SEAMS_H

#include <stdint.h>

struct PS_FILE_Struct;

struct WriterSeams_Struct {
  /* Registers the DVI document's link targets as destinations; the page
   * that a label stands for (-1: none). */
  int (*DVI_Collect_Labels_Ex)(void);
  int (*HyperLabel_Page)(const char *label, int approximate);
  /* Around many label lookups: what one lookup learns of the pages may
   * answer the next (1 holds, 0 lets go). */
  void (*Labels_Hold)(int hold);
};

/* Installs the answers; null, or a null member, is headless. */
void PDFWrite_SetSeams(const WriterSeams_Struct *seams);
extern WriterSeams_Struct PDFWrite_Seams;

#endif
