// The event bridge, the key and id maps, the command line and the timer's
// autosave and messages-state work, against the real interpreter.
#include <locale.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include <wx/defs.h>
#include <wx/frame.h>
#include <wx/intl.h>

#include "edit.h"
#include "edit_shell.h"
#include "objtext.h"
#include "plat_shell.h"
#include "quillet_test.h"
#include "wait_until.h"

namespace {

// Shell callbacks append here in call order, so a test can compare the whole sequence and catch a
// step that is extra, absent or out of order. It is a global, like Nest and Popups, because the
// callbacks are captureless lambdas turned into plain function pointers.
std::vector<std::string> Calls;
std::function<void()> Nest;
int Popups;

// testnest runs the test's nested events from inside a procedure.
const PS_Operator_Struct Test_Operators[] = {{0, "testnest"}, {0, nullptr}};
// The table holds a single operator, so the operator number is ignored. Nest runs while the outer
// ScrEvent is still executing its procedure, which is what makes the events it sends nested. The 0
// reports no PostScript error.
int Test_Exec(int, exec_Trace_Struct *, PSOBJ_Struct *) {
  if (Nest) Nest();
  return 0;
}
XPS_Module_Struct Modules[3] = {
    {}, {Test_Operators, nullptr, Test_Exec, nullptr, nullptr, nullptr, nullptr}, {}};

bool Boot() {
  // The interpreter is started once per process and the outcome is kept: -1 means not tried yet. A
  // failed start is remembered too, so later tests stop at their own assertion and do not start it
  // again.
  static int ok = -1;
  if (ok < 0) ok = PS_Init("Test", Modules, 1);
  return ok == 1;
}

// Joins the operands bottom first with single spaces and pops nothing; an empty stack gives "".
// Callers reset PS_VSP themselves.
std::string Stack() {
  std::string s;
  for (int32_t i = 0; i < PS_VSP; i++) s += std::string(i ? " " : "") + PS_objtext(PS_VStack[i]);
  return s;
}

// A name's value as text.
std::string Value(const char *name) {
  // Clears the operand stack before and after, so whatever the caller had there is lost. The name
  // is executed, not just looked up: a number pushes itself, a procedure would run.
  PS_VSP = 0;
  PS_exec_String(name);
  std::string s = Stack();
  PS_VSP = 0;
  return s;
}

// What the procedure saw: its stack as text.
std::string Seen() {
  PS_VSP = 0;
  // aload pushes the elements and then the array itself, which pop removes. With Seen = [5 7] the
  // stack reads "5 7"; an empty array gives "".
  PS_exec_String("Seen aload pop");
  std::string s = Stack();
  PS_VSP = 0;
  return s;
}

// Slots not assigned below stay null because of the value initialisation. The canned answers (12
// pages, the caret rectangle, the widened selection) come back in the tests' expected values.
EditShell_Struct Recorder() {
  EditShell_Struct s{};
  s.update = [](_VIEW *) { Calls.push_back("update"); };
  s.Kill_All_PopUps = [] { return Popups; };
  s.RestartTeX = [] {
    // The flag's value at the moment of the call is logged, so a test can tell that the engine
    // counts as running during the restart even though the flag is 0 again afterwards.
    Calls.push_back("RestartTeX " + std::to_string(TeXIsRunning));
    return 1;
  };
  s.Sync_DVI = [](int32_t f) { Calls.push_back("Sync_DVI " + std::to_string(f)); };
  s.DVI_PageCount = [] { return 12; };
  s.Clear_PageCache = [](const char *why, int32_t p) {
    Calls.push_back(std::string("Clear_PageCache ") + why + " " + std::to_string(p));
  };
  s.DVIRefreshRect = [](int32_t, int32_t, int32_t w, int32_t h) {
    Calls.push_back("DVIRefreshRect " + std::to_string(w) + " " + std::to_string(h));
  };
  s.CaretRect = [](_VIEW *, int32_t r[4]) {
    r[0] = 10, r[1] = 20, r[2] = 2, r[3] = 15;
    return 1;
  };
  // Moves the start to column 0 and the end one column right, leaving the lines alone: columns 4
  // to 9 become 0 to 10.
  s.buf_extend_selection = [](_BUFFER *, int32_t *l1, int32_t *c1, int32_t *, int32_t *c2) {
    Calls.push_back("extend");
    *c1 = 0;
    *c2 += 1;
    return 1;
  };
  return s;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Boot());
    // Static, so that the address handed over is still valid when the test body sends its events,
    // after SetUp has returned.
    static EditShell_Struct shell = Recorder();
    Edit_SetShell(&shell);
    ScrEvent_Reset();
    Calls.clear();
    qtest::lines().clear();
    Nest = nullptr;
    Popups = 0;
    // These are process-wide globals: a value left by one test would make the next one's events be
    // ignored, remapped or treated as busy.
    Paint_Level = InPrinting = TeXIsRunning = Clock_Show = Menu_About_ID = 0;
    View_Src = nullptr;
    // "count array astore" packs the whole operand stack into one array, so Seen shows operands
    // left from before the event as well as its own arguments. Log appends a decimal digit to Got,
    // which records both order and number of runs: 1, 2, 3 give 123. Fails divides by zero to
    // raise an error.
    PS_exec_String("/Probe { count array astore /Seen exch def } def "
                   "/Menu { count array astore /Seen exch def } def "
                   "/CommandLine { count array astore /Seen exch def } def "
                   "/Log { Got 10 mul add /Got exch def } def "
                   "/Got 0 def /Outer { testnest } def /Fails { 1 0 idiv } def "
                   "/KeyDown { pop pop } def");
    PS_VSP = 0;
  }
  void TearDown() override { Edit_SetShell(nullptr); }
};

