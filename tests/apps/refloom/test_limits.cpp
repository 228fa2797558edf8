// The fixed name tables: the file that would overflow one is refused with a
// message, the tables stay as they were, and the program goes on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "refloom_bib.h"
#include "rfl_test.h"

using rfltest::LoadText;
using rfltest::TempDir;

namespace {

TEST(Limits, TypeTable) {
  TempDir dir;
  BibFile_Struct *known = LoadText(dir, "known.bib", "@article{a, title = {t}}\n");
  ASSERT_NE(nullptr, known);
  for (int i = 0; TypeCnt < BIB_MAX_TYPES; i++)
    ASSERT_LE(0, Add_Type(("type" + std::to_string(i)).c_str()));
  EXPECT_EQ(-1, Add_Type("onetoomany"));
  EXPECT_TRUE(rfltest::RingHas("ERROR: Type Table full at adding type: onetoomany", 4));
  EXPECT_EQ(BIB_MAX_TYPES, TypeCnt);
  EXPECT_EQ(3, Add_Type("String"));  // known names are still found

  int32_t fields = FieldCnt;
  EXPECT_EQ(nullptr, LoadText(dir, "new.bib", "@article{b, newfield = {x}}\n@brandnew{c}\n"));
  EXPECT_TRUE(rfltest::RingHas("ERROR: Bib-file exceeds the editor's limits, not loaded: ", 8));
  EXPECT_EQ(fields, FieldCnt);  // the new field went with the refused file

  EXPECT_EQ(nullptr, Add_Empty_Entry(known, "k", "brandnew", "title=*T\0", 0));
  EXPECT_STREQ("a", known->Entries->Key);
  EXPECT_EQ(nullptr, known->Entries->Next);
  Free_BibFile(known);

  BibFile_Struct *again = LoadText(dir, "again.bib", "@ARTICLE{d, title = {t}}\n");
  ASSERT_NE(nullptr, again);
  Free_BibFile(again);
}

TEST(Limits, FieldTable) {
  TempDir dir;
  for (int i = 0; FieldCnt < BIB_MAX_FIELDS; i++)
    ASSERT_LE(0, Add_Field(("field" + std::to_string(i)).c_str()));
  EXPECT_EQ(-1, Add_Field("onetoomany"));
  EXPECT_TRUE(rfltest::RingHas("ERROR: Field Table full at adding field: onetoomany", 4));
  EXPECT_EQ(nullptr, LoadText(dir, "f.bib", "@article{a, title = {t}}\n@article{b, other = {x}}\n"));
  BibFile_Struct *f = LoadText(dir, "ok.bib", "@article{a, title = {t}, field7 = {x}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(2, f->Entries->Count);
  Free_BibFile(f);
}

}  // namespace
