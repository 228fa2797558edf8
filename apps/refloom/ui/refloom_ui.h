/* The bibliography editor's windows: the entry list, the editor panel with
 * its record editor, the main frame and the application object. The panel
 * is the core's RefloomPanel as well, so the headless core (file set,
 * entry index, saving) works on it unchanged; the window answers of the
 * core's RefloomWindowOps act on the panel that exists. */
#ifndef REFLOOM_UI_H
#define REFLOOM_UI_H

#include <stdint.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/snglinst.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>
#include <wx/vlbox.h>

#include "refloom_bib.h"
#include "refloom_panel.h"

class MyServer;
class Refloom;

// The program's own command and control ids.
enum {
  ID_SPLITTER = 6000,
  ID_SEARCH = 6001,
  ID_ENTRYLIST = 6002,
  ID_TYPECHOICE = 6004,
  ID_STRINGS = 6006,
  ID_PREAMBLE = 6007,
  ID_MESSAGES = 6008,
  ID_CITE = 6009,
  ID_NEWENTRY = 6010,
  ID_REMOVEENTRY = 6011,
  ID_RENAMEENTRY = 6012,
  ID_EDITENTRY = 6013,
  ID_COMMIT = 6014,
  ID_NEWFIELD = 6016,
  ID_NEWFIELDCOMBO = 6017,
  ID_RENAMEFIELD = 6018,
  ID_REMOVEFIELD = 6019,
  ID_EDITFIELD = 6020,
  ID_DELETEROW = 6023,  // row r's delete button is 6023 + r
  ID_DELETEROW_LAST = 6039,
  ID_FRAME_FIRST = 4999,  // the frame hands these commands to the panel
  ID_FRAME_LAST = 6040,
};
enum { ROWS = 16 };

// Process-wide names and state of the program.
extern std::string AppName;
extern std::string FDL_Frame_Name;
extern int ans;  // the result of the last dialog the panel ran

// The window answers of the core's seam act on this panel from now on.
void Refloom_Set_Window_Panel(Refloom *panel);
void Refloom_Forget_Window_Panel(Refloom *panel);

// Text between the model's bytes and the windows. Rows and labels: the
// locale's text, the code page's when the bytes are no text there.
wxString Refloom_Text(const char *bytes);
// Through the code page (values, keys): convstr and strconv.
wxString CP_Text(const char *bytes);
std::string CP_Bytes(const wxString &text);
// The first character of `text` the code page cannot hold, or 0.
wchar_t CP_Missing(const wxString &text);
// False, after a box of `title` over `parent` naming the character, when
// the code page cannot hold all of a typed text (`what` names it).
bool CP_Accepts(const wxString &text, const char *what, const char *title, wxWindow *parent);
// A typed key or field name into `key` through the code page and the key
// rules (blanks and control bytes dropped). False when the command stops:
// a character the code page lacks, or forbidden characters: `question`
// is asked, and on OK they are taken out of `box`.
bool Take_Key(wxTextEntry *box, const char *what, const char *question, const char *title,
              wxWindow *parent, std::string *key);

/* The entry list: the core's index drawn as a virtual list box. Known to
 * the toolkit's class information as "QListBox"; only this program's
 * binaries may link it (the organizer registers a list of that name). */
class QListBoxWnd : public wxVListBox {
 public:
  QListBoxWnd();
  QListBoxWnd(wxWindow *parent, wxWindowID id);
  void Init();
  wxString GetString(int32_t row) const;
  void Select_Quietly(int32_t row);
  void Send_Selection();

  ::QListBox Core;

 protected:
  void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnChar(wxKeyEvent &event);

 private:
  wxDECLARE_DYNAMIC_CLASS(QListBoxWnd);
  wxDECLARE_EVENT_TABLE();
};

/* The dialogs the commands open (dialogs.cpp): one table, so the
 * commands read without the dialogs' classes. */
struct RefloomDialogs {
  void (*new_entry)(Refloom *panel);
  void (*rename_entry)(Refloom *panel);
  void (*edit_field)(Refloom *panel, int row);
  void (*rename_field)(Refloom *panel, int row);
  void (*preamble)(Refloom *panel);
  void (*strings)(Refloom *panel, wxTextCtrl *target);
  void (*messages)(Refloom *panel);
};
extern const RefloomDialogs *Refloom_Dialogs;

/* Runs a dialog modally as the commands do: the result into `ans`, the
 * keyboard focus given back to the window that had it. */
int Run_Modal(wxDialog &dialog);

/* The commit's reckoning over the record editor's own rows (a field name
 * as bytes and the text its value box shows). */
struct CommitRow {
  std::string name;
  wxString text;
};
struct CommitPlan {
  struct Row {
    int32_t field;
    wxString text;
    std::string value;  // the bytes to store; the stored ones when kept
    bool kept;          // the row shows the stored value unchanged
  };
  std::vector<Row> rows;
  int added = 0, modified = 0, removed = 0;
  std::string full_table;  // a name the field table could not take
};
CommitPlan Plan_Commit(const Record_Struct *old, const std::vector<CommitRow> &own);
// The committed entry: the rows in order, then the fields that had no row,
// the old key; null when memory runs out.
Record_Struct *Build_Committed(const Record_Struct *old, const CommitPlan &plan, int32_t type);