TEST_F(Bridge, KindsPrepareTheStacks) {
  PS_exec_String("clear 99");
  // Overwrites the second dictionary on purpose, so the check below passes only if the event
  // itself puts customdict back.
  PS_Dict_Stack[1] = PS_userdict;
  // The number after the name packs two things: the tens digit is the kind and the units digit the
  // argument count. So 12 is kind 1 with two integers, 2 is kind 0 with two, and 23 is kind 2 with
  // three strings, of which two are pushed.
  EXPECT_EQ(ScrEvent(nullptr, "Probe", 12, 5, 7), 0);
  EXPECT_EQ(Seen(), "99 5 7") << "kind 1 keeps the stack";
  EXPECT_EQ(PS_Dict_Stack[1], PS_customdict) << "and puts customdict second";

  PS_exec_String("clear 99");
  EXPECT_EQ(ScrEvent(nullptr, "Probe", 2, 5, 7), 0);
  EXPECT_EQ(Seen(), "5 7") << "kind 0 clears it";

  EXPECT_EQ(ScrEvent(nullptr, "Probe", 23, (intptr_t) "one", (intptr_t) "two", 3), 0);
  EXPECT_EQ(Seen(), "(one) (two)") << "strings push at most two";
  EXPECT_EQ(ScrEvent(nullptr, "Probe", 6, 1, 2, 3, 4), 0);
  EXPECT_EQ(Seen(), "1 2 3 4") << "integers at most four";

  EXPECT_EQ(ScrEvent(nullptr, "Fails", 0), ScrEvent(nullptr, "Fails", 0));
  EXPECT_NE(ScrEvent(nullptr, "Fails", 0), 0) << "the procedure's error comes back";
  EXPECT_EQ(Calls.back(), "update") << "and the refresh still runs";
}

TEST_F(Bridge, EventTextIsCopiedIntoVM) {
  std::string text = "first";
  ASSERT_EQ(ScrEvent(nullptr, "Probe", 21, (intptr_t)text.c_str()), 0);
  // The new text has the same length and so overwrites the same storage. Had the event kept the
  // pointer, Seen would give (XXXXX).
  text.assign("XXXXX");
  EXPECT_EQ(Seen(), "(first)");
}

