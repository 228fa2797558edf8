// The main window: the Help menu, the status line with the catalogue's
// counts, the panel, the window's geometry kept in the settings, and the
// help, repository and about commands.
#include <strings.h>

#include <wx/config.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "appkit.h"
#include "docarium_ui.h"
#include "findel.h"
#include "xrt.h"

// Builds the main window around the panel, fills it from the document catalogue and answers the
// Help menu. The constructor reads position and size from the settings, and the destructor writes
// them back under the same keys. Programs started from here are watched by a timer that polls for
// failures and shows them in the status line. The wxTheFrame pointer is set by the application
// object after construction and cleared by the destructor.
MyFrame *wxTheFrame;
const char *Frame_Title = "Tilvex Docarium";

// Menu entries and buttons with the same id share one handler. The timer entry accepts any id
// because Started_ is built with only its owner.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(wxID_EXIT, MyFrame::OnQuit)
  EVT_MENU(wxID_CLOSE, MyFrame::OnQuit)
  EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
  EVT_MENU(ID_INTERNET, MyFrame::OnInternet)
  EVT_MENU(wxID_HELP, MyFrame::OnHelp)
  EVT_BUTTON(wxID_ABOUT, MyFrame::OnAbout)
  EVT_BUTTON(ID_INTERNET, MyFrame::OnInternet)
  EVT_BUTTON(wxID_HELP, MyFrame::OnHelp)
  EVT_TIMER(wxID_ANY, MyFrame::OnStartedEnded)
wxEND_EVENT_TABLE()

namespace {

const char kLog[] = "Docarium::Frame --- ";

// Named as the README names it, with the system's name and version.
// clang-format off
const AboutTexts kAbout = {"Docarium", TILVEX_NAME " Docarium", "The documentation organizer",
                           TILVEX_NAME " " TILVEX_VERSION,
                           {"Copyright (C) 2010-2011 the Tilvex developers.", "All rights reserved."}};
// clang-format on

// Only a web address goes to the browser: a document server named as a
// file or a program would open something on this machine.
// The address reaches xdg-open as its one argument; one with blanks or
// control bytes is refused all the same.
bool web_address(const std::string &address) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
  // refused as control bytes.
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7f) return false;
  return !strncasecmp(address.c_str(), "http://", 7) || !strncasecmp(address.c_str(), "https://", 8);
}

}  // namespace

MyFrame::MyFrame(const char *title)
    : wxFrame(nullptr, wxID_ANY, Docarium_Text(title), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE) {
  // These values hold when there is no settings object at all; the same defaults in the reads
  // cover single missing keys.
  long x = 50, y = 50, w = 800, h = 600;
  if (wxConfigBase *config = wxConfigBase::Get()) {
    config->SetPath("/MainFrame");
    config->Read("x", &x, 50);
    config->Read("y", &y, 50);
    config->Read("w", &w, 800);
    config->Read("h", &h, 600);
    // Back to the root, so that later relative keys do not land under /MainFrame.
    config->SetPath("/");
  }
  Move((int)x, (int)y);
  SetSize((int)w, (int)h);
  wxIcon icon = Create_AppIcon("Docarium");
  if (icon.IsOk()) SetIcon(icon);

  wxMenu *help = new wxMenu;
  help->Append(ID_INTERNET, "&Document repository on Internet", "Go to internat based document collection.");
  help->Append(wxID_HELP, "&Using the Docarium", "Help on Using Docarium");
  help->Append(wxID_ABOUT, "&About Docarium", "Show about dialog");
  wxMenuBar *bar = new wxMenuBar;
  bar->Append(help, "&Help");
  SetMenuBar(bar);
  CreateStatusBar(1);
  // A placeholder while the catalogue loads; the real counts replace it at the end. The status bar
  // has to exist first.
  SetStatusText("There are # documents including # TeX commands and # LaTeX environments.");

  message(kLog, "Creating Helper ...");
  // The panel comes before Fill_Tree, because the core's window calls act on it. Collecting comes
  // before filling, and Counts is read only after both.
  Panel = new Docarium(this, wxDefaultPosition, wxDefaultSize);
  message(kLog, "Collect_Documents ...");
  Collect_Documents();
  message(kLog, "Fill_Tree ...");
  Fill_Tree(0);
  message(kLog, "Fill_WordIndex ...");
  message(kLog, "Post.");
  SetStatusText(Counts());
  message(kLog, "End.");
}

