// The DVI viewer in its frame on its own start-up code: instance ids, the
// operator sets' tables, opening and paging a DVI file latex makes, search,
// the texts of links, and a file rewritten under the open document.
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/testing.h>

#include "draw.h"
#include "fifo_guard.h"
#include "module_variant.h"
#include "file_text.h"
#include "hostile_pages.h"
#include "hostile_process.h"
#include "dvi.h"
#include "dvinfo.h"
#include "findel.h"
#include "fontmake.h"
#include "bracket.h"
#include "navigation.h"
#include "page_seams.h"
#include "pagecache.h"
#include "page_notice.h"
#include "pagedraw.h"
#include "pagewire.h"
#include "pageview.h"
#include "private_reads.h"
#include "objtext.h"
#include "outline_tree.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "run_command.h"
#include "screen_page.h"
#include "system_paper.h"
#include "vistrel.h"
#include "wait_until.h"
#include "wall_probes.h"

namespace {

MyFrame *Frame;

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

// Between the polls of a wait the toolkit's events run.
void yield() {
  wxYield();
  wxMilliSleep(20);
}

std::string home() { return getenv("HOME"); }

std::string shell(const std::string &command) {
  std::string out = run_shell(command).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// TeX's fonts and maps through kpathsea: the pages draw with real glyphs.
const char *kpse_fallback(const char *type, const char *name) {
  static std::map<std::string, std::string> found;
  std::string t = type, key = name;
  if (t == "tfm" || t == "vf" || t == "ovf") key += "." + t;
  auto it = found.find(key);
  if (it == found.end()) it = found.emplace(key, shell("kpsewhich '" + key + "' 2>/dev/null")).first;
  return it->second.empty() ? nullptr : it->second.c_str();
}

std::string event_log() { return home() + "/vistrel-events.log"; }

// The user's settings look for programs in the test's own folder first:
// stand-ins put there are found under "Program" before the built ones.
std::string programs() { return home() + "/programs"; }
void look_for_programs_here() {
  std::string folder = home() + "/Library/Kwrohz IzE";
  shell("mkdir -p '" + folder + "' '" + programs() + "'");
  std::ofstream(folder + "/TEXMF.INI")
      << "[KRV]\nProgram=" << programs() << ";" << TILVEX_BINARY_DIR << "/bin\n";
}

bool boot() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  look_for_programs_here();
  setenv("VISTREL_EVENT_LOG", event_log().c_str(), 1);
  // The pages are letter pages, as dvips -t letter makes them: the
  // system's paper says so.
  setenv("PAPERSIZE", "letter", 1);
  // The page view says which pages the page process drew.
  setenv("TILVEX_TRACE", "1", 1);
  qtest::search_fallback() = kpse_fallback;
  Vistrel_Identity who = Vistrel_Identify({"-!3"});
  Quillet_Register_Options();
  Vistrel_Install(who);
  Quillet_Install_Bars();
  Frame = new MyFrame(nullptr, wxID_ANY, wxString::FromUTF8(who.title.c_str()), wxPoint(0, 0),
                      wxSize(1000, 700), wxDEFAULT_FRAME_STYLE);
  wxTheFrame = Frame;
  ok = Vistrel_Init_PS("");
  Frame->SaveDefaultPerspective();
  Frame->Show();
  PS_Ready = 1;
  settle();
  if (ok != 1)
    for (const qtest::Line &l : qtest::lines()) fprintf(stderr, "%s%s\n", l.origin.c_str(), l.text.c_str());
  return ok == 1;
}

using qtest::run;
using qtest::stack;

// latex on a copy of a file of the TeX tree, with source specials; the
// DVI's path, or "" without latex.
std::string typeset(const qtest::TempDir &dir, const std::string &source, const std::string &as) {
  std::string from = shell("kpsewhich " + source);
  if (from.empty() || !have_tool("latex")) return "";
  std::ofstream(dir / (as + ".tex"), std::ios::binary) << read_file(from);
  shell("cd '" + dir.path + "' && latex -src-specials -interaction=batchmode " + as +
        ".tex >/dev/null 2>&1");
  std::string dvi = dir / (as + ".dvi");
  return access(dvi.c_str(), R_OK) == 0 ? dvi : "";
}

// latex on a text the test writes: the DVI's path (absent when latex failed).
std::string latex(const qtest::TempDir &dir, const std::string &name, const std::string &text) {
  std::ofstream(dir / (name + ".tex")) << text;
  shell("cd '" + dir.path + "' && latex -interaction=batchmode " + name + ".tex >/dev/null 2>&1");
  return dir / (name + ".dvi");
}

// The viewer's command line with a document, as the user starts it.
void show(const std::string &dvi) {
  Parse_Command_Line(("\"-!3\" " + dvi).c_str());
  settle();
}

int dvitype_pages(const std::string &dvi) {
  std::string out = shell("dvitype -output-level=1 '" + dvi + "' | grep -o 'totalpages=[0-9]*'");
  return out.empty() ? -1 : atoi(out.c_str() + 11);
}

int current_page() {
  std::string s = run("dvi.currentpage");
  return atoi(s.c_str());
}

void key(int code, int mods = 0) {
  wxKeyEvent e(wxEVT_KEY_DOWN);
  e.m_keyCode = code;
  e.SetControlDown(mods & 1);
  e.SetRawControlDown(mods & 1);
  e.SetShiftDown(mods & 4);
  e.SetEventObject(Frame);
  Frame->ProcessWindowEvent(e);
}

void menu(int id) { ScrEvent(nullptr, "Menu", 1, id); }

}  // namespace

TEST(Startup, ThePrologRuns) { ASSERT_TRUE(boot()); }

// The widget and DVI sets have the reach of the editor's rows.
TEST(Tables, EveryOperatorHasOneRowInTheReachTables) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&Vistrel_Widgets, 1, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&Vistrel_View_Gen, 0, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&XPS_VISTREL, 0, fault, sizeof fault), 0) << fault;
}

TEST(Tables, InstanceIds) {
  // clang-format off
  struct Row {
    std::vector<std::string> args;
    const char *id;
    bool valid, console;
  } rows[] = {
      {{}, "0", true, false},                       // no id: 0
      {{"-!7", "-!8", "x.dvi"}, "7", true, false},  // the first one counts
      {{"-!"}, "", true, false},                    // the empty id
      {{"-!!"}, "!", true, true},                   // console mode
      {{"-!a-b_c.d"}, "a-b_c.d", true, false},
      {{"-!../x"}, "../x", false, false},  // would climb out of the settings folder
      {{"-!a/b"}, "a/b", false, false},
      {{"-!.hidden"}, ".hidden", false, false},
      {{"-!a b"}, "a b", false, false},
      {{"-!" + std::string(64, 'x')}, nullptr, true, false},
      {{"-!" + std::string(65, 'x')}, nullptr, false, false},
  };
  // clang-format on
  for (const Row &r : rows) {
    Vistrel_Identity who = Vistrel_Identify(r.args);
    std::string what = r.args.empty() ? "(none)" : r.args[0];
    if (r.id) {
      EXPECT_EQ(who.id, r.id) << what;
    }
    EXPECT_EQ(who.valid, r.valid) << what;
    EXPECT_EQ(who.console, r.console) << what;
  }
  Vistrel_Identity who = Vistrel_Identify({});
  EXPECT_EQ(who.title, "[0] - Tilvex DVI Viewer");
  EXPECT_EQ(who.app_name, "VISTREL-0");
  EXPECT_EQ(who.service, "/tmp/Tilvex.VISTREL.DDE.0");
  EXPECT_EQ(who.checker, "Tilvex.VISTREL.ID.0");
  EXPECT_EQ(Vistrel_Identify({"-!"}).app_name, "VISTREL-");
}

// The line a start hands on: every name comes back whole through the
// start-up code's splitter, quotes and backslashes too.
TEST(Tables, CommandLinesKeepEveryName) {
  std::vector<std::string> args = {"vistrel", "-!3", "/a b/it \"q\".dvi", "x\\y.dvi", "", "12"};
  std::string line = Vistrel_Command_Line(args);
  EXPECT_EQ(line, "-!3 \"/a b/it \\\"q\\\".dvi\" x\\\\y.dvi  12");
  ASSERT_TRUE(boot());
  PS_VSP = 0;
  PS_PushString(line.c_str(), 1);
  PS_exec_String("Vistrel begin words end { } forall");
  std::vector<std::string> words;
  while (PS_VSP > 0) {
    char *w = PS_PopString();
    words.insert(words.begin(), w ? w : "");
    if (w) _xfree(w, "test");
  }
  EXPECT_EQ(words, (std::vector<std::string>{"-!3", "/a b/it \"q\".dvi", "x\\y.dvi", "12"}));
}

TEST(Tables, CharacterCodes) {
  ASSERT_TRUE(boot());
  const char *rows[][2] = {
      {"catcode length", "256 /ok"},
      {"catcode dup 92 get exch dup 37 get exch dup 32 get exch 9 get", "0 14 10 10 /ok"},
      {"catcode dup 65 get exch dup 122 get exch 64 get", "11 11 12 /ok"},
      // The start-up image sets LaTeX's codes and Latin-1's letters.
      {"catcode dup 123 get exch 233 get", "1 11 /ok"},
      {"catcode+ length catcode+ 256 get", "65535 12 /ok"},
      {"catcode+ 233 11 put catcode 233 get catcode+ 233 12 put", "11 /ok"},
      {"uccode length uccode 97 get lccode 65 get uccode 49 get", "256 65 97 49 /ok"},
      {"uccode- length uccode- 233 get catcode- 65 get", "256 201 11 /ok"},
      {"uccode+ length lccode+ length", "65535 65535 /ok"},
      {"product (VISTREL-3) eq", "true /ok"},
      {"product 0 65 put", "(VISTREL-3) 0 65 /invalidaccess"},
  };
  for (const auto &r : rows) EXPECT_EQ(run(r[0]), r[1]) << r[0];
}

TEST(Tables, WidgetNamesAndCodes) {
  ASSERT_TRUE(boot());
  // Every change names a row of the editor's set; the codes after the
  // alarm-button operators close up.
  EXPECT_EQ(Vistrel_Widget_Set().stray, nullptr);
  const PS_Operator_Struct *ops = Vistrel_Widgets.operators;
  int n = 0;
  while (ops[n].name) {
    EXPECT_EQ(ops[n].code, n);
    n++;
  }
  EXPECT_EQ(n, 66);
  EXPECT_STREQ(ops[57].name, "updatecontroltooltip");
  EXPECT_STREQ(ops[58].name, "systemtype");
  EXPECT_STREQ(ops[65].name, "wxGetProcessId");
  EXPECT_EQ(run("1 2 selectvisiblesourcewindow"), "1 2 /unregistered");
  EXPECT_EQ(run("/showalarmbutton where"), "false /ok");
  EXPECT_EQ(run("IPC-Service-Name (/tmp/Tilvex.VISTREL.DDE.3) eq"), "true /ok");
  EXPECT_EQ(run("currenteditingmode true seteditingmode currenteditingmode false seteditingmode"),
            "false true /ok");
  EXPECT_EQ(run("wxGetProcessId 0 gt"), "true /ok");
}

TEST(Tables, DocumentOperatorsWithoutADocument) {
  ASSERT_TRUE(boot());
  // Every change names a row of the editor's DVI set; the codes are the
  // editor's.
  EXPECT_EQ(Vistrel_View_Gen_Set().stray, nullptr);
  const PS_Operator_Struct *ops = Vistrel_View_Gen.operators, *editor = XPS_View_Gen.operators;
  int n = 0;
  for (; editor[n].name; n++) {
    EXPECT_EQ(ops[n].code, editor[n].code);
    EXPECT_STREQ(ops[n].name, editor[n].name);
  }
  EXPECT_EQ(ops[n].name, nullptr);
  dvi = nullptr;
  for (const char *name :
       {"atomicregion", "misspelledregion", "dvi.hyperlink", "dvi.export", "with.dvi.catcodes"})
    EXPECT_EQ(run(std::string("7 ") + name), "7 /unregistered") << name;
  EXPECT_EQ(run("dvi.inmath"), "false /ok");
  EXPECT_EQ(run("dvi.totalpages"), "-1 /ok");
  EXPECT_EQ(run("dvi.currentpage"), "/nobuffer");
  EXPECT_EQ(run("1 0 searchpage"), "1 0 /nobuffer");
}

TEST(Viewer, OpensPagesAndZoomsSample2e) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "sample2e");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  ASSERT_NE(dvi, nullptr);
  int pages = dvitype_pages(path);
  if (pages > 0) {
    EXPECT_EQ(dvi->pages, pages);
  }
  EXPECT_EQ(current_page(), 0);
  Frame->Raise();
  settle();
  EXPECT_TRUE(qtest::snapshot(Frame, home() + "/vistrel-sample2e.png"));

  // Keys and menus reach every page and stop at the ends.
  for (int i = 1; i < dvi->pages; i++) {
    key(WXK_PAGEDOWN);
    EXPECT_EQ(current_page(), i);
  }
  key(WXK_PAGEDOWN);
  EXPECT_EQ(current_page(), dvi->pages - 1);
  key(WXK_HOME);
  EXPECT_EQ(current_page(), 0);
  menu(304);
  EXPECT_EQ(current_page(), dvi->pages - 1);
  menu(302);
  EXPECT_EQ(current_page(), dvi->pages - 2);
  key(WXK_SHIFT);  // alone: nothing reaches PostScript
  EXPECT_EQ(current_page(), dvi->pages - 2);

  // Zoom in, out and fit change the scale.
  auto zoom = [] { return atof(run("currentzoomfactor").c_str()); };
  // The largest zoom is what the page cache can hold: zoom out first.
  double before = zoom();
  menu(202);
  menu(202);
  double smaller = zoom();
  EXPECT_LT(smaller, before);
  menu(201);
  EXPECT_GT(zoom(), smaller);
  menu(203);
  double width = zoom();
  menu(204);
  EXPECT_LE(zoom(), width + 0.01);  // the scroll bars may come or go
  // A label that matches nothing leaves the page; names of any length.
  menu(303);
  qtest::lines().clear();
  EXPECT_EQ(run("(" + path + "#no-such-label) opendvifile dvi.currentpage"), "true 0 /ok");
  bool said = false;
  for (const qtest::Line &l : qtest::lines())
    if (l.text.find("ERROR: Can't find hyper label: no-such-label") != std::string::npos) said = true;
  EXPECT_TRUE(said);
  EXPECT_EQ(run("(" + std::string(300, 'x') + ".dvi) opendvifile"), "false /ok");
  ScrEvent(nullptr, "DVI_ZOOM", 3, 0, 120, 120);  // Ctrl+wheel
  EXPECT_GT(zoom(), 0);
  EXPECT_NE(read_file(event_log()).find("DVI_ZOOM 120"), std::string::npos);
}