TEST_F(Bridge, WindowTypeFollowsTheSender) {
  _BUFFER buffer{};
  _VIEW view{};
  view.buffer = &buffer;
  buffer.lines = 3;
  struct Row {
    _VIEW *view;
    uint32_t flags;
    const char *type;
  } rows[] = {{nullptr, 0, "/Preview"}, {&view, BF_TEXSOURCE, "/Text"}, {&view, 0, "/Service"}};
  // The sender decides the type: no view gives Preview, a view gives Text or Service depending on
  // BF_TEXSOURCE in its buffer's flags. In the first row the flags play no part, since no view
  // leads to the buffer.
  for (const Row &r : rows) {
    buffer.flags = r.flags;
    ScrEvent(r.view, "Probe", 0);
    PS_VSP = 0;
    PS_exec_String("statusdict /WindowType get");
    EXPECT_EQ(Stack(), r.type);
    PS_VSP = 0;
  }
  EXPECT_EQ(buffer.minline, 3) << "the event's changes are counted from the end";
}

TEST_F(Bridge, NestedEventsArePendedAndReplayed) {
  // Three nested integer events (keys while a dialog runs): each runs once,
  // in order, before update; none is lost.
  Nest = [] {
    // The 1 tells the sender that the event did not run now. It is stored, and its procedure runs
    // after the outer one has finished.
    EXPECT_EQ(ScrEvent(nullptr, "Log", 11, 1), 1);
    EXPECT_EQ(ScrEvent(nullptr, "Log", 11, 2), 1);
    EXPECT_EQ(ScrEvent(nullptr, "Log", 11, 3), 1);
    Calls.push_back("inside");
  };
  PS_exec_String("/Got 0 def");
  EXPECT_EQ(ScrEvent(nullptr, "Outer", 0), 0);
  EXPECT_EQ(Value("Got"), "123");
  // One "update" for four events: the replayed ones share the outer event's refresh and add none
  // of their own.
  EXPECT_EQ(Calls, (std::vector<std::string>{"inside", "update"}));
  EXPECT_TRUE(qtest::posted("WARNING: Suspend nested event ", "Log", 4));

  // A nested string event is refused with its name, never stored.
  Nest = [] { EXPECT_EQ(ScrEvent(nullptr, "CommandLine", 21, (intptr_t) "x"), 1); };
  // An empty Seen set beforehand tells "never ran" apart from a value left by an earlier event.
  PS_exec_String("/Seen [] def");
  EXPECT_EQ(ScrEvent(nullptr, "Outer", 0), 0);
  EXPECT_TRUE(qtest::posted("ERROR: Can't handle nested event: ", "CommandLine", 1));
  EXPECT_EQ(Seen(), "");

  // A "PENDED" event with nothing waiting does nothing.
  Calls.clear();
  // Lower case here and upper case in the frame's handler below: this name is matched without
  // regard to case, unlike "Menu".
  EXPECT_EQ(ScrEvent(nullptr, "pended", 1, 0), 0);
  EXPECT_TRUE(qtest::posted("WARNING: Ignored absent pended event ", "", 4));
  EXPECT_TRUE(Calls.empty());
}

TEST_F(Bridge, PopupsClosedFirstReplayThroughTheFrame) {
  wxFrame frame(nullptr, wxID_ANY, "test");
  wxTheFrame = &frame;
  int replays = 0;
  // The queued event carries the number of the pended one as its id, and handing that back with
  // "PENDED" is what runs it. Without a bound handler the stored events would stay waiting.
  frame.Bind(wxEventTypeTag<wxCommandEvent>(PENDED_EVENT), [&](wxCommandEvent &e) {
    replays++;
    ScrEvent(nullptr, "PENDED", 1, e.GetId());
  });
  // A non-zero answer from Kill_All_PopUps changes the route: stored events are posted to
  // wxTheFrame and not replayed before the outer ScrEvent returns. Got therefore stays 0 until the
  // pending events are processed, then becomes 7 and 78.
  Popups = 1;
  Nest = [] {
    ScrEvent(nullptr, "Log", 11, 7);
    ScrEvent(nullptr, "Log", 11, 8);
  };
  PS_exec_String("/Got 0 def");
  EXPECT_EQ(ScrEvent(nullptr, "Outer", 0), 0);
  EXPECT_EQ(Value("Got"), "0") << "it waits for the frame's event";
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(replays, 2);
  EXPECT_EQ(Value("Got"), "78");
  // The frame is a local object, so the global pointer must be dropped before it goes out of
  // scope.
  wxTheFrame = nullptr;
}

