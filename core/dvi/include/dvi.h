/* DVI documents: the document list, the preamble, postamble, fonts and
 * page index; the page interpreter; character output with stop points;
 * the specials. Everything runs on the main thread over module globals.
 * Document records live for the process; their strings and arrays are
 * owned by the record unless the document is the engine's buffer. */
#ifndef DVI_H
#define DVI_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "dvi_seams.h"

struct AppFont_Struct;
struct PS_Matrix;

struct DVIFont_Struct {
  DVIFont_Struct *next, *prev; /* the last one used first */
  int32_t number;
  int32_t scaled_size;
  AppFont_Struct *font;
};

struct DVIHeader_Struct {
  DVIHeader_Struct *next;
  int32_t size; /* of the text with its terminating zero */
  char *text;
};

struct DVIFile_Struct {
  DVIFile_Struct *next;
  FILE *file;            /* only while preparing or reading a page */
  DVIBUF_Struct *engine; /* in-memory document; null for a file */
  int32_t open_state;    /* 0 new, 1 rescanned, 2 activated, 3 current */
  float zoom;
  char *path;
  char *comment;
  int64_t file_time; /* modification time in nanoseconds */
  int64_t file_size; /* with the time and inode: the file prepared */
  uint64_t file_inode;
  uint32_t num, den, mag;
  float magnification;
  int32_t current_page;
  int32_t pages;
  int32_t stack_depth;
  int32_t height_depth;
  int32_t width;
  int32_t *page_offsets; /* pages + 1: [pages] is the postamble */
  int32_t *page_numbers;
  char **color_stacks;
  char **backgrounds;
  DVIFont_Struct *fonts;
  struct DVIFontIndex *font_index; /* the fonts by number */
  char *headers;
  DVIHeader_Struct *literal_headers;
  struct DVIMarks_Struct *marks; /* the first page's bookmarks and information */
  int32_t index_pending;         /* only page 0 indexed, pages the postamble's: DVI_CompleteIndex */
  int32_t colours_known;         /* pages whose colour stack and background are read (a file's) */
  char *colour_carry;            /* the stack and the background after them */
  char *background_carry;
};

extern DVIFile_Struct *dvi_list, *dvi;
extern int32_t post_position;

/* Documents (dvifile.cpp). */
/* Set by a program that reads finished files only (the viewer): an
 * in-memory document ("*name" or the in-memory flag) is never opened. */
extern int DVI_FileOnly;
/* The file check before every reading of an open file: when it differs
 * from the file the document was prepared from (time with nanoseconds,
 * size or inode; whole seconds miss a rewrite within one second), its
 * identity is recorded and 1 is answered: the caller prepares it again. */
int DVI_FileChanged(DVIFile_Struct *document, FILE *file);
/* Every open of a document's file by its name: a regular file only,
 * opened without waiting (a FIFO is refused); null when it is none. */
FILE *DVI_OpenFile(const char *path);
/* An export holds its file document's file open for all its pages and its
 * end (1, then 0): the page, paper, colour and label readers read it (as
 * `file`, checked before each reading as ever) and leave it open, in place
 * of an open and a close each. 0 when it cannot be opened. */
int DVI_HoldFile(DVIFile_Struct *document, int hold);
int DVI_FileHeld(const DVIFile_Struct *document);
DVIFile_Struct *dvi_open(const char *name, DVIFile_Struct *current, int in_memory);
int dvi_reload(DVIFile_Struct *document);
int Prepare_DVI_File(DVIFile_Struct *document, FILE *file);
/* Set by a program that draws a page as soon as it is asked (the page
 * process): a file without a page index is prepared with its first page
 * alone indexed and the postamble's page count (the count's last 16 bits)
 * until DVI_CompleteIndex walks its pages; a reading of another page does
 * so first. */
extern int DVI_FirstPageFirst;
/* Every page indexed and counted by the pages' back pointers; 0 when the
 * document keeps no pages. */
int DVI_CompleteIndex(DVIFile_Struct *document);
/* The colour stacks and backgrounds the pages before `pages` start with,
 * read from the document's open file (a drawing's) on from those known. */
void DVI_KnowColours(DVIFile_Struct *document, int32_t pages);
/* The document's fonts by number, each found in constant time: the font,
 * moved to the list's front, or null; a new one at the front; the fonts
 * numbered from a mark on dropped (1 when any was). */
DVIFont_Struct *DVI_FindFont(DVIFile_Struct *document, int32_t number);
DVIFont_Struct *DVI_AddFont(DVIFile_Struct *document, int32_t number, int32_t scaled_size,
                            AppFont_Struct *font);
int DVI_DropFontsFrom(DVIFile_Struct *document, int32_t mark);
/* The document's folder, with a closing slash: DVI_DocumentFolder when
 * set (a page process reading a copy of the pages kept elsewhere), else
 * the file's own. */
