/* Edit buffers: line-indexed texts with views, undo and redo, and the files
 * they mirror. Positions are (physical line, byte column) pairs. */
#ifndef EDIT_H
#define EDIT_H

#include <stddef.h>
#include <stdint.h>

#include "dict.h"
#include "psfile.h"

struct _BUFFER;
struct _VIEW;

/* One physical line, allocated with its text. */
struct _LINE {
  uint16_t capacity;
  uint16_t length;
  uint8_t marker;
  uint8_t softwrap; /* 1: a soft break (one blank) ends the line */
  uint8_t text[];
};
static_assert(sizeof(_LINE) == 6, "a line's head is 6 bytes");

#define LINE_MAXTEXT 32767 /* columns are signed 16-bit */
#define LINE_SEGMENT 32000 /* insertion cuts input into pieces this long */

struct _POS {
  int32_t line;
  int16_t col;
};

/* One undo record; kind 1 inserts its text at (line, col), kind 2 deletes
 * the range up to (endline, endcol). */
struct _UNDO {
  _UNDO *next;
  int32_t line;
  int16_t col;
  int32_t endline;
  int16_t endcol;
  int32_t length;
  uint8_t kind;
  uint8_t text[];
};

struct _VIEW {
  PS_Dict_Struct dict;
  _BUFFER *buffer;
  _VIEW *next;
  _POS cursor;
  _POS scroll;
  _POS rstart, rend;
  int32_t vislines;
  int16_t viscols;
  _POS pscroll, prstart, prend; /* as last painted */
  _POS xstart, xend;
  int32_t cwidth, cheight;
  PS_DictEntry_Struct *dictstore;
  void *window;
  int32_t placement[4]; /* x, y, w, h handed to AttachWindow; kept only */
};

#define BUF_CHUNKLINES 256
#define BUF_CHUNKS 1024
#define BUF_USABLECHUNKS 1023
#define BUF_MAXLINES (BUF_USABLECHUNKS * BUF_CHUNKLINES) /* 261,888 */
/* The largest file a buffer reads (64 MiB, some 256 bytes a line of a
 * full buffer); a larger one is refused by its size, before a byte is read. */
#define BUF_MAXFILE ((int64_t)64 << 20)

/* Buffer flags. */
enum {
  BF_EDITED = 0x1,
  BF_MODIFIED = 0x2,
  BF_READONLY = 0x4,
  BF_NEW = 0x8,
  BF_NOSAVE = 0x10,
  BF_BACKUPDONE = 0x20,
  BF_UNDO = 0x40,
  BF_XREGION = 0x80,
  BF_NOHILITE = 0x100,
  BF_SOFTWRAP = 0x200,
  BF_TEXSOURCE = 0x400,
  BF_CLOSED = 0x800,
  BF_UTF8WRAP = 0x1000,
  BF_DEFER = 0x2000,
  BF_PENDING = 0x4000,
  /* The text is UTF-8: shown, typed, searched and saved as UTF-8 whatever
   * the display map says (the map's mode holds for the other buffers). */
  BF_UTF8 = 0x8000
};

/* Line ends of a file, as loading found them. */
enum { EOL_UNKNOWN = 0,
       EOL_LF = 1,
       EOL_CRLF = 2,
       EOL_CR = 3 };

struct _BUFFER {
  PS_Dict_Struct dict;
  _VIEW *views;
  _BUFFER *next;
  char *name;
  const char *texname;
  int32_t filetime;
  int32_t filesize;
  int32_t lines;
  uint32_t flags;
  int32_t wrap;
  int32_t minline;
  int16_t mincol;
  PS_DictEntry_Struct *dictstore;
  int32_t changes;
  _UNDO *undo; /* the open group, newest first */
  _UNDO *redo;
  int32_t ringcap;
  int32_t ringidx;
  _UNDO **ring;
  /* What loading learnt of the file, so that saving writes back its bytes
   * and a change on disk is told even within the second. */
  int32_t filetime_ns;
  uint8_t eol;                                       /* EOL_* */
  uint8_t mixed_eol;                                 /* the file mixed its line ends */
  uint8_t no_final_eol;                              /* the file's last line had no line end */
  uint8_t bom;                                       /* the file opens with a UTF-8 byte order mark, kept out of the text */
  uint8_t typed_final_eol;                           /* a new file: an empty last line is its final line end */
  uint8_t autosave_kept;                             /* recovery was declined: its file stays */
  uint8_t recovery_written;                          /* its autosave file holds a copy written since loading */
  int32_t recovery_changes;                          /* `changes` when a copy was last tried (-1: none since the last was removed) */
  int32_t declined_time, declined_ns, declined_size; /* a reload declined */
  int32_t refused_time, refused_ns, refused_size;    /* an overwrite refused */
  uint64_t file_dev, file_ino;                       /* the file loaded or last saved, as its name led to it */
  uint8_t file_link;                                 /* the name was a link then */
  _LINE **index[BUF_CHUNKS];
};

