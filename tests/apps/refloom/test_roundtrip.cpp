// Real files go through load, save and load again unchanged, and BibTeX
// reads the saved file as it read the original.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "bibgen.h"
#include "refloom_bib.h"
#include "rfl_test.h"

using rfltest::ReadFile;
using rfltest::TempDir;

namespace {

int count_entries(const BibFile_Struct *f) {
  int n = 0;
  for (const Record_Struct *r = f->Entries; r; r = r->Next) n++;
  return n;
}

// Loads `original`, saves it, loads the saved file; returns the first model.
BibFile_Struct *round_trip(const std::string &original, const TempDir &orig_dir,
                           const TempDir &saved_dir) {
  rfltest::WriteFile(orig_dir.at("db.bib"), original);
  rfltest::WriteFile(saved_dir.at("db.bib"), original);
  BibFile_Struct *first = Load_BibFile(saved_dir.at("db.bib").c_str());
  EXPECT_NE(nullptr, first);
  if (!first) return nullptr;
  EXPECT_EQ(0, first->ErrorCnt) << (first->Messages ? first->Messages : "");
  EXPECT_EQ(1, Save_BibFile(first));
  std::string saved = ReadFile(saved_dir.at("db.bib"));
  rfltest::ExpectReloadsEqual(first, saved);
  // The saved form is a fixed point: saving it again changes nothing.
  BibFile_Struct *second = Load_BibFile(saved_dir.at("db.bib").c_str());
  EXPECT_EQ(saved, rfltest::SavedText(second));
  Free_BibFile(second);
  return first;
}

void expect_same_bibtex_output(const TempDir &orig_dir, const TempDir &saved_dir) {
  bool skip = false;
  int status_orig = -1, status_saved = -1;
  std::string bbl_orig = rfltest::Bibtex(orig_dir.path, "db", "plain", &skip, &status_orig);
  if (skip) GTEST_SKIP() << "bibtex is not installed";
  std::string bbl_saved = rfltest::Bibtex(saved_dir.path, "db", "plain", &skip, &status_saved);
  EXPECT_LE(status_orig, 1) << ReadFile(orig_dir.at("cite.blg"));
  EXPECT_EQ(status_orig, status_saved) << ReadFile(saved_dir.at("cite.blg"));
  EXPECT_NE(std::string::npos, bbl_orig.find("\\bibitem"));
  EXPECT_TRUE(bbl_orig == bbl_saved) << "the .bbl files differ";
}

TEST(RoundTrip, Xampl) {
  std::string path = rfltest::Kpsewhich("xampl.bib");
  if (path.empty()) GTEST_SKIP() << "xampl.bib is not installed (texlive-base)";
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(ReadFile(path), orig, saved);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(36, count_entries(f));
  EXPECT_NE(nullptr, rfltest::Entry(f, "inbook-crossref"));
  // The copyright lines and the note between entries stay.
  ASSERT_NE(nullptr, f->Comments);
  EXPECT_TRUE(f->Comments->Raw);
  EXPECT_NE(nullptr, strstr(f->Comments->Text, "Copyright (C) 1988, 2010 Oren Patashnik"));
  EXPECT_NE(std::string::npos, ReadFile(saved.at("db.bib")).find("The KEY field is here"));
  Free_BibFile(f);
  expect_same_bibtex_output(orig, saved);
}

TEST(RoundTrip, TenThousandEntries) {
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(Bib_GenerateLarge(10000), orig, saved);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(10000, count_entries(f));
  int macros = 0;
  for (const Macro_Struct *m = f->Macros; m; m = m->Next) macros++;
  EXPECT_EQ(42, macros);
  EXPECT_STREQ("\\providecommand{\\noopsort}[1]{}\n\\relax \n\x02genmac\x05\n % \n2024\n",
               f->Preamble);
  EXPECT_EQ("M\xfcller, A. and Vo\xe0, B.", rfltest::Value(rfltest::Entry(f, "key00000"), "author"));
  EXPECT_EQ("proc0001", rfltest::Value(rfltest::Entry(f, "key00002"), "crossref"));
  Free_BibFile(f);
  expect_same_bibtex_output(orig, saved);
}

}  // namespace
