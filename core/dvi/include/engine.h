/* The typesetting engine binding: the engine library loaded from the
 * executable's folder, one wrapper per entry point, and the callbacks that
 * serve the engine's files from edit buffers. Everything runs on the GUI
 * thread; the engine calls the callbacks from inside its own calls. */
#ifndef ENGINE_H
#define ENGINE_H

#include <stdint.h>

#include <string>

#include "kernset.h"

struct _BUFFER;
struct DVIFile_Struct;

#define ENGINE_SLOTS 27

extern void *hInst;                   /* the library; null while none is loaded */
extern void *Procs[ENGINE_SLOTS];     /* entry points in slot order; null when missing */
extern int32_t TeXIsReady;            /* an engine was loaded and localized */
extern KernsetDVI_Struct *Engine_DVI; /* the engine's DVI record, null before localizing */

/* Loading. The name is a plain file name in the executable's folder. */
int LoadTeXDLL(const char *name);
/* TeX started on the document `file` (an absolute name) while the program
 * comes up, by the engine library `name` when it can (HeadStartTeX); the
 * first typesetting of that document takes the run over. 1 when started. */
int Engine_HeadStart(const char *name, const char *file);
int UnloadTeXDLL(void);
void *GetProcAddress(void *handle, const char *name);

/* The wrappers: 0 with a message when no engine or no entry point. */
int RunTeX(intptr_t a, intptr_t b);
int TeXState(intptr_t a);
int StartTeX(int32_t argc, const char *const *argv, TeXPause_Struct *pause);
int ContinueTeX(TeXPause_Struct *pause);
int StopTeX(void);
int InvalidatePages(const char *name, int32_t line);
int Set_SaveState(int32_t state);
int Setup_TCX(const char *name);
int RestartTeX(void);
int Set_Input_Procs(TeXOpenInput_Fn open, TeXInput_Fn input);
int Set_InputSeek_Proc(void *callback);
int Set_InputClose_Proc(void *callback);
int Enable_StdIn_Redirection(int32_t flag);
int Set_InputExists_Proc(TeXInputExists_Fn callback);
int Set_Output_Procs(TeXOpenOutput_Fn open, TeXOutput_Fn output);
int Set_OutputSeek_Proc(TeXOutputSeek_Fn callback);
int Set_OutputClose_Proc(TeXOutputClose_Fn callback);
int Enable_StdOut_Redirection(int32_t flag);
int Set_FileReVersion_Proc(TeXFileReVersion_Fn callback);
int Set_DVI_Procs(intptr_t a, intptr_t b, intptr_t c);
KernsetDVI_Struct *DVIBUF_Init(int32_t mode);
int32_t DVIBUF_Get(KernsetDVI_Struct *dvi, int64_t position, const uint8_t **at);
int GetTeXString(intptr_t a, intptr_t b, intptr_t c);
int GetTeXFontInfo(int32_t number, KernsetFont_Struct *info);
int CheckTeXCS(const char *name, int32_t length);
int SetTeXInterrupt(intptr_t a);
int Set_Error_Hook(TeXError_Fn callback);

/* TeX off the GUI thread (engine_async.cpp), when the engine offers it and
 * the program gave a wake-up call (any thread may call it; the program then
 * calls Engine_Poll on its GUI thread, between events). Runs go on while
 * keys are handled; their results are applied by Engine_Poll: outputs,
 * terminal and errors through the callbacks, then the pages synced, the
 * changed ones dropped from the page cache and the view repainted. */
extern Set_Async_Proc_Fn Engine_SetAsyncProc; /* optional entry points, null when missing */
extern PollTeX_Fn Engine_PollProc;
/* BibTeX or MakeIndex on the engine's files (optional entry point); the
 * document is typeset again. -1 without it. */
extern RunTeXTool_Fn Engine_ToolProc;
/* Texts read whole in one call (optional entry point), given the host's
 * TeXInputText_Proc when the engine is localized. */
extern Set_InputText_Proc_Fn Engine_SetInputTextProc;
/* The engine's notices (optional entry point), given Engine_Notice, which
 * posts them to the messages. */
extern Set_Notice_Proc_Fn Engine_SetNoticeProc;
void Engine_Notice(const char *text);
int Engine_RunTool(const char *program);
void Engine_SetWaker(void (*wake)(void));
int Engine_Async(void);
/* Bit 1: pages changed; bit 2: a run goes on. With wait, until the runs
 * the engine has to make are made. */
