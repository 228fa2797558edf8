// The editor's start-up code on the editor's whole module table: every
// procedure and event the program and its windows call is there.
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>

#include <wx/aui/auibook.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "edit.h"
#include "edit_shell.h"
#include "engine.h"
#include "exec.h"
#include "file_text.h"
#include "second_user.h"
#include "findel.h"
#include "hostile_pages.h"
#include "hostile_process.h"
#include "dvinav_seams.h"
#include "navigation.h"
#include "outline_tree.h"
#include "pagecache.h"
#include "page_notice.h"
#include "pagedraw.h"
#include "pagewire.h"
#include "opstack.h"
#include "page_seams.h"
#include "plat_shell.h"
#include "plat_args.h"
#include "print_dialogs.h"
#include "private_reads.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "tools.h"
#include "update.h"
#include "wait_until.h"
#include "radevor_env.h"
#include "runview.h"
#include "system_paper.h"
#include "wall_probes.h"
#include "xrt.h"
#include "bracket.h"

namespace {

using renv::settle;

bool Defined(const std::string &name) {
  std::string program = "/" + name + " where { pop 1 } { 0 } ifelse";
  int32_t depth = PS_VSP;
  if (PS_exec_String(program.c_str()) != 0 || PS_VSP != depth + 1) return false;
  bool known = PS_VStack[--PS_VSP].value.i == 1;
  return known;
}

bool InStatusdict(const std::string &name) {
  std::string program = "statusdict /" + name + " known { 1 } { 0 } ifelse";
  int32_t depth = PS_VSP;
  if (PS_exec_String(program.c_str()) != 0 || PS_VSP != depth + 1) return false;
  return PS_VStack[--PS_VSP].value.i == 1;
}

std::string Line(const _BUFFER *b, int32_t line) {
  const _LINE *l = buf_line(b, line);
  return std::string((const char *)l->text, (size_t)l->length);
}

// The source written, opened as from the command line: its buffer, null
// when it or its document did not open.
_BUFFER *open_source(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
  Parse_Command_Line(path.c_str());
  settle();
  return dvi ? Find_Buffer(path.c_str()) : nullptr;
}

// Whether the current document's pages hold the text.
bool OnPages(const std::string &text) {
  DVIFind_Struct r = {};
  r.pattern = text.c_str();
  r.length = (int32_t)text.size();
  r.end = -1;
  return DVI_Search_Text(dvi, &r, nullptr) == 1;
}

class Whole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Quillet_Register_Options();
    QuilletUI_Install_Edit_Shell();
    Quillet_Install_Bars();
    Quillet_Program_Modules();
    frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxPoint(0, 0), wxSize(1000, 700),
                        wxDEFAULT_FRAME_STYLE);
    wxTheFrame = frame;
    ASSERT_EQ(Quillet_Init_Common("", XVISTREL), 1);
    frame->Show();
    PS_Ready = 1;
    settle();
  }
  // The menus act on the source window that has the focus; each test
  // starts from the page view, where they act on the page's source.
  void SetUp() override {
    if (!wxTopLevelWindows.IsEmpty() && wxTheView) frame->SetFocusToView();
    settle();
  }
  static MyFrame *frame;
};
MyFrame *Whole::frame;

TEST_F(Whole, EveryProcedureTheProgramCallsIsDefined) {
  const char *called[] = {
      // The shell and the frame.
      "Close", "CommandLine", "ControlBar", "ControlBarTips", "ConsoleState", "$MessagesState",
      "$AlarmButton", "PENDED", "Menu", "UpdateVolatileOptions", "handleerror",
      // The source windows.
      "KeyDown", "KeyUp", "UniChar", "UndefinedKey", "ZOOM", "LBUTTONDOWN", "LBUTTONUP",
      "MBUTTONDOWN", "MBUTTONUP", "RBUTTONDOWN", "RBUTTONUP", "MOUSEMOVE",
      // The page view, its tools and the document.
      "DVI_UniChar", "DVI_ZOOM", "DVI_LBUTTONUP", "DVI_MBUTTONUP", "DVI_RBUTTONUP",
      "DVIPageFault", "BellMsg", "OpenDoc", "StartDoc", "UpdatePageCommands", "EnableRegionCommands",
      "$DefineBookMark", "HyperShell", "CallEditor",
      // The engine binding.
      "$FileClosed", "$ToggleTeXErrorBar", "$ToggleSyncPreviewBar"};
  for (const char *name : called) EXPECT_TRUE(Defined(name)) << name;
  for (const char *name : {".File", ".Select", ".Undo", ".Redo", ".Save", ".SaveAll"})
    EXPECT_TRUE(InStatusdict(name)) << name;
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(Whole, ATeXFileOnTheCommandLineOpensWithItsSourceAndPages) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string source = renv::shell("kpsewhich sample2e.tex");
  while (!source.empty() && (source.back() == '\n' || source.back() == ' ')) source.pop_back();
  ASSERT_FALSE(source.empty());
  std::string path = renv::folder() + "/sample2e.tex";
  renv::shell("rm -f '" + renv::folder() + "'/sample2e.tex.Backup*");
  {
    std::ifstream in(source);
    std::ofstream out(path);
    out << in.rdbuf();
  }
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr) << "the document is typeset";
  EXPECT_GE(dvi->pages, 1);
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  EXPECT_NE(b->views->window, nullptr) << "its source in a window";
  std::string shot = std::string(getenv("HOME")) + "/whole-sample2e.png";
  renv::screenshot(frame, shot);
  printf("screenshot: %s\n", shot.c_str());

  // A word typed into the source window, as its keys arrive, reaches the
  // page through the update cycle.
  EXPECT_FALSE(OnPages("Zebra"));
  _VIEW *v = b->views;
  int32_t line = 0;
  while (line < b->lines && Line(b, line).rfind("This is an example", 0) != 0) line++;
  ASSERT_LT(line, b->lines);
  v->cursor = {line, 0};
  for (char c : std::string("Zebra ")) ScrEvent(v, "UniChar", 1, c);
  settle();
  EXPECT_EQ(Line(b, line).rfind("Zebra This is", 0), 0u) << Line(b, line);
  EXPECT_TRUE(OnPages("Zebra")) << "flags " << b->flags << " minline " << b->minline << " of "
                                << b->lines << " pages " << dvi->pages << " ready " << TeXIsReady;
  renv::screenshot(frame, std::string(getenv("HOME")) + "/whole-typed.png");
  // File > Save writes the change and keeps the original as a backup.
  std::string original = read_file(path);
  wxCommandEvent save(wxEVT_MENU, 104);
  frame->ProcessWindowEvent(save);
  settle();
  EXPECT_NE(read_file(path).find("Zebra This is an example"), std::string::npos);
  std::string backups = renv::shell("ls '" + renv::folder() + "' | grep -c '^sample2e.tex.Backup'");
  EXPECT_EQ(backups.substr(0, 1), "1") << renv::shell("ls '" + renv::folder() + "'");
  EXPECT_TRUE(read_file(renv::folder() + "/" +
                        renv::shell("ls '" + renv::folder() + "' | grep '^sample2e.tex.Backup' | tr -d '\\n'")) ==
              original);
  // Undone key by key, the page follows again.
  for (int i = 0; i < 6 && Line(b, line).rfind("This is", 0) != 0; i++)
    ScrEvent(v, "KeyDown", 2, 'Z', 1);
  settle();
  EXPECT_EQ(Line(b, line).rfind("This is an example", 0), 0u) << Line(b, line);
  EXPECT_FALSE(OnPages("Zebra"));
}

// What a PostScript text leaves on the stack, as a number.
double PSNumber(const char *program) {
  int32_t depth = PS_VSP;
  if (PS_exec_String(program) != 0 || PS_VSP != depth + 1) return -12345;
  PSOBJ_Struct o = PS_VStack[--PS_VSP];
  return PS_TYPE(o) == PST_REAL ? (double)o.value.f : (double)o.value.i;
}

void RunMenu(MyFrame *frame, int id) {
  wxCommandEvent e(wxEVT_MENU, id);
  frame->ProcessWindowEvent(e);
  settle();
}

// Lets the toolkit handle events for about times * 5 ms.
void Pump(int times) {
  for (int i = 0; i < times; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

// Waits for an outside program's result, the toolkit running: looked at
// every few events, as a settle leaves the program (TeX's runs made and
// shown), until the seconds have passed on the monotonic clock. A result
// that comes returns at once: the limit only ends a wait that failed.
bool WaitFor(const std::function<bool()> &done, int seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Pump(10);
    if (Engine_Busy()) {
      Engine_Wait();
      Pump(20);
    }
  }
  return done();
}

bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The current document's first page drawn anew into the page cache: its
// entry, null when it was not drawn.
const PageCache_Struct *FirstPageDrawnAgain(const char *why) {
  const PageCache_Struct *page = nullptr;
  auto drawn = [&] {
    for (int32_t i = 0; i < PageCount && !page; i++)
      if (PageCache[i].valid && PageCache[i].page == 0 && PageCache[i].document == dvi) page = &PageCache[i];
    return page != nullptr;
  };
  Clear_PageCache(why, 0);
  wxTheView->Refresh();
  return WaitFor(drawn) ? page : nullptr;
}

// A plain file written with a text and opened in a source window.
_BUFFER *OpenPlain(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
  std::string program = "(" + path + ") loadbuffer pop 0 0 10 10 20 16 attachview";
  if (PS_exec_String(program.c_str()) != 0) return nullptr;
  _BUFFER *b = Find_Buffer(path.c_str());
  return b && b->views ? b : nullptr;
}

// The keyboard focus in a view's source window, as a click on its tab and
// into it puts it there.
void Focus(_VIEW *v) {
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->window, nullptr);
  wxWindow *w = (wxWindow *)v->window;
  if (wxAuiNotebook *book = dynamic_cast<wxAuiNotebook *>(w->GetParent()))
    book->SetSelection(book->GetPageIndex(w));
  w->SetFocus();
  settle();
  ASSERT_EQ(wxWindow::FindFocus(), w);
}

// The text of the notebook tab that holds a view's window.
wxString TabOf(_VIEW *v) {
  wxWindow *w = v ? (wxWindow *)v->window : nullptr;
  wxAuiNotebook *book = w ? dynamic_cast<wxAuiNotebook *>(w->GetParent()) : nullptr;
  int page = book ? book->GetPageIndex(w) : wxNOT_FOUND;
  return page == wxNOT_FOUND ? wxString("(no tab)") : book->GetPageText((size_t)page);
}

std::vector<std::string> Asked;
int Answer;
int Box(const wxString &text, const wxString &caption, long) {
  Asked.push_back((caption + "|" + text).ToStdString());
  return Answer;
}
// The folder and name a file dialog offers; the dialog is cancelled.
class Offered : public wxExpectModalBase<wxFileDialog> {
 public:
  explicit Offered(std::string *said) : said(said) {}

 protected:
  int OnInvoked(wxFileDialog *dialog) const override {
    *said = (dialog->GetDirectory() + "|" + dialog->GetFilename()).ToStdString();
    return wxID_CANCEL;
  }
  std::string *said;
};

std::string Chosen;
int Choose(const wxString &, const wxString &, long, std::vector<wxString> *paths) {
  paths->push_back(wxString::FromUTF8(Chosen));
  return 1;
}

// File > Export PDF into the file (made anew): whether qpdf finds it sound.
bool ExportPdf(const std::string &pdf) {
  Chosen = pdf;
  unlink(Chosen.c_str());
  QuilletChooser.File = Choose;
  RunMenu(static_cast<MyFrame *>(wxTheFrame), 110);
  QuilletChooser = {};
  return renv::shell("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors") != std::string::npos;
}

// Typing on the page edits the source at the caret's source place; Return
// there breaks the line; other keys are marked for the menus.
TEST_F(Whole, TypingOnThePageEditsTheSource) {
  _BUFFER *b = Find_Buffer((renv::folder() + "/sample2e.tex").c_str());
  ASSERT_NE(b, nullptr) << "runs after the command-line test";
  ASSERT_NE(dvi, nullptr);
  int32_t line = 0;
  while (line < b->lines && Line(b, line).rfind("This is an example", 0) != 0) line++;
  ASSERT_LT(line, b->lines);
  int32_t index = 0;
  while (index < StopPointsCount && StopPointsList[index].line != line + 1) index++;
  ASSERT_LT(index, StopPointsCount) << "a stop point on the source line";
  ASSERT_EQ(DVI_Update_Caret(index, 0), 1);
  settle();
  _VIEW *v = b->views;
  ASSERT_EQ(v->cursor.line, line);
  int32_t col = v->cursor.col;
  std::string before = Line(b, line);
  for (char c : std::string("Qx")) ScrEvent(nullptr, "DVI_UniChar", 1, c);
  settle();
  EXPECT_EQ(Line(b, line), before.substr(0, col) + "Qx" + before.substr(col));
  EXPECT_TRUE(OnPages("Qx")) << Line(b, line);
  UndefinedKey = 0;
  ScrEvent(nullptr, "KeyDown", 2, 'S', 1);
  EXPECT_EQ(UndefinedKey, 'S' | (1 << 8)) << "Ctrl+S goes on to the menus";
  int32_t lines = b->lines;
  ScrEvent(nullptr, "KeyDown", 2, 13, 0);
  settle();
  EXPECT_EQ(b->lines, lines + 1) << "Return on the page breaks the source line";
  // Undone, one step per change, from the menu.
  for (int i = 0; i < 3 && Line(b, line) != before; i++) RunMenu(frame, 200);
  EXPECT_EQ(Line(b, line), before);
  EXPECT_EQ(b->lines, lines);
  EXPECT_FALSE(OnPages("Qx"));
  EXPECT_EQ(PS_VSP, 0);
  // With the source window closed a key on the page changes nothing, and
  // the user is told why, once.
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  Edit_Shell.DetachWindowEx(v);
  if (IsViewAttached(v)) DetachView(v);
  settle();
  ASSERT_EQ(b->views, nullptr);
  ASSERT_EQ(DVI_Update_Caret(index, 0), 1);
  // The page's key handler itself (which window the event bridge makes
  // current for the page's keys is the key routing's matter).
  PS_exec_String("90 DVI_UniChar 122 DVI_UniChar");
  EXPECT_EQ(Line(b, line), before);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_NE(Asked[0].find("its window is closed"), std::string::npos) << Asked[0];
  QuilletChooser = {};
  ASSERT_EQ(PS_exec_String(("(" + renv::folder() + "/sample2e.tex) .opentex").c_str()), 0);
  settle();
  EXPECT_NE(b->views, nullptr);
  EXPECT_EQ(PS_VSP, 0);
}

