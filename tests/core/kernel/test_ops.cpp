// The array, dictionary, string, type and VM operators where PostScript
// alone cannot see the result: the operand slots after a failure, names
// that lookups must not make, the trace hook and the memory that freedict
// gives back.
#include <string.h>

#include <string>
#include <vector>

#include "kernelcase.h"
#include "ps_env.h"
#include "vm.h"

namespace {

// Runs PostScript in one interpreter shared by the whole suite. Definitions made by one test are
// still there in the next, which is why the tests use names of their own, while SetUp puts back
// the stack and the VM state.
struct Ops : ::testing::Test {
  static void SetUpTestSuite() {
    // Guards against a second start when googletest repeats the suite in one process. A failed
    // ASSERT returns from the function, so the flag is set only after a start that worked.
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(), 1);
    }
    started = true;
  }
  // A test may stop halfway, with operands on the stack or allocation switched to global VM or to
  // a dictionary. Clearing all of it here keeps that from reaching the next test.
  void SetUp() override {
    PS_VSP = 0;
    Reset_PS();
    VM_Global = 0;
    VM_Dict = nullptr;
    psenv::messages().clear();
  }
};

// The operands run first and must succeed; the operator then runs alone and must fail with the
// code. The code is held by pointer, so its value is read when the case is compared.
struct Failure {
  const char *operands;
  const char *op;
  int32_t *code;
};

// Every failing operator leaves each operand slot exactly as it was, also
// those that work in place.
TEST_F(Ops, AFailingOperatorLeavesEveryOperandAsItWas) {
  // The kernel's store, which has no case (the start-up code's store is a
  // procedure over where, put and def).
  PSOBJ_Struct kernel_store = PS_MakeOperator(0, 55);
  ASSERT_TRUE(PS_def(PS_userdict, PS_LookUp_Name("kernelstore", 0), &kernel_store));
  // Each row breaks one rule. For example, "(abc) 2 2" asks getinterval for bytes up to 4 of a
  // 3-byte string, astore finds two values for an array of three, and the dup before freedict
  // leaves a second reference to the dictionary on the stack.
  const Failure cases[] = {
      {"", "array", &stackunderflow},
      {"(a)", "array", &typecheck},
      {"-1", "array", &rangecheck},
      {"65536", "array", &rangecheck},
      {"1 2", "]", &unmatchedmark},
      {"[1 2] 5", "get", &rangecheck},
      {"(abc) (x)", "get", &typecheck},
      {"5 dict /a", "get", &undefined},
      {"[1 2] readonly 0 5", "put", &invalidaccess},
      {"(abc) 0 (x)", "put", &typecheck},
      {"(abc) 5 1", "put", &rangecheck},
      {"5 dict readonly /a 1", "put", &invalidaccess},
      {"(abc) 2 2", "getinterval", &rangecheck},
      {"(abc) 0 [1]", "putinterval", &typecheck},
      {"(abc) 2 (xy)", "putinterval", &rangecheck},
      {"1 2 3 array", "astore", &stackunderflow},
      {"5 {}", "forall", &typecheck},
      {"1 2 3", "packedarray", &stackunderflow},
      {"1 2 -1", "packedarray", &rangecheck},
      {"1", "setpacking", &typecheck},
      {"262145", "dict", &rangecheck},
      {"5", "maxlength", &typecheck},
      {"5", "begin", &typecheck},
      {"1.5 2", "def", &typecheck},
      {"5 /a", "undef", &typecheck},
      {"/nosuchname", "load", &undefined},
      {"5 /a", "known", &typecheck},
      {"[1]", "where", &typecheck},
      {"1 array", "dictstack", &rangecheck},
      {"/k 1", "kernelstore", &unregistered},
      {"-1", "string", &rangecheck},
      {"131073", "unistring", &rangecheck},
      {"(abc) 5", "search", &typecheck},
      {"1 (a)", "anchorsearch", &typecheck},
      {"(\\(abc)", "token", &syntaxerror},
      {"(a) /a", "eqcase", &typecheck},
      {"5", "subtype", &typecheck},
      {"[]", "cvop", &rangecheck},
      {"[1]", "cvi", &typecheck},
      {"5", "cvn", &typecheck},
      {"/a", "cvr", &typecheck},
      {"5 37 5 string", "cvrs", &rangecheck},
      {"true 4 string", "cvs", &rangecheck},
      {"5", "cvu", &typecheck},
      {"5", "restore", &typecheck},
      {"5 dict", "setglobal", &typecheck},
      {"-1", "dynamicaldict", &rangecheck},
      {"5 dict", "freedict", &typecheck},
      {"10 dynamicaldict dup", "freedict", &invalidaccess},
      {"5", "bind", &typecheck},
      {"(x) 1", ".errorhandler", &typecheck},
      {"", "internaldict", &stackunderflow},
      {"1183615868", "internaldict", &invalidaccess},
      {"1183615869.0", "internaldict", &typecheck},
  };
  for (const Failure &c : cases) {
    SCOPED_TRACE(std::string(c.operands) + " " + c.op);
    // The case before leaves its operands on the stack, as it should, so they are dropped here.
    PS_VSP = 0;
    ASSERT_EQ(psenv::run(c.operands), 0);
    std::vector<PSOBJ_Struct> before(PS_VStack, PS_VStack + PS_VSP);
    EXPECT_EQ(psenv::run(c.op), *c.code);
    // Fatal on a mismatch, since the comparison below covers as many slots as were saved and would
    // otherwise read past the live stack.
    ASSERT_EQ(PS_VSP, (int32_t)before.size());
    if (!before.empty()) {
      // Compares raw bytes, so a changed type, attribute or length counts as well as a changed
      // value.
      EXPECT_EQ(memcmp(before.data(), PS_VStack, sizeof(PSOBJ_Struct) * before.size()), 0);
    }
  }
}

