// Interpreter start-up: the standard dictionaries and status entries, the
// registration of every module's operators, module set-up and start-up
// images, and the failures that stop it.
#include <fstream>

#include "findel.h"
#include "ps_env.h"
#include "vm.h"

namespace {

int32_t id(const char *name) { return PS_LookUp_Name(name, 0); }

PSOBJ_Struct *entry(PS_Dict_Struct *d, const char *name) { return PS_dictvalue(d, id(name)); }

struct Init : ::testing::Test {
  void SetUp() override {
    psenv::vm_files().clear();
    psenv::messages().clear();
  }
};

TEST_F(Init, TheKernelAloneGetsItsDictionariesAndStatus) {
  ASSERT_EQ(psenv::start(), 1);
  EXPECT_EQ(PS_Dict_Stack_Size, 3);
  EXPECT_EQ(PS_Dict_Stack[0], PS_systemdict);
  EXPECT_EQ(PS_Dict_Stack[1], PS_globaldict);
  EXPECT_EQ(PS_Dict_Stack[2], PS_userdict);
  EXPECT_EQ(PS_customdict, PS_globaldict);
  EXPECT_TRUE(PS_globaldict->flags & PSA_GLOBAL);
  EXPECT_FALSE(PS_userdict->flags & PSA_GLOBAL);
  EXPECT_EQ(PS_userdict->maxlength, 500);
  EXPECT_EQ(PS_globaldict->maxlength, 1024);
  EXPECT_EQ(PS_Error->maxlength, 7);
  EXPECT_EQ(PS_SaveLevel(), 0);
  // Every kernel operator but StringDecode sits in systemdict.
  EXPECT_EQ(PS_systemdict->maxlength, 512 + 204);
  EXPECT_EQ(PS_filterdict->maxlength, 32 + 1);
  PSOBJ_Struct *sd = entry(PS_filterdict, "StringDecode");
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->value.u, 150u);
  EXPECT_EQ(entry(PS_systemdict, "StringDecode"), nullptr);
  EXPECT_EQ(entry(PS_systemdict, "add")->value.u, 12u);

  PSOBJ_Struct *product = entry(PS_statusdict, "product");
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(std::string((char *)product->value.s, product->length), "Test");
  EXPECT_EQ(product->type, PST_STRING | PSA_GLOBAL | PSA_READONLY);  // the host's text
  EXPECT_STREQ(PS_Name(entry(PS_statusdict, "Environment")->value.i), "MacOS");
  EXPECT_EQ(entry(PS_statusdict, "revision")->value.i, 1290);
  PSOBJ_Struct *prog = entry(PS_statusdict, "progname");
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(std::string((char *)prog->value.s, prog->length), GetExecutablePath());
  EXPECT_EQ(entry(PS_statusdict, "shortprogname")->value.s, prog->value.s);
  PSOBJ_Struct *dir = entry(PS_statusdict, "StartUpDirectory");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(std::string((char *)dir->value.s, dir->length),
            std::string(TILVEX_SOURCE_DIR) + "/data/vm/");
  EXPECT_TRUE(psenv::posted("Loading <VM> " TILVEX_SOURCE_DIR "/data/vm/ZUVadide.ps"));
  for (const char *name : {"$error", "statusdict"})
    EXPECT_EQ(PS_TYPE(*entry(PS_systemdict, name)), PST_DICT) << name;
  // internaldict is the operator font programs call with the published key.
  EXPECT_EQ(PS_TYPE(*entry(PS_systemdict, "internaldict")), PST_OPERATOR);
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("1183615869 systemdict /internaldict get exec"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.d, PS_internaldict);
  PS_VSP = 0;
}

TEST_F(Init, TheMemorySettingsSizeTheDictionaries) {
  KRVSetValue("memory", "systemdict_extrasize", "2000");
  KRVSetValue("memory", "userdict_size", "64");
  ASSERT_EQ(psenv::start(), 1);
  EXPECT_EQ(PS_systemdict->maxlength, 2000 + 204);
  EXPECT_EQ(PS_userdict->maxlength, 64);
  KRVSetValue("memory", "systemdict_extrasize", "");
  KRVSetValue("memory", "userdict_size", "");
  ASSERT_EQ(psenv::start(), 1);
  EXPECT_EQ(PS_systemdict->maxlength, 512 + 204);
  EXPECT_EQ(PS_userdict->maxlength, 500);
}

TEST_F(Init, ASeparateCustomdictIsAGlobalDictionaryOfItsOwn) {
  ASSERT_EQ(psenv::start(nullptr, 1), 1);
  EXPECT_NE(PS_customdict, PS_globaldict);
  EXPECT_TRUE(PS_customdict->flags & PSA_GLOBAL);
  EXPECT_EQ(PS_customdict->maxlength, PS_userdict->maxlength);
}

int Inits;
int count_init() {
  Inits++;
  return 0;
}
int refuse_init() { return 1; }
int no_exec(int, exec_Trace_Struct *, PSOBJ_Struct *) { return 0; }

