// The event bridge: every GUI event that PostScript handles enters here.
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "dict.h"
#include "edit.h"
#include "edit_shell.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "xrt.h"

int32_t Paint_Level, ForceRefresh;
int32_t Menu_About_ID, Preview;
int32_t AdjustRect[5];
wxFrame *wxTheFrame;
int32_t PS_Ready;
const int PENDED_EVENT = wxNewEventType();
_VIEW *(*ScrEvent_Current_View)(void);
int ScrEvent_PageOnly;

namespace {

struct Pending {
  std::string name;  // copied: a sender's text need not outlive the event
  int kind = 0, count = 0;
  intptr_t args[4] = {};
};

int32_t RunLevel;
// Events that came while one ran (a dialog's loop), replayed in order
// after it: none is lost. Pended: 1 replay after the running event, 2
// replay through PENDED_EVENT (the popups were closed for them).
std::deque<Pending> PEvents;
int Pended;
int32_t Window_ID = -1, Preview_ID, Text_ID, Service_ID;

const int32_t kAboutID = 5014;  // the toolkit's wxID_ABOUT

double ms_since(int32_t base) { return iclock_ms(iclock() - base); }

// Microseconds of the monotonic clock, the time that passed, not the
// processor's (the engine's trace counts the same).
int32_t trace_clock(void) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return (int32_t)(uint32_t)std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

// With TILVEX_TRACE set, what held the window's thread long enough for a
// key to wait: events and engine polls of 50 ms or more.
// start: trace_clock's.
void trace_hold(const char *what, const std::string &name, int32_t start) {
  static const bool on = getenv("TILVEX_TRACE") != nullptr;
  double ms = (double)((uint32_t)trace_clock() - (uint32_t)start) / 1000.0;
  if (on && ms >= 50) fprintf(stderr, "quillet: %s %s held %.0f ms\n", what, name.c_str(), ms);
}

void set_window_type(void) {
  if (Window_ID < 0) {
    Window_ID = PS_LookUp_Name("WindowType", 1);
    Preview_ID = PS_LookUp_Name("Preview", 1);
    Text_ID = PS_LookUp_Name("Text", 1);
    Service_ID = PS_LookUp_Name("Service", 1);
  }
  int32_t type = Service_ID;
  if (Preview)
    type = Preview_ID;
  else if (View && View->buffer && (View->buffer->flags & BF_TEXSOURCE))
    type = Text_ID;
  if (PS_statusdict && Window_ID >= 0 && type >= 0) {
    PSOBJ_Struct name = PS_MakeName(type, 0);
    PS_def(PS_statusdict, Window_ID, &name);
  }
}

// Kind 3: the page view asks to widen the source selection.
void adjust_selection(void) {
  _VIEW *v = View_Src;
  if (!Preview || !v || !v->buffer) return;
  int32_t l1 = v->rstart.line, c1 = v->rstart.col, l2 = v->rend.line, c2 = v->rend.col;
  if (!(l1 < l2 || (l1 == l2 && c1 < c2))) return;
  KRVMessage("Adjust Selection: ", "[Begin]", 1);
  if (Edit_Shell.buf_extend_selection(v->buffer, &l1, &c1, &l2, &c2)) {
    v->rstart.line = l1;
    v->rstart.col = (int16_t)c1;
    v->rend.line = l2;
    v->rend.col = (int16_t)c2;
  }
  KRVMessage("Adjust Selection: ", "[End]", 1);
}

int run_procedure(const std::string &name, int kind, int count, const intptr_t *args) {
  if (kind == 1) {
    if (PS_Dict_Stack_Size > 1 && PS_customdict) PS_Dict_Stack[1] = PS_customdict;
    PS_ForgetLookups();
  } else {
    Reset_PSX();
  }
  int32_t a1 = (int32_t)args[0];
  if (Menu_About_ID && name == "Menu" && a1 == kAboutID) a1 = Menu_About_ID;
  int rc = 0;
  try {
    if (kind == 2) {
      for (int i = 0; i < count && i < 2 && !rc; i++) {
        const char *text = (const char *)args[i];
        rc = PS_PushString(text ? text : "", 1);
      }
      if (rc) {
        KRVMessage("ERROR: Can't pass the event's text: ", name.c_str(), 5);
        return rc;
      }
    } else {
      for (int i = 0; i < count && i < 4; i++) PS_PushI(i == 0 ? a1 : (int32_t)args[i]);
    }
    bool key = strcasecmp(name.c_str(), "KeyDown") == 0;
    if (key && !ScrEvent_PageOnly) Set_Caret_AdjustRect(Preview ? nullptr : View);
    rc = PS_exec_String(name.c_str());
    if (key) Reset_AdjustRect();
  } catch (...) {
    KRVMessage("ERROR: *Captured exception in the event ", "", 5);
  }
  return rc;
}

// Takes the oldest pended event.
void next_pended(std::string *name, int *kind, int *count, intptr_t *args) {
  const Pending &p = PEvents.front();
  *name = p.name;
  *kind = p.kind;
  *count = p.count;
  memcpy(args, p.args, sizeof p.args);
  PEvents.pop_front();
  if (PEvents.empty()) Pended = 0;
}

void refresh(double started_ms, int32_t depth) {
  char text[128];
  if (Clock_Show) {
    snprintf(text, sizeof text, "%g ms (RunLev=%d)", ms_since(Clock_Base) - started_ms, depth);
    KRVMessage("INFO: ScrEvent - update in ", text, 3);
  }
  if (ScrEvent_PageOnly) return;
  Edit_Shell.update(View);
  if (ForceRefresh) {
    if (TeXIsRunning) {
      KRVMessage("ERROR: RestartTeX is skipped because of processor is busy ...", "", 5);
    } else {
      TeXIsRunning = 1;
      TeXRunCount = 0;
      Edit_Shell.RestartTeX();
      TeXRunCount = 0;
      TeXIsRunning = 0;
      Edit_Shell.Sync_DVI(1);
    }
    Edit_Shell.Clear_PageCache("RestartTeX", Edit_Shell.DVI_PageCount());
    Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
  }
}

struct LevelGuard {
  LevelGuard() { RunLevel++; }
  ~LevelGuard() { RunLevel--; }
};

}  // namespace

