// The dialog host on its own start-up code under a virtual display: its
// operator sets as tables, the command-line set's edge cases, and the
// common settings dialog driven through its controls against the real
// settings files of the test's home.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtk/gtk.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "ferrow.h"
#include "file_text.h"
#include "findel.h"
#include "line.h"
#include "module_variant.h"
#include "objtext.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "run_command.h"
#include "wait_until.h"

// A scripted dialog, run by a function standing for the user: it sets
// controls, presses buttons and answers what ShowModal returns.
template <>
class wxExpectModal<PSDialog> : public wxExpectModalBase<PSDialog> {
 public:
  explicit wxExpectModal(std::function<int(PSDialog *)> user) : user(std::move(user)) {}

 protected:
  int OnInvoked(PSDialog *d) const override { return user(d); }

 private:
  std::function<int(PSDialog *)> user;
};

namespace {

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

bool boot() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  Ferrow_Install();
  const char *failure = Ferrow_Start_PS();
  if (failure) fprintf(stderr, "%s", failure);
  ok = failure ? 0 : 1;
  return ok == 1;
}

using qtest::run;
using qtest::stack;

// True when a posted line holds the text.
bool said(const std::string &text) {
  for (const qtest::Line &l : qtest::lines())
    if ((l.origin + l.text).find(text) != std::string::npos) return true;
  return false;
}

// ---- the operator sets ----

TEST(WidgetSet, SixtyFourNamesWithTheirCodes) {
  ASSERT_TRUE(boot());
  // Every change names a row of the editor's set.
  EXPECT_EQ(Ferrow_Widget_Set().stray, nullptr);
  EXPECT_EQ(Ferrow_Widget_Set().operators.size(), 65u);
  // The operator objects carry the module's slot, 3, above the code.
  // clang-format off
  struct Case {
    const char *name;
    int code;
  } cases[] = {{"setmenuitem", 0}, {"resetperspective", 46}, {"showpanel", 47},
               {"IPC-Service-Name", 54}, {"systemtype", 56}, {"wxGetProcessId", 63}};
  // clang-format on
  for (const Case &c : cases) {
    PS_VSP = 0;
    PS_exec_String(("/" + std::string(c.name) + " load").c_str());
    ASSERT_EQ(PS_VSP, 1) << c.name;
    EXPECT_EQ(PS_VStack[0].value.i, 3 * 256 + c.code) << c.name;
    PS_VSP = 0;
  }
}

// The widget set has the reach of the editor's rows.
TEST(WidgetSet, EveryOperatorHasOneRowInTheReachTables) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&Ferrow_Widgets, 1, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&XPS_DialogLine, 0, fault, sizeof fault), 0) << fault;
}

TEST(WidgetSet, MissingAndUnregisteredNames) {
  ASSERT_TRUE(boot());
  for (const char *name : {"smartshell", "smartshell*", "showalarmbutton", "hidealarmbutton",
                           "alarmbuttoncount"})
    EXPECT_EQ(run(std::string("(x) ") + name), "(x) /undefined") << name;
  EXPECT_EQ(run("true (Console) showpanel"), "true (Console) /unregistered");
  for (const char *name : {"isshownpanel", "resetperspective", "selectvisiblesourcewindow",
                           "seteditingmode", "currenteditingmode"})
    EXPECT_EQ(run(std::string("1 (p) ") + name), "1 (p) /unregistered") << name;
}

