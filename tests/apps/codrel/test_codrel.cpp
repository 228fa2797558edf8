// The source editor in its frame on its own start-up code: the operator
// sets' tables, the command line, the pages of the notebook, the update
// after an event, and editing a copy of a TeX source through key events.
#include <fstream>
#include <functional>

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "codrel.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "file_text.h"
#include "graph.h"
#include "module_variant.h"
#include "message_ring.h"
#include "objtext.h"
#include "quillet_test.h"
#include "quillet_app.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "run_command.h"
#include "runview.h"
#include "shell_program.h"
#include "texedit.h"
#include "wait_until.h"

namespace {

MyFrame *Frame;

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

std::string posted_lines() {
  std::string all;
  for (const qtest::Line &l : qtest::lines()) all += l.origin + l.text + "\n";
  return all;
}

bool boot() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  Quillet_Register_Options();
  Codrel_Install();
  Quillet_Install_Bars();
  Frame = new MyFrame(nullptr, wxID_ANY, "Vazoda Zuda Editor (Corvenna)", wxPoint(0, 0),
                      wxSize(1000, 700), wxDEFAULT_FRAME_STYLE);
  wxTheFrame = Frame;
  ok = Codrel_Init_PS("");
  Frame->SaveDefaultPerspective();
  Frame->Show();
  PS_Ready = 1;
  settle();
  if (ok != 1) fprintf(stderr, "%s", posted_lines().c_str());
  return ok == 1;
}

using qtest::run;
using qtest::stack;

wxKeyEvent key(wxEventType type, int code, int mods = 0) {
  wxKeyEvent e(type);
  e.m_keyCode = code;
  e.m_uniChar = code < WXK_START ? code : 0;
  e.SetControlDown(mods & 1);
  e.SetRawControlDown(mods & 1);
  e.SetShiftDown(mods & 4);
  return e;
}

// A keystroke as the toolkit delivers it: key down, the character when the
// key-down let it through, key up.
void keystroke(wxWindow *w, int code, int mods = 0) {
  wxKeyEvent down = key(wxEVT_KEY_DOWN, code, mods);
  down.SetEventObject(w);
  bool through = !w->ProcessWindowEvent(down) || down.GetSkipped();
  if (through && code < WXK_START && !(mods & 1)) {
    wxKeyEvent ch = key(wxEVT_CHAR, code, mods);
    w->ProcessWindowEvent(ch);
  }
  wxKeyEvent up = key(wxEVT_KEY_UP, code, mods);
  w->ProcessWindowEvent(up);
}

void type_text(wxWindow *w, const std::string &text) {
  for (char c : text) keystroke(w, (unsigned char)c);
}

wxAuiNotebook *pages() { return Frame->Sources(); }

TeXEdit *current_page() { return dynamic_cast<TeXEdit *>(pages()->GetCurrentPage()); }

// Opens files as a command line from a folder would.
void open_from(const std::string &folder, const std::vector<std::string> &files) {
  std::string line = Codrel_Command_Line(folder, files);
  Parse_Command_Line(line.c_str());
  settle();
}

void menu(int id) {
  ScrEvent(nullptr, "Menu", 1, id);
  settle();
}

// Closes every page without asking: the buffers are marked saved first.
void close_all() {
  for (_BUFFER *b = BufList; b; b = b->next) b->flags &= ~(uint32_t)BF_MODIFIED;
  while (pages()->GetPageCount() > 0) {
    size_t n = pages()->GetPageCount();
    wxAuiNotebookEvent e(wxEVT_AUINOTEBOOK_PAGE_CLOSE, pages()->GetId());
    e.SetSelection(0);
    e.SetEventObject(pages());
    pages()->GetEventHandler()->ProcessEvent(e);
    if (e.IsAllowed()) pages()->DeletePage(0);
    settle();
    if (pages()->GetPageCount() == n) break;
  }
}

// The notebook's close of page index: true when it was allowed (the page
// is then deleted, as the notebook does).
bool close_tab(int index) {
  wxAuiNotebookEvent e(wxEVT_AUINOTEBOOK_PAGE_CLOSE, pages()->GetId());
  e.SetSelection(index);
  e.SetEventObject(pages());
  pages()->GetEventHandler()->ProcessEvent(e);
  if (!e.IsAllowed()) return false;
  pages()->DeletePage(index);
  settle();
  return true;
}

// Messages go to the wide field 7.
std::string status_text(int field = 7) { return Frame->GetStatusBar()->GetStatusText(field).ToStdString(); }

std::string line_text(_BUFFER *b, int32_t i) {
  const _LINE *l = buf_line(b, i);
  return std::string((const char *)l->text, l->length);
}

// Where the TeX tree keeps a file, "" when it has none.
std::string kpsewhich(const std::string &name) {
  return trimmed_output("kpsewhich " + name);
}

// A copy of the TeX tree's sample2e.tex in a fresh folder, under a name.
std::string sample_copy(const qtest::TempDir &dir, const std::string &name) {
  std::string to = dir / name;
  std::ofstream(to, std::ios::binary) << read_file(kpsewhich("sample2e.tex"));
  return to;
}

// Waits with the toolkit's events running.
bool wait_for(const std::function<bool()> &done, int seconds) {
  return wait_until(done, seconds, [] {
    wxYield();
    wxMilliSleep(20);
  });
}

}  // namespace

TEST(Startup, ThePrologRuns) { ASSERT_TRUE(boot()); }

TEST(Tables, EveryOperatorHasOneRowInTheReachTables) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&Codrel_Generic, 0, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&Codrel_Widgets, 0, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&Codrel_Graph, 0, fault, sizeof fault), 0) << fault;
  // Every change of the widget and graphics sets names a row of the editor's.
  EXPECT_EQ(Codrel_Widget_Set().stray, nullptr);
  EXPECT_EQ(Codrel_Graph_Set().stray, nullptr);
}

TEST(Tables, CommandLineForms) {
  EXPECT_EQ(Codrel_Command_Line("/a b", {}), "\"-d/a b\"");
  EXPECT_EQ(Codrel_Command_Line("/f", {"x.tex", "my file.tex"}), "\"-d/f\" x.tex \"my file.tex\"");
  EXPECT_EQ(Codrel_Command_Line("/f", {""}), "\"-d/f\" ");
  // After "--" every word is a file: made absolute, never a line or a folder.
  EXPECT_EQ(Codrel_Command_Line("/f", {"+3", "--", "+4", "-dx", "/a/--", "--"}),
            "\"-d/f\" +3 /f/+4 /f/-dx /a/-- /f/--");
  EXPECT_EQ(Codrel_Command_Line("/q\"x\\y", {"a\"b", "c d\\"}),
            "\"-d/q\\\"x\\\\y\" a\\\"b \"c d\\\\\"");
  ASSERT_TRUE(boot());
  // The start-up code's splitter gives every name back whole.
  std::string line = Codrel_Command_Line("/q\"x\\y z", {"a\"b", "c d\\", "", "+12"});
  PS_VSP = 0;
  PS_PushString(line.c_str(), 1);
  PS_exec_String("Codrel begin words end");
  ASSERT_EQ(PS_VSP, 1);
  PS_exec_String("{ } forall");
  ASSERT_EQ(PS_VSP, 4);
  std::vector<std::string> words;
  while (PS_VSP > 0) {
    char *w = PS_PopString();
    words.insert(words.begin(), w ? w : "");
    if (w) _xfree(w, "test");
  }
  EXPECT_EQ(words, (std::vector<std::string>{"-d/q\"x\\y z", "a\"b", "c d\\", "+12"}));
}

