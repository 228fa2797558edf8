// The entry-type settings file against BibTeX: an entry of each type made
// from its section with its mandatory fields filled draws no "empty ... in"
// warning from plain.bst; one mandatory field left empty draws one.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "findel.h"
#include "rfl_test.h"

using rfltest::TempDir;

namespace {

const std::string kSettings = TILVEX_SOURCE_DIR "/data/refloom/refloom.ini";

// With a null section this gives the section names, otherwise the items of that section. Both
// calls fill the buffer with strings that each end in a NUL, so "a=1", NUL, "b=2", NUL gives two
// items. The loop stops at n or at the first empty string, whichever comes first.
std::vector<std::string> list(const char *section) {
  std::vector<char> buf(64 * 1024, 0);
  int n = section ? GetPrivateProfileSection(section, buf.data(), (int)buf.size(), kSettings.c_str())
                  : GetPrivateProfileSectionNames(buf.data(), (int)buf.size(), kSettings.c_str());
  std::vector<std::string> out;
  for (size_t at = 0; at < (size_t)n && buf[at]; at += strlen(&buf[at]) + 1) out.push_back(&buf[at]);
  return out;
}

struct Made {
  std::string type, key;
  std::map<std::string, std::string> mandatory;  // field -> its alternative
};

// One entry of every type, its mandatory fields filled (an alternative's
// second field left empty, as a user fills one of them), except `skip`.
std::vector<Made> make_entries(BibFile_Struct *file, const std::string &skip_type) {
  std::vector<Made> made;
  for (const std::string &type : list(nullptr)) {
    if (type[0] == '*' || type == "Preamble" || type == "String") continue;
    std::string section;
    Made m{type, type + "-key", {}};
    for (const std::string &item : list(type.c_str())) {
      // Puts the list back into the form it was read in: items ended by a NUL, with one more NUL
      // after the loop to close it.
      section += item + '\0';
      size_t eq = item.find('=');
      // "author=*editor" makes mandatory["author"] equal "editor", while "title=*" leaves the
      // alternative empty. When '=' is the last character, item[eq + 1] is the string's
      // terminating NUL, so the test is still defined.
      if (item[0] != '*' && eq != std::string::npos && item[eq + 1] == '*')
        m.mandatory[item.substr(0, eq)] = item.substr(eq + 2);
    }
    section += '\0';
    Record_Struct *r = Add_Empty_Entry(file, m.key.c_str(), type.c_str(), section.data(), 0);
    EXPECT_NE(nullptr, r) << type;
    if (!r) continue;
    EXPECT_EQ((int32_t)m.mandatory.size(), r->Count) << type;
    std::map<std::string, bool> filled;
    for (int32_t i = 0; i < r->Count; i++) {
      std::string name = FieldTable[r->Fields[i].Field];
      const std::string &alt = m.mandatory[name];
      // If author and editor name each other, author is filled first because editor is still
      // empty, and editor is then passed over. In an entry of skip_type the title alone is filled.
      if ((!alt.empty() && filled[alt]) || (type == skip_type && name != "title")) continue;
      // The record holds its values on the heap, so the old one is freed before strdup supplies
      // the new one.
      free(r->Fields[i].Value);
      r->Fields[i].Value = strdup(name == "year" ? "2011" : ("Some " + name).c_str());
      filled[name] = true;
    }
    made.push_back(m);
  }
  return made;
}

std::string blg_after_bibtex(TempDir &dir, BibFile_Struct *file) {
  // The values were written straight into the records, so the change is flagged by hand.
  file->Modified = 1;
  EXPECT_EQ(1, Save_BibFile(file));
  bool skip = false;
  int status = 0;
  rfltest::Bibtex(dir.path, "db", "plain", &skip, &status);
  // An empty string tells the tests that bibtex is missing, and they skip.
  if (skip) return "";
  return rfltest::ReadFile(dir.at("cite.blg"));
}

TEST(Settings, EveryTypeFilledDrawsNoEmptyFieldWarning) {
  TempDir dir;
  BibFile_Struct *file = rfltest::LoadText(dir, "db.bib", "");
  ASSERT_NE(nullptr, file);
  std::vector<Made> made = make_entries(file, "");
  ASSERT_EQ(14u, made.size());  // the standard types of plain.bst
  std::string blg = blg_after_bibtex(dir, file);
  if (blg.empty()) GTEST_SKIP() << "bibtex is not installed";
  EXPECT_FALSE(std::regex_search(blg, std::regex("Warning--empty [a-z ]+ in"))) << blg;
  // BibTeX names the key in this warning when the style does not define the entry's type.
  for (const Made &m : made) EXPECT_EQ(std::string::npos, blg.find("entry type for \"" + m.key)) << blg;
  Free_BibFile(file);
}

TEST(Settings, EachTypeWithAMandatoryFieldLeftEmptyIsWarned) {
  TempDir probe;
  BibFile_Struct *types = rfltest::LoadText(probe, "db.bib", "");
  // This pass only collects the types and their fields; the loop below builds a fresh file for
  // each type it checks.
  std::vector<Made> all = make_entries(types, "");
  Free_BibFile(types);
  int checked = 0;
  for (const Made &m : all) {
    bool other = false;  // a mandatory field other than title to leave empty
    for (const auto &f : m.mandatory) other |= f.first != "title";
    if (!other) continue;
    TempDir dir;
    BibFile_Struct *file = rfltest::LoadText(dir, "db.bib", "");
    make_entries(file, m.type);
    std::string blg = blg_after_bibtex(dir, file);
    Free_BibFile(file);
    if (blg.empty()) GTEST_SKIP() << "bibtex is not installed";
    auto count = [&](const std::string &pattern) {
      std::regex re(pattern);
      return std::distance(std::sregex_iterator(blg.begin(), blg.end(), re), std::sregex_iterator());
    };
    // The newline after the key ties the match to the whole key at the end of the warning.
    long mine = count("Warning--empty [a-z ]+ in " + m.key + "\n");
    EXPECT_GE(mine, 1) << m.type << ":\n"
                       << blg;
    EXPECT_EQ(mine, count("Warning--empty [a-z ]+ in")) << blg;  // only that entry
    checked++;
  }
  // Keeps the test from passing with the loop skipping nearly everything: at most three of the 14
  // types may lack a mandatory field besides title.
  EXPECT_GE(checked, 11);
}

}  // namespace