TEST(WidgetSet, WithoutAMainWindowNothingBreaks) {
  ASSERT_TRUE(boot());
  qtest::lines().clear();
  EXPECT_EQ(run("0 273 20009 0 SendMessage"), "1 /ok");
  EXPECT_TRUE(said("ERROR: WM_COMMAND - IDM_EXIT"));
  EXPECT_EQ(run("5 274 7 8 PostMessage"), "1 /ok");
  EXPECT_TRUE(said("PostMessage (5, 0x112, 7, 8); - DECLINED"));
  EXPECT_EQ(run("0 273 20009 SendMessage"), "0 273 20009 /stackunderflow");
  EXPECT_EQ(run("IPC-Service-Name"), "(/tmp/Tilvex.DDE.Ferrow) /ok");
  EXPECT_EQ(run("IPC-Service-Name 0 (x) putinterval"), "(/tmp/Tilvex.DDE.Ferrow) 0 (x) /invalidaccess");
  EXPECT_EQ(run("Main-Window Parent-Window Document-Window"), "0 0 0 /ok");
  EXPECT_TRUE(said("Main-Window returns NULL"));
  wxRect display = wxGetClientDisplayRect();
  EXPECT_EQ(run("screensize"),
            std::to_string(display.width) + " " + std::to_string(display.height) + " /ok");
  qtest::lines().clear();
  EXPECT_EQ(run("(Edit) 0 trackmenu"), "/ok");
  EXPECT_TRUE(said("trackmenu without a dialog"));
  EXPECT_EQ(run("1 77 enablemenuitem"), "/ok");
  EXPECT_TRUE(said("id=77, flag=1"));
  EXPECT_EQ(run("true 77 checkmenuitem 77 deletemenuitem (New) 77 modifymenuitem"), "/ok");
  EXPECT_EQ(run("(File>Open) 77 setmenuitem (x) 77 setmenubitmap"), "/ok");
  EXPECT_EQ(run("77 20 string getmenuitem length"), "0 /ok");
  EXPECT_EQ(run("(Title) 5 setwindowtitle (Title) -2 setwindowtitle"), "/ok");
  EXPECT_EQ(run("true updatecontrolbars"), "/ok");
  EXPECT_EQ(BarAutoUpdate, 1);
  EXPECT_EQ(run("false updatecontrolbars"), "/ok");
  EXPECT_EQ(BarAutoUpdate, 0);
  BarAutoUpdate = 1;
  EXPECT_EQ(run("20 string 5 70 getcontroltext length"), "0 /ok");
  EXPECT_EQ(run("true 64 showcontrolbar false 70 showcontrolbar true -1 showcontrolbar"), "/ok");
  // A toolbar template (a child window) belongs to a main window.
  qtest::lines().clear();
  EXPECT_EQ(run("Ferrane begin /tstyle [0 16#4000] def () 10 10 [] dialogtemplate "
                "/tstyle [0 16#80C8] def end 3 setcontrolbar"),
            "/ok");
  EXPECT_TRUE(said("a toolbar needs a main window"));
}

TEST(WidgetSet, FileOperationsAnswerTheirOwnWay) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string a = dir / "a.txt", b = dir / "b.txt";
  std::ofstream(a) << "x";
  EXPECT_EQ(run("(" + a + ") (" + b + ") renamefile"), "/ok");
  EXPECT_EQ(access(b.c_str(), F_OK), 0);
  // A file that is not there is refused at once, asking nothing.
  EXPECT_EQ(run("(" + a + ") (" + b + ") renamefile"), "(" + a + ") (" + b + ") /undefinedfilename");
  EXPECT_EQ(run("(" + b + ") deletefile"), "/ok");
  EXPECT_NE(access(b.c_str(), F_OK), 0);
  // A file that cannot be deleted asks; No gives up.
  std::string out;
  wxTEST_DIALOG(out = run("(" + b + ") deletefile"),
                wxExpectModal<wxMessageDialog>(wxID_NO).Describe("the retry box"));
  EXPECT_EQ(out, "(" + b + ") /undefinedfilename");
}

// ---- the command-line set ----

TEST(LineSet, ReadCmdLineSystemAndTheParentRequests) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string input = dir / "input.txt";
  std::ofstream(input) << "abc\nthe longer line\n";
  ASSERT_TRUE(freopen(input.c_str(), "r", stdin));
  EXPECT_EQ(run("1 string readcmdline length"), "0 /ok");
  EXPECT_EQ(run("10 string readcmdline dup length exch 3 get"), "4 10 /ok");
  EXPECT_EQ(run("5 string readcmdline 5 string readcmdline"), "(the ) (long) /ok");
  EXPECT_EQ(run("40 string readcmdline length"), "8 /ok");
  EXPECT_EQ(run("40 string readcmdline length"), "0 /ok");
  EXPECT_EQ(run("0 string readcmdline length"), "0 /ok");
  EXPECT_EQ(run("(abc) readonly readcmdline"), "(abc) /invalidaccess");
  EXPECT_EQ(run("5 readcmdline"), "5 /typecheck");
  EXPECT_EQ(run("readcmdline"), "/stackunderflow");
  ASSERT_TRUE(freopen("/dev/null", "r", stdin));

  PS_VSP = 0;
  PS_exec_String("(/bin/true) system");
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_GT(PS_VStack[0].value.i, 0);
  PS_VSP = 0;
  EXPECT_EQ(run("(/no/such/program -x) system"), "0 /ok");
  EXPECT_EQ(run("(no-such-program-anywhere) system"), "0 /ok");
  EXPECT_EQ(run("() system"), "0 /ok");
  EXPECT_EQ(run("5 system"), "5 /typecheck");
  EXPECT_EQ(run("5 SendCommandToParent"), "5 /typecheck");
  EXPECT_EQ(run("(x) SendCommandToParent"), "(x) /nowindow");
  EXPECT_EQ(run("(a) (b) DDE-Execute"), "(a) (b) /stackunderflow");
  EXPECT_EQ(run("(a) 1 (c) DDE-Execute"), "(a) 1 (c) /typecheck");
  EXPECT_EQ(run("(a) (b) (c) DDE-Execute"), "(a) (b) (c) /nowindow");
}

