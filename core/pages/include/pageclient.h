/* The program's side of a page process: starts pagerun from an argument
 * vector with one end of a socket pair as its descriptor 3, /dev/null as
 * its standard output, a pipe this side reads (a bounded part of it, on to
 * this program's standard error) as its standard error, no other
 * descriptor and a few named variables of the environment; talks to it in
 * checked records (pagewire.h), and kills it when it fails, runs out of
 * time, is stopped or says what it must not. Nothing a page process sends
 * is run: its records are data. */
#ifndef PAGECLIENT_H
#define PAGECLIENT_H

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "page_seams.h"

struct PDFW_Outputs_Struct;

struct PageProcess_Struct {
  pid_t pid = -1;
  int sock = -1;
  int err = -1;    /* its standard error's pipe, this side's end */
  size_t said = 0; /* bytes of it passed on */
};

/* The page program beside this program's executable ("" when that path
 * cannot be read). */
std::string PageProcess_Program(const char *name);
/* The page program the viewer and the editor start: "pagerun". Tests set
 * the build with the restricted state off to see the walls alone hold;
 * only code in the process can change it. */
extern const char *PageProcess_Name;

/* The environment a page process gets: these variables of the program's,
 * when set (a null ends the list). */
extern const char *const PageProcess_Environment[];

/* Starts the program: 1, or 0 with *why (it is missing or cannot start). */
int PageProcess_Start(PageProcess_Struct *p, const char *program, std::string *why);
/* Ends the process (its whole group) at once and waits for it; a text
 * saying how it ended when it had ended by itself, else "". */
std::string PageProcess_Kill(PageProcess_Struct *p);

/* An export. The files go through `outputs` (the program's own, which
 * open each file the user chose or the writer names after it); a target
 * outside those is refused. */
struct PageExport_Struct {
  std::string dvi_path;       /* absolute */
  std::string folder;         /* the document's, absolute; "": the DVI's */
  int device = 0;             /* PW_DEVICE_* */
  std::string out;            /* the user's file */
  std::vector<int32_t> pages; /* page indexes, rising */
  std::string settings;       /* PDFWrite_SaveSettings */
  int32_t time_limit = 0;     /* the document's, ms; <= 0: the setting's */
  float paper[2] = {612, 792};
  int32_t margins[2] = {72 * 65536, 72 * 65536};
  float magnification = 1;
  uint32_t show = 0; /* DVI_ShowMask */
  const PDFW_Outputs_Struct *outputs = nullptr;
  void (*progress)(int32_t done, int32_t count) = nullptr;
  /* Called once the process has its first file: it then writes the
   * pages without waiting for this side, so what the program does here (a
   * progress box, the window's paints) runs while the process writes. */
  void (*begun)(void) = nullptr;
  /* Asked a few times a second while the process works: false stops the
   * export (the process killed, its files removed). */
  bool (*going)(void) = nullptr;
};

struct PageExportResult_Struct {
  bool written = false;
  std::string why;                /* when not written */
  int32_t failed_page = -1;       /* the page being drawn when the process failed */
  std::vector<std::string> fonts; /* TeX fonts the pages asked for, plain names */
  int walls = 0;                  /* what the process said of its walls */
  std::string walls_note;         /* what they lack, or left out of the document's folder */
  int open_error = 0;             /* errno of the user's file when it could not be opened */
  bool stopped = false;           /* the user stopped it (going said false) */
};

/* Runs the export in a fresh page process of `program` and ends it: 1
 * when written, which is only when the device's first file (the user's
 * file, or SVG's first page beside it) was opened, kept and took its place.
 * The process may ask only for the files the device makes from the user's
 * file: its pages among the export's, a bounded number of pictures; its
 * pages begun are the export's, in order; the export has one deadline,
 * its pages' limits together, which no record renews. The partial files of
 * a failed or stopped export are removed (outputs->Finish(0)). */
int PageProcess_Export(const char *program, const PageExport_Struct &e, PageExportResult_Struct *r);
/* The same in a process started ahead (PageProcess_Start), which loads its
 * interpreter while the program prepares the export; it is ended here. */
int PageProcess_ExportIn(PageProcess_Struct *started, const PageExport_Struct &e, PageExportResult_Struct *r);

/* A page drawn into a bitmap this program makes (a memory file the page
 * process maps); the pixels come back only when the page process says it
 * drew a page of the size asked. */
struct PageDraw_Struct {
  std::string dvi_path; /* absolute */
  std::string folder;   /* the document's, absolute; "": the DVI's */
  int32_t page = 0;
  float zoom = 1;                  /* as the page view's */
  int32_t width = 0, height = 0;   /* the bitmap, pixels */
  uint32_t paper_color = 0xFFFFFF; /* 0xBBGGRR */
  /* For the window: its records as the page view takes them (an invisible
   * anchor the size of its icon), else as a page image's. */
  bool window = false;
  /* The page view's colour table: 0x01BBGGRR for a colour set, 0 unset. */
  std::array<uint32_t, 64> colors = {};
  bool antialias = true;
  int32_t time_limit = 0;
  float paper[2] = {612, 792};
  int32_t margins[2] = {72 * 65536, 72 * 65536};
  float magnification = 1;
  uint32_t show = 0; /* DVI_ShowMask */
  /* The program's count of changes to the document at dvi_path: a new
   * one makes a session's process read the file again. */
  uint64_t generation = 0;
  /* As PageExport_Struct's: false stops the drawing (a print's, a page
   * image's, or the page view's from the box that says a page is being
   * drawn). */
  bool (*going)(void) = nullptr;
};

