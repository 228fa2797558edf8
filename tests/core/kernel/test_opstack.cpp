// The operand stack calls, the 75-column print line, the memory settings
// and the numeric helpers.
#include <math.h>
#include <string.h>

#include <string>

#include "findel_config.h"
#include "kernel_env.h"

namespace {

using kenv::Kernel;

// The lines the print line posted, without the ": " in front.
std::vector<std::string> printed() {
  std::vector<std::string> lines;
  // Messages without the prefix, such as error texts, are skipped, so a test can compare the whole
  // result with the lines it expects.
  for (const std::string &m : kenv::messages())
    if (m.compare(0, 2, ": ") == 0) lines.push_back(m.substr(2));
  return lines;
}

TEST_F(Kernel, PushesStopAtTheStackSize) {
  while (PS_VSP < PS_VSTACK_SIZE - 1) ASSERT_EQ(PS_PushI(PS_VSP), 0);
  // The loop ends with one slot free, so this push takes the last one and the next is the first to
  // be refused.
  EXPECT_EQ(PS_PushI(7), 0);
  EXPECT_EQ(PS_VSP, PS_VSTACK_SIZE);
  EXPECT_EQ(PS_PushI(8), 1);
  EXPECT_TRUE(kenv::posted("PS Emulation value stack overflow"));
  EXPECT_EQ(PS_Push(1.0f), 1);
  EXPECT_EQ(PS_PushBoolean(1), 1);  // refused, not written past the end
  EXPECT_EQ(PS_PushString("x", 0), 1);
  EXPECT_TRUE(kenv::posted("PS-ERROR: operand stack overflow"));
  // The refused pushes moved nothing: the count still equals the limit and the last slot still
  // holds the 7.
  EXPECT_EQ(PS_VSP, PS_VSTACK_SIZE);
  EXPECT_EQ(PS_VStack[PS_VSTACK_SIZE - 1].value.i, 7);
  EXPECT_EQ(PS_clear(), 0);
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(Kernel, PopFloat) {
  PS_PushI(3);
  PS_Push(2.5f);
  // Set to zero so that the counts checked below are this test's own.
  pop_errors = 0;
  EXPECT_EQ(PS_Pop("add"), 2.5f);
  // An integer is accepted and converted: the 3 comes back as 3.0f.
  EXPECT_EQ(PS_Pop("add"), 3.0f);
  EXPECT_EQ(pop_errors, 0);
  // On an empty stack the caller still gets a number, here 0.1234567f, so the failure shows only
  // in the message and in pop_errors. The operator's name follows the text without a space.
  EXPECT_EQ(PS_Pop("add"), 0.1234567f);
  EXPECT_TRUE(kenv::posted("PS Emulation arithmetic stack underflowadd"));
  EXPECT_EQ(pop_errors, 1);

  PSOBJ_Struct n = PS_MakeName(kenv::name("abc"), 0);
  PS_PushObj(&n);
  // Cleared so that printed() below sees just the lines of the failing pop.
  kenv::messages().clear();
  // An object of the wrong type gives a different number, 0.12345f, and stays on the stack. The
  // pop also prints the stack, which is how the name shows up in printed().
  EXPECT_EQ(PS_Pop("mul"), 0.12345f);
  EXPECT_EQ(PS_VSP, 1);
  EXPECT_EQ(pop_errors, 2);
  EXPECT_TRUE(kenv::posted("Non float value: nametype for operator: mul"));
  EXPECT_EQ(printed(), std::vector<std::string>{"Operand stack: [/abc]"});
}

TEST_F(Kernel, PopObjectsBooleansAndStrings) {
  pop_errors = 0;
  EXPECT_EQ(PS_PopObj("exch"), nullptr);
  EXPECT_EQ(pop_errors, 1);
  EXPECT_EQ(PS_PopBoolean(), 0);
  // The value is kept as given, not reduced to 1: the same 5 is popped below.
  PS_PushBoolean(5);
  PS_PushI(1);
  // The integer on top is no boolean, so the answer is 0, yet it is taken off. That is why the
  // next call reaches the 5.
  EXPECT_EQ(PS_PopBoolean(), 0);
  EXPECT_TRUE(kenv::posted("Internal error: Not a boolean when axpected"));
  EXPECT_EQ(PS_PopBoolean(), 5);
  EXPECT_EQ(PS_VSP, 0);

  EXPECT_EQ(PS_PopString(), nullptr);
  PS_PushI(4);
  // Unlike PS_PopBoolean, a refused PS_PopString leaves the object in place; the 4 is still there
  // at the end of the test.
  EXPECT_EQ(PS_PopString(), nullptr);
  EXPECT_EQ(PS_VSP, 1);
  PS_PushString("hello", 1);
  char *s = PS_PopString();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "hello");
  // The text belongs to the caller once popped and is released with _xfree.
  _xfree(s, "test");
  PSOBJ_Struct *top = PS_PopObj("pop");
  EXPECT_EQ(top->value.i, 4);
}

TEST_F(Kernel, PushStringCopiesInTheCurrentMode) {
  static const char text[] = "static";
  // Without a copy asked for, PostScript still gets one, read-only: never
  // a window on the host's memory.
  ASSERT_EQ(PS_PushString(text, 0), 0);
  EXPECT_NE(PS_VStack[0].value.s, (const uint8_t *)text);
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), "static");
  EXPECT_TRUE(PS_VStack[0].type & PSA_READONLY);
  // Raises the save level, so that the local string below is marked with level 1 while the global
  // one stays at 0.
  PS_save();
  ASSERT_EQ(PS_PushString(text, 1), 0);
  const PSOBJ_Struct &local = PS_VStack[1];
  EXPECT_NE(local.value.s, (const uint8_t *)text);
  // The copy is closed with a NUL after its six characters, so C code can read it too.
  EXPECT_EQ(local.value.s[6], 0);
  EXPECT_EQ(local.type, PST_STRING);
  EXPECT_EQ(local.levels, 1);
  // This switch alone decides where the next string is made. It is shared state and goes back to 0
  // before the test ends.
  VM_Global = 1;
  ASSERT_EQ(PS_PushString(text, 1), 0);
  EXPECT_EQ(PS_VStack[2].type, PST_STRING | PSA_GLOBAL);
  EXPECT_EQ(PS_VStack[2].levels, 0);
  VM_Global = 0;
  // The stack holds a local string newer than the save, and PostScript's restore refuses such a
  // stack, so it is emptied first.
  PS_clear();
  PS_restore(0, 0);
}

