/* The typesetting engine's interface, shared by the host (core/dvi/engine*)
 * and our engine library (core/kernset). Records that crossed
 * as 32-bit words hold pointers here, so they are typed structs. The host
 * resolves the entry points by name; these types say what each expects. */
#ifndef TILVEX_KERNSET_H
#define TILVEX_KERNSET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pause condition: the engine pauses once page `page` (from 0) is
 * finished. The host sets first to -1 and last to -1000000. */
struct TeXPause_Struct {
  int32_t first;
  int32_t reserved1, reserved2;
  int32_t page;
  int32_t last;
};

/* The engine's name of a file it reads or writes. */
struct TeXName_Struct {
  int32_t version; /* output version number */
  char name[4096];
};

/* The most lines of an output the engine hands to the host: what an edit
 * buffer holds. A longer output stays in the engine's folder, listed. */
#define KERNSET_OUTPUT_LINES 261888

/* One file the engine opens; handed to the host's callbacks. */
struct TeXFile_Struct {
  uint8_t engine0, engine1;
  char stream;   /* 's' for the terminal */
  uint8_t bound; /* output: 1 not yet bound to a buffer, 2 bound (set by the host) */
  TeXName_Struct *name;
  void *engine_data;
  void *buffer;     /* the host's edit buffer serving the file */
  int32_t served;   /* 1 when a buffer serves it */
  int32_t position; /* input: next physical line; output: characters written */
};

/* The engine's DVI of the pages typeset so far: preamble and pages, no
 * postamble. Owned by the engine, valid until its next call. */
struct KernsetDVI_Struct {
  int32_t header_mark; /* kept by the host */
  int32_t pages;
  int64_t bytes;
  int32_t *page_offsets; /* pages + 1 */
  int32_t *count0;       /* pages + 1 */
  int32_t run_state;     /* 0 finished, 1..9 paused and a ContinueTeX adds a page */
  uint32_t num, den, mag;
  int32_t font_mark;   /* fonts at or above it may be defined again after a restart */
  char **color_stacks; /* pages entries, each null or the stack at the page's start */
  char **backgrounds;
};

struct KernsetFont_Struct {
  int32_t reserved;
  uint32_t checksum;
  int32_t design_size;
  int32_t scaled_size;
  char name[64];
};

typedef int (*TeXOpenInput_Fn)(TeXFile_Struct *file);
typedef int (*TeXInput_Fn)(TeXFile_Struct *file, char *destination, int32_t capacity);
typedef const char *(*TeXInputExists_Fn)(const char *name);
typedef int (*TeXOpenOutput_Fn)(TeXFile_Struct *file, int32_t position);
typedef int (*TeXOutput_Fn)(TeXFile_Struct *file, const char *text, int32_t length);
typedef int (*TeXOutputSeek_Fn)(TeXFile_Struct *file, int32_t position);
typedef int (*TeXOutputClose_Fn)(TeXFile_Struct *file, int32_t commit);
typedef int (*TeXFileReVersion_Fn)(const char *name, int32_t from, int32_t to, int32_t remove);
typedef int (*TeXError_Fn)(const char *name, int32_t line, int32_t column);

/* The 27 entry points, in the host's slot order. StartTeX's vector holds
 * options ("-fmt=latex", "-docdir=FOLDER" for the document's own folder)
 * and last the main file's name, which is always a name, never an option. */
