// Loading .bib files through btparse into the model.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fifo_guard.h"
#include "refloom_bib.h"
#include "rfl_test.h"

using rfltest::Entry;
using rfltest::LoadText;
using rfltest::TempDir;
using rfltest::Value;

namespace {

std::vector<std::string> keys(const BibFile_Struct *f) {
  std::vector<std::string> out;
  for (const Record_Struct *r = f->Entries; r; r = r->Next) out.push_back(r->Key);
  return out;
}

std::vector<std::string> comments(const BibFile_Struct *f) {
  std::vector<std::string> out;
  for (const Comment_Struct *c = f->Comments; c; c = c->Next)
    out.push_back((c->Raw ? "raw:" : "") + std::string(c->Text));
  return out;
}

std::vector<std::string> field_names(const Record_Struct *r) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < r->Count; i++) out.push_back(FieldTable[r->Fields[i].Field]);
  return out;
}

TEST(Load, EmptyFile) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "refs.old.bib", "");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(nullptr, f->Entries);
  EXPECT_EQ(nullptr, f->Macros);
  EXPECT_EQ(nullptr, f->Comments);
  EXPECT_STREQ("", f->Preamble);
  EXPECT_EQ(0, f->ErrorCnt);
  EXPECT_EQ(0, f->WarningCnt);
  EXPECT_EQ(0, f->Modified);
  EXPECT_EQ(0, f->ReadOnly);
  EXPECT_EQ(nullptr, f->Messages);
  EXPECT_STREQ("refs", f->Name);
  EXPECT_EQ(dir.at("refs.old.bib"), f->Path);
  Free_BibFile(f);
  f = LoadText(dir, "odd\\x.y.bib", "");
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("x", f->Name);
  Free_BibFile(f);
}

// Every file is refused by its size before it is read: a sparse file of
// gigabytes costs nothing and ends nothing; a file below the limit loads.
TEST(Load, FilesPastTheSizeLimitAreRefusedUnread) {
  TempDir dir;
  for (off_t size : {(off_t)200 << 30, (off_t)BIB_FILE_MAX + 1}) {
    int fd = open(dir.at("big.bib").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
    EXPECT_EQ(nullptr, Load_BibFile(dir.at("big.bib").c_str())) << size;
    EXPECT_STREQ("larger than 64 MiB", Bib_Load_Error()) << size;
    EXPECT_TRUE(rfltest::RingHas("ERROR: Bib-file too large, not loaded: " + dir.at("big.bib"), 4));
  }
  BibFile_Struct *f = LoadText(dir, "small.bib", "@misc{a, title = {T}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("", Bib_Load_Error());
  Free_BibFile(f);
}

TEST(Load, ValuesInTheInternalForm) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "v.bib",
                               "@string{jan = \"January\"}\n"
                               "@STRING{both = jan # \" \" # {x}}\n"
                               "@Article{a, Title = \"A\" # {B}, year = 1999, month = JAN,\n"
                               "  note = {The } # jan # 1999, empty = {}, quoted = \"q {\\\"o}\"}\n");
  ASSERT_NE(nullptr, f);
  ASSERT_NE(nullptr, f->Macros);
  EXPECT_STREQ("jan", f->Macros->Name);
  EXPECT_STREQ("January", f->Macros->Value);
  EXPECT_STREQ("\x02jan\x05 x", f->Macros->Next->Value);
  const Record_Struct *a = Entry(f, "a");
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("article", TypeTable[a->Type]);  // btparse lowers types and names
  EXPECT_EQ("AB", Value(a, "title"));
  EXPECT_EQ("1999", Value(a, "year"));
  EXPECT_EQ("\x02JAN\x05", Value(a, "month"));  // macro names keep their case
  EXPECT_EQ("The \x02jan\x05"
            "1999",
            Value(a, "note"));
  EXPECT_EQ("", Value(a, "empty"));
  EXPECT_EQ("q {\\\"o}", Value(a, "quoted"));
  EXPECT_EQ(0, f->ErrorCnt);
  Free_BibFile(f);
}

