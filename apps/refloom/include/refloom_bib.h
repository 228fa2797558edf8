/* The bibliography model: two process-wide name tables, the records of one
 * .bib file, and loading, saving and checking them. Values are kept in the
 * internal form: literal bytes, and a macro reference as 0x02 name 0x05. */
#ifndef REFLOOM_BIB_H
#define REFLOOM_BIB_H

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

enum {
  BIB_MACRO_OPEN = 0x02,
  BIB_MACRO_CLOSE = 0x05,
  BIB_MAX_TYPES = 128,
  BIB_MAX_FIELDS = 512,
  BIB_MAX_FILES = 64,
  BIB_TEXT_SIZE = 8192,  // Messages and Preamble buffers
};
// The largest file loaded; a larger one is refused by its size, unread.
const int64_t BIB_FILE_MAX = (int64_t)64 << 20;

extern char *TypeTable[BIB_MAX_TYPES];
extern int32_t TypeCnt;
extern char *FieldTable[BIB_MAX_FIELDS];
extern int32_t FieldCnt;

struct Record_Field {
  int32_t Field;  // index into FieldTable
  char *Value;
};

struct Record_Struct {
  Record_Struct *Next;
  int32_t Type;  // index into TypeTable
  char *Key;
  int32_t Count;
  Record_Field *Fields;  // in the same block as the record
};

struct Macro_Struct {
  Macro_Struct *Next;
  char *Name;
  char *Value;
};

struct Comment_Struct {
  Comment_Struct *Next;
  char *Text;
  int Raw;  // text that stood outside any entry: written back as it is
  // Where raw text stood: after this many macros and entries.
  int32_t MacrosBefore, EntriesBefore;
};

struct BibFile_Struct {
  int Reused;
  char *Path;
  int ReadOnly;
  int Modified;
  int BackupDone;
  char *Name;
  Macro_Struct *Macros;
  Record_Struct *Entries;
  Comment_Struct *Comments;
  int32_t ErrorCnt;
  int32_t WarningCnt;
  char *Messages;  // BIB_TEXT_SIZE bytes from the first message on
  char Preamble[BIB_TEXT_SIZE];
  // The file as loaded or last saved, so that a save never replaces what
  // another program wrote meanwhile.
  int DiskKnown;
  int64_t DiskTime, DiskTimeNs, DiskSize;
  // The file itself, by device and inode, and whether its name was a link.
  uint64_t DiskDev, DiskIno;
  int DiskLink;
};
// Records the file's present identity, time and size as the one loaded or
// saved.
void Bib_Note_Disk(BibFile_Struct *file);
// The same from a stat taken of the path before it was read.
void Bib_Note_Stat(BibFile_Struct *file, const struct stat *st);

struct Record_Index_Struct {
  Record_Struct *Record;
  int32_t File;
};

// Name tables. Both return -1 (after a message) when a new name does not fit.
void Init_Types(void);
int32_t Add_Type(const char *name);
int32_t Add_Field(const char *name);

Record_Struct *Add_Empty_Entry(BibFile_Struct *file, const char *key, const char *type,
                               const char *section, int all);
void Free_Entry(Record_Struct *entry);
void Free_String(Macro_Struct *macro);
void Free_Comment(Comment_Struct *comment);
void Free_BibFile(BibFile_Struct *file);
const char *stristr(const char *text, const char *pattern);
int Match_Entry(const Record_Struct *entry, const char *text);

// Loading.
extern BibFile_Struct *Cur_Bib;
extern int Bib_TraceOutput;  // the per-entry trace on standard output
void Initialize_BibLoader(void);
BibFile_Struct *Load_BibFile(const char *path);
// Why the last load that failed did, "" when the file was not found.
const char *Bib_Load_Error(void);
void Bib_Error(const char *class_name, int errclass, const char *filename, int line,
               const char *item_desc, int item, const char *text);

// Saving.
int Save_BibFile(BibFile_Struct *file);
// Why the last save that failed did: the system's reason.
const char *Bib_Save_Error(void);
void Write_String(const char *value, FILE *stream);
const char *Backup_FileName(const BibFile_Struct *file, int n);
void MkDirsForFile(const char *path);
// Test seams: the clock that names backups, and the write call of a save.
typedef ssize_t (*BibWriteFunc)(int fd, const void *data, size_t size);
void Bib_SetClock(time_t (*clock)(time_t *));
void Bib_SetWriteFunc(BibWriteFunc write_func);

// Validation.
int Valid_Key(char *name);
int Correct_Key(char *name);
const char *Valid_String(const char *value);

#endif