TEST(Tables, ShellQuotingOfNames) {
  ASSERT_TRUE(boot());
  PS_VSP = 0;
  PS_exec_String("Codrel begin (it's a b$(x).tex) shellquote end");
  char *q = PS_PopString();
  ASSERT_TRUE(q);
  EXPECT_STREQ(q, "'it'\\''s a b$(x).tex'");
  _xfree(q, "test");
  PS_exec_String("Codrel begin (latex) (-x) (/t/it's a/b c.tex) filecommand end");
  q = PS_PopString();
  ASSERT_TRUE(q);
  EXPECT_STREQ(q, "cd '/t/it'\\''s a' && latex -x './b c.tex'");
  _xfree(q, "test");
  // clang-format off
  struct Case {
    const char *program, *want;
  } cases[] = {{"(/a/b.c/d.tex) stem", "/a/b.c/d"},       {"(/a/b.c/d) stem", "/a/b.c/d"},
               {"(/a/d.tex) (.dvi) withext", "/a/d.dvi"}, {"(/a/b/d.tex) folderof", "/a/b"},
               {"(/d.tex) folderof", "/"},               {"(/a/b/d.tex) fileof", "d.tex"}};
  // clang-format on
  for (const Case &c : cases) {
    PS_VSP = 0;
    PS_exec_String(("Codrel begin " + std::string(c.program) + " end").c_str());
    ASSERT_EQ(PS_VSP, 1) << c.program;
    q = PS_PopString();
    EXPECT_STREQ(q, c.want) << c.program;
    if (q) _xfree(q, "test");
  }
}

TEST(Tables, PageTitlesAndAttachFlags) {
  EXPECT_EQ(Tab_Title("/home/u/paper.tex"), "paper.tex");
  EXPECT_EQ(Tab_Title("C:\\doc\\a.tex"), "a.tex");
  EXPECT_EQ(Tab_Title("/home/u/dir/"), "");
  EXPECT_EQ(Tab_Title("a\\"), "a\\");
  // clang-format off
  struct Case {
    int flag, target;
    const char *error;
  } cases[] = {
      {5, 1, "Can't create TABFrame(Source Files) subwindow"},
      {25, 1, "Can't create TABFrame(Source Files) subwindow"},
      {-5, 0, "Unsupported AttachWindow(flag < 20, ....) under Codrel/WX"},
      {15, 0, "Unsupported AttachWindow(flag < 20, ....) under Codrel/WX"},
      {35, 2, "Can't create TABFrame(Working Files) subwindow"},
      {45, 3, "Invalid AttachWindow(flag >= 40, ....) under Codrel/WX"},
      {-15, 0, "Unsupported AttachWindow(flag < 10, ....) under Codrel/WX"},
  };
  // clang-format on
  for (const Case &c : cases) {
    const char *error = nullptr;
    EXPECT_EQ(Codrel_Attach_Target(c.flag, &error), c.target) << c.flag;
    EXPECT_STREQ(error, c.error) << c.flag;
  }
}

TEST(Tables, AttachWithFlagsFiveFifteenThirtyFive) {
  ASSERT_TRUE(boot());
  close_all();
  _BUFFER *b = Create_Buffer("/tmp/codrel-attach.tex");
  _VIEW *v = AttachView(b, 0, 16);
  EXPECT_EQ(Codrel_AttachWindow(v, 11, 22, 333, 444, 5), 1);
  // The placement is kept in the view.
  EXPECT_EQ(std::vector<int32_t>(v->placement, v->placement + 4),
            (std::vector<int32_t>{11, 22, 333, 444}));
  EXPECT_EQ(pages()->GetPageCount(), 1u);
  EXPECT_EQ(pages()->GetPageText(0), "codrel-attach.tex");
  EXPECT_EQ(Codrel_Current_View(), v);
  _VIEW *w = AttachView(b, 0, 16);
  int r = -1;
  wxTEST_DIALOG(r = Codrel_AttachWindow(w, 0, 0, 0, 0, 15),
                wxExpectModal<wxMessageDialog>(wxID_OK).Describe("flag 15"));
  EXPECT_EQ(r, 0);
  wxTEST_DIALOG(r = Codrel_AttachWindow(w, 0, 0, 0, 0, 35),
                wxExpectModal<wxMessageDialog>(wxID_OK).Describe("flag 35"));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(pages()->GetPageCount(), 1u);
  DetachView(w);
  close_all();
  EXPECT_EQ(Codrel_Current_View(), nullptr);
}

// The perspective list: the default layout (no outline), then the layout
// with every pane shown.
TEST(Frame, TheDefaultAndAllPanesLayoutsAreKept) {
  ASSERT_TRUE(boot());
  ASSERT_EQ(Codrel_Perspectives.size(), 2u);
  wxAuiManager &aui = Frame->Manager();
  wxString now = aui.SavePerspective();
  aui.LoadPerspective(Codrel_Perspectives[1], true);
  EXPECT_TRUE(aui.GetPane("Outline").IsShown());
  EXPECT_TRUE(aui.GetPane("Sources").IsShown());
  aui.LoadPerspective(Codrel_Perspectives[0], true);
  EXPECT_FALSE(aui.GetPane("Outline").IsShown());
  EXPECT_TRUE(aui.GetPane("Sources").IsShown());
  aui.LoadPerspective(now, true);
}

// A control on a panel of a toolbar reaches its bar through its
// grandparent; an event whose id is not the control's is taken with the
// control's id, after a warning.
TEST(Frame, ToolbarControlsFindTheirBar) {
  ASSERT_TRUE(boot());
  wxAuiToolBar *bar = dynamic_cast<wxAuiToolBar *>(QuilletUI.BarWindow(1));
  ASSERT_TRUE(bar);
  wxPanel *panel = new wxPanel(bar, wxID_ANY);
  wxButton *button = new wxButton(panel, 4321, "x");
  EXPECT_EQ(run("userdict /ControlBar { /gotbar exch def /gotid exch def } put "
                "userdict /Menu { /gotmenu exch def } put"),
            "/ok");
  for (int id : {4321, 4000}) {
    qtest::lines().clear();
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(run("/gotid where { pop gotid } { -1 } ifelse /gotmenu where { pop gotmenu } { -1 } ifelse"),
              "4321 -1 /ok")
        << id;
    EXPECT_EQ(posted_lines().find("evt.GetId(4000) != Control->GetId(4321)") != std::string::npos, id == 4000)
        << posted_lines();
    run("userdict /gotid undef");
  }
  button->Destroy();
  panel->Destroy();
  // The start-up code's own procedures back.
  PS_exec_String("userdict /ControlBar { pop Codrel begin command end } bind put "
                 "userdict /Menu { Codrel begin command end } bind put");
}

