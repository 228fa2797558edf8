/* Hypertext of written documents: named destinations, the links of the
 * current page, the document outline store and its PDF and HTML forms,
 * and the pending link of SVG pages. Main thread only. */
#ifndef PDFW_HYPER_H
#define PDFW_HYPER_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct PS_FILE_Struct;

/* A named destination of the document (writer arena, newest first). */
struct Destination_Struct {
  Destination_Struct *next;
  int32_t page; /* -1 while not resolved */
  float y;      /* points from the bottom of the page */
  char name[1]; /* NUL-terminated, inline */
};

/* A link rectangle of the current page (writer arena, newest first). */
struct Link_Struct {
  Link_Struct *next;
  int32_t object; /* 0 until written */
  float x0, y0, x1, y1;
  char *keys;     /* extra annotation keys, or null */
  char target[1]; /* inline */
};

/* An outline item; the main window's outline panel reads the same record. */
struct Outline_Struct {
  Outline_Struct *child;
  Outline_Struct *next;
  uint32_t length; /* bytes of title */
  const uint8_t *title;
  const char *dest;
};

#define OUTLINE_LEVELS 32

/* Items added since the last Reset_Outline; null when there are none. */
extern Outline_Struct *Outline_Root;

Destination_Struct *PDFWrite_RegisterDestination(const char *name, int32_t page, float y);
Link_Struct *PDFWrite_HyperLink(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char *target,
                                const char *keys);
/* A link's extra keys (PDF syntax from a document) as the writer writes
 * them: only /Border, /C, /H, /F and /BS with values of their types,
 * written again; anything else is left out with a message. */
std::string PDFW_LinkKeys(const char *text);
int32_t PDF_SearchDestination(const char *name);

void Init_Outline(void);
void Reset_Outline(void);
/* Mode 0: n is the level; otherwise n is the count of children that
 * follow. 1 added, 0 refused. */
int Add_Outline(int32_t n, const uint8_t *title, uint32_t length, const char *destination, int mode);
int32_t PDFWrite_Outlines(Outline_Struct *first, int32_t container, int32_t previous, int32_t next,
                          Outline_Struct *item, int32_t parent);
int32_t SVGWrite_Outlines(Outline_Struct *first, Outline_Struct *item);
/* The outline as a list of items in order, each with its depth (0 for
 * the top level; a child follows its parent at one more), its title
 * bytes and its destination text. PDFW_ReplaceOutline makes the outline
 * such a list describes: 1, or 0 (the outline is then empty) when the list
 * is no tree (a depth past OUTLINE_LEVELS or one level below no parent)
 * or an item could not be stored. */
struct PDFW_OutlineEntry {
  int32_t depth;
  std::string title, destination;
};
void PDFW_ListOutline(std::vector<PDFW_OutlineEntry> *out);
int PDFW_ReplaceOutline(const std::vector<PDFW_OutlineEntry> &entries);
/* The document's own information (Title, Author, Subject, Keywords: the
 * bytes of PDF text strings) for the Info dictionary of the PDFs written
 * next; other keys are refused. Kept until cleared. */
void PDFWrite_ClearDocInfo(void);
int PDFWrite_SetDocInfo(const char *key, const uint8_t *bytes, uint32_t length);
/* The entries set, in the order they were first set. */
const std::vector<std::pair<std::string, std::string>> &PDFW_DocInfoEntries(void);
/* Hands that information to the start-up code's Info hook. */
void PDFW_HandDocInfo(void);

/* The page's link annotations (PDF): objects, then their references. */
void PDFW_WriteLinks(void);
void PDFW_ListLinks(PS_FILE_Struct *f);
/* The destination dictionary's body, after its object is started. */
void PDFW_WriteDestinations(void);

void SVGWrite_BeginLink(const char *target);
void SVGWrite_EndLink(void);
/* The start tag of the pending link ("" when none). */
const char *SVG_LinkTag(void);
void SVG_ClearLink(void);
/* Writes the pending link's start tag in front of what is drawn next. */
void SVGW_OpenPendingLink(void);
/* Closes the open <a> (the link stays pending): before what encloses it
 * closes (a text element, clip groups) or a frame is cut. */
void SVGW_SuspendLink(void);
void SVGW_CloseTextLink(void);
void SVGW_CloseGroupLink(void);

#endif
