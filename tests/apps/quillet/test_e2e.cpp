// The editor's frame on our start-up code with the editor's and the widget
// operators, driven as a person would: a menu command, a toolbar click and
// right click, the Open chooser (answered through the test seam), About, a
// dialog from a template and Exit, checked in the start-up code's event log
// and looked at in screenshots.
#include <fstream>
#include <map>

#include <wx/aui/auibar.h>
#include <wx/filedlg.h>
#include <wx/menu.h>

#include "edit_text.h"
#include "file_text.h"
#include "quillet_editor.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "update.h"
#include "wait_until.h"

namespace {

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

int chooser(const wxString &, const wxString &filter, long style, std::vector<wxString> *paths) {
  EXPECT_EQ(filter, "TeX files|*.tex|All files|*");
  EXPECT_EQ(style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  paths->push_back("/tmp/paper.tex");
  return 1;
}
wxString g_box;
int box(const wxString &text, const wxString &caption, long) {
  g_box = caption + ": " + text;
  return wxOK;
}

void menu(wxFrame *frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  frame->ProcessWindowEvent(event);
}

// The source commands of the File and Edit menus on a buffer, and the
// items the update cycle's states enable.
void SourceCommands(wxFrame *frame) {
  wxMenuBar *bar = frame->GetMenuBar();
  const int governed[] = {104, 105, 200, 201, 202, 203, 204, 205};
  for (int id : governed) EXPECT_FALSE(bar->IsEnabled(id)) << id;  // no file yet

  std::string path = std::string(getenv("HOME")) + "/e2e-source.tex";
  unlink(path.c_str());
  _BUFFER *b = Create_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  b->flags = (uint32_t)Buffer_Defaults[3] | BF_UNDO;
  ASSERT_EQ(buf_InsertLines(b, 0, 1), 1);
  buf_setline(b, 0, MakeLine((const uint8_t *)"hello world", 11));
  b->minline = b->lines;
  _VIEW *v = AttachView(b, 0, 8);
  ASSERT_NE(v, nullptr);
  // The frame's commands go to the source window last in focus.
  View_Src = v;
  auto text = [&] { return std::string((const char *)buf_line(b, 0)->text, buf_line(b, 0)->length); };
  auto state = [&] {
    std::string s;
    for (int id : governed) s += bar->IsEnabled(id) ? '1' : '0';
    return s;
  };
  updateStatusBar(v);
  EXPECT_EQ(state(), "00000011");  // a file: paste and select all
  // clang-format off
  struct Step {
    int item;
    const char *text, *state;
  } steps[] = {
      {205, "hello world", "00001111"},   // Select All: cut, copy
      {203, "hello world", "00001111"},   // Copy
      {202, "", "11100011"},              // Cut: modified, undo
      {204, "hello world", "11100011"},   // Paste
      {200, "", "11110011"},              // Undo the paste: redo
      {201, "hello world", "11100011"},   // Redo
      {104, "hello world", "00100011"},   // Save
  };
  // clang-format on
  for (const Step &s : steps) {
    SCOPED_TRACE(s.item);
    menu(frame, s.item);
    updateStatusBar(v);
    EXPECT_EQ(text(), s.text);
    EXPECT_EQ(state(), s.state);
  }
  EXPECT_EQ(read_file(path), "hello world\n");  // a new file: this system's line ends
  buf_setline(b, 0, MakeLine((const uint8_t *)"changed", 7));
  b->flags |= BF_MODIFIED;
  updateStatusBar(v);
  menu(frame, 105);  // Save All
  EXPECT_EQ(read_file(path), "changed\n");
  View_Src = nullptr;
  DestroyBuffer(b);
  updateStatusBar(nullptr);
  for (int id : governed) EXPECT_FALSE(bar->IsEnabled(id)) << id;
}

TEST(EndToEnd, MenusToolbarChooserAboutDialogAndExit) {
  std::string home = getenv("HOME");
  std::string log = home + "/e2e-events.log";
  unlink(log.c_str());
  setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
  qtest::found_files()["VM/Quillet/StartUp.ctr"] =
      std::string(TILVEX_SOURCE_DIR) + "/data/vm/Quillet/StartUp.ctr";
  QuilletChooser = {chooser, nullptr, nullptr, box};
  Quillet_Register_Options();
  QuilletUI_Install_Edit_Shell();
  Quillet_Install_Bars();
  MyFrame *frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxDefaultPosition,
                               wxSize(1000, 700), wxDEFAULT_FRAME_STYLE);
  wxTheFrame = frame;
  static XPS_Module_Struct modules[4] = {{}, XPS_Edit, XPS_Widgets, {}};
  ASSERT_EQ(Quillet_Init_Common("", modules), 1);
  frame->Show();
  PS_Ready = 1;
  settle();

  // The menus and the toolbar the start-up code made.
  wxMenuBar *bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  std::string menus;
  for (size_t i = 0; i < bar->GetMenuCount(); i++) menus += bar->GetMenuLabel(i) + " ";
  EXPECT_EQ(menus, "&File &Edit &View &Typeset T&ools &Help ");
  EXPECT_EQ(bar->GetLabel(101), "&Open...\tCtrl+O");
  // Each menu's access letters, and the bar's, are its own.
  auto letter = [](const wxString &label) {
    int at = label.Find('&');
    return at == wxNOT_FOUND || at + 1 >= (int)label.size() ? wxString() : label.Mid(at + 1, 1).Lower();
  };
  std::map<wxString, wxString> owners;
  for (size_t i = 0; i < bar->GetMenuCount(); i++) {
    wxString l = letter(bar->GetMenuLabel(i));
    EXPECT_TRUE(owners.emplace("bar " + l, bar->GetMenuLabel(i)).second) << bar->GetMenuLabel(i);
    for (wxMenuItem *item : bar->GetMenu(i)->GetMenuItems()) {
      wxString k = letter(item->GetItemLabel());
      if (item->IsSeparator() || k.empty()) continue;
      auto placed = owners.emplace(bar->GetMenuLabel(i) + " " + k, item->GetItemLabel());
      EXPECT_TRUE(placed.second) << item->GetItemLabel() << " and " << placed.first->second;
    }
  }
  EXPECT_EQ(Menu_About_ID, 190);
  wxAuiToolBar *tb = dynamic_cast<wxAuiToolBar *>(CtrlBar[1].window);
  ASSERT_NE(tb, nullptr);
  EXPECT_TRUE(frame->Manager().GetPane(tb).IsShown());
  EXPECT_EQ(tb->FindWindow(7)->GetToolTipText(), "Open a document");
  std::string shot = home + "/e2e-frame.png";
  EXPECT_TRUE(qtest::snapshot(frame, shot));
  printf("screenshot: %s\n", shot.c_str());

  menu(frame, 101);
  // The chosen file (not there yet: a new one) opens in a source window.
  _BUFFER *chosen = Find_Buffer("/tmp/paper.tex");
  ASSERT_NE(chosen, nullptr);
  EXPECT_NE(chosen->views, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, 7);
  click.SetEventObject(tb->FindWindow(7));
  tb->FindWindow(7)->ProcessWindowEvent(click);
  wxAuiToolBarEvent right(wxEVT_AUITOOLBAR_RIGHT_CLICK, 8);
  right.SetEventObject(tb);
  tb->ProcessWindowEvent(right);
  menu(frame, wxID_ABOUT);
  EXPECT_EQ(g_box, "About Tilvex Quillet: Tilvex Quillet, a WYSIWYG LaTeX editor.");

  wxTheApp->CallAfter([&] {
    auto events = [] {
      wxYield();
      wxMilliSleep(5);
    };
    wait_until([] { return wxTheDialog && wxTheDialog->GetSize().x > 1; }, 30, events);
    if (!wxTheDialog) return;
    EXPECT_EQ(wxTheDialog->GetTitle(), "Template dialog");
    for (int id : {6, (int)wxID_OK}) {
      wxWindow *w = wxTheDialog->FindWindow(id);
      if (!w) continue;
      wxCommandEvent e(id == 6 ? wxEVT_CHECKBOX : wxEVT_BUTTON, id);
      e.SetEventObject(w);
      w->ProcessWindowEvent(e);
    }
  });
  menu(frame, 103);

  SourceCommands(frame);

  // Exit with an unsaved edit asks first, as the close button does:
  // Cancel keeps the editor and the edit, No ends it with the file as it was.
  std::string kept = home + "/e2e-exit.tex";
  {
    std::ofstream(kept) << "old\n";
  }
  _BUFFER *edited = Create_Buffer(kept.c_str());
  ASSERT_NE(edited, nullptr);
  ASSERT_EQ(buf_InsertLines(edited, 0, 1), 1);
  buf_setline(edited, 0, MakeLine((const uint8_t *)"new", 3));
  edited->flags = (uint32_t)Buffer_Defaults[3] | BF_MODIFIED;
  ASSERT_NE(AttachView(edited, 0, 8), nullptr);
  static std::vector<std::string> asked;
  static int answer;
  QuilletChooser.MessageBox = [](const wxString &text, const wxString &caption, long) {
    asked.push_back((caption + ": " + text).ToStdString());
    // The shell's timer and a switch to another window while the question
    // is on screen save nothing.
    Quillet_App.AutoSave = 1;
    Quillet_App.AutoSaveDelay = Quillet_App.IdleSaveDelay = 0;
    for (int i = 0; i < 3; i++) Quillet_Timer_Tick();
    Quillet_Activate(0);
    Quillet_App.AutoSave = 0;
    return answer;
  };
  answer = wxCANCEL;
  menu(frame, 102);
  settle();
  EXPECT_EQ(wxTheFrame, frame);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Tilvex Quillet: Save the changes to " + kept + " before quitting?");
  EXPECT_EQ(wxTheFrame, frame);
  EXPECT_FALSE(wxTopLevelWindows.IsEmpty());
  EXPECT_EQ(read_file(kept), "old\n");
  answer = wxNO;
  menu(frame, 102);
  settle();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(read_file(kept), "old\n");
  settle();
  EXPECT_TRUE(qtest::posted("INFO: ", "ExitEditor ...", 2));
  EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
  wxTheFrame = nullptr;
  QuilletChooser = {};

  std::string events = read_file(log);
  const char *want[] = {"Menu 101\nOpened /tmp/paper.tex\n",
                        "ControlBar 7 1\n",
                        "ControlBar 508 1\n",
                        "Menu 190\nAbout 1\n",
                        "Menu 103\nDialogItem 0\nDialogItem 6\nDialogItem 1\nDialog true\n",
                        "Menu 102\n"};
  size_t at = 0;
  for (const char *w : want) {
    size_t found = events.find(w, at);
    EXPECT_NE(found, std::string::npos) << w << "\nin\n"
                                        << events;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(events.find("handleerror"), std::string::npos) << events;
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