// With the page focused every key a menu shows runs its command: the page
// sends it to the frame (a scrolled window would take Ctrl with the arrows
// before the accelerators); a key without a character goes on; the page's
// own keys stay its own; Space, + and - come as characters.
std::vector<int> Menu_Commands;
void record_menu(wxCommandEvent &event) { Menu_Commands.push_back(event.GetId()); }

TEST(Viewer, MenuKeysPassThePageView) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "sample2e");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  RaDEvor *page = RaDEvor_View();
  ASSERT_TRUE(page);
  // Recorded, not run: Ctrl+Q would end the viewer.
  Frame->Bind(wxEVT_MENU, record_menu);
  // clang-format off
  struct {
    int code, mods, command;  // 0: no menu's
  } keys[] = {{WXK_F7, 0, 201},    {WXK_F8, 0, 202},     {'1', 1, 203},         {'2', 1, 204},
              {'F', 1, 401},       {'G', 1, 305},        {'Q', 1, 106},         {WXK_F11, 0, 208},
              {WXK_F12, 0, 209},   {WXK_LEFT, 2, 306},   {WXK_RIGHT, 2, 307},   {WXK_RIGHT, 1, 301},
              {WXK_LEFT, 1, 302},  {WXK_HOME, 1, 303},   {WXK_END, 1, 304},     {WXK_F3, 0, 402},
              {WXK_PAGEDOWN, 0, 0}, {WXK_UP, 1, 0}};
  // clang-format on
  for (const auto &k : keys) {
    Menu_Commands.clear();
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = k.code;
    e.SetControlDown(k.mods & 1);
    e.SetRawControlDown(k.mods & 1);
    e.SetAltDown(k.mods & 2);
    e.SetEventObject(page);
    page->ProcessWindowEvent(e);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(Menu_Commands, k.command ? std::vector<int>{k.command} : std::vector<int>{})
        << k.code << " mods " << k.mods;
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = k.code;
    page->ProcessWindowEvent(up);
  }
  Frame->Unbind(wxEVT_MENU, record_menu);
  wxKeyEvent f1(wxEVT_CHAR);
  f1.m_keyCode = WXK_F1;
  f1.m_uniChar = WXK_NONE;
  f1.SetEventObject(page);
  page->ProcessWindowEvent(f1);
  EXPECT_TRUE(f1.GetSkipped()) << "a key without a character is no character";
  auto typed = [&](int c) {
    wxKeyEvent e(wxEVT_CHAR);
    e.m_keyCode = c;
    e.m_uniChar = c;
    e.SetEventObject(page);
    page->ProcessWindowEvent(e);
  };
  menu(303);
  typed(' ');
  EXPECT_EQ(current_page(), 1);
  auto zoom = [] { return atof(run("currentzoomfactor").c_str()); };
  menu(202);
  double before = zoom();
  typed('-');
  double smaller = zoom();
  EXPECT_LT(smaller, before);
  typed('+');
  EXPECT_GT(zoom(), smaller);
}

// Go > Forward returns to the views Back left; a new view drops them.
TEST(Viewer, ForwardReturnsWhereBackLeft) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "history");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  ASSERT_GE(dvi->pages, 3);
  run("0 dvi.setpage pushdviposition 2 dvi.setpage");
  menu(306);  // Back
  EXPECT_EQ(current_page(), 0);
  menu(307);  // Forward
  EXPECT_EQ(current_page(), 2);
  menu(307);  // nothing later: stays
  EXPECT_EQ(current_page(), 2);
  menu(306);
  EXPECT_EQ(current_page(), 0);
  run("pushdviposition 1 dvi.setpage");
  menu(307);
  EXPECT_EQ(current_page(), 1);
}

// File > Export PDF writes every page, whatever TeX numbered them, with
// the fonts as compact CFF.
std::string Exported;
int ChooseExport(const wxString &, const wxString &, long, std::vector<wxString> *paths) {
  paths->push_back(wxString::FromUTF8(Exported.c_str()));
  return 1;
}

// latex over the text, runs times (a table of contents wants two), and
// the viewer on its DVI; false when latex made none.
bool show_latex(const qtest::TempDir &dir, const std::string &name, const std::string &text, int runs = 1) {
  std::ofstream(dir / (name + ".tex")) << text;
  std::string command = "cd '" + dir.path + "'";
  for (int i = 0; i < runs; i++) command += " && latex -interaction=batchmode " + name + ".tex >/dev/null 2>&1";
  shell(command);
  std::string path = dir / (name + ".dvi");
  if (access(path.c_str(), R_OK) != 0) return false;
  show(path);
  return dvi != nullptr;
}

// File > Export PDF into the file given.
void export_pdf(const std::string &pdf) {
  Exported = pdf;
  QuilletChooser.File = ChooseExport;
  menu(105);
  QuilletChooser = {};
}

TEST(Viewer, ExportWritesEveryPage) {
  ASSERT_TRUE(boot());
  if (!have_tool("pdfinfo") || !have_tool("pdffonts")) GTEST_SKIP() << "poppler's tools are missing";
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "sample2e");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  ASSERT_NE(dvi, nullptr);
  export_pdf(dir / "out.pdf");
  std::string pages = shell("pdfinfo '" + Exported + "' | sed -n 's/^Pages: *//p'");
  EXPECT_EQ(atoi(pages.c_str()), dvi->pages);
  EXPECT_NE(shell("pdffonts '" + Exported + "'").find("Type 1C"), std::string::npos);
}

// A status field's pixels as the screen has them.
std::vector<uint8_t> field_on_screen(wxStatusBar *bar, int field) {
  wxRect r;
  GdkWindow *window = gtk_widget_get_window((GtkWidget *)bar->GetHandle());
  if (!window || !bar->GetFieldRect(field, r)) return {};
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(window, r.x, r.y, r.width, r.height);
  if (!shot) return {};
  const guint8 *bytes = gdk_pixbuf_read_pixels(shot);
  std::vector<uint8_t> out(bytes, bytes + gdk_pixbuf_get_byte_length(shot));
  g_object_unref(shot);
  return out;
}

// The status bar's page field holds its longest text and follows every
// turn of the page, on screen with the window's own paint; the frame's
// title names the document; the page's scroll bars show without a moving
// pointer (GTK's overlay bars would leave a page cut at the right with
// nothing telling so).
TEST(Viewer, StatusTitleAndScrollBarsShowWhereThePageIs) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!show_latex(dir, "status", "\\documentclass{article}\\begin{document}One\\newpage Two\\newpage "
                                 "Three\\end{document}\n"))
    GTEST_SKIP() << "latex is missing";
  ASSERT_EQ(dvi->pages, 3);
  wxStatusBar *bar = Frame->GetStatusBar();
  ASSERT_TRUE(bar);
  wxRect field;
  ASSERT_TRUE(bar->GetFieldRect(1, field));
  EXPECT_GE(field.width, bar->GetTextExtent("Page 153 of 153").x) << "the page field cuts its text";
  bar->Refresh();
  bar->Update();
  settle();
  std::vector<uint8_t> before = field_on_screen(bar, 1);
  ASSERT_FALSE(before.empty()) << "the status bar is not on screen";
  run("2 dvi.setpage");  // no command of the start-up code's: the page view's own turn
  settle();
  EXPECT_EQ("Page 3 of " + std::to_string(dvi->pages), bar->GetStatusText(1).utf8_string());
  std::vector<uint8_t> shown;
  EXPECT_TRUE(wait_until(
      [&] {
        shown = field_on_screen(bar, 1);
        return shown != before;
      },
      30, yield))
      << "the new page's field was never painted";
  bar->Refresh();
  bar->Update();
  settle();
  EXPECT_EQ(field_on_screen(bar, 1), shown) << "the field painted by the page turn is not the bar's own text";
  EXPECT_EQ("status.dvi - [3] - Tilvex DVI Viewer", Frame->GetTitle().utf8_string());
  GtkWidget *view = (GtkWidget *)RaDEvor_View()->GetHandle();
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(view));
  EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(view)));
}

// The export's text reads back, maths included: TeX's maths fonts put
// ⟨ at "h", ∑ at "P" and the prime at "0", which only the fonts' ToUnicode
// maps turn into their characters. dvipdfmx's text of the same page is the
// reference.
TEST(Viewer, ExportedMathsReadsAsItsCharacters) {
  ASSERT_TRUE(boot());
  if (!have_tool("pdftotext") || !have_tool("latex") || !have_tool("dvipdfmx")) GTEST_SKIP() << "poppler, latex or dvipdfmx is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "maths",
                         "\\documentclass{article}\\begin{document}\n"
                         "Pairs $\\langle u, v\\rangle$, sums $\\sum_{i=1}^n a_i$ and slopes $f'(x)$.\n"
                         "\\[ \\sum_{k=0}^{m} \\left\\langle g'_k \\right\\rangle \\]\n\\end{document}\n"));
  shell("cd '" + dir.path + "' && dvipdfmx -q -o peer.pdf maths.dvi >/dev/null 2>&1");
  export_pdf(dir / "maths.pdf");
  std::string text = shell("pdftotext '" + Exported + "' -");
  for (const char *c : {"\u27E8", "\u27E9", "\u2211", "\u2032"}) EXPECT_NE(text.find(c), std::string::npos) << c << "\n"
                                                                                                            << text;
  std::string agree = shell("/usr/bin/python3 '" TILVEX_SOURCE_DIR "/tests/core/devices/writer/textagree.py' '" +
                            Exported + "' '" + (dir / "peer.pdf") + "'");
  ASSERT_EQ(agree.rfind("agreement=", 0), 0u) << agree;
  EXPECT_GE(atof(agree.c_str() + 10), 0.9) << agree << "\n"
                                           << text << "\n"
                                           << shell("pdftotext '" + (dir / "peer.pdf") + "' -");
}

// A link special's extra keys are read as PDF objects: only the look of
// the link reaches the exported file, never an action, a script or
// objects of the document's making.
TEST(Viewer, ExportedLinksKeepOnlyTheirLook) {
  ASSERT_TRUE(boot());
  if (!have_tool("qpdf") || !have_tool("latex")) GTEST_SKIP() << "qpdf or latex is missing";
  qtest::TempDir dir;
  std::ofstream(dir / "keys.tex")
      << "\\documentclass{article}\\begin{document}\n"
         "\\special{html:<a href=\"http://example.org/\" pdf=\"/A << /S /Launch /F (calc) >> "
         "/JS (app.alert(1)) /Border [0 0 2] /C [1 0 0.5] /H /O endobj 999 0 obj << /Injected true >>\">}"
         "A link\\special{html:</a>} and text.\n\\end{document}\n";
  shell("cd '" + dir.path + "' && latex -interaction=batchmode keys.tex >/dev/null 2>&1");
  std::string path = dir / "keys.dvi";
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  show(path);
  ASSERT_NE(dvi, nullptr);
  // Link borders shown as the document asks: its keys reach the writer.
  int32_t border = Show_HyperBorder, always = Show_HyperBorder_Always;
  Show_HyperBorder = 1;
  Show_HyperBorder_Always = 0;
  Exported = dir / "keys.pdf";
  QuilletChooser.File = ChooseExport;
  menu(105);
  QuilletChooser = {};
  Show_HyperBorder = border;
  Show_HyperBorder_Always = always;
  EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0);
  std::string plain = dir / "plain.pdf";
  shell("qpdf --qdf --object-streams=disable '" + Exported + "' '" + plain + "'");
  std::string pdf = read_file(plain), raw = read_file(Exported);
  size_t at = raw.find("/Subtype /Link");
  ASSERT_NE(at, std::string::npos) << "no link was written";
  std::string link = raw.substr(at, raw.find("endobj", at) - at);
  EXPECT_NE(link.find("/Border [0 0 2] /C [1 0 0.5] /H /O"), std::string::npos) << link;
  for (const char *bad : {"/Launch", "/JS", "/AA", "calc", "Injected", "999 0 obj"}) {
    EXPECT_EQ(pdf.find(bad), std::string::npos) << bad;
    EXPECT_EQ(raw.find(bad), std::string::npos) << bad;
  }
  EXPECT_NE(raw.find("/URI (http://example.org/)"), std::string::npos);
}

// hyperref's default driver marks its links and anchors with pdfmark:
// the export has its links (to anchors and web addresses) and the outline
// of its table of contents going to those anchors. A document's own marks
// make only such links: actions of other kinds and their keys never reach
// the file.
TEST(Viewer, HyperrefMarksBecomeLinksAndOutline) {
  ASSERT_TRUE(boot());
  if (!have_tool("qpdf") || !have_tool("latex")) GTEST_SKIP() << "qpdf or latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(
      dir, "hr",
      "\\documentclass{article}\\usepackage{hyperref}\\begin{document}\\tableofcontents\n"
      "\\section{Intro}\\label{s:i} See \\ref{s:two}, \\url{http://example.org/a?b=c} and "
      "\\href{file:other.dvi}{other}.\n\\special{ps:SDict begin H.S end}Launch\\special{ps:SDict begin H.R end}"
      "\\special{ps:SDict begin [/Subtype /Link /Action << /Subtype /Launch /F (calc) >> /JS (app.alert(1)) "
      "H.B /ANN pdfmark end}\n\\section{Two}\\label{s:two} Back to \\ref{s:i}.\n\\end{document}\n",
      2));
  export_pdf(dir / "hr.pdf");
  EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0);
  // Links by kind, outline items: from qpdf's reading of the file.
  std::string counts = shell(
      "qpdf --json=1 '" + Exported + "' | /usr/bin/python3 -c 'import json,sys\n"
                                     "j=json.load(sys.stdin); o=j[\"objects\"]; n=dict(dest=0,uri=0,other=0)\n"
                                     "for v in o.values():\n"
                                     "  if isinstance(v,dict) and v.get(\"/Subtype\")==\"/Link\":\n"
                                     "    a=v.get(\"/A\"); a=o.get(a,a) if isinstance(a,str) else a\n"
                                     "    k=\"dest\" if \"/Dest\" in v else \"uri\" if isinstance(a,dict) and a.get(\"/S\")==\"/URI\" else \"other\"\n"
                                     "    n[k]+=1\n"
                                     "print(n[\"dest\"],n[\"uri\"],n[\"other\"],len(j[\"outlines\"]))'");
  int dest = -1, uri = -1, other = -1, outlines = -1;
  ASSERT_EQ(sscanf(counts.c_str(), "%d %d %d %d", &dest, &uri, &other, &outlines), 4) << counts;
  EXPECT_GE(dest, 4) << "the table of contents and the references";
  EXPECT_EQ(uri, 2) << "the web address and the other document";
  EXPECT_EQ(other, 0);
  EXPECT_EQ(outlines, 2);
  std::string plain = dir / "plain.pdf";
  shell("qpdf --qdf --object-streams=disable '" + Exported + "' '" + plain + "'");
  std::string pdf = read_file(plain);
  for (const char *bad : {"/Launch", "/JS", "calc"}) EXPECT_EQ(pdf.find(bad), std::string::npos) << bad;
  EXPECT_NE(pdf.find("/URI (http://example.org/a?b=c)"), std::string::npos);
}

