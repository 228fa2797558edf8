// The executor, error signalling and the entry points, on an interpreter
// started with the system's start-up code.
#include <string.h>

#include <fstream>

#include "filekind.h"
#include "findel.h"
#include "ps_env.h"
#include "restrict.h"
#include "scanner.h"
#include "vm.h"

namespace {

struct Exec : ::testing::Test {
  // The interpreter is started once and shared by the tests, and the flag keeps a repeated run of
  // the suite from starting it again. A failed ASSERT returns before the flag is set, so the next
  // call tries again.
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(), 1);
    }
    started = true;
  }
  // The stacks are emptied first, newerror is cleared so that an earlier error is not taken for a
  // new one, and messages go last so that nothing from the preparation remains. Definitions are
  // not undone here, so tests that replace handlers put them back themselves.
  void SetUp() override {
    PS_VSP = 0;
    Reset_PS();
    PS_exec_String("$error /newerror false put");
    psenv::messages().clear();
  }
  // The operand stack as text, bottom first.
  static std::string stack() {
    std::string s;
    for (int32_t i = 0; i < PS_VSP; i++) {
      char buf[32];
      // Types other than integer and boolean are written as their type number in angle brackets,
      // so an expected text such as "<8> 1" checks the kind of object but not its contents.
      const PSOBJ_Struct &o = PS_VStack[i];
      if (PS_TYPE(o) == PST_INTEGER)
        snprintf(buf, sizeof buf, "%d", o.value.i);
      else if (PS_TYPE(o) == PST_BOOLEAN)
        snprintf(buf, sizeof buf, "%s", o.value.i ? "true" : "false");
      else
        snprintf(buf, sizeof buf, "<%d>", PS_TYPE(o));
      s += (i ? " " : "") + std::string(buf);
    }
    return s;
  }
  // An absent key gives a null object, so a test fails on the type or value instead of following a
  // null pointer.
  static PSOBJ_Struct error_entry(const char *key) {
    PSOBJ_Struct *v = PS_dictvalue(PS_Error, PS_LookUp_Name(key, 0));
    return v ? *v : PS_MakeObj(PST_NULL);
  }
};

TEST_F(Exec, ProceduresRunWhenReachedThroughANameAndArePushedOtherwise) {
  // The inner procedure is met directly as an element of the outer one and so is pushed, not run.
  EXPECT_EQ(psenv::run("{ {1} } exec"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].type, PST_ARRAY | PSA_EXEC);
  PS_VSP = 0;
  // Both names are looked up from inside a procedure. cvx made the string executable, so it runs
  // and leaves 5, while file returns a literal object, which is pushed.
  EXPECT_EQ(psenv::run("/s (2 3 add) cvx def /f (ff.ps) (w) file def { s f } exec"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].value.i, 5);          // the string ran
  EXPECT_EQ(PS_TYPE(PS_VStack[1]), PST_FILE);  // the file is data
  EXPECT_EQ(psenv::run("closefile"), 0);
}

TEST_F(Exec, TheOperandStackLimitDropsFiveMoreObjects) {
  // Fills the stack to its limit directly, each object holding its own index, so the number left
  // on top shows how many were dropped.
  for (int i = 0; i < 32762; i++) PS_VStack[PS_VSP++] = PS_MakeInt(i);
  EXPECT_EQ(psenv::run("1"), stackoverflow);
  // Five dropped by the executor, five more by the file run.
  EXPECT_EQ(PS_VSP, 32752);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, 32751);
  // One place below the limit: the push must succeed and leave the stack exactly full at 32,762.
  PS_VSP = 32761;
  EXPECT_EQ(psenv::run("1"), 0);
  EXPECT_EQ(PS_VSP, 32762);
}