// The menu items, each with what its label promises.
TEST_F(Whole, TheMenuItemsDoWhatTheySay) {
  std::string dir = renv::folder();
  _BUFFER *b = Find_Buffer((dir + "/sample2e.tex").c_str());
  ASSERT_NE(b, nullptr) << "runs after the command-line test";
  ASSERT_NE(dvi, nullptr);
  QuilletChooser.File = Choose;
  QuilletChooser.MessageBox = Box;
  wxMenuBar *bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);

  // File > Export to PDF and SVG. The engine's pages reach the page
  // process without a file made in the document's folder, even for a while.
  ASSERT_NE(dvi->engine, nullptr);
  Chosen = dir + "/export.pdf";
  unlink(Chosen.c_str());
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  RunMenu(frame, 110);
  ASSERT_TRUE(FileExists(Chosen));
  alignas(struct inotify_event) char events[8192];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char *at = events; at < events + n; at += sizeof(struct inotify_event) + ((struct inotify_event *)at)->len) {
      const struct inotify_event *ev = (const struct inotify_event *)at;
      std::string name = ev->len ? ev->name : "";
      EXPECT_NE(name.find("export"), std::string::npos) << "made in the document's folder: " << name;
    }
  close(watch);
  EXPECT_NE(renv::shell("qpdf --check '" + Chosen + "' 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
  std::string text = renv::shell("pdftotext '" + Chosen + "' -");
  EXPECT_NE(text.find("example"), std::string::npos);
  // The maths reads as its characters through the fonts' ToUnicode maps.
  for (const char *c : {"\u2211", "\u2032"}) EXPECT_NE(text.find(c), std::string::npos) << c << "\n"
                                                                                        << text;
  EXPECT_NE(renv::shell("pdffonts '" + Chosen + "'").find("Type 1C"), std::string::npos)
      << "the editor exports its fonts as compact CFF";
  Chosen = dir + "/export.svgz";
  unlink(Chosen.c_str());
  RunMenu(frame, 111);
  EXPECT_TRUE(FileExists(Chosen));

  // View: zoom, fits, pages, layouts, outline, editing on the page.
  RunMenu(frame, 403);
  double width = PSNumber("currentzoomfactor");
  RunMenu(frame, 404);
  double page = PSNumber("currentzoomfactor");
  EXPECT_GT(width, page) << "a whole page is smaller than its width in the window";
  RunMenu(frame, 401);
  EXPECT_NEAR(PSNumber("currentzoomfactor"), page * 1.25, page * 0.01);
  RunMenu(frame, 402);
  EXPECT_NEAR(PSNumber("currentzoomfactor"), page, page * 0.01);
  // Pages are typeset as they are shown: the last one typeset so far.
  auto last = [] { return PSNumber("dvi.totalpages") - 1; };
  RunMenu(frame, 408);
  EXPECT_EQ(PSNumber("dvi.currentpage"), last());
  RunMenu(frame, 407);
  EXPECT_EQ(PSNumber("dvi.currentpage"), last()) << "no page after the last";
  double at = PSNumber("dvi.currentpage");
  RunMenu(frame, 406);
  EXPECT_EQ(PSNumber("dvi.currentpage"), std::max(0.0, at - 1));
  RunMenu(frame, 405);
  EXPECT_EQ(PSNumber("dvi.currentpage"), 0);
  // The view starts continuous (its item checked), one page a row, without
  // the outline; each item switches its own state only, so the first Two
  // Pages keeps the pages running on.
  for (int id : {410, 411, 412}) {
    bool start = id == 410;
    EXPECT_EQ(bar->IsChecked(id), start) << id;
    RunMenu(frame, id);
    EXPECT_EQ(bar->IsChecked(id), !start) << id;
    if (id == 411) {
      EXPECT_EQ(dvinfo.continuous, 1);
      EXPECT_EQ(dvinfo.extra_pages, 1);
    }
    RunMenu(frame, id);
    EXPECT_EQ(bar->IsChecked(id), start) << id;
    EXPECT_EQ(dvinfo.continuous, 1) << id;
    EXPECT_EQ(dvinfo.extra_pages, 0) << id;
  }
  EXPECT_TRUE(bar->IsChecked(413));
  RunMenu(frame, 413);
  EXPECT_EQ(PSNumber("currenteditingmode { 1 } { 0 } ifelse"), 0);
  EXPECT_FALSE(bar->IsChecked(413));
  RunMenu(frame, 413);
  EXPECT_EQ(PSNumber("currenteditingmode { 1 } { 0 } ifelse"), 1);

  // Typeset: the programs run in the console, in the file's folder.
  auto has = [](const std::string &path, const std::string &text) {
    return read_file(path).find(text) != std::string::npos;
  };
  unlink((dir + "/sample2e.log").c_str());
  RunMenu(frame, 302);
  EXPECT_TRUE(WaitFor([&] { return has(dir + "/sample2e.log", "Output written"); }));
  // Never a command of the document's, not even the restricted list's.
  EXPECT_FALSE(has(dir + "/sample2e.log", "write18 enabled")) << read_file(dir + "/sample2e.log");
  RunMenu(frame, 305);
  EXPECT_TRUE(WaitFor([&] {
    return !FileExists(dir + "/sample2e.aux") && !FileExists(dir + "/sample2e.log") &&
           !FileExists(dir + "/sample2e.idx");
  }));
  EXPECT_TRUE(FileExists(dir + "/sample2e.tex"));

  // File > Revert gives back the saved text after asking.
  std::string first = Line(b, 0);
  b->views->cursor = {0, 0};
  ScrEvent(b->views, "UniChar", 1, 'W');
  ASSERT_EQ(Line(b, 0), "W" + first);
  Asked.clear();
  Answer = wxNO;
  RunMenu(frame, 108);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Line(b, 0), "W" + first) << "No keeps the change";
  Answer = wxYES;
  RunMenu(frame, 108);
  EXPECT_EQ(Line(b, 0), first);

  // File > Save As writes the text under the new name.
  Chosen = dir + "/copy.tex";
  unlink(Chosen.c_str());
  RunMenu(frame, 107);
  EXPECT_NE(read_file(Chosen).find("\\documentclass"), std::string::npos);
  EXPECT_NE(Find_Buffer(Chosen.c_str()), nullptr);

  // A link out of the document opens only web and mail addresses, and only
  // when the user says so.
  Asked.clear();
  Answer = wxNO;
  PS_exec_String("(file:///etc/passwd) HyperShell (http://example.org/a) HyperShell");
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_NE(Asked[0].find("http://example.org/a"), std::string::npos) << Asked[0];
  // A page without its DVI gets a notice, the stacks left alone.
  EXPECT_EQ(PS_exec_String("(missing.dvi) 3 false DVIPageFault"), 0);
  EXPECT_EQ(PS_VSP, 0);

  // File > New: a LaTeX skeleton in a new file's window.
  Chosen = dir + "/fresh.tex";
  unlink(Chosen.c_str());
  RunMenu(frame, 106);
  _BUFFER *fresh = Find_Buffer(Chosen.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Line(fresh, 0), "\\documentclass{article}");
  EXPECT_NE(fresh->views, nullptr);
  RunMenu(frame, 104);
  EXPECT_NE(read_file(Chosen).find("\\end{document}"), std::string::npos) << "saved";
  QuilletChooser = {};
}

// Idle time saves the modified files (and drops their autosave files); a
// file found with an "-AutoSave" copy beside it, as a crash leaves it, is
// offered for recovery, and Yes gives back the unsaved text.
std::vector<std::string> Recoveries;
int RecoveryBox(const char *text, const char *caption, int, int, int) {
  Recoveries.push_back(std::string(caption) + "|" + text);
  return 1;
}

TEST_F(Whole, IdleTimeSavesAndAnAutoSaveCopyIsOfferedForRecovery) {
  std::string dir = renv::folder(), path = dir + "/notes.txt";
  std::ofstream(path) << "Saved text.\n";
  ASSERT_EQ(PS_exec_String(("(" + path + ") loadbuffer pop 0 0 (Typed ) insert pop pop").c_str()), 0);
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->flags & BF_MODIFIED);
  ASSERT_EQ(PS_exec_String("/IdleSaveDelay 1 setoptparam"), 0);
  Quillet_App.idle_clock = Quillet_App.save_clock = 0;
  Quillet_Timer_Tick();
  Quillet_Timer_Tick();
  EXPECT_EQ(read_file(path), "Saved text.\n") << "not before the idle delay";
  Quillet_Timer_Tick();
  EXPECT_EQ(read_file(path), "Typed Saved text.\n");
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  PS_exec_String("/IdleSaveDelay 5 setoptparam");

  std::string draft = dir + "/draft.txt";
  std::ofstream(draft) << "Old text.\n";
  std::ofstream(draft + "-AutoSave") << "Unsaved words.\n";
  SetMessageBoxFunction(RecoveryBox);
  ASSERT_EQ(PS_exec_String(("(" + draft + ") loadbuffer pop").c_str()), 0);
  SetMessageBoxFunction(nullptr);
  ASSERT_EQ(Recoveries.size(), 1u);
  EXPECT_EQ(Recoveries[0].rfind("AutoRecovery Save|", 0), 0u) << Recoveries[0];
  _BUFFER *d = Find_Buffer(draft.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Line(d, 0), "Unsaved words.");
  EXPECT_TRUE(d->flags & BF_MODIFIED);
  ASSERT_EQ(PS_exec_String(("(" + draft + ") loadbuffer pop savebuffer").c_str()), 0);
  EXPECT_EQ(read_file(draft), "Unsaved words.\n");
  EXPECT_FALSE(FileExists(draft + "-AutoSave")) << "a save drops the autosave copy";
  EXPECT_EQ(PS_VSP, 0);
}

// A document with an error: the pages before it stay, and Typeset > Go to
// Error puts the source cursor on the error's line.
TEST_F(Whole, GoToErrorFindsTheLine) {
  std::string path = renv::folder() + "/broken.tex";
  {
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\n"
           "Second \\undefinedcommand page.\n\\end{document}\n";
  }
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  EXPECT_GE(dvi->pages, 1);
  EXPECT_TRUE(OnPages("First"));
  EXPECT_FALSE(OnPages("NotOnAnyPage"));  // the engine runs on to the end
  EXPECT_GE(TeXErrorCount, 1);
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  b->views->cursor = {0, 0};
  wxCommandEvent go(wxEVT_MENU, 301);
  frame->ProcessWindowEvent(go);
  settle();
  EXPECT_EQ(b->views->cursor.line, 4);
  EXPECT_TRUE(frame->IsShown());

  // Typeset > Run LaTeX: the console shows TeX's error line in red.
  RUNView *console = dynamic_cast<RUNView *>(wxTheConsole);
  ASSERT_NE(console, nullptr);
  auto error_line = [console] {
    for (int k = 0; k < console->Lines_Filled(); k++)
      if (strncmp(console->Line(k), "! Undefined control sequence", 28) == 0) return k;
    return -1;
  };
  RunMenu(frame, 302);
  ASSERT_TRUE(WaitFor([&] { return error_line() >= 0; }));
  settle();
  EXPECT_EQ(console->LineClass(error_line()), 5);
  EXPECT_EQ(console->Colors[5], 0xFF0000u);
  Picture shot = renv::screenshot(console, std::string(getenv("HOME")) + "/whole-console.png");
  int red = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++)
      if (shot.at(x, y) >> 16 > 180 && (shot.at(x, y) >> 8 & 255) < 80 && (shot.at(x, y) & 255) < 80) red++;
  EXPECT_GT(red, 20) << "red text in the console";
}

// A save into a place that cannot be written says so, leaves the file on
// disk as it was and keeps the text, still modified. A failed Save As
// moves nothing: the buffer and its tab keep their name, and the next
// Save writes the file the user opened.
TEST_F(Whole, ASaveThatCannotBeWrittenSaysSoAndKeepsTheFile) {
  std::string dir = renv::folder(), path = dir + "/keep.txt";
  std::ofstream(dir + "/blocker") << "a file where a folder is wanted\n";
  _BUFFER *b = OpenPlain(path, "Original.\n");
  ASSERT_NE(b, nullptr);
  b->views->cursor = {0, 0};
  ScrEvent(b->views, "UniChar", 1, 'X');
  ASSERT_EQ(Line(b, 0), "XOriginal.");
  Focus(b->views);
  QuilletChooser.File = Choose;
  QuilletChooser.MessageBox = Box;
  for (const std::string &target : {dir + "/blocker/keep.txt", std::string("/proc/self/keep.txt")}) {
    Asked.clear();
    Chosen = target;
    RunMenu(frame, 107);
    ASSERT_EQ(Asked.size(), 1u) << target;
    EXPECT_EQ(Asked[0].rfind("Save|The file could not be saved: " + target, 0), 0u) << Asked[0];
    EXPECT_FALSE(FileExists(target));
    EXPECT_STREQ(b->name, path.c_str()) << "the failed Save As to " << target << " moved the buffer";
    EXPECT_EQ(TabOf(b->views), "keep.txt");
    EXPECT_TRUE(b->flags & BF_MODIFIED);
    EXPECT_EQ(Line(b, 0), "XOriginal.");
  }
  EXPECT_EQ(read_file(path), "Original.\n");
  // File > Save that fails says so as well.
  SafeSave_SetWriteFunc([](int, const void *, size_t) -> long {
    errno = ENOSPC;
    return -1;
  });
  Asked.clear();
  RunMenu(frame, 104);
  SafeSave_SetWriteFunc(nullptr);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].rfind("Save|The file could not be saved: " + path, 0), 0u) << Asked[0];
  EXPECT_EQ(read_file(path), "Original.\n");
  EXPECT_TRUE(b->flags & BF_MODIFIED);
  // Then it goes to the file the user opened.
  Asked.clear();
  RunMenu(frame, 104);
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(read_file(path), "XOriginal.\n");
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  // Saved somewhere that can be written, nothing was lost.
  b->views->cursor = {0, 0};
  ScrEvent(b->views, "UniChar", 1, 'Y');
  Chosen = dir + "/keep-copy.txt";
  RunMenu(frame, 107);
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(read_file(Chosen), "YXOriginal.\n");
  EXPECT_EQ(read_file(path), "XOriginal.\n");
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  QuilletChooser = {};
  EXPECT_EQ(PS_VSP, 0);
}

