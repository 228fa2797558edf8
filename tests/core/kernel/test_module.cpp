// The module table and the registration of operators.
#include "exec.h"
#include "kernel_env.h"
#include "kernelcase.h"
#include "module_variant.h"
#include "objtext.h"
#include "pkdecode.h"

namespace {

using kenv::name;

const PS_Operator_Struct kKernelOps[] = {{0, "pop"}, {1, "add"}, {2, "/StringDecode"}, {0, nullptr}};
const PS_Operator_Struct kOneOps[] = {{0, "moveto"}, {1, "add"}, {0, nullptr}};
const PS_Operator_Struct kTwoOps[] = {{0, "/LZWDecode"}, {0, nullptr}};
// clang-format off
const PS_Operator_Struct kThreeOps[] = {{0, "m0"}, {1, "m1"}, {2, "m2"}, {3, "m3"}, {4, "m4"},
                                        {5, "m5"}, {6, "m6"}, {7, "m7"}, {0, nullptr}};
// clang-format on

PSOBJ_Struct *defined(PS_Dict_Struct *d, const char *key) {
  int32_t id = PS_LookUp_Name(key, -1);
  return id > 0 ? PS_dictvalue(d, id) : nullptr;
}

using kenv::Kernel;

TEST_F(Kernel, RegistrationFollowsTheTableOrder) {
  XPS_Module_Struct kernel = {kKernelOps, nullptr, nullptr, nullptr, nullptr, "/ZUVadide", nullptr};
  XPS_Module_Struct table[] = {{},
                               {kOneOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {kTwoOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {kThreeOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {}};
  PS_SetModules(table, &kernel);
  EXPECT_EQ(XModuleCnt, 4);
  EXPECT_STREQ(XModules[0].image, "/ZUVadide");
  int32_t plain, slashed;
  PS_CountOperators(&plain, &slashed);
  EXPECT_EQ(plain, 12);
  EXPECT_EQ(slashed, 2);
  ASSERT_EQ(PS_RegisterOperators(), 0);

  // "/" names live in filterdict without the slash.
  ASSERT_NE(defined(PS_filterdict, "StringDecode"), nullptr);
  EXPECT_EQ(defined(PS_filterdict, "StringDecode")->value.u, 0x002u);
  EXPECT_EQ(defined(PS_systemdict, "StringDecode"), nullptr);
  EXPECT_EQ(defined(PS_systemdict, "/StringDecode"), nullptr);
  EXPECT_EQ(defined(PS_filterdict, "LZWDecode")->value.u, 0x200u);

  // A later module replaces a kernel operator of the same name.
  EXPECT_EQ(defined(PS_systemdict, "add")->value.u, 0x101u);
  EXPECT_EQ(defined(PS_systemdict, "pop")->value.u, 0x000u);

  PSOBJ_Struct m3 = *defined(PS_systemdict, "m7");
  EXPECT_EQ(m3.value.u, 0x307u);
  EXPECT_EQ(m3.type, PST_OPERATOR | PSA_EXEC);
  EXPECT_STREQ(PS_OperatorName(m3), "m7");
  EXPECT_STREQ(PS_objtext(m3), ".m7.");
  EXPECT_EQ(PS_OperatorName(PS_MakeOperator(4, 0)), nullptr);  // no such module
  EXPECT_EQ(PS_OperatorName(PS_MakeOperator(2, 1)), nullptr);  // past the table's end

  PS_SetModules(nullptr, &kernel);
  EXPECT_EQ(XModuleCnt, 1);
  EXPECT_EQ(XModules[1].operators, nullptr);
}

// The reach of each operator comes from its module's table, by name; an
// operator without a row, and every operator of a module without a table,
// is refused.
TEST_F(Kernel, TheReachOfAnOperatorIsItsRowInItsModulesTable) {
  const PS_Reach_Struct kernel_reach[] = {{"add", PS_ALLOWED}, {"pop", PS_CHECKED}, {nullptr, 0}};
  const PS_Reach_Struct one_reach[] = {{"moveto", PS_ALLOWED}, {nullptr, 0}};
  XPS_Module_Struct kernel = {kKernelOps, nullptr, nullptr, nullptr, nullptr, nullptr, kernel_reach};
  XPS_Module_Struct table[] = {{},
                               {kOneOps, nullptr, nullptr, nullptr, nullptr, nullptr, one_reach},
                               {kTwoOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {}};
  PS_SetModules(table, &kernel);
  // clang-format off
  struct Case {
    uint32_t module, code;
    int reach;
  } cases[] = {{0, 0, PS_CHECKED}, {0, 1, PS_ALLOWED}, {0, 2, PS_REFUSED}, {1, 0, PS_ALLOWED},
               {1, 1, PS_REFUSED}, {2, 0, PS_REFUSED}, {3, 0, PS_REFUSED}, {0, 200, PS_REFUSED}};
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(PS_OperatorReach(c.module, c.code), c.reach) << c.module << "/" << c.code;
    EXPECT_EQ(PS_OperatorRefused(c.module << 8 | c.code), c.reach == PS_REFUSED) << c.module << "/" << c.code;
  }
  PS_SetModules(nullptr, &kernel);
}

// The check every module's test runs: one row per operator, none for
// another name (unless the table is shared with a larger set).
TEST(ReachTables, TheCheckNamesTheFirstOperatorWithoutExactlyOneRow) {
  const PS_Operator_Struct ops[] = {{0, "one"}, {1, "two"}, {0, nullptr}};
  const PS_Reach_Struct whole[] = {{"one", PS_ALLOWED}, {"two", PS_REFUSED}, {nullptr, 0}};
  const PS_Reach_Struct missing[] = {{"one", PS_ALLOWED}, {nullptr, 0}};
  const PS_Reach_Struct doubled[] = {{"one", PS_ALLOWED}, {"two", PS_REFUSED}, {"two", PS_ALLOWED}, {nullptr, 0}};
  const PS_Reach_Struct stray[] = {{"one", PS_ALLOWED}, {"two", PS_REFUSED}, {"three", PS_ALLOWED}, {nullptr, 0}};
  // clang-format off
  struct Case {
    const PS_Reach_Struct *rows;
    int shared, faults;
    const char *fault;
  } cases[] = {{whole, 0, 0, ""},
               {missing, 0, 1, "no row: two"},
               {nullptr, 0, 2, "no row: one"},
               {doubled, 0, 1, "more than one row: two"},
               {stray, 0, 1, "a row for no operator: three"},
               {stray, 1, 0, ""}};
  // clang-format on
  for (const Case &c : cases) {
    XPS_Module_Struct m = {ops, nullptr, nullptr, nullptr, nullptr, nullptr, c.rows};
    char fault[80];
    EXPECT_EQ(PS_CheckReachTable(&m, c.shared, fault, sizeof fault), c.faults) << c.fault;
    EXPECT_STREQ(fault, c.fault);
  }
}

// Codes rise through the table: a code twice would give two operators one
// code, and saved images and tests would meet the other.
TEST(ReachTables, TheCheckNamesACodeOutOfOrder) {
  const PS_Operator_Struct twice[] = {{0, "one"}, {2, "two"}, {2, "three"}, {0, nullptr}};
  const PS_Reach_Struct reach[] = {{"one", PS_ALLOWED}, {"two", PS_REFUSED}, {"three", PS_REFUSED}, {nullptr, 0}};
  XPS_Module_Struct m = {twice, nullptr, nullptr, nullptr, nullptr, nullptr, reach};
  char fault[80];
  EXPECT_EQ(PS_CheckReachTable(&m, 0, fault, sizeof fault), 1);
  EXPECT_STREQ(fault, "a code out of order: three");
}

int RowCalls;
int row_first(exec_Trace_Struct *, PSOBJ_Struct *) { return RowCalls += 1, 0; }
int row_second(exec_Trace_Struct *, PSOBJ_Struct *) { return RowCalls += 10, 0; }

// A name kept for its code, a free code, an operator after them.
constexpr PS_Row_Struct kRows[] = {{"first", row_first, PS_ALLOWED},
                                   {"kept", nullptr, PS_REFUSED},
                                   {nullptr, nullptr, PS_REFUSED},
                                   {"second", row_second, PS_CHECKED + 1}};
constexpr PS_RowTables kRowTables(kRows);

// A module written as rows: a code is its row's position, each reach stands
// by its name, a free code has no operator, and the exec runs the row of
// the code.
TEST_F(Kernel, AModuleOfRowsHasTheProtocolsTablesAndDispatch) {
  static_assert(kRowTables.operators[2].code == 3, "made when compiled");
  // clang-format off
  const XPS_Module_Struct one = {kRowTables.operators, nullptr, nullptr, nullptr,
                                 nullptr,              nullptr, kRowTables.reach};
  // clang-format on
  struct Want {
    uint16_t code;
    const char *name;
    int reach;
  } want[] = {{0, "first", PS_ALLOWED}, {1, "kept", PS_REFUSED}, {3, "second", PS_CHECKED + 1}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(one.operators[i].code, want[i].code);
    EXPECT_STREQ(one.operators[i].name, want[i].name);
    EXPECT_STREQ(one.restricted[i].name, want[i].name);
    EXPECT_EQ(one.restricted[i].reach, want[i].reach);
  }
  EXPECT_EQ(one.operators[3].name, nullptr);
  EXPECT_EQ(one.restricted[3].name, nullptr);
  char fault[80];
  EXPECT_EQ(PS_CheckReachTable(&one, 0, fault, sizeof fault), 0) << fault;

  XPS_Module_Struct kernel = {kKernelOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  XPS_Module_Struct table[] = {{}, one, {}};
  PS_SetModules(table, &kernel);
  EXPECT_EQ(PS_OperatorReach(1, 0), PS_ALLOWED);
  EXPECT_EQ(PS_OperatorReach(1, 1), PS_REFUSED);
  EXPECT_EQ(PS_OperatorReach(1, 2), PS_REFUSED);
  EXPECT_EQ(PS_OperatorReach(1, 3), PS_CHECKED + 1);
  // A code after a free one is named by its own row.
  EXPECT_STREQ(PS_OperatorName(PS_MakeOperator(1, 3)), "second");
  EXPECT_EQ(PS_OperatorName(PS_MakeOperator(1, 2)), nullptr);
  PS_SetModules(nullptr, &kernel);

  RowCalls = 0;
  EXPECT_EQ(PS_RunRow(kRows, 0, nullptr, nullptr), 0);
  EXPECT_EQ(PS_RunRow(kRows, 3, nullptr, nullptr), 0);
  EXPECT_EQ(RowCalls, 11);
  for (int code : {1, 2, 4, 255, -1}) EXPECT_EQ(PS_RunRow(kRows, code, nullptr, nullptr), unregistered) << code;
  EXPECT_EQ(RowCalls, 11);
}

int row_own(exec_Trace_Struct *, PSOBJ_Struct *) { return RowCalls += 100, 0; }
int row_init(void) { return 0; }

// A program's variant of a module by name: a row left out closes up the
// codes after it, one kept without its function keeps its name, code and
// reach, one of the program's own keeps the base's reach; the base's hooks
// stay.
TEST(RowVariants, AreTheBasesRowsChangedByName) {
  static constexpr PS_Row_Struct base[] = {{"a", row_first, PS_ALLOWED},
                                           {"b", row_second, PS_REFUSED},
                                           {nullptr, nullptr, PS_REFUSED},
                                           {"c", row_first, PS_CHECKED},
                                           {"d", row_second, PS_ALLOWED}};
  static constexpr PS_RowTables tables(base);
  // clang-format off
  const XPS_Module_Struct module = {tables.operators, row_init, nullptr,     nullptr,
                                    nullptr,          "image",  tables.reach};
  // clang-format on
  const PS_RowChange changes[] = {
      {"b", PS_ABSENT, nullptr}, {"c", PS_UNREGISTERED, nullptr}, {"d", PS_OWN, row_own}};
  PS_RowVariant v(module, PS_RowSet(base), changes, PS_Extended_Operators);
  EXPECT_EQ(v.stray, nullptr);
  // clang-format off
  struct Want {
    uint16_t code;
    const char *name;
    int reach;
    PS_OpFunc function;
  } want[] = {{0, "a", PS_ALLOWED, row_first},
              {2, "c", PS_CHECKED, nullptr},
              {3, "d", PS_ALLOWED, row_own}};
  // clang-format on
  ASSERT_EQ(v.set.count, 4u);
  EXPECT_EQ(v.set.rows[1].name, nullptr);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(v.module.operators[i].code, want[i].code);
    EXPECT_STREQ(v.module.operators[i].name, want[i].name);
    EXPECT_STREQ(v.module.restricted[i].name, want[i].name);
    EXPECT_EQ(v.module.restricted[i].reach, want[i].reach);
    EXPECT_EQ(v.set.rows[want[i].code].function, want[i].function) << want[i].name;
  }
  EXPECT_EQ(v.module.operators[3].name, nullptr);
  EXPECT_EQ(v.module.init, row_init);
  EXPECT_STREQ(v.module.image, "image");
  EXPECT_EQ(v.module.exec, PS_Extended_Operators);
  char fault[80];
  EXPECT_EQ(PS_CheckReachTable(&v.module, 0, fault, sizeof fault), 0) << fault;
  // A program's own that does its part around the base's reaches it by name.
  RowCalls = 0;
  EXPECT_EQ(PS_RowFunction(PS_RowSet(base), "b")(nullptr, nullptr), 0);
  EXPECT_EQ(RowCalls, 10);
  EXPECT_EQ(PS_RowFunction(PS_RowSet(base), "gone")(nullptr, nullptr), unregistered);
  // A change that names no row of the base is a mistake the program's test sees.
  const PS_RowChange stray[] = {{"a", PS_ABSENT, nullptr}, {"gone", PS_ABSENT, nullptr}};
  EXPECT_STREQ(PS_RowVariant(module, PS_RowSet(base), stray, nullptr).stray, "gone");
}

// The same name in two rows makes two codes of one name: the check on the
// derived tables catches it.
TEST(ReachTables, TheCheckCatchesANameInTwoRows) {
  static constexpr PS_Row_Struct twice[] = {{"one", row_first, PS_ALLOWED}, {"one", row_second, PS_REFUSED}};
  static constexpr PS_RowTables tables(twice);
  XPS_Module_Struct m = {tables.operators, nullptr, nullptr, nullptr, nullptr, nullptr, tables.reach};
  char fault[80];
  EXPECT_EQ(PS_CheckReachTable(&m, 0, fault, sizeof fault), 2);
  EXPECT_STREQ(fault, "more than one row: one");
}

TEST(ReachTables, EveryKernelOperatorHasOneRow) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_Kernel, 0, fault, sizeof fault), 0) << fault;
  EXPECT_EQ(PS_CheckReachTable(&XPS_PKDecode, 0, fault, sizeof fault), 0) << fault;
}

// Start-up images, the executor's inline operators and other modules hold
// kernel codes: a row moved or put in between would hand them another
// operator. Every code up to the last has its operator.
TEST(KernelRows, EveryCodeKeepsItsOperator) {
  int n = 0;
  for (const PS_Operator_Struct *op = XPS_Kernel.operators; op->name; op++)
    EXPECT_EQ(op->code, n++) << op->name;
  EXPECT_EQ(n, PS_KERNEL_CODES);
  const PS_Operator_Struct held[] = {{0, "Unknown"},
                                     {1, "pop"},
                                     {2, "exch"},
                                     {3, "dup"},
                                     {12, "add"},
                                     {16, "mul"},
                                     {17, "sub"},
                                     {55, "store"},
                                     {73, "eq"},
                                     {78, "lt"},
                                     {87, "if"},
                                     {88, "ifelse"},
                                     {150, "/StringDecode"},
                                     {194, ".substitutefont"},
                                     {203, "daytime"},
                                     {204, ".errorhandler"}};
  for (const PS_Operator_Struct &h : held)
    EXPECT_STREQ(XPS_Kernel.operators[h.code].name, h.name) << h.code;
}

// A case runs one way: the extended operators through the kernel module's
// exec function (which signals their errors), the others by the executor;
// the names kept without a case are unregistered either way.
TEST(KernelRows, EachCaseRunsOneWay) {
  int extended = 0, caseless = 0;
  for (int code = 0; code < PS_KERNEL_CODES; code++) {
    bool by_executor = PS_Kernel.executor[code], by_module = PS_Kernel.extended[code];
    EXPECT_FALSE(by_executor && by_module) << code;
    if (by_module) {
      extended++;
      EXPECT_TRUE(code >= 150 && code <= 203) << code;
    }
    caseless += !by_executor && !by_module;
  }
  EXPECT_EQ(extended, 42);
  EXPECT_EQ(caseless, 4);  // Unknown, store, start, version
  EXPECT_STREQ(XPS_Kernel.operators[179].name, "getenv");
  EXPECT_NE(PS_Kernel.extended[179], nullptr);
  EXPECT_STREQ(XPS_Kernel.operators[155].name, "save");  // amid the extended codes
  EXPECT_NE(PS_Kernel.executor[155], nullptr);
}

}  // namespace
