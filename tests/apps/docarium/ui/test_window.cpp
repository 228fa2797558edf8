// The organizer's window over generated data: the tree, the word list and
// its counts, type-ahead and locations, the document marked in the tree,
// the viewer started by Go To, a double click and a tree activation, the
// help command, the repository command, and geometry kept across starts.
#include <strings.h>

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/config.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "appkit.h"
#include "docarium_ui.h"
#include "dui_test.h"
#include "loopback_server.h"
#include "plat_shell.h"
#include "window_manager.h"
#include "wx_test.h"

namespace {

int expecting;
// A modal dialog no test expects fails the test and is answered Cancel.
class Unexpected : public wxModalDialogHook {
 protected:
  int Enter(wxDialog *dlg) override {
    if (expecting) return wxID_NONE;
    ADD_FAILURE() << "unexpected modal dialog: " << dlg->GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  void Exit(wxDialog *) override {}
};

// A message box whose text holds `contains`, answered OK.
class Box : public wxExpectModalBase<wxMessageDialog, Box> {
 public:
  explicit Box(const std::string &contains) : contains_(contains) {
    Describe("message box with \"" + contains + "\"");
  }

 protected:
  int OnInvoked(wxMessageDialog *dlg) const override {
    EXPECT_NE(std::string::npos, dlg->GetMessage().utf8_string().find(contains_))
        << dlg->GetMessage().utf8_string();
    EXPECT_EQ("Tilvex Docarium Error", dlg->GetTitle().utf8_string());
    return wxID_OK;
  }