const PS_Operator_Struct FirstOps[] = {{0, "firstop"}, {1, "/firstfilter"}, {2, "add"}, {0, nullptr}};
const PS_Operator_Struct SecondOps[] = {{0, "secondop"}, {1, "firstop"}, {0, nullptr}};

TEST_F(Init, ModulesRegisterInTableOrderAndLaterNamesWin) {
  XPS_Module_Struct table[] = {{},
                               {FirstOps, count_init, no_exec, nullptr, nullptr, nullptr, nullptr},
                               {SecondOps, count_init, no_exec, nullptr, nullptr, nullptr, nullptr},
                               {}};
  Inits = 0;
  ASSERT_EQ(psenv::start(table), 1);
  EXPECT_EQ(Inits, 2);
  EXPECT_EQ(XModuleCnt, 3);
  EXPECT_EQ(entry(PS_systemdict, "firstop")->value.u, 0x201u);  // replaced by module 2
  EXPECT_EQ(entry(PS_systemdict, "add")->value.u, 0x102u);      // replaces the kernel's
  EXPECT_EQ(entry(PS_systemdict, "secondop")->value.u, 0x200u);
  EXPECT_EQ(entry(PS_filterdict, "firstfilter")->value.u, 0x101u);
  EXPECT_EQ(entry(PS_systemdict, "firstfilter"), nullptr);
  EXPECT_EQ(entry(PS_systemdict, "firstop")->type, PST_OPERATOR | PSA_EXEC);
}

TEST_F(Init, AModuleThatFailsItsSetUpStopsTheStart) {
  const PS_Operator_Struct ops[] = {{0, "x"}, {0, nullptr}};
  XPS_Module_Struct table[] = {{},
                               {ops, refuse_init, no_exec, nullptr, nullptr, "NotLoaded", nullptr},
                               {ops, count_init, no_exec, nullptr, nullptr, nullptr, nullptr},
                               {}};
  Inits = 0;
  EXPECT_EQ(psenv::start(table), 0);
  EXPECT_EQ(Inits, 0);
  EXPECT_TRUE(psenv::posted("PS CRASH: Can't allocate memory for some arrays"));
  EXPECT_FALSE(psenv::posted("NotLoaded"));
}

TEST_F(Init, ModuleImages) {
  {
    std::ofstream("module.ps") << "/fromModule 7 def";
    std::ofstream("broken.ps") << "1 0 idiv";
    std::ofstream("image.VM") << "/notAnImage 1 def";
  }
  const PS_Operator_Struct ops[] = {{0, "x"}, {0, nullptr}};
  psenv::vm_files()["Mod"] = "module.ps";
  XPS_Module_Struct good[] = {{}, {ops, nullptr, no_exec, nullptr, nullptr, "/Mod", nullptr}, {}};
  ASSERT_EQ(psenv::start(good), 1);
  EXPECT_TRUE(psenv::posted("Loading <VM> module.ps"));
  EXPECT_EQ(entry(PS_userdict, "fromModule")->value.i, 7);

  XPS_Module_Struct missing[] = {
      {}, {ops, nullptr, no_exec, nullptr, nullptr, "Absent", nullptr}, {}};
  psenv::messages().clear();
  EXPECT_EQ(psenv::start(missing), 0);
  EXPECT_TRUE(psenv::posted("ERROR: Can't locate: <VM>Absent"));

  psenv::vm_files()["Broken"] = "broken.ps";
  XPS_Module_Struct broken[] = {
      {}, {ops, nullptr, no_exec, nullptr, nullptr, "Broken", nullptr}, {}};
  psenv::messages().clear();
  EXPECT_EQ(psenv::start(broken), 0);
  EXPECT_TRUE(psenv::posted(": Error: /undefinedresult in --idiv--"));
  EXPECT_TRUE(psenv::posted("ERROR: Problems with loading of: broken.ps"));

  // A path ending in .VM (in any case) is an enciphered image: deciphered,
  // never run as text (real images: test_imageload).
  psenv::vm_files()["Enciphered"] = "image.VM";
  XPS_Module_Struct image[] = {
      {}, {ops, nullptr, no_exec, nullptr, nullptr, "Enciphered", nullptr}, {}};
  psenv::messages().clear();
  psenv::start(image);
  EXPECT_TRUE(psenv::posted("Loading <VM> image.VM"));
  EXPECT_EQ(entry(PS_userdict, "notAnImage"), nullptr);
}

TEST_F(Init, WithoutTheKernelImageTheStartFails) {
  psenv::vm_files()["ZUVadide"] = "";
  EXPECT_EQ(psenv::start(), 0);
  EXPECT_TRUE(psenv::posted("ERROR: Can't locate ZUVADIDE.VM"));
  EXPECT_TRUE(psenv::posted("ERROR: Can't locate: <VM>ZUVadide"));
}

}  // namespace
