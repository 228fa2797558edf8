// The editor's operator modules in the interpreter's table, and the page
// view and shell answers they rely on.
#include <string.h>

#include "dvi_seams.h"
#include "edit_text.h"
#include "engine.h"
#include "graph.h"
#include "navigation.h"
#include "pagedraw.h"
#include "pkdecode.h"
#include "ps2ttf.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "ttfencode.h"
#include "update.h"
#include "window_shell.h"

XPS_Module_Struct XVISTREL[16];

void Quillet_Program_Modules(void) {
  // In the order of the full table.
  // clang-format off
  const XPS_Module_Struct *modules[] = {&XPS_Generic, &XPS_RaDEvor, &XPS_View_Gen,
                                        &XPS_Windows, &XPS_Widgets, &XPS_Edit,
                                        &XPS_Graph,   &XPS_PKDecode, &XPS_TTFEncode};
  // clang-format on
  PS2TTF_Install();
  QuilletUI_Install_Windows();
  RaDEvor_Install();
  Quillet_Install_DVINav();
  Quillet_Install_Engine();
  // The update cycle after each event, the status bar's command states and
  // the page's stop points for the source's blanks.
  Update_Install();
  // The engine's flags are the ones the shell's events and windows read.
  EngineShell_Struct flags;
  flags.TeXIsRunning = &TeXIsRunning;
  flags.ForceRefresh = &ForceRefresh;
  flags.Clock_Show = &Clock_Show;
  Engine_SetShell(&flags);
  // TeX runs off the GUI thread; a page the screen's paint wants is never
  // waited for (it comes when its run ends), other readers wait.
  Engine_SetWaker(Quillet_Engine_Wake);
  Engine_MayWait = [] { return In_Display_Paint == 0 ? 1 : 0; };
  QuilletUI_Seams ui = QuilletUI;
  ui.updateStatusBar = updateStatusBar;
  QuilletUI_SetSeams(ui);
  RaDEvorSeams_Struct page = RaDEvor_Seams;
  page.Add_Virtual_Stop_Points = Add_Virtual_Stop_Points;
  RaDEvor_SetSeams(&page);
  memset(XVISTREL, 0, sizeof XVISTREL);
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XVISTREL[slot++] = *m;
}
