// Spell checking: the case rules, dictionaries in arrays, the lookup in
// word-list files (a real one made from Debian's wamerican), and the
// suggestions, compared with a brute-force oracle and with hunspell.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bracket.h"
#include "ps_edit.h"
#include "restrict.h"
#include "run_command.h"

using namespace pedit;

namespace {

const std::string kList = std::string(TILVEX_BINARY_DIR) + "/vm/american";

std::string Words(const std::vector<std::string> &words) {
  std::string s = "/words " + std::to_string(words.size() + 1) + " dict def ";
  for (const std::string &w : words) s += "words (" + w + ") true put ";
  return s + "/plain 1 dict dup /LookupWord { words exch known } put def ";
}

// The strings the last correction run left on the stack.
std::vector<std::string> Suggest(const std::string &word) {
  PS_VSP = 0;
  std::string text = "(" + word + ") () { } correctionforall";
  EXPECT_EQ(0, PS_exec_String(text.c_str())) << word;
  std::vector<std::string> out;
  for (int32_t i = 0; i < PS_VSP; i++)
    if (PS_TYPE(PS_VStack[i]) == PST_STRING)
      out.emplace_back((const char *)PS_VStack[i].value.s, PS_VStack[i].length);
  PS_VSP = 0;
  return out;
}

class Spell : public PSEdit {
 protected:
  void TearDown() override {
    run("[ ] setspelldict");
    PSEdit::TearDown();
  }
};

TEST_F(Spell, CaseRulesTable) {
  ASSERT_EQ("/ok", run(Words({"hello", "Paris", "McDonald"}) + "plain setspelldict"));
  // clang-format off
  struct Row {
    const char *word;
    bool ok;
  } rows[] = {
      {"a", true},          // shorter than the minimum length
      {"hello", true},      {"Hello", true},  // capitalised: the lower-case form
      {"HELLO", true},      {"hELLO", false}, // capitals after a lower-case start
      {"hellO", false},     {"Paris", true},   {"PARIS", true}, // all capitals: the capitalised form
      {"paris", false},     {"McDonald", true}, {"MCDonald", false},
      {"Mcdonald", false},  {"helo", false},
  };
  // clang-format on
  for (const Row &r : rows)
    EXPECT_EQ(std::string(r.ok ? "true" : "false") + " /ok",
              run(std::string("(") + r.word + ") checkword"))
        << r.word;
}

TEST_F(Spell, ArrayMovesTheDictionaryThatMatchedToTheFront) {
  ASSERT_EQ("/ok", run(Words({"bonjour"}) +
                       "/en 1 dict dup /LookupWord { (hello) eq } put def "
                       "[ en plain ] setspelldict"));
  EXPECT_EQ("true /ok", run("(bonjour) checkword"));
  EXPECT_EQ("true /ok", run("currentspelldict 0 get plain eq"));
  EXPECT_EQ("true /ok", run("(hello) checkword currentspelldict 0 get en eq and"));
  EXPECT_EQ("false /ok", run("(salut) checkword"));
  // A temporary dictionary for one parse leaves the installed one alone.
  EXPECT_EQ("0 5 true true /ok",
            run("(salut bonjour) 0 en Parse-TeXLine currentspelldict 0 get en eq"));
}

// A page that checks words moves the matching dictionary to the front
// only where its restore puts the order back: the host's older global
// array keeps its order, an older local one comes back as it was.
TEST_F(Spell, APageLeavesTheOrderOfTheHostsDictionaries) {
  for (const char *vm : {"true", "false"}) {
    // The procedures are made as the program is read: the mode is set first.
    ASSERT_EQ("/ok", run(std::string(vm) + " setglobal"));
    std::string made = run(Words({"bonjour"}) + "/en 1 dict dup /LookupWord { (hello) eq } put def "
                                                "[ en plain ] setspelldict");
    run("false setglobal");
    ASSERT_EQ("/ok", made) << vm;
    ASSERT_EQ(PS_BeginDocument(), 0);
    PS_EnterRestricted();
    PS_Bracket_Struct page;
    ASSERT_EQ(PS_BeginPage(&page), 0);
    EXPECT_EQ("true /ok", run("(bonjour) checkword")) << vm;
    PS_EndBracket(&page);
    PS_LeaveRestricted();
    PS_EndDocument();
    EXPECT_EQ("true /ok", run("currentspelldict 0 get en eq")) << vm;
  }
}

// A dictionary's procedure may end dictionaries below its own; putting the
// stack back must not leave a name resolved from the shorter stack.
TEST_F(Spell, PuttingTheDictionaryStackBackRenewsNameLookups) {
  EXPECT_EQ("2 /ok", run("/StaleProbe 1 def /inner 1 dict dup /StaleProbe 2 put def "
                         "/ending 1 dict dup /LookupWord { pop end end StaleProbe pop true } put def "
                         "ending setspelldict inner begin (hello) checkword pop StaleProbe end"));
}

TEST_F(Spell, WordListLookup) {
  std::ifstream probe(kList + ".dic");
  ASSERT_TRUE(probe.good()) << "the build makes " << kList << ".dic";
  ASSERT_EQ("/ok", run("/wl (" + kList + ".dic) (" + kList + ".ps) MakeWordListDict def "
                                                             "wl setspelldict"));
  for (const char *w : {"hello", "zygote", "a", "Z\xfcrich", "aardvark", "zucchini"})
    EXPECT_EQ("true /ok", run(std::string("wl begin (") + w + ") WinEdtDIC.LookupWord end"))
        << w;
  for (const char *w : {"helo", "zzzzzz", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_EQ("false /ok", run(std::string("wl begin (") + w + ") WinEdtDIC.LookupWord end"))
        << w;
  // One slot of the probe cache is filled per probe, and only then.
  EXPECT_EQ("/ok", run("/slots { 0 wl /WordIndex get 7 get 0 7 2 index length 1 sub "
                       "{ 1 index exch get 0 ne { exch 1 add exch } if } for pop } def"));
  int before = std::stoi(run("slots"));
  EXPECT_EQ("true /ok", run("wl begin (kitchen) WinEdtDIC.LookupWord end"));
  int after = std::stoi(run("slots"));
  EXPECT_LT(before, after);
  EXPECT_LE(after - before, 6);  // a bisection of 63 slots probes at most 6
  run("wl begin (kitchen) WinEdtDIC.LookupWord end");
  EXPECT_EQ(after, std::stoi(run("slots")));
  EXPECT_EQ("true false /ok", run("(Kitchen) checkword (kitchn) checkword"));
}

TEST_F(Spell, MalformedWordListsAreSkippedWithAWarning) {
  ASSERT_EQ("/ok", run("/wl (" + kList + ".dic) (" + kList + ".ps) MakeWordListDict def"));
  // clang-format off
  struct Row {
    const char *change;
    const char *message;
  } rows[] = {
      {"d /WordGap undef", "WARNING: missing or invalid type of WordGap, assume = 1"},
      {"d /WordGap -9 put", "WARNING: record size below 1, skip dictionary"},
      {"d /DictFile undef", "WARNING: missing or invalid type of DictFile, skip dictionary"},
      {"d /FileIndex 5 put", "WARNING: missing or invalid type of FileIndex, skip dictionary"},
      {"d /FileIndex [ 0 (x) 9 ] put", "WARNING: invalid type of entries in FileIndex, skip dictionary"},
      {"d /FileIndex [ 0 2000000000 2000000004 ] put d /WordIndex undef", "WARNING: word list shorter than its FileIndex"},
      {"d /FileIndex [ 0 4 2147483000 ] put d /WordIndex undef", "WARNING: word list shorter than its FileIndex"},
      {"d /WordIndex undef", "WARNING: WordIndex is absent, use simple method"},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.change);
    etest::Messages().clear();
    std::string got = run(std::string("/d wl dup length dict copy def ") + r.change +
                          " d begin (to) WinEdtDIC.LookupWord end");
    EXPECT_TRUE(got == "true /ok" || got == "false /ok") << got;
    EXPECT_TRUE(etest::Posted(r.message));
  }
  // Without a WordGap the gap is 1, as the list has it: still found.
  EXPECT_EQ("true /ok", run("/d wl dup length dict copy def d /WordGap undef "
                            "d begin (hello) WinEdtDIC.LookupWord end"));
}

// ---- The oracle ----

struct Oracle {
  std::set<std::string> words;
  std::vector<uint8_t> alphabet;
  std::vector<std::string> out;
  std::set<std::string> seen;
  enum { AS_IS,
         FIRST_UP,
         ALL_UP } rule = AS_IS;

  static uint8_t up(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ? c - 32 : c;
  }
  static uint8_t low(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
  }
  bool has(const std::string &w) const { return words.count(w) > 0; }
  void deliver(std::string w) {
    for (size_t i = 0; i < w.size(); i++)
      if (rule == ALL_UP || (rule == FIRST_UP && i == 0)) w[i] = (char)up((uint8_t)w[i]);
    if (seen.insert(w).second) out.push_back(w);
  }
  void offer(const std::string &w) {
    if (has(w)) deliver(w);
  }
  void generate(const std::string &v) {
    size_t n = v.size();
    for (size_t p = 0; p <= n; p++)
      for (uint8_t a : alphabet) offer(v.substr(0, p) + (char)a + v.substr(p));
    for (size_t i = 0; i + 1 < n; i++) {
      std::string c = v;
      std::swap(c[i], c[i + 1]);
      offer(c);
    }
    if (n >= 2)
      for (size_t i = 0; i < n; i++) offer(v.substr(0, i) + v.substr(i + 1));
    for (size_t i = 0; i < n; i++)
      for (uint8_t a : alphabet)
        if (a != (uint8_t)v[i]) {
          std::string c = v;
          c[i] = (char)a;
          offer(c);
        }
    if (n >= 3 && n <= 94)
      for (size_t k = 1; k < n; k++)
        if (has(v.substr(0, k)) && has(v.substr(k))) deliver(v.substr(0, k) + " " + v.substr(k));
  }
  // The whole run for a lower-case or a capitalised word.
  std::vector<std::string> run(const std::string &w) {
    out.clear();
    seen.clear();
    rule = AS_IS;
    generate(w);
    std::string lower = w, upper = w, cap = w;
    for (char &c : lower) c = (char)low((uint8_t)c);
    for (char &c : upper) c = (char)up((uint8_t)c);
    cap[0] = (char)up((uint8_t)cap[0]);
    if (w == lower) {
      offer(cap);
      generate(cap);
      offer(upper);
      generate(upper);
    } else {  // capitalised
      rule = FIRST_UP;
      generate(lower);
      rule = AS_IS;
      offer(upper);
      generate(upper);
    }
    return out;
  }
};

Oracle LoadOracle() {
  Oracle o;
  std::ifstream in(kList + ".dic", std::ios::binary);
  std::string w;
  std::set<uint8_t> letters;
  while (std::getline(in, w)) {
    o.words.insert(w);
    for (uint8_t c : w) letters.insert(c);
  }
  o.alphabet.assign(letters.begin(), letters.end());
  return o;
}

TEST_F(Spell, SuggestionsEqualTheBruteForceOracle) {
  Oracle oracle = LoadOracle();
  ASSERT_GT(oracle.words.size(), 50000u) << "the build makes " << kList << ".dic";
  ASSERT_EQ("/ok", run("(" + kList + ".dic) (" + kList + ".ps) MakeWordListDict setspelldict"));
  for (const char *w : {"helo", "teh", "recieve", "speling", "alot", "wrod", "thier", "Teh",
                        "Pariss", "caf\xe9s", "qz"}) {
    std::vector<std::string> want = oracle.run(w);
    EXPECT_EQ(want, Suggest(w)) << w;
  }
  // Every suggestion once, though several generators reach "the".
  std::vector<std::string> s = Suggest("teh");
  EXPECT_EQ(1, std::count(s.begin(), s.end(), "the"));
  // Words beyond the working copies get no suggestions at all.
  EXPECT_TRUE(Suggest(std::string(95, 'a')).empty());
  EXPECT_FALSE(Suggest("aardvarkk").empty());
}

TEST_F(Spell, DictionaryWithoutCharSetSuggestsNothing) {
  ASSERT_EQ("/ok", run(Words({"cat"}) + "plain setspelldict"));
  etest::Messages().clear();
  EXPECT_TRUE(Suggest("cta").empty());
  EXPECT_TRUE(Suggest("cta").empty());
  EXPECT_EQ(2, etest::PostedCount("INFO: There is no CharSet, ignore dictionary"));
  // A procedure that stops the run: only the first suggestion arrives.
  ASSERT_EQ("/ok", run("/w2 2 dict def w2 /LookupWord { (cat) eq } put "
                       "w2 /CharSet { 8192 string dup 12 2#00001010 put dup 14 2#00010000 put } put "
                       "w2 setspelldict"));
  EXPECT_EQ(std::vector<std::string>{"cat"}, Suggest("cta"));
  EXPECT_EQ("(cat) /ok", run("(ct) () { exit } correctionforall"));
}

// A real LaTeX document through our checker and through hunspell: the
// differences are listed with their reason, and must stay few.
TEST_F(Spell, SanityAgainstHunspell) {
  const char *doc = "/usr/share/texlive/texmf-dist/tex/latex/base/sample2e.tex";
  std::ifstream in(doc);
  if (!in || system("command -v hunspell >/dev/null 2>&1") != 0 ||
      access("/usr/share/hunspell/en_US.dic", R_OK) != 0) {
    GTEST_SKIP() << "hunspell, hunspell-en-us or texlive-latex-base is not installed";
  }
  ASSERT_EQ("/ok", run("(" + kList + ".dic) (" + kList + ".ps) MakeWordListDict setspelldict"));
  std::set<std::string> ours;
  std::string line;
  while (std::getline(in, line)) {
    for (int32_t col = 0;;) {
      PS_VSP = 0;
      PSOBJ_Struct s = PS_MakeObj(PST_STRING);
      std::string esc;
      for (char c : line) esc += c == '(' || c == ')' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      std::string r = run("(" + esc + ") " + std::to_string(col) + " Parse-TeXLine");
      (void)s;
      int beg, end;
      if (sscanf(r.c_str(), "%d %d true", &beg, &end) != 2) break;
      if (end > beg) ours.insert(line.substr((size_t)beg, (size_t)(end - beg)));
      col = end;
    }
  }
  std::set<std::string> theirs;
  std::istringstream listed(run_shell(std::string("hunspell -d en_US -t -l < ") + doc).out);
  for (std::string w; std::getline(listed, w);) {
    while (!w.empty() && w.back() == '\r') w.pop_back();
    if (!w.empty()) theirs.insert(w);
  }
  std::vector<std::string> only_ours, only_theirs;
  for (const std::string &w : ours)
    if (!theirs.count(w)) only_ours.push_back(w);
  for (const std::string &w : theirs)
    if (!ours.count(w)) only_theirs.push_back(w);
  // Ours lacks the affix rules that let hunspell accept derived forms, and
  // checks words inside arguments that hunspell's TeX mode skips; hunspell
  // knows no LaTeX commands and reports command-like fragments.
  printf("misspelled by us only (no affix rules; words hunspell's TeX mode skips):");
  for (const std::string &w : only_ours) printf(" %s", w.c_str());
  printf("\nmisspelled by hunspell only (fragments of commands and arguments):");
  for (const std::string &w : only_theirs) printf(" %s", w.c_str());
  printf("\n");
  EXPECT_LT(only_ours.size(), 25u);
  EXPECT_LT(only_theirs.size(), 25u);
}

}  // namespace
