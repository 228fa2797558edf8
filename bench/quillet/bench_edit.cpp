// The editor whole, in one process under a display (xvfb-run -a):
// - opening sample2e.tex to its first page painted, against latex, dvips
//   and Ghostscript making a PNG of that page;
// - a key typed into the source to its page repainted (the event bridge,
//   the update cycle, the engine, the page cache and the painting), on the
//   first and on the last page of documents of 10, 100 and 300 pages;
// - page after page through the 300-page document, drawn by the page
//   interpreter and then again from the page cache.
// Figures go to standard output; the document texts are made here.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "dvi.h"
#include "edit.h"
#include "edit_shell.h"
#include "engine.h"
#include "exec.h"
#include "findel_search.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_env.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

MyFrame *Frame;

int PSNumber(const char *program) {
  int32_t depth = PS_VSP;
  if (PS_exec_String(program) != 0 || PS_VSP != depth + 1) return -1;
  return PS_VStack[--PS_VSP].value.i;
}

void RunMenu(int id) {
  wxCommandEvent e(wxEVT_MENU, id);
  Frame->ProcessWindowEvent(e);
}

// Repaints what the last event invalidated, now.
void Repaint() {
  if (wxTheView) wxTheView->Update();
  Frame->Update();
}

const char *Lorem =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
    "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure "
    "dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur. "
    "Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt "
    "mollit anim id est laborum.";

// A LaTeX document of about `pages` pages: numbered paragraphs, a section
// every five, one page break every five paragraphs so the count is exact.
std::string Document(int pages) {
  std::string path = renv::folder() + "/lorem" + std::to_string(pages) + ".tex";
  std::ofstream out(path);
  out << "\\documentclass{article}\n\\begin{document}\n";
  for (int p = 0; p < pages; p++) {
    out << "\\section{Part " << p + 1 << "}\n";
    for (int k = 0; k < 4; k++) out << "Paragraph " << p * 4 + k + 1 << ". " << Lorem << "\n\n";
    out << "\\newpage\n";
  }
  out << "\\end{document}\n";
  return path;
}

int32_t LineWith(_BUFFER *b, const std::string &start) {
  for (int32_t l = 0; l < b->lines; l++) {
    const _LINE *line = buf_line(b, l);
    if (std::string((const char *)line->text, (size_t)line->length).rfind(start, 0) == 0) return l;
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Typesets up to the last page by showing it until the count stays.
void TypesetAll() {
  int last = -2;
  for (int i = 0; i < 2000; i++) {
    RunMenu(408);
    Repaint();
    renv::settle();
    int now = PSNumber("dvi.totalpages");
    if (now == last && !TeXIsRunning) break;
    last = now;
  }
}

// Key to repainted page, typed at the start of paragraph n: a letter, then
// Backspace, so the document stays as it was.
double KeyToPage(_BUFFER *b, int paragraph, int page) {
  int32_t line = LineWith(b, "Paragraph " + std::to_string(paragraph) + ".");
  if (line < 0 || !b->views) return -1;
  PS_exec_String((std::to_string(page) + " dvi.setpage").c_str());
  Repaint();
  renv::settle();
  std::vector<double> times;
  _VIEW *v = b->views;
  for (int i = 0; i < 6; i++) {
    v->cursor = {line, 10};
    auto start = Clock::now();
    ScrEvent(v, "UniChar", 1, 'x');
    Repaint();
    times.push_back(ms(start, Clock::now()));
    renv::settle();
    ScrEvent(v, "KeyDown", 2, 8, 0);
    Repaint();
    renv::settle();
  }
  return Median(times);
}

TEST(Bench, OpenToFirstPage) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string source = renv::shell("kpsewhich sample2e.tex");
  while (!source.empty() && source.back() == '\n') source.pop_back();
  std::string dir = renv::folder();
  std::string path = dir + "/sample2e.tex";
  renv::shell("cp '" + source + "' '" + path + "'");
  auto start = Clock::now();
  renv::shell("cd '" + dir + "' && mkdir -p peer && cd peer && latex -interaction=batchmode ../sample2e.tex"
              " >/dev/null && dvips -q sample2e.dvi -o sample2e.ps && gs -q -dBATCH -dNOPAUSE -dSAFER"
              " -sDEVICE=png16m -r100 -dFirstPage=1 -dLastPage=1 -sOutputFile=p1.png sample2e.ps");
  double peer = ms(start, Clock::now());
  // This process finds fonts through a stand-in that starts kpsewhich for
  // every name; the programs' search library answers from memory in a few
  // milliseconds. The page's fonts are looked up first, so the figure is
  // the editor's and not the stand-in's.
  std::string fonts = renv::shell("dvitype '" + dir + "/peer/sample2e.dvi' | sed -n 's/^Font [0-9]*: \\([A-Za-z0-9]*\\).*/\\1/p'");
  for (size_t at = 0, end; (end = fonts.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string font = fonts.substr(at, end - at);
    for (const char *type : {"ovf", "vf", "tfm", "type1"}) KRVSearch(type, font.c_str());
  }
  start = Clock::now();
  Parse_Command_Line(path.c_str());
  Repaint();
  double ours = ms(start, Clock::now());
  ASSERT_NE(dvi, nullptr);
  printf("open sample2e to first page: %.0f ms; latex+dvips+gs to PNG: %.0f ms; ratio %.2f\n", ours,
         peer, ours / peer);
}

TEST(Bench, KeyToRepaintedPage) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  for (int pages : {10, 100, 300}) {
    std::string path = Document(pages);
    auto start = Clock::now();
    Parse_Command_Line(path.c_str());
    TypesetAll();
    double typeset = ms(start, Clock::now());
    _BUFFER *b = Find_Buffer(path.c_str());
    ASSERT_NE(b, nullptr);
    int total = PSNumber("dvi.totalpages");
    // The last page first: after a key on the first page TeX stops after
    // page 3 and the rest follows only when a page past them is shown, so
    // a key on the last page then would run no TeX at all.
    double last = KeyToPage(b, (total - 1) * 4 + 1, total - 1);
    double first = KeyToPage(b, 1, 0);
    printf("%3d pages (%d typeset in %.0f ms): key to page, first page %.1f ms, last page %.1f ms\n",
           pages, total, typeset, first, last);
    if (pages == 300) {
      // Page after page: drawn by the interpreter, then from the cache.
      for (int pass = 0; pass < 2; pass++) {
        if (pass == 0 && Edit_Shell.Clear_PageCache) Edit_Shell.Clear_PageCache("bench", 0);
        auto t = Clock::now();
        for (int p = 0; p < total; p++) {
          PS_exec_String((std::to_string(p) + " dvi.setpage").c_str());
          if (wxTheView) wxTheView->Refresh(false);  // the whole page, drawn now
          Repaint();
        }
        printf("scrolling %d pages, %s: %.2f ms a page\n", total,
               pass == 0 ? "page interpreter" : "page cache", ms(t, Clock::now()) / total);
      }
    }
  }
}

class Setup : public ::testing::Environment {
 public:
  void SetUp() override {
    Quillet_Register_Options();
    QuilletUI_Install_Edit_Shell();
    Quillet_Install_Bars();
    Quillet_Program_Modules();
    Frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxPoint(0, 0), wxSize(1000, 800),
                        wxDEFAULT_FRAME_STYLE);
    wxTheFrame = Frame;
    ASSERT_EQ(Quillet_Init_Common("", XVISTREL), 1);
    Frame->Show();
    PS_Ready = 1;
    renv::settle();
  }
};
const auto *Installed = ::testing::AddGlobalTestEnvironment(new Setup);

}  // namespace
