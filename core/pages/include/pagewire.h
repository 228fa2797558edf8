/* The records a program and its page process (pagerun) exchange: one
 * record a packet of a SOCK_SEQPACKET socket, a fixed head, then at most
 * PAGEWIRE_TEXT_MAX bytes of text. Descriptors ride on a record as
 * SCM_RIGHTS, one at most. Both ends run on one machine from one build, so
 * integers are in the machine's own order. */
#ifndef PAGEWIRE_H
#define PAGEWIRE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

/* The page process's end of the socket. */
#define PAGEWIRE_FD 3
/* A record's text: two paths (PATH_MAX each) or a message. */
#define PAGEWIRE_TEXT_MAX 8192
/* The settings and page list of an export, in a file the program passes. */
#define PAGEWIRE_DATA_MAX (2u << 20)
#define PAGEWIRE_PAGES_MAX (1u << 20)

enum PageWire_Type : uint32_t {
  /* Program to page process. */
  PW_EXPORT = 1,   /* PageWire_Export, text: the DVI's and the user's file's paths; the data file */
  PW_GIVEN = 2,    /* value: 0 with a descriptor, else an errno value (answers OPEN, SCRATCH) */
  PW_FINISHED = 3, /* value: 1 when every file took its place (answers FINISH) */
  PW_CRASH = 4,    /* test builds only: the page process ends by a signal */
  PW_DRAW = 5,     /* PageWire_Draw, text: the DVI's path and the document's folder; the bitmap's memory file */
  /* Page process to program. */
  PW_READY = 16,    /* value: the walls (Sandbox_Level); text: what is missing */
  PW_REFUSED = 17,  /* text: why no document code runs */
  PW_OPEN = 18,     /* text: the target the writer opens */
  PW_SCRATCH = 19,  /* a scratch file for the writer */
  PW_DROP = 20,     /* text: a target not wanted after all */
  PW_FINISH = 21,   /* value: keep */
  PW_PAGE = 22,     /* value: the page index begun */
  PW_FONT = 23,     /* text: a TeX font the pages asked for and found nowhere */
  PW_DONE = 24,     /* value: 1 written, 0 failed; text: why it failed */
  PW_LINK = 26,     /* text: a link drawn on the page, 8 decimal integers (PageWire_Link) */
  PW_DRAWN = 25,    /* text: the page's size drawn, "WIDTHxHEIGHT" pixels (a DRAW that failed ends in DONE) */
  PW_STOPS = 27,    /* bytes, not text: stop points of the page drawn, PAGEWIRE_STOP_SIZE each */
  PW_LOSTFONT = 28, /* text: a TeX font the pages named that no program can make (UTF-8, at most 255 bytes) */
  PW_TARGET = 29,   /* value: a link's special position; text: the target a pdfmark gave it (no NUL, at most 4096 bytes) */
  PW_SKIPPED = 30,  /* value: code stopped on an earlier drawing, not run again on this page */
  PW_OUTLINE = 31,  /* value: the level; bytes, not text: an outline entry the headers added (PageWire_Outline) */
  PW_OUTLINED = 32, /* value: the entries sent; the headers' outline of this generation is whole */
  PW_READ = 33,     /* value 0, text: a name in the document's folder the document read or looked for
                       (PageWire_FolderName); value 1, no text: more than PAGEWIRE_NAMES_MAX, or the
                       folder's listing: every name counts */
};
/* DRAWN's value: the page's code stopped by its time limit this many times. */

/* A stop point on the wire: the page view's record as the machine lays it
 * out (both ends are one build). At most this many in one record. */
#define PAGEWIRE_STOP_SIZE 28
/* Where a stop point's source place lies in its bytes: the file, the line
 * and the column, int32_t each. */
#define PAGEWIRE_STOP_FILE 16
#define PAGEWIRE_STOP_LINE 20
#define PAGEWIRE_STOP_COLUMN 24
#define PAGEWIRE_STOPS_PER_RECORD (PAGEWIRE_TEXT_MAX / PAGEWIRE_STOP_SIZE)