extern const char *DVI_DocumentFolder;
void GetDVICwd(const DVIFile_Struct *document, char *out, int size);
void Set_DVI_Directory(const DVIFile_Struct *document);
/* Frees what a document owns of its pages (not the record). */
void DVI_FreePageTables(DVIFile_Struct *document);
/* Frees the first page's headers and bookmarks a header scan found. */
void DVI_FreeHeaders(DVIFile_Struct *document);

/* The page interpreter (dviread.cpp). */
enum {
  SCAN_DRAW = 0,
  SCAN_TEXT = 1,
  SCAN_HEADERS = 2,
  SCAN_RETIRED = 3,
  SCAN_LABELS = 4,
  SCAN_SOURCE = 5,
  SCAN_TARGETS = 6,
  SCAN_TEXT_UNI = 7,
  SCAN_PAPER = 8,
  SCAN_MARKS = 9
};
int dvi_draw_page(DVIFile_Struct *document, int32_t page, int32_t h, int32_t v, int32_t hdiv,
                  int32_t vdiv);
int Scan_DVI(DVIFile_Struct *document, int32_t page, int scan_type);
/* A digest of what an engine page draws from: its bytes, colour stack and
 * background. 0 when there is no such page (or not an engine document). */
uint64_t DVI_PageFingerprint(const DVIFile_Struct *document, int32_t page);
/* The text scans' word space before the next character (1), none (0). */
void ScanText_Gap(int on);
/* Scan type 5: a special against the source-position search. */
void SrcInfo_Special(const char *text, int32_t position, int32_t v);
/* The file's modification time in nanoseconds, -1 when it has none. */
int64_t DVI_FileTime(const char *path);
int dvi_bop(DVIFile_Struct *document, int32_t page, int32_t h, int32_t v, int32_t hdiv,
            int32_t vdiv);
int dvi_eop(DVIFile_Struct *document, int32_t page, int32_t h, int32_t v, int32_t hdiv,
            int32_t vdiv);
int set_rule(float x, float y, float width, float height);

extern int32_t Paint_Page, Char_Count, PageCharCnt, secondary_special, MaxStringChars,
    Highlight_Math, Special_Count, Rule_Count;
extern float HDivisor, VDivisor;
extern int32_t SRC_Type, SRC_Pos, SRC_Math;
extern char BackGroundColor[32], UsedPageColor[32], Headers[256];
/* The deepest push a page may make when the postamble gives none (the
 * engine's DVI). */
#define DVI_STACK_LIMIT 65536

/* The paper (paper.cpp). A "papersize" special's text as dvips reads it
 * ("papersize=210mm,297mm", any TeX unit, "true" allowed): 1 with the
 * size in points, else 0 with a warning. */
int DVI_ParsePaperSize(const char *text, float *width, float *height);
/* A special seen by the scan for the paper. */
void DVI_PaperSpecial(const char *text);
/* The page's paper from the document: the page's own papersize special,
 * else the first page's (a landscape special there turns it); 0 when the
 * document names none. */
int DVI_PagePaper(DVIFile_Struct *document, int32_t page, float *width, float *height);
/* The system's paper by libpaper's rules: the PAPERSIZE environment
 * variable, else the first word of the file PAPERCONF names, else of
 * /etc/papersize. 1 with its size in points when that names one of
 * libpaper's papers (any case), else 0 (a name it does not know, or a
 * file that is no small regular file, is said once). */
int DVI_SystemPaper(float *width, float *height);
/* Makes the page's paper (the document's, else the system's, else
 * PS_PaperWidth and PS_PaperHeight) the page size before the page
 * begins: 1 when it changed. */
int DVI_UsePaper(DVIFile_Struct *document, int32_t page);
/* Set in the page process, whose walls keep the system's paper files from
 * it: its program read the system's paper and gave it as PS_PaperWidth
 * and PS_PaperHeight, and DVI_UsePaper looks for it no further. */
extern int DVI_PaperGiven;
/* Draws a page into an export's driver: the page's paper, BeginPage, a
 * fresh graphics state set up for that paper, the page drawn `h` and `v`
 * DVI units in from the top-left corner at `div` DVI units a device unit,
 * EndPage. */
void DVI_ExportPage(DVIFile_Struct *document, int32_t page, struct PSDriver_Struct *driver, int32_t h,
                    int32_t v, int32_t div);

/* Character output (vfshow.cpp). */
int32_t VF_Show(AppFont_Struct *font, int32_t size, const uint8_t *codes, int32_t count, int high,
                int32_t h, int32_t v);
int32_t VF_Show_(AppFont_Struct *font, int32_t size, const uint8_t *codes, int32_t count,
                 int high, int32_t h, int32_t v, int32_t first, int32_t baseline, int depth);