TEST(Tables, GeometryClamps) {
  wxSize screen(1440, 900);
  EXPECT_EQ(Frame_Geometry(wxRect(10, 10, 700, 700), screen).width, 800);
  EXPECT_EQ(Frame_Geometry(wxRect(5000, 10, 1000, 700), screen).x, 440);
  EXPECT_EQ(Frame_Geometry(wxRect(-3, -4, 1000, 500), screen), wxRect(0, 0, 1000, 600));
  EXPECT_EQ(Codrel_Default_Geometry(wxRect(0, 0, 1440, 900)), wxRect(10, 10, 1024, 880));
  EXPECT_EQ(Codrel_Default_Geometry(wxRect(0, 0, 800, 600)), wxRect(10, 10, 800, 580));
}

TEST(Tables, UpdateMargins) {
  // clang-format off
  struct Case {
    int32_t line, caret, vislines, viscols, vm, hm, top, left, want_top, want_left;
  } cases[] = {
      {100, 0, 40, 80, 3, 5, 0, 0, 64, 0},   // below the view: margin kept
      {0, 78, 40, 80, 3, 5, 0, 0, 0, 4},     // right of the view
      {10, 0, 5, 80, 3, 5, 0, 0, 6, 0},      // too few lines for the margin
      {2, 3, 40, 80, 3, 5, 50, 20, 0, 0},    // above and left: never below 0
      {-4, -1, 40, 80, 3, 5, 9, 9, 0, 0},    // a negative cursor counts as 0
      {0, 32767, 40, 80, 3, 30, 0, 0, 0, 32767 - 80 + 30 + 1},  // near the 16-bit limit
  };
  // clang-format on
  for (const Case &c : cases) {
    int32_t top = c.top, left = c.left;
    Codrel_Scroll_Origin(c.line, c.caret, c.vislines, c.viscols, c.vm, c.hm, &top, &left);
    EXPECT_EQ(top, c.want_top) << c.line << "," << c.caret;
    EXPECT_EQ(left, c.want_left) << c.line << "," << c.caret;
  }
  int32_t top = 0, left = 32767;
  Codrel_Scroll_Origin(0, 32767, 40, 20, 0, 20000, &top, &left);
  EXPECT_LE(left, 32767);
  EXPECT_GE(left, 0);
}

TEST(GraphicsSet, TableAndCodes) {
  ASSERT_TRUE(boot());
  const PS_Operator_Struct *ops = Codrel_Graph.operators;
  int n = 0;
  while (ops[n].name) {
    EXPECT_EQ(ops[n].code, n);
    n++;
  }
  EXPECT_EQ(n, 144);
  // The editor's rows by name, the codes after each absent one closed up.
  // clang-format off
  struct Case {
    int code;
    const char *name;
    int editor;
  } cases[] = {{0, "gsave", 0},          {117, "setpagesize", 117},
               {128, "/CCITTFaxDecode", 128}, {129, ".setbbox", 131},
               {131, ".addactiverectangle", 133}, {132, "setstrokeadjust", 134},
               {136, "settextoutmode", 141}, {141, "currentsmoothness", 146},
               {142, ".exec4cache", 150},    {143, ".exec2cache", 151}};
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_STREQ(ops[c.code].name, c.name);
    EXPECT_STREQ(XPS_GraphOps[c.editor].name, c.name);
  }
  // The operator objects carry the module's slot, 5, above the code.
  PS_VSP = 0;
  PS_exec_String("/gsave load /.exec2cache load");
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].value.i, 1280);
  EXPECT_EQ(PS_VStack[1].value.i, 1423);
  PS_VSP = 0;
}

TEST(GraphicsSet, AbsentAndChangedOperators) {
  ASSERT_TRUE(boot());
  for (const char *name : {"loadmetafile", "playmetafile", "PDFWrite.PageObject",
                           "PDFWrite.SaveObject", "PDFWrite.RegisterAnnotation", "svgmark",
                           "svgstatus", "svgframe", ".xyshow"})
    EXPECT_EQ(run(name), "/undefined") << name;
  EXPECT_EQ(run("1 2 3 .addactiverectangle"), "1 2 3 /stackunderflow");
  EXPECT_EQ(run("1 2 3 (x) .addactiverectangle"), "1 2 3 (x) /typecheck");
  EXPECT_EQ(run("7 1 2 3 4.5 .addactiverectangle"), "7 /ok");
  EXPECT_EQ(run("0 0 1 1 2 2 3 3 (k) (f) [1] .exec2cache"), "0 0 1 1 2 2 3 3 (k) (f) [size=1]-l-0 /typecheck");
  EXPECT_EQ(run("/n 0 def 0 0 1 1 2 2 3 3 (k) (f) { /n n 1 add def 42 } .exec2cache n"),
            "42 1 /ok");
  // The procedure's error is the operator's, with its operands as they were.
  EXPECT_EQ(run("9 0 0 1 1 2 2 3 3 (k) (f) { 1 0 div } .exec2cache"),
            "9 0 0 1 1 2 2 3 3 (k) (f) {size=3}-l-0 /undefinedresult");
  // The procedure restores nothing the operator holds: operands made after
  // a save come back as they were.
  EXPECT_EQ(run("/s save def 0 0 1 1 2 2 3 3 (k) 5 string dup 0 (abcde) putinterval "
                "{ s restore 1 0 div } .exec2cache"),
            "0 0 1 1 2 2 3 3 (k) (abcde) {size=5}-l-0 /invalidrestore");
  EXPECT_EQ(run("612 792 setpagesize currentpagesize"), "612. 792. /ok");
  // The start-up image's procedure stands in for the refusing operator.
  EXPECT_EQ(run("/findfont load xcheck /definefont load xcheck"), "true true /ok");
}

TEST(GenericSet, WindowOperators) {
  ASSERT_TRUE(boot());
  close_all();
  View = nullptr;
  EXPECT_EQ(run("5 showsourcewindow"), "5 /nowindow");
  EXPECT_EQ(run("5 selectvisiblesourcewindow"), "5 /nowindow");
  EXPECT_EQ(run("7 setwindowconf currentwindowconf"), "7 /ok");
  EXPECT_EQ(run("(s) setwindowconf"), "(s) /typecheck");
  EXPECT_EQ(run("setwindowconf"), "/stackunderflow");
  EXPECT_EQ(run("SourceDock-Window ConsoleDock-Window"), "0 0 /ok");
}

