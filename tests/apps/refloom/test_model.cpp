// The name tables and the records of the model.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "refloom_bib.h"
#include "rfl_test.h"

namespace {

// Checks that lookups fold case while the tables keep the spelling of the first use, and that
// records built from a settings section or loaded from text hold the expected fields. The name
// tables are global and only grow here, so the tests compare indexes returned by Add_Type and
// Add_Field instead of fixed numbers, except for the types present from the start.
TEST(Tables, FixedTypesAndCaseOfFirstUse) {
  EXPECT_STREQ("** UNKNOWN **", TypeTable[0]);
  EXPECT_STREQ("STRING", TypeTable[3]);
  EXPECT_EQ(0, Add_Type(""));
  EXPECT_EQ(0, Add_Type(nullptr));
  EXPECT_EQ(3, Add_Type("string"));
  // A new type gets the old count as its index. This holds only if nothing in this process has
  // added TECHREPORT before.
  int32_t before = TypeCnt;
  int32_t t = Add_Type("TECHREPORT");
  EXPECT_EQ(before, t);
  EXPECT_EQ(t, Add_Type("TechReport"));
  EXPECT_STREQ("TECHREPORT", TypeTable[t]);
  EXPECT_EQ(before + 1, TypeCnt);
  int32_t f = Add_Field("Journal");
  EXPECT_EQ(f, Add_Field("JOURNAL"));
  EXPECT_STREQ("Journal", FieldTable[f]);
  int32_t empty = Add_Field("");
  EXPECT_EQ(empty, Add_Field(""));
}

// A settings section: items "name=value", each ended by a NUL, then a NUL.
const char kSection[] = "*=Article in a journal\0author=*Names\0title=*Title\0note=Remarks\0";

TEST(Records, AddEmptyEntryTakesMandatoryOrAllFields) {
  BibFile_Struct file;
  memset(&file, 0, sizeof file);
  Record_Struct *old = Add_Empty_Entry(&file, "old", "article", kSection, 0);
  ASSERT_NE(nullptr, old);
  Record_Struct *r = Add_Empty_Entry(&file, "new", "Article", kSection, 0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r, file.Entries);  // at the head
  EXPECT_EQ(old, r->Next);
  EXPECT_STREQ("new", r->Key);
  EXPECT_EQ(Add_Type("article"), r->Type);
  // In kSection a '*' after the '=' marks author and title, which are always taken. The unmarked
  // note comes only when the last argument is 1, which makes 3 fields.
  ASSERT_EQ(2, r->Count);
  EXPECT_STREQ("author", FieldTable[r->Fields[0].Field]);
  EXPECT_STREQ("title", FieldTable[r->Fields[1].Field]);
  EXPECT_STREQ("", r->Fields[1].Value);
  Record_Struct *all = Add_Empty_Entry(&file, "all", "article", kSection, 1);
  ASSERT_NE(nullptr, all);
  ASSERT_EQ(3, all->Count);
  EXPECT_STREQ("note", FieldTable[all->Fields[2].Field]);
  EXPECT_TRUE(rfltest::RingHas("Adding empty field: note", 8));
  file.Path = strdup("x");
  file.Name = strdup("x");
  // The struct lives on the stack, so a malloc'ed copy goes to Free_BibFile. Both point at the
  // same records and strings, so only the copy may be freed.
  BibFile_Struct *heap = static_cast<BibFile_Struct *>(malloc(sizeof file));
  memcpy(heap, &file, sizeof file);
  Free_BibFile(heap);
}

TEST(Records, SearchIgnoresCaseAndLooksAtValuesOnly) {
  EXPECT_STREQ("Smith", stristr("J. Smith", "SMITH"));
  EXPECT_STREQ("abc", stristr("abc", ""));
  EXPECT_EQ(nullptr, stristr("", ""));
  EXPECT_EQ(nullptr, stristr("abc", "abd"));
  rfltest::TempDir dir;
  BibFile_Struct *f = rfltest::LoadText(
      dir, "m.bib", "@book{smithbook, author = {Jane Smith}, month = jan}\n@misc{smith2, title = {x}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1, Match_Entry(rfltest::Entry(f, "smithbook"), "SMITH"));
  EXPECT_EQ(1, Match_Entry(rfltest::Entry(f, "smithbook"), "jan"));  // a macro name matches
  EXPECT_EQ(0, Match_Entry(rfltest::Entry(f, "smith2"), "smith"));   // the key is not searched
  Free_BibFile(f);
}

}  // namespace