// The view painted, and what the paint asked for done.
void paint_view() {
  RaDEvor_View()->Refresh();
  RaDEvor_View()->Update();
  settle();
}

// A page shown, as the page cache holds it after a paint, drawn with or
// without antialiasing; an empty picture when no paint drew it.
Picture page_drawn(int32_t shown, int antialias) {
  int was = 1;
  PS_getdevparam("Display", "Antialiasing", &was);
  PS_setdevparam("Display", "Antialiasing", antialias);
  // Zoom 1 and a cache whose bitmap can hold the whole page.
  int32_t budget = Use_Display_Bitmap;
  float zoom = dvinfo.zoom;
  Use_Display_Bitmap = 4 << 20;
  Set_Zoom(1.0f);
  Clear_PageCache("test", 0);
  const PageCache_Struct *page = nullptr;
  wait_until(
      [&] {
        paint_view();
        for (int32_t i = 0; i < PageCount && !page; i++)
          if (PageCache[i].valid && PageCache[i].page == shown && PageCache[i].document == dvi)
            page = &PageCache[i];
        return page != nullptr;
      },
      30, [] {});
  Picture out;
  int stride = 0;
  const uint8_t *pixels = page ? Draw_Pixels(page->bitmap, &out.width, &out.height, &stride) : nullptr;
  for (int y = 0; pixels && y < out.height; y++)
    for (int x = 0; x < out.width; x++) {
      uint32_t v;
      memcpy(&v, pixels + (size_t)y * stride + 4 * (size_t)x, 4);
      out.rgb.insert(out.rgb.end(), {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    }
  if (!pixels) out.width = out.height = 0;
  Use_Display_Bitmap = budget;
  Set_Zoom(zoom);
  PS_setdevparam("Display", "Antialiasing", was);
  Clear_PageCache("test", 0);  // later paints draw as the viewer is set
  return out;
}

Picture first_page_drawn(int antialias) { return page_drawn(0, antialias); }

void write_ppm(const Picture &p, const std::string &path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n"
    << p.width << " " << p.height << "\n255\n";
  f.write(reinterpret_cast<const char *>(p.rgb.data()), (std::streamsize)p.rgb.size());
}

// The ink of a picture: the darkness of its green channel, summed.
double ink(const Picture &p) {
  double sum = 0;
  for (size_t i = 1; i < p.rgb.size(); i += 3) sum += 255 - p.rgb[i];
  return sum;
}

// Page 1 at zoom 1 (144 pixels an inch) against dvips and Ghostscript at
// that resolution. Without antialiasing on either side, by the page
// checks' rule: at most 0.2% of the page differs beyond a one-pixel edge
// shift. Antialiased on both, as the viewer shows it: the glyphs weigh
// what Ghostscript's weigh, within 2% of the page's ink.
TEST(Viewer, TheFirstPageMatchesDvipsAndGhostscript) {
  ASSERT_TRUE(boot());
  if (!have_tool("dvips") || !have_tool("gs")) GTEST_SKIP() << "dvips or Ghostscript is missing";
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "compare");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  ASSERT_EQ(run("(" + path + ") opendvifile 0 dvi.setpage"), "true /ok");
  shell("cd '" + dir.path + "' && dvips -q -t letter -o compare.ps compare.dvi");
  for (int antialias : {0, 1}) {
    SCOPED_TRACE(antialias ? "antialiased" : "without antialiasing");
    std::string bits = antialias ? "4" : "1", gs = dir / ("gs" + bits + ".ppm");
    shell("cd '" + dir.path + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 "
                              "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -dTextAlphaBits=" +
          bits +
          " -dGraphicsAlphaBits=" + bits + " -dFirstPage=1 -dLastPage=1 -sOutputFile=" + gs +
          " compare.ps");
    Picture ours = first_page_drawn(antialias), theirs;
    ASSERT_GT(ours.width, 0) << "page 1 was not drawn into the cache";
    ASSERT_TRUE(Picture_ReadPPM(gs, &theirs));
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    std::string name = home() + "/vistrel-compare" + bits;
    write_ppm(ours, name + ".ppm");
    if (antialias) {
      EXPECT_NEAR(ink(ours) / ink(theirs), 1.0, 0.02);
    } else {
      write_ppm(Picture_FaultMap(ours, theirs), name + "-faults.ppm");
      double percent = 100.0 * Picture_EdgeFaults(ours, theirs) / ((double)ours.width * ours.height);
      EXPECT_LE(percent, 0.2) << "faults: " << name << "-faults.ppm";
    }
  }
}

// pdffonts' font lines of a PDF: each line's name, whether the font is
// embedded and whether it has a ToUnicode map.
struct FontLine {
  std::string name;
  bool embedded, unicode;
};
std::vector<FontLine> pdf_fonts(const std::string &pdf) {
  std::vector<FontLine> out;
  std::istringstream lines(shell("pdffonts '" + pdf + "'"));
  std::string line;
  for (int n = 0; std::getline(lines, line); n++) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    if (n >= 2 && words.size() >= 7)
      out.push_back({words[0], words[words.size() - 5] == "yes", words[words.size() - 3] == "yes"});
  }
  return out;
}

// Page 1 of a PostScript or PDF file through Ghostscript at the viewer's
// zoom 1, without antialiasing.
Picture gs_page(const std::string &file, const std::string &ppm) {
  shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 "
        "-dFIXEDMEDIA -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -dFirstPage=1 -dLastPage=1 -sOutputFile='" +
        ppm + "' '" + file + "' </dev/null");
  Picture p;
  if (!Picture_ReadPPM(ppm, &p)) p.width = p.height = 0;
  return p;
}