/* The editor panel: the entry list left, the record editor right. */
class Refloom : public wxSplitterWindow, public RefloomPanel {
 public:
  Refloom(wxWindow *parent, const char *command, const wxPoint &pos, const wxSize &size);
  ~Refloom() override;
  void Init();
  void Fill_TypeList();
  int Update_Index(const Record_Struct *selected);

  // Record editor display.
  void Show_Entry(const Record_Index_Struct *row);
  void Update_Field_Colors(const std::string &type);
  void Update_NewField_Buttons(int last);
  void ShowHints();
  void Update_Tools();
  int Rows_In_Use() const;
  std::string Row_Name(int row) const;
  void Set_Row_Name(int row, const std::string &name);
  bool Row_Own(int row) const;
  // Fills row `row` and shows it.
  void Show_Row(int row, const char *name, const wxString &value, bool value_on, bool del_shown,
                bool del_on);
  // The row whose value box has the focus among the stored entry's rows.
  int Focused_Row() const;
  BibFile_Struct *Current_File() const;
  std::string Selected_Type() const;

  // Field editing and commit.
  void SetModifyed(int32_t index);

  // Handlers.
  void OnIndexChanged(wxCommandEvent &event);
  void OnIndexActivate(wxCommandEvent &event);
  void OnEditEntry(wxCommandEvent &event);
  void OnNewEntry(wxCommandEvent &event);
  void OnRenameEntry(wxCommandEvent &event);
  void OnRemoveEntry(wxCommandEvent &event);
  void OnSearch(wxCommandEvent &event);
  void OnInsertCite(wxCommandEvent &event);
  void OnShowMessages(wxCommandEvent &event);
  void OnEditPreamble(wxCommandEvent &event);
  void OnEditStrings(wxCommandEvent &event);
  void OnSashMoved(wxSplitterEvent &event);
  void OnSaveAll(wxCommandEvent &event);
  void OnChangeType(wxCommandEvent &event);
  void OnNewField(wxCommandEvent &event);
  void OnRemoveField(wxCommandEvent &event);
  void OnRenameField(wxCommandEvent &event);
  void OnEditField(wxCommandEvent &event);
  void OnCommitEntry(wxCommandEvent &event);

  QListBoxWnd *ListWnd = nullptr;
  wxChoice *TypeChoice = nullptr;
  wxComboBox *NewFieldCombo = nullptr;
  wxStaticText *MissingText = nullptr;
  wxStaticText *NewFieldCaption = nullptr;
  wxStaticText *FileLabel = nullptr;
  wxButton *AddFieldButton = nullptr;
  wxButton *DoneButton = nullptr;
  wxTextCtrl *HintText = nullptr;
  wxPanel *FieldPanel = nullptr;
  wxStaticText *FieldLabels[ROWS] = {};
  wxTextCtrl *FieldValues[ROWS] = {};
  wxButton *FieldDeletes[ROWS] = {};
  // The field name of each row as the model's bytes, beside its label.
  std::string RowNames[ROWS];
  int32_t EditMode = 0;
  std::string IniPath;
  Record_Struct *CrossrefEntry = nullptr;
  Record_Index_Struct CurEntry = {nullptr, -1};
  std::string TypeText;

 private:
  void build_record_editor();
  void read_types();
  void hide_rows_from(int row);
  wxFrame *top_frame() const;
  wxDECLARE_EVENT_TABLE();
};

/* The main window: the panel, the toolbar with the search box, the status
 * bar and the keys of the program. */
class MyFrame : public wxFrame {
 public:
  MyFrame(const wxString &title, const char *command);
  ~MyFrame() override;
  void OnQuit(wxCommandEvent &event);
  void OnAbout(wxCommandEvent &event);
  void OnHelp(wxCommandEvent &event);
  void OnTool(wxCommandEvent &event);
  void OnCharHook(wxKeyEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnSearch(wxCommandEvent &event);

  Refloom *Panel = nullptr;

 private:
  void build_toolbar();
  wxDECLARE_EVENT_TABLE();
};
extern MyFrame *wxTheFrame;

/* One row of the key table: the key (a capital for letters), whether Alt
 * or Command must be held, the commands in list and in editing mode. */
struct CharHookKey {
  int alt;
  int key;
  int list_command, edit_command;
  const char *label;
};
extern const CharHookKey CharHookKeys[];
// The command a key gives in a mode, or 0.
int CharHook_Command(int key, bool alt_or_control, bool editing, const char **label);

class MyApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void OnActivate(wxActivateEvent &event);

  wxSingleInstanceChecker *Checker = nullptr;
  MyServer *Server = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};

// The raw arguments main received, for Command_Line; set when a second
// start handed its command line to the running instance.
extern int Refloom_Argc;
extern char **Refloom_Argv;
extern bool Refloom_Forwarded;

// The instance's names from a leading "-d" argument (none: AppName).
struct RefloomInstance {
  std::string doc_file;   // the path after "-d", or ""
  std::string name;       // AppName, or AppName-<path with '/' made '\'>
  std::string rest;       // the command text the window parses
  std::string service;    // "/tmp/Tilvex-DDE-<name>"
  std::string lock_name;  // the single-instance lock's file name
};
RefloomInstance Refloom_Instance(const std::string &command, const std::string &login);
// What an Execute on the channel does: the text parsed as a command line.
int Refloom_Channel_Execute(const char *line);
// Finds the running instance, brings its frame to the front and sends.
int SendCommandEx(const char *command);
// The docarium command of the help: its argument vector, empty when the
// program is not found.
std::vector<std::string> Refloom_Help_Command(void);

#endif