namespace {

// The engine's results and the fonts made meanwhile are applied between
// events: never inside an event's procedure (a dialog it opened runs a
// nested loop), a paint or a print. A wake-up queues one call at a time;
// a busy moment retries it shortly.
class BetweenEvents {
 public:
  explicit BetweenEvents(void (*work)(void)) : work(work) {}
  // Any thread.
  void wake() {
    if (woken.exchange(true)) return;
    if (wxTheApp) g_idle_add_full(G_PRIORITY_DEFAULT, call, this, nullptr);
  }
  // The window's thread, which alone makes the timer.
  void poll() {
    woken = false;
    if (RunLevel > 0 || Paint_Level > 0 || InPrinting || TeXIsRunning) {
      if (!retry) retry = new Retry(this);
      if (!retry->IsRunning()) retry->StartOnce(kRetryMs);
      return;
    }
    work();
  }

 private:
  class Retry : public wxTimer {
   public:
    explicit Retry(BetweenEvents *owner) : owner(owner) {}
    void Notify() override { owner->poll(); }

   private:
    BetweenEvents *owner;
  };
  static const int kRetryMs = 20;
  // Ahead of the toolkit's redraws and its idle time, where a queued call
  // would go: windows that repaint frame after frame (the start's layout,
  // a console filling) held a run's pages back 100-250 ms.
  static gboolean call(gpointer self) {
    if (wxTheApp) static_cast<BetweenEvents *>(self)->poll();
    return G_SOURCE_REMOVE;
  }
  void (*work)(void);
  Retry *retry = nullptr;
  std::atomic<bool> woken{false};
};

void engine_work(void) {
  int32_t start = trace_clock();
  QuilletEngine.Engine_Work();
  trace_hold("engine", "poll", start);
}
void fonts_work(void) { QuilletEngine.Fonts_Work(); }

BetweenEvents Engine_Calls(engine_work), Font_Calls(fonts_work);

void no_engine(void) {}
const QuilletEngine_Seams Engine_Headless = {no_engine, no_engine, no_engine};

}  // namespace

QuilletEngine_Seams QuilletEngine = Engine_Headless;

void QuilletEngine_SetSeams(const QuilletEngine_Seams &seams) {
  QuilletEngine = Engine_Headless;
  if (seams.Engine_Work) QuilletEngine.Engine_Work = seams.Engine_Work;
  if (seams.Fonts_Work) QuilletEngine.Fonts_Work = seams.Fonts_Work;
  if (seams.Engine_End) QuilletEngine.Engine_End = seams.Engine_End;
}

void Quillet_Engine_Wake(void) { Engine_Calls.wake(); }

void Quillet_Engine_Poll(void) { Engine_Calls.poll(); }

void Quillet_Fonts_Wake(void) { Font_Calls.wake(); }