struct PageWire_Record {
  uint32_t type;
  uint32_t length; /* bytes of text after the head (after PageWire_Export for PW_EXPORT) */
  int32_t value;
  uint32_t reserved; /* 0 */
};
static_assert(sizeof(PageWire_Record) == 16, "the record head is 16 bytes");
static_assert(offsetof(PageWire_Record, value) == 8, "fixed layout");

enum { PW_DEVICE_PDF = 1,
       PW_DEVICE_SVG = 2,
       PW_DEVICE_PS = 3 };

/* An export: the head (value: PW_DEVICE_*), these fields, the DVI's
 * absolute path (dvi_length bytes), the document's folder (folder_length
 * bytes; none: the DVI's own), then the user's file's. A DVI outside the
 * document's folder is the one file there the page process may read.
 * The data file holds `settings` bytes of the writer's settings
 * (PDFWrite_SaveSettings), then `pages` page indexes as int32_t, rising. */
struct PageWire_Export {
  PageWire_Record head;
  int32_t time_limit;  /* the document's limit, milliseconds (0: none, < 0: the setting's) */
  float paper[2];      /* the default paper, points */
  int32_t margins[2];  /* left and top, 2^-16 pt */
  float magnification; /* the view's extra magnification */
  uint32_t settings;
  uint32_t pages;
  uint32_t dvi_length;
  uint32_t folder_length;
  uint32_t show; /* the page view's flags (DVI_ShowMask): links, borders, marks */
};
static_assert(sizeof(PageWire_Export) == 60, "the export request's layout");

/* A page drawn into a bitmap the program made: the head (value: the page
 * index), these fields, the DVI's absolute path (dvi_length bytes), then
 * the document's folder (none: the DVI's own). The memory file holds
 * width * height pixels of 4 bytes, 0x00RRGGBB in the machine's order. */
struct PageWire_Draw {
  PageWire_Record head;
  int32_t time_limit; /* as PageWire_Export's */
  float paper[2];
  int32_t margins[2];
  float magnification;
  float zoom; /* as the page view's: its pixels a point times this */
  int32_t width, height;
  uint32_t paper_color; /* 0xBBGGRR */
  uint32_t antialias;   /* 0 or 1 */
  uint32_t dvi_length;
  uint32_t folder_length;
  uint32_t show;       /* as PageWire_Export's */
  uint64_t generation; /* the program's count of the document's changes:
                           another one, and the document is read again */
  /* The page view's colour table (links, labels, marks): 0x01BBGGRR set,
   * 0 unset. */
  uint32_t colors[64];
  uint32_t window;   /* 1: records as the window takes them (an invisible
                           anchor the size of its icon), else as an image's */
  uint32_t reserved; /* 0 */
};
static_assert(sizeof(PageWire_Draw) == 344, "the draw request's layout");
/* The largest bitmap a DRAW asks for, in pixels. */
#define PAGEWIRE_PIXELS_MAX (100000000LL)

/* The outline entries a document's headers add (appendoutline), sent
 * with the first DRAW of each generation, then OUTLINED. An entry's bytes:
 * the destination's length (one byte), the destination (no NUL), then the
 * title as the outline store keeps it (UTF-16BE after FE FF, or bytes). */
#define PAGEWIRE_OUTLINE_LEVELS 32
#define PAGEWIRE_OUTLINE_MAX 4000
#define PAGEWIRE_OUTLINE_TITLE_MAX 2000
#define PAGEWIRE_OUTLINE_TARGET_MAX 255
static_assert(PAGEWIRE_OUTLINE_TARGET_MAX == 255, "a destination's length is one byte");
/* Their bytes in all (each entry's record text): a generation's list is
 * cut there. */
#define PAGEWIRE_OUTLINE_BYTES (256u << 10)

/* A stop point's source line and column: -1 (none) to this; the file, a
 * place in the DVI, from 0. */
