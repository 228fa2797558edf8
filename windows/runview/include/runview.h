/* The console: a pane that runs queued command lines one at a time as
 * child processes and shows what they print, each line in the colour of
 * its message class. A worker thread per console reads the child's output
 * into a ring of lines; everything else runs on the GUI thread. */
#ifndef RUNVIEW_H
#define RUNVIEW_H

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "console_ring.h"

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/thread.h>
#include <wx/timer.h>

class RUNView;
class wxCheckBox;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxFontPickerCtrl;
class wxFontPickerEvent;
class wxSpinCtrl;
class wxSpinEvent;

/* Ids the console posts to its parent: a child runs, none runs, none runs
 * and the last one printed error lines. */
enum { RUNVIEW_ENDED = 5999,
       RUNVIEW_RUNNING = 6000,
       RUNVIEW_ENDED_ERRORS = 6001 };

/* One queued command line and whom to tell when it ends. */
struct CommandRec {
  CommandRec *next;
  int32_t window;  /* window id to notify, 0 none */
  int32_t command; /* the menu command id it gets */
  std::string text;
};

/* The worker: starts a child on the GUI thread, reads its output on its
 * own thread. Every field below is handed over under the console's
 * Mutex. */
class MyThread : public wxThread {
 public:
  explicit MyThread(RUNView *console);
  ~MyThread() override;
  /* Starts `command` under the shell; 1 when the child runs. */
  int StartProcess(const char *command);
  /* Ends the running child's process group: SIGTERM now, SIGKILL from
   * the console's timer after a grace time. 0 when no child runs. */
  int KillProcess();
  /* The SIGKILL of KillProcess once grace_ms have passed since its
   * SIGTERM (the console's timer asks). */
  void Kill_Late(int64_t grace_ms);
  /* Writes typed bytes to the child's standard input; the bytes taken, -1
   * when no child runs or it takes no more now. With `echo`, bytes taken
   * whole are shown in the console before the child can answer them. */
  int Write(const char *bytes, int n, bool echo = false);
  /* Asks the worker to end (it kills a running child) and wakes it. */
  void Quit();
  /* Wakes the worker from its wait. */
  void Wake();
  ExitCode Entry() override;

  int32_t Running = 0;  /* 1 from a start until the end line is in the ring */
  int Stream = -1;      /* read end of the child's output, -1 none */
  int Input = -1;       /* write end of the child's input, -1 none */
  pid_t Pid = 0;        /* the child (and its group) until it is reaped */
  int64_t KillTime = 0; /* when SIGTERM went, ms of the steady clock; 0 none */
  int KillSent = 0;
  int QuitFlag = 0;
  RUNView *Console;
  /* The shell that runs command lines (a test may name one that is not
   * there). */
  static const char *Shell;
  static int64_t Now();

 private:
  void Finish_Child(bool quitting);
  int wake[2] = {-1, -1};
};

class RUNView : public wxControl, public ConsoleRing {
 public:
  RUNView(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
          const wxSize &size = wxDefaultSize);
  ~RUNView() override;

  void Queue_Command(const char *text) { Queue_Command_Ex(text, 0, 0); }
  /* Any thread. The text is copied. */
  void Queue_Command_Ex(const char *text, int window, int command);
  /* The next queued command's text, null when none; the record stays
   * CurCommand until the next call. */
  const char *Get_Command();

  /* Appending to the ring; any thread. Add_Str gives its bytes `cls`. */
  void Add_Char(int ch);
  void Add_Bytes(const char *bytes, size_t n);
  void Add_Str(const char *text, int cls);
  /* The ring's, under Mutex. */
  void Allocate_History_Pool(int lines);
  void Calculate_Cell();
  void Update_Scroll_Bars(int refresh);
  void Scroll(int orientation, int mode, int count);
  void RestoreSettings();
  void SaveSettings();
  /* All lines, oldest first: to a file (through a temporary file and a
   * rename; 0 when it could not be written) or, with no path, to the
   * clipboard. */
  int Save_Messages(int mode, const char *path);
  int PickFont();
  void OnKill(wxCommandEvent &event);

  /* The ring's line k (0 the newest) shown at a window row, -1 none. */
  int Line_At(int y);
  /* The file and line of the error line shown at y; false for others. */
  bool Error_Place_At(int y, std::string *file, int *line);
  /* Where a double click or the menu's "Go to Error" on an error line
   * goes: the program opens the file at the line (a name relative to the
   * folder the command ran in). Null: errors are not followed. */
  static void (*Jump_Hook)(const char *file, int line);

  /* A colour slot as the toolkit's colour. */
  wxColour Colour(int slot) const;

  int32_t WheelRest = 0;
  wxTimer Timer;
  /* Starts the sleeping tick again; any thread. */
  void Wake_Tick();
  std::atomic<bool> Tick_Asleep{false};
  wxFont Font;
  int32_t CellWidth = 10, CellHeight = 10, Margin = 10;
  int32_t CaretWidth = 2, CaretHeight = 10;
  int32_t CloseOnExit = 1, AutoKillChild = 1;
  wxMutex Mutex{wxMUTEX_RECURSIVE};
  int32_t CaretX = 0, CaretY = -20;
  CommandRec *QueueHead = nullptr, *QueueTail = nullptr, *CurCommand = nullptr;
  int32_t LastState = -1;
  int32_t SignalWindow = 0, SignalCommand = 0;
  MyThread *Thread = nullptr;

 private:
  void OnKeyDown(wxKeyEvent &event);
  void OnKeyUp(wxKeyEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnMouseWheel(wxMouseEvent &event);
  void OnMouseEvent(wxMouseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnPaint(wxPaintEvent &event);
  void OnEraseBackground(wxEraseEvent &event);
  void OnScroll(wxScrollWinEvent &event);
  void OnTimerEvent(wxTimerEvent &event);
  void OnShow(wxShowEvent &event);
  void OnCopy(wxCommandEvent &event);
  void OnSaveAs(wxCommandEvent &event);
  void OnAbout(wxCommandEvent &event);
  void OnClose(wxCommandEvent &event);
  void OnSettings(wxCommandEvent &event);
  void OnGotoError(wxCommandEvent &event);
  int32_t MenuRow = -1; /* the row the context menu opened on */
  wxDECLARE_EVENT_TABLE();
};

/* The console's settings dialog; font and colours change live, Cancel
 * puts them back, OK takes the switches and the history and saves. */
class RUNView_Props : public wxDialog {
 public:
  explicit RUNView_Props(RUNView *console);

  RUNView *Console;
  wxFontPickerCtrl *FontPicker = nullptr;
  wxColourPickerCtrl *ColorPickers[256] = {};
  wxSpinCtrl *HistorySpin = nullptr;
  wxCheckBox *AutoKillBox = nullptr;
  wxCheckBox *CloseOnExitBox = nullptr;
  wxFont SavedFont;
  uint32_t SavedColors[256] = {};
  int32_t SavedCount = 0;
  int32_t History;

 private:
  void OnOK(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnBuffserChanged(wxSpinEvent &event);
  void OnFontChanged(wxFontPickerEvent &event);
  void OnAutoKillChanged(wxCommandEvent &event);
  void OnSetColor(wxColourPickerEvent &event);
  wxDECLARE_EVENT_TABLE();
};

/* Bytes of console text as the toolkit's text: UTF-8 where it is valid,
 * any other byte as the Latin-1 character of its value; for painting,
 * control bytes as blanks. */
wxString RUNView_Text(const char *bytes, size_t n, bool painting = true);

#endif
