// The engine's operator module over the scripted fake engine: operand
// errors, the refusals of document code, the TeX error lookup and the
// window settings.
#include <string>
#include <vector>

#include "dvi_seams.h"
#include "edit_test.h"
#include "engine.h"
#include "exec.h"
#include "kernelcase.h"
#include "module.h"
#include "opstack.h"
#include "restrict.h"

namespace {

enum { PROCESSOR,
       START,
       RESTART,
       CONTINUE,
       SETUPTCX,
       TOUCH,
       ERRORSOURCE,
       SHOWSOURCE,
       CHECKTEXCS };

// Runs operator code on the operands (strings in quotes, else integers);
// the error and the operand stack afterwards, top last.
struct Result {
  int error;
  std::vector<std::string> stack;
};

Result Op(int code, const std::vector<std::string> &operands) {
  PS_clear();
  for (const std::string &o : operands) {
    if (!o.empty() && o[0] == '"') PS_PushString(o.substr(1, o.size() - 2).c_str(), 1);
    else PS_PushI(std::stoi(o));
  }
  Result r{XPS_Generic.exec(code, nullptr, nullptr), {}};
  for (int32_t i = 0; i < PS_VSP; i++) {
    const PSOBJ_Struct &o = PS_VStack[i];
    switch (PS_TYPE(o)) {
      case PST_STRING: r.stack.push_back('"' + std::string((const char *)o.value.s, o.length) + '"'); break;
      case PST_BOOLEAN: r.stack.push_back(o.value.i ? "true" : "false"); break;
      default: r.stack.push_back(std::to_string(o.value.i));
    }
  }
  return r;
}

class Ops : public etest::Edit {
 protected:
  void SetUp() override {
    etest::Edit::SetUp();
    XPS_Generic.init();
    UnloadTeXDLL();
    TeXIsReady = 0;
  }
};

TEST(EngineReach, EveryOperatorHasOneRowInTheReachTables) {
  char fault[200];
  for (const XPS_Module_Struct *m : {&XPS_Generic, &XPS_Windows})
    EXPECT_EQ(PS_CheckReachTable(m, 0, fault, sizeof fault), 0) << fault;
}

TEST_F(Ops, LoadingChecksTheNameAndDocumentCodeMayNotLoad) {
  std::string long_name = '"' + std::string(64, 'x') + '"';
  // clang-format off
  struct Case {
    int code;
    std::vector<std::string> operands;
    int error;
    bool restricted;
  } cases[] = {
      {PROCESSOR, {}, stackunderflow, false},
      {PROCESSOR, {"5"}, typecheck, false},
      {PROCESSOR, {long_name}, rangecheck, false},
      {PROCESSOR, {"\"../bin/libkernset_fake.so\""}, invalidaccess, false},
      {PROCESSOR, {"\"no-such-engine.so\""}, undefinedfilename, false},
      {PROCESSOR, {"\"libkernset_fake.so\""}, invalidaccess, true},
      {START, {"\"a.tex\"", "\"\"", "\"latex\""}, invalidaccess, true},
      {START, {"\"a.tex\"", "\"\"", "5"}, typecheck, false},
      {START, {"\"a.tex\"", "\"\"", '"' + std::string(32, 'f') + '"'}, rangecheck, false},
      {CONTINUE, {"\"x\""}, typecheck, false},
      {TOUCH, {}, nobuffer, false},
      {SHOWSOURCE, {}, nowindow, false},
      {9, {}, unregistered, false},
      {14, {}, unregistered, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    if (c.restricted) PS_EnterRestricted();
    Result r = Op(c.code, c.operands);
    if (c.restricted) PS_LeaveRestricted();
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.stack.size(), c.operands.size());  // operands put back
    EXPECT_EQ(TeXIsReady, 0);
  }
  EXPECT_TRUE(etest::Posted("ERROR: Can't load Kernset DLL: no-such-engine.so"));
  Result r = Op(PROCESSOR, {"\"libkernset_fake.so\""});
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(r.stack.empty());
  EXPECT_EQ(TeXIsReady, 1);
  EXPECT_EQ(Op(CHECKTEXCS, {"\"relax\""}).stack, std::vector<std::string>{"true"});
  EXPECT_EQ(Op(CHECKTEXCS, {"\"relay\""}).stack, std::vector<std::string>{"false"});
  EXPECT_EQ(Op(SETUPTCX, {"\"\""}).stack, std::vector<std::string>{"true"});
}

TEST_F(Ops, TheErrorSourceIsTheLastErrorAtThatConsoleLine) {
  _BUFFER *b = etest::Make({"x"}, "/doc/a.tex");
  TeXErrorCount = 3;
  TeXError[0] = {2, b, 10, 4};
  TeXError[1] = {5, nullptr, 11, 1};
  TeXError[2] = {7, b, 12, 9};
  // clang-format off
  struct Case {
    int line;
    std::vector<std::string> result;
  } cases[] = {{1, {"false"}},
               {2, {"\"/doc/a.tex\"", "10", "4", "true"}},
               {3, {"false"}},
               {5, {"false"}},
               {7, {"\"/doc/a.tex\"", "12", "9", "true"}},
               {9, {"false"}}};
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(Op(ERRORSOURCE, {std::to_string(c.line)}).stack, c.result) << c.line;
  TeXErrorCount = 0;
}

TEST_F(Ops, WindowSettingsAndRestart) {
  EXPECT_EQ(Op(10, {"42"}).stack.size(), 0u);
  EXPECT_EQ(Op(11, {}).stack, std::vector<std::string>{"42"});
  EXPECT_EQ(Op(12, {}).stack, std::vector<std::string>{"0"});
  EXPECT_EQ(Op(13, {}).stack, std::vector<std::string>{"0"});
  // Headless the binding keeps the request; a shell that shares its flag
  // gets it there.
  *Engine_Shell.ForceRefresh = 0;
  Op(RESTART, {});
  EXPECT_EQ(*Engine_Shell.ForceRefresh, 1);
  int32_t shells = 0;
  EngineShell_Struct flags{};
  flags.ForceRefresh = &shells;
  Engine_SetShell(&flags);
  Op(RESTART, {});
  EXPECT_EQ(shells, 1);
  Engine_SetShell(nullptr);
}

}  // namespace
