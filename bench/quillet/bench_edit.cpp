// The editor whole, in one process under a display (xvfb-run -a):
// - opening sample2e.tex in this process to its first page painted
//   (engine-only, beside latex, dvips and Ghostscript making a PNG of that
//   page; the program started whole is bench_quillet_startup's figure);
// - a key typed into the source to its event handled (the event bridge
//   and the update cycle; TeX runs beside), on the first and on the last
//   page of documents of 10, 100 and 300 pages;
// - page after page through the 300-page document, drawn by the page
//   interpreter and then again from the page cache;
// - through the display (the headline): keys sent as X events (XTest)
//   into the focused source window, timed from the moment they leave for
//   the server until the page view's pixels on the screen change, the page
//   caret left out (it follows the key at once; the typeset page is what
//   the figure waits for): one key on the first and the last page of 10,
//   100 and 300 pages, 50 keys at 10 a second, keys while the document
//   loops, in the 300-page document after an edit on page 1 one key and
//   50 keys at 10 a second on its last page and the other way round, and
//   an open in the running editor beside latex + dvips + gs.
// Figures go to standard output; the document texts are made here, as
// people write them: a table of contents, references, a bibliography and
// an index (MakeIndex run once through the editor).
// QUILLET_BENCH_PAGES=10,100 takes fewer documents through the display.
#include <stdio.h>
#include <stdlib.h>

#include <gdk/gdk.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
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
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_env.h"
#include "xkeys.h"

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

// A LaTeX document of `pages` body pages as people write them: a title,
// a preface, a table of contents and a list of figures before the body;
// sections with labels, references across the document, citations and
// index entries; a figure every ten sections; a bibliography and an
// index after it. Each section is one page, numbered as the section
// (arabic from the body's start), with four numbered paragraphs.
std::string Document(int pages) {
  std::string path = renv::folder() + "/lorem" + std::to_string(pages) + ".tex";
  std::ofstream out(path);
  out << "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n"
         "\\title{A Report of "
      << pages
      << " Pages}\n\\author{The Benchmark}\n\\begin{document}\n"
         "\\pagenumbering{roman}\n\\maketitle\n"
         "Preface. This report is typed into while it is read; its sections refer to each "
         "other.\n\n"
         "\\tableofcontents\n\\listoffigures\n\\newpage\n\\pagenumbering{arabic}\n";
  for (int p = 1; p <= pages; p++) {
    int other = p % pages + 1;
    out << "\\section{Part " << p << "}\\label{sec:" << p << "}\n";
    for (int k = 0; k < 4; k++)
      out << "Paragraph " << (p - 1) * 4 + k + 1 << ". " << Lorem
          << " See Section~\\ref{sec:" << other << "} on page~\\pageref{sec:" << other
          << "} and~\\cite{ref" << (p + k) % 20 << "}.\\index{part " << p << "}\n\n";
    if (p % 10 == 0)
      out << "\\begin{figure}[h]\\centering\\fbox{Figure " << p / 10
          << "}\\caption{The figure of part " << p << "}\\label{fig:" << p << "}\\end{figure}\n";
    out << "\\newpage\n";
  }
  out << "\\begin{thebibliography}{99}\n";
  for (int r = 0; r < 20; r++)
    out << "\\bibitem{ref" << r << "} A. Author and B. Author. \\emph{Book " << r
        << "}. The Publisher, " << 1990 + r << ".\n";
  out << "\\end{thebibliography}\n\\printindex\n\\end{document}\n";
  return path;
}

// The page index of the body's page numbered n (the last one of that
// number: the front matter's are numbered too), or -1.
int BodyPage(int n) {
  for (int32_t p = dvi ? dvi->pages - 1 : -1; p >= 0; p--)
    if (dvi->page_numbers[p] == n) return p;
  return -1;
}

int32_t LineWith(_BUFFER *b, const std::string &start) {
  for (int32_t l = 0; l < b->lines; l++) {
    const _LINE *line = buf_line(b, l);
    if (std::string((const char *)line->text, (size_t)line->length).rfind(start, 0) == 0) return l;
  }
  return -1;
}