TEST(WidgetSet, OperatorsThatDiffer) {
  ASSERT_TRUE(boot());
  EXPECT_EQ(run("true seteditingmode"), "true /unregistered");
  EXPECT_EQ(run("currenteditingmode"), "/unregistered");
  qtest::lines().clear();
  EXPECT_EQ(run("0 273 20005 0 SendMessage"), "1 /ok");
  EXPECT_TRUE(qtest::posted("ERROR: ", "SendMessage (0, 0x111, 20005, 0); - DECLINED"));
  EXPECT_EQ(run("0 276 6 0 PostMessage"), "1 /ok");
  EXPECT_TRUE(qtest::posted("ERROR: ", "PostMessage (0, 0x114, 6, 0); - DECLINED"));
  EXPECT_EQ(run("(echo) smartshell*"), "(echo) /stackunderflow");
  EXPECT_EQ(run("IPC-Service-Name"), "(/tmp/Tilvex.DDE.Codrel) /ok");
  EXPECT_EQ(run("0 0 0 resetperspective"), "0 0 0 /ok");
}

// The status line a LaTeX run started ends with ("" when it did not end
// in time).
std::string latex_said() {
  std::string said;
  wait_for(
      [&] {
        said = status_text();
        return said.rfind("LaTeX ran", 0) == 0 || said.rfind("LaTeX reported", 0) == 0;
      },
      120);
  return said;
}

// Runs LaTeX on the current page through the menu.
std::string run_latex() {
  Frame->SetStatusText("", 7);
  menu(301);
  return latex_said();
}

TEST(LaTeX, RunsInTheConsoleAndReportsErrors) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "sample2e.tex");
  open_from(dir.path, {"sample2e.tex"});
  ASSERT_TRUE(current_page());
  EXPECT_EQ(run_latex(), "LaTeX ran without errors");
  EXPECT_TRUE(Frame->IsShownPanel("Console"));
  std::string dvitype = "dvitype '" + dir / "sample2e.dvi" + "' > /dev/null 2>&1";
  EXPECT_EQ(system(dvitype.c_str()), 0);

  // An undefined command: errors, shown in their colour.
  std::string text = read_file(kpsewhich("sample2e.tex"));
  text.insert(text.find("\\maketitle"), "\\undefinedcommandhere\n");
  std::ofstream(dir / "broken.tex", std::ios::binary) << text;
  open_from(dir.path, {"broken.tex"});
  EXPECT_EQ(run_latex(), "LaTeX reported errors");
  Frame->Refresh();
  for (int i = 0; i < 10; i++) settle();
  EXPECT_TRUE(qtest::snapshot(Frame, std::string(getenv("HOME")) + "/codrel-latex-errors.png"));

  // A name that a shell would run: latex gets it whole, nothing else runs.
  std::string odd = "a b$(touch x).tex";
  sample_copy(dir, odd);
  open_from(dir.path, {odd});
  ASSERT_EQ(pages()->GetPageText(pages()->GetSelection()), odd);
  EXPECT_EQ(run_latex(), "LaTeX ran without errors");
  EXPECT_EQ(access((dir / "a b$(touch x).dvi").c_str(), F_OK), 0);
  EXPECT_NE(access((dir / "x").c_str(), F_OK), 0);
  EXPECT_NE(access("x", F_OK), 0);
  close_all();
}

// An error line of the console leads to its file and line: latex's name
// for it is against the folder latex ran in, its line the file's, also
// after a line the window wraps.
TEST(LaTeX, AnErrorLineOpensItsFileAtTheLine) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::ofstream(dir / "main.tex") << "\\documentclass{article}\n\\begin{document}\n\\input{part}\n"
                                     "\\end{document}\n";
  std::ofstream(dir / "part.tex") << "One line, which runs on for longer than the window's margin of "
                                     "seventy-two characters lets it, and wraps.\n\nTwo \\undefinedcommandhere{} here.\n";
  open_from(dir.path, {"main.tex"});
  ASSERT_TRUE(current_page());
  EXPECT_EQ(run_latex(), "LaTeX reported errors");
  RUNView *console = dynamic_cast<RUNView *>(wxTheConsole);
  ASSERT_TRUE(console);
  ASSERT_TRUE(RUNView::Jump_Hook);
  std::string file;
  int line = 0;
  {
    wxMutexLocker lock(console->Mutex);
    for (int k = 0; k < console->Lines_Filled() && file.empty(); k++)
      File_Line_Place(console->Line(k), &file, &line);
  }
  ASSERT_EQ(file, "./part.tex");
  ASSERT_EQ(line, 3);
  RUNView::Jump_Hook(file.c_str(), line);
  settle();
  ASSERT_TRUE(current_page());
  EXPECT_EQ(pages()->GetPageText(pages()->GetSelection()), "part.tex");
  EXPECT_STREQ(current_page()->GetView()->buffer->name, (dir / "part.tex").c_str());
  _VIEW *v = current_page()->GetView();
  EXPECT_EQ(line_text(v->buffer, v->cursor.line).rfind("Two ", 0), 0u) << v->cursor.line;
  close_all();
}

// View DVI from a file of a document shows the document's DVI: the one
// its root line names, the one whose .aux includes the file, the one
// LaTeX last ran on in its folder; a file of its own shows its own.
TEST(LaTeX, ViewDviFromAChapterShowsTheDocument) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::ofstream(dir / "main.tex") << "\\documentclass{article}\n\\begin{document}\n\\include{ch2}\n\\input{part}\n"
                                     "\\end{document}\n";
  std::ofstream(dir / "ch2.tex") << "Chapter two.\n";
  std::ofstream(dir / "part.tex") << "A part.\n";
  std::ofstream(dir / "rooted.tex") << "% !TEX root = book/main.tex\nWords.\n";
  std::ofstream(dir / "alone.tex") << "\\documentclass{article}\\begin{document}Alone.\\end{document}\n";
  ASSERT_EQ(system(("cd '" + dir.path + "' && latex -interaction=batchmode main.tex > /dev/null").c_str()), 0);
  auto shown = [&](const char *file) {
    open_from(dir.path, {file});
    return qtest::ps("Codrel begin { documentdvi } needview end");
  };
  EXPECT_EQ(shown("ch2.tex"), dir / "main.dvi");
  EXPECT_EQ(shown("rooted.tex"), dir / "book/main.dvi");
  EXPECT_EQ(shown("alone.tex"), dir / "alone.dvi");
  EXPECT_EQ(shown("part.tex"), dir / "part.dvi");
  // Once LaTeX ran on the document, a file it reads shows its DVI.
  open_from(dir.path, {"main.tex"});
  EXPECT_EQ(run_latex(), "LaTeX ran without errors");
  EXPECT_EQ(shown("part.tex"), dir / "main.dvi");
  close_all();
}