std::vector<std::string> Refusals;
int RefusalBox(const char *text, const char *caption, int, int, int) {
  Refusals.push_back(std::string(caption) + "|" + text);
  return 0;
}

// A second user who shares the document's folder (2775) puts a link to a
// file of the user's own in place of the open file, with that file's time
// and size: File > Save writes nothing there, its box names the link and
// where it leads, and the text is kept in a recovery copy.
TEST_F(Whole, ALinkPutInPlaceOfTheFileIsNotSavedThrough) {
  SecondUser other;
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  std::string shared = renv::folder() + "/shared", path = shared + "/paper.txt";
  std::string victim = renv::folder() + "/bashrc", kept = "alias ls='ls -l'\n";
  ASSERT_EQ(system(("rm -rf '" + shared + "'").c_str()), 0);  // left by an earlier run
  ASSERT_TRUE(other.shares(shared));
  std::ofstream(victim) << kept;
  _BUFFER *b = OpenPlain(path, "Chapter one, dra\n");  // as long as the victim
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(other.owns(path));
  ASSERT_TRUE(same_time_as(victim, path));
  b->views->cursor = {0, 0};
  ScrEvent(b->views, "UniChar", 1, 'X');
  ASSERT_TRUE(other.plants_link(path, victim));
  Focus(b->views);
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  Refusals.clear();
  SetMessageBoxFunction(RefusalBox);
  RunMenu(frame, 104);
  SetMessageBoxFunction(nullptr);
  QuilletChooser = {};
  EXPECT_EQ(read_file(victim), kept);
  ASSERT_EQ(Refusals.size(), 1u);
  EXPECT_EQ(Refusals[0].rfind("File not saved|The name `" + path + "' is a link another user made, to\n`" +
                                  victim + "'",
                              0),
            0u)
      << Refusals[0];
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].rfind("Save|The file could not be saved: " + path, 0), 0u) << Asked[0];
  EXPECT_EQ(read_file(path + "-AutoSave"), "XChapter one, dra\n");
  EXPECT_TRUE(b->flags & BF_MODIFIED);
  // Saved under another name, nothing was lost.
  QuilletChooser.File = Choose;
  QuilletChooser.MessageBox = Box;
  Chosen = shared + "/paper-copy.txt";
  Asked.clear();
  RunMenu(frame, 107);
  QuilletChooser = {};
  EXPECT_TRUE(Asked.empty()) << Asked[0];
  EXPECT_EQ(read_file(Chosen), "XChapter one, dra\n");
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  EXPECT_EQ(read_file(victim), kept);
  EXPECT_EQ(PS_VSP, 0);
}

// A dialog of the start-up code answered: its boxes filled in order, then
// OK, or Cancel.
class Reply : public wxExpectModalBase<PSDialog> {
 public:
  // check: the state a check box is set to, -1 to leave it as it shows.
  explicit Reply(const wxString &text, const wxString &second = wxString(), bool ok = true,
                 int check = -1)
      : texts{text, second}, ok(ok), check(check) {}

 protected:
  int OnInvoked(PSDialog *dialog) const override {
    int i = 0;
    for (wxWindow *c : dialog->GetChildren()) {
      if (wxTextCtrl *box = dynamic_cast<wxTextCtrl *>(c)) box->ChangeValue(texts[i++ % 2]);
      if (wxCheckBox *box = dynamic_cast<wxCheckBox *>(c)) {
        shown = box->GetValue() ? 1 : 0;
        if (check >= 0) box->SetValue(check != 0);
      }
    }
    wxCommandEvent button(wxEVT_BUTTON, ok ? wxID_OK : wxID_CANCEL);
    button.SetEventObject(dialog);
    dialog->ProcessWindowEvent(button);
    return ok ? 1 : 0;
  }

 private:
  wxString texts[2];
  bool ok;
  int check;

 public:
  static int shown;  // the check box's state as the dialog opened
};
int Reply::shown = -1;

// A document of two pages, opened from the command line and typeset.
_BUFFER *OpenTwoPages(const std::string &name) {
  std::string path = renv::folder() + "/" + name;
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\n"
                         "The office has a fluffy cat and a qwzxv garden.\n\n\\newpage\n"
                         "A second page with its garden.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  return Find_Buffer(path.c_str());
}

// The engine's table of contents fills the outline pane (a buffer, never
// written to disk); activating a bookmark shows its page; a table the
// engine commits again is the new outline.
TEST_F(Whole, TheOutlineFollowsTheTableOfContents) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string path = renv::folder() + "/outlined.tex", toc = renv::folder() + "/outlined.toc";
  std::ofstream(path) << "\\documentclass{article}\n\\usepackage[hypertex]{hyperref}\n"
                         "\\begin{document}\n\\tableofcontents\n\\newpage\n"
                         "\\section{Intro $x^2$ \\& more}\nFirst.\n\\subsection{Details}\nMore.\n"
                         "\\newpage\n\\section{Second}\nLast.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  const std::string want = "1 Intro x^2 & more\n  1.1 Details\n2 Second\n";
  EXPECT_TRUE(WaitFor([&] { return outline_tree::text() == want; })) << outline_tree::text();
  EXPECT_FALSE(FileExists(toc));

  wxTreeItemId second = outline_tree::item("2 Second");
  ASSERT_TRUE(second.IsOk());
  RunMenu(frame, 405);  // the first page
  ASSERT_EQ(PSNumber("dvi.currentpage"), 0);
  RunMenu(frame, 412);  // View > Outline shows the pane
  wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, wxTheOutline, second);
  frame->ProcessWindowEvent(activate);
  settle();
  EXPECT_EQ(PSNumber("dvi.currentpage"), 2);
  renv::screenshot(frame, std::string(getenv("HOME")) + "/whole-outline.png");
  RunMenu(frame, 412);

  _BUFFER *t = Find_Buffer(toc.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->lines, 3);
  int32_t line = 2, col = Line(t, 2).find("Second"), eline, ecol;
  ASSERT_GT(col, 0);
  buf_insert(t, line, col, (const uint8_t *)"New ", 4, &eline, &ecol);
  _BUFFER *keep = Buffer;
  Buffer = t;
  PS_exec_Custom("$FileClosed");
  Buffer = keep;
  settle();
  EXPECT_EQ(outline_tree::text(), "1 Intro x^2 & more\n  1.1 Details\n2 New Second\n");
  EXPECT_EQ(PS_VSP, 0);
}

// An outline entry picked while the engine typesets an edit that moves the
// parts a page on goes to its part's new page once that is typeset, never
// to the page it had; with and without hyperref's anchors.
TEST_F(Whole, AnOutlineJumpWhileTypesettingGoesToItsPage) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  for (bool anchors : {true, false}) {
    SCOPED_TRACE(anchors ? "anchors" : "page numbers");
    std::string stem = anchors ? "/far-anchors" : "/far-numbers";
    std::string path = renv::folder() + stem + ".tex";
    std::string body;
    for (int i = 1; i <= 14; i++) body += "\\section{Part " + std::to_string(i) + "}\nText of part.\n\\newpage\n";
    std::ofstream(path) << "\\documentclass{article}\n"
                        << (anchors ? "\\usepackage[hypertex]{hyperref}\n" : "")
                        << "\\begin{document}\n\\pagenumbering{roman}\n\\tableofcontents\n\\newpage\n"
                           "\\pagenumbering{arabic}\n"
                        << body << "\\end{document}\n";
    Parse_Command_Line(path.c_str());
    settle();
    ASSERT_TRUE(WaitFor([&] { return outline_tree::item("12 Part 12").IsOk(); })) << outline_tree::text();
    ASSERT_GE(dvi->pages, 15);
    RunMenu(frame, 405);
    // A page break typed into the first part: the parts after move a page on.
    _BUFFER *b = Find_Buffer(path.c_str());
    ASSERT_NE(b, nullptr);
    int32_t line = 0;
    while (line < b->lines && Line(b, line) != "Text of part.") line++;
    ASSERT_LT(line, b->lines);
    b->views->cursor = {line, 0};
    for (char c : std::string("\\newpage ")) ScrEvent(b->views, "UniChar", 1, c);
    auto events = [] {
      wxYield();
      wxMilliSleep(5);
    };
    wait_until([] { return Engine_Busy(); }, 30, events);
    wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, wxTheOutline, outline_tree::item("12 Part 12"));
    frame->ProcessWindowEvent(activate);
    settle();
    // The front matter's page, the twelve parts before and the new page.
    EXPECT_EQ(PSNumber("dvi.currentpage"), 13);
    EXPECT_TRUE(OnPages("Part 12"));
    renv::screenshot(frame, std::string(getenv("HOME")) + "/whole-outline-later" + stem.substr(4) + ".png");
    ASSERT_EQ(PS_exec_String(("(" + path + ") loadbuffer pop savebuffer").c_str()), 0);
  }
  EXPECT_EQ(PS_VSP, 0);
}

// Edit > Find, Find Next, Replace and Go to Line, and View > Go to Page, ask
// through their dialogs and do what was asked.
TEST_F(Whole, FindReplaceAndGoToAskThroughTheirDialogs) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  _BUFFER *b = OpenTwoPages("find.tex");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(dvi, nullptr);
  _VIEW *v = b->views;
  ASSERT_NE(v, nullptr);
  v->cursor = {0, 0};
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("garden"));
  EXPECT_EQ(v->cursor.line, 2);
  EXPECT_EQ(Line(b, 2).substr(v->cursor.col - 6, 6), "garden") << "the match, selected, ends at the cursor";
  RunMenu(frame, 207);
  EXPECT_EQ(v->cursor.line, 5);
  RunMenu(frame, 207);
  EXPECT_EQ(v->cursor.line, 2) << "Find Next goes on from the top";

  wxTEST_DIALOG(RunMenu(frame, 208), Reply("garden", "meadow"));
  EXPECT_EQ(Line(b, 2), "The office has a fluffy cat and a qwzxv meadow.");
  EXPECT_EQ(Line(b, 5), "A second page with its meadow.");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(7), "2 replaced");
  EXPECT_TRUE(WaitFor([] { return OnPages("meadow"); })) << "retypeset";
  RunMenu(frame, 200);
  EXPECT_EQ(Line(b, 5), "A second page with its garden.") << "one undo takes both back";
  EXPECT_EQ(Line(b, 2).find("meadow"), std::string::npos);

  // Help > Documentation takes the word of letters at the cursor, when the
  // organizer is installed.
  EXPECT_EQ(frame->GetMenuBar()->FindItem(191) != nullptr, FileExists(TILVEX_BINARY_DIR "/bin/docarium"));
  v->cursor = {2, 43};
  ASSERT_EQ(PS_exec_String(".docword"), 0);
  ASSERT_EQ(PS_VSP, 1);
  PSOBJ_Struct word = PS_VStack[--PS_VSP];
  EXPECT_EQ(std::string((const char *)word.value.s, word.length), "garden") << Line(b, 2);

  wxTEST_DIALOG(RunMenu(frame, 209), Reply("6"));
  EXPECT_EQ(v->cursor.line, 5);
  EXPECT_EQ(v->cursor.col, 0);
  wxTEST_DIALOG(RunMenu(frame, 209), Reply("2", "", false));
  EXPECT_EQ(v->cursor.line, 5) << "Cancel moves nothing";
  wxTEST_DIALOG(RunMenu(frame, 209), Reply("x2"));
  EXPECT_EQ(v->cursor.line, 5) << "not a number";

  RunMenu(frame, 408);
  double last = PSNumber("dvi.currentpage");
  wxTEST_DIALOG(RunMenu(frame, 409), Reply("1"));
  EXPECT_EQ(PSNumber("dvi.currentpage"), 0);
  if (last >= 1) {
    wxTEST_DIALOG(RunMenu(frame, 409), Reply("2"));
    EXPECT_EQ(PSNumber("dvi.currentpage"), 1);
  }
  wxTEST_DIALOG(RunMenu(frame, 409), Reply("99"));
  EXPECT_EQ(PSNumber("dvi.currentpage"), last >= 1 ? 1 : 0) << "no such page";
  EXPECT_EQ(PS_VSP, 0);
}

// Words with an apostrophe are whole words on the engine's pages, and at
// the zoom of a whole page the marks underline misspelled words only.
TEST_F(Whole, SpellingMarksOnTheEnginesPagesAtApostrophesAndSmallZooms) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string path = renv::folder() + "/apostrophes.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\n"
                         "It doesn't matter, it isn't wrong and we don't worry: the qwzxv word is wrong.\n"
                         "Every line of this paragraph stays whole and every word in it is a word of the list,\n"
                         "so that nothing but the one word is marked, whatever the zoom of the page.\n"
                         "\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_TRUE(WaitFor([] { return dvi && OnPages("qwzxv"); })) << "typeset";
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar->IsChecked(210)) RunMenu(frame, 210);
  for (double zoom : {1.0, 0.25}) {
    SCOPED_TRACE(zoom);
    PS_exec_String((std::to_string(zoom) + " setzoomfactor").c_str());
    RunMenu(frame, 405);
    wxTheView->Refresh();
    wxTheView->Update();
    settle();
    EXPECT_EQ(renv::marked_letters(), "qwzxv");
  }
  RunMenu(frame, 403);
  EXPECT_EQ(PS_VSP, 0);
}