/* Line access; i must lie within 0 .. lines - 1. */
static inline _LINE *buf_line(const _BUFFER *b, int32_t i) {
  return b->index[i >> 8][i & 255];
}
static inline void buf_setline(_BUFFER *b, int32_t i, _LINE *l) { b->index[i >> 8][i & 255] = l; }

extern _LINE NULLine, CONLine;
extern _BUFFER *BufList, *Buffer;
extern _VIEW *View, *View_Src, *Free_Views;
extern int32_t Buffer_Defaults[4]; /* dictionary entries, ring capacity, wrap margin, flags */
extern int32_t LinebreakMark, LinewrapMark;
extern uint8_t *LineBuf;
extern int32_t Scroll_VMargin, Scroll_HMargin;
extern int32_t Number_Of_Backups;
extern uint16_t Display_Map[258]; /* entry 256: the display mode, 2 for UTF-8 */
/* The display mode of a buffer's text: 2 (UTF-8) for a UTF-8 buffer, else
 * the map's. Texts handed over without their buffer (a line to parse, a
 * word to check) are in the current buffer's mode. */
int Display_Mode(const _BUFFER *b);
/* The first byte of the text that is not UTF-8 as the Unicode standard has
 * it (UTF8_Prefix, xrt.h): physical line and byte column; false when the
 * text is UTF-8. */
bool buf_firstnonutf8(const _BUFFER *b, int32_t *line, int32_t *col);
/* A text that is UTF-8 is edited as UTF-8 (BF_UTF8); any other keeps the
 * display map's code page. */
void buf_noteutf8(_BUFFER *b);
extern uint16_t FromClipboard[258]; /* entry 256: the clipboard mode */
extern const uint8_t bytesFromUTF8[256];

/* Buffers, lines and views. */
void *qmalloc(size_t size, const char *description);
void qfree(void *block);
/* Test seam: the request after `after` more blocks fails, once (-1: none). */
void qmalloc_FailAfter(int32_t after);
_LINE *AllocLine(int32_t n);
void FreeLine(_LINE *line);
_LINE *MakeLine(const uint8_t *bytes, int32_t n);
int32_t buf_InsertLines(_BUFFER *b, int32_t at, int32_t count);
int32_t buf_DeleteLines(_BUFFER *b, int32_t at, int32_t count);
_BUFFER *Find_Buffer(const char *name);
/* The buffer whose name `same` finds equal to `name` (answer 0), through
 * the buffers' name index, never a walk through BufList: `same` may fold
 * ASCII case and read '\\' as '/', no more. Null when none. */
_BUFFER *Find_Buffer_By(const char *name, int (*same)(const char *buffer_name, const char *name));
/* Whether the buffer is in BufList, in constant time. */
int Buffer_IsLive(const _BUFFER *b);
_BUFFER *Create_Buffer(const char *name);
int DestroyBuffer(_BUFFER *b);
_VIEW *AttachView(_BUFFER *b, int32_t ignored, int32_t capacity);
int DetachView(_VIEW *v);
int IsViewAttached(const _VIEW *v);
void Free_UndoList(_UNDO *chain);

/* Positions, logical lines and UTF-8 columns. */
int32_t buf_shift(const _BUFFER *b, int32_t line, int32_t col, int32_t count, int32_t *oline,
                  int32_t *ocol);
int32_t buf_shift_utf8(const _BUFFER *b, int32_t line, int32_t col, int32_t count,
                       int32_t *oline, int32_t *ocol);
