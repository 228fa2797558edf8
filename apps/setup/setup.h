/* The installer's headless core: set-up and options, the log, the package
 * index, marking, roots and disk space, the archive reader and the PFB
 * writer. The LZMA decoder's own header stays inside archive.cpp: its type
 * names clash with those of the window-system headers. */
#ifndef SETUP_H
#define SETUP_H

#include <limits.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

/* ---- Set-up state (one process, one run) ----
 * Folders and paths hold what the system allows (PATH_MAX); a longer one is
 * refused with a message, never cut. */
extern char Dst[PATH_MAX];
extern char *INIFile;
extern char *Setup_INI;
extern char *TEXMF_INI;
extern char texmfnetmap[PATH_MAX];
extern char Src[PATH_MAX];
extern char Dist_Root[PATH_MAX];
extern char Target[PATH_MAX];
extern int AutoDownload, ListDownload, TestDownload;
extern int Error_Count;
extern char TempDir[PATH_MAX];

int Setup_Init(void);
/* Setup_Init with the program path given: the upward search starts there. */
int Setup_Init_From(const char *program_path);
int Parse_Command_Line(const char *text, const char *source);

/* Message box kinds. */
enum { BOX_ERROR = 1,
       BOX_QUESTION = 2,
       BOX_WARNING = 3,
       BOX_INFO = 4 };

/* Copies fmt into out with every "%s" replaced by arg and "%%" by "%";
 * settings never act as printf formats. 0 when the result does not fit. */
int Format_Root(char *out, size_t size, const char *fmt, const char *arg);

/* ---- Failures and the run's status ----
 * Every error box and every reported failure counts; the process ends with
 * a non-zero status when any was counted or Error_Count is not 0. Without
 * a window (Setup_Headless, until the toolkit takes over the boxes) the
 * reports also go to standard error. */
extern int Setup_Failures;
extern int Setup_Headless;
/* iMessageBox that counts an error box as a failure. */
int Setup_Box(const char *text, const char *caption, int yesno, int cancel, int icon);
/* "ERROR: " and the text into the log, and to standard error when headless. */
void Setup_Say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Setup_Say, counted as a failure. */
void Setup_Fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- Log (SETUP.LOG) ----
 * Written a line at a time, so that it shows where a run that hangs is. */
extern FILE *Log;
void Open_Log(void);
void Log_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Log_Flush(void);
/* `message` of the compiled-in runtime: "prefix text" into the log. */
int Setup_Log_Message(const char *prefix, const char *text);

/* ---- Package index ---- */
enum { MAX_FILES = 10240,
       BASE_SLOTS = 8,
       MAX_FIXED = 1024 };

struct File_Struct {
  char *name; /* archive name, ".bkz" appended */
  char *dir;  /* directory in the distribution; "" for none */
  int marked;
  int revision;  /* index revision, at least 1 */
  int installed; /* installed revision; 0 = not installed */
  int state;     /* run state: 0 untouched, 1 installed, -1 removed */
  float size;    /* MB */
  int reserved;
  int bytes;      /* archive size in bytes */
  uint32_t crc;   /* CRC-32 of the archive */
  long pos;       /* index offset behind the package line */
  char *requires; /* comma-separated names without ".bkz"; "" for none */
};

extern File_Struct File[MAX_FILES];
extern int Files;
extern char *Base_List[BASE_SLOTS];
extern char Package_Base[PATH_MAX];
extern char *FixedFiles[MAX_FIXED];
extern int FixedFilesCnt;
extern int FixedCare;
extern int texmfnetpos_used;

int Load_NET_Files(void);
int Parse_Module_Opts(char *line, char **fields, int max);
void Add_FixedFiles(const char *list, int kind);
int IsFixedFile(int index);
void Reset_Files(void);
int GetInstalledPackageIinfo(const char *name, char *buffer, int size);
int SaveInstalledPackageIinfo(const char *name, const char *text);
/* Vestiges path of an archive (buffer of its own); "" when it cannot be built. */
const char *Vestiges_File(const char *name);