TEST_F(Exec, AnUndefinedNameKeepsTheStackAndIsTheCommand) {
  EXPECT_EQ(psenv::run("1 2 nosuchname"), undefined);
  EXPECT_EQ(stack(), "1 2");
  // $error keeps the name as an executable object, the way it was met in the text, not as a
  // literal one.
  PSOBJ_Struct command = error_entry("command");
  EXPECT_EQ(command.type, PST_NAME | PSA_EXEC);
  EXPECT_STREQ(PS_Name(command.value.i), "nosuchname");
  EXPECT_EQ(psenv::printed(), "Error: /undefined in nosuchname\nOperand stack:\n   1   2");
}

TEST_F(Exec, AFailingOperatorLeavesItsOperands) {
  // mod has to see both operands before it can fail, and the report is made with them back on the
  // stack.
  EXPECT_EQ(psenv::run("5 0 mod"), undefinedresult);
  EXPECT_EQ(stack(), "5 0");
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("1 2 (x) {} for"), typecheck);
  // The four are 1, 2, the string and the empty procedure.
  EXPECT_EQ(PS_VSP, 4);
}

TEST_F(Exec, AnErrorProcedureThatReturnsLetsTheRunGoOn) {
  // The failing copy leaves 1 -1 in place and the handler finds the offending object above them.
  // It pops that object and pushes 99, and the text continues with 7. The run returns 0 because
  // the handler did not stop it.
  EXPECT_EQ(psenv::run("errordict /rangecheck {pop 99} put 1 -1 copy 7"), 0);
  EXPECT_EQ(stack(), "1 -1 99 7");
  // errordict outlives the test, so the standard entry is put back for the tests that follow.
  EXPECT_EQ(psenv::run("errordict /rangecheck {/rangecheck .errorhandler} put"), 0);
}

TEST_F(Exec, TheDefaultHandlerFillsErrorRecords) {
  // Without an error procedure the kernel's own handler records the error.
  EXPECT_EQ(psenv::run("errordict /typecheck undef {1 (a) add} stopped"), 0);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, typecheck);  // true, with the code
  EXPECT_EQ(error_entry("newerror").value.i, 1);
  EXPECT_EQ(error_entry("errorname").type, PST_NAME);
  // An error code is also the number of the name that spells the error, so the two can be compared
  // directly.
  EXPECT_EQ(error_entry("errorname").value.i, typecheck);
  PSOBJ_Struct ostack = error_entry("ostack"), dstack = error_entry("dstack");
  PSOBJ_Struct estack = error_entry("estack");
  // The operand stack is recorded as it was before add, with both the 1 and the string.
  EXPECT_EQ(ostack.length, 2);
  ASSERT_EQ(dstack.length, 3);
  // The dictionary stack is recorded from the bottom up, so systemdict comes first; the execution
  // stack below is recorded the other way round.
  EXPECT_EQ(dstack.value.a[0].value.d, PS_systemdict);
  ASSERT_GE(estack.length, 3);
  EXPECT_STREQ(PS_Name(estack.value.a[0].value.i), "add");  // innermost first
  EXPECT_EQ(psenv::run("errordict /typecheck {/typecheck .errorhandler} put"), 0);
}

TEST_F(Exec, FileRunsCountTheirRecordAndRestoreTheCurrentFile) {
  static const char text[] = "countexecstack 5 array execstack currentfile";
  int32_t slot;
  ASSERT_EQ(PS_stringfile((const uint8_t *)text, (int32_t)strlen(text), &slot), 0);
  EXPECT_EQ(PS_exec_File(slot, nullptr, 1), 0);
  PS_closefile(slot);
  ASSERT_EQ(PS_VSP, 3);
  // The two are the operator being run and the file run around it.
  EXPECT_EQ(PS_VStack[0].value.i, 2);
  PSOBJ_Struct es = PS_VStack[1];
  // execstack returns just the part it filled: two elements, although the array has room for five.
  ASSERT_EQ(es.length, 2);
  EXPECT_STREQ(PS_Name(es.value.a[0].value.i), "execstack");
  EXPECT_EQ(PS_TYPE(es.value.a[1]), PST_FILE);
  EXPECT_EQ(es.value.a[1].value.i, slot);
  EXPECT_EQ(PS_VStack[2].value.i, slot);
  // PS_FILESLOTS is one past the last slot and here stands for no current file, the state before
  // the run.
  EXPECT_EQ(PS_currentfile, PS_FILESLOTS);
}