/* An outline entry: its level, its title as the outline store keeps it
 * (UTF-16BE after FE FF, or bytes), its destination. */
struct PageOutline_Entry {
  int32_t level = 0;
  std::string title, destination;
  bool operator==(const PageOutline_Entry &o) const {
    return level == o.level && title == o.title && destination == o.destination;
  }
};

struct PageDrawResult_Struct {
  bool drawn = false;
  std::string why;              /* when not drawn */
  bool process_failed = false;  /* the page process crashed, ran out of its
                                   limits or time, or said what it must not
                                   (else the page's own code failed) */
  bool stopped = false;         /* the user stopped it (going said false) */
  std::vector<uint32_t> pixels; /* width * height, 0x00RRGGBB, rows top down */
  /* TeX fonts the page asked for, plain names: at most
   * PAGEWIRE_FONTS_REQUEST a request and PAGEWIRE_FONTS_PROCESS a process. */
  std::vector<std::string> fonts;
  /* The links drawn, as the page view records them (kind, word, place of
   * the special, x0, x1, y0, y1, colour), within the bitmap. */
  std::vector<std::array<int32_t, 8>> links;
  /* The page's stop points as the page view records them, run ends
   * included, positions within the bitmap, source places within
   * PAGEWIRE_SOURCE_MAX (PageSession_Draw only). */
  std::vector<StopPoint_Struct> stops;
  /* Targets pdfmark links gave, by their special's position (one of
   * `links`' places); each is data. */
  std::vector<std::pair<int32_t, std::string>> targets;
  std::vector<std::string> lost_fonts; /* fonts no program can make (UTF-8) */
  /* The outline entries the document's headers added, when the process
   * ran them for this page (a new generation): each is data, at most
   * PAGEWIRE_OUTLINE_MAX of PAGEWIRE_OUTLINE_BYTES in all. */
  std::vector<PageOutline_Entry> header_outline;
  bool header_outline_given = false;
  int32_t timeouts = 0; /* times the page's code ran out of its time */
  int32_t skips = 0;    /* code stopped before, not run again */
  int walls = 0;
  /* What the walls lack, or left out of the document's folder: said by a
   * process's first answer only. */
  std::string walls_note;
};

/* Draws the page in a fresh page process of `program` and ends it: 1 when
 * drawn. */
int PageProcess_Draw(const char *program, const PageDraw_Struct &d, PageDrawResult_Struct *r);

/* A bitmap a page process draws into and the program shows as it is, no
 * copy between: a memory file sealed at width x height x 4 bytes (a page
 * process that shrank it would fault the program's reading), mapped here.
 * Pixels 0x00RRGGBB in the machine's order, rows top down, stride width. */
struct PageBitmap_Struct {
  int fd = -1;
  uint32_t *pixels = nullptr;
  int32_t width = 0, height = 0;
};
/* 1, or 0 (no memory, or more than PAGEWIRE_PIXELS_MAX pixels). */
int PageBitmap_Make(PageBitmap_Struct *b, int32_t width, int32_t height);
void PageBitmap_Free(PageBitmap_Struct *b);

/* The page process of one document, kept while the document is shown: a
 * spare started at once loads the interpreter while the program goes on;
 * the first page asked gives it the document (then its walls go up); later
 * pages of the same document (dvi_path, folder) are drawn by the same
 * process, which reads the document again when its generation changes.
 * Another document, the document or a file or folder its process says
 * its document read or looked for (PW_READ; every visible name past their
 * bound) made, removed or replaced in the document's folder (the
 * process's walls let it read only the names it met there), or a process
 * that failed, ends it: a new spare is started at once. Main thread only. */
struct PageSession_Struct;
PageSession_Struct *PageSession_New(const char *program);
void PageSession_Delete(PageSession_Struct *s);
/* Draws page d.page into `bitmap` (its size d.width x d.height): 1 when
 * drawn, with the links and stop points in *r; r->pixels stays empty.
 * When 0, r->why says why and r->process_failed whether the process failed
 * (it is then killed, and the next page gets a fresh one). A process that
 * does not answer within the page's limit twice over plus a margin, or
 * whose drawing d.going stops (r->stopped), is killed. */
int PageSession_Draw(PageSession_Struct *s, const PageDraw_Struct &d, const PageBitmap_Struct &bitmap,
                     PageDrawResult_Struct *r);
/* The document was closed or changed: its process ends, a spare starts. */
void PageSession_Forget(PageSession_Struct *s);
/* The export in the session's process when it holds the same document
 * (the folder's names unchanged) or is a spare that holds none yet,
 * sparing a start; else as PageProcess_Export. The process ends with the
 * export; a spare is started for the next page. A process holding the
 * document with walls older than its folder is ended for a spare too. */
int PageSession_Export(PageSession_Struct *s, const PageExport_Struct &e, PageExportResult_Struct *r);
/* The process now drawing (or the spare's): its id, -1 when none. */
pid_t PageSession_Pid(const PageSession_Struct *s);

/* Test seam: a page process started from now on ends by a signal after
 * it has begun this page (-1: never). Works only against pagerun_open. */
extern int32_t PageProcess_CrashAtPage;

#endif
