/* The organizer's windows: the word list, the panel (tree and search side),
 * the main frame with its Help menu and status bar, and the application
 * object with one instance per user and the command channel. Only the
 * organizer's own binaries link them: the word list registers the toolkit
 * class name "QListBox", as the bibliography editor's list does. */
#ifndef DOCARIUM_UI_H
#define DOCARIUM_UI_H

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/snglinst.h>
#include <wx/splitter.h>
#include <wx/srchctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/vlbox.h>

#include "docarium.h"

class MyServer;

enum {
  ID_SPLITTER = 6000,
  ID_TREE = 6001,
  ID_OPENDOC = 6003,
  ID_SEARCH = 6004,
  ID_INDEX = 6005,
  ID_TARGETS = 6006,
  ID_GOTO = 6007,
  ID_INTERNET = 6008,
};

/* The word list: every word of the index, drawn on demand from the core's
 * list, which it owns. */
class QListBox : public wxVListBox {
 public:
  QListBox() { Init(); }
  QListBox(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
  ~QListBox() override;
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
  int Fill_WordIndex() { return WordList_Fill_WordIndex(&Core); }
  int32_t Search(const char *text, int exact) const { return WordList_Search(&Core, text, exact); }
  virtual wxString GetString(int position) const;

  WordList Core;

 protected:
  void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;

 private:
  void Init();
  wxDECLARE_DYNAMIC_CLASS(QListBox);
};

/* The panel: the document tree on the left, the search side on the right.
 * While it lives the core's window calls act on it. */
class Docarium : public wxSplitterWindow {
 public:
  Docarium(wxWindow *parent, const wxPoint &pos, const wxSize &size);
  ~Docarium() override;

  wxTreeCtrl *Tree = nullptr;
  wxSearchCtrl *SearchBox = nullptr;
  QListBox *IndexBox = nullptr;
  wxListBox *TargetBox = nullptr;
  wxButton *GoToButton = nullptr;
  wxSplitterWindow *Splitter = nullptr;
  // The location texts' own bytes, one per row of TargetBox.
  std::vector<std::string> Locations;

  void OnTreeActivate(wxTreeEvent &event);
  void OnIndexChanged(wxCommandEvent &event);
  void OnOpenDoc(wxCommandEvent &event);
  void OnTargetChanged(wxCommandEvent &event);
  void OnTargetActivate(wxCommandEvent &event);
  void OnSearch(wxCommandEvent &event);
  void OnGotoTarget(wxCommandEvent &event);
  void OnSahsMoved(wxSplitterEvent &event);

 private:
  wxDECLARE_EVENT_TABLE();
};

/* The panel built last, while it lives. */
Docarium *Docarium_Panel(void);

/* Text of the core (the locale's multibyte form) for the windows: through
 * Latin-1 when the locale cannot convert it, never empty for a non-empty
 * text. */
wxString Docarium_Text(const char *bytes);

namespace organizer {
/* The organizer's buttons: always a plain text button of the default size;
 * the picture and the size are ignored, an empty tooltip sets none. */
wxButton *Create_Button(wxWindow *parent, int id, const char *label, const char *image,
                        const wxString &tooltip, const wxSize &size);
}  // namespace organizer

class MyFrame : public wxFrame {
 public:
  explicit MyFrame(const char *title);
  ~MyFrame() override;
  Docarium *Panel = nullptr;
  // The status line of the catalogue's counts.
  wxString Counts() const;

  void OnQuit(wxCommandEvent &event);
  void OnAbout(wxCommandEvent &event);
  void OnInternet(wxCommandEvent &event);
  void OnHelp(wxCommandEvent &event);
  // While started programs run, one that ends with a failure is said in
  // the status line.
  void WatchStarted();

 private:
  void OnStartedEnded(wxTimerEvent &event);
  wxTimer Started_{this};
  wxDECLARE_EVENT_TABLE();
};

extern MyFrame *wxTheFrame;
extern const char *Frame_Title;

/* A whole command line (a word, a keyword or a "." command) opened as a
 * topic; the source only names the caller. Restores an iconized window. */
int Parse_Command_Line(const char *text, const char *source);

/* The command channel's hook: the receiver raises its own window. */
int Docarium_Channel_Execute(const char *line);

class MyApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  wxSingleInstanceChecker *Checker = nullptr;
  MyServer *Server = nullptr;
};

/* The program's arguments as main got them (the toolkit edits its own). */
extern int Docarium_Argc;
extern char **Docarium_Argv;
extern bool Docarium_Forwarded;  // a second start handed its line over

#endif