TEST_F(Exec, EndOfFileAndExitserverEndARunNormally) {
  EXPECT_EQ(psenv::run("(x) /exitserver .errorhandler (not reached)"), 0);
  // An empty stack shows two things: the handler consumed its operands, and the string after it
  // was never pushed.
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(Exec, ScannerErrorsAreReturnedNotSignalled) {
  // The handler prints a text of its own so that a call to it would show in the output; the
  // unterminated string must be reported without it.
  EXPECT_EQ(psenv::run("errordict /syntaxerror {(handler ran) print} put"), 0);
  EXPECT_EQ(psenv::run("(abc"), syntaxerror);
  EXPECT_EQ(psenv::printed().find("handler ran"), std::string::npos);
  // rfind with position 0 tests for a prefix; what follows the bracket is left open.
  EXPECT_EQ(psenv::printed().rfind("Error: /syntaxerror in -file(", 0), 0u);
  EXPECT_EQ(psenv::run("errordict /syntaxerror {/syntaxerror .errorhandler} put"), 0);
}

TEST_F(Exec, RunReportsAMissingFile) {
  EXPECT_EQ(PS_run("no/such/file.ps"), undefinedfilename);
  {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before PS_run opens the file.
    std::ofstream("good.ps") << "/fromfile 42 def";
  }
  EXPECT_EQ(PS_run("good.ps"), 0);
  EXPECT_EQ(psenv::run("fromfile"), 0);
  EXPECT_EQ(stack(), "42");
}

TEST_F(Exec, ExitAndStopReachTheEntryPoint) {
  // exit without an enclosing loop is an error, and the 2 after it is not reached. stop without
  // stopped gives its own code and prints no report.
  EXPECT_EQ(psenv::run("1 exit 2"), invalidexit);
  EXPECT_EQ(psenv::printed(), "Error: /invalidexit in null\nOperand stack:\n   1");
  EXPECT_EQ(psenv::run("stop"), PS_Stopping);
  EXPECT_EQ(psenv::printed(), "");
}

TEST_F(Exec, HandleerrorIsLookedUpByName) {
  EXPECT_EQ(psenv::run("userdict /handleerror {(mine) print} put"), 0);
  EXPECT_EQ(psenv::run("1 0 div"), undefinedresult);
  // The output is exactly this text, so the standard report was replaced and not just added to.
  EXPECT_EQ(psenv::printed(), "mine");
  EXPECT_EQ(psenv::run("userdict /handleerror undef"), 0);
}

TEST_F(Exec, CustomRunsPutTheirDictionaryBackAlsoAfterAnError) {
  PS_Dict_Struct *saved = PS_customdict;
  PS_customdict = PS_dict(4);
  PSOBJ_Struct v = PS_MakeInt(31);
  // The key goes into the custom dictionary alone, so finding it depends on that dictionary being
  // on the stack during the run.
  PS_def(PS_customdict, PS_LookUp_Name("inCustom", 0), &v);
  EXPECT_EQ(PS_exec_Custom("inCustom"), 0);
  EXPECT_EQ(stack(), "31");
  EXPECT_EQ(PS_exec_Custom("inCustom nosuchname"), undefined);
  // Checked after the failing run: the slot must hold globaldict again, or the plain run below
  // would still find inCustom.
  EXPECT_EQ(PS_Dict_Stack[1], PS_globaldict);
  EXPECT_EQ(PS_exec_String("inCustom"), undefined);
  PS_customdict = saved;
}

TEST_F(Exec, SpecialsMayCarryAProcedureAcrossTexts) {
  // With 1 a procedure may stay open at the end of a text, and PS_xlevel counts the open ones. The
  // next text closes it, giving {1 2 3}. With 0 an open procedure is a syntax error and the count
  // goes back to 0.
  EXPECT_EQ(PS_exec_Special("{1 2", 1), 0);
  EXPECT_EQ(PS_xlevel, 1);
  EXPECT_EQ(PS_exec_Special("3} exec", 1), 0);
  EXPECT_EQ(stack(), "1 2 3");
  EXPECT_EQ(PS_exec_Special("{1 2", 0), syntaxerror);
  EXPECT_EQ(PS_xlevel, 0);
}

TEST_F(Exec, IntrinsicTextsKeepTheScanOfTheirCaller) {
  // A procedure body being collected: two elements on the stack.
  PS_xlevel = 1;
  // The open procedure is set up by hand: its elements start at stack index 0 and are 7 and 8.
  PS_xstack[0] = 0;
  PS_VStack[PS_VSP++] = PS_MakeInt(7);
  PS_VStack[PS_VSP++] = PS_MakeInt(8);
  EXPECT_EQ(PS_exec_Intrinsic("pop pop"), 0);
  EXPECT_EQ(PS_xlevel, 1);
  // The text removed both elements, so the depth is made up again with zeros. The caller's scan
  // relies on the depth, not on the lost values.
  EXPECT_EQ(stack(), "0 0");
  EXPECT_TRUE(psenv::posted("ERROR: Stack underflow in exec of: pop pop"));
  EXPECT_EQ(PS_exec_Intrinsic("5"), 0);
  // The extra 5 is dropped again, so the depth is 2 as before.
  EXPECT_EQ(stack(), "0 0");
  EXPECT_TRUE(psenv::posted("WARNING: Stack overflow in exec of: 5"));
  // The level was set by hand, so it is cleared by hand for the tests that follow.
  PS_xlevel = 0;
}

TEST_F(Exec, CustomIntegersAndTheirMessagesInTheRing) {
  EXPECT_EQ(psenv::run("userdict /anInt 12 put userdict /aReal 1.5 put"), 0);
  EXPECT_EQ(PS_GetCustomInt("anInt"), 12);
  // A value of another type and a missing key both give 0, which a stored 0 would give too; the
  // messages are what tells these cases apart.
  EXPECT_EQ(PS_GetCustomInt("aReal"), 0);
  EXPECT_EQ(PS_GetCustomInt("notThere"), 0);
  const char *texts[1024];
  int n = KRVGetMessages(texts, 1024);
  bool real = false, absent = false;
  for (int i = 0; i < n; i++) {
    real |= strstr(texts[i], "ERROR: Non Integer type of customdict.aReal") != nullptr;
    absent |= strstr(texts[i], "ERROR: No customdict key: notThere") != nullptr;
  }
  EXPECT_TRUE(real);
  EXPECT_TRUE(absent);
  EXPECT_FALSE(psenv::posted("customdict"));  // not through the sink
}

TEST_F(Exec, RecursionHasADepthLimitAndTheProgramGoesOn) {
  EXPECT_EQ(psenv::run("/f {f} def f"), execstackoverflow);
  // The depth counter must be back at zero after the error, or later runs would have fewer levels
  // to use.
  EXPECT_EQ(PS_ExecDepth, 0);
  EXPECT_EQ(psenv::run("/g {1 add g} def {0 g} stopped"), 0);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, execstackoverflow);
  // The exact depth is not fixed; the test asks just for a useful number of levels before the
  // limit.
  EXPECT_GT(PS_VStack[PS_VSP - 2].value.i, 1000);  // the count reached
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("(x) f"), execstackoverflow);
  EXPECT_EQ(psenv::run("3 4 add"), 0);
  // The first 7 is the type number of the string left by the failed run, the second is the sum.
  EXPECT_EQ(stack(), "<7> 7");
}