TEST_F(Kernel, PrintLineBreaksAtSeventyFiveColumns) {
  std::string run(80, 'a');
  PS_print(run.data(), (int32_t)run.size());
  EXPECT_EQ(printed(), std::vector<std::string>{std::string(75, 'a')});
  // Of the 80 characters 75 were posted as a full line, and the other 5 wait in the buffer for
  // PS_flush.
  EXPECT_EQ(PS_outBufferPointer, 5);
  PS_flush();
  EXPECT_EQ(printed().back(), "aaaaa");
  EXPECT_EQ(PS_outBufferPointer, 0);

  kenv::messages().clear();
  // 70 letters, a space and a 12-letter word make 83 columns. The line therefore breaks at the
  // space, which is dropped, the word moves down whole, and the newline posts it.
  std::string words = std::string(70, 'x') + " wordcrossing" + "\n" + "next";
  PS_print(words.data(), (int32_t)words.size());
  EXPECT_EQ(printed(), (std::vector<std::string>{std::string(70, 'x'), "wordcrossing"}));
  PS_flush();
  EXPECT_EQ(printed().back(), "next");
  PS_flush();  // an empty line posts nothing
  EXPECT_EQ(printed().size(), 3u);
}

TEST_F(Kernel, PrintArraysAndTheStack) {
  PSOBJ_Struct inner = PS_array(2), deeper = PS_array(1);
  inner.value.a[0] = PS_MakeInt(2);
  deeper.value.a[0] = PS_MakeInt(9);
  inner.value.a[1] = deeper;
  // Copies the object but shares its elements; the PSA_EXEC bit is what turns the brackets into
  // braces in the output.
  PSOBJ_Struct proc = inner;
  proc.type |= PSA_EXEC;
  PS_PushI(1);
  PS_PushObj(&inner);
  PS_PushObj(&proc);
  // Arrays on the stack are opened one level deep: the array holding 9 appears only by its size.
  Print_Stack();
  EXPECT_EQ(printed(), std::vector<std::string>{
                           "Operand stack: [1 [2 [size=1]-l-0] {2 [size=1]-l-0}]"});
  kenv::messages().clear();
  // Called directly, the printer opens the nested array as well, so the 9 that the stack print hid
  // is shown.
  Print_PS_Array(inner.value.a, 2, 5, 1);
  PS_flush();
  EXPECT_EQ(printed(), std::vector<std::string>{"{2 [9]}"});
}

TEST_F(Kernel, MemorySettings) {
  EXPECT_EQ(PS_sysparam("kernel_test_absent_key", 512), 512);
  // The settings library answers 0 when it stored the value.
  ASSERT_EQ(KRVSetValue("memory", "kernel_test_size", "2000abc"), 0);
  // Leading digits count and the rest is ignored: "2000abc" reads as 2000.
  EXPECT_EQ(PS_sysparam("kernel_test_size", 5), 2000);
  ASSERT_EQ(KRVSetValue("memory", "kernel_test_size", "none"), 0);
  // A text without digits reads as 0, not as the default 5; the default serves absent or empty
  // values.
  EXPECT_EQ(PS_sysparam("kernel_test_size", 5), 0);
  ASSERT_EQ(KRVSetValue("memory", "kernel_test_size", ""), 0);
  EXPECT_EQ(PS_sysparam("kernel_test_size", 5), 5);
}

TEST(Numbers, SqrtAndAtan2) {
  // A negative argument gives 0 instead of a NaN.
  EXPECT_EQ(Sqrt(-4), 0.0f);
  EXPECT_EQ(Sqrt(16), 4.0f);
  // The arguments are y, then x, and the result is in degrees. It can be negative: (-1, 0) gives
  // -90, where PostScript's atan would give 270.
  EXPECT_FLOAT_EQ(Atan2(1, 0), 90.0f);
  EXPECT_FLOAT_EQ(Atan2(0, -1), 180.0f);
  EXPECT_FLOAT_EQ(Atan2(-1, 0), -90.0f);
  EXPECT_FLOAT_EQ(Atan2(1, 1), 45.0f);
}

}  // namespace