#define PAGEWIRE_SOURCE_MAX (1 << 30)
/* TeX font names a request, and a page process in its life, may ask the
 * program to make. */
#define PAGEWIRE_FONTS_REQUEST 256
#define PAGEWIRE_FONTS_PROCESS 1024
/* Names of the document's folder a page process says it read, in its
 * life; past them every name counts. */
#define PAGEWIRE_NAMES_MAX 4096
/* Pictures an SVG export may write beside its pages. */
#define PAGEWIRE_PICTURES_MAX 65536

#define PAGEWIRE_PACKET_MAX (sizeof(PageWire_Draw) + PAGEWIRE_TEXT_MAX)

/* The size a DRAWN record says, read strictly ("WIDTHxHEIGHT", each 1 to 5
 * digits, no sign, no leading zero): 1, or 0. */
int PageWire_DrawnSize(const std::string &text, int32_t *width, int32_t *height);
/* A LINK record's words, read strictly (8 integers, one space between,
 * an optional minus sign, at most 10 digits, each within int32_t): kind,
 * word, the special's place in the DVI, x0, x1, y0, y1 in the bitmap's
 * pixels, colour. 1, or 0. */
int PageWire_Link(const std::string &text, int32_t words[8]);

/* An OUTLINE record's bytes and back, read strictly (the limits above,
 * no NUL in the destination): 1, or 0. */
std::string PageWire_OutlineBytes(const std::string &destination, const std::string &title);
int PageWire_Outline(const std::string &bytes, std::string *destination, std::string *title);

/* Sends one record with its text and, when fd >= 0, a descriptor: 0, or
 * an errno value. */
int PageWire_Send(int sock, const void *head, size_t head_size, const std::string &text, int fd);
int PageWire_SendRecord(int sock, uint32_t type, int32_t value, const std::string &text, int fd);

/* One packet as it came: its bytes and the descriptor it carried (-1 when
 * none; every other descriptor is closed). */
struct PageWire_Packet {
  std::string bytes;
  int fd = -1;
  bool truncated = false;
};
/* Waits for a packet until deadline_ms (CLOCK_MONOTONIC milliseconds;
 * 0: no deadline): 1 with a packet, 0 at the peer's end, -1 on a time-out
 * (errno ETIMEDOUT) or an error. */
int PageWire_Receive(int sock, int64_t deadline_ms, PageWire_Packet *packet);
int64_t PageWire_Now(void);

/* A record the program got from a page process, checked before use: its
 * type is one a page process sends, its length fits the packet, its text
 * (bytes of stop points and outline entries aside) holds no NUL and is UTF-8 (texts meant for the user) or a plain font
 * name. Null, with *why, when the record is not one to act on; the
 * packet's descriptor is then the caller's to close. */
const PageWire_Record *PageWire_CheckAnswer(const PageWire_Packet &packet, std::string *text,
                                            std::string *why);

/* Whether the text is a name directly in a folder that the page process's
 * walls may let it read: 1 to 255 bytes, no '/' nor NUL, not hidden (no
 * leading '.', so neither "." nor ".."). */
bool PageWire_FolderName(const std::string &name);

/* Whether the text is UTF-8: no overlong form, surrogate or code point
 * past Unicode's. */
bool PageWire_UTF8(const std::string &text);

/* What a target the writer asks for is among the files the device makes
 * from the user's file: PDF and PostScript the user's file alone; SVG the
 * first page (the user's file, or its stem with .svg or .svgz), the other
 * pages (STEM_pN.svg[z], *number N, the page's index), the pictures
 * (STEM_xN.png, *number N) and the index (STEM_toc.html). */
enum PageWire_Output { PWO_NONE,
                       PWO_FIRST,
                       PWO_PAGE,
                       PWO_PICTURE,
                       PWO_INDEX };
PageWire_Output PageWire_OutputOf(const std::string &user_file, int device, const std::string &target,
                                  int64_t *number);

#endif
