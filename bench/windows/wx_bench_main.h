// The main of a benchmark that needs the toolkit and a display.
#ifndef WX_BENCH_MAIN_H
#define WX_BENCH_MAIN_H

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <wx/app.h>
#include <wx/init.h>

inline int wx_bench_main(int argc, char **argv) {
  // The benchmark's own options first: the toolkit refuses those it lacks.
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "no display: run under xvfb-run -a\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}

#endif