// ---- button faces ----

struct Faces {
  wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "faces");
  ~Faces() { frame->Destroy(); }
  // The face of a button whose label is the text, drawn at width x height.
  wxImage draw(const wxString &label, int width, int height) {
    TVXButton *b = new TVXButton(frame, 300, label, wxPoint(0, 0), wxSize(width, height), 0);
    wxImage image = b->Draw_Item(label, width, height).ConvertToImage();
    b->Destroy();
    return image;
  }
  // The same straight through the painter, with a font table.
  wxImage script(const char *text, int width, int height, const IDText *fonts, size_t n) {
    wxBitmap bitmap(width, height);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      int rect[4] = {0, 0, width, height};
      Ferrow_Draw_Script(nullptr, dc, rect, text, *wxLIGHT_GREY, fonts, n);
    }
    return bitmap.ConvertToImage();
  }
};

bool is(const wxImage &im, int x, int y, int r, int g, int b) {
  return abs(im.GetRed(x, y) - r) < 40 && abs(im.GetGreen(x, y) - g) < 40 && abs(im.GetBlue(x, y) - b) < 40;
}

TEST(Faces, KeyLetterAndRectanglesInPixels) {
  ASSERT_TRUE(boot());
  Faces f;
  // The key letter x is an X in blue against the right and bottom edges.
  wxImage key = f.draw("S&x", 40, 30);
  int maxx = -1, maxy = -1, blue = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++)
      if (key.GetBlue(x, y) > 150 && key.GetRed(x, y) < 100 && key.GetGreen(x, y) < 100) {
        blue++;
        maxx = std::max(maxx, x);
        maxy = std::max(maxy, y);
      }
  EXPECT_GT(blue, 5);
  EXPECT_GE(maxx, 36);
  EXPECT_GE(maxy, 26);
  // 20 units high on 20 pixels, centred: the rectangle from (20, 0).
  wxImage red = f.draw("S0 20 h 0 0 m 255 0 0 c 10 10 r", 40, 20);
  EXPECT_TRUE(is(red, 21, 1, 255, 0, 0));
  EXPECT_TRUE(is(red, 29, 9, 255, 0, 0));
  for (wxPoint p : {wxPoint(18, 5), wxPoint(32, 5), wxPoint(25, 13)})
    EXPECT_FALSE(is(red, p.x, p.y, 255, 0, 0)) << p.x << "," << p.y;
  // h with equal bounds sets nothing, so the scale stays 1.
  qtest::lines().clear();
  wxImage green = f.script("5 5 h 1 1 m 0 255 0 c 3 3 r", 20, 20, nullptr, 0);
  EXPECT_TRUE(is(green, 2, 2, 0, 255, 0));
  EXPECT_TRUE(is(green, 10, 10, 255, 255, 255));
  EXPECT_TRUE(said("no height"));
  // Forty numbers: the first 32 are kept, the rest ignored.
  std::string many;
  for (int i = 1; i <= 40; i++) many += std::to_string(i) + " ";
  f.script((many + "m 0 0 255 c 2 2 r q t").c_str(), 30, 30, nullptr, 0);
}

TEST(Faces, FontDescriptorsAreCut) {
  ASSERT_TRUE(boot());
  Ferrow_Face_Font d = Ferrow_Parse_Descriptor("DejaVu Sans,700,1,0");
  EXPECT_EQ(d.face, "DejaVu Sans");
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.italic);
  d = Ferrow_Parse_Descriptor("Sans");
  EXPECT_EQ(d.weight, 400);
  EXPECT_FALSE(d.italic);
  std::string long_name(100, 'A');
  d = Ferrow_Parse_Descriptor(long_name + ",700");
  EXPECT_EQ(d.face, std::string(31, 'A'));
  EXPECT_EQ(d.weight, 400) << "the weight lay past 63 characters";
  // Drawn from a font table: a 100-character caption, then text.
  std::vector<uint8_t> units;
  for (char c : long_name) units.push_back((uint8_t)c), units.push_back(0);
  DLG_Text text{units.data(), (uint16_t)long_name.size(), 0, 0};
  IDText table[2] = {{1001, text}, {0, DLG_Text{}}};
  Faces f;
  f.script("0 20 h 1001 10 F 0 0 m 65 66 s -3 s 1001 10 f 65 s tAB\xe9", 40, 20, table, 2);
}