typedef int (*RunTeX_Fn)(intptr_t, intptr_t);
typedef int (*TeXState_Fn)(intptr_t);
typedef int (*StartTeX_Fn)(int32_t argc, const char *const *argv, TeXPause_Struct *pause);
typedef int (*ContinueTeX_Fn)(TeXPause_Struct *pause);
typedef int (*StopTeX_Fn)(void);
typedef int (*InvalidatePages_Fn)(const char *name, int32_t line);
typedef int (*Set_SaveState_Fn)(int32_t state);
typedef int (*Setup_TCX_Fn)(const char *name);
typedef int (*RestartTeX_Fn)(void);
typedef int (*Set_Input_Procs_Fn)(TeXOpenInput_Fn open, TeXInput_Fn input);
typedef int (*Set_InputSeek_Proc_Fn)(void *callback);
typedef int (*Set_InputClose_Proc_Fn)(void *callback);
typedef int (*Enable_StdIn_Redirection_Fn)(int32_t flag);
typedef int (*Set_InputExists_Proc_Fn)(TeXInputExists_Fn callback);
typedef int (*Set_Output_Procs_Fn)(TeXOpenOutput_Fn open, TeXOutput_Fn output);
typedef int (*Set_OutputSeek_Proc_Fn)(TeXOutputSeek_Fn callback);
typedef int (*Set_OutputClose_Proc_Fn)(TeXOutputClose_Fn callback);
typedef int (*Enable_StdOut_Redirection_Fn)(int32_t flag);
typedef int (*Set_FileReVersion_Proc_Fn)(TeXFileReVersion_Fn callback);
typedef int (*Set_DVI_Procs_Fn)(intptr_t, intptr_t, intptr_t);
typedef KernsetDVI_Struct *(*DVIBUF_Init_Fn)(int32_t mode);
typedef int32_t (*DVIBUF_Get_Fn)(KernsetDVI_Struct *dvi, int64_t position, const uint8_t **at);
typedef int (*GetTeXString_Fn)(intptr_t, intptr_t, intptr_t);
typedef int (*GetTeXFontInfo_Fn)(int32_t number, KernsetFont_Struct *info);
typedef int (*CheckTeXCS_Fn)(const char *name, int32_t length);
typedef int (*SetTeXInterrupt_Fn)(intptr_t);
typedef int (*Set_Error_Hook_Fn)(TeXError_Fn callback);

/* Beyond the 27, optional: TeX's runs off the host's thread. The host
 * gives a wake-up call that any thread may call; from then on the calls
 * that typeset start a run and return, and the host polls on its own
 * thread, where the engine makes the callbacks a run needs and applies a
 * run that ended. PollTeX's result: bit 1 the record changed, bit 2 a run
 * goes on; with wait it returns when no run goes on. */
typedef int (*Set_Async_Proc_Fn)(void (*wake)(void));
typedef int (*PollTeX_Fn)(int32_t wait);

/* Optional: runs "bibtex" or "makeindex" on the document's files as the
 * engine keeps them, from an argument vector in its own folder; what it
 * makes (.bbl, .ind) is read by the runs from then on, and the document is
 * typeset again at once. Its output reaches the terminal before that run's.
 * The result: the program's exit status, 256 when it could not run or was
 * ended, -1 for another name or before a document. */
typedef int (*RunTeXTool_Fn)(const char *program);

/* Optional: a file the host opened for input (TeXOpenInput_Fn) read whole
 * in one call, as TeXInput_Fn's lines would give it, each followed by a
 * line feed. The answer is the text's length from the file's position on
 * (-1: nothing to read); only when it fits in capacity is it written and
 * the position moved to the end. */
typedef int64_t (*TeXInputText_Fn)(TeXFile_Struct *file, char *destination, int64_t capacity);
typedef int (*Set_InputText_Proc_Fn)(TeXInputText_Fn callback);

/* Optional: a warning of the engine's for the host's messages (one line),
 * at most one a run, made on the host's thread. */
typedef void (*TeXNotice_Fn)(const char *text);
typedef int (*Set_Notice_Proc_Fn)(TeXNotice_Fn callback);

/* Optional: TeX started on a LaTeX file (an absolute name) as it is on
 * disk, before the host is ready to serve it. The first StartTeX of that
 * document (format latex, no translation, the file's folder as -docdir)
 * takes the run over when the host serves the same text; any other start
 * ends it. 1 when TeX was started. */
typedef int (*HeadStartTeX_Fn)(const char *path);

#ifdef __cplusplus
}
#endif

#endif
