// The main window: geometry, the toolbar and search box, the status bar,
// the keys of both modes, closing with every file saved, help and about.
#include <stdlib.h>
#include <string.h>

#include <wx/config.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/srchctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "appkit.h"
#include "findel.h"
#include "refloom_log.h"
#include "refloom_ui.h"

// Runs the main window around the editor panel: it restores and stores the geometry, builds the
// toolbar and routes commands. Keys, tools and the search box all end at the panel, the keys as
// queued menu commands chosen by CharHook_Command, the others handed on directly. The panel must
// exist before the toolbar, because the bar's contents depend on the loaded files. Closing first
// tries to save the files and may be refused by the user; the destructor then writes the geometry
// that the next start reads.
MyFrame *wxTheFrame;

// Typing in the search box and pressing ENTER there share one handler, so the search follows the
// typing. Commands in the ID_FRAME_FIRST to ID_FRAME_LAST range pass through OnTool to the panel.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(wxID_EXIT, MyFrame::OnQuit)
  EVT_MENU(wxID_CLOSE, MyFrame::OnQuit)
  EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
  EVT_MENU(wxID_HELP, MyFrame::OnHelp)
  EVT_BUTTON(wxID_ABOUT, MyFrame::OnAbout)
  EVT_BUTTON(wxID_HELP, MyFrame::OnHelp)
  EVT_MENU_RANGE(ID_FRAME_FIRST, ID_FRAME_LAST, MyFrame::OnTool)
  EVT_CHAR_HOOK(MyFrame::OnCharHook)
  EVT_CLOSE(MyFrame::OnClose)
  EVT_TEXT(ID_SEARCH, MyFrame::OnSearch)
  EVT_TEXT_ENTER(ID_SEARCH, MyFrame::OnSearch)
wxEND_EVENT_TABLE()

const CharHookKey CharHookKeys[] = {
    {0, WXK_TAB, ID_EDITENTRY, 0, "Edit Entry ..."},
    {0, WXK_RETURN, ID_CITE, ID_CITE, "Insert \\cite ..."},
    {1, 'A', ID_NEWENTRY, ID_NEWFIELD, "Add New Entry ..."},
    {1, 'D', ID_REMOVEENTRY, ID_REMOVEFIELD, "Delete Entry ..."},
    {1, 'N', ID_RENAMEENTRY, ID_RENAMEFIELD, "Rename Entry ..."},
    {1, 'E', ID_EDITENTRY, ID_EDITFIELD, "Edit Entry ..."},
    {0, WXK_ESCAPE, ID_EDITENTRY, ID_COMMIT, "Edit Entry ..."},
    {1, 'S', ID_STRINGS, ID_STRINGS, "Edit Strings ..."},
    {1, 'P', ID_PREAMBLE, ID_PREAMBLE, "Edit Preamble ..."},
    {1, 'M', ID_MESSAGES, ID_MESSAGES, "Show Messages ..."},
    {0, 0, 0, 0, ""},
};

// Finds the command of a key for the current mode, or returns 0 when the key should keep its
// normal meaning. Alt+a is folded to 'A' and gives ID_NEWENTRY in the list but ID_NEWFIELD while
// editing; a plain 'a' matches nothing and can be typed. `label` is written on a match alone, so
// the caller must give it a starting value.
int CharHook_Command(int key, bool alt_or_control, bool editing, const char **label) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const CharHookKey *k = CharHookKeys; k->key; k++) {
    // The modifier is demanded where the table asks for it, but a key listed without one also
    // matches when Alt or Control is held.
    if (k->key != key || (k->alt && !alt_or_control)) continue;
    int command = editing ? k->edit_command : k->list_command;
    // A zero command means the key is not taken in this mode: TAB opens the entry from the list
    // but moves between controls while editing.
    if (!command) continue;
    if (label) *label = k->label;
    return command;
  }
  return 0;
}

