/* The document windows a program links, for the shell to make and reach
 * them by. Each window library fills its members as it joins the program:
 * the console and the source window by being linked (their libraries keep
 * the joining object in every program), the page view in RaDEvor_Install.
 * A null member: the program has no such window. Main thread only. */
#ifndef DOC_WINDOWS_H
#define DOC_WINDOWS_H

struct _VIEW;
struct EditShell_Struct;
class wxAuiManager;
class wxWindow;

struct DocWindows_Struct {
  /* The console, and a command queued on one (target and signal 0, or as
   * the console's Queue_Command_Ex takes them). */
  wxWindow *(*Console)(wxWindow *parent);
  void (*Queue_Command)(wxWindow *console, const char *command, int target, int signal);
  /* A source window of a view; the view a window shows (null: it is no
   * source window); the edit shell's members the source windows answer. */
  wxWindow *(*Source)(wxWindow *parent, _VIEW *view, wxAuiManager *manager);
  _VIEW *(*Source_View)(wxWindow *window);
  void (*Source_Shell)(EditShell_Struct *shell);
  /* The page view, and the shell's calls into it (orient: wxVERTICAL or
   * wxHORIZONTAL). */
  wxWindow *(*Page)(wxWindow *parent, wxAuiManager *manager);
  void (*Scroll)(int orient, int amount, int flag);
  void (*SetEditingMode)(int flag);
  int (*EditingMode)(void);
  void (*App_Print)(int which);
  void (*App_PrintSetup)(void);
};
/* All null before any code runs, so a window may join from its library's
 * static initialisation. */
extern DocWindows_Struct DocWindows;

#endif
