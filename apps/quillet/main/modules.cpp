// The editor's operator modules in the interpreter's table, and the page
// view and shell answers they rely on.
#include <string.h>

#include "edit_text.h"
#include "engine.h"
#include "graph.h"
#include "navigation.h"
#include "pkdecode.h"
#include "ps2ttf.h"
#include "quillet_app.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "ttfencode.h"

XPS_Module_Struct XVISTREL[16];

void Quillet_Program_Modules(void) {
  // In the order of the full table.
  const XPS_Module_Struct *modules[] = {&XPS_Generic, &XPS_RaDEvor, &XPS_View_Gen,
                                        &XPS_Windows, &XPS_Widgets, &XPS_Edit,
                                        &XPS_Graph,   &XPS_PKDecode, &XPS_TTFEncode};
  PS2TTF_Install();
  RaDEvor_Install();
  Quillet_Install_DVINav();
  memset(XVISTREL, 0, sizeof XVISTREL);
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XVISTREL[slot++] = *m;
}