namespace {

const char kLog[] = "Refloom::Frame --- ";

// clang-format off
const AboutTexts kAbout = {"Refloom", "Refloom", "the Tilvex BibTeX editor", "Tilvex " TILVEX_VERSION,
                           {"Copyright (C) 2010-2011 the Tilvex developers.", "All rights reserved."}};
// clang-format on

struct Tool {
  // An id of 0 marks a separator, and the other members are then null.
  int id;
  const char *label, *picture, *help;
  bool hint;  // the help passes through ToolHint
};
// The order here is the order on the bar, and build_toolbar uses the same index for the bitmaps.
const Tool kTools[] = {
    {wxID_SAVE, "Save", "document-save", "Save All BIB files.", false},
    {0, nullptr, nullptr, nullptr, false},
    {ID_STRINGS, "Strings", "script-edit", "Edit/Insert Strings [Abbreviations] (Alt+S)", true},
    {ID_PREAMBLE, "Preambles", "accessories-text-editor", "Edit Preamble (Alt+P)", true},
    {0, nullptr, nullptr, nullptr, false},
    {ID_CITE, "\\cite", "insert-tex-cite",
     "Inserts `\\cite' command into the currently edited (La)TeX file (ENTER)", false},
    {0, nullptr, nullptr, nullptr, false},
    {ID_NEWENTRY, "New", "list-add", "Add new Bibliography entry (Alt+A)", true},
    {ID_RENAMEENTRY, "Rename", "list-rename", "Rename currently selected entry (Alt+N)", true},
    {ID_REMOVEENTRY, "Delete", "list-remove", "Remove currently selected entry (Alt+D)", true},
    {0, nullptr, nullptr, nullptr, false},
    {ID_EDITENTRY, "Edit", "list-edit", "Edit currently selected entry (Alt+E,ESC,TAB)", true},
};
// Kept out of kTools because it is added just when a loaded file has errors or warnings.
const Tool kMessagesTool = {ID_MESSAGES, "Messages", "Warning",
                            "Show error/warning messages of loading current BIB-file (Alt+M)", true};
const Tool kHelpTool = {wxID_HELP, "Help", "help-contents", "Help on using Refloom", false};

wxString help_text(const Tool &t) { return t.hint ? wxString(ToolHint(t.help)) : wxString(t.help); }

// A missing picture is a blank of the tool size (the toolkit refuses an
// invalid bitmap); the caller then shows the tools' labels.
// The pictures are drawn 16 pixels square; a larger tool size scales them
// to it, in the middle of the bitmap's four more pixels.
wxImage fitted(wxImage image, const wxSize &size) {
  // A size of 28 gives a picture of 24, and a size of 16 or less is used whole.
  int side = size.x > 16 ? size.x - 4 : size.x;
  if (image.GetWidth() == size.x && image.GetHeight() == size.y) return image;
  if (!image.HasAlpha()) image.InitAlpha();  // a mask becomes alpha, so scaling blends no mask colour
  if (image.GetWidth() != side || image.GetHeight() != side) image.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
  wxImage out(size.x, size.y);
  out.SetAlpha();
  // The alpha starts at 0, so the margin around the copied picture stays transparent.
  memset(out.GetAlpha(), 0, (size_t)size.x * size.y);
  // For 28 and 24 this is 2: the picture fills pixels 2 to 25, with two free on either side.
  int at = (size.x - side) / 2;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      out.SetRGB(at + x, at + y, image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
      out.SetAlpha(at + x, at + y, image.GetAlpha(x, y));
    }
  return out;
}

// `missing` is set but never cleared here, so one flag can gather the result of several calls.
wxBitmap tool_bitmap(const Tool &t, const wxSize &size, bool *missing) {
  wxImage image = Create_Image(t.picture);
  if (image.IsOk()) return wxBitmap(fitted(image, size));
  *missing = true;
  wxImage blank(size.x, size.y);
  blank.SetAlpha();
  memset(blank.GetAlpha(), 0, (size_t)size.x * size.y);
  return wxBitmap(blank);
}

}  // namespace

MyFrame::MyFrame(const wxString &title, const char *command)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE) {
  wxConfigBase *config = wxConfigBase::Get();
  // These defaults stand when there is no configuration object; the same values are given to Read
  // for keys not yet stored.
  long x = 50, y = 50, w = 800, h = 600;
  if (config) {
    config->SetPath("/MainFrame");
    config->Read("x", &x, 50);
    config->Read("y", &y, 50);
    config->Read("w", &w, 800);
    config->Read("h", &h, 600);
  }
  Move((int)x, (int)y);
  SetSize((int)w, (int)h);
  SetIcon(Create_AppIcon("Refloom"));
  // Help > About as on every desktop; the tools hold the rest.
  wxMenu *help = new wxMenu;
  help->Append(wxID_HELP, "&Help on Refloom");
  help->AppendSeparator();
  help->Append(wxID_ABOUT, "&About Refloom");
  wxMenuBar *menus = new wxMenuBar;
  menus->Append(help, "&Help");
  SetMenuBar(menus);
  message(kLog, "Creating Helper ...");
  // The panel comes before build_toolbar, which reads its file list and calls its Update_Tools.
  // While the panel is being constructed the frame has no toolbar yet, so code called from there
  // must allow for a null one.
  Panel = new Refloom(this, command, wxDefaultPosition, wxDefaultSize);
  build_toolbar();
  message(kLog, "Status Bar.");
  CreateStatusBar(1);
  // Entries are counted by walking the linked list of each file, since the total is not kept here.
  int entries = 0;
  for (int32_t i = 0; i < Panel->BibCnt; i++)
    for (const Record_Struct *r = Panel->BibFiles[i]->Entries; r; r = r->Next) entries++;
  SetStatusText(wxString::Format("There are %d bibliography entries in %d BIB files.", entries,
                                 (int)Panel->BibCnt),
                0);
  message(kLog, "End.");
}

