// Every .bib file Debian's TeX packages install goes through load and save:
// BibTeX reads the saved file as it read the original, and no word is lost.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "refloom_bib.h"
#include "refloom_panel.h"
#include "rfl_test.h"
#include "run_command.h"

using rfltest::ReadFile;
using rfltest::TempDir;

namespace {

const size_t kBibtexLimit = 1000000;

std::vector<std::string> installed_bib_files() {
  std::vector<std::string> out;
  std::istringstream lines(run_command("dpkg -L texlive-base texlive-bibtex-extra texlive-publishers", false).out);
  for (std::string path; std::getline(lines, path);) {
    struct stat st;
    if (path.size() > 4 && !path.compare(path.size() - 4, 4, ".bib") &&
        stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.push_back(path);
  }
  return out;
}

// Words (runs of letters, digits and 8-bit bytes), case folded, counted.
std::map<std::string, int> words(const std::string &text) {
  std::map<std::string, int> out;
  std::string word;
  for (size_t i = 0; i <= text.size(); i++) {
    unsigned char c = i < text.size() ? (unsigned char)text[i] : 0;
    if (isalnum(c) || c >= 0x80) {
      word.push_back((char)tolower(c));
    } else if (!word.empty()) {
      out[word]++;
      word.clear();
    }
  }
  return out;
}

std::string lost_word(const std::string &original, const std::string &saved) {
  std::map<std::string, int> have = words(saved);
  // Several preambles become one.
  have.erase("preamble");
  for (const auto &w : words(original))
    if (w.first != "preamble" && have[w.first] < w.second) return w.first;
  return "";
}

TEST(RealFiles, SaveKeepsEveryWordAndWhatBibtexReads) {
  std::vector<std::string> files = installed_bib_files();
  if (files.empty()) GTEST_SKIP() << "no TeX packages with .bib files are installed";
  Bib_TraceOutput = 0;
  bool no_bibtex = system("command -v bibtex > /dev/null 2>&1") != 0;
  const char *const styles[] = {"plain", "alpha", "unsrt", "abbrv"};
  int saved_count = 0, refused = 0, compared = 0;
  for (const std::string &path : files) {
    std::string original = ReadFile(path);
    TempDir orig, saved;
    rfltest::WriteFile(orig.at("db.bib"), original);
    BibFile_Struct *f = Load_BibFile(orig.at("db.bib").c_str());
    if (!f) {
      refused++;
      continue;
    }
    if (f->ErrorCnt > 0) {  // read-only: never saved
      refused++;
      Free_BibFile(f);
      continue;
    }
    std::string text = rfltest::SavedText(f);
    rfltest::WriteFile(saved.at("db.bib"), text);
    saved_count++;
    EXPECT_EQ("", lost_word(original, text)) << path;
    rfltest::ExpectReloadsEqual(f, text);
    Free_BibFile(f);
    // One style a file, in turn: each file and each style is compared, in
    // a quarter of the time of every style on every file. BibTeX on the
    // few files above a megabyte would double the test's time.
    if (no_bibtex || original.size() > kBibtexLimit) continue;
    const char *style = styles[compared++ % 4];
    bool skip = false;
    int status_orig = -1, status_saved = -1;
    std::string a = rfltest::Bibtex(orig.path, "db", style, &skip, &status_orig);
    std::string b = rfltest::Bibtex(saved.path, "db", style, &skip, &status_saved);
    EXPECT_TRUE(a == b) << path << " in " << style;
    EXPECT_EQ(status_orig, status_saved) << path << " in " << style;
  }
  printf("%d files: %d saved, %d compared with bibtex, %d read-only or refused\n",
         (int)files.size(), saved_count, compared, refused);
  EXPECT_GT(saved_count, (int)files.size() * 3 / 4);
}

// A style that writes the key of every entry BibTeX keeps, one a line.
const char kKeysStyle[] =
    "ENTRY {} {} {}\nREAD\nFUNCTION {key.line} { cite$ write$ newline$ }\n"
    "ITERATE {key.line}\n";

std::string folded(std::string s) {
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// The index lists every entry BibTeX sees, and a key BibTeX reports as
// repeated once for each time it stands in the file.
TEST(RealFiles, IndexListsWhatBibtexSees) {
  std::vector<std::string> files = installed_bib_files();
  if (files.empty()) GTEST_SKIP() << "no TeX packages with .bib files are installed";
  if (system("command -v bibtex > /dev/null 2>&1") != 0) GTEST_SKIP() << "bibtex is not installed";
  Bib_TraceOutput = 0;
  int compared = 0;
  for (const std::string &path : files) {
    std::string original = ReadFile(path);
    if (original.size() > kBibtexLimit) continue;
    TempDir dir;
    rfltest::WriteFile(dir.at("db.bib"), original);
    rfltest::WriteFile(dir.at("keys.bst"), kKeysStyle);
    RefloomPanel panel;
    QListBox list;
    rfltest::ResetPanel(&panel, &list);
    Refloom_Parse_Command_Line(&panel, dir.at("db.bib").c_str(), "OnInit");
    ASSERT_EQ(1, panel.BibCnt) << path;
    if (panel.BibFiles[0]->ErrorCnt > 0) {  // BibTeX and the parser part ways on broken files
      Refloom_CloseAll(&panel);
      continue;
    }
    bool skip = false;
    int status = -1;
    std::string bbl = rfltest::Bibtex(dir.path, "db", "keys", &skip, &status);
    std::string blg = ReadFile(dir.at("cite.blg"));
    std::multiset<std::string> seen, rows;
    for (size_t at = 0, end; (end = bbl.find('\n', at)) != std::string::npos; at = end + 1)
      if (end > at) seen.insert(folded(bbl.substr(at, end - at)));
    for (int32_t r = 0; r < list.Count; r++) rows.insert(folded(list.Index[(size_t)r].Record->Key));
    size_t repeated = 0;
    for (size_t at = blg.find("Repeated entry"); at != std::string::npos;
         at = blg.find("Repeated entry", at + 1))
      repeated++;
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
              std::set<std::string>(rows.begin(), rows.end()))
        << path;
    EXPECT_EQ(seen.size() + repeated, rows.size()) << path;
    compared++;
    Refloom_CloseAll(&panel);
  }
  EXPECT_GT(compared, (int)files.size() * 3 / 4);
}

}  // namespace
