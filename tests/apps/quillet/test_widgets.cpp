// The widget operators as PostScript calls them: the table's codes, the
// operand checks, refused operators in the restricted state, caller
// buffers, menus, control bars, control texts and tree paths, and the
// owner-drawn button with its face scripts.
#include <wx/aui/auibar.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/fontenum.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <utility>
#include <vector>

#include "dlg_build.h"
#include "file_text.h"
#include "gstate.h"
#include "objtext.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "restrict.h"
#include "wait_until.h"

namespace {

const uint32_t kChild = 0x50000000u;  // WS_CHILD | WS_VISIBLE

// Starts the interpreter on the first call and keeps the answer: ok is -1 until then, so a failed
// start is not tried again and the other fixtures fail on the kept result. The widget table sits
// at index 1 of the modules, the number the operator object made in the first test relies on.
bool boot_widgets() {
  static int ok = -1;
  if (ok < 0) {
    static XPS_Module_Struct modules[3] = {{}, XPS_Widgets, {}};
    ok = PS_Init("Test", modules, 1);
    Quillet_Install_Bars();
  }
  return ok == 1;
}

using qtest::run;
using qtest::run_on_stack;
using qtest::stack;

// The sizes are compared first because the subtraction is unsigned and would wrap for a string
// shorter than its ending.
bool ends_with(const std::string &s, const std::string &t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
bool starts_with(const std::string &s, const std::string &t) { return s.compare(0, t.size(), t) == 0; }

// Writes bytes as a PostScript hexadecimal string, high digit first: the bytes 1 and 171 become
// <01AB>. This lets a test hand binary templates to the interpreter inside program text.
std::string hex(const std::vector<uint8_t> &b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s = "<";
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s + ">";
}

// Runs the event loop in several short rounds, since handling one event can queue another that a
// single yield might leave waiting.
void settle() {
  for (int i = 0; i < 5; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

// Chooser answers for the tests.
std::vector<wxString> g_paths;
// The style last given to a file or message box stub, kept so that a test can check how an
// operator translated its flags.
long g_style;
// Answers for the file dialog with the paths in g_paths. With none it returns 0, so clearing
// g_paths plays a user who cancels.
int file_answer(const wxString &, const wxString &, long style, std::vector<wxString> *paths) {
  g_style = style;
  *paths = g_paths;
  return !g_paths.empty();
}
// Takes the first of the same paths; on a cancel it returns before the caller's path is touched.
int folder_answer(const wxString &, wxString *path) {
  if (g_paths.empty()) return 0;
  *path = g_paths[0];
  return 1;
}
int g_box_answer;
// Returns the toolkit's button id that the test put into g_box_answer, so the operator's own
// translation of that id is what gets tested.
int box_answer(const wxString &, const wxString &, long style) {
  g_style = style;
  return g_box_answer;
}

// Base of the tests that need the interpreter. It puts the stubs in place of the real choosers, so
// no dialog waits for a user, and gives a test an empty list of posted lines and an empty operand
// stack, as the interpreter is shared by the whole process.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot_widgets());
    QuilletChooser = {file_answer, folder_answer, nullptr, box_answer};
    qtest::lines().clear();
    // Setting the stack pointer to 0 drops operands that an earlier test left behind, which would
    // otherwise turn up in the results of run.
    PS_VSP = 0;
  }
  void TearDown() override {
    QuilletChooser = {};
    g_paths.clear();
  }
};

TEST_F(Widgets, EveryCodeReachesItsOperatorAndTheNextIsUnregistered) {
  int n = 0;
  // The table ends at an entry with a null name. An entry's code must equal its position, so a new
  // operator put in the middle shifts the codes after it.
  for (const PS_Operator_Struct *op = PSWX_Operators; op->name; op++, n++) {
    SCOPED_TRACE(op->name);
    EXPECT_EQ(op->code, n);
    // Operators are run with an empty stack, so those taking operands stop at the stack check; the
    // rest really run. The shortest good result is "/ok", hence the length of 3 below.
    std::string got = run(op->name);
    // With no operands an operator either complains of the stack or runs.
    EXPECT_TRUE(got == "/stackunderflow" || got.size() >= 3) << got;
    EXPECT_NE(got, "/undefined") << got;
  }
  // The codes run from 0 to 68. Adding an operator means changing this count and the code 69 used
  // below, which has to stay the first unused one.
  EXPECT_EQ(n, 69);
  // An operator object of the module with the first code past the table.
  PSOBJ_Struct past = PS_MakeOperator(1, 69);
  PS_VSP = 0;
  PS_PushI(7);
  PS_PushObj(&past);
  // The 7 lies under the operator object and must still be there afterwards: the failed call takes
  // nothing but the object that exec consumed.
  EXPECT_EQ(run_on_stack("exec"), "7 /unregistered");
}

}  // namespace

namespace {

TEST_F(Widgets, OperandErrorsLeaveTheOperands) {
  // clang-format off
  struct Row {
    // The wanted text is the operand stack from the bottom up, then the error's name. An error
    // must leave the operands as they were, so a program that catches it finds them again. A
    // procedure is printed by its size, as in {size=1}-l-0, and readonly leaves no mark on a
    // string.
    const char *program, *want;
  } rows[] = {
      {"5 setcontrolfocus", "5 /stackunderflow"},
      {"5 (x) setcontrolfocus", "5 (x) /typecheck"},
      {"1 (x) (bitmaps) setmenuitem", "1 (x) (bitmaps) /typecheck"},
      {"5 (bitmaps) setmenuitem", "5 (bitmaps) /stackunderflow"},
      {"true 5 0 setcontrolcheck", "true 5 0 /typecheck"},
      {"(abc) 3 getcontrolcheck", "(abc) 3 /typecheck"},
      {"1 2 3 (x) choosecolor", "1 2 3 (x) /typecheck"},
      // Writes into a caller's string need a writable one with room.
      {"(abc) readonly 5 0 getcontroltext", "(abc) 5 0 /invalidaccess"},
      {"5 (abc) readonly getmenuitem", "5 (abc) /invalidaccess"},
      {"(T) (F) 4096 (abc) readonly choosefile", "(T) (F) 4096 (abc) /invalidaccess"},
      {"(T) (F) 0 (abc) readonly wxchoosefile", "(T) (F) 0 (abc) /invalidaccess"},
      {"(T) (abc) readonly choosefolder", "(T) (abc) /invalidaccess"},
      {"{pop} (bad) dialogresourceforall", "{size=1}-l-0 (bad) /rangecheck"},
      {"(x) 2 smartshell*", "(x) 2 /undefinedresult"},
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(run(r.program), r.want) << r.program;
}

TEST_F(Widgets, EmptyBuffersAreRangechecks) {
  // An empty string has no room for the zero byte the choosers write.
  // clang-format off
  struct Row {
    // Bar 64 is tried next to an ordinary bar because it is the number showcontrolbar uses for the
    // status bar, and its text needs the same check of the buffer.
    const char *program, *want;
  } rows[] = {
      {"0 string 5 0 getcontroltext", "() 5 0 /rangecheck"},
      {"0 string 5 64 getcontroltext", "() 5 64 /rangecheck"},
      {"5 0 string getmenuitem", "5 () /rangecheck"},
      {"(T) (F) 4096 0 string choosefile", "(T) (F) 4096 () /rangecheck"},
      {"(T) 0 string choosefolder", "(T) () /rangecheck"},
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(run(r.program), r.want) << r.program;
}

TEST_F(Widgets, ChoosersAnsweredThroughTheSeam) {
  std::string got;
  g_paths = {"/tmp/chosen.tex"};
  EXPECT_EQ(run("(Open) (TeX\\000*.tex\\000\\000) 16#1200 100 string choosefile"),
            "(/tmp/chosen.tex) true /ok");
  // The operator translates its flag word: 16#1200 reaches the toolkit as open, must exist and
  // multiple. In the next case choosefile* with 16#22 arrives as save with an overwrite prompt.
  EXPECT_EQ(g_style, wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  EXPECT_EQ(run("(Save) (All\\000*\\000) 16#22 100 string choosefile*"),
            "(/tmp/chosen.tex) true /ok");
  EXPECT_EQ(g_style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  EXPECT_EQ(run("(Any) (All|*) 16#400 100 string wxchoosefile"), "(/tmp/chosen.tex) true /ok");
  // Unlike choosefile, wxchoosefile hands its number on as the toolkit's own style, so 16#400
  // arrives unchanged.
  EXPECT_EQ(g_style, 0x400);
  EXPECT_EQ(run("(Folder) 100 string choosefolder"), "(/tmp/chosen.tex) true /ok");
  // A path longer than the buffer is refused whole: a cut one names
  // another file.
  got = run("(Open) () 16#1000 (0123456789) choosefile");
  // The path has 15 characters and the buffer 10. The buffer's first byte is left out of the
  // comparison because a chooser may already have put a zero there, as the cancelled case below
  // shows.
  EXPECT_TRUE(starts_with(got, "(Open) () 4096 (") && ends_with(got, "123456789) /rangecheck"))
      << got;
  // Sixteen bytes are enough: 15 for the path and one for the zero byte after it.
  EXPECT_EQ(run("(Open) () 16#1000 (0123456789abcdef) choosefile"),
            "(/tmp/chosen.tex) true /ok");
  g_paths.clear();
  // A cancelled chooser returns just false and no string, so the buffer is kept under the name B
  // to look at it afterwards. Its first byte has become 0 where it held the letter a.
  EXPECT_EQ(run("/B (abc) def (Open) () 16#1000 B choosefile B 0 get"), "false 0 /ok");
  EXPECT_EQ(run("(Folder) (abc) choosefolder"), "false /ok");
}

TEST_F(Widgets, MessageBoxFlagsAndResults) {
  // clang-format off
  struct Row {
    // The result depends on the buttons as well as on the answer. wxYES gives 6 for flags 0x24 but
    // 4 for flags 2, and wxOK gives 1 for 0x10 but 4 for 5. The flags combine a button set with an
    // icon: 0x24 is 4 for Yes and No, plus 0x20 for the question mark.
    int flags, answer;
    long style;
    int result;
  } rows[] = {
      {0x24, wxNO, wxYES_NO | wxICON_QUESTION, 7},
      {0x24, wxYES, wxYES_NO | wxICON_QUESTION, 6},
      {2, wxCANCEL, wxYES_NO | wxCANCEL | wxICON_NONE, 3},
      {2, wxYES, wxYES_NO | wxCANCEL | wxICON_NONE, 4},
      {0x10, wxOK, wxOK | wxICON_ERROR, 1},
      {5, wxOK, wxOK | wxCANCEL | wxICON_NONE, 4},
      {0x31, wxCANCEL, wxOK | wxCANCEL | wxICON_WARNING, 2},
  };
  // clang-format on
  for (const Row &r : rows) {
    // Set before the run, since the operator calls the stub while it executes.
    g_box_answer = r.answer;
    EXPECT_EQ(run(std::to_string(r.flags) + " (Caption) (Text) messagebox"),
              std::to_string(r.result) + " /ok")
        << r.flags;
    EXPECT_EQ(g_style, r.style) << r.flags;
  }
}

TEST_F(Widgets, RefusedInTheRestrictedStateWithTheOperandsBack) {
  const char *rows[] = {
      "(/tmp/x) deletefile",
      "(/tmp/x) (/tmp/y) renamefile",
      "(true) 0 wxExecute",
      "(ls) smartshell",
      "(ls) 1 smartshell*",
      "(/tmp/x.pdf) 0 wxLaunchDefaultApplication",
      "(http://127.0.0.1/) 0 wxLaunchDefaultBrowser",
      "(http://127.0.0.1/x) (/tmp/x) 0 wxget",
      "(/tmp/x.zip) (/tmp) 0 wxunzip",
      "0 273 20009 0 SendMessage",
      "0 273 20009 0 PostMessage",
      "0 277 8 0 PostMessage",
      "(Planted) -1 setwindowtitle",
      "(File>Planted) 9999 setmenuitem",
      "0 (Boxed) (planted) messagebox",
      "true seteditingmode",
  };
  for (const char *program : rows) {
    // The operator is the last word of a row, so cutting at the last blank leaves its operands.
    std::string operands = std::string(program).substr(0, std::string(program).rfind(' '));
    // The restricted state covers the one run. The operands are then run by themselves in the
    // normal state to learn how they print.
    PS_EnterRestricted();
    std::string got = run(program);
    PS_LeaveRestricted();
    std::string want = run(operands);
    // The last four characters, " /ok", give way to the error. For "(true) 0 wxExecute" the
    // operands print as "(true) 0 /ok", so "(true) 0 /invalidaccess" is wanted.
    want = want.substr(0, want.size() - 4) + " /invalidaccess";
    EXPECT_EQ(got, want) << program;
  }
  // One of the refused messages would have been reported by this line had it been carried out, so
  // its absence shows that the refusal came before the effect.
  EXPECT_FALSE(qtest::posted("ERROR: ", "WM_COMMAND - IDM_EXIT"));
  // Reading the interface stays allowed.
  PS_EnterRestricted();
  EXPECT_EQ(run("systemtype"), "/MacOS /ok");
  PS_LeaveRestricted();
}

// A plain TEST, without the fixture: the check reads the operator table and does not start the
// interpreter. fault receives the text that is printed when a row does not fit.
TEST(WidgetReach, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_Widgets, 0, fault, sizeof fault), 0) << fault;
}

// A PostScript string literal of any bytes.
std::string ps_string(const std::string &s) {
  std::string out = "(";
  for (char c : s) {
    // Parentheses and backslashes would end or change the literal, so they get a backslash in
    // front; other bytes go in as they are. The text a(b becomes (a\(b).
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// The programs the operators start get their words as argument vectors:
// a recorder stands in for them (and for xdg-open) and writes each
// argument on a line, then ".".
TEST_F(Widgets, ProgramsStartFromArgumentVectors) {
  qtest::TempDir dir;
  std::string log = dir / "argv", recorder = dir / "xdg-open";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" . >> '" << log << "'\n";
  chmod(recorder.c_str(), 0755);
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  // The recorder's directory goes to the front of PATH, so a lookup of xdg-open finds the recorder
  // and not a desktop's own program.
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  char cwd[4096];
  // The current directory is needed for the last row: a file name starting with a dash is handed
  // on as a full path, because the started program could take the bare name for an option.
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // One array element holding a backslash, a quote and blanks. It must arrive as one argument; if
  // it were joined and split again, the middle part would become an option of its own.
  const std::string hostile = "x\\' --gtk-module=/proc/self/cwd/lib/libevil.so z";
  // clang-format off
  struct Row {
    // args holds the expected argument lines without the closing dot. In the browser row the byte
    // 351 octal is E9 and becomes %E9, the blank becomes %20, and the angle brackets become %3C
    // and %3E.
    std::string program, args;
  } rows[] = {
      {"[" + ps_string(recorder) + " " + ps_string(hostile) + " (+3)] 0 wxExecute", hostile + "\n+3\n"},
      // A string is parted at its blanks only: quotes and backslashes stay.
      {ps_string(recorder + " a\\'b 'c d'") + " 0 wxExecute", "a\\'b\n'c\nd'\n"},
      {"(http://example.org/caf\\351 x?a=<b>) 0 wxLaunchDefaultBrowser",
       "http://example.org/caf%E9%20x?a=%3Cb%3E\n"},
      {"(-shell-escape.pdf) 0 wxLaunchDefaultApplication", std::string(cwd) + "/-shell-escape.pdf\n"},
  };
  // clang-format on
  for (const Row &r : rows) {
    // The old log goes first, or the wait below would end at once on the dot written for the row
    // before.
    unlink(log.c_str());
    std::string got = run(r.program);
    EXPECT_TRUE(got != "0 /ok" && got != "false /ok") << r.program << ": " << got;
    // The started program runs on its own, so the log may be missing or half written. The closing
    // dot marks it as complete, and the comparison waits for it.
    wait_until([&] { return ends_with(read_file(log), ".\n"); }, 30, settle);
    EXPECT_EQ(read_file(log), r.args + ".\n") << r.program;
  }
  // An address beginning with a dash could be read as an option and is refused; the operator then
  // returns false instead of raising an error.
  EXPECT_EQ(run("(-x) 0 wxLaunchDefaultBrowser"), "false /ok");
  // The printed form of the array is taken from a run of the operands alone. The number 5 is no
  // string, so the call must fail with the array and the 0 still in place.
  std::string operands = run("[(/bin/true) 5] 0");
  EXPECT_EQ(run("[(/bin/true) 5] 0 wxExecute"), operands.substr(0, operands.size() - 4) + " /typecheck");
  // The environment belongs to the whole process, so the old PATH is put back for the tests that
  // follow.
  setenv("PATH", path.c_str(), 1);
}

// The system's revision comes from the kernel itself: no shell or `uname`
// is started for it (a fake one on the PATH would answer otherwise).
TEST_F(Widgets, TheRevisionStartsNoProgram) {
  qtest::TempDir dir;
  std::string log = dir / "started", fake = dir / "uname";
  std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> '" << log << "'\necho 99.7.0\n";
  chmod(fake.c_str(), 0755);
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  int major = -1, minor = -1;
  // A release that does not begin with two numbers sets both to -1, which the formula below turns
  // into -256 + 255 = -1.
  if (sscanf(u.release, "%d.%d", &major, &minor) != 2) major = minor = -1;
  // The minor number sits above the low byte and the major number in it: release 6.8 gives 8 * 256
  // + 6 = 2054.
  EXPECT_EQ(run("revision"), std::to_string((minor << 8) + (major & 0xFF)) + " /ok");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(read_file(log), "");
}

TEST_F(Widgets, MessagesDeclinedAndHostStrings) {
  EXPECT_EQ(run("1 16 0 0 SendMessage"), "1 /ok");
  // A message that is not handled is reported with its number in hexadecimal, 16 as 0x10, and yet
  // the operator returns 1. The accepted message further down posts no line.
  EXPECT_TRUE(qtest::posted("ERROR: ", "SendMessage (1, 0x10, 0, 0); - DECLINED", 1));
  qtest::lines().clear();
  EXPECT_EQ(run("0 277 8 0 PostMessage"), "1 /ok");
  EXPECT_TRUE(qtest::lines().empty());
  // Host texts are copies PostScript cannot write into.
  IPC_Service = "Quillet-test";
  EXPECT_EQ(run("IPC-Service-Name"), "(Quillet-test) /ok");
  // dup keeps a second reference on the stack, so the refused put leaves the string twice,
  // followed by the index and the value.
  EXPECT_EQ(run("IPC-Service-Name dup 0 65 put"),
            "(Quillet-test) (Quillet-test) 0 65 /invalidaccess");
  // The program's name depends on where the test is run, so just the opening parenthesis and the
  // end of the result are compared.
  std::string got = run("progname dup 0 65 put");
  EXPECT_TRUE(ends_with(got, " 0 65 /invalidaccess")) << got;
  EXPECT_EQ(got[0], '(');
  EXPECT_EQ(run("systemtype"), "/MacOS /ok");
  EXPECT_EQ(run("true setmenubitmap"), "true /stackunderflow");
  EXPECT_EQ(run("(n) 3 setmenubitmap"), "/ok");
}

TEST_F(Widgets, GuiMappingsShareTheTables) {
  // Both tables have 258 entries: one for each of the 256 character codes and two more, the first
  // of which, at index 256, holds the text mode that TextModesTable sets.
  EXPECT_EQ(run("guimappings length exch length"), "258 258 /ok");
  // put goes to the upper of the two arrays, which is usr2gui, and writes straight into the C
  // table: the next line reads the value without any copying back.
  EXPECT_EQ(run("guimappings 65 16#263A put pop"), "/ok");
  EXPECT_EQ(usr2gui[65], 0x263A);
  EXPECT_EQ(run("guimappings exch pop 65 get"), "9786 /ok");
  // The table serves the whole process, so the entry is set back to mapping 65 to itself.
  usr2gui[65] = 65;
  // Nothing past the tables.
  EXPECT_TRUE(ends_with(run("guimappings 258 0 put"), " 258 0 /rangecheck"));
}

TEST_F(Widgets, FontFacesOnlyMonospacedAndExitStops) {
  int want = 0;
  // Builds the expected count from the toolkit's own list of faces. The break counts a face once
  // even if its name holds two of the words.
  for (const wxString &f : wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, false))
    for (const char *m : {"Courier", "Monaco", "ProFont", "Mono"})
      if (f.Contains(m)) {
        want++;
        break;
      }
  ASSERT_GT(want, 0) << "no monospaced face installed";
  // The procedure gets a face name, drops it and adds one to the counter below it, so the final
  // number is the count of faces visited. The flag makes no difference to that count.
  EXPECT_EQ(run("0 {pop 1 add} false wxfontfaceforall"), std::to_string(want) + " /ok");
  EXPECT_EQ(run("0 {pop 1 add} true wxfontfaceforall"), std::to_string(want) + " /ok");
  // exit inside the procedure ends the enumeration after the first face and counts as success.
  EXPECT_EQ(run("0 {pop 1 add exit} true wxfontfaceforall"), "1 /ok");
  // An error of the procedure is the operator's, the stack as it left it.
  EXPECT_EQ(run("0 {pop 1 add nosuchname} true wxfontfaceforall"), "1 /undefined");
}

}  // namespace

namespace {

// Adds a main frame to the interpreter, for operators that work on bars, menus and dialogs. The
// PostScript handlers it defines append their arguments to an array, through which a test sees the
// events that reached PostScript.
class WithFrame : public Widgets {
 protected:
  void SetUp() override {
    // The base comes first because the handlers defined below need a running interpreter. InitBars
    // follows, so the new frame starts with no bars left from another test.
    Widgets::SetUp();
    InitBars();
    frame = new MyFrame(nullptr, wxID_ANY, "Widgets", wxDefaultPosition, wxSize(900, 600),
                        wxDEFAULT_FRAME_STYLE);
    wxTheFrame = frame;
    frame->Show();
    settle();
    // Events and tooltips arrive in PostScript and are written down.
    qtest::ps("/Log 40 array def /LogN 0 def"
              "/Note { Log LogN 3 -1 roll put /LogN LogN 1 add def } def"
              "/Menu { (Menu) Note Note } def"
              "/ControlBar { (ControlBar) Note Note Note } def"
              "/ConsoleState { (ConsoleState) Note Note } def"
              "/ControlBarTips { pop dup 7 eq { pop (&Bold &tip) } { pop } ifelse } def");
  }
  void TearDown() override {
    // Destroying a frame just queues it for deletion, so the global pointer and the bar table are
    // cleared right away, and settle then lets the toolkit do the deleting.
    frame->Destroy();
    wxTheFrame = nullptr;
    InitBars();
    settle();
    Widgets::TearDown();
  }
  // The events PostScript received, oldest first.
  std::string log() {
    // Pushes the logged entries onto the stack, turning numbers into strings on the way, so that
    // run prints them as one row of parenthesised texts.
    std::string out = run("Log 0 LogN getinterval {dup type /stringtype eq {} {10 string cvs} ifelse} forall");
    // Drops the " /ok" that run puts at the end.
    return out.substr(0, out.size() - 4);
  }
  MyFrame *frame = nullptr;
};

// Builds a dialog template with one sample of the kinds a toolbar treats differently. The empty
// Static items stand for separators. extra is added to the window style, so a caller can switch on
// the bits that setcontrolbar acts on.
std::vector<uint8_t> toolbar_template(uint32_t extra) {
  dlg::Template t;
  t.style = 0x40000000u | extra;
  t.point_size = 8;
  t.items = {{"Static", "", 0xFFFF, 0, 0, 4, 10, kChild, {}},
             {"Button", "Go", 7, 0, 0, 30, 12, kChild, {}},
             {"Static", "", 0xFFFF, 0, 0, 4, 10, kChild, {}},
             {"Button", "Wrap", 8, 0, 0, 40, 12, kChild | 3, {}},
             {"ComboBox", "", 9, 0, 0, 40, 100, kChild, {}},
             {"Edit", "42", 10, 0, 0, 30, 12, kChild | 0x1004, {}},
             {"TVX:Button", "BHelp.txt", 11, 0, 0, 16, 16, kChild, {}},
             {"Button", "OK", 1, 0, 0, 30, 12, kChild, {}}};
  return dlg::build(t);
}

TEST_F(WithFrame, ToolbarFromTemplateAndItsCommands) {
  std::vector<uint8_t> b = toolbar_template(0x00020000u | 0x20u);
  // The two bits are cleared in the caller's bytes.
  qtest::ps("/T " + hex(b) + " def");
  // The style is stored low byte first, so 0x20 lies in byte 0 and 0x20000 in byte 2. Reading 64
  // and 0 afterwards shows both bits gone, while 0x40 in byte 0 is kept.
  EXPECT_EQ(run("T 3 setcontrolbar T 0 get T 2 get"), "64 0 /ok");
  EXPECT_EQ(CtrlBar[3].kind, 11);
  EXPECT_TRUE(qtest::posted("WARNING: ", "Force Bar Adjustment by WS_GROUP", 1));
  EXPECT_TRUE(qtest::posted("WARNING: ", "Force Bar Alignment by DS_LOCALEDIT", 1));
  wxAuiToolBar *tb = wxDynamicCast(CtrlBar[3].window, wxAuiToolBar);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(frame->Manager().GetPane(tb).name, "toolbar_3");
  EXPECT_EQ(frame->Manager().GetPane(tb).dock_direction, wxAUI_DOCK_BOTTOM);
  // With these style bits the bar is docked at the bottom and stays hidden until showcontrolbar is
  // called.
  EXPECT_FALSE(frame->Manager().GetPane(tb).IsShown());
  EXPECT_EQ(run("true 3 showcontrolbar 3 isshownpanel"), "true /ok");
  // No separator before the first item; the help item makes no tool.
  ASSERT_GE(tb->GetToolCount(), 6u);
  EXPECT_NE(tb->FindToolByIndex(0)->GetKind(), wxITEM_SEPARATOR);
  EXPECT_EQ(tb->FindTool(11), nullptr);
  // The OK button's id 1 is held in the toolbar as 5100. Its command below is turned back, so
  // PostScript sees 1.
  EXPECT_NE(tb->FindTool(5100), nullptr);
  wxTextCtrl *edit = wxDynamicCast(tb->FindWindow(10), wxTextCtrl);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->IsMultiLine());
  // The tip comes from the ControlBarTips procedure, which answers "&Bold &tip" for control 7; the
  // ampersands are taken out before the text is shown.
  EXPECT_EQ(tb->FindWindow(7)->GetToolTipText(), "Bold tip");
  wxChoice *choice = wxDynamicCast(tb->FindWindow(9), wxChoice);
  ASSERT_NE(choice, nullptr);

  // A tool's command, a right click on tool 7, OK's id mapped back.
  wxCommandEvent click(wxEVT_BUTTON, 7);
  click.SetEventObject(tb->FindWindow(7));
  tb->FindWindow(7)->ProcessWindowEvent(click);
  EXPECT_EQ(AdjustRect[0], 0);
  wxAuiToolBarEvent right(wxEVT_AUITOOLBAR_RIGHT_CLICK, 7);
  right.SetEventObject(tb);
  tb->ProcessWindowEvent(right);
  // A tool's command with OK's id.
  wxCommandEvent ok(wxEVT_MENU, 5100);
  ok.SetEventObject(tb);
  tb->ProcessWindowEvent(ok);
  // A menu command and the console's states.
  wxCommandEvent menu(wxEVT_MENU, 5101);
  frame->ProcessWindowEvent(menu);
  // This id is not passed on: the log below holds (5101) and no entry for 5102.
  wxCommandEvent past(wxEVT_MENU, 5102);
  frame->ProcessWindowEvent(past);
  // Raised for the console events and lowered again right after them. The ids 5999, 6000 and 6001
  // arrive as the states 0, 1 and 2.
  PS_Ready = 1;
  for (int id : {5999, 6000, 6001}) {
    wxCommandEvent state(wxEVT_MENU, id);
    frame->ProcessWindowEvent(state);
  }
  PS_Ready = 0;
  // For a bar event the log holds the bar's number and then the control's. The right click on tool
  // 7 is told from a left one by 500 being added, giving 507.
  EXPECT_EQ(log(), "(ControlBar) (3) (7) (ControlBar) (3) (507) (ControlBar) (3) (1) (Menu) (5101) "
                   "(ConsoleState) (0) (ConsoleState) (1) (ConsoleState) (2)");

  // Greyed out, not hidden; redefining from the same bytes gives kind 1.
  EXPECT_EQ(run("false 8 3 setcontrolvisible"), "/ok");
  EXPECT_FALSE(tb->GetToolEnabled(8));
  EXPECT_EQ(run("T 3 setcontrolbar"), "/ok");
  EXPECT_EQ(CtrlBar[3].kind, 1);
  EXPECT_TRUE(qtest::posted("INFO: wxCreateToolbarIndirect - ", "DESTROY PREVIOUS TOOLBAR", 3));
  // The first call cleared the two bits in T, so the same string now gives a bar that is docked at
  // the top and shown at once.
  EXPECT_EQ(frame->Manager().GetPane(CtrlBar[3].window).dock_direction, wxAUI_DOCK_TOP);
  EXPECT_TRUE(frame->Manager().GetPane(CtrlBar[3].window).IsShown());
  settle();
  // The picture is saved in the home directory and its path printed, so the toolbar can also be
  // looked at.
  std::string shot = std::string(getenv("HOME")) + "/toolbar.png";
  EXPECT_TRUE(qtest::snapshot(frame, shot));
  printf("screenshot: %s\n", shot.c_str());
}

TEST_F(WithFrame, SetControlBarKeepsItsOwnCopy) {
  std::vector<uint8_t> b = toolbar_template(0);
  // setcontrolbar can clear bits in its template, so a read-only string is refused and no bar is
  // made. How the binary string prints is taken from a run of the string alone.
  EXPECT_EQ(run(hex(b) + " readonly 4 setcontrolbar"),
            hex(b).substr(0, 0) + run(hex(b)).substr(0, run(hex(b)).size() - 4) + " 4 /invalidaccess");
  EXPECT_EQ(CtrlBar[4].window, nullptr);
  // The template's string is freed by the restore; the bar is not.
  EXPECT_EQ(run("save " + hex(b) + " 4 setcontrolbar restore"), "/ok");
  ASSERT_NE(CtrlBar[4].window, nullptr);
  // The bar must hold the template's bytes itself: the string they came from was made after save
  // and is gone since the restore.
  EXPECT_EQ(CtrlBar[4].tmpl, b);
  EXPECT_EQ(run("true 4 showcontrolbar (vmreclaim) pop"), "/ok");
  // Allocates and frees again where the lost template may have been, so a bar still pointing there
  // would read changed bytes when shown.
  EXPECT_EQ(run("save 200 string pop restore true 4 showcontrolbar"), "/ok");
  EXPECT_TRUE(frame->Manager().GetPane(CtrlBar[4].window).IsShown());
  EXPECT_EQ(run("4 controlwindow 0 ne"), "true /ok");
  // Number 64 means the status bar in showcontrolbar, but controlwindow has no window to give for
  // it and returns 0.
  EXPECT_EQ(run("64 controlwindow"), "0 /ok");
  EXPECT_EQ(run("false 64 showcontrolbar"), "/ok");
  EXPECT_FALSE(frame->GetStatusBar() && frame->GetStatusBar()->IsShown());
  EXPECT_EQ(run("true 64 showcontrolbar"), "/ok");
}

// A panel of controls as bar 5, made directly.
struct Panel {
  wxFrame *window;
  wxTextCtrl *text;
  wxChoice *choice;
  wxComboBox *combo;
  wxListBox *list;
  wxCheckBox *three, *two;
  wxTreeCtrl *tree;
  wxStaticText *label;
  // The controls get the ids 20 to 27, which the tests pass with bar number 5. There is no
  // destructor, so a test must destroy the window and clear CtrlBar[5].window itself, or the table
  // keeps a dead pointer.
  explicit Panel(wxWindow *parent) {
    window = new wxFrame(parent, wxID_ANY, "Panel");
    text = new wxTextCtrl(window, 20, "");
    choice = new wxChoice(window, 21);
    combo = new wxComboBox(window, 22, "", wxDefaultPosition, wxDefaultSize, 0, nullptr);
    list = new wxListBox(window, 23);
    three = new wxCheckBox(window, 24, "Three", wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
    two = new wxCheckBox(window, 25, "Two");
    tree = new wxTreeCtrl(window, 26, wxDefaultPosition, wxSize(200, 200), wxTR_DEFAULT_STYLE);
    label = new wxStaticText(window, 27, "L");
    CtrlBar[5].window = window;
  }
};

TEST_F(WithFrame, TextModesTable) {
  Panel p(frame);
  // clang-format off
  struct Row {
    // The mode decides how bytes become text. A leading FF FE marks 16-bit text, low byte first,
    // in modes 0 and 1. Mode 3 uses one byte for a character and reads back with a zero byte
    // inside the buffer, so 4 bytes hold "Hel" and the zero.
    int mode;
    std::string bytes;  // what PostScript sets
    wxString shown;     // what the control shows
    // With 4 bytes "café" comes back as "caf": the last letter takes two bytes and just one is
    // left. In the same way "été" is cut to three bytes.
    int buffer;         // capacity read back with
    std::string back;   // the bytes read back
  } rows[] = {
      {0, "caf\xc3\xa9 na\xc3\xafve", wxString::FromUTF8("café naïve"), 100, "caf\xc3\xa9 na\xc3\xafve"},
      // Never half a character when the buffer is short.
      {0, "caf\xc3\xa9", wxString::FromUTF8("café"), 4, "caf"},
      {0, std::string("\xff\xfe" "A\0", 4), "A", 100, "A"},
      {1, std::string("\xff\xfe" "A\0", 4), "A", 100, "A"},
      {2, "\xc3\xa9t\xc3\xa9", wxString::FromUTF8("été"), 100, "\xc3\xa9t\xc3\xa9"},
      {2, "\xc3\xa9t\xc3\xa9", wxString::FromUTF8("été"), 4, "\xc3\xa9t"},
      {3, "Hello", "Hello", 4, std::string("Hel\0", 4)},
      {3, "\xe9", wxString::FromUTF8("é"), 10, std::string("\xe9\0", 2)},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode);
    // The mode is read from entry 256 of the tables, one for each direction, so both are set to
    // the row's mode.
    usr2gui[256] = gui2usr[256] = (uint16_t)r.mode;
    SetBarText(5, 20, (const uint8_t *)r.bytes.data(), (int)r.bytes.size(), 0);
    EXPECT_EQ(p.text->GetValue(), r.shown);
    // The fill value is neither text nor zero, so a zero byte the call failed to write would be
    // noticed.
    std::vector<uint8_t> buf(r.buffer, 0xAA);
    int n = GetBarText(5, 20, buf.data(), r.buffer, 0);
    size_t shown = r.back.size();
    EXPECT_EQ(std::string((char *)buf.data(), shown), r.back);
    if (r.mode == 0 || r.mode == 2) {
      EXPECT_EQ(n, (int)r.back.size());
    }
  }
  // The mode is global and is set back to 0, which the operator calls below rely on.
  usr2gui[256] = gui2usr[256] = 0;
  // 16-bit units: the first three and a zero unit from a buffer of 4.
  p.text->SetValue("Hello");
  // Eight bytes make four 16-bit units; one of them goes to the closing zero, which leaves three
  // characters.
  EXPECT_EQ(run("8 string cvu 20 5 getcontroltext length"), "3 /ok");
  EXPECT_EQ(run("10 string 20 5 getcontroltext"), "(Hello) /ok");
  // A non-ASCII label through the operators.
  EXPECT_EQ(run("(Gr\\303\\274\\303\\237e) 27 5 setcontroltext 20 string 27 5 getcontroltext"),
            run("(Gr\\303\\274\\303\\237e)"));
  p.window->Destroy();
  CtrlBar[5].window = nullptr;
}

TEST_F(WithFrame, ListsChecksAndThreeStates) {
  Panel p(frame);
  for (const char *t : {"alpha", "beta", "gamma"}) {
    EXPECT_EQ(run(std::string("(") + t + ") 21 5 addcontroltext"), "/ok");
    EXPECT_EQ(run(std::string("(") + t + ") 22 5 addcontroltext"), "/ok");
    EXPECT_EQ(run(std::string("(") + t + ") 23 5 addcontroltext"), "/ok");
  }
  EXPECT_EQ(p.choice->GetStringSelection(), "alpha");  // the first one added
  // The start of an entry is enough to select it in a choice: "gam" picks gamma.
  EXPECT_EQ(run("(gam) 21 5 setcontroltext 20 string 21 5 getcontroltext"), "(gamma) /ok");
  // A text that matches no entry is reported in a posted line, while the operator itself succeeds.
  EXPECT_EQ(run("(zzz) 21 5 setcontroltext"), "/ok");
  EXPECT_TRUE(qtest::posted("ERROR: wxChoice Not Set Value ", "zzz", 5));
  EXPECT_EQ(run("(beta) 23 5 setcontroltext 20 string 23 5 getcontroltext"), "(beta) /ok");
  // Adding an empty string empties the list instead of adding a blank entry; the tree test uses
  // the same rule to start afresh.
  EXPECT_EQ(run("() 23 5 addcontroltext"), "/ok");
  EXPECT_EQ(p.list->GetCount(), 0u);
  EXPECT_EQ(run("(X) 27 5 addcontroltext"), "/ok");
  EXPECT_TRUE(qtest::posted("ERROR: Unsupported AddBarText: ", "X", 2));
  struct Row {
    // state is what is set and want what is read back. State 5 becomes 2, the third state, on
    // control 24, but plain 1 on control 25, which has two states. The label 27 has no check and
    // reads 0.
    int id, state, want;
  } rows[] = {{24, 5, 2}, {24, 1, 1}, {24, 0, 0}, {25, 5, 1}, {25, 0, 0}, {27, 1, 0}};
  for (const Row &r : rows)
    EXPECT_EQ(run(std::to_string(r.state) + " " + std::to_string(r.id) + " 5 setcontrolcheck " +
                  std::to_string(r.id) + " 5 getcontrolcheck"),
              std::to_string(r.want) + " /ok")
        << r.id << " " << r.state;
  EXPECT_EQ(run("false 20 5 enablecontrol"), "/ok");
  EXPECT_FALSE(p.text->IsEnabled());
  // A control or a bar that does not exist is ignored when set and reads as 0; neither is an
  // error.
  EXPECT_EQ(run("1 99 5 setcontrolcheck 99 5 getcontrolcheck 1 -1 getcontrolcheck"), "0 0 /ok");
  p.window->Destroy();
  CtrlBar[5].window = nullptr;
}

// The listing of the panel's tree, each path in parentheses.
std::string tree_listing() {
  // The empty procedure leaves the paths on the stack, and the brackets collect them into L. They
  // are then fetched one at a time, so long paths do not have to fit into one result.
  qtest::ps("/L [ {} 26 5 controltextforall ] def");
  int n = atoi(qtest::ps("L length 10 string cvs").c_str());
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? " (" : "(") + qtest::ps("L " + std::to_string(i) + " get") + ")";
  return out;
}

TEST_F(WithFrame, TreePathsRoundTrip) {
  Panel p(frame);
  // Two such elements make a path of 301 characters, a test for fixed buffers on the way in and
  // out.
  std::string long_el(150, 'x');
  std::string deep = "a>b>c>d>e>f>g>h>i";
  for (const std::string &path :
       {std::string("A>B"), std::string("a>C"), std::string(">A>D"), std::string("A>B"),
        std::string(">X"), long_el + ">" + long_el, deep})
    EXPECT_EQ(run("(" + path + ") 26 5 addcontroltext"), "/ok") << path;
  // A 16-bit path is read by its length.
  EXPECT_EQ(run("<0055003E0056> cvu 26 5 addcontroltext"), "/ok");
  // Kept as the pattern: after the tree is emptied and filled from its own listing, a second
  // listing must be the same text.
  std::string listing = tree_listing();
  std::string want = "[(A) (A>B) (A>B) (A>C) (>A>D) (U) (U>V) (>X) (a) (a>b) (a>b>c) (a>b>c>d) "
                     "(a>b>c>d>e) (a>b>c>d>e>f) (a>b>c>d>e>f>g) (a>b>c>d>e>f>g>h) "
                     "(a>b>c>d>e>f>g>h>i) (" +
                     long_el + ") (" + long_el + ">" + long_el + ")] /ok";
  (void)want;
  std::string first = run("[ {} 26 5 controltextforall ] length");
  // Re-adding the listing rebuilds the same tree with the same states.
  EXPECT_EQ(run("[ {} 26 5 controltextforall ] () 26 5 addcontroltext {26 5 addcontroltext} forall"),
            "/ok");
  std::string again = tree_listing();
  EXPECT_EQ(again, listing);
  // The leading > is the item's state and not an empty first element, and it has to survive the
  // round trip.
  EXPECT_NE(listing.find("(>X)"), std::string::npos) << listing;
  // The deep path was added as a>b>c but found the existing A and B, as names are matched without
  // regard to case. The spelling first used is kept.
  EXPECT_NE(listing.find("(A>B>c>d>e>f>g>h>i)"), std::string::npos) << listing;
  EXPECT_NE(listing.find("(" + long_el + ">" + long_el + ")"), std::string::npos);
  // Two B under one A (case-insensitive A), D with state 1.
  EXPECT_NE(listing.find("(A>B>c>d>e>f>g>h>i) (A>B) (A>C) (>A>D)"), std::string::npos) << listing;
  EXPECT_NE(listing.find("(U>V)"), std::string::npos) << listing;
  // The selection path of a deep item begins at the empty root.
  wxTreeItemId item = AddItemToTree(p.tree, "a>b>c>d>e>f>g>h>j", p.tree->GetRootItem(), 0);
  p.tree->SelectItem(item);
  // Reading the control gives the path of the selected item. The hidden root contributes an empty
  // name, hence the > in front, which is not a state here.
  EXPECT_EQ(run("100 string 26 5 getcontroltext"), "(>A>B>c>d>e>f>g>h>j) /ok");
  // A listing procedure's error stops it; the operator succeeds.
  EXPECT_EQ(run("0 {pop 1 add nosuchname} 26 5 controltextforall"), "1 /ok");
  // Control 20 is a text field. The operator still succeeds, and the posted line is the sign that
  // nothing was listed.
  EXPECT_EQ(run("{} 20 5 controltextforall"), "/ok");
  EXPECT_TRUE(qtest::posted("ERROR: BarTextForAll do not support other then TreeCtrl", "", 3));
  p.window->Destroy();
  CtrlBar[5].window = nullptr;
}

TEST_F(WithFrame, MenusFromPaths) {
  // The same path with two ids makes two items: the id tells items apart, not the label.
  EXPECT_EQ(run("(&File>&Open\\tCtrl+O) 101 setmenuitem (&File>&Open\\tCtrl+O) 102 setmenuitem"),
            "/ok");
  wxMenuBar *bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(qtest::posted("INFO: Added menu: ", "&File", 2));
  EXPECT_NE(bar->FindItem(101), nullptr);
  EXPECT_NE(bar->FindItem(102), nullptr);
  // @1 gives a position counted from 0. Sub is put between the two Open items, and "@1" without a
  // name then finds that same submenu, so both leaves end up in it.
  EXPECT_EQ(run("(&File>&Save) 103 setmenuitem (&File>Sub@1>Leaf) 104 setmenuitem"
                "(&File>@1>Leaf2) 105 setmenuitem"),
            "/ok");
  wxMenu *file = bar->GetMenu(bar->FindMenu("File"));
  EXPECT_EQ(file->FindItemByPosition(1)->GetItemLabelText(), "Sub");
  EXPECT_EQ(file->FindItemByPosition(1)->GetSubMenu()->GetMenuItemCount(), 2u);
  // Replacing Sub with a plain item would lose its leaves, so this is refused with a posted line
  // and no PostScript error.
  EXPECT_EQ(run("(&File>Sub) 106 setmenuitem"), "/ok");
  EXPECT_TRUE(qtest::posted("ERROR: Replacing submenu by simple item isn't supported.", "", 1));
  // A line feed separates; > is then text.
  EXPECT_EQ(run("(Edit\\nA>B) 107 setmenuitem 50 string 107 exch getmenuitem"), "(A>B) /ok");
  // The About item takes the toolkit's id once.
  EXPECT_EQ(run("(&Help>&About Quillet) 190 setmenuitem (&Help>About again) 191 setmenuitem"),
            "/ok");
  // The first About item goes into the menu under wxID_ABOUT, and its own number is remembered
  // here. The second finds the place taken and keeps 191.
  EXPECT_EQ(Menu_About_ID, 190);
  EXPECT_NE(bar->FindItem(wxID_ABOUT), nullptr);
  EXPECT_NE(bar->FindItem(191), nullptr);
  // Cleared because the variable outlives the frame, and a later About item would otherwise not
  // get the toolkit's id.
  Menu_About_ID = 0;
  // A plain item becomes a check item in place.
  EXPECT_EQ(run("true 103 checkmenuitem"), "/ok");
  // Position 3 is where Save stood, after Open, Sub and the second Open. Turning it into a check
  // item must not move it or change its id.
  EXPECT_EQ(file->FindItemByPosition(3)->GetId(), 103);
  EXPECT_TRUE(file->FindItemByPosition(3)->IsCheckable());
  EXPECT_TRUE(file->FindItemByPosition(3)->IsChecked());
  EXPECT_EQ(run("0 103 enablemenuitem"), "/ok");
  EXPECT_FALSE(bar->IsEnabled(103));
  EXPECT_EQ(run("1 999 enablemenuitem"), "/ok");
  EXPECT_TRUE(qtest::posted("WARNING: attempt to enable item which doesn't exist ",
                            "id=999, flag=1", 4));
  // Context menus by exact name; labels never cut inside a character.
  EXPECT_EQ(run("(>Ctx>Caf\\303\\251) 120 setmenuitem 4 string 120 exch getmenuitem"),
            "(Caf) /ok");
  // The label is five bytes long in UTF-8, so this buffer just holds it, while the 4 bytes above
  // stop before the two-byte letter.
  EXPECT_EQ(run("5 string 120 exch getmenuitem length"), "5 /ok");
  EXPECT_NE(Find_PopUp_Menu("Ctx"), nullptr);
  EXPECT_EQ(Find_PopUp_Menu("ctx"), nullptr);
  // The number of a deleted item reads as an empty label, not as an error.
  EXPECT_EQ(run("120 deletemenuitem 10 string 120 exch getmenuitem"), "() /ok");
  // A path naming just the context menu, with id 0, removes its items; the menu itself can still
  // be found.
  EXPECT_EQ(run("(>Ctx) 0 setmenuitem"), "/ok");
  EXPECT_EQ(Find_PopUp_Menu("Ctx")->GetMenuItemCount(), 0u);
}

TEST_F(WithFrame, DialogOperatorsReachTheModalDialog) {
  dlg::Template t;
  t.point_size = 9;
  t.items = {{"Button", "OK", 1, 10, 10, 40, 14, kChild | 1, {}}};
  std::string tmpl = hex(dlg::build(t));
  // A malformed template is refused before a window is made.
  EXPECT_TRUE(ends_with(run("<0102> {pop} dialog"), " {size=1}-l-0 /rangecheck"));
  for (const char *op : {"dialog", "dialog*"}) {
    // Static, so that the function below can set it without capturing anything. It is reset to -1
    // for both operators, a value that would fail either check if the function did not run.
    static int32_t kept;
    kept = -1;
    // The operator does not return while the dialog is open, so the click is queued beforehand.
    // The dialog's own event loop runs this function, which waits for the window and then presses
    // OK.
    wxTheApp->CallAfter([] {
      wait_until([] { return wxTheDialog != nullptr; }, 30, [] { wxYield(); });
      if (!wxTheDialog) return;
      // Taken while the dialog is open, as that is when the two operators differ.
      kept = DS_Size;
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(wxTheDialog->FindWindow(wxID_OK));
      wxTheDialog->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
    });
    EXPECT_EQ(run("5 dict begin /Mine 1 def " + tmpl + " { pop Mine pop } " + op + " end"),
              "true /ok")
        << op;
    // dialog* keeps the caller's dictionary stack for the handlers.
    if (std::string(op) == "dialog") {
      // dialog runs with an empty dictionary stack, so names from the caller's dictionaries are
      // not on it.
      EXPECT_EQ(kept, 0);
    } else {
      EXPECT_GT(kept, 2);
    }
  }
}

TEST_F(WithFrame, StatusBarButtons) {
  frame->SetStatusBar(new MyStatusBar(frame, 7, 100));
  // Takes the button's id, its label and its tooltip. The count covers the buttons shown, so
  // hiding this one brings it back to 0.
  EXPECT_EQ(run("4711 (T&Go) (Go now) showalarmbutton alarmbuttoncount"), "1 /ok");
  TVXButton *b = wxDynamicCast(frame->GetStatusBar()->FindWindow(4711), TVXButton);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetToolTipText(), "Go now");
  EXPECT_EQ(run("4711 hidealarmbutton alarmbuttoncount"), "0 /ok");
}

// ---- the owner-drawn button ----

int g_clicked;
// Receives a button's command event and keeps its id, which tells a left click from a right one.
struct ClickSink : wxEvtHandler {
  void On(wxCommandEvent &e) { g_clicked = e.GetId(); }
};

// Packs a pixel as red, green and blue from the high byte down, so it can be compared with a
// number such as 0xFF0000.
uint32_t pixel(const wxImage &im, int x, int y) {
  return (uint32_t)im.GetRed(x, y) << 16 | im.GetGreen(x, y) << 8 | im.GetBlue(x, y);
}

TEST_F(WithFrame, ButtonKindsAndFaces) {
  // clang-format off
  struct Row {
    // The first letter selects the kind. A capital T, C or Q gives a raised button with a border
    // of 4, while S has 2 in either case. An unknown letter like Q still makes a button, and one
    // line is posted for it.
    const char *label;
    int border;
  } rows[] = {{"THello", 4}, {"tHello", 2}, {"S10 10 m", 2}, {"s1 2 m", 2}, {"C0,0,255", 4},
              {"Qfoo", 4}};
  // clang-format on
  for (const Row &r : rows) {
    TVXButton b(frame, 900, r.label, wxDefaultPosition, wxSize(30, 24), 0);
    EXPECT_EQ(b.Border(), r.border) << r.label;
    EXPECT_EQ(IsCapital(r.label), r.border == 4) << r.label;
    EXPECT_EQ((b.GetWindowStyle() & wxBU_AUTODRAW) != 0, r.border == 4) << r.label;
  }
  EXPECT_TRUE(qtest::posted("ERROR: Unknown OWNERDRAW Button: ", "Qfoo", 1));
  // A swatch: red inside a black outline, on a 20 x 20 raised button.
  TVXButton swatch(frame, 901, "C255,0,0", wxDefaultPosition, wxSize(20, 20), 0);
  wxImage face = swatch.GetBitmapLabel().ConvertToImage();
  // The border is taken off on both sides: 20 - 2 * 4 = 12. The script buttons below have a border
  // of 2, so 54 becomes 50.
  ASSERT_EQ(face.GetWidth(), 12);
  EXPECT_LT(pixel(face, 0, 0), 0x200000u);  // black, give or take the edge's smoothing
  EXPECT_LT(pixel(face, 11, 6), 0x200000u);
  EXPECT_EQ(pixel(face, 6, 6), 0xFF0000u);
  // A script face that fills the whole face black.
  TVXButton full(frame, 902, "S100 w 0 100 h 0 100 m 100 100 r", wxDefaultPosition,
                 wxSize(54, 54), 0);
  face = full.GetBitmapLabel().ConvertToImage();
  ASSERT_EQ(face.GetWidth(), 50);
  EXPECT_EQ(pixel(face, 25, 25), 0x000000u);
  EXPECT_EQ(pixel(face, 2, 47), 0x000000u);
  // Half the face in a colour: the bottom half stays the see-through grey.
  TVXButton half(frame, 903, "S255 0 0 c 100 w 0 100 h 0 50 m 100 50 r", wxDefaultPosition,
                 wxSize(54, 54), 0);
  face = half.GetBitmapLabel().ConvertToImage();
  // The face is 50 pixels high for 100 script units, so the painted half covers rows 0 to 24. Row
  // 10 lies in it, and row 40 lies in the untouched part.
  EXPECT_EQ(pixel(face, 25, 10), 0xFF0000u);
  EXPECT_TRUE(face.HasMask());
  EXPECT_TRUE(face.IsTransparent(25, 40));
  // Drawing a face borrows the interpreter's graphics state; no driver may stay behind in it once
  // the face is done.
  EXPECT_EQ(GC.driver, nullptr);
  // The mnemonic letter, capital and blue, in the bottom right corner.
  TVXButton mn(frame, 904, "S&x", wxDefaultPosition, wxSize(44, 44), 0);
  EXPECT_EQ(mn.Mnemonic(), 'x');
  face = mn.GetBitmapLabel().ConvertToImage();
  int blue = 0;
  // The face is 40 x 40, so this is its bottom right quarter. Clearly blue pixels are counted and
  // not compared one by one, since a letter's exact shape depends on the font.
  for (int y = 20; y < 40; y++)
    for (int x = 20; x < 40; x++) blue += face.GetBlue(x, y) > face.GetRed(x, y) + 100;
  EXPECT_GT(blue, 3);
  // An ampersand at the end has no letter after it, so there is no mnemonic.
  TVXButton last(frame, 905, "Sabc&", wxDefaultPosition, wxSize(44, 44), 0);
  EXPECT_EQ(last.Mnemonic(), 0);
}

// A face script draws with its face's size as the page's, through the seam
// the page view fills, and hands the page's size back when done.
std::vector<std::pair<int32_t, int32_t>> g_swaps;
int32_t g_page[2];
// Plays the page view's part: it exchanges the page's size with the caller's. The values are noted
// before the exchange, so the list shows what the caller passed in.
void record_swap(int32_t *width, int32_t *height) {
  g_swaps.emplace_back(*width, *height);
  std::swap(g_page[0], *width);
  std::swap(g_page[1], *height);
}

TEST_F(WithFrame, AFaceScriptBorrowsThePageSize) {
  QuilletUI_Seams kept = QuilletUI, ui = QuilletUI;
  ui.Swap_Page_Size = record_swap;
  QuilletUI_SetSeams(ui);
  g_swaps.clear();
  g_page[0] = 850;
  g_page[1] = 1100;
  TVXButton full(frame, 906, "S100 w 0 100 h 0 100 m 100 100 r", wxDefaultPosition,
                 wxSize(54, 54), 0);
  // The old seams go back before the checks, so a failing one cannot leave the recorder in place
  // for later tests.
  QuilletUI_SetSeams(kept);
  wxImage face = full.GetBitmapLabel().ConvertToImage();
  // One call on the way in and one on the way out. The first brings the face's size, and the
  // second brings back the 850 and 1100 that the first handed over.
  ASSERT_EQ(g_swaps.size(), 2u);
  EXPECT_EQ(g_swaps[0], std::make_pair((int32_t)face.GetWidth(), (int32_t)face.GetHeight()));
  EXPECT_EQ(g_swaps[1], std::make_pair(int32_t{850}, int32_t{1100}));
  EXPECT_EQ(g_page[0], 850);
  EXPECT_EQ(g_page[1], 1100);
  // Without a page view the face draws all the same.
  TVXButton alone(frame, 907, "S100 w 0 100 h 0 100 m 100 100 r", wxDefaultPosition,
                  wxSize(54, 54), 0);
  EXPECT_EQ(pixel(alone.GetBitmapLabel().ConvertToImage(), 25, 25), 0x000000u);
}

TEST_F(WithFrame, ReleaseIsTheClickRightAddsFiveHundred) {
  TVXButton b(frame, 1003, "THi", wxDefaultPosition, wxSize(40, 30), 0);
  ClickSink sink;
  b.Bind(wxEVT_BUTTON, &ClickSink::On, &sink);
  // clang-format off
  struct Row {
    wxEventType type;
    // The id expected in the command event, with 0 for no event. A button reports on release: 1003
    // for the left one and 1003 + 500 = 1503 for the right one.
    int want;
  } rows[] = {{wxEVT_LEFT_DOWN, 0}, {wxEVT_LEFT_UP, 1003}, {wxEVT_RIGHT_DOWN, 0},
              {wxEVT_RIGHT_UP, 1503}, {wxEVT_MOTION, 0}};
  // clang-format on
  for (const Row &r : rows) {
    // Reset for each row, as the press and motion rows are checked by this staying 0.
    g_clicked = 0;
    wxMouseEvent m(r.type);
    m.SetEventObject(&b);
    b.ProcessWindowEvent(m);
    settle();
    EXPECT_EQ(g_clicked, r.want) << r.type;
  }
  // sink was declared after b and is destroyed before it, so the binding is removed while both
  // still exist.
  b.Unbind(wxEVT_BUTTON, &ClickSink::On, &sink);
}

TEST_F(WithFrame, HostileFaceScriptsDrawWithoutRunningOrCrashing) {
  // A font caption holding PostScript tokens, in a scripted dialog's table.
  dlg::Template t;
  t.point_size = 9;
  // The first two items act as a font table, with the font's name after the line feed. One name
  // carries PostScript that would define Ran if it were executed as program text, and the other is
  // 300 characters long.
  t.items = {{"Static", "x\n/Times findfont pop /Ran true def /Times", 1001, 0, 0, 0, 0, kChild, {}},
             {"Static", std::string("y\n") + std::string(300, 'N'), 1002, 0, 0, 0, 0, kChild, {}},
             {"Button", "OK", 1, 10, 10, 40, 14, kChild | 1, {}}};
  std::vector<uint8_t> b = dlg::build(t);
  PSOBJ_Struct none{};
  PSDialog *d = new PSDialog(frame, b.data(), b.size(), none, none);
  ASSERT_TRUE(d->ok());
  // The scripts use those fonts, coordinates of 1e30, 36 numbers before one command, unknown
  // commands and numbers out of the usual range.
  const char *scripts[] = {
      "1001 12 F 72 105 s",
      "1002 12 F",
      "5 5 h 10 10 m 10 10 r",
      "1e30 1e30 m 1e30 1e30 r -1e30 4 m",
      ("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 "
       "34 35 36 s"),
      "1 2 q 3 4 m 10m 999 9 F a 300 -5 70000 c t tail",
  };
  for (const char *s : scripts) {
    // The face is drawn while the button is constructed, so creating the button is the whole test
    // of a script.
    TVXButton button(d, 950, wxString("S") + s, wxDefaultPosition, wxSize(40, 30), 0);
    EXPECT_EQ(GC.driver, nullptr) << s;
  }
  // where finds no Ran in the dictionaries on the stack, so the tokens in the font's name were
  // taken as a name and not run.
  EXPECT_EQ(run("/Ran where"), "false /ok");
  EXPECT_TRUE(qtest::posted("WARNING: Wrong Script command: "));
  // "10m" is the number 10, which F then takes as its font id.
  EXPECT_TRUE(qtest::posted("ERROR: Unspecified Font: ", "10", 1));
  d->Destroy();
}

}  // namespace

// The tests create windows and run event loops, so the toolkit has to be started around them.
int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