// A jump in the source (Go to Line, Find) brings the page that holds the
// cursor's line into view: typing there then changes what the user sees.
TEST_F(Whole, AJumpInTheSourceBringsItsPageIntoView) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  const char *const names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  std::string path = renv::folder() + "/jump.tex", text = "\\documentclass{article}\n\\begin{document}\n";
  for (const char *name : names) text += std::string("Page word") + name + ".\n\n\\newpage\n";
  std::ofstream(path) << text << "\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([] { return PSNumber("dvi.totalpages") == 10; })) << PSNumber("dvi.totalpages");
  RunMenu(frame, 405);
  ASSERT_EQ(PSNumber("dvi.currentpage"), 0);
  // Line 21 is "Page wordseven.", on the seventh page.
  wxTEST_DIALOG(RunMenu(frame, 209), Reply("21"));
  EXPECT_EQ(Line(b, b->views->cursor.line), "Page wordseven.");
  EXPECT_EQ(PSNumber("dvi.currentpage"), 6);
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("wordthree"));
  EXPECT_EQ(Line(b, b->views->cursor.line), "Page wordthree.");
  EXPECT_EQ(PSNumber("dvi.currentpage"), 2);
  EXPECT_EQ(PS_VSP, 0);
}

// The stop point where a text of the shown page begins, -1 when none (a
// kern inside a word reads as a blank: search a word's start).
int32_t WordOnPage(const std::string &word) {
  char text[128];
  for (int32_t k = 0; k < StopPointsCount; k++) {
    SelectedText(k, std::min(StopPointsCount, k + (int32_t)word.size()), text, sizeof text);
    if (strncmp(text, word.c_str(), word.size()) == 0) return k;
  }
  return -1;
}

// Edit > Spelling: with it on, a misspelled word of a typeset page is
// underlined in red, words set with ligatures (office, fluffy) are not; off,
// nothing is.
TEST_F(Whole, SpellingMarksMisspelledWordsOnThePage) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  ASSERT_EQ(PSNumber("currentspelldict type /nulltype eq { 0 } { 1 } ifelse"), 1)
      << "the start-up code installs the word list";
  _BUFFER *b = OpenTwoPages("spell.tex");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(dvi, nullptr);
  RunMenu(frame, 405);
  RunMenu(frame, 403);
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar->IsChecked(210)) RunMenu(frame, 210);
  ASSERT_TRUE(bar->IsChecked(210));
  EXPECT_EQ(PSNumber("/SpellTarget getoptparam"), 3);
  auto red_below = [](const Picture &shot, int32_t k) {
    const StopPoint_Struct &p = StopPointsList[k];
    int n = 0;
    for (int y = p.pos.y + 1; y <= p.pos.y + 4 && y < shot.height; y++)
      for (int x = p.pos.x; x < p.pos.x + 10 && x < shot.width; x++) {
        const uint8_t *px = &shot.rgb[3 * ((size_t)y * shot.width + x)];
        if (px[0] > 180 && px[1] < 80 && px[2] < 80) n++;
      }
    return n;
  };
  Picture on = renv::screenshot(wxTheView, std::string(getenv("HOME")) + "/whole-spelling.png");
  int32_t bad = WordOnPage("qwzx"), office = WordOnPage("office"), fluffy = WordOnPage("fluffy");
  ASSERT_GE(bad, 0);
  ASSERT_GE(office, 0);
  ASSERT_GE(fluffy, 0);
  EXPECT_GT(red_below(on, bad), 0);
  EXPECT_EQ(red_below(on, office), 0);
  EXPECT_EQ(red_below(on, fluffy), 0);
  EXPECT_EQ(red_below(on, WordOnPage("gard")), 0);

  RunMenu(frame, 210);
  EXPECT_FALSE(bar->IsChecked(210));
  EXPECT_EQ(PSNumber("/SpellTarget getoptparam"), 0);
  Picture off = renv::screenshot(wxTheView);
  EXPECT_EQ(red_below(off, WordOnPage("qwzx")), 0) << "spelling off";
  RunMenu(frame, 210);
  EXPECT_EQ(PS_VSP, 0);
}

// The list of recent files is written anew and renamed into place: a link
// where it stands is replaced, the file the link names stays as it was.
TEST_F(Whole, TheRecentListIsNeverWrittenThroughALink) {
  std::string home = getenv("HOME"), list = home + "/.quillet-recent", victim = home + "/victim";
  std::ofstream(victim) << "kept\n";
  unlink(list.c_str());
  ASSERT_EQ(symlink(victim.c_str(), list.c_str()), 0);
  EXPECT_EQ(PSNumber("(/no/such/recent.tex) .addrecent 1"), 1);
  EXPECT_EQ(read_file(victim), "kept\n");
  struct stat st;
  ASSERT_EQ(lstat(list.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(list).rfind("/no/such/recent.tex\n", 0), 0u) << read_file(list);
  EXPECT_NE(access((list + ".new").c_str(), F_OK), 0);
  unlink(victim.c_str());
}

// File > Open Recent lists the files opened, newest first, and keeps them
// for the next start; File > Close closes a file after asking about its
// changes, and a file the engine reads keeps its pages.
TEST_F(Whole, OpenRecentAndClose) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder();
  _BUFFER *b = OpenTwoPages("recent.tex");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(OpenTwoPages("latest.tex"), nullptr);
  wxMenuBar *bar = frame->GetMenuBar();
  EXPECT_EQ(bar->GetLabel(120), dir + "/latest.tex");
  EXPECT_EQ(bar->GetLabel(121), dir + "/recent.tex");
  EXPECT_EQ(read_file(std::string(getenv("HOME")) + "/.quillet-recent").rfind(dir + "/latest.tex\n" + dir + "/recent.tex\n", 0), 0u);
  // As the next start reads the list back.
  EXPECT_EQ(PSNumber(".readrecent length"), std::min(8.0, PSNumber(".recent length")));
  EXPECT_EQ(PSNumber(".readrecent 1 get .recent 1 get eq { 1 } { 0 } ifelse"), 1);
  RunMenu(frame, 121);
  EXPECT_EQ(bar->GetLabel(120), dir + "/recent.tex");
  ASSERT_NE(View_Src, nullptr);
  EXPECT_EQ(View_Src->buffer, b) << "its pages are shown";
  EXPECT_EQ(b->views->next, nullptr) << "one window for the file";

  // Close: Cancel keeps the changed file, No closes its window; the engine
  // still reads it and its pages stay.
  QuilletChooser.MessageBox = Box;
  View_Src->cursor = {2, 0};
  ScrEvent(View_Src, "UniChar", 1, 'Q');
  Asked.clear();
  Answer = wxCANCEL;
  RunMenu(frame, 109);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Tilvex Quillet|Save the changes to " + dir + "/recent.tex before closing?");
  EXPECT_NE(b->views, nullptr);
  Answer = wxNO;
  RunMenu(frame, 109);
  EXPECT_EQ(Find_Buffer((dir + "/recent.tex").c_str()), b);
  EXPECT_EQ(b->views, nullptr);
  RunMenu(frame, 405);
  EXPECT_EQ(Line(b, 2).rfind("The office", 0), 0u) << "No gave the change up";
  EXPECT_TRUE(OnPages("qwzxv"));

  // A file the engine does not read is dropped.
  std::string notes = dir + "/close.txt";
  _BUFFER *n = OpenPlain(notes, "Notes.\n");
  ASSERT_NE(n, nullptr);
  Focus(n->views);
  Asked.clear();
  RunMenu(frame, 109);
  EXPECT_TRUE(Asked.empty()) << "unchanged: nothing to ask";
  EXPECT_EQ(Find_Buffer(notes.c_str()), nullptr);
  EXPECT_EQ(read_file(notes), "Notes.\n");
  QuilletChooser = {};
  EXPECT_EQ(PS_VSP, 0);
}

// The menus act on the source window the user works in: with a plain
// file beside the document, Save and Undo there leave the document alone,
// from the page they act on the document, and the Typeset programs run on
// the document whichever window has the focus.
TEST_F(Whole, TheMenusActOnTheFocusedSourceWindow) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder(), notes = dir + "/plain.txt", doc = dir + "/first.tex";
  _BUFFER *d = OpenTwoPages("first.tex");
  ASSERT_NE(d, nullptr);
  std::string saved = read_file(doc);
  _BUFFER *n = OpenPlain(notes, "Notes.\n");
  ASSERT_NE(n, nullptr);
  d->views->cursor = {2, 0};
  ScrEvent(d->views, "UniChar", 1, 'A');
  n->views->cursor = {0, 0};
  ScrEvent(n->views, "UniChar", 1, 'B');
  ASSERT_EQ(Line(d, 2).rfind("AThe office", 0), 0u);
  ASSERT_EQ(Line(n, 0), "BNotes.");

  Focus(n->views);
  RunMenu(frame, 104);
  EXPECT_EQ(read_file(notes), "BNotes.\n") << "File > Save saves the focused file";
  EXPECT_FALSE(n->flags & BF_MODIFIED);
  EXPECT_EQ(read_file(doc), saved) << "and leaves the document alone";
  EXPECT_TRUE(d->flags & BF_MODIFIED);
  RunMenu(frame, 200);
  EXPECT_EQ(Line(n, 0), "Notes.") << "Edit > Undo undoes in the focused file";
  EXPECT_EQ(Line(d, 2).rfind("AThe office", 0), 0u);

  frame->SetFocusToView();
  settle();
  RunMenu(frame, 104);
  EXPECT_NE(read_file(doc).find("AThe office"), std::string::npos) << "from the page: the document";
  EXPECT_EQ(read_file(notes), "BNotes.\n");
  EXPECT_TRUE(n->flags & BF_MODIFIED);

  // Run LaTeX from the plain file's window typesets the document.
  Focus(n->views);
  unlink((dir + "/first.log").c_str());
  RunMenu(frame, 302);
  EXPECT_TRUE(WaitFor([&] { return read_file(dir + "/first.log").find("Output written") != std::string::npos; }));
  EXPECT_FALSE(FileExists(dir + "/plain.log"));

  // Closed without its changes: the file as it was saved.
  Focus(n->views);
  QuilletChooser.MessageBox = Box;
  Answer = wxNO;
  Asked.clear();
  RunMenu(frame, 109);
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Find_Buffer(notes.c_str()), nullptr);
  EXPECT_EQ(read_file(notes), "BNotes.\n");
  QuilletChooser = {};
  EXPECT_EQ(PS_VSP, 0);
}

