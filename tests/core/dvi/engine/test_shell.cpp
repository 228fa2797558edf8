// The shell command module: waiting and detached commands, their results,
// reaped children, and the refusal in the restricted state.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "edit_test.h"
#include "engine.h"
#include "exec.h"
#include "kernelcase.h"
#include "module.h"
#include "opstack.h"
#include "restrict.h"
#include "wait_until.h"

namespace {

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A process that is gone or, if a zombie, not reaped.
bool Reaped(pid_t pid) {
  return wait_until([&] { return kill(pid, 0) != 0; }, 30, [] { usleep(10000); });
}

class Shell : public etest::Edit {
 protected:
  etest::TempDir dir;
};

TEST_F(Shell, WaitingCommandsAnswerTheirStatusAndEmptyOnesRunNothing) {
  // clang-format off
  struct Case {
    std::string command;
    int32_t result;
  } cases[] = {{"exit 0", 32},          {"exit 3   ", 3 * 256 + 32}, {"   ", 0},
               {"x", 0},                {"no-such-command-here", 0}, {"", 0}};
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(SystemEx(c.command.c_str(), 16), c.result) << c.command;
  EXPECT_EQ(SystemEx(("echo done > " + dir.at("out")).c_str(), 16), 32);
  EXPECT_EQ(etest::ReadFile(dir.at("out")), "done\n");
}

TEST_F(Shell, DetachedCommandsAnswerTheirProcessAndLeaveNoZombie) {
  for (const char *tail : {" &", ""}) {
    std::string flag = dir.at(std::string("flag") + (*tail ? "1" : "2"));
    std::string command = "sleep 0.1; touch " + flag + tail;
    int32_t result = SystemEx(command.c_str(), *tail ? 16 : 0);
    ASSERT_GT(result, 32) << command;
    EXPECT_TRUE(Reaped(result - 32)) << command;
    EXPECT_TRUE(Exists(flag)) << command;
  }
}

TEST_F(Shell, TheOperatorRunsCommandsOutsideTheRestrictedStateOnly) {
  std::string flag = dir.at("ran");
  std::string command = "touch " + flag;
  const PS_Operator_Struct *ops = XPS_Windows.operators;
  EXPECT_STREQ(ops[0].name, "shell");
  for (int restricted : {1, 0}) {
    PS_clear();
    PS_PushString(command.c_str(), 1);
    PS_PushI(16);
    if (restricted) PS_EnterRestricted();
    int error = XPS_Windows.exec(0, nullptr, nullptr);
    if (restricted) PS_LeaveRestricted();
    if (restricted) {
      EXPECT_NE(error, 0);
      EXPECT_FALSE(Exists(flag));
    } else {
      EXPECT_EQ(error, 0);
      ASSERT_EQ(PS_VSP, 1);
      EXPECT_EQ(PS_TOP(0).value.i, 32);
      EXPECT_TRUE(Exists(flag));
    }
  }
  PS_clear();
  EXPECT_NE(XPS_Windows.exec(0, nullptr, nullptr), 0);  // stackunderflow
  EXPECT_NE(XPS_Windows.exec(1, nullptr, nullptr), 0);  // Frameforall: unregistered
}

}  // namespace
