// writeobject's PostScript text and the display text of objects.
#include <string.h>

#include <string>

#include "kernel_env.h"
#include "objtext.h"

namespace {

using kenv::name;

// Collects what a file slot writes.
struct Text : kenv::Kernel {
  // Static because flush is called through a plain function pointer and has no fixture to reach;
  // SetUp therefore empties it for each test.
  static std::string out;
  int slot = -1;
  PS_FILE_Struct *f = nullptr;
  // Moves the bytes between buffer and current to out, then opens a window of four bytes. A longer
  // text must come back here several times, and bytes lost or doubled at a refill show up in the
  // result.
  static int flush(PS_FILE_Struct *f) {
    out.append((const char *)f->buffer, (size_t)(f->current - f->buffer));
    f->current = f->buffer;
    f->end = f->buffer + 4;  // a small window, so the refills are exercised
    return 0;
  }
  void SetUp() override {
    Kernel::SetUp();
    out.clear();
    slot = Search_Free_File("test");
    f = PS_fileptr(slot);
    f->save_level = 0;
    f->flags = PSF_NOREAD;
    f->flush = flush;
  }
  // Flushes the last, partly filled window first. The text keeps adding up over several calls
  // until a test clears out.
  std::string written() {
    flush(f);
    return out;
  }
  static PSOBJ_Struct str(const std::string &t) { return kenv::string(t); }
  // The type replaces the whole type byte, attributes included, so an executable array has to be
  // passed as PST_ARRAY | PSA_EXEC.
  static PSOBJ_Struct array(std::initializer_list<PSOBJ_Struct> items, int type = PST_ARRAY) {
    PSOBJ_Struct a = PS_array((int32_t)items.size());
    int i = 0;
    for (const PSOBJ_Struct &o : items) a.value.a[i++] = o;
    a.type = (uint8_t)type;
    return a;
  }
};
std::string Text::out;

const PS_Operator_Struct kOps[] = {{0, "null"}, {1, "add"}, {2, "/StringDecode"}, {0, nullptr}};

TEST_F(Text, WriteObject) {
  XPS_Module_Struct kernel = {kOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  PS_SetModules(nullptr, &kernel);
  uint16_t units[] = {0x41, 0x20AC};
  PSOBJ_Struct uni = PS_MakeObj(PST_UNICODESTRING);
  uni.value.us = units;
  // The length counts 16-bit units, not bytes; each is written as four hex digits.
  uni.length = 2;
  // clang-format off
  const struct {
    PSOBJ_Struct o;
    // Names, numbers and other words end in a space to keep them apart from what follows; strings
    // and brackets delimit themselves and have none.
    const char *text;
  } table[] = {
      {array({PS_MakeInt(1), array({PS_MakeReal(2.5f), PS_MakeName(name("a"), 0)}), str("x")}),
       "[1 [2.5 /a ](x)]"},
      {array({PS_MakeName(name("add"), 1)}, PST_ARRAY | PSA_EXEC), "{add }"},
      {array({PS_MakeOperator(0, 1)}, PST_PACKEDARRAY | PSA_EXEC), "{add }"},
      {PS_MakeObj(PST_NULL), "null "},
      {PS_MakeBool(1), "true "},
      {PS_MakeBool(0), "false "},
      {PS_MakeObj(PST_MARK), "mark "},
      {PS_MakeInt(-42), "-42 "},
      {PS_MakeReal(1e10f), "1e+10 "},
      {str(std::string("(\0\r", 3)), "(\\(\\000\\r)"},
      {str("a\\b)\nc"), "(a\\\\b\\)\\nc)"},
      {uni, "<0041 20ac> cvu "},
      {PS_MakeName(0, 0), "/ "},
  };
  // clang-format on
  for (const auto &c : table) {
    out.clear();
    // Starts with no room at all, so even the first byte has to go through flush.
    f->current = f->end = f->buffer;
    EXPECT_EQ(PS_writeobject(c.o, f, 10), 0) << c.text;
    EXPECT_EQ(written(), c.text);
  }
  PS_SetModules(nullptr, &kernel);
}

TEST_F(Text, WriteObjectErrors) {
  PSOBJ_Struct deep = PS_array(0);
  // The empty array plus nine wrappers make ten levels, exactly the limit passed to
  // PS_writeobject.
  for (int i = 0; i < 9; i++) deep = array({deep});
  EXPECT_EQ(PS_writeobject(deep, f, 10), 0);  // 10 levels
  EXPECT_EQ(written(), std::string(10, '[') + std::string(10, ']'));
  out.clear();
  deep = array({deep});  // 11 levels, the innermost empty
  EXPECT_EQ(PS_writeobject(deep, f, 10), limitcheck);
  EXPECT_EQ(written(), std::string(10, '['));  // what came before stays

  out.clear();
  PSOBJ_Struct d = PS_MakeObj(PST_DICT);
  d.value.d = PS_userdict;
  EXPECT_EQ(PS_writeobject(d, f, 10), typecheck);
  EXPECT_EQ(PS_writeobject(PS_MakeObj(PST_SAVE), f, 10), typecheck);
  PSOBJ_Struct proc = PS_array(1);
  // An operator whose value is a procedure instead of a module and code. It has no text of its own
  // and can be written only once systemdict holds it under a name.
  proc.type = PST_OPERATOR | PSA_EXEC;
  EXPECT_EQ(PS_writeobject(proc, f, 10), typecheck);
  // Covers the three refusals above: a typecheck on the outermost object leaves no partial output.
  EXPECT_EQ(written(), "");
  PS_def(PS_systemdict, name("myproc"), &proc);
  EXPECT_EQ(PS_writeobject(proc, f, 10), 0);
  EXPECT_EQ(written(), "myproc ");

  // A file that takes no bytes is an error, not a silent success.
  f->flags = PSF_CLOSED;
  // With no room left in the window, the write cannot succeed by just filling the buffer and has
  // to meet the closed file.
  f->current = f->end;
  EXPECT_EQ(PS_writeobject(PS_MakeInt(5), f, 10), ioerror);
}

int keyed = -1, setups = 0;
// Notes the key and counts the calls, so the test can tell one setup per string from one per
// object.
int initkey(int32_t key) { return keyed = key, ++setups; }
int cipher(int byte) { return byte ^ 0x01; }

TEST_F(Text, StringsToTheEncryptedFilePassTheHook) {
  // The hook applies to the file named here and only to string bytes: 'a' (0x61) becomes '`'
  // (0x60), while the brackets and the integer 3 stay plain.
  CryptDesc = CryptDesc_Struct{f, 17, initkey, cipher};
  setups = 0;
  EXPECT_EQ(PS_writeobject(array({str("ab"), PS_MakeInt(3), str("(")}), f, 10), 0);
  EXPECT_EQ(written(), "[(`c)3 (\\))]");  // '(' ^ 1 is ')', escaped after the cipher
  EXPECT_EQ(keyed, 17);
  EXPECT_EQ(setups, 2);  // once per string
  CryptDesc.file = nullptr;
  out.clear();
  EXPECT_EQ(PS_writeobject(str("ab"), f, 10), 0);
  EXPECT_EQ(written(), "(ab)");
}

TEST_F(Text, DisplayText) {
  XPS_Module_Struct kernel = {kOps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  PS_SetModules(nullptr, &kernel);
  PSOBJ_Struct udict = PS_MakeObj(PST_DICT), other = udict, nulldict = udict;
  udict.value.d = PS_userdict;
  // The display text finds a dictionary's name through systemdict; without such an entry it reads
  // "dict", as for the one made below. The numbers after it are count and maximum length.
  PS_def(PS_systemdict, name("userdict"), &udict);
  other.value.d = PS_dict(5);
  PSOBJ_Struct ext = PS_MakeObj(PST_EXTENDED);
  // A copy of the header, so that setting its kind leaves the real dictionary alone. An extended
  // object is shown by the name of its kind.
  PS_Dict_Struct exthdr = *other.value.d;
  exthdr.kind = name("fonttype");
  ext.value.d = &exthdr;
  PSOBJ_Struct save = PS_MakeObj(PST_SAVE);
  save.length = 3;
  PSOBJ_Struct proc4 = PS_array(4);
  proc4.type |= PSA_EXEC;
  // Only the low four bits show: 0x32 gives the 2 in "-l-2".
  proc4.levels = 0x32;
  // Set just for this one allocation, so that the array shows "-g-"; left on, the arrays made
  // after it would be global too.
  VM_Global = 1;
  PSOBJ_Struct glob = PS_array(2);
  VM_Global = 0;
  PSOBJ_Struct packed = array({PS_MakeInt(1)}, PST_PACKEDARRAY | PSA_NOWRITE);
  PSOBJ_Struct procop = PS_array(1);
  procop.type = PST_OPERATOR | PSA_EXEC;
  PSOBJ_Struct file = PS_MakeObj(PST_FILE);
  file.value.i = slot;
  f->name = "out.ps";
  // The position shown is the count less what lies between current and end: 256 - (16 - 10) = 250.
  f->count = 256;
  f->current = f->buffer + 10;
  f->end = f->buffer + 16;
  PSOBJ_Struct badfile = file;
  badfile.value.i = 9999;
  PSOBJ_Struct del = PS_MakeObj(PST_DELETE);
  del.value.i = 77;
  del.length = 2;

  // clang-format off
  const struct {
    PSOBJ_Struct o;
    // A string of 116 characters appears whole, while one of 200 is cut to 117 and three dots. A
    // zero byte shows as \0 here, not as the \000 of writeobject.
    std::string text;
  } table[] = {
      {PS_MakeObj(PST_NULL), "null"},
      {PS_MakeBool(1), "true"},
      {PS_MakeObj(PST_MARK), "-mark-"},
      {PS_MakeInt(-7), "-7"},
      {PS_MakeReal(3), "3."},
      {PS_MakeReal(1e10f), "1e+10."},
      {PS_MakeReal(0.25f), "0.25"},
      {PS_MakeName(name("abc"), 0), "/abc"},
      {PS_MakeName(name("abc"), 1), "abc"},
      {PS_MakeOperator(0, 1), ".add."},
      {PS_MakeOperator(0, 9), ".unonymous-operator."},
      {procop, ".unonymous-operator."},
      {str(std::string("a(\0\n", 4)), "(a\\(\\0\\n)"},
      {str(std::string(200, 'w')), "(" + std::string(117, 'w') + "...)"},
      {str(std::string(116, 'w')), "(" + std::string(116, 'w') + ")"},
      {save, "-save:3-"},
      {proc4, "{size=4}-l-2"},
      {glob, "[size=2]-g-0"},
      {packed, "[Size=1]"},
      {udict, "-userdict:0/500-"},
      {other, "-dict:0/5-"},
      {nulldict, "-dict:NULL-"},
      {file, "-file(" + std::to_string(slot) + ":out.ps+250)-"},
      {badfile, "-file(9999:?+0)-"},
      {ext, "-fonttype-"},
      {del, "-f:77,2-"},
  };
  // clang-format on
  for (const auto &c : table) EXPECT_EQ(PS_objtext(c.o), c.text);
  std::string longname(300, 'n');
  // The whole text stops at 127 characters, the slash included.
  EXPECT_EQ(strlen(PS_objtext(PS_MakeName(name(longname.c_str()), 0))), 127u);
  f->name = nullptr;
}

}  // namespace
