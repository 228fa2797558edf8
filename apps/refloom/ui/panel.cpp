// The editor panel: reading the entry types, applying the first command
// text, building the entry list and the record editor, and the texts that
// cross between the model's bytes and the windows.
#include <stdio.h>

#include <vector>

#include <wx/config.h>
#include <wx/sizer.h>

#include "appkit.h"
#include "findel.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "refloom_settings.h"
#include "refloom_ui.h"
#include "xrt.h"

// Sets up the editor panel and carries text between the windows and the model's bytes. The
// constructor registers the panel for the core's window calls, reads the entry types from the
// settings file, applies the command text, and then builds the list and the record editor. That
// order matters: the type choice is filled from the types read before, and the first selection
// needs both halves to exist. The destructor unhooks the panel and empties the list before the
// files are closed.
std::string AppName = "Refloom";
int ans;

// Most commands appear twice because the panel's own buttons send button events, while toolbar
// tools and queued keys arrive as menu events. The ID_DELETEROW range brings the row buttons to
// the handler of the remove command.
wxBEGIN_EVENT_TABLE(Refloom, wxSplitterWindow)
  EVT_LISTBOX(ID_ENTRYLIST, Refloom::OnIndexChanged)
  EVT_LISTBOX_DCLICK(ID_ENTRYLIST, Refloom::OnIndexActivate)
  EVT_TEXT(ID_SEARCH, Refloom::OnSearch)
  EVT_TEXT_ENTER(ID_SEARCH, Refloom::OnSearch)
  EVT_SPLITTER_SASH_POS_CHANGED(ID_SPLITTER, Refloom::OnSashMoved)
  EVT_BUTTON(ID_NEWENTRY, Refloom::OnNewEntry)
  EVT_BUTTON(ID_REMOVEENTRY, Refloom::OnRemoveEntry)
  EVT_BUTTON(ID_RENAMEENTRY, Refloom::OnRenameEntry)
  EVT_BUTTON(wxID_SAVE, Refloom::OnSaveAll)
  EVT_BUTTON(ID_CITE, Refloom::OnInsertCite)
  EVT_BUTTON(ID_STRINGS, Refloom::OnEditStrings)
  EVT_BUTTON(ID_PREAMBLE, Refloom::OnEditPreamble)
  EVT_BUTTON(ID_MESSAGES, Refloom::OnShowMessages)
  EVT_BUTTON(ID_EDITENTRY, Refloom::OnEditEntry)
  EVT_BUTTON(ID_COMMIT, Refloom::OnCommitEntry)
  EVT_BUTTON(ID_NEWFIELD, Refloom::OnNewField)
  EVT_BUTTON(ID_RENAMEFIELD, Refloom::OnRenameField)
  EVT_BUTTON(ID_REMOVEFIELD, Refloom::OnRemoveField)
  EVT_BUTTON(ID_EDITFIELD, Refloom::OnEditField)
  EVT_COMMAND_RANGE(ID_DELETEROW, ID_DELETEROW_LAST, wxEVT_BUTTON, Refloom::OnRemoveField)
  EVT_MENU(ID_NEWENTRY, Refloom::OnNewEntry)
  EVT_MENU(ID_REMOVEENTRY, Refloom::OnRemoveEntry)
  EVT_MENU(ID_RENAMEENTRY, Refloom::OnRenameEntry)
  EVT_MENU(wxID_SAVE, Refloom::OnSaveAll)
  EVT_MENU(ID_CITE, Refloom::OnInsertCite)
  EVT_MENU(ID_STRINGS, Refloom::OnEditStrings)
  EVT_MENU(ID_PREAMBLE, Refloom::OnEditPreamble)
  EVT_MENU(ID_MESSAGES, Refloom::OnShowMessages)
  EVT_MENU(ID_EDITENTRY, Refloom::OnEditEntry)
  EVT_MENU(ID_COMMIT, Refloom::OnCommitEntry)
  EVT_MENU(ID_NEWFIELD, Refloom::OnNewField)
  EVT_MENU(ID_RENAMEFIELD, Refloom::OnRenameField)
  EVT_MENU(ID_REMOVEFIELD, Refloom::OnRemoveField)
  EVT_MENU(ID_EDITFIELD, Refloom::OnEditField)
  EVT_CHOICE(ID_TYPECHOICE, Refloom::OnChangeType)