// ---- the common settings dialog ----

wxTextCtrl *edit(PSDialog *d, int id) { return dynamic_cast<wxTextCtrl *>(d->FindWindow(id)); }
std::string text_of(PSDialog *d, int id) {
  wxWindow *w = d->FindWindow(id);
  if (wxTextCtrl *t = dynamic_cast<wxTextCtrl *>(w)) return t->GetValue().ToStdString();
  return w ? w->GetLabel().ToStdString() : "?";
}
// A click as the button reports it; it rises to the dialog.
void press(PSDialog *d, int id) {
  wxWindow *button = d->FindWindow(WXID(id));
  wxCommandEvent e(wxEVT_BUTTON, WXID(id));
  e.SetEventObject(button);
  (button ? button : d)->ProcessWindowEvent(e);
}

bool mapped(wxWindow *w) { return gtk_widget_get_mapped(static_cast<GtkWidget *>(w->GetHandle())); }

// Lets the toolkit run until the window is on the screen, or off it, as
// asked; false after a minute.
bool wait_mapped(wxWindow *w, bool want) {
  auto events = [] {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  };
  return wait_until([&] { return mapped(w) == want; }, 60, events);
}

// Saves what the X server holds in the dialog's window as a PNG. The
// toolkit's screen DC went on answering its first picture here.
bool shoot(PSDialog *d, const std::string &path) {
  GdkWindow *window = gtk_widget_get_window(static_cast<GtkWidget *>(d->GetHandle()));
  if (!window) return false;
  GdkPixbuf *picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                  gdk_window_get_height(window));
  if (!picture) return false;
  bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

bool same(const wxImage &a, const wxImage &b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         memcmp(a.GetData(), b.GetData(), (size_t)a.GetWidth() * a.GetHeight() * 3) == 0;
}

// Ids of the start-up code's rows: TEXMF, VARTEX, DOCSERVER, TOOLSIZE,
// tex, bib.
enum { kDocServer = 103,
       kToolSize = 104,
       kBib = 106,
       kOK = 10 };

// The keys of a settings file, "section/key=value" a line.
std::string keys_of(const std::string &path) {
  std::ifstream f(path);
  std::string line, section, out;
  while (std::getline(f, line)) {
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (line.find('=') != std::string::npos) {
      out += section + "/" + line + "\n";
    }
  }
  return out;
}

std::string krvwhich(const std::string &request) {
  return run_command(std::string(TILVEX_BINARY_DIR) + "/bin/KRVWhich '" + request + "'").out;
}