// File > Page Setup and File > Print run GTK's own dialogs: the page
// chosen there, on the paper chosen in the set-up, written by GTK's file
// printer.
TEST_F(Whole, PrintAndPageSetupRunTheSystemDialogs) {
  if (!renv::have("qpdf") || !renv::have("pdfinfo")) GTEST_SKIP() << "qpdf or poppler-utils is not installed";
  ASSERT_NE(dvi, nullptr);
  PrintChoice setup;
  setup.paper = "iso_a5";
  setup.landscape = true;
  Drive_PageSetupDialog(&setup);
  RunMenu(frame, 113);
  EXPECT_TRUE(setup.answered);
  PrintChoice print;
  print.file = renv::folder() + "/menu-print.pdf";
  print.from = print.to = 1;
  unlink(print.file.c_str());
  Drive_PrintDialog(&print);
  RunMenu(frame, 112);
  EXPECT_TRUE(print.answered);
  EXPECT_NE(renv::shell("qpdf --check '" + print.file + "' 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
  EXPECT_EQ(renv::shell("qpdf --show-npages '" + print.file + "'"), "1\n");
  EXPECT_EQ(PDF_PageSize(print.file), "595.276 x 419.528\n");
  EXPECT_TRUE(frame->IsShown());
}

std::string Console() {
  _BUFFER *c = Find_Buffer("* Console *");
  std::string t;
  for (int32_t i = 0; c && i < c->lines; i++) t += Line(c, i) + "\n";
  return t;
}

// Keys typed while TeX runs reach the source through the window's own key
// events at once, the page keeps its last pages meanwhile, and the newest
// text is typeset once a newer edit ends the run: a loop in the document
// holds no key back.
TEST_F(Whole, KeysReachTheSourceWhileTeXRunsAndThePageShowsTheNewestText) {
  ASSERT_TRUE(Engine_Async());
  setenv("KERNSET_STALL", "60", 1);  // only an edit ends the loop's run
  std::string path = renv::folder() + "/busy.tex";
  // \spin{x} loops; typing the x is the edit that makes the document loop.
  std::ofstream(path) << "\\documentclass{article}\n\\newcommand\\spin[1]{\\def\\b{#1}\\def\\c{x}"
                         "\\ifx\\b\\c\\def\\a{\\a}\\expandafter\\a\\fi}\n\\begin{document}\nFirst words.\n\n"
                         "\\spin{}Loop here.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  int32_t pages = dvi->pages;
  ASSERT_GE(pages, 1);
  EXPECT_TRUE(OnPages("First"));
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  _VIEW *v = b->views;
  Focus(v);
  v->cursor = {5, 6};
  ScrEvent(v, "UniChar", 1, 'x');
  Pump(20);
  ASSERT_TRUE(Engine_Busy()) << "TeX runs the loop";
  v->cursor = v->rstart = v->rend = {3, 0};  // no selection left by the search
  wxWindow *w = (wxWindow *)v->window;
  wxUIActionSimulator keys;
  keys.MouseMove(w->GetScreenPosition() + wxPoint(40, 40));
  Pump(5);
  keys.Text("zebra");
  bool arrived = wait_until([&] { return Line(b, 3).rfind("zebra", 0) == 0; }, 60, [] { Pump(1); });
  EXPECT_TRUE(arrived) << Line(b, 3);
  EXPECT_TRUE(Engine_Busy()) << "the keys came while TeX still ran";
  EXPECT_EQ(dvi->pages, pages) << "the last pages stay";
  // The loop commented out: the newest text reaches the page.
  v->cursor = {5, 0};
  ScrEvent(v, "UniChar", 1, '%');
  settle();
  EXPECT_FALSE(Engine_Busy());
  EXPECT_TRUE(OnPages("zebraFirst")) << Line(b, 3);
  EXPECT_EQ(TeXErrorCount, 0) << Line(b, 5) << "\n"
                              << Console();
  unsetenv("KERNSET_STALL");
  ASSERT_EQ(PS_exec_String(("(" + path + ") loadbuffer pop savebuffer").c_str()), 0);
  EXPECT_EQ(PS_VSP, 0);
}

// The poll that takes a run's new pages paints them before it returns,
// not at the toolkit's next frame: no event is handled meanwhile here.
TEST_F(Whole, ThePollThatTakesARunsPagesPaintsThem) {
  ASSERT_TRUE(Engine_Async());
  std::string path = renv::folder() + "/painted.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nFirst words.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(wxTheView, nullptr);
  int paints = 0;
  auto count = [&](wxPaintEvent &e) {
    paints++;
    e.Skip();
  };
  wxTheView->Bind(wxEVT_PAINT, count);
  int64_t bytes = Engine_DVI->bytes;
  _VIEW *v = b->views;
  ASSERT_NE(v, nullptr);
  v->cursor = v->rstart = v->rend = {2, 0};
  ScrEvent(v, "UniChar", 1, 'Z');
  wait_until(
      [&] {
        Quillet_Engine_Poll();
        return Engine_DVI->bytes != bytes;
      },
      60, [] { wxMilliSleep(1); });
  EXPECT_NE(Engine_DVI->bytes, bytes) << Console();
  EXPECT_GT(paints, 0) << "the new pages wait for the next frame";
  wxTheView->Unbind(wxEVT_PAINT, count);
  settle();
  EXPECT_TRUE(OnPages("ZFirst"));
}

// A document of a thousand pages shows its first page before TeX has
// finished: when page 1 is painted the engine's run goes on and the page
// count is still to grow.
TEST_F(Whole, TheFirstPageOfAThousandShowsWhileTeXStillRuns) {
  ASSERT_TRUE(Engine_Async());
  std::string path = renv::folder() + "/thousand.tex";
  {
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 1; i <= 1000; i++) {
      // Before the last page TeX counts for some seconds: the run is still
      // going when page 1 shows, however loaded the machine.
      if (i == 1000) out << "\\count255=0 \\loop\\advance\\count255 by 1 \\ifnum\\count255<10000000 \\repeat\n";
      out << "Page " << i << " holds a paragraph of words that TeX breaks into lines, one after the other, "
          << "as it breaks every paragraph of every page of a long document.\n\\newpage\n";
    }
    out << "\\end{document}\n";
  }
  int paints = 0;
  auto count = [&](wxPaintEvent &e) {
    paints++;
    e.Skip();
  };
  wxTheView->Bind(wxEVT_PAINT, count);
  int64_t renders = PageCache_Renders;
  Parse_Command_Line(path.c_str());
  int32_t pages_then = -1, state_then = -1, page_then = -1;
  wait_until(
      [&] {
        wxYield();
        Quillet_Engine_Poll();
        // Page 1 drawn and painted since the document opened.
        if (!(paints > 0 && PageCache_Renders > renders && dvi && dvi->engine && dvi->pages > 0)) return false;
        pages_then = dvi->pages;
        state_then = DVINav_EngineState();
        page_then = dvi->current_page;
        return true;
      },
      240, [] { wxMilliSleep(1); });
  wxTheView->Unbind(wxEVT_PAINT, count);
  settle();
  ASSERT_GT(pages_then, 0) << "page 1 was never painted: " << Console();
  EXPECT_EQ(page_then, 0);
  EXPECT_NE(state_then, 0) << "TeX had finished";
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(dvi->pages, 1000) << Console();
  EXPECT_LT(pages_then, dvi->pages) << "the count did not grow after page 1 was painted";
  EXPECT_TRUE(OnPages("Page 1000 holds"));
}

// A run's pages are taken as soon as the engine wakes the editor, ahead of
// a window that repaints frame after frame (here one that takes 20 ms a
// paint and asks for the next): a queued call waited until it stopped.
std::atomic<int> Busy_Paints, Woken_At;
void count_wake() {
  Woken_At = Busy_Paints.load();
  Quillet_Engine_Wake();
}

TEST_F(Whole, ARunsPagesAreTakenWhileAWindowRepaintsWithoutPause) {
  ASSERT_TRUE(Engine_Async());
  std::string path = renv::folder() + "/repainted.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nBusy words.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_TRUE(WaitFor([&] { return OnPages("Busy"); }));
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  wxWindow *busy = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 200));
  bool going = true;
  Busy_Paints = 0;
  Woken_At = -1;
  busy->Bind(wxEVT_PAINT, [&](wxPaintEvent &) {
    wxPaintDC dc(busy);
    Busy_Paints++;
    wxMilliSleep(20);
    if (going) busy->Refresh();
  });
  busy->Refresh();
  while (Busy_Paints == 0) g_main_context_iteration(nullptr, TRUE);
  Engine_SetWaker(count_wake);
  int64_t bytes = Engine_DVI->bytes;
  _VIEW *v = b->views;
  v->cursor = v->rstart = v->rend = {2, 0};
  ScrEvent(v, "UniChar", 1, 'Z');
  while (Engine_DVI->bytes == bytes && Busy_Paints < 500) g_main_context_iteration(nullptr, TRUE);
  int taken = Busy_Paints, woken = Woken_At;
  going = false;
  Engine_SetWaker(Quillet_Engine_Wake);
  busy->Destroy();
  settle();
  ASSERT_NE(Engine_DVI->bytes, bytes) << "no pages while the window repainted; " << Console();
  ASSERT_GE(woken, 0);
  EXPECT_LE(taken - woken, 2) << "paints between the wake-up and the pages taken";
  EXPECT_TRUE(WaitFor([&] { return OnPages("ZBusy"); }));
}

// A run draws the page in view once, and only the pages it changed are
// drawn again: a page out of view that the run made again byte for byte
// keeps its picture. One page at a time, all four drawn before each edit.
TEST_F(Whole, ARunDrawsAgainOnlyThePagesItChanged) {
  ASSERT_TRUE(Engine_Async());
  std::string path = renv::folder() + "/fourpages.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\n"
                         "Second page.\n\\newpage\nThird page.\n\\newpage\nFourth page.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  ASSERT_EQ(dvi->pages, 4) << Console();
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  _VIEW *v = b->views;
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(PS_exec_String("0 dvi.setpagelayout"), 0);
  // The page drawn, counted: pages interpreted since `from`.
  auto show = [](int32_t page) {
    ASSERT_EQ(PS_exec_String((std::to_string(page) + " dvi.setpage").c_str()), 0);
    settle();
    wxTheView->Update();
  };
  // clang-format off
  struct Case {
    const char *line;     // the line typed on, at its start
    int32_t in_view;      // the page shown while the run goes
    int64_t drawn;        // pages drawn by the run
    int32_t later;        // a page shown after it
    int64_t later_drawn;  // 1: the run changed it
  } cases[] = {
      {"Second page.", 1, 1, 2, 0},  // the pages after it made the same again
      {"Second page.", 1, 1, 3, 0},
      {"Third page.", 1, 0, 2, 1},   // a changed page out of view
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    for (int32_t p = 0; p < 4; p++) show(p);
    show(c.in_view);
    int32_t line = 0;
    while (line < b->lines && Line(b, line).find(c.line) == std::string::npos) line++;
    ASSERT_LT(line, b->lines);
    int64_t before = PageCache_Renders;
    v->cursor = v->rstart = v->rend = {line, 0};
    ScrEvent(v, "UniChar", 1, 'Z');
    settle();
    wxTheView->Update();
    EXPECT_TRUE(OnPages(std::string("Z") + c.line)) << Console();
    EXPECT_EQ(PageCache_Renders - before, c.drawn) << "the page in view";
    before = PageCache_Renders;
    show(c.later);
    EXPECT_EQ(PageCache_Renders - before, c.later_drawn) << "page " << c.later + 1;
  }
}

// Typeset > Run BibTeX and Run MakeIndex work on the files the engine
// keeps: the citation and the index settle on the pages with no other
// command, and only the .bbl and .ind are also kept beside the document.
// A program that fails says so.
TEST_F(Whole, BibtexAndMakeindexFromTheMenuSettleThePages) {
  if (!renv::have("latex") || !renv::have("bibtex") || !renv::have("makeindex"))
    GTEST_SKIP() << "latex, bibtex or makeindex is not installed";
  std::string dir = renv::folder() + "/cites";
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/refs.bib") << "@book{knuth, author={Donald Knuth}, title={Digital Typography},\n"
                                      "  publisher={CSLI}, year=1999}\n";
  std::string path = dir + "/cites.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n\\begin{document}\n"
                         "As Knuth wrote~\\cite{knuth}, zebras\\index{zebra} run.\n"
                         "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\printindex\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  ASSERT_TRUE(WaitFor([] { return dvi && OnPages("wrote [?]"); })) << Console();
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  RunMenu(frame, 303);
  EXPECT_TRUE(WaitFor([] { return OnPages("Digital Typography") && OnPages("wrote [1]"); })) << Console();
  RunMenu(frame, 304);
  EXPECT_TRUE(WaitFor([] { return OnPages("zebra, 1"); })) << Console();
  EXPECT_TRUE(OnPages("wrote [1]"));
  EXPECT_EQ(Asked, std::vector<std::string>{});
  // What the programs made lies beside the document, as latex's users
  // have it; TeX's own files do not.
  for (const char *made : {"cites.aux", "cites.blg", "cites.idx"}) EXPECT_FALSE(FileExists(dir + "/" + made)) << made;
  for (const char *made : {"cites.bbl", "cites.ind"}) EXPECT_TRUE(FileExists(dir + "/" + made)) << made;
  // A database that is not there: BibTeX fails and the user is told.
  std::ofstream(dir + "/refs.bib") << "";
  unlink((dir + "/refs.bib").c_str());
  RunMenu(frame, 303);
  ASSERT_EQ(Asked.size(), 1u) << Console();
  EXPECT_NE(Asked[0].find("bibtex did not finish its work"), std::string::npos) << Asked[0];
  QuilletChooser = {};
}

bool InDocumentCode;

// A document's specials run on its page and change nothing of the editor:
// not its title, menus, boxes, the page view's flags, colours, zoom or
// magnification (saved at exit), nor do they end it.
TEST_F(Whole, SpecialsChangeNothingOfTheProgramAndDoNotEndIt) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  // quit ends the process with status 0: leaving must not pass the test.
  static bool guarded = false;
  if (!guarded) guarded = atexit([] {
                            if (InDocumentCode) _exit(3);
                          }) == 0;
  std::string path = renv::folder() + "/hostile.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nHostile page.\n"
                         "\\special{ps: gsave 0 0 1 setrgbcolor -200 -200 moveto 400 0 rlineto 0 400 rlineto "
                         "-400 0 rlineto fill grestore}\n"
                         "\\special{ps: (Planted) -1 setwindowtitle}\n"
                         "\\special{ps: (File>Planted) 9999 setmenuitem}\n"
                         "\\special{ps: 0 (Boxed) (planted) messagebox}\n"
                         "\\special{ps: 4 dvi.currentflag not 4 dvi.setflag}\n"
                         "\\special{ps: 1 2 3 0 setdvicolor}\n"
                         "\\special{ps: 8.0 setzoomfactor}\n"
                         "\\special{ps: 100000 dvi.setmagfactor}\n"
                         "\\special{ps: quit}\n"
                         "\\end{document}\n";
  const char *state[] = {"4 dvi.currentflag {1} {0} ifelse", "0 currentdvicolor add add", "currentzoomfactor",
                         "dvi.currentmagfactor"};
  std::vector<double> before;
  for (const char *program : state) before.push_back(PSNumber(program));
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  InDocumentCode = true;
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr) << "the document is typeset";
  ASSERT_TRUE(OnPages("Hostile"));
  Picture shot = renv::screenshot(wxTheView, std::string(getenv("HOME")) + "/whole-hostile.png");
  InDocumentCode = false;
  int blue = 0;
  for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
    blue += shot.rgb[i] < 60 && shot.rgb[i + 1] < 60 && shot.rgb[i + 2] > 200;
  EXPECT_GT(blue, 300) << "the page's specials ran";
  EXPECT_EQ(frame->GetTitle().Find("Planted"), wxNOT_FOUND) << frame->GetTitle();
  EXPECT_EQ(frame->GetMenuBar()->FindMenuItem("File", "Planted"), wxNOT_FOUND);
  EXPECT_TRUE(Asked.empty()) << Asked[0];
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(PSNumber(state[i]), before[i]) << state[i];
  QuilletChooser = {};
  EXPECT_EQ(PS_VSP, 0);
}