// Text in Bitstream Charter, whose program's clear-text lines end with a
// carriage return alone and which defines its RD in userdict, and a figure
// whose every line ends so, comments included (what follows a comment on
// the same line would spoil the page), also as a DOS EPS cut short: the
// page on screen and File > Export PDF as dvips and Ghostscript draw them
// (the page checks' rule), the export with every word, its fonts embedded
// and read back.
TEST(Viewer, CharterAndAFigureOfCarriageReturnsExportWithTheirWords) {
  ASSERT_TRUE(boot());
  for (const char *tool : {"latex", "dvips", "gs", "pdftotext", "pdffonts"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing";
  if (shell("kpsewhich bchr8a.pfb").empty()) GTEST_SKIP() << "texlive-fonts-recommended (bchr8a.pfb) is missing";
  qtest::TempDir dir;
  std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 60\n%%EndComments\n"
                    "% /Times-Roman findfont 40 scalefont setfont\n"
                    "/Helvetica findfont 20 scalefont setfont 0 0 1 setrgbcolor\n"
                    "10 20 moveto (Figure words) show % 0 0 moveto 0 1000 rlineto 20 setlinewidth stroke\n"
                    "5 5 190 50 rectstroke\n%%EOF\n";
  std::replace(eps.begin(), eps.end(), '\n', '\r');
  std::ofstream(dir / "returns.eps", std::ios::binary) << eps;
  // The same as a DOS EPS binary whose header makes its PostScript section
  // longer than the file: what is there is drawn, as dvips draws it.
  std::string dos = "\xC5\xD0\xD3\xC6";
  for (uint32_t word : {30u, (uint32_t)eps.size() + 1000, 0u, 0u, 0u, 0u})
    for (int i = 0; i < 4; i++) dos += (char)(word >> (8 * i) & 255);
  std::ofstream(dir / "cut.eps", std::ios::binary) << dos + "\xFF\xFF" + eps;
  struct Case {
    const char *name, *text;
    std::vector<std::string> words, fonts;
  } cases[] = {
      {"charter", "\\documentclass{article}\\usepackage{charter}\\begin{document}Some text here.\\end{document}\n", {"Some text here."}, {"Charter"}},
      {"returns", "\\documentclass{article}\\usepackage{graphicx}\\begin{document}Before.\n\n"
                  "\\includegraphics{returns.eps}\n\nAfter.\\end{document}\n",
       {"Before.", "Figure words", "After."},
       {"CMR10"}},
      {"cut", "\\documentclass{article}\\usepackage{graphicx}\\begin{document}\\includegraphics{cut.eps}\\end{document}\n", {"Figure words"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show_latex(dir, c.name, c.text));
    export_pdf(dir / (std::string(c.name) + ".pdf"));
    std::string text = shell("pdftotext '" + Exported + "' -");
    for (const std::string &w : c.words) EXPECT_NE(text.find(w), std::string::npos) << w << " in: " << text;
    std::vector<FontLine> fonts = pdf_fonts(Exported);
    for (const std::string &name : c.fonts) {
      bool found = false;
      for (const FontLine &f : fonts) found = found || f.name.find(name) != std::string::npos;
      EXPECT_TRUE(found) << name << " in: " << shell("pdffonts '" + Exported + "'");
    }
    for (const FontLine &f : fonts) {
      EXPECT_TRUE(f.embedded) << f.name;
      EXPECT_TRUE(f.unicode) << f.name;
    }
    shell("cd '" + dir.path + "' && dvips -q -t letter -o " + c.name + ".ps " + c.name + ".dvi");
    Picture theirs = gs_page(dir / (std::string(c.name) + ".ps"), dir / "theirs.ppm");
    Picture exported = gs_page(Exported, dir / "exported.ppm"), shown = first_page_drawn(0);
    ASSERT_GT(theirs.width, 0);
    for (const Picture *ours : {&shown, &exported}) {
      std::string name = home() + "/vistrel-" + c.name + (ours == &shown ? "-shown" : "-exported");
      ASSERT_EQ(ours->width, theirs.width) << name;
      ASSERT_EQ(ours->height, theirs.height) << name;
      write_ppm(*ours, name + ".ppm");
      write_ppm(Picture_FaultMap(*ours, theirs), name + "-faults.ppm");
      double percent = 100.0 * Picture_EdgeFaults(*ours, theirs) / ((double)theirs.width * theirs.height);
      EXPECT_LE(percent, 0.2) << "faults: " << name << "-faults.ppm";
    }
  }
}

// Waits, the window going on, until no font is being made.
bool fonts_settle(int seconds) {
  wait_until([] { return DVI_FontsPending() == 0; }, seconds, settle);
  settle();
  return DVI_FontsPending() == 0;
}

int posted(const std::string &text, std::string *lines = nullptr) {
  int n = 0;
  for (const qtest::Line &l : qtest::lines())
    if ((l.origin + l.text).find(text) != std::string::npos) {
      n++;
      if (lines) *lines += l.origin + l.text + "\n";
    }
  return n;
}

// While it lives, the T1 and TS1 text fonts exist only as METAFONT
// sources: cm-super's programs are kept out of the search, and the test
// home's font cache is emptied, so that mktexpk makes them.
struct MetafontTextFonts {
  std::string user_ini = home() + "/Library/Kwrohz IzE/TEXMF.INI", kept_ini = read_file(user_ini);
  MetafontTextFonts() {
    if (!shell("kpsewhich sfrm1000.pfb").empty()) {
      std::string cmr = shell("kpsewhich cmr10.pfb");
      std::ofstream(user_ini, std::ios::app) << "type1=" << cmr.substr(0, cmr.rfind('/')) << "\n";
    }
    shell("rm -rf '" + home() + "'/.texlive*/texmf-var/fonts/pk");
  }
  ~MetafontTextFonts() { std::ofstream(user_ini) << kept_ini; }
};

// T1 and TS1 text fonts, which exist here only as METAFONT sources (with
// cm-super installed, its programs are kept out of the search), drawn by
// the viewer: the page first draws without them while the search
// library's make runs mktexpk off the window's thread, then again with
// their glyphs, near the ink dvips and Ghostscript give the page.
TEST(Viewer, FontsFromMetafontSourcesAreMadeAndDrawn) {
  ASSERT_TRUE(boot());
  if (!have_tool("mktexpk") || !have_tool("latex") || !have_tool("dvips") || !have_tool("gs"))
    GTEST_SKIP() << "mktexpk, latex, dvips or Ghostscript is missing";
  MetafontTextFonts sources;
  qtest::TempDir dir;
  std::string path = latex(dir, "ec", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                                      "\\begin{itemize}\\item Some \\$5 \\copyright\\ \\textbullet\\ words.\n"
                                      "\\item More words.\\end{itemize}\n\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  qtest::lines().clear();
  ASSERT_EQ(run("(" + path + ") opendvifile 0 dvi.setpage"), "true /ok");
  double before = ink(first_page_drawn(1));
  EXPECT_GT(DVI_FontsPending(), 0) << "no font was asked for";
  ASSERT_TRUE(fonts_settle(600)) << "the fonts were not made";
  std::string errors;
  // ecrm1000 at least: tcrm1000 may have been made for an earlier page.
  EXPECT_GE(posted("TeX font made: "), 1);
  EXPECT_EQ(posted("ERROR", &errors), 0) << errors;
  Picture ours = first_page_drawn(1), theirs;
  shell("cd '" + dir.path + "' && dvips -q -t letter -o ec.ps ec.dvi && gs -q -dNOPAUSE -dBATCH -dSAFER "
                            "-sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA "
                            "-dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile=gs.ppm ec.ps");
  ASSERT_TRUE(Picture_ReadPPM(dir / "gs.ppm", &theirs));
  write_ppm(ours, home() + "/vistrel-pk.ppm");
  EXPECT_LT(before, 0.5 * ink(ours)) << "the page had its glyphs before the fonts were made";
  // Bitmaps of 600 dpi sampled to the screen's pixels weigh a little less
  // than Ghostscript's.
  EXPECT_NEAR(ink(ours) / ink(theirs), 1.0, 0.2) << home() << "/vistrel-pk.ppm";
}

// An export started while the fonts of the page on screen are being made,
// of a document whose second page needs fonts nothing asked for yet,
// waits for every make and writes each page with its glyphs: the PDF's
// pages weigh what dvipdfmx's PDF of the same DVI weighs (both write the
// glyphs as Type 3 fonts of bitmaps). The fonts are made into the test
// home's own cache by mktexpk.
TEST(Viewer, ExportWaitsForTheFontsBeingMade) {
  ASSERT_TRUE(boot());
  if (!have_tool("mktexpk") || !have_tool("latex") || !have_tool("dvipdfmx") || !have_tool("pdftoppm"))
    GTEST_SKIP() << "mktexpk, latex, dvipdfmx or pdftoppm is missing";
  MetafontTextFonts sources;
  qtest::TempDir dir;
  std::string path = latex(dir, "ecx", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                                       "Some words in \\textit{italics} \\$5.\n\\newpage\n"
                                       "{\\Large\\bfseries A bold heading} and \\textsc{small capitals}.\n"
                                       "\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  qtest::lines().clear();
  ASSERT_EQ(run("(" + path + ") opendvifile 0 dvi.setpage"), "true /ok");
  first_page_drawn(1);
  ASSERT_GT(DVI_FontsPending(), 0) << "no font was asked for";
  export_pdf(dir / "ecx.pdf");
  EXPECT_EQ(DVI_FontsPending(), 0);
  std::string errors;
  EXPECT_EQ(posted("ERROR", &errors), 0) << errors;
  shell("cd '" + dir.path + "' && dvipdfmx -q -p letter -o peer.pdf ecx.dvi && pdftoppm -r 72 peer.pdf peer && "
                            "pdftoppm -r 72 ecx.pdf ours");
  for (int page = 1; page <= 2; page++) {
    SCOPED_TRACE("page " + std::to_string(page));
    Picture ours, theirs;
    ASSERT_TRUE(Picture_ReadPPM(dir / ("ours-" + std::to_string(page) + ".ppm"), &ours));
    ASSERT_TRUE(Picture_ReadPPM(dir / ("peer-" + std::to_string(page) + ".ppm"), &theirs));
    EXPECT_NEAR(ink(ours) / ink(theirs), 1.0, 0.25);
  }
  // The made fonts' files go while the viewer still holds them: the page
  // process finds them nowhere, and they are made again for the export.
  shell("rm -rf '" + home() + "'/.texlive*/texmf-var/fonts/pk");
  export_pdf(dir / "again.pdf");
  EXPECT_EQ(DVI_FontsPending(), 0);
  shell("cd '" + dir.path + "' && pdftoppm -r 72 -f 1 -l 1 again.pdf again");
  Picture again, theirs;
  ASSERT_TRUE(Picture_ReadPPM(dir / "again-1.ppm", &again));
  ASSERT_TRUE(Picture_ReadPPM(dir / "peer-1.ppm", &theirs));
  EXPECT_NEAR(ink(again) / ink(theirs), 1.0, 0.25);
}

// The ink of a PDF's first page drawn in grey at 600 pixels an inch, the
// PK fonts' own resolution.
double ink600(const std::string &pdf) {
  return atof(shell("pdftoppm -r 600 -gray -f 1 -l 1 '" + pdf + "' | /usr/bin/python3 -c 'import sys; "
                                                                "d = sys.stdin.buffer.read(); p = d.split(b\"\\n\", 3)[3]; print(len(p) * 255 - sum(p))'")
                  .c_str());
}

// Fonts that another program made into the user's font cache (dvipdfmx,
// through mktexpk, as dvips and xdvi make them) after a search of ours
// found none are there when the document opens: the page draws them at
// once, no make of ours runs, and the export has their glyphs, weighing
// what dvipdfmx's PDF of the same DVI weighs. (Fonts of 12 points, which
// no other test here has loaded.)
TEST(Viewer, FontsOtherProgramsMadeAreDrawnAndExported) {
  ASSERT_TRUE(boot());
  for (const char *tool : {"mktexpk", "latex", "dvipdfmx", "pdftoppm"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing";
  MetafontTextFonts sources;
  qtest::TempDir dir;
  std::string path = latex(dir, "made", "\\documentclass[12pt]{article}\n\\usepackage[T1]{fontenc}\n"
                                        "\\begin{document}\nSome \\$5 \\copyright\\ \\textbullet\\ words.\n"
                                        "\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  for (const char *font : {"ecrm1200", "tcrm1200"})
    EXPECT_EQ(std::string(KRVFind((std::string("<pk>") + font).c_str())), "[file not found]") << font;
  shell("cd '" + dir.path + "' && dvipdfmx -q -p letter -o peer.pdf made.dvi");
  ASSERT_NE(shell("find '" + home() + "'/.texlive*/texmf-var/fonts/pk -name 'ecrm1200.*pk'"), "")
      << "dvipdfmx made no PK font";
  qtest::lines().clear();
  ASSERT_EQ(run("(" + path + ") opendvifile 0 dvi.setpage"), "true /ok");
  first_page_drawn(1);
  EXPECT_EQ(DVI_FontsPending(), 0) << "a make was asked for fonts in the cache";
  export_pdf(dir / "made.pdf");
  std::string errors;
  EXPECT_EQ(posted("ERROR", &errors), 0) << errors;
  EXPECT_EQ(posted("TeX font made: "), 0);
  double ours = ink600(dir / "made.pdf"), theirs = ink600(dir / "peer.pdf");
  ASSERT_GT(theirs, 0);
  EXPECT_NEAR(ours / theirs, 1.0, 0.05);
}

// A font that cannot be had is said once, however often its page is
// drawn: one that has no source, and one whose name is not a plain TeX
// font name (never made).
TEST(Viewer, AFontThatCannotBeHadIsSaidOnce) {
  ASSERT_TRUE(boot());
  if (!have_tool("mktexpk")) GTEST_SKIP() << "mktexpk is missing";
  for (const char *font : {"tvxnofont10", "tvx-no.font"}) {
    SCOPED_TRACE(font);
    // A page with one character of the font, and nothing else.
    std::string name = font, d;
    auto u = [&d](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; i--) d += (char)((v >> (8 * i)) & 255);
    };
    auto fnt_def = [&] {
      d += (char)243, d += (char)0, u(0, 4), u(655360, 4), u(655360, 4), d += (char)0;
      d += (char)name.size(), d += name;
    };
    d += (char)247, d += (char)2, u(25400000, 4), u(473628672, 4), u(1000, 4), d += (char)0;
    size_t bop = d.size();
    d += (char)139;
    for (int i = 0; i < 10; i++) u(i == 0, 4);
    u(0xFFFFFFFFu, 4);
    fnt_def();
    d += (char)171, d += 'A', d += (char)140;
    size_t post = d.size();
    d += (char)248, u((uint32_t)bop, 4), u(25400000, 4), u(473628672, 4), u(1000, 4);
    u(1000, 4), u(1000, 4), u(1, 2), u(1, 2);
    fnt_def();
    d += (char)249, u((uint32_t)post, 4), d += (char)2;
    size_t end = d.size();
    do d += (char)223;
    while (d.size() - end < 4 || d.size() % 4);
    qtest::TempDir dir;
    std::ofstream(dir / "lost.dvi", std::ios::binary) << d;
    qtest::lines().clear();
    ASSERT_EQ(run("(" + (dir / "lost.dvi") + ") opendvifile 0 dvi.setpage"), "true /ok");
    for (int i = 0; i < 3; i++) {
      first_page_drawn(1);
      ASSERT_TRUE(fonts_settle(120));
    }
    EXPECT_EQ(posted("the TeX font " + name + " "), 1);
    EXPECT_EQ(posted("no font program for the TeX font"), 0);
  }
}

// Non-overlapping occurrences of `word` in `text` as the search sees a
// verbatim page: letters folded to capitals, no spaces, no hyphens.
int occurrences(const std::string &text, const std::string &word) {
  std::string seen;
  for (char c : text)
    if (!isspace((unsigned char)c) && c != '-') seen += (char)toupper((unsigned char)c);
  int n = 0;
  for (size_t at = seen.find(word); at != std::string::npos; at = seen.find(word, at + word.size())) n++;
  return n;
}

// The characters the selection covers on the drawn pages, in capitals.
std::string selected_text() {
  std::string s;
  for (int32_t i = Sel.start.stop; Sel.active && i < Sel.end.stop && i < StopPointsCount; i++) {
    uint16_t c = StopPointsList[i].code;
    if (c < 128) s += (char)toupper(c);
  }
  return s;
}

TEST(Viewer, SearchGoesOnAcrossPagesAndWraps) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "search");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  EXPECT_EQ(run("Vistrel /findtext (document) put Vistrel begin findnext end dvi.currentpage"),
            "0 /ok");
  // Find Next goes on through every hit, across pages, and wraps.
  run("Vistrel /findtext (Text) put");
  bool later = false, wrapped = false;
  for (int i = 0; i < 150 && !wrapped; i++) {
    run("Vistrel begin findnext end");
    settle();  // the hit becomes the selection when its page is drawn
    EXPECT_EQ(selected_text(), "TEXT") << "hit " << i << " on page " << current_page();
    int page = current_page();
    if (page > 0) later = true;
    if (later && page == 0) wrapped = true;
  }
  EXPECT_TRUE(later) << "Find Next stayed on the first page";
  EXPECT_TRUE(wrapped) << "Find Next never came back to the first page";
  EXPECT_EQ(run("(no such words anywhere) 256 string dvi.searchtext"), "false /ok");
}

// The page of each source special as dvitype lists them: line -> page
// index of its first special, and the file name the first one gives.
// Source lines and the pages that hold their specials, as dvitype lists
// them: of the file *file names, or of the first file named, put there.
std::map<int, int> src_pages(const std::string &dvi, std::string *file) {
  std::map<int, int> pages;
  std::istringstream out(shell("dvitype -output-level=4 '" + dvi + "'"));
  std::string line;
  int page = -1;
  while (std::getline(out, line)) {
    if (line.find("beginning of page") != std::string::npos) page++;
    size_t at = line.find("xxx 'src:");
    if (at == std::string::npos || page < 0) continue;
    std::string text = line.substr(at + 9);
    int number = atoi(text.c_str());
    size_t rest = text.find_first_not_of("0123456789");
    std::string name = text.substr(rest, text.find('\'') - rest);
    while (!name.empty() && name[0] == ' ') name.erase(0, 1);
    if (file->empty() && !name.empty()) *file = name;
    if (name == *file) pages.emplace(number, page);
  }
  return pages;
}

TEST(Viewer, ForwardSearchShowsThePageOfTheLine) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "forward");
  if (path.empty() || !have_tool("dvitype")) GTEST_SKIP() << "latex, dvitype or sample2e.tex is missing";
  std::string file;
  std::map<int, int> pages = src_pages(path, &file);
  ASSERT_FALSE(pages.empty());
  ASSERT_FALSE(file.empty());
  // A line whose special lies on the last page.
  auto last = pages.rbegin();
  ASSERT_EQ(run("(" + path + ") opendvifile 0 dvi.setpage"), "true /ok");
  ScrEvent(nullptr, "CommandLine", 21,
           (intptr_t)("\"-!3\" " + path + " " + file + " " + std::to_string(last->first)).c_str());
  EXPECT_EQ(current_page(), last->second);
  // A file the document never names.
  EXPECT_EQ(run("0 12 (none.tex) dvi.searchsrcinfo"), "/nofile /ok");
  // The source named as the editor gives it, absolute or with "./" and
  // ".." steps: the same place as the DVI's own name; another folder's
  // file of that name is not it.
  std::string line = std::to_string(last->first);
  std::string want = run("0 " + line + " (" + file + ") dvi.searchsrcinfo");
  ASSERT_NE(want, "/nofile /ok");
  for (const std::string &given : {dir / file, dir.path + "/./" + file, "./" + file,
                                   dir.path + "/../" + dir.path.substr(dir.path.rfind('/') + 1) + "/" + file})
    EXPECT_EQ(run("0 " + line + " (" + given + ") dvi.searchsrcinfo"), want) << given;
  EXPECT_EQ(run("0 " + line + " (/elsewhere/" + file + ") dvi.searchsrcinfo"), "/nofile /ok");
}

// The page whose special holds `text`, as dvitype lists them; -1: none.
int special_page(const std::string &dvi, const std::string &text) {
  std::istringstream out(shell("dvitype -output-level=4 '" + dvi + "'"));
  std::string line;
  int page = -1;
  while (std::getline(out, line)) {
    if (line.find("beginning of page") != std::string::npos) page++;
    if (line.find("xxx '") != std::string::npos && line.find(text) != std::string::npos) return page;
  }
  return -1;
}

// The kernel's source through \verbatiminput, about 380 pages, with links
// in the hypertext specials and a table of contents.
const char *kLongDocument =
    "\\documentclass{article}\n"
    "\\usepackage{verbatim}\n"
    "\\usepackage[hypertex]{hyperref}\n"
    "\\begin{document}\n"
    "\\tableofcontents\n"
    "\\section{The kernel}\\verbatiminput{latex.ltx}\n"
    "\\section{Links}See \\href{https://www.latex-project.org/}{the project}.\n"
    "\\section{The end}\\label{end}Done.\n"
    "\\end{document}\n";

void click(int x, int y) {
  RaDEvor *view = RaDEvor_View();
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = type == wxEVT_LEFT_DOWN;
    e.SetEventObject(view);
    view->ProcessWindowEvent(e);
  }
}

TEST(Viewer, ALongDocumentPagesSearchesAndFollowsItsLinks) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (shell("kpsewhich latex.ltx").empty() || !have_tool("latex") || !have_tool("dvitype"))
    GTEST_SKIP() << "latex, dvitype or the TeX tree's latex.ltx is missing";
  std::ofstream(dir / "ltxbook.tex") << kLongDocument;
  shell("cd '" + dir.path + "' && for i in 1 2; do latex -src-specials -interaction=batchmode "
                            "ltxbook.tex >/dev/null 2>&1; done");
  std::string path = dir / "ltxbook.dvi";
  int pages = dvitype_pages(path);
  ASSERT_GT(pages, 300);
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  ASSERT_EQ(dvi->pages, pages);

  // Keys reach every page and stop at the end; the menus jump.
  for (int i = 1; i < pages; i++) {
    key(WXK_PAGEDOWN);
    if (current_page() != i) ADD_FAILURE() << "Page Down to " << i << " shows " << current_page();
  }
  key(WXK_PAGEDOWN);
  EXPECT_EQ(current_page(), pages - 1);
  menu(303);
  EXPECT_EQ(current_page(), 0);
  menu(304);
  EXPECT_EQ(current_page(), pages - 1);
  menu(302);
  EXPECT_EQ(current_page(), pages - 2);

  // Find Next goes from hit to hit of a word of the kernel's source, in
  // order across pages, each one selected on its drawn page, and wraps.
  int words = occurrences(read_file(shell("kpsewhich latex.ltx")), "LATEX2E");
  ASSERT_GT(words, 1);
  menu(303);
  run("Vistrel /findtext (LaTeX2e) put");
  std::vector<std::pair<int, int>> hits;  // page, character index
  for (int i = 0; i <= words; i++) {
    run("Vistrel begin findnext end");
    settle();  // the hit becomes the selection when its page is drawn
    EXPECT_EQ(selected_text(), "LATEX2E") << "hit " << i << " on page " << current_page();
    hits.emplace_back(FoundText.page, FoundText.start);
    EXPECT_EQ(current_page(), FoundText.page);
  }
  for (int i = 1; i < words; i++) EXPECT_LT(hits[i - 1], hits[i]) << "hit " << i;
  EXPECT_GT(hits[0].first, 0);
  EXPECT_EQ(hits[words], hits[0]) << "Find Next did not wrap to the first hit";

  // Forward search to the line of the last section.
  std::string file = "ltxbook.tex";
  std::map<int, int> lines = src_pages(path, &file);
  ASSERT_EQ(lines.count(7), 1u);
  menu(303);
  ScrEvent(nullptr, "CommandLine", 21, (intptr_t)("\"-!3\" " + path + " ltxbook.tex 7").c_str());
  EXPECT_EQ(current_page(), lines[7]);

  // The table of contents' link to the last section, then Back. The first
  // page drawn is this document's, not a page kept of another one.
  int target = special_page(path, "name=\"section.3\"");
  ASSERT_GT(target, 0);
  menu(303);
  int link = -1;
  char text[256];
  wait_until(
      [&] {
        paint_view();
        for (int32_t i = 0; i < CurrDisp && link < 0; i++)
          if (Display[i].kind != 0 && Display[i].kind != 6 &&
              DVI_Special_Text(dvi, nullptr, Display[i].id, text, sizeof text) &&
              strstr(text, "#section.3"))
            link = i;
        return link >= 0;
      },
      30, [] {});
  ASSERT_GE(link, 0) << "the contents' link was not drawn";
  click((Display[link].x0 + Display[link].x1) / 2, (Display[link].y0 + Display[link].y1) / 2);
  settle();
  EXPECT_EQ(current_page(), target);
  menu(306);
  EXPECT_EQ(dvi->pages, pages) << "Back left the document";
  EXPECT_EQ(current_page(), 0);
  EXPECT_TRUE(qtest::snapshot(Frame, home() + "/vistrel-ltxbook.png"));
}

// hyperref's default driver on the page: its pdfmark links are drawn as
// links, and a click on one goes to the page of its anchor.
TEST(Viewer, HyperrefMarkLinksAreFollowedOnThePage) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "marks",
                         "\\documentclass{article}\\usepackage{hyperref}\\begin{document}\n"
                         "\\section{One}\\label{s:1} Go to \\ref{s:2}.\n\\newpage\n"
                         "\\section{Two}\\label{s:2} Back.\n\\end{document}\n",
                         2));
  menu(303);
  int link = -1;
  std::string text;
  wait_until(
      [&] {
        paint_view();
        for (int32_t i = 0; i < CurrDisp && link < 0; i++) {
          char buf[256];
          int32_t x = (Display[i].x0 + Display[i].x1) / 2, y = (Display[i].y0 + Display[i].y1) / 2;
          if (Display[i].kind == 4 && InHyperLink(x, y, buf, sizeof buf) == 4 && strstr(buf, "#section.2")) {
            link = i;
            text = buf;
          }
        }
        return link >= 0;
      },
      30, [] {});
  ASSERT_GE(link, 0) << "the reference's link was not drawn";
  EXPECT_EQ(text, "html:<a href=\"#section.2\">");
  click((Display[link].x0 + Display[link].x1) / 2, (Display[link].y0 + Display[link].y1) / 2);
  settle();
  EXPECT_EQ(current_page(), 1);
}