int32_t buf_dist(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
int buf_searchline(const _BUFFER *b, int32_t logical, int32_t *first, int32_t *end);
int32_t buf_computeline(const _BUFFER *b, int32_t line);
int buf_computelinecol(const _BUFFER *b, int32_t from, int32_t to, int32_t col, int32_t *lines,
                       int32_t *ocol);
int buf_searchLineCol(const _BUFFER *b, int32_t logical, int32_t lcol, int32_t *line,
                      int32_t *col);
/* The file's line (from 0) and the column a user counts (characters of the
 * buffer's mode, from 0) of a position, however the window wraps. */
void buf_statuslinecol(const _BUFFER *b, int32_t line, int32_t col, int32_t *oline, int32_t *ocol);
int32_t UTF8_Cursor2Caret(const _BUFFER *b, int32_t line, int32_t col);
int32_t UTF8_Caret2Cursor(const _BUFFER *b, int32_t line, int32_t caret);
int32_t UTF8_FindCursor(const uint8_t *text, int32_t length, int32_t caret);
int32_t UTF8_FindCaret(const uint8_t *text, int32_t length, int32_t col);

/* Editing and views. */
int buf_insert(_BUFFER *b, int32_t line, int32_t col, const uint8_t *bytes, int32_t n,
               int32_t *eline, int32_t *ecol);
int buf_insertFile(_BUFFER *b, int32_t line, int32_t col, PS_FILE_Struct *f, int32_t *eline,
                   int32_t *ecol);
int buf_insertEx(_BUFFER *b, int32_t line, int32_t col, const uint16_t *text, int32_t bytes,
                 int32_t *eline, int32_t *ecol);
int buf_delete(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
int32_t buf_rewrap(_BUFFER *b, int32_t line, int32_t ignored);
_LINE *string_insert(_LINE *line, int32_t col, const uint8_t *bytes, int32_t n);
int buf_dup(const _BUFFER *source, _BUFFER *target);
int AlignCursor(_VIEW *v);
int AlignCursorEx(_VIEW *v);
void Update_View(_BUFFER *b, int32_t first, int32_t last, int32_t inserted);
void Update_All(void);
void Update_View_Ins(_BUFFER *b, int32_t line, int32_t col, int32_t dl, int32_t dc);
void Update_View_Del(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2);

/* Undo and redo. */
int Group_Undo(_BUFFER *b);
int buf_Undo(_BUFFER *b, int32_t *line, int32_t *col);
int buf_ReDo(_BUFFER *b, int32_t *line, int32_t *col);
void Process_UndoList(_BUFFER *b, _UNDO *chain, int32_t *line, int32_t *col);

/* Files. */
_BUFFER *Load_File(const char *name);
int InsertFile(_BUFFER *b, int32_t line, int32_t col, const char *path, int32_t *eline,
               int32_t *ecol);
int Save_File(_BUFFER *b, int remove_autosave, int cr);
int32_t SaveAll(int remove_autosave, int cr);
int32_t CopyToFile(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2, PS_FILE_Struct *f,
                   int cr);
int Clean_AutoSave_File(_BUFFER *b);
const char *AutoSave_FileName(const _BUFFER *b);
/* Writes every modified file buffer to its autosave name, where the next
 * load offers it, for a program told to end; the number written. */
int32_t Write_Recovery_Copies(int cr);
/* Writes the autosave file of every modified file buffer whose text
 * changed since its last copy, while editing: the copy is removed when the
 * buffer is saved, renamed or closed, and a crash leaves it for the next
 * load. The number written. */
int32_t Keep_Recovery_Copies(int cr);
const char *Backup_FileName(const _BUFFER *b, int n);
int Sync_FileTimeSize(_BUFFER *b);
int Reload_Buffer(_BUFFER *b);
int32_t ReloadAll(void);
int Rename_Buffer(_BUFFER *b, const char *name);
/* Test seam: the clock of the backup names (null puts time() back). */
void Backup_SetClock(int64_t (*clock)(void));

/* Memory and clipboard files. */
int PS_hugestringfile(const void *block, int32_t length, int32_t *slot);
int _PSHUGE_Read(PS_FILE_Struct *f);
int _PSClipboard_Read(PS_FILE_Struct *f);

#endif