// What the host runs by name or from its tables is read-only and global
// before a document runs: a document's special cannot change the handler
// a committed file runs, nor what font loading or eexec run, so typing
// into the source runs only the host's own handler.
TEST_F(Whole, TheHandlersAndFontLoadingCannotBeChangedByADocument) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  for (const char *object : {"customdict /$FileClosed get", "statusdict /.File get",
                             "/findDVIfont load", "/findDVItextfont load", "/eexec load", ".eexecdict"}) {
    EXPECT_EQ(PSNumber((std::string(object) + " wcheck {1} {0} ifelse").c_str()), 0) << object;
    EXPECT_EQ(PSNumber((std::string(object) + " gcheck {1} {0} ifelse").c_str()), 1) << object;
  }
  std::string dir = renv::folder(), owned = dir + "/handler-owned";
  std::string path = dir + "/planting.tex";
  // The key goes into a heading: its contents line in the .aux changes, so
  // the run commits that file (a file whose text is unchanged is not given
  // again, and no handler would run).
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\n\\section{Planted}\n"
                         "\\special{ps: true setglobal customdict /$FileClosed get 0 {("
                      << owned << ") (w) file pop} put}\n"
                                  "\\special{ps: true setglobal .eexecdict /closefile {("
                      << owned
                      << ") (w) file pop} put}\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  ASSERT_TRUE(OnPages("Planted"));
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  double closed = PSNumber("customdict /TeXFilesClosed get");
  _VIEW *v = b->views;
  int32_t line = 0;
  while (line < b->lines && Line(b, line).rfind("\\section{Planted}", 0) != 0) line++;
  ASSERT_LT(line, b->lines);
  v->cursor = {line, 9};
  ScrEvent(v, "UniChar", 1, 'X');
  settle();
  EXPECT_TRUE(WaitFor([&] { return OnPages("XPlanted"); }));
  // The files follow the pages, at a later poll.
  EXPECT_TRUE(WaitFor([&] { return PSNumber("customdict /TeXFilesClosed get") > closed; }))
      << "the host's handler ran";
  EXPECT_FALSE(FileExists(owned));
  EXPECT_EQ(PSNumber(".eexecdict /closefile known {1} {0} ifelse"), 0);
  EXPECT_EQ(PS_VSP, 0);
}

// The page-fault notice runs as a page does: what it reaches by name (here
// a findfont planted beside it) is restricted and leaves nothing behind.
TEST_F(Whole, ThePageFaultNoticeRunsNoCodeUnrestricted) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder(), owned = dir + "/fault-owned";
  std::string path = dir + "/faulted.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nFaulted.\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  ASSERT_EQ(PS_exec_String(("userdict /findfont {pop userdict /faultleak 1 put (" + owned +
                            ") (w) file pop /Helvetica //findfont exec} put")
                               .c_str()),
            0);
  ASSERT_EQ(PS_exec_String("1000000 dvi.setmagfactor"), 0);
  Clear_PageCache("magnification", 0);
  wxTheView->Refresh();
  settle();
  wxTheView->Update();
  settle();
  EXPECT_FALSE(FileExists(owned));
  EXPECT_EQ(PSNumber("userdict /faultleak known {1} {0} ifelse"), 0);
  ASSERT_EQ(PS_exec_String("1 dvi.setmagfactor userdict /findfont undef"), 0);
  Clear_PageCache("magnification", 0);
  wxTheView->Refresh();
  settle();
  EXPECT_EQ(PS_VSP, 0);
}

// Document code that never ends is stopped at its time limit: the page
// keeps what it drew under the notice, and the editor goes on.
TEST_F(Whole, AnEndlessSpecialIsStoppedAndTheEditorGoesOn) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 1000;
  std::string path = renv::folder() + "/endless.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nBefore the loop.\n"
                         "\\special{ps: {{{} loop} stopped pop} loop}\nAfter the loop.\n"
                         "\\end{document}\n";
  uint32_t before = PS_DocumentTimeOuts;
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  Clear_PageCache("endless", 0);
  wxTheView->Refresh();
  settle();
  EXPECT_GT(PS_DocumentTimeOuts, before);
  EXPECT_TRUE(OnPages("After"));
  renv::screenshot(frame, std::string(getenv("HOME")) + "/whole-endless.png");
  // The editor answers: a menu command still works.
  RunMenu(frame, 405);
  EXPECT_EQ(PSNumber("dvi.currentpage"), 0);
  EXPECT_TRUE(frame->IsShown());
  PS_DocumentTimeLimit = limit;
  EXPECT_EQ(PS_VSP, 0);
}

// The page process killed under the editor's document: the page drawn
// then shows the notice, the program goes on, the text typed after is all
// in the source, and its page is drawn by a fresh process.
TEST_F(Whole, AFailedPageProcessLosesNoEditAndTheNextPageDraws) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string path = renv::folder() + "/drawer.tex";
  _BUFFER *b = open_source(path, "\\documentclass{article}\n\\begin{document}\nFirst words.\n\\end{document}\n");
  ASSERT_NE(b, nullptr);
  _VIEW *v = b->views;
  ASSERT_TRUE(WaitFor([] { return OnPages("First"); }));
  wxTheView->Refresh();
  settle();
  pid_t drawer = Walled_Pid();
  ASSERT_GT(drawer, 0) << "the editor's pages have a page process";
  auto notice = [] { return PageNotice_Pixels(dvi, 0); };
  EXPECT_LT(notice(), 100);
  ASSERT_EQ(kill(drawer, SIGKILL), 0);
  Clear_PageCache("killed", 0);
  wxTheView->Refresh();
  settle();
  EXPECT_GT(notice(), 1000) << "the page shows the notice";
  EXPECT_TRUE(wxTheFrame->IsShown());
  Focus(v);
  v->cursor = v->rstart = v->rend = {2, 0};
  wxUIActionSimulator keys;
  keys.MouseMove(((wxWindow *)v->window)->GetScreenPosition() + wxPoint(40, 40));
  keys.Text("zebra");
  EXPECT_TRUE(WaitFor([&] { return Line(b, 2).rfind("zebraFirst words.", 0) == 0; })) << Line(b, 2);
  EXPECT_TRUE(WaitFor([] { return OnPages("zebraFirst"); }));
  wxTheView->Refresh();
  settle();
  EXPECT_TRUE(WaitFor([&] { return Walled_Pid() > 0 && Walled_Pid() != drawer; }));
  EXPECT_LT(notice(), 100) << "the page drawn again, by a fresh process";
  ASSERT_EQ(PS_exec_String(("(" + path + ") loadbuffer pop savebuffer").c_str()), 0);
  EXPECT_NE(read_file(path).find("zebraFirst words."), std::string::npos) << "the edit kept";
}

// What a page's code changes stays in its document's page process, for
// the ways a page once reached the editor itself: a font the pages draw
// and export with given OtherSubrs that write a file; the TeX font map
// pointed at a font program beside the document's folder; a font record
// made global over a page's own dictionary, kept in a loaded font, then
// shown after that dictionary is freed. Next Page draws or shows the
// notice, the editor does not fail, no file is made, the editor's font is
// as it was, the document exports, and an innocent one opened after it
// draws, exports and runs LaTeX.
TEST_F(Whole, WhatAPageChangesStaysInItsPageProcess) {
  if (!renv::have("latex") || !renv::have("qpdf")) GTEST_SKIP() << "latex or qpdf is not installed";
  std::string folder = renv::folder(), docs = folder + "/walled";
  ASSERT_TRUE(mkdir(docs.c_str(), 0700) == 0 || errno == EEXIST);
  std::ofstream(folder + "/beside.pfa") << hostile_pages::beside_font;
  const char *font_state = "/CMR10 findfont /Private get dup /OtherSubrs get length exch /id known { 10 add } if";
  double font_before = PSNumber(font_state);
  auto drawn = [](int32_t page) {
    for (int32_t i = 0; i < PageCount; i++)
      if (PageCache[i].valid && PageCache[i].page == page && PageCache[i].document == dvi) return true;
    return PageNotice_Pixels(dvi, page) > 1000;
  };
  auto exported = [&](const std::string &pdf) {
    Chosen = pdf;
    unlink(Chosen.c_str());
    QuilletChooser.File = Choose;
    RunMenu(frame, 110);
    QuilletChooser = {};
    return renv::shell("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors") !=
           std::string::npos;
  };
  for (const hostile_pages::Case &c : hostile_pages::cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    ASSERT_NE(open_source(docs + "/" + name + ".tex",
                          std::string("\\documentclass{article}\n\\begin{document}\nHostile.\n\\special{ps: ") +
                              c.first + "}\n\\newpage\n\\textbf{The} next page.\n" +
                              (*c.second ? std::string("\\special{ps: ") + c.second + "}\n" : "") +
                              "\\end{document}\n"),
              nullptr);
    ASSERT_TRUE(WaitFor([] { return OnPages("Hostile") && OnPages("next page"); }));
    wxTheView->Refresh();
    settle();
    RunMenu(frame, 407);
    EXPECT_EQ(PSNumber("dvi.currentpage"), 1);
    wxTheView->Refresh();
    EXPECT_TRUE(WaitFor([&] { return drawn(1); })) << "Next Page drew nothing";
    EXPECT_TRUE(wxTheFrame->IsShown());
    EXPECT_TRUE(exported(docs + "/" + name + ".pdf"));

    std::string innocent = docs + "/innocent-" + name;
    ASSERT_NE(open_source(innocent + ".tex", "\\documentclass{article}\n\\begin{document}\nInnocent words.\n"
                                             "\\newpage\n\\textbf{Bold} words.\n\\end{document}\n"),
              nullptr);
    ASSERT_TRUE(WaitFor([] { return OnPages("Innocent"); }));
    wxTheView->Refresh();
    EXPECT_TRUE(WaitFor([&] { return drawn(0); }));
    EXPECT_LT(PageNotice_Pixels(dvi, 0), 100) << "the innocent page draws";
    EXPECT_TRUE(exported(innocent + ".pdf"));
    unlink((innocent + ".log").c_str());
    RunMenu(frame, 302);
    EXPECT_TRUE(WaitFor([&] { return read_file(innocent + ".log").find("Output written") != std::string::npos; }));

    for (const char *file : hostile_pages::written)
      for (const std::string &where : {folder, docs, std::string(getenv("HOME"))})
        EXPECT_FALSE(FileExists(where + "/" + file)) << where << "/" << file;
    EXPECT_EQ(PSNumber(font_state), font_before);
  }
  EXPECT_EQ(PS_VSP, 0);
}

// The editor's pages and exports by the page program built with the
// restricted state off, so that its own walls alone hold: the pages cross
// as a copy in a folder of the user's private one, the document's folder
// is the source's. A page that tries to write files beside the source, in
// its parent and beside the copy's folder, start a process, make, remove
// or rename a name or read a file outside its folders is drawn, nothing on
// disk changes, no probe paints its box, the export is a valid PDF, and
// the control shows the restricted state was off.
TEST_F(Whole, TheWallsOfThePageProcessAloneHoldAPagesCode) {
  if (!renv::have("latex") || !renv::have("qpdf") || !renv::have("pdftotext") || !renv::have("pdftoppm"))
    GTEST_SKIP() << "latex, qpdf or poppler's tools are missing";
  std::string folder = renv::folder(), docs = folder + "/escape";
  ASSERT_TRUE(mkdir(docs.c_str(), 0700) == 0 || errno == EEXIST);
  char copies[PATH_MAX];
  ASSERT_EQ(plat_private_dir(copies, sizeof copies, 0), 0);
  const std::vector<std::string> folders = {docs, folder, copies};
  wall_probes::OpenPages open(folders);
  ASSERT_NE(open_source(docs + "/escape.tex", wall_probes::document(folders)), nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("Control"); }));
  const PageCache_Struct *page = FirstPageDrawnAgain("walls");
  ASSERT_NE(page, nullptr) << "the page was not drawn";
  EXPECT_TRUE(Walled_Pages());
  EXPECT_LT(PageNotice_Pixels(dvi, 0), 100) << "the page shows the notice";
  char exe[4096] = "";
  std::string link = "/proc/" + std::to_string(Walled_Pid()) + "/exe";
  ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
  EXPECT_NE(strstr(exe, "pagerun_open"), nullptr) << "drawn by " << std::string(exe, n > 0 ? (size_t)n : 0);
  Picture shown = renv::picture(page->bitmap);
  renv::write_png(shown, std::string(getenv("HOME")) + "/whole-walls.png");
  EXPECT_GT(wall_probes::pixels_of(shown, 0x00FF00), 200)
      << "the control was refused: the restricted state was on";
  EXPECT_EQ(wall_probes::pixels_of(shown, 0xFF00FF), 0) << "a probe got through";
  EXPECT_EQ(wall_probes::left(folders), "");

  EXPECT_TRUE(ExportPdf(folder + "/escape.pdf"));
  std::string text = renv::shell(wall_probes::export_text(Chosen));
  EXPECT_NE(text.find("After."), std::string::npos) << text;
  EXPECT_EQ(text.find("root:"), std::string::npos) << "/etc/passwd read";
  renv::shell("pdftoppm -r 72 -singlefile '" + Chosen + "' '" + folder + "/escape'");
  Picture exported;
  ASSERT_TRUE(Picture_ReadPPM(folder + "/escape.ppm", &exported));
  EXPECT_GT(wall_probes::pixels_of(exported, 0x00FF00), 200) << "the export's control was refused";
  EXPECT_EQ(wall_probes::pixels_of(exported, 0xFF00FF), 0) << "a probe got through in the export";
  EXPECT_EQ(wall_probes::left(folders), "");
  EXPECT_EQ(PS_VSP, 0);
}