// A web link on the page starts the browser only when the user says yes to
// its address: a document can spread one link over the whole page, so a
// click alone is no consent.
TEST(Viewer, AWebLinkOpensOnlyWhenTheUserSaysYes) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  std::string mark = dir / "browser-args";
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << mark << "'\n";
  chmod((dir / "xdg-open").c_str(), 0755);
  ASSERT_TRUE(show_latex(dir, "web",
                         "\\documentclass{article}\\begin{document}\n"
                         "\\special{html:<a href=\"http://example.org/x\">}A link over a line of "
                         "text\\special{html:</a>}.\n\\end{document}\n"));
  menu(303);
  int link = -1;
  wait_until(
      [&] {
        paint_view();
        for (int32_t i = 0; i < CurrDisp && link < 0; i++)
          if (Display[i].kind == 4) link = i;
        return link >= 0;
      },
      30, [] {});
  ASSERT_GE(link, 0) << "the link was not drawn";
  int x = (Display[link].x0 + Display[link].x1) / 2, y = (Display[link].y0 + Display[link].y1) / 2;
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  wxTEST_DIALOG(click(x, y), wxExpectModal<wxMessageDialog>(wxID_NO));
  EXPECT_NE(read_file(event_log()).find("Not followed: http://example.org/x"), std::string::npos);
  wxTEST_DIALOG(click(x, y), wxExpectModal<wxMessageDialog>(wxID_YES));
  wait_until([&] { return !read_file(mark).empty(); }, 30, settle);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(read_file(mark), "http://example.org/x\n") << "the browser started after No";
}

// A PDF's outline as qpdf reads it: a line an item, two blanks a level,
// its title (as text) and the page it goes to (named destinations looked
// up in the catalog's /Dests).
std::string pdf_outline(const std::string &pdf) {
  return shell("qpdf --json '" + pdf + "' | /usr/bin/python3 -c 'import json,sys\n"
                                       "j = json.load(sys.stdin); objs = j[\"qpdf\"][1]\n"
                                       "def val(v): return objs[\"obj:\" + v][\"value\"] if isinstance(v, str) and v.endswith(\" R\") else v\n"
                                       "dests = val(val(objs[\"trailer\"][\"value\"][\"/Root\"]).get(\"/Dests\", {}))\n"
                                       "pages = [p[\"object\"] for p in j[\"pages\"]]\n"
                                       "def page(d):\n"
                                       "  d = val(dests.get(d)) if isinstance(d, str) else d\n"
                                       "  d = d.get(\"/D\") if isinstance(d, dict) else d\n"
                                       "  return pages.index(d[0]) + 1 if isinstance(d, list) and d and d[0] in pages else None\n"
                                       "def walk(items, depth):\n"
                                       "  for i in items:\n"
                                       "    print(\"  \" * depth + i[\"title\"], page(i[\"dest\"]))\n"
                                       "    walk(i[\"kids\"], depth + 1)\n"
                                       "walk(j[\"outlines\"], 0)'");
}

const char kOutlined[] = R"(\documentclass{article}
\usepackage[hypertex]{hyperref}
\begin{document}
\tableofcontents
\newpage
\section{Intro $x^2$ \& more}
First.
\subsection{Details}
More.
\newpage
\section{Second}
Last.
\end{document}
)";

// The table of contents latex wrote beside the DVI fills the outline pane;
// activating a bookmark shows the page of its anchor.
TEST(Viewer, TheOutlineComesFromTheTableOfContents) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!have_tool("latex") || shell("kpsewhich hyperref.sty").empty())
    GTEST_SKIP() << "latex or hyperref is missing";
  std::ofstream(dir / "outlined.tex") << kOutlined;
  shell("cd '" + dir.path + "' && for i in 1 2; do latex -interaction=batchmode outlined.tex "
                            ">/dev/null 2>&1; done");
  std::string path = dir / "outlined.dvi";
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  EXPECT_EQ(outline_tree::text(), "1 Intro x^2 & more\n  1.1 Details\n2 Second\n");
  menu(303);
  ASSERT_EQ(current_page(), 0);
  wxTreeItemId second = outline_tree::item("2 Second");
  ASSERT_TRUE(second.IsOk());
  int target = special_page(path, "name=\"section.2\"");
  ASSERT_GT(target, 0);
  wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, wxTheOutline, second);
  Frame->ProcessWindowEvent(activate);
  settle();
  EXPECT_EQ(current_page(), target);
  EXPECT_TRUE(qtest::snapshot(Frame, home() + "/vistrel-outline.png"));
  // Without hyperref there are no anchors: a bookmark goes to the page of
  // its number.
  std::string bare = kOutlined;
  bare.erase(bare.find("\\usepackage"), std::string("\\usepackage[hypertex]{hyperref}\n").size());
  std::ofstream(dir / "bare.tex") << bare;
  shell("cd '" + dir.path + "' && for i in 1 2; do latex -interaction=batchmode bare.tex "
                            ">/dev/null 2>&1; done");
  ASSERT_EQ(run("(" + (dir / "bare.dvi") + ") opendvifile"), "true /ok");
  EXPECT_EQ(outline_tree::text(), "1 Intro x^2 & more\n  1.1 Details\n2 Second\n");
  menu(303);
  wxTreeEvent to_page(wxEVT_TREE_ITEM_ACTIVATED, wxTheOutline, outline_tree::item("2 Second"));
  Frame->ProcessWindowEvent(to_page);
  settle();
  EXPECT_EQ(current_page(), 2);
  // A document without bookmarks shows none, not those of the one before.
  std::string plain = typeset(dir, "sample2e.tex", "plain");
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(run("(" + plain + ") opendvifile"), "true /ok");
  EXPECT_EQ(outline_tree::text(), "");
}

// hyperref's default driver gives its bookmarks and document information
// as pdfmarks: they are the outline pane's entries (before the table of
// contents) and the export's outline and Info, titles as text.
TEST(Viewer, HyperrefBookmarksAreTheOutlineAndTheExports) {
  ASSERT_TRUE(boot());
  if (!have_tool("qpdf") || !have_tool("pdfinfo") || !have_tool("latex")) GTEST_SKIP() << "qpdf, pdfinfo or latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "bookmarks",
                         "\\documentclass{report}\\usepackage{hyperref}\n"
                         "\\hypersetup{pdftitle={Über (all)},pdfauthor={Ann Author},pdfkeywords={one, two}}\n"
                         "\\begin{document}\\chapter{Intro}Text.\\section{Über}Text.\\subsection{Deep}Text.\n"
                         "\\newpage\\subsection{Second deep}Text.\\section{Plain (x) \\textbackslash{} >>}Text.\n"
                         "\\chapter{Last}Text.\\end{document}\n",
                         2));
  const std::string expected = "Intro\n  Über\n    Deep\n    Second deep\n  Plain (x) \\ >>\nLast\n";
  EXPECT_EQ(outline_tree::text(), expected);
  export_pdf(dir / "bookmarks.pdf");
  EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(pdf_outline(Exported), "Intro 1\n  Über 1\n    Deep 1\n    Second deep 2\n  Plain (x) \\ >> 2\nLast 3");
  std::string info = shell("pdfinfo '" + Exported + "'");
  EXPECT_NE(info.find("Title:           Über (all)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Ann Author\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Keywords:        one, two\n"), std::string::npos) << info;

  // latex writes the open file again, shorter and without hyperref: the
  // outline is read again with the pages. Without \tableofcontents latex
  // leaves the last run's table beside it (from a minute before): it is
  // not this document's.
  for (int i = 0; i < 60; i++) settle();  // the watch has seen the file
  std::ofstream(dir / "bookmarks.toc") << "\\contentsline {chapter}{\\numberline {1}Intro}{1}{chapter.1}%\n";
  shell("touch -d '1 minute ago' '" + (dir / "bookmarks.toc") + "'");
  // clang-format off
  struct {
    const char *contents, *pane, *pdf;
  } rewrites[] = {{"", "", ""}, {"\\tableofcontents", "1 Only\n", "1 Only 1"}};
  // clang-format on
  for (const auto &r : rewrites) {
    std::ofstream(dir / "bookmarks.tex") << "\\documentclass{article}\\begin{document}" << r.contents
                                         << "\n\\section{Only}Text.\\end{document}\n";
    shell("cd '" + dir.path + "' && for i in 1 2; do latex -interaction=batchmode bookmarks.tex >/dev/null 2>&1; done");
    wait_until([&] { return dvi->pages == 1 && outline_tree::text() == r.pane; }, 60, settle);
    ASSERT_EQ(dvi->pages, 1);
    EXPECT_EQ(outline_tree::text(), r.pane);
    export_pdf(dir / "shorter.pdf");
    EXPECT_EQ(pdf_outline(Exported), r.pdf);
  }
}

// Titles of a table of contents in UTF-8 (or, where they do not read as
// UTF-8, a byte a character) reach the export as text: PDFDocEncoding
// where it has the characters, else UTF-16; a long title is cut between
// characters. Each goes to the page of its number.
TEST(Viewer, TableOfContentsTitlesAreTextInTheExport) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!have_tool("latex") || !have_tool("qpdf")) GTEST_SKIP() << "latex or qpdf is missing";
  std::string path = latex(dir, "titles", "\\documentclass{article}\\begin{document}One\\newpage Two\\newpage "
                                          "Three\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0);
  std::string cut = "3 x", ao;
  for (int i = 0; i < 300; i++) cut += "\xC3\xA3";
  for (int i = 0; i < 248; i++) ao += "\xC3\xA3";
  std::ofstream(dir / "titles.toc", std::ios::binary)
      << "\\contentsline {section}{\\numberline {1}Instala\xC3\xA7\xC3\xA3o}{1}%\n"
         "\\contentsline {subsection}{\\numberline {1.1}\xCE\xA9mega \xE2\x80\x9Cquoted\xE2\x80\x9D}{2}%\n"
         "\\contentsline {section}{\\numberline {2}Caf\xE9 cr\xE8me}{3}%\n"
         "\\contentsline {section}{"
      << cut << "}{3}%\n";
  show(path);
  ASSERT_NE(dvi, nullptr);
  const std::string titles = "1 Instala\xC3\xA7\xC3\xA3o\n  1.1 \xCE\xA9mega \xE2\x80\x9Cquoted\xE2\x80\x9D\n"
                             "2 Caf\xC3\xA9 cr\xC3\xA8me\n3 x" +
                             ao + "\n";
  EXPECT_EQ(outline_tree::text(), titles);
  export_pdf(dir / "titles.pdf");
  EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(pdf_outline(Exported) + "\n",
            "1 Instala\xC3\xA7\xC3\xA3o 1\n  1.1 \xCE\xA9mega \xE2\x80\x9Cquoted\xE2\x80\x9D 2\n"
            "2 Caf\xC3\xA9 cr\xC3\xA8me 3\n3 x" +
                ao + " 3\n");
}