 private:
  std::string contains_;
};

#define EXPECT_BOX(text, code)      \
  do {                              \
    expecting++;                    \
    wxTEST_DIALOG(code, Box(text)); \
    expecting--;                    \
  } while (0)

MyFrame *open_frame() {
  Docarium_Reset();
  Docarium_Init();
  wxTheFrame = new MyFrame(Frame_Title);
  wxTheFrame->Show();
  dui::settle();
  return wxTheFrame;
}

void close_frame() {
  if (!wxTheFrame) return;
  MyFrame *frame = wxTheFrame;
  frame->Destroy();
  dui::pump([&] { return wxTheFrame != frame; }, 10000);
  wxConfigBase::Get()->Flush();
}

void send(wxWindow *control, wxEventType type, int id, int selection = -1) {
  wxCommandEvent event(type, id);
  event.SetEventObject(control);
  event.SetInt(selection);
  control->GetEventHandler()->ProcessEvent(event);
}

void menu(MyFrame *frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

// The frame as the screen shows it, as a PNG in the test's folder.
bool snapshot(wxWindow *frame, const std::string &name) {
  for (int i = 0; i < 30; i++) {
    frame->Refresh();
    frame->Update();
    wxYield();
    wxMilliSleep(15);
  }
  wxRect r = frame->GetScreenRect();
  wxBitmap shot(r.width, r.height);
  wxMemoryDC mem(shot);
  wxScreenDC screen;
  mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  mem.SelectObject(wxNullBitmap);
  return shot.SaveFile(name, wxBITMAP_TYPE_PNG);
}

std::vector<std::string> first_level(wxTreeCtrl *tree) {
  std::vector<std::string> out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(tree->GetRootItem(), cookie); c.IsOk();
       c = tree->GetNextChild(tree->GetRootItem(), cookie))
    out.push_back(tree->GetItemText(c).utf8_string());
  return out;
}

int32_t row_of(const std::string &path) {
  for (int32_t i = 0; i < Documents; i++)
    if (Doc[i].fileName && path == Doc[i].fileName) return i;
  return -1;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    dui::material();
    unsetenv("DOCSERVER");
    DocServer_Forget();
  }
  void TearDown() override { close_frame(); }
};

TEST_F(Window, TreeWordListAndCounts) {
  MyFrame *frame = open_frame();
  Docarium *panel = frame->Panel;
  ASSERT_NE(nullptr, panel);
  EXPECT_TRUE(panel->Tree->HasFlag(wxTR_HIDE_ROOT));
  std::vector<std::string> top = first_level(panel->Tree);
  for (const char *label : {"Tilvex", "latex", "info"})
    EXPECT_NE(top.end(), std::find(top.begin(), top.end(), label)) << label;
  EXPECT_GE(Documents, 6);  // four packages, two help pages
  const std::vector<const char *> &words = panel->IndexBox->Core.Words;
  ASSERT_GT(words.size(), 20u) << "the word index of the two PDFs";
  EXPECT_EQ(words.size(), panel->IndexBox->GetItemCount());
  for (size_t i = 1; i < words.size(); i++) EXPECT_LE(xstricmp(words[i - 1], words[i]), 0) << words[i];
  EXPECT_EQ(wxString::Format("There are %d documents including %d TeX commands and %d LaTeX environments.",
                             (int)Documents, (int)TeXcommandCount, (int)LaTeXEnvironemntCount),
            frame->GetStatusBar()->GetStatusText(0));
  EXPECT_FALSE(panel->GoToButton->IsEnabled());
  EXPECT_EQ("", panel->IndexBox->GetString(-1));
  EXPECT_EQ("", panel->IndexBox->GetString((int)words.size()));
}

TEST_F(Window, TypingListsLocationsAndGoToStartsTheViewer) {
  MyFrame *frame = open_frame();
  Docarium *panel = frame->Panel;
  // Typing sends the text event, as SetValue does.
  panel->SearchBox->SetValue("exampl");
  dui::settle();
  int sel = panel->IndexBox->GetSelection();
  ASSERT_GE(sel, 0);
  EXPECT_EQ(WordList_Search(&panel->IndexBox->Core, "exampl", 0), sel);
  EXPECT_EQ(0, strncasecmp(panel->IndexBox->GetString(sel).utf8_string().c_str(), "exampl", 6));
  ASSERT_GE(panel->Locations.size(), 2u);
  EXPECT_EQ(dui::sample_pdf() + "#page=1", panel->Locations[0]) << "the keyword location first";
  for (size_t i = 1; i < panel->Locations.size(); i++)
    EXPECT_NE(std::string::npos, panel->Locations[i].find("#page=")) << panel->Locations[i];
  EXPECT_EQ(panel->Locations.size(), panel->TargetBox->GetCount());

  // The topic's first location stands selected and Go To is ready for it.
  EXPECT_EQ(0, panel->TargetBox->GetSelection());
  EXPECT_TRUE(panel->GoToButton->IsEnabled());
  panel->TargetBox->SetSelection(0);
  send(panel->TargetBox, wxEVT_LISTBOX, ID_TARGETS, 0);
  int32_t row = row_of(dui::sample_pdf());
  ASSERT_GE(row, 0);
  EXPECT_TRUE(panel->Tree->IsBold(wxTreeItemId((void *)Doc[row].TreeItem)));
  EXPECT_TRUE(panel->GoToButton->IsEnabled());
  EXPECT_TRUE(snapshot(frame, "window-topic.png"));

  std::vector<std::string> with_anchor = {dui::viewer(), dui::sample_pdf(), "page=1"};
  send(panel->GoToButton, wxEVT_BUTTON, ID_GOTO);
  EXPECT_EQ(with_anchor, dui::recorded(dui::viewer_out()));
  send(panel->TargetBox, wxEVT_LISTBOX_DCLICK, ID_TARGETS, 0);
  EXPECT_EQ(with_anchor, dui::recorded(dui::viewer_out()));
  wxTreeEvent activated(wxEVT_TREE_ITEM_ACTIVATED, panel->Tree,
                        wxTreeItemId((void *)Doc[row].TreeItem));
  panel->Tree->GetEventHandler()->ProcessEvent(activated);
  EXPECT_EQ((std::vector<std::string>{dui::viewer(), dui::sample_pdf()}),
            dui::recorded(dui::viewer_out()));
}

// A viewer that cannot be started, and one that ends with a failure, are
// said in the status line, not only on standard error; the next topic
// found gives the line its counts back.
TEST_F(Window, AViewerThatFailsIsSaidInTheStatusLine) {
  MyFrame *frame = open_frame();
  Docarium *panel = frame->Panel;
  auto status = [&] { return frame->GetStatusBar()->GetStatusText(0).utf8_string(); };
  panel->SearchBox->SetValue("exampl");
  dui::settle();
  ASSERT_TRUE(panel->GoToButton->IsEnabled());
  // clang-format off
  struct Row {
    const char *what, *viewer;
    mode_t mode;
    std::string said;
  } rows[] = {
      {"not a program", "#!/bin/sh\n", 0644,
       "The viewer " + dui::viewer() + " could not be started: Permission denied."},
      {"fails", "#!/bin/sh\necho 'viewer: cannot open display' >&2\nexit 3\n", 0755,
       "viewer on sample2e.pdf ended with status 3: its reason is on standard error."},
  };
  // clang-format on
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    dui::put(dui::viewer(), row.viewer);
    chmod(dui::viewer().c_str(), row.mode);
    send(panel->GoToButton, wxEVT_BUTTON, ID_GOTO);
    EXPECT_TRUE(dui::pump([&] { return status() == row.said; })) << status();
    panel->SearchBox->SetValue("small");
    dui::settle();
    EXPECT_EQ(frame->Counts(), status());
    panel->SearchBox->SetValue("exampl");
    dui::settle();
  }
  dui::script(dui::viewer(), dui::viewer_out());
}