TEST(Load, FileOrderAndCrossrefFirst) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "o.bib",
                               "@comment{A}@string{a = \"1\"}@misc{A, title = {t}, year = 1,"
                               " crossref = {C}, note = {n}}\n@comment{B}@string{b = \"2\"}"
                               "@misc{B}\n@comment{C}@string{c = \"3\"}@misc{C, crossref = {x},"
                               " title = {y}, crossref = {z}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), keys(f));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), comments(f));
  std::vector<std::string> macros;
  for (const Macro_Struct *m = f->Macros; m; m = m->Next) macros.push_back(m->Name);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), macros);
  EXPECT_EQ((std::vector<std::string>{"crossref", "title", "year", "note"}),
            field_names(Entry(f, "A")));
  EXPECT_EQ(0, Entry(f, "B")->Count);
  // Only the last crossref moves to the front.
  const Record_Struct *c = Entry(f, "C");
  EXPECT_EQ((std::vector<std::string>{"crossref", "crossref", "title"}), field_names(c));
  EXPECT_STREQ("z", c->Fields[0].Value);
  EXPECT_STREQ("x", c->Fields[1].Value);
  Free_BibFile(f);
}

TEST(Load, PreamblePartsWithMacrosAndNumbers) {
  TempDir dir;
  // btparse's value iterator would abort on these parts.
  BibFile_Struct *f = LoadText(dir, "p.bib",
                               "@preamble{ \"\\relax\" # jan # 1999 }\n"
                               "@PREAMBLE{ \"\\def\\a{x}\n  \\def\\b{y}\" }\n");
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("\\relax\n\x02jan\x05\n1999\n\\def\\a{x}   \\def\\b{y}\n", f->Preamble);
  EXPECT_TRUE(rfltest::RingHas("Refloom: Preamble: preamble", 8));
  Free_BibFile(f);
}

TEST(Load, EntryWithoutKeyIsDroppedAndCounted) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "k.bib", "@misc{a, title={1}}\n@misc{{}, title = {x}}\n@misc{b}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), keys(f));
  EXPECT_TRUE(rfltest::RingHas("invalid entry will be just skipped.", 16));
  EXPECT_GE(f->ErrorCnt, 1);  // so the file is not saved over from a partial reading
  Free_BibFile(f);
}