// Fills the bar from kTools, then adds the optional Messages tool, the search box and Help after a
// stretching space. It needs Panel to be set.
void MyFrame::build_toolbar() {
  int side = 16;
  if (const char *value = KRVValue("Common", "TOOLSIZE")) {
    // A TOOLSIZE of 24 gives a side of 28, the picture plus its margin. A value of 16 or less, or
    // text atoi reads as 0, keeps the default of 16.
    if (atoi(value) > 16) {
      KRVMessage("INFO: Refloom toolbar size: ", value, 2);
      side = atoi(value) + 4;
    }
  }
  const wxSize size(side, side);
  bool messages = false;
  for (int32_t i = 0; i < Panel->BibCnt; i++)
    messages |= Panel->BibFiles[i]->ErrorCnt != 0 || Panel->BibFiles[i]->WarningCnt != 0;
  // The pictures first: without one, the tools show their labels.
  bool missing = false;
  std::vector<wxBitmap> bitmaps;
  // Separators get an empty bitmap too, so that bitmaps[i] always belongs to kTools[i].
  for (const Tool &t : kTools) bitmaps.push_back(t.id ? tool_bitmap(t, size, &missing) : wxBitmap());
  wxBitmap messages_bitmap = messages ? tool_bitmap(kMessagesTool, size, &missing) : wxBitmap();
  wxBitmap help_bitmap = tool_bitmap(kHelpTool, size, &missing);

  wxToolBar *bar = CreateToolBar(wxTB_HORIZONTAL | (missing ? wxTB_TEXT : 0));
  if (!bar) return;
  bar->SetToolBitmapSize(size);
  bar->SetMargins(4, 4);
  for (size_t i = 0; i < sizeof kTools / sizeof kTools[0]; i++) {
    const Tool &t = kTools[i];
    if (!t.id)
      bar->AddSeparator();
    else
      bar->AddTool(t.id, t.label, bitmaps[i], help_text(t));
  }
  // Nothing has been edited yet; SetModifyed enables Save once a file has a change count.
  bar->EnableTool(wxID_SAVE, false);
  bar->EnableTool(ID_CITE, !DDE_Server.empty());
  bar->AddStretchableSpace();
  if (messages) bar->AddTool(ID_MESSAGES, kMessagesTool.label, messages_bitmap, help_text(kMessagesTool));
  // Wide enough to show what is typed.
  wxSearchCtrl *search = new wxSearchCtrl(bar, ID_SEARCH, "", wxDefaultPosition,
                                          wxSize(FromDIP(200), -1), wxTE_PROCESS_ENTER);
  bar->AddControl(search, "Find");
  bar->SetToolShortHelp(ID_SEARCH, "Enter string to find entries");
  bar->AddTool(wxID_HELP, kHelpTool.label, help_bitmap, help_text(kHelpTool));
  // Realize has to follow the last added tool, or the bar would not show it. Update_Tools then
  // finds a finished bar.
  bar->Realize();
  Panel->Update_Tools();
}

MyFrame::~MyFrame() {
  KRVMessage("INFO: MyFrame::~MyFrame ", "Begin", 2);
  wxConfigBase *config = wxConfigBase::Get();
  // An iconized window has no useful position, so the geometry stored earlier is left as it is.
  if (IsIconized()) return;
  if (wxToolBar *bar = GetToolBar()) {
    // The frame must let go of the bar before it is deleted, or it would keep a dangling pointer.
    SetToolBar(nullptr);
    delete bar;
  }
  if (config) {
    // A maximized window stores just the flag, leaving the last normal position and size in place.
    if (IsMaximized()) {
      config->Write("/MainFrame/Max", 1L);
    } else {
      wxRect r = GetRect();
      config->Write("/MainFrame/x", (long)r.x);
      config->Write("/MainFrame/y", (long)r.y);
      config->Write("/MainFrame/w", (long)r.width);
      config->Write("/MainFrame/h", (long)r.height);
      config->Write("/MainFrame/Max", 0L);
    }
  }
  KRVMessage("INFO: MyFrame::~MyFrame ", "End", 2);
}

