// What the engine's tests share: the engine loaded through the
// binding over edit buffers in a temporary folder, the engine's record as a
// whole DVI file for dvitype, and edits made as the editor makes them.
#ifndef ENGINE_ENV_H
#define ENGINE_ENV_H

#include <dirent.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dvi.h"
#include "dvinav.h"
#include "edit_test.h"
#include "engine.h"
#include "run_command.h"

namespace engine_env {

// A page of prose: the text changes with n so that pages differ.
inline std::string Prose(int n) {
  std::string p;
  for (int i = 0; i < 9; i++)
    p += "Paragraph " + std::to_string(n) + "." + std::to_string(i) +
         " tells of typesetting, where every line is set with care and every page is "
         "broken where the rules of good taste say it should be broken.\n\n";
  return p;
}

// Three pages with references, a citation, an equation and a figure,
// and a line to edit on the last.
inline std::string ThreePages() {
  return "\\documentclass{article}\n"
         "\\begin{document}\n"
         "\\section{Start}\\label{sec:start}\n" +
         Prose(1) +
         "See Section~\\ref{sec:end} and~\\cite{knuth}.\n"
         "\\begin{equation} e^{i\\pi} + 1 = 0 \\label{eq:e} \\end{equation}\n" +
         Prose(2) +
         "\\begin{figure}[h]\\centering\\rule{3cm}{2cm}\\caption{A box}\\label{fig:box}\\end{figure}\n" +
         Prose(3) + "\\section{End}\\label{sec:end}\n" + Prose(4) +
         Prose(5) + "EditHere as Equation~\\ref{eq:e} shows.\n\n" +
         "\\begin{thebibliography}{9}\\bibitem{knuth} D. Knuth, The \\TeX book.\\end{thebibliography}\n"
         "\\end{document}\n";
}

inline std::string Dvitype(const std::string &path) {
  return run_command("dvitype " + shell_quote(path)).out;
}

// dvitype's terse listing: the same text and pages as the full one at a
// tenth of its length, for the tests that read only those.
inline std::string PageListing(const std::string &path) {
  return run_command("dvitype -output-level=1 " + shell_quote(path)).out;
}

// The text dvitype shows, its pieces joined: the marks before words
// break dvitype's lines but not the text.
inline std::string Text(const std::string &listing) {
  std::string text;
  size_t at = 0;
  while ((at = listing.find("\n[", at)) != std::string::npos) {
    size_t end = listing.find("]\n", at);
    if (end == std::string::npos) break;
    text += listing.substr(at + 2, end - at - 2);
    at = end;
  }
  return text;
}

// The record's bytes with a postamble: a whole DVI file dvitype reads.
inline std::string WholeDVI() {
  KernsetDVI_Struct *d = Engine_DVI;
  std::string bytes;
  const uint8_t *at;
  for (int64_t pos = 0; pos < d->bytes;) {
    int32_t n = DVIBUF_Get(d, pos, &at);
    if (n <= 0) break;
    bytes.append((const char *)at, (size_t)n);
    pos += n;
  }
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bytes += (char)((v >> (8 * i)) & 255);
  };
  uint32_t post = (uint32_t)bytes.size();
  bytes += (char)248;
  put(d->pages ? (uint32_t)d->page_offsets[d->pages - 1] : 0xFFFFFFFFu, 4);
  put(d->num, 4), put(d->den, 4), put(d->mag, 4);
  put(1 << 30, 4), put(1 << 30, 4), put(100, 2), put((uint32_t)d->pages, 2);
  for (int32_t f = 0; f < d->font_mark; f++) {
    KernsetFont_Struct info;
    if (!GetTeXFontInfo(f, &info)) continue;
    bytes += (char)243;
    put((uint32_t)f, 1), put(info.checksum, 4), put((uint32_t)info.scaled_size, 4);
    put((uint32_t)info.design_size, 4);
    put(0, 1), put((uint32_t)strlen(info.name), 1);
    bytes += info.name;
  }
  bytes += (char)249;
  put(post, 4);
  bytes += (char)2;
  for (int tail = 0; tail < 4 || bytes.size() % 4; tail++) bytes += (char)223;
  return bytes;
}

inline std::string Page(int32_t p) {
  KernsetDVI_Struct *d = Engine_DVI;
  const uint8_t *at;
  int32_t n = DVIBUF_Get(d, d->page_offsets[p], &at);
  int32_t len = d->page_offsets[p + 1] - d->page_offsets[p];
  return n >= len ? std::string((const char *)at, (size_t)len) : std::string();
}