// F9 on a chapter whose root line names the document typesets the
// document, once the modified files in its folder and below are saved; a
// modified file of another folder stays as it is.
TEST(LaTeX, AChapterNamingItsRootTypesetsTheRoot) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir, other;
  mkdir((dir / "chapters").c_str(), 0700);
  std::ofstream(dir / "main.tex") << "\\documentclass{article}\n\\begin{document}\n"
                                     "\\input{chapters/one}\n\\input{chapters/two}\n\\end{document}\n";
  std::ofstream(dir / "chapters/one.tex") << "% !TeX root = ../main.tex\nOne.\n";
  std::ofstream(dir / "chapters/two.tex") << "Two.\n";
  std::ofstream(other / "notes.tex") << "Notes.\n";
  // Each opened file gets a word at its end, unsaved.
  for (const std::string &file : {other / "notes.tex", dir / "chapters/two.tex", dir / "chapters/one.tex"}) {
    open_from(dir.path, {"--", file});
    ASSERT_TRUE(current_page());
    keystroke(current_page(), WXK_END, 1);
    type_text(current_page(), "Added");
    settle();
  }
  Frame->SetStatusText("", 7);
  wxKeyEvent f9 = key(wxEVT_KEY_DOWN, WXK_F9);
  f9.SetEventObject(current_page());
  current_page()->ProcessWindowEvent(f9);
  if (f9.GetSkipped()) menu(301);  // the accelerator the skipped key reaches
  std::string said = latex_said();
  EXPECT_EQ(said, "LaTeX ran without errors");
  EXPECT_EQ(access((dir / "main.dvi").c_str(), F_OK), 0);
  EXPECT_NE(access((dir / "chapters/one.log").c_str(), F_OK), 0) << "no run on the chapter";
  EXPECT_NE(read_file(dir / "chapters/one.tex").find("One.Added"), std::string::npos)
      << read_file(dir / "chapters/one.tex");
  EXPECT_NE(read_file(dir / "chapters/two.tex").find("Two.Added"), std::string::npos)
      << read_file(dir / "chapters/two.tex");
  EXPECT_EQ(read_file(other / "notes.tex"), "Notes.\n");
  // The pages have the words of both chapters as they were saved.
  std::string text = run_command("dvitype " + shell_quote(dir / "main.dvi")).out;
  size_t first = text.find("Added");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("Added", first + 1), std::string::npos) << text;
  close_all();
}

// A file whose name reads as an option of latex's is typeset as a file.
TEST(LaTeX, AFileNamedAsAnOptionIsAFile) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "-shell-escape.tex");
  open_from(dir.path, {"--", "-shell-escape.tex"});
  ASSERT_TRUE(current_page());
  EXPECT_EQ(pages()->GetPageText(pages()->GetSelection()), "-shell-escape.tex");
  EXPECT_EQ(run_latex(), "LaTeX ran without errors");
  EXPECT_EQ(access((dir / "-shell-escape.dvi").c_str(), F_OK), 0);
  close_all();
}

TEST(Editing, TypingSelectionCutPasteUndoAndSave) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::string path = sample_copy(dir, "sample2e.tex");
  std::string original = read_file(path);
  open_from(dir.path, {"sample2e.tex"});
  ASSERT_EQ(pages()->GetPageCount(), 1u);
  EXPECT_EQ(pages()->GetPageText(0), "sample2e.tex");
  TeXEdit *w = current_page();
  ASSERT_TRUE(w);
  _BUFFER *b = w->GetView()->buffer;
  EXPECT_EQ(line_text(b, 0), "% This is a sample LaTeX input file.  (Version of 12 August 2004.)");
  Frame->Raise();
  settle();
  EXPECT_TRUE(qtest::snapshot(Frame, std::string(getenv("HOME")) + "/codrel-sample2e.png"));

  // At the start of the first line: "Hi" typed, then Shift+Right twice
  // selects "% ", Backspace deletes it.
  type_text(w, "Hi");
  keystroke(w, WXK_RIGHT, 4);
  keystroke(w, WXK_RIGHT, 4);
  keystroke(w, WXK_BACK);
  EXPECT_EQ(line_text(b, 0), "HiThis is a sample LaTeX input file.  (Version of 12 August 2004.)");
  // "This" cut (Shift+Right four times, Ctrl+X), then pasted at the line's end.
  for (int i = 0; i < 4; i++) keystroke(w, WXK_RIGHT, 4);
  keystroke(w, 'X', 1);
  EXPECT_EQ(line_text(b, 0), "Hi is a sample LaTeX input file.  (Version of 12 August 2004.)");
  keystroke(w, WXK_END);
  keystroke(w, 'V', 1);
  EXPECT_EQ(line_text(b, 0), "Hi is a sample LaTeX input file.  (Version of 12 August 2004.)This");
  // Undo takes the paste back.
  keystroke(w, 'Z', 1);
  EXPECT_EQ(line_text(b, 0), "Hi is a sample LaTeX input file.  (Version of 12 August 2004.)");
  // Return and a second line.
  keystroke(w, WXK_RETURN);
  type_text(w, "x");
  menu(103);  // Save
  std::string want = original;
  want.replace(0, want.find('\n'),
               "Hi is a sample LaTeX input file.  (Version of 12 August 2004.)\nx");
  EXPECT_EQ(read_file(path), want);
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  close_all();
}

TEST(Editing, FindAndGoToLineMoveTheCaret) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "find.tex");
  open_from(dir.path, {"find.tex", "+12"});
  TeXEdit *w = current_page();
  ASSERT_TRUE(w);
  _VIEW *v = w->GetView();
  EXPECT_EQ(v->cursor.line, 11);  // the command line's +12
  // Find through its dialog: the text typed into the box, then OK.
  class Answer : public wxExpectModalBase<PSDialog> {
   public:
    explicit Answer(const wxString &text, const wxString &second = wxString())
        : texts{text, second} {}

   protected:
    int OnInvoked(PSDialog *dialog) const override {
      int i = 0;
      for (wxWindow *c : dialog->GetChildren())
        if (wxTextCtrl *box = dynamic_cast<wxTextCtrl *>(c)) box->ChangeValue(texts[i++ % 2]);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(dialog);
      dialog->ProcessWindowEvent(ok);
      return 1;
    }

   private:
    wxString texts[2];
  };
  wxTEST_DIALOG(menu(207), Answer("\\section"));
  int32_t first = v->cursor.line;
  EXPECT_GT(first, 11);
  EXPECT_EQ(line_text(v->buffer, first).rfind("\\section", 0), 0u);
  EXPECT_EQ(v->cursor.col, 8);
  menu(208);  // Find Next: the next \section
  EXPECT_GT(v->cursor.line, first);
  EXPECT_EQ(line_text(v->buffer, v->cursor.line).rfind("\\section", 0), 0u);
  wxTEST_DIALOG(menu(210), Answer("5"));
  EXPECT_EQ(v->cursor.line, 4);
  EXPECT_EQ(v->cursor.col, 0);
  // A click puts the caret on the cell.
  int32_t top = v->scroll.line;
  ASSERT_EQ(v->scroll.col, 0);
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.m_x = ScrMargin + 3 * CellWidth + 1;
  click.m_y = CellHeight / 2;
  click.SetEventObject(w);
  w->ProcessWindowEvent(click);
  EXPECT_EQ(v->cursor.line, top);
  EXPECT_EQ(v->cursor.col, 3);
  // Ctrl+Tab with one page keeps it.
  wxKeyEvent tab = key(wxEVT_KEY_DOWN, WXK_TAB, 1);
  Frame->ProcessWindowEvent(tab);
  EXPECT_EQ(pages()->GetSelection(), 0);
  // Replace All, as one undo step.
  wxTEST_DIALOG(menu(209), Answer("\\section{", "\\section*{"));
  int starred = 0;
  for (int32_t i = 0; i < v->buffer->lines; i++) {
    EXPECT_EQ(line_text(v->buffer, i).find("\\section{"), std::string::npos) << i;
    if (line_text(v->buffer, i).rfind("\\section*{", 0) == 0) starred++;
  }
  EXPECT_EQ(starred, 2);
  EXPECT_EQ(status_text(), "2 replaced");
  keystroke(current_page(), 'Z', 1);  // one undo takes both back
  EXPECT_EQ(line_text(v->buffer, 28), "\\section{Ordinary Text}      % Produces section heading.  Lower-level");
  close_all();
}

