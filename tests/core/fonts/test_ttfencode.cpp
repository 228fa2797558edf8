// The TTFEncode operators: their errors with the operands kept, name-table
// edits checked with fontTools, name tables that do not hold what they
// say, metrics boxes, the font resource pool and the restricted state.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bracket.h"
#include "font_test_util.h"
#include "module_fixture.h"
#include "restrict.h"
#include "ttf.h"
#include "ttfencode.h"

namespace {

// Runs short PostScript jobs with psenv::run and checks the returned error, the operand stack
// (PS_VStack with its depth PS_VSP) and posted messages. The module is started once for the whole
// suite, so operands and the font resource pool carry over between jobs, and tests reset the stack
// and the pool themselves. The name-table functions are also called directly on tables built word
// by word. The last two tests enter the restricted state and must leave it before later jobs run.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

struct TTFEncode : ModuleTest {
  static void SetUpTestSuite() {
    // Static, so the table is still there after this function returns and the jobs run.
    static XPS_Module_Struct table[] = {{}, XPS_TTFEncode, {}};
    start(table);
  }
  void SetUp() override {
    ModuleTest::SetUp();
    if (!file_exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
  // Reads by length and not up to a zero byte, since some results contain zeros. The stack must
  // hold at least one operand, and the top one must be a string.
  static std::string top_string() {
    const PSOBJ_Struct &o = PS_VStack[PS_VSP - 1];
    return std::string((const char *)o.value.s, o.length);
  }
};

// Nothing is escaped, so the text must not hold backslashes or unbalanced parentheses.
std::string ps(const std::string &s) { return "(" + s + ")"; }

// A path of exactly n bytes that names the font (through a link).
// Relative to the working folder, so the length holds wherever the tests run.
std::string path_of_length(size_t n, const std::string &target) {
  // The length is split between a folder and a file because a single file name may not exceed 255
  // bytes on Linux. For n = 259 it is 100 + 1 + 154 + 4; n must be at least 105, or the
  // subtraction below wraps around.
  std::string dir = std::string(100, 'p');
  // The folder may be left from an earlier call, so a failure here does not matter.
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/";
  path += std::string(n - path.size() - 4, 'q') + ".ttf";
  // A link left from an earlier run would make symlink fail.
  unlink(path.c_str());
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
  return path;
}

TEST_F(TTFEncode, OperatorErrorsKeepTheOperands) {
  // Each fragment leaves one operand on the stack, so "(F) 400 0 0" with all three makes the seven
  // that converttoTTF takes.
  const std::string enc = "256 array ", font = "<< /FontType 1 >> ", out = "(o.ttf) (w) file ";
  const std::string sans = ps(kSans) + " ";
  // clang-format off
  struct Case {
    std::string job;
    // A pointer, so the error value is read when the check is made.
    int32_t *error;
    // The number of operands the job had pushed, since a failing operator must leave them all in
    // place.
    int depth;
  } cases[] = {
      {"1 2 3 4 5 6 converttoTTF", &stackunderflow, 6},
      {"(F) 400 0 0 " + enc + out + "1 converttoTTF", &typecheck, 7},
      {"(F) 400 0 1 " + enc + out + font + "converttoTTF", &rangecheck, 7},
      {"(F) 400 0 0 255 array " + out + font + "converttoTTF", &rangecheck, 7},
      {"(F) 400 0 0 " + enc + out + "<< /FontType 3 >> converttoTTF", &typecheck, 7},
      {"(F) 400 0 0 " + enc + out + "<< >> converttoTTF", &typecheck, 7},
      {"(F) 400 0 2 " + enc + "(o.ttf) (r) file " + font + "converttoTTF", &invalidaccess, 7},
      {"(F) 400 0 2 " + enc + out + font + "converttoTTF", &unregistered, 7},
      {"(F) " + out + "editTTF", &stackunderflow, 2},
      {"(F) " + out + "1 editTTF", &typecheck, 3},
      {"(F) " + out + "(no/such.ttf) editTTF", &undefinedfilename, 3},
      {"10 string 1 ttfnametable", &stackunderflow, 2},
      {"10 string (x) " + sans + "ttfnametable", &typecheck, 3},
      {"(read-only) readonly 1 " + sans + "ttfnametable", &invalidaccess, 3},
      {"256 array loadttfmetric", &stackunderflow, 1},
      {sans + "10 array loadttfmetric", &rangecheck, 2},
      {"1 loadttfmetric", &typecheck, 1},
      {"(no/such.ttf) loadttfmetric", &rangecheck, 1},
      {"1 256 array loadttfglyphs", &typecheck, 2},
      {"(no/such.ttf) loadttfglyphs", &rangecheck, 1},
      {"1 ttfinfo", &typecheck, 1},
      {"(no/such.ttf) ttfinfo", &rangecheck, 1},
      {"1 2 3 checksysfont", &stackunderflow, 3},
      {"1 2 3 4 checksysfont", &typecheck, 4},
      {"AddFontResource", &stackunderflow, 0},
      {"1 RemoveFontResource", &typecheck, 1},
      {"(x) TTFTrace", &typecheck, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Failed jobs leave their operands behind, which would spoil the next depth.
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(c.job), *c.error) << c.job;
    EXPECT_EQ(PS_VSP, c.depth) << c.job;
  }
  PS_VSP = 0;
  psenv::run("(F) 400 0 0 " + enc + out + "<< /FontType 3 >> converttoTTF");
  EXPECT_TRUE(psenv::posted("ConvertToTTF: Invalid font type."));
  // Runs on top of the seven operands left by the job before it; only the message counts here.
  psenv::run("(F) 400 0 0 " + enc + out + "<< >> converttoTTF");
  EXPECT_TRUE(psenv::posted("ConvertToTTF: Font Type is missed."));
  PS_VSP = 0;
}

TEST_F(TTFEncode, PathsUpTo259BytesAreTaken) {
  for (const char *op : {"editTTF", "ttfnametable", "loadttfmetric", "loadttfglyphs", "ttfinfo"}) {
    // The operands that come before the path: a family name and an output file for editTTF, a
    // buffer and a number for ttfnametable, none for the others.
    std::string lead = std::string(op) == "editTTF" ? "(F) (o.ttf) (w) file " : (std::string(op) == "ttfnametable" ? "10 string 1 " : "");
    PS_VSP = 0;
    // The link leads to a real font, so nothing but the length can be the reason for the refusal.
    EXPECT_EQ(psenv::run(lead + ps(path_of_length(260, kSans)) + " " + op), rangecheck) << op;
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(lead + ps(path_of_length(259, kSans)) + " " + op), 0) << op;
  }
  PS_VSP = 0;
}

TEST_F(TTFEncode, EditTTFRewritesFamilyAndFullNames) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  std::string out = cwd() + "/edited.ttf";
  // The file is closed within the job, so that everything is on disk before fontTools reads it.
  ASSERT_EQ(psenv::run("/f " + ps(out) + " (w) file def (Abc) f " + ps(kSans) +
                       " editTTF f closefile"),
            0);
  EXPECT_EQ(PS_VSP, 0);
  std::string before, after;
  ASSERT_EQ(fonttools("names " + kSans, &before), 0);
  ASSERT_EQ(fonttools("names " + out, &after), 0) << after;
  std::vector<std::string> old_lines = split_lines(before), new_lines = split_lines(after);
  // The edit neither adds nor removes records, so lines can be compared by position.
  ASSERT_EQ(old_lines.size(), new_lines.size());
  int changed = 0;
  for (size_t i = 0; i < old_lines.size(); i++) {
    int platform, encoding, language, id;
    char hex[4096];
    ASSERT_EQ(sscanf(new_lines[i].c_str(), "%d %d %d %d %4095s", &platform, &encoding, &language,
                     &id, hex),
              5);
    if (id == 1 || id == 4) {
      // Platform 3 stores two bytes for each character, so "Abc" is 0041 0062 0063; other
      // platforms store the single bytes 41 62 63.
      EXPECT_STREQ(hex, platform == 3 ? "004100620063" : "416263") << new_lines[i];
      changed++;
    } else {
      EXPECT_EQ(new_lines[i], old_lines[i]);
    }
  }
  // IDs 1 and 4 on two platforms make four; without this check a font with no such records would
  // pass.
  EXPECT_GE(changed, 4);
}

TEST_F(TTFEncode, NameTableReadsIntoTheBuffer) {
  // DejaVu's first record is its Macintosh copyright, longer than 30 bytes.
  ASSERT_EQ(psenv::run("10 string 0 " + ps(kSans) + " ttfnametable"), 0);
  ASSERT_EQ(PS_VSP, 1);
  // The text is cut to the ten bytes the buffer can hold, the space included.
  EXPECT_EQ(top_string(), "Copyright ");
  ASSERT_EQ(psenv::run("pop 10 string 255 " + ps(kSans) + " ttfnametable length"), 0);
  // A number without a name gives an empty string and no error.
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  PS_VSP = 0;
}

// Name tables as a file may hold them.
TTFTable *name_table(const std::vector<uint16_t> &words, const std::string &strings) {
  TTFTable *t = ttf_table("name");
  // The words are a header of format, count and start of the strings, then six for each record:
  // platform, encoding, language, name ID, length and offset. With one record the strings start at
  // 6 + 12 = 18.
  for (uint16_t w : words) put_USHORT(t, w);
  for (char c : strings) ttf_tputc(t, (uint8_t)c);
  return t;
}

TEST_F(TTFEncode, NameTablesThatDoNotHoldTheirRecordsAreRefused) {
  // In two-byte form this takes 80,000 bytes, more than the 16-bit length field of a record can
  // state. Only the edit is refused; reading the old name still gives 6 bytes.
  std::string family40k(40000, 'F');
  // clang-format off
  struct Case {
    const char *what;
    std::vector<uint16_t> words;
    std::string strings;
    std::string family;
    int32_t edit;   // Handle_nameTable
    // The byte count, or -1 when the table does not hold what it says.
    int32_t value;  // nameTable_Value of name ID 1
  } cases[] = {
      {"sound", {0, 1, 18, 1, 0, 0, 1, 3, 0}, "Old", "Abc", 0, 3},
      {"two-byte record", {0, 1, 18, 3, 1, 0x409, 1, 6, 0}, std::string("\0O\0l\0d", 6), "Abc", 0, 6},
      {"truncated records", {0, 3, 42, 1, 0, 0, 1, 3, 0}, "Old", "Abc", rangecheck, -1},
      {"string past the end", {0, 1, 18, 1, 0, 0, 1, 30, 0}, "Old", "Abc", rangecheck, -1},
      {"offset past the end", {0, 1, 18, 1, 0, 0, 1, 3, 900}, "Old", "Abc", rangecheck, -1},
      {"40,000-character family", {0, 1, 18, 3, 1, 0x409, 1, 6, 0}, std::string("\0O\0l\0d", 6),
       family40k, rangecheck, 6},
      {"header cut", {0, 1}, "", "Abc", rangecheck, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    uint8_t buffer[64];
    TTFTable *t = name_table(c.words, c.strings);
    // Read before the edit, which changes the same table.
    EXPECT_EQ(nameTable_Value(t, 1, buffer, sizeof buffer), c.value) << c.what;
    Family = (const uint8_t *)c.family.data();
    FamilyLen = (int32_t)c.family.size();
    uint32_t before = t->length;
    EXPECT_EQ(Handle_nameTable(t), c.edit) << c.what;
    // A refused edit leaves no new record to check.
    if (c.edit) continue;
    // The record points at the family appended at the end.
    int width = c.value == 6 ? 2 : 1;
    // The only record starts at byte 6, so its length field is at 14 and its offset field at 16.
    EXPECT_EQ(be16(t->body + 14), 3u * width) << c.what;
    // Offsets count from the start of the strings at 18. In the first case the old table has 21
    // bytes, so the new text is at offset 3.
    EXPECT_EQ(be16(t->body + 16), before - 18) << c.what;
    EXPECT_EQ(nameTable_Value(t, 1, buffer, sizeof buffer), 3 * width) << c.what;
    EXPECT_EQ(std::string((char *)buffer, 3 * width),
              width == 1 ? "Abc" : std::string("\0A\0b\0c", 6))
        << c.what;
  }
}

TEST_F(TTFEncode, MetricBoxesAreOneArrayShowingTheLatestFont) {
  ASSERT_EQ(psenv::run(ps(kSans) + " loadttfmetric " + ps(kBold) + " loadttfmetric"), 0);
  // Three results for each call: the metrics dictionary, the units per em and the box.
  ASSERT_EQ(PS_VSP, 6);
  const PSOBJ_Struct &first = PS_VStack[2], &second = PS_VStack[5];
  EXPECT_EQ(PS_TYPE(PS_VStack[0]), PST_DICT);
  EXPECT_EQ(PS_VStack[1].value.i, 2048);
  ASSERT_EQ(PS_TYPE(first), PST_ARRAY);
  ASSERT_EQ(first.length, 4);
  // Both results share their elements, so the first one, made for the regular font, now shows the
  // bold box. A caller who needs a box must copy it before the next loadttfmetric.
  EXPECT_EQ(first.value.a, second.value.a);
  // DejaVu Sans Bold's head box.
  const int32_t box[4] = {-2190, -850, 4045, 2407};
  for (int i = 0; i < 4; i++) EXPECT_EQ(first.value.a[i].value.i, box[i]) << i;
  // The clear reuses the stack slots that first and second refer to, so neither may be read after
  // this job.
  ASSERT_EQ(psenv::run("clear " + ps(kSans) + " 256 array loadttfglyphs length " + ps(kSans) +
                       " ttfinfo type"),
            0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_GT(PS_VStack[0].value.i, 0);
  EXPECT_EQ(PS_VStack[1].value.i, PS_LookUp_Name("dicttype", 0));
  PS_VSP = 0;
}

TEST_F(TTFEncode, TheResourcePoolListsNewestFirstAsACopy) {
  // The pool is not tied to a test, so it is emptied first.
  ASSERT_EQ(psenv::run("ClearResourcePool (AAAAA) AddFontResource (BBBBB) AddFontResource"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_TRUE(PS_VStack[0].value.i && PS_VStack[1].value.i);
  EXPECT_TRUE(psenv::posted("INFO: AddFontResource OK"));
  // Writes an X (88) into the returned string and asks again; the second answer must still start
  // with B.
  ASSERT_EQ(psenv::run("clear ResourcePool dup 0 88 put pop ResourcePool"), 0);
  EXPECT_EQ(top_string(), std::string("BBBBB\0AAAAA\0", 12));
  // CCCCC was never added, and the answer is true all the same.
  ASSERT_EQ(psenv::run("clear (CCCCC) RemoveFontResource ClearResourcePool ResourcePool length"), 0);
  EXPECT_EQ(PS_VStack[0].value.i, 1);  // RemoveFontResource answers true, the pool stays
  EXPECT_EQ(PS_VStack[1].value.i, 0);
  PS_VSP = 0;
}

TEST_F(TTFEncode, CheckSysFontAnswersFalseWithAWarning) {
  ASSERT_EQ(psenv::run("(Arial) 1 2 3 checksysfont (x) 0 0 0 checksysfont 0 TTFTrace"), 0);
  // TTFTrace takes its operand and returns nothing, so only the two answers remain.
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_FALSE(PS_VStack[0].value.i);
  EXPECT_FALSE(PS_VStack[1].value.i);
  PS_VSP = 0;
}

TEST(TTFEncodeReach, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_TTFEncode, 0, fault, sizeof fault), 0) << fault;
}

// Document code neither changes the user's pool nor reads outside the
// folders the restricted state allows.
TEST_F(TTFEncode, TheRestrictedStateRefuses) {
  // A folder outside the installation (the tests run inside it).
  char dir[] = "/tmp/ttfencode-XXXXXX";
  // mkdtemp writes the final name into dir, so it has to be an array that can be changed.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string local = std::string(dir) + "/local.ttf";
  // A copy of a good font, so that only its place can be the reason for a refusal.
  write_bytes(local, read_bytes(kSans));
  // clang-format off
  struct Case {
    std::string job;
    int32_t error;
    // Refused operators keep their operands. The editTTF job writes to %stdout so that opening the
    // output succeeds and the refusal falls on the font path, with three operands left.
    int depth;
  } cases[] = {
      {"(A) AddFontResource", invalidaccess, 1},
      {"(A) RemoveFontResource", invalidaccess, 1},
      {"ClearResourcePool", invalidaccess, 0},
      {"(F) (%stdout) (w) file " + ps(local) + " editTTF", invalidaccess, 3},
      {"10 string 1 " + ps(local) + " ttfnametable", invalidaccess, 3},
      {ps(local) + " loadttfmetric", invalidaccess, 1},
      {ps(local) + " loadttfglyphs", invalidaccess, 1},
      {ps(local) + " ttfinfo", invalidaccess, 1},
      {"10 string 1 " + ps(kSans) + " ttfnametable length", 0, 1},
      {ps(kSans) + " ttfinfo", 0, 1},
      {"ResourcePool length", 0, 1},
      {"1 TTFTrace", invalidaccess, 1},
  };
  // clang-format on
  PS_EnterRestrictedFor("/usr/share/doc", nullptr);
  for (const Case &c : cases) {
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(c.job), c.error) << c.job;
    EXPECT_EQ(PS_VSP, c.depth) << c.job;
  }
  // The state belongs to the whole process, so later tests would be refused without this.
  PS_LeaveRestricted();
  PS_VSP = 0;
  // rmdir removes only empty folders, so the font goes first.
  unlink(local.c_str());
  rmdir(dir);
}

// A page's name-table read stores into its buffer only where the page's
// restore puts the bytes back: an older local text comes back as it was,
// an older global one is refused.
TEST_F(TTFEncode, APageReadsNameTablesOnlyIntoWhatItsRestorePutsBack) {
  // Both strings are made before the page begins, one in global memory and one in local memory,
  // which is what a restore treats differently.
  ASSERT_EQ(psenv::run("true setglobal /gbuf (XXXXXXXXXX) def false setglobal /lbuf (XXXXXXXXXX) def"), 0);
  ASSERT_EQ(PS_BeginDocument(), 0);
  PS_EnterRestrictedFor("/usr/share/doc", nullptr);
  PS_Bracket_Struct page;
  ASSERT_EQ(PS_BeginPage(&page), 0);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("gbuf 1 " + ps(kSans) + " ttfnametable"), invalidaccess);
  PS_VSP = 0;
  // Pops the result and fetches lbuf again, to show that the older string itself was written to.
  EXPECT_EQ(psenv::run("lbuf 1 " + ps(kSans) + " ttfnametable pop lbuf"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(top_string(), "DejaVu San");
  // Ends the page first, which puts lbuf back, and then leaves the state and the document that
  // enclose it.
  PS_EndBracket(&page);
  PS_LeaveRestricted();
  PS_EndDocument();
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("gbuf lbuf"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(top_string(), "XXXXXXXXXX");
  // Lowers the stack by one, so that top_string now reads gbuf instead of lbuf.
  PS_VSP = 1;
  EXPECT_EQ(top_string(), "XXXXXXXXXX");
}

}  // namespace