TEST_F(Bridge, GuardsIgnoreEventsButCountActivity) {
  struct Row {
    int32_t *flag;
    const char *where;
  } rows[] = {{&Paint_Level, "Paint"}, {&InPrinting, "Print"}};
  for (const Row &r : rows) {
    *r.flag = 1;
    // Starts well above zero so that the reset can be seen: an ignored event runs no procedure and
    // no refresh, yet still counts as user activity and holds back the idle save.
    Quillet_App.idle_clock = 1500;
    PS_exec_String("/Seen [] def");
    EXPECT_EQ(ScrEvent(nullptr, "Probe", 1, 5), 0);
    EXPECT_EQ(Seen(), "");
    EXPECT_EQ(Quillet_App.idle_clock, 0);
    EXPECT_TRUE(qtest::posted("WARNING: Ignore event inside ", r.where, 4));
    *r.flag = 0;
  }
  EXPECT_TRUE(Calls.empty()) << "no refresh";
}

TEST_F(Bridge, AboutIsRemappedOnlyForMenu) {
  Menu_About_ID = 321;
  ScrEvent(nullptr, "Menu", 1, 5014);
  EXPECT_EQ(Seen(), "321");
  // The remapping compares the name exactly. "Menu" turns 5014 into Menu_About_ID, here 321, while
  // "menu" is another procedure and gets 5014 unchanged.
  PS_exec_String("/menu { count array astore /Seen exch def } def");
  ScrEvent(nullptr, "menu", 1, 5014);
  EXPECT_EQ(Seen(), "5014");
}

TEST_F(Bridge, ForcedRefreshRestartsTheEngine) {
  // ForceRefresh is the engine's, set from PostScript once its operators land.
  Nest = [] { ForceRefresh = 1; };
  // The request is raised inside the procedure and acted on after the ordinary update. The order
  // matters: restart, synchronise, clear the cache up to page 12 (the recorder's page count), then
  // repaint.
  ScrEvent(nullptr, "Outer", 0);
  EXPECT_EQ(Calls, (std::vector<std::string>{"update", "RestartTeX 1", "Sync_DVI 1",
                                             "Clear_PageCache RestartTeX 12",
                                             "DVIRefreshRect 0 0"}));
  EXPECT_EQ(TeXIsRunning, 0);
  Calls.clear();
  // With the engine already running, the restart and the synchronisation are skipped with a
  // message, but the page cache is still cleared and the view repainted.
  Nest = [] {
    ForceRefresh = 1;
    TeXIsRunning = 1;
  };
  ScrEvent(nullptr, "Outer", 0);
  TeXIsRunning = 0;
  EXPECT_TRUE(qtest::posted("ERROR: RestartTeX is skipped because of processor is busy ...", "", 5));
  EXPECT_EQ(Calls, (std::vector<std::string>{"update", "Clear_PageCache RestartTeX 12",
                                             "DVIRefreshRect 0 0"}));
}

TEST_F(Bridge, KeyDownSetsThePopupPlaceAndExceptionsAreCaught) {
  AdjustRect[0] = 0;
  ScrEvent(nullptr, "KeyDown", 2, 65, 0);
  EXPECT_EQ(AdjustRect[0], 0) << "cleared after the procedure";
  Set_Caret_AdjustRect(nullptr);
  // A set flag, then left, right, top and bottom, worked out from the caret's x, y, width and
  // height: 10, 10 + 2 = 12, 20, 20 + 15 = 35.
  EXPECT_EQ(std::vector<int32_t>(AdjustRect, AdjustRect + 5), (std::vector<int32_t>{1, 10, 12, 20, 35}));
  Reset_AdjustRect();

  static EditShell_Struct throwing = Recorder();
  // The exception is thrown while the popup place is being set, before it could reach any
  // PostScript code. ScrEvent must contain it, return 0 and still refresh.
  throwing.CaretRect = [](_VIEW *, int32_t *) -> int { throw std::runtime_error("caret"); };
  Edit_SetShell(&throwing);
  EXPECT_EQ(ScrEvent(nullptr, "KeyDown", 2, 65, 0), 0);
  EXPECT_TRUE(qtest::posted("ERROR: *Captured exception in the event ", "", 5));
  EXPECT_EQ(Calls.back(), "update");
}