// A message box of the program's, answered as given; its caption and text
// are kept.
class Told : public wxExpectModal<wxMessageDialog> {
 public:
  Told(int answer, std::string *seen) : wxExpectModal<wxMessageDialog>(answer), answer(answer), seen(seen) {}

 protected:
  int OnInvoked(wxMessageDialog *d) const override {
    *seen = d->GetTitle().ToStdString() + "|" + d->GetMessage().ToStdString();
    return answer;
  }

 private:
  int answer;
  std::string *seen;
};

// The edit core's questions reach the user as windows, not the console:
// the autosave copy a crash left is offered, and a file that does not load
// whole says so before its page refuses keys.
TEST(Opening, TheEditorsQuestionsAreAskedInWindows) {
  ASSERT_TRUE(boot());
  close_all();
  // The program's own start names the application and sets the boxes up,
  // where the test's start had already done so.
  SetMessageBoxFunction(nullptr);
  wxString vendor = wxTheApp->GetVendorName(), name = wxTheApp->GetAppName();
  Shell_Name_App(wxTheApp, "INFO: Codrel Started: ", "Codrel");
  wxTheApp->SetVendorName(vendor);
  wxTheApp->SetAppName(name);
  qtest::TempDir dir;
  std::ofstream(dir / "draft.tex") << "Old text.\n";
  std::ofstream(dir / "draft.tex-AutoSave") << "Unsaved words.\n";
  std::string seen;
  wxTEST_DIALOG(open_from(dir.path, {"draft.tex"}), Told(wxID_YES, &seen));
  EXPECT_EQ(seen.rfind("AutoRecovery Save|", 0), 0u) << seen;
  ASSERT_EQ(pages()->GetPageCount(), 1u);
  _BUFFER *b = current_page()->GetView()->buffer;
  EXPECT_EQ(line_text(b, 0), "Unsaved words.");
  close_all();

  std::ofstream(dir / "long.txt") << "start\n"
                                  << std::string(100000, 'x') << "\n";
  seen.clear();
  wxTEST_DIALOG(open_from(dir.path, {"long.txt"}), Told(wxID_OK, &seen));
  EXPECT_EQ(seen, "I can't load entire file|" + dir / "long.txt");
  ASSERT_EQ(pages()->GetPageCount(), 1u);
  EXPECT_TRUE(current_page()->GetView()->buffer->flags & BF_READONLY);
  close_all();
}

TEST(Closing, AModifiedPageAsksAndCancelKeepsIt) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "a.tex");
  sample_copy(dir, "b.tex");
  sample_copy(dir, "c.tex");
  open_from(dir.path, {"a.tex", "b.tex", "c.tex"});
  ASSERT_EQ(pages()->GetPageCount(), 3u);
  EXPECT_EQ(pages()->GetSelection(), 2);
  type_text(current_page(), "z");
  bool closed = true;
  wxTEST_DIALOG(closed = close_tab(2), wxExpectModal<wxMessageDialog>(wxID_CANCEL));
  EXPECT_FALSE(closed);
  EXPECT_EQ(pages()->GetPageCount(), 3u);

  // Ctrl+Tab on the last page wraps to the first.
  wxKeyEvent tab = key(wxEVT_KEY_DOWN, WXK_TAB, 1);
  Frame->ProcessWindowEvent(tab);
  EXPECT_EQ(pages()->GetSelection(), 0);
  EXPECT_EQ(Codrel_Current_View(), current_page()->GetView());

  // A middle click on the unselected, modified tab "b.tex": that page is
  // asked about, and No closes it.
  pages()->SetSelection(1);
  type_text(current_page(), "y");
  pages()->SetSelection(0);
  settle();
  std::string asked;
  class Ask : public wxExpectModal<wxMessageDialog> {
   public:
    Ask(std::string *text) : wxExpectModal<wxMessageDialog>(wxID_NO), text(text) {}

   protected:
    int OnInvoked(wxMessageDialog *d) const override {
      *text = d->GetMessage().ToStdString();
      return wxID_NO;
    }

   private:
    std::string *text;
  };
  // The middle button pressed and let go over the tab, as the tab bar gets it.
  wxAuiTabCtrl *bar = nullptr;
  for (wxWindow *c : pages()->GetChildren())
    if ((bar = dynamic_cast<wxAuiTabCtrl *>(c))) break;
  ASSERT_TRUE(bar);
  wxPoint at = bar->GetPage(1).rect.GetPosition() + wxPoint(8, 8);
  wxTEST_DIALOG(
      {
        for (wxEventType t : {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP}) {
          wxMouseEvent m(t);
          m.m_x = at.x;
          m.m_y = at.y;
          m.SetEventObject(bar);
          bar->ProcessWindowEvent(m);
        }
        settle();
      },
      Ask(&asked));
  EXPECT_EQ(asked, "Save the changes to b.tex?");
  ASSERT_EQ(pages()->GetPageCount(), 2u);
  EXPECT_EQ(pages()->GetPageText(0), "a.tex");
  EXPECT_EQ(pages()->GetPageText(1), "c.tex");
  EXPECT_EQ(Find_Buffer((dir / "b.tex").c_str()), nullptr);

  // Closing the window: a box for each modified buffer; Cancel keeps all.
  int boxes = 0;
  class Count : public wxExpectModal<wxMessageDialog> {
   public:
    Count(int *n, int answer) : wxExpectModal<wxMessageDialog>(answer), n(n), answer(answer) {}

   protected:
    int OnInvoked(wxMessageDialog *) const override {
      ++*n;
      return answer;
    }

   private:
    int *n, answer;
  };
  pages()->SetSelection(0);
  type_text(current_page(), "w");
  wxTEST_DIALOG(Frame->Close(), Count(&boxes, wxID_NO), Count(&boxes, wxID_CANCEL));
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(pages()->GetPageCount(), 2u);
  EXPECT_TRUE(Frame->IsShown());
  close_all();
  // With no page left an event runs without a view and clears the status.
  Frame->SetStatusText("stale", 1);
  ScrEvent(nullptr, "PENDED", 1, 0);
  EXPECT_EQ(View, nullptr);
  EXPECT_EQ(Codrel_Current_View(), nullptr);
}

