// The source editor on latex.ltx (about 17,000 lines): the program started
// with a start-up code that appends a line at the end, saves and ends,
// against `vim -es -u NONE` making the same edit (counter vs_vim: our time
// over vim's); and a key event typed into the page to its repainted window.
// Run under a display: xvfb-run -a bench_codrel.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/aui/auibook.h>

#include "bench_clock.h"
#include "codrel.h"
#include "edit.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "texedit.h"
#include "wx_bench_main.h"

namespace {

// Returns the command's output without its trailing newlines, or an empty string when the pipe
// cannot be opened or nothing is printed; both benchmarks test for empty to learn that the file is
// missing.
std::string kpsewhich(const std::string &name) {
  std::string cmd = "kpsewhich " + name, out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Binary mode keeps every byte, so comparing two results compares the files exactly.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Wall-clock time of a shell command run to its end. Any non-zero status gives -1, so callers test
// for a negative value before adding it to a total.
double seconds_of(const std::string &command) {
  auto start = std::chrono::steady_clock::now();
  int rc = system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  return rc == 0 ? std::chrono::duration<double>(end - start).count() : -1;
}

// A scratch folder with the file, the benchmark's start-up code found
// first through the user's settings file, and a home of its own.
struct Scratch {
  std::string dir, file, vim_file;
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/codrel-bench-XXXXXX";
    dir = mkdtemp(t) ? t : "";
    file = dir + "/latex.ltx";
    vim_file = dir + "/vim.ltx";
    // mkdir makes one level at a time, hence each parent before its child.
    mkdir((dir + "/vm").c_str(), 0700);
    mkdir((dir + "/vm/Codrel").c_str(), 0700);
    mkdir((dir + "/app").c_str(), 0700);
    mkdir((dir + "/app/Kwrohz IzE").c_str(), 0700);
    std::ofstream(dir + "/app/Kwrohz IzE/TEXMF.INI")
        << "[KRV]\nVM={" << dir << "/vm," << TILVEX_SOURCE_DIR << "/data/vm}+.ps\n";
    // CommandLine drops its own argument and loads the scratch file by its fixed path. The
    // insertion point is line bufferlength - 1 at column linelength, the end of the last line, so
    // the leading \n in the string opens the new line.
    std::ofstream(dir + "/vm/Codrel/StartUp.ctr")
        << "%!PS\n"
           "/CommandLine {\n"
           "  pop ("
        << file << ") loadbuffer pop\n"
                   "  bufferlength 1 sub dup linelength (\\n% added) insert pop pop\n"
                   "  savebuffer 0 273 20009 0 SendMessage pop\n"
                   "} def\n"
                   "/Close { 0 273 20009 0 SendMessage pop } def\n"
                   "/UpdateVolatileOptions { } def\n";
  }
  ~Scratch() {
    std::string cmd = "rm -rf '" + dir + "'";
    // The empty if uses up system's result; a failed removal is ignored, as a destructor has
    // nobody to tell.
    if (system(cmd.c_str())) {}
  }
};

void BM_AppendAndSave_VsVim(benchmark::State &state) {
  std::string source = kpsewhich("latex.ltx");
  if (source.empty() || !getenv("DISPLAY")) {
    state.SkipWithError("needs latex.ltx and a display (xvfb-run -a)");
    return;
  }
  Scratch s;
  std::string text = read_file(source);
  std::string program = std::string(TILVEX_BINARY_DIR) + "/bin/codrel";
  // The process number in the suffix keeps this run's shared blocks apart from others', and
  // remove_shared_blocks below must be given the same name. timeout turns a hang into a non-zero
  // status, which seconds_of reports as -1.
  std::string ours = "cd '" + s.dir + "' && HOME='" + s.dir + "' APPDATA='" + s.dir +
                     "/app' TILVEX_FDL_SUFFIX=codrel-bench-" + std::to_string(getpid()) +
                     " timeout 60 '" + program + "' > /dev/null 2>&1";
  std::string vim =
      "vim -es -u NONE -c 'call append(line(\"$\"), \"% added\")' -c wq '" + s.vim_file + "'";
  double total_ours = 0, total_vim = 0;
  for (auto _ : state) {
    // Both files are written afresh each round, since the last round added a line to them. The
    // temporary streams close at the end of their statements, so the text is on file before either
    // program starts.
    std::ofstream(s.file, std::ios::binary) << text;
    std::ofstream(s.vim_file, std::ios::binary) << text;
    double a = seconds_of(ours), b = seconds_of(vim);
    // Times count only if both editors left identical bytes, which shows they did the same work.
    if (a < 0 || b < 0 || read_file(s.file) != read_file(s.vim_file)) {
      state.SkipWithError("a run failed or the two files differ");
      return;
    }
    total_ours += a;
    total_vim += b;
    // Only our run becomes the benchmark's time; vim's reaches the report through the counters.
    state.SetIterationTime(a);
  }
  remove_shared_blocks("codrel-bench-" + std::to_string(getpid()));
  state.counters["codrel_s"] = total_ours / state.iterations();
  state.counters["vim_s"] = total_vim / state.iterations();
  // A ratio of totals, not a mean of ratios: 1.5 s against 0.5 s over the three rounds gives 3.
  state.counters["vs_vim"] = total_vim > 0 ? total_ours / total_vim : 0;
}
BENCHMARK(BM_AppendAndSave_VsVim)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The program in this process, its page showing latex.ltx.
TeXEdit *page_of_latex_ltx(const std::string &file) {
  // Kept across calls because the library may run the benchmark function several times while
  // settling its iteration count; later calls return the same page and ignore their file argument.
  static TeXEdit *page;
  if (page) return page;
  Quillet_Register_Options();
  Codrel_Install();
  Quillet_Install_Bars();
  MyFrame *frame = new MyFrame(nullptr, wxID_ANY, "codrel", wxPoint(0, 0), wxSize(1000, 700),
                               wxDEFAULT_FRAME_STYLE);
  wxTheFrame = frame;
  if (!Codrel_Init_PS("")) return nullptr;
  frame->Show();
  PS_Ready = 1;
  Parse_Command_Line(Codrel_Command_Line("/", {file}).c_str());
  // Lets queued events run, so that the window and its page are settled before the page is looked
  // up.
  for (int i = 0; i < 20; i++) wxYield();
  // Null when the current page is not a TeXEdit; the caller then skips the benchmark.
  page = dynamic_cast<TeXEdit *>(frame->Sources()->GetCurrentPage());
  return page;
}

void BM_KeyToRepaintedWindow(benchmark::State &state) {
  std::string source = kpsewhich("latex.ltx");
  Scratch s;
  std::ofstream(s.file, std::ios::binary) << read_file(source);
  TeXEdit *w = source.empty() ? nullptr : page_of_latex_ltx(s.file);
  if (!w) {
    state.SkipWithError("the page did not open");
    return;
  }
  // Pending repaints are done here, so the first timed key does not pay for them.
  w->Update();
  for (auto _ : state) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_DOWN;
    down.SetEventObject(w);
    // The event goes straight to the window's handlers, so the time leaves out the display
    // server's key delivery and the event queue.
    w->ProcessWindowEvent(down);
    w->Update();  // the repaint the event asked for, done now
  }
}
BENCHMARK(BM_KeyToRepaintedWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) { return wx_bench_main(argc, argv); }