void Quillet_Fonts_Poll(void) { Font_Calls.poll(); }

void ScrEvent_Reset(void) {
  RunLevel = 0;
  Pended = 0;
  PEvents.clear();
}

int ScrEvent(_VIEW *view, const char *name, int code, intptr_t a1, intptr_t a2, intptr_t a3,
             intptr_t a4) {
  char text[256];
  double started = 0;
  if (Clock_Show) {
    snprintf(text, sizeof text, "%s previous call at %g ms ago (RunLev=%d)", name,
             ms_since(Clock_Base), RunLevel);
    KRVMessage("INFO: ScrEvent - ", text, 3);
    Clock_Base = iclock();
  }
  ResetAutosaveTimer();
  if (Paint_Level > 0) {
    KRVMessage("WARNING: Ignore event inside ", "Paint", 4);
    return 0;
  }
  if (InPrinting) {
    KRVMessage("WARNING: Ignore event inside ", "Print", 4);
    return 0;
  }
  int kind = code / 10, count = code % 10;
  int32_t depth = RunLevel;
  LevelGuard guard;
  if (depth > 0) {
    if (kind == 2) {
      KRVMessage("ERROR: Can't handle nested event: ", name, 1);
      return 1;
    }
    Pending pended;
    pended.name = name;
    pended.kind = kind;
    pended.count = count;
    pended.args[0] = a1;
    pended.args[1] = a2;
    pended.args[2] = a3;
    pended.args[3] = a4;
    PEvents.push_back(pended);
    if (Pended == 0) Pended = 1;
    KRVMessage("WARNING: Suspend nested event ", name, 4);
    if (Edit_Shell.Kill_All_PopUps()) Pended = 2;
    return 1;
  }

  Preview = 0;
  ForceRefresh = 0;
  View = view;
  if (ScrEvent_PageOnly) {
    Preview = 1;
  } else if (!view && ScrEvent_Current_View) {
    View = ScrEvent_Current_View();
  } else if (!view) {
    Preview = 1;
    View = View_Src;
  }
  set_window_type();
  Buffer = View ? View->buffer : nullptr;
  if (Buffer) {
    Group_Undo(Buffer);
    Buffer->minline = Buffer->lines;
    Buffer->mincol = 0;
  }

  std::string ev = name;
  intptr_t args[4] = {a1, a2, a3, a4};
  if (strcasecmp(name, "PENDED") == 0) {
    if (Pended != 2 || PEvents.empty()) {
      KRVMessage("WARNING: Ignored absent pended event ", "", 4);
      return 0;
    }
    next_pended(&ev, &kind, &count, args);
  }

  int rc = 0;
  int32_t start = trace_clock();
  for (;;) {
    if (kind == 3) {
      if (!ScrEvent_PageOnly) adjust_selection();
      rc = 0;
    } else {
      rc = run_procedure(ev, kind, count, args);
    }
    if (Pended != 1 || PEvents.empty()) break;
    next_pended(&ev, &kind, &count, args);
  }
  if (Pended == 2 && wxTheFrame) wxTheFrame->GetEventHandler()->QueueEvent(new wxCommandEvent(PENDED_EVENT, -1));

  refresh(started, depth);
  trace_hold("event", ev, start);
  if (Clock_Show) {
    snprintf(text, sizeof text, "%g ms (RunLev=%d)", ms_since(Clock_Base) - started, depth);
    KRVMessage("INFO: End of ScrEvent in ", text, 3);
  }
  return rc;
}

int Parse_Command_Line(const char *text) {
  KRVMessage("Received Cmd: ", text, 1);
  if (wxTheFrame) {
    KRVMessage("INFO: Restoring window visibility ", "...", 2);
    if (wxTheFrame->IsIconized()) wxTheFrame->Restore();
    // Another program cannot bring us forward on Linux: we raise ourselves.
    wxTheFrame->Raise();
  }
  return ScrEvent(nullptr, "CommandLine", 21, (intptr_t)text);
}

int WXID(int id) {
  if (id == 1) return 5100;
  if (id == 2) return 5101;
  return id;
}

void Set_Caret_AdjustRect(_VIEW *view) {
  int32_t r[4];
  if (!Edit_Shell.CaretRect(view, r) || r[2] == 0 || r[3] == 0) return;
  AdjustRect[0] = 1;
  AdjustRect[1] = r[0];
  AdjustRect[3] = r[1];
  AdjustRect[2] = r[0] + r[2];
  AdjustRect[4] = r[1] + r[3];
}

void Reset_AdjustRect(void) { AdjustRect[0] = 0; }