// Function keys the source window leaves undefined go on to the menus'
// accelerators; the keys it takes stay there.
TEST(Editing, MenuFunctionKeysPassTheSourceWindow) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "keys.tex");
  open_from(dir.path, {"keys.tex"});
  TeXEdit *w = current_page();
  ASSERT_TRUE(w);
  // clang-format off
  struct {
    int code;
    bool passed;
  } keys[] = {{WXK_F3, true}, {WXK_F9, true}, {WXK_F10, true}, {WXK_F11, true},
              {WXK_F12, true}, {WXK_DOWN, false}, {WXK_END, false}};
  // clang-format on
  for (const auto &k : keys) {
    wxKeyEvent down = key(wxEVT_KEY_DOWN, k.code);
    down.SetEventObject(w);
    w->ProcessWindowEvent(down);
    EXPECT_EQ(down.GetSkipped(), k.passed) << k.code;
    wxKeyEvent up = key(wxEVT_KEY_UP, k.code);
    w->ProcessWindowEvent(up);
  }
  close_all();
}

// Status messages, the program's and the editing procedures', are shown
// in a field wide enough to read them.
TEST(Status, MessagesGetAWideField) {
  ASSERT_TRUE(boot());
  wxStatusBar *bar = Frame->GetStatusBar();
  for (const char *program : {"Codrel begin (Said by the editor) say end",
                              "SrcEdit begin (Said by the editor) say end"}) {
    for (int i = 0; i < bar->GetFieldsCount(); i++) bar->SetStatusText("", i);
    EXPECT_EQ(run(program), "/ok") << program;
    int field = -1;
    for (int i = 0; i < bar->GetFieldsCount(); i++)
      if (bar->GetStatusText(i) == "Said by the editor") field = i;
    ASSERT_GE(field, 0) << program;
    wxRect rect;
    ASSERT_TRUE(bar->GetFieldRect(field, rect));
    EXPECT_GE(rect.width, 300) << program << " field " << field;
  }
  // The console's idle state before any run says nothing of LaTeX.
  bar->SetStatusText("", 7);
  EXPECT_EQ(run("Codrel /consoleran false put 0 ConsoleState"), "/ok");
  EXPECT_EQ(status_text(), "");
  EXPECT_EQ(run("1 ConsoleState 0 ConsoleState"), "/ok");
  EXPECT_EQ(status_text(), "LaTeX ran without errors");
}

// The status bar says where the cursor is, as the file counts lines and
// characters however the window wraps them, and whether the text is
// saved; no field is left showing "---".
TEST(Status, TheCursorsLineAndColumnAndTheTextsState) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "status.tex");
  open_from(dir.path, {"status.tex"});
  TeXEdit *w = current_page();
  ASSERT_TRUE(w);
  _VIEW *v = w->GetView();
  // The file's line 100, past a line the window wraps.
  int32_t line = 0, count = 0;
  for (; line < v->buffer->lines && count < 99; line++)
    if (!buf_line(v->buffer, line)->softwrap) count++;
  ASSERT_LT(line, v->buffer->lines);
  ASSERT_GT(line, 99) << "a line before it wraps";
  v->cursor = {line, 2};
  Codrel_update(v);
  wxStatusBar *bar = Frame->GetStatusBar();
  EXPECT_EQ(bar->GetStatusText(1), "100:3");
  EXPECT_EQ(bar->GetStatusText(2), "");
  for (int i = 0; i < bar->GetFieldsCount(); i++) EXPECT_NE(bar->GetStatusText(i), "---") << i;
  keystroke(w, 'Q', 0);
  EXPECT_EQ(bar->GetStatusText(1), "100:4");
  EXPECT_EQ(bar->GetStatusText(2), "Modified");
  close_all();
}

// One backup a file: saves after later loads replace it, no new file
// each time.
TEST(Editing, OneBackupPerFile) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::string path = sample_copy(dir, "kept.tex");
  std::string original = read_file(path);
  for (int run = 0; run < 2; run++) {
    open_from(dir.path, {"kept.tex"});
    ASSERT_TRUE(current_page());
    type_text(current_page(), "z");
    menu(103);
    close_all();
  }
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.path.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.tex", "kept.tex.Backup"}));
  EXPECT_EQ(read_file(dir / "kept.tex.Backup"), "z" + original);
  EXPECT_EQ(read_file(path), "zz" + original);
}

// Save As offers the file's own folder and name.
class OfferedName : public wxExpectModalBase<wxFileDialog> {
 public:
  explicit OfferedName(std::string *said) : said(said) {}

 protected:
  int OnInvoked(wxFileDialog *dialog) const override {
    *said = (dialog->GetDirectory() + "|" + dialog->GetFilename()).ToStdString();
    return wxID_CANCEL;
  }
  std::string *said;
};

TEST(Editing, SaveAsOffersTheFilesName) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  sample_copy(dir, "named.tex");
  open_from(dir.path, {"named.tex"});
  ASSERT_TRUE(current_page());
  std::string said;
  wxTEST_DIALOG(menu(104), OfferedName(&said));
  EXPECT_EQ(said, dir.path + "|named.tex");
  close_all();
}

// Answers message boxes in turn, keeping what each said.

class Boxes : public wxExpectModal<wxMessageDialog> {
 public:
  Boxes(std::vector<std::string> *said, int answer)
      : wxExpectModal<wxMessageDialog>(answer), said(said), answer(answer) {}

 protected:
  int OnInvoked(wxMessageDialog *d) const override {
    said->push_back(d->GetMessage().ToStdString());
    return answer;
  }

 private:
  std::vector<std::string> *said;
  int answer;
};

// The name the Save As chooser answers.
std::string Chosen;
int choose(const wxString &, const wxString &, long, std::vector<wxString> *paths) {
  paths->push_back(wxString::FromUTF8(Chosen.c_str()));
  return 1;
}

void save_as(const std::string &path) {
  Chosen = path;
  QuilletChooser.File = choose;
  menu(104);
  QuilletChooser = {};
}