int Engine_Poll(int wait);
void Engine_Wait(void);
/* Whether a run goes on or is due. */
int Engine_Busy(void);
/* Whether a reader that wants more pages may wait for them now (the
 * program says no while it paints the screen); null: always. */
extern int (*Engine_MayWait)(void);
/* Gives the engine the waker when it is localized. */
void Engine_LocalizeAsync(void);
/* The trace's clock: the monotonic time in microseconds, wrapping (iclock
 * counts the process's processor time, every thread's). */
int32_t Engine_TraceClock(void);
/* With TILVEX_TRACE set: how long a step of applying a run held the GUI
 * thread since *mark (Engine_TraceClock ticks), on standard error when 2 ms
 * or more; *mark moves to now. */
void Engine_TraceStep(const char *what, int32_t *mark);
/* The Engine_TraceClock ticks the engine's file and error callbacks took, summed. */
extern int32_t Engine_HostTicks;

/* The pause record every caller fills the same way. */
TeXPause_Struct TeXPause(int32_t page);

/* Fills the DVI reader's engine hooks (its buffer, bytes and fonts). */
void Engine_InstallSeams(void);

/* The file callbacks over edit buffers. */
int TeXOpenInput_Proc(TeXFile_Struct *file);
int TeXInput_Proc(TeXFile_Struct *file, char *destination, int32_t capacity);
int64_t TeXInputText_Proc(TeXFile_Struct *file, char *destination, int64_t capacity);
const char *TeXInputExists_Proc(const char *name);
int TeXOpenOutput_Proc(TeXFile_Struct *file, int32_t position);
int TeXOutput_Proc(TeXFile_Struct *file, const char *text, int32_t length);
int TeXOutputSeek_Proc(TeXFile_Struct *file, int32_t position);
int TeXOutputClose_Proc(TeXFile_Struct *file, int32_t commit);
int TeXFileReVersion_Proc(const char *name, int32_t from, int32_t to, int32_t remove);
int Error_Hook_Proc(const char *name, int32_t line, int32_t column);
void State_Notifier(const char *text);

int Localize_TeX_Processor(void);
void Sync_DVI(DVIFile_Struct *document, int clear_fonts);
int IsBufferableFile(const char *name);
_BUFFER *TeXFile_Buffer(int32_t position);
void ShowTeXErrorBar(int flag);
void ShowSyncPreview(int flag);
/* Tells the engine where the buffer changed; installed in the edit shell. */
void InvalidateBuffer(_BUFFER *buffer);
void Engine_InstallEditShell(void);

/* Runs a shell command line: waiting (result: the wait status + 32) unless
 * wait is 0 or the line ends in '&' (result: the process id + 32); 0 when
 * nothing ran. Every child is reaped. */
int32_t SystemEx(const char *command, int32_t wait);
/* The shell module: `shell` ((command) flags -> result), refused in the
 * restricted state. */
struct XPS_Module_Struct;
extern const XPS_Module_Struct XPS_Windows;
/* The editor's message sink: szAppName (xrt.h), ": " and the text with
 * its detail (at most 255 characters), at the level its words or its
 * ESC r,g,b C colour give. */
int p_message(const char *text, const char *detail);
/* The process-wide message function: announces a change of DVI document or
 * painted page first, then passes the message to p_message. */
int VISTREL_message(const char *text, const char *detail);

/* The engine's operator module (tex.processor, tex.start, ...). */
extern const XPS_Module_Struct XPS_Generic;
int PSGEN_Init(void);
extern int32_t WinConf;
extern std::string szName; /* the file of the last tex.start */
/* The restart after tex.restart (Engine_Shell.ForceRefresh, which the
 * event bridge clears before each event), called by the event bridge. */
void Engine_Restart(void);

/* Recorded TeX errors, ordered by console line. */
struct TeXError_Struct {
  int32_t console_line;
  _BUFFER *buffer;
  int32_t line, column;
};
#define TEX_ERRORS_MAX 100
extern TeXError_Struct TeXError[TEX_ERRORS_MAX];
extern int32_t TeXErrorCount;
extern int32_t TeXErrorBar, SyncPreviewBar;
extern std::string TeXingState;

/* The page caret's stop-point index; -2 keeps the synchronisation bar. */
extern int32_t Engine_CaretIndex;

#endif
