// The shared picture buttons, pictures, program icon, about box and joined
// command line, under a virtual display. The binary answers the search
// library's lookups itself, so each case chooses what is installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "appkit.h"
#include "wx_test.h"

namespace {

// These cases place picture files by hand, call the creators under test and inspect the windows
// and images that come back. KRVSearch, defined near the end, answers lookups from this map under
// the key type/name, and KRVMessage collects log lines in a second shared list. The map outlives a
// case, so the fixture empties it before each one. Destroyed windows go only when events and idle
// work run, so teardown and the window counts pump the loop first.
std::map<std::string, std::string> &installed() {
  static std::map<std::string, std::string> files;
  return files;
}
// Nothing in the fixture empties this list; a case that counts lines has to clear it first, as the
// command line case does.
std::vector<std::string> &posted() {
  static std::vector<std::string> lines;
  return lines;
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/appkit-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the template must be a writable
    // array and not a string literal.
    path = mkdtemp(t) ? t : "";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    // The empty branch only consumes the result of system, which glibc marks as not to be ignored;
    // a failed removal does not fail the case.
    if (system(cmd.c_str())) {}
  }
  std::string at(const std::string &name) const { return path + "/" + name; }
};

// A 4 x 4 picture: grey 192 all round, red in the middle.
wxImage grey_picture() {
  wxImage im(4, 4);
  im.SetRGB(wxRect(0, 0, 4, 4), 192, 192, 192);
  // The inner rectangle covers columns and rows 1 to 2, leaving a border one pixel wide: (0, 0) is
  // grey and (1, 1) is red, the two pixels the mask case probes.
  im.SetRGB(wxRect(1, 1, 2, 2), 200, 0, 0);
  return im;
}

// The short sleeps give the display server time to answer between yields, about 25 ms in all. The
// idle pass at the end matters as well: Destroy() on a top-level window only queues it, and wx
// deletes queued objects during idle processing.
void settle() {
  for (int i = 0; i < 5; i++) {
    wxYield();
    wxMilliSleep(5);
  }
  wxTheApp->ProcessIdle();
}

bool snapshot(const std::string &path) {
  settle();
  wxRect r(wxPoint(0, 0), wxGetDisplaySize());
  wxBitmap bitmap(r.width, r.height);
  wxMemoryDC mem(bitmap);
  wxScreenDC screen;
  mem.Blit(0, 0, r.width, r.height, &screen, 0, 0);
  // The bitmap has to leave the memory DC before it is used elsewhere, here for saving.
  mem.SelectObject(wxNullBitmap);
  return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    installed().clear();
    frame = new wxFrame(nullptr, wxID_ANY, "buttons");
    panel = new wxPanel(frame);
    frame->Show();
  }
  void TearDown() override {
    // The panel and all controls made on it are children of the frame and are deleted with it, so
    // cases never delete them.
    frame->Destroy();
    settle();
  }
  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
  TempDir dir;
};

TEST_F(Pictures, ButtonWithoutPictureIsATextButton) {
  wxButton *b = Create_Button(panel, 6003, "&Add", "list-add", "Add new string", wxSize(30, 24));
  // Both kinds come back as wxButton, so the cast is what tells the fallback from a picture
  // button.
  EXPECT_EQ(nullptr, dynamic_cast<xBitmapButton *>(b));
  EXPECT_EQ("&Add", b->GetLabel());
  EXPECT_EQ(6003, b->GetId());
  EXPECT_EQ(b->GetBestSize(), b->GetSize());  // the default size, not the caller's
  ASSERT_NE(nullptr, b->GetToolTip());
  EXPECT_EQ("Add new string", b->GetToolTip()->GetTip());
  EXPECT_TRUE(b->AcceptsFocus());
  // An empty tooltip sets none.
  wxButton *quiet = Create_Button(panel, 6004, "&Delete", "list-remove", "", wxSize(30, 24));
  EXPECT_EQ(nullptr, quiet->GetToolTip());
}

TEST_F(Pictures, PngGivesAPictureButtonThatTakesNoFocus) {
  std::string png = dir.at("list-add.png");
  ASSERT_TRUE(grey_picture().SaveFile(png, wxBITMAP_TYPE_PNG));
  installed()["Icon/list-add"] = png;
  wxTextCtrl *text = new wxTextCtrl(panel, wxID_ANY, "");
  // Tab order among siblings follows creation order, so the button is made between the two text
  // boxes; made last, it would not lie on the way and the focus check would prove nothing.
  wxButton *b = Create_Button(panel, 6016, "&Add", "list-add", "Add a field", wxSize(30, 24));
  wxTextCtrl *after = new wxTextCtrl(panel, wxID_ANY, "");
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(text);
  row->Add(b);
  row->Add(after);
  panel->SetSizer(row);
  frame->Layout();
  xBitmapButton *pic = dynamic_cast<xBitmapButton *>(b);
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(wxSize(30, 24), b->GetSize());
  EXPECT_EQ("", b->GetLabel());
  EXPECT_EQ(wxSize(4, 4), pic->GetBitmap().GetSize());
  EXPECT_FALSE(b->AcceptsFocus());
  EXPECT_FALSE(b->AcceptsFocusFromKeyboard());
  EXPECT_EQ("Add a field", b->GetToolTip()->GetTip());
  // Tab from the first box passes the picture button by.
  text->SetFocus();
  // Focus changes arrive as events, so each one is pumped through before the next step relies on
  // it.
  settle();
  text->Navigate();
  settle();
  EXPECT_EQ(after, wxWindow::FindFocus());
}