TEST_F(Exec, TextsRunOnAcrossARestoreThatLeavesTheirBytes) {
  // The string is made before the save, so its bytes survive the restore that it runs itself, and
  // the 8 after it is still reached.
  EXPECT_EQ(psenv::run("/str (sv restore 8) cvx def"), 0);
  EXPECT_EQ(psenv::run("/sv save def str 9"), 0);
  EXPECT_EQ(stack(), "8 9");
  // The save and its restore are in separate runs: a save level stays open between texts.
  EXPECT_EQ(psenv::run("/sv save def"), 0);
  EXPECT_EQ(psenv::run("sv restore 7"), 0);
  EXPECT_EQ(stack(), "8 9 7");
  EXPECT_EQ(PS_SaveLevel(), 0);
  // A string made after the save loses its bytes: its run ends there.
  EXPECT_EQ(psenv::run("save (restore 10) cvx exec 11"), 0);
  EXPECT_EQ(stack(), "8 9 7 11");
}

TEST_F(Exec, ARestoreMayNotTakeTheVMOfRunningCode) {
  EXPECT_EQ(psenv::run("save {restore 1} exec"), invalidrestore);
  EXPECT_TRUE(psenv::posted("running code was made after the save"));
  // Just the save object remains: the restore was refused before it took effect, and the 1 after
  // it was not run.
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(psenv::run("restore"), 0);  // the save object stayed
  // Code made before the save may restore it.
  EXPECT_EQ(psenv::run("/undo {restore 5} def save undo"), 0);
  EXPECT_EQ(stack(), "5");
  EXPECT_EQ(PS_SaveLevel(), 0);
}