// btparse prints its reports through print_error; ours takes its place, so
// the report lands in the file's messages and nothing reaches stderr.
TEST(Load, SyntaxErrorReachesOurHandler) {
  TempDir dir;
  rfltest::WriteFile(dir.at("e.bib"),
                     "@misc{one, title = {1}}\n@misc{two, title = {2} junk}\n@misc{three, title = {3}}\n");
  fflush(stderr);
  int saved = dup(2);
  int err = open(dir.at("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(err, 2);
  BibFile_Struct *f = Load_BibFile(dir.at("e.bib").c_str());
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(err);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ("", rfltest::ReadFile(dir.at("stderr")));
  EXPECT_EQ(1, f->ErrorCnt);
  ASSERT_NE(nullptr, f->Messages);
  std::string messages = f->Messages;
  EXPECT_EQ(0u, messages.find("SYNTAX ERROR: line 2: ")) << messages;
  // btparse also warns of the closing brace it skipped.
  EXPECT_EQ(1, f->WarningCnt);
  EXPECT_NE(std::string::npos, messages.find("\r\nWARNING: line 3: "));
  EXPECT_EQ(messages.size() - 2, messages.rfind("\r\n"));
  EXPECT_TRUE(rfltest::RingHas("Refloom: SYNTAX ERROR: line 2: ", 8));
  EXPECT_NE(nullptr, Entry(f, "one"));
  EXPECT_NE(nullptr, Entry(f, "three"));
  Free_BibFile(f);
}

// The keys bibtex reads from dir/db.bib, in file order; empty with *skip
// when bibtex is missing.
std::vector<std::string> bibtex_keys(const TempDir &dir, bool *skip) {
  rfltest::WriteFile(dir.at("keys.bst"),
                     "ENTRY {} {} {}\nFUNCTION {k} { cite$ write$ newline$ }\nREAD\nITERATE {k}\n");
  int status = 0;
  std::string bbl = rfltest::Bibtex(dir.path, "db", "keys", skip, &status);
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = bbl.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) out.push_back(bbl.substr(at, end - at));
  return out;
}

// One missing '}' in Debian's xampl.bib: the entry it leaves open ends at
// the next line that starts an entry, the rest loads, as bibtex reads it,
// and the error is in the load messages.
TEST(Load, AnEntryLeftOpenEndsAtTheNextEntrysLine) {
  std::string xampl = rfltest::Kpsewhich("xampl.bib");
  if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed (texlive-base)";
  std::string original = rfltest::ReadFile(xampl);
  TempDir whole;
  BibFile_Struct *f = LoadText(whole, "db.bib", original);
  ASSERT_NE(nullptr, f);
  std::vector<std::string> all = keys(f);
  EXPECT_EQ(0, f->ErrorCnt);
  Free_BibFile(f);
  ASSERT_GE(all.size(), 30u);
  // clang-format off
  struct Case {
    const char *what, *find;  // the '}' removed is the last byte of `find`
    const char *open_key;     // the entry left open
  } cases[] = {
      {"an entry's closing brace", "a full ARTICLE entry\",\n}", "article-full"},
      {"a value's closing brace", "Document Preparation System}", "article-minimal"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    size_t at = original.find(c.find);
    ASSERT_NE(std::string::npos, at);
    std::string broken = original;
    broken.erase(at + strlen(c.find) - 1, 1);
    TempDir dir;
    f = LoadText(dir, "db.bib", broken);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(all, keys(f));
    EXPECT_LE(1, f->ErrorCnt) << f->Messages;  // bibtex too reports the text read as fields
    ASSERT_NE(nullptr, f->Messages);
    std::string open_line = std::to_string(
        1 + std::count(broken.begin(), broken.begin() + (long)broken.find(std::string("{") + c.open_key + ","), '\n'));
    EXPECT_NE(std::string::npos, std::string(f->Messages).find("The entry of line " + open_line + " is not closed"))
        << f->Messages;
    Free_BibFile(f);
    bool skip = false;
    std::vector<std::string> read = bibtex_keys(dir, &skip);
    if (skip) continue;
    // bibtex keeps every entry too (it may lose the one after a trailing ',').
    for (const std::string &k : read) EXPECT_NE(all.end(), std::find(all.begin(), all.end(), k)) << k;
    EXPECT_GE(all.size(), read.size());
    EXPECT_GE(read.size() + 1, all.size());
  }
  // Parentheses, an entry cut right after its key, a @STRING: each ends at
  // the next line's '@'; an '@' inside a value does not cut.
  TempDir dir;
  f = LoadText(dir, "small.bib",
               "@misc(a, title = {x}\n  @misc{b\n@string{s = {y}\n@misc{c, note = {at\n@misc{d}}}\n"
               "@misc{f, t = s}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "f"}), keys(f));
  EXPECT_EQ("x", Value(Entry(f, "a"), "title"));
  EXPECT_NE(std::string::npos, Value(Entry(f, "c"), "note").find("@misc{d}"));
  ASSERT_NE(nullptr, f->Macros);
  EXPECT_STREQ("y", f->Macros->Value);
  EXPECT_EQ(3, f->ErrorCnt) << f->Messages;
  Free_BibFile(f);
  // An entry past the parser's field limit, cut short: its first fields and
  // the next entry load.
  std::string many = "@misc{m";
  for (int i = 0; i < 100; i++) many += ",f" + std::to_string(i) + "={v}";
  f = LoadText(dir, "many.bib", many + "\n@misc{z, t = {w}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"m", "z"}), keys(f));
  EXPECT_EQ(96, Entry(f, "m")->Count);
  EXPECT_EQ("w", Value(Entry(f, "z"), "t"));
  Free_BibFile(f);
}

TEST(Load, TooManyMessagesAreCountedButNotKept) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "@misc{k" + std::to_string(i) + ", title = {x} junk}\n";
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "many.bib", text);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(300, f->ErrorCnt);
  EXPECT_LT(strlen(f->Messages), (size_t)BIB_TEXT_SIZE);
  EXPECT_GT(strlen(f->Messages), (size_t)BIB_TEXT_SIZE - 200);
  EXPECT_TRUE(rfltest::RingHas("WARNIG: Too many errors/warnings, forget last messages.", 8));
  Free_BibFile(f);
}

TEST(Load, TextOutsideEntriesIsKeptInFileOrder) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "out.bib",
                               "% head comment\nIntro text.\n\n@string{x = \"X\"}\nbetween one\n"
                               "@comment{real comment}\n@misc{a, title = {t}}\n  after a  \n"
                               "@misc(b, title = \"(a)b\" # {)}) % a note with @misc{c, x = {y}}\n"
                               "final text\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"raw:% head comment\nIntro text.", "real comment",
                                      "raw:between one", "raw:after a",
                                      "raw:% a note with @misc{c, x = {y}}\nfinal text"}),
            comments(f));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), keys(f));
  EXPECT_EQ("(a)b)", Value(Entry(f, "b"), "title"));
  EXPECT_EQ(0, f->ErrorCnt);
  EXPECT_GE(f->WarningCnt, 1);  // btparse calls it junk

  std::string saved = rfltest::SavedText(f);
  // Text below the top stays between the entries it stood between: BibTeX
  // reads an '@' in a '%' line as an entry, and the first of two wins.
  EXPECT_EQ("% head comment\nIntro text.\n@COMMENT{real comment}\n\n@STRING{x = {X}}\n\n"
            "between one\n@misc{a,\n\ttitle = {t}\n}\nafter a\n@misc{b,\n\ttitle = {(a)b)}\n}\n"
            "% a note with @misc{c, x = {y}}\nfinal text\n",
            saved);
  rfltest::ExpectReloadsEqual(f, saved);
  Free_BibFile(f);
}

