/* DVI navigation: page text, label and source searches, source file
 * names, the page caret, hyperlinks and the view history, the DVI export
 * writer and the document operator module. Main thread only. */
#ifndef NAVIGATION_H
#define NAVIGATION_H

#include <limits.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "dvi.h"
#include "dvinav.h"
#include "module.h"

/* The record of a text or label search. */
struct DVIFind_Struct {
  DVIFile_Struct *document;
  const void *pattern; /* bytes, or 16-bit units for the Unicode search */
  int32_t length;
  int32_t page;  /* where to start; the hit's page (-1: no label found) */
  int32_t start; /* character index; a label's DVI position */
  int32_t end;   /* after the hit; -1 none */
  int32_t x, y;  /* y of the hit in points */
};

/* The source-position search of scan type 5. */
struct SrcInfo_Struct {
  const char *file;
  int32_t line, column;
  int32_t counter;
  int32_t best_before, best_after;
  int32_t file_special;
  int32_t counter_before, counter_after;
  int32_t page; /* -2 no source special seen, -1 none matched */
  int32_t x, y;
};

extern DVIFind_Struct FoundText, FoundLabel;
extern char FoundLabelBuf[64];
extern uint8_t Comp[256];
extern SrcInfo_Struct SrcInfo;
extern int32_t Match_Approx, Match_LineNo, Match_LineDiff;
extern float Match_ClosestDist;

/* Searches (search.cpp). */
int DVI_Search_Text(DVIFile_Struct *document, DVIFind_Struct *record, const uint16_t *table);
uint8_t *Init_ScanText(void);
int DVI_Search_Label(DVIFile_Struct *document, DVIFind_Struct *record, int approximate);
/* While held (nested), an engine document's anchors found by one exact
 * label search answer the next; a file's are kept while it is unchanged. */
void DVI_HoldLabels(int hold);
SrcInfo_Struct *Search_SourceInfo_Page(DVIFile_Struct *document, const char *file, int32_t line,
                                       int32_t column);
int DVI_Collect_Labels(DVIFile_Struct *document);
/* Registers the anchors of the pages (ascending) as the writer's
 * destinations; those of pages from the first on answer later label
 * searches too, as a search's own reading of the pages would (an export of
 * the whole document then resolves its outline without reading a page
 * again). */
void DVI_ScanTargets(DVIFile_Struct *document, const int32_t *pages, size_t count);
int DVI_Special_Text(DVIFile_Struct *document, void *unused, int32_t position, char *out,
                     int size);
/* Installs the search hooks in the DVI seams (only those members). */
void DVINav_InstallHooks(void);

/* Source file names and stop points (srcsync.cpp). */
struct Caret_Struct {
  int32_t file, line, column, page, index, stop;
};
struct Selection_Struct {
  uint32_t active;
  Caret_Struct start, end;
  char file[PATH_MAX];
};
int Parse_SRC_File(char *text);
/* A "src:" special's rest: file and line in either order. 1 when both. */
int DVI_SplitSrc(const char *rest, char *name, int size, int32_t *line);
const char *optimalfilename(const char *name);
int IsAbsoluteFileName(const char *name);
int Search_StopPoint(Caret_Struct *caret, const char *file);
int Search_StopPoint_Selection(const char *file);
int Search_StopPoints_Range(Caret_Struct *caret, int32_t *before, int32_t *after);

/* The page caret (caret.cpp). */
struct SourceRange_Struct {
  uint32_t valid;
  int32_t file1, line1, column1;
  int32_t file2, line2, column2;
};
struct Misspelled_Struct {
  SourceRange_Struct range;
  uint32_t length;
  uint16_t text[64];
};
extern Caret_Struct Cur;
extern Selection_Struct Sel;
extern SourceRange_Struct AtomicRegion;
extern Misspelled_Struct Misspelled;
extern int32_t caret_in_math;
int DVI_Update_Caret(int32_t index, int extend);
int DVI_Move_Backward(int extend);
int DVI_Move_Forward(int extend);
int DVI_Move_PrevWord(int extend);
int DVI_Move_NextWord(int extend);
int DVI_Move_ToBOL(int extend);
int DVI_Move_ToEOL(int extend);
int DVI_Move_PrevLine(int extend);
int DVI_Move_NextLine(int extend);
int32_t DVI_Get_Left(int32_t i);
int32_t DVI_Get_Right(int32_t i);
int32_t DVI_Get_PrevWord(int32_t i);
int32_t DVI_Get_NextWord(int32_t i);
int DVI_Mouse(int32_t x, int32_t y);
int32_t Nearest_Stop_Point(int32_t x, int32_t y, int far);
int DVI_Search(void);
int DVI_Move_Search(const void *text, int32_t length, int has_mode, const uint16_t *mode);
int DVI_Delete(int32_t from, int32_t to, int copy);
int DVI_Edit_BkSp(int copy, int word);
int DVI_Edit_Del(int copy, int word);
void DVI_Hide_Selection(int report);
void Selection_Changed(const char *who);
int DVI_IsSel(void);
int DVI_Ready(void);