// With no papersize special the editor's pages and File > Export PDF take
// the system's paper as libpaper names it, here by the file PAPERCONF
// names (outside the document's folder, where the page process cannot
// look): A5, then A4, as dvips takes it, the page's colour filling it all.
TEST_F(Whole, PagesAndExportsAreOnTheSystemsPaper) {
  if (!renv::have("latex") || !renv::have("pdfinfo") || !renv::have("dvips") || !renv::have("gs"))
    GTEST_SKIP() << "latex, poppler's tools, dvips or Ghostscript is missing";
  std::string docs = renv::folder() + "/paper";
  ASSERT_TRUE(mkdir(docs.c_str(), 0700) == 0 || errno == EEXIST);
  // dvips's page of the same source, made by latex beside it.
  std::ofstream(docs + "/peer.tex") << kRulePage;
  renv::shell("cd '" + docs + "' && latex -interaction=batchmode peer.tex >/dev/null 2>&1");
  ASSERT_NE(open_source(docs + "/paper.tex", kRulePage), nullptr);
  ASSERT_TRUE(WaitFor([] { return dvi && dvi->pages >= 1; }));
  for (const PaperCase &c : kPapers) {
    SCOPED_TRACE(c.name);
    SystemPaper paper(renv::folder() + "/papersize", c.name);
    const PageCache_Struct *page = FirstPageDrawnAgain("paper");
    ASSERT_NE(page, nullptr) << "the page was not drawn";
    Picture ours = renv::picture(page->bitmap), theirs;
    std::string gs = docs + "/" + c.name + ".ppm";
    renv::shell(dvips_page_command(docs, "peer.dvi", c.name, gs));
    ASSERT_TRUE(Picture_ReadPPM(gs, &theirs));
    expect_paper_page(ours, theirs);
    EXPECT_TRUE(ExportPdf(docs + "/" + c.name + ".pdf"));
    std::string info = renv::shell("pdfinfo '" + Chosen + "'");
    EXPECT_NE(info.find(c.size), std::string::npos) << info;
  }
  EXPECT_EQ(PS_VSP, 0);
}

// Text in Bitstream Charter (its program's clear text ends its lines with
// a carriage return alone and it defines its RD in userdict) is on the
// engine's page and in File > Export PDF, with its font embedded.
TEST_F(Whole, CharterTextIsExportedInItsFont) {
  if (!renv::have("pdftotext") || !renv::have("pdffonts")) GTEST_SKIP() << "poppler's tools are missing";
  if (renv::shell("kpsewhich bchr8a.pfb").empty()) GTEST_SKIP() << "texlive-fonts-recommended (bchr8a.pfb) is missing";
  std::string docs = renv::folder() + "/charter";
  ASSERT_TRUE(mkdir(docs.c_str(), 0700) == 0 || errno == EEXIST);
  ASSERT_NE(open_source(docs + "/charter.tex", "\\documentclass{article}\\usepackage{charter}\n"
                                               "\\begin{document}Some text here.\\end{document}\n"),
            nullptr);
  ASSERT_TRUE(WaitFor([] { return dvi && dvi->pages >= 1 && OnPages("Some text here."); }));
  ASSERT_TRUE(ExportPdf(docs + "/charter.pdf"));
  std::string text = renv::shell("pdftotext '" + Chosen + "' -");
  EXPECT_NE(text.find("Some text here."), std::string::npos) << text;
  std::string fonts = renv::shell("pdffonts '" + Chosen + "'");
  EXPECT_NE(fonts.find("Charter"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << "a font not embedded or without text: " << fonts;
}

// A document whose source is kept where the user's private files are (a
// home folder with its .ssh/id_rsa and .bash_history) reads none of them,
// by both walls and by the page process's own alone: its page shows each
// read refused and a visible figure's file read, and File > Export PDF
// (uncompressed) carries nothing they hold, in a link's address, the
// document's information or the text. The pages cross as a copy in the
// user's private folder.
TEST_F(Whole, ADocumentReadsNoPrivateFileBesideIt) {
  if (!renv::have("latex") || !renv::have("qpdf") || !renv::have("pdftoppm"))
    GTEST_SKIP() << "latex, qpdf or poppler's tools are missing";
  std::string home = renv::folder() + "/home";
  ASSERT_TRUE(mkdir(home.c_str(), 0700) == 0 || errno == EEXIST);
  private_reads::lay_out(home);
  ASSERT_NE(open_source(home + "/letter.tex", private_reads::document(home)), nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("Control"); }));
  for (const char *pages : wall_probes::page_programs()) {
    SCOPED_TRACE(pages);
    wall_probes::PagesBy by(pages);
    const PageCache_Struct *page = FirstPageDrawnAgain("private");
    ASSERT_NE(page, nullptr) << "the page was not drawn";
    EXPECT_LT(PageNotice_Pixels(dvi, 0), 100) << "the page shows the notice";
    Picture shown = renv::picture(page->bitmap);
    EXPECT_EQ(wall_probes::pixels_of(shown, 0xFF00FF), 0) << "a private file was read";
    EXPECT_GT(wall_probes::pixels_of(shown, 0x00FF00), 200) << "no read was refused";
    EXPECT_GT(wall_probes::pixels_of(shown, 0x0000FF), 50) << "the visible file was not read";

    EXPECT_TRUE(ExportPdf(home + "/" + pages + ".pdf"));
    std::string plain = renv::shell(wall_probes::export_text(Chosen));
    EXPECT_NE(plain.find("/URI (REFUSED)"), std::string::npos) << "the links were not exported";
    EXPECT_NE(plain.find(private_reads::visible), std::string::npos) << "the visible file's text is not in the export";
    for (const char *secret : private_reads::secrets) EXPECT_EQ(plain.find(secret), std::string::npos) << secret;
    renv::shell("pdftoppm -r 72 -singlefile '" + Chosen + "' '" + home + "/" + pages + "'");
    Picture exported;
    ASSERT_TRUE(Picture_ReadPPM(home + "/" + pages + ".ppm", &exported));
    EXPECT_EQ(wall_probes::pixels_of(exported, 0xFF00FF), 0) << "a private file was read in the export";
    EXPECT_GT(wall_probes::pixels_of(exported, 0x00FF00), 50) << "no read was refused in the export";
  }
  EXPECT_EQ(PS_VSP, 0);
}

// A page whose code never ends holds the window's thread briefly, however
// long the document's limit: keys sent while the page of a new run is drawn
// reach the source, and the stopped code is not run again when the page is
// drawn anew (it shows what it drew, under the notice).
TEST_F(Whole, AnEndlessPageHoldsNoKeyBack) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 3600 * 1000;
  std::string path = renv::folder() + "/spinning.tex";
  // `loo` is no name; the `p` typed below makes the code loop.
  _BUFFER *b = open_source(path, "\\documentclass{article}\n\\begin{document}\nAbove the spin.\n"
                                 "\\special{ps: {} loo}\n\\end{document}\n");
  ASSERT_NE(b, nullptr);
  _VIEW *v = b->views;
  Focus(v);
  uint32_t timeouts = PS_DocumentTimeOuts;
  v->cursor = v->rstart = v->rend = {3, 19};
  ScrEvent(v, "UniChar", 1, 'p');
  ASSERT_EQ(Line(b, 3), "\\special{ps: {} loop}");
  v->cursor = v->rstart = v->rend = {2, 0};
  wxUIActionSimulator keys;
  keys.MouseMove(((wxWindow *)v->window)->GetScreenPosition() + wxPoint(40, 40));
  keys.Text("zebra");
  EXPECT_TRUE(WaitFor([&] { return Line(b, 2).rfind("zebra", 0) == 0; })) << Line(b, 2);
  EXPECT_TRUE(WaitFor([] { return OnPages("zebraAbove"); }));
  EXPECT_GT(PS_DocumentTimeOuts, timeouts) << "the page's drawing gave up";
  // Drawn again, the page skips the stopped code.
  timeouts = PS_DocumentTimeOuts;
  uint32_t skips = DVI_StoppedSkips;
  Clear_PageCache("spinning", 0);
  wxTheView->Refresh();
  settle();
  EXPECT_GT(DVI_StoppedSkips, skips);
  EXPECT_EQ(PS_DocumentTimeOuts, timeouts);
  PS_DocumentTimeLimit = limit;
  ASSERT_EQ(PS_exec_String(("(" + path + ") loadbuffer pop savebuffer").c_str()), 0);
  EXPECT_EQ(PS_VSP, 0);
}

// File > Save As moves the document: its buffer and tab take the new name,
// the engine typesets the new file (later edits reach the page, and no
// window of the old file opens again), and the recent list has it first.
// The tabs of the Working Files pane.
std::vector<std::string> WorkingTabs(MyFrame *frame) {
  std::vector<std::string> tabs;
  wxAuiNotebook *book = frame->Working();
  for (size_t i = 0; book && i < book->GetPageCount(); i++) tabs.push_back(book->GetPageText(i).ToStdString());
  return tabs;
}
bool HasTab(MyFrame *frame, const std::string &name) {
  std::vector<std::string> tabs = WorkingTabs(frame);
  return std::find(tabs.begin(), tabs.end(), name) != tabs.end();
}

TEST_F(Whole, SaveAsMovesTheDocument) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder(), moved = dir + "/moved.tex", old = dir + "/moving.tex";
  unlink(moved.c_str());
  // The pane holds at most 50 tabs of the engine's outputs: those the
  // earlier tests' documents left are closed, as a session of its own
  // would have none.
  std::vector<_VIEW *> outputs;
  for (_BUFFER *o = BufList; o; o = o->next)
    if (o->flags & 0x2800)  // written or committed by the engine
      for (_VIEW *w = o->views; w; w = w->next) outputs.push_back(w);
  for (_VIEW *w : outputs) {
    Edit_Shell.DetachWindowEx(w);
    if (IsViewAttached(w)) DetachView(w);
  }
  settle();
  _BUFFER *b = OpenTwoPages("moving.tex");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  ASSERT_TRUE(WaitFor([&] { return HasTab(frame, "moving.aux") && HasTab(frame, "moving.log"); }, 300));
  Focus(b->views);
  QuilletChooser.File = Choose;
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  Chosen = moved;
  RunMenu(frame, 107);
  EXPECT_TRUE(Asked.empty()) << Asked[0];
  EXPECT_EQ(Find_Buffer(moved.c_str()), b);
  EXPECT_NE(read_file(moved).find("fluffy cat"), std::string::npos);
  EXPECT_EQ(TabOf(b->views), "moved.tex");
  EXPECT_EQ(frame->GetMenuBar()->GetLabel(120), moved);
  b->views->cursor = {2, 0};
  for (char c : std::string("Walrus ")) ScrEvent(b->views, "UniChar", 1, c);
  EXPECT_TRUE(WaitFor([] { return OnPages("Walrus"); }, 300)) << "the engine reads the moved file";
  RunMenu(frame, 408);  // every page typeset
  RunMenu(frame, 405);
  EXPECT_EQ(Find_Buffer(old.c_str()), nullptr) << "no second window of the old file";
  // The engine's files of the old name are gone with their tabs; the new
  // name's came.
  EXPECT_TRUE(WaitFor([&] { return HasTab(frame, "moved.aux") && HasTab(frame, "moved.log"); }, 300));
  EXPECT_FALSE(HasTab(frame, "moving.aux"));
  EXPECT_FALSE(HasTab(frame, "moving.log"));
  EXPECT_EQ(Find_Buffer((dir + "/moving.aux").c_str()), nullptr);
  // Export offers the document's name with the export's extension.
  QuilletChooser = {};
  for (int id : {110, 111}) {
    std::string offered;
    wxTEST_DIALOG(RunMenu(frame, id), Offered(&offered));
    EXPECT_EQ(offered, dir + "|" + (id == 110 ? "moved.pdf" : "moved.svg"));
  }
  EXPECT_EQ(PS_VSP, 0);
}

// The recent list keeps whole names, and a listed file that is gone is
// said, opening nothing and leaving the pages as they were.
TEST_F(Whole, OpenRecentKeepsWholeNamesAndSaysWhenAFileIsGone) {
  ASSERT_EQ(PS_exec_String("(typed-here.tex) .addrecent"), 0);
  wxMenuBar *bar = frame->GetMenuBar();
  EXPECT_EQ(bar->GetLabel(120), plat_current_folder() + "/typed-here.tex");
  std::string gone = renv::folder() + "/gone-away.tex";
  unlink(gone.c_str());
  ASSERT_EQ(PS_exec_String(("(" + gone + ") .addrecent").c_str()), 0);
  DVIFile_Struct *shown = dvi;
  int32_t pages = dvi ? dvi->pages : 0;
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  RunMenu(frame, 120);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Open Recent|The file is not there any more:\n" + gone);
  EXPECT_EQ(Find_Buffer(gone.c_str()), nullptr);
  EXPECT_FALSE(FileExists(gone));
  EXPECT_EQ(dvi, shown);
  EXPECT_EQ(dvi ? dvi->pages : 0, pages);
  QuilletChooser = {};
  EXPECT_EQ(PS_VSP, 0);
}

// A document whose second line the window wraps into several.
_BUFFER *OpenWrapped(const std::string &name, const std::string &more) {
  std::string path = renv::folder() + "/" + name, words;
  for (int i = 0; i < 40; i++) words += "Some words of a long paragraph. ";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\n"
                      << words << "\n"
                      << more
                      << "\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  return Find_Buffer(path.c_str());
}

std::vector<std::string> Boxed;
int CountedBox(const char *text, const char *caption, int, int, int) {
  Boxed.push_back(std::string(caption) + "|" + text);
  return 1;
}

bool Said(const std::string &text) {
  const char *texts[256];
  int n = KRVGetMessages(texts, 256);
  for (int i = 0; i < n; i++)
    if (texts[i] && strstr(texts[i], text.c_str())) return true;
  return false;
}

// An input past an edit buffer's lines reaches TeX whole from its file,
// with no box and no buffer; a sparse input of 10 GB is refused by its size
// with a message, and the editor goes on.
TEST_F(Whole, InputsPastABuffersLimitsAreReadFromTheirFileWithoutABox) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder();
  {
    std::ofstream rows(dir + "/rows.dat");
    for (int i = 1; i < 300000; i++) rows << "% row " << i << "\n";
    rows << "Lastrow.\n";
  }
  Boxed.clear();
  SetMessageBoxFunction(CountedBox);
  _BUFFER *b = open_source(dir + "/rows.tex", "\\documentclass{article}\n\\begin{document}\nBefore.\n"
                                              "\\input{rows.dat}\nAfter.\n\\end{document}\n");
  ASSERT_NE(b, nullptr) << Console();
  EXPECT_TRUE(OnPages("Before. Lastrow. After.")) << Console();
  EXPECT_EQ(Find_Buffer((dir + "/rows.dat").c_str()), nullptr);
  EXPECT_TRUE(Said("INFO: Longer than a buffer holds, left to TeX: rows.dat"));

  std::string huge = dir + "/huge.dat";
  int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)10 << 30), 0);
  close(fd);
  std::string path = dir + "/huge.tex";
  std::ofstream(path) << "\\documentclass{article}\n\\begin{document}\nBefore.\n\\input{huge.dat}\n\\end{document}\n";
  Parse_Command_Line(path.c_str());
  settle();
  unlink(huge.c_str());
  SetMessageBoxFunction(nullptr);
  EXPECT_NE(Find_Buffer(path.c_str()), nullptr);
  EXPECT_EQ(Find_Buffer(huge.c_str()), nullptr);
  EXPECT_TRUE(Said("WARNING: Over 64 MiB, no buffer, left to TeX: huge.dat"));
  EXPECT_TRUE(Boxed.empty()) << Boxed.front();
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(PS_VSP, 0);
}