// btparse fails on a text without entries and, unless asked once more at
// its end, keeps failing on every later file. An '@' that starts no entry
// is text outside the entries, kept as it stands.
TEST(Load, EveryFileStartsAfresh) {
  // clang-format off
  struct {
    const char *text;
    int errors;
  } cases[] = {
      {"  \n", 0}, {"% only a comment @misc{x}\n", 0}, {"just text\n", 0},
      {"text @", 0}, {"@\n", 0}, {"@{}", 0}, {"@string \"q\"}\n", 0},
      {"@misc{a, title = {x}", 1}, {"@misc{{Ukey, t={c}}\n", 1},
      {"@misc{k, a = {x} junk, note = {@string \"q\"}}\n", 1},
  };
  // clang-format on
  TempDir dir;
  for (const auto &c : cases) {
    BibFile_Struct *odd = LoadText(dir, "odd.bib", c.text);
    ASSERT_NE(nullptr, odd) << c.text;
    EXPECT_EQ(c.errors, odd->ErrorCnt > 0) << c.text;
    Free_BibFile(odd);
    BibFile_Struct *f = LoadText(dir, "next.bib", "@misc{a, title = {1}}\n@misc{b, title = {2}}\n");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), keys(f)) << "after " << c.text;
    EXPECT_EQ(0, f->ErrorCnt) << "after " << c.text;
    EXPECT_EQ(0, f->WarningCnt) << "after " << c.text;
    Free_BibFile(f);
  }
}

TEST(Load, MissingFile) {
  TempDir dir;
  EXPECT_EQ(nullptr, Load_BibFile(dir.at("none.bib").c_str()));
  EXPECT_TRUE(rfltest::RingHas("Refloom: ERROR: Can't open file: " + dir.at("none.bib"), 4));
  EXPECT_EQ(nullptr, Load_BibFile(dir.path.c_str()));
}

TEST(Load, ReadOnlyWithoutWriteAccess) {
  TempDir dir;
  rfltest::WriteFile(dir.at("r.bib"), "@misc{a}\n");
  chmod(dir.at("r.bib").c_str(), 0444);
  std::string path = dir.at("r.bib");
  int status = rfltest::RunUnprivileged([&] {
    BibFile_Struct *f = Load_BibFile(path.c_str());
    return !f ? 1 : (f->ReadOnly ? 10 : 20);
  });
  EXPECT_EQ(10, status);
  chmod(dir.at("r.bib").c_str(), 0644);
  BibFile_Struct *f = Load_BibFile(path.c_str());
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, f->ReadOnly);
  Free_BibFile(f);
}

