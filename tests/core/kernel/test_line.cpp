// The runner's line operators: readcmdline, system and the operators it
// leaves unregistered, and the shell call behind system.
#include <stdio.h>

#include <fstream>

#include "line.h"
#include "restrict.h"
#include "module_fixture.h"

namespace {

struct Line : ModuleTest {
  static void SetUpTestSuite() {
    static XPS_Module_Struct table[] = {{}, XPS_Line, {}};
    start(table);
  }
  static std::string top_string() {
    const PSOBJ_Struct &o = PS_VStack[PS_VSP - 1];
    return std::string((const char *)o.value.s, o.length);
  }
};

TEST_F(Line, SystemRunsAndWaits) {
  EXPECT_EQ(System("exit 3"), 3 * 256);
  EXPECT_TRUE(psenv::posted("RUN/Wait exit 3"));
  EXPECT_EQ(System("true  \n"), 0);
  EXPECT_EQ(System("exit 127"), 127 * 256);
  EXPECT_TRUE(psenv::posted("ERROR: execution error - shell execution problem(127)"));
}

TEST_F(Line, ShortCommandsRunNothing) {
  EXPECT_EQ(System("x"), 127);
  EXPECT_EQ(System("x \t\n"), 127);
  EXPECT_EQ(System(""), 127);
  EXPECT_TRUE(psenv::messages().empty());
}

TEST_F(Line, BackgroundCommandsGoToTheNullDevice) {
  EXPECT_EQ(System("true &"), 0);
  EXPECT_TRUE(psenv::posted("INFO: Run true  </dev/null >/dev/null 2>/dev/null &"));
  // A command of any length, as a deep path gives, runs whole.
  std::string longer(5000, ' ');
  longer.replace(0, 4, "true");
  longer.replace(4000, 5, "false");
  psenv::messages().clear();
  EXPECT_EQ(System((longer + "&").c_str()), 0);
  EXPECT_TRUE(psenv::posted("INFO: Run true"));
  EXPECT_FALSE(psenv::posted("ERROR: execution error - "));
}

TEST_F(Line, SystemOperatorPushesTheStatus) {
  EXPECT_EQ(psenv::run("(exit 2) system"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.i, 512);
  EXPECT_EQ(psenv::run("2 system"), typecheck);
  EXPECT_EQ(PS_VSP, 2);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("system"), stackunderflow);
}

TEST_F(Line, SystemIsRefusedInTheRestrictedState) {
  PS_EnterRestricted();
  EXPECT_EQ(psenv::run("(touch ran-in-restricted-state) system"), invalidaccess);
  EXPECT_EQ(PS_VSP, 1);  // the operand stays
  PS_LeaveRestricted();
  FILE *f = fopen("ran-in-restricted-state", "r");
  EXPECT_EQ(f, nullptr);
  if (f) fclose(f);
}

TEST_F(Line, ReadcmdlineReadsOneLineIntoTheString) {
  {
    std::ofstream("input.txt") << "hello\nsecond line that is long\n";
  }
  ASSERT_NE(freopen("input.txt", "r", stdin), nullptr);
  EXPECT_EQ(psenv::run("10 string readcmdline"), 0);
  EXPECT_EQ(top_string(), "hello\n");
  EXPECT_EQ(psenv::run("10 string readcmdline"), 0);
  EXPECT_EQ(top_string(), "second li");  // length - 1 bytes
  EXPECT_EQ(psenv::run("100 string readcmdline"), 0);
  EXPECT_EQ(top_string(), "ne that is long\n");
  EXPECT_EQ(psenv::run("10 string readcmdline"), 0);
  EXPECT_EQ(top_string(), "");  // at the end of the input
  EXPECT_EQ(psenv::run("0 string readcmdline length"), 0);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, 0);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("2 readcmdline"), typecheck);
  EXPECT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.i, 2);
  // A read-only string is never written, and the line stays unread.
  {
    std::ofstream("input.txt") << "over\n";
  }
  ASSERT_NE(freopen("input.txt", "r", stdin), nullptr);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("(abcdef) readonly readcmdline"), invalidaccess);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(top_string(), "abcdef");
  EXPECT_EQ(psenv::run("10 string readcmdline"), 0);
  EXPECT_EQ(top_string(), "over\n");
}

TEST_F(Line, TheWindowsOperatorsAreUnregistered) {
  for (const char *op : {"RemoveFontResource", "SendMessage", "PostMessage"}) {
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(std::string("(a) ") + op), unregistered) << op;
    EXPECT_EQ(PS_VSP, 1) << op;
  }
}

}  // namespace
