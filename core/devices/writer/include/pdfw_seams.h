/* What the document writer asks of work that lands later: font objects
 * and Unicode maps, and the DVI document's labels. Each member left null
 * answers headless: plain font dictionaries, no maps, no labels. */
#ifndef PDFW_SEAMS_H
#define PDFW_SEAMS_H

#include <stdint.h>

struct PS_FILE_Struct;

struct WriterSeams_Struct {
  /* Font objects of the document (svg 1: the page's SVG fonts). */
  void (*EmbedFonts)(int svg);
  void (*GenerateCMaps)(void);
  void (*Load_UnicodeMaps)(void);
  /* Registers the DVI document's link targets as destinations; the page
   * that a label stands for (-1: none). */
  int (*DVI_Collect_Labels_Ex)(void);
  int (*HyperLabel_Page)(const char *label, int approximate);
};

/* Installs the answers; null, or a null member, is headless. */
void PDFWrite_SetSeams(const WriterSeams_Struct *seams);
extern WriterSeams_Struct PDFWrite_Seams;

#endif