wxEND_EVENT_TABLE()

namespace {

const char kLog[] = "Refloom::Refloom ";
const wxColour kLightBlue(231, 237, 246);

}  // namespace

wxString CP_Text(const char *bytes) { return wxString(convstr(bytes).c_str()); }

// Converts window text to the model's bytes. Characters the code page can't hold should be caught
// with CP_Missing first, as OnCommitEntry does.
std::string CP_Bytes(const wxString &text) {
  std::wstring wide = text.ToStdWstring();
  // Four bytes a character is the most UTF-8 takes, plus one for the closing zero: 3 characters
  // get 13 bytes. The result is read up to its first zero byte.
  std::vector<char> out(4 * wide.size() + 1, 0);
  strconv(out.data(), wide.c_str());
  return std::string(out.data());
}

// Returns the first character the selected encoding can't hold, or 0 when the whole text fits. The
// caller can therefore use the result both as a test and in its message.
wchar_t CP_Missing(const wxString &text) {
  const int32_t *map = UEncoding ? UEncoding : Scripts[2].map;
  for (wxUniChar c : text) {
    wchar_t w = (wchar_t)c.GetValue();
    if (w == 0x00AB || w == 0x00BB) continue;  // the marks of a macro reference
    if (UTF8_Selected) {
      // UTF-8 has no form for surrogates or for values above 0x10FFFF, and a zero would end the
      // stored string early.
      if (w == 0 || (w >= 0xD800 && w <= 0xDFFF) || (uint32_t)w > 0x10FFFF) return w;
      continue;
    }
    bool held = false;
    // The map leads from byte to character, so the reverse question needs a search. Byte 0 is left
    // out because it ends a string. U+00E9, for example, is held when one of map[1] to map[255]
    // equals 0xE9.
    for (int b = 1; b < 256 && !held; b++) held = map[b] == (int32_t)w;
    if (!held) return w;
  }
  return 0;
}

Refloom::Refloom(wxWindow *parent, const char *command, const wxPoint &pos, const wxSize &size)
    : wxSplitterWindow(parent, ID_SPLITTER, pos, size, wxSP_3D | wxSP_LIVE_UPDATE, "splitter") {
  // Init must run before the panel is registered on the next line, so that calls arriving through
  // the window seam find cleared members.
  Init();
  Refloom_Set_Window_Panel(this);
  message("IFNO: Refloom::Refloom ", "Start");
  // The settings file lies beside the program and has its path with ".ini" added.
  IniPath = std::string(GetExecutablePath()) + ".ini";
  AppName = Ini_String(IniPath, "Preamble", "AppName", "Refloom");
  message(kLog, "Initialize_BibLoader();");
  Initialize_BibLoader();
  message(kLog, "Add all Entry types");
  // Types from the settings file go in before the command text is applied and before Fill_TypeList
  // copies the table into the choice.
  read_types();
  message(kLog, "Parse_Command_Line");
  Refloom_Parse_Command_Line(this, command ? command : "", "OnInit");
  SetBackgroundColour(kLightBlue);

  message(kLog, "More ...");
  long sash = 300;
  if (wxConfigBase *config = wxConfigBase::Get()) config->Read("/MainFrame/Splitter", &sash, 300);
  ListWnd = new QListBoxWnd(this, ID_ENTRYLIST);
  ListWnd->Core.Owner = this;
  ListWnd->SetBackgroundColour(kLightBlue);
  // EntryList borrows the core held inside the list window and must not be used after that window
  // is gone. It is set before Update_Index fills the list.
  EntryList = &ListWnd->Core;
  Update_Index(nullptr);

  build_record_editor();
  FieldPanel->Fit();
  SetMinimumPaneSize(20);
  SplitVertically(ListWnd, FieldPanel, (int)sash);
  ShowHints();
  // SetSelection sends no event, so the handler is called directly to show the first entry. An
  // empty list is left without a selection.
  if (ListWnd->Core.Count > 0) {
    ListWnd->SetSelection(0);
    ListWnd->ScrollToRow(0);
    wxCommandEvent first(wxEVT_LISTBOX, ID_ENTRYLIST);
    OnIndexChanged(first);
  }
}

