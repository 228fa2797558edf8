// Repainting the source window over a 10 MB LaTeX source: a full window of
// 60 rows by 120 columns painted cold (every row drawn, the line cache
// dropped) and warm (every row copied from the cache), into a bitmap and
// through the window's own paint on the display; and paging through the
// source. The goal against a 16 ms frame: 4 ms warm, 16 ms cold.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "edit.h"
#include "edit_text.h"
#include "exec.h"
#include "latex_source.h"
#include "texedit.h"
#include "vm_search.h"
#include "wx_bench_main.h"
#include "xrt.h"

// The start-up code from data/vm, whatever the search library's settings.
extern "C" const char *KRVSearch(const char *type, const char *name) {
  return std::string(type) == "VM" ? find_vm_file(name) : nullptr;
}

namespace {

int quiet(const char *, const char *) { return 0; }

struct Window {
  wxFrame *frame = nullptr;
  TeXEdit *w = nullptr;
  _VIEW *v = nullptr;
  wxBitmap *bitmap = nullptr;
  Window() {
    SetMessageFunction(quiet);
    static XPS_Module_Struct modules[3] = {{}, XPS_Edit, {}};
    if (!PS_Init("Bench", modules, 0)) return;
    SetMessageFunction(quiet);
    TeXEdit_Init();
    std::string text = MakeSource(10u << 20);
    _BUFFER *b = Create_Buffer("/tmp/bench.tex");
    int32_t el, ec;
    buf_insert(b, 0, 0, (const uint8_t *)text.data(), (int32_t)text.size(), &el, &ec);
    v = AttachView(b, 0, 16);
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize);
    w = new TeXEdit(frame, v, wxID_ANY, wxPoint(0, 0), wxDefaultSize, nullptr);
    frame->SetClientSize(ScrMargin + 120 * CellWidth + 40, 60 * CellHeight + 40);
    frame->Show();
    wxYield();
    // The frame sizes its one child: grow it by what the child lacks.
    wxSize want(ScrMargin + 120 * CellWidth, 60 * CellHeight);
    for (int i = 0; i < 3 && w->GetClientSize() != want; i++) {
      frame->SetClientSize(frame->GetClientSize() + want - w->GetClientSize());
      for (int k = 0; k < 5; k++) wxYield();
    }
    ScrUpdateViewSize(v);
    v->scroll.line = 1000;
    bitmap = new wxBitmap(w->GetClientSize());
  }
  void paint() {
    wxMemoryDC dc(*bitmap);
    w->Paint(dc, wxRect(wxPoint(0, 0), w->GetClientSize()));
  }
};

Window &window() {
  static Window win;
  return win;
}

void BM_PaintCold(benchmark::State &state) {
  Window &win = window();
  if (!win.w) return state.SkipWithError("no display or start-up code");
  for (auto _ : state) {
    HLColor_Count++;  // drops the line cache
    win.paint();
  }
  state.counters["rows"] = win.v->vislines;
  state.counters["cols"] = win.v->viscols;
}
BENCHMARK(BM_PaintCold)->Unit(benchmark::kMillisecond);

void BM_PaintWarm(benchmark::State &state) {
  Window &win = window();
  if (!win.w) return state.SkipWithError("no display or start-up code");
  win.paint();
  for (auto _ : state) win.paint();
}
BENCHMARK(BM_PaintWarm)->Unit(benchmark::kMillisecond);

// A page down: every row new to the cache.
void BM_PageScroll(benchmark::State &state) {
  Window &win = window();
  if (!win.w) return state.SkipWithError("no display or start-up code");
  for (auto _ : state) {
    win.v->scroll.line += win.v->vislines;
    if (win.v->scroll.line > win.v->buffer->lines - win.v->vislines) win.v->scroll.line = 0;
    win.paint();
  }
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

// The window's own paint, on the display, warm: a caret blink's repaint
// of the whole window.
void BM_WindowRepaint(benchmark::State &state) {
  Window &win = window();
  if (!win.w) return state.SkipWithError("no display or start-up code");
  for (auto _ : state) {
    win.w->Refresh(false);
    win.w->Update();
  }
}
BENCHMARK(BM_WindowRepaint)->Unit(benchmark::kMillisecond);

// The same with the line cache off: every row drawn on the window itself.
void BM_WindowRepaintUncached(benchmark::State &state) {
  Window &win = window();
  if (!win.w) return state.SkipWithError("no display or start-up code");
  iCache_Enabled = 0;
  for (auto _ : state) {
    win.w->Refresh(false);
    win.w->Update();
  }
  iCache_Enabled = 1;
}
BENCHMARK(BM_WindowRepaintUncached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return wx_bench_main(argc, argv); }