// Save As to the file's own name saves it there; to the name of another
// open file it is refused, saying why, and neither text is lost.
TEST(Editing, SaveAsToTheSameOrAnOpenName) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::string path = sample_copy(dir, "same.tex"), other = sample_copy(dir, "other.tex");
  std::string original = read_file(path);
  open_from(dir.path, {"other.tex", "same.tex"});
  ASSERT_TRUE(current_page());
  _BUFFER *b = current_page()->GetView()->buffer;
  ASSERT_STREQ(b->name, path.c_str());
  type_text(current_page(), "z");
  save_as(path);
  EXPECT_EQ(read_file(path), "z" + original);
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  EXPECT_STREQ(b->name, path.c_str());
  type_text(current_page(), "y");
  std::vector<std::string> said;
  wxTEST_DIALOG(save_as(other), Boxes(&said, wxID_OK));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Another open file has that name", 0), 0u) << said[0];
  EXPECT_EQ(read_file(other), original);
  EXPECT_EQ(read_file(path), "z" + original);
  EXPECT_STREQ(b->name, path.c_str());
  EXPECT_TRUE(b->flags & BF_MODIFIED);
  close_all();
}

// Save As to a name that cannot be written says why and moves nothing:
// the buffer keeps its name and its changes, and the next Save writes the
// file the user opened, not the one the failed Save As named.
TEST(Editing, AFailedSaveAsKeepsTheBuffersName) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  std::string path = sample_copy(dir, "mine.tex"), original = read_file(path);
  std::string target = dir / "no-such-folder/elsewhere.tex";
  open_from(dir.path, {"mine.tex"});
  ASSERT_TRUE(current_page());
  _BUFFER *b = current_page()->GetView()->buffer;
  type_text(current_page(), "z");
  std::vector<std::string> said;
  wxTEST_DIALOG(save_as(target), Boxes(&said, wxID_OK));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Can't save " + target, 0), 0u) << said[0];
  EXPECT_TRUE(b->flags & BF_MODIFIED);
  EXPECT_EQ(read_file(path), original);
  if (strcmp(b->name, path.c_str()) != 0) {
    close_all();  // a Save now would go to the failed name and ask nobody
    FAIL() << "the buffer took the name of the failed Save As: " << b->name;
  }
  menu(103);
  EXPECT_EQ(read_file(path), "z" + original);
  EXPECT_FALSE(b->flags & BF_MODIFIED);
  close_all();
}

// File > Exit asks as the close button does; a save that fails is told,
// and the close then offers to give the changes up.
TEST(Closing, ExitAsksAndAFailedSaveOffersToDiscard) {
  ASSERT_TRUE(boot());
  close_all();
  qtest::TempDir dir;
  ASSERT_EQ(mkdir((dir / "gone").c_str(), 0755), 0);
  std::string path = sample_copy(dir, "gone/lost.tex");
  std::string original = read_file(path);
  open_from(dir / "gone", {"lost.tex"});
  ASSERT_TRUE(current_page());
  type_text(current_page(), "z");
  std::vector<std::string> said;
  wxTEST_DIALOG(menu(106), Boxes(&said, wxID_CANCEL));
  ASSERT_EQ(said, std::vector<std::string>{"Save the changes to lost.tex?"});
  EXPECT_EQ(pages()->GetPageCount(), 1u);
  EXPECT_TRUE(Frame->IsShown());

  // The folder goes away: Save says so and keeps the text, modified.
  unlink(path.c_str());
  ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
  said.clear();
  wxTEST_DIALOG(menu(103), Boxes(&said, wxID_OK));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Can't save " + path + ": ", 0), 0u) << said[0];
  _BUFFER *b = current_page()->GetView()->buffer;
  EXPECT_TRUE(b->flags & BF_MODIFIED);

  // Exit, Yes: the save fails, the user is told and asked whether to give
  // the changes up; No keeps everything open.
  said.clear();
  wxTEST_DIALOG(menu(106), Boxes(&said, wxID_YES), Boxes(&said, wxID_OK), Boxes(&said, wxID_NO));
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[2], "Discard the changes to lost.tex?");
  EXPECT_EQ(pages()->GetPageCount(), 1u);
  EXPECT_TRUE(Frame->IsShown());
  // Closing the page the same way, Yes to the discard: it closes.
  said.clear();
  wxTEST_DIALOG(menu(105), Boxes(&said, wxID_YES), Boxes(&said, wxID_OK), Boxes(&said, wxID_YES));
  EXPECT_EQ(said.size(), 3u);
  EXPECT_EQ(pages()->GetPageCount(), 0u);
  close_all();
}

// The program itself: a second start hands its line to the first and ends.
TEST(Program, ASecondStartOpensItsFileInTheFirst) {
  std::string program = std::string(TILVEX_BINARY_DIR) + "/bin/codrel";
  ASSERT_EQ(access(program.c_str(), X_OK), 0);
  qtest::TempDir one, two;
  sample_copy(one, "first.tex");
  sample_copy(two, "second.tex");
  std::string log = one / "events.log";
  std::string env = "CODREL_EVENT_LOG='" + log + "' ";
  std::string start = "cd '" + one.path + "' && " + env + "exec '" + program + "' first.tex";
  int servers = ring_count("DDE server started");
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    execl("/bin/sh", "sh", "-c", start.c_str(), (char *)nullptr);
    _exit(127);
  }
  EXPECT_TRUE(wait_for([&] { return read_file(log).find("first.tex") != std::string::npos; }, 60))
      << "the first start did not open its file";
  // Its command channel listens; its event loop answers it.
  EXPECT_TRUE(wait_for([&] { return ring_count("DDE server started") > servers; }, 60));
  std::string second = "cd '" + two.path + "' && " + env + "'" + program + "' second.tex";
  EXPECT_EQ(system(second.c_str()), 0);
  EXPECT_TRUE(wait_for(
      [&] { return read_file(log).find("Open " + (two / "second.tex")) != std::string::npos; }, 30))
      << read_file(log);
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
}

TEST(Startup, TheFailureBoxEndsOnNo) {
  qtest::TempDir dir;
  for (const char *name : {"ran", "ran-yes"}) {
    std::ofstream(dir / ("messages-" + std::string(name))) << "#!/bin/sh\ntouch " << dir / name << "\n";
    chmod((dir / ("messages-" + std::string(name))).c_str(), 0755);
  }
  qtest::found_files()["Program/messages"] = dir / "messages-ran";
  wxTEST_DIALOG(Quillet_Init_Failed("Codrel"),
                wxExpectModal<wxMessageDialog>(wxID_NO).Describe("Tilvex Codrel Initialization Error"));
  // A Yes after it launches a program of its own: once that one ran, a
  // program the No had launched would have run too.
  qtest::found_files()["Program/messages"] = dir / "messages-ran-yes";
  wxTEST_DIALOG(Quillet_Init_Failed("Codrel"),
                wxExpectModal<wxMessageDialog>(wxID_YES).Describe("Tilvex Codrel Initialization Error"));
  EXPECT_TRUE(wait_for([&] { return access((dir / "ran-yes").c_str(), F_OK) == 0; }, 60));
  EXPECT_NE(access((dir / "ran").c_str(), F_OK), 0);
  qtest::found_files().erase("Program/messages");
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