void Refloom::Init() {
  for (BibFile_Struct *&f : BibFiles) f = nullptr;
  BibCnt = 0;
  EntryList = nullptr;
  SearchText.clear();
  LoadMessages.clear();
  EditMode = 0;
  CrossrefEntry = nullptr;
  // No record and file -1 mean that nothing is selected; the commit and remove handlers test for
  // the null record.
  CurEntry = {nullptr, -1};
  TypeText.clear();
  IniPath.clear();
}

// Every section not beginning with '*' names an entry type, in file order.
void Refloom::read_types() {
  std::vector<std::string> names = Ini_Section_Names(IniPath);
  fprintf(stderr, "INI-Sections='%s'\n", names.empty() ? "" : names[0].c_str());
  for (const std::string &name : names) {
    if (name.empty() || name[0] == '*') continue;
    // A negative result means the type table is full. The first refusal ends the loop, so the
    // names left out are this one and those after it.
    if (Add_Type(name.c_str()) < 0) {
      message("ERROR: Too many entry types in the settings file, the rest are left out: ",
              name.c_str());
      LoadMessages += "ERROR: The settings file '" + IniPath +
                      "' names more entry types than the table holds; '" + name +
                      "' and the types after it are left out\n";
      // The command is queued, so the messages open after construction, once events are handled.
      // It reaches this panel because the constructor registered it before calling read_types.
      Refloom_Window->queue_command(ID_MESSAGES);
      break;
    }
  }
}

// Clearing first lets the list be refilled without doubles. The first four table slots are not
// offered, so item 0 of the choice is TypeTable[4] and item `i` is TypeTable[i + 4].
void Refloom::Fill_TypeList() {
  if (!TypeChoice) return;
  TypeChoice->Clear();
  for (int32_t t = 4; t < TypeCnt; t++) TypeChoice->Append(Refloom_Text(TypeTable[t]));
}

int Refloom::Update_Index(const Record_Struct *selected) {
  return Refloom_Update_Index(this, selected);
}