TEST_F(Ops, LookupsOfStringKeysMakeNoNamesButStoresDo) {
  // The pops keep the stack level: where and known each leave just false for a missing key, and
  // the failed load leaves its string under the true from stopped.
  ASSERT_EQ(psenv::run("(qqlookup_where) where pop userdict (qqlookup_known) known pop"
                       " {(qqlookup_load) load} stopped pop pop"),
            0);
  for (const char *text : {"qqlookup_where", "qqlookup_known", "qqlookup_load"})
    EXPECT_LT(PS_LookUp_Name(text, -1), 0) << text;
  ASSERT_EQ(psenv::run("5 dict dup (qqstore_put) 1 put (qqstore_get) {get} stopped pop pop pop"),
            0);
  // A get makes the name even though it fails with the key missing, unlike where, known and load
  // above.
  for (const char *text : {"qqstore_put", "qqstore_get"})
    EXPECT_GT(PS_LookUp_Name(text, -1), 0) << text;
}

TEST_F(Ops, DefinitionsUnderTheTracedNameAreReported) {
  Trace_Name_ID = PS_LookUp_Name("qqtraced", 0);
  EXPECT_EQ(psenv::run("/qqtraced 7 def userdict /qqtraced (x) put /qqother 1 def"), 0);
  // The trace name is a global that SetUp does not reset, so it must be cleared before another
  // test runs.
  Trace_Name_ID = 0;
  // Each definition gives two messages, the name and then the value. Both def and put report, and
  // /qqother shows that other names stay silent.
  EXPECT_EQ(psenv::messages(), (std::vector<std::string>{"define qqtraced", "    to 7",
                                                         "define qqtraced", "    to (x)"}));
}

TEST_F(Ops, FreedictGivesBackTheMemoryAndLeavesAnEmptyHeader) {
  // A dynamic dictionary given to setglobal directs allocation into its own memory, so the
  // 300-byte string gives it something to free; false then switches back to local VM.
  ASSERT_EQ(psenv::run("/qqheap 10 dynamicaldict def qqheap /a 1 put"
                       " qqheap setglobal 300 string pop false setglobal"),
            0);
  PSOBJ_Struct *v = PS_dictvalue(PS_userdict, PS_LookUp_Name("qqheap", -1));
  ASSERT_NE(v, nullptr);
  // The header outlives freedict, so it may still be read through this pointer afterwards.
  PS_Dict_Struct *d = v->value.d;
  ASSERT_NE(d->blocks, nullptr);
  // Kept only to compare addresses; after freedict this memory is given back and must not be read.
  PS_DictEntry_Struct *entries = d->entries;
  ASSERT_EQ(psenv::run("qqheap freedict"), 0);
  EXPECT_EQ(d->blocks, nullptr);
  EXPECT_NE(d->entries, entries);
  EXPECT_EQ(d->count, 0);
  EXPECT_EQ(d->maxlength, 0);
  EXPECT_EQ(d->flags, PSA_GLOBAL | PSA_NOACCESS | PSD_FIXED);  // and it never grows
}

}  // namespace
