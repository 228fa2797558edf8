/* Runtime utilities and diagnostics that every program of the system carries:
 * the one diagnostic call, the tracked allocator, timing, file and path
 * helpers, the executable's location and the UTF-8 conversions. */
#ifndef XRT_H
#define XRT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Diagnostics. */
typedef int (*MessageFunc)(const char *text, const char *detail);
int message(const char *text, const char *detail);
void SetMessageFunction(MessageFunc sink);
void SetMessagePrefix(const char *prefix);
int MessageBox_S(const char *text, const char *title);
/* The windowed program's name, the origin of its shell's messages: each
 * program but the editor sets it at its start ("Quillet" until then). */
extern const char *szAppName;

/* The shell's message box: 1 Yes/OK, 0 No, -1 Cancel. Without a window
 * system it writes the question to standard error and answers without
 * waiting: No for a Yes/No box, Cancel for OK/Cancel, OK for a plain box.
 * The windowed shell installs the real box; null puts the console one back. */
typedef int (*MessageBoxFunc)(const char *text, const char *caption, int yesno, int cancel,
                              int icon);
int iMessageBox(const char *text, const char *caption, int yesno, int cancel, int icon);
void SetMessageBoxFunction(MessageBoxFunc box);

/* Timing. */
int32_t iclock(void);
float iclock_ms(int32_t ticks);

/* Tracked allocator. */
void *_xmalloc(size_t size, const char *tag);
void _xfree(void *block, const char *tag);
void _xfreeAll(void);
char *xstrdup(const char *text);

/* Files and paths. */
uint32_t num(FILE *f, int n);
int32_t snum(FILE *f, int n);
int memicmp(const void *a, const void *b, size_t n);
const char *LastErr(void);
char *adjust_filename(char *path);
int deletefile(const char *name);
int renamefile(const char *oldname, const char *newname);
/* 0 when the folder exists or was made with its parents. The search
 * library's MkDirs (findel_ini.h) differs: an existing folder fails there. */
int MkDirs_R(char *path);
const char *GetExecutablePath(void);
const char *GetINIFile(void);

/* Replacing a file safely. SafeSave_Open makes a temporary file beside the
 * file that the path finally names (symbolic links are followed, so a link
 * stays a link), under a random name, with that file's mode and never a
 * wider one on the way (a new file: the umask's); every write, the sync
 * and the close are checked; SafeSave_Backup keeps the old file under a backup name by a
 * hard link, or a copy where links fail, replacing an older backup only
 * once the new one is complete; SafeSave_Commit renames the temporary file
 * over the file. Each answers 0, or -1 with errno set; the first failure
 * sticks, and SafeSave_Abort then removes the temporary file. */
typedef struct SafeSave_Struct {
  int fd;
  int error;  /* errno of the first failure, 0 while all went well */
  int exists; /* the file existed: it has a backup to make, and its mode */
  char *target;
  char *temp;
} SafeSave_Struct;
int SafeSave_Open(SafeSave_Struct *s, const char *path);
/* The same for a file a program makes by itself (a recovery copy, an
 * export's side file): the path is taken as named, a link or other
 * non-directory there is replaced, never followed, and only a regular
 * file of the user's own lends its mode. */
int SafeSave_OpenOwn(SafeSave_Struct *s, const char *path);
/* As SafeSave_OpenOwn for a file only its user may read (a recovery copy
 * of unsaved text): mode 0600, whatever the file there had. */
int SafeSave_OpenPrivate(SafeSave_Struct *s, const char *path);
int SafeSave_Write(SafeSave_Struct *s, const void *bytes, size_t n);
int SafeSave_Close(SafeSave_Struct *s);
int SafeSave_Backup(SafeSave_Struct *s, const char *backup);
int SafeSave_Commit(SafeSave_Struct *s);
void SafeSave_Abort(SafeSave_Struct *s);
/* The path at the end of a chain of symbolic links, allocated with malloc. */
char *SafeSave_Resolve(const char *path);
/* Test seam: the write call (null puts write(2) back). */
typedef long (*SafeWriteFunc)(int fd, const void *bytes, size_t n);
void SafeSave_SetWriteFunc(SafeWriteFunc func);

/* Unicode. UTF8_Decode is the one reader of UTF-8: the sequence at src
 * (count bytes there): its length, 1 to 4, with its code point in *code;
 * 0 when no well-formed sequence starts there (a continuation byte, a
 * byte no sequence begins with, a missing continuation byte, an overlong
 * form, a surrogate, past U+10FFFF); -1 when count ends a sequence that
 * is well formed so far. UTF8_UNITS lets surrogates pass: the 16-bit units
 * Unicode_to_UTF8 writes one by one read back. */
enum { UTF8_STRICT = 0,
       UTF8_UNITS = 1 };
int UTF8_Decode(const unsigned char *src, size_t count, uint32_t *code, int mode);
/* How many of the bytes, from the first, are well-formed UTF-8 (strict),
 * and whether all count bytes are. */
size_t UTF8_Prefix(const void *bytes, size_t count);
int UTF8_Valid(const void *bytes, size_t count);
/* UTF-8 to 16-bit units, at most outsize - 1 and a 0 unit: a character
 * past U+FFFF gives its low 16 bits (one unit a character), a byte that
 * begins no sequence stands for itself (its Latin-1 character), and a
 * character the end cuts off is dropped. */
int UTF8_to_Unicode(const unsigned char *src, int count, uint16_t *out, int outsize);
int Unicode_to_UTF8(const uint16_t *src, int count, unsigned char *out, int outsize);
int Unicode_to_UTF8_Length(const uint16_t *src, int count);
/* The character at src (count bytes, at least 1): its code and, in *len,
 * its bytes. A byte that begins no valid sequence (cut short, overlong, a
 * surrogate, past U+10FFFF) stands for itself: its Latin-1 character. */
uint32_t UTF8_Next_Lenient(const unsigned char *src, int count, int *len);
int ASCII_to_UTF8(const unsigned char *src, int len, const uint16_t *table, unsigned char *out,
                  int outsize);
int ASCII_to_UTF8_Length(const unsigned char *src, int len, const uint16_t *table);

int ATMForceExactWidth(void);
void longop(void);

#ifdef __cplusplus
}
#endif

#endif
