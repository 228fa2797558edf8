// The state and calls the document windows share with the shell, with
// headless answers until the shell installs its own.
#include "window_shell.h"

#include <stdio.h>

#include <wx/app.h>
#include <wx/defs.h>

#include "findel.h"

int32_t InPrinting, TeXIsRunning, TeXRunCount;
int32_t Clock_Show, Clock_Base;
int32_t UndefinedKey;

bool Toolkit_Windows(void) {
  wxAppConsole *app = wxAppConsole::GetInstance();
  return app && app->IsGUI();
}

int Key(int code) {
  // PostScript sees the named keys as 128..223 and the special keys as
  // 137..156, whatever numbers the toolkit gives them.
  int k = code;
  if (code >= WXK_START && code <= WXK_WINDOWS_MENU)
    k = code - WXK_START + 128;
  else if (code >= WXK_SPECIAL1 && code <= WXK_SPECIAL20)
    k = code - WXK_SPECIAL1 + 137;
  if (k == 0) {
    char text[64];
    snprintf(text, sizeof text, "Key(%d/%x) -> %d", 0, code, code);
    KRVMessage("ERROR: ZERO Key: ", text, 5);
  }
  return k;
}

std::string Tab_Title(const char *name) {
  if (!name) return std::string();
  const char *start = name;
  for (const char *p = name; *p; p++)
    if (*p == '/' || (*p == '\\' && p[1])) start = p + 1;
  return start;
}

namespace {

int no_event(_VIEW *, const char *, int, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int no_line(const char *) { return 0; }
int no_start(const char *) { return 0; }
int no_message(const char *, int) { return 0; }
int no_end(void) { return 0; }
void no_math(int) {}
void no_text(int, int, const uint8_t *, int, int) {}
void no_view(wxWindow *, int) {}
int going(void) { return 1; }

// clang-format off
constexpr WindowShell_Seams Headless = {no_event, no_line, no_start, no_message, no_end,
                                        no_math,  no_text, no_view,  no_start,   going};
// clang-format on

template <class F>
F or_headless(F given, F headless) {
  return given ? given : headless;
}

}  // namespace

// Constant: set before any window's or the shell's start-up code runs.
WindowShell_Seams WindowShell = Headless;

void WindowShell_SetSeams(const WindowShell_Seams &s) {
  const WindowShell_Seams &h = Headless;
  WindowShell = {or_headless(s.ScrEvent, h.ScrEvent),
                 or_headless(s.Parse_Command_Line, h.Parse_Command_Line),
                 or_headless(s.Progress_Start, h.Progress_Start),
                 or_headless(s.Progress_Message, h.Progress_Message),
                 or_headless(s.Progress_End, h.Progress_End),
                 or_headless(s.Show_Math_Toolbar, h.Show_Math_Toolbar),
                 or_headless(s.SetBarText, h.SetBarText),
                 or_headless(s.Page_View, h.Page_View),
                 or_headless(s.Progress_StartJob, h.Progress_StartJob),
                 or_headless(s.Progress_Going, h.Progress_Going)};
}
