// The module table and the registration of operators.
#include "kernel_env.h"
#include "objtext.h"

namespace {

using kenv::name;

const PS_Operator_Struct kKernelOps[] = {{0, "pop"}, {1, "add"}, {2, "/StringDecode"}, {0, nullptr}};
const PS_Operator_Struct kOneOps[] = {{0, "moveto"}, {1, "add"}, {0, nullptr}};
const PS_Operator_Struct kTwoOps[] = {{0, "/LZWDecode"}, {0, nullptr}};
const PS_Operator_Struct kThreeOps[] = {{0, "m0"}, {1, "m1"}, {2, "m2"}, {3, "m3"}, {4, "m4"},
                                        {5, "m5"}, {6, "m6"}, {7, "m7"}, {0, nullptr}};

PSOBJ_Struct *defined(PS_Dict_Struct *d, const char *key) {
  int32_t id = PS_LookUp_Name(key, -1);
  return id > 0 ? PS_dictvalue(d, id) : nullptr;
}

using kenv::Kernel;

TEST_F(Kernel, RegistrationFollowsTheTableOrder) {
  XPS_Module_Struct kernel = {kKernelOps, nullptr, nullptr, nullptr, nullptr, "/ZUVadide"};
  XPS_Module_Struct table[] = {{},
                               {kOneOps, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {kTwoOps, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {kThreeOps, nullptr, nullptr, nullptr, nullptr, nullptr},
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

}  // namespace