TEST_F(Bridge, SelectionAdjustmentRunsNoProcedure) {
  _BUFFER buffer{};
  _VIEW source{};
  source.buffer = &buffer;
  source.rstart = {2, 4};
  source.rend = {2, 9};
  View_Src = &source;
  PS_exec_String("/KeyUp { /Seen [ (ran) ] def } def /Seen [] def");
  // Kind 3 does not run the named procedure: it widens the selection of View_Src through the
  // shell's buf_extend_selection. KeyUp would have put (ran) into Seen.
  EXPECT_EQ(ScrEvent(nullptr, "KeyUp", 32, 1, 2), 0);
  EXPECT_EQ(Seen(), "");
  EXPECT_EQ(source.rstart.col, 0);
  EXPECT_EQ(source.rend.col, 10);
  EXPECT_TRUE(qtest::posted("Adjust Selection: ", "[End]", 1));
  source.rend = source.rstart;  // an empty selection is left alone
  Calls.clear();
  ScrEvent(nullptr, "KeyUp", 32);
  EXPECT_EQ(Calls, std::vector<std::string>{"update"});
  View_Src = nullptr;
}

// The engine's and the font maker's work come through the shell's seam:
// headless without the editor's part, a program's answer once installed,
// and run between events only: a poll inside a paint comes again after it.
int g_engine_works, g_fonts_works;

TEST_F(Bridge, TheEnginesWorkComesThroughItsSeamBetweenEvents) {
  QuilletEngine_SetSeams({});
  // A copy taken while the defaults are in place, since the next SetSeams changes QuilletEngine
  // itself. The tests below compare against it.
  const QuilletEngine_Seams headless = QuilletEngine;
  for (void (*slot)(void) : {headless.Engine_Work, headless.Fonts_Work, headless.Engine_End})
    ASSERT_NE(slot, nullptr) << "a headless slot is empty";
  Quillet_Engine_Poll();
  Quillet_Fonts_Poll();
  QuilletEngine.Engine_End();

  g_engine_works = g_fonts_works = 0;
  QuilletEngine_SetSeams({[] { g_engine_works++; }, [] { g_fonts_works++; }, nullptr});
  EXPECT_EQ(QuilletEngine.Engine_End, headless.Engine_End) << "a null answer keeps the headless one";
  Quillet_Engine_Poll();
  Quillet_Fonts_Poll();
  EXPECT_EQ(g_engine_works, 1);
  EXPECT_EQ(g_fonts_works, 1);
  Paint_Level = 1;
  Quillet_Engine_Poll();
  EXPECT_EQ(g_engine_works, 1) << "no engine work inside a paint";
  Paint_Level = 0;
  // wxYield inside the condition turns the event loop, which the postponed poll needs to arrive.
  // The count goes from 1 to 2 without another call from the test.
  EXPECT_TRUE(wait_until([] { wxYield(); return g_engine_works == 2; }, 10))
      << "the poll put off comes again after the paint";
  QuilletEngine_SetSeams({});
  Quillet_Engine_Poll();
  EXPECT_EQ(g_engine_works, 2);
}

TEST(Maps, KeysAndDialogIds) {
  // clang-format off
  struct Row {
    // Two ranges move as blocks and keep their offsets: WXK_START + 6 gives 128 + 6 = 134, and
    // WXK_SPECIAL20 gives 137 + 19 = 156. The codes in the last two rows pass through unchanged.
    int in, out;
  } keys[] = {{WXK_START, 128},      {WXK_START + 6, 134}, {WXK_WINDOWS_MENU, 223},
              {WXK_SPECIAL1, 137},   {WXK_SPECIAL1 + 7, 144}, {WXK_SPECIAL20, 156},
              {8, 8},                {127, 127},           {65, 65},
              {200, 200}};
  // clang-format on
  for (const Row &r : keys) EXPECT_EQ(Key(r.in), r.out) << r.in;
  qtest::lines().clear();
  EXPECT_EQ(Key(0), 0);
  EXPECT_TRUE(qtest::posted("ERROR: ZERO Key: ", "Key(0/0) -> 0", 5));
  // 1 and 2 become the toolkit's wxID_OK (5100) and wxID_CANCEL (5101); 3 is returned as it is.
  EXPECT_EQ(WXID(1), 5100);
  EXPECT_EQ(WXID(2), 5101);
  EXPECT_EQ(WXID(3), 3);
}