/* ---- Marking ---- */
/* A package name as its archive's: ".bkz" appended unless it ends so. */
std::string Archive_Name(const char *name);
int _Mark_File_with_Dependencies(const char *name, int force);
int Mark_File_with_Dependencies(const char *name, int force);
int Mark_Files_from_Section(const char *section, int force);

/* ---- Distribution root, destination roots, disk space ---- */
enum { MAX_ROOTS = 32 };
extern char Root_List[MAX_ROOTS][NAME_MAX + 1];
extern int Root_Cnt;
extern int DFree;
extern double Free;

int Is_Dist_Root(char *folder);
/* Set when the command line's -s names no distribution: the run does nothing. */
extern int Setup_Source_Refused;
const char *Find_Dist_Root(void);
void Save_Dist_Root(const char *text);
void Restore_Dist_Root(char *buffer, int size);
/* Maps the directory of a relative "\" path in place; 0 when the result
 * would leave the installation root or not fit (path unchanged). */
int MapDirectory(char *path, int size);
void Reset_Layout(void);
void RememberRoot(const char *path, int size);
int Compute_Free_Space(void);
int Free_KiB(uint64_t block_size, uint64_t blocks_available);
int Compute_Required_Size(void);
const char *Smart_Size(long bytes);
const char *Smart_KB(long kib);

/* ---- Safe names and output files ---- */
/* 1 when name is a relative path ("\" or "/" separators) with no "..",
 * "." or empty component and no drive. */
int Safe_Relative_Path(const char *name);
/* 1 when the first len characters are allowed in an archive member name
 * and the name is a safe relative path. */
int Check_Dst_File(const char *name, int len);
/* Opens root/relative for writing, creating missing folders; no component
 * may be a symbolic link. exclusive: the file must not exist yet; otherwise
 * an existing file is replaced by a new one, never written through. */
FILE *Setup_Open_Output(const char *root, const char *relative, int exclusive);
/* A file written whole or not at all: a temporary file in the destination
 * folder (reached as by Setup_Open_Output) that Commit renames over
 * root/relative and Abort removes. */
struct Setup_Output {
  FILE *file;
  int dir;
  char temp[40];
  char name[256];
};
int Setup_Output_Open(Setup_Output *out, const char *root, const char *relative);
int Setup_Output_Commit(Setup_Output *out);
void Setup_Output_Abort(Setup_Output *out);
/* Makes the private download folder (mode 0700, unpredictable name) below
 * TempDir and stores it in Src; 0 on failure. Once made, it is reused. */
int Make_Download_Folder(void);
/* Removes what runs that are gone left behind: partial files in the
 * folders their journals list, and their download folders. */
void Setup_Remove_Leftovers(void);
/* Removes this run's download folder with its archives, and its journal. */
void Setup_Clean_Up(void);

/* ---- Progress dialog ----
 * The operations see the dialog through this table; the program fills it
 * with the toolkit's dialog, tests with a recorder. Every call accepts a
 * null dialog. update: a null message keeps the text; 0 when the user
 * pressed the abort button. */
struct Progress_Struct {
  int (*update)(Progress_Struct *self, int percent, const char *message);
  void (*pulse)(Progress_Struct *self, const char *message);
  void (*resume)(Progress_Struct *self);
  void (*show)(Progress_Struct *self);
  void (*destroy)(Progress_Struct *self);
};
/* Makes the dialog of an operation (title "Kwrohz IzE Setup"); null: none. */
extern Progress_Struct *(*New_Progress)(const char *title, const char *message);
int Progress_Update(Progress_Struct *p, int percent, const char *message);
void Progress_Pulse(Progress_Struct *p, const char *message);
void Progress_Resume(Progress_Struct *p);

/* ---- The run ---- */
/* The arguments after the program's own joined into one command text, an
 * argument holding a blank in double quotes; nothing is left out. */
std::string Command_Line(int argc, const char *const *argv);
/* Set-up, the options and the selected operation; the application object
 * calls it once the toolkit is ready. The program's exit status: 1 when
 * set-up found no control file or anything failed, else 0. The download
 * folder and the run's partial files are gone when it returns; those that
 * earlier runs left behind are removed at its start. */