// A procedure made after the save whose last element restores it holds no
// VM from then on (nothing runs it again): the idiom of font programs,
// "{save true} ... {restore} if". Procedures that still run, or that a loop
// runs again, keep theirs.
TEST_F(Exec, AProcedureMayRestoreTheSaveItWasMadeAfterWithItsLastElement) {
  // clang-format off
  struct Case {
    const char *program;
    int32_t code;
    // Expected stack() text; "<8>" is the save object that a refused restore leaves behind.
    const char *stack;
  } cases[] = {
      {"save true {restore} if 1", 0, "1"},
      {"save 5 true {pop true exch restore} {false} ifelse", 0, "true"},
      {"save {restore} exec 2", 0, "2"},
      {"save /undo {restore} def undo 3", 0, "3"},
      {"save {{restore} exec 4} exec", invalidrestore, "<8>"},
      {"save 2 {restore} repeat", invalidrestore, "<8>"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(c.program), c.code);
    EXPECT_EQ(stack(), c.stack);
    // A refused restore leaves the level open, so it is closed here with the save object still on
    // the stack; the next row must start from level 0.
    if (c.code) {
      EXPECT_EQ(psenv::run("restore"), 0);
    }
    EXPECT_EQ(PS_SaveLevel(), 0);
  }
}

// A module of this test, run by the exec function every module of rows
// shares (restore the stack, set Error_Code, signal, return the result).
int op_twice(exec_Trace_Struct *, PSOBJ_Struct *) {  // n -> 2n, pops before it checks
  if (PS_VSP < 1) return stackunderflow;
  // The operand is gone from the stack before its type is checked, so on a typecheck the shared
  // exec function has to put it back.
  PSOBJ_Struct n = PS_VStack[--PS_VSP];
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  PS_PushI(n.value.i * 2);
  return 0;
}

// Runs a procedure; its error was reported where it happened.
int op_inside(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct proc = PS_VStack[--PS_VSP];
  int error = Execute_PS_Array(proc.value.a, proc.length, trace);
  // Tells the caller that the error was already signalled inside the procedure, so it is passed on
  // without a second report. It is also cleared on success, so that no old mark stays behind.
  PS_Signalled = error != 0;
  return error;
}

int op_guarded(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_PushI(7), 0; }
// Decides about kinds of reach above PS_CHECKED, which belong to the module itself; 0 means the
// operator may run.
int refuse_own_kind(uint8_t reach) { return reach > PS_CHECKED ? invalidaccess : 0; }