// The preamble buffer has a fixed size: a file that overflows it is refused
// with a message instead of losing parts of its preamble.
TEST(Load, PreambleThatDoesNotFitRefusesTheFile) {
  std::string text = "@preamble{\"" + std::string(5000, 'p') + "\"}\n@preamble{\"" +
                     std::string(5000, 'q') + "\"}\n@newtypeforrefusal{z, newfieldforrefusal = 1}\n";
  TempDir dir;
  int32_t types = TypeCnt, fields = FieldCnt;
  EXPECT_EQ(nullptr, LoadText(dir, "long.bib", text));
  EXPECT_TRUE(rfltest::RingHas("ERROR: Preamble too long in " + dir.at("long.bib"), 8));
  EXPECT_TRUE(rfltest::RingHas("limits, not loaded: ", 8));
  EXPECT_EQ(types, TypeCnt);
  EXPECT_EQ(fields, FieldCnt);
  BibFile_Struct *f = LoadText(dir, "fine.bib", "@misc{a}\n");
  EXPECT_NE(nullptr, f);
  Free_BibFile(f);
}

}  // namespace

namespace {

template <size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Text btparse must never be given raw: a '%' in a token it reports (it
// formats token texts into its messages as printf formats) and NUL bytes
// (its lexer aborts on them). Each row crashed or aborted the process.
TEST(Load, CraftedTextIsScreenedBeforeTheParser) {
  // clang-format off
  struct Row {
    const char *what;
    std::string text;
    std::string message;  // a load message that must be there
  } rows[] = {
      {"quoted text where '=' belongs", "@P{6,n\"%s\"", "\"%s\""},
      {"many formats", "@misc{k, note\"%s%s%s%n\"}\n@misc{ok, title = {t}}\n", "%s%s%s%n"},
      {"NUL in a value", bytes("@misc{a, title = {x}}\n@misc{k, title = {a\0b}}\n"),
       "ERROR: line 2: NUL byte in the file (1 in all), read as a blank"},
      {"NUL in a key", bytes("@misc{k\0y, title = {t}}\n"), "ERROR: line 1: NUL byte"},
  };
  // clang-format on
  TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    BibFile_Struct *f = LoadText(dir, "crafted.bib", row.text);
    ASSERT_NE(nullptr, f);
    EXPECT_GE(f->ErrorCnt, 1);
    std::string messages = f->Messages ? f->Messages : "";
    EXPECT_NE(std::string::npos, messages.find(row.message)) << messages;
    Free_BibFile(f);
  }
}

// '%' in values stands for itself, also where the parser's text for it is
// the stand-in (values without blanks are not taken from the file's text).
TEST(Load, PercentInValuesIsKept) {
  TempDir dir;
  BibFile_Struct *f = LoadText(dir, "pct.bib",
                               "@string{p = \"5%\"}\n@comment{100% sure}\n@preamble{\"%d\"}\n"
                               "@misc{k, a = {5%}, b = \"50% off\", c = {%s%n} # p}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, f->ErrorCnt) << (f->Messages ? f->Messages : "");
  const Record_Struct *k = Entry(f, "k");
  EXPECT_EQ("5%", Value(k, "a"));
  EXPECT_EQ("50% off", Value(k, "b"));
  EXPECT_EQ("%s%n\x02p\x05", Value(k, "c"));
  EXPECT_STREQ("5%", f->Macros->Value);
  EXPECT_STREQ("100% sure", f->Comments->Text);
  EXPECT_STREQ("%d\n", f->Preamble);
  Free_BibFile(f);

  // btparse writes past a string that ends in CR: it never sees one, and
  // the value keeps it.
  f = LoadText(dir, "cr.bib", "@misc{k, a = {x\r}, b = \"y\r\r\"}\r\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, f->ErrorCnt) << (f->Messages ? f->Messages : "");
  EXPECT_EQ("x\r", Value(Entry(f, "k"), "a"));
  EXPECT_EQ("y\r\r", Value(Entry(f, "k"), "b"));
  Free_BibFile(f);

  // A file that holds every control byte the stand-in could be: its '%'
  // can't be told apart, so it is not saved over.
  std::string all;
  for (int c = 1; c < 32; c++) all += (char)c;
  f = LoadText(dir, "all.bib", "@misc{k, a = {" + all + "%}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_GE(f->ErrorCnt, 1);
  EXPECT_NE(std::string::npos, std::string(f->Messages).find("its '%' and '@' can't be told apart"));
  Free_BibFile(f);
  f = LoadText(dir, "all.bib", "@misc{k, a = {" + all + "}}\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, f->ErrorCnt) << "without a '%' nothing is in doubt";
  EXPECT_EQ(all, Value(Entry(f, "k"), "a"));
  Free_BibFile(f);
}

}  // namespace

namespace {

// A FIFO where a .bib is expected is not waited on: it is refused with a
// message, and the next file loads.
TEST(Load, AFifoIsNotReadAndNotWaitedFor) {
  TempDir dir;
  FifoGuard fifo(dir.at("pipe.bib"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(nullptr, Load_BibFile(dir.at("pipe.bib").c_str()));
  EXPECT_FALSE(fifo.held());
  EXPECT_TRUE(rfltest::RingHas("Not a regular file, not read: " + dir.at("pipe.bib"), 8));
  BibFile_Struct *next = LoadText(dir, "next.bib", "@misc{k, title = {t}}\n");
  ASSERT_NE(nullptr, next);
  Free_BibFile(next);
}

}  // namespace

namespace {

// An entry (or @STRING) of `fields` fields f0, f1, ... whose values are
// `value`, between two small entries.
std::string ManyFields(const char *open, int fields, const char *value) {
  std::string text = "@misc{before, title = {b}}\n";
  text += open;
  for (int i = 0; i < fields; i++)
    text += (i || open[strlen(open) - 1] != '{' ? ",\n f" : "f") + std::to_string(i) + " = " + value;
  return text + "}\n@misc{after, title = {a}}\n";
}

// btparse ends the process on a 98th field (a 97th after a concatenation):
// such an entry loads its first 96 fields with a message, and the file
// around it loads whole; the load is an error, so the file is not saved
// over.
TEST(Load, FieldsPerEntryThatWouldStopTheParser) {
  TempDir dir;
  // clang-format off
  struct Case {
    const char *what, *open;
    int fields;
    const char *value;
    int loaded;  // fields of the entry "big", or macros for a @STRING
    bool cut;
  } cases[] = {
      {"96 fields", "@misc{big", 96, "{v} # m # \"w\"", 96, false},
      {"97 concatenated fields", "@misc{big", 97, "{v} # m", 96, true},
      {"98 fields", "@misc{big", 98, "{v}", 96, true},
      {"a thousand fields", "@misc(big", 1000, "\"v\"", 96, true},
      {"98 macros", "@string{", 98, "{v}", 96, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = ManyFields(c.open, c.fields, c.value);
    if (strchr(c.open, '(')) text.replace(text.rfind("}\n@misc{after"), 1, ")");
    BibFile_Struct *f = LoadText(dir, "many.bib", text);
    ASSERT_NE(nullptr, f);
    EXPECT_NE(nullptr, rfltest::Entry(f, "before"));
    EXPECT_NE(nullptr, rfltest::Entry(f, "after"));
    int loaded = 0;
    if (const Record_Struct *big = rfltest::Entry(f, "big")) loaded = big->Count;
    for (const Macro_Struct *m = f->Macros; m; m = m->Next) loaded++;
    EXPECT_EQ(c.loaded, loaded);
    EXPECT_EQ(c.cut, rfltest::RingHas("An entry with more than 96 fields: only its first 96 are loaded", 16));
    EXPECT_EQ(c.cut, f->ErrorCnt > 0);
    Free_BibFile(f);
  }
  // A field that lacks its '=' is a field to btparse too: 98 of them, two
  // without, ended the process.
  std::string text = ManyFields("@misc{big", 98, "{v}");
  text.replace(text.find("f61 = "), 6, "f61");
  text.replace(text.find("f82 = "), 6, "f82");
  BibFile_Struct *f = LoadText(dir, "many.bib", text);
  ASSERT_NE(nullptr, f);
  EXPECT_NE(nullptr, rfltest::Entry(f, "after"));
  EXPECT_GT(f->ErrorCnt, 0);
  Free_BibFile(f);
}

}  // namespace
