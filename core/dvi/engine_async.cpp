// TeX off the GUI thread: the engine runs TeX while keys are handled and
// the program polls on its GUI thread, where every interpreter and buffer
// call stays. A poll makes the callbacks a run waits for, and when a run
// has ended syncs the pages: a page the engine changed is first dropped
// (its picture goes from the page cache), then the new pages follow.
#include "engine.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dvi.h"
#include "dvi_seams.h"
#include "dvinav.h"
#include "edit.h"
#include "edit_shell.h"
#include "findel.h"
#include "xrt.h"

int (*Engine_MayWait)(void);

namespace {

void (*Waker)(void);
bool Async;

// How long a wait for the runs may take at most: the engine ends a run
// that makes no progress well before.
const int kWaitPolls = 100000;

void apply(void) {
  int32_t mark = Engine_TraceClock();
  DVIBUF_Struct *mirror = DVIBuf_Ptr();
  bool shown = dvi && mirror && dvi->engine == mirror;
  if (shown) Sync_DVI(dvi, 0);
  Engine_TraceStep("sync of the pages kept", &mark);
  // Pages held back while the host still had the old ones, or the run
  // that adds the pages after a stopped one.
  TeXPause_Struct pause = TeXPause(shown ? dvi->pages : 0);
  *Engine_Shell.TeXIsRunning = 1;
  ContinueTeX(&pause);
  *Engine_Shell.TeXIsRunning = 0;
  Engine_TraceStep("the new pages taken", &mark);
  if (!shown) return;
  Sync_DVI(dvi, 0);
  Engine_TraceStep("sync of the new pages", &mark);
  // The page count on the status bar and the page commands follow (a
  // paint may have synced the count first).
  New_Page("engine");
  Engine_TraceStep("the page's status", &mark);
}

}  // namespace

int32_t Engine_TraceClock(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int32_t)(uint32_t)((uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u);
}

void Engine_TraceStep(const char *what, int32_t *mark) {
  static const bool on = getenv("TILVEX_TRACE") != nullptr;
  int32_t now = Engine_TraceClock();
  double ms = (double)((uint32_t)now - (uint32_t)*mark) / 1000.0;
  *mark = now;
  if (on && ms >= 2) fprintf(stderr, "engine: %s held %.1f ms\n", what, ms);
}

void Engine_SetWaker(void (*wake)(void)) {
  Waker = wake;
  if (hInst && TeXIsReady && Engine_SetAsyncProc) Async = Engine_SetAsyncProc(wake) == 1 && wake != nullptr;
}

int Engine_Async(void) { return Async && hInst && Engine_PollProc ? 1 : 0; }

int Engine_Poll(int wait) {
  if (!Engine_Async() || *Engine_Shell.TeXIsRunning) return 0;
  // The callbacks name the buffer they write as the current one: between
  // events the current buffer and view stay the user's.
  _VIEW *view = View;
  _BUFFER *buffer = Buffer;
  int all = 0;
  for (int i = 0; i < kWaitPolls; i++) {
    *Engine_Shell.TeXIsRunning = 1;
    int32_t mark = Engine_TraceClock(), host = Engine_HostTicks;
    int result = Engine_PollProc(wait ? 1 : 0);
    // Clock ticks wrap: their sums are taken modulo 2^32.
    int32_t in_host = (int32_t)((uint32_t)mark + ((uint32_t)Engine_HostTicks - (uint32_t)host));
    Engine_TraceStep("the engine's poll", &mark);
    Engine_TraceStep("  of which the host's file calls", &in_host);
    *Engine_Shell.TeXIsRunning = 0;
    if (result & 1) apply();
    all |= result;
    if (!wait || !TeXState(0)) break;
  }
  View = view;
  Buffer = buffer;
  return all;
}

void Engine_Wait(void) { Engine_Poll(1); }

int Engine_RunTool(const char *program) {
  if (!hInst || !TeXIsReady || !Engine_ToolProc) {
    KRVMessage("ERROR: The engine cannot run ", program, 5);
    return -1;
  }
  if (*Engine_Shell.TeXIsRunning) {
    KRVMessage("ERROR: The engine is busy, not run: ", program, 5);
    return -1;
  }
  _VIEW *view = View;
  _BUFFER *buffer = Buffer;
  *Engine_Shell.TeXIsRunning = 1;
  int status = Engine_ToolProc(program);
  *Engine_Shell.TeXIsRunning = 0;
  View = view;
  Buffer = buffer;
  // The pages before the first that changed, then the rest (off the GUI
  // thread: those of the run it waited for; the next run goes on).
  apply();
  return status;
}

int Engine_Busy(void) { return Engine_Async() && TeXState(0) ? 1 : 0; }

// Called when the engine is localized: a waker given before takes effect.
void Engine_LocalizeAsync(void) {
  Async = false;
  if (Waker && Engine_SetAsyncProc) Async = Engine_SetAsyncProc(Waker) == 1;
}