TEST(CommandLine, JoinsQuotesAndKeepsEverything) {
  const wchar_t *two[] = {L"quillet", L"a b", L"c"};
  // The program's own name is dropped and an argument is quoted when it contains a space. An empty
  // argument gets no quotes and leaves just its separator, hence " x" below.
  EXPECT_EQ(Command_Line(3, two), "\"a b\" c");
  const wchar_t *none[] = {L"quillet"};
  EXPECT_EQ(Command_Line(1, none), "");
  const wchar_t *empty[] = {L"quillet", L"", L"x"};
  EXPECT_EQ(Command_Line(3, empty), " x");
  std::wstring wide(5000, L'\u00e9');
  const wchar_t *big[] = {L"quillet", wide.c_str()};
  std::string line = Command_Line(2, big);
  // Each of the 5000 characters takes two bytes in UTF-8.
  EXPECT_EQ(line.size(), 10000u) << "never cut";

  ASSERT_TRUE(Boot());
  ScrEvent_Reset();
  std::string long_line(5000, 'q');
  // The distinct tail makes a line cut anywhere before its end fail the comparison.
  long_line += "end";
  PS_exec_String("/CommandLine { /Cmd exch def } def");
  EXPECT_EQ(Parse_Command_Line(long_line.c_str()), 0);
  EXPECT_EQ(qtest::ps("Cmd"), long_line);
  EXPECT_TRUE(qtest::posted("Received Cmd: "));
}

TEST(Timer, AutosaveClocksAndClamps) {
  Edit_SetShell(nullptr);
  Quillet_App_Struct &a = Quillet_App;
  struct Row {
    int32_t delay, idle, want_delay, want_idle;
  } clamps[] = {{5, 0, 20, 1}, {20, -3, 20, 1}, {30, 2, 30, 2}};
  for (const Row &r : clamps) {
    a.AutoSave = 1;
    a.AutoSaveDelay = r.delay;
    a.IdleSaveDelay = r.idle;
    // Starting raises too small delays to their minimum, 20 for the save and 1 for the idle save,
    // and leaves larger ones alone. The values are written back into the structure.
    std::string said = Quillet_Autosave_Start();
    EXPECT_EQ(a.AutoSaveDelay, r.want_delay);
    EXPECT_EQ(a.IdleSaveDelay, r.want_idle);
    EXPECT_EQ(said.substr(0, 15), "Enabled, delay ");
  }
  a.counters = nullptr;
  // Idle: the save comes on the third tick and both clocks restart.
  a.AutoSaveDelay = 20;
  // A tick adds 500 ms, and a save is due once a clock has passed its delay, not when it reaches
  // it. Two ticks give 1000, still not past 1 s; the third saves.
  a.IdleSaveDelay = 1;
  a.save_clock = a.idle_clock = 0;
  Quillet_Timer_Tick();
  Quillet_Timer_Tick();
  EXPECT_EQ(a.idle_clock, 1000);
  Quillet_Timer_Tick();
  EXPECT_EQ(a.idle_clock, 0);
  EXPECT_EQ(a.save_clock, 0);
  EXPECT_EQ(a.AutoSave, 1);
  // Busy: events keep the idle clock low; the save comes on the 41st tick.
  int ticks = 0;
  do {
    // Zeroing the idle clock before every tick leaves the save clock alone to come due: 40 ticks
    // make exactly 20 s, so the 41st saves. The bound of 100 ends the loop if no save comes.
    ResetAutosaveTimer();
    Quillet_Timer_Tick();
    ticks++;
  } while (a.save_clock != 0 && ticks < 100);
  EXPECT_EQ(ticks, 41);
  // Off: no file is saved, and on the same clocks the texts being edited
  // go to their recovery copies.
  a.AutoSave = 0;
  a.save_clock = a.idle_clock = 0;
  Quillet_Timer_Tick();
  Quillet_Timer_Tick();
  EXPECT_EQ(a.idle_clock, 1000);
  Quillet_Timer_Tick();
  EXPECT_EQ(a.idle_clock, 0);
  EXPECT_EQ(a.save_clock, 0);
  EXPECT_EQ(a.AutoSave, 0);
  qtest::lines().clear();
  Quillet_Activate(1);
  EXPECT_TRUE(qtest::posted("INFO: Quillet is now- ", "Activated", 2));
}