void MyFrame::WatchStarted() {
  // A running timer is left alone, since starting it again would put off the next check. It ticks
  // four times a second.
  if (!Started_.IsRunning()) Started_.Start(250);
}

void MyFrame::OnStartedEnded(wxTimerEvent &) {
  std::string failed;
  // A result of 0 ends the polling, but a failure taken in that same tick is still shown below.
  if (Docarium_Take_Failure(&failed) == 0) Started_.Stop();
  if (!failed.empty()) SetStatusText(Docarium_Text(failed.c_str()));
}

wxString MyFrame::Counts() const {
  // The casts make the counters match %d, whatever integer type they have.
  return wxString::Format("There are %d documents including %d TeX commands and %d LaTeX environments.",
                          (int)Documents, (int)TeXcommandCount, (int)LaTeXEnvironemntCount);
}

MyFrame::~MyFrame() {
  wxConfigBase *config = wxConfigBase::Get(true);
  // Done before the early returns, so the pointer is cleared even when no geometry is saved.
  if (wxTheFrame == this) wxTheFrame = nullptr;
  // A minimized window's rectangle is not its working size, so the earlier settings are kept.
  if (!config || IsIconized()) return;
  // Only the flag is written, so x, y, w and h still describe the last normal window saved.
  if (IsMaximized()) {
    config->Write("/MainFrame/Max", 1L);
    return;
  }
  wxRect r = GetRect();
  config->Write("/MainFrame/x", (long)r.x);
  config->Write("/MainFrame/y", (long)r.y);
  config->Write("/MainFrame/w", (long)r.width);
  config->Write("/MainFrame/h", (long)r.height);
  config->Write("/MainFrame/Max", 0L);
}

// Passing true means the close cannot be vetoed.
void MyFrame::OnQuit(wxCommandEvent &) { Close(true); }

// Show returns at once, so the dialog is made on the heap to outlive this handler.
void MyFrame::OnAbout(wxCommandEvent &) { (new AboutDlg(this, kAbout))->Show(); }

void MyFrame::OnHelp(wxCommandEvent &) {
  KRVMessage("INFO: MyFrame::OnHelp", "", 2);
  // The leading dot sends this through the keyword branch of Open_Target, which opens the help
  // document directly if the keyword has a target.
  Open_Target(".TVX.Help", 1);
}

void MyFrame::OnInternet(wxCommandEvent &) {
  KRVMessage("INFO: MyFrame::OnInternet", "", 2);
  // Has to run before DocServer is read.
  init_DocServer();
  if (DocServer.empty()) {
    message("ERROR: No document server: DOCSERVER has no value", nullptr);
    wxMessageBox("No document server is set: DOCSERVER has no value.", "Tilvex Docarium Error",
                 wxOK | wxICON_ERROR, nullptr);
    return;
  }
  std::string address = DocServer + "/about.php";
  message("Document Server URL: ", address.c_str());
  // The check covers the complete address, including the appended page, and comes before any
  // program is started.
  if (!web_address(address)) {
    message("ERROR: Document server is not a web address: ", address.c_str());
    wxMessageBox(Docarium_Text(("The document server '" + address + "' is not an http or https address.").c_str()),
                 "Tilvex Docarium Error", wxOK | wxICON_ERROR, nullptr);
    return;
  }
  // Zero means only that the program was started. If it fails later, the timer reports it in the
  // status line; the message box below is for a start that did not succeed.
  if (Docarium_Spawn({"xdg-open", address}) == 0) {
    WatchStarted();
    return;
  }
  std::string text = Docarium_Format(
      "Can't open document server url '%s'\n\nIt is probably internet error. Try later.", address.c_str());
  wxMessageBox(Docarium_Text(text.c_str()), "Tilvex Docarium Error", wxOK | wxICON_ERROR, nullptr);
  message("ERROR: Can't open docuemnt server: ", address.c_str());
}