TEST_F(Pictures, BrokenPictureGivesTheTextButton) {
  std::string bad = dir.at("list-add.png");
  FILE *f = fopen(bad.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // The first eight bytes are a valid PNG signature, so the file passes for a PNG by its start and
  // fails only when decoded.
  fputs("\x89PNG\r\n\x1a\nnot really a picture", f);
  fclose(f);
  installed()["Icon/list-add"] = bad;
  wxButton *b = Create_Button(panel, 6016, "&Add", "list-add", "", wxSize(30, 24));
  EXPECT_EQ(nullptr, dynamic_cast<xBitmapButton *>(b));
  EXPECT_EQ("&Add", b->GetLabel());
  EXPECT_FALSE(Create_Image("list-add").IsOk());
}

TEST_F(Pictures, GreyIsTransparentInBmpOnly) {
  // The capitals in the extension would defeat a comparison with a lower-case name only.
  std::string bmp = dir.at("grey.BMP"), png = dir.at("grey.png");
  ASSERT_TRUE(grey_picture().SaveFile(bmp, wxBITMAP_TYPE_BMP));
  ASSERT_TRUE(grey_picture().SaveFile(png, wxBITMAP_TYPE_PNG));
  installed()["Icon/grey-bmp"] = bmp;
  installed()["Icon/grey-png"] = png;
  wxImage a = Create_Image("grey-bmp");
  ASSERT_TRUE(a.IsOk());
  EXPECT_TRUE(a.HasMask());
  EXPECT_TRUE(a.IsTransparent(0, 0));
  EXPECT_FALSE(a.IsTransparent(1, 1));
  wxImage b = Create_Image("grey-png");
  ASSERT_TRUE(b.IsOk());
  EXPECT_FALSE(b.HasMask());
  EXPECT_FALSE(b.IsTransparent(0, 0));
  EXPECT_FALSE(Create_Image("not-installed").IsOk());
}

TEST_F(Pictures, AppIconFromTheLogo) {
  // Asked before anything is installed, the lookup returns null and the icon must come back
  // invalid rather than fail.
  EXPECT_FALSE(Create_AppIcon("Refloom").IsOk());
  std::string png = dir.at("Refloom.png");
  ASSERT_TRUE(grey_picture().SaveFile(png, wxBITMAP_TYPE_PNG));
  installed()["Logo/Refloom"] = png;
  wxIcon icon = Create_AppIcon("Refloom");
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(4, icon.GetWidth());
}

// The pictures we ship load, at the sizes the programs expect.
TEST_F(Pictures, ShippedPicturesLoad) {
  const char *icons[] = {"list-add", "list-remove", "list-edit", "list-rename", "document-save",
                         "script-edit", "accessories-text-editor", "insert-tex-cite", "Warning",
                         "help-contents"};
  for (const char *name : icons) {
    installed()[std::string("Icon/") + name] =
        std::string(TILVEX_SOURCE_DIR "/data/icons/") + name + ".xpm";
    wxImage im = Create_Image(name);
    ASSERT_TRUE(im.IsOk()) << name;
    EXPECT_EQ(wxSize(16, 16), im.GetSize()) << name;
  }
  for (const char *name : {"Refloom", "Docarium"}) {
    installed()[std::string("Logo/") + name] =
        std::string(TILVEX_SOURCE_DIR "/data/logos/") + name + ".xpm";
    EXPECT_TRUE(Create_AppIcon(name).IsOk()) << name;
  }
}

// clang-format off
const AboutTexts kTexts = {"Refloom", "REFLOOM", "Kwrohz IzE Bibliography Editor",
                           "Version 2.0 (2011/07/04)",
                           {"Written for Tilvex, 2010-2011.", "All rights reserved."}};
// clang-format on

// The windows in the dialog's column, in order: "spacer", "bitmap" or a
// static text's label.
std::vector<std::string> column_of(wxDialog *dlg) {
  // This relies on the dialog's layout: the second item of its outer sizer must itself hold the
  // column's sizer. A spacer is listed with its height, as in "spacer 12", and a button by its
  // label, as in "Close".
  std::vector<std::string> out;
  wxSizer *row = dlg->GetSizer();
  wxSizer *column = row->GetItem((size_t)1)->GetSizer();
  for (wxSizerItem *item : column->GetChildren()) {
    if (item->IsSpacer())
      out.push_back("spacer " + std::to_string(item->GetMinSize().y));
    else if (dynamic_cast<wxStaticBitmap *>(item->GetWindow()))
      out.push_back("bitmap");
    else if (item->GetWindow())
      out.push_back(item->GetWindow()->GetLabel().ToStdString());
  }
  return out;
}

TEST_F(Pictures, AboutBoxColumn) {
  AboutDlg *plain = new AboutDlg(frame, kTexts);
  std::vector<std::string> col = column_of(plain);
  // The floor of three keeps the indexes below in range; with an empty column, size() - 2 would
  // wrap round.
  ASSERT_GE(col.size(), 3u);
  EXPECT_EQ("spacer 12", col[0]);
  EXPECT_EQ("REFLOOM", col[1]);
  EXPECT_EQ("Close", col[col.size() - 2]);
  plain->Destroy();

  // The same texts are shown again, now with a logo to find: the column gains the bitmap and one
  // more spacer ahead of the title.
  installed()["Logo/Refloom"] = TILVEX_SOURCE_DIR "/data/logos/Refloom.xpm";
  AboutDlg *logo = new AboutDlg(frame, kTexts);
  col = column_of(logo);
  EXPECT_EQ((std::vector<std::string>{"spacer 12", "bitmap", "spacer 12", "REFLOOM",
                                      "Kwrohz IzE Bibliography Editor", "spacer 12",
                                      "Version 2.0 (2011/07/04)", "spacer 12",
                                      "Written for Tilvex, 2010-2011.", "All rights reserved.",
                                      "spacer 24", "Close", "spacer 12"}),
            col);
  logo->Show();
  EXPECT_TRUE(snapshot("about.png"));
  logo->Destroy();
}

TEST_F(Pictures, AboutBoxLeavesNoWindowBehind) {
  settle();
  // Counted after settling, so windows still queued for deletion by an earlier case do not inflate
  // the figure; the fixture's own frame is included.
  size_t before = wxTopLevelWindows.GetCount();
  for (int round = 0; round < 2; round++) {
    AboutDlg *about = new AboutDlg(frame, kTexts);
    about->Show();
    settle();
    EXPECT_EQ(before + 1, wxTopLevelWindows.GetCount());
    wxCommandEvent close(wxEVT_BUTTON, wxID_CANCEL);
    close.SetEventObject(about->FindWindow(wxID_CANCEL));
    // The event is sent straight to the button's handler and, being a command event, travels up to
    // the dialog if the button leaves it unhandled.
    about->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(close);
    settle();
    EXPECT_EQ(before, wxTopLevelWindows.GetCount());
  }
  // The close box destroys it too.
  AboutDlg *about = new AboutDlg(frame, kTexts);
  about->Show();
  settle();
  about->Close();
  settle();
  EXPECT_EQ(before, wxTopLevelWindows.GetCount());
  // Shown modally it ends with Cancel and belongs to the caller.
  AboutDlg *modal = new AboutDlg(frame, kTexts);
  // The press must be queued before ShowModal, which blocks here; its own event loop then runs the
  // lambda and so ends it.
  modal->CallAfter([modal] {
    wxCommandEvent close(wxEVT_BUTTON, wxID_CANCEL);
    modal->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(close);
  });
  EXPECT_EQ(wxID_CANCEL, modal->ShowModal());
  modal->Destroy();
  settle();
  EXPECT_EQ(before, wxTopLevelWindows.GetCount());
}

TEST(CommandLine, JoinsTheBytesAsGiven) {
  // clang-format off
  struct Row {
    // The first entry is the program's name, which the joined line leaves out: one entry alone
    // gives an empty string.
    std::vector<const char *> args;
    std::string want;
  } rows[] = {
      {{"refloom"}, ""},
      {{"refloom", "a b", "c"}, "\"a b\" c"},
      {{"refloom", "-d/tmp/x", "refs"}, "-d/tmp/x refs"},
      {{"refloom", "tab\there"}, "tab\there"},                      // only a blank quotes
      {{"refloom", "say \"hi\""}, "\"say \"hi\"\""},                 // no escaping
      {{"refloom", "\xe9t\xe9.bib", "\xc2\xab"}, "\xe9t\xe9.bib \xc2\xab"},  // bytes kept
  };
  // clang-format on
  for (const Row &r : rows) {
    posted().clear();
    // The array has no closing null, so the count alone marks its end.
    EXPECT_EQ(r.want, Command_Line((int)r.args.size(), r.args.data()));
    ASSERT_EQ(1u, posted().size());
    EXPECT_EQ("INFO: Command_Line - " + r.want, posted()[0]);
  }
}

}  // namespace

// Defined outside the unnamed namespace with C linkage, so calls from the linked code resolve
// here. Origin and text are joined with nothing between them, null counts as empty, and the
// message type is dropped.
extern "C" int KRVMessage(const char *origin, const char *text, int32_t) {
  posted().push_back(std::string(origin ? origin : "") + (text ? text : ""));
  return 1;
}

extern "C" const char *KRVSearch(const char *type, const char *name) {
  // The result is copied into one static string, so the returned pointer survives changes to the
  // map but its text is replaced by the next successful lookup.
  static std::string found;
  auto it = installed().find(std::string(type) + "/" + name);
  if (it == installed().end()) return nullptr;
  found = it->second;
  return found.c_str();
}

int main(int argc, char **argv) { return wx_test_main(argc, argv); }