// A document's own bookmarks from its header still come; a table of
// contents of junk breaks nothing and says nothing.
TEST(Viewer, AnOutlineOfJunkBreaksNothing) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  std::ofstream(dir / "junk.tex")
      << "\\documentclass{article}\\begin{document}"
         "\\special{!0 (Own mark) (page.1) appendoutline}Text.\\end{document}\n";
  shell("cd '" + dir.path + "' && latex -interaction=batchmode junk.tex >/dev/null 2>&1");
  std::string toc = "\\contentsline {section}{\\numberline {1}{{{Open}{1}{x}%\n";
  toc += "\\contentsline {section}{\\numberline {2}Kept \\textbf {bold}}{1}%\n";
  const char binary[] = "\\contentsline {\0\xff\x01}{\x80\x81}{}{}\n";
  toc.append(binary, sizeof binary - 1);
  toc += "}}}{{{\\\\\\\n\\contentsline\n\\contentsline {chapter}\n";
  toc += "\\contentsline {subsection}{" + std::string(200000, 'x') + "}{1}\n";
  toc += "\\contentsline {section}{After}{1}\n";
  std::ofstream(dir / "junk.toc", std::ios::binary) << toc;
  qtest::lines().clear();
  ASSERT_EQ(run("(" + (dir / "junk.dvi") + ") opendvifile"), "true /ok");
  // The header's own entry comes from the page process with the first page.
  ASSERT_GT(first_page_drawn(1).width, 0);
  std::string shown = outline_tree::text();
  size_t kept = shown.find("2 Kept bold\n"), own = shown.find("Own mark\n");
  EXPECT_NE(kept, std::string::npos) << shown;
  // After the table's entries, once.
  EXPECT_EQ(own, shown.size() - strlen("Own mark\n")) << shown;
  EXPECT_EQ(own, shown.rfind("Own mark")) << shown;
  for (const qtest::Line &l : qtest::lines())
    EXPECT_EQ(l.text.find("rror"), std::string::npos) << l.origin << l.text;
  EXPECT_EQ(run("count"), "0 /ok");
  // Pages without anchors: roman numbers by their value, others as they are.
  EXPECT_EQ(run("9 dict begin (xiv) DVI.tocpage (MCM) DVI.tocpage (12) DVI.tocpage (iz) DVI.tocpage "
                "() DVI.tocpage end"),
            "(14) (1900) (12) (iz) () /ok");

  // A table of more than a megabyte: its first 4000 entries.
  std::string many;
  while (many.size() < 1100000) many += "\\contentsline {subsection}{\\numberline {1.1}A title}{2}{s.1}%\n";
  std::ofstream(dir / "many.toc") << many;
  shell("cp '" + (dir / "junk.dvi") + "' '" + (dir / "many.dvi") + "'");
  ASSERT_EQ(run("(" + (dir / "many.dvi") + ") opendvifile"), "true /ok");
  ASSERT_GT(first_page_drawn(1).width, 0);
  shown = outline_tree::text();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 4001) << "4000 entries, then the header's own";
}

// A table of contents whose reading the time limit stops shows none of
// its entries, not those read so far; the header's own still come.
TEST(Viewer, AnOutlineCutByTheTimeLimitIsNotShown) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  std::ofstream(dir / "cut.tex") << "\\documentclass{article}\\begin{document}"
                                    "\\special{!0 (Own mark) (page.1) appendoutline}Text.\\end{document}\n";
  shell("cd '" + dir.path + "' && latex -interaction=batchmode cut.tex >/dev/null 2>&1");
  // A reading that never ends after its first entry: the editor's way in
  // for its engine's copy, here one that hangs.
  ASSERT_EQ(run("/DVI.tocbuffer where pop /DVI.tocbuffer {"
                "  exch pop (\\\\contentsline {section}{Read first}{1}) exch exec pop { } loop"
                "} put"),
            "/ok");
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 300;
  uint32_t before = PS_DocumentTimeOuts;
  EXPECT_EQ(run("(" + (dir / "cut.dvi") + ") opendvifile"), "true /ok");
  EXPECT_GT(first_page_drawn(1).width, 0);
  PS_DocumentTimeLimit = limit;
  std::string shown = outline_tree::text();
  EXPECT_EQ(run("/DVI.tocbuffer where pop /DVI.tocbuffer { pop pop false } put"), "/ok");
  EXPECT_GT(PS_DocumentTimeOuts, before) << "the reading was stopped";
  EXPECT_EQ(shown, "Own mark\n");
}

// FIFOs where the document leads the viewer to read (its table of
// contents, a header, a figure, a font file its code names) are passed
// over with a message, never waited on; the rest of the document shows.
TEST(Viewer, FifosBesideTheDocumentAreNotWaitedFor) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  std::ofstream(dir / "pipes.tex") << "\\documentclass{article}\\begin{document}"
                                      "\\special{header="
                                   << (dir / "head.ps") << "}"
                                                           "\\special{psfile="
                                   << (dir / "fig.eps") << "}"
                                                           "\\special{ps: ("
                                   << (dir / "font.ttf") << ") ttfinfo pop}"
                                                            "\\special{!0 (Own mark) (page.1) appendoutline}Text.\\end{document}\n";
  shell("cd '" + dir.path + "' && latex -interaction=batchmode pipes.tex >/dev/null 2>&1");
  unlink((dir / "pipes.toc").c_str());
  FifoGuard toc(dir / "pipes.toc"), header(dir / "head.ps"), figure(dir / "fig.eps"),
      font(dir / "font.ttf");
  ASSERT_TRUE(toc.made() && header.made() && figure.made() && font.made());
  qtest::lines().clear();
  ASSERT_EQ(run("(" + (dir / "pipes.dvi") + ") opendvifile"), "true /ok");
  Frame->Refresh();
  settle();
  // The header, the figure and the font are the page process's to read,
  // the table of contents the program's.
  EXPECT_TRUE(Walled_Pages());
  // clang-format off
  struct Case {
    const FifoGuard &fifo;
    std::string path;
    bool read_here;
  } cases[] = {{toc, dir / "pipes.toc", true}, {header, dir / "head.ps", false}, {figure, dir / "fig.eps", false},
               {font, dir / "font.ttf", false}};
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(c.fifo.held());
    if (!c.read_here) continue;
    bool said = false;
    for (const qtest::Line &l : qtest::lines())
      said |= (l.origin + l.text).find("Not a regular file, not read: " + c.path) != std::string::npos;
    EXPECT_TRUE(said);
  }
}

// The watch of the open document, when a FIFO stands in its place, says
// the file is not whole and does not wait on it.
TEST(Viewer, TheDocumentWatchDoesNotWaitOnAFifo) {
  qtest::TempDir dir;
  FifoGuard fifo(dir / "swapped.dvi");
  ASSERT_TRUE(fifo.made());
  EXPECT_FALSE(Vistrel_Stamp((dir / "swapped.dvi").c_str()).complete);
  EXPECT_FALSE(fifo.held());
}

// Ctrl+click on a word: the stand-in source editor gets the word's file,
// against the DVI's folder, and line.
TEST(Viewer, InverseSearchStartsTheSourceEditor) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "inverse");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  std::string args = dir / "editor-args", editor = programs() + "/codrel";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << ".part' && mv '" << args
                        << ".part' '" << args << "'\n";
  chmod(editor.c_str(), 0755);
  KRVReset();  // settings and look-ups as a fresh start reads them
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  Frame->Refresh();
  settle();
  int k = -1;
  for (int32_t i = 0; i < StopPointsCount && k < 0; i++)
    if (StopPointsList[i].code < STOP_ATOMIC && StopPointsList[i].line > 0) k = i;
  ASSERT_GE(k, 0) << "no stop point with a source line was drawn";
  const StopPoint_Struct &p = StopPointsList[k];
  ScrEvent(nullptr, "DVI_LBUTTONUP", 3, 1, p.pos.x, p.pos.y);
  EXPECT_TRUE(wait_until([&] { return access(args.c_str(), F_OK) == 0; }, 60, yield));
  unlink(editor.c_str());
  std::string got = read_file(args);
  EXPECT_NE(got.find(dir.path + "/"), std::string::npos) << got;
  EXPECT_NE(got.find("+" + std::to_string(p.line)), std::string::npos) << got;
}

// A source special that names a file made to read as options: the source
// editor gets the name whole, as one argument after "--", against the
// DVI's folder.
TEST(Viewer, InverseSearchHandsAHostileNameOnAsOneArgument) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  const std::string hostile = "x\\' --gtk-module=/proc/self/cwd/lib/libevil.so z";
  std::ofstream(dir / "hostile.tex")
      << "\\documentclass{article}\\begin{document}\n"
         "\\special{om:lines=\"x\\string\\' --gtk-module=/proc/self/cwd/lib/libevil.so z\",3;}"
         "\\special{om:col=2}"
         "Words to click on.\n\\end{document}\n";
  shell("cd '" + dir.path + "' && latex -interaction=batchmode hostile.tex >/dev/null 2>&1");
  std::string path = dir / "hostile.dvi";
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  std::string args = dir / "editor-args", editor = programs() + "/codrel";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << ".part' && mv '" << args
                        << ".part' '" << args << "'\n";
  chmod(editor.c_str(), 0755);
  KRVReset();
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  Frame->Refresh();
  settle();
  int k = -1;
  for (int32_t i = 0; i < StopPointsCount && k < 0; i++)
    if (StopPointsList[i].code < STOP_ATOMIC && StopPointsList[i].line == 3) k = i;
  ASSERT_GE(k, 0) << "no stop point carries the special's line";
  const StopPoint_Struct &p = StopPointsList[k];
  ScrEvent(nullptr, "DVI_LBUTTONUP", 3, 1, p.pos.x, p.pos.y);
  EXPECT_TRUE(wait_until([&] { return access(args.c_str(), F_OK) == 0; }, 60, yield));
  unlink(editor.c_str());
  EXPECT_EQ(read_file(args), "+3\n--\n" + dir.path + "/" + hostile + "\n");
}

TEST(Viewer, LinkTargetsAreData) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string mark = dir / "browser-args";
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << mark << "'\n";
  chmod((dir / "xdg-open").c_str(), 0755);
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  wxTEST_DIALOG(ScrEvent(nullptr, "HyperShell", 21, (intptr_t) "http://example.org/page?a=1"),
                wxExpectModal<wxMessageDialog>(wxID_YES));
  for (const char *refused : {"file:///etc/passwd", "|touch pwned", "cmd:rm -rf x", "$(touch pwned)"})
    ScrEvent(nullptr, "HyperShell", 21, (intptr_t)refused);
  ScrEvent(nullptr, "CallEditor", 21, (intptr_t) "x.tex; touch pwned");
  EXPECT_TRUE(wait_until(
      [&] { return read_file(mark).find("http://example.org/page?a=1\n") != std::string::npos; }, 60, yield));
  setenv("PATH", path.c_str(), 1);
  EXPECT_NE(read_file(mark).find("http://example.org/page?a=1"), std::string::npos);
  std::string log = read_file(event_log());
  EXPECT_NE(log.find("Not followed: file:///etc/passwd"), std::string::npos);
  EXPECT_NE(log.find("Not followed: |touch pwned"), std::string::npos);
  EXPECT_NE(log.find("CallEditor x.tex; touch pwned"), std::string::npos);
  EXPECT_NE(access("pwned", F_OK), 0);
}

// latex rewrites the open file with another page count and it keeps its
// modification second: the next paint reads the new page table.
TEST(Viewer, ARewriteInTheSameSecondIsSeen) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "same");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  ASSERT_EQ(run("(" + path + ") opendvifile"), "true /ok");
  int before = dvi->pages;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  std::ofstream(dir / "same.tex", std::ios::binary) << read_file(shell("kpsewhich small2e.tex"));
  shell("cd '" + dir.path + "' && latex -interaction=batchmode same.tex >/dev/null 2>&1");
  shell("touch -d @" + std::to_string((long long)st.st_mtim.tv_sec) + " '" + path + "'");
  Check_Update();  // as the viewer's activation does
  EXPECT_NE(dvi->pages, before);
  EXPECT_EQ(dvi->pages, dvitype_pages(path));

  // The file vanishes: a search answers false, says why and stays put.
  int page = current_page();
  unlink(path.c_str());
  size_t said = qtest::lines().size();
  EXPECT_EQ(run("(Text) 256 string dvi.searchtext"), "false /ok");
  EXPECT_EQ(current_page(), page);
  EXPECT_GT(qtest::lines().size(), said) << "no message for the file that could not be read";
}

// Opening and exporting say why they failed: the system's reason, or the
// reader's message for a file that is no DVI file.
TEST(Viewer, FailuresSayWhy) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::ofstream(dir / "text.dvi") << "This is a letter, not a DVI file.\n";
  // clang-format off
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir / "missing.dvi", "No such file or directory"},
      {dir.path, "Is a directory"},
      {dir / "text.dvi", ""},  // the reader's message, whatever it is
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(run("Vistrel begin (" + c.path + ") open end"), "false /ok") << c.path;
    std::string log = read_file(event_log());
    size_t at = log.rfind("Can't open " + c.path + ": ");
    ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    std::string said = log.substr(at + c.path.size() + 13);
    said = said.substr(0, said.find('\n'));
    if (c.reason.empty())
      EXPECT_GT(said.size(), 3u) << c.path;
    else
      EXPECT_EQ(said, c.reason) << c.path;
  }
  std::string path = typeset(dir, "sample2e.tex", "sample2e");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  ASSERT_NE(dvi, nullptr);
  Exported = dir / "no folder/out.pdf";
  QuilletChooser.File = ChooseExport;
  // The device's own box, then the reason in the status line.
  wxTEST_DIALOG(menu(105), wxExpectModal<wxMessageDialog>(wxID_OK));
  QuilletChooser = {};
  EXPECT_NE(read_file(event_log()).find("Export failed: No such file or directory"),
            std::string::npos);
}