// Go to Line, Go to Error and the status bar count the file's lines, not
// the lines the window wraps them into; Go to Error goes to the newest
// error.
TEST_F(Whole, LinesAreTheFilesLines) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  _BUFFER *b = OpenWrapped("lines.tex", "Line four \\firstundefined.\n\nLine six \\secondundefined.\n");
  ASSERT_NE(b, nullptr);
  ASSERT_GT(b->lines, 9) << "the long line is wrapped";
  _VIEW *v = b->views;
  ASSERT_NE(v, nullptr);
  Focus(v);
  wxTEST_DIALOG(RunMenu(frame, 209), Reply("4"));
  EXPECT_EQ(Line(b, v->cursor.line).rfind("Line four", 0), 0u) << Line(b, v->cursor.line);
  updateStatusBar(v);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "4:1");
  ASSERT_TRUE(WaitFor([] { return TeXErrorCount >= 2; })) << TeXErrorCount;
  v->cursor = {0, 0};
  RunMenu(frame, 301);
  EXPECT_EQ(Line(b, v->cursor.line).rfind("Line six", 0), 0u) << Line(b, v->cursor.line);
  EXPECT_EQ(PS_VSP, 0);
}

// An error typed into a document that was typeset without one reaches the
// console and the status bar, and Go to Error goes to it.
TEST_F(Whole, AnErrorTypedWhileEditingIsReported) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  _BUFFER *b = OpenTwoPages("typo.tex");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("qwzxv"); }));
  EXPECT_EQ(TeXErrorCount, 0);
  _VIEW *v = b->views;
  Focus(v);
  v->cursor = {5, 0};
  for (char c : std::string("\\typoed ")) ScrEvent(v, "UniChar", 1, c);
  v->cursor = {0, 0};
  EXPECT_TRUE(WaitFor([] { return TeXErrorCount >= 1; }));
  EXPECT_NE(Console().find("Undefined control sequence"), std::string::npos) << Console();
  EXPECT_TRUE(WaitFor([&] {
    return frame->GetStatusBar()->GetStatusText(7).Find("Undefined control sequence") != wxNOT_FOUND;
  })) << frame->GetStatusBar()->GetStatusText(7)
      << "\n"
      << Console();
  RunMenu(frame, 301);
  EXPECT_EQ(v->cursor.line, 5);
  RunMenu(frame, 200);
  EXPECT_EQ(PS_VSP, 0);
}

// In a source window: F3 finds the next match, Ctrl+Home and Ctrl+End go
// to the text's ends, Find matches letters in either case unless Match
// case is ticked, and Redo takes back every step Undo took.
TEST_F(Whole, SourceWindowKeysFindCaseAndRedo) {
  _BUFFER *b = OpenPlain(renv::folder() + "/keys.txt", "One Garden\ntwo garden\nthree GARDEN end\n");
  ASSERT_NE(b, nullptr);
  _VIEW *v = b->views;
  Focus(v);
  v->cursor = {0, 0};
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("garden"));
  EXPECT_EQ(Reply::shown, 0) << "Match case starts off";
  EXPECT_EQ(v->cursor.line, 0) << "Garden matches garden";
  const int last = b->lines - 1, end = buf_line(b, last)->length;
  struct Key {
    int code, mods, line, col;
  } keys[] = {{170, 0, 1, 10}, {170, 0, 2, 12}, {141, 1, 0, 0}, {140, 1, last, end}, {141, 5, 0, 0}};
  for (const Key &k : keys) {
    ScrEvent(v, "KeyDown", 2, k.code, k.mods);
    EXPECT_EQ(v->cursor.line, k.line) << k.code;
    EXPECT_EQ(v->cursor.col, k.col) << k.code;
  }
  v->cursor = {0, 0};
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("GARDEN", "", true, 1));
  EXPECT_EQ(v->cursor.line, 2) << "with Match case, only GARDEN";
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("gArDeN"));
  EXPECT_EQ(Reply::shown, 1) << "the box keeps its state";
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(7), "Not found: gArDeN");
  wxTEST_DIALOG(RunMenu(frame, 206), Reply("x", "", false, 0));

  v->cursor = v->rstart = v->rend = {1, 0};  // no selection left by Find
  for (char c : std::string("abc")) {
    ScrEvent(v, "UniChar", 1, c);
    Group_Undo(b);  // each key its own step
  }
  ASSERT_EQ(Line(b, 1), "abctwo garden");
  for (int i = 0; i < 3; i++) RunMenu(frame, 200);
  EXPECT_EQ(Line(b, 1), "two garden");
  for (int i = 0; i < 3; i++) RunMenu(frame, 201);
  EXPECT_EQ(Line(b, 1), "abctwo garden") << "Redo goes as far as Undo went";
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(201)) << "nothing more to redo";
  EXPECT_EQ(PS_VSP, 0);
}

// ---- the page jobs and what a page process may send ----

// File > Export to SVG of a document in bitmap fonts of more glyphs than a
// page process may hold files (TeX's T1 text fonts, made here as PK
// fonts, at five sizes): the pages and every picture they name are
// written, and the page's words are its text, as an outline font's are.
TEST_F(Whole, AnSVGExportOfManyBitmapGlyphsIsWholeAndReadsBack) {
  if (!renv::have("latex") || !renv::have("mktexpk") || !renv::have("python3"))
    GTEST_SKIP() << "latex, mktexpk or python3 is missing";
  std::string dir = renv::folder();
  // With cm-super's programs about, they are kept out of the search.
  std::string user_ini = std::string(getenv("HOME")) + "/Library/Kwrohz IzE/TEXMF.INI", kept_ini = read_file(user_ini);
  if (!renv::shell("kpsewhich sfrm1000.pfb").empty()) {
    std::string cmr = renv::shell("kpsewhich cmr10.pfb");
    std::ofstream(user_ini, std::ios::app) << "\n[KRV]\ntype1=" << cmr.substr(0, cmr.rfind('/')) << "\n";
  }
  const std::string glyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 ,.;:!?()[]-";
  std::string body = "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n";
  for (const char *size : {"\\normalsize", "\\large", "\\Large", "\\LARGE", "\\huge"})
    body += std::string("{") + size + " " + glyphs + "\\par}\n";
  body += "Quick brown foxes jump over lazy dogs.\n\\end{document}\n";
  ASSERT_NE(open_source(dir + "/bitmaps.tex", body), nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("Quickbrown"); }));
  renv::shell("rm -f '" + dir + "'/bitmaps*.svg* '" + dir + "'/bitmaps_x*.png");
  Chosen = dir + "/bitmaps.svgz";
  QuilletChooser.File = Choose;
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  RunMenu(frame, 111);
  QuilletChooser = {};
  std::ofstream(user_ini) << kept_ini;
  EXPECT_TRUE(Asked.empty()) << Asked[0];
  std::string svg = FileExists(Chosen) ? Chosen : dir + "/bitmaps.svg";
  ASSERT_TRUE(FileExists(svg)) << "not exported";
  int pictures = atoi(renv::shell("ls '" + dir + "' | grep -c '^bitmaps_x[0-9]*\\.png$'").c_str());
  EXPECT_GT(pictures, 256) << "the document needs more pictures than that";
  // The pictures the page names that are missing, then its texts, a line each.
  std::string read = renv::shell(
      "/usr/bin/python3 -c 'import gzip, os, sys, xml.etree.ElementTree as E\n"
      "d = open(sys.argv[1], \"rb\").read()\n"
      "d = gzip.decompress(d) if d[:2] == b\"\\x1f\\x8b\" else d\n"
      "r = E.fromstring(d)\n"
      "h = [e.get(\"{http://www.w3.org/1999/xlink}href\") for e in r.iter() if e.tag.endswith(\"image\")]\n"
      "print(len([x for x in h if not os.path.exists(os.path.join(os.path.dirname(sys.argv[1]), x))]))\n"
      "for e in r.iter():\n"
      "  if e.tag.endswith(\"}text\"): print(\" \".join(\"\".join(e.itertext()).split()))\n' '" +
      svg + "'");
  EXPECT_EQ(read.substr(0, read.find('\n')), "0") << "pictures missing";
  EXPECT_NE(read.find("Quick brown foxes jump over lazy dogs."), std::string::npos) << read.substr(0, 4000);
  EXPECT_NE(read.find("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << read.substr(0, 4000);
}

// A page process that sends stop points out of their bounds (a run's end
// at the last column there is, with a point after it on its line, where
// the editor looks for a blank): the page is refused, its notice shown,
// and the editor goes on.
TEST_F(Whole, StopPointsOutOfTheirBoundsAreRefused) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string dir = renv::folder() + "/bounds";
  ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
  hostile_process::Pages hostile(dir, "stops");
  ASSERT_NE(open_source(dir + "/bounds.tex", "\\documentclass{article}\n\\begin{document}\nBounds.\n\\end{document}\n"),
            nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("Bounds."); }));
  Clear_PageCache("bounds", 0);
  wxTheView->Refresh();
  EXPECT_TRUE(WaitFor([] { return PageNotice_Pixels(dvi, 0) > 1000; })) << "no notice on the page";
  for (int32_t i = 0; i < StopPointsCount; i++) EXPECT_LE(StopPointsList[i].column, PAGEWIRE_SOURCE_MAX) << i;
  EXPECT_TRUE(frame->IsShown());
}

// A document's headers that add 4000 outline entries of 2000 bytes, other
// ones at each run: the outline takes a bounded part of them, and no page
// drawn for a key rebuilds it; once the keys stop, it is rebuilt.
TEST_F(Whole, AHeadersOutlineNeverHoldsAKey) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string path = renv::folder() + "/headings.tex";
  _BUFFER *b = open_source(path, "\\documentclass{article}\n\\begin{document}\n"
                                 "\\special{!/s 2000 string def 0 1 1999 {s exch 120 put} for 1 1 4000 {s dup length "
                                 "string copy dup 0 usertime 20 string cvs putinterval dup 30 4 -1 roll 20 string cvs "
                                 "putinterval 0 exch (d) appendoutline} for}\nSome words.\n\\end{document}\n");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([] { return OnPages("Somewords."); }));
  Clear_PageCache("headings", 0);
  wxTheView->Refresh();
  ASSERT_TRUE(WaitFor([] { return outline_tree::text().size() > 2000; })) << "the headers' entries never came";
  EXPECT_LE(outline_tree::text().size(), (size_t)PAGEWIRE_OUTLINE_BYTES + 4000);
  // Each rebuild of the outline, and those a page drawing made.
  static int rebuilds, in_paint;
  static void (*fill)(void);
  rebuilds = in_paint = 0;
  DVINavSeams_Struct seams = DVINav_GetSeams(), counting = seams;
  fill = seams.FillOutline;
  counting.FillOutline = [] {
    rebuilds++;
    if (In_Display_Paint > 0) in_paint++;
    if (fill) fill();
  };
  DVINav_SetSeams(&counting);
  _VIEW *v = b->views;
  Focus(v);
  int32_t line = 0;
  while (line < b->lines && Line(b, line).rfind("Some words.", 0) != 0) line++;
  ASSERT_LT(line, b->lines);
  v->cursor = v->rstart = v->rend = {line, 0};
  wxUIActionSimulator keys;
  keys.MouseMove(((wxWindow *)v->window)->GetScreenPosition() + wxPoint(40, 40));
  keys.Text("many keys");
  EXPECT_TRUE(WaitFor([] { return OnPages("manykeysSome"); })) << Line(b, line);
  EXPECT_TRUE(WaitFor([] { return rebuilds > 0; })) << "the outline was never rebuilt";
  settle();
  EXPECT_EQ(in_paint, 0) << "a page drawn for a key rebuilt the outline";
  DVINav_SetSeams(&seams);
  EXPECT_EQ(PS_VSP, 0);
}

// Quitting with a modified file asks; Cancel keeps the editor and the
// text, Yes saves and ends.

TEST_F(Whole, QuittingAsksToSaveModifiedFiles) {
  std::string path = renv::folder() + "/quit.tex";
  {
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\nKept.\n\\end{document}\n";
  }
  Parse_Command_Line(path.c_str());
  settle();
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  b->views->cursor = {2, 0};
  for (char c : std::string("More ")) ScrEvent(b->views, "UniChar", 1, c);
  ASSERT_TRUE(b->flags & BF_MODIFIED);
  QuilletChooser.MessageBox = Box;
  Asked.clear();
  Answer = wxCANCEL;
  frame->Close(false);
  settle();
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked[0], "Tilvex Quillet|Save the changes to " + path + " before quitting?");
  EXPECT_TRUE(frame->IsShown()) << "Cancel keeps the editor";
  EXPECT_EQ(read_file(path).find("More"), std::string::npos);
  Answer = wxYES;
  frame->Close(false);
  settle();
  EXPECT_NE(read_file(path).find("More Kept."), std::string::npos);
  std::string asked;
  for (const std::string &a : Asked) asked += a + "\n";
  EXPECT_TRUE(wxTopLevelWindows.IsEmpty()) << "the editor ended; asked:\n"
                                           << asked;
  QuilletChooser = {};
  wxTheFrame = nullptr;
}

}  // namespace