TEST(Timer, TheToolkitTimerTicksEveryHalfSecond) {
  Edit_SetShell(nullptr);
  Quillet_App.counters = nullptr;
  Quillet_App.AutoSave = 1;
  Quillet_App.AutoSaveDelay = 20;
  // Both delays lie far beyond three ticks, so no save restarts save_clock, from which the ticks
  // are counted.
  Quillet_App.IdleSaveDelay = 100;
  Quillet_App.save_clock = Quillet_App.idle_clock = 0;
  // Three ticks counted against the monotonic clock: a half-second timer
  // brings the third no sooner than 1.5 s after its start however fast
  // the machine is (a 5 ms one within 15 ms); a loaded machine only makes
  // them later, and ticks that never come are the test's timeout.
  auto ticks = [] { return Quillet_App.save_clock / QUILLET_TICK_MS; };
  auto start = std::chrono::steady_clock::now();
  Quillet_Timer_Start();
  while (ticks() < 3) {
    // The timer's events are delivered only while the loop turns; the short sleep keeps the wait
    // from spinning.
    wxYield();
    usleep(10000);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int counted = (int)ticks();
  Quillet_Timer_Stop();
  EXPECT_GE(seconds, 1.2) << counted << " ticks";
  EXPECT_LE(counted, 4) << "one tick a turn of the event loop at most";
}

TEST(Timer, MessagesStateFollowsTheCounters) {
  ASSERT_TRUE(Boot());
  ScrEvent_Reset();
  Edit_SetShell(nullptr);
  // Appends the reported state as a digit: 1 for the warning, 2 for the error, 0 once both are
  // cleared, so 1, 12, 120. A call repeated on an unchanged tick would add a digit, such as 11
  // after the second warning tick.
  PS_exec_String("/States 0 def /$MessagesState { States 10 mul add /States exch def } def");
  uint32_t counters[4] = {};
  Quillet_App.AutoSave = 0;
  Quillet_App.counters = counters;
  Quillet_App.messages_state = 0;
  Quillet_Timer_Tick();
  counters[2] = 1;  // a warning
  Quillet_Timer_Tick();
  Quillet_Timer_Tick();
  counters[3] = 1;  // then an error
  Quillet_Timer_Tick();
  counters[2] = counters[3] = 0;
  Quillet_Timer_Tick();
  Quillet_Timer_Tick();
  EXPECT_EQ(Value("States"), "120");
  // The array is local, so the timer must not keep a pointer to it after the test.
  Quillet_App.counters = nullptr;
}

TEST(Startup, UTF8CharactersSurviveALocaleReset) {
  setlocale(LC_CTYPE, "C");
  std::string name = plat_keep_utf8_ctype();
  EXPECT_GT(MB_CUR_MAX, 1u) << name;
  // Back to the single-byte locale, so that Quillet_Init_Locale has to bring UTF-8 back by itself
  // and cannot lean on the call above.
  setlocale(LC_CTYPE, "C");
  wxLocale *english = Quillet_Init_Locale();
  EXPECT_GT(MB_CUR_MAX, 1u) << "whether or not English is installed";
  const wchar_t *arg[] = {L"quillet", L"caf\u00e9"};
  EXPECT_EQ(Command_Line(2, arg), "caf\xc3\xa9");
  // The caller owns the locale object. It is deleted last because its destructor restores the
  // previous locale, and the conversion above needs this one.
  delete english;
}

TEST(Startup, PlatformSetsTheMasterWindow) {
  EXPECT_EQ(Quillet_Init_Platform(0, 1234), 1);
  EXPECT_STREQ(getenv("TILVEXMASTERWINDOW"), "1234");
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