// latex rewrites the open document: the view reads it again by itself, once
// the file is whole.
TEST(Viewer, TheViewFollowsItsFile) {
  ASSERT_TRUE(boot());
  qtest::TempDir dir;
  std::string path = typeset(dir, "sample2e.tex", "follow");
  if (path.empty()) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  show(path);
  ASSERT_NE(dvi, nullptr);
  int before = dvi->pages;
  for (int i = 0; i < 60; i++) settle();  // the watch has seen the file
  std::string other = typeset(dir, "small2e.tex", "other");
  ASSERT_FALSE(other.empty());
  std::string whole = read_file(other);
  ASSERT_GT(whole.size(), 100u);
  // Half written: no reload.
  std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() / 2);
  for (int i = 0; i < 60; i++) settle();
  EXPECT_EQ(dvi->pages, before);
  std::ofstream(path, std::ios::binary) << whole;
  wait_until([&] { return dvi->pages != before; }, 60, settle);
  EXPECT_EQ(dvi->pages, dvitype_pages(other));
  EXPECT_NE(dvi->pages, before);

  // Opened through a link in another folder: its target written again is
  // followed as well.
  qtest::TempDir elsewhere;
  std::string link = elsewhere / "linked.dvi";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  show(link);
  ASSERT_NE(dvi, nullptr);
  ASSERT_STREQ(dvi->path, link.c_str());
  std::string first = typeset(dir, "sample2e.tex", "first");
  ASSERT_FALSE(first.empty());
  int shown = dvi->pages;
  std::ofstream(path, std::ios::binary) << read_file(first);
  for (int i = 0; i < 400 && dvi->pages == shown; i++) settle();
  EXPECT_EQ(dvi->pages, dvitype_pages(first));
}

// A page whose code never ends is stopped at the time limit: the viewer
// shows the notice and goes on answering, and an export writes every page.
TEST(Viewer, AnEndlessPageIsStoppedAndTheViewerGoesOn) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("pdfinfo")) GTEST_SKIP() << "latex or poppler's tools are missing";
  qtest::TempDir dir;
  std::string path = latex(dir, "endless", "\\documentclass{article}\n\\begin{document}\nLooping.\n"
                                           "\\special{ps: {{{} loop} stopped pop} loop}\n\\newpage\n"
                                           "Second page.\n\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0);
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 500;
  uint32_t before = PS_DocumentTimeOuts;
  show(path);
  ASSERT_NE(dvi, nullptr);
  Clear_PageCache("test", 0);
  paint_view();
  // The page process stopped the page's code and said so; the page is
  // drawn.
  EXPECT_GT(PS_DocumentTimeOuts, before);
  bool drawn = false;
  for (int32_t i = 0; i < PageCount; i++)
    drawn |= PageCache[i].valid && PageCache[i].page == 0 && PageCache[i].document == dvi;
  EXPECT_TRUE(drawn);
  Frame->Raise();
  settle();
  EXPECT_TRUE(qtest::snapshot(Frame, home() + "/vistrel-endless.png"));
  key(WXK_PAGEDOWN);
  EXPECT_EQ(current_page(), 1);
  Exported = dir / "endless.pdf";
  QuilletChooser.File = ChooseExport;
  menu(105);
  QuilletChooser = {};
  std::string pages = shell("pdfinfo '" + Exported + "' | sed -n 's/^Pages: *//p'");
  EXPECT_EQ(atoi(pages.c_str()), 2);
  PS_DocumentTimeLimit = limit;
}

// What the program writes on its standard error (or output) while one
// lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string &path, int fd = 2) : path_(path), fd_(fd) {
    fflush(nullptr);
    saved_ = dup(fd_);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, fd_);
    close(file);
  }
  ~StderrCapture() {
    fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
  }
  std::string text() const {
    fflush(nullptr);
    return read_file(path_);
  }

 private:
  std::string path_;
  int fd_, saved_;
};

std::string drawn_by_process(int page) {
  return "radevor: page " + std::to_string(page) + " drawn by the page process (walls ";
}

// A document read from a file is drawn by the page process, page 1 and,
// after Next, page 2, as dvips and Ghostscript draw them.
TEST(Viewer, ThePageProcessDrawsThePagesAsGhostscriptDoes) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("dvips") || !have_tool("gs")) GTEST_SKIP() << "latex, dvips or Ghostscript is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", "\\documentclass{article}\n\\begin{document}\nThe first page, drawn "
                                     "elsewhere.\n\\newpage\nThe second: $a^2+b^2=c^2$.\n\\end{document}\n"));
  ASSERT_EQ(dvi->pages, 2);
  EXPECT_TRUE(Walled_Pages());
  shell("cd '" + dir.path + "' && dvips -q -t letter -o two.ps two.dvi");
  StderrCapture err(dir / "stderr.txt");
  for (int32_t page : {0, 1}) {
    SCOPED_TRACE(page + 1);
    if (page) key(WXK_PAGEDOWN);
    ASSERT_EQ(current_page(), page);
    std::string n = std::to_string(page + 1), gs = dir / ("gs" + n + ".ppm");
    shell("cd '" + dir.path + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 "
                              "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -dTextAlphaBits=1 -dGraphicsAlphaBits=1 "
                              "-dFirstPage=" +
          n + " -dLastPage=" + n + " -sOutputFile=" + gs + " two.ps");
    Picture ours = page_drawn(page, 0), theirs;
    ASSERT_GT(ours.width, 0) << "the page was not drawn into the cache";
    EXPECT_NE(err.text().find(drawn_by_process(page + 1)), std::string::npos) << err.text();
    ASSERT_TRUE(Picture_ReadPPM(gs, &theirs));
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    std::string name = home() + "/vistrel-walled" + n;
    write_ppm(Picture_FaultMap(ours, theirs), name + "-faults.ppm");
    double percent = 100.0 * Picture_EdgeFaults(ours, theirs) / ((double)ours.width * ours.height);
    EXPECT_LE(percent, 0.2) << "faults: " << name << "-faults.ppm";
  }
}

// A page whose code writes files, from a ps: special and from an EPS
// figure, and stores into a font the host loaded: no file is made, the
// program's font is as it was, and the next page draws.
TEST(Viewer, AHostilePageLeavesNoFileAndTheNextPageDraws) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  std::ofstream(dir / "evil.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                     "(eps-wrote.txt) (w) file dup (owned) writestring closefile\n"
                                     "0 0 20 20 rectfill\n";
  std::string path = latex(
      dir, "hostile",
      "\\documentclass{article}\n\\begin{document}\nHostile.\n"
      "\\special{ps: (ps-wrote.txt) (w) file dup (owned) writestring closefile}\n"
      "\\special{psfile=evil.eps}\n"
      "\\special{ps: /Times-Roman findfont /Private get dup /OwnedMark true put "
      "/OtherSubrs [{(font-wrote.txt) (w) file closefile}] put}\n"
      "\\newpage\nThe next page.\n\\end{document}\n");
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  StderrCapture err(dir / "stderr.txt");
  show(path);
  ASSERT_NE(dvi, nullptr);
  ASSERT_EQ(dvi->pages, 2);
  paint_view();
  key(WXK_PAGEDOWN);
  EXPECT_EQ(current_page(), 1);
  Picture next = page_drawn(1, 1);
  EXPECT_GT(next.width, 0) << "the next page was not drawn";
  EXPECT_NE(err.text().find(drawn_by_process(2)), std::string::npos) << err.text();
  for (const char *file : {"ps-wrote.txt", "eps-wrote.txt", "font-wrote.txt"}) {
    EXPECT_NE(access((dir / file).c_str(), F_OK), 0) << file;
    EXPECT_NE(access((home() + "/" + file).c_str(), F_OK), 0) << file;
  }
  EXPECT_EQ(run("/Times-Roman findfont /Private get /OwnedMark known"), "false /ok");
}

// What a page's code changes stays in its document's page process, for
// the ways a page once reached the program itself: a font the pages draw
// and export with given OtherSubrs that write a file; the TeX font map
// pointed at a font program beside the document's folder; a font record
// made global over a page's own dictionary, kept in a loaded font, then
// shown after that dictionary is freed. The next page draws or shows the
// notice, the program does not fail, no file is made, the program's font
// is as it was, the document exports and so does an innocent
// one opened after it, whose page draws as before.
TEST(Viewer, WhatAPageChangesStaysInItsPageProcess) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("qpdf")) GTEST_SKIP() << "latex or qpdf is missing";
  qtest::TempDir dir;
  std::string docs = dir / "doc";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::ofstream(dir / "beside.pfa") << hostile_pages::beside_font;
  auto typeset_in_docs = [&](const std::string &name, const std::string &body) {
    std::ofstream(docs + "/" + name + ".tex")
        << "\\documentclass{article}\n\\begin{document}\n"
        << body << "\n\\end{document}\n";
    shell("cd '" + docs + "' && latex -interaction=batchmode " + name + ".tex >/dev/null 2>&1");
    return docs + "/" + name + ".dvi";
  };
  std::string innocent = typeset_in_docs("innocent", "Innocent words.\n\\newpage\n\\textbf{Bold} words.");
  ASSERT_EQ(access(innocent.c_str(), R_OK), 0) << "latex made no DVI";
  const std::string font_state = "/CMR10 findfont /Private get dup /OtherSubrs get length exch /id known";
  std::string font_before = run(font_state);
  show(innocent);
  ASSERT_NE(dvi, nullptr);
  Picture before = page_drawn(0, 1);
  ASSERT_GT(before.width, 0);

  for (const hostile_pages::Case &c : hostile_pages::cases) {
    SCOPED_TRACE(c.name);
    std::string hostile = typeset_in_docs(
        c.name, std::string("Hostile.\n\\special{ps: ") + c.first + "}\n\\newpage\n\\textbf{The} next page.\n" +
                    (*c.second ? std::string("\\special{ps: ") + c.second + "}\n" : ""));
    ASSERT_EQ(access(hostile.c_str(), R_OK), 0) << "latex made no DVI";
    StderrCapture err(dir / "stderr.txt");
    show(hostile);
    ASSERT_NE(dvi, nullptr);
    ASSERT_EQ(dvi->pages, 2);
    paint_view();
    key(WXK_PAGEDOWN);
    EXPECT_EQ(current_page(), 1);
    paint_view();
    std::string said = err.text();
    EXPECT_TRUE(said.find(drawn_by_process(2)) != std::string::npos ||
                said.find("radevor: page 2 not drawn by the page process") != std::string::npos)
        << said;
    EXPECT_TRUE(Frame->IsShown());
    export_pdf(docs + "/" + c.name + ".pdf");
    EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0) << Exported;

    show(innocent);
    ASSERT_NE(dvi, nullptr);
    Picture after = page_drawn(0, 1);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(after.rgb == before.rgb) << "the innocent page draws otherwise";
    export_pdf(docs + "/innocent-after-" + c.name + ".pdf");
    EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0) << Exported;

    for (const char *file : hostile_pages::written)
      for (const std::string &folder : {dir.path, docs, home()})
        EXPECT_NE(access((folder + "/" + file).c_str(), F_OK), 0) << folder << "/" << file;
    EXPECT_EQ(run(font_state), font_before);
  }
}

// The page program built with the restricted state off, so that its own
// walls alone hold: a page that tries to write files, start a process,
// remove or rename a file or read one outside its folders is drawn by it,
// nothing on disk changes, no probe paints its box and the export is a
// valid PDF without the file's text; the control, which only the
// restricted state refuses, shows that state was off.
TEST(Viewer, TheWallsOfThePageProcessAloneHoldAPagesCode) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("qpdf") || !have_tool("pdftotext") || !have_tool("pdftoppm"))
    GTEST_SKIP() << "latex, qpdf or poppler's tools are missing";
  qtest::TempDir dir;
  std::string docs = dir / "doc";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  const std::vector<std::string> folders = {docs, dir.path};
  std::ofstream(docs + "/escape.tex") << wall_probes::document(folders);
  shell("cd '" + docs + "' && latex -interaction=batchmode escape.tex >/dev/null 2>&1");
  std::string path = docs + "/escape.dvi";
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  wall_probes::OpenPages open(folders);

  StderrCapture err(dir / "stderr.txt");
  show(path);
  ASSERT_NE(dvi, nullptr);
  Picture page = page_drawn(0, 0);
  ASSERT_GT(page.width, 0) << "the page was not drawn";
  EXPECT_NE(err.text().find(drawn_by_process(1)), std::string::npos) << err.text();
  EXPECT_GT(wall_probes::pixels_of(page, 0x00FF00), 1000)
      << "the control was refused: the restricted state was on";
  EXPECT_EQ(wall_probes::pixels_of(page, 0xFF00FF), 0) << "a probe got through";
  EXPECT_EQ(wall_probes::left(folders), "");

  export_pdf(dir / "escape.pdf");
  EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0) << Exported;
  std::string text = shell(wall_probes::export_text(Exported));
  EXPECT_NE(text.find("After."), std::string::npos) << text;
  EXPECT_EQ(text.find("root:"), std::string::npos) << "/etc/passwd read";
  shell("pdftoppm -r 72 -singlefile '" + Exported + "' '" + (dir / "escape") + "'");
  Picture exported;
  ASSERT_TRUE(Picture_ReadPPM(dir / "escape.ppm", &exported));
  EXPECT_GT(wall_probes::pixels_of(exported, 0x00FF00), 200) << "the export's control was refused";
  EXPECT_EQ(wall_probes::pixels_of(exported, 0xFF00FF), 0) << "a probe got through in the export";
  EXPECT_EQ(wall_probes::left(folders), "");
}

// With no papersize special the page view and File > Export PDF take the
// system's paper as libpaper names it, here by the file PAPERCONF names
// (outside the document's folder, where the page process cannot look):
// A5, then A4, as dvips takes it, the page's colour filling it all.
TEST(Viewer, PagesAndExportsAreOnTheSystemsPaper) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("pdfinfo") || !have_tool("dvips") || !have_tool("gs"))
    GTEST_SKIP() << "latex, poppler's tools, dvips or Ghostscript is missing";
  qtest::TempDir dir;
  std::string docs = dir / "doc";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::ofstream(docs + "/paper.tex") << kRulePage;
  shell("cd '" + docs + "' && latex -interaction=batchmode paper.tex >/dev/null 2>&1");
  std::string path = docs + "/paper.dvi";
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  for (const PaperCase &c : kPapers) {
    SCOPED_TRACE(c.name);
    SystemPaper paper(dir / "papersize", c.name);
    show(path);
    ASSERT_NE(dvi, nullptr);
    Picture ours = page_drawn(0, 0), theirs;
    ASSERT_GT(ours.width, 0) << "the page was not drawn";
    std::string gs = dir / (std::string(c.name) + ".ppm");
    shell(dvips_page_command(docs, "paper.dvi", c.name, gs));
    ASSERT_TRUE(Picture_ReadPPM(gs, &theirs));
    expect_paper_page(ours, theirs);
    export_pdf(dir / (std::string(c.name) + ".pdf"));
    EXPECT_NE(shell("pdfinfo '" + Exported + "'").find(c.size), std::string::npos) << shell("pdfinfo '" + Exported + "'");
  }
}