void VF_Sync(void);
void VF_ResetPage(void);
int32_t LMulDiv(int32_t a, int32_t b, int32_t c);
uint32_t usnum(const uint8_t *bytes, int n);
int32_t ssnum(const uint8_t *bytes, int n);
extern AppFont_Struct *Cur_font, *Last_Font, *Word_font;
extern int32_t StrLen, Word_Flag, Delta;
#define STRBUF_MAX 256
/* Virtual fonts that call virtual fonts stop at this depth. */
#define VF_DEPTH_MAX 8

/* Specials (dvixxx.cpp, the DVI xxx commands; colors.cpp, links.cpp). */
void Initialize_SpecialTable(void);
int Define_Special(const char *prefix, int32_t id, int copy);
/* Undoes what document code (the restricted state) bound with
 * Define_Special, newest first: the next document starts with the host's
 * table. */
void Special_EndDocument(void);
/* Specials not run because the same code of the document ran past its
 * time limit before (the page shows the page-fault notice). */
extern uint32_t DVI_StoppedSkips;
int32_t Get_SpecialID(const char *name);
int special(DVIFile_Struct *document, int32_t position, const char *text, int32_t h, int32_t v,
            int32_t hdiv, int32_t vdiv);
int colorcmdout(const char *colour);
char *ScanKeyVal(char *text, char **key, char **value);
/* A figure special's keys: the numbers go to @setspecial's procedures, the
 * figure's name into file, whole; the count of bounding-box keys. */
int Parse_KeyVal_String(char *text, std::string *file);
/* The colour stack as a page starts (null: "Default"). */
void Color_SetStack(const char *stack);
/* The stack in force now, ":"-separated, in out (cut to size). */
void Color_GetStack(char *out, int size);
/* pdfmark: mark, key and value pairs, kind -> -. Link annotations and
 * destinations reach the PDF export; every mark is taken off the stack. */
int DVI_PdfMark(void);
/* The position of the special being run (pdfmark's page-view links). */
extern int32_t Special_Position;
/* The html link text that stands for a pdfmark link drawn at a special's
 * position in the document, or null. */
const char *DVI_MarkLink(const DVIFile_Struct *document, int32_t position);
/* The bare target of that link, or null. */
const char *DVI_MarkTarget(const DVIFile_Struct *document, int32_t position);
/* Records a target a page process gave the link at that position, as data:
 * 1, or 0 when no quote can hold it. */
int DVI_SetMarkLink(const DVIFile_Struct *document, int32_t position, const std::string &target);
/* hyperref's bookmarks (/OUT) and document information (/DOCINFO) of a
 * first-page "ps:" special, read as data into the document's record. */
void DVI_OutlineMarkSpecial(DVIFile_Struct *document, const char *text);
/* The same marks in the "<name>.out.ps" file that a "PSfile=" special
 * names (the bookmark package's, on the last page): a file beside the
 * document, regular and at most 1 MiB, read as data. */
void DVI_OutlineMarkFile(DVIFile_Struct *document, const char *text);
void DVI_FreeOutlineMarks(DVIFile_Struct *document);
/* How many bookmarks and information entries the record holds. */
size_t DVI_OutlineMarkCount(const DVIFile_Struct *document);
/* Adds the document's bookmarks to the outline store, nested by their
 * counts: 1, or 0 when it has none. */
int DVI_OutlineFromMarks(const DVIFile_Struct *document);
/* Hands the document's information to the writer (none: cleared). */
void DVI_DocumentInfo(const DVIFile_Struct *document);
/* The page's DVI origin (h, v) and divisors, as bop gets them: where
 * "ps:" code finds dvips's page space. */
void DVI_SetOrigin(const DVIFile_Struct *document, int32_t h, int32_t v, int32_t hdiv, int32_t vdiv);
/* The page's own user space under a "ps:" special's code, which runs in
 * dvips's (1/600 inch, y down, from the DVI origin): GC.ctm otherwise. */
void DVI_PageMatrix(PS_Matrix *m);
/* The name a "ps:" special's /DEST pdfmark registers, read as data. */
bool DVI_MarkDestination(const char *text, std::string *name);
void Link_Special(DVIFile_Struct *document, int32_t position, char *text, int32_t h, int32_t v,
                  int32_t hdiv, int32_t vdiv);
/* Copies into a fixed buffer; a longer text is cut, with the warning. */
void DVI_CopyCut(char *to, size_t size, const char *from, const char *warning);
/* A "color" special's text after the word. */
void Color_Special(const char *text);

#define SPECIAL_TABLE_MAX 128
#define COLOR_STACK_MAX 32
#define COLOR_POOL_SIZE 512
extern int32_t csp, HRefType, HRefLoc, Hyper_BBoxes, Hyper_CurBBox, PSFrag_Enabled;
extern int32_t Hyper_BBox_Base[8];
extern float Special_X, Special_Y;
extern std::string HRefBuf, HRefPDF;
extern uint32_t HRefBorderColor;
extern char *ColorStack[COLOR_STACK_MAX];

#endif