// Exit may be refused as the close button's close may.
void MyFrame::OnQuit(wxCommandEvent &) { Close(); }

// Sees a key before the focused control does. A key with no command is skipped on to that control,
// while a matched one is consumed and its command queued for the panel.
void MyFrame::OnCharHook(wxKeyEvent &event) {
  SetStatusText("", 0);
  int key = event.GetKeyCode();
  char text[96];
  snprintf(text, sizeof text, "Key=%d(%c),Mod=%x", key, key > 32 && key < 127 ? key : ' ',
           (unsigned)event.GetModifiers());
  KRVMessage("INFO: MyFrame::OnCharHook ", text, 2);
  const char *label = "";
  int command = Panel ? CharHook_Command(key, event.AltDown() || event.ControlDown(),
                                         Panel->EditMode != 0, &label)
                      : 0;
  if (!command) {
    event.Skip();
    return;
  }
  KRVMessage("INFO: MyFrame::OnCharHook ", label, 2);
  // Queued rather than called, so the command runs after this key event is finished. The queue
  // takes ownership of the event object, and the panel's EVT_MENU entries pick it up.
  wxQueueEvent(Panel, new wxCommandEvent(wxEVT_MENU, command));
}

// Every modified file is saved first; while a file could not be saved a
// close that may be refused goes on only when the user gives the changes up.
void MyFrame::OnClose(wxCloseEvent &event) {
  if (Panel) {
    Refloom_SaveAll(Panel, 1);
    std::string failed = Refloom_Unsaved(Panel);
    if (!failed.empty()) {
      // A close that can't be vetoed skips the question and just logs the files that were not
      // saved.
      if (event.CanVeto()) {
        std::string text = "These files could not be saved (" + std::string(Bib_Save_Error()) +
                           "):\n" + failed + "\n\nClose Refloom and discard their changes?";
        int answer = wxMessageBox(Refloom_Text(text.c_str()), "Saving BIB files",
                                  wxYES_NO | wxNO_DEFAULT | wxICON_ERROR, this);
        // No is the default button, so anything but a deliberate Yes keeps the window and the
        // changes.
        if (answer != wxYES) {
          event.Veto();
          return;
        }
        message("ERROR: Closing, the user discarded the changes of: ", failed.c_str());
        Destroy();
        return;
      }
      message("ERROR: Closing with files that could not be saved: ", failed.c_str());
    }
  }
  Destroy();
}

void MyFrame::OnTool(wxCommandEvent &event) {
  // The panel's own table decides; a command it does not take ends here
  // rather than coming back up to the frame.
  if (Panel) Panel->GetEventHandler()->ProcessEventLocally(event);
}

// The search box is a child of the toolbar, so its events climb to the frame and not to the panel
// beside it; they are handed over here.
void MyFrame::OnSearch(wxCommandEvent &event) {
  KRVMessage("INFO: MyFrame::OnSearch ", "", 3);
  if (Panel) Panel->GetEventHandler()->ProcessEventLocally(event);
}

// Gives the help program and its argument, or an empty vector when the program is not found, which
// OnHelp must test before using argv[0].
std::vector<std::string> Refloom_Help_Command(void) {
  const char *found = KRVSearch("Program", "docarium");
  if (!found) return {};
  return {found, ".TVX.Refloom"};
}

void MyFrame::OnHelp(wxCommandEvent &) {
  std::vector<std::string> argv = Refloom_Help_Command();
  if (argv.empty()) {
    KRVMessage("ERROR: MyFrame::OnHelp", " Can't find <Program>docarium", 5);
    return;
  }
  std::string shown = "\"" + argv[0] + "\" " + argv[1];
  KRVMessage("INFO: Running ", shown.c_str(), 2);
  // Separate arguments need no quoting for spaces in the path; the quoted text above is for the
  // log. The array ends in a null pointer, and its strings belong to `argv`, which outlives the
  // call.
  const char *args[] = {argv[0].c_str(), argv[1].c_str(), nullptr};
  wxExecute(args, wxEXEC_ASYNC);
}

// Show returns at once, so the dialog is made on the heap and outlives this call.
void MyFrame::OnAbout(wxCommandEvent &) { (new AboutDlg(this, kAbout))->Show(); }