// The position of a row is the operator's code: the test pairs codes 0 to 3 with names in this
// order. A row without a function gives unregistered when it is run.
constexpr PS_Row_Struct kTestRows[] = {{"twice", op_twice, PS_ALLOWED},
                                       {"nothing", nullptr, PS_ALLOWED},
                                       {"inside", op_inside, PS_ALLOWED},
                                       {"guarded", op_guarded, PS_CHECKED + 1}};
constexpr PS_RowTables kTestTables(kTestRows);
constexpr PS_RowSet kTestSet(kTestRows, false, refuse_own_kind);
// The module table takes a plain function pointer, so this wrapper ties the shared exec function
// to the rows of this test.
int TestExec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(kTestSet, code, trace, obj);
}

TEST_F(Exec, ModuleOperatorsRunThroughTheirExecFunction) {
  XModules[1] = XPS_Module_Struct{
      kTestTables.operators, nullptr, TestExec, nullptr, nullptr, nullptr, kTestTables.reach};
  int32_t count = XModuleCnt;
  // Modules 0 and 1 now exist; the old count is kept so that the table can be put back at the end.
  XModuleCnt = 2;
  const char *names[] = {"twice", "nothing", "inside", "guarded"};
  for (int code = 0; code < 4; code++) {
    PSOBJ_Struct op = PS_MakeOperator(1, code);
    PS_def(PS_userdict, PS_LookUp_Name(names[code], 0), &op);
  }
  EXPECT_EQ(psenv::run("21 twice"), 0);
  EXPECT_EQ(stack(), "42");
  EXPECT_EQ(psenv::run("(a) twice"), typecheck);
  // The 42 from the run before and the string that op_twice had already popped.
  EXPECT_EQ(PS_VSP, 2);
  EXPECT_EQ(psenv::printed(), "Error: /typecheck in --twice--\nOperand stack:\n   42   (a)");
  EXPECT_EQ(psenv::run("nothing"), unregistered);
  // The procedure's error is reported once, by the operator that failed in it.
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("{1 0 idiv} inside"), undefinedresult);
  EXPECT_NE(psenv::printed().find("/undefinedresult in --idiv--"), std::string::npos)
      << psenv::printed();
  // The module's own kind of reach is its check's, in the restricted state.
  PS_VSP = 0;
  // Outside the restricted state the operator runs despite its reach. Inside it refuse_own_kind
  // turns it away, so a single 7 is on the stack at the end.
  EXPECT_EQ(psenv::run("guarded"), 0);
  PS_EnterRestricted();
  EXPECT_EQ(psenv::run("guarded"), invalidaccess);
  PS_LeaveRestricted();
  EXPECT_EQ(stack(), "7");
  // An operator of a module that does not exist is refused, not called.
  PSOBJ_Struct stray = PS_MakeOperator(9, 3);
  PS_def(PS_userdict, PS_LookUp_Name("stray", 0), &stray);
  EXPECT_EQ(psenv::run("stray"), unregistered);
  XModuleCnt = count;
  XModules[1] = XPS_Module_Struct{};
  // The operators still name module 1, which is now empty, so their names are removed from the
  // userdict the other tests share.
  for (const char *name : {"twice", "nothing", "inside", "guarded", "stray"})
    EXPECT_EQ(psenv::run((std::string("userdict /") + name + " undef").c_str()), 0);
}

TEST_F(Exec, StrangeObjectsAreRefused) {
  PSOBJ_Struct del = PS_MakeObj(PST_DELETE | PSA_EXEC);
  int32_t depth = PS_VSP;
  // Called directly with no enclosing trace. An object type the executor has no case for gives an
  // error and a message, and the operand stack keeps its depth.
  EXPECT_EQ(Execute_PS_Array(&del, 1, nullptr), unregistered);
  EXPECT_EQ(PS_VSP, depth);
  EXPECT_TRUE(psenv::posted("Strange object type"));
}

}  // namespace