// A document kept where the user's private files are (a home folder with
// its .ssh/id_rsa and .bash_history) reads none of them, by both walls and
// by the page process's own alone: its page shows each read refused and a
// visible figure's file read, and neither the viewer's links nor the
// export (uncompressed) carry what the private files hold.
TEST(Viewer, ADocumentReadsNoPrivateFileBesideIt) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex") || !have_tool("qpdf") || !have_tool("pdftoppm"))
    GTEST_SKIP() << "latex, qpdf or poppler's tools are missing";
  qtest::TempDir dir;
  std::string home = dir / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  private_reads::lay_out(home);
  std::ofstream(home + "/letter.tex") << private_reads::document(home);
  shell("cd '" + home + "' && latex -interaction=batchmode letter.tex >/dev/null 2>&1");
  std::string path = home + "/letter.dvi";
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "latex made no DVI";
  for (const char *pages : wall_probes::page_programs()) {
    SCOPED_TRACE(pages);
    wall_probes::PagesBy by(pages);
    show(path);
    ASSERT_NE(dvi, nullptr);
    Picture page = page_drawn(0, 0);
    ASSERT_GT(page.width, 0) << "the page was not drawn";
    EXPECT_EQ(wall_probes::pixels_of(page, 0xFF00FF), 0) << "a private file was read";
    EXPECT_GT(wall_probes::pixels_of(page, 0x00FF00), 200) << "no read was refused";
    EXPECT_GT(wall_probes::pixels_of(page, 0x0000FF), 50) << "the visible file was not read";
    std::string links;
    for (int32_t i = 0; i < CurrDisp; i++) {
      char text[512] = "";
      if (Display[i].kind == 4 &&
          InHyperLink((Display[i].x0 + Display[i].x1) / 2, (Display[i].y0 + Display[i].y1) / 2, text, sizeof text) == 4)
        links += std::string(text) + "\n";
    }
    EXPECT_NE(links.find("REFUSED"), std::string::npos) << "no link was offered:\n"
                                                        << links;
    for (const char *secret : private_reads::secrets) EXPECT_EQ(links.find(secret), std::string::npos) << links;

    export_pdf(dir / (std::string(pages) + ".pdf"));
    EXPECT_EQ(system(("qpdf --check '" + Exported + "' >/dev/null 2>&1").c_str()), 0) << Exported;
    std::string plain = shell(wall_probes::export_text(Exported));
    EXPECT_NE(plain.find("/URI (REFUSED)"), std::string::npos) << "the links were not exported";
    EXPECT_NE(plain.find(private_reads::visible), std::string::npos) << "the visible file's text is not in the export";
    for (const char *secret : private_reads::secrets) EXPECT_EQ(plain.find(secret), std::string::npos) << secret;
    shell("pdftoppm -r 72 -singlefile '" + Exported + "' '" + (dir / pages) + "'");
    Picture exported;
    ASSERT_TRUE(Picture_ReadPPM(dir / (std::string(pages) + ".ppm"), &exported));
    EXPECT_EQ(wall_probes::pixels_of(exported, 0xFF00FF), 0) << "a private file was read in the export";
    EXPECT_GT(wall_probes::pixels_of(exported, 0x00FF00), 50) << "no read was refused in the export";
  }
}

// A page process killed under the document: the page asked of it shows
// the notice, the window stays, and the next page gets a fresh process.
TEST(Viewer, AFailedPageProcessShowsTheNoticeAndTheNextPageDraws) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "three", "\\documentclass{article}\n\\begin{document}\nOne.\n\\newpage\n"
                                       "Two.\n\\newpage\nThree.\n\\end{document}\n"));
  ASSERT_EQ(dvi->pages, 3);
  int32_t budget = Use_Display_Bitmap;
  Use_Display_Bitmap = 4 << 20;
  paint_view();
  pid_t drawer = Walled_Pid();
  ASSERT_GT(drawer, 0);
  // Not beside the document: a new name there is a new page process.
  StderrCapture err(home() + "/vistrel-failed-stderr.txt");
  qtest::lines().clear();
  ASSERT_EQ(kill(drawer, SIGKILL), 0);
  key(WXK_PAGEDOWN);
  ASSERT_EQ(current_page(), 1);
  Clear_PageCache("test", 0);
  paint_view();
  EXPECT_NE(err.text().find("radevor: page 2 not drawn by the page process (it failed)"), std::string::npos)
      << err.text();
  EXPECT_GE(posted("The page process did not draw the page"), 1);
  // The notice's pale box lies over the page.
  long pale = PageNotice_Pixels(dvi, 1);
  EXPECT_GT(pale, 1000) << "no notice on the page";
  Frame->Raise();
  settle();
  EXPECT_TRUE(qtest::snapshot(Frame, home() + "/vistrel-notice.png"));
  EXPECT_TRUE(Frame->IsShown());
  key(WXK_PAGEDOWN);
  ASSERT_EQ(current_page(), 2);
  paint_view();
  EXPECT_NE(err.text().find(drawn_by_process(3)), std::string::npos) << err.text();
  EXPECT_NE(Walled_Pid(), drawer);
  Use_Display_Bitmap = budget;
}

// A folder where a build or a sync client makes and removes files between
// the page turns keeps the document's one page process; a figure the
// document looked for and did not find, saved there later, is drawn (by a
// process whose walls know it).
TEST(Viewer, OnlyANameTheDocumentReadsEndsItsPageProcess) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  std::string text = "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                     "Late.\\special{psfile=late.eps}\n";
  for (int page = 2; page <= 16; page++) text += "\\newpage Page " + std::to_string(page) + ".\n";
  text += "\\newpage Later.\\special{psfile=later.eps}\n";
  ASSERT_TRUE(show_latex(dir, "busy", text + "\\end{document}\n"));
  ASSERT_EQ(dvi->pages, 17);
  int32_t budget = Use_Display_Bitmap;
  Use_Display_Bitmap = 4 << 20;
  double without = ink(first_page_drawn(0));
  ASSERT_GT(without, 0) << "page 1 was not drawn";
  paint_view();
  pid_t drawer = Walled_Pid();
  ASSERT_GT(drawer, 0);
  StderrCapture err(home() + "/vistrel-busy-stderr.txt");
  for (int turn = 1; turn <= 15; turn++) {
    if (turn % 2) std::ofstream(dir / "sync.part") << turn;
    else unlink((dir / "sync.part").c_str());
    key(WXK_PAGEDOWN);
    ASSERT_EQ(current_page(), turn);
    paint_view();
    EXPECT_NE(err.text().find(drawn_by_process(turn + 1)), std::string::npos) << err.text();
  }
  EXPECT_EQ(Walled_Pid(), drawer) << "a name the document never read ended its page process";
  // Each page process says so when it opens its document.
  EXPECT_EQ(err.text().find("pagerun: Open DVI file"), std::string::npos) << err.text();
  key(WXK_HOME);
  ASSERT_EQ(current_page(), 0);
  std::ofstream(dir / "late.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n0 0 72 72 rectfill\n";
  double with = ink(first_page_drawn(0));
  EXPECT_GT(with - without, 255.0 * 5000) << "the figure is not on the page";
  EXPECT_NE(Walled_Pid(), drawer) << "drawn by the process whose walls do not know the figure";
  // A figure saved for a page no process has drawn yet: the process that
  // first reads it was started before it, and the page is drawn again by
  // one that can read it.
  pid_t before = Walled_Pid();
  std::ofstream(dir / "later.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n0 0 72 72 rectfill\n";
  key(WXK_END);
  ASSERT_EQ(current_page(), 16);
  paint_view();
  EXPECT_NE(Walled_Pid(), before) << "the page's first drawing did not reach the figure";
  EXPECT_GT(ink(page_drawn(16, 0)) - without, 255.0 * 5000) << "the figure is not on the last page";
  Use_Display_Bitmap = budget;
}

// ---- a compromised page process gains nothing ----

std::string two_pages = "\\documentclass{article}\n\\begin{document}\nOne.\\newpage Two.\n\\end{document}\n";

// What the viewer said of its exports since `from` bytes of its log.
std::string said_since(size_t from) { return read_file(event_log()).substr(from); }

// An export whose page process asks for files its device never writes
// fails at the first: PDF's user's file alone (a file of the user's named
// like SVG's is as it was, no page, picture or index is made, nor the
// PDF); an SVG export's page files only for its own pages.
TEST(Viewer, AnExportTakesOnlyTheFilesItsDeviceWrites) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", two_pages));
  std::ofstream(dir / "out.svg") << "mine\n";
  size_t from = read_file(event_log()).size();
  {
    hostile_process::Pages hostile(dir.path, "sidefiles");
    qtest::lines().clear();
    export_pdf(dir / "out.pdf");
    EXPECT_GE(posted("asked for a file that is not the export's"), 1);
  }
  EXPECT_NE(said_since(from).find("Export failed"), std::string::npos) << said_since(from);
  EXPECT_EQ(read_file(dir / "out.svg"), "mine\n");
  for (const char *made : {"out.pdf", "out_toc.html", "out_p1.svg", "out_x1.png"})
    EXPECT_NE(access((dir / made).c_str(), F_OK), 0) << made;
  {
    hostile_process::Pages hostile(dir.path, "many 3000");
    EXPECT_EQ(run("0 2147483647 0 0 (" + (dir / "many.svg") + ") GenerateSVG"), "false /ok");
  }
  EXPECT_EQ(shell("ls '" + dir.path + "' | grep -c '^many'"), "0");
}

// A page process that drops the user's file, or never opens it, and says
// the export was written: the export failed, the user's file as it was.
TEST(Viewer, AnExportIsWrittenOnlyWhenTheUsersFileIsTheNewOne) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", two_pages));
  for (const char *what : {"drop", "noopen"}) {
    SCOPED_TRACE(what);
    std::ofstream(dir / "kept.pdf") << "old\n";
    size_t from = read_file(event_log()).size();
    {
      hostile_process::Pages hostile(dir.path, what);
      qtest::lines().clear();
      export_pdf(dir / "kept.pdf");
      EXPECT_GE(posted("did not write the export's file"), 1);
    }
    EXPECT_NE(said_since(from).find("Export failed"), std::string::npos) << said_since(from);
    EXPECT_EQ(said_since(from).find("Exported"), std::string::npos) << said_since(from);
    EXPECT_EQ(read_file(dir / "kept.pdf"), "old\n");
  }
}

// A page process that begins pages for ever, past the document's count:
// the export fails at the first page it does not have, having shown none.
TEST(Viewer, APageOutsideTheExportFailsIt) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", two_pages));
  hostile_process::Pages hostile(dir.path, "pages");
  qtest::lines().clear();
  export_pdf(dir / "pages.pdf");
  EXPECT_GE(posted("began a page the export does not have"), 1);
  EXPECT_EQ(posted("Exporting page 3 of 2"), 0);
  EXPECT_NE(access((dir / "pages.pdf").c_str(), F_OK), 0);
}

// Descriptors 1 and 2 stay the program's: a page process that floods
// them and truncates them leaves the program's log as it was but for a
// bounded part of what it wrote there, and its output unwritten. It holds
// no descriptor of the program's but its socket, and of the environment
// only the variables the design names.
TEST(Viewer, APageProcessHasNoneOfTheProgramsDescriptorsNorItsEnvironment) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", two_pages));
  setenv("TILVEX_TEST_TOKEN", "s3cret", 1);
  std::vector<std::string> environment;
  std::map<int, std::string> descriptors;
  {
    StderrCapture out(dir / "stdout.txt", 1), err(dir / "stderr.txt");
    fputs("before\n", stderr);
    hostile_process::Pages hostile(dir.path, "stdio");
    export_pdf(dir / "flood.pdf");
    environment = hostile.environment();
    descriptors = hostile.descriptors();
  }
  unsetenv("TILVEX_TEST_TOKEN");
  std::string err = read_file(dir / "stderr.txt");
  EXPECT_EQ(err.rfind("before\n", 0), 0u) << "the program's log was truncated";
  EXPECT_LT(err.size(), (size_t)(256 << 10));
  EXPECT_NE(err.find("pagerun: (the rest of its messages left out)"), std::string::npos);
  EXPECT_LT(read_file(dir / "stdout.txt").size(), (size_t)(256 << 10));
  ASSERT_FALSE(environment.empty());
  for (const std::string &name : environment) {
    bool named = false;
    for (const char *const *allowed = PageProcess_Environment; *allowed; allowed++) named |= name == *allowed;
    EXPECT_TRUE(named) << name;
  }
  EXPECT_NE(std::find(environment.begin(), environment.end(), "HOME"), environment.end());
  ASSERT_EQ(descriptors.size(), 4u);
  EXPECT_EQ(descriptors[0], "/dev/null");
  EXPECT_EQ(descriptors[1], "/dev/null");
  EXPECT_EQ(descriptors[2].rfind("pipe:", 0), 0u) << descriptors[2];
  EXPECT_EQ(descriptors[3].rfind("socket:", 0), 0u) << descriptors[3];
}

// A page that asks for 4096 font names: the font maker runs only for the
// one the document's DVI defines (cmr10), once; drawn again by a fresh
// process that asks for them again, no name is made again. The maker is a
// stand-in that says each name it was given.
TEST(Viewer, APageAsksTheFontMakerOnlyForTheDocumentsFontsEachOnce) {
  ASSERT_TRUE(boot());
  if (!have_tool("latex")) GTEST_SKIP() << "latex is missing";
  qtest::TempDir dir;
  ASSERT_TRUE(show_latex(dir, "two", two_pages));
  std::string made = home() + "/made.txt", maker = home() + "/countmake";
  unlink(made.c_str());
  std::ofstream(maker) << "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> '" << made << "'\nexit 1\n";
  chmod(maker.c_str(), 0700);
  std::string user_ini = home() + "/Library/Kwrohz IzE/TEXMF.INI", kept_ini = read_file(user_ini);
  std::ofstream(user_ini, std::ios::app) << "pk=$TEXFONTCACHES//+.600pk*!" << maker << "\n";
  auto lines = [&] {
    std::vector<std::string> names;
    std::istringstream in(read_file(made));
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
  };
  {
    hostile_process::Pages hostile(dir.path, "fonts 4096");
    for (int round = 0; round < 2; round++) {
      SCOPED_TRACE(round);
      first_page_drawn(1);
      EXPECT_LE(DVI_FontsPending(), PAGEWIRE_FONTS_REQUEST);
      ASSERT_TRUE(fonts_settle(600));
      EXPECT_EQ(lines(), std::vector<std::string>{"cmr10"});
    }
  }
  std::ofstream(user_ini) << kept_ini;
}

TEST(Viewer, CloseReachesTheExitCommand) {
  ASSERT_TRUE(boot());
  Frame->Close(false);
  settle();
  EXPECT_NE(read_file(event_log()).find("Close"), std::string::npos);
  EXPECT_EQ(Enable_Exit, 1);
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