TEST(Settings, OkWritesOnlyTheChangedValuesIntoTheUsersFile) {
  ASSERT_TRUE(boot());
  std::string user = KRVINIFile(1), common = KRVINIFile(0);
  unlink(user.c_str());
  KRVFind("!Finish");
  std::string common_before = read_file(common);
  qtest::TempDir dir;
  std::string bibs = dir / "bibs";
  mkdir(bibs.c_str(), 0755);
  std::ofstream(bibs + "/ferrowtest.bib") << "@misc{a, title={T}}\n";

  std::string home = getenv("HOME");
  wxTEST_DIALOG(
      Ferrow_Run_CommandLine("first start"),
      wxExpectModal<PSDialog>([&](PSDialog *d) {
        // Every page, as the user sees it: chosen by its button, then
        // photographed once its rows are on the screen and the others gone.
        d->Show();
        settle();
        const int first_row[4] = {101, 105, 116, 122};
        const char *names[4] = {"General", "TeX files", "Program files", "Figure cache"};
        wxImage shots[4];
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        for (int page = 0; page < 4; page++) {
          press(d, 901 + page);
          for (int other = 0; other < 4; other++) {
            wxWindow *row = d->FindWindow(first_row[other]);
            EXPECT_EQ(row->IsShown(), other == page) << page << " " << other;
            EXPECT_TRUE(wait_mapped(row, other == page)) << page << " " << other;
          }
          EXPECT_EQ(d->GetTitle(), wxString("Common Settings - ") + names[page]);
          // Drawing follows the mapping by a frame or so: the picture may
          // take its time to change.
          std::string shot = home + "/ferrow-page-" + std::to_string(page + 1) + ".png";
          bool repeated = true;
          wait_until(
              [&] {
                settle();
                if (!shoot(d, shot)) return true;
                shots[page].LoadFile(shot, wxBITMAP_TYPE_PNG);
                repeated = false;
                for (int before = 0; before < page; before++) repeated |= same(shots[before], shots[page]);
                return !repeated;
              },
              30, [] {});
          EXPECT_TRUE(shots[page].IsOk()) << shot;
          EXPECT_FALSE(repeated) << "page " << page + 1 << " looks like one before";
          printf("screenshot: %s\n", shot.c_str());
        }
        // Shown, hidden, shown: registered once, under our name.
        d->Hide();
        d->Show();
        settle();
        EXPECT_TRUE(said("Shown"));
        EXPECT_TRUE(said("Hidden"));
        EXPECT_EQ(FDL_Frame_Name_Saved, 1);
        if (getpid() <= 0xFFFF) {
          EXPECT_NE(FindFrame("Ferrow"), 0u);
        }
        press(d, 901);
        EXPECT_EQ(text_of(d, 304), "not set");
        std::string bib = text_of(d, kBib);
        EXPECT_NE(bib.find("bibtex"), std::string::npos) << bib;
        EXPECT_EQ(bib.find('+'), std::string::npos) << "the suffixes are not shown: " << bib;
        // Refused: a size out of range, an address that is not http.
        edit(d, kToolSize)->SetValue("5000");
        press(d, kOK);
        edit(d, kToolSize)->SetValue("24");
        edit(d, kDocServer)->SetValue("ftp://docs.example.org/");
        press(d, kOK);
        EXPECT_EQ(read_file(user), "");
        edit(d, kDocServer)->SetValue("https://docs.example.org/");
        edit(d, kBib)->SetValue(bibs + ";" + bib);
        press(d, kOK);
        return wxID_OK;
      }),
      wxExpectModal<wxMessageDialog>(wxID_OK).Describe("TOOLSIZE 5000 refused"),
      wxExpectModal<wxMessageDialog>(wxID_OK).Describe("ftp refused"));
  if (read_file(user).empty())
    for (const qtest::Line &l : qtest::lines()) fprintf(stderr, "%s%s\n", l.origin.c_str(), l.text.c_str());
  EXPECT_EQ(common_before, read_file(common)) << "the installation's file is never written";
  std::string keys = keys_of(user);
  EXPECT_EQ(keys.find("Common/TOOLSIZE=24\n") != std::string::npos ||
                keys.find("common/TOOLSIZE=24\n") != std::string::npos,
            true)
      << keys;
  EXPECT_NE(keys.find("DOCSERVER=https://docs.example.org/\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("KRV/bib=" + bibs + ";"), std::string::npos) << keys;
  EXPECT_NE(keys.find("+.bib"), std::string::npos) << "the suffixes are kept: " << keys;
  EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 3) << keys;
  // The toolbar size as the bibliography editor reads it (its pictures are
  // that size plus 4).
  const char *toolsize = KRVValue("Common", "TOOLSIZE");
  EXPECT_STREQ(toolsize ? toolsize : "", "24");
  // Another program finds the bibliography in the new folder at once.
  EXPECT_NE(krvwhich("<bib>ferrowtest").find(bibs + "/ferrowtest.bib"), std::string::npos)
      << krvwhich("<bib>ferrowtest");

  // Cancel writes nothing.
  std::string before = read_file(user);
  wxTEST_DIALOG(Ferrow_Run_CommandLine(""), wxExpectModal<PSDialog>([&](PSDialog *d) {
                  EXPECT_EQ(text_of(d, kToolSize), "24");
                  EXPECT_EQ(text_of(d, 304), "your file");
                  edit(d, kToolSize)->SetValue("32");
                  press(d, wxID_CANCEL);
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(before, read_file(user));

  // Reset brings back the installation's value.
  wxTEST_DIALOG(Ferrow_Run_CommandLine(""), wxExpectModal<PSDialog>([&](PSDialog *d) {
                  press(d, 504);
                  EXPECT_EQ(text_of(d, kToolSize), "");
                  EXPECT_EQ(text_of(d, 304), "installation");
                  press(d, kOK);
                  return wxID_OK;
                }));
  keys = keys_of(user);
  EXPECT_EQ(keys.find("TOOLSIZE"), std::string::npos) << keys;
  EXPECT_NE(keys.find("DOCSERVER"), std::string::npos) << keys;
  const char *size = KRVValue("Common", "TOOLSIZE");
  EXPECT_TRUE(!size || !*size) << size;
  unlink(user.c_str());
  KRVFind("!Finish");
}

// The dialog fits the screen it opens on, whatever its size: on each page
// every row, its Reset button and the buttons below lie inside the dialog,
// and the dialog inside the display. The suite runs this on a screen of
// 1024x768 too, where the layout's natural size would not fit.
TEST(Settings, EveryPageFitsTheScreen) {
  ASSERT_TRUE(boot());
  wxTEST_DIALOG(Ferrow_Run_CommandLine(""), wxExpectModal<PSDialog>([&](PSDialog *d) {
                  wxRect area = wxDisplay((unsigned)std::max(0, wxDisplay::GetFromWindow(d))).GetClientArea();
                  EXPECT_LE(d->GetSize().x, area.width) << "the dialog is wider than the screen";
                  EXPECT_LE(d->GetSize().y, area.height) << "the dialog is taller than the screen";
                  wxRect inside(wxPoint(0, 0), d->GetClientSize());
                  for (int page = 0; page < 4; page++) {
                    press(d, 901 + page);
                    settle();
                    for (wxWindow *item : d->GetChildren()) {
                      if (!item->IsShown()) continue;
                      EXPECT_TRUE(inside.Contains(item->GetRect()))
                          << "page " << page + 1 << ": item " << item->GetId() << " at "
                          << item->GetRect().x << "," << item->GetRect().y << " "
                          << item->GetRect().width << "x" << item->GetRect().height << " outside "
                          << inside.width << "x" << inside.height;
                    }
                  }
                  return wxID_CANCEL;
                }));
}

// A message box that holds the texts, answered OK.
class BoxSays : public wxExpectModalBase<wxMessageDialog, BoxSays> {
 public:
  explicit BoxSays(std::vector<std::string> texts) : texts(std::move(texts)) {}

 protected:
  int OnInvoked(wxMessageDialog *box) const override {
    std::string message = box->GetMessage().utf8_string();
    for (const std::string &t : texts) EXPECT_NE(message.find(t), std::string::npos) << message;
    return wxID_OK;
  }

 private:
  std::vector<std::string> texts;
};

// When the user's settings folder can't be made, OK says so and the values
// stay in the dialog: OK again, once the folder can be made, writes them.
TEST(Settings, OkThatCannotWriteSaysSoAndKeepsTheValues) {
  ASSERT_TRUE(boot());
  std::string user = KRVINIFile(1);
  std::string folder = user.substr(0, user.rfind('/'));
  std::string aside = folder + ".aside";
  rename(folder.c_str(), aside.c_str());
  std::ofstream(folder) << "a file where the settings folder would be\n";
  KRVFind("!Finish");
  wxTEST_DIALOG(
      Ferrow_Run_CommandLine(""), wxExpectModal<PSDialog>([&](PSDialog *d) {
        edit(d, kToolSize)->SetValue("28");
        press(d, kOK);
        EXPECT_EQ(text_of(d, kToolSize), "28");
        unlink(folder.c_str());
        rename(aside.c_str(), folder.c_str());
        press(d, kOK);
        return wxID_OK;
      }),
      BoxSays({"could not be saved", folder}));
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    unlink(folder.c_str());
    rename(aside.c_str(), folder.c_str());
  }
  const char *size = KRVValue("Common", "TOOLSIZE");
  EXPECT_STREQ(size ? size : "", "28");
  EXPECT_NE(read_file(user).find("TOOLSIZE=28"), std::string::npos) << read_file(user);
  unlink(user.c_str());
  KRVFind("!Finish");
}

// About names the program as the README does, with the system's name and
// version.
TEST(Settings, AboutNamesTheProgramAndTheSystem) {
  ASSERT_TRUE(boot());
  wxTEST_DIALOG(Ferrow_Run_CommandLine(""), wxExpectModal<PSDialog>([&](PSDialog *d) {
                  press(d, 20);
                  press(d, wxID_CANCEL);
                  return wxID_CANCEL;
                }),
                BoxSays({"Ferrow, the Tilvex dialog host", "Tilvex " TILVEX_TEST_VERSION}));
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