// Help > About names the program as the README does, with the system's
// name and version.
TEST_F(Window, AboutNamesTheProgramAndTheSystemsVersion) {
  MyFrame *frame = open_frame();
  menu(frame, wxID_ABOUT);
  dui::settle();
  AboutDlg *about = nullptr;
  for (wxWindow *w : wxTopLevelWindows)
    if (auto *a = dynamic_cast<AboutDlg *>(w)) about = a;
  ASSERT_NE(nullptr, about);
  std::string texts;
  for (wxWindow *c : about->GetChildren())
    if (auto *t = dynamic_cast<wxStaticText *>(c)) texts += t->GetLabel().utf8_string() + "\n";
  EXPECT_NE(std::string::npos, texts.find("Tilvex Docarium\n")) << texts;
  EXPECT_NE(std::string::npos, texts.find("The documentation organizer\n")) << texts;
  EXPECT_NE(std::string::npos, texts.find(TILVEX_NAME " " TILVEX_VERSION "\n")) << texts;
  EXPECT_EQ(std::string::npos, texts.find("DOCARIUM")) << texts;
  about->Close();
  dui::settle();
}

TEST_F(Window, HelpOpensOurPageThroughTheDesktop) {
  MyFrame *frame = open_frame();
  menu(frame, wxID_HELP);
  std::vector<std::string> got = dui::recorded(dui::xdg_out());
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", got[1]);
  wxWindow *button = frame->Panel->FindWindow(wxID_HELP);
  ASSERT_NE(nullptr, button);
  send(button, wxEVT_BUTTON, wxID_HELP);
  got = dui::recorded(dui::xdg_out());
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", got[1]);
}

// Bytes the locale (UTF-8) cannot convert are shown through Latin-1, and
// the tree keeps the label's own bytes.
TEST_F(Window, UnconvertibleLabelsAndWords) {
  MyFrame *frame = open_frame();
  EXPECT_EQ(wxString::FromUTF8("caf\xc3\xa9"), Docarium_Text("caf\xe9"));
  EXPECT_EQ(wxString::FromUTF8("caf\xc3\xa9"), Docarium_Text("caf\xc3\xa9"));
  DocTreeItem item = AddItemToTree("Caf\xe9>notes.pdf", 0);
  ASSERT_NE(InvalidItem, item);
  DocTreeItem parent = (DocTreeItem)frame->Panel->Tree->GetItemParent(wxTreeItemId((void *)item)).GetID();
  EXPECT_EQ(wxString::FromUTF8("Caf\xc3\xa9"), frame->Panel->Tree->GetItemText(wxTreeItemId((void *)parent)));
  EXPECT_EQ("Caf\xe9", Docarium_Shell->tree_text(parent));
  Docarium_Shell->locations_append("/d/caf\xe9.pdf#page=1");
  EXPECT_EQ(wxString::FromUTF8("/d/caf\xc3\xa9.pdf#page=1"),
            frame->Panel->TargetBox->GetString(frame->Panel->TargetBox->GetCount() - 1));
  EXPECT_EQ("/d/caf\xe9.pdf#page=1",
            Docarium_Shell->locations_text((int32_t)frame->Panel->TargetBox->GetCount() - 1));
}

