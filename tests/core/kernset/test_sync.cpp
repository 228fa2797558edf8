// Page to source, word by word: the lines the engine's marks give every
// typeset word, measured against the words' own lines and against
// `synctex edit` on a latex run of the same text; source to page against
// `synctex view`. Documents: sample2e and small2e of the TeX tree and a
// document of wrapped paragraphs whose words name their own lines.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dvi.h"
#include "navigation.h"
#include "engine_env.h"

namespace {

using namespace engine_env;

struct Word {
  int32_t page, line, h0, h1, v;
  std::string key;  // letters and digits, lower case
};

// The words of a DVI file as dvitype sets them, with the line of the mark
// before each (lines counted in the file the marks name last).
std::vector<Word> WordsOf(const std::string &dvi) {
  std::vector<Word> words;
  std::istringstream in(run_command("dvitype -output-level=4 " + shell_quote(dvi)).out);
  std::string text;
  int32_t page = -1, line = 0, v = 0, h = 0;
  bool open = false;
  // "h:=A+B=C, ..." gives C; "(h=H,v=V,...)" gives H and V.
  auto value_after = [](const std::string &s, const char *what, int32_t *out) {
    size_t at = s.find(what);
    if (at == std::string::npos) return false;
    at += strlen(what);
    size_t end = s.find_first_of(",)", at);
    std::string expr = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = expr.rfind('=');
    *out = (int32_t)strtol(expr.c_str() + (eq == std::string::npos ? 0 : eq + 1), nullptr, 10);
    return true;
  };
  while (std::getline(in, text)) {
    if (text.find("beginning of page") != std::string::npos) {
      page++;
      open = false;
      continue;
    }
    size_t colon = text.find(": ");
    if (colon == std::string::npos || text[0] < '0' || text[0] > '9') {
      if (text.compare(0, 6, "level ") == 0) {
        size_t hv = text.find("(h=");
        if (hv != std::string::npos) {
          value_after(text, "(h=", &h);
          value_after(text, ",v=", &v);
        }
        open = false;
      }
      continue;
    }
    std::string op = text.substr(colon + 2);
    if (op.compare(0, 5, "xxx '") == 0 && op.size() > 5 && op[5] == ':') {
      size_t second = op.find(':', 6);
      if (second != std::string::npos) line = atoi(op.c_str() + second + 1);
      open = false;
      continue;
    }
    int32_t to = 0;
    bool set = op.compare(0, 7, "setchar") == 0 || op.compare(0, 4, "set1") == 0;
    if (set && value_after(op, "h:=", &to)) {
      int code = op.compare(0, 7, "setchar") == 0 ? atoi(op.c_str() + 7) : atoi(op.c_str() + 5);
      if (!open || words.back().v != v || h - words.back().h1 > 65536) {
        words.push_back({page, line, h, h, v, ""});
        open = true;
      }
      words.back().h1 = to;
      if (code < 128 && isalnum(code)) words.back().key += (char)tolower(code);
      h = to;
      continue;
    }
    int32_t nv;
    if (value_after(op, "v:=", &nv)) v = nv;
    value_after(op, "h:=", &h);
  }
  return words;
}

// What `synctex edit` answers for the middle of a word of a latex run.
int32_t SynctexLine(const std::string &dvi, const Word &w) {
  double x = ((w.h0 + w.h1) / 2.0 + 4736287) / 65536 * 72 / 72.27;
  double y = (w.v + 4736287) / 65536.0 * 72 / 72.27 - 2;
  char where[128];
  snprintf(where, sizeof where, "%d:%.2f:%.2f:", w.page + 1, x, y);
  std::string out = run_command("synctex edit -o " + shell_quote(where + dvi)).out;
  size_t at = out.find("\nLine:");
  return at == std::string::npos ? -1 : atoi(out.c_str() + at + 6);
}

// The page `synctex view` gives a source line.
int32_t SynctexPage(const std::string &dvi, const std::string &tex, int32_t line) {
  std::string out = run_command("synctex view -i " + shell_quote(std::to_string(line) + ":0:" + tex) +
                                " -o " + shell_quote(dvi))
                        .out;
  size_t at = out.find("\nPage:");
  return at == std::string::npos ? -1 : atoi(out.c_str() + at + 6) - 1;
}

// The lines of the source where a word's letters stand alone.
std::map<std::string, std::set<int32_t>> SourceWords(const std::string &text) {
  std::map<std::string, std::set<int32_t>> where;
  int32_t line = 1;
  std::string word;
  bool command = false;
  for (size_t i = 0; i <= text.size(); i++) {
    char c = i < text.size() ? text[i] : '\n';
    if (isalnum((unsigned char)c) && (unsigned char)c < 128) {
      if (!command) word += (char)tolower(c);
      continue;
    }
    if (!word.empty()) where[word].insert(line);
    word.clear();
    command = c == '\\';
    if (c == '%')
      while (i < text.size() && text[i] != '\n') i++;
    if (i < text.size() && text[i] == '\n') line++;
  }
  return where;
}

struct Score {
  int exact = 0, of = 0;
  double rate() const { return of ? (double)exact / of : 0; }
};

class Sync : public EngineRun {
 protected:
  // Typesets the text through the engine and with latex beside it.
  void Measure(const std::string &name, const std::string &text, Score *truth, Score *synctex,
               Score *synctex_right, Score *pages) {
    etest::WriteFile(dir.at(name), text);
    ASSERT_GE(Typeset(name), 1) << Console();
    etest::WriteFile(dir.at("ours.dvi"), WholeDVI());
    std::vector<Word> ours = WordsOf(dir.at("ours.dvi"));
    ASSERT_GT(ours.size(), 100u);
    etest::TempDir ref;
    etest::WriteFile(ref.at(name), text);
    std::string base = name.substr(0, name.rfind('.'));
    for (int run = 0; run < 2; run++)
      run_command("cd " + shell_quote(ref.path) + " && pdftex -fmt=latex -output-format=dvi -src-specials "
                                                  "-synctex=1 -interaction=batchmode " +
                  shell_quote(name));
    std::string theirs = ref.at(base + ".dvi");
    std::map<std::string, std::set<int32_t>> source = SourceWords(text);
    size_t step = std::max<size_t>(1, ours.size() / 40);  // synctex edit is one process a query
    for (size_t i = 0; i < ours.size(); i++) {
      const Word &w = ours[i];
      if (w.key.empty()) continue;
      auto lines = source.find(w.key);
      if (lines != source.end() && lines->second.size() == 1) {
        truth->of++;
        truth->exact += *lines->second.begin() == w.line;
      }
      if (i % step == 0) {
        int32_t said = SynctexLine(theirs, w);
        synctex->of++;
        synctex->exact += said == w.line;
        // Words that name their line: is synctex edit itself right?
        if (w.key[0] == 'l' && isdigit((unsigned char)w.key[1])) {
          synctex_right->of++;
          synctex_right->exact += said == atoi(w.key.c_str() + 1);
        }
      }
    }
    // Source to page: the host's search over our marks against synctex view.
    DVIFile_Struct *d = dvi_open(dir.at("ours.dvi").c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    std::set<int32_t> lines;
    for (const Word &w : ours) lines.insert(w.line);
    int n = 0;
    for (int32_t line : lines) {
      if (n++ % 10) continue;
      SrcInfo_Struct *found = Search_SourceInfo_Page(d, name.c_str(), line, 1);
      int32_t expected = SynctexPage(theirs, ref.at(name), line);
      if (!found || expected < 0) continue;
      pages->of++;
      pages->exact += found->page == expected;
    }
  }
};

void Report(const char *what, const Score &truth, const Score &synctex, const Score &right, const Score &pages) {
  printf("%-12s words on their own line %5.1f%% of %d; as synctex edit says %5.1f%% of %d", what,
         100 * truth.rate(), truth.of, 100 * synctex.rate(), synctex.of);
  if (right.of) printf(" (synctex edit itself right for %.1f%%)", 100 * right.rate());
  printf("; source to page as synctex view %5.1f%% of %d\n", 100 * pages.rate(), pages.of);
}

std::string TreeFile(const char *name) {
  std::string path = run_command(std::string("kpsewhich ") + name).out;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path.empty() ? "" : etest::ReadFile(path);
}

// Paragraphs wrapped at a few words a line; every word names its line.
std::string Wrapped() {
  std::string d = "\\documentclass{article}\n\\begin{document}\n";
  int32_t line = 3;
  for (int p = 0; p < 24; p++) {
    for (int l = 0; l < 7; l++, line++) {
      for (int w = 0; w < 4 + (l * 3 + p) % 5; w++) d += "l" + std::to_string(line) + "w" + std::to_string(w) + " ";
      d.back() = '\n';
    }
    d += "\n";
    line++;
  }
  return d + "\\end{document}\n";
}

TEST_F(Sync, WordsCarryTheirOwnLinesAndLinesFindTheirPages) {
  if (run_command("command -v synctex").out.empty()) GTEST_SKIP() << "synctex is not installed";
  // clang-format off
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {{"sample2e.tex", TreeFile("sample2e.tex")},
               {"small2e.tex", TreeFile("small2e.tex")},
               {"wrapped.tex", Wrapped()}};
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    Score truth, synctex, right, pages;
    Measure(c.name, c.text, &truth, &synctex, &right, &pages);
    Report(c.name, truth, synctex, right, pages);
    EXPECT_GE(truth.rate(), 0.95);
    EXPECT_GE(pages.rate(), 0.95);
    // synctex edit answers the line of the glue before a word: the line
    // before for the first word of every source line. We agree with it
    // elsewhere, and where words name their lines it is never righter.
    EXPECT_GE(synctex.rate(), 0.75);
    EXPECT_LE(right.rate(), truth.rate());
  }
}

}  // namespace