class EngineRun : public etest::Edit {
 protected:
  etest::TempDir dir;
  void SetUp() override {
    etest::Edit::SetUp();
    cwd = dir.path + "/";
    Create_Buffer("* Console *");
    ASSERT_EQ(LoadTeXDLL("libkernset.so"), 1);
    ASSERT_EQ(Localize_TeX_Processor(), 1);
    TeXIsReady = 1;
    TeXErrorCount = 0;
    unsetenv("KERNSET_TIMEOUT");
    unsetenv("KERNSET_STALL");
  }
  void TearDown() override { etest::Edit::TearDown(); }
  int Typeset(const std::string &name) {
    std::string docdir = "-docdir=" + dir.path;
    const char *argv[] = {"tex.exe", "-progname=latex", "-fmt=latex", "-int=scrollmode",
                          docdir.c_str(), name.c_str()};
    TeXPause_Struct pause = TeXPause(0);
    StartTeX(6, argv, &pause);
    return Engine_DVI->pages;
  }
  std::string Console() { return etest::Text(Find_Buffer("* Console *")); }
};

// Inserts text at the start of the first line beginning with what, and
// tells the engine as the editor would.
inline void EditLine(_BUFFER *b, const char *what, const char *text, int32_t column = 0) {
  int32_t line = 0;
  for (; line < b->lines; line++)
    if (buf_line(b, line)->length >= (int32_t)strlen(what) &&
        memcmp(buf_line(b, line)->text, what, strlen(what)) == 0)
      break;
  ASSERT_LT(line, b->lines) << what;
  int32_t el, ec;
  buf_insert(b, line, column, (const uint8_t *)text, (int32_t)strlen(text), &el, &ec);
  b->minline = line;
  InvalidateBuffer(b);
}

inline std::string Continue() {
  TeXPause_Struct pause = TeXPause(1000);
  ContinueTeX(&pause);
  return etest::Text(Find_Buffer("* Console *"));
}

// Continues until the engine has finished, at most `calls` times; the
// least page count it showed on the way.
inline int32_t Settle(int calls = 12) {
  int32_t least = Engine_DVI->pages;
  for (int i = 0; i < calls; i++) {
    Continue();
    least = std::min(least, Engine_DVI->pages);
    if (Engine_DVI->run_state == 0) break;
  }
  return least;
}

inline std::string Pages(int n) {
  std::string body;
  for (int i = 1; i <= n; i++)
    body += Prose(i) + (i == 2 ? "EditHere. See page~\\pageref{late}.\n\n" : "");
  body += "\\label{late}Late.\n";
  return "\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n";
}

// Continues the run after an edit; the page after which its first run
// resumed a paused copy of TeX (0: the body's start), or -1.
inline int32_t ResumedAfter() {
  std::string console, first;
  for (int i = 0; i < 4 && (i == 0 || Engine_DVI->run_state); i++) {
    console += Continue();
    if (i == 0) first = console;
  }
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_EQ(TeXErrorCount, 0) << console;
  const char *mark = "resumed TeX after page ";
  size_t at = first.find(mark);
  return at == std::string::npos ? -1 : atoi(first.c_str() + at + strlen(mark));
}

// The text of each page of a DVI listing without its blanks (dvitype
// shows blanks by the moves it sees, and marks break its lines).
inline std::vector<std::string> PageTexts(const std::string &listing) {
  std::vector<std::string> pages;
  const std::string mark = "beginning of page";
  for (size_t at = listing.find(mark); at != std::string::npos;) {
    size_t next = listing.find(mark, at + 1);
    std::string text = Text(listing.substr(at, next == std::string::npos ? std::string::npos : next - at));
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    pages.push_back(text);
    at = next;
  }
  return pages;
}

inline std::vector<std::string> OurPages(etest::TempDir &dir) {
  etest::WriteFile(dir.at("ours.dvi"), WholeDVI());
  return PageTexts(PageListing(dir.at("ours.dvi")));
}

// The pages latex makes of the text, as the file name, once its
// references settle.
inline std::vector<std::string> LatexPages(const std::string &text, const std::string &name = "ref.tex") {
  etest::TempDir dir;
  etest::WriteFile(dir.at(name), text);
  for (int run = 0; run < 4; run++) {
    std::string log = run_command("cd " + shell_quote(dir.path) + " && latex -interaction=nonstopmode " + name).out;
    if (log.find("Rerun") == std::string::npos && run > 0) break;
  }
  return PageTexts(PageListing(dir.at(name.substr(0, name.rfind('.')) + ".dvi")));
}

// The page whose text holds the words, or -1.
inline int32_t PageWith(std::string words) {
  etest::TempDir dir;
  std::vector<std::string> pages = OurPages(dir);
  words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
  for (size_t p = 0; p < pages.size(); p++)
    if (pages[p].find(words) != std::string::npos) return (int32_t)p;
  return -1;
}

// TeX processes whose environment names a folder below `under`.
inline int TeXProcessesUnder(const std::string &under) {
  int n = 0;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string env = etest::ReadFile(std::string("/proc/") + e->d_name + "/environ");
    if (env.find("TEXINPUTS=" + under) != std::string::npos) n++;
  }
  if (d) closedir(d);
  return n;
}

}  // namespace engine_env

#endif
