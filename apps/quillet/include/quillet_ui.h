/* The editor's windows: the main frame with its panes, notebooks, outline
 * and status bar, and the scripted dialogs and panels built from binary
 * dialog templates. Everything runs on the main thread. */
#ifndef QUILLET_UI_H
#define QUILLET_UI_H

#include <stdint.h>

#include <string>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>

#include "dlgtemplate.h"
#include "psobj.h"
#include "window_shell.h"

struct _VIEW;
struct Frame_Kind;
class wxAuiNotebook;
class wxNotebook;

/* The shell's calls into its windows and bars, with headless answers. */
struct QuilletUI_Seams {
  /* The cursor and mode fields of the status bar from a view. */
  void (*updateStatusBar)(_VIEW *view);
  /* Control bars: the bar's window (0..63), none when the bar is not made. */
  wxWindow *(*BarWindow)(int bar);
  int (*BarKind)(int bar);
  void (*ShowBar)(int bar);
  void (*HideBar)(int bar);
  void (*ToggleBar)(int show, int hide);
  void (*InitBars_AfterFrameShow)(void);
  /* Installs the dictionary stack saved by dialog* when it holds more than
   * two entries. */
  void (*Setup_DS)(void);
  /* Windows of the document subsystem: the console, the page view and a
   * source window of a view; by default those the program links
   * (doc_windows.h), else stand-ins. */
  wxWindow *(*RUNView)(wxWindow *parent);
  wxWindow *(*RaDEvor)(wxWindow *parent, wxAuiManager *manager);
  wxWindow *(*TeXEdit)(wxWindow *parent, _VIEW *view, wxAuiManager *manager);
  /* Shows the labelled place of the current document. */
  void (*Goto_Label)(const char *destination);
  /* An owner-drawn button; null: a plain button stands in. */
  wxWindow *(*TVXButton)(wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
                         const wxSize &size, long style);
  /* Exchanges the page view's page size in pixels with *width, *height: a
   * face script draws with its button's size in its place. Headless: no
   * page view, nothing to exchange. */
  void (*Swap_Page_Size)(int32_t *width, int32_t *height);
};
/* Installs answers; a null member keeps the headless one. */
void QuilletUI_SetSeams(const QuilletUI_Seams &seams);
extern QuilletUI_Seams QuilletUI;

/* The frame's geometry from the stored one: at least 800 x 600, at most
 * the screen, moved back onto it; a negative x or y becomes 0. */
wxRect Frame_Geometry(const wxRect &stored, const wxSize &screen);
/* The first-start defaults from the display's client area. */
wxRect Frame_Default_Geometry(const wxRect &client);

/* A window whose toolkit defaults (font, colours) are asked once: every
 * paint asks them for its drawing context, each time a walk through the
 * toolkit's styles, and a page turn paints the frame and the status line.
 * Asked again after the system's colours changed. */
template <class Window>
class KeptDefaults : public Window {
 public:
  using Window::Window;
  wxVisualAttributes GetDefaultAttributes() const override {
    if (!known) kept = Window::GetDefaultAttributes();
    known = true;
    return kept;
  }

 protected:
  bool TryBefore(wxEvent &event) override {
    if (event.GetEventType() == wxEVT_SYS_COLOUR_CHANGED) known = false;
    return Window::TryBefore(event);
  }

 private:
  mutable wxVisualAttributes kept;
  mutable bool known = false;
};

class MyFrame : public KeptDefaults<wxFrame> {
 public:
  MyFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
          const wxSize &size, long style);
  ~MyFrame() override;
  void Remember_Window_Size();
  void LoadPerspective(const wxString &perspective);
  void SaveDefaultPerspective() { default_perspective = aui.SavePerspective(); }
  const wxString &DefaultPerspective() const { return default_perspective; }
  void DoUpdate() { aui.Update(); }
  void ShowStatusBar(int show);
  _VIEW *GetCurrentView();
  void SetFocusToView();
  void SetFocusToSource();
  wxAuiNotebook *CreateNotebook();
  wxTreeCtrl *CreateTreeCtrl();
  wxWindow *CreateVistrel();
  wxWindow *CreateTeXEdit(wxWindow *parent, _VIEW *view);
  uintptr_t AddPageToFrame(int which, _VIEW *view);
  void ShowPanel(const char *name, int show);
  int IsShownPanel(const char *name);
  wxAuiManager &Manager() { return aui; }
  wxAuiNotebook *Sources() { return sources; }
  wxAuiNotebook *Working() { return working; }
  long NotebookStyle() const { return notebook_style; }
  /* The panes of the program's frame kind (shell_program.h) name its
   * notebooks here. */
  void SetNotebooks(wxAuiNotebook *source, wxAuiNotebook *work) {
    sources = source;
    working = work;
  }

 private:
  void OnClose(wxCloseEvent &event);
  void OnMove(wxMoveEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnShow(wxShowEvent &event);
  void OnEraseBackground(wxEraseEvent &event);
  void OnAllowNotebookDnD(wxAuiNotebookEvent &event);
  void OnKeyDown(wxKeyEvent &event);
  void OnToggleMathToolbarEvent(wxIdleEvent &event);
  void OnPendedEvent(wxCommandEvent &event);
  void OnPageClose(wxAuiNotebookEvent &event);
  void OnTreeActivate(wxTreeEvent &event);
  void AUIManager_OnRender(wxAuiManagerEvent &event);
  void OnToolbarAction(wxCommandEvent &event);
  void OnRightClick(wxAuiToolBarEvent &event);
  void OnConsoleState(wxCommandEvent &event);
  void OnPaneClose(wxAuiManagerEvent &event);
  wxAuiManager aui;
  const Frame_Kind *kind; /* the program's table it was built from */
  long notebook_style;
  wxAuiNotebook *sources = nullptr, *working = nullptr;
  wxString default_perspective;
  int math_shown = -2;
  wxDECLARE_EVENT_TABLE();
  friend void Show_Math_Toolbar(int flag);

 public:
  int math_wanted = -2;
};