// The tree's sample2e.tex, asked for from the root: the copy this benchmark
// leaves in its working folder would be found first.
std::string Sample2e() {
  std::string source = renv::shell("cd / && kpsewhich sample2e.tex");
  while (!source.empty() && source.back() == '\n') source.pop_back();
  return source;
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

// The document opened and typeset whole, its index made by MakeIndex
// (Typeset > Run MakeIndex) and typeset again with it.
void OpenWhole(const std::string &path) {
  Parse_Command_Line(path.c_str());
  TypesetAll();
  Engine_RunTool("makeindex");
  TypesetAll();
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
  std::string source = Sample2e();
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
  // An open in this process is not a process start: no ratio to the peer's
  // processes here (bench_quillet_startup has the whole-process figure).
  printf("open sample2e to first page, in process (one run): %.0f ms; latex+dvips+gs as processes: %.0f ms\n",
         ours, peer);
}

TEST(Bench, KeyToRepaintedPage) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  for (int pages : {10, 100, 300}) {
    std::string path = Document(pages);
    auto start = Clock::now();
    OpenWhole(path);
    double typeset = ms(start, Clock::now());
    _BUFFER *b = Find_Buffer(path.c_str());
    ASSERT_NE(b, nullptr);
    int total = PSNumber("dvi.totalpages");
    // The last page first: after a key on the first page TeX stops after
    // page 3 and the rest follows only when a page past them is shown, so
    // a key on the last page then would run no TeX at all.
    double last = KeyToPage(b, (pages - 1) * 4 + 1, BodyPage(pages));
    double first = KeyToPage(b, 1, BodyPage(1));
    printf("%3d pages (%d typeset in %.0f ms): key handled (event and update; TeX runs beside), first page "
           "%.1f ms, last page %.1f ms\n",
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

// A window's pixels as the display shows them, a word a pixel. A look
// through shared memory takes a millisecond or two; one converted through
// a pixbuf took 25-30 ms of the window's thread, which the editor then
// waited for inside the figure.
void Pixels(wxWindow *w, std::vector<uint32_t> *pixels) {
  wxSize size = w->GetClientSize();
  wxPoint at = w->ClientToScreen(wxPoint(0, 0));
  XKeys_Grab(at.x, at.y, size.x, size.y, pixels);
}
std::vector<uint32_t> Pixels(wxWindow *w) {
  std::vector<uint32_t> pixels;
  Pixels(w, &pixels);
  return pixels;
}

void Pump(double for_ms) {
  auto start = Clock::now();
  do {
    wxYield();
    wxMilliSleep(1);
  } while (ms(start, Clock::now()) < for_ms);
}

// Watches a window for a change of its pixels, leaving out those that
// change by themselves (the carets blink). The pixels are looked at after
// each paint of the window (a look takes tens of milliseconds on Xvfb):
// the time is when the paint that changed them was done.
struct Watch {
  wxWindow *window;
  std::vector<uint32_t> base, now;  // now: the last look's, its memory kept
  std::vector<bool> noisy;
  bool painted = false;
  // Where the page caret stood at each look: it moves with every key, at
  // once, and is no change of the page.
  std::vector<wxRect> carets;
  int width = 0;  // of the pixels looked at
  ~Watch() { window->Unbind(wxEVT_PAINT, &Watch::OnPaint, this); }
  // A paint of the caret's places alone is left unlooked at: a look holds
  // the window's thread for milliseconds, which the page's own paint would
  // wait for.
  void OnPaint(wxPaintEvent &e) {
    NoteCaret();
    bool caret_only = !carets.empty();
    for (wxRegionIterator it(window->GetUpdateRegion()); it && caret_only; ++it) {
      wxRect r = it.GetRect();
      caret_only = std::any_of(carets.begin(), carets.end(), [&](const wxRect &c) { return c.Contains(r); });
    }
    if (!caret_only) painted = true;
    e.Skip();
  }
  void NoteCaret() {
    RaDEvor *view = RaDEvor_View();
    if (!view || window != (wxWindow *)view) return;
    const PageCaret_Struct &c = view->caret;
    wxRect r(c.x - 3, c.y - 3, c.width + 6, c.height + 6);
    if (carets.empty() || carets.back() != r) carets.push_back(r);
  }
  bool Masked(size_t i) {
    if (noisy[i]) return true;
    if (width <= 0) return false;
    wxPoint at((int)(i % (size_t)width), (int)(i / (size_t)width));
    for (const wxRect &r : carets)
      if (r.Contains(at)) return true;
    return false;
  }
  explicit Watch(wxWindow *w, double learn_ms = 1200) : window(w) {
    window->Bind(wxEVT_PAINT, &Watch::OnPaint, this);
    NoteCaret();
    width = w->GetClientSize().x;
    base = Pixels(w);
    noisy.assign(base.size(), false);
    auto start = Clock::now();
    while (ms(start, Clock::now()) < learn_ms) {
      Pump(20);
      Pixels(w, &now);
      for (size_t i = 0; i < now.size() && i < base.size(); i++)
        if (now[i] != base[i]) noisy[i] = true;
    }
  }
  bool Changed() {
    NoteCaret();
    width = window->GetClientSize().x;
    Pixels(window, &now);
    if (now.size() != base.size()) return true;
    for (size_t i = 0; i < now.size(); i++)
      if (now[i] != base[i] && !Masked(i)) return true;
    return false;
  }
  // Milliseconds from start until the pixels change, -1 after the limit.
  // The last change of the pixels after `since` (as they were then), once
  // the engine is idle and nothing changed for a second; ms from start.
  double LastChange(Clock::time_point start, std::vector<uint32_t> since, double limit_ms = 30000) {
    Clock::time_point last = start, quiet = Clock::now();
    while (ms(quiet, Clock::now()) < 1000 && ms(start, Clock::now()) < limit_ms) {
      wxYield();
      wxMilliSleep(1);
      if (Engine_Busy()) quiet = Clock::now();
      if (!painted) continue;
      painted = false;
      auto at = Clock::now();
      NoteCaret();
      width = window->GetClientSize().x;
      Pixels(window, &now);
      bool changed = now.size() != since.size();
      for (size_t i = 0; i < now.size() && !changed; i++) changed = now[i] != since[i] && !Masked(i);
      if (!changed) continue;
      quiet = last = at;
      since = now;
    }
    return ms(start, last);
  }
  // From a start after which `painted` was cleared. The loop sleeps in
  // the event loop as the editor's own does: a loop of wxYield kept one
  // of the two processors busy, and TeX and the engine's thread waited.
  double Until(Clock::time_point start, double limit_ms = 10000) {
    guint tick = g_timeout_add(
        5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    struct Remove {
      guint id;
      ~Remove() { g_source_remove(id); }
    } remove{tick};
    while (ms(start, Clock::now()) < limit_ms) {
      g_main_context_iteration(nullptr, TRUE);
      if (!painted) continue;
      painted = false;
      double at = ms(start, Clock::now());
      if (Changed()) return at;
    }
    return -1;
  }
};

// The keyboard focus in the view's source window, the pointer over it.
void FocusSource(_VIEW *v) {
  wxWindow *w = (wxWindow *)v->window;
  w->SetFocus();
  wxUIActionSimulator().MouseMove(w->GetScreenPosition() + wxPoint(60, 60));
  Pump(100);
}

// Settled: the engine idle and the screen drawn.
void Quiet() {
  renv::settle();
  Pump(150);
}

struct Spread {
  double median, low, high;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0, 0};
  return {v[v.size() / 2], v.front(), v.back()};
}

// Where keys are typed: the line that begins with `line` at column 10,
// its page (an index) on screen.
struct Spot {
  std::string line;
  int page;
};
Spot ParagraphSpot(int paragraph, int page) {
  return {"Paragraph " + std::to_string(paragraph) + ".", page};
}

// Keys typed into the source (X events) at the spot, with its page on
// screen, each to the page's pixels changed; Backspace puts the text back.
Spread KeyToPixels(_BUFFER *b, const Spot &at, int keys = 5) {
  std::vector<double> times;
  int32_t line = LineWith(b, at.line);
  if (line < 0 || at.page < 0 || !b->views) return {-1, -1, -1};
  _VIEW *v = b->views;
  FocusSource(v);
  for (int i = 0; i < keys; i++) {
    PS_exec_String((std::to_string(at.page) + " dvi.setpage").c_str());
    v->cursor = v->rstart = v->rend = {line, 10};
    Quiet();
    Watch page(wxTheView);
    page.painted = false;
    auto start = XKeys_Type('x');
    times.push_back(page.Until(start));
    if (getenv("TILVEX_TRACE"))
      fprintf(stderr, "bench %.1f: key sent at \"%s\", the page changed %.0f ms later\n",
              std::chrono::duration<double, std::milli>(start.time_since_epoch()).count(),
              at.line.c_str(), times.back());
    Quiet();
    XKeys_Type(XKeys_BackSpace());
    Quiet();
  }
  return SpreadOf(times);
}

// 50 keys at 10 a second at the spot, its page on screen: the last key to
// the page's last change, and every key in the source; Backspaces put the
// text back. Without quiet the keys begin while TeX still runs.
void FiftyKeys(_BUFFER *b, const Spot &at, const char *where, bool quiet = true) {
  _VIEW *v = b->views;
  int32_t line = LineWith(b, at.line);
  PS_exec_String((std::to_string(at.page) + " dvi.setpage").c_str());
  FocusSource(v);
  v->cursor = v->rstart = v->rend = {line, 10};
  if (quiet) Quiet();
  Watch page(wxTheView);
  page.painted = false;
  std::string typed;
  Clock::time_point last_key;
  for (int k = 0; k < 50; k++) {
    char c = (char)('a' + k % 26);
    typed += c;
    last_key = XKeys_Type((unsigned char)c);
    if (k < 49)
      while (ms(last_key, Clock::now()) < 100) Pump(2);
  }
  double settled = page.LastChange(last_key, Pixels(wxTheView));  // as the last key found it
  const _LINE *l = buf_line(b, line);
  std::string text((const char *)l->text, (size_t)l->length);
  bool all = text.compare(10, typed.size(), typed) == 0;
  printf("50 keys at 10 a second, %s: the page's last change %.0f ms after the last key; %s\n", where, settled,
         all ? "no key lost" : ("KEYS LOST: " + text).c_str());
  for (int k = 0; k < 50; k++) ScrEvent(v, "KeyDown", 2, 8, 0);
  Quiet();
}

// The documents' lengths: QUILLET_BENCH_PAGES (as "10,100"), else these.
std::vector<int> BenchPages(std::vector<int> documents) {
  if (const char *only = getenv("QUILLET_BENCH_PAGES")) {
    documents.clear();
    for (const char *at = only; *at;) {
      char *end;
      long n = strtol(at, &end, 10);
      if (end == at) break;
      if (n > 0) documents.push_back((int)n);
      at = *end ? end + 1 : end;
    }
  }
  return documents;
}

TEST(Bench, KeysThroughTheDisplay) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  ASSERT_TRUE(Engine_Async());
  ASSERT_TRUE(XKeys_Open()) << "no XTest on the display";
  printf("through the display (X key events to changed page pixels, the page caret left out), median [low..high] of 5:\n");
  for (int pages : BenchPages({10, 100, 300})) {
    std::string path = Document(pages);
    OpenWhole(path);
    _BUFFER *b = Find_Buffer(path.c_str());
    ASSERT_NE(b, nullptr);
    int total = PSNumber("dvi.totalpages");
    {
      auto t = Clock::now();
      std::vector<uint32_t> pixels;
      for (int i = 0; i < 10; i++) Pixels(wxTheView, &pixels);
      printf("a look at the page view's pixels takes %.1f ms\n", ms(t, Clock::now()) / 10);
    }
    // The last section's first paragraph, and the preface on page 1
    // before the table of contents.
    Spot last = ParagraphSpot((pages - 1) * 4 + 1, BodyPage(pages)), first = {"Preface.", 0};
    Spread at_last = KeyToPixels(b, last);
    Spread at_first = KeyToPixels(b, first);  // each key and its Backspace an edit on page 1
    printf(
        "%3d pages: key to page, first page %.0f ms [%.0f..%.0f], last page %.0f ms [%.0f..%.0f]\n",
        total, at_first.median, at_first.low, at_first.high, at_last.median, at_last.low,
        at_last.high);
    if (pages == 300) {
      // After an edit on page 1 that stays (a key and its Backspace would
      // give the paused copies at the last pages their text back): the run
      // that passes them makes them again, and keys there resume near them.
      _VIEW *v = b->views;
      auto edit_at = [&](const Spot &at, int32_t column, char c) {
        PS_exec_String((std::to_string(at.page) + " dvi.setpage").c_str());
        FocusSource(v);
        // After the line's start, which finds it later.
        v->cursor = v->rstart = v->rend = {LineWith(b, at.line), (int16_t)column};
        Quiet();
        XKeys_Type((unsigned char)c);
      };
      edit_at(first, 8, 'x');  // the preface, before the table of contents
      Quiet();
      Spread after = KeyToPixels(b, last);
      printf("%3d pages after an edit on page 1: key to page, last page %.0f ms [%.0f..%.0f]\n", total,
             after.median, after.low, after.high);
      FiftyKeys(b, last, "300 pages after an edit on page 1, on the last page");
      // The same at once after an edit past the table of contents, while
      // the rest of its run goes on.
      edit_at(ParagraphSpot(1, BodyPage(1)), 13, 'y');
      FiftyKeys(b, last,
                "300 pages at once after an edit on the body's first page, on the last page",
                false);
      // The other way round: an edit on the last page that stays, then keys on page 1.
      edit_at(last, 13, 'z');
      Quiet();
      Spread again = KeyToPixels(b, first);
      printf(
          "%3d pages after an edit on the last page: key to page, first page %.0f ms "
          "[%.0f..%.0f]\n",
          total, again.median, again.low, again.high);
      FiftyKeys(b, first, "300 pages after an edit on the last page, on page 1");
    }
    if (pages != 10) continue;

    _VIEW *v = b->views;
    int32_t line = LineWith(b, "Paragraph 1.");
    FiftyKeys(b, ParagraphSpot(1, BodyPage(1)), "on the first page");

    // A loop in the document: keys still reach the source window at once,
    // the page keeps its pages, and the error shows when TeX gives up.
    int32_t at = LineWith(b, "Paragraph " + std::to_string((pages - 1) * 4 + 1) + ".");
    const char *loop = "\\def\\a{\\a}\\a ";
    int32_t el, ec;
    buf_insert(b, at, 0, (const uint8_t *)loop, (int32_t)strlen(loop), &el, &ec);
    b->minline = at;
    Edit_Shell.update(v);
    Pump(300);
    int32_t errors = TeXErrorCount, pages_before = Engine_DVI->pages;
    int64_t bytes_before = Engine_DVI->bytes;
    std::vector<double> source, handled;
    for (int i = 0; i < 5; i++) {
      v->cursor = v->rstart = v->rend = {line, 10};
      Pump(50);
      Watch src((wxWindow *)v->window);
      int32_t length = buf_line(b, line)->length;
      src.painted = false;
      auto start = XKeys_Type('x');
      while (buf_line(b, line)->length == length && ms(start, Clock::now()) < 5000) wxYield();
      handled.push_back(ms(start, Clock::now()));
      source.push_back(src.Until(start, 5000));
      Pump(50);
      XKeys_Type(XKeys_BackSpace());
      Pump(100);
    }
    bool kept = Engine_DVI->pages == pages_before && Engine_DVI->bytes == bytes_before;
    auto wait = Clock::now();
    while (Engine_Busy() && ms(wait, Clock::now()) < 20000) Pump(20);
    kept = kept && Engine_DVI->pages == pages_before && Engine_DVI->bytes == bytes_before;
    Spread s = SpreadOf(source), h = SpreadOf(handled);
    printf("document in a loop: key in the buffer %.0f ms [%.0f..%.0f], key to source window %.0f ms [%.0f..%.0f]; "
           "page %s; error %s\n",
           h.median, h.low, h.high, s.median, s.low, s.high, kept ? "kept" : "CHANGED",
           TeXErrorCount > errors ? "shown" : "NOT SHOWN");
    buf_delete(b, at, 0, at, (int32_t)strlen(loop));
    b->minline = at;
    Edit_Shell.update(v);
    Quiet();
  }
}

// The engine's paused copies of TeX (those whose checkpoint folder lies
// in this process's TMPDIR: run with a TMPDIR of its own) and the memory
// they hold, their proportional set sizes summed (kB).
std::pair<int, long> PausedCopies() {
  const char *tmp = getenv("TMPDIR");
  std::string mark = std::string("KERNSET_CKPT_DIR=") + (tmp ? tmp : "/tmp");
  int n = 0;
  long pss = 0;
  std::string list = renv::shell("ls /proc | grep '^[0-9]*$'");
  for (size_t at = 0; at < list.size();) {
    size_t nl = list.find('\n', at);
    std::string pid = list.substr(at, nl - at);
    at = nl == std::string::npos ? list.size() : nl + 1;
    std::ifstream env("/proc/" + pid + "/environ");
    std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // Paused copies wait in their FIFO's open or poll, never running.
    if (text.find(mark) == std::string::npos || line.find(") S ") == std::string::npos) continue;
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    for (std::string row; std::getline(rollup, row);)
      if (row.rfind("Pss:", 0) == 0) pss += atol(row.c_str() + 4);
    n++;
  }
  return {n, pss};
}

// The first key at places no key was typed at before, through the display:
// one key on each of seven sections spread through documents of 300 and
// 1,000 pages, each taken back by Backspace (which gives the copies past it
// their text back), in an order that goes back and forth.
TEST(Bench, FirstKeyAnywhereThroughTheDisplay) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  ASSERT_TRUE(Engine_Async());
  ASSERT_TRUE(XKeys_Open()) << "no XTest on the display";
  for (int pages : BenchPages({300, 1000})) {
    std::string path = Document(pages);
    OpenWhole(path);
    Quiet();
    _BUFFER *b = Find_Buffer(path.c_str());
    ASSERT_NE(b, nullptr);
    std::vector<double> times;
    std::string each;
    for (double at : {0.26, 0.51, 0.94, 0.15, 0.41, 0.63, 0.77}) {
      int section = std::max(1, (int)(pages * at));
      Spot spot = ParagraphSpot((section - 1) * 4 + 1, BodyPage(section));
      double t = KeyToPixels(b, spot, 1).median;
      times.push_back(t);
      char text[48];
      snprintf(text, sizeof text, "%s%d: %.0f", each.empty() ? "" : ", ", spot.page + 1, t);
      each += text;
    }
    Spread s = SpreadOf(times);
    std::pair<int, long> held = PausedCopies();
    printf("%d pages: the first key at a new place to page, %.0f ms [%.0f..%.0f] (page: ms %s); "
           "%d paused copies of TeX hold %.1f MB (PSS)\n",
           PSNumber("dvi.totalpages"), s.median, s.low, s.high, each.c_str(), held.first, held.second / 1024.0);
  }
}

// An open of sample2e in the running editor through the display (to the
// page's last change), beside latex + dvips + gs of the same file, fonts
// made and both warmed, in alternating pairs.
TEST(Bench, FirstOpenThroughTheDisplay) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string source = Sample2e();
  std::string dir = renv::folder() + "/open";
  renv::shell("mkdir -p '" + dir + "/peer'");
  auto peer_run = [&] {
    auto start = Clock::now();
    renv::shell("cd '" + dir + "/peer' && cp '" + source + "' s.tex && latex -interaction=batchmode s.tex >/dev/null"
                                                           " && dvips -q s.dvi -o s.ps && gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=png16m -r100"
                                                           " -dFirstPage=1 -dLastPage=1 -sOutputFile=p1.png s.ps");
    return ms(start, Clock::now());
  };
  peer_run();  // warm: fonts made, files cached
  std::vector<double> ours, peer;
  for (int i = 0; i <= 5; i++) {
    std::string path = dir + "/s" + std::to_string(i) + ".tex";
    renv::shell("cp '" + source + "' '" + path + "'");
    Quiet();
    Watch page(wxTheView, 600);
    page.painted = false;
    auto start = Clock::now();
    Parse_Command_Line(path.c_str());
    double t = page.LastChange(start, page.base);
    Quiet();
    double p = peer_run();
    if (i == 0) continue;  // the warming pair
    ours.push_back(t);
    peer.push_back(p);
  }
  Spread o = SpreadOf(ours), p = SpreadOf(peer);
  printf("open of sample2e in the running editor to its page on screen: ours %.0f ms [%.0f..%.0f], "
         "latex+dvips+gs as processes %.0f ms [%.0f..%.0f] (the program started whole: bench_quillet_startup)\n",
         o.median, o.low, o.high, p.median, p.low, p.high);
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