// Creates the whole editor once, with ROWS field rows that are later shown, hidden and refilled
// rather than created for an entry.
void Refloom::build_record_editor() {
  FieldPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxBORDER_RAISED | wxTAB_TRAVERSAL);
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(12);
  wxStaticText *headline =
      new wxStaticText(FieldPanel, wxID_ANY, "Records of currently selected bibliography entry",
                       wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  headline->SetFont(headline->GetFont().Bold());
  headline->SetForegroundColour(wxColour(0, 0, 100));
  column->Add(headline, 0, wxEXPAND);
  column->AddSpacer(12);

  // The grid places its items by order alone, three to a line, so a line with two controls needs
  // blank() as its third cell or the later rows would shift.
  wxFlexGridSizer *grid = new wxFlexGridSizer(3, 0, 8);
  grid->AddGrowableCol(1);
  auto label = [&](const char *text) {
    grid->Add(new wxStaticText(FieldPanel, wxID_ANY, text), 0,
              wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  };
  auto blank = [&] { grid->Add(new wxStaticText(FieldPanel, wxID_ANY, " "), 0, wxLEFT, 12); };
  label("BIB File:");
  FileLabel = new wxStaticText(FieldPanel, wxID_ANY, "file-name.bib");
  grid->Add(FileLabel, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  blank();
  label("Entry Type:");
  TypeChoice = new wxChoice(FieldPanel, ID_TYPECHOICE);
  Fill_TypeList();
  grid->Add(TypeChoice, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  blank();
  for (int i = 0; i < ROWS; i++) {
    FieldLabels[i] = new wxStaticText(FieldPanel, wxID_ANY, "Field:");
    grid->Add(FieldLabels[i], 0, wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
    FieldValues[i] = new wxTextCtrl(FieldPanel, wxID_ANY, "");
    grid->Add(FieldValues[i], 0, wxEXPAND | wxLEFT, 12);
    // The id carries the row number, from which OnRemoveField gets the row back by subtracting
    // ID_DELETEROW. The event table's range has to cover these ids.
    FieldDeletes[i] = Create_Button(FieldPanel, ID_DELETEROW + i, "&Delete", "list-remove",
                                    "Delete the field", wxSize(30, 24));
    grid->Add(FieldDeletes[i], 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 12);
  }
  grid->Add(new wxStaticText(FieldPanel, wxID_ANY, " "), 0, wxLEFT, 12);
  column->Add(grid, 0, wxEXPAND | wxLEFT, 12);

  wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
  NewFieldCaption = new wxStaticText(FieldPanel, wxID_ANY, "Add Field:");
  bottom->Add(NewFieldCaption, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  NewFieldCombo = new wxComboBox(FieldPanel, ID_NEWFIELDCOMBO, "", wxDefaultPosition,
                                 wxSize(FromDIP(160), -1), 0, nullptr, wxCB_DROPDOWN);
  bottom->Add(NewFieldCombo, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  // The square button takes its side from the height of the combo box, so the two match whatever
  // the font.
  int side = NewFieldCombo->GetBestSize().y + 2;
  AddFieldButton = Create_Button(FieldPanel, ID_NEWFIELD, "&Add", "list-add",
                                 ToolHint("Add new fields to the Entry with specified key (Alt+A)"),
                                 wxSize(side, side));
  bottom->Add(AddFieldButton, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  MissingText = new wxStaticText(FieldPanel, wxID_ANY, "(no comment)");
  bottom->Add(MissingText, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  bottom->AddStretchSpacer();
  DoneButton = new wxButton(FieldPanel, ID_COMMIT, "Done");
  DoneButton->SetToolTip("Finish editing the entry.");
  bottom->Add(DoneButton, 0, wxALIGN_CENTRE_VERTICAL);
  column->Add(bottom, 0, wxEXPAND | wxRIGHT, 12);

  HintText = new wxTextCtrl(FieldPanel, wxID_ANY, "Ctrl+F1 to help", wxDefaultPosition,
                            wxDefaultSize, wxTE_READONLY | wxTE_MULTILINE | wxTE_NO_VSCROLL);
  HintText->SetBackgroundColour(kLightBlue);
  HintText->Disable();
  column->Add(HintText, 1, wxEXPAND | wxTOP, 12);
  FieldPanel->SetSizer(column);
  // Hidden windows take no room in a sizer, so the panel starts without field rows and the
  // constructor's Fit does not count them.
  for (int i = 0; i < ROWS; i++) {
    FieldLabels[i]->Hide();
    FieldValues[i]->Hide();
    FieldDeletes[i]->Hide();
  }
}

// The order here is part of the design: the window seam forgets the panel first, then the list is
// emptied, and after that the files its rows point into are closed.
Refloom::~Refloom() {
  KRVMessage("INFO: Refloom::~Refloom ", "Begin", 2);
  if (wxConfigBase *config = wxConfigBase::Get()) config->Write("/MainFrame/Splitter", (long)GetSashPosition());
  KRVMessage("INFO: Refloom::~Refloom ", "End", 2);
  Refloom_Forget_Window_Panel(this);
  // The list's rows point into the files: nothing may draw them now.
  if (ListWnd) ListWnd->SetItemCount(0);
  Refloom_CloseAll(this);
  // The core belongs to the list window, which is destroyed later with the panel's other children.
  EntryList = nullptr;
}