/* Gives the document windows the shell's answers: the event bridge,
 * progress, bars and the page view it reaches. */
void QuilletUI_Install_Windows(void);
/* Gives the edit buffers the windows' answers: attach, detach, exit and
 * the status bar's update (and the document windows the shell's). */
void QuilletUI_Install_Edit_Shell(void);

extern wxWindow *wxTheConsole;
extern wxTreeCtrl *wxTheOutline;
extern wxWindow *wxTheView;
extern int32_t Force_Exit, In_Close, Enable_Exit;
MyFrame *Quillet_Frame(void);
void ExitEditor(void);
void RequestExit(void);
void Show_Math_Toolbar(int flag);

/* Notebooks and the outline. */
int AttachWindow(_VIEW *view, int a, int b, int c, int d, int flag);
int DetachWindowEx(_VIEW *view);
/* The four placement words AttachWindow stored for a view. */
const int *View_Placement(_VIEW *view);
void DVI_ShowOutline(int show);

class MyTreeItemData : public wxTreeItemData {
 public:
  explicit MyTreeItemData(const char *dest);
  const char *GetDesc() const { return desc.c_str(); }

 private:
  std::string desc;
};

/* The status bar. */
class MyStatusBar : public wxStatusBar {
 public:
  MyStatusBar();
  MyStatusBar(wxWindow *parent, int fields, int width);
  int AddControl(wxWindow *control);
  int RemoveControl(int id);
  void UpdateButtons();
  int TextFields() const { return nfields; }
  int ControlCount() const { return ncontrols; }
  void DoUpdateStatusText(int field) override;

 private:
  void OnSize(wxSizeEvent &event);
  void OnButton(wxCommandEvent &event);
  int nfields = 0, height = 0, last_width = 0, ncontrols = 0;
  wxWindow *controls[32] = {};
  wxDECLARE_DYNAMIC_CLASS(MyStatusBar);
  wxDECLARE_EVENT_TABLE();
};

/* length < 1: sets the field of id to text (the locale's encoding); else
 * reads it into text, at most length bytes with the NUL, never cutting a
 * character. */
void c_statusbar(int id, char *text, int length);
void UpdateGUI(void);
/* The bytes of the longest run of whole characters (the locale's encoding)
 * at the start of text that fits in room bytes. */
size_t MB_Prefix(const char *text, size_t length, size_t room);
/* The status-bar field of a PostScript field id. */
int StatusField(int id);

/* Scripted dialogs and panels. */
struct IDText {
  int id;
  DLG_Text text;
};

class PSDialog : public wxDialog {
 public:
  PSDialog();
  /* The template is copied: it lives as long as the dialog. ok() is false
   * when the template is missing or malformed (no window then). */
  PSDialog(wxWindow *parent, const uint8_t *tmpl, size_t length, const PSOBJ_Struct &handler,
           const PSOBJ_Struct &generator);
  bool ok() const { return made; }
  void PSEvent(int code);
  void UpdateTooltip(wxWindow *window, int id);
  wxPoint Adjust_Panel();
  int AddDialogItems(const uint8_t *first, const DLG_TEMPLATE &t, int unused);

  PSOBJ_Struct handler{}, generator{};
  int xBase = 8, yBase = 16;
  int popup = 0;
  int std_buttons = 0;
  std::vector<IDText> tips;
  int nb_page = -1;
  wxNotebook *notebook = nullptr;
  int nb_adjust = 0;
  int help_id = 0;

  /* A program's own touch on every dialog made, before its items: parent
   * is null for a top-level one. Null: none. */
  static void (*Created_Hook)(PSDialog *dialog, wxWindow *parent);

  int XPix(int units) const { return units * xBase / 4; }
  int YPix(int units) const { return units * yBase / 8; }

 private:
  /* xBase and yBase from the font's average letter. */
  void measure_units(const wxFont &font);
  void DlgHandler(wxCommandEvent &event);
  void OnComboBox(wxCommandEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnActivate(wxActivateEvent &event);
  void OnTreeSelected(wxTreeEvent &event);
  void OnTreeActivate(wxTreeEvent &event);
  void OnNotebook(wxBookCtrlEvent &event);
  std::vector<uint8_t> bytes;
  bool made = false;
  wxDECLARE_DYNAMIC_CLASS(PSDialog);
  wxDECLARE_EVENT_TABLE();
};

/* Where a popup panel of size goes: mode and anchor {left, right, top,
 * bottom} as AdjustRect holds them, within bounds (the main frame). */
wxPoint Panel_Position(int mode, const int32_t anchor[4], const wxRect &bounds,
                       const wxPoint &mouse, const wxSize &size);

extern PSDialog *wxTheDialog;
extern PS_Dict_Struct **DS_Pool;
extern int32_t DS_Size;

/* Runs a modal dialog: 1 when ended with OK, 0 otherwise. A template that
 * is missing or malformed makes no window: *error is rangecheck (else 0). */
int ModalDialog(const PSOBJ_Struct &handler, const uint8_t *tmpl, size_t length,
                const PSOBJ_Struct &generator, int keep, int32_t *error = nullptr);

#endif