TEST_F(Window, RepositoryCommand) {
  MyFrame *frame = open_frame();
  EXPECT_BOX("No document server is set", menu(frame, ID_INTERNET));
  setenv("DOCSERVER", "file:///etc", 1);
  DocServer_Forget();
  EXPECT_BOX("is not an http or https address", menu(frame, ID_INTERNET));
  EXPECT_NE(0, access(dui::xdg_out().c_str(), F_OK)) << "no browser";
  dui::put(dui::home() + "/www/about.php", "<html>about</html>\n");
  LoopbackServer server(dui::home() + "/www");
  ASSERT_GT(server.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  setenv("DOCSERVER", base.c_str(), 1);
  DocServer_Forget();
  menu(frame, ID_INTERNET);
  std::vector<std::string> got = dui::recorded(dui::xdg_out());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(base + "/about.php", got.back());
}

TEST_F(Window, GeometryAndSplitComeBack) {
  MyFrame *frame = open_frame();
  frame->SetSize(120, 90, 700, 500);
  frame->Panel->SetSashPosition(180);
  dui::settle();
  wxRect was = frame->GetRect();
  close_frame();
  long split = 0;
  EXPECT_TRUE(wxConfigBase::Get()->Read("/MainFrame/Splitter", &split));
  EXPECT_EQ(180, split);
  frame = open_frame();
  EXPECT_EQ(was.GetSize(), frame->GetSize());
  EXPECT_EQ(180, frame->Panel->GetSashPosition());
  close_frame();
}

// Under a window manager: a window closed while maximized writes only Max;
// an iconized one comes back when a topic arrives on the channel, and
// closed while iconized it writes nothing.
TEST_F(Window, MaximizedAndIconized) {
  dui::Window_Manager manager;
  if (!manager.missing().empty()) GTEST_SKIP() << manager.missing();
  ASSERT_EQ(manager.error(), "");
  wxConfigBase::Get()->DeleteGroup("/MainFrame");
  MyFrame *frame = open_frame();
  frame->Maximize(true);
  ASSERT_TRUE(dui::pump([&] { return frame->IsMaximized(); }, 10000));
  close_frame();
  long max = 0, x = -1;
  EXPECT_TRUE(wxConfigBase::Get()->Read("/MainFrame/Max", &max));
  EXPECT_EQ(1, max);
  EXPECT_FALSE(wxConfigBase::Get()->Read("/MainFrame/x", &x));

  wxConfigBase::Get()->DeleteGroup("/MainFrame");
  frame = open_frame();
  // A topic from the command line, then one from the channel.
  for (auto topic : {+[] { Parse_Command_Line(".TVX.Help", "test"); },
                     +[] { Docarium_Channel_Execute(".TVX.Help"); }}) {
    frame->Iconize(true);
    ASSERT_TRUE(dui::pump([&] { return frame->IsIconized(); }, 10000));
    topic();
    EXPECT_TRUE(dui::pump([&] { return !frame->IsIconized(); }, 10000)) << "a topic restores the window";
    std::vector<std::string> got = dui::recorded(dui::xdg_out());
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(dui::doc() + "/tvx/docarium.html", got[1]);
  }
  frame->Iconize(true);
  ASSERT_TRUE(dui::pump([&] { return frame->IsIconized(); }, 10000));
  close_frame();
  EXPECT_FALSE(wxConfigBase::Get()->Read("/MainFrame/x", &x));
  EXPECT_FALSE(wxConfigBase::Get()->Read("/MainFrame/Max", &x));
}

// On the build's generated data (when Debian's documentation is
// installed): the status text gives the counts of the core over that data.
// The settings that point at the build's generated data; false when
// Debian's documentation is not installed (the build generated none).
bool use_generated_data(std::string *catalogue = nullptr) {
  const std::string gen = TILVEX_BINARY_DIR "/texmf-docarium";
  std::string ini = read_file(gen + "/Docarium/Docarium.ini");
  if (access("/usr/share/texlive/texmf-dist/doc", R_OK) != 0 || ini.find(".pdf=") == std::string::npos)
    return false;
  dui::put(dui::user_dir() + "/TEXMF.INI", "[common]\nTEXMF=" + gen + "\nTEXDIR=" + gen +
                                               "\n[KRV]\nTeX system documentation=" + gen +
                                               "/doc;/usr/share/texlive/texmf-dist/doc//;"
                                               "/usr/share/texmf/doc//\n");
  KRVReset();
  if (catalogue) *catalogue = ini;
  return true;
}

TEST(Installed, StatusCountsEqualTheCore) {
  if (!use_generated_data())
    GTEST_SKIP() << "Debian's TeX documentation is not installed: the build generated no catalogue of it";
  // The core alone, headless.
  Docarium_Reset();
  Docarium_Init();
  Collect_Documents();
  int32_t documents = Documents;
  WordList words;
  WordList_Init(&words, 12);
  ASSERT_EQ(1, WordList_Fill_WordIndex(&words));
  int commands = 0, environments = 0;
  for (const char *w : words.Words) {
    commands += w[0] == '\\';
    environments += w[0] == '{';
  }
  int32_t tex_before = TeXcommandCount, latex_before = LaTeXEnvironemntCount;
  MyFrame *frame = open_frame();
  EXPECT_EQ(documents, Documents);
  EXPECT_EQ(commands, TeXcommandCount - tex_before);
  EXPECT_EQ(environments, LaTeXEnvironemntCount - latex_before);
  EXPECT_EQ(wxString::Format("There are %d documents including %d TeX commands and %d LaTeX environments.",
                             (int)documents, (int)TeXcommandCount, (int)LaTeXEnvironemntCount),
            frame->GetStatusBar()->GetStatusText(0));
  // Each category stands once at the tree's first level, whatever the
  // order of the catalogue's and the word index's rows.
  std::vector<std::string> top = first_level(frame->Panel->Tree);
  for (std::string &t : top) std::transform(t.begin(), t.end(), t.begin(), ::tolower);
  std::vector<std::string> unique = top;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  std::string shown;
  for (const std::string &t : top) shown += t + " ";
  EXPECT_EQ(unique.size(), top.size()) << shown;
  EXPECT_NE(top.end(), std::find(top.begin(), top.end(), "etex")) << shown;
  close_frame();
  dui::material();
}

// A package name typed letter by letter into the entry lists the package's
// document, though no word of the index begins so ("etex": the "etc" its
// first letters found is no answer); a topic that nothing installed names
// says so, and the next one found gives the status line its counts back.
TEST(Installed, APackageTypedInTheEntryAndATopicNotInstalled) {
  std::string catalogue;
  if (!use_generated_data(&catalogue))
    GTEST_SKIP() << "Debian's TeX documentation is not installed: the build generated no catalogue of it";
  if (catalogue.find("etex/base/etex_man.pdf") == std::string::npos)
    GTEST_SKIP() << "etex's manual is not installed";
  MyFrame *frame = open_frame();
  Docarium *panel = frame->Panel;
  for (const char *typed : {"e", "et", "ete", "etex"}) {
    panel->SearchBox->SetValue(typed);
    dui::settle();
  }
  // What else is installed may stand before it: the listing is checked for
  // what it must hold, not for its order.
  ASSERT_FALSE(panel->Locations.empty());
  EXPECT_TRUE(std::any_of(panel->Locations.begin(), panel->Locations.end(),
                          [](const std::string &l) { return l.find("etex_man.pdf") != std::string::npos; }))
      << panel->Locations[0];
  for (const std::string &l : panel->Locations) EXPECT_NE(std::string::npos, l.find("etex")) << l;
  EXPECT_EQ(wxNOT_FOUND, panel->IndexBox->GetSelection());
  EXPECT_TRUE(panel->GoToButton->IsEnabled());
  // amsmath's documentation is not in Debian's texlive-latex-base.
  std::string absent = catalogue.find("amsmath") == std::string::npos ? "amsmath" : "nosuchpackagehere";
  panel->SearchBox->SetValue(absent);
  dui::settle();
  EXPECT_TRUE(panel->Locations.empty());
  EXPECT_EQ(0u, panel->TargetBox->GetCount());
  EXPECT_FALSE(panel->GoToButton->IsEnabled());
  EXPECT_EQ("No documentation of '" + absent + "' is installed.",
            frame->GetStatusBar()->GetStatusText(0).utf8_string());
  panel->SearchBox->SetValue("etex");
  dui::settle();
  EXPECT_EQ(frame->Counts(), frame->GetStatusBar()->GetStatusText(0));
  close_frame();
  dui::material();
}

TEST(Program, CreateButtonIsAPlainTextButton) {
  wxFrame *top = new wxFrame(nullptr, wxID_ANY, "t");
  wxButton *b = organizer::Create_Button(top, 5009, "&Help", "help-contents", "", wxSize(50, 50));
  EXPECT_EQ("&Help", b->GetLabel());
  EXPECT_EQ(nullptr, b->GetToolTip());
  EXPECT_EQ(nullptr, dynamic_cast<wxBitmapButton *>(b));
  EXPECT_NE(wxSize(50, 50), b->GetSize());
  EXPECT_EQ(wxString("QListBox"), wxString(wxClassInfo::FindClass("QListBox")->GetClassName()));
  wxObject *made = wxCreateDynamicObject("QListBox");
  EXPECT_NE(nullptr, wxDynamicCast(made, QListBox));
  delete made;
  top->Destroy();
  dui::settle();
}

}  // namespace

int main(int argc, char **argv) {
  return wx_test_main(argc, argv, [] {
    plat_keep_utf8_ctype();
    wxTheApp->SetVendorName("Tilvex");
    wxTheApp->SetAppName("Docarium");
    wxConfigBase::Get(true);
    (new Unexpected)->Register();
  });
}
