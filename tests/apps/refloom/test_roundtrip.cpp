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

namespace {

std::string bbl_of(const std::string &text, const char *style) {
  TempDir dir;
  rfltest::WriteFile(dir.at("db.bib"), text);
  bool skip = false;
  int status = -1;
  return rfltest::Bibtex(dir.path, "db", style, &skip, &status);
}

// BibTeX reads a '%' inside an entry as text, the parser drops it: such a
// file loads with an error per comment, so it is never saved without them.
TEST(SourceForms, PercentCommentsInsideEntriesMakeLoadErrors) {
  // clang-format off
  struct {
    const char *text;
    std::vector<int> lines;
  } cases[] = {
      {"@book{k1,% remark\n  title = {T}, % trailing\n  % note = {old},\n  year = 2000\n}\n",
       {1, 2, 3}},
      {"@string{s = \"x\" % why\n}\n@preamble{ % p\n \"a\"}\n", {1, 3}},
      {"% outside @misc{x}\n@misc{a, title = {50% off}, note = \"5% {\"} %\"}\n", {}},
      {"@comment{ % inside a comment entry }\n@misc{a}\n", {}},
  };
  // clang-format on
  TempDir dir;
  for (const auto &c : cases) {
    BibFile_Struct *f = rfltest::LoadText(dir, "pct.bib", c.text);
    ASSERT_NE(nullptr, f) << c.text;
    EXPECT_EQ((int)c.lines.size(), f->ErrorCnt) << c.text;
    std::string messages = f->Messages ? f->Messages : "";
    for (int line : c.lines)
      EXPECT_NE(std::string::npos,
                messages.find("ERROR: line " + std::to_string(line) + ": '%' comment inside an entry"))
          << messages;
    Free_BibFile(f);
  }
}

// Outside text keeps its place among the entries: a commented-out old copy
// below an entry still comes after it for BibTeX, which keeps the first.
TEST(SourceForms, OutsideTextStaysBetweenItsEntries) {
  std::string text =
      "@misc{k, title={Real title}}\n\n% Old:\n% @misc{k, title={Old title}}\n"
      "@string{m = \"M\"}\n% before z\n@misc{z, title = m}\n";
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(text, orig, saved);
  ASSERT_NE(nullptr, f);
  Free_BibFile(f);
  std::string out = ReadFile(saved.at("db.bib"));
  EXPECT_LT(out.find("Real title"), out.find("Old title")) << out;
  EXPECT_LT(out.find("% before z"), out.find("@misc{z")) << out;
  std::string bbl = bbl_of(out, "plain");
  EXPECT_NE(std::string::npos, bbl.find("Real title")) << bbl;
  EXPECT_EQ(bbl_of(text, "plain"), bbl);
}

// Forms BibTeX takes and the parser alone refuses load and save unchanged.
TEST(SourceForms, EntriesWithoutFieldsAndUnusualKeys) {
  std::string text =
      "@misc{a}\n@misc( b )\n@misc{d'Aspremont-1998, title = {x}}\n"
      "@misc{abnt-and-type=e,title={y}}\n@book{q\"1#(2)}\n@misc{last, title = {z}}\n";
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(text, orig, saved);
  ASSERT_NE(nullptr, f);
  std::vector<std::string> keys;
  for (const Record_Struct *r = f->Entries; r; r = r->Next) keys.push_back(r->Key);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "d'Aspremont-1998", "abnt-and-type=e",
                                      "q\"1#(2)", "last"}),
            keys);
  EXPECT_EQ(0, rfltest::Entry(f, "a")->Count);
  EXPECT_EQ("y", rfltest::Value(rfltest::Entry(f, "abnt-and-type=e"), "title"));
  Free_BibFile(f);
  std::string out = ReadFile(saved.at("db.bib"));
  EXPECT_NE(std::string::npos, out.find("@misc{a\n}\n@misc{b\n}\n@misc{d'Aspremont-1998,\n")) << out;
  expect_same_bibtex_output(orig, saved);
}

// BibTeX takes a backslash in a key, the parser alone drops it (and the
// letter after it at the start): keys keep every byte and BibTeX reads the
// saved file as it read the original.
TEST(SourceForms, BackslashesInKeysAreKept) {
  std::string text = "@misc{x\\y, title = {a}}\n@misc{\\zed, title = {b}}\n@misc{last, title = {c}}\n";
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(text, orig, saved);
  ASSERT_NE(nullptr, f);
  std::vector<std::string> keys;
  for (const Record_Struct *r = f->Entries; r; r = r->Next) keys.push_back(r->Key);
  EXPECT_EQ((std::vector<std::string>{"x\\y", "\\zed", "last"}), keys);
  Free_BibFile(f);
  EXPECT_NE(std::string::npos, ReadFile(saved.at("db.bib")).find("@misc{\\zed,\n")) << ReadFile(saved.at("db.bib"));
  expect_same_bibtex_output(orig, saved);
}

// Keys BibTeX reads as written and the model could not keep byte for byte
// make load errors: the file is then read-only and never saved changed.
TEST(SourceForms, KeysTheModelCannotKeepAreLoadErrors) {
  // clang-format off
  struct Row {
    std::string key, message;
  } rows[] = {
      {"a\x01" "b", "The key 'a\\x01b' is read as 'a'"},
      {"a\f" "b", "The key 'a\\x0Cb' is read as 'a'"},
      {"{Ukey", "A key that begins with or holds '{' can't be read"},
      {"a{b", "A key that begins with or holds '{' can't be read"},
  };
  // clang-format on
  TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.key);
    std::string text = "@misc{" + row.key + ", title = {t}}\n@misc{ok, title = {u}}\n";
    std::string bbl = bbl_of(text, "plain");
    if (!bbl.empty()) {
      EXPECT_NE(std::string::npos, bbl.find("\\bibitem{" + row.key + "}")) << bbl;
    }
    BibFile_Struct *f = rfltest::LoadText(dir, "keys.bib", text);
    ASSERT_NE(nullptr, f);
    EXPECT_GE(f->ErrorCnt, 1);
    std::string messages = f->Messages ? f->Messages : "";
    EXPECT_NE(std::string::npos, messages.find(row.message)) << messages;
    Free_BibFile(f);
  }
}

// The parser turns line ends inside values into blanks; the model and the
// saved file keep them.
TEST(SourceForms, MultiLineValuesKeepTheirLineBreaks) {
  std::string text =
      "@string{s = \"one\r\n two\"}\n"
      "@misc{a,\n  title = {A long\n    title},\n  note = \"x\n y\" # s # {z\tw},\n"
      "  author = {Same   Line}\n}\n@misc{b}\n@misc{c, title = {c\nd}}\n";
  TempDir orig, saved;
  BibFile_Struct *f = round_trip(text, orig, saved);
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("one\r\n two", f->Macros->Value);
  EXPECT_EQ("A long\n    title", rfltest::Value(rfltest::Entry(f, "a"), "title"));
  EXPECT_EQ("x\n y\x02s\x05z\tw", rfltest::Value(rfltest::Entry(f, "a"), "note"));
  EXPECT_EQ("Same   Line", rfltest::Value(rfltest::Entry(f, "a"), "author"));
  EXPECT_EQ("c\nd", rfltest::Value(rfltest::Entry(f, "c"), "title"));
  Free_BibFile(f);
  EXPECT_NE(std::string::npos, ReadFile(saved.at("db.bib")).find("title = {A long\n    title}"));
  expect_same_bibtex_output(orig, saved);
}

}  // namespace