int Setup_Run(int argc, const char *const *argv);
/* The valid options, one a line, for the unknown-option report. */
extern const char Setup_Usage[];

/* ---- Operations ---- */
/* Effective administrator rights: -1 asks the system (tests set 0 or 1). */
extern int Setup_Elevated;
/* A transfer ends after this many seconds below the slowest rate, or
 * after the floor plus its size at that rate (tests shorten both). */
extern long Setup_Slow_Seconds, Setup_Deadline_Floor;
int Process_Auto_Action(int show);
int Auto_Download(Progress_Struct *dialog, const char *target);
int List_Download(Progress_Struct *dialog, const char *section);
int Test_Download(Progress_Struct *dialog, int flag);
int Download_Marked_Files(Progress_Struct *dialog, int count);
long wxGet(Progress_Struct *dialog, int start, int end, const char *url, const char *path,
           long expected, uint32_t *checksum, int flag);
/* The archive of package index to install, its size and CRC verified. */
int Find_File(int index, std::string *path, int flag);
/* CRC-32 of a file; 0 with *ok clear when it cannot be read. */
uint32_t File_CRC32(const char *path, long *size, int *ok);
int CRC_Count(int byte);
int CRC_File(int byte);
extern uint32_t Total_CRC, File_CRC;

/* ---- Installation and removal ---- */
extern char *Vestiges;
extern int Out_of_texmf, Was_Removed;
int Install_Files(Progress_Struct *dialog, int flag);
int Unpack(Progress_Struct *dialog, int start, int end, const char *archive, const char *root,
           int tar);
int Remove_Object(const char *name);
void Make_Vestiges(const char *path);
/* Deletes root/relative without following links on the way; 0 on failure. */
int Setup_Remove_Output(const char *root, const char *relative);
/* Removes the folders of root/relative that are empty now, deepest first,
 * below its first component. */
void Setup_Remove_Empty_Folders(const char *root, const char *relative);

/* ---- INI updates and file databases ---- */
void Realize_INI_Update(const char *file, const char *section);
/* Puts back what the updates recorded in a vestiges file had changed. */
void Undo_INI_Update(const char *vestiges);
/* std::string form of Format_Root. */
std::string Format_Root_String(const std::string &fmt, const std::string &arg);
/* Makes again the ls-R file of every root the run changed (Root_List). */
void Setup_Windows_Environment(void);
/* The roots recorded so far, written down until their ls-R is made; the
 * roots an earlier run left so, taken into Root_List. */
void Setup_Note_Pending_Roots(void);
void Setup_Take_Pending_Roots(void);
/* Writes the ls-R file of folder (the first line, "/dev/null", the listing). */
int Write_LsR(const char *folder, const char *lsr_path);

/* ---- Archive reader ---- */
struct XFILE_Struct;
XFILE_Struct *xopen(const char *path, int compressed);
XFILE_Struct *xfopen(FILE *file, long size, int compressed);
int xread(XFILE_Struct *x, void *buffer, int count);
int xclose(XFILE_Struct *x);
const char *xerror(XFILE_Struct *x);
FILE *xfile(XFILE_Struct *x);
long xtell(XFILE_Struct *x);
uint32_t read_pfb_size(XFILE_Struct *x);
long otol(const char *text, int length);

/* One record of an archive's content. */
struct Archive_Record_Struct {
  uint32_t time;
  uint32_t size;
  char name[256];
};
/* 1 with a record, 0 at the archive's end, -1 after an error (logged). */
int Read_Archive_Record(XFILE_Struct *x, Archive_Record_Struct *record);
int Copy_gz(XFILE_Struct *x, int, int, long size, FILE *out);

/* ---- Type 1 fonts written as PFB ---- */
int Encrypt_PFB(XFILE_Struct *x, int, int, long size, FILE *out);
void eexec_byte(int plain);
int bbputc(int byte);
void bbputs(const char *text);
void Clear_BBuf(void);
int Dump_BBuf(int type, FILE *out);
void write_pfb_header(FILE *out, uint32_t length, int type);
void write_pfb_size(uint32_t length, FILE *out);

#endif
