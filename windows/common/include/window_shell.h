/* What the document windows share with the shell around them: the state
 * the event bridge and the windows both read, the numbers PostScript gives
 * keys, and the shell's calls the windows make, headless until the shell
 * fills them at start. Everything runs on the main thread. */
#ifndef WINDOW_SHELL_H
#define WINDOW_SHELL_H

#include <stdint.h>

#include <string>

struct _VIEW;
class wxWindow;

extern int32_t InPrinting;   /* the page view prints or exports */
extern int32_t TeXIsRunning; /* an engine call runs */
extern int32_t TeXRunCount;
extern int32_t Clock_Show; /* timing lines of the bridge */
extern int32_t Clock_Base; /* processor clock at the last event */
/* Set by PostScript's "KeyDown" for a key it did not handle: the key code
 * in the low 8 bits, the modifiers above (the option "UndefinedKey"). */
extern int32_t UndefinedKey;

/* Whether the toolkit's windows run: an application object of the windowed
 * kind exists (the viewer's windowless mode has only the toolkit's base,
 * without a display). */
bool Toolkit_Windows(void);

int Key(int code);
/* The tab title of a buffer's file name. */
std::string Tab_Title(const char *name);

struct WindowShell_Seams {
  /* The event bridge into PostScript (see ScrEvent): answers the
   * procedure's error code, 0 when ignored, 1 when pended or refused. */
  int (*ScrEvent)(_VIEW *view, const char *name, int code, intptr_t a1, intptr_t a2, intptr_t a3,
                  intptr_t a4);
  /* A command line for the running program, as from another instance. */
  int (*Parse_Command_Line)(const char *text);
  /* The progress dialog of a long job. */
  int (*Progress_Start)(const char *title);
  int (*Progress_Message)(const char *text, int value);
  int (*Progress_End)(void);
  void (*Show_Math_Toolbar)(int flag);
  void (*SetBarText)(int bar, int id, const uint8_t *text, int len, int flags);
  /* A page view made (made 1) or going (0): the one the shell reaches. */
  void (*Page_View)(wxWindow *view, int made);
  /* The progress dialog of a job the user may stop (an export, a print, a
   * page image): as Progress_Start, with a Cancel button. */
  int (*Progress_StartJob)(const char *title);
  /* Lets the job's dialog take the user's events: 0 once Cancel was
   * pressed, else 1 (and 1 without a dialog). */
  int (*Progress_Going)(void);
};
/* Installs answers; a null member keeps the headless one. */
void WindowShell_SetSeams(const WindowShell_Seams &seams);
extern WindowShell_Seams WindowShell;

/* The event bridge with the arguments a window leaves out as 0. */
inline int Shell_Event(_VIEW *view, const char *name, int code, intptr_t a1 = 0, intptr_t a2 = 0,
                       intptr_t a3 = 0, intptr_t a4 = 0) {
  return WindowShell.ScrEvent(view, name, code, a1, a2, a3, a4);
}

#endif