/* Hyperlinks, history and outline (history.cpp). */
struct DVIState_Struct {
  DVIFile_Struct *document;
  int32_t page;
  float zoom;
  int32_t slide_x, slide_y;
  int32_t page_width, page_height;
  int32_t slide_width, slide_height;
};
#define MaxBackStack 128
struct HyperLink_Struct {
  uint32_t kind;
  char text[256];
};
extern HyperLink_Struct HyperLink;
extern DVIState_Struct *BackStack;
extern int32_t BackStackPointer;
int32_t InHyperLink(int32_t x, int32_t y, char *text, int size);
int32_t SaveHyperLink(int32_t x, int32_t y);
int32_t HyperLabel_Page(const char *label, int approximate);
int Goto_Label(const char *label);
void Pop_DVIState(int restore);
// Returns to the view the last Back left: 0 when there is none.
int Forward_DVIState(void);
struct Outline_Struct;
int EnumOutlineTree(int32_t level, Outline_Struct *node, PSOBJ_Struct procedure, int trace);
DVIFile_Struct *Set_DVI(DVIFile_Struct *document);
void Refresh_Outline(void);
void Nav_ReLoad_Outline(DVIFile_Struct *document);
/* Set where a page process draws the pages: Nav_ReLoad_Outline then gives
 * OpenDoc none of the document's headers. */
extern int DVI_HeadersElsewhere;
/* An outline entry the headers added where a page process runs them: its
 * level, its title as the outline store keeps it (UTF-16BE after FE FF,
 * or bytes) and its destination; data only. */
struct DVIHeaderOutline_Entry {
  int32_t level = 0;
  std::string title, destination;
  bool operator==(const DVIHeaderOutline_Entry &o) const {
    return level == o.level && title == o.title && destination == o.destination;
  }
};
/* The document's header entries as its page process last gave them, kept
 * (one document's at a time) for Nav_ReLoad_Outline to append after
 * OpenDoc's own. A list other than the one the outline holds rebuilds the
 * outline: 1, else 0. */
int DVI_KeepHeaderOutline(DVIFile_Struct *document, const std::vector<DVIHeaderOutline_Entry> &entries);
void Page_Changed(void);
/* Host procedures of the start-up code ("StartDoc", ...), looked up by
 * name outside any document bracket: known, and run (0 or the error). */
int DVINav_HostKnown(const char *name);
int DVINav_RunHost(const char *name);
/* The notice on a page that cannot be drawn whole: "DVIPageFault" with
 * the document's path, the page and the reason (true: no page yet, false:
 * no offset, the name timeout: its code ran too long), run inside a page
 * bracket in the restricted state, so that nothing it reaches (fonts
 * loaded by name, their programs) runs as host code. */
void DVI_PageFault(DVIFile_Struct *document, int32_t page, PSOBJ_Struct reason);
/* Each document has a dictionary of its own: pages or headers of another
 * document than the last end the last one's (PS_EndDocument) and what
 * its code bound in the specials' table; fresh: a new one in any case
 * (its headers run again). */
void DVI_UseDocument(DVIFile_Struct *document, int fresh);
/* The status text of a page (New_Page shows it). */
void DVI_PageStatus(const DVIFile_Struct *document, int32_t page, int more, char *out, int size);

/* The engine as the searches ask it: its run state, more pages. */
int32_t DVINav_EngineState(void);
int DVINav_ContinueTeX(DVIFile_Struct *document);

/* DVI export (export.cpp): engine bytes read, 0 on failure. The file's
 * specials stand elsewhere than the engine's (fonts defined before their
 * first selection, colours and backgrounds added): with `places`, each
 * copied special's position in the file then in the engine, rising. */
int32_t Export_DVI(const char *name, std::vector<std::pair<int32_t, int32_t>> *places = nullptr);
/* The engine position of a special the file holds at `file_position`
 * (places as Export_DVI gives them); -1 when no special stands there. */
int32_t DVI_EnginePlace(const std::vector<std::pair<int32_t, int32_t>> &places, int32_t file_position);

/* The operator module (dviops.cpp), and its rows as its exec function runs
 * them, for a program's set made from them by name. */
extern const XPS_Module_Struct XPS_View_Gen;
extern const PS_RowSet PSView_Gen_Rows;
/* The page view's flags (what is shown: links, their borders, marks) as
 * bits, for a page process to draw and export as the view does. */
int32_t DVI_ShowMask(void);
void DVI_SetShowMask(int32_t mask);
extern uint16_t FontEnc2Unicode[256];
int PSView_Gen_Init(void);

#endif
